#pragma once

#include <JuceHeader.h>

class GranularSynthAudioProcessor;

namespace granular
{
// Stand-in for the grain cloud view (master view VISUAL) until it lands.
class GrainCloudVisualizer : public juce::Component
{
public:
    explicit GrainCloudVisualizer (GranularSynthAudioProcessor& p) : processor (&p) {}

private:
    GranularSynthAudioProcessor* processor;
};
} // namespace granular
