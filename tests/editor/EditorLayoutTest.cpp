/*
 * Pins the editor's window geometry to exact pixels. Tests either resize the whole editor, which
 * also fits the card scale, or call layoutCards directly with a width, a scale and extra height to
 * get known metrics. They then read bounds, card frames and section rules back from the editor.
 * Page and tab state lives in the editor, and controls that are off the current page are
 * recognised by empty bounds. Changing that state through a plain field takes effect only with a
 * later layout, so the order of assignment, layout and reading matters throughout.
 */
#include "EditorTestSupport.h"

#include <set>

using namespace vesmar::test;

// The main columns tile the width: 7 + 600 leaves a gap of 3 before 610, 610 + 210 another before
// 823, and 823 + 210 = 1033 keeps the 7-pixel margin on the right as well.
TEST_F (EditorTest, WindowRowsAt1040By760)
{
    editor->setSize (1040, 760);
    EXPECT_EQ (editor->getFileButton().getBounds(), juce::Rectangle<int> (6, 5, 70, 18));
    EXPECT_EQ (editor->playSampleButton.getBounds(), juce::Rectangle<int> (8, 28, 34, 26));
    const auto displays = editor->getTrackDisplays();
    EXPECT_EQ (displays[0]->getX(), 7);
    EXPECT_EQ (displays[0]->getWidth(), 600);
    EXPECT_EQ (displays[0]->getY(), 58);
    EXPECT_EQ (editor->getMasterViewArea().getX(), 610);
    EXPECT_EQ (editor->getMasterViewArea().getWidth(), 210);
    EXPECT_EQ (editor->masterPanel.getX(), 823);
    EXPECT_EQ (editor->masterPanel.getWidth(), 210);
    // Toolbar items 1 to 17 are shown at 1040, items 18 to 21 are not.
    EXPECT_TRUE (editor->stepsTrackDisplay->isVisible());
    EXPECT_FALSE (editor->stepsGrainsDisplay->isVisible());
    EXPECT_FALSE (editor->stepsModeDisplay->isVisible());
}

// Toolbar items appear in stages as the width grows: at 1240 the grains and ghosts displays fit
// while the mode display still doesn't, and at 1360 it does.
TEST_F (EditorTest, WideWindowShowsTheWholeToolbar)
{
    editor->setSize (1240, 800);
    EXPECT_TRUE (editor->stepsGrainsDisplay->isVisible());
    EXPECT_TRUE (editor->stepsGhostsDisplay->isVisible());
    EXPECT_FALSE (editor->stepsModeDisplay->isVisible());
    editor->setSize (1360, 800);
    EXPECT_TRUE (editor->stepsModeDisplay->isVisible());
}

TEST_F (EditorTest, TrackDisplaysShareTheStripWithTheActiveTrackLarge)
{
    editor->setSize (1040, 760);
    const auto d = editor->getTrackDisplays();
    EXPECT_GT (d[0]->getHeight(), d[1]->getHeight());
    EXPECT_EQ (d[1]->getHeight(), d[2]->getHeight());
    EXPECT_EQ (d[1]->getY(), d[0]->getBottom() + 3);
    EXPECT_EQ (d[3]->getBottom(), editor->masterPanel.getBottom());
    // The strip is 4 + 8 + 14 + 304 + 3 = 333 high: 145, 59, 59 and the rest.
    EXPECT_EQ (editor->masterPanel.getHeight(), 333);
    EXPECT_EQ (d[0]->getHeight(), 145);
    EXPECT_EQ (d[1]->getHeight(), 59);
    EXPECT_EQ (d[2]->getHeight(), 59);
    // Three gaps of 3 leave 324 of the 333 pixels. 145 + 59 + 59 takes 263, so the last display
    // gets 61, and the rounding remainder ends up there.
    EXPECT_EQ (d[3]->getHeight(), 61);

    // Track 3 active: it takes the large share.
    processor->activeTrack = 2;
    // The track index counts from zero. Writing it straight to the processor doesn't move anything
    // in the editor, so the displays have to be refreshed before they are measured.
    editor->refreshTrackDisplays();
    EXPECT_EQ (d[2]->getHeight(), 145);
    EXPECT_EQ (d[0]->getHeight(), 59);
    EXPECT_TRUE (d[2]->isCurrentTrack());
    EXPECT_FALSE (d[0]->isCurrentTrack());
}

