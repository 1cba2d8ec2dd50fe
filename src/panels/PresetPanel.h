#pragma once

#include <JuceHeader.h>

class GranularSynthAudioProcessor;

namespace granular
{
// Stand-in for the header's preset browser until the saved-state side lands.
class PresetPanel : public juce::Component
{
public:
    explicit PresetPanel (GranularSynthAudioProcessor& p) : processor (&p) {}

private:
    GranularSynthAudioProcessor* processor;
};
} // namespace granular
