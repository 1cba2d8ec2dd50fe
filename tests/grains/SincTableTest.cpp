/*
 * Checks the sinc coefficient table and the code that reads it, from the Bessel function up to the
 * interpolated sample. The tests go from the table's contents, through row selection and the two
 * kernels, to the gathering of taps at buffer edges and the cubic interpolators. They share one
 * table, which is built on the first call and then only read.
 */
#include "grains/GrainInterpolation.h"

#include "dsp/Bessel.h"

#include "dsp/WindowShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace granular
{
namespace
{
float hashNoiseForTest (uint32_t key) { return hashNoise (5u, key); }

// Blocks are cutoffs and rows are phases. A row holds kSincTaps coefficients followed by kSincTaps
// differences.
const float* row (int block, int phase) { return getSincTable() + block * kSincBlockFloats + phase * kSincRowFloats; }

TEST (SincTable, Bessel)
{
    EXPECT_EQ (dsp::besselI0 (0.0), 1.0);
    EXPECT_NEAR (dsp::besselI0 (9.0), 1093.588, 0.001);
    EXPECT_NEAR (dsp::besselI0 (1.0), 1.2660658777520082, 1e-15);
}

TEST (SincTable, RowsSumToOneAndDifferencesLeadToTheNextRow)
{
    for (int b = 0; b < kSincCutoffs; ++b)
        for (int j = 0; j < kSincPhases; ++j)
        {
            const float* r = row (b, j);
            double sum = 0.0;
            for (int k = 0; k < kSincTaps; ++k)
                sum += r[k];
            ASSERT_NEAR (sum, 1.0, 1e-5) << b << " " << j;
            // Coefficient plus u times difference blends towards the next phase. The last row has
            // no next row in its block, so only its sum is checked.
            if (j + 1 < kSincPhases)
                for (int k = 0; k < kSincTaps; ++k)
                    ASSERT_EQ (r[kSincTaps + k], row (b, j + 1)[k] - r[k]);
        }
}

// At phase 0 and full bandwidth only the centre tap counts, so a read at a whole position returns
// the sample itself.
TEST (SincTable, FullBandRowZeroIsTheIdentity)
{
    const float* r = row (0, 0);
    for (int k = 0; k < kSincTaps; ++k)
        EXPECT_NEAR (r[k], k == kSincCentreTap ? 1.0f : 0.0f, 1e-6f) << k;
}

TEST (SincTable, HalfBandRowZeroHasNoEvenTaps)
{
    // A half-band sinc is zero at even distances from its centre. At distance 1 it is near 1/pi =
    // 0.318 before windowing, hence the lower bound of 0.2 below.
    const float* r = row (16, 0);
    EXPECT_NEAR (r[kSincCentreTap], 0.5f, 0.01f);
    for (int k = 0; k < kSincTaps; ++k)
        if (k != kSincCentreTap && (k - kSincCentreTap) % 2 == 0)
            EXPECT_NEAR (r[k], 0.0f, 1e-7f) << k;
    EXPECT_GT (r[kSincCentreTap + 1], 0.2f);
}

TEST (SincTable, PhaseRowAndBlend)
{
    float u = 0.0f;
    const float* block = getSincTable();
    // 0.999 x 128 phases = 127.872: row 127, blended by 0.872.
    EXPECT_EQ (sincRow (block, 0.999f, u), block + 127 * kSincRowFloats);
    EXPECT_NEAR (u, 0.872f, 1e-4f);
    // The largest float below 1 must still pick row 127, not a row 128 beyond the block.
    EXPECT_EQ (sincRow (block, std::nextafter (1.0f, 0.0f), u), block + 127 * kSincRowFloats);
    EXPECT_LE (u, 1.0f);
    EXPECT_EQ (sincRow (block, 0.0f, u), block);
    EXPECT_EQ (u, 0.0f);
}

TEST (SincTable, VectorKernelEqualsScalarKernelBitForBit)
{
    // The offset reaches 6, so the spare floats keep all kSincTaps reads inside the vector.
    std::vector<float> taps (kSincTaps + 7);
    uint32_t key = 1;
    for (int b = 0; b < kSincCutoffs; ++b)
        for (int trial = 0; trial < 400; ++trial)
        {
            for (auto& v : taps)
                v = hashNoiseForTest (key++);
            const float t = 0.5f * (hashNoiseForTest (key++) + 1.0f);
            const float* block = getSincTable() + b * kSincBlockFloats;
            const int offset = trial % 7; // unaligned taps too
            const float a = sincInterpolate24 (block, taps.data() + offset, t);
            const float s = sincInterpolate24Scalar (block, taps.data() + offset, t);
            // Comparing bytes also tells 0 from -0, which a float comparison would accept as
            // equal.
            ASSERT_EQ (std::memcmp (&a, &s, sizeof (float)), 0) << b << " " << t;
        }
}

TEST (SincTable, ReadsASlowSineAccurately)
{
    std::vector<float> x (64);
    for (int i = 0; i < 64; ++i)
        x[(size_t) i] = (float) std::sin (0.05 * i);
    // The pointer is moved back by the centre tap so that the centre falls on x[20]; t = 0.25 then
    // reads position 20.25.
    for (float t : { 0.0f, 0.25f, 0.5f, 0.9f })
        EXPECT_NEAR (sincInterpolate24 (getSincTable(), x.data() + 20 - kSincCentreTap, t), std::sin (0.05 * (20 + t)),
                     2e-4);
}

TEST (SincTable, BuildsOnceUnderConcurrentFirstCalls)
{
    // Sized before the threads start, so each thread writes its own element without a lock. The
    // joins must come before the comparison.
    std::vector<const float*> seen (8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = getSincTable(); });
    for (auto& t : threads)
        t.join();
    for (auto* p : seen)
        EXPECT_EQ (p, seen[0]);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (seen[0]) % 16, 0u);
}

