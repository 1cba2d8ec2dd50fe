// Hostile files through the processor's real load paths (preset, companion,
// sequence, sample, saved state): pipes, devices, sockets, deep nesting,
// malformed UTF-8 and absurd audio headers are refused without waiting,
// without reading them whole, and without changing anything.
#include "state/PresetFiles.h"
#include "processor/SampleFiles.h"
#include "state/SequenceFiles.h"
#include "state/StateTestSupport.h"
#include "support/HostileXml.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "platform/FolderProvider.h"

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace gp = granular::presets;
namespace st = granular::state;
using vesmar::test::StateProcessorTest;
using LoadResult = GranularSynthAudioProcessor::SampleLoadResult;

namespace
{
// Unblocks anything left waiting on one of the pipes after a minute, so that
// a load that waits fails the test instead of hanging it. The minute is far
// beyond the whole test's run under a sanitizer on a busy machine (about
// 10 s), so a slow run is never taken for a wait.
class PipeWatchdog
{
public:
    // The thread gets its own copy of the list, so a pipe made after this object exists is never
    // released by it.
    explicit PipeWatchdog (juce::StringArray pipesToWatch)
        : pipes (std::move (pipesToWatch))
    {
        thread = std::thread (
            [this]
            {
                // The wait gives the mutex up while it sleeps, which lets the destructor take it
                // to set done.
                std::unique_lock<std::mutex> lock (mutex);
                // The condition is checked before sleeping and again on each wake, so a test that
                // ends before the thread reaches this line still stops it, and a stray wake
                // neither ends the wait nor counts as the minute being up.
                if (wake.wait_for (lock, std::chrono::seconds (60), [this] { return done; }))
                    return;
                // Set before a pipe is touched: a load that returns because of the write below
                // finds the flag already true when the test asks for it.
                fired = true;
                for (const auto& pipe : pipes)
                {
                    // Opening for reading and writing never waits, and lets a
                    // waiting reader go on; the byte and the close end its read.
                    const int fd = ::open (pipe.toRawUTF8(), O_RDWR | O_NONBLOCK);
                    // A path that cannot be opened is passed over, so the remaining pipes are
                    // still released.
                    if (fd >= 0)
                    {
                        [[maybe_unused]] const auto n = ::write (fd, "x", 1);
                        ::close (fd);
                    }
                }
            });
    }

    // Ends the wait early and joins. Destroying a std::thread that is still joinable would end the
    // whole program, so the join has to happen on each way out of a test, including a failed
    // ASSERT.
    ~PipeWatchdog()
    {
        {
            // Setting done under the mutex closes the gap between the thread's check of it and its
            // sleep. Without the lock the notification could fall into that gap and the join would
            // last the full minute.
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        wake.notify_all();
        thread.join();
    }

    // Ask after the loads are over; false then means that none of them needed the watchdog to get
    // going again.
    bool hasFired() const { return fired.load(); }

private:
    juce::StringArray pipes;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by mutex, unlike fired, which is atomic because the test reads it without the lock.
    bool done = false;
    std::atomic<bool> fired { false };
    std::thread thread;
};

// Appends the low `bytes` bytes of value, lowest first: 44100 is 0xAC44, so four bytes come out as
// 44 AC 00 00. Ask for four at most, since shifting a 32-bit value by 32 or more is undefined.
void putLE (juce::MemoryOutputStream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) (value >> (8 * i)));
}

