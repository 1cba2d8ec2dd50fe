/*
 * Writes values where the engine publishes them for the display side, then calls the feeds the
 * editor has wired into its panels and checks that they deliver the asked track's value and not
 * another's. The feeds take the track as an argument instead of following the edited one. Where an
 * engine function gives the number, as for the playhead and the grains per sync period, the feed
 * must return exactly the same. One test goes on to the pixels and compares a track display drawn
 * in two freeze styles.
 */
#include "EditorTestSupport.h"

#include "core/DisplayWords.h"
#include "engine/DisplayFeeds.h"
#include "engine/ModulationMaths.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using vesmar::test::EditorTest;
using Track = granular::core::Track;

class EditorEngineFeedsTest : public EditorTest
{
protected:
    Track& track (int t) { return processor->getEngine().track (t); }
};

// One row: the track the engine published for and the track a display asks.
struct TrackFeedCase
{
    const char* name;
    // asked may lie outside 0 to 3: 6 reads track 3 and -1 reads track 0. published has to stay in
    // range, because it indexes the engine's tracks.
    int published, asked;
    int lfo;
    int step;
};

TEST_F (EditorEngineFeedsTest, PanelFeedsDeliverWhatTheEnginePublished)
{
    ASSERT_TRUE (editor->matrixCard.panel->feeds.lfoClockLocked);
    ASSERT_TRUE (editor->sequenceCard.sequencePanel->feeds.freezeStepCounter);
    const TrackFeedCase cases[] = {
        { "track 1, LFO 1", 0, 0, 0, 4 },
        { "track 2, LFO 2", 1, 1, 1, 0 },
        { "track 4, LFO 2", 3, 3, 1, 15 },
        { "a track above 4 reads track 4", 3, 6, 0, 9 },
        { "a negative track reads track 1", 0, -1, 1, 12 },
    };
    auto& matrix = editor->matrixCard.panel->feeds;
    auto& sequence = editor->sequenceCard.sequencePanel->feeds;
    for (const auto& c : cases)
    {
        // Every row starts from a blank state, with the flags off and the steps at -1, which no
        // row publishes; otherwise the row before would still show.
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
        // The neighbour of the track that is actually read, wrapped round: asked 6 is held at 3
        // and gives (3 + 1) % 4 = 0. It must still be blank.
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
    // Reading a maximum also resets it: the first call gives 2.5 and the second 0. Each maximum
    // therefore suits a single reader, as a second one would get only what came in since.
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
        // All grains get the same data, so this flag alone keeps the others out of the count of 2.
        g.active = i < 2;
        g.startPositionNorm = 0.25f;
        g.length = 100;
        g.age = 10;
        g.phaseStep = 0.01f;
    }
    // The feed reads what this call publishes, not the pool itself, so changes to the grains have
    // to come before it.
    granular::collectAndPublishGrainVisuals (track (2));
    std::array<granular::core::GrainVisualInfo, 8> out {};
    EXPECT_EQ (feeds.readGrainVisuals (2, out.data(), (int) out.size()), 2);
    EXPECT_FLOAT_EQ (out[0].position, 0.25f);
    EXPECT_EQ (feeds.readGrainVisuals (1, out.data(), (int) out.size()), 0);
    EXPECT_EQ (feeds.getModulatedPlayhead (2), granular::getModulatedPlayhead (processor->getEngine(), 2));
}

TEST_F (EditorEngineFeedsTest, SequencePanelAndKnobRingsReadTheEditedTracksWords)
{
    track (1).snapshotState.melodyBodyPublished.store (true);
    auto& sequence = editor->sequenceCard.sequencePanel->feeds;
    ASSERT_TRUE (sequence.melodyDrivesBody);
    EXPECT_TRUE (sequence.melodyDrivesBody (1));
    EXPECT_FALSE (sequence.melodyDrivesBody (0));

    auto& rings = editor->modulationRings->engineFeeds;
    ASSERT_TRUE (rings.publishedRates);
    ASSERT_TRUE (rings.envelopeViews);
    ASSERT_TRUE (rings.destinationModulation);
    ASSERT_TRUE (rings.sceneMorphApplied);
    // blockValues[2] comes out as the density, and the spray of envelopes[1] as entry 1 of the
    // views. Track 2 is left alone and has to read 0.
    track (3).display.blockValues[2].store (37.5f);
    track (3).modulation.envelopes[1].publishedSpray.store (0.25f);
    track (3).modulation.destinationSumsUi[4].store (-0.5f);
    // This flag lives in the processor and not in the track; the knob rings and the matrix panel
    // both read it.
    processor->morphRoutesFromScenes[3].store (true);
    EXPECT_FLOAT_EQ (rings.publishedRates (3).density, 37.5f);
    EXPECT_FLOAT_EQ (rings.publishedRates (2).density, 0.0f);
    EXPECT_FLOAT_EQ (rings.envelopeViews (3)[1].sprayScale, 0.25f);
    EXPECT_FLOAT_EQ (rings.destinationModulation (3, 4), -0.5f);
    EXPECT_TRUE (rings.sceneMorphApplied (3));
    EXPECT_FALSE (rings.sceneMorphApplied (2));
    EXPECT_TRUE (editor->matrixCard.panel->feeds.sceneMorphApplied (3));
}

