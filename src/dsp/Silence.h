#pragma once

#include <cstdint>
#include <cstring>

namespace granular
{
// Whether every value is +0.0, bit for bit: digital silence as a cleared
// buffer holds it. A stage whose state is all +0.0 and whose input is too
// stays so and writes +0.0, which is what lets it be passed over; a -0.0 or
// a remainder still decaying could show in a sign bit and is not taken.
inline bool allPositiveZero (const float* x, int n) noexcept
{
    std::uint32_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t b;
        std::memcpy (&b, x + i, sizeof b);
        bits |= b;
    }
    return bits == 0;
}

inline bool allPositiveZero (const double* x, int n) noexcept
{
    std::uint64_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint64_t b;
        std::memcpy (&b, x + i, sizeof b);
        bits |= b;
    }
    return bits == 0;
}
} // namespace granular