// A PCM WAV header with the given fields and `present` bytes of audio after it.
juce::MemoryBlock wavBytes (std::uint32_t rate, int channels, int bits, std::uint32_t declaredData, size_t present)
{
    juce::MemoryOutputStream out;
    // Bytes per frame: 2 channels of 16 bits give 4. With 0 channels it is 0, and the header is
    // written with that value, as the "no channels" case needs.
    const int align = channels * bits / 8;
    out.write ("RIFF", 4);
    // The outer size follows the bytes really present, while the data chunk further down states
    // declaredData. With 4000 bytes present this is 4036 even when the data chunk claims almost 4
    // GB.
    putLE (out, (std::uint32_t) (36 + present), 4);
    out.write ("WAVEfmt ", 8);
    // The format chunk is 16 bytes long and its first field, 1, means PCM. The fields after it
    // must keep this order and width for a reader to find them.
    putLE (out, 16, 4);
    putLE (out, 1, 2);
    putLE (out, (std::uint32_t) channels, 2);
    putLE (out, rate, 4);
    putLE (out, rate * (std::uint32_t) align, 4);
    putLE (out, (std::uint32_t) align, 2);
    putLE (out, (std::uint32_t) bits, 2);
    out.write ("data", 4);
    putLE (out, declaredData, 4);
    // Multiplying by 37, an odd number, runs through all 256 byte values before repeating, so the
    // audio is not silence.
    for (size_t i = 0; i < present; ++i)
        out.writeByte ((char) (i * 37));
    return out.getMemoryBlock();
}

// A FLAC stream header (the magic and a STREAMINFO block) promising 60 s of
// 44.1 kHz stereo, followed by nothing a decoder can use.
juce::MemoryBlock flacHeaderOnly()
{
    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    const std::uint8_t blockHeader[4] = { 0x80, 0, 0, 34 }; // last block, STREAMINFO, 34 bytes
    out.write (blockHeader, 4);
    const std::uint64_t rate = 44100, channels = 2, bits = 16, total = 44100ull * 60;
    // The rate takes 20 bits, channels less one 3, bits less one 5 and the frame count 36, packed
    // without gaps. For 44100 (0xAC44), stereo and 16 bits the bytes are 0A C4 42 F0, then 00 28
    // 5F F0 for 2,646,000 frames. The 18 values listed leave the last 16 bytes, the checksum of
    // the audio, at zero.
    const std::uint8_t info[34] = {
        0x10,
        0x00,
        0x10,
        0x00, // block sizes 4096
        0,
        0,
        0,
        0,
        0,
        0, // frame sizes unknown
        (std::uint8_t) (rate >> 12),
        (std::uint8_t) (rate >> 4),
        (std::uint8_t) (((rate & 0xF) << 4) | ((channels - 1) << 1) | ((bits - 1) >> 4)),
        (std::uint8_t) ((((bits - 1) & 0xF) << 4) | (std::uint8_t) (total >> 32)),
        (std::uint8_t) (total >> 24),
        (std::uint8_t) (total >> 16),
        (std::uint8_t) (total >> 8),
        (std::uint8_t) total,
    };
    out.write (info, sizeof (info));
    return out.getMemoryBlock();
}

bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

// A file of `size` bytes that holds no data blocks (it reads as zeros).
bool makeSparse (const juce::File& file, const juce::MemoryBlock& head, juce::int64 size)
{
    // JUCE's replaceWithData deletes the file when it is given no bytes, so an empty head has to
    // go through create() instead.
    if (! (head.getSize() == 0 ? file.create().wasOk() : writeBytes (file, head)))
        return false;
    // Lengthening a file with truncate adds a hole rather than written data, which keeps a 2 GB
    // case quick to make and small on disk.
    return ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size) == 0;
}

// Makes the special files of a test in one folder and remembers what has to be released later.
// Create the pipes before the PipeWatchdog, which copies the list, and call socket() once per
// folder, as there is room for one descriptor.
struct HostileFolder
{
    juce::File folder;
    juce::StringArray pipes;
    // Minus one stands for no socket, because 0 is a valid descriptor.
    int socketFd = -1;

    explicit HostileFolder (const juce::File& f)
        : folder (f)
    {
        folder.createDirectory();
    }
    // Only the descriptor is closed here; the folder and the files in it stay on disk.
    ~HostileFolder()
    {
        if (socketFd >= 0)
            ::close (socketFd);
    }

