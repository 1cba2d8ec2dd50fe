/*
 * Steps modulation envelopes one sample at a time through processCloudEnvelope and checks stage
 * timing, looping, triggering, input following and output ranges. Settings come from adsr or
 * follower, and a Pair supplies two prepared envelopes; a call advances its first argument and
 * takes the second as the partner. Expected counts are worked out at 48 kHz, where a millisecond
 * is 48 samples. State stays in the envelope between calls, so the steps inside a test build on
 * one another and their order matters.
 */
#include "analysis/CloudEnvelope.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace granular;
using namespace granular::modulation;
using Env = core::CloudEnvelopeFollower;
using Settings = core::CloudEnvelopeSettings;

namespace
{
constexpr double fs = 48000.0;
constexpr double pi = 3.141592653589793;

// Owns two envelopes that serve as each other's partner. The constructor allocates, resets and
// prepares both before a test processes its first sample; the level reset gets 0.001 * fs = 48
// steps.
struct Pair
{
    std::unique_ptr<Env> a = std::make_unique<Env>();
    std::unique_ptr<Env> b = std::make_unique<Env>();

    Pair()
    {
        for (auto* env : { a.get(), b.get() })
        {
            env->allocate (fs);
            env->level.reset ((int) (0.001 * fs));
            env->prepare (fs, 0.02, true);
        }
    }
};

Settings adsr (float attack = 10.0f, float decay = 20.0f, float sustain = 0.5f, float release = 30.0f)
{
    Settings s;
    s.enabled = true;
    s.attackMs = attack;
    s.decayMs = decay;
    s.sustain = sustain;
    s.releaseMs = release;
    return s;
}

// Feeds silence with a fixed gate. The index starts again from start on each call, so back-to-back
// runs repeat indices while the envelope's own state carries on.
void run (Env& env, const Env& other, const Settings& s, bool gate, int samples, int start = 0)
{
    for (int i = 0; i < samples; ++i)
        processCloudEnvelope (env, other, s, start + i, gate, 0.0f, true, false, 1.0f);
}

// Settings of a follower in `mode` with every coefficient for the rate.
Settings follower (int mode, int mode2 = -1)
{
    Settings s = adsr (10.0f, 100.0f, 0.0f, 100.0f);
    s.following = true;
    s.sourceTrack = 0;
    s.followMode = mode;
    s.followMode2 = mode2;
    s.spectrumNeeded = mode == 2 || mode == 4 || mode2 == 2 || mode2 == 4;
    s.onsetsNeeded = mode == 1 || mode2 == 1;
    // These have the form 1 - exp(-rate / fs), where rate is one over the time constant in
    // seconds: 100 means 10 ms, 6.6666665 means 150 ms, 50 means 20 ms and 33.333336 means 30 ms.
    s.mediumRiseCoef = (float) (1.0 - std::exp (-100.0 / fs));
    s.mediumFallCoef = (float) (1.0 - std::exp (-6.6666665 / fs));
    s.fast20Coef = (float) (1.0 - std::exp (-50.0 / fs));
    s.slow30Coef = (float) (1.0 - std::exp (-33.333336 / fs));
    s.attackCoef = (float) (1.0 - std::exp (-1.0 / (0.01 * fs)));
    s.releaseCoef = (float) (1.0 - std::exp (-1.0 / (0.1 * fs)));
    s.holdSamples = 480;
    // Four time constants fit in the 480 hold samples, so a rise with this coefficient covers 1 -
    // exp(-4), about 98 percent, within the hold.
    s.holdRiseCoef = (float) (1.0 - std::exp (-4.0 / 480.0));
    s.followGain = 1.0f;
    return s;
}
} // namespace

// Walks one envelope through its stages, each part starting from the state the last one left.
// Stage 3 is the held level, 4 the release and 0 idle.
TEST (CloudEnvelope, OneShotAttackDecaySustainRelease)
{
    Pair p;
    auto s = adsr();
    int toFull = 0;
    // The cap ends the loop if the level never gets to 1, so a broken ramp fails the next check
    // instead of hanging.
    while (p.a->level.getCurrentValue() < 1.0f && toFull < 10000)
    {
        processCloudEnvelope (*p.a, *p.b, s, toFull, true, 0.0f, true, false, 1.0f);
        ++toFull;
    }
    EXPECT_EQ (toFull, 480); // 10 ms at 48 kHz
    run (*p.a, *p.b, s, true, 2000);
    EXPECT_EQ (p.a->stage, 3);
    EXPECT_FLOAT_EQ (p.a->levelOutput, 0.5f);

    // the held level follows its knob over 20 ms
    s.sustain = 0.8f;
    // 480 samples are half of the 20 ms glide, so the level stands at 0.5 + (0.8 - 0.5) / 2 =
    // 0.65. The next 500 take it past the end.
    run (*p.a, *p.b, s, true, 480);
    EXPECT_NEAR (p.a->level.getCurrentValue(), 0.65f, 0.01f);
    run (*p.a, *p.b, s, true, 500);
    EXPECT_FLOAT_EQ (p.a->level.getCurrentValue(), 0.8f);

    // gate off: release from where the level is, then idle with an end event
    run (*p.a, *p.b, s, false, 1);
    EXPECT_EQ (p.a->stage, 4);
    // Starts at 1 because the gate-off sample above already belongs to the release.
    int toIdle = 1;
    while (p.a->stage != 0 && toIdle < 10000)
    {
        processCloudEnvelope (*p.a, *p.b, s, toIdle, false, 0.0f, true, false, 1.0f);
        ++toIdle;
    }
    EXPECT_EQ (toIdle, 1441); // 30 ms of ramp, then the stage change
    EXPECT_TRUE (p.a->endEvent);
}

