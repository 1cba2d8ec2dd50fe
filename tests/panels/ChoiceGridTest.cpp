/*
 * Checks a grid of choice cells and an icon-drawing selector, both bound to parameters through
 * state(). gridFor fills a grid from a choice parameter and gives it a value map, while other
 * tests call makeChoiceGrid directly with plain numbers or captions to check the geometry. Mouse
 * events go straight into the component, and results are read from the parameter, a gesture
 * counter, the onChange callback and rendered pixels. A parameter changed from outside reaches the
 * grid through its timer, so the test of that path runs the message loop before it looks.
 */
#include "PanelTestSupport.h"

#include "panels/ChoiceGrid.h"

using namespace granular;
using namespace vesmar::test;

namespace
{
std::vector<ChoiceGrid::Item> captions (std::initializer_list<const char*> texts)
{
    std::vector<ChoiceGrid::Item> items;
    for (auto* t : texts)
        items.push_back ({ t, {} });
    return items;
}

std::vector<ChoiceGrid::Item> numbered (int n)
{
    std::vector<ChoiceGrid::Item> items;
    for (int i = 0; i < n; ++i)
        items.push_back ({ juce::String (i), {} });
    return items;
}

struct ChoiceGridTest : PanelTest
{
    // The editor's way of filling a grid from a choice parameter.
    ChoiceGridPtr gridFor (const char* id, int columns, std::vector<int> indices = {})
    {
        // The id has to name an existing choice parameter, because its choices supply the
        // captions. With no indices given, each choice gets a cell in the parameter's own order.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state().getParameter (id));
        EXPECT_NE (choice, nullptr);
        if (indices.empty())
            for (int i = 0; i < choice->choices.size(); ++i)
                indices.push_back (i);
        std::vector<ChoiceGrid::Item> items;
        for (const int i : indices)
            items.push_back ({ choice->choices[i], {} });
        auto grid = makeChoiceGrid (state(), id, std::move (items), columns);
        // Cell i stands for the parameter value indices[i]: with { 8, 10, 12 } cell 2 writes 12,
        // not 2. The captions were picked with the same list, so the two have to stay in step.
        grid->setValueMap (indices);
        return grid;
    }
};
} // namespace

