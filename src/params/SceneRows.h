#pragma once

#include "params/ParameterCatalogue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The values a stored scene holds: the catalogue rows marked .inScene(), in
// the scene's own order. The scene record, its stored form, the morph and the
// editor's dimming all walk this list, so a value joins the scenes by its row
// alone.
namespace granular::params
{
// The number of entries of a choice row's list.
constexpr int choiceCount (const ParameterRow& row) noexcept
{
    if (row.list != ChoiceList::Literal)
        return row.numChoices;
    if (row.choices == nullptr)
        return 1;
    int count = 1;
    for (const char* c = row.choices; *c != 0; ++c)
        count += *c == '|' ? 1 : 0;
    return count;
}

inline constexpr int numSceneValues = []
{
    int count = 0;
    for (auto section : { grainRows(), mixerRows(), modulationSetupRows(), envelopeAndMidiRows() })
        for (const auto& row : section)
            count += row.sceneRank > 0 ? 1 : 0;
    return count;
}();

// The scene's rows by rank: a rank past the count or taken twice fails the build.
inline constexpr std::array<const ParameterRow*, (size_t) numSceneValues> sceneRows = []
{
    std::array<const ParameterRow*, (size_t) numSceneValues> rows {};
    for (auto section : { grainRows(), mixerRows(), modulationSetupRows(), envelopeAndMidiRows() })
        for (const auto& row : section)
            if (row.sceneRank > 0)
            {
                if (row.sceneRank > numSceneValues || rows[(size_t) row.sceneRank - 1] != nullptr)
                    throw "scene ranks run from 1 to the number of rows in the scene, each once";
                rows[(size_t) row.sceneRank - 1] = &row;
            }
    return rows;
}();

// What an empty scene holds, in scene order.
inline constexpr std::array<float, (size_t) numSceneValues> sceneDefaults = []
{
    std::array<float, (size_t) numSceneValues> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = sceneRows[i]->sceneDefault;
    return values;
}();

// The place of parameter `id` in a scene: an ID outside the scenes fails to compile.
consteval std::size_t sceneIndex (std::string_view id)
{
    for (size_t i = 0; i < sceneRows.size(); ++i)
        if (std::string_view (sceneRows[i]->id) == id)
            return i;
    throw "this parameter is not in the scenes: mark its catalogue row .inScene()";
}

// How the morph blends a value between the scenes at the corners: a choice
// comes from the nearest corner; a value on a skewed range blends along its
// knob's travel, so the middle of the pad sounds like the middle of the knob;
// any other value blends as a plain number.
enum class SceneBlend : std::uint8_t
{
    Plain,
    AlongRange,
    NearestCorner
};

constexpr SceneBlend sceneBlendOf (const ParameterRow& row) noexcept
{
    if (row.kind == Kind::Choice)
        return SceneBlend::NearestCorner;
    return row.skew != 1.0f ? SceneBlend::AlongRange : SceneBlend::Plain;
}
} // namespace granular::params
