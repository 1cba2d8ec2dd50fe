#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

GranularSynthAudioProcessorEditor::GranularSynthAudioProcessorEditor(GranularSynthAudioProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p)
{
    setSize(1280, 800);
}

GranularSynthAudioProcessorEditor::~GranularSynthAudioProcessorEditor() = default;

// The processor only declares this: defining it here keeps the processor free
// of any editor header.
juce::AudioProcessorEditor* GranularSynthAudioProcessor::createEditor()
{
    return new GranularSynthAudioProcessorEditor(*this);
}

void GranularSynthAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff15171a));
    g.setColour(juce::Colours::white);
    g.setFont(24.0f);
    g.drawText("Vesmar Granular", getLocalBounds(), juce::Justification::centred);
}

void GranularSynthAudioProcessorEditor::resized() {}
