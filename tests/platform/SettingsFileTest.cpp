// The settings file: JUCE's properties form both ways, hostile files that give
// the defaults and are kept aside, and saves that fail without harm.
#include "platform/SettingsFile.h"
#include "support/FileSizeLimit.h"
#include "support/HostileXml.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

using granular::platform::SettingsFile;

namespace
{
// Gives each test its own folder. Declare it before any SettingsFile: locals are destroyed in
// reverse order, and a SettingsFile with unsaved changes writes them in its destructor, so the
// folder has to go last.
struct SettingsFolder
{
    juce::File folder = vesmar::test::makeTempFolder ("vesmar-settings-file");
    juce::File file = folder.getChildFile ("Vesmar Granular.settings");
    ~SettingsFolder() { folder.deleteRecursively(); }

    // Listing the files lets a test show that no temporary or set-aside file was left behind. They
    // are sorted because a directory promises no order.
    juce::StringArray names() const
    {
        juce::StringArray out;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            out.add (f.getFileName());
        out.sort (false);
        return out;
    }
};

// The elements sit inside PROPERTIES and VALUE, so the deepest is at level depth + 2. All of them
// are closed, which leaves the depth as the only reason to refuse the text.
std::string nestedValues (int depth)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"deep\">";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</VALUE></PROPERTIES>";
}
} // namespace

TEST (SettingsFile, ReadsAndWritesJuceProperties)
{
    SettingsFolder scratch;
    {
        // JUCE's own class writes the file here and reads the result at the end, so the form is
        // checked against JUCE in both directions. The inner scopes end each object before the
        // next one opens the same file.
        juce::PropertiesFile juceFile (scratch.file, juce::PropertiesFile::Options());
        juceFile.setValue ("lastSampleDirectory", "/home/someone/Samples & Loops");
        juceFile.setValue ("dimPercent", 35);
        juce::XmlElement sync ("MIDISYNC");
        sync.setAttribute ("clockIn", 1);
        juceFile.setValue ("midiSync", &sync);
        ASSERT_TRUE (juceFile.save());
    }
    {
        // With a delay of -1 a change waits for an explicit save or for the destructor, so
        // needsToBeSaved() can be seen true before the save and false after it.
        SettingsFile settings (scratch.file, -1);
        EXPECT_EQ (settings.getLoadResult(), SettingsFile::LoadResult::loaded);
        EXPECT_EQ (settings.getValue ("lastSampleDirectory"), "/home/someone/Samples & Loops");
        EXPECT_EQ (settings.getIntValue ("dimPercent"), 35);
        const auto sync = settings.getXmlValue ("midiSync");
        ASSERT_NE (sync, nullptr);
        EXPECT_EQ (sync->getIntAttribute ("clockIn"), 1);
        settings.setValue ("windowMaximised", false);
        EXPECT_TRUE (settings.needsToBeSaved());
        EXPECT_TRUE (settings.saveIfNeeded());
        EXPECT_FALSE (settings.needsToBeSaved());
    }
    juce::PropertiesFile again (scratch.file, juce::PropertiesFile::Options());
    // The default is true, the opposite of what was stored, so a lost value would fail here.
    EXPECT_FALSE (again.getBoolValue ("windowMaximised", true));
    EXPECT_EQ (again.getValue ("lastSampleDirectory"), "/home/someone/Samples & Loops");
    ASSERT_NE (again.getXmlValue ("midiSync"), nullptr);
    EXPECT_EQ (scratch.names(), juce::StringArray ("Vesmar Granular.settings"));
}

// A value written by hand as an attribute is read as it stands, XML or not.
TEST (SettingsFile, ValuesInAttributesAreReadAsWritten)
{
    SettingsFolder scratch;
    // With its entities decoded, the first value is a space and then <DEVICESETUP
    // deviceType="JACK"/>, which getXmlValue() still parses. The second becomes "a < b", which is
    // no document, yet it must come back as text and must not make the whole file count as
    // unreadable.
    ASSERT_TRUE (scratch.file.replaceWithText (
        "<PROPERTIES><VALUE name=\"audioSetup\" val=\" &lt;DEVICESETUP deviceType=&quot;JACK&quot;/&gt;\"/>"
        "<VALUE name=\"note\" val=\"a &lt; b\"/></PROPERTIES>"));
    SettingsFile settings (scratch.file, -1);
    ASSERT_EQ (settings.getLoadResult(), SettingsFile::LoadResult::loaded);
    const auto setup = settings.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (settings.getValue ("note"), "a < b");
}

