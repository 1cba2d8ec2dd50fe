/*
 * Drives a take recorder through start, block writes and stop, then judges the resulting WAV from
 * outside, through the JUCE reader or by its raw bytes. Small helpers build RIFF files byte by
 * byte, with declared and present sizes set apart, to pin down what the file check repairs, leaves
 * alone or gives no verdict on. Later tests poll the header on disk while a take is still being
 * fed, kill a recording child process and impose a file size limit, then compare the header's
 * claim with the bytes held. The test signal is a pure function of channel and position, so
 * expected samples are recomputed, not stored.
 */
#include "processor/TakeRecorder.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>
#include "support/TempFolder.h"
#include "support/ChildTest.h"
#include "support/FileSizeLimit.h"

#include <chrono>
#include <cstring>
#include <thread>

using granular::TakeRecorder;

namespace
{
// A fresh folder under the system temp folder, removed with everything in it.
struct TempFolder
{
    juce::File folder = vesmar::test::makeTempFolder ("vesmar-take-test");
    // Tests declare this before the recorder: locals are destroyed in reverse order, so the
    // recorder goes first and the folder is deleted after it.
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};

// The phase runs on from block to block: with n = 512, block 1 starts at sample 512 of the same
// sine. This holds only while a take uses one block length. Channel c has c + 1 times the base
// frequency, so swapped or doubled channels show up in a comparison.
juce::AudioBuffer<float> testBlock (int channels, int n, int blockIndex)
{
    juce::AudioBuffer<float> buffer (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.01f * (float) (blockIndex * n + i) * (float) (c + 1)));
    return buffer;
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader owns the stream; the `true` has JUCE delete it when the file is not a readable
    // WAV, in which case the result is null.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (new juce::FileInputStream (file), true));
}

// Overwrites four bytes that must already be there, low byte first: 4000 (0x0FA0) becomes A0 0F 00
// 00.
void putLE32 (std::vector<std::uint8_t>& b, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (std::uint8_t) (v >> (8 * i));
}

// Does no bounds check: the caller makes sure that at + 4 lies within the block.
std::uint32_t getLE32 (const juce::MemoryBlock& b, size_t at)
{
    const auto* p = static_cast<const std::uint8_t*> (b.getData()) + at;
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
           | ((std::uint32_t) p[3] << 24);
}

// The declared size and the bytes really appended are separate, so a chunk can claim more or less
// than it holds. No pad byte is added: an odd-sized chunk needs it counted in presentBytes, as in
// 5 declared and 6 present.
void appendChunk (std::vector<std::uint8_t>& b, const char* id, std::uint32_t declaredSize, size_t presentBytes)
{
    const size_t at = b.size();
    b.resize (at + 8 + presentBytes, 0x11);
    std::copy (id, id + 4, b.begin() + (std::ptrdiff_t) at);
    putLE32 (b, at + 4, declaredSize);
}

// Adds 24 bytes. Directly after the 12-byte RIFF header this puts the next chunk at 36 and its
// contents at 44, the offsets the cases below count with.
void appendFmt (std::vector<std::uint8_t>& b, int blockAlign)
{
    appendChunk (b, "fmt ", 16, 16);
    const size_t at = b.size() - 16;
    b[at + 0] = 1; // PCM
    b[at + 1] = 0;
    b[at + 2] = 2; // channels
    b[at + 3] = 0;
    putLE32 (b, at + 4, 48000);
    putLE32 (b, at + 8, 48000u * (std::uint32_t) blockAlign);
    // The bit depth below stays 16 whatever the block align. The case with 6-byte frames expects a
    // cut to a multiple of 6 and those with 4-byte frames to a multiple of 4, so the check has to
    // take its frame size from here.
    b[at + 12] = (std::uint8_t) blockAlign;
    b[at + 13] = 0;
    b[at + 14] = 16;
    b[at + 15] = 0;
}

