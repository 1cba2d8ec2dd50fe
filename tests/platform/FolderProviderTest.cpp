/*
 * Checks where the settings, takes and diagnostics log are placed, and how files at older places
 * are moved there. The fixture gives each test a temporary home and clears the XDG variables, so
 * lookups and moves stay within that folder. Environment variables and the folder redirect belong
 * to the whole process, so these tests can't run side by side in one process, and each change must
 * be undone. The move tests write files at the old places, call moveFilesFromOlderPlaces and
 * compare its count and the contents at both ends.
 */
#include "platform/FolderProvider.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace
{
using namespace granular::platform;

// One list drives saving, clearing and restoring. If the folder lookup comes to read a further
// variable, it belongs here too, or the real environment would leak into the tests.
const char* const homeVariables[] { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME" };

// A home of its own with the XDG variables the test sets; the real ones come
// back afterwards.
class FolderProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The values are copied before anything is unset, since a pointer from getenv may not
        // outlive a change to the environment. A variable that wasn't set gets no entry.
        for (auto* name : homeVariables)
            if (const char* value = std::getenv (name))
                saved[name] = value;
        for (auto* name : homeVariables)
            unsetenv (name);
        root = vesmar::test::makeTempFolder ("vesmar_folders_test");
        home = root.getChildFile ("home");
        // A failed ASSERT here skips the test body, but TearDown still runs and restores the
        // environment.
        ASSERT_TRUE (home.createDirectory());
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        // Clearing comes first because saved has no entry for a variable that was unset before;
        // without this, the value a test gave it would stay for later tests.
        for (auto* name : homeVariables)
            unsetenv (name);
        for (const auto& [name, value] : saved)
            setenv (name.c_str(), value.c_str(), 1);
        root.deleteRecursively();
    }

    // Only sets the variable and doesn't create the folder. The path is absolute, which matters
    // because relative values are ignored.
    void setXdg (const char* name, const juce::File& folder) { setenv (name, folder.getFullPathName().toRawUTF8(), 1); }

    static void write (const juce::File& f, const juce::String& text)
    {
        // An ASSERT in a helper leaves only the helper: the failure is recorded, but the calling
        // test goes on.
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText (text));
    }

    std::map<std::string, std::string> saved;
    juce::File root, home;
};

TEST_F (FolderProviderTest, FollowsTheXdgBaseDirectories)
{
    setXdg ("XDG_CONFIG_HOME", root.getChildFile ("config"));
    setXdg ("XDG_DATA_HOME", root.getChildFile ("data"));
    setXdg ("XDG_STATE_HOME", root.getChildFile ("state"));

    EXPECT_EQ (getUserSettingsFile(), root.getChildFile ("config/Vesmar Granular/Vesmar Granular.settings"));
    EXPECT_EQ (getWrapperSettingsFile(), root.getChildFile ("config/Vesmar Granular/Session.settings"));
    // Both settings files live in the same folder, so equal names would make one overwrite the
    // other.
    EXPECT_NE (getWrapperSettingsFile().getFileName(), getUserSettingsFile().getFileName());
    EXPECT_EQ (getTakeFolder(), root.getChildFile ("data/Vesmar Granular/Takes"));
    EXPECT_EQ (getDiagnosticsLogFile(), root.getChildFile ("state/Vesmar Granular/VesmarGranular-diagnostics.log"));
}

