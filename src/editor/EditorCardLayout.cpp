// The card layout: metrics, the shared placement rules, the left column and
// the FX page.
#include "editor/PluginEditor.h"

#include "lookandfeel/DimScreen.h"

#include <cmath>

using Editor = GranularSynthAudioProcessorEditor;

namespace
{
// A negative height counts as zero, so r can only move down.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int h) { return r.removeFromTop (std::max (0, h)); }
using granular::cardlayout::ColumnCells;
} // namespace

// The list must fill all 20 places: a missing entry would be a null pointer, and layoutCards calls
// through each one.
std::array<granular::cardlayout::SpanningCard*, 20> Editor::cards() noexcept
{
    return { &grainCard,   &freezeCard,  &timbreCard,       &pitchCard,        &filterCard, &bodyCard,    &vibratoCard,
             &reverbCard,  &flangerCard, &delayCard,        &chorusCard,       &matrixCard, &windowCard,  &lfoCards[0],
             &lfoCards[1], &randomCard,  &cloudEnvCards[0], &cloudEnvCards[1], &morphCard,  &sequenceCard };
}

int Editor::widestChoiceCell() const
{
    const auto& measure = *reverbCard.typeRow;
    const float w = std::max (
        { bodyCard.widestCellText (measure), reverbCard.widestCellText(), delayCard.widestCellText (measure) });
    // The 0.01 absorbs float noise: 40.005 stays 40, while 40.3 becomes 41.
    return (int) std::ceil (w - 0.01f);
}

// The knobs are emptied separately because a card's collapse need not touch them; the delay's
// leaves its knobs alone.
void Editor::collapseFxPage()
{
    filterCard.collapse();
    bodyCard.collapse();
    vibratoCard.collapse();
    reverbCard.collapse();
    flangerCard.collapse();
    delayCard.collapse();
    chorusCard.collapse();
    for (auto* k : knobsIn (granular::params::KnobPlace::FxPage))
        setKnobBoundsWithCaption (k, {});
}

// Lays out the left column and the page that shows, and returns the height they need. Null out
// pointers are skipped. outTopB and outTopD are written only when the FX page shows; otherwise
// they keep the caller's values.
int Editor::layoutCards (int width, float scale, int extraPageHeight, int* outLeftColumnBottom, int* outPageBottom,
                         int* outTopA, int* outTopB, int* outTopC, int* outTopD)
{
    m.s = scale;
    // From scale 0.8 up the knob row is at least 68 high: 1.0 gives 78, 0.8 gives 68 rather than
    // 62, and 0.79 drops to 61.
    m.K = std::max (scale >= 0.8f ? 68 : 24, (int) (78.0f * scale));
    m.L = std::max (9, (int) (15.0f * scale));
    m.R = std::min (24, std::min (24, m.L) + 4);
    // An eleventh of a half column, less 7: a width of 1103 gives 50 - 7 = 43.
    m.Wc = (float) ((width - 3) / 22) - 7.0f;
    m.Hc = (float) (m.K - 26) * 0.5f;
    // The right column starts at U + 3 and takes the rest: for 1103 both columns are 550 wide, for
    // 1104 the right one gets the odd pixel.
    m.U = (width - 3) / 2;
    m.width = width;
    gridCellMaxWidth = m.Wc;
    gridCellMaxHeight = m.Hc;
    for (auto* g : filterCard.rows())
        g->setMaxCellSize (m.Wc, m.Hc);
    for (auto* g : { bodyCard.modelRow.get(), reverbCard.typeRow.get() })
        g->setMaxCellSize (m.Wc, m.Hc);
    // Cards on a hidden page get no new frame below, so their old one has to be cleared first.
    for (auto* card : cards())
        card->clearFrame();

    // Left column.
    juce::Rectangle<int> left (0, 6, m.U, 4000);
    layoutLeftColumn (left, outTopA, outTopC);
    takeTop (left, m.S (6));
    // The cards are cut from the top of a tall strip, so the top of what is left is the column's
    // bottom.
    const int leftBottom = left.getY();

    // Page buttons.
    const int rw = width - m.U - 3;
    juce::Rectangle<int> right (m.U + 3, 0, rw, 4000);
    const auto buttonRow = takeTop (right, m.S (26));
    pageButtonRowBottom = buttonRow.getBottom();
    const int x0 = buttonRow.getX(), W = buttonRow.getWidth();
    for (int i = 0; i < 3; ++i)
    {
        // Neighbouring buttons overlap by one pixel and the last ends exactly at the row's edge: a
        // W of 550 gives 0 to 184, 183 to 367 and 366 to 550.
        const int a = x0 + (i * (W - 1)) / 3, b = x0 + ((i + 1) * (W - 1)) / 3 + 1;
        getPageButton (i).setBounds (a, buttonRow.getY(), b - a, buttonRow.getHeight());
    }
    // The sequence page wins when both flags are set. The edge values are JUCE's flags, left 1,
    // right 2 and bottom 8; the 8 is added whenever the FX page is not the one showing.
    const bool fxShown = fxPageShown && ! sequencePageShown;
    fxPageButton.setConnectedEdges (fxShown ? 2 : 10);
    modulationPageButton.setConnectedEdges (fxShown ? 3 : 11);
    sequencePageButton.setConnectedEdges (fxShown ? 1 : 9);
    takeTop (right, m.S (8));
    contentRepaintArea = right;
    const int shownPage = sequencePageShown ? 2 : (fxPageShown ? 0 : 1);
    for (int i = 0; i < 3; ++i)
    {
        getPageButton (i).setColour (juce::TextButton::buttonColourId,
                                     juce::Colour (i == shownPage ? 0xFFFF9A3C : 0xFFD4D4D4));
        granular::dim::updateAccentKeepTone (getPageButton (i));
    }

    const int extra = std::max (0, extraPageHeight);
    int used = 0;
    if (sequencePageShown)
        used = layoutSequencePage (right, extra);
    else if (fxPageShown)
        used = layoutFxPage (right, extra, outTopB, outTopD);
    else
        used = layoutModulationPage (right, extra);

    // The right column starts at y 0, so this sum is also a position and can be compared with
    // leftBottom.
    const int pageBottom = m.S (26) + m.S (8) + used;
    const int H = std::max (leftBottom, pageBottom);
    if (outLeftColumnBottom != nullptr)
        *outLeftColumnBottom = leftBottom;
    if (outPageBottom != nullptr)
        *outPageBottom = pageBottom;
    // The content fills the viewport even when the cards are shorter, but the return value is the
    // cards' own need: H 700 in a viewport of 800 sets 800 and returns 712.
    cardContent.setSize (width, std::max (H + 12, cardViewport.getHeight()));
    return H + 12;
}

