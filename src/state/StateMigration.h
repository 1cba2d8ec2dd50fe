#pragma once

#include <JuceHeader.h>

// Rewrites parameter trees of saved states and presets written by earlier
// versions into the current encodings, in place. Message thread.
namespace granular::state
{
inline constexpr int currentStateVersion = 6;

// True: the document already has that encoding and the upgrade is skipped.
struct StateVersionFlags
{
    bool volumesUpgraded = false;
    bool freezeStepUpgraded = false;
    bool stepsEveryUpgraded = false;
    bool windowShapesUpgraded = false;
    bool chordSetUpgraded = false;
};

StateVersionFlags detectStateVersion (const juce::ValueTree& tree);
void upgradeStateTree (juce::ValueTree& tree, const StateVersionFlags& flags);
void upgradeSceneWindowShapes (juce::ValueTree& tree);
void removeVersionMarkers (juce::ValueTree& tree);
void remapWindowShape (int& shape, float& parameter) noexcept;

void upgradeFilter (juce::ValueTree& tree);
void upgradeVolumes (juce::ValueTree& tree);
void upgradeFreezeStyle (juce::ValueTree& tree);
void upgradeStepsEvery (juce::ValueTree& tree);
void upgradeWindowShape (juce::ValueTree& tree);
void upgradeChordSet (juce::ValueTree& tree);
} // namespace granular::state
