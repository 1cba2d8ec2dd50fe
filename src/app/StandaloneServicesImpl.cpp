// The standalone wrapper's services, installed for the whole run of the app.
#include <JuceHeader.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "platform/StandaloneServices.h"

namespace granular::app
{
namespace
{
juce::StandaloneFilterWindow* findFilterWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            return window;
    return nullptr;
}

// Looks the wrapper up on every call: it is created after the app starts and
// gone before the app ends, so nothing here may hold on to it.
class WrapperServices final : public platform::StandaloneServices
{
public:
    bool isAvailable() const override { return holder() != nullptr; }

    void showAudioSettings() override
    {
        if (auto* h = holder())
            h->showAudioSettingsDialog();
    }

    void askUserToSaveState() override
    {
        if (auto* h = holder())
            h->askUserToSaveState();
    }

    juce::File getLastStateFile() const override
    {
        if (auto* h = holder())
            return h->getLastFile();
        return {};
    }

    void setLastStateFile(const juce::File& file) override
    {
        // The key the wrapper's own state choosers read and write.
        if (auto* h = holder())
            if (h->settings != nullptr)
                h->settings->setValue("lastStateFile", file.getFullPathName());
    }

    void resetToDefaultState() override
    {
        // Deletes the processor and the editor: callers must not touch either
        // afterwards, so the reset runs after the current message returns.
        juce::MessageManager::callAsync([]
        {
            if (auto* window = findFilterWindow())
                window->resetToDefaultState();
        });
    }

    void unmuteInput() override
    {
        if (auto* h = holder())
            h->getMuteInputValue().setValue(false);
    }

    double getCpuUsage() const override
    {
        if (auto* h = holder())
            return h->deviceManager.getCpuUsage();
        return 0.0;
    }

    bool getOutputLatency(int& samples, double& sampleRate) const override
    {
        if (auto* h = holder())
            if (auto* device = h->deviceManager.getCurrentAudioDevice())
            {
                samples = juce::jmax(device->getCurrentBufferSizeSamples(), device->getOutputLatencyInSamples());
                sampleRate = device->getCurrentSampleRate();
                return true;
            }
        return false;
    }

    void setMidiInputEnabled(const juce::String& deviceIdentifier, bool enabled) override
    {
        if (auto* h = holder())
            h->deviceManager.setMidiInputDeviceEnabled(deviceIdentifier, enabled);
    }

private:
    static juce::StandalonePluginHolder* holder() { return juce::StandalonePluginHolder::getInstance(); }
};

WrapperServices wrapperServices;

struct Installation
{
    Installation() { platform::installStandaloneServices(&wrapperServices); }
    ~Installation() { platform::installStandaloneServices(nullptr); }
};

const Installation installation;
} // namespace
} // namespace granular::app