TEST (TapRules, CubicAndSincIndices)
{
    const int n = 40;
    // looping cubic at i = n - 1
    EXPECT_EQ (wrapTap (n - 2, n), n - 2);
    EXPECT_EQ (wrapTap (n, n), 0);
    EXPECT_EQ (wrapTap (n + 1, n), 1);
    EXPECT_EQ (wrapTap (-1, n), n - 1);

    std::vector<float> data (n);
    for (int i = 0; i < n; ++i)
        data[(size_t) i] = (float) i;
    float taps[kSincTaps];
    // Tap k reads index 3 + k - 11. Taps 0 to 7 fall before the start and give 0, tap 8 is
    // data[0], and tap 23 is data[15].
    gatherSincTaps (data.data(), n, 3, false, taps);
    for (int k = 0; k <= 8; ++k)
        EXPECT_EQ (taps[k], 0.0f) << k;
    EXPECT_EQ (taps[9], 1.0f);
    EXPECT_EQ (taps[23], 15.0f);

    // Looping from 38, tap 23 reads 38 + 12 = 50, which wraps to 10.
    gatherSincTaps (data.data(), n, n - 2, true, taps);
    EXPECT_EQ (taps[kSincCentreTap], (float) (n - 2));
    EXPECT_EQ (taps[23], 10.0f);
    EXPECT_EQ (taps[0], (float) (n - 13));

    // a level shorter than the kernel still wraps into itself
    gatherSincTaps (data.data(), 5, 0, true, taps);
    // In C++ -11 % 5 is -1, so 5 is added before the second remainder: tap 0 expects 4.
    for (int k = 0; k < kSincTaps; ++k)
        EXPECT_EQ (taps[k], (float) (((k - kSincCentreTap) % 5 + 5) % 5)) << k;
}

TEST (Cubic, CatmullRomAndFixedWeightsAgree)
{
    EXPECT_EQ (cubicInterpolate (3.0f, 5.0f, 7.0f, 2.0f, 0.0f), 5.0f);
    // Points on a straight line must stay on it, so a quarter of the way from 1 to 2 is 1.25.
    EXPECT_NEAR (cubicInterpolate (0.0f, 1.0f, 2.0f, 3.0f, 0.25f), 1.25f, 1e-6f);
    float w[4];
    fixedCubicWeights (0.0f, w);
    EXPECT_EQ (w[0], 0.0f);
    EXPECT_EQ (w[1], 1.0f);
    EXPECT_EQ (w[2], 0.0f);
    EXPECT_EQ (w[3], 0.0f);
    for (float t : { 0.1f, 0.5f, 0.77f })
    {
        fixedCubicWeights (t, w);
        EXPECT_NEAR (w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f);
        EXPECT_NEAR (applyCubicWeights (w, 0.3f, -0.2f, 0.9f, 0.4f), cubicInterpolate (0.3f, -0.2f, 0.9f, 0.4f, t),
                     1e-6f);
    }
}
} // namespace
} // namespace granular
