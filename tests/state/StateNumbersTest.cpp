#include "state/StateDocument.h"

#include <gtest/gtest.h>

#include <cmath>

namespace granular::state
{
namespace
{
// Stored texts with long digit strings or huge exponents once reached JUCE's
// number parsing, whose exponent arithmetic overflows a signed int.
TEST (StateNumbers, LongDigitStringsAndHugeExponentsReadWithoutOverflow)
{
    struct Case
    {
        const char* text;
        double expected; // NaN: not finite
    };
    const Case cases[] = {
        { "0.25", 0.25 },
        { "-3", -3.0 },
        { "10598754880000000000000", 1.059875488e22 },
        { "1e5000000000", std::nan ("") },
        { "1e-5000000000", 0.0 },
        { "abc", 0.0 },
        { "", 0.0 },
    };
    for (const auto& c : cases)
    {
        const double v = numberOf (juce::var (juce::String (c.text)));
        if (std::isnan (c.expected))
            EXPECT_FALSE (std::isfinite (v)) << c.text;
        else
            EXPECT_DOUBLE_EQ (v, c.expected) << c.text;
    }
    double stored = 7.0;
    EXPECT_FALSE (readStoredNumber (juce::var ("1e5000000000"), stored));
    EXPECT_TRUE (readStoredNumber (juce::var ("12.5"), stored));
    EXPECT_DOUBLE_EQ (stored, 12.5);
}
} // namespace
} // namespace granular::state
