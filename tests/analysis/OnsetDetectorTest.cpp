/*
 * Feeds synthetic signals to the onset detector one sample at a time and checks which sample
 * indices it reports. A test first prepares a detector for a rate, with or without the finer
 * second detector, then runs a whole signal through it and compares the hits with the known click
 * times. The detector carries state from sample to sample, so a second signal on the same object
 * needs a reset in between.
 */
#include "analysis/OnsetDetector.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using granular::OnsetDetector;
using granular::prepareOnsetDetector;

namespace
{
// Decaying noise bursts ("clicks") at the given times over silence.
std::vector<float> clickTrack (double fs, double seconds, const std::vector<double>& times, float amplitude = 0.5f)
{
    std::vector<float> x (static_cast<size_t> (fs * seconds), 0.0f);
    uint32_t seed = 12345u;
    // 30 ms per burst, about 1440 samples at 48 kHz; the envelope below falls to e^-6, roughly
    // 0.0025, at its end.
    const int burst = static_cast<int> (0.03 * fs);
    for (double t : times)
    {
        const int start = static_cast<int> (t * fs);
        for (int i = 0; i < burst && start + i < static_cast<int> (x.size()); ++i)
        {
            // The fixed starting seed makes every run identical, and it is not restarted per
            // click, so successive bursts differ. The top 24 bits fit a float exactly and map to
            // the range from -1 up to just below 1.
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f;
            x[static_cast<size_t> (start + i)] += amplitude * noise * std::exp (-6.0f * i / burst);
        }
    }
    return x;
}

// Returns the index of each sample on which the detector fired, not the position of the rise
// itself, so hits trail the clicks.
std::vector<int> detect (OnsetDetector& d, const std::vector<float>& x)
{
    std::vector<int> hits;
    for (size_t i = 0; i < x.size(); ++i)
        if (d.processSample (x[i]))
            hits.push_back (static_cast<int> (i));
    return hits;
}
} // namespace

TEST (OnsetDetector, SizesFollowTheRate)
{
    struct Case
    {
        double fs;
        int order, numBins, medianLength, minGap, energyStep;
    };
    // At 48 kHz order 9 gives a 512-sample frame and a hop of 64. The gap is 50 ms, and the median
    // covers 100 ms of hops rounded down: 4410 / 64 = 68.9 gives 68 at 44.1 kHz. At 192 kHz a bin
    // is 93.75 Hz wide, so 24 kHz is bin 256 and 257 bins are kept.
    const Case cases[] = {
        { 8000.0, 8, 129, 25, 400, 8 }, // order raised from 6
        { 44100.0, 9, 257, 68, 2205, 44 }, // log2(471.87) rounds to 9
        { 48000.0, 9, 257, 75, 2400, 48 }, { 192000.0, 11, 257, 75, 9600, 192 }, // bins stop at 24 kHz
        { 0.0, 9, 257, 75, 2400, 48 }, // unknown rate reads as 48 kHz
    };
    for (const auto& c : cases)
    {
        OnsetDetector d;
        prepareOnsetDetector (d, c.fs, false);
        EXPECT_EQ (d.order, c.order) << c.fs;
        EXPECT_EQ (d.frameSize, 1 << c.order) << c.fs;
        EXPECT_EQ (d.hop, (1 << c.order) / 8) << c.fs;
        EXPECT_EQ (d.numBins, c.numBins) << c.fs;
        EXPECT_EQ (d.medianLength, c.medianLength) << c.fs;
        EXPECT_EQ (d.minGap, c.minGap) << c.fs;
        EXPECT_EQ (d.energyStep, c.energyStep) << c.fs;
        EXPECT_EQ (d.fineFft, nullptr);
    }

    OnsetDetector fine;
    prepareOnsetDetector (fine, 48000.0, true);
    EXPECT_EQ (fine.fineSize, 2048);
    EXPECT_EQ (fine.fineHop, 256);
    EXPECT_EQ (fine.fineBins, 1025);
    EXPECT_EQ (fine.lagMin, 4);
    EXPECT_EQ (fine.lagMax, 11);
    EXPECT_EQ (fine.fineHistoryLength, 12);
    EXPECT_EQ (fine.fineMedianLength, 56);
    // 70 ms at 48 kHz, longer than the 50 ms gap of the main detector.
    EXPECT_EQ (fine.fineMinGap, 3360);

    prepareOnsetDetector (fine, 48000.0, false); // dropping the finer detector
    EXPECT_EQ (fine.fineFft, nullptr);
}

TEST (OnsetDetector, UnpreparedNeverFires)
{
    OnsetDetector d;
    const auto x = clickTrack (48000.0, 1.0, { 0.2, 0.5, 0.8 });
    EXPECT_TRUE (detect (d, x).empty());
}