// The width of 1026 splits into 511 + 3 + 512. The GRAIN rows take 3 x 78 - 2 x 6 = 222 pixels,
// and the card's frame adds 10 to reach 232.
TEST_F (EditorTest, CardLayoutAtScaleOneGivesTheTableMetrics)
{
    editor->layoutCards (1026, 1.0f, 0);
    // U = 511: columns 46 wide, knobs of side 42 in 78-high rows.
    auto* position = editor->knobFor ("position");
    EXPECT_EQ (position->getWidth(), 42);
    EXPECT_EQ (position->getHeight(), 42);
    // GRAIN: three rows overlapping by 6 span 222 pixels.
    EXPECT_EQ (editor->grainCard.getFrame(), juce::Rectangle<int> (0, 0, 511, 232));
    // The right column starts at 514 and is 512 wide; FX page button first.
    EXPECT_EQ (editor->getPageButton (0).getX(), 514);
    EXPECT_EQ (editor->getPageButton (2).getRight(), 1026);
    EXPECT_EQ (editor->getPageButton (0).getHeight(), 26);
    // Neighbouring buttons overlap by one pixel, so their touching edges fall on the same column.
    EXPECT_EQ (editor->getPageButton (1).getX(), editor->getPageButton (0).getRight() - 1);
    EXPECT_FLOAT_EQ (editor->gridCellMaxWidth, 39.0f);
    EXPECT_FLOAT_EQ (editor->gridCellMaxHeight, 26.0f);
    // The four left-column cards and the seven FX cards have blocks, the other pages' cards none.
    const std::set<juce::Component*> framed { &editor->grainCard,   &editor->freezeCard, &editor->timbreCard,
                                              &editor->pitchCard,   &editor->filterCard, &editor->bodyCard,
                                              &editor->vibratoCard, &editor->reverbCard, &editor->flangerCard,
                                              &editor->delayCard,   &editor->chorusCard };
    // Checks both directions: a listed card without a frame fails, and so does an unlisted card
    // with one.
    for (auto* card : editor->cards())
        EXPECT_EQ (card->getFrame().isEmpty(), framed.count (card) == 0) << card->getName();
    EXPECT_EQ (editor->pitchCard.getStretchedWithFrame(), &editor->pitchCard.title);
    EXPECT_EQ (editor->timbreCard.getStretchedWithFrame(), nullptr);
    EXPECT_EQ (editor->vibratoCard.getStretchedWithFrame(), &editor->vibratoCard.title);
    EXPECT_EQ (editor->chorusCard.getStretchedWithFrame(), &editor->chorusCard.title);
}

// The page's extra height goes inside the DELAY and CHORUS band, around its
// knob rows: the band starts right below the row above, as every card does.
TEST_F (EditorTest, ExtraPageHeightWidensTheDelayBandAroundItsRows)
{
    // Holds copies of the bounds, because the next layout overwrites the ones in the editor.
    struct Band
    {
        juce::Rectangle<int> delay, chorus, delayTitle, vibrato;
        int knobTop;
    };
    // Lays the cards out first and measures afterwards; the extra height is the only input that
    // differs between calls.
    auto bandAt = [this] (int extra)
    {
        editor->layoutCards (1026, 1.0f, extra);
        return Band { editor->delayCard.getFrame(), editor->chorusCard.getFrame(), editor->delayCard.title.getBounds(),
                      editor->vibratoCard.getFrame(), editor->findKnob ("delayFeedback")->getY() };
    };
    const auto plain = bandAt (0), wide = bandAt (7);
    // Taken from the two rows above the band, it serves as the reference spacing for both layouts.
    const int rowGap = editor->vibratoCard.getFrame().getY() - editor->bodyCard.getFrame().getBottom();
    for (const auto& b : { plain, wide })
    {
        EXPECT_EQ (b.delay.getY() - b.vibrato.getBottom(), rowGap);
        EXPECT_EQ (b.chorus.getY(), b.delay.getY());
        EXPECT_EQ (b.delayTitle.getY(), b.delay.getY());
    }
    // Three pixels above the rows, four below.
    EXPECT_EQ (wide.knobTop - plain.knobTop, 3);
    // The full 7 pixels go into the band: 3 above the knobs and 4 below, the odd one landing at
    // the bottom.
    EXPECT_EQ (wide.delay.getHeight() - plain.delay.getHeight(), 7);
    EXPECT_EQ (wide.chorus.getBottom(), wide.delay.getBottom());

    // In the window at its first size the FX page is a little shorter than
    // the left column, and its bands still keep the cards' spacing.
    editor->setSize (1040, 760);
    editor->onFxPageClicked();
    EXPECT_EQ (editor->delayCard.getFrame().getY() - editor->vibratoCard.getFrame().getBottom(),
               editor->vibratoCard.getFrame().getY() - editor->bodyCard.getFrame().getBottom());
}

