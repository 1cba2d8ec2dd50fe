/*
 * Drives the glue compressor, the master drive and the look-ahead limiter with synthetic signals,
 * one sample at a time, and compares their output and internal state with closed-form values. The
 * drive, the limiter and applyInChain write their result back into l and r, so the loops refill
 * both before the next call. A stage is prepared for a sample rate before it processes, and the
 * drive is designed before it is prepared. Where allocations are counted, the counter is created
 * after the buffers exist and must read zero once the processing loop is done.
 */
#include "effects/GlueCompressor.h"
#include "effects/LookAheadLimiter.h"
#include "effects/MasterDrive.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace granular::fx;

namespace
{
constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr double twoPi = 6.283185307179586;
} // namespace

TEST (GlueCompressor, ReleaseCoefficient)
{
    struct Case
    {
        double fs, ms;
        float expected;
    };
    // At 48 kHz, 100 ms is 4800 samples, hence 1 - exp (-1/4800). The second row expects a rate of
    // 0 to count as 1 Hz: 1000 ms is then one sample, giving 1 - exp (-1). A time of zero or below
    // gives 1, a release finished in one step.
    const Case cases[] = { { 48000.0, 100.0, static_cast<float> (1.0 - std::exp (-1000.0 / 4.8e6)) },
                           { 0.0, 1000.0, static_cast<float> (1.0 - std::exp (-1.0)) },
                           { 48000.0, 0.0, 1.0f },
                           { 48000.0, -5.0, 1.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (releaseCoefficient (c.fs, c.ms), c.expected) << c.fs << " " << c.ms;
}

TEST (GlueCompressor, GlueSetsThresholdRatioAndKnee)
{
    GlueCompressor comp;
    comp.prepare (48000.0);
    // Zero glue is the neutral end: with ratio 1 nothing is reduced, wherever the threshold lies.
    // Full glue puts the threshold 30 dB lower and the ratio at 4.
    comp.setControls (0.0f, 100.0f);
    EXPECT_DOUBLE_EQ (comp.thresholdDb, 6.0206);
    EXPECT_DOUBLE_EQ (comp.ratio, 1.0);
    comp.setControls (1.0f, 1000.0f);
    EXPECT_NEAR (comp.thresholdDb, -23.9794, 1e-9);
    EXPECT_DOUBLE_EQ (comp.ratio, 4.0);

    // a steady sine 10 dB above the threshold is reduced by 7.5 dB, and the
    // make-up restores its mean power once it has measured it
    for (double fs : rates)
    {
        comp.prepare (fs);
        comp.setControls (1.0f, 1000.0f);
        // The sine's peak, not its RMS, sits 10 dB over the threshold: -13.9794 dB, about 0.2.
        // Ratio 4 keeps a quarter of the excess, so the reduction is 10 * (1 - 1/4) = 7.5 dB.
        const double amplitude = std::pow (10.0, (comp.thresholdDb + 10.0) / 20.0);
        float gain = 1.0f;
        // 2.5 s lets the 1000 ms release and the measured make-up settle before their values are
        // compared.
        for (int i = 0; i < static_cast<int> (2.5 * fs); ++i)
        {
            const float x = static_cast<float> (amplitude * std::sin (twoPi * 1000.0 * i / fs));
            gain = comp.process (x, x);
        }
        EXPECT_NEAR (comp.reductionDb, 7.5, 0.15) << fs;
        EXPECT_NEAR (comp.makeupDb, comp.reductionDb, 0.05) << fs;
        EXPECT_NEAR (20.0 * std::log10 (gain), 0.0, 0.1);
    }

    // soft knee: 6 dB wide around the threshold
    comp.prepare (48000.0);
    comp.setControls (1.0f, 1000.0f);
    // Setting the envelope directly puts the detector on the threshold without a settling run, and
    // feeding the same value keeps it there. The knee turns zero excess into (0 + 3)^2 / (2 * 6) =
    // 0.75 dB, times the slope 1 - 1/4, about 0.56 dB. A hard knee would give 0.
    comp.envelope = static_cast<float> (std::pow (10.0, comp.thresholdDb / 20.0));
    comp.process (comp.envelope, comp.envelope);
    EXPECT_NEAR (comp.reductionDb, 0.75 * 9.0 / 12.0, 0.05);
}

TEST (GlueCompressor, SwitchesOffOnceItsBlendHasFaded)
{
    GlueCompressor comp;
    comp.prepare (48000.0);
    comp.updateOnOff (0.5f, false);
    EXPECT_TRUE (comp.compActive);
    EXPECT_EQ (comp.compBlend, 1.0f);
    float l = 0.3f, r = 0.3f;
    comp.applyInChain (l, r);
    comp.updateOnOff (0.0f, false);
    EXPECT_TRUE (comp.compActive) << "fades out first";
    vesmar::test::AllocationCounter allocations;
    int steps = 0;
    // The bound of 2000 turns a fade that never ends into a failed check instead of a hang. At 48
    // kHz, 20 ms is 960 steps.
    for (; steps < 2000 && comp.compActive; ++steps)
    {
        l = r = 0.3f;
        comp.applyInChain (l, r);
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_FALSE (comp.compActive);
    EXPECT_NEAR (steps, 960, 1) << "a 20 ms fade";
    comp.updateOnOff (0.0f, false);
    EXPECT_FALSE (comp.compActive);
    l = 0.3f;
    comp.applyInChain (l, r);
    // Once inactive, the stage must pass samples bit for bit, so the comparison is exact.
    EXPECT_EQ (l, 0.3f);
}

TEST (MasterDrive, OffItDelaysBySixteenSamplesAndOnlyCatchesOvers)
{
    for (double fs : rates)
    {
        auto drive = std::make_unique<MasterDrive>();
        drive->design (fs);
        drive->prepare();
        std::vector<float> in (2000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.8f * static_cast<float> (std::sin (twoPi * 440.0 * double (i) / fs));
        vesmar::test::AllocationCounter allocations;
        for (size_t i = 0; i < in.size(); ++i)
        {
            // The right channel is the inverse of the left, so swapped or mixed channels would
            // fail the checks.
            float l = in[i], r = -in[i];
            drive->process (l, r, 0.0f);
            // The first 16 outputs come from the cleared delay line. A peak of 0.8 stays under the
            // soft ceiling, so later outputs must equal the delayed input exactly.
            const float expected = i >= 16 ? in[i - 16] : 0.0f;
            ASSERT_EQ (l, expected) << fs << " sample " << i;
            ASSERT_EQ (r, -expected);
        }
        EXPECT_EQ (allocations.count(), 0u);

        // a sine at +15.6 dB is pulled toward the soft ceiling Z(6) = 5.49
        float peak = 0.0f;
        // The drive goes straight from the quiet sine to the loud one. Samples up to index 100 are
        // left out of the peak so that the 16-sample delay and the jump in level do not count.
        for (int i = 0; i < 4000; ++i)
        {
            float l = 6.0f * static_cast<float> (std::sin (twoPi * 440.0 * i / fs)), r = l;
            drive->process (l, r, 0.0f);
            if (i > 100)
                peak = std::max (peak, std::abs (l));
        }
        EXPECT_NEAR (peak, 6.0f * (1.0f + MasterDrive::ceilingTerm (6.0f)), 0.1f) << fs;
    }
}

TEST (MasterDrive, DriveLawsAndLowDriveBlend)
{
    auto drive = std::make_unique<MasterDrive>();
    drive->design (48000.0);
    drive->prepare();
    struct Case
    {
        float amount, wet, k;
    };
    // The pre-gain follows 1 + 9 * amount^2.5, written as square times root: 0.04 gives 1 + 9 *
    // 0.0016 * 0.2 = 1.00288, and 1 gives 10. The wet share is 0.8 at 0.04 and already full at
    // 0.5.
    const Case cases[] = { { 0.04f, 0.8f, 1.0f + 9.0f * 0.0016f * 0.2f },
                           { 1.0f, 1.0f, 10.0f },
                           { 0.5f, 1.0f, 1.0f + 9.0f * 0.25f * std::sqrt (0.5f) } };
    for (const auto& c : cases)
    {
        float l = 0.1f, r = 0.1f;
        // A single call per case is enough because a new amount takes effect at once, without
        // smoothing.
        drive->process (l, r, c.amount);
        EXPECT_FLOAT_EQ (drive->wet, c.wet);
        EXPECT_FLOAT_EQ (drive->preGain, c.k);
        EXPECT_FLOAT_EQ (drive->makeup, std::pow (c.k, -0.62f));
        EXPECT_EQ (drive->designedDrive, c.amount);
    }
    // the dry part's ceiling: none below +6 dB, approaching 7.96 far above
    EXPECT_EQ (MasterDrive::ceilingTerm (1.5f), 0.0f);
    EXPECT_NEAR ((1.0f + MasterDrive::ceilingTerm (1000.0f)) * 1000.0f, 7.9622938f, 1e-3f);
    EXPECT_EQ (MasterDrive::ceilingTerm (std::numeric_limits<float>::infinity()), -1.0f);

    // full drive saturates a loud sine but stays bounded and finite
    float peak = 0.0f;
    // At full drive the pre-gain is 10 and the make-up 10^-0.62, about 0.24, so the peak lands
    // near 0.48 although the input peaks at 1.5.
    for (int i = 0; i < 48000; ++i)
    {
        float l = 1.5f * static_cast<float> (std::sin (twoPi * 100.0 * i / 48000.0)), r = l;
        drive->process (l, r, 1.0f);
        ASSERT_TRUE (std::isfinite (l));
        peak = std::max (peak, std::abs (l));
    }
    // the saturated, level-matched curve tops out at 2M
    EXPECT_NEAR (peak, 2.0f * drive->makeup, 0.1f * drive->makeup);
}

TEST (LookAheadLimiter, CeilingHoldsOnALoudSquareWithoutTheClamp)
{
    for (double fs : rates)
    {
        auto limiter = std::make_unique<LookAheadLimiter>();
        limiter->prepare (fs);
        EXPECT_EQ (limiter->n, static_cast<int> (std::lround (0.002 * fs)));
        // Latency is the look-ahead n plus the detector's lag of 16 samples, 96 + 16 = 112 at 48
        // kHz. It pairs an input sample with the gain applied to it.
        const int delay = limiter->n + 16;
        const float level = 1.9952623f; // +6 dBFS
        const int length = static_cast<int> (0.5 * fs);
        std::vector<float> in (static_cast<size_t> (length));
        // The sign flips 300 times a second, a 150 Hz square. At 48 kHz a plateau lasts 160
        // samples, longer than the look-ahead of 96.
        for (int i = 0; i < length; ++i)
            in[static_cast<size_t> (i)] = (static_cast<int> (i * 300.0 / fs) % 2) ? level : -level;

        granular::TruePeakDetector reference;
        reference.prepare (fs);
        float truePeak = 0.0f;
        for (float x : in)
            truePeak = std::max (truePeak, reference.processSample (x, 0.0f));
        float peak = 0.0f, plateau = 0.0f;
        double worstUnclamped = 0.0;
        vesmar::test::AllocationCounter allocations;
        for (int i = 0; i < length; ++i)
        {
            float l = in[static_cast<size_t> (i)], r = -l;
            // appliedGain is read after this call, so it belongs to the sample that has just left
            // the delay line.
            limiter->process (l, r);
            peak = std::max ({ peak, std::abs (l), std::abs (r) });
            if (i >= delay)
            {
                // what would leave the limiter without its final clamp
                const double unclamped = std::abs (in[static_cast<size_t> (i - delay)]) * limiter->appliedGain();
                worstUnclamped = std::max (worstUnclamped, unclamped);
                if (i > length / 2)
                    plateau = std::max (plateau, std::abs (l));
            }
        }
        EXPECT_EQ (allocations.count(), 0u);
        EXPECT_LE (peak, LookAheadLimiter::ceiling) << fs;
        EXPECT_LE (worstUnclamped, LookAheadLimiter::ceiling * (1.0 + 1e-6)) << fs;
        // no lower than the true peak needs (the gain recovers a little between edges)
        const float needed = level * LookAheadLimiter::ceiling / truePeak;
        EXPECT_GE (plateau, needed * 0.9999f) << fs;
        EXPECT_LT (plateau, needed * 1.01f) << fs;
        EXPECT_LT (limiter->blockMinGain, 0.45f);
    }
}

TEST (LookAheadLimiter, ReleaseIsFastAfterATransientAndSlowAfterSustainedReduction)
{
    auto limiter = std::make_unique<LookAheadLimiter>();
    const double fs = 48000.0;
    // Returns the share of the gain reduction still left after 20 ms of release, so a smaller
    // result means a faster recovery. Preparing again at the start keeps one run from affecting
    // the next.
    auto recoveredDeficit = [&] (int loudSamples)
    {
        limiter->prepare (fs);
        for (int i = 0; i < 4800; ++i)
        {
            float l = 0.1f, r = 0.1f;
            limiter->process (l, r);
        }
        for (int i = 0; i < loudSamples; ++i)
        {
            float l = 2.0f, r = 2.0f;
            limiter->process (l, r);
        }
        // quiet again: wait until the sliding minimum lets go, then time 20 ms
        float l = 0.1f, r = 0.1f;
        // Without these samples the wait below could end at once after a single loud sample, while
        // runMin is still 1.
        for (int i = 0; i < 32; ++i) // the detector sees the peak 16 samples late
        {
            l = r = 0.1f;
            limiter->process (l, r);
        }
        while (limiter->runMin < 1.0f)
        {
            l = r = 0.1f;
            limiter->process (l, r);
        }
        const float start = 1.0f - limiter->gain;
        for (int i = 0; i < 960; ++i)
        {
            l = r = 0.1f;
            limiter->process (l, r);
        }
        return (1.0f - limiter->gain) / start;
    };
    const float transient = recoveredDeficit (1);
    EXPECT_NEAR (transient, std::exp (-1.0f), 0.06f) << "20 ms time constant";
    const float sustained = recoveredDeficit (static_cast<int> (0.2 * fs));
    EXPECT_NEAR (sustained, std::exp (-20.0f / 300.0f), 0.02f) << "300 ms time constant";
}

TEST (LookAheadLimiter, SizesAcrossRates)
{
    struct Case
    {
        double fs;
        int n, hold, recover;
    };
    // The sizes are 2 ms, 30 ms and 25 ms rounded to the nearest sample. At 44.1 kHz that is 88.2,
    // 1323 and 1102.5, giving 88, 1323 and 1103.
    const Case cases[] = { { 44100.0, 88, 1323, 1103 },
                           { 48000.0, 96, 1440, 1200 },
                           { 96000.0, 192, 2880, 2400 },
                           { 192000.0, 384, 5760, 4800 } };
    auto limiter = std::make_unique<LookAheadLimiter>();
    for (const auto& c : cases)
    {
        limiter->prepare (c.fs);
        EXPECT_EQ (limiter->n, c.n) << c.fs;
        EXPECT_EQ (limiter->delayL.size(), static_cast<size_t> (c.n + 16));
        EXPECT_EQ (limiter->gainRing.size(), static_cast<size_t> (c.n + 1));
        // The averaging window starts out full of unity gains, so its running sum begins at n.
        EXPECT_EQ (limiter->averageSum, double (c.n));
        EXPECT_EQ (limiter->holdLength, c.hold);
        EXPECT_EQ (limiter->recoverLength, c.recover);
        EXPECT_FLOAT_EQ (limiter->fastRelease, static_cast<float> (1.0 - std::exp (-50.0 / c.fs)));
        EXPECT_FLOAT_EQ (limiter->slowRelease, static_cast<float> (1.0 - std::exp (-1.0 / (0.3 * c.fs))));

        // an impulse below the ceiling comes out unchanged n + 16 samples later
        int at = -1;
        // The run goes past the expected arrival, and at keeps the last non-zero output, so a late
        // echo would move it. If nothing comes out it stays -1.
        for (int i = 0; i < c.n + 40; ++i)
        {
            float l = i == 0 ? 0.5f : 0.0f, r = 0.0f;
            limiter->process (l, r);
            if (l != 0.0f)
            {
                EXPECT_EQ (l, 0.5f);
                at = i;
            }
        }
        EXPECT_EQ (at, c.n + 16);
    }
}