    // Nothing ever opens the pipe for writing except the watchdog, so a plain open for reading
    // would block until that fires.
    juce::File pipe (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        ::mkfifo (file.getFullPathName().toRawUTF8(), 0644);
        pipes.add (file.getFullPathName());
        return file;
    }

    // A link to /dev/zero has an ordinary name and extension but never reaches an end, so a loader
    // that reads until the end of the file would not return.
    juce::File device (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        juce::File ("/dev/zero").createSymbolicLink (file, true);
        return file;
    }

    // Binding is what creates the entry in the folder. The descriptor stays open until the folder
    // object goes.
    juce::File socket (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        socketFd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = file.getFullPathName().toStdString();
        // The address starts zero-filled and at most one byte less than its path field is copied,
        // so the path keeps its terminating zero.
        std::copy (path.begin(), path.begin() + (std::ptrdiff_t) std::min (path.size(), sizeof (address.sun_path) - 1),
                   address.sun_path);
        ::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        return file;
    }
};

// Opens elements and never closes them. A depth of 200,000 gives about 600 kB of text, small for a
// file but deep enough to exhaust the stack of a parser that recurses once per element.
std::string deeplyNested (const char* root, int depth)
{
    std::string text = "<?xml version=\"1.0\"?>\n<" + std::string (root) + ">";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    return text;
}
} // namespace

// Gives each file to both the preset and the sequence loader, whatever it was built to look like,
// and compares the saved state and the markers after the pair.
TEST_F (StateProcessorTest, HostileDocumentsAreRefusedWithoutWaitingAndChangeNothing)
{
    fillEverything (*processor);
    HostileFolder hostile (root.getChildFile ("hostile"));
    // 0x80 is a UTF-8 continuation byte with no lead byte before it. The digits are added as a
    // separate string because a hex escape takes in the hex digits that follow it in the same
    // literal.
    const std::string badText = "<PARAMETERS randomLoop=\"1:\x80" + std::string (200000, '3') + "\"/>";
    const std::string badSequence = "<VESMAR_SEQUENCE version=\"1\" grid=\"\x80|\" markers=\"0.5\"/>";
    struct Case
    {
        const char* what;
        juce::File file;
    };
    // The files are created while this array is initialised, so hostile.pipes is complete only
    // after it.
    const Case cases[] = {
        { "a named pipe", hostile.pipe ("pipe.xml") },
        { "a device", hostile.device ("zero.xml") },
        { "a socket", hostile.socket ("socket.xml") },
        { "200,000 nested elements",
          [&]
          {
              const auto f = hostile.folder.getChildFile ("deep.xml");
              const auto text = deeplyNested ("PARAMETERS", 200000);
              f.replaceWithData (text.data(), text.size());
              return f;
          }() },
        { "text that is not UTF-8",
          [&]
          {
              const auto f = hostile.folder.getChildFile ("bad utf8.xml");
              f.replaceWithData (badText.data(), badText.size());
              return f;
          }() },
        { "a sequence that is not UTF-8",
          [&]
          {
              const auto f = hostile.folder.getChildFile ("bad sequence.xml");
              f.replaceWithData (badSequence.data(), badSequence.size());
              return f;
          }() },
    };

    // Taken once, before the first load, so a change made by one case also shows in the cases
    // after it.
    const auto before = save (*processor);
    const auto markers = processor->getTrackMarkers (0);
    // Declared after the cases, when the list of pipes is full, and destroyed before the folder
    // object.
    const PipeWatchdog watchdog (hostile.pipes);
    for (const auto& c : cases)
    {
        EXPECT_EQ (processor->loadPresetFile (c.file), gp::presetUnreadable) << c.what;
        EXPECT_EQ (processor->loadSequenceFile (c.file), st::sequenceUnreadable) << c.what;
        EXPECT_EQ (save (*processor), before) << c.what;
        EXPECT_EQ (processor->getTrackMarkers (0), markers) << c.what;
    }
    // Checked apart from the results, because a load that was released by the watchdog could still
    // return the expected refusal.
    EXPECT_FALSE (watchdog.hasFired()) << "a load waited on a pipe";
}

