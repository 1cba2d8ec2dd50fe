// The Haze smear: frame sizes, gains, the spectral stretch, priming after a
// reset, the spectrum of the output, and no allocation once prepared.
#include "grains/SpectralSmear.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using granular::core::SmearSource;
using granular::core::SpectralSmear;

std::vector<float> sine (double frequency, double rate, int length, float level = 0.5f)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    return x;
}

// Fills a mono source whose region is the whole vector; the other fields keep their defaults. It
// stores a raw pointer into x, so x must outlive the result and must not be resized while it is in
// use.
SmearSource sourceOf (const std::vector<float>& x, double position)
{
    SmearSource d;
    d.channel0 = x.data();
    d.length = (int) x.size();
    d.position = position;
    d.regionStart = 0.0;
    d.regionEnd = (double) x.size();
    return d;
}

// The same rate and seed give the same output, which lets tests compare separately made instances
// exactly.
std::unique_ptr<SpectralSmear> prepared (double rate, std::uint64_t seed = 1)
{
    auto smear = std::make_unique<SpectralSmear>();
    smear->prepare (rate, seed);
    return smear;
}

// Continues from the state the smear is in, so a second run gives the same output only after a
// reset. Returns the left channel; the right one is kept only if a vector is passed.
std::vector<float> run (SpectralSmear& smear, const SmearSource& d, int samples, std::vector<float>* right = nullptr)
{
    std::vector<float> left ((size_t) samples);
    if (right != nullptr)
        right->resize ((size_t) samples);
    for (int i = 0; i < samples; ++i)
    {
        float l = 0.0f, r = 0.0f;
        smear.processSample (l, r, d);
        left[(size_t) i] = l;
        if (right != nullptr)
            (*right)[(size_t) i] = r;
    }
    return left;
}

// Covers from up to, but not including, to. The range must not be empty, as its length is the
// divisor.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

TEST (SpectralSmear, FrameSizeFollowsTheSampleRate)
{
    // 70000 still uses the 16384 frame, while 96000 doubles it and 192000 doubles it again.
    const struct
    {
        double rate;
        int size;
    } cases[] = {
        { 44100.0, 16384 }, { 48000.0, 16384 }, { 70000.0, 16384 }, { 96000.0, 32768 }, { 192000.0, 65536 },
    };
    for (const auto& c : cases)
    {
        const auto smear = prepared (c.rate);
        EXPECT_EQ (smear->size, c.size) << c.rate;
        EXPECT_EQ (smear->hop, c.size / 4) << c.rate;
        EXPECT_EQ ((int) smear->ringLeft.size(), 2 * c.size);
        // A real transform of 16384 points has 8193 distinct bins, counting both DC and Nyquist.
        EXPECT_EQ ((int) smear->magnitudes.size(), c.size / 2 + 1);
        EXPECT_TRUE (smear->isSetUp());
    }
}

TEST (SpectralSmear, HazeGainsFollowTheSineLaw)
{
    // The ends are compared exactly. The cosine of a float pi/2 is not quite 0, so a bare cosine
    // would leave a trace of dry signal and fail here.
    EXPECT_EQ (granular::hazeGains (1.0f).dry, 0.0f);
    EXPECT_EQ (granular::hazeGains (1.0f).wet, 1.3f);
    EXPECT_EQ (granular::hazeGains (0.0f).dry, 1.0f);
    EXPECT_EQ (granular::hazeGains (0.0f).wet, 0.0f);
    EXPECT_NEAR (granular::hazeGains (0.5f).dry, std::cos (juce::MathConstants<float>::pi / 4.0f), 1e-6f);
    EXPECT_NEAR (granular::hazeGains (0.5f).wet, 1.3f * std::sin (juce::MathConstants<float>::pi / 4.0f), 1e-6f);
}

TEST (SpectralSmear, RatioOneKeepsTheMagnitudesAndTheStretchIsClamped)
{
    const double rate = 48000.0;
    const auto x = sine (1000.0, rate, 96000);
    auto d = sourceOf (x, 48000.0);

    auto plain = prepared (rate);
    float l, r;
    // The first call after prepare primes the frames, so one sample is enough to fill both the
    // frame and the magnitudes.
    plain->processSample (l, r, d);
    // the last primed frame and the analysis of the frame at one hop share the position
    std::vector<float> expected (plain->frame.begin(), plain->frame.end());
    std::vector<float> packed (expected.size());
    plain->fft->forwardReal (expected.data(), packed.data());
    const int half = plain->size / 2;
    EXPECT_FLOAT_EQ (plain->magnitudes[0], std::abs (packed[0]));
    // Bin k is stored as a real and imaginary pair at 2k and 2k + 1. A stride of 97 checks bins
    // across the whole spectrum without testing each one.
    for (int k = 1; k < half; k += 97)
        EXPECT_FLOAT_EQ (plain->magnitudes[(size_t) k],
                         std::hypot (packed[(size_t) (2 * k)], packed[(size_t) (2 * k + 1)]))
            << k;

    // Each ratio gets a fresh instance with the default seed, so the ratio is the only thing that
    // differs between two results.
    auto magnitudesFor = [&] (float ratio)
    {
        auto smear = prepared (rate);
        auto source = d;
        source.ratio = ratio;
        smear->processSample (l, r, source);
        return smear->magnitudes;
    };
    // Ratios are held between 1/16 and 16, and NaN counts as 1.
    EXPECT_EQ (magnitudesFor (0.03f), magnitudesFor (0.0625f));
    EXPECT_EQ (magnitudesFor (20.0f), magnitudesFor (16.0f));
    EXPECT_EQ (magnitudesFor (std::nanf ("")), magnitudesFor (1.0f));

    // a ratio of 2 moves the energy an octave up; the total stays
    auto peakOf = [] (const std::vector<float>& m)
    { return (int) (std::max_element (m.begin(), m.end()) - m.begin()); };
    const auto unity = magnitudesFor (1.0f), octave = magnitudesFor (2.0f);
    // 1000 Hz falls at bin 1000 x 16384 / 48000, about 341, so the octave should peak near 682.
    // The margin of 2 allows for rounding to whole bins.
    EXPECT_NEAR (peakOf (octave), 2 * peakOf (unity), 2);
    double e1 = 0.0, e2 = 0.0;
    for (size_t k = 0; k < unity.size(); ++k)
    {
        e1 += (double) unity[k] * unity[k];
        e2 += (double) octave[k] * octave[k];
    }
    EXPECT_NEAR (e2 / e1, 1.0, 1e-3);
}

