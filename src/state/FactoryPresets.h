#pragma once

#include <JuceHeader.h>

#include <array>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

// The built-in presets: one track's sound each, built once on first use into a
// process-wide immutable list. Message thread.
namespace granular::presets
{
// Byte-wise order of the ID text.
struct ParameterIdLess
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
    }
};

struct FactoryPreset
{
    juce::String name;
    std::map<juce::String, float, ParameterIdLess> values; // plain values, not normalised
    juce::String randomLoop; // empty or a random loop string
    juce::String via; // empty or a via string

    FactoryPreset() = default;
    FactoryPreset (const FactoryPreset&) = default;
    FactoryPreset& operator= (const FactoryPreset&) = default;
    ~FactoryPreset();
};

using PresetValue = std::pair<juce::String, float>;

PresetValue makePresetValue (const char* id, float value);

// Copies the built records [first, last) into `list`, reserving exactly that many.
void copyFactoryPresets (const FactoryPreset* first, const FactoryPreset* last, std::vector<FactoryPreset>& list);

// The 48 presets in menu-id order (id k is index k - 1); the same object on every call.
const std::vector<FactoryPreset>& getFactoryPresets();

struct FactoryMenuGroup
{
    const char* heading; // nullptr: no heading
    std::vector<const char*> names;
};

extern const std::array<FactoryMenuGroup, 10> factoryMenuGroups;

// The preset tree a factory preset hands to the preset apply: root of `rootType`,
// one "PARAM" child per value in map order, then "randomLoop" and "via" when set.
juce::ValueTree makeFactoryPresetTree (const FactoryPreset& preset, const juce::Identifier& rootType);
} // namespace granular::presets