// The RIFF size stays zero here, because it is known only after the chunks are appended; tests
// that need it write size - 8 at offset 4.
std::vector<std::uint8_t> riffHeader()
{
    std::vector<std::uint8_t> b { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' };
    return b;
}

// Root ignores file modes, so fall back to the immutable attribute.
bool makeUnwritable (const juce::File& file)
{
    file.setReadOnly (true);
    // Opening for writing is the real test, as the mode alone does not bind root. JUCE opens an
    // existing file without truncating it, so the probe leaves the contents intact.
    if (! juce::FileOutputStream (file).openedOk())
        return true;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // Reads the flags first so that the file's other attributes survive the write. The comma
    // expression sets the bit only after a successful read; a file system without these attributes
    // makes this false.
    const bool set = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0
                     && (flags |= FS_IMMUTABLE_FL, ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0);
    ::close (fd);
    return set && ! juce::FileOutputStream (file).openedOk();
}

// The immutable flag has to go first: while it is set, the kernel refuses the mode change as well
// as deletion of the file.
void makeWritable (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    if (fd >= 0)
    {
        int flags = 0;
        if (::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0)
        {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close (fd);
    }
    file.setReadOnly (false);
}
} // namespace

TEST (TakeRecorder, RecordsBlocksIntoAValidWav)
{
    struct Case
    {
        int channels;
        double rate, expectedRate;
    };
    // Rate 0 falls back to 44100, and of four input channels the first two are kept.
    const Case cases[] = { { 2, 48000.0, 48000.0 }, { 1, 44100.0, 44100.0 }, { 4, 0.0, 44100.0 } };
    for (const auto& c : cases)
    {
        TempFolder temp;
        auto recorder = std::make_unique<TakeRecorder>();
        const auto file = TakeRecorder::makeTakeFile (temp.folder);
        ASSERT_TRUE (recorder->startRecording (file, c.rate));
        EXPECT_TRUE (recorder->isRecording());
        EXPECT_EQ (recorder->getTakeSampleRate(), c.expectedRate);
        // The refused second start must leave the running take alone, which the sample count and
        // path below confirm.
        EXPECT_FALSE (
            recorder->startRecording (TakeRecorder::makeTakeFile (temp.folder), c.rate)); // one take at a time

        for (int b = 0; b < 10; ++b)
        {
            const auto block = testBlock (c.channels, 512, b);
            recorder->writeRecordingBlock (block, 512, c.channels);
        }
        EXPECT_EQ (recorder->getSamplesWritten(), 5120);

        const auto path = recorder->stopRecording();
        EXPECT_FALSE (recorder->isRecording());
        ASSERT_EQ (path, file.getFullPathName());
        EXPECT_FALSE (recorder->wasRepaired());
        EXPECT_FALSE (recorder->hasWriteFailed());
        EXPECT_FALSE (recorder->hasCheckFailed());
        EXPECT_EQ (TakeRecorder::checkRecordedFile (file), TakeRecorder::consistent);

        auto reader = openWav (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->lengthInSamples, 5120);
        EXPECT_EQ (reader->sampleRate, c.expectedRate);
        // A 24-bit step is about 1.2e-7 of full scale, which is why the comparisons below can ask
        // for 1e-6.
        EXPECT_EQ (reader->bitsPerSample, 24u);

        juce::AudioBuffer<float> back (2, 5120);
        reader->read (&back, 0, 5120, 0, true, true);
        for (int b = 0; b < 10; ++b)
        {
            const auto block = testBlock (c.channels, 512, b);
            for (int i = 0; i < 512; i += 17)
            {
                const float left = block.getSample (0, i);
                const float right = block.getSample (c.channels > 1 ? 1 : 0, i); // mono: channel 0 twice
                EXPECT_NEAR (back.getSample (0, b * 512 + i), left, 1e-6f);
                EXPECT_NEAR (back.getSample (1, b * 512 + i), right, 1e-6f);
            }
        }
    }
}

TEST (TakeRecorder, ShortTakesAreDeletedAndEndingsStopTheTake)
{
    TempFolder temp;
    // The argument is the take limit in samples. Three blocks offer 1536: the first gives 512, the
    // second its first 488, and the third arrives after the take has ended.
    auto recorder = std::make_unique<TakeRecorder> (1000);
    const auto block = testBlock (2, 512, 0);

    // Stopped before the first block, and with fewer than 4 samples.
    for (const int samples : { 0, 3 })
    {
        const auto file = TakeRecorder::makeTakeFile (temp.folder);
        ASSERT_TRUE (recorder->startRecording (file, 48000.0));
        recorder->writeRecordingBlock (block, samples, 2);
        EXPECT_TRUE (recorder->stopRecording().isEmpty()) << samples;
        EXPECT_FALSE (file.exists()) << samples;
    }
    EXPECT_TRUE (recorder->stopRecording().isEmpty()); // no take running

    // The take limit ends the take and keeps exactly that many samples.
    auto file = TakeRecorder::makeTakeFile (temp.folder);
    ASSERT_TRUE (recorder->startRecording (file, 48000.0));
    for (int b = 0; b < 3; ++b)
        recorder->writeRecordingBlock (block, 512, 2);
    // The flag drops by itself at the limit, but the take still has to be collected: stopRecording
    // returns its path as for a take stopped by hand.
    EXPECT_FALSE (recorder->isRecording());
    EXPECT_EQ (recorder->getSamplesWritten(), 1000);
    ASSERT_EQ (recorder->stopRecording(), file.getFullPathName());
    EXPECT_EQ (openWav (file)->lengthInSamples, 1000);

    // A block the writer's buffer cannot take ends the take; what came
    // before stays in the file.
    file = TakeRecorder::makeTakeFile (temp.folder);
    // Needs a recorder without the 1000-sample limit, or the limit would end the take before the
    // buffer does.
    auto unlimited = std::make_unique<TakeRecorder>();
    ASSERT_TRUE (unlimited->startRecording (file, 8000.0));
    unlimited->writeRecordingBlock (block, 512, 2);
    const auto huge = testBlock (2, 70000, 0);
    unlimited->writeRecordingBlock (huge, 70000, 2);
    EXPECT_TRUE (unlimited->hasWriteFailed());
    EXPECT_FALSE (unlimited->isRecording());
    // The refused block counts for nothing: it is taken whole or not at all, so the count stays at
    // 512 and matches the file.
    EXPECT_EQ (unlimited->getSamplesWritten(), 512);
    ASSERT_EQ (unlimited->stopRecording(), file.getFullPathName());
    EXPECT_EQ (openWav (file)->lengthInSamples, 512);

    // With the flag cleared (device being prepared) no more audio arrives,
    // and stopping still closes a readable take.
    file = TakeRecorder::makeTakeFile (temp.folder);
    // The same recorder is used again after deleted takes and one ended by its limit, so none of
    // those endings may leave state that blocks a new start.
    ASSERT_TRUE (recorder->startRecording (file, 48000.0));
    recorder->writeRecordingBlock (block, 256, 2);
    recorder->clearRecordingFlag();
    EXPECT_FALSE (recorder->isRecording());
    ASSERT_EQ (recorder->stopRecording(), file.getFullPathName());
    recorder->writeRecordingBlock (block, 256, 2); // after the stop: ignored
    EXPECT_EQ (openWav (file)->lengthInSamples, 256);
}

TEST (TakeRecorder, StartFailsCleanlyWhereNoFileCanBeWritten)
{
    TempFolder temp;
    const auto plainFile = temp.folder.getChildFile ("not-a-folder");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));

    auto recorder = std::make_unique<TakeRecorder>();
    const juce::File unwritable[] = {
        plainFile.getChildFile ("take.wav"), // parent is a file
        plainFile.getChildFile ("deeper").getChildFile ("take.wav"), // cannot create the folder
        temp.folder, // a folder, not a file
    };
    for (const auto& target : unwritable)
    {
        EXPECT_FALSE (recorder->startRecording (target, 48000.0)) << target.getFullPathName();
        EXPECT_FALSE (recorder->isRecording());
        EXPECT_EQ (recorder->getSamplesWritten(), 0);
        // A stop after a failed start must not return the path of a take that never began.
        EXPECT_TRUE (recorder->stopRecording().isEmpty());
    }
    // The last target was this folder itself, so cleaning up after a failed start must not delete
    // or replace what was already there.
    EXPECT_TRUE (temp.folder.isDirectory());
    EXPECT_EQ (plainFile.loadFileAsString(), "x");

    // A failed start leaves the recorder ready for the next take; a missing
    // take folder is created.
    const auto file = temp.folder.getChildFile ("new folder").getChildFile ("take.wav");
    ASSERT_TRUE (recorder->startRecording (file, 48000.0));
    recorder->writeRecordingBlock (testBlock (2, 64, 0), 64, 2);
    EXPECT_EQ (recorder->stopRecording(), file.getFullPathName());
}

