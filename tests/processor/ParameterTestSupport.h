#pragma once

#include "processor/PluginProcessor.h"
#include "support/NullProcessor.h"

#include <JuceHeader.h>

namespace vesmar::test
{
// A bare processor to host the real parameter layout in a tree.
class ParameterHost final : public vesmar::test::NullProcessor
{
public:
    ParameterHost()
        : tree (*this, nullptr, "PARAMETERS", GranularSynthAudioProcessor::createParameterLayout())
    {
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = tree.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (("no parameter " + id).toStdString());
        return *p;
    }

    // Sets a plain value the way a slider or host does and reads back what is stored.
    float setPlain (const juce::String& id, float plain)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
        return tree.getRawParameterValue (id)->load();
    }

    float plainForText (const juce::String& id, const juce::String& text)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }

    juce::String textForPlain (const juce::String& id, float plain)
    {
        auto& p = parameter (id);
        return p.getText (p.convertTo0to1 (plain), 0);
    }

    juce::String defaultText (const juce::String& id)
    {
        auto& p = parameter (id);
        return p.getText (p.getDefaultValue(), 0);
    }

    juce::AudioProcessorValueTreeState tree;
};
} // namespace vesmar::test