TEST (SettingsFile, HostileFilesGiveTheDefaultsAndAreKeptAside)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // The rows are wrong in different ways. <PARAMETERS/> is well formed but has another root. In
    // the last two the file itself is plain XML and only a decoded value is hostile: "&lt;?"
    // becomes "<?" once the attribute is read, so a check of the file's text alone would let it
    // through.
    std::vector<Case> cases = {
        { "200,000 nested elements", nestedValues (200000) },
        { "not UTF-8", "<PROPERTIES><VALUE name=\"lastSampleDirectory\" val=\"/tmp/\x80\"/></PROPERTIES>" },
        { "not XML", "this is not a settings file" },
        { "another document", "<PARAMETERS/>" },
        { "cut short", "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"dimPercent\" val=\"3" },
        // The wrapper hands this value to JUCE's reader as it stands.
        { "an audio set-up holding a processing instruction",
          "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP&gt;&lt;?\?&gt;t&lt;/DEVICESETUP&gt;\"/>"
          "</PROPERTIES>" },
        { "a value holding an entity that refers to itself",
          "<PROPERTIES><VALUE name=\"midiSync\" val=\" &lt;!DOCTYPE a [p q &lt;!ENTITY x &quot;aaa&amp;x;&quot;&gt;]&gt;"
          "&lt;MIDISYNC&gt;&amp;x;&lt;/MIDISYNC&gt;\"/></PROPERTIES>" },
    };
    for (auto& hostile : vesmar::test::hostileXmlDocuments ("PROPERTIES"))
        cases.push_back ({ hostile.what, std::move (hostile.text) });
    for (const auto& c : cases)
    {
        SettingsFolder scratch;
        ASSERT_TRUE (scratch.file.replaceWithData (c.bytes.data(), c.bytes.size()));
        {
            SettingsFile settings (scratch.file, -1);
            EXPECT_EQ (settings.getLoadResult(), SettingsFile::LoadResult::setAside) << c.what;
            EXPECT_TRUE (settings.getAllProperties().size() == 0) << c.what;
            ASSERT_TRUE (settings.getSetAsideFile().existsAsFile()) << c.what;
            juce::MemoryBlock kept;
            settings.getSetAsideFile().loadFileAsData (kept);
            EXPECT_TRUE (kept == juce::MemoryBlock (c.bytes.data(), c.bytes.size())) << c.what;
            // Refusing the old content must not block new settings: the save writes a file under
            // the usual name while the old one stays beside it under the name ending in
            // "-unreadable".
            settings.setValue ("dimPercent", 20);
            EXPECT_TRUE (settings.save()) << c.what;
        }
        SettingsFile fresh (scratch.file, -1);
        EXPECT_EQ (fresh.getLoadResult(), SettingsFile::LoadResult::loaded) << c.what;
        EXPECT_EQ (fresh.getIntValue ("dimPercent"), 20) << c.what;
        EXPECT_EQ (scratch.names(),
                   juce::StringArray ("Vesmar Granular.settings", "Vesmar Granular.settings-unreadable"))
            << c.what;
    }
}

