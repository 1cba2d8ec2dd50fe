#pragma once

#include <JuceHeader.h>

namespace granular::platform
{
// What the program asks of the standalone application's wrapper (its audio
// device, its state file dialogs, its input mute). The app target installs the
// real implementation; the library and the tests only ever see this interface,
// so they never depend on the wrapper. Message thread.
class StandaloneServices
{
public:
    virtual ~StandaloneServices() = default;

    // False when no wrapper stands behind the calls (tests, or before the
    // wrapper exists): every other call then does nothing.
    virtual bool isAvailable() const = 0;

    virtual void showAudioSettings() = 0;
    // An audio device is open and running the processor.
    virtual bool isAudioDeviceOpen() const = 0;
    virtual void askUserToSaveState() = 0;
    // Where the wrapper's state choosers start, and the file to start at next
    // time (the program loads state files itself, so that it can say why one
    // fails).
    virtual juce::File getLastStateFile() const = 0;
    virtual void setLastStateFile (const juce::File& file) = 0;
    virtual void resetToDefaultState() = 0;
    virtual void unmuteInput() = 0;
    // Share of the audio callback's time budget in use, 0..1 (0 when unknown).
    virtual double getCpuUsage() const = 0;
    virtual void setMidiInputEnabled (const juce::String& deviceIdentifier, bool enabled) = 0;
    // The audio device's latency: the larger of its buffer and its output
    // latency, in samples, with its rate. False when there is no device.
    virtual bool getOutputLatency (int& samples, double& sampleRate) const = 0;
};

class NullStandaloneServices final : public StandaloneServices
{
public:
    bool isAvailable() const override { return false; }
    void showAudioSettings() override {}
    bool isAudioDeviceOpen() const override { return false; }
    void askUserToSaveState() override {}
    juce::File getLastStateFile() const override { return {}; }
    void setLastStateFile (const juce::File&) override {}
    void resetToDefaultState() override {}
    void unmuteInput() override {}
    double getCpuUsage() const override { return 0.0; }
    void setMidiInputEnabled (const juce::String&, bool) override {}
    bool getOutputLatency (int&, double&) const override { return false; }
};

// The services in force: the app's own once it has installed them, a null
// implementation otherwise. The installed object must outlive every user.
StandaloneServices& getStandaloneServices();
void installStandaloneServices (StandaloneServices* services);
} // namespace granular::platform
