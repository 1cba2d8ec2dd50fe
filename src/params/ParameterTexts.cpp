/*
 * Turns parameter values into the text a user reads and typed text back into values. The
 * table-driven functions first round and clamp the value to an index, so one outside the range
 * still finds an entry. Every parser gets its number from numberFromText and only strips, tests or
 * scales around it, which keeps the handling of bad text in one place. Nothing here holds state,
 * so the calls need no order.
 */
#include "params/ParameterTexts.h"

#include "params/ParameterLaws.h"
#include "params/ParameterNames.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace granular::params
{
namespace
{
// This table and the two below are read through tableIndex, which yields 0..9, so each must keep
// ten entries.
constexpr float windowRateMultipliers[] = { 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f };
constexpr const char* windowSyncDivisions[] = { "1/4",   "1/4T", "1/8",   "1/8T", "1/16",
                                                "1/16T", "1/32", "1/32T", "1/64", "1/64T" };
constexpr int windowStepCounts[] = { 0, 32, 24, 16, 12, 8, 6, 4, 3, 2 };
// Entry 0 belongs to value 65: 65 reads "1/32" and 70 reads "1 Bar".
constexpr const char* syncedSliceNames[] = { "1/32", "1/16", "1/8", "1/4", "1/2", "1 Bar" };
constexpr int firstSyncedSliceValue = 65;

// Index-valued floats: nearest whole number, halves away from zero, 0..9.
int tableIndex (float v) noexcept
{
    // std::clamp lets NaN through and converting it to int is undefined, so it is caught first.
    if (std::isnan (v))
        return 0;
    return (int) std::round (std::clamp (v, 0.0f, 9.0f));
}

int percentOf (float v) noexcept { return juce::roundToInt (v * 100.0f); }
} // namespace

juce::String percentText (float v, int) { return juce::String (percentOf (v)) + " %"; }

juce::String signedPercentText (float v, int)
{
    // The sign is chosen after rounding, so 0.004 reads "0 %" and not "+0 %"; negative numbers
    // bring their own minus.
    const int n = percentOf (v);
    return (n > 0 ? "+" : "") + juce::String (n) + " %";
}

juce::String compactPercentText (float v, int) { return juce::String (percentOf (v)) + "%"; }

juce::String curvePercentText (float v, int)
{
    const float x = std::isnan (v) ? 0.0f : std::clamp (v, 0.0f, 1.0f);
    // Half travel gives 0.5 * (40 + 20) = 30%, while the ends stay at 0% and 100%.
    return juce::String (juce::roundToInt (x * (80.0f * x + 20.0f))) + "%";
}

juce::String logExpText (float v, int)
{
    const int n = juce::roundToInt (std::abs (v) * 100.0f);
    // Tested on the rounded number, so a curve within half a percent of straight gets no Log or
    // Exp.
    if (n == 0)
        return "0";
    return juce::String (v >= 0.0f ? "Log " : "Exp ") + juce::String (n) + "%";
}

juce::String numberText (float v, int) { return juce::String (v, v >= 100.0f ? 1 : 2); }

juce::String decibelText (float v, int) { return v > -99.995f ? juce::String (v, 1) : juce::String ("-inf"); }

juce::String inputGainText (float v, int)
{
    return v > -0.5f ? "+" + juce::String (v, 1) + " dB" : juce::String ("Auto");
}

juce::String attackText (float v, int)
{
    // Written as a negation so that NaN reads "Off" as well.
    if (! (v > 0.0f))
        return "Off";
    // A running attack never shows less than 2 ms: 0.5 reads "2.0 ms".
    const float ms = std::max (v, 2.0f);
    return (ms < 10.0f ? juce::String (ms, 1) : juce::String (ms)) + " ms";
}

juce::String ratioText (float v, int)
{
    const bool fractional = v < 10.0f && std::abs (v - std::round (v)) > 0.05f;
    return (fractional ? juce::String (v, 1) : juce::String (v)) + " x";
}

juce::String timesText (float v, int) { return "x" + juce::String (v, v >= 1.0f ? 1 : 2); }

juce::String rateMultiplierText (float v, int)
{
    return juce::String::fromUTF8 ("\xc3\x97") + juce::String (windowRateMultipliers[tableIndex (v)], 2);
}

juce::String divisionNameText (float v, int) { return windowSyncDivisions[tableIndex (v)]; }

juce::String divisionCountText (float v, int)
{
    const int count = windowStepCounts[tableIndex (v)];
    return count == 0 ? juce::String ("Off") : juce::String (count);
}

juce::String sliceCountText (float v, int)
{
    const int n = juce::roundToInt (v);
    // Values past 70 stay on the last name; below, negative values read 0.
    if (n > 64)
        return syncedSliceNames[std::clamp (n - firstSyncedSliceValue, 0, 5)];
    return juce::String (std::max (n, 0));
}

juce::String semitoneText (int v, int) { return "+" + juce::String (v) + " st"; }

juce::String offOrCountText (int v, int) { return v <= 1 ? juce::String ("Off") : juce::String (v); }

float numberFromText (const juce::String& text)
{
    // not String::getFloatValue: its exponent arithmetic overflows on "1e5000000000"
    double parsed = 0.0;
    if (! platform::leadingNumber (text.toStdString(), parsed))
        return 0.0f;
    // A number such as 1e300 fits a double but not a float, hence the second check.
    const auto v = static_cast<float> (parsed);
    return std::isfinite (v) ? v : 0.0f;
}

float percentFromText (const juce::String& text)
{
    return numberFromText (text.retainCharacters ("0123456789.")) * 0.01f;
}

float signedPercentFromText (const juce::String& text)
{
    // Keeps the minus, so "-20 %" gives -0.2; the plus written by signedPercentText is simply
    // dropped.
    return numberFromText (text.retainCharacters ("0123456789.-")) * 0.01f;
}

float plainPercentFromText (const juce::String& text) { return numberFromText (text) * 0.01f; }

float decibelFromText (const juce::String& text)
{
    // Reads back what decibelText writes for silence, which has no leading number.
    if (text.trim().startsWithIgnoreCase ("-inf"))
        return -100.0f;
    return numberFromText (text);
}

float autoOrValueFromText (const juce::String& text)
{
    if (text.trim().startsWithIgnoreCase ("a"))
        return inputGainAuto;
    return numberFromText (text);
}

float sliceCountFromText (const juce::String& text)
{
    const auto t = text.trim();
    // The names go first because "1/8" would otherwise be read as the number 1.
    for (int i = 0; i < (int) std::size (syncedSliceNames); ++i)
        if (t.equalsIgnoreCase (syncedSliceNames[i]))
            return (float) (firstSyncedSliceValue + i);
    if (t.equalsIgnoreCase ("Off"))
        return 0.0f;
    // The whole part of the number; read as a float so huge texts cannot overflow.
    const float count = std::trunc (std::clamp (numberFromText (t), 0.0f, 64.0f));
    return snapSliceCount (count);
}

// Accepts the factor on either side: "2 x" and "x2" both give 2.
float ratioFromText (const juce::String& text) { return numberFromText (text.trim().removeCharacters ("xX")); }
} // namespace granular::params
