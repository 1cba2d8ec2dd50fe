/*
 * Checks filter designs, filter sections, resamplers, a ring buffer read and a tempo calculation
 * against numbers known from theory or worked out by hand. The two helpers turn biquad
 * coefficients back into a gain or a design frequency, so those designs are judged by their
 * response. Signal tests push one sample at a time through objects that keep history, so call
 * order matters and a reused filter has its histories cleared first. Limits are tested by pairing
 * an out-of-range or NaN input with the value that must be used instead.
 */
#include "dsp/DspPrimitives.h"
#include "dsp/EqCoefficients.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <complex>
#include <limits>

using namespace granular;

namespace
{
// Evaluates the transfer function on the unit circle, where z^-1 is e^(-jw) with w = 2 pi f / fs.
// The leading 1.0 in the denominator means the coefficients must already be divided by a0.
double magnitudeAt (const eq::Coefficients& c, double fs, double f)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * 3.141592653589793 * f / fs);
    const auto z2 = z1 * z1;
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

// The frequency a design was made at, recovered from a1 = -2 cos w / (1 + alpha)
// and a2 = (1 - alpha) / (1 + alpha).
double designedFrequency (const eq::Coefficients& c, double fs)
{
    // Adding 1 to a2 gives 2 / (1 + alpha), so alpha cancels and the Q of the design need not be
    // known.
    const double onePlusAlpha = 2.0 / (1.0 + c.a2);
    return std::acos (-c.a1 * onePlusAlpha / 2.0) * fs / (2.0 * 3.141592653589793);
}
} // namespace

