/*
 * Drives a looping random step generator and a smoothed random walk, both from fixed seeds so that
 * every run sees the same draws. The generator either draws a value or replays one from its loop,
 * shapes it into an output and can be stepped directly or by a phase clock. The walk picks new
 * targets as its phase wraps and moves its outputs towards them. Faster or split forms of both are
 * compared byte by byte with the plain per-sample form, which requires the same draws in the same
 * order.
 */
#include "dsp/RandomDrift.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace granular;
using namespace granular::modulation;

namespace
{
// Two modulators made with the same seed draw the same values, which the whole-against-split
// comparison relies on.
std::unique_ptr<core::RandomModulator> makeRandom (std::uint64_t seed = 11)
{
    auto r = std::make_unique<core::RandomModulator>();
    r->rng.seed (seed);
    return r;
}

// Passes raw values through unshaped: spread 0.75, no bias, no step limit.
RandomStepSettings plain (float dejaVu, int length) { return { dejaVu, length, 0.75f, 0.0f, 1.0f }; }
} // namespace

TEST (RandomModulator, DejaVuReplaysTheLoop)
{
    auto r = makeRandom();
    std::vector<float> raws;
    // The first four steps find nothing stored and have to draw. From the fifth on, each step
    // replays the value from four steps earlier.
    for (int i = 0; i < 12; ++i)
    {
        stepRandomModulator (*r, plain (1.0f, 4));
        raws.push_back (r->raw);
    }
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ (raws[(size_t) i], raws[(size_t) i - 4]);
    EXPECT_EQ (r->output, r->raw); // unshaped at spread 0.75

    // déjà vu 0 draws every time
    auto fresh = makeRandom();
    std::vector<float> draws;
    for (int i = 0; i < 8; ++i)
    {
        stepRandomModulator (*fresh, plain (0.0f, 4));
        draws.push_back (fresh->raw);
    }
    // Steps 0 and 4 fall on the same place in a loop of 4, so equal values would point to a
    // replay.
    EXPECT_NE (draws[0], draws[4]);

    // length 1, déjà vu 1: one value forever
    auto one = makeRandom (3);
    // The first step draws the value and stores it; the later ones can only replay it.
    stepRandomModulator (*one, plain (1.0f, 1));
    const float held = one->output;
    for (int i = 0; i < 20; ++i)
    {
        stepRandomModulator (*one, plain (1.0f, 1));
        EXPECT_EQ (one->output, held);
    }

    // cleared flags mean fresh draws even at déjà vu 1
    std::fill (std::begin (r->loopValid), std::end (r->loopValid), false);
    stepRandomModulator (*r, plain (1.0f, 4));
    // After 12 steps the loop of 4 is back at its start, so a replay would return raws[0].
    // Clearing loopValid alone must prevent that, although the old values are still stored.
    EXPECT_NE (r->raw, raws[(size_t) (12 % 4)]);
}

TEST (RandomModulator, Shaping)
{
    // Spread 0 collapses everything to 0, 0.75 leaves the value as it is, and 1 pushes it
    // outwards: 0.5 becomes 0.5^0.25, about 0.84.
    EXPECT_EQ (randomSpreadShape (0.8f, 0.0f), 0.0f);
    EXPECT_EQ (randomSpreadShape (-0.37f, 0.75f), -0.37f);
    EXPECT_FLOAT_EQ (randomSpreadShape (0.5f, 1.0f), std::pow (0.5f, 0.25f));
    // Below 0.75 the exponent grows with the distance, here 0.75 - 0.125 = 0.625. It comes to
    // about 2.67, and halving 0.5^2.67 gives about 0.079.
    EXPECT_FLOAT_EQ (randomSpreadShape (0.5f, 0.125f), std::pow (0.5f, 1.0f + 0.625f * 2.6666667f) * 0.5f);
    EXPECT_EQ (randomBiasShape (0.3f, 0.0f), 0.3f);
    // Full bias moves the middle of the range past half way, yet an input of 1 stays at 1 even
    // with the bias fully negative.
    EXPECT_GT (randomBiasShape (0.0f, 1.0f), 0.5f);
    EXPECT_LT (randomBiasShape (0.0f, -1.0f), -0.5f);
    EXPECT_FLOAT_EQ (randomBiasShape (1.0f, -1.0f), 1.0f);

    // max step 0.1 with spread 1: successive outputs differ by at most 0.2
    auto r = makeRandom (5);
    float previous = 0.0f;
    for (int i = 0; i < 200; ++i)
    {
        stepRandomModulator (*r, { 0.0f, 32, 1.0f, 0.0f, 0.1f });
        // The step limit is a share of the whole range from -1 to 1, which is 2 wide, so 0.1
        // allows a move of 0.2. The small extra absorbs rounding.
        EXPECT_LE (std::abs (r->output - previous), 0.2f + 1e-6f);
        previous = r->output;
    }
}

