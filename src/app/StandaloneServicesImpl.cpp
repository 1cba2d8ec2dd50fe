// The standalone wrapper's services, installed for the whole run of the app.
#include <JuceHeader.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "platform/MessageBoxSink.h"
#include "platform/StandaloneServices.h"
#include "state/StateFiles.h"

namespace granular::app
{
namespace
{
juce::StandaloneFilterWindow* findFilterWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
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

    bool isAudioDeviceOpen() const override
    {
        if (auto* h = holder())
            if (auto* device = h->deviceManager.getCurrentAudioDevice())
                return device->isOpen();
        return false;
    }

    // The wrapper's own save action, as JUCE's holder has it (its chooser
    // member holds the dialog), but written through the checked writer. The
    // program loads state files itself; it starts its chooser where this one
    // does and remembers the file under the same key.
    void askUserToSaveState() override
    {
        auto* h = holder();
        if (h == nullptr)
            return;
        h->stateFileChooser =
            std::make_unique<juce::FileChooser> ("Save current state", lastStateFile (*h), juce::String());
        const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting;
        h->stateFileChooser->launchAsync (
            flags,
            [] (const juce::FileChooser& chooser)
            {
                auto* current = holder();
                const auto file = chooser.getResult();
                if (current == nullptr || current->processor == nullptr || file == juce::File())
                    return;
                rememberStateFile (*current, file);
                if (! state::writeStateFile (*current->processor, file))
                    platform::showWarningBox ("Save current state", "The state could not be saved to "
                                                                        + file.getFullPathName()
                                                                        + ". Nothing was written.");
            });
    }

    juce::File getLastStateFile() const override
    {
        if (auto* h = holder())
            return lastStateFile (*h);
        return {};
    }

    void setLastStateFile (const juce::File& file) override
    {
        if (auto* h = holder())
            rememberStateFile (*h, file);
    }

    void resetToDefaultState() override
    {
        // Deletes the processor and the editor: callers must not touch either
        // afterwards, so the reset runs after the current message returns.
        juce::MessageManager::callAsync (
            []
            {
                if (auto* window = findFilterWindow())
                    window->resetToDefaultState();
            });
    }

    void unmuteInput() override
    {
        if (auto* h = holder())
            h->getMuteInputValue().setValue (false);
    }

    double getCpuUsage() const override
    {
        if (auto* h = holder())
            return h->deviceManager.getCpuUsage();
        return 0.0;
    }

    bool getOutputLatency (int& samples, double& sampleRate) const override
    {
        if (auto* h = holder())
            if (auto* device = h->deviceManager.getCurrentAudioDevice())
            {
                samples = juce::jmax (device->getCurrentBufferSizeSamples(), device->getOutputLatencyInSamples());
                sampleRate = device->getCurrentSampleRate();
                return true;
            }
        return false;
    }

    void setMidiInputEnabled (const juce::String& deviceIdentifier, bool enabled) override
    {
        if (auto* h = holder())
            h->deviceManager.setMidiInputDeviceEnabled (deviceIdentifier, enabled);
    }

private:
    static juce::StandalonePluginHolder* holder() { return juce::StandalonePluginHolder::getInstance(); }

    static juce::File lastStateFile (juce::StandalonePluginHolder& h)
    {
        juce::File file;
        if (h.settings != nullptr)
            if (const auto path = h.settings->getValue ("lastStateFile"); juce::File::isAbsolutePath (path))
                file = juce::File (path);
        return file != juce::File() ? file : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    static void rememberStateFile (juce::StandalonePluginHolder& h, const juce::File& file)
    {
        if (h.settings != nullptr)
            h.settings->setValue ("lastStateFile", file.getFullPathName());
    }
};

WrapperServices wrapperServices;

struct Installation
{
    Installation() { platform::installStandaloneServices (&wrapperServices); }
    ~Installation() { platform::installStandaloneServices (nullptr); }
};

const Installation installation;
} // namespace
} // namespace granular::app