TEST (DspPrimitives, FinitenessLooksOnlyAtTheExponent)
{
    // NaN and the infinities have every exponent bit set. The largest float, a denormal and
    // negative zero do not, so they count as finite.
    EXPECT_FALSE (fx::isFiniteFloat (std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE (fx::isFiniteFloat (std::numeric_limits<float>::infinity()));
    EXPECT_FALSE (fx::isFiniteFloat (-std::numeric_limits<float>::infinity()));
    EXPECT_TRUE (fx::isFiniteFloat (std::numeric_limits<float>::max()));
    EXPECT_TRUE (fx::isFiniteFloat (std::numeric_limits<float>::denorm_min()));
    EXPECT_TRUE (fx::isFiniteFloat (-0.0f));
}

TEST (DspPrimitives, SvfCutoffIsLimited)
{
    struct Case
    {
        float fc;
        double fs;
        float used;
    };
    // The cutoff is held between 1 Hz and 0.49 fs: 0.49 * 48000 = 23520 and 0.49 * 192000 = 94080,
    // so 90000 passes unchanged at 192 kHz. NaN must land on the lower limit.
    const Case cases[] = { { 0.5f, 48000.0, 1.0f },          { std::nanf (""), 48000.0, 1.0f },
                           { 30000.0f, 48000.0, 23520.0f },  { 1000.0f, 44100.0, 1000.0f },
                           { 90000.0f, 192000.0, 90000.0f }, { 100000.0f, 192000.0, 94080.0f } };
    for (const auto& c : cases)
    {
        fx::SvfCoefficients s;
        s.k = 2.0f;
        s.setCutoff (c.fc, c.fs);
        EXPECT_FLOAT_EQ (s.g, std::tan (c.used * 3.1415927f / static_cast<float> (c.fs))) << c.fc << " at " << c.fs;
        // setCutoff keeps k but folds it into a1, so k has to be set first. With k = 2 the divisor
        // is 1 + g * (g + 2).
        EXPECT_FLOAT_EQ (s.k, 2.0f);
        EXPECT_FLOAT_EQ (s.a1, 1.0f / (1.0f + s.g * (s.g + 2.0f)));
        EXPECT_FLOAT_EQ (s.a3, s.g * s.g * s.a1);
    }
}

TEST (DspPrimitives, SvfSectionSeparatesBands)
{
    fx::SvfCoefficients c;
    c.setCutoff (1000.0f, 48000.0);
    fx::SvfState lowState, highState;
    float low = 0.0f, high = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        const float x = std::sin (2.0f * 3.1415927f * 100.0f * static_cast<float> (i) / 48000.0f);
        const float l = lowState.lowPass (c, x);
        const float h = highState.highPass (c, x);
        // Skips the first half second so the start-up transient does not count towards the peaks.
        if (i > 24000)
        {
            low = std::max (low, std::abs (l));
            high = std::max (high, std::abs (h));
        }
    }
    EXPECT_NEAR (low, 1.0f, 0.01f);
    EXPECT_NEAR (high, 0.01f, 0.005f); // 12 dB per octave: 100 Hz is 40 dB down
}

TEST (DspPrimitives, HighPassDesignFrequencyLimits)
{
    struct Case
    {
        double fs, fc, used;
    };
    // The upper limit here is 0.45 fs, lower than for the SVF: 0.45 * 48000 = 21600 and 0.45 *
    // 192000 = 86400. The lower limit is again 1 Hz.
    const Case cases[] = { { 48000.0, 30000.0, 21600.0 },
                           { 48000.0, 0.3, 1.0 },
                           { 44100.0, 120.0, 120.0 },
                           { 96000.0, 15.0, 15.0 },
                           { 192000.0, 100000.0, 86400.0 } };
    for (const auto& c : cases)
    {
        const auto k = fx::designHighPass (c.fs, c.fc, 0.7071067811865476);
        EXPECT_NEAR (designedFrequency (k, c.fs), c.used, c.used * 1e-6) << c.fc << " at " << c.fs;
        EXPECT_NEAR (magnitudeAt (k, c.fs, 0.0), 0.0, 1e-9);
        // A second-order high-pass has a gain equal to its Q at the design frequency, here 1 /
        // sqrt 2, about -3 dB.
        EXPECT_NEAR (magnitudeAt (k, c.fs, c.used), std::sqrt (0.5), 1e-6);
    }
}

TEST (DspPrimitives, OversamplingRoundTripKeepsConstantsAfterSixteenSamples)
{
    fx::OversamplingFir fir;
    fir.design();
    EXPECT_GE (fir.worstCaseGain, 1.0001f);
    float kernelSum = 0.0f;
    for (float k : fir.kernel)
        kernelSum += k;
    EXPECT_NEAR (kernelSum, 1.0f, 1e-5f);

    // Counting starts after design(), so it covers the per-sample calls, which must not touch the
    // heap.
    vesmar::test::AllocationCounter allocations;
    float sub[4];
    for (int n = 0; n < 200; ++n)
    {
        fir.upsample (0.5f, sub);
        const float y = fir.downsample (sub);
        if (n >= 31) // both filters have filled
            ASSERT_NEAR (y, 0.5f, 1e-5f) << n;
    }
    EXPECT_EQ (allocations.count(), 0u);

    // An impulse comes back exactly 16 base-rate samples later, 8 in each
    // filter: the down-sampler centres its kernel on the base-rate sub-sample,
    // so the pair lines up with a plain 16-sample delay.
    fir.clearHistories();
    int peakAt = -1;
    float peak = 0.0f;
    for (int n = 0; n < 64; ++n)
    {
        fir.upsample (n == 0 ? 1.0f : 0.0f, sub);
        const float y = fir.downsample (sub);
        // The strict comparison keeps the first sample that reaches the peak.
        if (std::abs (y) > peak)
        {
            peak = std::abs (y);
            peakAt = n;
        }
    }
    EXPECT_EQ (peakAt, 16);

    // A 1 kHz tone at 48 kHz matches the input 16 samples earlier; a
    // fractional offset of 0.75 samples would leave an error near 0.1.
    fir.clearHistories();
    std::vector<float> tone (400);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) std::sin (2.0 * 3.141592653589793 * 1000.0 * (double) i / 48000.0);
    float worst = 0.0f;
    for (size_t i = 0; i < tone.size(); ++i)
    {
        fir.upsample (tone[i], sub);
        const float y = fir.downsample (sub);
        // By now the filters have filled, and i - 16 cannot go below 0.
        if (i >= 100)
            worst = std::max (worst, std::abs (y - tone[i - 16]));
    }
    // The tone moves by at most 2 pi / 48 = 0.13 per sample, so 0.75 samples would give about
    // 0.098. A limit of 0.002 leaves room for a misalignment of only about 0.015 samples.
    EXPECT_LT (worst, 2e-3f);
}

