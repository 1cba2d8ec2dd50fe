#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace granular
{
// Whether every value is +0.0, bit for bit: digital silence as a cleared
// buffer holds it. A stage whose state is all +0.0 and whose input is too
// stays so and writes +0.0, which is what lets it be passed over; a -0.0 or
// a remainder still decaying could show in a sign bit and is not taken.
template<typename Sample>
bool allPositiveZero (const Sample* x, int n) noexcept
{
    static_assert (std::is_floating_point_v<Sample> && (sizeof (Sample) == 4 || sizeof (Sample) == 8));
    using Bits = std::conditional_t<sizeof (Sample) == 8, std::uint64_t, std::uint32_t>;
    Bits bits = 0;
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i)
    {
        Bits b;
        std::memcpy (&b, x + i, sizeof b);
        bits |= b;
    }
    return bits == 0;
}
} // namespace granular
