/*
 * Builds the RANDOM tab's controls from factories passed in by its owner and places them, together
 * with five borrowed knobs, down a page rectangle that shrinks as room is taken. build() and
 * setKnobs() must both come before layOut(), which dereferences the rows, the scope, the decor and
 * the knob captions. A layout pass runs from the title strip through the scope to the CHARACTER
 * and GENERATION sections and then LOOP; the frames computed on the way are handed to the decor at
 * the end. collapse() empties the bounds again, and the list methods name the controls that dim
 * together.
 */
#include "editor/RandomCard.h"

#include "platform/FontShim.h"

#include <algorithm>
#include <cmath>

namespace granular
{
using namespace cardlayout;

RandomCard::RandomCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

RandomCard::~RandomCard() = default;

// The scope, rows and decor are null until build(), so nulls are dropped and collapse() can run
// before it. sectionMembers() lists the same controls in another order, so a new control has to be
// added to both.
std::vector<juce::Component*> RandomCard::ownControls()
{
    std::vector<juce::Component*> all { &title,         &characterTitle, &generationTitle, &loopTitle,
                                        &enabledButton, scope.get(),     &rateCaption,     &lengthCaption,
                                        &everyCaption,  lengthRow.get(), everyRow.get(),   &newSequenceButton,
                                        decor.get() };
    for (auto& r : rateRows)
        all.push_back (r.get());
    all.erase (std::remove (all.begin(), all.end(), nullptr), all.end());
    return all;
}

void RandomCard::build (Feeds feeds)
{
    for (const char* flag : { "powerSwitch", "powerTile" })
        enabledButton.getProperties().set (flag, true);
    enabledButton.setColour (juce::ToggleButton::tickColourId, feeds.accent);
    // The attachment refers to the button. It is declared after it in the class, so it is
    // destroyed first, while the button still exists.
    enabledAttachment = feeds.attachButton ("randomEnabled", enabledButton);
    addAndMakeVisible (enabledButton);

    newSequenceButton.onClick = std::move (feeds.onNewSequence);
    newSequenceButton.getProperties().set ("labelFont", true);
    addAndMakeVisible (newSequenceButton);
    styleCaption (rateCaption, "Rate", false);
    styleCaption (lengthCaption, "Length", false);
    addAndMakeVisible (rateCaption);
    addAndMakeVisible (lengthCaption);
    scope = std::make_unique<RandomScope> (std::move (feeds.scope));
    addAndMakeVisible (*scope);

    // Four grids share one parameter and between them hold each value from 0 to 26 once: 0 and 9
    // to 12 here, then 1 to 8, the odd values from 13 to 25 and the even ones from 14 to 26. A
    // value left out of all four could not be picked on this card.
    rateRows[0] = feeds.makeChoiceRow ("randomRate", 5, { 0, 9, 10, 11, 12 },
                                       { "Grain", "Track 1", "Track 2", "Track 3", "Track 4" });
    rateRows[1] = feeds.makeChoiceRow ("randomRate", 8, { 1, 2, 3, 4, 5, 6, 7, 8 }, {});
    rateRows[2] = feeds.makeChoiceRow ("randomRate", 7, { 13, 15, 17, 19, 21, 23, 25 }, {});
    rateRows[3] = feeds.makeChoiceRow ("randomRate", 7, { 14, 16, 18, 20, 22, 24, 26 }, {});
    lengthRow = feeds.makeChoiceRow ("randomLength", 5, {}, {});
    everyRow = feeds.makeChoiceRow ("randomEvery", 7, {}, {});
    for (auto* row : { rateRows[0].get(), rateRows[1].get(), rateRows[2].get(), rateRows[3].get(), lengthRow.get(),
                       everyRow.get() })
        addAndMakeVisible (*row);
    styleCaption (everyCaption, "Every", false);
    addAndMakeVisible (everyCaption);

    // JUCE paints later siblings on top, so adding the decor before the titles keeps the titles
    // above it.
    decor = feeds.makeDecor();
    addAndMakeVisible (*decor);
    const std::pair<juce::Label*, const char*> titles[] = { { &title, "RANDOM" },
                                                            { &characterTitle, "CHARACTER" },
                                                            { &generationTitle, "GENERATION" },
                                                            { &loopTitle, "LOOP" } };
    for (auto [label, text] : titles)
    {
        styleCardTitle (*label, text);
        cardlayout::markCardTitle (*label);
        addAndMakeVisible (*label);
    }
}

void RandomCard::layOut (juce::Rectangle<int>& page, int E, const Metrics& m)
{
    const int K = m.K, L = m.L;
    const float Hc = m.Hc;
    {
        auto row = takeTop (page, m.L);
        const int tw = ceilWidth (title);
        placeCardTitle (title, { row.getX(), row.getY(), std::min (row.getWidth(), tw + 7), row.getHeight() },
                        row.getY());
        enabledButton.setBounds (row.getX() + tw + 11, row.getY() + (row.getHeight() - m.R) / 2, m.R, m.R);
    }
    takeTop (page, m.S (4));
    const int hC = captionHeightOf (characterTitle), half = hC / 2;
    const int kl = 16;
    const int lh = std::max (L, 14);
    const int cH = std::max (K, stackedHeight (4, Hc) + 8 + kl);
    // The scope's base height is what the sections below leave over, but at least K / 2. With K =
    // 60, lh = 16, half = 6, cH = 80 and Hc = 14 the second term is 16 + 120 - 18 - 12 - 80 - 14 -
    // 16 + max (60, 104) = 100, so the region gets E + 100.
    const int D =
        std::max (K / 2, lh + 2 * K - 18 - 2 * half - cH - roundEven (Hc) - kl + std::max (K, 11 * K / 5 - lh - 12));
    const auto region = takeTop (page, E + D);
    const int sw = std::max (1, page.getWidth() - 24);
    scope->setVisible (true);
    scope->setBounds (region.getX() + (region.getWidth() - sw) / 2, region.getY() + 2, sw,
                      std::max (0, region.getHeight() - 4));
    const int sx = scope->getX();
    // Half a caption's height is kept free above the frames, here and again before the loop
    // section; the decor is later extended upwards by the same amount.
    takeTop (page, m.S (4) + half);
    const juce::Rectangle<int> upper (sx, page.getY(), sw, cH + 12);
    takeTop (page, cH + 12 + half + 6);
    // One caption line and one row, plus the 6 px that layOutLoop() insets at the top and at the
    // bottom.
    const juce::Rectangle<int> loop (sx, page.getY(), sw, roundEven (Hc) + kl + 12);
    takeTop (page, loop.getHeight());

    for (auto& r : rateRows)
        prepareRow (r.get(), Hc, 1);
    prepareRow (lengthRow.get(), Hc, 1);
    prepareRow (everyRow.get(), Hc, 1);
    layOutCharacterAndGeneration (upper, m);
    layOutLoop (loop, m);

    // This has to follow the two section passes, since character and generation hold the previous
    // layout's frames until then. The decor draws in its own coordinates, so its origin is
    // subtracted from each rectangle. setTop() keeps the bottom edge where it is, so the decor
    // grows rather than moves.
    auto bounds = upper.getUnion (loop);
    bounds.setTop (bounds.getY() - half);
    decor->setVisible (true);
    decor->setBounds (bounds);
    const auto o = bounds.getPosition();
    decor->frames = { character - o, generation - o, loop - o };
    decor->clipHoles = { placeSectionCaption (characterTitle, character, hC) - o,
                         placeSectionCaption (generationTitle, generation, hC) - o,
                         placeSectionCaption (loopTitle, loop, hC) - o };
    decor->bar = decor->morphXArea = decor->morphYArea = decor->hintArea = {};
    decor->repaint();
    takeTop (page, m.S (4));
}

// CHARACTER: the five knobs; GENERATION beside it: the rate rows, as wide as
// the note row needs at the cell width the room allows.
void RandomCard::layOutCharacterAndGeneration (juce::Rectangle<int> upper, const Metrics& m)
{
    const int K = m.K;
    const float Hc = m.Hc, Wc = m.Wc;
    const int kl = 16;
    int kc = 3 * K / 4;
    // A knob column is never narrower than its caption plus 8 px, so the longest caption can take
    // width from the rate rows.
    for (auto& k : knobs)
        kc = std::max (kc, ceilWidth (*k.caption) + 8);
    auto* ref = rateRows[1].get();
    const float cw = std::min (Wc, ref->textCellWidth ("1/16T") + 2.0f);
    // The note cells get what five knob columns leave, between 8 px and cw. With upper 500 wide
    // and kc = 48 that is (500 - 270 - 14) / 8 = 27; if cw is 30, f is 26 / 29 and the font
    // shrinks to about 90 percent along with the cells.
    const float cw2 = std::max (8.0f, std::min (cw, ((float) (upper.getWidth() - 5 * (kc + 6)) - 14.0f) * 0.125f));
    const float f = std::min (1.0f, (cw2 - 1.0f) / std::max (1.0f, cw - 1.0f));
    const float fh = f * ref->fontHeight();
    ref->setFixedFontHeight (fh);
    ref->setMaxCellSize (cw2, Hc);
    const int gw = (int) std::ceil (ref->widthForCellWidth (cw2));
    // The 18 px are the 6 px between the frames and a 6 px inset on either side of the rows. With
    // upper 500 wide and gw = 220, character is 262 wide and generation starts at 268 with 232,
    // which is 220 again once reduced by 6.
    character = upper.withWidth (std::max (1, upper.getWidth() - 18 - gw));
    generation = upper.withTrimmedLeft (std::min (upper.getWidth(), character.getWidth() + 6));
    {
        const auto r = character.reduced (6).withHeight (K);
        for (int i = 0; i < 5; ++i)
        {
            // Each column's right edge comes from the same formula as the next one's left edge, so
            // rounding leaves no gap or overlap.
            const int a = roundEven (i * r.getWidth() * 0.2), b = roundEven ((i + 1) * r.getWidth() * 0.2);
            placeKnobWithLabel ({ r.getX() + a, r.getY(), std::max (1, b - a), K }, { knobs[(size_t) i] });
        }
    }
    const auto G = generation.reduced (6);
    const auto ci = character.reduced (6);
    const auto& spreadCaption = *knobs[0].caption;
    const int off = spreadCaption.getHeight() > 0 ? spreadCaption.getY() - ci.getY() : 0;
    // Puts "Rate" level with the first knob's caption, which is why the knobs are placed first. It
    // moves up when the caption and four rows would otherwise run past the bottom of the frame.
    const int y0 = std::min (G.getY() + off, G.getBottom() - kl - stackedHeight (4, Hc));
    rateCaption.setJustificationType (juce::Justification::centred);
    rateCaption.setBounds (G.getX(), y0, gw, kl);
    int y = y0 + kl;
    // Order on screen, not in the array: the row with values 1 to 8 comes first and the "Grain"
    // and track row last.
    const int order[] = { 1, 2, 3, 0 };
    for (int idx : order)
    {
        auto* row = rateRows[(size_t) idx].get();
        if (idx == 2 || idx == 3)
            row->setMaxCellSize ((float) (gw - 12) / 7.0f, Hc);
        else if (idx == 0)
            row->setMaxCellSize ((float) (gw - 8) * 0.2f, Hc);
        // Row 1 already has this font height from above; the others take it so that all four rows
        // match.
        if (idx != 1)
            row->setFixedFontHeight (fh);
        row->setBounds (G.getX(), y, gw, roundEven (Hc));
        y += roundEven (Hc) + 2;
    }
}

// LOOP: length and every rows with their captions, "New" at the right end.
void RandomCard::layOutLoop (juce::Rectangle<int> loop, const Metrics& m)
{
    const float Hc = m.Hc, Wc = m.Wc;
    const int kl = 16;
    const auto P = loop.reduced (6);
    // The 14 are cell widths: five for length, seven for every and two for the "New" button. With
    // P 464 wide and Wc = 24 the choice is between 36 and 420 / 14 - 0.5 = 29.5, so cl is 29.
    const float cl = std::floor (std::min (1.5f * Wc, (float) (P.getWidth() - 44) / 14.0f - 0.5f));
    const float font = everyRow->fontHeight();
    for (auto* g : { lengthRow.get(), everyRow.get() })
    {
        g->setFixedFontHeight (font);
        g->setMaxCellSize (cl, Hc);
    }
    const int wl = (int) std::floor (lengthRow->widthForCellWidth (cl));
    const int we = (int) std::floor (everyRow->widthForCellWidth (cl));
    const int nb = (int) std::floor (2 * cl);
    // What is left is split evenly on both sides of the every row. With P 464 wide, nb = 58, we =
    // 217 and wl = 153, g is 18: the every row starts at 171 and ends at 388, and the button
    // starts at 406.
    const float g = std::max (0.0f, (float) (P.getWidth() - nb - we - wl) * 0.5f);
    const int y1 = P.getY() + kl, rh = roundEven (Hc);
    lengthRow->setBounds (P.getX(), y1, wl, rh);
    lengthCaption.setBounds (P.getX(), P.getY(), wl, kl);
    const int xe = P.getX() + roundEven (g) + wl;
    everyRow->setBounds (xe, y1, we, rh);
    everyCaption.setBounds (xe, P.getY(), we, kl);
    newSequenceButton.setBounds (P.getRight() - nb, y1, nb, rh);
}

// Empty bounds hide the controls while their visible flags stay set; only the scope is also
// switched off, and layOut() shows it again. The knobs are not touched, as they are not this
// card's children.
void RandomCard::collapse()
{
    for (auto* c : ownControls())
        c->setBounds ({});
    if (scope != nullptr)
        scope->setVisible (false);
}

std::vector<juce::Component*> RandomCard::sectionMembers()
{
    std::vector<juce::Component*> g { &title, &enabledButton, scope.get() };
    for (auto& r : rateRows)
        g.push_back (r.get());
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             lengthRow.get(), everyRow.get(), &rateCaption, &lengthCaption, &everyCaption, &newSequenceButton,
             decor.get(), &characterTitle, &generationTitle, &loopTitle })
        g.push_back (c);
    g.erase (std::remove (g.begin(), g.end(), nullptr), g.end());
    return g;
}

std::vector<juce::Component*> RandomCard::lengthSectionMembers()
{
    std::vector<juce::Component*> g { lengthRow.get(), &lengthCaption };
    g.erase (std::remove (g.begin(), g.end(), nullptr), g.end());
    return g;
}

// Nulls are not filtered out here, so this is meant to be called after build().
std::vector<std::pair<juce::String, std::vector<juce::Component*>>> RandomCard::ruleTargets()
{
    return { { "randomEveryRow", { everyRow.get(), &everyCaption } } };
}
} // namespace granular