TEST_F (EditorTest, KnobCaptionsStandAboveTheirKnobs)
{
    editor->layoutCards (1026, 1.0f, 0);
    // A 46-pixel column of a 78-high row: caption 16 high, 48 wide, overlapping the knob's top by 2.
    auto* k = editor->findKnob ("position");
    EXPECT_EQ (k->caption.getHeight(), 16);
    EXPECT_EQ (k->caption.getWidth(), 48);
    // A 16-pixel caption that overlaps the knob by 2 starts 14 above it.
    EXPECT_EQ (k->caption.getY(), k->getY() - 14);
    // The 42-pixel knob is centred in its 46-pixel column, so the column begins 2 pixels to its
    // left. The 48-pixel caption sticks out of the column by 1 on either side.
    EXPECT_EQ (k->caption.getX(), k->getX() - 2 - 1);
}

// The fit counter exposes a needless refit even when it would arrive at the same scale, which
// comparing the scale alone would miss.
TEST_F (EditorTest, PageAndTabSwitchesKeepTheScale)
{
    editor->setSize (1200, 820);
    const int fits = editor->getScaleFitCount();
    const float scale = editor->getLayoutScale();
    editor->getPageButton (1).triggerClick();
    // triggerClick only posts the click, so the message loop has to run before its effects can be
    // checked.
    runMessageLoop (20);
    EXPECT_FALSE (editor->fxPageShown);
    EXPECT_EQ (editor->getScaleFitCount(), fits);
    EXPECT_EQ (editor->getLayoutScale(), scale);
    EXPECT_TRUE (editor->matrixCard.panel->isVisible());
    EXPECT_FALSE (editor->matrixCard.panel->getBounds().isEmpty());
    // Knobs of a page that isn't shown are collapsed to empty bounds.
    EXPECT_TRUE (editor->knobFor ("filterCutoffHz")->getBounds().isEmpty());

    for (int tab = 0; tab < 9; ++tab)
    {
        editor->getModulationTabButton (tab).triggerClick();
        runMessageLoop (5);
        EXPECT_EQ (editor->modulationTab, tab);
        EXPECT_EQ (editor->getScaleFitCount(), fits) << tab;
        // The selected tab is told apart by its orange button colour.
        EXPECT_EQ (editor->getModulationTabButton (tab).findColour (juce::TextButton::buttonColourId).getARGB(),
                   0xFFFF9A3Cu);
    }
    // The loop ended on tab 8, so the morph pad is the one showing and the matrix panel from tab 0
    // must be gone.
    EXPECT_TRUE (editor->morphCard.pad->isVisible());
    EXPECT_FALSE (editor->matrixCard.panel->isVisible());

    editor->getPageButton (2).triggerClick();
    runMessageLoop (20);
    EXPECT_TRUE (editor->sequenceCard.sequencePanel->isVisible());
    EXPECT_FALSE (editor->sequenceCard.chordsPanel->isVisible());
    // The sequence panel has a minimum height of 148 pixels, whatever the fitted scale.
    EXPECT_GE (editor->sequenceCard.sequencePanel->getHeight(), 148);
    editor->getSequenceSubTabButton (1).triggerClick();
    runMessageLoop (20);
    EXPECT_TRUE (editor->sequenceCard.chordsPanel->isVisible());
    EXPECT_TRUE (editor->sequenceCard.sequencePanel->getBounds().isEmpty());
    EXPECT_EQ (editor->getScaleFitCount(), fits);

    editor->getPageButton (0).triggerClick();
    runMessageLoop (20);
    EXPECT_TRUE (editor->fxPageShown);
    EXPECT_FALSE (editor->knobFor ("filterCutoffHz")->getBounds().isEmpty());
    EXPECT_FALSE (editor->sequenceCard.sequencePanel->isVisible());

    // A new window width is what does call for a refit, and it must cost exactly one.
    editor->setSize (1300, 820);
    EXPECT_EQ (editor->getScaleFitCount(), fits + 1);
}