TEST (RandomModulator, DivisionClockStepsOnTheFirstSampleAndAtWraps)
{
    auto r = makeRandom();
    // A pending step is taken on the next clock sample without waiting for a wrap, so the first
    // step comes at sample 0.
    r->pendingStep = true;
    const double increment = 2.0 / 48000.0; // 1/4 at 120 BPM
    int steps = 0;
    int lastIndex = r->nextIndex;
    for (int i = 0; i < 50000; ++i)
    {
        clockRandomSample (*r, increment, plain (0.0f, 32));
        // The clock reports nothing here, so a step is recognised by the loop index moving on.
        if (r->nextIndex != lastIndex)
        {
            ++steps;
            lastIndex = r->nextIndex;
            if (steps == 1)
                EXPECT_EQ (i, 0);
        }
    }
    // One cycle is 24000 samples, so 50000 samples hold wraps near 24000 and 48000; the next would
    // come near 72000.
    EXPECT_EQ (steps, 3); // the play-start step, then one every half second
}

// The clock's phase share alone, with the due steps taken afterwards, walks
// the generator, the loop and the phase exactly as the whole clock sample.
TEST (RandomModulator, DueStepsTakenAfterTheClockMatchTheWholeClockSample)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double increment;
        bool pending;
        double startPhase;
    };
    // Covers increments of a whole cycle and more, zero, negative and non-finite ones, broken
    // start phases, and a phase that reaches 1 only within rounding.
    const Case cases[] = { { 2.0 / 48000.0, true, 0.0 }, { 0.3, false, 0.9 },         { 1.0, true, 0.5 },
                           { 2.5, false, 0.75 },         { 0.0, true, 0.2 },          { -0.1, true, 0.2 },
                           { nan, true, 0.2 },           { inf, false, 0.2 },         { 0.25, false, nan },
                           { 0.25, true, inf },          { 1e-9, false, 0.999999999 } };
    // A déjà vu between 0 and 1 mixes replays with draws, so a step taken out of turn would shift
    // the random sequence and show up in the comparison.
    const RandomStepSettings settings { 0.4f, 8, 0.6f, 0.5f, 0.3f };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.increment);
        auto whole = makeRandom (5), split = makeRandom (5);
        for (auto* r : { whole.get(), split.get() })
        {
            r->pendingStep = c.pending;
            r->clockPhase = c.startPhase;
        }
        for (int i = 0; i < 64; ++i)
        {
            clockRandomSample (*whole, c.increment, settings);
            // advanceRandomClock moves only the phase and returns how many steps are due. The
            // caller must take them all before the next sample, or the two modulators drift apart.
            for (int due = advanceRandomClock (*split, c.increment); due > 0; --due)
                stepRandomModulator (*split, settings);
            // Comparing bytes covers the generator and the loop as well as the output, and lets a
            // NaN phase equal itself, which == would not.
            ASSERT_EQ (std::memcmp (whole.get(), split.get(), sizeof (core::RandomModulator)), 0) << "sample " << i;
        }
    }
}

TEST (Drift, NewTargetsEveryCycle)
{
    auto d = std::make_unique<core::DriftState>();
    d->rng.seed (9);
    const auto step = driftStepFor (4.0f, 48000.0);
    EXPECT_DOUBLE_EQ (step.increment, 4.0 / 48000.0);
    int changes = 0;
    int lastChange = -1;
    float target = d->target1;
    for (int i = 0; i < 48000; ++i)
    {
        driftSampleStep (*d, step);
        if (d->target1 != target)
        {
            // At 4 cycles per second a target lasts 48000 / 4 = 12000 samples. The first change
            // has no earlier one to measure from, and the tolerance of 1 allows for phase
            // rounding.
            if (lastChange >= 0)
                EXPECT_NEAR (i - lastChange, 12000, 1);
            lastChange = i;
            target = d->target1;
            ++changes;
        }
    }
    EXPECT_GE (changes, 3);
    // near the target after a cycle (95 %)
    EXPECT_NEAR (d->output1, d->target1, 0.1f);
}

