#pragma once

#include <JuceHeader.h>

#include "platform/SettingsFile.h"

#include <functional>

// The editor's side of the dim layer: the Dim Screen setting, its menu, the
// keep-tone marks and the local layers of dimmed sections. The editor owns the
// current percent and calls these; the settings file comes in as an argument.
namespace granular::dim
{
// Settings key of the Dim Screen percent.
inline constexpr const char* dimPercentKey = "dimPercent";

// 0, 20, 35 or 45 pass; anything else reads as 0 (Off).
int validDimPercent (int percent);
// L* removed for a percent: 20 -> 7.2, 35 -> 13.4, 45 -> 18.1, else 0.
float amountForDimPercent (int percent);
// Sets dimAmount for a percent.
void applyDimPercent (int percent);
// The stored percent (validated); 0 without a settings file.
int readDimPercent (platform::SettingsFile* settings);

// Changes the editor's percent: an invalid request reads as 0; the same value
// does nothing. Otherwise stores it, writes it to the settings file (opened only
// now, through openSettings, which may return null) and saves that at once,
// applies the amount and repaints the face. Returns whether anything changed.
bool setDimPercent (int& currentPercent, int requestedPercent,
                    const std::function<platform::SettingsFile*()>& openSettings, juce::Component* faceToRepaint);

// The "Dim Screen" submenu: ids 10..13 for Off, -20 %, -35 %, -45 %.
juce::PopupMenu buildDimMenu (int currentPercent);
// The percent a Dim Screen menu result stands for, or -1 for other results.
int dimPercentForMenuResult (int menuResult);

// The keep-tone mark follows whether the component's button colour is the accent.
void updateAccentKeepTone (juce::Component& component);

// Marks the children of container that keep full tone: those the predicate
// names and toggle buttons with a text. Marked components are not descended into.
void markKeepToneRecursive (juce::Component& container, const std::function<bool (juce::Component&)>& isKeptKind);

// Marks the editor's direct children that keep full tone (icon buttons and the
// kinds the predicate names), then the card container's subtree.
void markKeepToneChildren (juce::Component& editor, juce::Component* cardContainer,
                           const std::function<bool (juce::Component&)>& isKeptDirectChild,
                           const std::function<bool (juce::Component&)>& isKeptCardKind);

// Installs a LocalLayerPainter on every descendant below full opacity that has
// no cached image, and removes ours from those back at full opacity.
void updateLocalLayerPainters (juce::Component& parent);
} // namespace granular::dim
