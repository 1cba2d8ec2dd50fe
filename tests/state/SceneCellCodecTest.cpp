/*
 * Pins down how readSceneCell and writeSceneCell move a SceneCell out of and into a ValueTree,
 * where a key prefix such as "track1SceneB" selects the cell. Reading updates a cell that already
 * has contents, so the tests start from either a fresh cell or the filled one from capturedCell to
 * tell kept values from replaced ones. The last test goes full circle through XML text.
 */
#include "state/SceneCellCodec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace st = granular::state;
using granular::SceneCell;

namespace
{
// Gives -1 for an unknown id. Callers cast the result straight to an array index, so the id must
// be in routeTable.
int routeIndex (const char* id)
{
    for (int r = 0; r < granular::modulation::numRoutes; ++r)
        if (juce::String (granular::modulation::routeTable[(size_t) r].id) == id)
            return r;
    return -1;
}

bool sameCell (const SceneCell& a, const SceneCell& b)
{
    // Exact float comparison on purpose: a rounding error in the last bit counts as a difference.
    return a.stored == b.stored && a.values == b.values && a.hasRouteCells == b.hasRouteCells
           && a.routeAmounts == b.routeAmounts;
}

SceneCell capturedCell()
{
    SceneCell cell;
    cell.stored = true;
    cell.values[granular::params::sceneIndex ("position")] = 0.123456789f;
    cell.values[granular::params::sceneIndex ("grainSizeMs")] = 333.3333f;
    cell.values[granular::params::sceneIndex ("densityHz")] = 1.0f / 7.0f;
    cell.values[granular::params::sceneIndex ("pitchSemitones")] = -11.999f;
    cell.values[granular::params::sceneIndex ("windowShape")] = 5;
    cell.values[granular::params::sceneIndex ("windowShapeParam")] = 0.77f;
    cell.values[granular::params::sceneIndex ("reverseAlternate")] = 1.0e-7f;
    cell.hasRouteCells = true;
    for (int r = 0; r < granular::modulation::numRoutes; ++r)
    {
        const auto& row = granular::modulation::routeTable[(size_t) r];
        // The sine is squeezed into 0 to 1, so an amount stays within its row's range: r = 0 gives
        // sin 0 = 0 and thus the midpoint.
        cell.routeAmounts[(size_t) r] =
            row.minimum + (row.maximum - row.minimum) * (0.5f + 0.5f * std::sin ((float) r * 0.37f));
    }
    return cell;
}
} // namespace

TEST (SceneCellCodec, EmptyTreeLeavesAResetCellAtItsResetValues)
{
    SceneCell cell;
    st::readSceneCell (juce::ValueTree ("PARAMETERS"), "sceneA", cell);
    EXPECT_TRUE (sameCell (cell, SceneCell()));
}

TEST (SceneCellCodec, EmptyTreeKeepsCapturedValuesButClearsTheRouteFlag)
{
    auto cell = capturedCell();
    st::readSceneCell (juce::ValueTree ("PARAMETERS"), "sceneA", cell);
    auto expected = capturedCell();
    // Only the flag changes. The route amounts stay as well, since sameCell compares them too.
    expected.hasRouteCells = false;
    EXPECT_TRUE (sameCell (cell, expected));
}

TEST (SceneCellCodec, RouteCellsWithoutPropertiesTakeTheRouteDefaults)
{
    juce::ValueTree tree ("PARAMETERS");
    tree.setProperty ("track1SceneBHasCells", 1, nullptr);
    // Starts from the sine-made amounts, so a fresh cell's own contents cannot pass for defaults
    // set by the read.
    SceneCell cell = capturedCell();
    st::readSceneCell (tree, "track1SceneB", cell);
    EXPECT_EQ (cell.routeAmounts[(size_t) routeIndex ("driftToPosition")], 0.5f);
    EXPECT_EQ (cell.routeAmounts[(size_t) routeIndex ("cloudEnvToPosition")], 0.3f);
    EXPECT_EQ (cell.routeAmounts[(size_t) routeIndex ("lfoToPosition")], 0.0f);
}

TEST (SceneCellCodec, TextValuesReadTheWayVarConvertsThem)
{
    juce::ValueTree tree ("PARAMETERS");
    // The fraction is cut off, not rounded: "3.7" gives 3. Text with no number in it, like "abc"
    // below, becomes 0 instead of keeping the old value.
    tree.setProperty ("sceneAWindowShape", "3.7", nullptr);
    tree.setProperty ("sceneAStored", " TRUE ", nullptr);
    tree.setProperty ("sceneAPosition", "nan", nullptr);
    tree.setProperty ("sceneAGrainSizeMs", "abc", nullptr);
    SceneCell cell;
    st::readSceneCell (tree, "sceneA", cell);
    EXPECT_EQ (cell.values[granular::params::sceneIndex ("windowShape")], 3);
    EXPECT_TRUE (cell.stored);
    EXPECT_EQ (cell.values[granular::params::sceneIndex ("position")], 0.5f); // not a number: kept
    EXPECT_EQ (cell.values[granular::params::sceneIndex ("grainSizeMs")], 0.0f);
}

TEST (SceneCellCodec, WrittenAndReadBackThroughXmlIsBitEqual)
{
    juce::ValueTree tree ("PARAMETERS");
    const auto written = capturedCell();
    st::writeSceneCell (tree, "track3SceneD", written);
    const auto xml = tree.createXml();
    const auto back = juce::ValueTree::fromXml (*juce::parseXML (xml->toString()));
    // A fresh cell, so a field lost on the way shows up as a mismatch.
    SceneCell read;
    st::readSceneCell (back, "track3SceneD", read);
    EXPECT_TRUE (sameCell (read, written));
}
