/*
 * Checks the window table code by filling a Hann table and comparing a few known points, then
 * comparing the gains of constant tables with that Hann table's own level. The gain functions
 * return the Hann level divided by the table's level, so the Hann table itself gets exactly 1.
 */
#include "grains/WindowTables.h"

#include "dsp/WindowShapes.h"

#include <gtest/gtest.h>

#include <vector>

namespace granular
{
namespace
{
TEST (WindowTables, HannTable)
{
    // The fill of -1 makes an entry left unwritten fail at the checked indices, as no Hann value
    // is negative.
    std::vector<float> t (kWindowTableSize, -1.0f);
    EXPECT_EQ (fillHannTable (t.data()), t.data());
    EXPECT_EQ (t[0], 0.0f);
    EXPECT_NEAR (t[1024], 0.0f, 1e-6f);
    EXPECT_EQ (t[512], 1.0f);
    EXPECT_NEAR (t[256], 0.5f, 1e-6f);
}

TEST (WindowTables, MeasuresAndGains)
{
    std::vector<float> hann (kWindowTableSize);
    fillHannTable (hann.data());
    EXPECT_NEAR (windowRms (hann.data()), 0.6121, 1e-4);
    // 1025 points with zero at both ends sum to 512, and 512 / 1025 is just under one half.
    EXPECT_NEAR (windowMean (hann.data()), 0.5 - 0.5 / 1025.0, 1e-6);
    EXPECT_EQ (windowRmsGain (hann.data()), 1.0f);
    EXPECT_EQ (windowMeanGain (hann.data()), 1.0f);

    struct Case
    {
        float value;
        float rmsGain, meanGain;
    };
    // a silent or near-silent table keeps unity gain instead of dividing by zero
    for (const auto& c :
         { Case { 0.0f, 1.0f, 1.0f }, Case { 1e-7f, 1.0f, 1.0f },
           Case { 1.0f, (float) windowRms (hann.data()), (float) windowMean (hann.data()) },
           Case { 0.5f, (float) (windowRms (hann.data()) / 0.5), (float) (windowMean (hann.data()) / 0.5) } })
    {
        std::vector<float> flat (kWindowTableSize, c.value);
        EXPECT_FLOAT_EQ (windowRmsGain (flat.data()), c.rmsGain) << c.value;
        EXPECT_FLOAT_EQ (windowMeanGain (flat.data()), c.meanGain) << c.value;
    }
    std::vector<float> ones (kWindowTableSize, 1.0f);
    // All ones have a mean of 1, so the gain is the Hann mean itself, 512 / 1025 = 0.49951.
    EXPECT_NEAR (windowMeanGain (ones.data()), 0.49951, 1e-5);
}
} // namespace
} // namespace granular
