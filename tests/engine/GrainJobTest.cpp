#include "EngineTestSupport.h"

#include "engine/BlockRender.h"
#include "engine/GrainJob.h"
#include "engine/Track.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using granular::GranularEngine;
namespace core = granular::core;
using namespace enginetest;

namespace
{
// An engine whose track 0 plays a loaded sine; one block through the engine
// hands the analysis over, later blocks call the job directly.
std::unique_ptr<GranularEngine> sineEngine (int channels)
{
    auto engine = makeEngine (0, 512, 48000.0, channels);
    playSine (*engine, 0);
    juce::AudioBuffer<float> buffer (channels, 512);
    for (int b = 0; b < 4; ++b)
        engine->renderEngineBlock (buffer, 512);
    return engine;
}

// One block of the track's grain job in chunks of `chunk` samples.
void runJob (core::Track& track, juce::AudioBuffer<float>& out, int n, int chunk)
{
    out.clear();
    granular::buildTrackSnapshot (track, out.getNumChannels(), n);
    for (int start = 0; start < n; start += chunk)
        EXPECT_EQ (granular::runGrainJob (track, out, start, std::min (chunk, n - start)), std::min (chunk, n - start));
}
} // namespace

TEST (GrainJob, OutputAddsTheMixAndTheTapHoldsHalfTheMonoSum)
{
    for (const int channels : { 1, 2 })
    {
        auto engine = sineEngine (channels);
        auto& track = engine->track (0);
        juce::AudioBuffer<float> out (channels, 512);
        float level = 0.0f;
        for (int b = 0; b < 8; ++b)
        {
            runJob (track, out, 512, 128);
            const auto& tap = track.curves.followCurves[0];
            for (int i = 0; i < 512; ++i)
            {
                // mono: 0.5 x (L + R); stereo: L and R, whose sum the tap halves
                const float sum =
                    channels == 1 ? out.getSample (0, i) : 0.5f * (out.getSample (0, i) + out.getSample (1, i));
                ASSERT_FLOAT_EQ (sum, tap[(size_t) i]) << channels << " " << i;
                level = std::max (level, std::abs (sum));
            }
        }
        EXPECT_GT (level, 1e-3f) << channels;
    }
}

TEST (GrainJob, AddsIntoTheOutputAndAllocatesNothing)
{
    auto engine = sineEngine (2);
    auto& track = engine->track (0);
    juce::AudioBuffer<float> out (2, 512);
    runJob (track, out, 512, 512);
    granular::buildTrackSnapshot (track, 2, 512);
    out.clear();
    for (int i = 0; i < 512; ++i)
        out.setSample (0, i, 2.0f);
    vesmar::test::AllocationCounter allocations;
    for (int start = 0; start < 512; start += 64)
        granular::runGrainJob (track, out, start, 64);
    EXPECT_EQ (allocations.count(), 0u);
    // the job adds to what is there (its own part stays below full scale)
    EXPECT_GT (juce::FloatVectorOperations::findMinimum (out.getReadPointer (0), 512), 1.0f);
    EXPECT_GT (out.getMagnitude (0, 0, 512), 2.0f);
}

TEST (GrainJob, ASilentSourceOrStoppedPlayGivesSilence)
{
    auto engine = sineEngine (2);
    auto& track = engine->track (0);
    engine->exchangeMirror (0, granular::slot::grainEnginePlaying, 0.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < 40; ++b)
        engine->renderEngineBlock (buffer, 512);
    juce::AudioBuffer<float> out (2, 512);
    runJob (track, out, 512, 128);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
}

TEST (GrainJob, LfoTriggerEveryThreeFiresOnTheFirstAndFourthFollowedHit)
{
    auto engine = sineEngine (2);
    engine->exchangeMirror (0, granular::slot::lfoEnabled, 1.0f);
    engine->exchangeMirror (0, granular::slot::lfoTrigMode, 1.0f); // Trig
    engine->exchangeMirror (0, granular::slot::lfoTrigSource, 2.0f); // Track 2
    engine->exchangeMirror (0, granular::slot::lfoTrigEvery, 2.0f); // every 3rd hit
    engine->exchangeMirror (0, granular::slot::lfoRateHz, 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    engine->renderEngineBlock (buffer, 512);

    auto& track = engine->track (0);
    auto& source = engine->track (1);
    juce::AudioBuffer<float> out (2, 512);
    granular::buildTrackSnapshot (track, 2, 512);
    ASSERT_EQ (track.snapshots[0]->lfo1.trigTrack, &source);
    // four hits of track 1 (as many as its list holds), which has rendered in this block
    track.links.rendersBefore[1] = true;
    ASSERT_GE (source.curves.hitCurves[0].size(), 4u);
    for (int h = 0; h < 4; ++h)
        source.curves.hitCurves[0][(size_t) h] = (float) (10 * (h + 1));
    source.curves.hitCounts[0] = 4;
    auto& lfo = track.modulation.lfo[0];
    for (int start = 0; start < 512; start += 5)
        granular::runGrainJob (track, out, start, std::min (5, 512 - start));
    EXPECT_EQ (lfo.hitCounter, 1) << "four hits counted, every third";
    // restarted at the 4th hit (sample 40): the phase has run 1 Hz from there
    const double since = 511 - 40;
    EXPECT_NEAR (lfo.phase, since / 48000.0 + track.snapshots[0]->lfo1.startPhase, 2.0 / 48000.0);
}