// The stereo down-sampling pair must give each channel exactly what its own
// filter gives alone, over signals from denormal to huge and across sign
// changes, since the oversampled filter relies on the two forms being
// interchangeable.
TEST (DspPrimitives, OversamplingPairMatchesEachChannelAloneToTheBit)
{
    // The pair filters only ever down-sample; their input comes from the up-samplers of the other
    // two. The results can match only if down-sampling does not depend on a filter's own
    // up-sampling history.
    auto pairA = std::make_unique<fx::OversamplingFir>();
    auto pairB = std::make_unique<fx::OversamplingFir>();
    auto aloneA = std::make_unique<fx::OversamplingFir>();
    auto aloneB = std::make_unique<fx::OversamplingFir>();
    for (auto* fir : { pairA.get(), pairB.get(), aloneA.get(), aloneB.get() })
        fir->design();

    const float scales[] = { 1.0f, 1.0e-38f, 3.0e4f, 1.0e-3f };
    std::uint32_t seed = 12345u;
    const auto next = [&seed]
    {
        // Unsigned overflow wraps, so each run sees the same sequence. The shift leaves 24 bits,
        // which a float holds exactly, and the scaling maps them to -1 up to just below 1.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f;
    };
    const auto bits = [] (float v)
    {
        // Comparing bits tells 0.0 from -0.0, which == would treat as equal.
        std::uint32_t b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    };
    for (int n = 0; n < 4000; ++n)
    {
        // Each scale lasts 500 samples and the set runs twice. At 1.0e-38 the inputs lie below the
        // smallest normal float, about 1.18e-38.
        const float scale = scales[(n / 500) % 4];
        const float xa = scale * next();
        const float xb = n % 7 == 0 ? -xa : scale * next();
        float subA[4], subB[4];
        aloneA->upsample (xa, subA);
        aloneB->upsample (xb, subB);
        for (int k = 0; k < 4; ++k)
        {
            // a gain per channel so the down-sampler sees different channels
            subA[k] = 1.5f * subA[k];
            subB[k] = -0.75f * subB[k];
        }
        float ya = 0.0f, yb = 0.0f;
        fx::downsamplePair (*pairA, *pairB, subA, subB, ya, yb);
        // Down-sampling advances the filter's history, so each sample must make exactly one pair
        // call and one call on each separate filter.
        ASSERT_EQ (bits (ya), bits (aloneA->downsample (subA))) << n;
        ASSERT_EQ (bits (yb), bits (aloneB->downsample (subB))) << n;
    }
}

TEST (DspPrimitives, CubicRingRead)
{
    float ring[2048];
    int writeIndex = 5;
    // ring[W + d] holds the sample written d steps before the one at W
    for (int d = 0; d < 2048; ++d)
        ring[(writeIndex + d) & 2047] = 0.25f * static_cast<float> (d % 97);

    // At a whole delay the stored sample must come back exactly, even beside a jump: the ring
    // drops from 24 at d = 96 to 0 at d = 97.
    for (int d : { 0, 1, 2, 50, 96, 2040 })
        EXPECT_EQ (fx::readRingCubic (ring, writeIndex, static_cast<float> (d)), ring[(writeIndex + d) & 2047]);
    // A straight line is reproduced between the points, toward older samples.
    EXPECT_NEAR (fx::readRingCubic (ring, writeIndex, 10.25f), 0.25f * 10.25f, 1e-5f);
    // Wrapping across the end of the ring.
    writeIndex = 2046;
    // d = 0 and 1 fill the last two slots and d = 2 starts again at index 0. A delay of 3.5 then
    // falls between indices 1 and 2, since 2046 + 3 = 2049 wraps to 1.
    for (int d = 0; d < 8; ++d)
        ring[(writeIndex + d) & 2047] = static_cast<float> (d);
    EXPECT_NEAR (fx::readRingCubic (ring, writeIndex, 3.5f), 3.5f, 1e-5f);
}

