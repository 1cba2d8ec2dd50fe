// The standalone application object. It is JUCE's own standalone app but for
// where and how the wrapper keeps its settings and how the app ends on a signal:
// - the wrapper's settings (its audio set-up, window place and the saved state
//   of the session) live in the program's settings folder under a name of
//   their own (JUCE's put them loose in ~/.config under the very name of the
//   program's settings file; files earlier versions left in older places are
//   moved first), read and written by the program's own settings file, which
//   writes through the checked writer and reads within the outside-input
//   limits;
// - SIGTERM (how session managers and a logout end an app) and SIGINT both end
//   the app as its window's close button does, saving the session first;
// - settings that cannot be saved (a folder that cannot be written) are said
//   once, with where, while the app runs.
#include <JuceHeader.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "platform/FolderProvider.h"
#include "platform/MessageBoxSink.h"
#include "platform/SettingsFile.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace granular::app
{
namespace
{
// JUCE's default for these settings: saved 3 s after a change, and on exit.
constexpr int wrapperSettingsSaveDelayMs = 3000;

// A signal only writes a byte into this pipe (all a handler may safely do);
// the message loop reads it and ends the app there.
int quitPipe[2] { -1, -1 };

extern "C" void onQuitSignal (int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
    errno = saved;
}

void setQuitSignalHandler (void (*handler) (int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

class StandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Posted: the first notice comes while the window is being made.
        platform::setSettingsNotSavedNotice (
            [] (const juce::File& folder)
            {
                juce::MessageManager::callAsync (
                    [path = folder.getFullPathName()]
                    {
                        platform::showWarningBox ("Settings",
                                                  "Settings cannot be saved in \"" + path
                                                      + "\". Until that folder can be written to, changes to the "
                                                        "settings and the session last only until the program closes.");
                    });
            });
        platform::moveFilesFromOlderPlaces();
        settings =
            std::make_unique<platform::SettingsFile> (platform::getWrapperSettingsFile(), wrapperSettingsSaveDelayMs);
        const auto background =
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow =
            std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, settings.get(), false);
        mainWindow->setVisible (true);
        watchQuitSignals();
    }

    void shutdown() override
    {
        stopWatchingQuitSignals();
        platform::setSettingsNotSavedNotice ({}); // no box while the app closes
        mainWindow = nullptr;
        if (settings != nullptr)
            settings->saveIfNeeded();
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // A modal dialog (the audio settings, a file chooser) closes first.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    // JUCE's own SIGINT handling quits without saving the session and it has
    // none for SIGTERM; both come here instead.
    void watchQuitSignals()
    {
        if (::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        juce::LinuxEventLoop::registerFdCallback (quitPipe[0],
                                                  [this] (int fd)
                                                  {
                                                      char bytes[16];
                                                      while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                      {
                                                      }
                                                      if (! quitting)
                                                      {
                                                          quitting = true;
                                                          systemRequestedQuit();
                                                      }
                                                  });
        setQuitSignalHandler (onQuitSignal);
    }

    void stopWatchingQuitSignals()
    {
        if (quitPipe[0] < 0)
            return;
        setQuitSignalHandler (SIG_DFL);
        juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
        ::close (quitPipe[0]);
        ::close (quitPipe[1]);
        quitPipe[0] = quitPipe[1] = -1;
    }

    std::unique_ptr<platform::SettingsFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    bool quitting = false;
};
} // namespace
} // namespace granular::app

// The wrapper's entry point asks for the application object by this name.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new granular::app::StandaloneApp(); }
