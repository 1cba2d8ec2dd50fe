#include <JuceHeader.h>

#include "dsp/Bessel.h"
#include "processor/OutputMeters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Runs a signal through a fresh detector the way the meter does (running
// maximum fed back) and returns the largest true peak after the settling time.
float truePeakOf (const std::vector<float>& signal, int settle = 64)
{
    granular::TruePeakDetector detector;
    detector.prepare (48000.0);
    float running = 0.0f;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const float t = detector.processSample (signal[i], running);
        if ((int) i >= settle)
            running = std::max (running, t);
    }
    return running;
}
} // namespace

TEST (MetersBessel, MatchesReferenceValues)
{
    struct Case
    {
        double x, expected;
    };
    const Case cases[] = {
        { 0.0, 1.0 },
        { 1.0, 1.2660658777520082 },
        { 2.5, 3.2898391440501231 },
        { 7.0, 168.59390851028950 },
        { 10.0, 2815.7166284662544 },
        { -3.0, 4.8807925858650250 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (granular::dsp::besselI0 (c.x), c.expected, 1e-12 * c.expected) << "x = " << c.x;
}

TEST (MetersTruePeak, PhasesPassDcAndBoundTheirGain)
{
    granular::TruePeakDetector detector;
    EXPECT_EQ (detector.getGainBound(), 1.0f);
    detector.prepare (48000.0);

    double largestAbsSum = 0.0;
    for (int m = 1; m < granular::TruePeakDetector::numPhases; ++m)
    {
        double sum = 0.0, absSum = 0.0;
        for (int j = 0; j < granular::TruePeakDetector::tapsPerPhase; ++j)
        {
            sum += detector.getCoefficient (m, j);
            absSum += std::abs (detector.getCoefficient (m, j));
        }
        EXPECT_NEAR (sum, 1.0, 1e-6) << "phase " << m;
        largestAbsSum = std::max (largestAbsSum, absSum);
    }
    EXPECT_GE (detector.getGainBound(), 1.0f);
    EXPECT_NEAR (detector.getGainBound(), 1.0001 * std::max (1.0, largestAbsSum), 1e-5);

    // DC: every phase reproduces the input, so the true peak is the input.
    for (const float dc : { 0.5f, -0.8f, 1.0f })
        EXPECT_NEAR (truePeakOf (std::vector<float> (200, dc)), std::abs (dc), 1e-5f) << dc;
}

TEST (MetersTruePeak, FindsIntersamplePeaks)
{
    struct Case
    {
        double cyclesPerSample, phase, amplitude, expectedTruePeak;
    };
    // A quarter-rate sine at 45 degrees has samples at +-0.707 of its peak:
    // the true peak is about 3 dB above the sample peak. In phase, the samples
    // already hit the peak. A 997 Hz sine is close to its samples either way.
    const Case cases[] = {
        { 0.25, pi / 4.0, 1.0, 1.0 },
        { 0.25, pi / 4.0, 0.5, 0.5 },
        { 0.25, pi / 2.0, 1.0, 1.0 },
        { 997.0 / 48000.0, 0.3, 1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        std::vector<float> signal (2048);
        float samplePeak = 0.0f;
        for (size_t i = 0; i < signal.size(); ++i)
        {
            signal[i] = (float) (c.amplitude * std::sin (2.0 * pi * c.cyclesPerSample * (double) i + c.phase));
            samplePeak = std::max (samplePeak, std::abs (signal[i]));
        }
        const float truePeak = truePeakOf (signal);
        EXPECT_NEAR (truePeak, c.expectedTruePeak, 0.01 * c.expectedTruePeak) << c.cyclesPerSample << " " << c.phase;
        EXPECT_GE (truePeak, samplePeak * 0.9999f);
        if (c.phase == pi / 4.0 && c.cyclesPerSample == 0.25)
            EXPECT_NEAR (20.0 * std::log10 (truePeak / samplePeak), 3.01, 0.1);
    }
}

TEST (MetersTruePeak, SkipsInterpolationOnlyWhenItCannotMatter)
{
    granular::TruePeakDetector detector;
    detector.prepare (44100.0);

    // The delayed input comes out 16 samples late.
    std::vector<float> out;
    for (int i = 0; i < 40; ++i)
        out.push_back (detector.processSample (i == 3 ? -0.75f : 0.0f, 10.0f));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (out[(size_t) i], i == 3 + 16 ? 0.75f : 0.0f) << i;

    // With a low running maximum the ringing of the impulse shows between
    // the samples, and the result is never below the delayed sample.
    detector.reset();
    float largestBesideCentre = 0.0f;
    for (int i = 0; i < 40; ++i)
    {
        const float t = detector.processSample (i == 3 ? 1.0f : 0.0f, 0.0f);
        if (i == 3 + 16)
            EXPECT_GE (t, 1.0f);
        else if (i > 3)
            largestBesideCentre = std::max (largestBesideCentre, t);
    }
    EXPECT_GT (largestBesideCentre, 0.1f);

    // reset clears the history.
    detector.reset();
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (detector.processSample (0.0f, 0.0f), 0.0f);
}

namespace
{
// The detector as it was first written: one sample at a time, a running
// maximum fed back, the phases as plain dot products.
struct ReferenceDetector
{
    const granular::TruePeakDetector& design;
    std::vector<float> window = std::vector<float> (32, 0.0f); // newest first

    float processSample (float x, float runningMax)
    {
        window.insert (window.begin(), x);
        window.pop_back();
        float peak = 0.0f;
        for (float v : window)
            peak = std::max (peak, std::abs (v));
        const float centre = std::abs (window[16]);
        if (runningMax >= peak * design.getGainBound())
            return centre;
        float result = centre;
        for (int m = 1; m < granular::TruePeakDetector::numPhases; ++m)
        {
            float y = 0.0f;
            for (int j = 0; j < granular::TruePeakDetector::tapsPerPhase; ++j)
                y += design.getCoefficient (m, j) * window[(size_t) j];
            result = std::max (result, std::abs (y));
        }
        return result;
    }
};

// Bursts of a few tones with silences and a loud click between them.
std::vector<float> burstyProgramme (int n)
{
    std::vector<float> x ((size_t) n);
    juce::Random random (11);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / 48000.0;
        const double envelope = (i / 3000) % 3 == 2 ? 0.0 : 0.5 + 0.5 * std::sin (2.0 * pi * 1.3 * t);
        x[(size_t) i] =
            (float) (envelope * (0.5 * std::sin (2.0 * pi * 997.0 * t) + 0.3 * std::sin (2.0 * pi * 11025.0 * t + 0.7))
                     + 0.02 * (random.nextFloat() - 0.5f));
        if (i % 7919 == 100)
            x[(size_t) i] = 0.98f;
    }
    return x;
}
} // namespace

TEST (MetersTruePeak, BlocksGiveTheSampleBySampleBits)
{
    granular::TruePeakDetector design;
    design.prepare (48000.0);
    const auto x = burstyProgramme (20000);
    for (const float threshold : { 0.0f, 0.2f, 0.89125097f, 10.0f })
    {
        ReferenceDetector reference { design };
        granular::TruePeakDetector detector;
        detector.prepare (48000.0);
        std::vector<float> out (x.size());
        // uneven block lengths, across the chunk length
        for (size_t start = 0, k = 0; start < x.size(); ++k)
        {
            const int n = (int) std::min<size_t> (x.size() - start, (size_t) (1 + (k * 37) % 150));
            detector.processBlock (x.data() + start, n, threshold, out.data() + start);
            start += (size_t) n;
        }
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (out[i], reference.processSample (x[i], threshold))
                << "threshold " << threshold << " sample " << i;
    }
}

// A sample that is not a number or infinite must come out as the sample by
// sample detector gives it, to the bit, in and around its window.
TEST (MetersTruePeak, BlocksGiveTheSampleBySampleBitsAroundNonFiniteSamples)
{
    granular::TruePeakDetector design;
    design.prepare (48000.0);
    auto x = burstyProgramme (3000);
    x[500] = std::numeric_limits<float>::quiet_NaN();
    x[1203] = std::numeric_limits<float>::infinity();
    x[2100] = -std::numeric_limits<float>::infinity();
    x[2101] = std::numeric_limits<float>::quiet_NaN();
    for (const float threshold : { 0.0f, 0.89125097f })
    {
        ReferenceDetector reference { design };
        granular::TruePeakDetector detector;
        detector.prepare (48000.0);
        std::vector<float> out (x.size());
        for (size_t start = 0, k = 0; start < x.size(); ++k)
        {
            const int n = (int) std::min<size_t> (x.size() - start, (size_t) (1 + (k * 53) % 130));
            detector.processBlock (x.data() + start, n, threshold, out.data() + start);
            start += (size_t) n;
        }
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (out[i]),
                       std::bit_cast<std::uint32_t> (reference.processSample (x[i], threshold)))
                << "threshold " << threshold << " sample " << i;
    }
}

TEST (MetersTruePeak, HoldsMatchTheSampleBySampleMeterWhileTheReaderTakesThem)
{
    granular::TruePeakDetector design;
    design.prepare (48000.0);
    const auto left = burstyProgramme (48000);
    auto right = left;
    std::reverse (right.begin(), right.end());

    auto meter = std::make_unique<granular::LoudnessMeter>();
    meter->prepare (48000.0);
    ReferenceDetector referenceLeft { design }, referenceRight { design };
    float heldLeft = 0.0f, heldRight = 0.0f;
    constexpr int block = 256;
    for (int start = 0, b = 0; start + block <= (int) left.size(); start += block, ++b)
    {
        meter->processBlock (left.data() + start, right.data() + start, block);
        float a = 0.0f, c = 0.0f;
        for (int i = start; i < start + block; ++i)
        {
            a = std::max (a, referenceLeft.processSample (left[(size_t) i], a));
            c = std::max (c, referenceRight.processSample (right[(size_t) i], c));
        }
        heldLeft = std::max (heldLeft, a);
        heldRight = std::max (heldRight, c);
        if (b % 3 == 2) // a panel reading every few blocks
        {
            ASSERT_EQ (meter->takeTruePeakLeft(), heldLeft) << "block " << b;
            ASSERT_EQ (meter->takeTruePeakRight(), heldRight) << "block " << b;
            heldLeft = heldRight = 0.0f;
        }
    }
}