TEST (DspPrimitives, BarLength)
{
    struct Case
    {
        double synced, tempo, bpm, ms;
    };
    // The result is four beats, 240000 / tempo, using the first positive value of synced, tempo
    // and bpm. A bpm of 10 is raised to 20, giving 12000, and 400 is lowered to 300, giving 800.
    const Case cases[] = {
        { 0, 0, 10, 12000 }, { 0, 0, 400, 800 }, { 0, 120, 90, 2000 }, { 60, 120, 90, 4000 }, { -1, -1, 120, 2000 }
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (fx::beatPeriodMs (c.synced, c.tempo, c.bpm), c.ms);
}

TEST (DspPrimitives, HalfBandResamplerDesigns)
{
    fx::HalfBandResampler r;
    r.prepare (0);
    EXPECT_EQ (r.channels, 1);
    r.prepare (2);
    for (const auto* d : { &r.upDesign, &r.downDesign })
    {
        ASSERT_GT (d->length, 2);
        // The direct path takes the extra section when the length is odd: 5 splits into 3 and 2.
        EXPECT_EQ (d->directCount, d->length - d->length / 2);
        EXPECT_EQ (d->laneCoefficients.size(), static_cast<size_t> (4 * d->length));
        for (float c : d->coefficients)
        {
            EXPECT_GT (c, 0.0f); // half-band allpass coefficients lie in (0, 1)
            EXPECT_LT (c, 1.0f);
        }
        // Each coefficient is repeated over four lanes, so entry 7 is the last lane of section 1.
        EXPECT_EQ (d->laneCoefficients[4 * 1 + 3], d->coefficients[1]);
    }
    // the steeper, deeper up-sampler needs more sections
    EXPECT_GT (r.upDesign.length, r.downDesign.length);
    EXPECT_EQ (r.upState.size(), static_cast<size_t> (2 * r.upDesign.length));
    EXPECT_EQ (r.delayState.size(), 2u);
}

TEST (EqDesigns, ZeroGainIsUnity)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& c : { eq::lowShelf (fs, 0.0), eq::highShelf (fs, 0.0), eq::peak (fs, 1000.0, 0.0, 0.8) })
        {
            // At 0 dB the numerator equals the denominator, so they cancel at every frequency and
            // the signal passes unchanged.
            EXPECT_NEAR (c.b0, 1.0, 1e-12);
            EXPECT_NEAR (c.b1, c.a1, 1e-12);
            EXPECT_NEAR (c.b2, c.a2, 1e-12);
        }
}

TEST (EqDesigns, ShelvesAndPeakResponses)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const double nyquist = fs / 2.0;
        const auto low = eq::lowShelf (fs, 12.0);
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (low, fs, 0.0)), 12.0, 1e-6);
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (low, fs, nyquist)), 0.0, 0.05);
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (low, fs, 100.0)), 6.0, 0.05); // corner at half gain

        const auto high = eq::highShelf (fs, 12.0);
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (high, fs, 0.0)), 0.0, 1e-6);
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (high, fs, nyquist)), 12.0, 0.3);
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (high, fs, 8000.0)), 6.0, 0.05);

        const auto p = eq::peak (fs, 1000.0, -9.0, 2.0);
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (p, fs, 1000.0)), -9.0, 1e-6);
    }
    // At 16 kHz the high shelf moves to 0.45 fs, and the peak is held likewise.
    EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (eq::highShelf (16000.0, 12.0), 16000.0, 7200.0)), 6.0, 0.05);
    EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (eq::peak (48000.0, 30000.0, 6.0, 1.0), 48000.0, 21600.0)), 6.0, 1e-6);
    // A NaN centre frequency acts as 1 Hz instead of spreading into the coefficients. The terms in
    // magnitudeAt nearly cancel this close to 0 Hz, which costs digits.
    EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (eq::peak (48000.0, std::nan (""), 6.0, 1.0), 48000.0, 1.0)), 6.0,
                 1e-3);
}