void Editor::layoutLeftColumn (juce::Rectangle<int>& A, int* outTopA, int* outTopC)
{
    const int K = m.K, U = m.U;
    // GRAIN: three rows overlapping by 6.
    {
        const int top = A.getY();
        // layOut moves A down past the card, so top is kept beforehand and the frame is placed
        // afterwards, from top to the new A.
        grainCard.layOut (A, m);
        grainCard.placeFrame (top, A.getY(), 0, U);
        if (outTopC != nullptr)
            *outTopC = A.getY() + 4;
        takeTop (A, 6);
        grainCard.placeRule (A, 4, U - 8);
    }
    // FREEZE.
    int cPrime = 0;
    {
        const int top = A.getY();
        // TIMBRE and PITCH below take the returned cPrime, so FREEZE has to be laid out before
        // them.
        cPrime = freezeCard.layOut (A, cardColumnPadB, m);
        freezeCard.placeFrame (top, A.getY(), 0, U);
        if (outTopA != nullptr)
            *outTopA = A.getY() + 4;
        takeTop (A, 6);
        freezeCard.placeRule (A, 4, U - 8);
    }
    // TIMBRE and PITCH, in the freeze row's columns.
    auto oneRowCard = [&] (granular::KnobRowCard& card)
    {
        const int top = A.getY();
        card.layOut (takeTop (A, K), cPrime, top);
        card.placeFrame (top, A.getY(), 0, U);
    };
    oneRowCard (timbreCard);
    takeTop (A, 6);
    timbreCard.placeRule (A, 4, U - 8);
    // The last card gets no rule under it; layoutCards adds the closing margin.
    oneRowCard (pitchCard);
}

// Takes P by value, so the caller's area stays put, and returns the height used. The extra height
// E goes only to the delay and chorus row.
int Editor::layoutFxPage (juce::Rectangle<int> P, int E, int* outTopB, int* outTopD)
{
    const int pageTop = P.getY();
    // Measured once, before the steps below change the choice rows' fits.
    const int Wstar = widestChoiceCell();

    for (juce::Component* c :
         std::initializer_list<juce::Component*> { sequenceCard.sequencePanel.get(), sequenceCard.chordsPanel.get(),
                                                   &sequenceSubTabButtons[0], &sequenceSubTabButtons[1] })
    {
        c->setVisible (false);
        c->setBounds ({});
    }

    const auto selectorArea = layoutFilterCard (P);
    const int bodySwitchX = layoutBodyCard (P, outTopD);
    layoutVibratoReverbFlangerRow (P, bodySwitchX, Wstar, outTopB);
    layoutDelayChorusRow (P, E, Wstar);
    filterCard.placeRows (selectorArea, Wstar, m);

    const int used = P.getY() - pageTop;
    collapseModulationPage();
    return used;
}

