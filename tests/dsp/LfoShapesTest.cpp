#include "dsp/LfoShapes.h"
#include "dsp/RandomDrift.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace granular;
using namespace granular::lfo;

namespace
{
// Output at the centre of step k of n, no smoothing.
float stepCentre (int shape, int k, int n, float tilt = 0.0f)
{
    return lfoValue (shape, (k + 0.5) / n, 0.0f, 0.0f, n, 0.0f, tilt, noPreviousStep, 0.0);
}
} // namespace

TEST (LfoShapes, SteppedWaveformsHitTheirStepValues)
{
    struct Case
    {
        int shape;
        float tilt;
        float expected[4];
    };
    const Case cases[] = {
        { sine, 0.0f, { 1.0f, 0.0f, -1.0f, 0.0f } },
        { ramp, 0.0f, { -1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f } },
        { square, 0.5f, { -1.0f, -1.0f, -1.0f, 1.0f } },
    };
    for (const auto& c : cases)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ (stepCentre (c.shape, k, 4, c.tilt), c.expected[k]) << "shape " << c.shape << " step " << k;
    // the quarter-turn steps of the sine are exactly 0, not 6e-17
    EXPECT_EQ (lfoStepValue (sine, 1, 4, 0.0f), 0.0f);
    EXPECT_EQ (lfoStepValue (sine, 3, 4, 0.0f), 0.0f);
}

TEST (LfoShapes, ContinuousShapesAndTiltLimits)
{
    EXPECT_FLOAT_EQ (lfoValue (sine, 0.25, 0, 0, 1, 0, 0, noPreviousStep, 0), 1.0f);
    EXPECT_FLOAT_EQ (lfoValue (sine, 0.75, 0, 0, 1, 0, 0, noPreviousStep, 0), -1.0f);
    EXPECT_FLOAT_EQ (lfoValue (ramp, 0.0, 0, 0, 1, 0, 0, noPreviousStep, 0), -1.0f);
    EXPECT_DOUBLE_EQ (tiltBreakPoint (1.0f), 0.995);
    EXPECT_NEAR (tiltBreakPoint (-1.0f), 0.005, 1e-15);
    EXPECT_DOUBLE_EQ (tiltWarpPhase (0.3, 0.0f), 0.3);
    // the tilted triangle peaks at the break point
    EXPECT_FLOAT_EQ (lfoValue (triangle, 0.75, 0, 0, 1, 0, 0.5f, noPreviousStep, 0), 1.0f);
    // the tilted sine crosses zero at the break point
    EXPECT_NEAR (lfoValue (sine, 0.75, 0, 0, 1, 0, 0.5f, noPreviousStep, 0), 0.0f, 1e-6f);
}

TEST (LfoShapes, SmoothingGlidesFromThePreviousStep)
{
    // 4-step sine, smooth 0.5: in the first half of step 1 the output moves
    // linearly from step 0's value (1) to step 1's (0).
    EXPECT_FLOAT_EQ (lfoValue (sine, 0.25, 0, 0, 4, 0.5f, 0, noPreviousStep, 0), 1.0f);
    EXPECT_FLOAT_EQ (lfoValue (sine, 0.25 + 0.125 * 0.5, 0, 0, 4, 0.5f, 0, noPreviousStep, 0), 0.5f);
    EXPECT_FLOAT_EQ (lfoValue (sine, 0.25 + 0.125 * 1.5, 0, 0, 4, 0.5f, 0, noPreviousStep, 0), 0.0f);
    // Sample & Hold, smooth 0.25: glides over the first quarter of the cycle;
    // steps and tilt do nothing.
    EXPECT_FLOAT_EQ (lfoValue (sampleAndHold, 0.125, 0.8f, -0.2f, 8, 0.25f, 0.7f, noPreviousStep, 0), 0.3f);
    EXPECT_FLOAT_EQ (lfoValue (sampleAndHold, 0.5, 0.8f, -0.2f, 8, 0.25f, 0.7f, noPreviousStep, 0), 0.8f);
}

