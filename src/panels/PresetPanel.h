#pragma once

#include <JuceHeader.h>

#include "state/FactoryPresets.h"

#include <functional>
#include <span>
#include <vector>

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
    // Where a chosen preset goes: a user preset file is loaded (the result is
    // a presets:: code), a factory preset's tree (of the state's type) is
    // applied. An empty feed loads nothing.
    struct Feeds
    {
        std::function<int (const juce::File&)> loadPresetFile;
        std::function<void (const juce::ValueTree&)> applyPreset;
        juce::Identifier stateType;
    };

    explicit PresetPanel (Feeds feeds);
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
    Feeds feeds;
    juce::ComboBox factoryBox;
    juce::ComboBox userBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
} // namespace granular
