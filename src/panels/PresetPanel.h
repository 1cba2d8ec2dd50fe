#pragma once

#include <JuceHeader.h>

#include "state/FactoryPresets.h"

#include <span>
#include <vector>

class GranularSynthAudioProcessor;

namespace granular
{
// Fills a factory preset menu: per group its heading (when it has one) and the
// first unplaced preset of each name, with id index + 1; presets no group
// placed follow under "MORE".
void fillFactoryPresetBox (juce::ComboBox& box, const std::vector<presets::FactoryPreset>& list,
                           std::span<const presets::FactoryMenuGroup> groups);

// The header's preset browser: the factory presets on the left, the user's
// own presets ("My Presets") on the right. Choosing an entry applies it to the
// active track at once. Message thread.
class PresetPanel : public juce::Component
{
public:
    explicit PresetPanel (GranularSynthAudioProcessor& processor);
    ~PresetPanel() override;

    void resized() override;

    // Rebuilds the user list from the user preset folder; selects nameToSelect
    // (without notification) when it is not empty.
    void refreshUserPresets (const juce::String& nameToSelect);
    // Loads a user preset into the active track and shows a failure's message.
    void loadUserPreset (const juce::File& file);

    void onUserPresetChosen();
    void onFactoryPresetChosen();

    juce::ComboBox& getFactoryBox() noexcept { return factoryBox; }
    juce::ComboBox& getUserBox() noexcept { return userBox; }

private:
    GranularSynthAudioProcessor& processor;
    juce::ComboBox factoryBox;
    juce::ComboBox userBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
} // namespace granular
