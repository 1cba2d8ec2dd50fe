// The checked writer under a real file-size limit, under kills mid-save, over
// a named pipe, and its sweep of what killed saves leave behind.
#include "platform/CheckedFileWriter.h"
#include "support/ChildTest.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using granular::platform::PendingFile;
using granular::platform::replaceFileContents;

struct Scratch
{
    juce::File folder = vesmar::test::makeTempFolder ("vesmar-checked-writer");
    ~Scratch() { folder.deleteRecursively(); }

    // Every file in the folder, hidden ones included.
    juce::StringArray names() const
    {
        juce::StringArray out;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            out.add (f.getFileName());
        out.sort (false);
        return out;
    }
};

juce::MemoryBlock pattern (size_t size, int seed)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) ('a' + (int) ((i * 31 + (size_t) seed * 7) % 26));
    return block;
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

TEST (CheckedFileWriter, AWriteCutShortByTheSizeLimitFailsAndLeavesTheOldFile)
{
    // The sizes around the limit: the last byte that fits, the first that does
    // not, a last piece cut in the writer's buffer, a write far beyond.
    constexpr rlim_t limit = 200000;
    struct Case
    {
        size_t size;
        bool fits;
    };
    const Case cases[] = { { 1000, true },
                           { (size_t) limit, true },
                           { (size_t) limit + 1, false },
                           { (size_t) limit - 100 + 65536, false },
                           { 3 * (size_t) limit, false } };
    for (const auto& c : cases)
    {
        Scratch scratch;
        const auto target = scratch.folder.getChildFile ("document.xml");
        const auto old = pattern (5000, 1);
        ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));
        const auto fresh = pattern (c.size, 2);

        bool written = false;
        {
            const vesmar::test::ScopedFileSizeLimit limitInForce (limit);
            ASSERT_TRUE (limitInForce.isActive());
            written = replaceFileContents (target, fresh.getData(), fresh.getSize());
        }
        EXPECT_EQ (written, c.fits) << c.size;
        EXPECT_TRUE (contentOf (target) == (c.fits ? fresh : old)) << c.size;
        EXPECT_EQ (scratch.names(), juce::StringArray ("document.xml")) << c.size << ": nothing else is left";
    }
}

TEST (CheckedFileWriter, ThePendingFileIsHiddenIsNoDocumentAndKeepsTheOldPermissions)
{
    Scratch scratch;
    const auto target = scratch.folder.getChildFile ("Groove.xml");
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);

    {
        PendingFile pending (target);
        ASSERT_TRUE (pending.isOpen());
        const auto name = pending.getTemporary().getFileName();
        EXPECT_TRUE (name.startsWithChar ('.')) << name;
        EXPECT_FALSE (name.endsWithIgnoreCase (".xml")) << name;
        EXPECT_TRUE (PendingFile::isTemporaryName (name)) << name;
        EXPECT_EQ (pending.getTemporary().getParentDirectory(), scratch.folder);
        pending.getStream().writeText ("new", false, false, nullptr);
        EXPECT_EQ (target.loadFileAsString(), "old"); // nothing in place before the commit
        EXPECT_TRUE (pending.commit());
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    struct stat info
    {
    };
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0600u);

    {
        PendingFile abandoned (target);
        abandoned.getStream().writeText ("never", false, false, nullptr);
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (scratch.names(), juce::StringArray ("Groove.xml"));
}

TEST (CheckedFileWriter, ASaveIntoAMissingFolderOrOverAFolderFails)
{
    Scratch scratch;
    EXPECT_FALSE (
        replaceFileContents (scratch.folder.getChildFile ("gone").getChildFile ("a.xml"), juce::String ("x")));
    EXPECT_FALSE (scratch.folder.getChildFile ("gone").exists());
    const auto folder = scratch.folder.getChildFile ("sub");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_FALSE (replaceFileContents (folder, juce::String ("x")));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (replaceFileContents (juce::File(), juce::String ("x")));
}

TEST (CheckedFileWriter, ANamedPipeAsTheTargetIsReplacedWithoutBeingOpened)
{
    Scratch scratch;
    const auto target = scratch.folder.getChildFile ("pipe.xml");
    ASSERT_EQ (::mkfifo (target.getFullPathName().toRawUTF8(), 0644), 0);
    // Opening the pipe to write would wait for a reader for ever.
    EXPECT_TRUE (replaceFileContents (target, juce::String ("<doc/>")));
    EXPECT_EQ (target.loadFileAsString(), "<doc/>");
}

