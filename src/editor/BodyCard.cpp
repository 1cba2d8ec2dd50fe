/*
 * Makes the BODY card's controls and places them in two steps. build has to run before any layout,
 * because layOut and fitChoiceCells work on modelRow; a stepped display may be null, and its cell
 * then still takes its room. layOut places the title, switch, knobs and a first, wide model row.
 * fitChoiceCells starts from the bounds layOut left, narrows that row and sets the Follow, Voices
 * and Strum cells to its right. collapse empties the bounds of the card's own controls and leaves
 * the knobs alone.
 */
#include "editor/BodyCard.h"

#include "lookandfeel/TextMeasure.h"
#include "platform/FontShim.h"

#include <algorithm>
#include <cmath>

namespace granular
{
using namespace cardlayout;

BodyCard::BodyCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

BodyCard::~BodyCard() = default;

void BodyCard::build (Feeds feeds)
{
    modelRow = feeds.makeGrid ("ringsModel",
                               { { "Modal", "Modal" },
                                 { "String", "String" },
                                 { "Symp", "Sympathetic" },
                                 { "FM", "FM" },
                                 { "Strike", "Strike" },
                                 { "FM Voice", "FM Voice" } },
                               6);
    modelRow->setJoined();
    modelRow->setFitToTexts();
    addAndMakeVisible (*modelRow);

    enabledAttachment = feeds.attachButton ("ringsEnabled", enabledButton);
    // placePowerSwitch squares only a button that carries "powerSwitch" and has no text.
    for (const char* flag : { "powerSwitch", "powerTile" })
        enabledButton.getProperties().set (flag, true);
    addAndMakeVisible (enabledButton);

    struct Cell
    {
        // Points at the member itself, so that the loop can store the display it makes there.
        std::unique_ptr<SteppedDisplay>* display;
        const char* id;
        juce::Label* caption;
        const char* captionText;
        juce::StringArray names;
    };
    Cell cells[] = {
        { &followDisplay, "bodyFollow", &followCaption, "Follow", { "Off", "Note", "Scale" } },
        { &voicesDisplay, "bodyVoices", &voicesCaption, "Voices", { "1", "2", "4" } },
        { &strumDisplay, "bodyStrum", &strumCaption, "Strum", { "Hits", "1", "2", "4", "8" } },
    };
    for (auto& cell : cells)
    {
        *cell.display = feeds.makeSteppedDisplay (cell.id);
        if (auto* d = cell.display->get())
        {
            d->setItemNames (cell.names);
            d->getProperties().set ("gridCell", true);
            addAndMakeVisible (*d);
        }
        styleCaption (*cell.caption, cell.captionText, true);
        addAndMakeVisible (*cell.caption);
    }

    styleCardTitle (title, "BODY");
    cardlayout::markCardTitle (title);
    addAndMakeVisible (title);
}

int BodyCard::layOut (juce::Rectangle<int>& P, int lowestRowTop, const Metrics& m)
{
    const int K = m.K, L = m.L, R = m.R;
    const int top = P.getY();
    auto strip = P.withHeight (std::min (L, P.getHeight()));
    const float k = std::min (1.0f, (float) strip.getWidth() / 312.0f);
    // The title's share of the strip is 100 px from a width of 312 up and shrinks in proportion
    // below it: a strip of 156 gives 50.
    const int tw = std::max (1, (int) std::floor (100.0f * k));
    auto rest = strip.withTrimmedLeft (std::min (tw, strip.getWidth()));
    const int sw = std::min (tw, std::max (1, rest.getWidth()));
    enabledButton.setBounds (rest.getX(), strip.getY() + (L - R) / 2, sw, R);
    // Read before placePowerSwitch, which may pull the button left towards the title's text, so
    // the returned x is that of the column and not of the moved button.
    const int switchX = rest.getX();
    placePowerSwitch (title, strip.getX(), { &enabledButton });
    takeTop (P, L);

    auto row = takeTop (P, K);
    const int y0 = row.getY();
    // Where a "Frequency" caption centred over the first knob would begin: the title takes column
    // 0, so that knob's centre lies one and a half columns (w/11 + w/22) into the row.
    const int probe = row.getX() + row.getWidth() / 22 + row.getWidth() / 11
                      - (int) std::ceil (0.5f * measureTextWidth (defaultLabelFont(), "Frequency"));
    int lift = L;
    // A caption that would come within 4 px of the switch holds the row down, with at most 1 px of
    // overlap. With L = 15 and R = 19 the switch ends at top + 17 and the row starts at top + 15,
    // so 15 - 16 is clamped to no lift.
    if (probe < enabledButton.getRight() + 4)
        lift = juce::jlimit (0, L, row.getY() - (enabledButton.getBottom() - 1));
    row = row.translated (0, -lift);
    // lowestRowTop is the value being clamped here: with a lifted top of 100 and y0 of 115, 106
    // gives 106, 90 gives 100 and 130 gives 115. P keeps its full L + K deduction whatever the
    // lift.
    row.setY (juce::jlimit (row.getY(), y0, lowestRowTop));
    row.setHeight (K);
    ColumnCells cells (row);
    const auto T = cells.next();
    // Both knobs of a pair get the whole cell in separate calls; one call with both would halve
    // the width between them.
    for (auto& [a, b] : knobs)
    {
        const auto cell = cells.next();
        placeKnobWithLabel (cell, { a });
        if (b.knob != nullptr)
            placeKnobWithLabel (cell, { b });
    }
    const int sx = enabledButton.getRight() + 6;
    // Needs the knobs placed above. The model row ends at most 2 px into this caption: with the
    // caption at top + 6 it is 11 high from top - 3.
    const int captionY = knobs[0].first.caption != nullptr ? knobs[0].first.caption->getY() : top;
    modelRow->setBounds (sx, top - 3, std::max (1, m.width - sx - 4), juce::jlimit (1, 14, captionY - top + 5));
    placeCardTitle (title, T, top);
    return switchX;
}

void BodyCard::fitChoiceCells (int Wstar, const ChoiceGrid& reverbRow, const Metrics& m)
{
    const auto b = modelRow->getBounds();
    const int nb = modelRow->getNumItems();
    int gw = 0;
    // Neighbouring cells share a 1 px border, so six cells of 40 need 39 * 6 + 1 = 235 px. With
    // less room the row is sized from its own texts, plus the padding the reverb row has around
    // its first text.
    if ((Wstar - 1) * nb + 1 > b.getWidth())
    {
        modelRow->setFixedTextCellWidth (0.0f);
        const float pad =
            std::max (0.0f, reverbRow.cellBounds (0).getWidth() - reverbRow.textCellWidth (reverbRow.getItemText (0)));
        float tsum = 0.0f;
        for (int i = 0; i < nb; ++i)
            tsum += modelRow->textCellWidth (modelRow->getItemText (i));
        gw = juce::jlimit (1, std::max (1, b.getWidth()), roundEven (tsum - (float) (nb - 1) + pad * (float) nb));
    }
    else
    {
        modelRow->setFixedTextCellWidth ((float) Wstar);
        gw = Wstar * nb - (nb - 1);
    }
    modelRow->setBounds (b.withWidth (gw));
    // Read again after the resize, since the cells to the right take their top and height from the
    // fitted row's first cell.
    const auto rb = modelRow->getBounds();
    const auto bc0 = modelRow->cellBounds (0).toNearestInt();
    const int ch = std::max (1, bc0.getHeight());
    const int cy = rb.getY() + bc0.getY();
    for (auto* d : { followDisplay.get(), voicesDisplay.get(), strumDisplay.get() })
        if (d != nullptr)
            d->getProperties().set ("gridCellFont", (double) modelRow->fontHeight());
    auto capWidth = [] (juce::Label& l) { return roundEven (measureTextWidth (l.getFont(), l.getText())); };
    const int limit = m.width - 4;
    const int wF = capWidth (followCaption), wV = capWidth (voicesCaption), wS = capWidth (strumCaption);
    int x = rb.getRight() + 8;
    // The caption is 6 px wider than its text and starts 8 px after the row, so it ends at 14 +
    // wF, just where the display begins. Past the limit its width becomes 0, not negative.
    followCaption.setBounds (x, cy, juce::jlimit (0, std::max (0, wF + 6), limit - x), ch);
    x = rb.getRight() + 14 + wF;
    auto place = [&] (juce::Component* comp, int px, int maxW)
    {
        if (comp != nullptr)
            comp->setBounds (px, cy, juce::jlimit (0, std::max (0, maxW), limit - px), ch);
        // The right edge is returned even for a null display, so the cells after it keep their
        // places.
        return px + juce::jlimit (0, std::max (0, maxW), limit - px);
    };
    const int followRight = place (followDisplay.get(), x, Wstar);
    place (&voicesCaption, followRight + 10, wV + 6);
    const int voicesRight = place (voicesDisplay.get(), followRight + 16 + wV, Wstar);
    place (&strumCaption, voicesRight + 10, wS + 6);
    place (strumDisplay.get(), voicesRight + 16 + wS, Wstar);
}

void BodyCard::collapse()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &title, &enabledButton, modelRow.get(), followDisplay.get(), voicesDisplay.get(), strumDisplay.get(),
             &followCaption, &voicesCaption, &strumCaption })
        if (c != nullptr)
            c->setBounds ({});
}