TEST (TakeRecorder, WritingBlocksAllocatesNothing)
{
    TempFolder temp;
    auto recorder = std::make_unique<TakeRecorder>();
    ASSERT_TRUE (recorder->startRecording (TakeRecorder::makeTakeFile (temp.folder), 48000.0));
    // Both blocks are built before the counter exists, since filling an AudioBuffer allocates.
    // Alternating them covers the stereo path and the one that doubles a mono channel.
    const auto stereo = testBlock (2, 256, 0);
    const auto mono = testBlock (1, 256, 1);
    {
        vesmar::test::AllocationCounter allocations;
        for (int b = 0; b < 50; ++b)
            recorder->writeRecordingBlock (b % 2 == 0 ? stereo : mono, 256, b % 2 == 0 ? 2 : 1);
        // Read inside the scope, before stopRecording, so that the work of closing the file is not
        // counted.
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_FALSE (recorder->hasWriteFailed());
    EXPECT_FALSE (recorder->stopRecording().isEmpty());
}

TEST (TakeRecorderCheck, ReadsAndRepairsHandMadeFiles)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int expected;
        std::int64_t expectedSize; // after the check
        // Offset of the chunk's id, so its size field is at + 4 and its contents at + 8.
        size_t dataChunkOffset; // 0: sizes not checked
        std::uint32_t expectedDataSize;
    };

    std::vector<Case> cases;
    {
        // 1000 frames of 4 bytes declared, 2501 bytes present: cut to 2500.
        auto b = riffHeader();
        appendFmt (b, 4);
        // 2501 / 4 gives 625 whole frames, 2500 bytes; the odd last byte is cut off the file too.
        appendChunk (b, "data", 4000, 2501);
        cases.push_back ({ "truncated", b, TakeRecorder::repaired, 44 + 2500, 36, 2500 });
    }
    {
        // An odd-sized chunk before the data is walked with its pad byte.
        auto b = riffHeader();
        appendFmt (b, 6);
        // LIST starts at 36 and takes 8 + 5 + 1 bytes, so data starts at 50; a walk that forgot
        // the pad byte would look at 49. Of the 1000 bytes present, 166 frames of 6 are whole:
        // 996.
        appendChunk (b, "LIST", 5, 6);
        appendChunk (b, "data", 6000, 1000);
        cases.push_back ({ "padded chunk", b, TakeRecorder::repaired, 58 + 996, 50, 996 });
    }
    {
        auto b = riffHeader();
        appendFmt (b, 4);
        appendChunk (b, "data", 400, 400);
        cases.push_back ({ "consistent", b, TakeRecorder::consistent, 44 + 400, 36, 400 });
    }
    {
        auto b = riffHeader();
        // The frame size is not known yet when the data chunk is reached, so the check cannot say
        // what a whole frame is.
        appendChunk (b, "data", 400, 100);
        appendFmt (b, 4);
        cases.push_back ({ "data before fmt", b, TakeRecorder::noVerdict, 12 + 108 + 24, 0, 0 });
    }
    {
        auto b = riffHeader();
        appendFmt (b, 4);
        // The claimed size puts the next chunk header at 36 + 8 + 70000, far past the 252 bytes of
        // the file, so the data chunk that really follows is not found.
        appendChunk (b, "JUNK", 70000, 100);
        appendChunk (b, "data", 400, 100);
        cases.push_back ({ "chunk beyond the bytes read", b, TakeRecorder::noVerdict, 12 + 24 + 108 + 108, 0, 0 });
    }
    {
        auto b = riffHeader();
        appendFmt (b, 4);
        b[8] = 'X';
        appendChunk (b, "data", 400, 100);
        cases.push_back ({ "not WAVE", b, TakeRecorder::noVerdict, 12 + 24 + 108, 0, 0 });
    }
    {
        auto b = riffHeader();
        appendFmt (b, 4);
        // Zeros pad the 36 bytes up to 43, one less than the smallest header with a data chunk.
        b.resize (43);
        cases.push_back ({ "shorter than 44 bytes", b, TakeRecorder::noVerdict, 43, 0, 0 });
    }

    TempFolder temp;
    for (auto& c : cases)
    {
        // The RIFF size matches the bytes present, so in the repaired cases it is the data size
        // that is wrong; a repair then has to change both.
        if (c.bytes.size() >= 8)
            putLE32 (c.bytes, 4, (std::uint32_t) (c.bytes.size() - 8));
        const auto file = temp.folder.getChildFile (juce::String (c.name) + ".wav");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (TakeRecorder::checkRecordedFile (file), c.expected) << c.name;
        EXPECT_EQ (file.getSize(), c.expectedSize) << c.name;

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        if (c.dataChunkOffset != 0)
        {
            EXPECT_EQ (getLE32 (after, 4), (std::uint32_t) (c.expectedSize - 8)) << c.name;
            EXPECT_EQ (getLE32 (after, c.dataChunkOffset + 4), c.expectedDataSize) << c.name;
        }
        // Sizes alone would miss a rewritten header, so files that are consistent or get no
        // verdict are compared byte for byte.
        if (c.expected != TakeRecorder::repaired)
            EXPECT_EQ (0, std::memcmp (after.getData(), c.bytes.data(), std::min (after.getSize(), c.bytes.size())))
                << c.name << " must be left alone";
    }
    EXPECT_EQ (TakeRecorder::checkRecordedFile (temp.folder.getChildFile ("missing.wav")), TakeRecorder::noVerdict);
}

