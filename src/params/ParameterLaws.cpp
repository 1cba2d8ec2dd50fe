/*
 * Converts parameter values to and from slider positions and snaps them to legal values, then
 * wraps these functions as JUCE ranges. Each law with an Off or Auto setting reserves a small zone
 * at the bottom of the travel for it, and its three functions must agree on where that zone ends.
 * Many tests are written as a negated comparison because a comparison with NaN is false, which
 * sends NaN down the same branch as the lowest values.
 */
#include "params/ParameterLaws.h"

#include "params/ParameterNames.h"

#include <algorithm>
#include <cmath>

namespace granular::params
{
namespace
{
// std::clamp passes NaN through; these laws must never return it.
float clampOr (float v, float lo, float hi, float ifNaN) noexcept
{
    if (std::isnan (v))
        return ifNaN;
    return std::min (std::max (v, lo), hi);
}

// With 100 steps per unit the result has a resolution of 0.01, so 1.237 becomes 1.24.
float roundToStep (float v, float stepsPerUnit) noexcept // halves away from zero
{
    return std::round (v * stepsPerUnit) / stepsPerUnit;
}
} // namespace

float IntervalSnap::operator() (float start, float end, float value) const noexcept
{
    // Steps are counted from start, not from zero: with start 1 and interval 0.5, 1.3 gives floor
    // (0.6 + 0.5) = 1 step, hence 1.5.
    const float s = start + std::floor ((value - start) / interval + 0.5f) * interval;
    if (s > start && end > start) // NaN falls to start
        return std::min (s, end);
    return start;
}

float faderLawSnap (float v) noexcept
{
    if (! (v > -99.995f))
        return -100.0f;
    const float r = std::min (roundToStep (v, 100.0f), 12.0f);
    return r < -100.0f ? -100.0f : r;
}

float sliceCountToPosition (float value) noexcept
{
    return (float) sliceCountIndex (value) / (float) (numSliceCountValues - 1);
}

float sliceCountFromPosition (float p) noexcept
{
    // Sixteen entries make fifteen gaps: position 0.5 scales to 7.5, rounds to index 8 and yields
    // 12.
    const float scaled = clampOr (p, 0.0f, 1.0f, 0.0f) * (float) (numSliceCountValues - 1);
    return sliceCountAtIndex ((int) std::round (scaled));
}

float grainPeriodsFromPosition (float p) noexcept
{
    // Six octaves of travel: position 0.5 gives 0.25 * 8 = 2 periods, and the inverse returns log
    // 8 / log 64 = 0.5.
    return std::clamp (0.25f * std::pow (64.0f, clampOr (p, 0.0f, 1.0f, 0.0f)), 0.25f, 16.0f);
}

float grainPeriodsToPosition (float v) noexcept
{
    return std::log (4.0f * clampOr (v, 0.25f, 16.0f, 0.25f)) / std::log (64.0f);
}

float grainPeriodsSnap (float v) noexcept { return clampOr (roundToStep (v, 100.0f), 0.25f, 16.0f, 0.25f); }

float inputGainFromPosition (float p) noexcept
{
    // Auto lies at position 0 and 0 dB at 0.03, so the switch falls halfway. From 0.015 to 0.03
    // the result stays at 0 dB.
    if (! (p >= 0.015f))
        return inputGainAuto;
    return 32.0f * std::clamp ((p - 0.03f) * 1.0309278f, 0.0f, 1.0f);
}

float inputGainToPosition (float v) noexcept
{
    if (! (v > -0.5f))
        return 0.0f;
    return 0.03f + 0.0303125f * std::clamp (v, 0.0f, 32.0f);
}

float inputGainSnap (float v) noexcept
{
    if (! (v > -0.5f))
        return inputGainAuto;
    return clampOr (roundToStep (v, 10.0f), 0.0f, 32.0f, 0.0f);
}

float attackFromPosition (float p) noexcept
{
    if (! (p >= 0.01f))
        return 0.0f;
    // Positions from 0.01 to 0.02 all give 2 ms. Above that the square law runs: 0.51 gives x =
    // 0.49 and 14 ms, and attackToPosition takes 14 back to 0.51.
    const float x = std::max (p - 0.02f, 0.0f);
    return std::clamp (2.0f + 49.979176f * x * x, 2.0f, 50.0f);
}

float attackToPosition (float v) noexcept
{
    if (! (v >= 1.0f))
        return 0.0f;
    return 0.02f + 0.98f * std::sqrt (std::clamp ((v - 2.0f) / 48.0f, 0.0f, 1.0f));
}

float attackSnap (float v) noexcept
{
    if (! (v >= 1.0f))
        return 0.0f;
    return clampOr (roundToStep (v, 10.0f), 2.0f, 50.0f, 0.0f);
}

juce::NormalisableRange<float> makeSteppedRange (float start, float end, float interval, float skew)
{
    return { start, end, interval, skew, false };
}

juce::NormalisableRange<float> makeGrainPeriodsRange()
{
    // JUCE expects from-position, to-position, then snap. The three lambdas have the same
    // signature, so a swapped pair would still compile.
    return { 0.25f, 16.0f, [] (float, float, float p) { return grainPeriodsFromPosition (p); },
             [] (float, float, float v) { return grainPeriodsToPosition (v); },
             [] (float, float, float v) { return grainPeriodsSnap (v); } };
}

juce::NormalisableRange<float> makeInputGainRange()
{
    return { -1.0f, 32.0f, [] (float, float, float p) { return inputGainFromPosition (p); },
             [] (float, float, float v) { return inputGainToPosition (v); },
             [] (float, float, float v) { return inputGainSnap (v); } };
}

juce::NormalisableRange<float> makeWindowAttackRange()
{
    return { 0.0f, 50.0f, [] (float, float, float p) { return attackFromPosition (p); },
             [] (float, float, float v) { return attackToPosition (v); },
             [] (float, float, float v) { return attackSnap (v); } };
}

juce::NormalisableRange<float> makeWindowRateRange()
{
    // Solves ((8 - 1) / 63) ^ skew = 0.5, which is what puts 8 at the middle.
    const float skew = std::log (0.5f) / std::log ((8.0f - 1.0f) / (64.0f - 1.0f));
    return makeSteppedRange (1.0f, 64.0f, 0.01f, skew);
}
} // namespace granular::params
