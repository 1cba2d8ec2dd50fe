#include "midisync/MidiClockSync.h"

namespace granular
{
MidiClockSync::MidiClockSync() = default;

MidiClockSync::~MidiClockSync()
{
    stopTimer();
}

void MidiClockSync::loadSyncSettings()
{
    if (settingsFile != nullptr)
        forcedGlobalSync.store(settingsFile->getBoolValue("midiSyncForcedGlobalSync", false),
                               std::memory_order_relaxed);
}

void MidiClockSync::refreshSyncDevices()
{
    // No devices are opened, so nothing is wanted or open.
    clockInputWanted.store(false);
    inputOpen.store(false);
    syncActive.store(false);
}

void MidiClockSync::setForcedGlobalSync(bool forced)
{
    forcedGlobalSync.store(forced, std::memory_order_relaxed);
    if (settingsFile != nullptr)
        settingsFile->setValue("midiSyncForcedGlobalSync", forced);
}

void MidiClockSync::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    const int size = message.getRawDataSize();
    if (size < 1)
        return;

    const auto status = bytes[0];
    const bool wanted = (status == 0xF2 && size == 3) || status == 0xF8 || status == 0xFA || status == 0xFB
                        || status == 0xFC;
    if (!wanted)
        return;

    const int write = writeIndex.load(std::memory_order_relaxed);
    const int next = (write + 1) % ringCapacity;
    if (next == readIndex.load(std::memory_order_acquire))
        return; // full: the message is dropped

    auto& entry = ring[(size_t) write];
    // ALSA stamps whole milliseconds, so the arrival is stamped here instead.
    entry.time = juce::Time::getMillisecondCounterHiRes() * 0.001;
    entry.status = status;
    entry.data1 = size > 1 ? bytes[1] : 0;
    entry.data2 = size > 2 ? bytes[2] : 0;
    writeIndex.exchange(next, std::memory_order_acq_rel);
}

void MidiClockSync::scheduleClockOut(const GranularEngine::TransportResult&, juce::AudioBuffer<float>&,
                                     int) noexcept
{
}
} // namespace granular
