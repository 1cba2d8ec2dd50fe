/*
 * Checks the running state behind grain modulation: the freeze source, random smoothing, LFO
 * triggers, volume gains, voice release and the drift bank. Most steps change a clock or an LFO
 * state that the caller keeps between calls, so the tests call them in sequence and look at what
 * each call left behind. The volume gains are plain functions of amounts and source values. Small
 * round numbers keep the expected results easy to follow.
 */
#include "grains/GrainModulationClock.h"

#include "dsp/LfoShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace granular
{
namespace
{
TEST (GrainModulationClock, FreezeSourceRisesToItsTargetThenDecays)
{
    auto clock = std::make_unique<GrainModulationClock>();
    clock->freezeTarget = 0.5f;
    clock->freezeAttacking = true;
    float level = 0.0f;
    int samples = 0;
    // The step clears freezeAttacking itself on reaching the target. The limit of 100 only keeps a
    // failing test from looping forever.
    while (clock->freezeAttacking && samples < 100)
    {
        advanceFreezeSource (level, *clock, 0.1f, 0.5f);
        ++samples;
    }
    EXPECT_EQ (samples, 10); // 0.5 x 0.1 per sample
    EXPECT_EQ (level, 0.5f);
    // a low target still moves by at least 0.05 x the step, down as well
    clock->freezeTarget = 0.0f;
    clock->freezeAttacking = true;
    advanceFreezeSource (level, *clock, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ (level, 0.45f);
    // With the attack over, each call multiplies the level by the last argument: 0.45 x 0.5 =
    // 0.225.
    clock->freezeAttacking = false;
    advanceFreezeSource (level, *clock, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ (level, 0.225f);
    // Forty halvings alone would leave about 2e-13, so an exact 0 shows that tiny levels are cut
    // to zero.
    for (int i = 0; i < 40; ++i)
        advanceFreezeSource (level, *clock, 1.0f, 0.5f);
    EXPECT_EQ (level, 0.0f);
    // NaN times any factor stays NaN, so without a reset the level would never recover.
    level = std::nanf ("");
    advanceFreezeSource (level, *clock, 1.0f, 0.5f);
    EXPECT_EQ (level, 0.0f);
}

TEST (GrainModulationClock, RandomSmoothingOnlyPerGrain)
{
    float smoothed = 0.0f;
    // With the flag set the value covers a quarter of the way, 0 + 0.25 x (1 - 0). Without it the
    // value jumps straight to the target.
    smoothRandomValue (smoothed, 1.0f, 0.25f, true);
    EXPECT_FLOAT_EQ (smoothed, 0.25f);
    smoothRandomValue (smoothed, -1.0f, 0.25f, false);
    EXPECT_FLOAT_EQ (smoothed, -1.0f);
}

TEST (GrainModulationClock, TriggerEveryThirdHitCountsAcrossModes)
{
    auto lfo = std::make_unique<core::LfoState>();
    const LfoLaneShape sine { lfo::sine, 1, 0.0f, 0.0f };
    std::vector<int> fired;
    for (int hit = 1; hit <= 10; ++hit)
    {
        // The phase is put back to 0.6 before each hit, so finding 0.25 afterwards proves that
        // this hit fired.
        lfo->phase = 0.6;
        lfoTriggerHit (*lfo, 1, 3, 0.25, sine);
        if (lfo->phase == 0.25)
            fired.push_back (hit);
    }
    EXPECT_EQ (fired, (std::vector<int> { 1, 4, 7, 10 }));

    // Free counts the hits too: two free hits, then Trig fires on the fourth
    auto other = std::make_unique<core::LfoState>();
    lfoTriggerHit (*other, 0, 3, 0.25, sine); // hit 1 (would fire)
    lfoTriggerHit (*other, 0, 3, 0.25, sine); // hit 2
    other->phase = 0.6;
    lfoTriggerHit (*other, 1, 3, 0.25, sine); // hit 3
    EXPECT_EQ (other->phase, 0.6);
    lfoTriggerHit (*other, 1, 3, 0.25, sine); // hit 4
    EXPECT_EQ (other->phase, 0.25);

    // Hold latches the current value for every lane
    auto held = std::make_unique<core::LfoState>();
    // A count of 1 makes the first hit fire. Moving the phase and a lane offset afterwards must
    // not change the latched value.
    held->phase = 0.1;
    lfoTriggerHit (*held, 2, 1, 0.0, sine);
    EXPECT_TRUE (held->hold);
    const float v = held->holdValue;
    held->phase = 0.7;
    held->staggerOffsets[2] = 0.3;
    EXPECT_EQ (lfoValueAtLane (*held, 0, sine), v);
    EXPECT_EQ (lfoValueAtLane (*held, 2, sine), v);
}

TEST (GrainModulationClock, RandomPerGrainLeavesTheCloudVolumeButMovesTheFreezeVolume)
{
    VolumeModulation a;
    a.random = 0.5f;
    VolumeSources v;
    v.randomSmoothed = -1.0f;
    EXPECT_FLOAT_EQ (cloudVolumeGain (a, v, true, false, false), 1.0f);
    // 1 + 0.5 x -1 = 0.5. In the line above, the per-grain flag leaves the random share out,
    // because the grains carry it themselves.
    EXPECT_FLOAT_EQ (cloudVolumeGain (a, v, false, false, false), 0.5f);
    EXPECT_FLOAT_EQ (freezeVolumeGain (a, v), 0.5f);
    // with lane volumes the cloud's track gain stays 1; gains never go negative
    a.lfo1 = 1.0f;
    v.lfo1 = -1.0f;
    EXPECT_FLOAT_EQ (cloudVolumeGain (a, v, false, true, true), 1.0f);
    // The LFO alone already brings the lane gain down to 1 + 1 x -1 = 0.
    EXPECT_FLOAT_EQ (laneVolumeGain (a, v, false), 0.0f);
    // envelopes: the cloud counts them without bus routing; the freeze skips plain one-shots
    VolumeModulation e;
    e.env1 = 1.0f;
    VolumeSources w;
    w.level[0] = 0.25f;
    w.plainOneShot[0] = true;
    // At amount 1 an envelope's gain is its level, 0.25, rather than 1 + 0.25.
    EXPECT_FLOAT_EQ (cloudVolumeGain (e, w, false, false, false), 0.25f);
    EXPECT_FLOAT_EQ (cloudVolumeGain (e, w, false, false, true), 1.0f);
    EXPECT_FLOAT_EQ (freezeVolumeGain (e, w), 1.0f);
    w.plainOneShot[0] = false;
    EXPECT_FLOAT_EQ (freezeVolumeGain (e, w), 0.25f);
}

TEST (GrainModulationClock, ReleaseStatesKeepTheSlotValues)
{
    auto clock = std::make_unique<GrainModulationClock>();
    // Slots 0 to 4 of voice 1 get 0.1 to 0.5, so the 0.5 found after the release must come from
    // slot 4.
    for (int n = 0; n < 5; ++n)
        clock->slotEnvelopeValues[voiceSlotIndex (1, n)][0] = 0.1f * (float) (n + 1);
    bool gates[4] { true, false, true, true };
    int ages[4] { -1, 0, -1, -1 };
    updateVoiceReleaseStates (*clock, gates, ages, 3);
    EXPECT_TRUE (clock->voiceInRelease[1]);
    EXPECT_FALSE (clock->voiceInRelease[0]);
    EXPECT_FLOAT_EQ (clock->slotEnvelopeAtRelease[1][4][0], 0.5f);
    clock->slotEnvelopeValues[voiceSlotIndex (1, 4)][0] = 0.9f;
    updateVoiceReleaseStates (*clock, gates, ages, 3);
    EXPECT_FLOAT_EQ (clock->slotEnvelopeAtRelease[1][4][0], 0.5f); // taken on entering only
    // An open gate ends the release even though the voice's age is still 0.
    gates[1] = true;
    updateVoiceReleaseStates (*clock, gates, ages, 3);
    EXPECT_FALSE (clock->voiceInRelease[1]);
}

TEST (GrainModulationClock, DriftBankRedrawsAtAWrapAndGlides)
{
    auto clock = std::make_unique<GrainModulationClock>();
    advanceDriftBank (*clock, false, 0.5f);
    for (float x : clock->driftBank)
        EXPECT_EQ (x, 0.0f);
    // New targets are drawn before the glide within the same call, so the bank has already gone
    // half the way: a target of 0.6 gives 0.3.
    advanceDriftBank (*clock, true, 0.5f);
    bool moved = false;
    for (int i = 0; i < driftBankSize; ++i)
    {
        EXPECT_GE (clock->driftBankTarget[i], -1.0f);
        EXPECT_LT (clock->driftBankTarget[i], 1.0f);
        EXPECT_FLOAT_EQ (clock->driftBank[i], 0.5f * clock->driftBankTarget[i]);
        moved = moved || clock->driftBank[i] != 0.0f;
    }
    // Targets that were all 0 would pass the checks in the loop, so at least one value must have
    // moved.
    EXPECT_TRUE (moved);
}
} // namespace
} // namespace granular
