/*
 * Checks what startGrain works out from its parameters and the source: which level and
 * interpolation a grain reads with, where it starts and ends, its gains, window, fade and
 * fast-path flags. Nothing is rendered; tests start a grain and read its fields, or ask it for
 * window values at given ages. Input that cannot give a bounded read has to leave the grain
 * inactive, so callers look at the active flag. Further tests cover slot stealing, the random
 * generator and a chord check.
 */
#include "grains/Grain.h"
#include "grains/GrainInterpolation.h"
#include "grains/XorShift128Plus.h"

#include "GrainTestSource.h"
#include "support/AllocationCounter.h"
#include "engine/GranularEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace granular
{
namespace
{
using Grain = core::Grain;
using Params = core::GrainParams;
using Kernel = core::GrainInterpolation;

struct GrainStart : ::testing::Test
{
    test::SyntheticSource mono { 1, 48000 };
    std::vector<float> hann = test::hannTable();

    // A null levels pointer selects the fixture's source, and the output rate is fixed at 48 kHz.
    // The grain returned by value still points into its source, so the source has to outlive it.
    Grain start (Params p, double position = 10000.0, int length = 1000, const core::SourceLevels* levels = nullptr,
                 double sourceRate = 48000.0)
    {
        Grain g;
        startGrain (g, levels != nullptr ? *levels : mono.levels, sourceRate, 48000.0, position, length, p);
        return g;
    }

    int levelOf (const Grain& g) const
    {
        for (int i = 0; i < 6; ++i)
            if (g.levelBuffer == mono.levels.levels[i])
                return i;
        return -1;
    }
};

TEST_F (GrainStart, KernelAndLevelChoice)
{
    struct Case
    {
        const char* name;
        float pitch, glide, ringDepth;
        int count;
        Kernel kernel;
        int level, cutoff; // cutoff -1: no sinc block
        bool filter;
    };
    // Pitch 2 reads level 1 at step 1, where the fraction never changes and fixed weights serve.
    // Pitch 1.5, a glide or vibrato changes the fraction and needs another kernel. With one level,
    // pitch 2 still gets sinc, while pitch 3 gets cubic with the filter on.
    const Case cases[] {
        { "unity", 1.0f, 0.0f, 0.0f, 6, Kernel::FixedCubic, 0, -1, false },
        { "octave up", 2.0f, 0.0f, 0.0f, 6, Kernel::FixedCubic, 1, -1, false },
        { "fifth up", 1.5f, 0.0f, 0.0f, 6, Kernel::Sinc, 0, 10, false },
        { "octave down", 0.5f, 0.0f, 0.0f, 6, Kernel::Sinc, 0, 0, false },
        { "far up", 100.0f, 0.0f, 0.0f, 6, Kernel::Cubic, 5, -1, true },
        { "glide on an octave", 2.0f, 1.9f, 0.0f, 6, Kernel::Sinc, 1, 0, false },
        { "vibrato on unity", 1.0f, 0.0f, 0.1f, 6, Kernel::Sinc, 0, 3, false },
        { "octave up, one level", 2.0f, 0.0f, 0.0f, 1, Kernel::Sinc, 0, 16, false },
        { "triple, one level", 3.0f, 0.0f, 0.0f, 1, Kernel::Cubic, 0, -1, true },
        { "still", 0.0f, 0.0f, 0.0f, 6, Kernel::FixedCubic, 0, -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Params p;
        p.pitchRatio = c.pitch;
        p.glideRatio = c.glide;
        p.ringDepth = c.ringDepth;
        p.ringPhaseStep = c.ringDepth > 0.0f ? 0.01f : 0.0f;
        core::SourceLevels levels = mono.levels;
        levels.count = c.count;
        const Grain g = start (p, 10000.0, 200, &levels);
        ASSERT_TRUE (g.active);
        EXPECT_EQ (g.interpolation, c.kernel);
        EXPECT_EQ (g.sinc, c.kernel == Kernel::Sinc);
        EXPECT_EQ (levelOf (g), c.level);
        if (c.cutoff >= 0)
            EXPECT_EQ (g.sincPhases, getSincTable() + c.cutoff * kSincBlockFloats);
        else
            EXPECT_EQ (g.sincPhases, nullptr);
        EXPECT_EQ (g.filterBypass, ! c.filter);
    }

    // Level 5 is the last and holds one sample in 32, so the grain still steps 100 / 32 = 3.125,
    // the divisor in the expected coefficient of about 0.595.
    Params far;
    far.pitchRatio = 100.0f;
    EXPECT_FLOAT_EQ (start (far).filterCoeff, (float) (1.0 - std::exp (-2.827433466911316 / 3.125)));
}

TEST_F (GrainStart, MissingLevelsFallBackToTheNextLowerOne)
{
    core::SourceLevels levels = mono.levels;
    // Pitch 8 calls for level 3; with 3 and 2 missing, level 1 is read at a step of 8 / 2 = 4 and
    // so loses the fixed weights.
    levels.levels[2] = levels.levels[3] = nullptr;
    Params p;
    p.pitchRatio = 8.0f;
    const Grain g = start (p, 10000.0, 200, &levels);
    EXPECT_EQ (levelOf (g), 1);
    EXPECT_EQ (g.step, 4.0);
    EXPECT_EQ (g.interpolation, Kernel::Cubic);
}

TEST_F (GrainStart, FixedCubicWeightsComeFromTheStartFraction)
{
    Params p;
    // At step 1 the fraction stays what it was at the start, so the weights are worked out once. A
    // whole position puts all weight on the sample itself.
    Grain whole = start (p, 1000.0);
    EXPECT_TRUE (whole.fixedWeights);
    EXPECT_EQ (whole.readIndex, 1000);
    EXPECT_EQ (whole.weights[0], 0.0f);
    EXPECT_EQ (whole.weights[1], 1.0f);
    EXPECT_EQ (whole.weights[2], 0.0f);
    EXPECT_EQ (whole.weights[3], 0.0f);

    Grain part = start (p, 1000.25);
    float w[4];
    fixedCubicWeights (0.25f, w);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (part.weights[i], w[i]);
    EXPECT_EQ (part.readIndexStep, 1);

    p.reverse = true;
    EXPECT_EQ (start (p, 1000.0).readIndexStep, -1);
}

TEST_F (GrainStart, RateRatioAndStartFraction)
{
    Params p;
    p.rateFactor = 0.5f;
    const Grain slow = start (p, 1000.0, 100, nullptr, 96000.0); // 96 kHz source at 48 kHz: step 2 x 0.5
    EXPECT_EQ (slow.step, 1.0);
    p.rateFactor = 1.0f;
    p.pitchRatio = 1.5f;
    p.startFraction = 0.5f;
    const Grain g = start (p, 1000.0, 100);
    EXPECT_TRUE (g.hasStartFraction);
    // A start fraction of 0.5 at a step of 1.5 adds 0.75.
    EXPECT_EQ (g.position, 1000.75);
    // With a start fraction the phase is divided by the full length; without one, by length - 1,
    // as the 401-sample grain further down shows.
    EXPECT_FLOAT_EQ (g.phaseStep, 1.0f / 100.0f);
    EXPECT_FLOAT_EQ (g.phaseStart, 0.5f / 100.0f);
    EXPECT_NEAR (g.startPositionNorm, 1000.0f / 48000.0f, 1e-7f);
}

TEST_F (GrainStart, StartsThatCannotBeBoundedStayInactive)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float pitch : { inf, -inf, nan })
    {
        Params p;
        p.pitchRatio = pitch;
        EXPECT_FALSE (start (p).active);
    }
    Params p;
    EXPECT_FALSE (start (p, std::numeric_limits<double>::quiet_NaN()).active);
    EXPECT_FALSE (start (p, std::numeric_limits<double>::infinity()).active);
    // Both factors are finite, but their product of 1e76 is far beyond the range of a float.
    p.rateFactor = 1e38f;
    p.pitchRatio = 1e38f;
    EXPECT_FALSE (start (p).active);
    Params ring;
    ring.ringDepth = 0.1f;
    ring.ringPhaseStep = inf;
    EXPECT_FALSE (start (ring).active);

    Grain g;
    startGrain (g, mono.levels, nan, 48000.0, 100.0, 100, Params {});
    EXPECT_FALSE (g.active);
}

TEST_F (GrainStart, UnusableSourcesStayInactive)
{
    core::SourceLevels none;
    EXPECT_FALSE (start (Params {}, 100.0, 100, &none).active);
    test::SyntheticSource tiny { 1, 2, 1 };
    EXPECT_FALSE (start (Params {}, 0.0, 100, &tiny.levels).active);
    juce::AudioBuffer<float> noChannels (0, 1000);
    core::SourceLevels empty;
    empty.levels[0] = &noChannels;
    empty.count = 1;
    EXPECT_FALSE (start (Params {}, 100.0, 100, &empty).active);
    core::SourceLevels oddCount = mono.levels;
    oddCount.count = 99;
    EXPECT_TRUE (start (Params {}, 100.0, 100, &oddCount).active);
}

TEST_F (GrainStart, GrainsAreFittedIntoTheSource)
{
    test::SyntheticSource small { 1, 1000, 1 };
    Params reverse;
    reverse.reverse = true;
    Grain r = start (reverse, 0.0, 100, &small.levels);
    ASSERT_TRUE (r.active);
    // A reversed grain of 100 samples from 101 reads down to 2, which leaves a neighbour below.
    EXPECT_EQ (r.position, 101.0);
    EXPECT_EQ (r.length, 100);

    Grain longGrain = start (Params {}, 500.0, 5000, &small.levels);
    ASSERT_TRUE (longGrain.active);
    // Too long for the source, so it is shortened as well as moved: 996 samples from 1 on end at
    // 996.
    EXPECT_EQ (longGrain.position, 1.0);
    EXPECT_EQ (longGrain.length, 996);

    Grain nearEnd = start (Params {}, 990.0, 50, &small.levels);
    // Moved back rather than cut: 947 + 49 = 996, the same last position as above.
    EXPECT_EQ (nearEnd.position, 947.0);
    EXPECT_EQ (nearEnd.length, 50);

    test::SyntheticSource four { 1, 4, 1 };
    EXPECT_FALSE (start (Params {}, 1.0, 10, &four.levels).active);

    Params loop;
    loop.loop = true;
    // A looping grain is wrapped, not fitted: 2500.5 less two lengths of 1000 is 500.5, and the
    // length may exceed the source.
    Grain looped = start (loop, 2500.5, 5000, &small.levels);
    EXPECT_TRUE (looped.active);
    EXPECT_EQ (looped.position, 500.5);
    EXPECT_EQ (looped.length, 5000);
}

TEST_F (GrainStart, PanGains)
{
    struct Case
    {
        float pan, left, right;
    };
    // The squares of the two gains add up to 1, so a grain keeps its power when panned; values
    // past the ends are clamped.
    for (const auto& c : { Case { -1.0f, 1.0f, 0.0f }, Case { 0.0f, 0.70710677f, 0.70710677f },
                           Case { 1.0f, 0.0f, 1.0f }, Case { 3.0f, 0.0f, 1.0f }, Case { -7.0f, 1.0f, 0.0f } })
    {
        Params p;
        p.pan = c.pan;
        const Grain g = start (p);
        EXPECT_NEAR (g.gainLeft, c.left, 1e-6f) << c.pan;
        EXPECT_NEAR (g.gainRight, c.right, 1e-6f) << c.pan;
        EXPECT_EQ (g.pan, std::clamp (c.pan, -1.0f, 1.0f));
    }
}

TEST_F (GrainStart, WindowPhaseAndKnee)
{
    // A phase step of 1 / (length - 1) would divide by zero here.
    const Grain one = start (Params {}, 1000.0, 1);
    EXPECT_EQ (one.length, 1);
    EXPECT_EQ (one.phaseStep, 1.0f);

    Params knee;
    knee.kneeX = 0.2f;
    knee.kneeY = 0.5f;
    knee.ripple = true;
    const Grain two = start (knee, 1000.0, 2);
    EXPECT_FALSE (two.knee);
    EXPECT_FALSE (two.ripple);

    const Grain k = start (knee, 1000.0, 101);
    ASSERT_TRUE (k.knee);
    // The knee joins (0, 0), (0.2, 0.5) and (1, 1) by straight lines: 0.6 is half-way along the
    // second, so it maps to 0.75.
    EXPECT_FLOAT_EQ (k.warpPhase (0.2f), 0.5f);
    EXPECT_FLOAT_EQ (k.warpPhase (0.1f), 0.25f);
    EXPECT_FLOAT_EQ (k.warpPhase (0.6f), 0.75f);
    EXPECT_EQ (k.warpPhase (1.0f), 1.0f);

    Params identity = knee;
    identity.kneeX = identity.kneeY = 0.5f;
    EXPECT_FALSE (start (identity, 1000.0, 101).knee);
    identity.windowShape = 8;
    identity.kneeX = 0.2f;
    EXPECT_FALSE (start (identity, 1000.0, 101).knee);

    Params attack;
    // Ten attack samples of 100 steps put the knee at 0.1, mapped to 0.5. At 21 samples it falls
    // at 10 / 20 = 0.5, where it would change nothing, and is dropped.
    attack.attackSamples = 10;
    const Grain a = start (attack, 1000.0, 101);
    ASSERT_TRUE (a.knee);
    EXPECT_FLOAT_EQ (a.kneeX, 0.1f);
    EXPECT_FLOAT_EQ (a.warpPhase (0.1f), 0.5f);
    EXPECT_FALSE (start (attack, 1000.0, 21).knee);

    Params twoKnees = knee;
    twoKnees.ripple = false;
    // The attack knee adds a corner at (0.05, 0.3) before the main one; 0.125 lies midway between
    // 0.05 and 0.2 and maps to 0.4.
    twoKnees.attackKneeX = 0.05f;
    twoKnees.attackKneeY = 0.3f;
    const Grain t = start (twoKnees, 1000.0, 101);
    ASSERT_TRUE (t.attackKnee);
    EXPECT_FLOAT_EQ (t.warpPhase (0.05f), 0.3f);
    EXPECT_FLOAT_EQ (t.warpPhase (0.2f), 0.5f);
    EXPECT_FLOAT_EQ (t.warpPhase (0.125f), 0.4f);
}

TEST_F (GrainStart, FastPathFlags)
{
    test::SyntheticSource stereo { 2, 48000 };
    core::WindowModifiers skew;
    skew.skew = 0.3f;
    struct Case
    {
        const char* name;
        bool table, ripple, knee, fade, loop, glide, twoChannels;
        bool mono, rippleFast, kneeFast;
    };
    // No row sets more than one fast-path flag. A fast path needs a window table and a mono source
    // without fade, loop or glide; knee and ripple have one each, but not together.
    const Case cases[] {
        { "plain", true, false, false, false, false, false, false, true, false, false },
        { "analytic window", false, false, false, false, false, false, false, false, false, false },
        { "ripple", true, true, false, false, false, false, false, false, true, false },
        { "knee", true, false, true, false, false, false, false, false, false, true },
        { "knee and ripple", true, true, true, false, false, false, false, false, false, false },
        { "fade", true, false, false, true, false, false, false, false, false, false },
        { "knee and fade", true, false, true, true, false, false, false, false, false, false },
        { "loop", true, false, false, false, true, false, false, false, false, false },
        { "glide", true, false, false, false, false, true, false, false, false, false },
        { "stereo", true, false, false, false, false, false, true, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Params p;
        p.windowTable = c.table ? hann.data() : nullptr;
        p.ripple = c.ripple;
        p.rippleDepth = 0.3f;
        p.ripplePhaseStep = 0.05;
        if (c.knee)
        {
            p.kneeX = 0.3f;
            p.kneeY = 0.5f;
        }
        if (c.fade)
        {
            p.fadeStart = 10;
            p.fadeLength = 20;
        }
        p.loop = c.loop;
        p.glideRatio = c.glide ? 1.2f : 0.0f;
        const Grain g = start (p, 10000.0, 500, c.twoChannels ? &stereo.levels : nullptr);
        EXPECT_EQ (g.monoFastPath, c.mono);
        EXPECT_EQ (g.rippleFastPath, c.rippleFast);
        EXPECT_EQ (g.kneeFastPath, c.kneeFast);
    }

    Params m;
    m.windowModifiers = skew;
    EXPECT_TRUE (start (m).hasWindowModifiers);
    core::WindowModifiers neutral;
    m.windowModifiers = neutral;
    EXPECT_FALSE (start (m).hasWindowModifiers);
}

TEST_F (GrainStart, RippleLoudnessCompensation)
{
    struct Case
    {
        const char* name;
        float offset, depth;
        bool drift, estimate;
        int steps;
        float low, high;
    };
    // The gain is the inverse of the ripple's level, held between 0.5 and 4: offset 0.01 would
    // need 100 and gets 4, offset 3 would need 0.33 and gets 0.5. The sine estimate is 1 / sqrt (1
    // + 0.5 * 0.5 / 2) = 0.9428.
    const Case cases[] {
        { "flat", 1.0f, 0.0f, false, false, 0, 1.0f, 1.0f },
        { "nearly cancels", 0.01f, 0.0f, false, false, 0, 4.0f, 4.0f },
        { "doubles", 2.0f, 0.0f, false, false, 0, 0.5f, 0.5f },
        { "triples", 3.0f, 0.0f, true, false, 0, 0.5f, 0.5f },
        { "sine", 1.0f, 0.5f, false, false, 0, 0.85f, 1.0f },
        { "sine estimate", 1.0f, 0.5f, false, true, 0, 0.9428f, 0.9429f },
        { "drift estimate", 1.0f, 0.5f, true, true, 0, 0.9704f, 0.9705f },
        { "stepped", 1.0f, 0.0f, false, false, 8, 0.9f, 1.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Params p;
        p.windowTable = hann.data();
        p.ripple = true;
        p.rippleOffset = c.offset;
        p.rippleDepth = c.depth;
        p.rippleDrift = c.drift;
        p.rippleEstimateOnly = c.estimate;
        p.ripplePhaseStep = 0.05;
        p.noiseStep = 0.01;
        p.rippleSteps = c.steps;
        p.amplitude = 0.5f;
        const Grain g = start (p, 10000.0, 400);
        EXPECT_GE (g.rippleGain, c.low);
        EXPECT_LE (g.rippleGain, c.high);
        // The gain is already part of the amplitude, so it must not be applied again.
        EXPECT_FLOAT_EQ (g.amplitude, 0.5f * g.rippleGain);
    }
}

TEST_F (GrainStart, WindowValuesAndFade)
{
    Params p;
    p.windowTable = hann.data();
    p.amplitude = 0.5f;
    p.fadeStart = 100;
    p.fadeLength = 50;
    Grain g = start (p, 10000.0, 401);
    EXPECT_EQ (g.windowAt (50), 0.0f);
    EXPECT_EQ (g.windowAt (-1), 0.0f);
    // Sample 125 is half-way through the fade from 100 to 150, hence one factor of 0.5; the other
    // is the amplitude. The shape is read at 125 / 400.
    EXPECT_FLOAT_EQ (g.windowAt (125), 0.5f * 0.5f * g.windowShapeAt (125.0f / 400.0f));
    EXPECT_FLOAT_EQ (g.windowAt (200), 0.5f);
    g.age = 200;
    EXPECT_FLOAT_EQ (g.currentWindow(), 1.0f);
    p.meterScale = 2.0f;
    Grain m = start (p, 10000.0, 401);
    m.age = 200;
    EXPECT_FLOAT_EQ (m.currentLevel(), 1.0f);
    m.stop();
    EXPECT_EQ (m.currentWindow(), 0.0f);
    EXPECT_EQ (m.currentLevel(), 0.0f);

    Params late = p;
    // A fade that would begin at the grain's end is switched off with -1, and one of length 0
    // leaves the fast path open.
    late.fadeStart = 401;
    EXPECT_EQ (start (late, 10000.0, 401).fadeStart, -1);
    late.fadeStart = 10;
    late.fadeLength = 0;
    EXPECT_TRUE (start (late, 10000.0, 401).monoFastPath);

    Params analytic;
    analytic.windowShape = 4;
    analytic.windowShapeParam = 0.25f;
    const Grain a = start (analytic, 10000.0, 101);
    EXPECT_NEAR (a.windowAt (25), 1.0f, 1e-6f);
}

TEST_F (GrainStart, FindFreeGrain)
{
    EXPECT_EQ (findFreeGrain (nullptr, 0), nullptr);
    std::vector<Grain> pool (4);
    EXPECT_EQ (findFreeGrain (pool.data(), 4), &pool[0]);
    Params p;
    p.windowTable = hann.data();
    for (auto& g : pool)
        startGrain (g, mono.levels, 48000.0, 48000.0, 10000.0, 101, p);
    pool[2].active = false;
    EXPECT_EQ (findFreeGrain (pool.data(), 4), &pool[2]);
    pool[2].active = true;
    // all equal: the first is stolen
    Grain* stolen = findFreeGrain (pool.data(), 4);
    EXPECT_EQ (stolen, &pool[0]);
    EXPECT_FALSE (pool[0].active);
    pool[0].active = true;
    pool[0].age = 50; // loudest
    pool[3].age = 99;
    // Grains 1 and 2 are at age 0, where the Hann window is zero, so they are quieter than 3 near
    // its end; the first of them is taken.
    EXPECT_EQ (findFreeGrain (pool.data(), 4), &pool[1]);
    pool[1].active = true;
    // Infinite amplitudes give levels of infinity or NaN, none of which compares as lower, so no
    // grain is chosen and the caller has to handle null.
    for (auto& g : pool)
        g.amplitude = std::numeric_limits<float>::infinity();
    EXPECT_EQ (findFreeGrain (pool.data(), 4), nullptr);
}

TEST_F (GrainStart, StartAllocatesNothing)
{
    Params p;
    p.windowTable = hann.data();
    p.ripple = true;
    p.rippleSteps = 4;
    p.pitchRatio = 1.3f;
    Grain g;
    // Called before counting, so that any set-up on first use is not charged to startGrain.
    getSincTable();
    vesmar::test::AllocationCounter allocations;
    startGrain (g, mono.levels, 48000.0, 48000.0, 1000.0, 1000, p);
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (XorShift128Plus, SeedAndSequence)
{
    XorShift128Plus g;
    g.seed (0);
    EXPECT_EQ (g.s[0], 0xd1b54a32d192ed03ull);
    EXPECT_EQ (g.s[1], 0x94d049bb133111ebull);
    EXPECT_EQ (g.next(), 0xf0ddf86fc9c4cc10ull);
    EXPECT_EQ (g.next(), 0x716209f17264afe0ull);
    EXPECT_EQ (g.next(), 0x28571ab7f5324874ull);

    // This seed equals the value that seed 0 leaves in s[0]; the word has to come out as 1, not 0.
    g.seed (0xd1b54a32d192ed03ull);
    EXPECT_EQ (g.s[0], 1u);

    XorShift128Plus a, b;
    a.seed (99);
    b.seed (99);
    const float f = a.nextFloat();
    // The top 53 bits are scaled by 2^-53. Rounding to float can lift the largest values to
    // exactly 1.0, so the range check below includes 1.
    EXPECT_EQ (f, (float) (b.next() >> 11) * 0x1p-53f);
    for (int i = 0; i < 1000; ++i)
    {
        const float v = a.nextFloat();
        EXPECT_GE (v, 0.0f);
        EXPECT_LE (v, 1.0f);
        const float r = a.nextFloatInRange (-2.0f, 3.0f);
        EXPECT_GE (r, -2.0f);
        EXPECT_LE (r, 3.0f);
    }
}

TEST (SeventhChords, Types)
{
    for (int t = 0; t <= 22; ++t)
        EXPECT_EQ (harmony::isSeventhChordType (t), t >= 13 && t <= 18) << t;
}
} // namespace
} // namespace granular
