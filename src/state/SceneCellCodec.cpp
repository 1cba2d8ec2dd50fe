/*
 * Stores one scene cell as flat properties of a tree and reads it back, under keys made of the
 * caller's prefix and a suffix. Both directions walk params::sceneRows and modulation::routeTable
 * by index, but the keys come from the row IDs, so stored values do not depend on the order of the
 * tables. Reading edits the cell in place, so what it held before the call shows through wherever
 * the document gives no usable number.
 */
#include "state/SceneCellCodec.h"

#include "state/StateDocument.h"

#include <cmath>

namespace granular::state
{
namespace
{
// A scene value's property: the parameter ID with a capital first letter
// ("Position", "GrainSizeMs").
juce::String suffixOf (const params::ParameterRow& row)
{
    // The key follows the ID: a changed parameter ID no longer finds the values stored under the
    // old one.
    const juce::String id (row.id);
    return id.substring (0, 1).toUpperCase() + id.substring (1);
}

const juce::var* find (const juce::ValueTree& tree, const juce::String& key)
{
    return tree.getPropertyPointer (juce::Identifier (key));
}

void readFloat (const juce::ValueTree& tree, const juce::String& key, float& field)
{
    if (const auto* value = find (tree, key))
    {
        // Narrowed before the test, so a double beyond float's range, such as 1e300, is dropped as
        // infinite too.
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
    for (size_t i = 0; i < cell.values.size(); ++i)
    {
        const auto& row = *params::sceneRows[i];
        if (row.kind != params::Kind::Choice)
        {
            readFloat (tree, prefix + suffixOf (row), cell.values[i]);
            continue;
        }
        if (const auto* choice = find (tree, prefix + suffixOf (row)))
        {
            // Read as a number and truncated ("3.7" is 3), kept within the list.
            const double number = numberOf (*choice);
            // Limited while still a double, so the cast to int cannot overflow: with four choices
            // 9 becomes 3 and -2 becomes 0.
            if (std::isfinite (number))
                cell.values[i] = (float) (int) juce::jlimit (0.0, (double) (params::choiceCount (row) - 1), number);
        }
    }

    const auto* hasCells = find (tree, prefix + "HasCells");
    cell.hasRouteCells = hasCells != nullptr && (bool) *hasCells;
    if (! cell.hasRouteCells)
        return;

    for (int route = 0; route < modulation::numRoutes; ++route)
    {
        const auto& row = modulation::routeTable[(size_t) route];
        // Starts from the route's default, not from the cell's old amount, so nothing of an
        // earlier scene remains.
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
    for (size_t i = 0; i < cell.values.size(); ++i)
    {
        const auto& row = *params::sceneRows[i];
        if (row.kind == params::Kind::Choice)
            set (prefix + suffixOf (row), (int) cell.values[i]);
        else
            set (prefix + suffixOf (row), (double) cell.values[i]);
    }
    set (prefix + "HasCells", cell.hasRouteCells);
    // "Cell_" properties already in the tree stay there; readSceneCell skips them while "HasCells"
    // is false.
    if (! cell.hasRouteCells)
        return;
    for (int route = 0; route < modulation::numRoutes; ++route)
        set (prefix + "Cell_" + modulation::routeTable[(size_t) route].id, (double) cell.routeAmounts[(size_t) route]);
}
} // namespace granular::state
