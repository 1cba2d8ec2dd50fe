#pragma once

#include <JuceHeader.h>

#include "state/SceneCell.h"

// A scene cell as properties of a tree's root: prefix + a fixed suffix per field.
// The callers hold the processor's scene lock around both.
namespace granular::state
{
// Fields whose property is missing keep their values; "HasCells" missing clears
// hasRouteCells; route amounts are read only when it is set (missing ones take
// the route's default). A number that is not finite keeps the field's value.
void readSceneCell (const juce::ValueTree& tree, const juce::String& prefix, SceneCell& cell);
void writeSceneCell (juce::ValueTree& tree, const juce::String& prefix, const SceneCell& cell);
} // namespace granular::state
