/*
 * Checks the functions that turn parameter values into shown text and typed text back into values.
 * The float formatters and the parsers run through tables of function, input and expected result,
 * so a further case is one more row; the int formatters are checked call by call. Shown text must
 * match exactly, while parsed numbers must be finite and within 1e-6. The tests share nothing but
 * one constant string, so their order doesn't matter.
 */
#include "params/ParameterTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace granular::params;

namespace
{
// Given as escaped UTF-8 bytes and decoded explicitly, so the result doesn't hang on the encoding
// the compiler assumes for the source. The rateMultiplierText rows expect this sign, the timesText
// rows a plain letter x.
const juce::String times = juce::String::fromUTF8 ("\xc3\x97");

// The expected text is a juce::String rather than a literal, so a row can join the times sign to
// its digits.
struct TextCase
{
    FloatTextFunction text;
    float value;
    juce::String expected;
};

// The text stays a plain C string, which streams directly into the failure messages; the loop
// makes the juce::String each parser takes.
struct ParseCase
{
    ParseFunction parse;
    const char* text;
    float expected;
};
} // namespace

TEST (ParameterTexts, FloatFamiliesShowTheirValues)
{
    // Most rows sit at an edge of a family's rule. numberText changes from two decimals to one at
    // 100, so 99.5 gives "99.50" but 100 gives "100.0". attackText lifts 1.2 to "2.0 ms", yet 0 is
    // "Off". Inputs out of range are clamped: sliceCountText shows 90 like 70, as "1 Bar", and -3
    // as "0". signedPercentText drops the sign when the rounded value is zero, so 0.004 reads "0
    // %".
    const TextCase cases[] = {
        { percentText, 0.5f, "50 %" },
        { percentText, 1.5f, "150 %" },
        { percentText, 0.125f, "12 %" }, // halves to even
        { signedPercentText, 0.004f, "0 %" },
        { signedPercentText, 0.25f, "+25 %" },
        { signedPercentText, -0.25f, "-25 %" },
        { signedPercentText, 0.01f, "+1 %" },
        { compactPercentText, 0.5f, "50%" },
        { curvePercentText, 0.5f, "30%" },
        { curvePercentText, 1.0f, "100%" },
        { curvePercentText, 3.0f, "100%" },
        { curvePercentText, -1.0f, "0%" },
        { logExpText, 0.004f, "0" },
        { logExpText, -0.004f, "0" },
        { logExpText, 0.25f, "Log 25%" },
        { logExpText, -0.25f, "Exp 25%" },
        { logExpText, -1.0f, "Exp 100%" },
        { numberText, 220.0f, "220.0" },
        { numberText, 99.5f, "99.50" },
        { numberText, 100.0f, "100.0" },
        { decibelText, -99.99f, "-100.0" },
        { decibelText, -99.995f, "-inf" },
        { decibelText, -100.0f, "-inf" },
        { decibelText, 0.0f, "0.0" },
        { decibelText, 12.0f, "12.0" },
        { inputGainText, -1.0f, "Auto" },
        { inputGainText, 0.0f, "+0.0 dB" },
        { inputGainText, 12.34f, "+12.3 dB" },
        { attackText, 0.0f, "Off" },
        { attackText, 1.2f, "2.0 ms" },
        { attackText, 2.5f, "2.5 ms" },
        { attackText, 12.3f, "12.3 ms" },
        { attackText, 50.0f, "50 ms" },
        { ratioText, 4.0f, "4 x" },
        { ratioText, 1.5f, "1.5 x" },
        { ratioText, 4.04f, "4.04 x" }, // within 0.05 of whole: the free number
        { ratioText, 12.5f, "12.5 x" },
        { ratioText, 64.0f, "64 x" },
        { timesText, 2.0f, "x2.0" },
        { timesText, 0.5f, "x0.50" },
        { timesText, 16.0f, "x16.0" },
        { rateMultiplierText, 0.0f, times + "0.50" },
        { rateMultiplierText, 1.0f, times + "1.00" },
        { rateMultiplierText, 9.4f, times + "8.00" },
        { rateMultiplierText, 42.0f, times + "8.00" },
        { rateMultiplierText, -3.0f, times + "0.50" },
        { divisionNameText, 4.0f, "1/16" },
        { divisionNameText, 9.0f, "1/64T" },
        { divisionNameText, 0.5f, "1/4T" }, // halves away from zero
        { divisionCountText, 0.0f, "Off" },
        { divisionCountText, 1.0f, "32" },
        { divisionCountText, 9.0f, "2" },
        { sliceCountText, 0.0f, "0" },
        { sliceCountText, 12.0f, "12" },
        { sliceCountText, 65.0f, "1/32" },
        { sliceCountText, 70.0f, "1 Bar" },
        { sliceCountText, 90.0f, "1 Bar" },
        { sliceCountText, -3.0f, "0" },
    };
    // The second argument is the maximum length, passed as 0 here. EXPECT rather than ASSERT lets
    // the loop go on, so one run reports each wrong row.
    for (const auto& c : cases)
        EXPECT_EQ (c.text (c.value, 0), c.expected) << c.value << " -> " << c.expected;
}

TEST (ParameterTexts, FamiliesIgnoreTheMaximumLength)
{
    // Eight characters come back although the limit is 2: a caller with a fixed-size buffer has to
    // cut the text itself.
    EXPECT_EQ (inputGainText (12.0f, 2), "+12.0 dB");
    EXPECT_EQ (sliceCountText (70.0f, 1), "1 Bar");
}