TEST_F (EditorTest, EveryTabPlacesItsOwnComponentsOnly)
{
    editor->setSize (1200, 820);
    // Setting the flag doesn't lay anything out; the tab click in the loop is what places the
    // components.
    editor->fxPageShown = false;
    // Pairs a component the tab must place with one belonging to another tab that must be
    // collapsed. The two LFO cases mirror each other, which catches a mix-up between the cards.
    struct TabCase
    {
        int tab;
        juce::Component* shown;
        juce::Component* hidden;
    };
    auto& e = *editor;
    const TabCase cases[] = {
        { 0, e.matrixCard.panel.get(), e.windowCard.scope.get() },
        { 1, e.knobFor ("freezeEnvAttackMs"), e.lfoCards[0].scope.get() },
        { 2, e.windowCard.scope.get(), e.matrixCard.panel.get() },
        { 3, e.lfoCards[0].scope.get(), e.lfoCards[1].scope.get() },
        { 4, e.lfoCards[1].scope.get(), e.lfoCards[0].scope.get() },
        { 5, e.randomCard.scope.get(), e.cloudEnvCards[0].display.get() },
        { 6, e.cloudEnvCards[0].display.get(), e.cloudEnvCards[1].display.get() },
        { 7, e.cloudEnvCards[1].display.get(), e.randomCard.scope.get() },
        { 8, e.morphCard.pad.get(), e.knobFor ("freezeEnvAttackMs") },
    };
    for (auto& c : cases)
    {
        e.onModulationTabClicked (c.tab);
        EXPECT_FALSE (c.shown->getBounds().isEmpty()) << c.tab;
        EXPECT_TRUE (c.hidden->getBounds().isEmpty()) << c.tab;
        // Everything the page shows lies inside the cards content.
        EXPECT_TRUE (e.getCardContent().getLocalBounds().contains (c.shown->getBounds()))
            << c.tab << " " << c.shown->getBounds().toString() << " in "
            << e.getCardContent().getLocalBounds().toString();
    }
}

TEST_F (EditorTest, ShortCardsEndBothColumnsTwoPixelsAboveTheViewportBottom)
{
    // The height is chosen so large that the cards can't fill it, which is when the columns have
    // to be stretched to a common end.
    editor->setSize (1040, 2000);
    auto& viewport = editor->getCardViewport();
    EXPECT_FALSE (viewport.isVerticalScrollBarShown());
    const int vh = editor->getCardContent().getHeight();
    int lowestLeft = 0, lowestRight = 0;
    // A card belongs to the column its centre falls in. With 1026 pixels the middle is 513: a
    // block from 0 to 511 has its centre near 255, one from 514 to 1026 at 770. The conditional
    // assignment below updates the lowest edge of that side alone.
    const int half = editor->getCardContent().getWidth() / 2;
    for (auto* card : editor->cards())
        if (const auto b = card->getFrame(); ! b.isEmpty())
            (b.getCentreX() < half ? lowestLeft : lowestRight) =
                std::max (b.getBottom(), b.getCentreX() < half ? lowestLeft : lowestRight);
    EXPECT_EQ (lowestLeft, vh - 2);
    EXPECT_EQ (lowestRight, vh - 2);
}

