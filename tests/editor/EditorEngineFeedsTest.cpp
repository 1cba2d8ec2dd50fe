#include "EditorTestSupport.h"

#include "core/DisplayWords.h"
#include "engine/DisplayFeeds.h"
#include "engine/ModulationMaths.h"
#include "engine/Track.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using vesmar::test::EditorTest;
using Track = granular::GranularEngine::Track;

class EditorEngineFeedsTest : public EditorTest
{
protected:
    Track& track (int t) { return processor->getEngine().track (t); }
};

// One row: the track the engine published for and the track a display asks.
struct TrackFeedCase
{
    const char* name;
    int published, asked;
    int lfo;
    int step;
};

TEST_F (EditorEngineFeedsTest, PanelFeedsDeliverWhatTheEnginePublished)
{
    ASSERT_TRUE (editor->modMatrixPanel->feeds.lfoClockLocked);
    ASSERT_TRUE (editor->sequencePanel->feeds.freezeStepCounter);
    const TrackFeedCase cases[] = {
        { "track 1, LFO 1", 0, 0, 0, 4 },
        { "track 2, LFO 2", 1, 1, 1, 0 },
        { "track 4, LFO 2", 3, 3, 1, 15 },
        { "a track above 4 reads track 4", 3, 6, 0, 9 },
        { "a negative track reads track 1", 0, -1, 1, 12 },
    };
    auto& matrix = editor->modMatrixPanel->feeds;
    auto& sequence = editor->sequencePanel->feeds;
    for (const auto& c : cases)
    {
        for (int t = 0; t < 4; ++t)
        {
            for (int n = 0; n < 2; ++n)
                track (t).snapshotState.lfoClockLockedShown[n].store (false);
            granular::core::publishWord (track (t).freezeSchedule.publishedStep, (std::int32_t) -1);
        }
        track (c.published).snapshotState.lfoClockLockedShown[c.lfo].store (true);
        granular::core::publishWord (track (c.published).freezeSchedule.publishedStep, (std::int32_t) c.step);
        EXPECT_TRUE (matrix.lfoClockLocked (c.asked, c.lfo)) << c.name;
        EXPECT_FALSE (matrix.lfoClockLocked (c.asked, 1 - c.lfo)) << c.name;
        EXPECT_EQ (sequence.freezeStepCounter (c.asked), c.step) << c.name;
        const int other = (std::clamp (c.asked, 0, 3) + 1) % 4;
        EXPECT_FALSE (matrix.lfoClockLocked (other, c.lfo)) << c.name;
        EXPECT_EQ (sequence.freezeStepCounter (other), -1) << c.name;
    }
}

TEST_F (EditorEngineFeedsTest, MasterPanelTakesTheReductionMaxima)
{
    auto& feeds = editor->masterPanel.feeds;
    ASSERT_TRUE (feeds.takeLimiterReductionMax);
    ASSERT_TRUE (feeds.takeTotalReductionMax);
    auto& bus = processor->getEngine().masterBus;
    bus.limiterReductionDb.store (2.5f);
    bus.totalReductionDb.store (6.0f);
    EXPECT_FLOAT_EQ (feeds.takeLimiterReductionMax(), 2.5f);
    EXPECT_FLOAT_EQ (feeds.takeTotalReductionMax(), 6.0f);
    EXPECT_FLOAT_EQ (feeds.takeLimiterReductionMax(), 0.0f);
    EXPECT_FLOAT_EQ (feeds.takeTotalReductionMax(), 0.0f);
}

TEST_F (EditorEngineFeedsTest, CloudViewReadsTheShownTracksGrainsAndPlayhead)
{
    auto& feeds = editor->grainCloudView.feeds;
    ASSERT_TRUE (feeds.readGrainVisuals);
    ASSERT_TRUE (feeds.getModulatedPlayhead);
    auto& pool = track (2).grains.cloudPools[0];
    ASSERT_GE (pool.size(), 2u);
    for (size_t i = 0; i < pool.size(); ++i)
    {
        auto& g = pool[i];
        g.active = i < 2;
        g.startPositionNorm = 0.25f;
        g.length = 100;
        g.age = 10;
        g.phaseStep = 0.01f;
    }
    granular::collectAndPublishGrainVisuals (track (2));
    std::array<granular::GranularEngine::GrainVisualInfo, 8> out {};
    EXPECT_EQ (feeds.readGrainVisuals (2, out.data(), (int) out.size()), 2);
    EXPECT_FLOAT_EQ (out[0].position, 0.25f);
    EXPECT_EQ (feeds.readGrainVisuals (1, out.data(), (int) out.size()), 0);
    EXPECT_EQ (feeds.getModulatedPlayhead (2), granular::getModulatedPlayhead (processor->getEngine(), 2));
}

TEST_F (EditorEngineFeedsTest, TrackDisplaysCountASyncedWalksGrainsAsTheEngine)
{
    const std::pair<double, double> cases[] = { { 10.0, 0.5 }, { 0.1, 2.0 }, { 500.0, 0.25 }, { 3.0, 0.0 } };
    for (auto* display : editor->getTrackDisplays())
    {
        ASSERT_TRUE (display->feeds.grainsPerSyncPeriod);
        for (const auto& [density, period] : cases)
            EXPECT_EQ (display->feeds.grainsPerSyncPeriod (density, period),
                       granular::grainsPerSyncPeriod (density, period))
                << density << " Hz over " << period << " s";
    }
}
} // namespace