TEST (CheckedFileWriter, TemporariesOfEndedProcessesAreSweptOthersStay)
{
    Scratch scratch;
    // A process id that was in use and has ended.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit (0);
    ASSERT_GT (ended, 0);
    ::waitpid (ended, nullptr, 0);

    auto temporary = [] (long pid) { return ".vesmar-save-" + juce::String (pid) + "-0123abcd.part"; };
    const juce::StringArray kept { "Groove.xml", "Groove_temp1a2b3c4d.xml", temporary (1),
                                   ".vesmar-save-x-0123abcd.part" };
    const juce::StringArray swept { temporary ((long) ended), temporary ((long) ::getpid()) };
    for (const auto& name : kept)
        ASSERT_TRUE (scratch.folder.getChildFile (name).replaceWithText ("x"));
    for (const auto& name : swept)
        ASSERT_TRUE (scratch.folder.getChildFile (name).replaceWithText ("x"));

    PendingFile pending (scratch.folder.getChildFile ("Groove.xml"));
    ASSERT_TRUE (pending.isOpen());
    for (const auto& name : kept)
        EXPECT_TRUE (scratch.folder.getChildFile (name).exists()) << name;
    for (const auto& name : swept)
        EXPECT_FALSE (scratch.folder.getChildFile (name).exists()) << name;
    // A second writer in this process leaves the first one's temporary alone.
    PendingFile second (scratch.folder.getChildFile ("Other.xml"));
    EXPECT_TRUE (pending.getTemporary().exists());
    EXPECT_TRUE (second.isOpen());
}

// In a child process: saves bigger and bigger versions of a document without
// end, until the parent kills it.
TEST (CheckedFileWriterChild, SavesUntilKilled)
{
    const char* task = vesmar::test::childTask();
    if (task == nullptr)
        GTEST_SKIP() << "runs only as a child of KilledSavesLeaveTheOldOrTheNewDocumentAndNoStrayDocuments";
    const auto target = juce::File (task).getChildFile ("Groove.xml");
    for (int round = 0;; ++round)
    {
        const auto text =
            "<doc round=\"" + juce::String (round) + "\">" + juce::String::repeatedString ("x", 300000) + "</doc>";
        replaceFileContents (target, text);
        // Marks that a save is done, so the parent kills only once one exists.
        juce::File (task).getChildFile ("saved").create();
    }
}

TEST (CheckedFileWriter, KilledSavesLeaveTheOldOrTheNewDocumentAndNoStrayDocuments)
{
    Scratch scratch;
    const auto target = scratch.folder.getChildFile ("Groove.xml");
    std::mt19937 random (42);
    int killedMidSave = 0;
    for (int kill = 0; kill < 40; ++kill)
    {
        const auto saved = scratch.folder.getChildFile ("saved");
        saved.deleteFile();
        const pid_t child = vesmar::test::startChildTest ("CheckedFileWriterChild.SavesUntilKilled",
                                                          scratch.folder.getFullPathName().toStdString());
        ASSERT_GT (child, 0);
        for (int wait = 0; wait < 2000 && ! saved.exists(); ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ASSERT_TRUE (saved.exists()) << "the child saved nothing";
        std::this_thread::sleep_for (std::chrono::microseconds (random() % 20000));
        ::kill (child, SIGKILL);
        const auto end = vesmar::test::waitForChild (child);
        EXPECT_EQ (end.signal, SIGKILL);

        // Whatever the moment of the kill, the document is a whole one.
        const auto text = target.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<doc round=\"") && text.endsWith ("</doc>")) << "kill " << kill;
        // A save cut off leaves its temporary (which the next save sweeps),
        // never a file that looks like a document.
        for (const auto& name : scratch.names())
        {
            EXPECT_TRUE (name == "Groove.xml" || name == "saved" || PendingFile::isTemporaryName (name)) << name;
            killedMidSave += PendingFile::isTemporaryName (name) ? 1 : 0;
        }
    }
    RecordProperty ("killsInTheMiddleOfASave", killedMidSave);
    EXPECT_GT (killedMidSave, 0) << "no kill came in the middle of a save";

    // The next save in the folder takes away what the killed saves left.
    EXPECT_TRUE (replaceFileContents (target, juce::String ("<doc/>")));
    EXPECT_EQ (scratch.names(), juce::StringArray ("Groove.xml", "saved"));
}