// The gate stays low, so the loop flag alone has to start the envelope. One cycle is 480 + 960 +
// 1440 = 2880 samples; 48000 / 2880 is about 16.7, so the seventeenth attack is the last one
// begun.
TEST (CloudEnvelope, LoopRunsWithoutSustainAndWithoutGate)
{
    Pair p;
    auto s = adsr();
    s.loop = true;
    int stages[5] {};
    int previous = -1;
    int attacks = 0;
    for (int i = 0; i < 48000; ++i)
    {
        processCloudEnvelope (*p.a, *p.b, s, i, false, 0.0f, true, false, 1.0f);
        ++stages[p.a->stage];
        if (p.a->stage == 1 && previous != 1)
            ++attacks;
        previous = p.a->stage;
    }
    EXPECT_EQ (stages[3], 0);
    EXPECT_EQ (stages[0], 0);
    EXPECT_NEAR (attacks, 17, 1); // one cycle is 60 ms
}

// The millisecond times disagree with the beat fractions on purpose: 100 ms would end the attack
// at 4800 samples, a quarter of the 24000-sample cycle ends it at 6000. The checks therefore show
// which set is in use.
TEST (CloudEnvelope, SyncedLoopStagesEndAtTheirBeatFractions)
{
    Pair p;
    auto s = adsr (100.0f, 100.0f, 0.5f, 200.0f);
    s.loop = true;
    s.syncedAdsr = true;
    s.cycleBeats = 1.0;
    s.beatsPerSample = 120.0 / 60.0 / fs; // a beat is 24000 samples
    s.samplesPerCycle = 24000.0;
    s.attackFraction = 0.25;
    s.decayFraction = 0.25;
    s.releaseFraction = 0.5;
    int changes[3] = { -1, -1, -1 };
    int previous = 0;
    for (int i = 0; i < 24100; ++i)
    {
        processCloudEnvelope (*p.a, *p.b, s, i, true, 0.0f, true, false, 1.0f);
        const int stage = p.a->stage;
        if (stage != previous)
        {
            // A loop goes from decay (2) straight to release (4). The first attack follows stage
            // 0, so asking for a previous 4 keeps it out of the wrap slot.
            if (stage == 2)
                changes[0] = i;
            else if (stage == 4)
                changes[1] = i;
            else if (stage == 1 && previous == 4)
                changes[2] = i;
        }
        previous = stage;
    }
    EXPECT_NEAR (changes[0], 6000, 1);
    EXPECT_NEAR (changes[1], 12000, 1);
    EXPECT_NEAR (changes[2], 24000, 1);
    // time modulation has no effect on a synced envelope
    EXPECT_TRUE (p.a->loopValid);
}

// Within a sample the first envelope has to be processed before the second, which looks for the
// first one's end event. In the other order it could not react on the same sample.
TEST (CloudEnvelope, OtherEnvelopeEndTriggersOnTheSameSample)
{
    Pair p;
    const auto first = adsr();
    auto second = adsr();
    second.otherTrigger = 2;
    run (*p.a, *p.b, first, true, 100);
    int endSample = -1, startSample = -1;
    for (int i = 0; i < 5000; ++i)
    {
        processCloudEnvelope (*p.a, *p.b, first, i, false, 0.0f, true, false, 1.0f);
        processCloudEnvelope (*p.b, *p.a, second, i, false, 0.0f, true, false, 1.0f);
        if (p.a->endEvent && endSample < 0)
            endSample = i;
        if (p.b->stage == 1 && startSample < 0)
            startSample = i;
    }
    // Both indices start at -1, so without this assertion two events that never happened would
    // compare equal.
    ASSERT_GE (endSample, 0);
    EXPECT_EQ (startSample, endSample);
}