float BodyCard::widestCellText (const ChoiceGrid& measure) const
{
    float w = 0.0f;
    for (int i = 0; i < modelRow->getNumItems(); ++i)
        w = std::max (w, measure.textCellWidth (modelRow->getItemText (i)));
    // A stepped display's text counts 11 px wider than the same text in the model row.
    for (auto* d : { followDisplay.get(), voicesDisplay.get(), strumDisplay.get() })
        if (d != nullptr)
            for (auto& t : d->getItemNames())
                w = std::max (w, measure.textCellWidth (t) + 11.0f);
    return w;
}

std::vector<juce::Component*> BodyCard::sectionMembers()
{
    std::vector<juce::Component*> g { modelRow.get(), followDisplay.get(), voicesDisplay.get(), strumDisplay.get(),
                                      &followCaption, &voicesCaption,      &strumCaption };
    // Displays that were not made are dropped here; the title and the power switch are not in the
    // list.
    g.erase (std::remove (g.begin(), g.end(), nullptr), g.end());
    return g;
}

std::vector<std::pair<juce::String, std::vector<juce::Component*>>> BodyCard::ruleTargets()
{
    return { { "bodyFollowDisplay", { followDisplay.get(), &followCaption } },
             { "bodyVoicesDisplay", { voicesDisplay.get(), &voicesCaption } },
             { "bodyStrumDisplay", { strumDisplay.get(), &strumCaption } } };
}
} // namespace granular
