#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace granular
{
// Windowed-sinc table: 17 cutoff blocks (cutoff 2^(-i/16)), 128 phase rows
// each, every row 24 coefficients followed by the 24 differences to the next
// row, so a read blends between phases without a second row lookup.
constexpr int kSincTaps = 24;
constexpr int kSincPhases = 128;
constexpr int kSincRowFloats = 2 * kSincTaps;
constexpr int kSincBlockFloats = kSincPhases * kSincRowFloats;
constexpr int kSincCutoffs = 17;
constexpr int kSincTableFloats = kSincCutoffs * kSincBlockFloats;
// tap 11 is the sample at floor(position)
constexpr int kSincCentreTap = 11;

// Fills the process-wide table once; later calls return at once.
void buildSincTable();

// The table's first float, building it on the first call. Rows are 16-byte aligned.
const float* getSincTable();

inline const float* sincRow (const float* block, float t, float& blend) noexcept
{
    const float scaled = 128.0f * t;
    int a = (int) scaled;
    a = a > 127 ? 127 : (a < 0 ? 0 : a);
    blend = scaled - (float) a;
    return block + a * kSincRowFloats;
}

// taps[0..23] are the samples i - 11 .. i + 12, t the fraction in [0, 1).
// The 24 taps run as three 8-lane blocks (two SSE registers) and the eight
// lanes are then folded pairwise; sincInterpolate24Scalar keeps that order, so
// both give the same bits.
inline float sincInterpolate24 (const float* block, const float* taps, float t) noexcept
{
    float u;
    const float* row = sincRow (block, t, u);
    const __m128 uu = _mm_set1_ps (u);
    auto term = [&] (int k)
    {
        const __m128 c = _mm_load_ps (row + k);
        const __m128 d = _mm_load_ps (row + kSincTaps + k);
        return _mm_mul_ps (_mm_add_ps (c, _mm_mul_ps (uu, d)), _mm_loadu_ps (taps + k));
    };
    __m128 lo = term (0);
    __m128 hi = term (4);
    lo = _mm_add_ps (lo, term (8));
    hi = _mm_add_ps (hi, term (12));
    lo = _mm_add_ps (lo, term (16));
    hi = _mm_add_ps (hi, term (20));
    const __m128 four = _mm_add_ps (lo, hi);
    const __m128 two = _mm_add_ps (four, _mm_movehl_ps (four, four));
    const __m128 one = _mm_add_ss (two, _mm_shuffle_ps (two, two, 1));
    return _mm_cvtss_f32 (one);
}

float sincInterpolate24Scalar (const float* block, const float* taps, float t) noexcept;

// Catmull-Rom through the samples at i - 1, i, i + 1, i + 2.
inline float cubicInterpolate (float a, float b, float c, float d, float t) noexcept
{
    return b
           + t
                 * ((0.5f * c - 0.5f * a)
                    + t
                          * (((a - 2.5f * b) + 2.0f * c) - 0.5f * d
                             + t * (((0.5f * d - 1.5f * c) + 1.5f * b) - 0.5f * a)));
}

// Weights of the samples at i - 1 .. i + 2 for a fraction that never changes.
inline void fixedCubicWeights (float t, float* w) noexcept
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    w[0] = (-0.5f * t + t2) - 0.5f * t3;
    w[1] = (1.0f - 2.5f * t2) + 1.5f * t3;
    w[2] = (0.5f * t + 2.0f * t2) - 1.5f * t3;
    w[3] = -0.5f * t2 + 0.5f * t3;
}

inline float applyCubicWeights (const float* w, float a, float b, float c, float d) noexcept
{
    return ((w[0] * a + w[1] * b) + w[2] * c) + w[3] * d;
}

// Tap index rules for a level of n samples read around sample i.
inline int wrapTap (int j, int n) noexcept { return j < 0 ? j + n : (j >= n ? j - n : j); }
inline int clampTap (int j, int n) noexcept { return j < 0 ? 0 : (j >= n ? n - 1 : j); }

// Gathers the 24 sinc taps around i into out, clamped or wrapped at the edges.
void gatherSincTaps (const float* data, int n, int i, bool wrap, float* out) noexcept;
} // namespace granular
