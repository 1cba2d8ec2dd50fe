/*
 * Renders single grains and a pooled cloud of grains over synthetic sources, and checks where they
 * end, which samples they read and that the output is bit-exact. Most tests follow one path: fill
 * a Params, let startGrain set up a Grain, copy that Grain, then send the copies through
 * renderGrain, renderSample or renderGrainReference and compare buffers and leftover state. The
 * copy must be taken before rendering, because rendering advances the grain itself. RunForm
 * switches a shared setting between the SSE2 and AVX runs, so the same comparison can be made for
 * both. Lower-level tests call the run readers directly and compare them with the scalar kernels.
 */
#include "grains/Grain.h"
#include "grains/GrainInterpolation.h"
#include "grains/GrainRuns.h"
#include "grains/XorShift128Plus.h"

#include "GrainTestSource.h"
#include "support/AllocationCounter.h"
#include "engine/GranularEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace granular
{
namespace
{
using Grain = core::Grain;
using Params = core::GrainParams;
using Kernel = core::GrainInterpolation;

// Compares bytes, not values: 0.0 and -0.0 count as different, and a NaN equals a NaN with the
// same bits. The size test comes first, so memcmp stays inside both buffers.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Compares state that a grain carries from one render call to the next, so two paths that wrote
// equal samples but would diverge in the following block still fail. Floating-point members go
// through memcmp, which lets a position or filter state that became NaN compare equal to its twin.
bool sameState (const Grain& a, const Grain& b)
{
    return a.active == b.active && a.age == b.age && std::memcmp (&a.position, &b.position, sizeof (double)) == 0
           && std::memcmp (&a.filterState, &b.filterState, sizeof (float)) == 0 && a.readIndex == b.readIndex
           && std::memcmp (&a.rippleCos, &b.rippleCos, sizeof (double)) == 0 && a.noiseCell == b.noiseCell
           && a.nextStepAge == b.nextStepAge;
}

struct Playback : ::testing::Test
{
    test::SyntheticSource mono { 1, 20000 };
    test::SyntheticSource stereo { 2, 20000 };
    std::vector<float> hann = test::hannTable();

    // Returns void because the ASSERT macros inside it leave the function with a plain return.
    void renderCloudAndCheckHash();
};

// Pins down the return value of renderGrain: the index in the block at which the grain ended, or
// the block length if it is still running. Both an analytic and a table window are tried.
TEST_F (Playback, RenderGrainReturnsTheEndingSample)
{
    for (bool table : { false, true })
    {
        Params p;
        p.windowTable = table ? hann.data() : nullptr;
        Grain g;
        startGrain (g, mono.levels, 48000.0, 48000.0, 5000.0, 3, p);
        std::vector<float> l (10, 0.0f), r (10, 0.0f);
        // A grain of 3 samples has indices 0 to 2, so the ending sample is 2 and not the count 3.
        EXPECT_EQ (renderGrain (g, l.data(), r.data(), 10), 2);
        EXPECT_FALSE (g.active);
        EXPECT_EQ (l[0], 0.0f); // Hann is 0 at the start
        EXPECT_NE (l[1], 0.0f); // its middle sample sounds
        for (size_t i = 3; i < 10; ++i)
            EXPECT_EQ (l[i], 0.0f);
        // A grain that has already ended returns 0 and stays ended.
        EXPECT_EQ (renderGrain (g, l.data(), r.data(), 10), 0);

        // The same grain split after two samples: the first call fills its block and returns 2
        // with the grain still active, and the second call ends on its first sample and returns 0.
        // A caller thus has to compare the result with the block length to tell an end from a full
        // block.
        startGrain (g, mono.levels, 48000.0, 48000.0, 5000.0, 3, p);
        EXPECT_EQ (renderGrain (g, l.data(), r.data(), 2), 2);
        EXPECT_TRUE (g.active);
        EXPECT_EQ (renderGrain (g, l.data(), r.data(), 2), 0);
    }
}

// Stepping back one sample at a time from position 10 would pass the start of the source after
// about ten samples. The end index 4999, which is 5000 - 1, shows that the grain still plays in
// full.
TEST_F (Playback, ReversedGrainNearTheStartPlaysItsWholeLength)
{
    Params p;
    p.reverse = true;
    p.windowTable = hann.data();
    Grain g;
    startGrain (g, mono.levels, 48000.0, 48000.0, 10.0, 5000, p);
    std::vector<float> l (6000, 0.0f), r (6000, 0.0f);
    EXPECT_EQ (renderGrain (g, l.data(), r.data(), 6000), 4999);
    // A cubic read at i also takes the sample at i - 1, so the position must not fall below 1.
    EXPECT_GE (g.position, 1.0);
}

TEST_F (Playback, PositionTestEndsAGrainBeforeItsTapsLeaveTheLevel)
{
    // a grain whose step outgrows what it was fitted for ends at the edge
    for (float pitch : { 1.0f, 1.37f, 100.0f })
        for (bool table : { true, false })
            for (bool reverse : { false, true })
            {
                Params p;
                p.windowTable = table ? hann.data() : nullptr;
                p.pitchRatio = pitch;
                p.reverse = reverse;
                // With a single level to read from, the grain stays on the full-rate data even at
                // pitch 100.
                core::SourceLevels one = mono.levels;
                one.count = 1;
                Grain g;
                startGrain (g, one, 48000.0, 48000.0, 10000.0, 5000, p);
                ASSERT_TRUE (g.active);
                // Changed after startGrain, so the start position and the kernel were chosen for
                // the old step. At pitch 1 in reverse the grain now moves 37 samples at a time and
                // gets from 10000 to the start in about 270 steps, long before its last index
                // 4999.
                g.step *= 37.0;
                std::vector<float> l (5000, 0.0f), r (5000, 0.0f);
                const int end = renderGrain (g, l.data(), r.data(), 5000);
                EXPECT_FALSE (g.active);
                EXPECT_LT (end, 4999);
                // The grain keeps the position that failed the test, which shows that the edge
                // ended it and not its age.
                EXPECT_TRUE (g.position < 1.0 || g.position > g.levelLastSafe);
            }
}

TEST_F (Playback, ReadSampleFollowsTheTapRules)
{
    Params p;
    p.loop = true;
    p.pitchRatio = 0.999f; // Cubic would need an exact step, so ask for it with a glide-free ratio near 1
    Grain g;
    core::SourceLevels one = mono.levels;
    one.count = 1;
    // The kernel is overwritten by hand further down, so one grain serves both tap checks. The
    // assertion on Sinc makes sure that startGrain has prepared sincPhases for the second one.
    startGrain (g, one, 48000.0, 48000.0, 100.0, 100, p);
    ASSERT_EQ (g.interpolation, Kernel::Sinc);
    const int n = g.levelSamples;
    const float* d = g.channels[0];

    // a looping cubic read at i = n - 1 takes n - 2, n - 1, 0 and 1
    g.interpolation = Kernel::Cubic;
    // The whole part n - 1 selects the taps and the remaining 0.5 is the fraction passed to the
    // kernel.
    g.position = n - 1 + 0.5;
    EXPECT_EQ (g.readSample(), cubicInterpolate (d[n - 2], d[n - 1], d[0], d[1], 0.5f));

    // a non-looping sinc read at i = 3 clamps its first taps to sample 0
    g.interpolation = Kernel::Sinc;
    g.loop = false;
    g.position = 3.25;
    float taps[kSincTaps];
    // Tap k stands for sample 3 + k - kSincCentreTap. Indices below 0 repeat sample 0 and do not
    // wrap to the end, since the loop flag is now off.
    for (int k = 0; k < kSincTaps; ++k)
        taps[k] = d[std::max (0, 3 + k - kSincCentreTap)];
    EXPECT_EQ (g.readSample(), sincInterpolate24 (g.sincPhases, taps, 0.25f));

    // two channels are averaged
    Grain s;
    // At equal rates the start of 100 is a whole sample, so interpolation gives back that sample
    // itself and the exact comparison sees only the averaging.
    startGrain (s, stereo.levels, 48000.0, 48000.0, 100.0, 100, Params {});
    const float a = stereo.levels.levels[0]->getSample (0, 100), b = stereo.levels.levels[0]->getSample (1, 100);
    EXPECT_EQ (s.readSample(), (a + b) * 0.5f);
}

// A safe run is the number of samples that can be read from a position and age without testing
// each one for the edge or the end. The expected values fix its limits: age, both edges,
// direction, and a step that is zero or not a number.
TEST_F (Playback, SafeRuns)
{
    Params p;
    p.windowTable = hann.data();
    Grain g;
    startGrain (g, mono.levels, 48000.0, 48000.0, 1000.0, 500, p);
    const double last = g.levelLastSafe;
    // The age limits this one: 500 samples leave 499 before the ending sample, which has to be
    // handled on its own. At age 499 nothing is left.
    EXPECT_EQ (g.cubicSafeRun (1000.0, 0), 499);
    EXPECT_EQ (g.cubicSafeRun (1000.0, 499), 0);
    EXPECT_EQ (g.cubicSafeRun (2.5, 0), 0);
    // At step 1 eight reads go from last - 10 to last - 3, so the run stops short of the limit.
    EXPECT_EQ (g.cubicSafeRun (last - 10.0, 0), 8);
    EXPECT_EQ (g.sincSafeRun (12.0, 0), 0);
    // Eight reads end at last - 13 here. The sinc kernel reaches further to each side than the
    // cubic and needs a wider margin, which is also why position 12 allows no run at all.
    EXPECT_EQ (g.sincSafeRun (last - 20.0, 0), 8);
    // Backward by 2 from 10, the three reads fall on 10, 8 and 6, and the lower edge now sets the
    // limit.
    g.step = -2.0;
    EXPECT_EQ (g.cubicSafeRun (10.0, 0), 3);
    // A grain that stands still never comes nearer to an edge, so only its age counts.
    g.step = 0.0;
    EXPECT_EQ (g.cubicSafeRun (10.0, 0), 499);
    // A step that is not a number must give an empty run, because nothing can be said about where
    // the next read would fall.
    g.step = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (g.cubicSafeRun (1000.0, 0), 0);
    EXPECT_EQ (g.sincSafeRun (1000.0, 0), 0);
}

// Chooses the SSE2 or the AVX form of the grain runs for one scope.
struct RunForm
{
    explicit RunForm (bool avx) { allowAvxGrainRuns (avx); }
    // Goes back to AVX allowed and not to the setting found on entry, so these objects must not be
    // nested: the inner one would lift an outer SSE2 choice.
    ~RunForm() { allowAvxGrainRuns (true); }
};

// The fast paths must give the same bits as the reference loop, for every
// kernel and window mode, near the edges of the source and in any chunking;
// with two channels the same loops serve grains that carry no flag.
// Returns the number of renders compared.
int compareFastPathsWithReference (const core::SourceLevels& source, const std::vector<float>& hann)
{
    // The order matters: the test mode >= Sine below turns the ripple on for the last three.
    enum Mode
    {
        Plain,
        Knee,
        TwoKnees,
        Sine,
        Drift,
        Stepped
    };
    struct Kind
    {
        float pitch;
        Kernel kernel;
    };
    // Each ratio comes with the kernel startGrain must pick for it at equal rates: whole ratios of
    // 0, 1 and 2 take the fixed cubic, fractional ones the sinc, and 100 the general cubic.
    const Kind kinds[] { { 1.0f, Kernel::FixedCubic }, { 2.0f, Kernel::FixedCubic }, { 1.37f, Kernel::Sinc },
                         { 0.61f, Kernel::Sinc },      { 100.0f, Kernel::Cubic },    { 0.0f, Kernel::FixedCubic } };
    const double starts[] { 0.0, 30.0, 6000.0, 19990.0 };
    // Sizes of 1 and 7 break runs up into short pieces, while 4096 is longer than the buffer and
    // so renders everything in one call.
    const int chunks[] { 1, 7, 64, 4096 };
    const bool stereo = source.levels[0]->getNumChannels() == 2;

    int checked = 0;
    for (const auto& kind : kinds)
        for (Mode mode : { Plain, Knee, TwoKnees, Sine, Drift, Stepped })
            for (bool reverse : { false, true })
                for (double startAt : starts)
                {
                    Params p;
                    p.windowTable = hann.data();
                    p.pitchRatio = kind.pitch;
                    p.reverse = reverse;
                    p.amplitude = 0.8f;
                    p.pan = 0.3f;
                    p.startFraction = startAt == 30.0 ? 0.4f : -1.0f;
                    p.sourceOffset = reverse ? 0.21f : 0.0f; // as a Note-mode grain takes its mean off
                    if (mode == Knee || mode == TwoKnees)
                    {
                        p.kneeX = 0.2f;
                        p.kneeY = 0.6f;
                    }
                    if (mode == TwoKnees)
                    {
                        p.attackKneeX = 0.05f;
                        p.attackKneeY = 0.4f;
                    }
                    if (mode >= Sine)
                    {
                        p.ripple = true;
                        p.rippleDepth = 0.4f;
                        p.rippleOffset = 0.9f;
                        p.ripplePhase = 0.3;
                        p.ripplePhaseStep = 0.031;
                        p.rippleDrift = mode == Drift;
                        p.noisePosition = 3.7;
                        p.noiseStep = 0.013;
                        p.noiseSeed = 77;
                        p.rippleSteps = mode == Stepped ? 6 : 0;
                        p.stepFadeIn = p.stepFadeOut = 9;
                    }
                    core::SourceLevels levels = source;
                    // The source is copied above so that the level count can be set for each kind
                    // without touching the caller's. Only the ratio of 100 gets six levels.
                    levels.count = kind.pitch > 50.0f ? 6 : 2;

                    Grain reference;
                    startGrain (reference, levels, 48000.0, 48000.0, startAt * 4.0, 3000, p);
                    EXPECT_TRUE (reference.active);
                    // If the choice of kernel ever changed, the bit comparison could still pass
                    // while testing another path than the one listed. This check makes that
                    // visible.
                    EXPECT_EQ (reference.interpolation, kind.kernel);
                    if (stereo)
                        EXPECT_FALSE (reference.monoFastPath || reference.kneeFastPath || reference.rippleFastPath);
                    else
                        EXPECT_TRUE (reference.monoFastPath || reference.kneeFastPath || reference.rippleFastPath);
                    std::vector<float> refL (4000, 0.0f), refR (4000, 0.0f);
                    // Only the copy is rendered. The grain named reference stays at its starting
                    // state and is the template for each chunk size below.
                    Grain copy = reference;
                    const int refEnd = renderGrainReference (copy, refL.data(), refR.data(), 4000);

                    for (int chunk : chunks)
                    {
                        SCOPED_TRACE (::testing::Message()
                                      << "pitch " << kind.pitch << " mode " << mode << " reverse " << reverse
                                      << " start " << startAt << " chunk " << chunk << " stereo " << stereo);
                        Grain fast = reference;
                        std::vector<float> l (4000, 0.0f), r (4000, 0.0f);
                        // Stays -1 if no call reports an end, which cannot match an end index from
                        // the reference loop.
                        int end = -1;
                        for (int at = 0; at < 4000 && fast.active; at += chunk)
                        {
                            const int n = std::min (chunk, 4000 - at);
                            const int result = renderGrain (fast, l.data() + at, r.data() + at, n);
                            // Turns the index within the chunk into one within the whole buffer:
                            // an end at sample 2999 with chunks of 64 comes in the call at 2944
                            // with result 55, and 2944 + 55 = 2999.
                            if (result < n)
                                end = at + result;
                        }
                        EXPECT_EQ (end, refEnd);
                        EXPECT_TRUE (sameBits (l, refL));
                        EXPECT_TRUE (sameBits (r, refR));
                        EXPECT_TRUE (sameState (fast, copy));
                        ++checked;
                    }

                    // one sample at a time, mixed with runs (a two-channel
                    // grain takes the reference step one sample at a time)
                    Grain single = reference;
                    std::vector<float> l (4000, 0.0f), r (4000, 0.0f);
                    for (int i = 0; i < 4000 && single.active; ++i)
                    {
                        // Of every 97 samples the first 50 go through renderSample and the other
                        // 47 through runs of length one, so the state is handed back and forth
                        // between the two.
                        if (i % 97 < 50)
                            single.renderSample (l[(size_t) i], r[(size_t) i]);
                        else
                            renderGrain (single, l.data() + i, r.data() + i, 1);
                    }
                    // A one-channel grain that has only the ripple flag is stepped like the
                    // others, but its result is not compared here.
                    if (reference.monoFastPath || reference.kneeFastPath || stereo)
                    {
                        EXPECT_TRUE (sameBits (l, refL));
                        EXPECT_TRUE (sameState (single, copy));
                    }
                }
    return checked;
}

TEST_F (Playback, FastPathsMatchTheReferenceBitForBit)
{
    for (bool avx : { true, false })
    {
        SCOPED_TRACE (avx ? "AVX allowed" : "SSE2 forced");
        RunForm form (avx);
        // Six kinds, six modes, two directions, four starts and four chunk sizes make 1152
        // renders. The count guards against a loop that silently skips cases.
        EXPECT_EQ (compareFastPathsWithReference (mono.levels, hann), 6 * 6 * 2 * 4 * 4);
    }
}

// A grain takes its source offset off every read on every path: on a
// constant source the offset that equals it leaves nothing to hear (once the
// anti-alias filter of a fast cubic read has risen from its zero state).
TEST_F (Playback, SourceOffsetComesOffEveryRead)
{
    // 0.375 is 3/8 and exact in binary, so taking off the offset adds no rounding of its own.
    juce::AudioBuffer<float> flat[2] { juce::AudioBuffer<float> (1, 20000), juce::AudioBuffer<float> (2, 20000) };
    for (auto& b : flat)
        for (int c = 0; c < b.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.375f, b.getNumSamples());
    for (bool avx : { true, false })
        for (auto& b : flat)
            for (float pitch : { 1.0f, 1.37f, 0.61f, 3.0f })
                for (int mode = 0; mode < 3; ++mode)
                    for (bool reference : { false, true })
                    {
                        SCOPED_TRACE (::testing::Message()
                                      << "avx " << avx << " channels " << b.getNumChannels() << " pitch " << pitch
                                      << " mode " << mode << " reference " << reference);
                        RunForm form (avx);
                        core::SourceLevels levels;
                        levels.levels[0] = &b;
                        levels.count = 1;
                        Params p;
                        p.windowTable = hann.data();
                        p.pitchRatio = pitch;
                        p.sourceOffset = 0.375f;
                        // Mode 0 is a plain grain, mode 1 has a knee in its window and mode 2 a
                        // ripple.
                        p.kneeX = mode == 1 ? 0.2f : -1.0f;
                        p.kneeY = 0.6f;
                        p.ripple = mode == 2;
                        p.rippleDepth = 0.4f;
                        p.ripplePhaseStep = 0.031;
                        Grain g;
                        startGrain (g, levels, 48000.0, 48000.0, 100.0, 150, p);
                        ASSERT_TRUE (g.active);
                        std::vector<float> l (200, 0.0f), r (200, 0.0f);
                        if (reference)
                            renderGrainReference (g, l.data(), r.data(), 200);
                        else
                            renderGrain (g, l.data(), r.data(), 200);
                        float largest = 0.0f;
                        // The first 40 samples are left out to give the filter time to settle. The
                        // grain is 150 samples long in a buffer of 200, so its end and the silence
                        // after it are covered too.
                        for (size_t i = 40; i < l.size(); ++i)
                            largest = std::max ({ largest, std::abs (l[i]), std::abs (r[i]) });
                        // Not compared with exact zero, because interpolation weights rounded to
                        // float need not add up to exactly 1.
                        EXPECT_LT (largest, 1e-6f);
                    }
}

// Runs the full set of cases on two channels, where the helper expects all three fast-path flags
// to be off. Its one-sample comparison also takes in the ripple modes here, which it leaves out
// for one channel.
TEST_F (Playback, StereoFastPathsMatchTheReferenceBitForBit)
{
    for (bool avx : { true, false })
    {
        SCOPED_TRACE (avx ? "AVX allowed" : "SSE2 forced");
        RunForm form (avx);
        EXPECT_EQ (compareFastPathsWithReference (stereo.levels, hann), 6 * 6 * 2 * 4 * 4);
    }
}

// Grains that no fast path may take (looping, gliding, with vibrato, an
// analytic window or a delayed fade) still render by the reference alone.
TEST_F (Playback, StereoGrainsOutsideTheFlagRulesKeepTheReferenceLoop)
{
    // Each entry changes a plain table-window grain just before startGrain sees it. The lambdas
    // capture nothing, so they convert to plain function pointers.
    struct Case
    {
        const char* name;
        void (*set) (Params&);
    };
    const Case cases[] {
        { "loop", [] (Params& p) { p.loop = true; } },
        { "glide", [] (Params& p) { p.glideRatio = 1.5f; } },
        { "vibrato",
          [] (Params& p)
          {
              p.ringDepth = 0.05f;
              p.ringPhaseStep = 0.01f;
          } },
        { "analytic window", [] (Params& p) { p.windowTable = nullptr; } },
        { "delayed fade",
          [] (Params& p)
          {
              p.fadeStart = 100;
              p.fadeLength = 300;
          } },
        { "knee and ripple",
          [] (Params& p)
          {
              p.kneeX = 0.2f;
              p.kneeY = 0.6f;
              p.ripple = true;
              p.rippleDepth = 0.3f;
          } },
    };
    for (const auto& c : cases)
        for (float pitch : { 1.0f, 1.37f })
        {
            SCOPED_TRACE (c.name);
            Params p;
            p.windowTable = hann.data();
            p.pitchRatio = pitch;
            c.set (p);
            Grain reference;
            startGrain (reference, stereo.levels, 48000.0, 48000.0, 5000.0, 2000, p);
            ASSERT_TRUE (reference.active);
            Grain copy = reference;
            std::vector<float> refL (2100, 0.0f), refR (2100, 0.0f), l (2100, 0.0f), r (2100, 0.0f);
            renderGrainReference (copy, refL.data(), refR.data(), 2100);
            // Seven blocks of 300 cover 2100 samples against one reference call, so state lost at
            // a block border would show. A length of 2000 puts the end inside the last block.
            for (int at = 0; at < 2100; at += 300)
                renderGrain (reference, l.data() + at, r.data() + at, 300);
            EXPECT_TRUE (sameBits (l, refL));
            EXPECT_TRUE (sameBits (r, refR));
        }
}

// Ages past 2^24 are not all whole floats: the window phase must still
// take the float of each age as the reference does.
TEST_F (Playback, AgesBeyondFloatPrecisionMatchTheReference)
{
    for (bool avx : { true, false })
        for (float pitch : { 1.0f, 1.37f })
        {
            RunForm form (avx);
            Params p;
            p.windowTable = hann.data();
            p.pitchRatio = pitch;
            Grain reference;
            startGrain (reference, mono.levels, 48000.0, 48000.0, 2000.0, 4000, p);
            ASSERT_TRUE (reference.active);
            // The 600 samples cross 2^28 after the first 37. Below that age neighbouring floats
            // are 16 apart and above it 32, so long stretches of ages round to the same float and
            // the rounding step itself changes on the way.
            reference.length = (1 << 28) + 2000;
            reference.age = (1 << 28) - 37;
            // Has to follow the new length, since startGrain worked with 4000. Otherwise the
            // window phase would not reach 1 at the last sample.
            reference.phaseStep = 1.0f / (float) (reference.length - 1);
            // Taken before the reference is rendered, because this test advances the original
            // grain itself.
            Grain fast = reference;
            std::vector<float> refL (600, 0.0f), refR (600, 0.0f), l (600, 0.0f), r (600, 0.0f);
            renderGrainReference (reference, refL.data(), refR.data(), 600);
            renderGrain (fast, l.data(), r.data(), 600);
            EXPECT_TRUE (sameBits (l, refL)) << avx << " " << pitch;
            EXPECT_TRUE (sameBits (r, refR)) << avx << " " << pitch;
            EXPECT_TRUE (sameState (fast, reference));
        }
}

TEST (GrainRuns, AvxIsChosenOnlyWhereTheCpuHasIt)
{
    __builtin_cpu_init();
    EXPECT_EQ (cpuSupportsAvx(), __builtin_cpu_supports ("avx") != 0);
    allowAvxGrainRuns (false);
    EXPECT_FALSE (avxGrainRunsActive());
    // Leaves AVX allowed for the tests that follow. Allowing does not force it: on a CPU without
    // AVX the SSE2 form stays active, and the AVX passes of the other tests then repeat the SSE2
    // ones.
    allowAvxGrainRuns (true);
    EXPECT_EQ (avxGrainRunsActive(), cpuSupportsAvx());
}

// Each run read against the scalar kernels, in both forms, for every run
// length around the vector widths and the block size, forward and backward.
TEST (GrainRuns, ReadsMatchTheScalarKernelsInBothForms)
{
    test::SyntheticSource source (2, 4000, 1);
    const float* first = source.levels.levels[0]->getReadPointer (0);
    const float* second = source.levels.levels[0]->getReadPointer (1);
    // Points at one block inside the sinc table. The scalar kernel and the run share it, so the
    // choice of block does not affect the comparison.
    const float* block = getSincTable() + 7 * kSincBlockFloats;
    const float weights[4] { -0.06f, 0.87f, 0.23f, -0.04f };

    for (bool avx : { true, false })
        for (bool two : { false, true })
            for (double step : { 1.37, -0.61, 0.0, 1.0 / 3.0 })
                for (int32_t n = 0; n <= 67; ++n)
                {
                    SCOPED_TRACE (::testing::Message()
                                  << "avx " << avx << " channels " << (two ? 2 : 1) << " step " << step << " n " << n);
                    RunForm form (avx);
                    GrainRunSource s;
                    s.first = first;
                    s.second = two ? second : nullptr;
                    s.channelGain = two ? 0.5f : 1.0f;
                    // The long fraction makes the narrowing from double to float round. At the
                    // largest step 67 reads move on by about 92 samples, which stays well inside
                    // the 4000.
                    const double start = 1500.123456789;

                    // Builds the expected output one read at a time. The position grows by
                    // repeated addition and not as start + k * step, because the two round
                    // differently and the runs are compared exactly.
                    auto scalar = [&] (auto read)
                    {
                        std::vector<float> out ((size_t) n);
                        double p = start;
                        for (auto& v : out)
                        {
                            float t;
                            const int i = (int) p;
                            // The whole part comes off in double before narrowing to float.
                            // Narrowing the position first would lose most of the fraction at
                            // 1500.
                            t = (float) (p - (double) i);
                            const float a = read (first, i, t);
                            // Adding to 0.0f is not idle: it turns a first read of -0.0 into +0.0,
                            // as a sum that starts from zero does, and the comparison is by bits.
                            v = two ? ((0.0f + a) + read (second, i, t)) * 0.5f : a;
                            p += step;
                        }
                        return out;
                    };
                    const auto sinc = scalar ([&] (const float* d, int i, float t)
                                              { return sincInterpolate24 (block, d + i - kSincCentreTap, t); });
                    const auto cubic = scalar ([&] (const float* d, int i, float t)
                                               { return cubicInterpolate (d[i - 1], d[i], d[i + 1], d[i + 2], t); });

                    // One extra element holds 99 as a marker, so a vector write past the end of
                    // the run is caught.
                    std::vector<float> out ((size_t) n + 1, 99.0f);
                    double p = start;
                    readSincRun (block, s, p, step, n, out.data());
                    if (n > 0)
                        EXPECT_EQ (std::memcmp (out.data(), sinc.data(), (size_t) n * 4), 0);
                    EXPECT_EQ (out[(size_t) n], 99.0f);
                    // Adds the step n times so that it rounds as the run must. With a step of 1/3
                    // a single multiplication could give a slightly different position.
                    double expected = start;
                    for (int32_t k = 0; k < n; ++k)
                        expected += step;
                    EXPECT_EQ (p, expected);

                    p = start;
                    readCubicRun (s, p, step, n, out.data());
                    if (n > 0)
                        EXPECT_EQ (std::memcmp (out.data(), cubic.data(), (size_t) n * 4), 0);
                    EXPECT_EQ (p, expected);

                    // with the anti-alias filter running over the reads
                    float state = 0.25f, expectedState = 0.25f;
                    std::vector<float> filtered = cubic;
                    // One-pole smoothing in which each output is also the next state. From 0.25, a
                    // read of 0.75 would give 0.25 + 0.5 * 0.3 = 0.4.
                    for (auto& v : filtered)
                        v = expectedState = expectedState + (v - expectedState) * 0.3f;
                    p = start;
                    // The state is passed by address and must come back as the last filtered
                    // value, or unchanged at 0.25 when n is 0, so that the next run continues
                    // without a jump.
                    readCubicRun (s, p, step, n, out.data(), &state, 0.3f);
                    if (n > 0)
                        EXPECT_EQ (std::memcmp (out.data(), filtered.data(), (size_t) n * 4), 0);
                    EXPECT_EQ (state, expectedState);
                    EXPECT_EQ (p, expected);

                    // The fixed cubic moves by whole samples, so the steps are mapped to
                    // directions: 1.37 becomes 1, -0.61 becomes -1, and 0 and 1/3 become 0.
                    const int32_t indexStep = step > 1.0 ? 1 : (step < 0.0 ? -1 : 0);
                    int32_t index = 1500;
                    readFixedCubicRun (s, weights, index, indexStep, n, out.data());
                    EXPECT_EQ (index, 1500 + n * indexStep);
                    for (int32_t k = 0; k < n; ++k)
                    {
                        auto fixed = [&] (const float* d)
                        {
                            // The four taps begin one sample before the index: for k = 2 going
                            // backward they are 1497 to 1500.
                            const float* q = d + 1500 + k * indexStep - 1;
                            return applyCubicWeights (weights, q[0], q[1], q[2], q[3]);
                        };
                        const float a = fixed (first);
                        const float v = two ? ((0.0f + a) + fixed (second)) * 0.5f : a;
                        EXPECT_EQ (std::memcmp (&out[(size_t) k], &v, 4), 0) << k;
                    }
                }
}

// A grain stepped one sample at a time (as while grain fades run, or at the
// stat events inside a span) must give the bits of the same grain rendered in
// runs and by the reference loop, in both run forms: every kernel, reverse,
// pitch extremes, knee windows, one and two channels, up to the span ends,
// and through a source sample that is not a number.
TEST_F (Playback, OneSampleStepsMatchTheRunsBitForBit)
{
    struct Case
    {
        float pitch;
        Kernel kernel;
        bool reverse;
        bool knee;
        int channels;
        double start;
    };
    const Case cases[] {
        { 1.0f, Kernel::FixedCubic, false, false, 1, 200.0 },    { 1.0f, Kernel::FixedCubic, true, true, 2, 19000.0 },
        { 2.0f, Kernel::FixedCubic, true, false, 1, 8000.0 },    { 1.37f, Kernel::Sinc, false, true, 1, 60.0 },
        { 0.61f, Kernel::Sinc, true, false, 2, 1200.0 },         { 0.0f, Kernel::FixedCubic, false, false, 1, 500.0 },
        { 100.0f, Kernel::Cubic, false, false, 1, 40.0 },        { 100.0f, Kernel::Cubic, true, true, 2, 60000.0 },
        { 1.0f / 64.0f, Kernel::Sinc, false, false, 1, 1000.0 },
    };
    for (const auto& c : cases)
        for (bool avx : { true, false })
        {
            SCOPED_TRACE (::testing::Message() << "pitch " << c.pitch << " reverse " << c.reverse << " knee " << c.knee
                                               << " channels " << c.channels << " avx " << avx);
            RunForm form (avx);
            // Made anew for each pass, because a sample in it is overwritten below and must not
            // carry over into the next one.
            test::SyntheticSource source (c.channels, 20000);
            Params p;
            p.windowTable = hann.data();
            p.pitchRatio = c.pitch;
            p.reverse = c.reverse;
            p.amplitude = 0.7f;
            p.pan = -0.4f;
            p.startFraction = 0.37f;
            if (c.knee)
            {
                p.kneeX = 0.3f;
                p.kneeY = 0.7f;
            }
            Grain start;
            startGrain (start, source.levels, 48000.0, 48000.0, c.start, 2500, p);
            ASSERT_TRUE (start.active);
            EXPECT_EQ (start.interpolation, c.kernel);
            // a broken sample on the grain's path, in the level it reads
            for (int level = 0; level < 6; ++level)
                if (source.levels.levels[level]->getReadPointer (0) == start.channels[0])
                {
                    // Nine samples ahead in the direction of travel lets the grain sound normally
                    // before it meets the NaN. A grain with step 0 never gets there, so it takes
                    // the next sample, which is among its cubic taps from i - 1 to i + 2.
                    const int ahead = start.step > 0.0 ? 9 : (start.step < 0.0 ? -9 : 1);
                    source.levels.levels[level]->setSample (0, (int) start.position + ahead,
                                                            std::numeric_limits<float>::quiet_NaN());
                }

            // Three copies of one starting state, so a difference can only come from the way they
            // are rendered.
            Grain reference = start, run = start, single = start;
            std::vector<float> refL (3000, 0.0f), refR (3000, 0.0f), runL (3000, 0.0f), runR (3000, 0.0f),
                oneL (3000, 0.0f), oneR (3000, 0.0f);
            const int refEnd = renderGrainReference (reference, refL.data(), refR.data(), 3000);
            EXPECT_EQ (renderGrain (run, runL.data(), runR.data(), 3000), refEnd);
            for (int i = 0; i < 3000 && single.active; ++i)
                single.renderSample (oneL[(size_t) i], oneR[(size_t) i]);
            // Makes sure the broken sample really reached the output. Without this the comparisons
            // below could pass without having tested it.
            EXPECT_TRUE (std::any_of (oneL.begin(), oneL.end(), [] (float v) { return std::isnan (v); }));
            EXPECT_TRUE (sameBits (oneL, refL));
            EXPECT_TRUE (sameBits (oneR, refR));
            EXPECT_TRUE (sameBits (runL, refL));
            EXPECT_TRUE (sameBits (runR, refR));
            EXPECT_TRUE (sameState (single, reference));
            EXPECT_TRUE (sameState (run, reference));
        }
}

// A fixed run of a mixed cloud over a synthetic source: the output must stay
// the same bit for bit, whatever the render code turns into.
TEST_F (Playback, CloudRenderIsBitStable)
{
    for (bool avx : { true, false })
    {
        SCOPED_TRACE (avx ? "AVX allowed" : "SSE2 forced");
        RunForm form (avx);
        renderCloudAndCheckHash();
    }
}

// Starts three random grains per block in a shared pool, mixes them, and hashes the result. The
// sequence of random draws is part of the expected hash: a draw added, removed or moved changes
// the parameters of the grains after it.
void Playback::renderCloudAndCheckHash()
{
    // 64 slots are enough: a grain of at most 3000 samples lives for no more than 12 blocks of
    // 256, so with three started per block at most 36 are active together.
    std::vector<Grain> pool (64);
    std::vector<float> l (256 * 188, 0.0f), r (256 * 188, 0.0f);
    XorShift128Plus rng;
    rng.seed (1234);
    for (int at = 0; at < 256 * 188; at += 256)
    {
        for (int k = 0; k < 3; ++k)
        {
            Grain* g = findFreeGrain (pool.data(), (int) pool.size());
            ASSERT_NE (g, nullptr);
            Params p;
            const float pick = rng.nextFloat();
            p.windowTable = rng.nextFloat() < 0.7f ? hann.data() : nullptr;
            p.windowShape = (int) (rng.nextFloat() * 9.0f);
            // The range draw happens only when pick is 0.5 or more, so the number of values taken
            // from the generator differs from grain to grain.
            p.pitchRatio = pick < 0.3f ? 1.0f : (pick < 0.5f ? 2.0f : rng.nextFloatInRange (0.3f, 5.0f));
            p.reverse = rng.nextFloat() < 0.3f;
            p.pan = rng.nextFloatInRange (-1.0f, 1.0f);
            p.amplitude = rng.nextFloatInRange (0.2f, 1.0f);
            p.loop = rng.nextFloat() < 0.1f;
            p.glideRatio = rng.nextFloat() < 0.1f ? 1.5f : 0.0f;
            if (rng.nextFloat() < 0.1f)
            {
                p.ringDepth = 0.05f;
                p.ringPhaseStep = 0.002f;
                p.ringDecay = 0.5f;
            }
            if (rng.nextFloat() < 0.2f)
            {
                p.ripple = true;
                p.rippleDepth = 0.5f;
                p.ripplePhaseStep = 0.02;
                p.rippleDrift = rng.nextFloat() < 0.5f;
                p.noiseStep = 0.003;
            }
            if (rng.nextFloat() < 0.2f)
                p.attackSamples = 40;
            const auto& source = rng.nextFloat() < 0.5f ? mono.levels : stereo.levels;
            startGrain (*g, source, 44100.0, 48000.0, rng.nextFloatInRange (0.0f, 21000.0f),
                        (int) rng.nextFloatInRange (50.0f, 3000.0f), p);
        }
        // The grains add into the same block, one after the other. Float sums depend on their
        // order, so the order of the pool also enters the hash. Slots that are not active add
        // nothing.
        for (auto& g : pool)
            renderGrain (g, l.data() + at, r.data() + at, 256);
    }
    float peak = 0.0f;
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << i;
        peak = std::max ({ peak, std::abs (l[i]), std::abs (r[i]) });
    }
    // The peak must lie between 0.5 and 20, which rules out a nearly silent or runaway mix and
    // gives a clearer message than a wrong hash.
    EXPECT_GT (peak, 0.5f);
    EXPECT_LT (peak, 20.0f);

    // Each sample is folded in by an exclusive or followed by a multiplication that wraps modulo
    // 2^64, left before right. Swapped samples or swapped channels therefore change the result as
    // well.
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < l.size(); ++i)
        for (float v : { l[i], r[i] })
        {
            // Copying the bits keeps differences that a comparison of values would miss, such as
            // the sign of a zero.
            uint32_t bits;
            std::memcpy (&bits, &v, 4);
            hash = (hash ^ bits) * 1099511628211ull;
        }
    // On failure the computed hash is printed in hex, in the same form as the constant, so the two
    // can be compared directly.
    EXPECT_EQ (hash, 0xef0a49d6e4918f87ull) << std::hex << hash;
}

TEST_F (Playback, RenderingAllocatesNothing)
{
    Params p;
    p.windowTable = hann.data();
    p.pitchRatio = 1.3f;
    Grain a, b;
    startGrain (a, mono.levels, 48000.0, 48000.0, 1000.0, 2000, p);
    startGrain (b, stereo.levels, 48000.0, 48000.0, 1000.0, 2000, p);
    std::vector<float> l (512), r (512);
    // Created after the grains and buffers, so their own allocations are not counted.
    vesmar::test::AllocationCounter allocations;
    renderGrain (a, l.data(), r.data(), 512);
    renderGrain (b, l.data(), r.data(), 512);
    // After 512 of its 2000 samples the grain is still active, so this is a real step and not the
    // early return of an ended grain.
    a.renderSample (l[0], r[0]);
    EXPECT_EQ (allocations.count(), 0u);
}
} // namespace
} // namespace granular