TEST (LfoShapes, StepCountChangeLatchesAtTheOldBoundary)
{
    core::StepLatch row;
    auto r = updateStepLatch (row, 0.3, sine, 4, 0.0f); // step 1 of 4
    EXPECT_EQ (row.step, 1);
    EXPECT_EQ (r.stepCount, 4);
    const float oldValue = row.value;

    // 3 steps from now on: nothing changes until the phase leaves step 1 of 4
    r = updateStepLatch (row, 0.45, sine, 3, 0.0f);
    EXPECT_EQ (r.stepCount, 4);
    EXPECT_EQ (row.step, 1);

    r = updateStepLatch (row, 0.5, sine, 3, 0.0f);
    EXPECT_EQ (r.stepCount, 3);
    EXPECT_EQ (row.step, 1);
    EXPECT_DOUBLE_EQ (r.gridOffset, 0.5);
    EXPECT_EQ (r.previous, oldValue);

    // smooth 0.3: held at the old value up to the old boundary, then a glide
    // over min(0.5, 0.3) of the step
    const float newValue = lfoStepValue (sine, 1, 3, 0.0f);
    auto out = [&] (double p) { return lfoValue (sine, p, 0, 0, 3, 0.3f, 0, r.previous, r.gridOffset); };
    EXPECT_FLOAT_EQ (out (0.5), oldValue);
    EXPECT_NEAR (out ((1.0 + 0.5 + 0.15) / 3.0), 0.5f * (oldValue + newValue), 1e-5f);
    EXPECT_FLOAT_EQ (out ((1.0 + 0.95) / 3.0), newValue);

    EXPECT_EQ (stepBoundaryOffset (1, 4, 1, 3), 0.5);
    EXPECT_EQ (stepBoundaryOffset (1, 4, 0, 2), 0.0); // on a boundary of the new grid
    EXPECT_EQ (stepBoundaryOffset (2, 4, 0, 3), 0.0); // beyond the current step

    // stepping off puts the row to rest
    updateStepLatch (row, 0.9, sampleAndHold, 3, 0.0f);
    EXPECT_EQ (row.step, -1);
}

TEST (LfoShapes, RatesAndHitTriggers)
{
    EXPECT_FLOAT_EQ (syncedRateHz (120.0f, 1.0f, true, 4), 2.0f);
    EXPECT_FLOAT_EQ (syncedRateHz (300.0f, 1.0f, true, 7), 40.0f);
    EXPECT_FLOAT_EQ (syncedRateHz (20.0f, 1.0f, true, 0), 1.0f / 48.0f);
    EXPECT_FLOAT_EQ (syncedRateHz (120.0f, 3.5f, false, 4), 3.5f);

    for (int every : { 1, 3, 4 })
    {
        std::int32_t counter = 0;
        for (int hit = 1; hit <= 9; ++hit)
            EXPECT_EQ (countEveryHit (counter, every), (hit - 1) % every == 0) << every << " hit " << hit;
    }
}

// A block of samples in one call leaves the LFO exactly as the same samples
// one by one: phases, held draws and every latch row, resting or stepping.
TEST (LfoShapes, BlockOfSampleStepsMatchesSampleBySample)
{
    struct Case
    {
        int shape, steps;
        double increment, stereo;
        bool stagger, heldRow;
        double start = 0.9;
    };
    const Case cases[] {
        { sine, 1, 0.013, 0.0, false, false }, // at rest: the phase-only path
        { sampleAndHold, 4, 0.21, 0.25, false, false }, // draws at many wraps
        { sine, 1, 0.013, 0.1, false, true }, // a row still held from a stepped shape
        { triangle, 4, 0.007, 0.25, false, false }, // stepping
        { square, 8, 0.011, 0.5, true, false }, // stepping with stagger rows
        { ramp, 1, std::numeric_limits<double>::quiet_NaN(), 0.0, false, false },
        // the phase the block starts from, out of range or broken
        { sine, 1, 0.013, 0.0, false, false, 3.75 },
        { sine, 1, 0.013, 0.0, false, false, -0.25 },
        { sampleAndHold, 1, 0.21, 0.0, false, false, std::numeric_limits<double>::quiet_NaN() },
    };
    for (const auto& c : cases)
    {
        auto make = [&c]
        {
            auto lfo = std::make_unique<core::LfoState>();
            lfo->generator.seed (11);
            lfo->phase = c.start;
            lfo->staggerInUse = c.stagger;
            for (int v = 1; v <= 4; ++v)
                lfo->staggerOffsets[v] = 0.1 * v;
            if (c.heldRow)
                updateLfoStepLatches (*lfo, 0.3, c.stereo, triangle, 4, 0.0f);
            return lfo;
        };
        auto one = make();
        auto block = make();
        for (int k = 0; k < 256; ++k)
            lfoSampleStep (*one, c.increment, c.stereo, c.shape, c.steps, 0.0f);
        lfoSampleSteps (*block, c.increment, 5, c.stereo, c.shape, c.steps, 0.0f);
        lfoSampleSteps (*block, c.increment, 251, c.stereo, c.shape, c.steps, 0.0f);
        EXPECT_EQ (one->phase, block->phase) << c.shape << " from " << c.start;
        EXPECT_EQ (one->held, block->held) << c.shape;
        EXPECT_EQ (one->heldPrevious, block->heldPrevious) << c.shape;
        for (int r = 0; r < 6; ++r)
        {
            EXPECT_EQ (one->latches[r].step, block->latches[r].step) << c.shape << " row " << r;
            EXPECT_EQ (one->latches[r].value, block->latches[r].value) << c.shape << " row " << r;
        }
        auto none = make();
        lfoSampleSteps (*none, c.increment, 0, c.stereo, c.shape, c.steps, 0.0f);
        EXPECT_EQ (std::memcmp (&none->phase, &c.start, sizeof (double)), 0) << "no samples from " << c.start;
    }
}

