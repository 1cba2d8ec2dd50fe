/*
 * Checks that the vector table tanh returns the same bits as the scalar one. A list of inputs
 * spread over the float range is loaded four at a time and run through the four-lane and two-lane
 * versions. All of them read the same table, so a mismatch can only come from the lookup around
 * it.
 */
#include "effects/LadderFilter.h"
#include "effects/LadderFilterLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace granular::fx;

namespace
{
float fromBits (std::uint32_t b)
{
    float x;
    std::memcpy (&x, &b, sizeof (x));
    return x;
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

// Inputs over the whole float line (every 257th bit pattern) and the edges of
// the table: its ends, the clamp points of the index and the specials.
std::vector<float> tanhInputs()
{
    std::vector<float> x;
    // The counter is 64 bits wide because a 32-bit one would wrap and never end the loop. 257
    // divides 0xffffffff exactly, so the last pattern is included, 16711936 in all.
    for (std::uint64_t b = 0; b <= 0xffffffffu; b += 257)
        x.push_back (fromBits ((std::uint32_t) b));
    const float edges[] = { 0.0f,
                            -0.0f,
                            5.0f,
                            -5.0f,
                            4.99999f,
                            -4.99999f,
                            5.00001f,
                            -5.00001f,
                            1.0e-30f,
                            -1.0e-30f,
                            1.0e30f,
                            -1.0e30f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max() };
    // Each edge is tested with its nearest neighbours above and below.
    for (float e : edges)
        for (float step : { 0.0f, 1.0f, -1.0f })
            x.push_back (step == 0.0f ? e : std::nextafter (e, step * std::numeric_limits<float>::infinity()));
    // The test loads four floats at a time, so padding keeps the last load inside the vector.
    while (x.size() % 4 != 0)
        x.push_back (0.0f);
    return x;
}
} // namespace

// The vector table tanh the stereo and lane filters share must give the
// scalar one's bits in every lane it fills.
TEST (LadderFilterLanes, TableTanhMatchesTheScalarOneInEveryLane)
{
    const float* table = tanhTable();
    const auto x = tanhInputs();
    std::size_t checked = 0;
    for (std::size_t i = 0; i < x.size(); i += 4)
    {
        const lanes::Vec4 v = lanes::load4 (&x[i]);
        const lanes::Vec4 four = lanes::tableTanh<4> (table, v);
        const lanes::Vec4 two = lanes::tableTanh<2> (table, v);
        for (int k = 0; k < 4; ++k)
        {
            const float expected = fastTanhWith (table, x[i + (std::size_t) k]);
            // NaN differs from itself. Only being NaN is compared then, not its bits; otherwise
            // even the sign of zero must match.
            const bool nan = expected != expected;
            ASSERT_TRUE (nan ? four[k] != four[k] : bitsOf (four[k]) == bitsOf (expected))
                << "x = " << x[i + (std::size_t) k];
            // The two-lane version is checked in its first two lanes only.
            if (k < 2)
                ASSERT_TRUE (nan ? two[k] != two[k] : bitsOf (two[k]) == bitsOf (expected))
                    << "x = " << x[i + (std::size_t) k];
            ++checked;
        }
    }
    // Guards against an input list that shrinks unnoticed.
    EXPECT_GT (checked, 16000000u);
}
