#pragma once

#include <cstdint>

namespace granular
{
// The 128-bit xorshift+ generator behind every per-grain and modulation random
// draw. Each owner keeps its own; it is never shared between threads.
struct XorShift128Plus
{
    // the words that seed(0) gives, so a default generator never sits at zero
    std::uint64_t s[2] { 0xd1b54a32d192ed03ull, 0x94d049bb133111ebull };

    void seed (std::uint64_t v) noexcept
    {
        s[0] = v ^ 0xd1b54a32d192ed03ull;
        s[1] = (v * 2u) ^ 0x94d049bb133111ebull;
        if (s[0] == 0)
            s[0] = 1;
    }

    std::uint64_t next() noexcept
    {
        std::uint64_t a = s[0];
        const std::uint64_t b = s[1];
        s[0] = b;
        a ^= a << 23;
        s[1] = a ^ b ^ (a >> 17) ^ (b >> 26);
        return s[1] + b;
    }

    // [0, 1]; the rounding to float can give exactly 1
    float nextFloat() noexcept { return (float) (next() >> 11) * 0x1p-53f; }

    float nextFloatInRange (float low, float high) noexcept
    {
        return low + (float) (next() >> 11) * (high - low) * 0x1p-53f;
    }
};
} // namespace granular
