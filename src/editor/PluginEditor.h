#pragma once

#include <JuceHeader.h>

class GranularSynthAudioProcessor;

// The main window content.
class GranularSynthAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit GranularSynthAudioProcessorEditor(GranularSynthAudioProcessor&);
    ~GranularSynthAudioProcessorEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    GranularSynthAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GranularSynthAudioProcessorEditor)
};
