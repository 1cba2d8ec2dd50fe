#pragma once

#include "processor/PluginProcessor.h"

// Sample files as the user meets them: the words for why a load did or did
// not happen (the processor's loadSampleIntoTrack keeps the last reason).
namespace granular
{
// A sentence naming the file and what kept it from loading; empty for a load
// that succeeded.
juce::String describeSampleLoadResult (GranularSynthAudioProcessor::SampleLoadResult result, const juce::File& file);
} // namespace granular
