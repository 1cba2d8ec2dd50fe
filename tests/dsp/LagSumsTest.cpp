#include "dsp/LagSums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace granular;

// The pitch tracker's correlation curve must not depend on which processor
// it runs on: every form gives the plain loop's bits, over windows that are
// not a multiple of any vector width and signals from denormal to huge.
TEST (LagSums, EveryFormMatchesThePlainSumsToTheBit)
{
    std::uint32_t seed = 99u;
    const auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float> (seed >> 8) * (2.0f / 16777216.0f) - 1.0f;
    };
    const float scales[] = { 1.0f, 1.0e-40f, 6.0e4f, 3.0e-3f };
    for (const int window : { 1, 7, 64, 2941 })
        for (const float scale : scales)
        {
            std::vector<float> signal (static_cast<size_t> (window + 8));
            for (auto& v : signal)
                v = scale * next();
            const float* x = signal.data() + 8;
            const float* y = signal.data() + 7; // y[-7] is the first sample
            double plain[8], sse2[8], avx[8];
            eightLagSumsAs (LagSumForm::plain, x, y, window, plain);
            eightLagSumsAs (LagSumForm::sse2, x, y, window, sse2);
            eightLagSumsAs (LagSumForm::avx, x, y, window, avx);
            EXPECT_EQ (std::memcmp (plain, sse2, sizeof plain), 0) << window << " " << scale;
            EXPECT_EQ (std::memcmp (plain, avx, sizeof plain), 0) << window << " " << scale;
        }
}
