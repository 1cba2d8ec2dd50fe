#include "platform/MidiDeviceWatcher.h"

namespace granular::platform
{
MidiDeviceWatcher::MidiDeviceWatcher(std::function<void()> callback, DeviceLister deviceLister, int intervalMs)
    : onChange(std::move(callback)), lister(deviceLister ? std::move(deviceLister) : DeviceLister(&listSystemDevices))
{
    lastSeen = lister();
    if (intervalMs > 0)
        startTimer(intervalMs);
}

MidiDeviceWatcher::~MidiDeviceWatcher()
{
    stopTimer();
}

void MidiDeviceWatcher::poll()
{
    auto current = lister();
    if (current == lastSeen)
        return;
    lastSeen = std::move(current);
    if (onChange)
        onChange();
}

juce::StringArray MidiDeviceWatcher::listSystemDevices()
{
    juce::StringArray identifiers;
    for (const auto& device : juce::MidiInput::getAvailableDevices())
        identifiers.add("in:" + device.identifier);
    for (const auto& device : juce::MidiOutput::getAvailableDevices())
        identifiers.add("out:" + device.identifier);
    return identifiers;
}
} // namespace granular::platform