TEST (TakeRecorderCheck, RepairsATakeCutByHandAndItReadsBack)
{
    TempFolder temp;
    auto recorder = std::make_unique<TakeRecorder>();
    const auto file = TakeRecorder::makeTakeFile (temp.folder);
    ASSERT_TRUE (recorder->startRecording (file, 48000.0));
    for (int b = 0; b < 8; ++b)
        recorder->writeRecordingBlock (testBlock (2, 500, b), 500, 2);
    ASSERT_EQ (recorder->stopRecording(), file.getFullPathName());

    // Cut a length that is not a whole number of frames, as a crash or a full
    // disk would leave it; the header still claims 4000 frames.
    const std::int64_t fullSize = file.getSize();
    {
        // An existing file opens with its contents kept, so moving back and truncating removes
        // just the tail.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.setPosition (fullSize - 1001));
        ASSERT_TRUE (out.truncate().wasOk());
    }
    // Rounds the lost frames up: at 6 bytes a frame, 1001 bytes touch 167 frames, leaving 3833.
    // The repaired file is therefore 1002 bytes shorter than the full one, not 1001.
    const std::int64_t framesLeft = 4000 - (1001 + TakeRecorder::bytesPerFrame - 1) / TakeRecorder::bytesPerFrame;

    EXPECT_EQ (TakeRecorder::checkRecordedFile (file), TakeRecorder::repaired);
    EXPECT_EQ (TakeRecorder::checkRecordedFile (file), TakeRecorder::consistent); // once is enough
    EXPECT_EQ (file.getSize(), fullSize - (4000 - framesLeft) * TakeRecorder::bytesPerFrame);

    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, framesLeft);
    juce::AudioBuffer<float> back (2, (int) framesLeft);
    ASSERT_TRUE (reader->read (&back, 0, (int) framesLeft, 0, true, true));
    // The last frame, 3832, is sample 332 of block 7. Checking it shows that the cut fell on a
    // frame boundary, with both channels still in place.
    const auto lastBlock = testBlock (2, 500, (int) ((framesLeft - 1) / 500));
    const int i = (int) ((framesLeft - 1) % 500);
    EXPECT_NEAR (back.getSample (0, (int) framesLeft - 1), lastBlock.getSample (0, i), 1e-6f);
    EXPECT_NEAR (back.getSample (1, (int) framesLeft - 1), lastBlock.getSample (1, i), 1e-6f);
}

