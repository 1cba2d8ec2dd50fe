#pragma once

#include <JuceHeader.h>

#include "engine/Transport.h"
#include "midisync/MidiDevices.h"
#include "platform/SettingsFile.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace granular
{
class MidiDeviceWatcher;
struct ClockOutBlock;

// The processor's MIDI clock object: follows MIDI beat clock from one input
// and sends clock, Start and Stop to up to eight outputs, each with its own
// multiplier and offset.
//
// Threads: the MIDI input thread only stamps clock messages into a lock-free
// ring; the audio thread drains it and follows the clock in beginBlock, and
// schedules output bytes into one lock-free queue per output in
// scheduleClockOut; a 1 ms timer thread sends the due bytes; devices, settings
// and the 500 ms timer live on the message thread.
class MidiClockSync : public juce::MidiInputCallback, private juce::Timer, private juce::HighResolutionTimer
{
public:
    static constexpr int ringCapacity = 4096;
    static constexpr int maxOutputs = 8;
    static constexpr int queueCapacity = 2048;
    static constexpr int windowSize = 96;

    //==============================================================================
    struct OutputSettings
    {
        juce::String identifier;
        juce::String name;
        bool enabled = false;
        int multiplier = 1; // 0 = /2, 1 = x1, 2 = x2
        float offsetMs = 0.0f;
    };

    struct Settings
    {
        bool clockIn = false;
        juce::String inputIdentifier;
        juce::String inputName;
        bool followTransport = true; // "Start/Stop In"
        int inputMultiplier = 1;
        bool clockOut = false;
        bool transportOut = true; // "Start/Stop Out"
        bool clockWhileStopped = true;
        bool syncTest = false; // never stored
        juce::Array<OutputSettings> outputs;
    };

    struct Status
    {
        bool clockInConfigured = false;
        bool inputOpen = false;
        bool following = false;
        bool clockPlaying = false;
        bool tempoLocked = false;
        float shownTempo = 0.0f;
        int activeOutputs = 0;
        juce::StringArray messages;
    };

    struct InputEvent
    {
        double time = 0.0;
        std::uint8_t status = 0;
        std::uint8_t data1 = 0;
        std::uint8_t data2 = 0;
    };

    // A delay-locked loop over block start times, so clock bytes leave on a
    // smooth time line however the device schedules its callbacks.
    struct BlockClock
    {
        bool initialised = false;
        double loopRate = 0.0;
        double loopSecondsPerSample = 0.0;
        double loopTime = 0.0;
        int previousBlockSize = 0;

        // outputs of the current block
        double blockStartTime = 0.0;
        double secondsPerSample = 1.0 / 48000.0;
        double outputLatency = 0.0;
        double rawNow = 0.0;
        double sampleRate = 48000.0;

        void update (double now, int numSamples, double processorRate, int latencySamples) noexcept;
    };

    // Least-squares fit of tick times against tick numbers over the last 96
    // ticks, with outlier, restart and gap rules.
    struct ClockInEstimator
    {
        bool receiving = false;
        bool alive = false;
        bool locked = false;
        bool playing = false;
        double lastTickTime = 0.0;
        double secondsPerTick = 0.0;
        double lastTickFitTime = 0.0;
        double jitter = 0.0;
        double originTime = 0.0;
        double heldPeriod = 0.0;
        double relativeJitter = 0.05;
        double firstOutlier = 0.0;
        double lastOutlier = 0.0;
        std::int32_t relocations = 0;
        std::int32_t count = 0;
        std::int32_t head = 0;
        std::int32_t outlierRun = 0;
        std::int32_t outlierSign = 0;
        std::int32_t biasRun = 0;
        std::int64_t tickCounter = 0;
        std::int64_t originTick = 0;
        std::int64_t lastTick = 0;
        std::int64_t position = 0;
        std::int64_t stoppedPosition = -1;
        std::int64_t pendingSongPosition = -1;
        std::array<double, windowSize> tickOffsets {};
        std::array<double, windowSize> timeOffsets {};
        std::int32_t pendingRequest = 0; // 0 none, 1 Start, 2 Continue

        void reset() noexcept { *this = ClockInEstimator(); }
        double addTick (std::int64_t tick, double t) noexcept;
        bool fitClockLine (int n, double& intercept, double& slope, double& spread) const noexcept;
        double measureResiduals (int n, double intercept, double slope, double& recentMean) const noexcept;
        void updateClockEstimate() noexcept;
        void advancePosition() noexcept;
        double getPositionAt (double t) const noexcept;
        static double acceptTempo (double& held, double newValue, double relativeJitter) noexcept;

        // the clock rules for one incoming message
        void handleTick (double t) noexcept;
        void handleMessage (const InputEvent& event) noexcept;
        void restartWindow (double t) noexcept;
        double entryTick (int index) const noexcept { return tickOffsets[(size_t) ((head + index) % windowSize)]; }
        double entryTime (int index) const noexcept { return timeOffsets[(size_t) ((head + index) % windowSize)]; }
        void keepNewest (int n) noexcept;
    };

    struct ClockFollower
    {
        double acceptedTempo = 0.0;
        double outputTempo = 0.0;
        double predictedPosition = -1.0;
        double filteredPhaseError = 0.0;
        std::int32_t nudgeSteps = 0;
        std::int32_t relocationsSeen = -1;
        bool wasPlaying = false;

        void reset() noexcept { *this = ClockFollower(); }
    };

    struct ScheduledEvent
    {
        double time = 0.0;
        std::uint8_t status = 0;
        std::int32_t generation = 0;
    };

    struct OutputQueue
    {
        OutputQueue() = default;

        std::atomic<bool> active { false };
        std::atomic<int> multiplier { 1 };
        std::atomic<float> offset { 0.0f };
        std::atomic<std::int32_t> generation { 0 };
        static constexpr int capacity = queueCapacity;
        std::atomic<std::int32_t> readIndex { 0 };
        std::atomic<std::int32_t> writeIndex { 0 };
        std::array<ScheduledEvent, queueCapacity> entries {};
        // audio thread
        bool started = false;
        bool pendingStart = false;
        std::int32_t generationSeen = -1;
        double lastEventTime = 0.0;
        double currentFactor = 1.0;
        std::int64_t nextTick = 0;
    };

    //==============================================================================
    // The device layer defaults to the system's MIDI ports.
    explicit MidiClockSync (mididevices::Layer* devices = nullptr);
    ~MidiClockSync() override;

    // Standalone set-up: the settings file, then devices on, settings loaded,
    // devices opened, device-list changes watched and the 500 ms timer run.
    void setSettingsFile (platform::SettingsFile* file) { settingsFile = file; }
    void enableDevices();
    bool areDevicesEnabled() const { return devicesEnabled; }

    void loadSyncSettings();
    void refreshSyncDevices();
    void onMidiDevicesChanged() { refreshSyncDevices(); }
    Settings getSettings() const { return settings; }
    // The sync panel assigns a whole new record, saves it and refreshes.
    void setSettings (const Settings& newSettings) { settings = newSettings; }
    void saveSyncSettings();
    Status getStatus() const;
    void setForcedGlobalSync (bool forced);
    bool isForcedGlobalSync() const { return forcedGlobalSync.load (std::memory_order_relaxed); }
    bool isSyncActive() const { return syncActive.load (std::memory_order_relaxed); }
    bool isClockInWanted() const { return clockInWanted.load (std::memory_order_relaxed); }
    static bool isSameDevice (const juce::String& a, const juce::String& b);
    static Settings settingsFromXml (const juce::XmlElement& element);
    static std::unique_ptr<juce::XmlElement> settingsToXml (const Settings& settings);

    // The audio device's latency, asked for by the 500 ms timer.
    struct DeviceLatency
    {
        int samples = 0;
        double sampleRate = 0.0;
    };
    void setDeviceLatencySource (std::function<DeviceLatency()> source) { latencySource = std::move (source); }

    //==============================================================================
    // MIDI input thread: stamps clock messages into the ring.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    // The same with an explicit time (seconds on the clock's time base).
    void queueClockMessage (const juce::uint8* data, int size, double time) noexcept;

    // Audio thread, start of each block: returns the clock fields of the
    // engine's transport record.
    GranularEngine::TransportInfo beginBlock (int numSamples, double sampleRate, int processorLatency) noexcept;

    // Audio thread, end of each block.
    void scheduleClockOut (const GranularEngine::TransportResult& transport, juce::AudioBuffer<float>& buffer,
                           int numSamples) noexcept;

    // Timer thread: sends the due bytes. Public so tests can drive it.
    void sendDueClockBytes (double now);

    //==============================================================================
    // Clock-in ring: one slot always stays empty.
    std::array<InputEvent, ringCapacity> ring {};
    std::atomic<std::int32_t> ringReadIndex { 0 };
    std::atomic<std::int32_t> ringWriteIndex { 0 };

    // Audio-thread copies of the settings, written by refreshSyncDevices.
    std::atomic<std::int32_t> settingsGeneration { 0 };
    std::atomic<bool> syncActive { false };
    std::atomic<bool> clockInWanted { false };
    std::atomic<bool> inputOpen { false };
    std::atomic<bool> transportRunning { false };
    std::atomic<bool> followTransport { true };
    std::atomic<bool> clockOutActive { false };
    std::atomic<bool> transportOut { true };
    std::atomic<bool> clockWhileStopped { true };
    std::atomic<bool> syncTest { false };
    std::atomic<std::int32_t> inputMultiplier { 1 };
    std::atomic<std::int32_t> deviceLatencySamples { 0 };
    std::atomic<float> deviceLatencyMs { 0.0f };

    std::array<OutputQueue, maxOutputs> queues;

    // audio thread
    BlockClock blockClock;
    ClockInEstimator estimator;
    ClockFollower follower;
    double tempoOnlyAcceptedTempo = 0.0;
    std::int32_t settingsGenerationSeen = 0;
    bool freeRunningValid = false;
    double freeRunningPosition = 0.0;
    std::int64_t lastClickedQuarter = -1;
    double clickPhase = 0.0;
    std::int32_t clickRemaining = 0;
    float clickFrequency = 1000.0f;
    double clickSampleRate = 48000.0;

    // status written by the audio thread, read by the message thread
    std::atomic<bool> statusFollowing { false };
    std::atomic<bool> statusClockPlaying { false };
    std::atomic<bool> statusTempoLocked { false };
    std::atomic<float> statusShownTempo { 0.0f };

private:
    void timerCallback() override;
    void hiResTimerCallback() override;
    void pushClockEvent (OutputQueue& queue, double wantedTime, std::uint8_t status) noexcept;
    void renderSyncClick (juce::AudioBuffer<float>& buffer, int from, int numSamples) noexcept;
    double heardAt (int sample) const noexcept;
    double advanceFreeRunning (const ClockOutBlock& block) noexcept;
    void scheduleQueue (OutputQueue& queue, const ClockOutBlock& block) noexcept;
    bool sendTransportByte (OutputQueue& queue, const ClockOutBlock& block, double factor, double offset) noexcept;
    void sendClockTicks (OutputQueue& queue, const ClockOutBlock& block, double factor, double offset) noexcept;
    void renderQuarterClicks (juce::AudioBuffer<float>& buffer, const ClockOutBlock& block) noexcept;
    void drainClockInput() noexcept;
    bool wantedDeviceMissing() const;

    mididevices::Layer& devices;
    platform::SettingsFile* settingsFile = nullptr;
    bool devicesEnabled = false;
    Settings settings;
    std::atomic<bool> forcedGlobalSync { false };
    juce::StringArray deviceMessages;
    std::unique_ptr<mididevices::Input> clockInput;
    juce::String clockInputIdentifier;
    std::unique_ptr<MidiDeviceWatcher> deviceWatcher;
    juce::CriticalSection outputsLock;
    std::array<std::unique_ptr<mididevices::Output>, maxOutputs> outputs;
    std::array<juce::String, maxOutputs> outputIdentifiers;
    std::function<DeviceLatency()> latencySource;
    int timerTicks = 0;

    JUCE_DECLARE_NON_COPYABLE (MidiClockSync)
};
} // namespace granular
