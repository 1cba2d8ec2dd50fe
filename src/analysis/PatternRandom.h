#pragma once

#include <cstdint>

namespace granular
{
// The 48-bit linear congruential generator of pattern building:
// s <- (s * 0x5DEECE66D + 11) mod 2^48.
struct PatternRandom
{
    uint64_t s;

    explicit PatternRandom (int64_t seed) noexcept
        : s (static_cast<uint64_t> (seed))
    {
    }

    void advance() noexcept { s = (s * 0x5DEECE66DULL + 11ULL) & ((1ULL << 48) - 1); }
    uint32_t high() const noexcept { return static_cast<uint32_t> (s >> 16); }
    // Advances, then a uniform value in [0, 0.9999999].
    float uniform() noexcept
    {
        advance();
        const double u = static_cast<double> (high()) * (1.0 / 4294967296.0);
        return static_cast<float> (u < 0.9999999 ? u : 0.9999999);
    }
    // Advances, then an index in 0..k-1 (0 for k < 1).
    int index (int k) noexcept
    {
        advance();
        if (k < 1)
            return 0;
        return static_cast<int> ((static_cast<uint64_t> (high()) * static_cast<uint64_t> (k)) >> 32);
    }
    // Fisher-Yates from the last element: item k swaps with item index(k + 1).
    template<typename T>
    void shuffle (T* items, int count) noexcept
    {
        for (int k = count - 1; k >= 1; --k)
        {
            const int j = index (k + 1);
            const T t = items[k];
            items[k] = items[j];
            items[j] = t;
        }
    }
};
} // namespace granular