TEST (CloudEnvelope, OutputsAndCurve)
{
    Pair p;
    auto s = adsr();
    // Full density amount with an envelope that has not started gives the multiplier's floor of
    // 0.02, not 0.
    s.densityAmount = 1.0f;
    run (*p.a, *p.b, s, false, 10);
    EXPECT_NEAR (p.a->densityMultiplier, 0.02f, 1e-6f);

    // a curve keeps the level inside its segment
    s.curveExponent = envelopeCurveExponent (1.0f);
    EXPECT_FLOAT_EQ (s.curveExponent, 4.0f);
    EXPECT_EQ (envelopeCurveExponent (0.0f), 1.0f);
    // The segment is set by hand. Level 0.4 is halfway from 0.2 to 0.6, so exponent 4 gives 0.5^4
    // = 0.0625 of the 0.4 span, which ends at 0.225. Level 5.0 is held at the segment's end.
    p.a->segmentStart = 0.2f;
    p.a->segmentEnd = 0.6f;
    EXPECT_FLOAT_EQ (applyEnvelopeCurve (*p.a, s, 0.4f), 0.2f + 0.4f * 0.0625f);
    EXPECT_FLOAT_EQ (applyEnvelopeCurve (*p.a, s, 5.0f), 0.6f);

    // switched off: the outputs fade to neutral over 20 ms
    s.enabled = false;
    run (*p.a, *p.b, s, false, 960);
    EXPECT_EQ (p.a->levelOutput, 0.0f);
    EXPECT_EQ (p.a->positionOffset, 0.0f);
    EXPECT_FLOAT_EQ (p.a->densityMultiplier, 1.0f);
}

TEST (CloudEnvelope, TimeModulationRunsFaster)
{
    Pair p;
    const auto s = adsr (100.0f);
    // With only the first pair in use, a product of 1 gives four times the speed and -1 a quarter.
    // speed is taken before values[0] changes sign, so the run below uses 4.
    float amounts[7] = { 1.0f, 0, 0, 0, 0, 0, 0 };
    float values[7] = { 1.0f, 0, 0, 0, 0, 0, 0 };
    const float speed = envelopeTimeSpeed (amounts, values);
    EXPECT_FLOAT_EQ (speed, 4.0f);
    values[0] = -1.0f;
    EXPECT_FLOAT_EQ (envelopeTimeSpeed (amounts, values), 0.25f);
    int n = 0;
    while (p.a->level.getCurrentValue() < 1.0f && n < 100000)
        processCloudEnvelope (*p.a, *p.b, s, n++, true, 0.0f, true, true, speed);
    EXPECT_NEAR (n, 1200, 2); // a quarter of 4800 samples
}

// Each tone gets a fresh Pair, so spectrum state left by the low tone cannot affect the reading of
// the high one.
TEST (CloudEnvelopeFollower, BrightnessOfLowAndHighTones)
{
    struct Case
    {
        double hz;
        float low, high;
    };
    for (const Case c : { Case { 100.0, 0.0f, 0.03f }, Case { 12000.0, 0.97f, 1.0f } })
    {
        Pair p;
        const auto s = follower (2);
        for (int i = 0; i < 4096; ++i)
            processCloudEnvelope (*p.a, *p.b, s, i, true, (float) std::sin (2.0 * pi * c.hz * i / fs), true, false,
                                  1.0f);
        EXPECT_GE (p.a->brightness, c.low) << c.hz;
        EXPECT_LE (p.a->brightness, c.high) << c.hz;
    }
    // silence reads 0 for brightness and flux
    Pair p;
    const auto s = follower (2, 4);
    run (*p.a, *p.b, s, true, 4096);
    EXPECT_EQ (p.a->brightness, 0.0f);
    EXPECT_EQ (p.a->flux, 0.0f);
}

TEST (CloudEnvelopeFollower, LevelRisesAndDecaysAndGainLimits)
{
    Pair p;
    auto s = follower (0);
    for (int i = 0; i < 480; ++i)
        processCloudEnvelope (*p.a, *p.b, s, i, true, 2.0f, true, false, 1.0f); // |x| = 1 after halving
    // one attack time constant: 1 - 1/e of the way
    EXPECT_NEAR (p.a->followedValue, 1.0f - std::exp (-1.0f), 0.01f);
    // The gain is about 31.6. The followed level of about 0.63 hardly falls in one silent sample,
    // so the product is near 20 and the check sees the limit at 1.
    s.followGain = std::pow (10.0f, 1.5f);
    run (*p.a, *p.b, s, true, 1);
    EXPECT_EQ (p.a->followedValue, 1.0f);

    // Delta is 0 on a steady level
    Pair q;
    const auto delta = follower (3);
    for (int i = 0; i < 48000; ++i)
        processCloudEnvelope (*q.a, *q.b, delta, i, true, 1.0f, true, false, 1.0f);
    EXPECT_NEAR (q.a->followedValue, 0.0f, 1e-3f);
}