// The rhythm words as the freeze scheduler publishes them, and what track 3's
// display reads and draws of them.
TEST_F (EditorEngineFeedsTest, TrackDisplayDrawsThePublishedOnsetHitsAndHits)
{
    auto& fs = track (2).freezeSchedule;
    const float onsets[3] = { 0.2f, 0.5f, 0.8f };
    const float kinds[3] = { 1.0f, 2.0f, 3.0f };
    for (int i = 0; i < 3; ++i)
    {
        granular::core::publishWord (fs.patternMarkers[i], onsets[i]);
        granular::core::publishWord (fs.patternMarkerClass[i], kinds[i]);
    }
    // The entries go in before the count that covers them, so that a reader does not count an
    // entry not yet written.
    granular::core::releaseCount (fs.patternMarkerCount, (std::int32_t) 3);
    granular::core::publishWord (fs.displayMarkers[0], 0.35f);
    granular::core::publishWord (fs.triggeredMarkers[0], 0.35f);
    granular::core::releaseCount (fs.triggeredCount, 1u);
    granular::core::publishWord (fs.shiftFraction, 0.125f);
    granular::core::publishWord (fs.snapWindowFraction, 0.01f);

    auto& d = *editor->getTrackDisplays()[2];
    const auto hits = d.feeds.onsetHits (2);
    ASSERT_EQ (hits.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ (hits[(size_t) i].position, onsets[i]);
        EXPECT_EQ (hits[(size_t) i].kind, i + 1);
    }
    EXPECT_TRUE (d.feeds.onsetHits (1).empty());
    EXPECT_FLOAT_EQ (d.feeds.autoHitPositions (2)[0], 0.35f);
    EXPECT_FLOAT_EQ (d.feeds.autoHitPositions (2)[1], -1.0f);
    EXPECT_FLOAT_EQ (d.feeds.hitOffset (2), 0.125f);
    EXPECT_FLOAT_EQ (d.feeds.hitSnapTolerance (2), 0.01f);
    // hitTrail() writes into the caller's array and returns the number of hits, here 1.
    std::array<float, 64> ring {};
    EXPECT_EQ (d.feeds.hitTrail (2, ring.data()), 1u);
    EXPECT_FLOAT_EQ (ring[0], 0.35f);

    // Drawn in a rhythm style: a line at each onset hit.
    editor->selectTrack (2);
    // The style is the only thing changed between the two pictures, so a pixel that differs comes
    // from it.
    processor->getEngine().exchangeMirror (2, granular::slot::freezeStyle, 0.0f);
    const auto off = vesmar::test::render (d);
    processor->getEngine().exchangeMirror (2, granular::slot::freezeStyle, 1.0f);
    const auto rhythm = vesmar::test::render (d);
    const juce::Image::BitmapData a (off, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (rhythm, juce::Image::BitmapData::readOnly);
    const int y = d.getHeight() / 2;
    for (float p : onsets)
    {
        // The line is looked for at the onset's own position, without the 0.125 offset published
        // above: in a display 400 wide, 0.2 is column 80.
        const int x = (int) ((float) d.getWidth() * p);
        EXPECT_NE (a.getPixelColour (x, y), b.getPixelColour (x, y)) << "no onset line at " << p;
    }
}

TEST_F (EditorEngineFeedsTest, TrackDisplaysCountASyncedWalksGrainsAsTheEngine)
{
    // 10 Hz over 0.5 s makes 5 grains, 0.1 Hz over 2 s less than one, and the last period is 0.
    // The displays must agree with the engine at these edges too, whatever number it gives for
    // them.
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
