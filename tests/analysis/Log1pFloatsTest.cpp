// The onset detector's frame log1p must give exactly what the C library's
// log1pf gives, so that analysis results do not move.
#include "analysis/Log1pFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
float floatOf (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

std::uint32_t bitsOf (float f)
{
    std::uint32_t u;
    std::memcpy (&u, &f, sizeof u);
    return u;
}

TEST (Log1pFloats, MatchesTheLibraryBitForBit)
{
    std::vector<float> values;
    // a stride through every non-negative finite float, the range edges of
    // each branch and a few values the vector path hands to the scalar one
    for (std::uint64_t b = 0; b < 0x7f800000u; b += 9973)
        values.push_back (floatOf ((std::uint32_t) b));
    for (std::uint32_t edge : { 0x24800000u, 0x31000000u, 0x3ed413d7u, 0x5a000000u, 0x3f800000u, 0x7f7fffffu })
        for (std::uint32_t d = 0; d < 5; ++d)
        {
            values.push_back (floatOf (edge + d));
            values.push_back (floatOf (edge - d - 1));
        }
    for (float v : { 0.0f, 1.0f, 3.0f, 7.0f, 15.0f, 1.0e-30f, 2.0f, 4.0f, 0x1.6a09e6p0f })
        values.push_back (v);
    const std::size_t count = values.size();
    for (float v : { -0.5f, -1.0f, -2.0f, std::numeric_limits<float>::infinity(), std::nanf ("") })
        values.push_back (v);

    auto out = values;
    granular::log1pFloats (out.data(), (int) out.size());
    for (std::size_t i = 0; i < count; ++i)
    {
        ASSERT_EQ (bitsOf (out[i]), bitsOf (std::log1p (values[i]))) << std::hexfloat << values[i];
        ASSERT_EQ (bitsOf (granular::log1pFloat (values[i])), bitsOf (out[i])) << std::hexfloat << values[i];
    }
    EXPECT_FLOAT_EQ (out[count], std::log1p (-0.5f));
    EXPECT_EQ (out[count + 1], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isnan (out[count + 2]));
    EXPECT_EQ (out[count + 3], std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isnan (out[count + 4]));
}
} // namespace
