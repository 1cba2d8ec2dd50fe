/*
 * Drives a pitch shifter with two read heads one sample at a time and reads its fields directly,
 * because head delays, the tracked period and the analysis state are hard to judge from the
 * output. Where sound is run, prepare fixes the sizes for the sample rate first, setTarget opens
 * the effect, and process then advances it. Sines supply a known period and silence must leave the
 * analysis asleep. The hysteresis and the shift change are also tested by calling acceptCandidate
 * and setShift directly.
 */
#include "effects/ShimmerShifter.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using granular::fx::ShimmerShifter;

namespace
{
// Runs a sine through the shifter and returns how many evaluations ended.
int runTone (ShimmerShifter& s, double periodSamples, int samples, long& clock)
{
    int evaluations = 0;
    // The clock belongs to the caller and keeps counting between calls, so a run of one-sample
    // calls still forms one unbroken sine.
    for (int i = 0; i < samples; ++i, ++clock)
    {
        const float x = 0.4f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * clock / periodSamples));
        const int before = s.state;
        s.process (x, x);
        // An evaluation ends inside a process call, so the state has to be read on both sides of
        // that call to catch the fall from 1 to 0.
        if (before == 1 && s.state == 0)
            ++evaluations;
    }
    return evaluations;
}
} // namespace

TEST (ShimmerShifter, SizesAcrossRates)
{
    struct Case
    {
        double fs;
        int N, D, window, minLag, maxLag, interval;
    };
    // The analysis runs near 12 kHz: 48000 / 4 and 192000 / 16 both give 12000. The window is 40
    // ms at that reduced rate (480), the interval 20 ms at the full rate (960 at 48 kHz). In
    // full-rate samples the lags cover about 0.35 N to 0.65 N: 257 * 4 = 1028 to 479 * 4 = 1916
    // for N = 2942.
    const Case cases[] = {
        { 44100.0, 2703, 4, 441, 236, 440, 882 },
        { 48000.0, 2942, 4, 480, 257, 479, 960 },
        { 96000.0, 5885, 8, 480, 257, 479, 1920 },
        { 192000.0, 11770, 16, 480, 257, 479, 3840 },
    };
    auto s = std::make_unique<ShimmerShifter>();
    EXPECT_EQ (s->shiftIndex, 2);
    EXPECT_EQ (s->ratio, 2.0);
    for (const auto& c : cases)
    {
        // One object goes through all the rates, so prepare must replace the sizes, period and
        // head positions left by the rate before.
        s->prepare (c.fs);
        EXPECT_EQ (s->N, c.N) << c.fs;
        EXPECT_EQ (s->decimation, c.D) << c.fs;
        EXPECT_EQ (s->window, c.window) << c.fs;
        EXPECT_EQ (s->minLag, c.minLag) << c.fs;
        EXPECT_EQ (s->maxLag, c.maxLag) << c.fs;
        EXPECT_EQ (s->interval, c.interval) << c.fs;
        EXPECT_EQ (s->period, c.N / 2.0);
        EXPECT_GE (s->ringLength, 1.4 * c.N + 2) << "the longest span fits the ring";
        EXPECT_EQ (s->headA.phase, 0.0);
        EXPECT_EQ (s->headB.phase, s->headA.length / 2.0);
        EXPECT_EQ (s->headA.base, c.N + 1.0);
    }
}

TEST (ShimmerShifter, OctaveUpDoublesTheFrequencyAndHeadsStayInsideTheRing)
{
    struct Case
    {
        int shift;
        double ratio;
    };
    // In semitones the four settings are -12, +7, +12 and +19.
    const Case cases[] = { { 0, 0.5 }, { 1, std::exp2 (7.0 / 12.0) }, { 2, 2.0 }, { 3, std::exp2 (19.0 / 12.0) } };
    for (const auto& c : cases)
    {
        auto s = std::make_unique<ShimmerShifter>();
        s->prepare (48000.0);
        s->setShift (c.shift);
        s->setTarget (1.0f);
        s->reset();
        const double hz = 300.0;
        int crossings = 0;
        float previous = 0.0f;
        double longest = 0.0;
        const int n = 96000;
        for (int i = 0; i < n; ++i)
        {
            const float x = 0.3f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * hz * i / 48000.0));
            s->process (x, x);
            longest = std::max ({ longest, s->headDelay (s->headA), s->headDelay (s->headB) });
            // The first half second is left out so that start-up does not disturb the count.
            if (i > 24000)
            {
                if ((previous < 0.0f) != (s->shiftedLeft < 0.0f))
                    ++crossings;
                previous = s->shiftedLeft;
            }
        }
        // A cycle has two sign changes and the counted stretch lasts 1.5 s, so 600 Hz gives about
        // 1800 crossings. Because previous starts at 0, the first comparison can add one crossing,
        // which is a third of a hertz and far inside the 3 % tolerance.
        const double measuredHz = crossings / 2.0 / ((n - 24000) / 48000.0);
        EXPECT_NEAR (measuredHz / hz, c.ratio, 0.03 * c.ratio) << "shift " << c.shift;
        EXPECT_LE (longest, s->ringLength - 1.0);
        if (c.shift == 2)
            EXPECT_GT (longest, s->N + 1.0) << "spans do reach past N";
    }
}

