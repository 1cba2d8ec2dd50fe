/*
 * Checks fast Fourier transforms against a directly summed DFT in magnitude, packed and
 * full-spectrum layouts. testSignal supplies the input and dftBin the expected value of a bin, and
 * the parameterised tests repeat the comparison at several sizes. The magnitude and full-spectrum
 * calls work in place on a buffer of twice the transform size, so the input has to be copied in
 * again before each run.
 */
#include "analysis/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using granular::Fft;

namespace
{
// The three-sample pattern has a mean of (0.5 - 2 * 0.125) / 3, about 0.083, so bin 0 has content
// too, and the two tones spread energy over many bins.
std::vector<float> testSignal (int n)
{
    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t> (i)] = std::sin (0.37f * static_cast<float> (i))
                                     + 0.25f * std::cos (1.9f * static_cast<float> (i)) + (i % 3 == 0 ? 0.5f : -0.125f);
    return x;
}

// Reference DFT bin k of a real signal.
std::pair<double, double> dftBin (const std::vector<float>& x, int k)
{
    const int n = static_cast<int> (x.size());
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // The minus sign fixes the forward convention and with it the sign of the imaginary parts
        // the tests expect. Double precision keeps the reference's own error far below the
        // tolerances.
        const double a = -2.0 * juce::MathConstants<double>::pi * k * i / n;
        re += x[static_cast<size_t> (i)] * std::cos (a);
        im += x[static_cast<size_t> (i)] * std::sin (a);
    }
    return { re, im };
}
} // namespace

// Orders 3 and 4 run on the fallback, 5 and 10 on the planned transform.
class FftOrders : public ::testing::TestWithParam<int>
{
};

TEST_P (FftOrders, MagnitudeSpectrumMatchesTheDftInBothLayouts)
{
    const int order = GetParam();
    Fft fft (order);
    const int n = 1 << order;
    EXPECT_EQ (fft.getSize(), n);
    EXPECT_EQ (fft.hasSetup(), order >= 5);

    const auto x = testSignal (n);
    for (bool positiveOnly : { true, false })
    {
        // The upper half starts at 99, so the zero check at the end proves that the call clears
        // it.
        std::vector<float> data (static_cast<size_t> (2 * n), 99.0f);
        std::copy (x.begin(), x.end(), data.begin());
        fft.magnitudeSpectrum (data.data(), positiveOnly);
        for (int k = 0; k <= n / 2; ++k)
        {
            const auto [re, im] = dftBin (x, k);
            EXPECT_NEAR (data[static_cast<size_t> (k)], std::hypot (re, im), 1e-3 * n) << "bin " << k;
        }
        // A real signal has equal magnitudes at k and n - k, so the upper bins are either mirrored
        // or, with positiveOnly, zeroed. For n = 8, bin 5 repeats bin 3.
        for (int k = n / 2 + 1; k < n; ++k)
            EXPECT_FLOAT_EQ (data[static_cast<size_t> (k)], positiveOnly ? 0.0f : data[static_cast<size_t> (n - k)]);
        for (int k = n; k < 2 * n; ++k)
            ASSERT_EQ (data[static_cast<size_t> (k)], 0.0f);
    }
}

TEST_P (FftOrders, PackedTransformsUseTheOrderedLayoutAndAnUnnormalisedInverse)
{
    const int order = GetParam();
    Fft fft (order);
    const int n = 1 << order;
    const auto x = testSignal (n);

    std::vector<float> packed (static_cast<size_t> (n));
    fft.forwardReal (x.data(), packed.data());
    // Bins 0 and n / 2 of a real signal have no imaginary part, so they share the first pair and
    // the spectrum fits in n floats. For n = 8, bins 1 to 3 then fill indices 2 to 7.
    EXPECT_NEAR (packed[0], dftBin (x, 0).first, 1e-3 * n);
    EXPECT_NEAR (packed[1], dftBin (x, n / 2).first, 1e-3 * n);
    for (int k = 1; k < n / 2; ++k)
    {
        const auto [re, im] = dftBin (x, k);
        EXPECT_NEAR (packed[static_cast<size_t> (2 * k)], re, 1e-3 * n);
        EXPECT_NEAR (packed[static_cast<size_t> (2 * k + 1)], im, 1e-3 * n);
    }

    std::vector<float> back (static_cast<size_t> (n));
    // This inverse does not divide by n, so the round trip returns n times the input and a caller
    // has to scale it.
    fft.inverseReal (packed.data(), back.data());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (back[static_cast<size_t> (i)], n * x[static_cast<size_t> (i)], 1e-3 * n);
}

TEST_P (FftOrders, FullSpectrumTransformsRoundTripWithScaledInverse)
{
    const int order = GetParam();
    Fft fft (order);
    const int n = 1 << order;
    const auto x = testSignal (n);

    std::vector<float> data (static_cast<size_t> (2 * n), 0.0f);
    std::copy (x.begin(), x.end(), data.begin());
    fft.forwardRealFull (data.data());
    EXPECT_NEAR (data[1], 0.0f, 1e-4);
    EXPECT_NEAR (data[static_cast<size_t> (n + 1)], 0.0f, 1e-4);
    for (int k = 1; k < n; ++k)
    {
        const auto [re, im] = dftBin (x, k);
        EXPECT_NEAR (data[static_cast<size_t> (2 * k)], re, 1e-3 * n) << "bin " << k;
        EXPECT_NEAR (data[static_cast<size_t> (2 * k + 1)], im, 1e-3 * n) << "bin " << k;
    }

    // Unlike inverseReal, this one includes the factor 1 / n, so the input comes back at its own
    // scale.
    fft.inverseRealFull (data.data());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (data[static_cast<size_t> (i)], x[static_cast<size_t> (i)], 1e-4);
}

INSTANTIATE_TEST_SUITE_P (Orders, FftOrders, ::testing::Values (3, 4, 5, 10));

TEST (Fft, ThreadsSharingOneObjectGetTheSameSpectra)
{
    Fft fft (9);
    const int n = 512;
    const auto x = testSignal (n);
    std::vector<float> expected (static_cast<size_t> (2 * n), 0.0f);
    std::copy (x.begin(), x.end(), expected.begin());
    fft.magnitudeSpectrum (expected.data(), false);

    // Each thread writes only its own slot, so the counts need no lock.
    std::vector<int> mismatches (4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back (
            [&, t]
            {
                std::vector<float> data (static_cast<size_t> (2 * n));
                for (int round = 0; round < 200; ++round)
                {
                    std::fill (data.begin(), data.end(), 0.0f);
                    std::copy (x.begin(), x.end(), data.begin());
                    fft.magnitudeSpectrum (data.data(), false);
                    // The comparison is exact because the same code on the same input should give
                    // the same bits; interference between threads would show as a difference.
                    if (data != expected)
                        ++mismatches[static_cast<size_t> (t)];
                }
            });
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ (m, 0);
}