TEST_F (FolderProviderTest, UnsetEmptyOrRelativeVariablesFallBackToTheDefaultsInTheHome)
{
    // One case for each variable: config is empty, data is relative, and state stays unset from
    // SetUp.
    setenv ("XDG_CONFIG_HOME", "", 1);
    setenv ("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ (getUserSettingsFile(), home.getChildFile (".config/Vesmar Granular/Vesmar Granular.settings"));
    EXPECT_EQ (getTakeFolder(), home.getChildFile (".local/share/Vesmar Granular/Takes"));
    EXPECT_EQ (getDiagnosticsLogFile(),
               home.getChildFile (".local/state/Vesmar Granular/VesmarGranular-diagnostics.log"));
}

TEST_F (FolderProviderTest, ARedirectTakesEveryRootAndTheHome)
{
    // Set so that the redirect has something to win over: the paths below must lie in scratch, not
    // in this folder.
    setXdg ("XDG_CONFIG_HOME", root.getChildFile ("config"));
    const auto scratch = root.getChildFile ("scratch");
    redirectSpecialFolders (scratch);
    EXPECT_EQ (getUserSettingsFile(), scratch.getChildFile ("AppData/Vesmar Granular/Vesmar Granular.settings"));
    EXPECT_EQ (getTakeFolder(), scratch.getChildFile ("Data/Vesmar Granular/Takes"));
    EXPECT_EQ (getDiagnosticsLogFile(), scratch.getChildFile ("State/Vesmar Granular/VesmarGranular-diagnostics.log"));
    EXPECT_EQ (getSpecialFolder (SpecialFolder::documents), scratch.getChildFile ("Documents"));
    // A place the move normally takes files from, so a count of 0 shows that the redirect covers
    // the old places as well as the new.
    write (home.getChildFile (".config/Vesmar Granular.settings"), "the user's own");
    EXPECT_EQ (moveFilesFromOlderPlaces(), 0); // the real home is never touched
    // TearDown doesn't undo the redirect, so it must be lifted here or later tests would still
    // look in scratch.
    redirectSpecialFolders ({});
    EXPECT_TRUE (home.getChildFile (".config/Vesmar Granular.settings").existsAsFile());
}

TEST_F (FolderProviderTest, MovesEveryFileFromItsOlderPlaceOnce)
{
    setXdg ("XDG_CONFIG_HOME", root.getChildFile ("config"));
    setXdg ("XDG_DATA_HOME", root.getChildFile ("data"));
    setXdg ("XDG_STATE_HOME", root.getChildFile ("state"));
    const auto oldConfig = home.getChildFile (".config");
    // This file lies directly in .config and gets a new name when moved, Session.settings; the
    // settings file below keeps its own.
    write (oldConfig.getChildFile ("Vesmar Granular.settings"), "wrapper");
    write (oldConfig.getChildFile ("Vesmar Granular/Vesmar Granular.settings"), "settings");
    write (oldConfig.getChildFile ("Vesmar Granular/Takes/Vesmar take.wav"), "take 1");
    write (oldConfig.getChildFile ("Vesmar Granular/Takes/Vesmar take(2).wav"), "take 2");
    write (home.getChildFile ("Documents/VesmarGranular-diagnostics.log"), "log");

    // Takes count one by one: wrapper settings, user settings, two takes and the log make 5.
    EXPECT_EQ (moveFilesFromOlderPlaces(), 5);
    EXPECT_EQ (getWrapperSettingsFile().loadFileAsString(), "wrapper");
    EXPECT_EQ (getUserSettingsFile().loadFileAsString(), "settings");
    EXPECT_EQ (getTakeFolder().getChildFile ("Vesmar take.wav").loadFileAsString(), "take 1");
    EXPECT_EQ (getTakeFolder().getChildFile ("Vesmar take(2).wav").loadFileAsString(), "take 2");
    EXPECT_EQ (getDiagnosticsLogFile().loadFileAsString(), "log");
    EXPECT_FALSE (oldConfig.getChildFile ("Vesmar Granular.settings").exists());
    EXPECT_FALSE (oldConfig.getChildFile ("Vesmar Granular/Takes").exists()); // emptied, so gone
    EXPECT_FALSE (home.getChildFile ("Documents/VesmarGranular-diagnostics.log").exists());

    EXPECT_EQ (moveFilesFromOlderPlaces(), 0); // the second start finds nothing to move
    EXPECT_EQ (getWrapperSettingsFile().loadFileAsString(), "wrapper");
}

TEST_F (FolderProviderTest, NeverOverwritesAFileAtItsNewPlace)
{
    // No XDG variable is set, so the new places are the defaults in the home: .config for
    // settings, .local/share for takes.
    const auto oldConfig = home.getChildFile (".config");
    write (oldConfig.getChildFile ("Vesmar Granular.settings"), "old wrapper");
    write (getWrapperSettingsFile(), "new wrapper");
    write (oldConfig.getChildFile ("Vesmar Granular/Takes/Vesmar take.wav"), "old take");
    write (oldConfig.getChildFile ("Vesmar Granular/Takes/Other take.wav"), "other take");
    write (getTakeFolder().getChildFile ("Vesmar take.wav"), "new take");

    // Only "Other take.wav" is free to move. A taken name leaves both files as they were, isn't
    // counted, and doesn't stop the rest of the folder from moving.
    EXPECT_EQ (moveFilesFromOlderPlaces(), 1);
    EXPECT_EQ (getWrapperSettingsFile().loadFileAsString(), "new wrapper");
    EXPECT_EQ (oldConfig.getChildFile ("Vesmar Granular.settings").loadFileAsString(), "old wrapper");
    EXPECT_EQ (getTakeFolder().getChildFile ("Vesmar take.wav").loadFileAsString(), "new take");
    EXPECT_EQ (oldConfig.getChildFile ("Vesmar Granular/Takes/Vesmar take.wav").loadFileAsString(), "old take");
    EXPECT_EQ (getTakeFolder().getChildFile ("Other take.wav").loadFileAsString(), "other take");
}

TEST_F (FolderProviderTest, WithTheDefaultConfigHomeTheSettingsStayAndTheWrappersMoveBesideThem)
{
    const auto oldConfig = home.getChildFile (".config");
    write (oldConfig.getChildFile ("Vesmar Granular.settings"), "wrapper");
    write (oldConfig.getChildFile ("Vesmar Granular/Vesmar Granular.settings"), "settings");

    // The user settings already lie at their new place, so old and new path are the same and they
    // don't count; only the wrapper's file moves.
    EXPECT_EQ (moveFilesFromOlderPlaces(), 1);
    EXPECT_EQ (getUserSettingsFile(), oldConfig.getChildFile ("Vesmar Granular/Vesmar Granular.settings"));
    EXPECT_EQ (getUserSettingsFile().loadFileAsString(), "settings");
    EXPECT_EQ (oldConfig.getChildFile ("Vesmar Granular/Session.settings").loadFileAsString(), "wrapper");
}
} // namespace
