#pragma once

#include <JuceHeader.h>

class GranularSynthAudioProcessor;

namespace granular
{
// Stand-in for the scene morph pad until it lands.
class MorphPad : public juce::Component
{
public:
    MorphPad (GranularSynthAudioProcessor& p, juce::AudioProcessorValueTreeState& parameters)
        : processor (&p), apvts (&parameters) {}

private:
    GranularSynthAudioProcessor* processor;
    juce::AudioProcessorValueTreeState* apvts;
};
} // namespace granular
