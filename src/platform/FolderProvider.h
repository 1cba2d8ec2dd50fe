#pragma once

#include <JuceHeader.h>

namespace granular::platform
{
// Every special-folder root the program writes to or reads from comes from
// here, so tests can point them all at a scratch directory and never touch the
// user's real folders. Message thread.
enum class SpecialFolder
{
    documents,
    music,
    applicationData
};

juce::File getSpecialFolder(SpecialFolder folder);

// While a redirect is installed, each root is a sub-folder of `root`
// ("Documents", "Music", "AppData"). An empty file removes the redirect.
void redirectSpecialFolders(const juce::File& root);
} // namespace granular::platform