TEST_F (ChoiceGridTest, TenItemsInFiveColumnsRunDownTheColumns)
{
    auto grid = makeChoiceGrid (state(), "filterType", numbered (10), 5);
    EXPECT_EQ (grid->getRows(), 2);
    // The size leaves exactly 40 x 20 for a cell: 5 * 40 plus four gaps of 2 is 208, and 2 * 20
    // plus one gap is 42.
    grid->setSize (5 * 40 + 8, 2 * 20 + 2);
    const auto c0 = grid->cellBounds (0), c1 = grid->cellBounds (1), c2 = grid->cellBounds (2);
    EXPECT_FLOAT_EQ (c0.getX(), 0.0f);
    EXPECT_FLOAT_EQ (c0.getWidth(), 40.0f);
    EXPECT_FLOAT_EQ (c0.getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (c1.getX(), 0.0f); // item 1: column 0, row 1
    EXPECT_FLOAT_EQ (c1.getY(), 22.0f);
    EXPECT_FLOAT_EQ (c2.getX(), 42.0f);
    EXPECT_TRUE (grid->cellBounds (10).isEmpty());
    EXPECT_TRUE (grid->cellBounds (-1).isEmpty());
    // Column 0 ends at 40 and column 1 starts at 42, so x = 41 hits no cell. The point (42, 22) is
    // the top left corner of column 1, row 1, which is item 1 * 2 + 1 = 3, so a cell's left and
    // top edges belong to it.
    EXPECT_EQ (grid->cellAt ({ 41.0f, 5.0f }), -1); // in the gap
    EXPECT_EQ (grid->cellAt ({ 42.0f, 22.0f }), 3);
    EXPECT_FLOAT_EQ (grid->widthForCellWidth (40.0f), 208.0f);
}

TEST_F (ChoiceGridTest, ColumnsBelowTwoGiveOneAndCellsAreCentredUnderTheirCap)
{
    auto grid = makeChoiceGrid (state(), "filterType", numbered (3), 0);
    EXPECT_EQ (grid->getColumns(), 1);
    EXPECT_EQ (grid->getRows(), 3);

    auto wide = makeChoiceGrid (state(), "filterType", numbered (3), 3);
    wide->setSize (200, 20);
    // Three capped cells and two gaps take 3 * 30 + 2 * 2 = 94 of the 200, and half of the
    // remaining 106 puts the first cell at 53.
    wide->setMaxCellSize (30.0f, 0.0f);
    EXPECT_FLOAT_EQ (wide->cellBounds (0).getX(), (200.0f - (90.0f + 4.0f)) / 2.0f);
    wide->setJoined(); // no width cap, 1 px overlaps
    // The overlaps replace the gaps, so three cells share 200 + 2 = 202 and each is about 67.33
    // wide. The second begins 1 px before the first ends, at about 66.33.
    EXPECT_FLOAT_EQ (wide->cellBounds (0).getWidth(), (200.0f + 2.0f) / 3.0f);
    EXPECT_FLOAT_EQ (wide->cellBounds (1).getX(), (200.0f + 2.0f) / 3.0f - 1.0f);
}

TEST_F (ChoiceGridTest, FittedBarSharesTheSpareWidthAndEndsAtTheRightEdge)
{
    auto grid = makeChoiceGrid (state(), "masterView", captions ({ "VISUAL", "SCOPE", "SPECTRUM" }), 3);
    grid->setJoined();
    grid->setFitToTexts();
    // A fixed text width keeps the sums below independent of the font's real measurements. Setting
    // it to 0 further down brings the measured captions back.
    grid->setFixedTextCellWidth (30.0f);
    grid->setSize (150, 18);
    // S = 90 - 2 = 88, spare = 62 / 3
    const float spare = 62.0f / 3.0f;
    EXPECT_FLOAT_EQ (grid->cellBounds (0).getWidth(), 30.0f + spare);
    EXPECT_FLOAT_EQ (grid->cellBounds (1).getX(), 30.0f + spare - 1.0f);
    EXPECT_FLOAT_EQ (grid->cellBounds (2).getRight(), 150.0f);

    // captions that need more room than there is shrink the font toward 6.5
    grid->setFixedTextCellWidth (0.0f);
    grid->setSize (20, 18);
    EXPECT_FLOAT_EQ (grid->fontHeight(), 6.5f);
    // The full height of 12 returns with the room, so the shrunk height is worked out from the
    // current size and does not stick.
    grid->setSize (400, 18);
    EXPECT_FLOAT_EQ (grid->fontHeight(), 12.0f);
}

TEST_F (ChoiceGridTest, AClickWritesOneGestureAndReportsThePreviousValue)
{
    auto grid = gridFor ("cloudEnvSyncDivision", 7, { 8, 10, 12, 14, 16, 18, 20 });
    grid->setSize (7 * 30 + 12, 20);
    GestureCounter counter (param ("cloudEnvSyncDivision"));
    EXPECT_EQ (grid->getSelectedIndex(), -1); // default 4 is not in the map

    std::vector<std::pair<int, int>> calls;
    grid->onChange = [&] (int before, int after) { calls.emplace_back (before, after); };
    grid->mouseDown (mouseAt (*grid, grid->cellBounds (2).getCentre()));
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (raw ("cloudEnvSyncDivision"), 12.0f);
    ASSERT_EQ (calls.size(), 1u);
    // The first number is the parameter's old value 4, although no cell was lit for it, and the
    // second is the mapped value 12, not the cell index 2.
    EXPECT_EQ (calls[0], std::make_pair (4, 12));

    // the lit cell writes nothing
    grid->mouseDown (mouseAt (*grid, grid->cellBounds (2).getCentre()));
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (calls.size(), 1u);
}

TEST_F (ChoiceGridTest, TheTimerFollowsExternalChangesAndRepaintsOnlyThen)
{
    auto grid = gridFor ("cloudEnvSyncDivision", 8, { 0, 1, 2, 3, 4, 5, 6, 7 });
    grid->setSize (300, 20);
    EXPECT_EQ (grid->getSelectedIndex(), 4);
    auto& repaints = countRepaints (*grid);

    // The message loop has to run for the timer to fire. Several ticks may fit into the wait, so
    // the exact repaint counts also show that a tick without a change stays quiet.
    runMessageLoop (100);
    EXPECT_EQ (repaints.count, 0); // nothing changed

    setPlain ("cloudEnvSyncDivision", 6.0f);
    runMessageLoop (100);
    EXPECT_EQ (grid->getSelectedIndex(), 6);
    EXPECT_EQ (repaints.count, 1);

    setPlain ("cloudEnvSyncDivision", 12.0f); // outside the map: nothing lit
    runMessageLoop (100);
    EXPECT_EQ (grid->getSelectedIndex(), -1);
    EXPECT_EQ (repaints.count, 2);
}

TEST_F (ChoiceGridTest, DrawsTheSelectedCellInTheAccentAndOthersInTheSurface)
{
    auto grid = gridFor ("filterType", 3);
    grid->setSize (3 * 50 + 4, 22);
    setPlain ("filterType", 1.0f);
    // No message loop runs between the parameter change and the render, so setting the map again
    // lets the grid take up the new value without its timer.
    grid->setValueMap ({ 0, 1, 2 });
    const auto image = render (*grid);
    savePng (image, "panels_choice_grid.png");
    EXPECT_EQ (argbAt (image, (int) grid->cellBounds (1).getX() + 4, 4), 0xFFFF9A3Cu);
    EXPECT_EQ (argbAt (image, (int) grid->cellBounds (0).getX() + 4, 4), 0xFFD7D9DFu);
    // Cell 0 covers x from 0 to 50 and cell 1 starts at 52, so column 51 is gap, and it stays
    // fully transparent because the grid paints no background of its own.
    EXPECT_EQ (argbAt (image, 51, 10), 0u); // the gap between cells

    grid->mouseMove (mouseAt (*grid, grid->cellBounds (2).getCentre()));
    EXPECT_EQ (grid->getHoverIndex(), 2);
    const auto hovered = render (*grid);
    EXPECT_EQ (argbAt (hovered, (int) grid->cellBounds (2).getX() + 4, 4), 0xFFC8C9CFu);
}

TEST_F (ChoiceGridTest, AJoinedGridRoundsOnlyItsOuterCorners)
{
    auto grid = gridFor ("masterView", 3);
    grid->setJoined();
    grid->setSize (150, 20);
    const auto image = render (*grid);
    savePng (image, "panels_choice_grid_joined.png");
    // the first cell's left corner is rounded, its right corner square
    EXPECT_LT (colourAt (image, 0, 0).getAlpha(), 0xF0);
    // Joined cells are (150 + 2) / 3, about 50.67 wide, so this gives pixel 49, the last one but
    // one that the first cell touches and one it covers completely.
    const int rightOfFirst = (int) std::floor (grid->cellBounds (0).getRight()) - 1;
    EXPECT_GE (colourAt (image, rightOfFirst, 0).getAlpha(), 0x70);
}

TEST_F (ChoiceGridTest, AGridWithoutRoomDrawsNothing)
{
    auto grid = gridFor ("filterType", 3);
    // Three columns need two gaps of 2 px, which use up the whole width of 4 and leave nothing for
    // the cells.
    grid->setSize (4, 20);
    EXPECT_TRUE (imageIsEmpty (render (*grid)));
}

TEST_F (ChoiceGridTest, AMissingParameterLightsCellZeroAndWritesNothing)
{
    auto grid = makeChoiceGrid (state(), "noSuchChoice", numbered (3), 3);
    grid->setSize (150, 20);
    EXPECT_EQ (grid->getSelectedIndex(), 0);
    // 99 is a value the callback does not report here, so reading -1 afterwards proves that
    // onChange ran and that -1 is its "no previous value" without a parameter.
    int previous = 99;
    grid->onChange = [&] (int before, int) { previous = before; };
    grid->selectIndex (2);
    EXPECT_EQ (grid->getSelectedIndex(), 2);
    EXPECT_EQ (previous, -1);
    // The selection moved to 2 in the grid alone; asking the parameter still gives the fallback 0.
    EXPECT_EQ (grid->indexFromParameter(), 0);
}

//==============================================================================
TEST_F (ChoiceGridTest, ShapeSelectorWritesOneGestureAndDrawsItsIcons)
{
    WaveformSelector selector (state(), "lfoShape");
    // Five cells of 60 and four gaps of 6 make 324, so cell 1 starts at 66 and cell 3 at 198.
    selector.setSize (5 * 60 + 24, 56);
    GestureCounter counter (param ("lfoShape"));
    EXPECT_EQ (selector.getSelectedIndex(), 0);
    EXPECT_FLOAT_EQ (selector.cellBounds (1).getX(), 66.0f);

    selector.mouseDown (mouseAt (selector, selector.cellBounds (3).getCentre()));
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (raw ("lfoShape"), 3.0f);
    // Cell 3 is already selected, so this second click must not open another gesture.
    selector.mouseDown (mouseAt (selector, selector.cellBounds (3).getCentre()));
    EXPECT_EQ (counter.begins, 1);

    const auto image = render (selector);
    savePng (image, "panels_waveform_selector.png");
    EXPECT_EQ (argbAt (image, (int) selector.cellBounds (3).getX() + 3, 3), 0xFFFF9A3Cu);
    // the sine icon crosses its centre line at the cell's left inner edge
    const auto sine = selector.cellBounds (0);
    const auto ink = mostOpaquePixel (image, { (int) sine.getX() + 20, (int) sine.getY() + 7, 8, 28 });
    EXPECT_GT (ink.getAlpha(), 0xC0);
    EXPECT_LT (ink.getRed(), 0x80);
}

TEST_F (ChoiceGridTest, ShapeSelectorDropsTheIconsInALowCell)
{
    WaveformSelector selector (state(), "lfoShape");
    selector.setSize (5 * 60 + 24, 24); // u = 16, lh = 7.2, b = 2.8
    const auto image = render (selector);
    const auto cell = selector.cellBounds (1);
    // no icon stroke in the upper part of the cell, only the box fill
    for (int y = (int) cell.getY() + 3; y < (int) cell.getY() + 9; ++y)
        for (int x = (int) cell.getX() + 10; x < (int) cell.getRight() - 10; ++x)
            ASSERT_EQ (argbAt (image, x, y), 0xFFD7D9DFu) << x << "," << y;
}
