#include <gtest/gtest.h>
#include "lookandfeel/Dim.h"
TEST(Dim, Compiles) { EXPECT_EQ(granular::dim::darkenLab(juce::Colour(0xFFDCDEE4), 10.6f).getARGB(), 0xFFBFC0C6u); }