// What hangs or crashes JUCE's XML reader reaches none of the loaders: each
// refuses it as it refuses any damaged file, at once, and nothing changes.
TEST_F (StateProcessorTest, DocumentsThatBreakTheXmlReaderAreRefusedByEveryLoader)
{
    // Has to come before the state is saved for comparison, or the filling itself would count as a
    // change.
    fillEverything (*processor);
    const auto before = save (*processor);
    const auto markers = processor->getTrackMarkers (0);
    const auto folder = root.getChildFile ("hostile xml");
    ASSERT_TRUE (folder.createDirectory());
    int n = 0;
    for (const auto& hostile : vesmar::test::hostileXmlDocuments ("PARAMETERS"))
    {
        SCOPED_TRACE (hostile.what);
        // The number goes up here, before the message check uses it: the first file is "hostile
        // 1.xml" and its message names it as "hostile 1", without the extension.
        const auto file = folder.getChildFile ("hostile " + juce::String (++n) + ".xml");
        ASSERT_TRUE (file.replaceWithData (hostile.text.data(), hostile.text.size()));
        EXPECT_EQ (processor->loadPresetFile (file), gp::presetUnreadable);
        EXPECT_EQ (gp::makePresetMessage (gp::presetUnreadable, file),
                   "\"hostile " + juce::String (n) + "\" could not be read. Nothing was changed.");
        EXPECT_EQ (processor->loadSequenceFile (file), st::sequenceUnreadable);

        // The saved state the wrapper hands back at start, in JUCE's block layout.
        juce::MemoryOutputStream block;
        block.writeInt (0x21324356);
        // The length counts the text alone, not the zero byte written after it, and writeInt
        // stores both numbers lowest byte first.
        block.writeInt ((int) hostile.text.size());
        block.write (hostile.text.data(), hostile.text.size());
        block.writeByte (0);
        restore (*processor, block.getMemoryBlock());

        // One comparison covers the preset load, the sequence load and the restore of this
        // document.
        EXPECT_EQ (save (*processor), before);
        EXPECT_EQ (processor->getTrackMarkers (0), markers);
    }
}

// The program's own settings file, read when the processor is made (at every
// start): a damaged one gives the defaults and is kept aside.
TEST_F (StateProcessorTest, SettingsThatBreakTheXmlReaderGiveTheDefaultsAtStart)
{
    for (const auto& hostile : vesmar::test::hostileXmlDocuments ("PROPERTIES"))
    {
        SCOPED_TRACE (hostile.what);
        // The old processor must be gone before its settings folder is deleted and refilled, and
        // the new one made only afterwards, since the file is read while it is being made.
        processor.reset();
        const auto file = granular::platform::getUserSettingsFile();
        // Removing the whole folder also removes the copy set aside in the round before, if it was
        // kept there.
        file.getParentDirectory().deleteRecursively();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (hostile.text.data(), hostile.text.size()));
        processor = makeProcessor();
        auto* settings = processor->getUserSettings();
        ASSERT_NE (settings, nullptr);
        EXPECT_EQ (settings->getLoadResult(), granular::platform::SettingsFile::LoadResult::setAside);
        // Equal size shows that the damaged file was kept at full length and not emptied or cut;
        // its bytes are not compared.
        EXPECT_EQ (settings->getSetAsideFile().getSize(), (juce::int64) hostile.text.size());
        EXPECT_EQ (processor->getDimPercentSetting(), 0);
        EXPECT_TRUE (processor->getWindowMaximisedSetting());
    }
}