// A settings file cut short anywhere is not half read: the program starts from
// the defaults and keeps the cut file aside, or reads it whole.
TEST (SettingsFile, ACutFileIsReadWholeOrKeptAside)
{
    // Taken from a real save and not from a literal, so the cuts below follow the form that
    // SettingsFile writes.
    std::string whole;
    {
        SettingsFolder scratch;
        SettingsFile settings (scratch.file, -1);
        settings.setValue ("lastSampleDirectory", "/home/someone/Samples");
        settings.setValue ("dimPercent", 35);
        juce::XmlElement sync ("MIDISYNC");
        sync.setAttribute ("clockIn", 1);
        settings.setValue ("midiSync", &sync);
        ASSERT_TRUE (settings.save());
        whole = scratch.file.loadFileAsString().toStdString();
    }
    // Gives the number of bytes to keep: the first place where the text occurs, plus an offset
    // into it. The text has to occur in the saved file for the sum to mean anything.
    const auto find = [&whole] (const char* text, size_t after) { return whole.find (text) + after; };
    // The number is a length, so find ("<PROPERTIES", 5) keeps the file up to "<PROP", and find
    // ("\" val=", 1) keeps the quote that ends a name, which stops the tag between two attributes.
    // The last two rows are one byte apart: without the final '>' the file is set aside, while
    // losing only what follows it does no harm.
    const struct
    {
        const char* what;
        size_t at;
        bool readWhole;
    } cuts[] {
        { "in the declaration", 10, false },
        { "in the root's start tag", find ("<PROPERTIES", 5), false },
        { "in a value's start tag, after a whole value", find ("\" val=", 1), false },
        { "in a quoted value", find ("val=\"", 6), false },
        { "inside a value's own document", find ("<MIDISYNC", 4), false },
        { "after a whole value", find ("/>", 2), false },
        { "in the last end tag", whole.rfind ("</") + 5, false },
        { "just before the last '>'", whole.find_last_of ('>'), false },
        { "only the last line end", whole.find_last_of ('>') + 1, true },
    };
    for (const auto& cut : cuts)
    {
        SCOPED_TRACE (cut.what);
        // Strictly less, so each row really removes something. For the last row this also shows
        // that a saved file has at least one byte after its final '>'.
        ASSERT_LT (cut.at, whole.size());
        SettingsFolder scratch;
        ASSERT_TRUE (scratch.file.replaceWithData (whole.data(), cut.at));
        SettingsFile settings (scratch.file, -1);
        if (cut.readWhole)
        {
            EXPECT_EQ (settings.getLoadResult(), SettingsFile::LoadResult::loaded);
            EXPECT_EQ (settings.getIntValue ("dimPercent"), 35);
            EXPECT_NE (settings.getXmlValue ("midiSync"), nullptr);
            continue;
        }
        EXPECT_EQ (settings.getLoadResult(), SettingsFile::LoadResult::setAside);
        // No property may survive, not even one that stood whole before the cut.
        EXPECT_EQ (settings.getAllProperties().size(), 0);
        EXPECT_EQ (settings.getSetAsideFile().loadFileAsString().toStdString(), whole.substr (0, cut.at));
    }
}

TEST (SettingsFile, APipeInItsPlaceIsNeverOpened)
{
    SettingsFolder scratch;
    ASSERT_EQ (::mkfifo (scratch.file.getFullPathName().toRawUTF8(), 0644), 0);
    SettingsFile settings (scratch.file, -1); // would wait for a writer for ever if it opened the pipe
    EXPECT_EQ (settings.getLoadResult(), SettingsFile::LoadResult::setAside);
    // Having refused the pipe at the start must not stop a later save under the same name.
    settings.setValue ("dimPercent", 45);
    EXPECT_TRUE (settings.save());
    EXPECT_TRUE (scratch.file.existsAsFile());
}

TEST (SettingsFile, AFailedSaveLeavesTheOldFileWhole)
{
    SettingsFolder scratch;
    {
        SettingsFile settings (scratch.file, -1);
        settings.setValue ("lastSampleDirectory", "/old/folder");
        ASSERT_TRUE (settings.save());
    }
    const auto before = scratch.file.loadFileAsString();
    {
        SettingsFile settings (scratch.file, -1);
        settings.setValue ("lastSampleDirectory", "/new/folder");
        settings.setValue ("filterState", juce::String::repeatedString ("A", 100000)); // a session state
        {
            // The new content holds a value of 100,000 characters, far more than the old file's
            // size plus 2000, so the write cannot finish. The inner scope lifts the limit before
            // the settings object is destroyed, which lets the destructor's save succeed.
            const vesmar::test::ScopedFileSizeLimit limit ((rlim_t) before.length() + 2000);
            ASSERT_TRUE (limit.isActive());
            EXPECT_FALSE (settings.save());
            EXPECT_TRUE (settings.needsToBeSaved());
        }
        EXPECT_EQ (scratch.file.loadFileAsString(), before);
        EXPECT_EQ (scratch.names(), juce::StringArray ("Vesmar Granular.settings"));
    } // saved on the way out, now that there is room
    SettingsFile again (scratch.file, -1);
    EXPECT_EQ (again.getValue ("lastSampleDirectory"), "/new/folder");
}