// FILTER: returns the area its rows go in, placed once the rows below have settled.
juce::Rectangle<int> Editor::layoutFilterCard (juce::Rectangle<int>& P)
{
    const int U = m.U, rw = m.width - U - 3;
    const int top = P.getY();
    takeTop (P, cardColumnPadA / 2);
    const auto rowArea = filterCard.layOut (takeTop (P, m.K), top, m);
    // The second half is taken as a remainder so that an odd pad loses no pixel: 7 splits into 3
    // and 4.
    takeTop (P, cardColumnPadA - cardColumnPadA / 2);
    filterCard.placeFrame (top, P.getY(), U + 3, rw);
    takeTop (P, 6);
    filterCard.placeRule (P, U + 7, rw - 8);
    return rowArea;
}

// BODY: returns the x of its power switch, which the vibrato switch below lines up with.
int Editor::layoutBodyCard (juce::Rectangle<int>& P, int* outTopD)
{
    const int U = m.U, rw = m.width - U - 3;
    const int top = P.getY();
    // Reads the third row of GRAIN, so the left column must be laid out before this page.
    const int switchX = bodyCard.layOut (P, grainCard.getThirdRowTop(), m);
    bodyCard.placeFrame (top, P.getY(), U + 3, rw);
    if (outTopD != nullptr)
        *outTopD = P.getY() + 4;
    takeTop (P, 6);
    bodyCard.placeRule (P, U + 7, rw - 8);
    return switchX;
}

// VIBRATO, REVERB and FLANGER share one row of eleven columns: two, five and four.
void Editor::layoutVibratoReverbFlangerRow (juce::Rectangle<int>& P, int bodySwitchX, int Wstar, int* outTopB)
{
    const int U = m.U, rw = m.width - U - 3;
    const int top = P.getY();
    const auto strip = takeTop (P, m.L);
    const int c = strip.getWidth() / 11;
    const int x0 = strip.getX();
    const auto row = takeTop (P, m.K);
    // Reaches back into the left column: FREEZE was laid out earlier and is now lined up with this
    // knob row.
    freezeCard.alignRowWith (row.getY());

    vibratoCard.layOut (strip, row, c, bodySwitchX, m);
    const int rl = x0 + 2 * c;
    reverbCard.layOut (top, row, rl, c);
    flangerCard.layOut (top, row, x0 + 7 * c, c);
    // The choice row may claim spare width from FLANGER. If it ends past column seven, only
    // FLANGER's left edge moves: with x0 553 and c 50, a result of 920 replaces 903 while the
    // right edge stays at 1103.
    const int fl = reverbCard.placeChoiceRow (top, row, x0 + 7 * c, Wstar, flangerCard.spareWidth (c));
    if (fl > x0 + 7 * c)
        flangerCard.moveLeftEdge (fl, x0 + 11 * c);
    bodyCard.fitChoiceCells (Wstar, *reverbCard.typeRow, m);

    // Frames sharing the row keep three pixels between them: one ends at rl - 2 and the next
    // starts at rl + 1. The last ends at the full width.
    vibratoCard.placeFrame (top, P.getY(), U + 3, rl - (U + 3) - 2);
    reverbCard.placeFrame (top, P.getY(), rl + 1, fl - rl - 3);
    flangerCard.placeFrame (top, P.getY(), fl + 1, U - fl + rw + 2);
    if (outTopB != nullptr)
        *outTopB = P.getY() + 4;
    takeTop (P, 6);
    // The rule runs under the whole row; the row's first card keeps it.
    vibratoCard.placeRule (P, U + 7, rw - 8);
}

// DELAY and CHORUS share two knob rows of eleven columns, the chorus from the seventh.
void Editor::layoutDelayChorusRow (juce::Rectangle<int>& P, int E, int Wstar)
{
    const int U = m.U;
    const int rw = m.width - U - 3;
    const int e = std::max (0, E);
    // The band starts where the row above ends, as every card does; the
    // extra height goes inside it, around its knob rows.
    granular::DelayCard::Rows rows;
    rows.top = P.getY();
    takeTop (P, e / 2);
    rows.column = takeTop (P, m.L).getWidth() / 11;
    rows.upper = takeTop (P, m.K);
    rows.lower = takeTop (P, m.K);
    rows.chorusX = rows.upper.getX() + 6 * rows.column;
    // The remainder goes below, so an e of 7 puts 3 above the knob rows and 4 under them.
    takeTop (P, e - e / 2);
    // The rows passed here were placed by the two layout steps before this one; DELAY copies their
    // positions, so it cannot run earlier.
    delayCard.layOut (rows, Wstar, { *reverbCard.typeRow, reverbCard.holdButton, *bodyCard.modelRow });
    chorusCard.layOut (rows.top, rows.chorusX, rows.column, rows.upper, rows.lower);

    delayCard.placeFrame (rows.top, P.getY(), U + 3, rows.chorusX - (U + 3) - 2);
    chorusCard.placeFrame (rows.top, P.getY(), rows.chorusX + 1, U - rows.chorusX + rw + 2);
    takeTop (P, m.S (6));
}
