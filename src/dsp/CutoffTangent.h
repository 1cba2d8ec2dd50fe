#pragma once

#include <bit>
#include <cstdint>

namespace granular::fx
{
// The angle of a cutoff at a rate, as every SVF of the chain takes it.
inline double cutoffAngle (float cutoffHz, double sampleRate) noexcept
{
    return 3.14159265358979323846 * (double) cutoffHz / sampleRate;
}

// The tangent of a filter's cutoff angle pi fc / fs, as a moving cutoff asks
// for one every sample: (float) std::tan (angle) bit for bit, for `count`
// angles at once. Angles 0..nearTangentLimit (cutoffs up to 0.46 of the rate)
// run on vector lanes (four with AVX, two otherwise): sine and cosine series
// of the angle, or of its distance to pi / 2 past pi / 4, divided, which lie
// within 2^-49 of the true tangent. The library's lies within a unit of the
// last place, so where the whole interval of tangentSlack around the series'
// value rounds to one float, that float is the library's; elsewhere, and
// outside the range, the library is asked.
//
// Where `near` is given, near[i] receives the series' value behind g[i], or
// NaN where g[i] is the library's: a caller that derives more from the
// tangent can check that its own result rounds surely too.
inline constexpr double nearTangentLimit = 1.45;
inline constexpr double tangentSlack = 0x1p-45;
void cutoffTangents (const double* angles, int count, float* g, double* near = nullptr) noexcept;

// Whether every value within tangentSlack of v (relative) rounds to one
// float, and that float (false for NaN). The floats are compared by their
// bits, which a denormals-are-zero mode leaves alone.
inline bool roundsSurely (double v, float& rounded) noexcept
{
    const double d = v * tangentSlack;
    const float low = static_cast<float> (v - d);
    rounded = static_cast<float> (v + d);
    return std::bit_cast<std::uint32_t> (low) == std::bit_cast<std::uint32_t> (rounded) && v == v;
}
} // namespace granular::fx
