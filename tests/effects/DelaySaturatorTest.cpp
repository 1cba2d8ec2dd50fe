#include "dsp/DspPrimitives.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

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