TEST_F (EditorTest, SectionRulesFollowTheCardsOfThePage)
{
    // Collects the rules afresh on each call, since every layout may move or clear them. An empty
    // rectangle means the card draws none.
    auto rules = [this]
    {
        std::vector<juce::Rectangle<int>> placed;
        for (auto* card : editor->cards())
            if (! card->getRule().isEmpty())
                placed.push_back (card->getRule());
        return placed;
    };
    editor->layoutCards (1026, 1.0f, 0);
    // Three rules in the left column, three on the FX page.
    EXPECT_EQ (rules().size(), 6u);
    // The rule under GRAIN runs from x 14 over U - 28.
    EXPECT_EQ (editor->grainCard.getRule().getX(), 14);
    // 511 - 28 = 483, which leaves 14 pixels free at either end.
    EXPECT_EQ (editor->grainCard.getRule().getWidth(), 511 - 28);
    EXPECT_EQ (editor->grainCard.getRule().getHeight(), 1);
    EXPECT_TRUE (editor->pitchCard.getRule().isEmpty());

    editor->fxPageShown = false;
    // Rules are placed by the layout, so it has to run again after the page flag changes. The
    // three that remain are those of the left column.
    editor->layoutCards (1026, 1.0f, 0);
    EXPECT_EQ (rules().size(), 3u);
    using Card = granular::cardlayout::SpanningCard;
    for (auto* card : std::initializer_list<Card*> { &editor->grainCard, &editor->freezeCard, &editor->timbreCard })
        EXPECT_FALSE (card->getRule().isEmpty());
    // Four left-column blocks and one page block.
    int placed = 0;
    for (auto* card : editor->cards())
        placed += card->getFrame().isEmpty() ? 0 : 1;
    EXPECT_EQ (placed, 5);
}

// Nine tabs with eight one-pixel overlaps cover 512 pixels, so their widths add up to 520. The row
// also overlaps the page buttons above by one pixel.
TEST_F (EditorTest, ModulationTabsCoverThePageWidthWithOnePixelOverlaps)
{
    editor->fxPageShown = false;
    editor->layoutCards (1026, 1.0f, 0);
    const auto& first = editor->getModulationTabButton (0);
    const auto& last = editor->getModulationTabButton (8);
    EXPECT_EQ (first.getX(), 514);
    EXPECT_EQ (last.getRight(), 1026);
    EXPECT_EQ (first.getY(), editor->getPageButton (0).getBottom() - 1);
    EXPECT_EQ (first.getHeight(), 19);
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ (editor->getModulationTabButton (i).getX(), editor->getModulationTabButton (i - 1).getRight() - 1)
            << i;
    // The FX page's controls are collapsed.
    EXPECT_TRUE (editor->reverbCard.typeRow->getBounds().isEmpty());
    EXPECT_TRUE (editor->knobFor ("delayTimeMs")->caption.getBounds().isEmpty());
}

TEST_F (EditorTest, ContentIsNeverShorterThanTheViewport)
{
    editor->setSize (1040, 1400);
    const int vh = editor->getCardViewport().getHeight();
    // The small scale keeps the cards shorter than the viewport. The returned height is what the
    // cards need, while the content component is still made as tall as the viewport.
    const int total = editor->layoutCards (editor->getCardViewport().getWidth(), 0.55f, 0);
    EXPECT_LT (total, vh);
    EXPECT_EQ (editor->getCardContent().getHeight(), vh);
}

TEST_F (EditorTest, MasterColumnSizesTheMasterPanelKnobsLikeTheCards)
{
    editor->setSize (1040, 760);
    // The knob size follows from the scale fitted to the window, so it is read from a card knob
    // instead of written as a number. The check for zero ensures that the fit really produced a
    // size.
    const int k = editor->knobFor ("pitchSpread")->getWidth();
    ASSERT_GT (k, 0);
    EXPECT_EQ (editor->masterPanel.knobExtent, k + 20);
    EXPECT_EQ (editor->masterPanel.knobWidth, k + 12);
    // 210 wide: three EQ columns of 62 with captions two pixels wider.
    EXPECT_EQ (editor->knobFor ("masterLowCutHz")->caption.getWidth(), 64);
    // The two knobs are two columns apart, and 2 x 62 = 124.
    EXPECT_EQ (editor->knobFor ("masterEqHighDb")->caption.getX() - editor->knobFor ("masterLowCutHz")->caption.getX(),
               124);
    EXPECT_TRUE (editor->knobFor ("masterEqMidQ")->isVisible());
    // The EQ rows line up with the panel's SPACE and DYNAMICS knobs.
    EXPECT_EQ (editor->knobFor ("masterLowCutHz")->getY(), editor->knobFor ("busReverbSize")->getY());
    EXPECT_EQ (editor->knobFor ("masterEqMidDb")->getY(), editor->knobFor ("masterDrive")->getY());
}