TEST (ParameterTexts, IntFamilies)
{
    // Zero semitones still carries a plus sign, unlike zero in signedPercentText.
    EXPECT_EQ (semitoneText (0, 0), "+0 st");
    EXPECT_EQ (semitoneText (11, 0), "+11 st");
    // Both 0 and 1 read as "Off"; the first count shown as a number is 2.
    EXPECT_EQ (offOrCountText (1, 0), "Off");
    EXPECT_EQ (offOrCountText (0, 0), "Off");
    EXPECT_EQ (offOrCountText (2, 0), "2");
    EXPECT_EQ (offOrCountText (32, 0), "32");
}

TEST (ParameterTexts, ParseFamiliesReadTypedText)
{
    // numberFromText takes the number at the start and ignores the rest, so "1,5" gives 1 and
    // "0x10" gives 0; without a number it gives 0. The special words mirror the formatters: "-inf"
    // reads as -100, "Auto" as -1, "1 bar" as 70. percentFromText drops a minus, so "-35" gives
    // 0.35, while signedPercentFromText keeps it. sliceCountFromText moves a typed count to one it
    // accepts: 11 becomes 12, 10 becomes 8, and anything large ends at 16.
    const ParseCase cases[] = {
        { numberFromText, "12.5 Hz", 12.5f },
        { numberFromText, "", 0.0f },
        { numberFromText, "loud", 0.0f },
        { numberFromText, "nan", 0.0f },
        { numberFromText, "inf", 0.0f },
        { numberFromText, "-inf", 0.0f },
        { numberFromText, "1e400", 0.0f },
        // exponents beyond any range read as non-finite and so as 0, without overflow inside the parse
        { numberFromText, "1e5000000000", 0.0f },
        { numberFromText, "-1e5000000000", 0.0f },
        { numberFromText, "1e-5000000000", 0.0f },
        { numberFromText, "9e99999999999999999999999", 0.0f },
        { numberFromText, "1e39", 0.0f },
        { numberFromText, " +2.5e1 Hz", 25.0f },
        { numberFromText, ".5", 0.5f },
        { numberFromText, "5.", 5.0f },
        { numberFromText, "1e", 1.0f },
        { numberFromText, "1,5", 1.0f },
        { numberFromText, "--5", 0.0f },
        { numberFromText, "0x10", 0.0f },
        { decibelFromText, "1e5000000000 dB", 0.0f },
        { autoOrValueFromText, "1e5000000000", 0.0f },
        { sliceCountFromText, "1e5000000000", 0.0f },
        { ratioFromText, "1e5000000000 x", 0.0f },
        { plainPercentFromText, "-1e5000000000 %", 0.0f },
        { percentFromText, "35 %", 0.35f },
        { percentFromText, "-35", 0.35f },
        { percentFromText, "nan", 0.0f },
        { percentFromText, "", 0.0f },
        { signedPercentFromText, "150 %", 1.5f },
        { signedPercentFromText, "-20", -0.2f },
        { signedPercentFromText, "abc", 0.0f },
        { plainPercentFromText, "50", 0.5f },
        { plainPercentFromText, "50 %", 0.5f },
        { plainPercentFromText, "inf", 0.0f },
        { decibelFromText, "-inf", -100.0f },
        { decibelFromText, "  -INF dB", -100.0f },
        { decibelFromText, "-6 dB", -6.0f },
        { decibelFromText, "-in", 0.0f },
        { decibelFromText, "inf", 0.0f },
        { autoOrValueFromText, "Auto", -1.0f },
        { autoOrValueFromText, " a", -1.0f },
        { autoOrValueFromText, "A", -1.0f },
        { autoOrValueFromText, "0", 0.0f },
        { autoOrValueFromText, "12", 12.0f },
        { autoOrValueFromText, "+12.0 dB", 12.0f },
        { autoOrValueFromText, "", 0.0f },
        { sliceCountFromText, "1 bar", 70.0f },
        { sliceCountFromText, " 1/8 ", 67.0f },
        { sliceCountFromText, "1/32", 65.0f },
        { sliceCountFromText, "OFF", 0.0f },
        { sliceCountFromText, "11", 12.0f },
        { sliceCountFromText, "10", 8.0f },
        { sliceCountFromText, "100", 16.0f },
        { sliceCountFromText, "66", 16.0f }, // typed numbers never reach the synced lengths
        { sliceCountFromText, "-4", 0.0f },
        { sliceCountFromText, "99999999999999999999999", 16.0f },
        { sliceCountFromText, "", 0.0f },
        { sliceCountFromText, "many", 0.0f },
        { ratioFromText, "x4", 4.0f },
        { ratioFromText, " 3.5X ", 3.5f },
        { ratioFromText, "2.0 x", 2.0f },
        { ratioFromText, "xx", 0.0f },
    };
    for (const auto& c : cases)
    {
        const float v = c.parse (juce::String (c.text));
        // States the rule for each parser on its own: whatever is typed, no NaN or infinity may
        // come out as a parameter value.
        EXPECT_TRUE (std::isfinite (v)) << c.text;
        // Compared with a tolerance because scaling by a hundredth in float need not land on the
        // same bits as the literal, as with 35 and 0.35f.
        EXPECT_NEAR (v, c.expected, 1.0e-6f) << '"' << c.text << '"';
    }
}