// Takes each file through three paths: a direct load, a preset's companion and a saved state. The
// saved state comes last, in a loop of its own, because restoring replaces the state that the
// other two are compared with.
TEST_F (StateProcessorTest, HostileSamplesAreRefusedEarlyThroughEveryPath)
{
    fillEverything (*processor);
    HostileFolder hostile (root.getChildFile ("hostile"));
    // Uses EXPECT because ASSERT returns without a value, which a lambda that returns a file
    // cannot do.
    auto bytesFile = [&] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto f = hostile.folder.getChildFile (name);
        EXPECT_TRUE (writeBytes (f, bytes));
        return f;
    };
    auto sparseFile = [&] (const juce::String& name, const juce::MemoryBlock& head)
    {
        const auto f = hostile.folder.getChildFile (name);
        // The cast comes before the shift: 2 << 30 is 2,147,483,648, one more than a 32-bit int
        // holds.
        EXPECT_TRUE (makeSparse (f, head, (juce::int64) 2 << 30));
        return f;
    };
    struct Case
    {
        const char* what;
        juce::File file;
        LoadResult result;
    };
    // Each case expects its own reason, so a refusal for the wrong cause fails too. "Two frames"
    // is 8 bytes at 4 bytes a frame, and the 4 GB claim declares 4,294,967,040 bytes with 4000
    // present. A bare FLAC header is notAudio under .wav but damaged under .flac, where the
    // promised audio cannot be decoded.
    const Case cases[] = {
        { "a named pipe", hostile.pipe ("pipe.wav"), LoadResult::notAFile },
        { "a device", hostile.device ("zero.wav"), LoadResult::notAFile },
        { "a socket", hostile.socket ("socket.wav"), LoadResult::notAFile },
        { "a folder",
          [&]
          {
              const auto f = hostile.folder.getChildFile ("folder.wav");
              f.createDirectory();
              return f;
          }(),
          LoadResult::notAFile },
        { "a text file", bytesFile ("notes.txt", juce::MemoryBlock ("RIFF", 4)), LoadResult::wrongExtension },
        { "a rate of 0 Hz", bytesFile ("rate0.wav", wavBytes (0, 2, 16, 4000, 4000)), LoadResult::notAudio },
        { "a rate of 10 MHz", bytesFile ("rate10M.wav", wavBytes (10000000, 2, 16, 4000, 4000)),
          LoadResult::unsupportedRate },
        { "a rate of 500 Hz", bytesFile ("rate500.wav", wavBytes (500, 1, 16, 4000, 4000)),
          LoadResult::unsupportedRate },
        { "no channels", bytesFile ("channels0.wav", wavBytes (44100, 0, 16, 4000, 4000)), LoadResult::notAudio },
        { "two frames", bytesFile ("short.wav", wavBytes (44100, 2, 16, 8, 8)), LoadResult::noAudio },
        { "a header claiming 4 GB", bytesFile ("claims.wav", wavBytes (44100, 2, 16, 0xFFFFFF00u, 4000)),
          LoadResult::damaged },
        { "another format under .wav", bytesFile ("flac.wav", flacHeaderOnly()), LoadResult::notAudio },
        { "2 GB of zeros named .flac", sparseFile ("zeros.flac", juce::MemoryBlock()), LoadResult::notAudio },
        { "a FLAC header then 2 GB of zeros", sparseFile ("hollow.flac", flacHeaderOnly()), LoadResult::damaged },
    };

    // Kept only to compare addresses: the track must still hold the very same object, not an equal
    // one loaded again.
    const auto* sampleBefore = processor->getEngine().track (0).analysis.current();
    ASSERT_NE (sampleBefore, nullptr);
    const auto before = save (*processor);
    const PipeWatchdog watchdog (hostile.pipes);
    for (const auto& c : cases)
    {
        // The user's load (the active track).
        EXPECT_FALSE (processor->loadSample (c.file, 1)) << c.what;
        EXPECT_EQ (processor->getLastSampleLoadResult(), c.result) << c.what;
        EXPECT_TRUE (granular::describeSampleLoadResult (c.result, c.file).contains (c.file.getFileName())) << c.what;
        EXPECT_EQ (processor->getEngine().track (0).analysis.current(), sampleBefore) << c.what;
        EXPECT_EQ (save (*processor), before) << c.what;

        // A preset's companion: refused before anything of the preset is applied.
        const auto preset = hostile.folder.getChildFile ("Companion.xml");
        // The attribute says that the preset comes with a sample. The grain size of 321 is there
        // to show up in the saved state if the preset were applied before its sample was checked.
        ASSERT_TRUE (preset.replaceWithText (
            "<PARAMETERS presetHasSample=\"1\"><PARAM id=\"grainSizeMs\" value=\"321\"/></PARAMETERS>"));
        // The companion shares the preset's name, so this is Companion.wav; what an earlier round
        // may have left there is cleared first.
        const auto companion = preset.withFileExtension (".wav");
        companion.deleteRecursively();
        // Four cases get no link: the text file, the folder and the two .flac files. For them the
        // preset has no companion at all, which is why the check below accepts "missing" as well
        // as "unreadable".
        if (c.file.hasFileExtension ("wav") && c.file.getFileName() != "folder.wav")
            ASSERT_TRUE (c.file.createSymbolicLink (companion, true)) << c.what;
        const int code = processor->loadPresetFile (preset);
        EXPECT_TRUE (code == gp::presetSampleUnreadable || code == gp::presetSampleMissing) << c.what << ": " << code;
        EXPECT_EQ (save (*processor), before) << c.what;
        // Deletes the link and not the file it points to, which the saved-state loop still needs.
        companion.deleteFile();
    }

    // A saved state naming each of them: the track ends without a sample, at once.
    for (const auto& c : cases)
    {
        // The document holds little more than the path, given to track 2 while track 0 is the
        // active one.
        juce::XmlElement doc ("PARAMETERS");
        doc.setAttribute ("activeTrackIndex", 0);
        doc.setAttribute ("track2LoadedSamplePath", c.file.getFullPathName());
        const auto block = blockOf (doc);
        restore (*processor, block);
        EXPECT_EQ (processor->getEngine().track (2).analysis.current(), nullptr) << c.what;
    }
    EXPECT_FALSE (watchdog.hasFired()) << "a load waited on a pipe";
}

