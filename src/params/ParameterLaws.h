#pragma once

#include <JuceHeader.h>

// Value laws of the parameter ranges: how a plain value maps to and from the
// 0..1 position hosts and sliders use, and which values are legal. Every
// function clamps its input (NaN included) into its range and allocates nothing.
namespace granular::params
{
// Snap to a whole number of steps from start, kept inside start..end.
struct IntervalSnap
{
    float interval;
    float operator() (float start, float end, float value) const noexcept;
};

float faderLawSnap (float value) noexcept;

float sliceCountToPosition (float value) noexcept;
float sliceCountFromPosition (float position) noexcept;

// Grain size in periods, 0.25..16 on an exponential travel.
float grainPeriodsFromPosition (float position) noexcept;
float grainPeriodsToPosition (float value) noexcept;
float grainPeriodsSnap (float value) noexcept;

// Live input gain, -1 (Auto) or 0..32 dB.
inline constexpr float inputGainAuto = -1.0f;
float inputGainFromPosition (float position) noexcept;
float inputGainToPosition (float value) noexcept;
float inputGainSnap (float value) noexcept;

// Window attack, 0 (Off) or 2..50 ms on a square-law travel.
float attackFromPosition (float position) noexcept;
float attackToPosition (float value) noexcept;
float attackSnap (float value) noexcept;

juce::NormalisableRange<float> makeSteppedRange (float start, float end, float interval, float skew = 1.0f);
juce::NormalisableRange<float> makeGrainPeriodsRange();
juce::NormalisableRange<float> makeInputGainRange();
juce::NormalisableRange<float> makeWindowAttackRange();
juce::NormalisableRange<float> makeWindowRateRange(); // 1..64 with 8 at the middle
} // namespace granular::params