TEST (OnsetDetector, FindsEachClickOnceAtEveryRate)
{
    const std::vector<double> times = { 0.1, 0.35, 0.6, 0.85, 1.1, 1.35 };
    for (double fs : { 44100.0, 48000.0, 192000.0 })
        for (bool fine : { false, true })
        {
            OnsetDetector d;
            prepareOnsetDetector (d, fs, fine);
            const auto hits = detect (d, clickTrack (fs, 1.6, times));
            ASSERT_EQ (hits.size(), times.size()) << fs << " fine " << fine;
            for (size_t k = 0; k < times.size(); ++k)
            {
                const int click = static_cast<int> (times[k] * fs);
                // reported one hop after the frame that holds the rise
                EXPECT_GE (hits[k], click) << fs;
                // At 48 kHz the allowed delay is 512 + 2 * 64 = 640 samples, about 13 ms.
                EXPECT_LE (hits[k], click + d.frameSize + 2 * d.hop) << fs;
            }
        }
}

TEST (OnsetDetector, SecondHitWithinTheGapIsNotReported)
{
    OnsetDetector d;
    prepareOnsetDetector (d, 48000.0, true);
    // 30 ms apart: inside both the main gap (50 ms) and the finer one (70 ms)
    const auto hits = detect (d, clickTrack (48000.0, 1.0, { 0.2, 0.23, 0.6 }));
    EXPECT_EQ (hits.size(), 2u);
    // The counter runs one hop ahead of the samples passed since the last report, because the
    // onset is dated one hop before it is reported.
    EXPECT_EQ (d.samplesSinceOnset - static_cast<int> (1.0 * 48000 - 1 - hits.back()), d.hop);
}

TEST (OnsetDetector, NonFiniteInputIsSilence)
{
    const auto clicks = clickTrack (48000.0, 1.0, { 0.3, 0.7 });
    auto poisoned = clicks;
    // The bad values end before sample 9000, while the first click starts at 14400. They replace
    // only zeros, so reading them as silence must give the same hits.
    for (size_t i = 0; i < 9000; i += 3)
        poisoned[i] = (i % 2) != 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

    OnsetDetector a, b;
    prepareOnsetDetector (a, 48000.0, true);
    prepareOnsetDetector (b, 48000.0, true);
    EXPECT_EQ (detect (a, clicks), detect (b, poisoned));
}

TEST (OnsetDetector, EnergyModeNeedsARiseOverItsHistoryAndHoldsOff)
{
    OnsetDetector d;
    prepareOnsetDetector (d, 48000.0, false);
    d.mode = 1;
    d.reset();
    // the first step completes on the first sample and has no history to beat
    EXPECT_FALSE (d.processSample (1.0f));

    // 0.01 from the start, 20 dB up at 9600, another 20 dB up 20 ms later:
    // the third rise falls inside the hold-off and is not reported
    auto square = [] (size_t i, float a) { return (i % 2) != 0 ? a : -a; };
    std::vector<float> rises (48000);
    for (size_t i = 0; i < rises.size(); ++i)
        rises[i] = square (i, i < 9600 ? 0.01f : (i < 10560 ? 0.1f : 1.0f));
    d.reset();
    const auto hits = detect (d, rises);
    ASSERT_EQ (hits.size(), 2u);
    EXPECT_LT (hits[0], 480);
    EXPECT_GE (hits[1], 9600);
    EXPECT_LT (hits[1], 9600 + 480);

    // a rise of 3 dB is below the 6 dB that the default threshold asks
    std::vector<float> small (48000);
    for (size_t i = 0; i < small.size(); ++i)
        small[i] = square (i, i < 24000 ? 0.1f : 0.1413f);
    d.reset();
    const auto smallHits = detect (d, small);
    ASSERT_EQ (smallHits.size(), 1u);
    EXPECT_LT (smallHits[0], 480);
}

TEST (OnsetDetector, ProcessAndResetAllocateNothing)
{
    OnsetDetector d;
    prepareOnsetDetector (d, 48000.0, true);
    const auto x = clickTrack (48000.0, 0.5, { 0.1, 0.3 });
    // Counting starts after preparation and signal building, which may allocate.
    vesmar::test::AllocationCounter allocations;
    for (float v : x)
        d.processSample (v);
    d.reset();
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (OnsetDetector, NothingBeforeTheFourthFrameAfterTheRingFills)
{
    for (bool fine : { false, true })
    {
        OnsetDetector d;
        prepareOnsetDetector (d, 48000.0, fine);
        // clicks from the very first sample on, closer together than any gap
        std::vector<double> times;
        for (int k = 0; k < 40; ++k)
            times.push_back (k * 0.002);
        const auto hits = detect (d, clickTrack (48000.0, 0.5, times));
        // The first frame is full at index 511 and three more hops of 64 lead to index 703, which
        // is 704 - 1.
        const int earliest = d.frameSize + 3 * d.hop;
        for (int h : hits)
            EXPECT_GE (h, earliest - 1) << "fine " << fine;
    }
}
