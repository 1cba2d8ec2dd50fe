/*
 * Makes and places one of the two cloud envelope cards, whose parameter names and rule keys begin
 * with the prefix build sets. build must come before layOut, which uses the display, the decor and
 * the rows directly. layOut works down the page from the title row to the display, the ENVELOPE
 * section and the ROUTING section, resets all rows, and hands each section's rectangle to its own
 * method. The decor comes last, since its frames and holes depend on where the sections and their
 * captions went. collapse can be undone by another layOut.
 */
#include "editor/CloudEnvCard.h"

#include "platform/FontShim.h"

#include <algorithm>
#include <cmath>

namespace granular
{
using namespace cardlayout;

namespace
{
// Rounds both edges of a column rather than its width, so neighbours meet without gaps: a width of
// 100 has edges at 0, 17, 33, 50, 67, 83 and 100.
juce::Rectangle<int> sixths (juce::Rectangle<int> r, int a)
{
    const int x0 = roundEven (a * r.getWidth() / 6.0), x1 = roundEven ((a + 1) * r.getWidth() / 6.0);
    return { r.getX() + x0, r.getY(), std::max (1, x1 - x0), r.getHeight() };
}
} // namespace

CloudEnvCard::CloudEnvCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

CloudEnvCard::~CloudEnvCard() = default;

// The order is the left-to-right order on the card and must match routeCaptions, because
// layOutRouting pairs the two by index.
std::array<ChoiceGrid*, 7> CloudEnvCard::routeRows()
{
    return { sourceRow.get(), triggerRow.get(), retriggerRow.get(), bandRow.get(),
             followRow.get(), follow2Row.get(), timeRow.get() };
}

std::array<juce::Label*, 7> CloudEnvCard::routeCaptions()
{
    return { &sourceCaption, &triggerCaption, &retriggerCaption, &bandCaption,
             &followCaption, &follow2Caption, &timeCaption };
}

// Controls that build has not made yet are null and dropped, so collapse also works before build.
std::vector<juce::Component*> CloudEnvCard::ownControls()
{
    std::vector<juce::Component*> all { &title,      &envelopeTitle, &routingTitle, &syncNoteCaption, &enabledButton,
                                        &loopButton, &syncButton,    display.get(), decor.get() };
    for (auto* r : routeRows())
        all.push_back (r);
    for (auto* c : routeCaptions())
        all.push_back (c);
    for (auto& r : syncDivisionRows)
        all.push_back (r.get());
    all.erase (std::remove (all.begin(), all.end(), nullptr), all.end());
    return all;
}

void CloudEnvCard::build (int which, Feeds feeds)
{
    // Set before buildRows, which derives its ids from it. Any value other than 0 means the second
    // envelope.
    prefix = which == 0 ? "cloudEnv" : "cloudEnv2";
    const auto ids = EnvelopeDisplay::paramIdsFor (which);
    display = feeds.makeDisplay();
    addAndMakeVisible (*display);
    for (const char* flag : { "powerSwitch", "powerTile" })
        enabledButton.getProperties().set (flag, true);
    for (auto* b : { &loopButton, &syncButton })
        b->getProperties().set ("labelFullBlack", true);
    enabledButton.setColour (juce::ToggleButton::tickColourId, feeds.accent);
    enabledAttachment = feeds.attachButton (ids.enabled.toRawUTF8(), enabledButton);
    loopButton.setColour (juce::ToggleButton::tickColourId, feeds.accent);
    loopAttachment = feeds.attachButton (ids.loop.toRawUTF8(), loopButton);
    // The joined string lives only until this statement ends, so the pointer is good for the call
    // and no longer.
    syncAttachment = feeds.attachButton ((prefix + "Sync").toRawUTF8(), syncButton);
    for (auto* b : { &enabledButton, &loopButton, &syncButton })
        addAndMakeVisible (*b);
    buildRows (feeds);

    const std::pair<juce::Label*, const char*> captions[] = {
        { &sourceCaption, "Source" },    { &bandCaption, "Band" },         { &followCaption, "Follow" },
        { &follow2Caption, "Follow 2" }, { &triggerCaption, "Trigger" },   { &retriggerCaption, "Retrigger" },
        { &timeCaption, "Time" },        { &syncNoteCaption, "Sync Note" }
    };
    for (auto [label, text] : captions)
    {
        styleCaption (*label, text, false);
        addAndMakeVisible (*label);
    }
    // Added after the rows and before the titles, so it lies over the rows while the section
    // captions stay in front of it.
    decor = feeds.makeDecor();
    addAndMakeVisible (*decor);
    buildTitles (which);
}

void CloudEnvCard::buildRows (Feeds& feeds)
{
    const auto ids = EnvelopeDisplay::paramIdsFor (prefix == "cloudEnv" ? 0 : 1);
    auto id = [this] (const char* suffix) { return prefix + suffix; };
    sourceRow = feeds.makeChoiceRow (ids.source.toRawUTF8(), 2, {}, {});
    bandRow = feeds.makeChoiceRow (ids.band.toRawUTF8(), 1, {}, {});
    followRow = feeds.makeChoiceRow (id ("Follow").toRawUTF8(), 2, { 0, 1, 2, 3, 4 },
                                     { "Level", "Hits", "Bright", "Delta", "Flux" });
    follow2Row = feeds.makeChoiceRow (id ("Follow2").toRawUTF8(), 2, { 0, 1, 2, 3, 4, 5 },
                                      { "Off", "Level", "Hits", "Bright", "Delta", "Flux" });
    // Moves the callback out of feeds, which is why feeds is taken by non-const reference; it can
    // be handed on only once.
    sourceRow->onChange = std::move (feeds.onSourceChosen);
    triggerRow = feeds.makeChoiceRow (ids.trigger.toRawUTF8(), 2, { 0, 1, 2, 3, 4, 5, 6 },
                                      { "Play", "Track 1", "Track 2", "Track 3", "Track 4", "Peak", "End" });
    retriggerRow = feeds.makeChoiceRow (id ("Retrigger").toRawUTF8(), 1, {}, {});
    timeRow = feeds.makeChoiceRow (id ("Time").toRawUTF8(), 1, {}, {});
    const auto division = id ("SyncDivision");
    // Three rows for one parameter, with the 22 choices split between them: 0 to 7, then the even
    // ones from 8 to 20, then the odd ones from 9 to 21. Each choice appears in exactly one row.
    syncDivisionRows[0] = feeds.makeChoiceRow (division.toRawUTF8(), 8, { 0, 1, 2, 3, 4, 5, 6, 7 }, {});
    syncDivisionRows[1] = feeds.makeChoiceRow (division.toRawUTF8(), 7, { 8, 10, 12, 14, 16, 18, 20 }, {});
    syncDivisionRows[2] = feeds.makeChoiceRow (division.toRawUTF8(), 7, { 9, 11, 13, 15, 17, 19, 21 }, {});
    for (auto* r : routeRows())
        addAndMakeVisible (*r);
    for (auto& r : syncDivisionRows)
        addAndMakeVisible (*r);
}

void CloudEnvCard::buildTitles (int which)
{
    const std::pair<juce::Label*, const char*> titles[] = { { &title,
                                                              which == 0 ? "CLOUD ENVELOPE 1" : "CLOUD ENVELOPE 2" },
                                                            { &envelopeTitle, "ENVELOPE" },
                                                            { &routingTitle, "ROUTING" } };
    for (auto [label, text] : titles)
    {
        styleCardTitle (*label, text);
        cardlayout::markCardTitle (*label);
        addAndMakeVisible (*label);
    }
}

// Title and power, then the loop and sync switches along the same row.
void CloudEnvCard::layOutTitleRow (juce::Rectangle<int>& page, const Metrics& m)
{
    const int L = m.L, R = m.R;
    // Read before placeTitleAndPower takes the row off the page.
    const int rowTop = page.getY();
    placeTitleAndPower (page, title, enabledButton, m);
    const int rowRight = page.getRight();
    const int lx = enabledButton.getRight() + 12;
    const int lw = wordedToggleWidth (loopButton, R);
    loopButton.setBounds (lx, rowTop + (L - R) / 2, std::max (1, std::min (lw, rowRight - lx)), R);
    // Keeps the sync switch inside the row when room runs out: with rowRight at 400 and the loop
    // switch ending at 395, it starts at 398 and is 1 px wide.
    const int sx = std::min (loopButton.getRight() + 12, rowRight - 2);
    syncButton.setBounds (sx, rowTop + (L - R) / 2, std::max (1, std::min (100, rowRight - sx - 1)), R);
}

void CloudEnvCard::layOut (juce::Rectangle<int>& page, int E, const Metrics& m)
{
    const int K = m.K;
    const float Hc = m.Hc;
    const int kl = 16;
    layOutTitleRow (page, m);
    takeTop (page, m.S (4));
    const int hC = std::max (captionHeightOf (envelopeTitle), captionHeightOf (routingTitle));
    const int half = hC / 2;
    // Four rows for the tallest choice, the trigger's seven in two columns, plus the 6 px inset at
    // top and bottom and the captions' 16 px.
    const int rH = stackedHeight (4, Hc) + 12 + kl;
    const int eH = std::max (K + 12, stackedHeight (3, Hc) + 20 + kl);
    // The display region gets E plus at least one knob row. With K = 78 and Hc = 26, rH is 138 and
    // eH is 118, so the sum is at most 65 and K wins.
    const int D = std::max (K, ((K + 12 - half) * 2 - 30 - eH - rH) + 11 * K / 5);
    const auto region = takeTop (page, E + D);
    const int sw = std::max (1, page.getWidth() - 24);
    // Undoes the hiding done by collapse.
    display->setVisible (true);
    display->setBounds (region.getX() + (region.getWidth() - sw) / 2, region.getY() + 2, sw,
                        std::max (0, region.getHeight() - 4));
    const int sx = display->getX();
    takeTop (page, m.S (4) + half);
    // Built from the page's top and the full height, not from what takeTop returns, so a section
    // keeps its size even when the page is too short. The half caption height left free above each
    // section is where its caption rises over the frame.
    const juce::Rectangle<int> envelope (sx, page.getY(), sw, eH);
    takeTop (page, eH + half + 6);
    const juce::Rectangle<int> routing (sx, page.getY(), sw, rH);
    takeTop (page, rH);

    // Clears the font height and cell size of the last pass; without this the widths measured
    // below would start from the previous layout's values.
    for (auto* g : routeRows())
        prepareRow (g, Hc, g->getRows());
    for (auto& r : syncDivisionRows)
        prepareRow (r.get(), Hc, 1);
    layOutEnvelope (envelope, m);
    layOutRouting (routing, m);

    auto bounds = envelope.getUnion (routing);
    // Raised by half a caption, so that the envelope caption, which starts that far above its
    // frame, fits inside the decor.
    bounds.setTop (bounds.getY() - half);
    decor->setVisible (true);
    decor->setBounds (bounds);
    // The decor takes its frames and holes in its own coordinates, hence the subtraction.
    const auto o = bounds.getPosition();
    decor->frames = { envelope - o, routing - o, juce::Rectangle<int>() };
    // placeSectionCaption also moves the label, so these calls place both captions as well as
    // giving the holes.
    decor->clipHoles = { placeSectionCaption (envelopeTitle, envelope, hC) - o,
                         placeSectionCaption (routingTitle, routing, hC) - o, juce::Rectangle<int>() };
    decor->bar = decor->morphXArea = decor->morphYArea = decor->hintArea = {};
    decor->repaint();
    takeTop (page, m.S (4));
}

// ENVELOPE: the six knobs, the sync-note rows at the right.
void CloudEnvCard::layOutEnvelope (juce::Rectangle<int> envelope, const Metrics& m)
{
    const int K = m.K, kl = 16;
    const float Hc = m.Hc, Wc = m.Wc;
    const auto V = envelope.reduced (6);
    auto* first = syncDivisionRows[0].get();
    const float cw = std::min (Wc, first->textCellWidth ("1/16T") + 2.0f);
    first->setMaxCellSize (cw, Hc);
    // The width of the first row, which has eight cells, sets the width of the whole sync block;
    // the knobs share what is left of it, less a gap of 12.
    const int dw = (int) std::ceil (first->widthForCellWidth (cw));
    const auto knobArea =
        V.withTrimmedRight (std::min (V.getWidth(), dw + 12)).withHeight (std::min (V.getHeight(), K));
    for (int i = 0; i < 6; ++i)
        placeKnobWithLabel (sixths (knobArea, i), { knobs[(size_t) i] });
    // Lines the Sync Note caption up with the knob captions, so the knobs must be placed first,
    // and moves it up if three rows would not fit below. At the default metrics the knob captions
    // lie 6 px down and the limit is 8, so 6 is used.
    const int y =
        std::min (V.getY() + (knobs[0].caption->getY() - V.getY()), V.getBottom() - kl - stackedHeight (3, Hc));
    syncNoteCaption.setBounds (V.getRight() - dw, y, dw, kl);
    for (int i = 0; i < 3; ++i)
    {
        auto* row = syncDivisionRows[(size_t) i].get();
        // The other two rows have seven cells, sized to the block's width less 12, and take the
        // first row's font height so that all three read alike.
        if (i > 0)
        {
            row->setMaxCellSize ((float) (dw - 12) / 7.0f, Hc);
            row->setFixedFontHeight (first->fontHeight());
        }
        row->setBounds (V.getRight() - dw, y + kl + i * (roundEven (Hc) + 2), dw, roundEven (Hc));
    }
}

// ROUTING: the seven rows side by side at one cell width, each under its caption.
void CloudEnvCard::layOutRouting (juce::Rectangle<int> routing, const Metrics& m)
{
    const int kl = 16;
    const float Hc = m.Hc, Wc = m.Wc;
    const auto T = routing.reduced (6);
    const auto rows = routeRows();
    const auto caps = routeCaptions();
    // The 11 is the number of columns in all seven rows, 2 + 2 + 1 + 1 + 2 + 2 + 1. A section 600
    // wide inside gives 544 / 11 - 0.5, floored to 48; from 1.5 times Wc on, more room widens only
    // the gaps.
    const float ct = std::floor (std::min (1.5f * Wc, (float) (T.getWidth() - 56) / 11.0f - 0.5f));
    float widest = 0.0f;
    for (auto* g : rows)
        for (int i = 0; i < g->getNumItems(); ++i)
            widest = std::max (widest, g->textCellWidth (g->getItemText (i)));
    const float h = rows[0]->fontHeight();
    // Shrinks the shared font until the widest text fits a cell less 1 px, and never enlarges it:
    // with a height of 12, a cell of 48 and a text of 60, it is 12 * 47 / 60 = 9.4. The texts are
    // measured before the loop below fixes the font height.
    const float F = std::min (h, h * (ct - 1.0f) / std::max (1.0f, widest));
    int sum = 0;
    int widths[7];
    for (int i = 0; i < 7; ++i)
    {
        rows[(size_t) i]->setFixedFontHeight (F);
        rows[(size_t) i]->setMaxCellSize (ct, Hc);
        widths[i] = (int) std::floor (rows[(size_t) i]->widthForCellWidth (ct));
        sum += widths[i];
    }
    // Seven rows have six gaps. 588 px with rows summing to 540 gives gaps of 8; when the rows
    // need all the room, the gap is 0.
    const int gap = std::max (0, (T.getWidth() - sum) / 6);
    int x = T.getX();
    for (int i = 0; i < 7; ++i)
    {
        auto* g = rows[(size_t) i];
        g->setBounds (x, T.getY() + kl, widths[i], stackedHeight (g->getRows(), Hc));
        // A caption may reach 2 px past the gap on either side of its row, so that a narrow row
        // can carry a longer word: a row of 60 with gaps of 8 gets 80. The intersection cuts it at
        // the section's edges.
        const int cw = std::min (widths[i] + 4 + 2 * gap, T.getWidth());
        caps[(size_t) i]->setBounds (juce::Rectangle<int> (cw, kl)
                                         .withCentre ({ x + widths[i] / 2, T.getY() + kl / 2 })
                                         .getIntersection (T.withHeight (kl)));
        x += widths[i] + gap;
    }
}

void CloudEnvCard::collapse()
{
    for (auto* c : ownControls())
        c->setBounds ({});
    if (display != nullptr)
        display->setVisible (false);
}

// Holds the same controls as ownControls in another order, title and power switch included, so a
// control added to the card belongs in both lists.
std::vector<juce::Component*> CloudEnvCard::sectionMembers()
{
    std::vector<juce::Component*> g;
    for (auto& r : syncDivisionRows)
        g.push_back (r.get());
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &title,          &enabledButton,     &loopButton,       &syncButton,     &syncNoteCaption,
             display.get(),   sourceRow.get(),    bandRow.get(),     followRow.get(), follow2Row.get(),
             &sourceCaption,  &bandCaption,       &followCaption,    &follow2Caption, triggerRow.get(),
             &triggerCaption, retriggerRow.get(), &retriggerCaption, timeRow.get(),   &timeCaption,
             decor.get(),     &envelopeTitle,     &routingTitle })
        g.push_back (c);
    g.erase (std::remove (g.begin(), g.end(), nullptr), g.end());
    return g;
}

// The prefix keeps the two cards' keys apart, as in cloudEnvBandRow and cloudEnv2BandRow. The
// three division rows form one target with their caption, because they show a single parameter.
std::vector<std::pair<juce::String, std::vector<juce::Component*>>> CloudEnvCard::ruleTargets()
{
    return { { prefix + "SyncDivisionRows",
               { syncDivisionRows[0].get(), syncDivisionRows[1].get(), syncDivisionRows[2].get(), &syncNoteCaption } },
             { prefix + "BandRow", { bandRow.get(), &bandCaption } },
             { prefix + "FollowRow", { followRow.get(), &followCaption } },
             { prefix + "Follow2Row", { follow2Row.get(), &follow2Caption } },
             { prefix + "LoopButton", { &loopButton } },
             { prefix + "TriggerRow", { triggerRow.get(), &triggerCaption } },
             { prefix + "RetriggerRow", { retriggerRow.get(), &retriggerCaption } },
             { prefix + "TimeRow", { timeRow.get(), &timeCaption } } };
}
} // namespace granular
