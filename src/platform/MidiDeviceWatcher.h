#pragma once

#include <JuceHeader.h>

#include <functional>

namespace granular
{
// JUCE 7.0.5 has no device-list connection: this polls the identifiers of the
// MIDI inputs and outputs on the message thread and calls back when they change.
class MidiDeviceWatcher : private juce::Timer
{
public:
    using Lister = std::function<juce::StringArray()>;

    // The lister defaults to the system's input and output identifiers.
    explicit MidiDeviceWatcher (std::function<void()> onChange, Lister lister = {}, int intervalMs = 1000);
    ~MidiDeviceWatcher() override;

    // Polls at once (the timer does it every interval).
    void poll();

private:
    void timerCallback() override { poll(); }

    std::function<void()> callback;
    Lister listDevices;
    juce::StringArray lastSeen;
};
} // namespace granular