// Covers a refusal that comes late, from loading the sample itself, when the preset's first look
// at its companion has already succeeded.
TEST_F (StateProcessorTest, ACompanionThatFailsAfterTheFirstChecksChangesNothing)
{
    fillEverything (*processor);
    const auto folder = gp::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    // A WAV file that a reader opens and that holds audio frames, but fewer
    // than a sample needs: it passed the companion checks before it was loaded.
    const auto preset = folder.getChildFile ("Tiny.xml");
    // Both the stored scene and the grain size would alter the saved state if they were applied
    // before the sample failed.
    ASSERT_TRUE (preset.replaceWithText ("<PARAMETERS presetHasSample=\"1\" sceneAStored=\"1\">"
                                         "<PARAM id=\"grainSizeMs\" value=\"321\"/></PARAMETERS>"));
    // Eight bytes at 4 bytes a frame make two frames, with a valid rate, channel count and data
    // size.
    ASSERT_TRUE (writeBytes (preset.withFileExtension (".wav"), wavBytes (44100, 2, 16, 8, 8)));

    const auto before = save (*processor);
    const auto* sample = processor->getEngine().track (0).analysis.current();
    const auto name = processor->trackSampleNames[0];
    EXPECT_EQ (processor->loadPresetFile (preset), gp::presetSampleUnreadable);
    EXPECT_EQ (gp::makePresetMessage (gp::presetSampleUnreadable, preset),
               "The sample file for \"Tiny\" could not be read. Nothing was changed.");
    // And nothing was: the parameters, scenes, patterns and the sample.
    EXPECT_EQ (save (*processor), before);
    // The sample and its name are compared directly, in addition to the saved state.
    EXPECT_EQ (processor->getEngine().track (0).analysis.current(), sample);
    EXPECT_EQ (processor->trackSampleNames[0], name);
    // The reason comes from the sample loader, which shows that the load was really tried and not
    // stopped by an earlier check.
    EXPECT_EQ (processor->getLastSampleLoadResult(), LoadResult::noAudio);
}
