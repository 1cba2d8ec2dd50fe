#pragma once

#include <JuceHeader.h>

#include <functional>

class GranularSynthAudioProcessor;

namespace granular
{
// Stand-in for the chords panel until it lands: its four walk knobs exist so
// the editor can listen to them.
class ChordsPanel : public juce::Component
{
public:
    ChordsPanel (GranularSynthAudioProcessor& p, juce::AudioProcessorValueTreeState& parameters)
        : processor (&p), apvts (&parameters)
    {
        patienceKnob.setComponentID ("walkPatience");
        mutateKnob.setComponentID ("walkMutate");
        colourKnob.setComponentID ("walkColour");
        strumKnob.setComponentID ("walkStrum");
    }

    std::function<void (const juce::String&, const juce::String&, const juce::String&, bool)> onValueShown;
    std::function<void (const juce::String&)> onGestureEnd;

    int knobSize = 48;
    int buttonWidth = 56;
    float gridCellMaxWidth = 39.0f;
    float gridRowHeight = 12.0f;

    juce::Slider patienceKnob, mutateKnob, colourKnob, strumKnob;

private:
    GranularSynthAudioProcessor* processor;
    juce::AudioProcessorValueTreeState* apvts;
};
} // namespace granular
