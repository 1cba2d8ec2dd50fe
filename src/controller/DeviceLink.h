#pragma once

#include "controller/ControllerInterfaces.h"
#include "controller/DeviceLayer.h"
#include "controller/Surface.h"

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace granular::lc3
{
// Input port index and output port index of one DAW port pair.
using PortPair = std::pair<int, int>;

// Pairs the device's DAW input ports with their DAW output ports by name.
std::vector<PortPair> matchPortPairs (const juce::StringArray& inputNames, const juce::StringArray& outputNames);

// The MIDI connection to the Launch Control 3: finds its DAW ports, performs
// the DAW-mode handshake, watches for the device to disappear, moves input
// from the MIDI thread to the message thread through a fixed ring and output
// from the message thread to the sender thread. Drives the protocol core in
// 10 ms ticks. Created and destroyed on the message thread.
class DeviceLink : public juce::MidiInputCallback, public Io
{
public:
    // The sender thread "Launch Control 3 out".
    class Sender : public juce::Thread
    {
    public:
        explicit Sender (MidiOutputPort* outputToUse);
        ~Sender() override;
        void run() override;
        // Asks the thread to send what is queued and end, and waits for it.
        void finish();

        MidiOutputPort* output;
        juce::CriticalSection lock;
        std::deque<juce::MidiMessage> pending;
        juce::WaitableEvent wake;
        std::atomic<bool> quit { false };
    };

    static constexpr int ringSize = 512;

    // The layer defaults to JUCE's MIDI devices; it must outlive the link.
    explicit DeviceLink (Host* hostToUse, DeviceLayer* layerToUse = nullptr);
    ~DeviceLink() override;

    // One 10 ms tick.
    void timerCallback();
    // Stops the ticks the link gives itself (a test then ticks it by hand).
    void stopTimer();
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void send (const juce::MidiMessage& message) override;

    void drainInput (bool dispatch);
    void disconnect (bool sendDawOff);

    Host* host;
    Surface surface;
    int state = 0; // 0 scanning, 1 waiting for the answer, 2 connected
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
    std::unique_ptr<Sender> sender;
    juce::String inputIdentifier;
    juce::String outputIdentifier;
    juce::String inputName;
    int tickCounter = 0;
    int handshakeCountdown = 0;
    std::map<juce::String, int> blockedUntil;
    bool busyMessageShown = false;
    juce::AbstractFifo inputFifo { ringSize };
    std::array<std::array<juce::uint8, 3>, ringSize> inputBytes {};
    std::array<int, ringSize> inputSizes {};
    std::atomic<bool> answered { false };

private:
    // While nothing is found, a tick does nothing but count, apart from the
    // scan once a second: those ticks run together at the scan, rather than
    // waking the message thread a hundred times a second for them.
    class Pace : public juce::Timer
    {
    public:
        explicit Pace (DeviceLink& l)
            : link (l)
        {
        }
        void timerCallback() override;

    private:
        DeviceLink& link;
        juce::uint32 lastMs = juce::Time::getMillisecondCounter();
    };

    void scan();
    void completeHandshake();
    void tickConnected();
    DeviceLayer* layer;
    Pace pace { *this };
};
} // namespace granular::lc3
