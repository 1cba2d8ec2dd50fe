#pragma once

#include <cstdint>
#include <cstring>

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

inline Vec4 splat (float v) noexcept { return Vec4 {} + v; }

// fastTanhWith on the first `used` lanes (the rest read the table's first
// entry): the index arithmetic in vectors, the two table reads per lane
// scalar; a NaN passes.
template<int used = 4>
inline Vec4 tableTanh (const float* table, Vec4 x) noexcept
{
    const Vec4 v = x * 102.4f + 512.0f;
    const Vec4 top = splat (1023.9999f);
    const Vec4 t = v > 0.0f ? (v < top ? v : top) : Vec4 {};
    const Int4 index = __builtin_convertvector (t, Int4);
    Vec4 low {}, high {};
    for (int k = 0; k < used; ++k)
    {
        low[k] = table[index[k]];
        high[k] = table[index[k] + 1];
    }
    const Vec4 r = low + (t - __builtin_convertvector (index, Vec4)) * (high - low);
    return x != x ? x : r;
}
} // namespace granular::fx::lanes
