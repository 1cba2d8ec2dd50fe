/*
 * Plays the device's part so that the link can be tested without hardware. A message the link
 * sends passes through Out into receive(), which records it and, for an identity request, answers
 * through deliver() to the callback stored by openInput(). One mutex guards the record, the
 * callback and the running flag, because sending and checking take place on different threads.
 */
#pragma once

#include "controller/DeviceLayer.h"
#include "controller/ControllerMessages.h"

#include <functional>
#include <mutex>
#include <vector>

// A Launch Control 3 behind a fake port pair: it answers the handshake the way
// it is told to and records every byte the link sends.
namespace
{
using namespace granular::lc3;

using Bytes = std::vector<juce::uint8>;

Bytes bytesOf (const juce::MidiMessage& m) { return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize()); }

// The device side of a fake port pair: records every byte the link sends and
// answers the identity request the way it is told to.
struct SimulatedDevice
{
    enum class Answer
    {
        identity,
        layout,
        foreign,
        silent
    };

    std::mutex lock;
    std::vector<Bytes> received;
    juce::MidiInputCallback* callback = nullptr;
    bool started = false;
    Answer answer = Answer::identity;
    int opened = 0;

    // Device to program: on the port's own thread, only while the input runs.
    void deliver (const Bytes& bytes)
    {
        // The lock is held during the callback, so once stop() has returned no callback is
        // running. The mutex is not recursive: a callback that sent a message from here would
        // block on itself.
        const std::lock_guard<std::mutex> sl (lock);
        if (started && callback != nullptr)
            callback->handleIncomingMidiMessage (nullptr, juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }

    void receive (const juce::MidiMessage& m)
    {
        const auto bytes = bytesOf (m);
        {
            // Released before the answer, since deliver() takes the same mutex.
            const std::lock_guard<std::mutex> sl (lock);
            received.push_back (bytes);
        }
        if (bytes == bytesOf (makeIdentityRequest()))
        {
            // Both SysEx answers start with the standard identity reply header 7E 00 06 02; the
            // foreign one differs in the maker's id that follows, 00 00 66 instead of 00 20 29.
            if (answer == Answer::identity)
                deliver ({ 0xf0, 0x7e, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, 0x48, 0x01, 0xf7 });
            else if (answer == Answer::layout)
                deliver ({ 0xb6, 0x1e, 0x01 });
            else if (answer == Answer::foreign)
                deliver ({ 0xf0, 0x7e, 0x00, 0x06, 0x02, 0x00, 0x00, 0x66, 0x01, 0xf7 });
        }
    }

    std::vector<Bytes> snapshot()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return received;
    }
    size_t count() { return snapshot().size(); }
};

struct FakeLayer : DeviceLayer
{
    struct In : MidiInputPort
    {
        explicit In (SimulatedDevice& d)
            : device (d)
        {
        }
        ~In() override { stop(); }
        void start() override
        {
            const std::lock_guard<std::mutex> sl (device.lock);
            device.started = true;
        }
        void stop() override
        {
            const std::lock_guard<std::mutex> sl (device.lock);
            device.started = false;
        }
        SimulatedDevice& device;
    };
    struct Out : MidiOutputPort
    {
        explicit Out (SimulatedDevice& d)
            : device (d)
        {
        }
        void sendMessageNow (const juce::MidiMessage& m) override { device.receive (m); }
        SimulatedDevice& device;
    };

    juce::Array<juce::MidiDeviceInfo> getInputs() override { return inputs; }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return outputs; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String& id, juce::MidiInputCallback& cb) override
    {
        if (busy || id != "in-1")
            return nullptr;
        const std::lock_guard<std::mutex> sl (device.lock);
        // Delivery stays off until start() is called. opened counts inputs alone, so one
        // connection adds 1.
        device.callback = &cb;
        ++device.opened;
        return std::make_unique<In> (device);
    }
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& id) override
    {
        if (busy || id != "out-1")
            return nullptr;
        return std::make_unique<Out> (device);
    }

    void plugIn()
    {
        inputs.clear();
        outputs.clear();
        inputs.add ({ "Some Keyboard", "kbd" });
        inputs.add ({ "LC3 DAW In", "in-1" });
        outputs.add ({ "Some Keyboard", "kbd-out" });
        outputs.add ({ "LC3 DAW Out", "out-1" });
    }
    // Empties only the lists: ports already open keep recording, which lets a test catch writes
    // made after the device has gone.
    void unplug()
    {
        inputs.clear();
        outputs.clear();
    }

    SimulatedDevice device;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    bool busy = false;
};

// Polls for at least two seconds before giving up, with one last check after the final sleep.
bool waitFor (const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (condition())
            return true;
        juce::Thread::sleep (1);
    }
    return condition();
}
} // namespace