// Every mode and extreme setting, with broken inputs: every output stays
// finite and inside its range, and nothing allocates.
TEST (CloudEnvelope, SweepStaysFiniteAndInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float inputs[] = { 0.0f, 1.0f, -1.0f, 1e30f, nan, inf, -inf, 0.3f };
    // One Pair serves all combinations, so a NaN stuck in its state would also show in later
    // modes. It is built before the counter, which keeps its setup out of the count.
    Pair p;
    vesmar::test::AllocationCounter allocations;
    int checked = 0;
    for (int mode = 0; mode < 9; ++mode)
        for (int variant = 0; variant < 6; ++variant)
        {
            // Modes 0 to 4 follow the input, with a second mode from -1 to 4. Modes 5 to 8 are
            // plain envelopes: triggered by the partner, looped, looped in sync and triggered by
            // hits.
            Settings s = mode < 5 ? follower (mode, variant % 6 - 1) : adsr (10.0f, 10.0f, variant * 0.2f, 10.0f);
            s.band = variant % 4;
            setFollowerBand (s, s.band, fs);
            s.loop = mode == 6 || mode == 7;
            s.syncedAdsr = mode == 7;
            s.syncedFollow = mode == 4 && variant > 2;
            s.hitTriggered = mode == 8;
            s.otherTrigger = mode == 5 ? 1 + variant % 2 : 0;
            s.retriggerAtPeak = variant % 2 == 1;
            // Variants spoil different fields: 0 the cycle length, 1 the beat rate and density, 2
            // the clock and position, 3 the samples per cycle, 4 the attack fraction and 5 the
            // curve. The variant in a failure message narrows down the field.
            s.cycleBeats = variant == 0 ? nan : 0.25 * variant;
            s.beatsPerSample = variant == 1 ? inf : 1.0 / 24000.0;
            s.clockSynced = variant == 2;
            s.clockBeatsPerSample = variant == 2 ? nan : 0.0;
            s.samplesPerCycle = variant == 3 ? inf : 6000.0;
            s.attackFraction = variant == 4 ? 2.0 : 0.3;
            s.decayFraction = 0.3;
            s.curveExponent = variant == 5 ? nan : envelopeCurveExponent (variant * 0.4f - 1.0f);
            s.densityAmount = variant == 1 ? nan : 1.0f;
            s.sizeAmount = 5.0f;
            s.sprayAmount = 0.5f;
            s.positionAmount = variant == 2 ? -inf : -1.0f;
            s.followCaptureSamples = 500.0;
            s.followSlew = 200.0f / (float) fs;
            const float speeds[] = { 1.0f, 16.0f, 0.0625f, nan, inf };
            for (int i = 0; i < 3000; ++i)
            {
                // Each input is held for 7 samples, gates flip every 500 and speeds change with
                // period 5. The periods do not line up, so bad inputs meet many different states.
                const float x = inputs[(i / 7) % 8];
                const bool gate = (i / 500) % 2 == 0;
                processCloudEnvelope (*p.a, *p.b, s, i, gate, x, i % 11 != 0, variant % 2 == 0, speeds[i % 5]);
                processCloudEnvelope (*p.b, *p.a, s, i, ! gate, -x, true, true, speeds[(i + 2) % 5]);
                for (const auto* env : { p.a.get(), p.b.get() })
                {
                    // ASSERT stops at the first bad sample instead of printing thousands. The
                    // limits are written as conditions that must hold, so a NaN, which fails these
                    // comparisons, fails the test too.
                    ASSERT_TRUE (std::isfinite (env->levelOutput) && env->levelOutput >= 0.0f
                                 && env->levelOutput <= 1.0f)
                        << mode << " " << variant << " " << i;
                    ASSERT_TRUE (env->densityMultiplier >= 0.0199f && env->densityMultiplier <= 1.0f);
                    ASSERT_TRUE (env->sizeMultiplier >= 0.0f && env->sizeMultiplier <= 1.0f);
                    ASSERT_TRUE (env->sprayMultiplier >= 0.0f && env->sprayMultiplier <= 1.0f);
                    ASSERT_TRUE (env->positionOffset >= -0.5f && env->positionOffset <= 0.5f);
                    ASSERT_TRUE (std::isfinite (env->followedValue) && env->followedValue >= 0.0f
                                 && env->followedValue <= 1.0f);
                    ASSERT_TRUE (std::isfinite (env->level.getCurrentValue()));
                    ++checked;
                }
            }
        }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_GT (checked, 100000);
}