TEST (LfoShapes, SampleStepWrapsAndDrawsANewHeldValue)
{
    auto lfo = std::make_unique<core::LfoState>();
    lfo->generator.seed (7);
    lfo->held = 0.25f;
    lfoSampleStep (*lfo, 0.6, 0.0, sine, 1, 0.0f);
    EXPECT_DOUBLE_EQ (lfo->phase, 0.6);
    lfoSampleStep (*lfo, 0.6, 0.0, sine, 1, 0.0f);
    EXPECT_NEAR (lfo->phase, 0.2, 1e-12);
    EXPECT_EQ (lfo->heldPrevious, 0.25f);
    EXPECT_NE (lfo->held, 0.25f);

    lfoSampleStep (*lfo, 0.0, 0.25, sine, 4, 0.0f);
    EXPECT_EQ (lfo->latches[0].step, 0);
    EXPECT_EQ (lfo->latches[1].step, 1); // 0.2 + 0.25
    retriggerLfo (*lfo, 0.5, sampleAndHold, 0.1f);
    EXPECT_EQ (lfo->phase, 0.5);
    EXPECT_EQ (lfo->latches[0].step, -1);
    EXPECT_EQ (lfo->heldPrevious, 0.1f);
    retriggerLfo (*lfo, 1.0, sine, 0.0f);
    EXPECT_EQ (lfo->phase, 0.0);
}

// Every shape, step count, smoothing and tilt, with broken phases, held values
// and previous-step values: the output is finite and in -1..1.
TEST (LfoShapes, SweepStaysFiniteAndInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const double phases[] = { 0.0, 0.1, 0.5, 0.999999, 1.0, -0.3, 7.25, std::nan (""), 1e300 };
    const float tilts[] = { 0.0f, 0.5f, -0.5f, 0.999f, -1.0f, 5.0f, nan };
    const float smooths[] = { 0.0f, 0.01f, 0.5f, 1.0f, -1.0f, nan };
    const float helds[] = { 0.0f, 1.0f, -1.0f, 3.0f, nan, inf };
    const int steps[] = { -5, 0, 1, 2, 3, 4, 7, 32, 1000 };
    const float previous[] = { noPreviousStep, 0.5f, nan, 40.0f };
    const double offsets[] = { 0.0, 0.5, 0.9, -2.0, std::nan ("") };

    vesmar::test::AllocationCounter allocations;
    int checked = 0;
    for (int shape = -1; shape <= 6; ++shape)
        for (double p : phases)
            for (float t : tilts)
                for (float s : smooths)
                    for (int n : steps)
                        for (float h : helds)
                            for (float prev : previous)
                                for (double g : offsets)
                                {
                                    const float v = lfoValue (shape, p, h, -h, n, s, t, prev, g);
                                    ASSERT_TRUE (std::isfinite (v) && v >= -1.0f && v <= 1.0f)
                                        << shape << " " << p << " " << t << " " << s << " " << n << " " << h;
                                    ++checked;
                                }

    core::LfoState lfo;
    for (int shape = -1; shape <= 6; ++shape)
        for (int n : steps)
            for (float t : tilts)
                for (double p : phases)
                {
                    lfoSampleStep (lfo, p, 0.25, shape, n, t);
                    ASSERT_TRUE (lfo.phase >= 0.0 && lfo.phase < 1.0);
                    const float v = lfoRowValue (lfo, shape, n, 0.3f, t);
                    ASSERT_TRUE (std::isfinite (v) && v >= -1.0f && v <= 1.0f);
                }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_GT (checked, 100000);
}