TEST (TakeRecorderCheck, AFileThatCannotBeRewrittenIsNotReportedRepaired)
{
    TempFolder temp;
    auto b = riffHeader();
    appendFmt (b, 4);
    // Declares more than it holds, so the check has to attempt a rewrite; a consistent file would
    // never reach the failure.
    appendChunk (b, "data", 4000, 2501);
    const auto file = temp.folder.getChildFile ("locked.wav");
    ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
    if (! makeUnwritable (file))
    {
        makeWritable (file);
        GTEST_SKIP() << "cannot make a file unwritable here";
    }
    const int verdict = TakeRecorder::checkRecordedFile (file);
    // Comes before the expectations, so that the folder can be deleted however they turn out.
    makeWritable (file);
    EXPECT_EQ (verdict, TakeRecorder::repairFailed);
    EXPECT_EQ (file.getSize(), (std::int64_t) b.size());
}

namespace
{
// Where a take's data chunk starts and the frames its header claims for it
// (its size over 6 bytes); -1 frames when the file has no such header yet.
struct DataChunk
{
    // Start of the audio bytes, past the chunk's 8-byte header.
    std::int64_t offset = -1;
    std::int64_t frames = -1;
};

DataChunk dataChunkOf (const juce::File& file)
{
    juce::MemoryBlock head;
    juce::FileInputStream in (file);
    // Runs while the recorder is still writing, so a file that is absent or too short is an
    // ordinary answer and the caller polls again. Only the first 4096 bytes are searched.
    if (! in.openedOk() || in.readIntoMemoryBlock (head, 4096) < 44)
        return {};
    // Walks the chunks rather than assuming the data at 36, since a writer may put others before
    // it. The bound keeps the id and size being read inside the block.
    for (size_t at = 12; at + 8 <= head.getSize();)
    {
        const auto size = getLE32 (head, at + 4);
        if (std::memcmp (static_cast<const char*> (head.getData()) + at, "data", 4) == 0)
            return { (std::int64_t) at + 8, (std::int64_t) size / TakeRecorder::bytesPerFrame };
        // Chunks start on even offsets: an odd size is followed by one pad byte that the size does
        // not count.
        at += 8 + size + (size & 1u);
    }
    return {};
}

std::int64_t headerFrames (const juce::File& file) { return dataChunkOf (file).frames; }

// Every whole frame the file holds after its data chunk's start.
std::int64_t framesInFile (const juce::File& file)
{
    // Goes by the file's length, not the header's claim, so it needs a header already on disk and
    // a data chunk that is last in the file.
    return (file.getSize() - dataChunkOf (file).offset) / TakeRecorder::bytesPerFrame;
}

// Feeds `seconds` of audio at `rate` in quarter-second blocks, giving the
// recording thread time to drain between them.
void feed (TakeRecorder& recorder, double rate, double seconds)
{
    // At 48 kHz a block is 12,000 samples, so three seconds go in as 12 blocks in roughly half a
    // second of real time. The loop also ends when the recorder stops by itself.
    const int block = (int) (rate / 4);
    for (int b = 0; b < (int) (seconds * 4) && recorder.isRecording(); ++b)
    {
        recorder.writeRecordingBlock (testBlock (2, block, b), block, 2);
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
    }
}

// Waits up to `tries` × 10 ms: a bound for a stuck recorder, not a timing.
template<typename Condition>
bool waitUntil (Condition condition, int tries = 1000)
{
    for (int i = 0; i < tries && ! condition(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // Asks once more after the last sleep, so a condition met during it still counts. The
    // condition must bear being called repeatedly.
    return condition();
}
} // namespace

TEST (TakeRecorder, TheHeaderFollowsTheTakeWhileItIsRecorded)
{
    TempFolder temp;
    auto recorder = std::make_unique<TakeRecorder>();
    const auto file = TakeRecorder::makeTakeFile (temp.folder);
    ASSERT_TRUE (recorder->startRecording (file, 48000.0));
    feed (*recorder, 48000.0, 3.0);
    // Without being stopped, the file already says how much it holds.
    EXPECT_TRUE (waitUntil ([&] { return headerFrames (file) >= 2 * 48000; })) << headerFrames (file);
    // Opened while the take is still running. Only two of the three seconds are demanded, because
    // the header may lag behind the audio; the stop below brings it to all three.
    EXPECT_GE (openWav (file)->lengthInSamples, 2 * 48000);
    EXPECT_EQ (recorder->stopRecording(), file.getFullPathName());
    EXPECT_EQ (openWav (file)->lengthInSamples, 3 * 48000);
}

// In a child process: records 3.5 s into the given file, waits until the
// header has caught up with three seconds and a little longer, marks that, and
// waits to be killed.
TEST (TakeRecorderChild, RecordsUntilKilled)
{
    // Null in an ordinary run of the test binary; in the child it holds the path of the take to
    // record.
    const char* task = vesmar::test::childTask();
    if (task == nullptr)
        GTEST_SKIP() << "runs only as a child of ATakeKilledWhileRecordingKeepsWhatItRecorded";
    const juce::File file (task);
    auto recorder = std::make_unique<TakeRecorder>();
    ASSERT_TRUE (recorder->startRecording (file, 48000.0));
    feed (*recorder, 48000.0, 3.5);
    ASSERT_TRUE (waitUntil ([&] { return headerFrames (file) >= 3 * 48000; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // Created last, because the parent kills as soon as it sees this file: any earlier and the
    // header might not have caught up.
    file.getSiblingFile ("recorded").create();
    // Must not return: the test would then end in the normal way and the take would not be cut off
    // by the kill.
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}

TEST (TakeRecorder, ATakeKilledWhileRecordingKeepsWhatItRecorded)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("killed take.wav");
    const pid_t child =
        vesmar::test::startChildTest ("TakeRecorderChild.RecordsUntilKilled", file.getFullPathName().toStdString());
    // Has to stop the test here, since kill with -1 would signal every process the user may
    // signal.
    ASSERT_GT (child, 0);
    // The child starts a whole test binary first: on a loaded machine (or
    // under a sanitizer) that alone can take longer than the recording.
    const bool recorded = waitUntil ([&] { return file.getSiblingFile ("recorded").exists(); }, 9000);
    ::kill (child, SIGKILL);
    // Once the child has been waited for, nothing writes to the file any more. The kill and this
    // wait precede the assertion, so a child that never recorded is not left running.
    vesmar::test::waitForChild (child);
    ASSERT_TRUE (recorded) << "the child did not record";

    // A reader sees at least what the header had caught up with when the
    // process died, not nothing.
    EXPECT_GE (openWav (file)->lengthInSamples, 3 * 48000);
    // The check brings the header up to every whole frame the file holds.
    const auto held = framesInFile (file);
    EXPECT_GE (held, 3 * 48000);
    // Both verdicts are right: the kill may fall just after a header update or between two of
    // them. The frames were counted beforehand because a repair can change the file.
    const int verdict = TakeRecorder::checkRecordedFile (file);
    EXPECT_TRUE (verdict == TakeRecorder::repaired || verdict == TakeRecorder::consistent) << verdict;
    EXPECT_EQ (openWav (file)->lengthInSamples, held);
    EXPECT_EQ (TakeRecorder::checkRecordedFile (file), TakeRecorder::consistent);
}

TEST (TakeRecorder, ATakeCutShortByAFullDiskSaysSoAndKeepsWhatReachedTheFile)
{
    TempFolder temp;
    auto recorder = std::make_unique<TakeRecorder>();
    const auto file = TakeRecorder::makeTakeFile (temp.folder);
    juce::String path;
    {
        // Room for about 50,000 frames of the 204,800 the take is handed.
        const vesmar::test::ScopedFileSizeLimit diskFull (300000);
        ASSERT_TRUE (diskFull.isActive());
        ASSERT_TRUE (recorder->startRecording (file, 48000.0));
        const int block = 2048;
        for (int b = 0; b < 100 && recorder->isRecording(); ++b)
        {
            recorder->writeRecordingBlock (testBlock (2, block, b), block, 2);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        EXPECT_TRUE (waitUntil ([&] { return ! recorder->isRecording(); })) << "the take did not stop at the full disk";
        // Still under the limit, so the take is closed while the disk remains full.
        path = recorder->stopRecording();
    }
    EXPECT_TRUE (recorder->hasDiskWriteFailed());
    ASSERT_EQ (path, file.getFullPathName()); // what was recorded is kept
    EXPECT_EQ (TakeRecorder::checkRecordedFile (file), TakeRecorder::consistent);
    const auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    const auto kept = reader->lengthInSamples;
    EXPECT_EQ (kept, framesInFile (file)) << "every whole frame in the file is read";
    EXPECT_GT (kept, 40000);
    // The count covers what was handed over and accepted, which runs ahead of what the disk took;
    // the file's own length is the one to trust.
    EXPECT_LT (kept, recorder->getSamplesWritten()); // less reached the disk than the recorder counted

    juce::AudioBuffer<float> back (2, 2048);
    // Reads frames 2048 to 4095, the second block, well inside the part that fitted.
    reader->read (&back, 0, 2048, 2048, true, true);
    const auto sent = testBlock (2, 2048, 1);
    EXPECT_NEAR (back.getSample (0, 100), sent.getSample (0, 100), 1e-6f);
    EXPECT_NEAR (back.getSample (1, 1000), sent.getSample (1, 1000), 1e-6f);
}

TEST (TakeRecorderCheck, AHeaderThatClaimsLessIsBroughtUpToTheFile)
{
    TempFolder temp;
    struct Case
    {
        const char* what;
        std::uint32_t declared;
        size_t present;
        // With a chunk behind it, the data may not be extended to the end of the file: 400 bytes
        // stay 400 and the 18 bytes of LIST survive.
        bool chunkAfter;
        int verdict;
        std::uint32_t dataAfter;
        std::int64_t sizeAfter;
    };
    // 44-byte header, block align 4.
    const Case cases[] = {
        { "killed before the first header update", 0, 4000, false, TakeRecorder::repaired, 4000, 44 + 4000 },
        { "audio after the last update, with a partial frame", 400, 4003, false, TakeRecorder::repaired, 4000,
          44 + 4000 },
        { "exactly as declared", 4000, 4000, false, TakeRecorder::consistent, 4000, 44 + 4000 },
        { "a chunk after the data", 400, 400, true, TakeRecorder::consistent, 400, 44 + 400 + 8 + 10 },
    };
    for (const auto& c : cases)
    {
        auto bytes = riffHeader();
        appendFmt (bytes, 4);
        appendChunk (bytes, "data", c.declared, c.present);
        if (c.chunkAfter)
            appendChunk (bytes, "LIST", 10, 10);
        // Counts all the bytes present, even where the data size claims fewer, so only the data
        // size is behind.
        putLE32 (bytes, 4, (std::uint32_t) (bytes.size() - 8));
        const auto file = temp.folder.getChildFile (juce::String (c.what) + ".wav");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        EXPECT_EQ (TakeRecorder::checkRecordedFile (file), c.verdict) << c.what;
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        EXPECT_EQ ((std::int64_t) after.getSize(), c.sizeAfter) << c.what;
        // The data chunk starts at 36 in each case, so its size field is at 40. For 4003 bytes
        // present it must read 4000: 1000 whole frames, with the three spare bytes cut.
        EXPECT_EQ (getLE32 (after, 40), c.dataAfter) << c.what;
        EXPECT_EQ (getLE32 (after, 4), (std::uint32_t) (after.getSize() - 8)) << c.what;
    }
}
