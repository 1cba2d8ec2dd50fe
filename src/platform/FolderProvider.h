#pragma once

#include <JuceHeader.h>

namespace granular::platform
{
// Every folder and file place the program writes to or reads from comes from
// here, so tests can point them all at a scratch directory and never touch the
// user's real folders. Message thread.
//
// On Linux the program's own files follow the XDG base directories, which are
// given by the environment: this is the one place that reads it.
enum class SpecialFolder
{
    documents,
    music,
    applicationData, // settings: $XDG_CONFIG_HOME, else ~/.config
    data, // what the user makes: $XDG_DATA_HOME, else ~/.local/share
    state // logs: $XDG_STATE_HOME, else ~/.local/state
};

juce::File getSpecialFolder (SpecialFolder folder);

// While a redirect is installed, each root is a sub-folder of `root`
// ("Documents", "Music", "AppData", "Data", "State", and "Home" for the home
// folder that older places are found in). An empty file removes the redirect.
void redirectSpecialFolders (const juce::File& root);

// The program's folder ("Vesmar Granular") under a root.
juce::File getProgramFolder (SpecialFolder root);

// The application settings, kept by the processor.
juce::File getUserSettingsFile();
// The standalone wrapper's own settings (audio device, saved plug-in state,
// window position, input mute), beside the application settings under a name
// of its own.
juce::File getWrapperSettingsFile();
// Where a take is written while it records, until the user saves it.
juce::File getTakeFolder();
juce::File getDiagnosticsLogFile();

// Moves the files that earlier versions kept elsewhere (the wrapper's
// settings loose in ~/.config, the takes under ~/.config, the log in
// Documents) to their places above. A file is moved only when nothing is at
// its new place yet, so nothing is overwritten; one that cannot be moved stays
// where it was. Returns how many files were moved. Call before anything opens
// the settings.
int moveFilesFromOlderPlaces();
} // namespace granular::platform