TEST (ShimmerShifter, SilenceRunsNoAnalysis)
{
    auto s = std::make_unique<ShimmerShifter>();
    s->prepare (48000.0);
    s->setTarget (1.0f);
    for (int i = 0; i < 48000; ++i)
    {
        s->process (0.0f, 0.0f);
        ASSERT_EQ (s->state, 0);
    }
    EXPECT_EQ (s->period, s->N / 2.0);
    EXPECT_FALSE (s->curveValid);
}

TEST (ShimmerShifter, PeriodFollowsAToneAfterThreeAgreeingEvaluations)
{
    auto s = std::make_unique<ShimmerShifter>();
    s->prepare (48000.0);
    s->setTarget (1.0f);
    long clock = 0;
    const double first = 0.36 * s->N;
    runTone (*s, first, 48000, clock);
    EXPECT_NEAR (s->period, first, 2.0);

    // a tone whose period lies near half the ring: the evaluations find N / 2,
    // but the period moves only on the third that agrees
    const double before = s->period;
    int evaluations = 0;
    // Single-sample calls let the loop stop on the very sample where the period moves. The limit
    // of 40 evaluations ends it if the period stays put.
    while (s->period == before && evaluations < 40)
        evaluations += runTone (*s, 0.6 * s->N, 1, clock);
    EXPECT_GE (evaluations, 3);
    EXPECT_LT (evaluations, 40);
    EXPECT_EQ (s->period, s->N / 2.0);

    // the hysteresis itself
    s->acceptCandidate (1000.0);
    s->acceptCandidate (1000.0);
    EXPECT_EQ (s->period, s->N / 2.0);
    s->acceptCandidate (s->N / 2.0 + 0.2); // agrees: the count starts again
    s->acceptCandidate (1000.0);
    s->acceptCandidate (1000.0);
    EXPECT_EQ (s->period, s->N / 2.0);
    // This is the third 1000 since the agreeing candidate. Had that one not restarted the count,
    // the period would have moved earlier.
    s->acceptCandidate (1000.0);
    EXPECT_EQ (s->period, 1000.0);
}

TEST (ShimmerShifter, FadesOutThenResetsItself)
{
    auto s = std::make_unique<ShimmerShifter>();
    s->prepare (48000.0);
    s->setTarget (1.0f);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 4800; ++i)
    {
        s->feedInput (l, r);
        s->process (0.5f, -0.2f);
    }
    EXPECT_EQ (s->amount, 1.0f);
    s->setTarget (-3.0f);
    EXPECT_EQ (s->target, 0.0f);
    // Counting starts after the fade has been requested, so it covers the fade and the reset that
    // ends it.
    vesmar::test::AllocationCounter allocations;
    for (int i = 0; i < 960; ++i)
    {
        s->feedInput (l, r);
        s->process (0.5f, -0.2f);
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (s->amount, 0.0f) << "gone within 20 ms";
    EXPECT_FALSE (s->isActive());
    // The input is still running at 0.5 and -0.2, so these zeros come from the reset and not from
    // silence.
    EXPECT_EQ (s->shiftedLeft, 0.0f);
    EXPECT_EQ (s->writeIndex, 0);
}

TEST (ShimmerShifter, ChangingTheShiftKeepsEachHeadsDelay)
{
    auto s = std::make_unique<ShimmerShifter>();
    s->prepare (48000.0);
    s->setTarget (1.0f);
    for (int i = 0; i < 5000; ++i)
        s->process (0.1f, 0.1f);
    struct Step
    {
        int from, to;
    };
    // Each step starts where the last one ended, beginning and finishing at the default index 2.
    for (const auto& step : { Step { 2, 0 }, Step { 0, 3 }, Step { 3, 1 }, Step { 1, 2 } })
    {
        ASSERT_EQ (s->shiftIndex, step.from);
        const double a = s->headDelay (s->headA), b = s->headDelay (s->headB);
        // The delays are taken just before the switch. If setShift changed them, the heads would
        // jump to another place in the sound.
        s->setShift (step.to);
        EXPECT_NEAR (s->headDelay (s->headA), a, 1e-6) << step.from << " -> " << step.to;
        EXPECT_NEAR (s->headDelay (s->headB), b, 1e-6);
        for (int i = 0; i < 777; ++i)
            s->process (0.1f, 0.1f);
    }
}
