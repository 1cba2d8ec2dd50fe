/*
 * Exercises the grain side of a single prepared track without an engine around it: buffer sizes
 * and level statistics, grain modulation, glitch playback and the gain plans of the buses. Several
 * tests fill a bare parameter snapshot by hand and pass it in, so their inputs do not depend on
 * the snapshot builder. Preparation has to come first, as it sizes the memory that the later calls
 * use; two tests count allocations after it and expect none.
 */
#include "engine/Track.h"
#include "engine/TrackGrainRendering.h"
#include "grains/GrainRendering.h"
#include "params/ModulationRoutes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using granular::GranularEngine;
namespace core = granular::core;

namespace
{
// The sizes and decays expected below follow from these values: 48 kHz and blocks of up to 512
// samples.
std::unique_ptr<core::Track> preparedTrack()
{
    auto track = std::make_unique<core::Track> (1);
    granular::prepareTrack (*track, 48000.0, 512, 2);
    return track;
}

TEST (TrackGrainRendering, PreparationSizesThePlanesAndTheStatistics)
{
    auto track = preparedTrack();
    const auto& g = track->grains;
    EXPECT_EQ (g.voiceBuses.size, 512);
    // 21 buses with two channels each make 42 planes of 512 samples. The gain plans hold one point
    // per 32 samples plus two, 18 points a row.
    EXPECT_EQ (g.voiceBuses.buses.size(), (size_t) (42 * 512));
    EXPECT_EQ (g.voiceBuses.trackGainPlan.size(), (size_t) (512 / 32 + 2));
    EXPECT_EQ (g.voiceBuses.busGainPlan.size(), (size_t) (21 * (512 / 32 + 2)));
    // The plain sums fall to 1/e in half a second, the cross sums in a full second.
    EXPECT_DOUBLE_EQ (g.grainLevelStats.decay, std::exp (-2.0 / 48000.0));
    EXPECT_DOUBLE_EQ (g.grainLevelStats.crossDecay, std::exp (-1.0 / 48000.0));
    // An empty pool is marked with -1, since 0 would mean that the first grain slot has been used.
    for (int p = 0; p < granular::TrackGrains::poolCount; ++p)
        EXPECT_EQ (g.highWater[p], -1);
    EXPECT_EQ (g.freezeGrainSends[3].size(), (size_t) granular::TrackGrains::poolSize);
    // A mix lies between 0 and 1, so -1 cannot be mistaken for a wet value that a grain has taken.
    EXPECT_EQ (g.freezeGrainSends[3][10].wet, -1.0f);
}

TEST (TrackGrainRendering, ResetZeroesTheSumsAndKeepsTheDecays)
{
    auto track = preparedTrack();
    auto& st = track->grains.grainLevelStats;
    st.sumEvents = 5.0;
    st.sumOtherCross = 2.0;
    // A reset clears what has been gathered but must keep the coefficients, which preparation
    // derived from the sample rate.
    granular::resetTrack (*track);
    EXPECT_EQ (st.sumEvents, 0.0);
    EXPECT_EQ (st.sumOtherCross, 0.0);
    EXPECT_DOUBLE_EQ (st.decay, std::exp (-2.0 / 48000.0));
}

TEST (TrackGrainRendering, GrainModulationFromTheTrack)
{
    auto track = preparedTrack();
    auto snapshot = std::make_unique<core::ParameterSnapshot>();
    snapshot->routes.anyActive = true;
    const int route = granular::modulation::findRoute (6, 0); // Cloud Env 2 > Position
    ASSERT_GE (route, 0);
    snapshot->routes.amounts[route] = 0.5f;
    // Cloud Env 2 is envelope index 1. Its level 0.4, the route amount 0.5 and a further scale of
    // 0.5 for Position give 0.1.
    track->modulation.envelopes[1].levelOutput = 0.4f;
    const auto m = granular::evaluateGrainModulation (*track, *snapshot);
    EXPECT_FLOAT_EQ (m[granular::GrainModulation::position], 0.4f * 0.5f * 0.5f);
    // The amount stays at 0.5; clearing the flag alone must silence the routes.
    snapshot->routes.anyActive = false;
    EXPECT_EQ (granular::evaluateGrainModulation (*track, *snapshot)[granular::GrainModulation::position], 0.0f);
}

TEST (TrackGrainRendering, GlitchUsesTheTrackCaptureAndAllocatesNothing)
{
    auto track = preparedTrack();
    vesmar::test::AllocationCounter allocations;
    granular::planGlitchSegment (*track, 3, 0.0, 2880, 1.0f, 1.0f, 0.5f);
    EXPECT_TRUE (track->modulation.glitch.program.active);
    // The repeat is played from a buffer of fixed size, so a longer one would read beyond it.
    EXPECT_LE (track->modulation.glitch.program.repeatLength, track->modulation.scratchLength);
    for (int i = 0; i < 2880; ++i)
    {
        float l = 0.1f, r = -0.1f;
        granular::applyGlitchSample (*track, l, r, i);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
    }
    granular::renderGrainsUpTo (*track, 100);
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (TrackGrainRendering, LowestOpenVoiceAndTheBusChannels)
{
    auto track = preparedTrack();
    auto& g = track->grains;
    g.highestNoteSlot = 3;
    // Slot 0 is closed explicitly, so that its own offset cannot win the search for the lowest.
    g.noteActive[0] = false;
    g.noteActive[2] = g.noteActive[3] = true;
    g.noteOffset[2] = 5.0f;
    g.noteOffset[3] = -7.0f;
    EXPECT_EQ (granular::lowestOpenVoiceOffset (*track), -7.0f);
    g.noteActive[2] = g.noteActive[3] = false;
    // Used when no slot is open, in place of offsets left behind by closed notes.
    g.fallbackNoteOffset = 3.0f;
    EXPECT_EQ (granular::lowestOpenVoiceOffset (*track), 3.0f);
    float* a = granular::getGrainBusChannel (*track, 0, 0);
    float* b = granular::getGrainBusChannel (*track, 20, 1);
    ASSERT_NE (a, nullptr);
    // Planes are laid out by bus and then channel: bus 20, channel 1 is plane 20 x 2 + 1 = 41, the
    // last of the 42.
    EXPECT_EQ (b - a, 41 * 512);
}
} // namespace

namespace
{
TEST (TrackGrainRendering, PerSampleModulationAdvancesTheSourcesWithoutAllocating)
{
    auto track = preparedTrack();
    auto snapshot = std::make_unique<core::ParameterSnapshot>();
    auto& s = *snapshot;
    s.blockLength = 256;
    s.lfo1.rateHz = 480.0f; // a cycle every 100 samples
    s.drift.amount = 1.0f;
    s.drift.rateStep = 0.01;
    s.drift.glide = 0.1f;
    s.drift.positionRange = 0.5f; // the depth of Drift > Position at 1
    s.volumeMod.active = true;
    s.volumeMod.lfo1 = 0.5f;
    // Steps of 0.01 reach 1 on the hundredth sample, index 99. The check allows one sample either
    // way because the sum is built up in float.
    s.freeze.attackStep = 0.01f;
    s.freeze.releaseCoef = 0.9f;
    auto& mod = track->modulation;
    mod.grainClock.freezeTarget = 1.0f;
    mod.grainClock.freezeAttacking = true;
    vesmar::test::AllocationCounter allocations;
    float peak = 0.0f;
    int peakAt = -1;
    for (int i = 0; i < 256; ++i)
    {
        granular::advanceGrainModulation (*track, s, i);
        if (mod.freezeEnvelopeLevel > peak)
        {
            peak = mod.freezeEnvelopeLevel;
            peakAt = i;
        }
    }
    EXPECT_EQ (allocations.count(), 0u);
    // At 0.01 cycles a sample, 256 samples make 2.56 cycles, which leaves a phase of 0.56.
    EXPECT_NEAR (mod.lfo[0].phase, std::fmod (256.0 / 100.0, 1.0), 1e-9);
    // the rise reaches 1 after 100 samples, then the level decays away
    EXPECT_EQ (peak, 1.0f);
    EXPECT_NEAR (peakAt, 99, 1);
    EXPECT_FALSE (mod.grainClock.freezeAttacking);
    // About 156 samples of decay at 0.9 would leave some 7e-8, so an exact 0 means that tiny
    // levels are cut off.
    EXPECT_EQ (mod.freezeEnvelopeLevel, 0.0f);
    // The call writes the offset back into the snapshot, which is why s is not const here.
    EXPECT_FLOAT_EQ (s.drift.positionOffset, 0.5f * mod.drift.output1);
    EXPECT_NE (s.drift.positionOffset, 0.0f);
    const auto& plan = track->grains.voiceBuses.trackGainPlan;
    bool varied = false;
    // 256 samples fill 8 points of 32. An LFO depth of 0.5 swings the gain between 0.5 and 1.5.
    for (int b = 0; b < 8; ++b)
    {
        EXPECT_GE (plan[(size_t) b], 0.5f - 1e-6f);
        EXPECT_LE (plan[(size_t) b], 1.5f + 1e-6f);
        varied = varied || plan[(size_t) b] != plan[0];
    }
    EXPECT_TRUE (varied);
    EXPECT_EQ (mod.freezeValue.load(), 0.0f);
    EXPECT_FLOAT_EQ (mod.driftValue.load(), mod.drift.output1);
}
} // namespace

namespace
{
TEST (TrackGrainRendering, BusGainPlansFollowTheEnvelopeWithBusRouting)
{
    auto track = preparedTrack();
    auto snapshot = std::make_unique<core::ParameterSnapshot>();
    auto& s = *snapshot;
    s.blockLength = 64;
    s.volumeMod.active = true;
    s.volumeMod.env1 = 1.0f;
    auto& env = track->modulation.envelopes[0];
    env.curved = 0.25f;
    env.fadeValue = 1.0f;
    auto& vb = track->grains.voiceBuses;
    vb.busRouting = true;
    for (int i = 0; i < 64; ++i)
        granular::advanceGrainModulation (*track, s, i);
    const auto length = (size_t) vb.gainPlanLength();
    // Each bus has its own row of length points, and point 1 of each row must hold the envelope's
    // 0.25. The track plan stays at 1, or the envelope would be applied twice.
    for (int j = 0; j < 21; ++j)
        EXPECT_FLOAT_EQ (vb.busGainPlan[(size_t) j * length + 1], 0.25f) << j;
    EXPECT_FLOAT_EQ (vb.trackGainPlan[1], 1.0f); // the envelope acts on the buses
}
} // namespace
