#pragma once

#include <cstdint>

namespace granular
{
// The two 64-bit state words of a track's xorshift128+ generators, with the
// seeding every generator of the engine uses. The grain code's generator type
// takes over these words; until then the track keeps them here.
struct RandomWords
{
    std::uint64_t s0 = 1;
    std::uint64_t s1 = 0x94d049bb133111ebull;

    void seed (std::uint64_t s) noexcept
    {
        s0 = s ^ 0xd1b54a32d192ed03ull;
        s1 = (s << 1) ^ 0x94d049bb133111ebull;
        if (s0 == 0)
            s0 = 1;
    }

    std::uint64_t next() noexcept
    {
        std::uint64_t x = s0;
        const std::uint64_t y = s1;
        s0 = y;
        x ^= x << 23;
        s1 = x ^ (x >> 17) ^ y ^ (y >> 26);
        return s1 + y;
    }

    float nextFloatInRange (float lo, float hi) noexcept
    {
        const auto bits = static_cast<double> (next() >> 11);
        return static_cast<float> (lo + (bits * (hi - lo)) * 0x1.0p-53);
    }
};
} // namespace granular
