#pragma once

#include <JuceHeader.h>

#include "engine/Transport.h"
#include "platform/MidiDeviceWatcher.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace granular
{
// MIDI clock input and output. This shell keeps the lock-free input ring the
// audio block drains and the settings the audio thread reads; it opens no
// devices yet.
class MidiClockSync : public juce::MidiInputCallback, private juce::Timer
{
public:
    struct ClockMessage
    {
        double time = 0.0; // seconds, the high-resolution counter's time base
        std::uint8_t status = 0;
        std::uint8_t data1 = 0;
        std::uint8_t data2 = 0;
    };

    static constexpr int ringCapacity = 4096;

    MidiClockSync();
    ~MidiClockSync() override;

    void setSettingsFile(juce::PropertiesFile* file) { settingsFile = file; }
    void setActive(bool shouldBeActive) { active = shouldBeActive; }
    bool isActive() const { return active; }

    void loadSyncSettings();
    void refreshSyncDevices();
    void startSyncTimer(int intervalMs) { startTimer(intervalMs); }
    // Keeps the watcher whose callback reopens the devices when the list changes.
    void setDeviceWatcher(std::unique_ptr<platform::MidiDeviceWatcher> watcher) { deviceWatcher = std::move(watcher); }

    void setForcedGlobalSync(bool forced);
    bool isForcedGlobalSync() const { return forcedGlobalSync.load(std::memory_order_relaxed); }

    // MIDI input thread: queues clock, transport and song-position messages.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Audio thread: clock output for the block.
    void scheduleClockOut(const GranularEngine::TransportResult& result, juce::AudioBuffer<float>& buffer,
                          int numSamples) noexcept;

    // Input ring: one slot always stays free; the writer publishes writeIndex,
    // the audio thread publishes readIndex.
    std::array<ClockMessage, ringCapacity> ring {};
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    std::atomic<int> resetCounter { 0 };

    // Audio-thread copies of the settings.
    std::atomic<bool> syncActive { false };
    std::atomic<bool> clockInputWanted { false };
    std::atomic<bool> inputOpen { false };
    std::atomic<bool> transportIn { true };
    std::atomic<int> inMult { 1 };
    std::atomic<bool> clockOutOn { false };
    std::atomic<bool> transportOut { true };
    std::atomic<bool> clockWhileStopped { true };
    std::atomic<bool> syncTestOn { false };

private:
    void timerCallback() override {}

    juce::PropertiesFile* settingsFile = nullptr;
    bool active = false;
    std::unique_ptr<platform::MidiDeviceWatcher> deviceWatcher;
    std::atomic<bool> forcedGlobalSync { false };

    JUCE_DECLARE_NON_COPYABLE(MidiClockSync)
};
} // namespace granular
