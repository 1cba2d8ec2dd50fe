#pragma once

#include <JuceHeader.h>

// The hub of the instrument: every audio block enters here.
class GranularSynthAudioProcessor : public juce::AudioProcessor
{
public:
    GranularSynthAudioProcessor();
    ~GranularSynthAudioProcessor() override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Vesmar Granular"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 4.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // Parameter builders, ranges and value laws (ParameterBuilders.cpp).
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static juce::ParameterID makeParameterId(const juce::String& id);
    static std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter(
        const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range,
        float defaultValue, juce::AudioParameterFloatAttributes attributes = {});
    static std::unique_ptr<juce::AudioParameterBool> makeBoolParameter(
        const juce::ParameterID& id, const juce::String& name, bool defaultValue);
    static std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter(
        const juce::ParameterID& id, const juce::String& name, const juce::StringArray& choices,
        int defaultIndex, juce::AudioParameterChoiceAttributes attributes = {});
    static std::unique_ptr<juce::AudioParameterInt> makeIntParameter(
        const juce::ParameterID& id, const juce::String& name, int minimum, int maximum,
        int defaultValue, juce::AudioParameterIntAttributes attributes = {});
    static juce::NormalisableRange<float> makeFaderLawRange();
    static juce::NormalisableRange<float> makeSliceCountRange();
    static juce::AudioParameterFloatAttributes makeDecibelAttributes();
    static juce::StringArray makeRandomRateChoices();
    static void installIntervalSnapping(juce::AudioParameterFloat& parameter);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GranularSynthAudioProcessor)
};
