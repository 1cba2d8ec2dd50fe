#pragma once

#include <JuceHeader.h>

#include <functional>

class GranularSynthAudioProcessor;

namespace granular
{
// Stand-in for the freeze sequence grid until it lands.
class SequencePanel : public juce::Component
{
public:
    explicit SequencePanel (GranularSynthAudioProcessor& p) : processor (&p) {}

    std::function<void (const juce::String&, const juce::String&, const juce::String&, bool)> onValueShown;
    std::function<void (const juce::String&)> onGestureEnd;
    int lockAreaHeight = 48;

private:
    GranularSynthAudioProcessor* processor;
};
} // namespace granular
