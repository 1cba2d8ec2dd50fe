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
