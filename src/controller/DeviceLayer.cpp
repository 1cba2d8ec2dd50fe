/*
 * Implements the port interfaces on top of JUCE's MIDI devices. An opened device is wrapped in a
 * port object that owns it, so destroying the port closes the device. A failed open gives null
 * instead of an empty wrapper, which is why the wrappers use their device without a check.
 */
#include "controller/DeviceLayer.h"

namespace granular::lc3
{
namespace
{
class JuceInputPort final : public MidiInputPort
{
public:
    explicit JuceInputPort (std::unique_ptr<juce::MidiInput> in)
        : input (std::move (in))
    {
    }
    void start() override { input->start(); }
    void stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class JuceOutputPort final : public MidiOutputPort
{
public:
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> out)
        : output (std::move (out))
    {
    }
    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class JuceDeviceLayer final : public DeviceLayer
{
public:
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return juce::MidiInput::getAvailableDevices(); }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return juce::MidiOutput::getAvailableDevices(); }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                              juce::MidiInputCallback& callback) override
    {
        // JUCE keeps the callback's address, so the callback must outlive the port. No input
        // arrives until start() is called.
        auto input = juce::MidiInput::openDevice (identifier, &callback);
        if (input == nullptr)
            return nullptr;
        return std::make_unique<JuceInputPort> (std::move (input));
    }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        auto output = juce::MidiOutput::openDevice (identifier);
        if (output == nullptr)
            return nullptr;
        return std::make_unique<JuceOutputPort> (std::move (output));
    }
};
} // namespace

DeviceLayer& getSystemDeviceLayer()
{
    // Made on the first call and kept until the program ends, so DeviceLink can store its address.
    static JuceDeviceLayer layer;
    return layer;
}
} // namespace granular::lc3
