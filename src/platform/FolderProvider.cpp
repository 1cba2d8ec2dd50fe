/*
 * Resolves each folder kind to a path, then builds the program's own file places on top of it. A
 * redirect root, when set, wins over both JUCE's special locations and the XDG variables, so
 * everything derived from them follows it. Paths are worked out afresh on each call, and the
 * redirect root, guarded by a mutex, is the only changing state. Only the moving code alters the
 * disk; it gets its old and new places from the same functions.
 */
#include "platform/FolderProvider.h"

#include <mutex>
#include <optional>

namespace granular::platform
{
namespace
{
const char* const programName = "Vesmar Granular";

std::mutex redirectMutex;
juce::File redirectRoot;

// The path is returned by value, so the lock is held only while the root is read. With /tmp/t as
// root, "Music" gives /tmp/t/Music.
std::optional<juce::File> redirected (const char* name)
{
    const std::lock_guard<std::mutex> lock (redirectMutex);
    if (redirectRoot == juce::File())
        return std::nullopt;
    return redirectRoot.getChildFile (name);
}

// Home goes through the redirect too, which keeps both the XDG defaults and the search for older
// files inside a scratch directory.
juce::File homeFolder()
{
    if (auto r = redirected ("Home"))
        return *r;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// The XDG rule: a variable that is unset, empty or not an absolute path is
// ignored and the default under the home folder holds.
juce::File xdgFolder (const char* variable, const char* defaultUnderHome)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    // A relative value such as "conf" fails the second test, so XDG_CONFIG_HOME=conf still gives
    // ~/.config.
    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        return juce::File (value);
    return homeFolder().getChildFile (defaultUnderHome);
}

// Moves one file to a place where nothing is yet; true when it moved.
bool moveIfFree (const juce::File& from, const juce::File& to)
{
    // These tests come before the folder is created, so a file that will not move leaves no empty
    // folder behind. A folder at the new place blocks the move as well.
    if (from == to || ! from.existsAsFile() || to.exists())
        return false;
    if (! to.getParentDirectory().createDirectory())
        return false;
    return from.moveFileTo (to);
}
} // namespace

juce::File getSpecialFolder (SpecialFolder folder)
{
    switch (folder)
    {
        case SpecialFolder::documents:
            if (auto r = redirected ("Documents"))
                return *r;
            return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        case SpecialFolder::music:
            if (auto r = redirected ("Music"))
                return *r;
            return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
        case SpecialFolder::applicationData:
            if (auto r = redirected ("AppData"))
                return *r;
            return xdgFolder ("XDG_CONFIG_HOME", ".config");
        case SpecialFolder::data:
            if (auto r = redirected ("Data"))
                return *r;
            return xdgFolder ("XDG_DATA_HOME", ".local/share");
        case SpecialFolder::state:
            if (auto r = redirected ("State"))
                return *r;
            return xdgFolder ("XDG_STATE_HOME", ".local/state");
    }
    // Reached only by a value outside the enum; getProgramFolder passes the empty file on.
    return {};
}

void redirectSpecialFolders (const juce::File& root)
{
    const std::lock_guard<std::mutex> lock (redirectMutex);
    redirectRoot = root;
}

juce::File getProgramFolder (SpecialFolder root)
{
    const auto folder = getSpecialFolder (root);
    if (folder == juce::File())
        return {};
    return folder.getChildFile (programName);
}

juce::File getUserSettingsFile()
{
    return getProgramFolder (SpecialFolder::applicationData).getChildFile (juce::String (programName) + ".settings");
}

juce::File getWrapperSettingsFile()
{
    return getProgramFolder (SpecialFolder::applicationData).getChildFile ("Session.settings");
}

juce::File getTakeFolder() { return getProgramFolder (SpecialFolder::data).getChildFile ("Takes"); }

juce::File getDiagnosticsLogFile()
{
    return getProgramFolder (SpecialFolder::state).getChildFile ("VesmarGranular-diagnostics.log");
}

int moveFilesFromOlderPlaces()
{
    // Earlier versions wrote below ~/.config whatever XDG_CONFIG_HOME said.
    const auto oldConfig = homeFolder().getChildFile (".config");
    const auto oldProgramFolder = oldConfig.getChildFile (programName);
    int moved = 0;
    // Each true result adds 1. This file changes its name as well as its folder: it becomes
    // Session.settings.
    moved += moveIfFree (oldConfig.getChildFile (juce::String (programName) + ".settings"), getWrapperSettingsFile());
    moved += moveIfFree (oldProgramFolder.getChildFile (getUserSettingsFile().getFileName()), getUserSettingsFile());

    const auto oldTakes = oldProgramFolder.getChildFile ("Takes");
    // With XDG_DATA_HOME set to ~/.config both take folders are the same one, and the clean-up
    // below would delete it when empty.
    if (oldTakes.isDirectory() && oldTakes != getTakeFolder())
    {
        // The list is complete before the first move, so moving files does not disturb the loop.
        // Sub-folders are not searched.
        for (const auto& take : oldTakes.findChildFiles (juce::File::findFiles, false))
            moved += moveIfFree (take, getTakeFolder().getChildFile (take.getFileName()));
        // A take that could not move, or a sub-folder, keeps the old folder in place.
        if (oldTakes.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty())
            oldTakes.deleteFile();
    }

    const auto documents = getSpecialFolder (SpecialFolder::documents);
    if (documents != juce::File())
        moved += moveIfFree (documents.getChildFile (getDiagnosticsLogFile().getFileName()), getDiagnosticsLogFile());
    return moved;
}
} // namespace granular::platform
