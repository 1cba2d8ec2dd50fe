/*
 * Puts JUCE's MIDI ports behind the Input, Output and Layer interfaces, so that MidiClockSync can
 * be given another layer instead. Opening a port by its identifier yields a wrapper that owns the
 * JUCE device and forwards calls to it. An input delivers nothing until it is started.
 */
#include "midisync/MidiDevices.h"

namespace granular::mididevices
{
namespace
{
class JuceInput final : public Input
{
public:
    explicit JuceInput (std::unique_ptr<juce::MidiInput> in)
        : device (std::move (in))
    {
    }
    void start() override { device->start(); }
    void stop() override { device->stop(); }

private:
    std::unique_ptr<juce::MidiInput> device;
};

class JuceOutput final : public Output
{
public:
    explicit JuceOutput (std::unique_ptr<juce::MidiOutput> out)
        : device (std::move (out))
    {
    }
    void sendMessageNow (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};

class JuceLayer final : public Layer
{
public:
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return juce::MidiInput::getAvailableDevices(); }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return juce::MidiOutput::getAvailableDevices(); }

    // Null means the port could not be opened; refreshSyncDevices turns that into its "in use"
    // message.
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) override
    {
        if (auto device = juce::MidiInput::openDevice (identifier, callback))
            return std::make_unique<JuceInput> (std::move (device));
        return nullptr;
    }

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        if (auto device = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<JuceOutput> (std::move (device));
        return nullptr;
    }
};
} // namespace

Layer& systemLayer()
{
    // Built on the first call and shared from then on, so the reference MidiClockSync keeps stays
    // valid.
    static JuceLayer layer;
    return layer;
}
} // namespace granular::mididevices