// A block of walk steps in one call leaves the walk exactly as the same steps
// one by one, from any phase and at any increment.
TEST (Drift, BlockOfStepsMatchesSampleBySample)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Besides ordinary phases these include sums that overshoot by far or cancel, such as -1e308 +
    // 1e308 = 0, so the block form has to wrap exactly as the single step does.
    const struct
    {
        double phase, increment;
    } cases[] { { 0.3, 4.0 / 48000.0 }, { 0.99, 0.013 }, { nan, 0.01 }, { 7.25, 0.01 }, { -3.5, 0.02 },   { 0.5, 0.0 },
                { 0.5, -0.01 },         { 0.5, nan },    { 0.5, inf },  { 0.5, 1e308 }, { -1e308, 1e308 } };
    for (const auto& c : cases)
    {
        auto make = [&c]
        {
            auto d = std::make_unique<core::DriftState>();
            d->rng.seed (5);
            d->phase = c.phase;
            // Starting the outputs and targets apart gives the smoothing something to move from
            // the first step.
            d->output1 = 0.25f;
            d->target2 = -0.5f;
            return d;
        };
        const DriftStep step { c.increment, 0.999f };
        auto one = make();
        auto block = make();
        for (int i = 0; i < 256; ++i)
            driftSampleStep (*one, step);
        driftSampleSteps (*block, step, 5); // a block that is no whole number of fours
        // 5 + 251 makes the same 256 steps, and the second call has to carry on from the state the
        // first one left.
        driftSampleSteps (*block, step, 251);
        EXPECT_EQ (std::memcmp (one.get(), block.get(), sizeof (core::DriftState)), 0)
            << c.phase << " + " << c.increment;
        // Zero steps must not even tidy up the phase: a start of 7.25 or NaN stays as it was.
        auto untouched = make();
        driftSampleSteps (*untouched, step, 0);
        EXPECT_EQ (std::memcmp (untouched.get(), make().get(), sizeof (core::DriftState)), 0) << "no steps";
    }
}

TEST (RandomModulator, SweepStaysFiniteAndInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = { 0.0f, 0.25f, 0.75f, 1.0f, -1.0f, 2.0f, nan, inf, -inf };
    const int lengths[] = { -3, 0, 1, 4, 32, 100 };
    // Both states are created before the counter, so their own allocations are not counted. They
    // are kept through the whole sweep, so damage from one setting could still show in the next.
    auto r = makeRandom();
    auto d = std::make_unique<core::DriftState>();
    vesmar::test::AllocationCounter allocations;
    for (float j : values)
        for (int L : lengths)
            for (float s : values)
                for (float b : values)
                    for (float m : values)
                    {
                        r->loopValues[3] = nan; // a broken stored value is never replayed
                        stepRandomModulator (*r, j, L, s, b, m);
                        ASSERT_TRUE (std::isfinite (r->output) && std::abs (r->output) <= 1.0f);
                        // The index must stay within 0 to 31 even when the requested length is -3,
                        // 0 or 100.
                        ASSERT_TRUE (r->nextIndex >= 0 && r->nextIndex < 32);
                    }
    for (float rate : values)
        for (double fs : { 48000.0, 0.0, -1.0, std::nan ("") })
        {
            // Broken rates and sample rates, including a division by zero, must still give a step
            // that keeps the walk within -1 to 1.
            const auto step = driftStepFor (rate, fs);
            for (int i = 0; i < 1000; ++i)
                driftSampleStep (*d, step);
            ASSERT_TRUE (std::isfinite (d->output1) && std::abs (d->output1) <= 1.0f);
            ASSERT_TRUE (std::isfinite (d->output2) && std::abs (d->output2) <= 1.0f);
        }
    EXPECT_EQ (allocations.count(), 0u);
}
