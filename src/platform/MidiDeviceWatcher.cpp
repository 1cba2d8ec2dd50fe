/*
 * Compares a fresh device list with the last one seen, on a timer or on request, and calls back
 * only when they differ.
 */
#include "platform/MidiDeviceWatcher.h"

namespace granular
{
namespace
{
// The prefixes keep an input and an output with the same identifier apart.
juce::StringArray systemIdentifiers()
{
    juce::StringArray ids;
    for (const auto& info : juce::MidiInput::getAvailableDevices())
        ids.add ("in:" + info.identifier);
    for (const auto& info : juce::MidiOutput::getAvailableDevices())
        ids.add ("out:" + info.identifier);
    return ids;
}
} // namespace

MidiDeviceWatcher::MidiDeviceWatcher (std::function<void()> onChange, Lister lister, int intervalMs)
    : callback (std::move (onChange))
    , listDevices (lister ? std::move (lister) : Lister (systemIdentifiers))
{
    lastSeen = listDevices();
    startTimer (juce::jmax (50, intervalMs));
}

MidiDeviceWatcher::~MidiDeviceWatcher() { stopTimer(); }

void MidiDeviceWatcher::poll()
{
    auto now = listDevices();
    if (now == lastSeen)
        return;
    // Stored before the callback, so a poll made from inside it compares against the new list.
    lastSeen = std::move (now);
    if (callback)
        callback();
}
} // namespace granular