TEST (SettingsFile, ChangesAreSavedAfterTheDelayOrAtOnce)
{
    SettingsFolder scratch;
    {
        SettingsFile now (scratch.file, 0);
        now.setValue ("a", 1);
        EXPECT_FALSE (now.needsToBeSaved());
        // A second object reads the file while the first still exists, so the value comes from the
        // save made inside setValue() and not from a destructor.
        EXPECT_EQ (SettingsFile (scratch.file, -1).getIntValue ("a"), 1);
    }
    SettingsFile later (scratch.file, 50);
    later.setValue ("a", 2);
    EXPECT_TRUE (later.needsToBeSaved());
    // The delayed save needs the message loop, so the test runs it in slices of 10 ms until the
    // change is saved. The 200 turns, about two seconds, keep a save that never comes from hanging
    // the test.
    for (int i = 0; i < 200 && later.needsToBeSaved(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FALSE (later.needsToBeSaved());
    EXPECT_EQ (SettingsFile (scratch.file, -1).getIntValue ("a"), 2);
}

// Settings that cannot be saved are told once for their folder, with the
// folder: at the start when the folder cannot be written, else at the first
// save that fails; never again, however often and from however many files.
TEST (SettingsFile, AFolderThatCannotBeWrittenIsToldOnce)
{
    SettingsFolder scratch;
    std::vector<juce::String> told;
    // The notice is set for all SettingsFile objects at once and holds told by reference, so it
    // has to be cleared before told goes away.
    granular::platform::setSettingsNotSavedNotice ([&told] (const juce::File& folder)
                                                   { told.push_back (folder.getFullPathName()); });
    {
        SettingsFile fine (scratch.file, -1);
        fine.setValue ("dimPercent", 20);
        EXPECT_TRUE (fine.save());
    }
    EXPECT_TRUE (told.empty());

    // A plain file where the settings folder should be: nothing can be made in it.
    const auto blocked = scratch.folder.getChildFile ("Vesmar Granular");
    ASSERT_TRUE (blocked.replaceWithText ("not a folder"));
    {
        SettingsFile session (blocked.getChildFile ("Session.settings"), -1);
        // The constructor alone gives this notice, before any value is set. The second file in the
        // same folder and the two failed saves that follow add nothing.
        EXPECT_EQ (told, std::vector<juce::String> { blocked.getFullPathName() });
        SettingsFile user (blocked.getChildFile ("Vesmar Granular.settings"), 0);
        session.setValue ("windowX", 10);
        EXPECT_FALSE (session.save());
        user.setValue ("dimPercent", 20); // saved at once, and fails
        EXPECT_TRUE (user.needsToBeSaved());
        EXPECT_EQ (told.size(), 1u);

        // A full disk where the folder can be written is told at the save.
        SettingsFile other (scratch.file, -1);
        // Opening gives no notice because this folder can be written; the trouble shows only when
        // 100,000 characters meet the limit of 2000 bytes, and then only at the first of the two
        // saves.
        EXPECT_EQ (told.size(), 1u);
        other.setValue ("filterState", juce::String::repeatedString ("A", 100000));
        {
            const vesmar::test::ScopedFileSizeLimit limit (2000);
            ASSERT_TRUE (limit.isActive());
            EXPECT_FALSE (other.save());
            EXPECT_FALSE (other.save());
        }
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. The order is that of the notices: the blocked folder at opening, then the
        // writable one at its first failed save.
        EXPECT_EQ (told, (std::vector<juce::String> { blocked.getFullPathName(), scratch.folder.getFullPathName() }));
        granular::platform::setSettingsNotSavedNotice ({});
    } // the saves on the way out fail too, untold
    EXPECT_EQ (told.size(), 2u);
}
