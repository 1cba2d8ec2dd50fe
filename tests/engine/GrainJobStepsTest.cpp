#include "EngineTestSupport.h"

#include "engine/BlockRender.h"
#include "engine/GrainJob.h"
#include "engine/Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using granular::GranularEngine;
using namespace enginetest;

namespace
{
std::int64_t started (GranularEngine& engine, int t)
{
    return engine.track (t).grains.cloud.startedGrains.value.load();
}
} // namespace

// Track 0 follows the steps of track 1, which plays free at the tempo: one
// step every sixteenth, and with one grain per step a grain starts at each.
TEST (GrainJobSteps, AFollowerStartsOneGrainPerSixteenthOfTheFollowedTrack)
{
    for (const float bpm : { 120.0f, 150.0f })
    {
        auto engine = makeEngine (0, 512, 48000.0, 2);
        playSine (*engine, 0);
        playSine (*engine, 1);
        for (int t = 0; t < 2; ++t)
            engine->exchangeMirror (t, granular::slot::tempo, bpm);
        engine->exchangeMirror (0, granular::slot::stepsTrack, 2.0f);  // Follow 2
        engine->exchangeMirror (0, granular::slot::stepsGhosts, 2.0f); // Steps
        juce::AudioBuffer<float> buffer (2, 480);
        const double sixteenth = 48000.0 * 60.0 / bpm / 4.0;
        std::vector<long> stepSamples, grainSamples;
        std::int64_t lastSteps = engine->track (0).grains.job.steps.stepCounter;
        std::int64_t lastGrains = started (*engine, 0);
        const int blocks = 400; // 4 s
        for (int b = 0; b < blocks; ++b)
        {
            engine->renderEngineBlock (buffer, 480);
            const auto steps = engine->track (0).grains.job.steps.stepCounter;
            const auto grains = started (*engine, 0);
            if (steps != lastSteps)
                stepSamples.push_back ((long) b * 480);
            if (grains != lastGrains)
                grainSamples.push_back ((long) b * 480);
            ASSERT_LE (steps - lastSteps, 1) << "at most one step per block";
            lastSteps = steps;
            lastGrains = grains;
        }
        ASSERT_GE (stepSamples.size(), 10u) << bpm;
        // the steps come one sixteenth apart (to a block), and every step starts a grain
        for (size_t k = 1; k < stepSamples.size(); ++k)
            EXPECT_NEAR ((double) (stepSamples[k] - stepSamples[k - 1]), sixteenth, 480.0) << bpm << " " << k;
        EXPECT_NEAR ((double) stepSamples.size(), blocks * 480.0 / sixteenth, 2.0) << bpm;
        EXPECT_EQ (grainSamples, stepSamples) << bpm;
    }
}
