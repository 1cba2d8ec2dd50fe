#include "dsp/CutoffTangent.h"
#include "dsp/CpuFeatures.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace granular::fx
{
namespace
{
// Four lanes: one register with AVX, two without (the compiler splits them).
using Doubles = double __attribute__ ((vector_size (32)));
using Longs = std::int64_t __attribute__ ((vector_size (32)));
using Floats = float __attribute__ ((vector_size (16)));
using Ints = std::int32_t __attribute__ ((vector_size (16)));

// (sin a / a - 1) / a^2 and (cos a - 1) / a^2 as polynomials in z = a^2, to
// the a^18 term of each series; the first term left out is below 2^-67 of the
// sum for a <= pi / 4.
constexpr double sineTerms[] = { -1.0 / 6.0,
                                 1.0 / 120.0,
                                 -1.0 / 5040.0,
                                 1.0 / 362880.0,
                                 -1.0 / 39916800.0,
                                 1.0 / 6227020800.0,
                                 -1.0 / 1307674368000.0,
                                 1.0 / 355687428096000.0,
                                 -1.0 / 121645100408832000.0 };
constexpr double cosineTerms[] = { -0.5,
                                   1.0 / 24.0,
                                   -1.0 / 720.0,
                                   1.0 / 40320.0,
                                   -1.0 / 3628800.0,
                                   1.0 / 479001600.0,
                                   -1.0 / 87178291200.0,
                                   1.0 / 20922789888000.0,
                                   -1.0 / 6402373705728000.0 };

// The nine-term polynomial in Estrin's form: pairs, then pairs of pairs, so
// the lanes' multiplies do not wait on each other as Horner's do.
// (Through references: a 32-byte vector passed by value would take an ABI
// the compiler warns about where AVX is not on.)
[[gnu::always_inline]] inline void estrin (const double* t, const Doubles& z, const Doubles& z2, const Doubles& z4,
                                           const Doubles& z8, Doubles& sum) noexcept
{
    const Doubles p0 = t[0] + t[1] * z, p1 = t[2] + t[3] * z, p2 = t[4] + t[5] * z, p3 = t[6] + t[7] * z;
    sum = (p0 + p1 * z2) + (p2 + p3 * z2) * z4 + t[8] * z8;
}

// Four tangents from x: g receives the floats of the series, v its values,
// and each lane of the result is all ones where that float is certain.
[[gnu::always_inline]] inline void tangentLanes (const Doubles& x, Floats& g, Doubles& v, Ints& certain) noexcept
{
    // Past pi / 4, tan x = cos y / sin y for y = pi / 2 - x: the series then
    // run on at most pi / 4, and pi / 2's upper part minus x is exact there.
    const Longs reflect = x > 0.78539816339744831;
    const Doubles a = reflect ? (1.5707963267948966 - x) + 6.123233995736766e-17 : x;
    const Doubles z = a * a;
    const Doubles z2 = z * z;
    const Doubles z4 = z2 * z2;
    const Doubles z8 = z4 * z4;
    Doubles sineSum, cosineSum;
    estrin (sineTerms, z, z2, z4, z8, sineSum);
    estrin (cosineTerms, z, z2, z4, z8, cosineSum);
    // the ones added last, so only the last sum rounds at their size
    const Doubles s = (1.0 + z * sineSum) * a;
    const Doubles c = 1.0 + z * cosineSum;
    v = (reflect ? c : s) / (reflect ? s : c);
    const Doubles slack = v * tangentSlack;
    const Floats low = __builtin_convertvector(v - slack, Floats);
    const Floats high = __builtin_convertvector(v + slack, Floats);
    // false for NaN, infinities and negative angles, which go to the library
    const Longs inRange = (x >= 0.0) & (x <= nearTangentLimit) & (v == v);
    certain = (std::bit_cast<Ints> (low) == std::bit_cast<Ints> (high)) & __builtin_convertvector(inRange, Ints);
    g = __builtin_convertvector(v, Floats);
}

// The lanes in groups of four, each group on its own so that they overlap,
// then the library for the lanes that are not certain.
[[gnu::always_inline]] inline void tangentRun (const double* angles, int count, float* g, double* near) noexcept
{
    constexpr int batch = 64;
    alignas (32) double values[batch];
    alignas (16) std::int32_t sure[batch];
    for (int start = 0; start < count; start += batch)
    {
        const int used = count - start < batch ? count - start : batch;
        const double* x = angles + start;
        for (int k = 0; k < used; k += 4)
        {
            alignas (32) double padded[4] { 0.0, 0.0, 0.0, 0.0 };
            const bool whole = used - k >= 4;
            if (! whole)
                std::memcpy (padded, x + k, sizeof (double) * (size_t) (used - k));
            Doubles in, v;
            std::memcpy (&in, whole ? x + k : padded, sizeof in);
            Floats t;
            Ints certain;
            tangentLanes (in, t, v, certain);
            std::memcpy (values + k, &v, sizeof v);
            std::memcpy (sure + k, &certain, sizeof certain);
            if (whole)
                std::memcpy (g + start + k, &t, sizeof t);
            else
                for (int i = 0; i < used - k; ++i)
                    g[start + k + i] = t[i];
        }
        for (int k = 0; k < used; ++k)
            if (sure[k] == 0)
            {
                g[start + k] = static_cast<float> (std::tan (x[k]));
                values[k] = std::numeric_limits<double>::quiet_NaN();
            }
        if (near != nullptr)
            std::memcpy (near + start, values, sizeof (double) * (size_t) used);
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__ ((target ("avx"))) void tangentRunAvx (const double* angles, int count, float* g, double* near) noexcept
{
    tangentRun (angles, count, g, near);
}
#endif

void tangentRunPlain (const double* angles, int count, float* g, double* near) noexcept
{
    tangentRun (angles, count, g, near);
}
} // namespace

void cutoffTangents (const double* angles, int count, float* g, double* near) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (cpu::hasAvx())
    {
        tangentRunAvx (angles, count, g, near);
        return;
    }
#endif
    tangentRunPlain (angles, count, g, near);
}
} // namespace granular::fx
