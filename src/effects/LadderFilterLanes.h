#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Four-float vectors for running several filters' identical per-sample
// arithmetic side by side. Each lane takes the same operations in the same
// order as the scalar code, so each lane's bits are the scalar ones.
namespace granular::fx::lanes
{
using Vec4 = float __attribute__ ((vector_size (16)));
using Int4 = std::int32_t __attribute__ ((vector_size (16)));

inline Vec4 load4 (const float* p) noexcept
{
    Vec4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store4 (float* p, Vec4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

inline Vec4 splat (float v) noexcept { return Vec4 { v, v, v, v }; }

#if defined(__SSE2__)
// A table entry and the next as the low two floats of a vector; the 64-bit
// integer load takes any float alignment, where a double load would not.
inline __m128 tablePair (const float* table, int i) noexcept
{
    return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (table + i)));
}
#endif

// fastTanhWith on the first `used` lanes (2 or 4; the rest are left
// undefined): the index arithmetic in vectors, the table reads per lane; a
// NaN passes.
template<int used = 4>
inline Vec4 tableTanh (const float* table, Vec4 x) noexcept
{
    static_assert (used == 2 || used == 4);
    const Vec4 v = x * 102.4f + 512.0f;
#if defined(__SSE2__)
    // min then max clamps as the scalar comparisons do for every v that is not
    // NaN; a NaN v comes only from a NaN x, whose result is x below.
    const Vec4 t = (Vec4) _mm_max_ps (_mm_min_ps ((__m128) v, _mm_set1_ps (1023.9999f)), _mm_setzero_ps());
    const __m128i index = _mm_cvttps_epi32 ((__m128) t);
    alignas (16) std::int32_t at[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (at), index);
    // each pair is (table[i], table[i + 1]) of one lane
    const __m128 first = _mm_unpacklo_ps (tablePair (table, at[0]), tablePair (table, at[1]));
    __m128 second = first;
    if constexpr (used == 4)
        second = _mm_unpacklo_ps (tablePair (table, at[2]), tablePair (table, at[3]));
    const Vec4 low = (Vec4) _mm_movelh_ps (first, second);
    const Vec4 high = (Vec4) _mm_movehl_ps (second, first);
    const Vec4 fraction = t - (Vec4) _mm_cvtepi32_ps (index);
#else
    const Vec4 top = splat (1023.9999f);
    const Vec4 t = v > 0.0f ? (v < top ? v : top) : Vec4 {};
    const Int4 index = __builtin_convertvector(t, Int4);
    Vec4 low {}, high {};
    for (int k = 0; k < used; ++k)
    {
        low[k] = table[index[k]];
        high[k] = table[index[k] + 1];
    }
    const Vec4 fraction = t - __builtin_convertvector(index, Vec4);
#endif
    const Vec4 r = low + fraction * (high - low);
    return x != x ? x : r;
}

} // namespace granular::fx::lanes
