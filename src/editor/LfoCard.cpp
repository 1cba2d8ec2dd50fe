/*
 * Builds one LFO tab from controls the window's factories make, and places it from the top down:
 * title row, scope, waveform row, then the timing, shaping and trigger frames. The build step and
 * the knobs must both come before a layout, which dereferences the controls and measures the knob
 * captions unchecked, while collapsing also works on an unbuilt tab. The sync-note rows are sized
 * first, because their width decides what the knobs get. The decor is placed last, around the
 * finished frames, and receives them relative to its own corner.
 */
#include "editor/LfoCard.h"

#include "platform/FontShim.h"

#include <algorithm>
#include <cmath>

namespace granular
{
using namespace cardlayout;

namespace
{
// The trigger layout relies on there being three items here: it gives this selector three of its
// 15 cells.
const std::vector<ChoiceGrid::Item> trigModeItems {
    { "Free", "Free-running: the phase never restarts (Sync still restarts it on Play)" },
    { "Trig", "Restarts at Start Phase on every Play" },
    { "Hold", "Latches the value it has when Play starts, until the next Play" },
};

void styleTitle (juce::Label& label, const char* text)
{
    styleCardTitle (label, text);
    cardlayout::markCardTitle (label);
}
} // namespace

LfoCard::LfoCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

LfoCard::~LfoCard() = default;

// Lists what collapse empties. The knobs are not in it, and controls not made yet are dropped, so
// the list is usable before build.
std::vector<juce::Component*> LfoCard::ownControls()
{
    std::vector<juce::Component*> all {
        &title,        &shapeTitle,         &rateReadout,       &syncNoteCaption, &triggerCaption,
        &everyCaption, &timingTitle,        &shapingTitle,      &triggerTitle,    &enabledButton,
        &syncButton,   shapeSelector.get(), modeSelector.get(), sourceRow.get(),  everyRow.get(),
        decor.get()
    };
    for (auto& r : syncDivisionRows)
        all.push_back (r.get());
    all.push_back (scope.get());
    all.erase (std::remove (all.begin(), all.end(), nullptr), all.end());
    return all;
}

void LfoCard::build (int which, Feeds feeds)
{
    // The prefix is kept because ruleTargets builds its IDs from it too; with which at 1, the
    // suffix "Shape" gives "lfo2Shape".
    prefix = which == 0 ? "lfo" : "lfo2";
    auto id = [this] (const char* suffix) { return prefix + suffix; };

    // The raw pointer lives only until the end of this statement, because id returns a temporary
    // string; a factory that keeps the ID has to copy it.
    modeSelector = feeds.makeSelector (id ("TrigMode").toRawUTF8(), trigModeItems, 3);
    modeSelector->setJoined();
    shapeSelector = feeds.makeShapeSelector (id ("Shape").toRawUTF8());
    addAndMakeVisible (*shapeSelector);
    addAndMakeVisible (*modeSelector);
    scope = feeds.makeScope();
    addAndMakeVisible (*scope);
    shapeTitle.setText ("WAVEFORM", juce::dontSendNotification);
    cardlayout::markCardTitle (shapeTitle);
    shapeTitle.setColour (juce::Label::textColourId, juce::Colour (0xFF24262C));
    shapeTitle.setJustificationType (juce::Justification::centredLeft);
    shapeTitle.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (shapeTitle);
    rateReadout.setColour (juce::Label::textColourId, juce::Colour (0xFF24262C));
    rateReadout.setJustificationType (juce::Justification::centredLeft);
    rateReadout.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (rateReadout);

    for (const char* flag : { "powerSwitch", "powerTile" })
        enabledButton.getProperties().set (flag, true);
    enabledButton.setColour (juce::ToggleButton::tickColourId, feeds.accent);
    // The attachments are declared after the buttons in the class, so they are destroyed first and
    // can still unregister from a living button.
    enabledAttachment = feeds.attachButton (id ("Enabled").toRawUTF8(), enabledButton);
    syncAttachment = feeds.attachButton (id ("SyncEnabled").toRawUTF8(), syncButton);
    addAndMakeVisible (enabledButton);
    addAndMakeVisible (syncButton);

    // Three rows edit this one parameter: the first offers 0 to 7, the second the even values from
    // 8 to 20, the third the odd ones from 9 to 21, so each value appears once.
    const auto division = id ("SyncDivision");
    syncDivisionRows[0] = feeds.makeChoiceRow (division.toRawUTF8(), 8, { 0, 1, 2, 3, 4, 5, 6, 7 }, {});
    syncDivisionRows[1] = feeds.makeChoiceRow (division.toRawUTF8(), 7, { 8, 10, 12, 14, 16, 18, 20 }, {});
    syncDivisionRows[2] = feeds.makeChoiceRow (division.toRawUTF8(), 7, { 9, 11, 13, 15, 17, 19, 21 }, {});
    sourceRow = feeds.makeChoiceRow (id ("TrigSource").toRawUTF8(), 5, { 0, 1, 2, 3, 4 },
                                     { "Play", "Track 1", "Track 2", "Track 3", "Track 4" });
    everyRow = feeds.makeChoiceRow (id ("TrigEvery").toRawUTF8(), 7, {}, {});
    for (auto* row : { syncDivisionRows[0].get(), syncDivisionRows[1].get(), syncDivisionRows[2].get(), sourceRow.get(),
                       everyRow.get() })
        addAndMakeVisible (*row);
    const std::pair<juce::Label*, const char*> captions[] = { { &syncNoteCaption, "Sync Note" },
                                                              { &triggerCaption, "Trigger" },
                                                              { &everyCaption, "Every" } };
    for (auto [label, text] : captions)
    {
        styleCaption (*label, text, false);
        addAndMakeVisible (*label);
    }

    // Later children sit in front, so the decor lies over the controls added above, and the
    // titles, added after it, lie over the decor.
    decor = feeds.makeDecor();
    addAndMakeVisible (*decor);
    buildTitles (which);
}

void LfoCard::buildTitles (int which)
{
    const std::pair<juce::Label*, const char*> titles[] = { { &title, which == 0 ? "LFO 1" : "LFO 2" },
                                                            { &timingTitle, "TIMING" },
                                                            { &shapingTitle, "SHAPING" },
                                                            { &triggerTitle, "TRIGGER" } };
    for (auto [label, text] : titles)
    {
        styleTitle (*label, text);
        addAndMakeVisible (*label);
    }
}

// Title and power, then the sync switch and the rate readout along the same row.
void LfoCard::layOutTitleRow (juce::Rectangle<int>& page, const Metrics& m)
{
    const int L = m.L, R = m.R;
    // Read before the title is placed, since that call takes the row off page.
    const auto rowTop = page.getY();
    placeTitleAndPower (page, title, enabledButton, m);
    const int rowRight = page.getRight();
    const int sx = enabledButton.getRight() + 12;
    syncButton.setBounds (sx, rowTop + (L - R) / 2, std::max (1, std::min (100, rowRight - sx)), R);
    const int rx = syncButton.getRight() + 12;
    // The readout may be taller than the row and then overhangs it above and below: with L at 20
    // and a font height of 21.2, rh is 25 and the top moves up by 2.
    const int rh = std::max (L, (int) std::ceil (rateReadout.getFont().getHeight()) + 3);
    rateReadout.setBounds (rx, rowTop + (L - rh) / 2, std::max (1, rowRight - rx), rh);
}

void LfoCard::layoutLfoTab (juce::Rectangle<int>& page, int E, const Metrics& m)
{
    const int K = m.K, L = m.L;
    const float Hc = m.Hc;
    const int kl = 16;
    // The section holds either a knob or the caption strip with three sync-note rows and two gaps
    // of 2, whichever is taller. With Hc at 18 and K at 60 that is 58 + 16 + 8 = 82.
    const int TH = std::max (K, roundEven (3 * Hc + 4) + kl + 8);
    const int trigH = roundEven (Hc) + kl + 12;

    layOutTitleRow (page, m);
    takeTop (page, m.S (4));
    const int hC = std::max (captionHeightOf (timingTitle), captionHeightOf (triggerTitle));
    // Half a caption is reserved above each row of frames, because the captions sit across the
    // frames' top edges.
    const int half = hC / 2;
    // The scope gives up what the sections need. The 30 is their fixed spacing (12 + 6 + 12), so
    // both together take 2L + 2K + 11K/5 plus E until D reaches its floor of K. With K 60, L 20,
    // Hc 18 and captions 14 high, D is 292 - 160 = 132.
    const int D = std::max (K, 2 * L + 2 * K + 11 * K / 5 - TH - kl - roundEven (Hc) - 2 * half - 30);
    const auto region = takeTop (page, E + D);
    const int sw = std::max (1, page.getWidth() - 24);
    scope->setVisible (true);
    scope->setBounds (region.getX() + (region.getWidth() - sw) / 2, region.getY() + 2, sw,
                      std::max (0, region.getHeight() - 4));
    // The waveform row and the frames below take their left edge and width from the scope, so it
    // has to be placed first.
    const int sx = scope->getX(), sW = scope->getWidth();

    takeTop (page, m.S (2));
    const auto shapeRow = takeTop (page, std::min (9 * K / 10, page.getHeight()));
    shapeTitle.setJustificationType (juce::Justification::centredLeft);
    shapeTitle.setBounds (sx, shapeRow.getY(), ceilWidth (shapeTitle) + 17, shapeRow.getHeight());
    shapeSelector->setBounds (shapeTitle.getRight(), shapeRow.getY() + 3,
                              std::min (504, std::max (0, scope->getRight() - shapeTitle.getRight())),
                              std::max (0, shapeRow.getHeight() - 6));

    takeTop (page, m.S (4) + half);
    // B is the top of the timing and shaping frames, T that of the trigger frame; the gap between
    // them is 6 plus half a caption.
    const int B = page.getY();
    takeTop (page, TH + 12 + half + 6 + trigH);
    const int T = B + TH + 12 + half + 6;

    for (auto* g : { modeSelector.get(), sourceRow.get(), everyRow.get(), syncDivisionRows[0].get(),
                     syncDivisionRows[1].get(), syncDivisionRows[2].get() })
        prepareRow (g, Hc, 1);
    const int dw = layOutTimingRows (scope->getBounds(), m);
    // Seven equal knob widths after the sync-note rows and 42 of spacing: 24 inside timing, 6
    // between the frames, 12 inside shaping. With sW 800 and dw 230, dB is 75, timing is 404 wide,
    // and shaping starts at 410 and is 390 wide.
    const int dB = std::max (1, (sW - dw - 42) / 7);
    const juce::Rectangle<int> timing (sx, B, std::max (0, 2 * dB + 24 + dw), TH + 12);
    const int shx = sx + 2 * dB + 30 + dw;
    const juce::Rectangle<int> shaping (shx, B, std::max (0, scope->getRight() - shx), TH + 12);
    const juce::Rectangle<int> trigger (sx, T, sW, trigH);
    layOutTiming (timing, dB, dw, m);
    {
        const int iw = std::max (0, shaping.getWidth() - 12);
        const int ix = shaping.getX() + 6, iy = shaping.getY() + 6;
        for (int i = 0; i < 5; ++i)
        {
            // A cell's right edge comes from the same formula as the next one's left edge, so
            // rounding leaves neither gaps nor overlaps. Knobs 0 and 1 belong to timing, hence the
            // offset of 2.
            const int a = ix + roundEven (i * iw * 0.2), b = ix + roundEven ((i + 1) * iw * 0.2);
            placeKnobWithLabel ({ a, iy, std::max (1, b - a), K }, { knobs[(size_t) (2 + i)] });
        }
    }
    layOutTrigger ({ sx + 6, T + 6, std::max (0, sW - 12), std::max (0, trigH - 12) }, m);

    auto bounds = timing.getUnion (shaping).getUnion (trigger);
    // Raised so that the upper half of the top captions still falls inside the decor.
    bounds.setTop (B - half);
    decor->setVisible (true);
    decor->setBounds (bounds);
    // The frames and holes are stored relative to the decor's corner, while the layout works in
    // the card's coordinates.
    const auto o = bounds.getPosition();
    decor->frames = { timing - o, shaping - o, trigger - o };
    decor->clipHoles = { placeSectionCaption (timingTitle, timing, hC) - o,
                         placeSectionCaption (shapingTitle, shaping, hC) - o,
                         placeSectionCaption (triggerTitle, trigger, hC) - o };
    // The scene morph tab uses the same decor type and fills the strip areas; here they stay
    // empty.
    decor->bar = decor->morphXArea = decor->morphYArea = decor->hintArea = {};
    decor->repaint();
    takeTop (page, m.S (4));
}

// Sizes the sync-note rows to the cell width the scope's width leaves beside
// the seven knobs; returns the rows' width.
int LfoCard::layOutTimingRows (juce::Rectangle<int> scopeArea, const Metrics& m)
{
    const float Hc = m.Hc, Wc = m.Wc;
    // The least width a knob may have: three quarters of K, or its caption plus 8 where that is
    // wider.
    int kc = 3 * m.K / 4;
    for (auto& k : knobs)
        kc = std::max (kc, ceilWidth (*k.caption) + 8);
    auto* first = syncDivisionRows[0].get();
    const float cw = std::min (first->textCellWidth ("1/16T") + 2.0f, Wc);
    // The first row has eight cells with seven gaps of 2, hence the 14 and the 0.125. With a scope
    // 700 wide and kc at 60, 700 - 462 - 14 = 224 leaves 28 a cell; a wider scope does not push
    // cells past cw, and a narrow one not below 8.
    const float cw2 = std::max (8.0f, std::min (cw, ((float) (scopeArea.getWidth() - (7 * kc + 42)) - 14.0f) * 0.125f));
    // The font shrinks with the cell, less 1 of margin: from 36 to 28 the factor is 27/35, about
    // 0.77. It never grows.
    const float f = std::min (1.0f, (cw2 - 1.0f) / std::max (1.0f, cw - 1.0f));
    const float rowFont = first->fontHeight();
    first->setFixedFontHeight (f * rowFont);
    first->setMaxCellSize (cw2, Hc);
    return (int) std::ceil (first->widthForCellWidth (cw2));
}

// TIMING: rate and start phase, the sync-note rows at the right.
void LfoCard::layOutTiming (juce::Rectangle<int> timing, int dB, int dw, const Metrics& m)
{
    const int K = m.K, kl = 16;
    const float Hc = m.Hc;
    const auto I = timing.reduced (6);
    placeKnobWithLabel ({ I.getX(), I.getY(), dB, K }, { knobs[0] });
    placeKnobWithLabel ({ I.getX() + dB, I.getY(), dB, K }, { knobs[1] });
    const int xr = I.getRight() - dw;
    const auto& rateCaption = *knobs[0].caption;
    // Needs the rate knob placed already: its caption's offset puts "Sync Note" at the same
    // height. A caption without height counts as offset 0.
    const int capOffset = rateCaption.getHeight() > 0 ? rateCaption.getY() - I.getY() : 0;
    // Moves the block up where it would not fit: in an area 82 high with Hc at 18, the caption
    // starts at most 82 - 16 - 58 = 8 down.
    const int y0 = std::min (I.getY() + capOffset, I.getBottom() - kl - roundEven (3 * Hc + 4));
    syncNoteCaption.setBounds (xr, y0, dw, kl);
    for (int i = 0; i < 3; ++i)
    {
        auto& row = *syncDivisionRows[(size_t) i];
        row.setBounds (xr, y0 + kl + i * (roundEven (Hc) + 2), dw, roundEven (Hc));
        if (i > 0)
        {
            // These rows have seven cells and six gaps of 2, so their cells are wider than the
            // first row's to fill the same width: 31 instead of 27 at dw 230.
            row.setMaxCellSize ((float) (dw - 12) / 7.0f, Hc);
            row.setFixedFontHeight (syncDivisionRows[0]->fontHeight());
        }
    }
}

// TRIGGER: mode, source and every, spread over the row P.
void LfoCard::layOutTrigger (juce::Rectangle<int> P, const Metrics& m)
{
    const float Wc = m.Wc, Hc = m.Hc;
    const int kl = 16;
    auto& mode = *modeSelector;
    auto* source = sourceRow.get();
    auto* every = everyRow.get();
    // One cell width serves all three rows: 3 mode, 5 source and 7 every cells make the 15, and 48
    // is held back for the space between rows.
    const float ct = std::floor (std::min (1.5f * Wc, (float) (P.getWidth() - 48) / 15.0f - 0.5f));
    float widest = 0.0f;
    for (auto* g : { &mode, source, every })
        for (int i = 0; i < g->getNumItems(); ++i)
            widest = std::max (widest, g->textCellWidth (g->getItemText (i)));
    const float h = source->fontHeight();
    // All three rows share the font at which the widest text fits a cell: with h 12, widest 60 and
    // ct 48 it is 12 * 47 / 60 = 9.4. Text that already fits keeps its size.
    const float F = std::min (h, h * (ct - 1.0f) / std::max (1.0f, widest));
    for (auto* g : { &mode, source, every })
    {
        g->setFixedFontHeight (F);
        g->setMaxCellSize (ct, Hc);
    }
    const int wm = (int) (3 * ct - 2);
    const int ws = (int) std::floor (source->widthForCellWidth (ct));
    const int we = (int) std::floor (every->widthForCellWidth (ct));
    // The spare width is split into two equal gaps, which puts the last row's end at the right
    // edge; it stops at 0 when the rows need more.
    const float g = std::max (0.0f, (float) (P.getWidth() - wm - ws - we) * 0.5f);
    const int y = P.getY() + kl, rh = roundEven (Hc);
    mode.setBounds (P.getX(), y, wm, rh);
    const int xs = roundEven (P.getX() + wm + g);
    source->setBounds (xs, y, ws, rh);
    triggerCaption.setBounds (xs, P.getY(), ws, kl);
    const int xe = roundEven (P.getX() + wm + ws + 2 * g);
    every->setBounds (xe, y, we, rh);
    everyCaption.setBounds (xe, P.getY(), we, kl);
}

void LfoCard::collapse (const Metrics& m)
{
    for (auto* c : ownControls())
        c->setBounds ({});
    // layoutLfoTab turns the scope visible again.
    if (scope != nullptr)
        scope->setVisible (false);
    // The mode selector keeps the window's cell limits while out of sight.
    if (modeSelector != nullptr)
        modeSelector->setMaxCellSize (m.Wc, m.Hc);
}

// Holds the same controls as ownControls in another order, so a new control has to go into both
// lists to be dimmed as well as collapsed.
std::vector<juce::Component*> LfoCard::sectionMembers()
{
    std::vector<juce::Component*> g;
    for (auto& r : syncDivisionRows)
        g.push_back (r.get());
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &title, &enabledButton, &syncButton, &syncNoteCaption, shapeSelector.get(), &shapeTitle, &rateReadout,
             scope.get(), modeSelector.get(), sourceRow.get(), &triggerCaption, everyRow.get(), &everyCaption,
             decor.get(), &timingTitle, &shapingTitle, &triggerTitle })
        g.push_back (c);
    g.erase (std::remove (g.begin(), g.end(), nullptr), g.end());
    return g;
}

// Call it after build: the prefix is set there, and the row pointers are not checked for null
// here.
std::vector<std::pair<juce::String, std::vector<juce::Component*>>> LfoCard::ruleTargets()
{
    return { { prefix + "TrigSourceRow", { sourceRow.get(), &triggerCaption } },
             { prefix + "SyncDivisionRows",
               { syncDivisionRows[0].get(), syncDivisionRows[1].get(), syncDivisionRows[2].get(), &syncNoteCaption } },
             { prefix + "TrigEveryRow", { everyRow.get(), &everyCaption } } };
}
} // namespace granular
