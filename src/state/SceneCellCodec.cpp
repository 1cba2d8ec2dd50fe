#include "state/SceneCellCodec.h"

#include "state/StateDocument.h"

#include <cmath>

namespace granular::state
{
namespace
{
struct FloatField
{
    const char* suffix;
    float SceneCell::*member;
};

// In the cell's field order, between "Stored" and "HasCells" ("WindowShape" apart).
const FloatField leadingFloats[] = {
    { "Position", &SceneCell::position },       { "PositionSpread", &SceneCell::positionSpread },
    { "GrainSizeMs", &SceneCell::grainSizeMs }, { "GrainSizeSpread", &SceneCell::grainSizeSpread },
    { "DensityHz", &SceneCell::densityHz },     { "PitchSemitones", &SceneCell::pitchSemitones },
    { "PitchSpread", &SceneCell::pitchSpread }, { "PitchGlide", &SceneCell::pitchGlide },
    { "PanSpread", &SceneCell::panSpread },
};
const FloatField trailingFloats[] = {
    { "WindowShapeParam", &SceneCell::windowShapeParam },
    { "ReverseProbability", &SceneCell::reverseProbability },
    { "ReverseAlternate", &SceneCell::reverseAlternate },
};

const juce::var* find (const juce::ValueTree& tree, const juce::String& key)
{
    return tree.getPropertyPointer (juce::Identifier (key));
}

void readFloat (const juce::ValueTree& tree, const juce::String& key, float& field)
{
    if (const auto* value = find (tree, key))
    {
        const auto number = (float) numberOf (*value);
        if (std::isfinite (number))
            field = number;
    }
}
} // namespace

void readSceneCell (const juce::ValueTree& tree, const juce::String& prefix, SceneCell& cell)
{
    if (const auto* stored = find (tree, prefix + "Stored"))
        cell.stored = (bool) *stored;
    for (const auto& field : leadingFloats)
        readFloat (tree, prefix + field.suffix, cell.*field.member);
    if (const auto* shape = find (tree, prefix + "WindowShape"))
    {
        // Read as a number and truncated ("3.7" is 3), kept within the eight shapes.
        const double number = numberOf (*shape);
        if (std::isfinite (number))
            cell.windowShape = (int) juce::jlimit (0.0, 7.0, number);
    }
    for (const auto& field : trailingFloats)
        readFloat (tree, prefix + field.suffix, cell.*field.member);

    const auto* hasCells = find (tree, prefix + "HasCells");
    cell.hasRouteCells = hasCells != nullptr && (bool) *hasCells;
    if (! cell.hasRouteCells)
        return;

    for (int route = 0; route < modulation::numRoutes; ++route)
    {
        const auto& row = modulation::routeTable[(size_t) route];
        float amount = row.defaultValue;
        readFloat (tree, prefix + "Cell_" + row.id, amount);
        cell.routeAmounts[(size_t) route] = juce::jlimit (row.minimum, row.maximum, amount);
    }
}

void writeSceneCell (juce::ValueTree& tree, const juce::String& prefix, const SceneCell& cell)
{
    auto set = [&] (const juce::String& key, const juce::var& value)
    { tree.setProperty (juce::Identifier (key), value, nullptr); };
    set (prefix + "Stored", cell.stored);
    for (const auto& field : leadingFloats)
        set (prefix + field.suffix, (double) (cell.*field.member));
    set (prefix + "WindowShape", (int) cell.windowShape);
    for (const auto& field : trailingFloats)
        set (prefix + field.suffix, (double) (cell.*field.member));
    set (prefix + "HasCells", cell.hasRouteCells);
    if (! cell.hasRouteCells)
        return;
    for (int route = 0; route < modulation::numRoutes; ++route)
        set (prefix + "Cell_" + modulation::routeTable[(size_t) route].id, (double) cell.routeAmounts[(size_t) route]);
}
} // namespace granular::state