TEST (SpectralSmear, OutputFollowsTheSourceSpectrumFromTheFirstSample)
{
    const double rate = 48000.0;
    const auto x = sine (440.0, rate, 4 * 48000);
    const auto d = sourceOf (x, 96000.0);
    auto smear = prepared (rate);
    std::vector<float> right;
    const auto left = run (*smear, d, 65536, &right);

    for (float v : left)
        ASSERT_TRUE (std::isfinite (v));
    // Measured from two frame lengths in, well after the start, as the reference level for the
    // opening samples.
    const double steady = rms (left, 32768, 65536);
    EXPECT_GT (steady, 0.05);
    EXPECT_GT (rms (left, 0, 1024), 0.3 * steady); // the primed frames cover the start
    EXPECT_NE (left, right); // independent phase jitter per channel

    // Order 15 means 2^15 = 32768 points, the number of steady samples copied in below.
    granular::Fft fft (15);
    std::vector<float> data (2 * 32768, 0.0f);
    std::copy (left.begin() + 32768, left.end(), data.begin());
    fft.magnitudeSpectrum (data.data(), true);
    // The search starts at bin 1 so that a DC offset cannot win.
    const int peak = (int) (std::max_element (data.begin() + 1, data.begin() + 16384) - data.begin());
    // A bin is about 1.46 Hz wide, so the 1% margin of 4.4 Hz is about three bins.
    EXPECT_NEAR (peak * rate / 32768.0, 440.0, 440.0 * 0.01);
}

TEST (SpectralSmear, ResetReplaysTheSameOutputAndSeedsDiffer)
{
    const auto x = sine (300.0, 48000.0, 48000);
    auto d = sourceOf (x, 24000.0);
    // Jitter brings the random generator into the read position, so the replay also depends on the
    // generator being restored.
    d.jitter = 2000.0;
    auto smear = prepared (48000.0, 24228);
    const auto first = run (*smear, d, 6000);
    smear->reset();
    EXPECT_EQ (run (*smear, d, 6000), first);
    smear->prepare (48000.0, 24229); // same size: only reseeds
    EXPECT_NE (run (*smear, d, 6000), first);
}

TEST (SpectralSmear, SilentWithoutSetupOrSamples)
{
    SpectralSmear idle;
    const auto x = sine (300.0, 48000.0, 48000);
    // Starting from 1 shows that the call writes zeros rather than leaving the outputs alone.
    float l = 1.0f, r = 1.0f;
    idle.processSample (l, r, sourceOf (x, 100.0));
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);

    auto smear = prepared (48000.0);
    SmearSource empty;
    // An infinite position cannot be turned into a sample index and must give silence, like a
    // source without samples.
    auto bad = sourceOf (x, std::numeric_limits<double>::infinity());
    for (const auto& d : { empty, bad })
    {
        smear->reset();
        // 9000 samples span more than two hops of 4096, so later frames are checked as well as the
        // primed ones.
        for (float v : run (*smear, d, 9000))
            ASSERT_EQ (v, 0.0f);
    }
}

TEST (SpectralSmear, LiveSourceReadsAroundTheRingAndNeverAllocates)
{
    const auto x = sine (500.0, 48000.0, 40000);
    const auto y = sine (700.0, 48000.0, 40000);
    auto smear = prepared (48000.0);
    // The position is 10 samples before the end of the 40000-sample ring, so a 16384-sample frame
    // has to read across the wrap.
    SmearSource d = sourceOf (x, 39990.0);
    d.channel1 = y.data();
    d.wrap = true;
    d.writeHead = 100;
    d.ratio = 1.5f;
    d.jitter = 500.0;
    std::vector<float> left (20000), right (20000);
    {
        // The outputs are allocated before the counter exists, and the inner scope ends before the
        // later checks, so only processSample is counted. The first call is included, and with it
        // the priming.
        vesmar::test::AllocationCounter allocations;
        for (size_t i = 0; i < left.size(); ++i)
            smear->processSample (left[i], right[i], d);
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_GT (rms (left, 10000, 20000), 0.01);
    for (float v : right)
        ASSERT_TRUE (std::isfinite (v));
}
} // namespace
