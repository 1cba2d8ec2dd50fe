#pragma once

#include <JuceHeader.h>

#include <functional>

namespace granular::platform
{
// One warning as the user would see it: an icon, a short title, the message
// and a single OK button.
struct WarningBox
{
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon;
    juce::String title;
    juce::String message;
};

// Every warning box of the program goes through here. Without a capture the
// box is shown asynchronously with one "OK" button.
void showWarningBox (const juce::String& title, const juce::String& message,
                     juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon);

// Installs a capture that receives the boxes instead of the screen (tests);
// an empty function restores the real boxes. Message thread only.
void setWarningBoxCapture (std::function<void (const WarningBox&)> capture);
} // namespace granular::platform
