#pragma once

#include <JuceHeader.h>

namespace granular::state
{
// The loop tempo range a found tempo must lie in (the range of the bpm parameter).
inline constexpr double minimumLoopTempo = 20.0;
inline constexpr double maximumLoopTempo = 300.0;

// The loop tempo of a file from its reader metadata (the "acid tempo",
// "acid beats" and "acid one shot" keys of a WAV acid chunk) and its file name
// (digits next to "bpm"); seconds is the file's full length. 0 when neither
// gives a tempo in range.
double findLoopTempo (const juce::StringPairArray& metadata, double seconds, const juce::String& fileName);

// The tempo the name alone gives (0 for none).
double loopTempoFromName (const juce::String& fileName);
} // namespace granular::state
