#include "dsp/DspPrimitives.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

using namespace granular::fx;

TEST (DelaySaturator, LargeFeedbackSettlesNearTwoAndStaysFinite)
{
    HalfBandResampler r;
    r.prepare (2);
    int idle = 0;
    float worst = 0.0f;
    vesmar::test::AllocationCounter counter;
    for (int i = 0; i < 4096; ++i)
    {
        float v[2] = { 1000.0f, -1000.0f };
        r.process (2, idle, 1.0f, v);
        ASSERT_TRUE (std::isfinite (v[0]) && std::isfinite (v[1]));
        if (i > 256)
            worst = std::max (worst, std::abs (std::abs (v[0]) - 2.0f));
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_LT (worst, 0.01f);
}

TEST (DelaySaturator, ZeroInputStaysZero)
{
    HalfBandResampler r;
    r.prepare (1);
    int idle = 0;
    for (int i = 0; i < 256; ++i)
    {
        float v = 0.0f;
        r.process (1, idle, 0.5f, &v);
        ASSERT_EQ (v, 0.0f);
    }
}

TEST (DelaySaturator, SixtyFourSilentSamplesResetThenPassThrough)
{
    HalfBandResampler r;
    r.prepare (1);
    int idle = 0;
    for (int i = 0; i < 100; ++i)
    {
        float v = 0.8f;
        r.process (1, idle, 1.0f, &v);
    }
    EXPECT_EQ (idle, 64);
    for (int i = 0; i < 63; ++i)
    {
        float v = 0.0f;
        r.process (1, idle, 0.0f, &v);
    }
    EXPECT_EQ (idle, 1);
    EXPECT_NE (r.delayState[0], 0.0f);
    float v = 0.0f;
    r.process (1, idle, 0.0f, &v);
    EXPECT_EQ (idle, 0);
    EXPECT_EQ (r.delayState[0], 0.0f);
    float w = 0.3f;
    r.process (1, idle, 0.0f, &w);
    EXPECT_EQ (w, 0.3f);
}

// The first two channels run side by side and any further one alone: each
// channel must come out as a one-channel saturator fed the same samples, and
// a channel left out for a while (a mono stretch) must resume where it was.
TEST (DelaySaturator, EachChannelRunsAsItsOwnSaturator)
{
    HalfBandResampler three;
    three.prepare (3);
    HalfBandResampler single[3];
    int idle = 0, singleIdle[3] = {};
    for (auto& r : single)
        r.prepare (1);
    for (int i = 0; i < 3000; ++i)
    {
        const float inputs[3] = { 1.5f * (float) std::sin (0.031 * i) + (i % 97 == 0 ? 3.0f : 0.0f),
                                  0.7f * (float) std::sin (0.17 * i), 2.5f * (float) std::sin (0.013 * i) };
        const int channels = i >= 1000 && i < 1500 ? 1 : 3;
        float v[3] = { inputs[0], inputs[1], inputs[2] };
        three.process (channels, idle, 0.9f, v);
        for (int c = 0; c < channels; ++c)
        {
            float w = inputs[c];
            single[c].process (1, singleIdle[c], 0.9f, &w);
            ASSERT_EQ (v[c], w) << "channel " << c << " at " << i;
        }
    }
}

// A run of samples must come out of processRun exactly as sample by sample
// out of process: through silent stretches short and long enough to clear the
// unit, at extreme and non-finite inputs, in runs of every length.
TEST (DelaySaturator, RunMatchesSampleBySample)
{
    struct Case
    {
        const char* name;
        int channels;
        int runLength;
        float level;
    };
    const Case cases[] = {
        { "stereo, long runs", 2, 200, 1.5f },         { "stereo, single samples", 2, 1, 0.8f },
        { "stereo, odd runs", 2, 37, 30.0f },          { "mono, one full run", 1, 64, 2.0f },
        { "mono, runs past a full one", 1, 65, 0.3f }, { "stereo, tiny levels", 2, 128, 1.0e-7f },
    };
    const auto inputOf = [] (const Case& c, int i, int channel)
    {
        if (i == 700)
            return channel == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        if (i == 701)
            return -std::numeric_limits<float>::infinity();
        if (i == 900)
            return 3.0e38f;
        return c.level * (float) std::sin (0.013 * i * (channel + 1) + 0.4 * channel) + (i % 97 == 0 ? 2.0f : 0.0f);
    };
    const auto gainOf = [] (int i)
    {
        if ((i >= 300 && i < 340) || (i >= 1200 && i < 1400) || i == 1500)
            return 0.0f; // a short gap, one that clears the unit, and one silent sample
        return 0.9f;
    };
    for (const auto& c : cases)
    {
        HalfBandResampler run, single;
        run.prepare (2);
        single.prepare (2);
        int runIdle = 0, singleIdle = 0;
        vesmar::test::AllocationCounter counter;
        for (int start = 0; start < 2000; start += c.runLength)
        {
            const int count = std::min (c.runLength, 2000 - start);
            float pairs[2 * 200], gains[200];
            for (int i = 0; i < count; ++i)
            {
                gains[i] = gainOf (start + i);
                pairs[2 * i] = inputOf (c, start + i, 0);
                pairs[2 * i + 1] = inputOf (c, start + i, 1);
            }
            run.processRun (c.channels, runIdle, gains, pairs, count);
            for (int i = 0; i < count; ++i)
            {
                float v[2] = { inputOf (c, start + i, 0), inputOf (c, start + i, 1) };
                single.process (c.channels, singleIdle, gains[i], v);
                for (int ch = 0; ch < c.channels; ++ch)
                    ASSERT_EQ (std::memcmp (&v[ch], &pairs[2 * i + ch], sizeof (float)), 0)
                        << c.name << ": channel " << ch << " at " << start + i << " (" << v[ch] << " vs "
                        << pairs[2 * i + ch] << ")";
            }
            ASSERT_EQ (runIdle, singleIdle) << c.name;
        }
        EXPECT_EQ (counter.count(), 0u) << c.name;
    }
}

#if defined(__SSE2__)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The lane-wise saturation gives the library tanh's floats bit for bit:
// across every binade of either sign (a stride through the float bit
// patterns), at the clamp, at zeros, tiny values, infinities and NaN, and
// with denormals flushed as on the audio thread and without.
TEST (DelaySaturator, FourLanesMatchTheLibraryBitForBit)
{
    std::vector<float> inputs { 0.0f, -0.0f, 1.0e-45f, -1.0e-45f, 1.0e-38f, 20.0f, -20.0f, 19.999998f, 20.000002f,
                                3.0e38f, -3.0e38f, std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    const std::uint32_t stride = sanitized ? 4099u : 257u;
    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += stride)
    {
        float x;
        const auto pattern = (std::uint32_t) bits;
        std::memcpy (&x, &pattern, sizeof x);
        inputs.push_back (x);
    }
    while (inputs.size() % 4 != 0)
        inputs.push_back (1.0f);
    for (const bool flushed : { true, false })
    {
        const auto mode = _mm_getcsr();
        _mm_setcsr (flushed ? (mode | 0x8040u) : (mode & ~0x8040u));
        size_t differing = 0;
        // the four-lane step alone, and runs of groups (on AVX where there is one)
        std::vector<float> groups (inputs);
        saturateHalfGroups (groups.data(), (int) groups.size() / 4);
        for (size_t i = 0; i < inputs.size(); i += 4)
        {
            float lanes[4];
            std::memcpy (lanes, &inputs[i], sizeof lanes);
            saturateHalf4 (lanes);
            for (int k = 0; k < 4; ++k)
            {
                const float expected = saturateHalf (inputs[i + (size_t) k]);
                for (const float got : { lanes[k], groups[i + (size_t) k] })
                    if (std::memcmp (&expected, &got, sizeof (float)) != 0 && differing++ < 5)
                        ADD_FAILURE() << "at " << inputs[i + (size_t) k] << ": " << got << " vs " << expected
                                      << (flushed ? " (flushed)" : "");
            }
        }
        _mm_setcsr (mode);
        EXPECT_EQ (differing, 0u);
    }
}
#endif
