#pragma once

#include <JuceHeader.h>

#include <memory>

namespace granular::mididevices
{
// The little the clock code needs of MIDI devices, so tests can stand in a
// fake for the system's ports.
class Input
{
public:
    virtual ~Input() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class Output
{
public:
    virtual ~Output() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

class Layer
{
public:
    virtual ~Layer() = default;
    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;
    virtual std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) = 0;
    virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;
};

// The system's MIDI ports through juce::MidiInput and juce::MidiOutput.
Layer& systemLayer();
} // namespace granular::mididevices
