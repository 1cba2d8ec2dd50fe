// Placeholder builders until the parameter catalogue lands.
#include "processor/PluginProcessor.h"

juce::ParameterID GranularSynthAudioProcessor::makeParameterId(const juce::String& id)
{
    return juce::ParameterID(id, 1);
}

std::unique_ptr<juce::AudioParameterFloat> GranularSynthAudioProcessor::makeFloatParameter(
    const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range,
    float defaultValue, juce::AudioParameterFloatAttributes attributes)
{
    return std::make_unique<juce::AudioParameterFloat>(id, name, range, defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterBool> GranularSynthAudioProcessor::makeBoolParameter(
    const juce::ParameterID& id, const juce::String& name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool>(id, name, defaultValue);
}

std::unique_ptr<juce::AudioParameterChoice> GranularSynthAudioProcessor::makeChoiceParameter(
    const juce::ParameterID& id, const juce::String& name, const juce::StringArray& choices,
    int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice>(id, name, choices, defaultIndex);
}

std::unique_ptr<juce::AudioParameterInt> GranularSynthAudioProcessor::makeIntParameter(
    const juce::ParameterID& id, const juce::String& name, int minimum, int maximum,
    int defaultValue, juce::AudioParameterIntAttributes attributes)
{
    return std::make_unique<juce::AudioParameterInt>(id, name, minimum, maximum, defaultValue, attributes);
}

juce::NormalisableRange<float> GranularSynthAudioProcessor::makeFaderLawRange() { return { -100.0f, 12.0f }; }
juce::NormalisableRange<float> GranularSynthAudioProcessor::makeSliceCountRange() { return { 0.0f, 70.0f }; }
juce::AudioParameterFloatAttributes GranularSynthAudioProcessor::makeDecibelAttributes() { return {}; }
juce::StringArray GranularSynthAudioProcessor::makeRandomRateChoices() { return {}; }
void GranularSynthAudioProcessor::installIntervalSnapping(juce::AudioParameterFloat&) {}

juce::AudioProcessorValueTreeState::ParameterLayout GranularSynthAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.push_back(makeFloatParameter(makeParameterId("masterGainDb"), "Master Gain",
                                            makeFaderLawRange(), 0.0f));
    return { parameters.begin(), parameters.end() };
}
