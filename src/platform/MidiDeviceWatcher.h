#pragma once

#include <JuceHeader.h>

#include <functional>

namespace granular::platform
{
// Calls back on the message thread whenever the set of MIDI input or output
// devices changes. Polls the device identifiers on a timer, since this JUCE
// version offers no change notification.
class MidiDeviceWatcher : private juce::Timer
{
public:
    using DeviceLister = std::function<juce::StringArray()>;

    // `lister` gives the current identifiers (inputs and outputs); by default
    // the system's MIDI devices.
    explicit MidiDeviceWatcher(std::function<void()> onChange, DeviceLister lister = {}, int intervalMs = 2000);
    ~MidiDeviceWatcher() override;

    // Looks once; calls back when the list differs from the last one seen.
    void poll();

private:
    void timerCallback() override { poll(); }
    static juce::StringArray listSystemDevices();

    std::function<void()> onChange;
    DeviceLister lister;
    juce::StringArray lastSeen;

    JUCE_DECLARE_NON_COPYABLE(MidiDeviceWatcher)
};
} // namespace granular::platform
