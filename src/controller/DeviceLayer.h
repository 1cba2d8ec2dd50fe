#pragma once

#include <JuceHeader.h>

#include <memory>

// The MIDI ports the device link talks through. The program's own layer is
// JUCE's MIDI devices (ALSA on Linux); tests give a simulated device instead.
namespace granular::lc3
{
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    // Called on the sender thread only.
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

class DeviceLayer
{
public:
    virtual ~DeviceLayer() = default;
    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;
    // Null when the port cannot be opened (gone, or held by another program).
    // The callback is called on the port's own thread once the port is started.
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                                      juce::MidiInputCallback& callback) = 0;
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;
};

// JUCE's `juce::MidiInput` and `juce::MidiOutput`.
DeviceLayer& getSystemDeviceLayer();
} // namespace granular::lc3
