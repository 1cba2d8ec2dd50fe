#pragma once

#include "processor/PluginProcessor.h"

#include <JuceHeader.h>

namespace vesmar::test
{
// A bare processor to host the real parameter layout in a tree.
class ParameterHost final : public juce::AudioProcessor
{
public:
    ParameterHost() : tree(*this, nullptr, "PARAMETERS", GranularSynthAudioProcessor::createParameterLayout()) {}

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::RangedAudioParameter& parameter(const juce::String& id)
    {
        auto* p = tree.getParameter(id);
        if (p == nullptr)
            throw std::runtime_error(("no parameter " + id).toStdString());
        return *p;
    }

    // Sets a plain value the way a slider or host does and reads back what is stored.
    float setPlain(const juce::String& id, float plain)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(plain));
        return tree.getRawParameterValue(id)->load();
    }

    float plainForText(const juce::String& id, const juce::String& text)
    {
        auto& p = parameter(id);
        return p.convertFrom0to1(p.getValueForText(text));
    }

    juce::String textForPlain(const juce::String& id, float plain)
    {
        auto& p = parameter(id);
        return p.getText(p.convertTo0to1(plain), 0);
    }

    juce::String defaultText(const juce::String& id)
    {
        auto& p = parameter(id);
        return p.getText(p.getDefaultValue(), 0);
    }

    juce::AudioProcessorValueTreeState tree;
};
} // namespace vesmar::test
