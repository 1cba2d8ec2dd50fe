/*
 * Computes log(1 + x) in single precision, either for one value or in place over an array with
 * SSE2 handling four lanes at once. Both paths write 1 + x as 2^k * (1 + f) with f near zero,
 * evaluate a polynomial in s = f / (2 + f), and add k * ln 2 back in two parts. The vector loop
 * repeats the scalar arithmetic in the same grouping, so a change to one path has to be mirrored
 * in the other to keep results equal bit for bit. Lanes that need another formula are recomputed
 * by the scalar function.
 */
#include "analysis/Log1pFloats.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace granular
{
namespace
{
// ln 2 is split in two. The last seven bits of ln2Hi are zero, so k * ln2Hi is exact for the k
// reached here (at most 128), and ln2Lo restores the remainder.
constexpr float ln2Hi = 6.9313812256e-01f; // 0x3f317180
constexpr float ln2Lo = 9.0580006145e-06f; // 0x3717f7d1
constexpr float lp1 = 6.6666668653e-01f; // 0x3f2aaaab
constexpr float lp2 = 4.0000000596e-01f; // 0x3ecccccd
constexpr float lp3 = 2.8571429849e-01f; // 0x3e924925
constexpr float lp4 = 2.2222198546e-01f; // 0x3e638e29
constexpr float lp5 = 1.8183572590e-01f; // 0x3e3a3325
constexpr float lp6 = 1.5313838422e-01f; // 0x3e1cd04f
constexpr float lp7 = 1.4798198640e-01f; // 0x3e178897

constexpr std::int32_t smallLimit = 0x31000000; // 2^-29
constexpr std::int32_t directLimit = 0x3ed413d7; // about 0.41422: below, f = x
constexpr std::int32_t largeLimit = 0x5a000000; // 2^53: above, 1 + x is x
constexpr std::int32_t finiteLimit = 0x7f800000;

// For non-negative floats the integer order of the bits matches the numeric order, which is why
// the limits can be compared as integers. A set sign bit makes the integer negative.
inline std::int32_t bitsOf (float f) noexcept
{
    std::int32_t i;
    std::memcpy (&i, &f, sizeof i);
    return i;
}

inline float floatOf (std::int32_t i) noexcept
{
    float f;
    std::memcpy (&f, &i, sizeof f);
    return f;
}
} // namespace

float log1pFloat (float x) noexcept
{
    const std::int32_t hx = bitsOf (x);
    // The sign test also sends -0.0 to std::log1p, and the upper test sends infinity and NaN
    // there.
    if (hx < 0 || hx >= finiteLimit)
        return std::log1p (x);
    // Below 2^-29 two series terms are enough, and below 2^-54 x itself is the result.
    if (hx < smallLimit)
        return hx < 0x24800000 ? x : x - x * x * 0.5f;

    // hu starts at 1 so that the f = x case never enters the hu == 0 branch below.
    std::int32_t k = 0, hu = 1;
    float f = x, c = 0.0f;
    if (hx >= directLimit)
    {
        float u;
        if (hx < largeLimit)
        {
            u = 1.0f + x;
            hu = bitsOf (u);
            k = (hu >> 23) - 127;
            // c recovers what rounding lost in u = 1 + x. The larger operand is subtracted from u
            // first, and dividing by u turns the loss into a first-order correction of the
            // logarithm.
            c = k > 0 ? 1.0f - (u - x) : x - (u - 1.0f);
            c /= u;
        }
        else
        {
            u = x;
            hu = bitsOf (u);
            k = (hu >> 23) - 127;
            c = 0.0f;
        }
        hu &= 0x007fffff;
        // A mantissa below about 1.4142 stays in [1, 1.4142), and a larger one is halved while k
        // grows by one, so f stays small. For x = 2, u = 3 has mantissa 1.5, giving k = 2, u =
        // 0.75 and f = -0.25. The result is 2 ln 2 + ln 0.75 = 1.0986, which is ln 3.
        if (hu < 0x3504f7)
        {
            u = floatOf (hu | 0x3f800000);
        }
        else
        {
            k += 1;
            u = floatOf (hu | 0x3f000000);
            // This becomes 0 only when u lies within three mantissa steps below 1, so hu == 0
            // signals a tiny or zero f in both branches.
            hu = (0x00800000 - hu) >> 2;
        }
        f = u - 1.0f;
    }
    const float hfsq = 0.5f * f * f;
    if (hu == 0)
    {
        // Here 1 + x rounded to a power of two, so only k * ln 2 and the correction remain. x = 3
        // gives k = 2 and 1.3863.
        if (f == 0.0f)
        {
            if (k == 0)
                return 0.0f;
            c += (float) k * ln2Lo;
            return (float) k * ln2Hi + c;
        }
        // With f this small, f - f^2/2 + f^3/3 replaces the polynomial.
        const float r = hfsq * (1.0f - 0.66666666666666666f * f);
        if (k == 0)
            return f - r;
        return (float) k * ln2Hi - ((r - ((float) k * ln2Lo + c)) - f);
    }
    const float s = f / (2.0f + f);
    const float z = s * s;
    const float r = z * (lp1 + z * (lp2 + z * (lp3 + z * (lp4 + z * (lp5 + z * (lp6 + z * lp7))))));
    if (k == 0)
        return f - (hfsq - s * (hfsq + r));
    // Small terms are summed before the large k * ln2Hi joins them. Regrouping this expression
    // would change the last bits.
    return (float) k * ln2Hi - ((hfsq - (s * (hfsq + r) + ((float) k * ln2Lo + c))) - f);
}

void log1pFloats (float* data, int count) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i small = _mm_set1_epi32 (smallLimit);
    // SSE2 has a signed greater-than compare but no greater-or-equal, so the limit is lowered by
    // one here and in split.
    const __m128i direct = _mm_set1_epi32 (directLimit - 1);
    const __m128i large = _mm_set1_epi32 (largeLimit);
    const __m128i mantissa = _mm_set1_epi32 (0x007fffff);
    const __m128i split = _mm_set1_epi32 (0x3504f7 - 1);
    const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f), half = _mm_set1_ps (0.5f);
    for (; i + 4 <= count; i += 4)
    {
        const __m128 x = _mm_loadu_ps (data + i);
        const __m128i hx = _mm_castps_si128 (x);
        // lanes the vector path does not cover: tiny, huge, negative or non-finite
        const __m128i outside =
            _mm_or_si128 (_mm_cmplt_epi32 (hx, small), _mm_cmpgt_epi32 (hx, _mm_sub_epi32 (large, _mm_set1_epi32 (1))));

        // the path through 1 + x, for lanes at or above the direct limit
        const __m128 u = _mm_add_ps (one, x);
        const __m128i hu0 = _mm_castps_si128 (u);
        // The steps from here to fThrough run on all four lanes, including those that don't need
        // them. The viaOne masks then discard the unwanted values.
        __m128i k = _mm_sub_epi32 (_mm_srai_epi32 (hu0, 23), _mm_set1_epi32 (127));
        const __m128i kPositive = _mm_cmpgt_epi32 (k, _mm_setzero_si128());
        const __m128 cUp = _mm_sub_ps (one, _mm_sub_ps (u, x));
        const __m128 cDown = _mm_sub_ps (x, _mm_sub_ps (u, one));
        const __m128 kPositiveMask = _mm_castsi128_ps (kPositive);
        __m128 c = _mm_or_ps (_mm_and_ps (kPositiveMask, cUp), _mm_andnot_ps (kPositiveMask, cDown));
        c = _mm_div_ps (c, u);
        __m128i hu = _mm_and_si128 (hu0, mantissa);
        const __m128i upper = _mm_cmpgt_epi32 (hu, split);
        const __m128i exponent = _mm_or_si128 (_mm_and_si128 (upper, _mm_set1_epi32 (0x3f000000)),
                                               _mm_andnot_si128 (upper, _mm_set1_epi32 (0x3f800000)));
        const __m128 normalised = _mm_castsi128_ps (_mm_or_si128 (hu, exponent));
        k = _mm_sub_epi32 (k, upper); // upper is -1 where k grows by one
        const __m128i huUpper = _mm_srai_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (0x00800000), hu), 2);
        hu = _mm_or_si128 (_mm_and_si128 (upper, huUpper), _mm_andnot_si128 (upper, hu));
        const __m128 fThrough = _mm_sub_ps (normalised, one);

        // below the direct limit: f = x, k = 0, c = 0
        const __m128i viaOne = _mm_cmpgt_epi32 (hx, direct);
        const __m128 viaOneMask = _mm_castsi128_ps (viaOne);
        const __m128 f = _mm_or_ps (_mm_and_ps (viaOneMask, fThrough), _mm_andnot_ps (viaOneMask, x));
        k = _mm_and_si128 (viaOne, k);
        c = _mm_and_ps (viaOneMask, c);
        // As in the scalar path, 1 keeps lanes with f = x from being flagged by the zero test on
        // hu.
        hu = _mm_or_si128 (_mm_and_si128 (viaOne, hu), _mm_andnot_si128 (viaOne, _mm_set1_epi32 (1)));

        // Lanes with hu == 0 need the short formulas, so they join the outside lanes for scalar
        // recomputation.
        const __m128i special = _mm_or_si128 (outside, _mm_cmpeq_epi32 (hu, _mm_setzero_si128()));
        const __m128 hfsq = _mm_mul_ps (_mm_mul_ps (half, f), f);
        const __m128 s = _mm_div_ps (f, _mm_add_ps (two, f));
        const __m128 z = _mm_mul_ps (s, s);
        __m128 r = _mm_add_ps (_mm_set1_ps (lp6), _mm_mul_ps (z, _mm_set1_ps (lp7)));
        r = _mm_add_ps (_mm_set1_ps (lp5), _mm_mul_ps (z, r));
        r = _mm_add_ps (_mm_set1_ps (lp4), _mm_mul_ps (z, r));
        r = _mm_add_ps (_mm_set1_ps (lp3), _mm_mul_ps (z, r));
        r = _mm_add_ps (_mm_set1_ps (lp2), _mm_mul_ps (z, r));
        r = _mm_add_ps (_mm_set1_ps (lp1), _mm_mul_ps (z, r));
        r = _mm_mul_ps (z, r);
        const __m128 t = _mm_mul_ps (s, _mm_add_ps (hfsq, r));
        const __m128 direct0 = _mm_sub_ps (f, _mm_sub_ps (hfsq, t));
        const __m128 kf = _mm_cvtepi32_ps (k);
        const __m128 scaled = _mm_sub_ps (
            _mm_mul_ps (kf, _mm_set1_ps (ln2Hi)),
            _mm_sub_ps (_mm_sub_ps (hfsq, _mm_add_ps (t, _mm_add_ps (_mm_mul_ps (kf, _mm_set1_ps (ln2Lo)), c))), f));
        const __m128 kZero = _mm_castsi128_ps (_mm_cmpeq_epi32 (k, _mm_setzero_si128()));
        // Both final forms are computed, and each lane takes the one that matches its k.
        const __m128 result = _mm_or_ps (_mm_and_ps (kZero, direct0), _mm_andnot_ps (kZero, scaled));
        _mm_storeu_ps (data + i, result);

        if (_mm_movemask_epi8 (special) != 0)
        {
            alignas (16) std::int32_t lanes[4];
            // The inputs are saved from x because the store above has already overwritten data.
            alignas (16) float inputs[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (lanes), special);
            _mm_store_ps (inputs, x);
            for (int j = 0; j < 4; ++j)
                if (lanes[j] != 0)
                    data[i + j] = log1pFloat (inputs[j]);
        }
    }
#endif
    // Handles the last zero to three values, or the whole array when SSE2 is not available.
    for (; i < count; ++i)
        data[i] = log1pFloat (data[i]);
}
} // namespace granular
