// Saves that the disk cuts short, and saves killed half way, through the
// processor's real save paths: a failure is reported as one, and the file
// that was there before is whole afterwards.
#include "state/PresetFiles.h"
#include "state/SequenceFiles.h"
#include "state/StateTestSupport.h"
#include "support/ChildTest.h"
#include "support/FileSizeLimit.h"

#include "platform/CheckedFileWriter.h"

#include <random>

namespace gp = granular::presets;
namespace st = granular::state;
using vesmar::test::StateProcessorTest;

namespace
{
// The list is sorted by case, so a comparison with a fixed list does not depend on directory
// order: "Groove.xml" comes before "saved". Hidden files are listed too, so a stray temporary file
// shows up even under a dotted name. Subfolders are not searched.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray out;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        out.add (f.getFileName());
    out.sort (false);
    return out;
}

// A file that is missing or unreadable gives an empty block, which then differs from any saved
// document it is compared with.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

// The first good save is the reference. Saves under a size limit must then return the failure code
// and leave those bytes and the folder listing as they were.
TEST_F (StateProcessorTest, ASequenceSaveCutShortIsReportedAndTheOldFileStays)
{
    fillEverything (*processor);
    const auto folder = st::getSequenceFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("Groove.xml");
    ASSERT_EQ (processor->saveSequenceFile (target), st::sequenceDone);
    const auto whole = bytesOf (target);

    // New markers make the next document differ from the one on disk, so an old file that was
    // replaced would be noticed. The probe goes into root, outside the listed folder, and measures
    // how long that next document is.
    processor->decodeTrackPattern (0, st::markersField, "0.2,0.4,0.6,0.8");
    const auto probe = root.getChildFile ("probe.xml");
    ASSERT_EQ (processor->saveSequenceFile (probe), st::sequenceDone);
    const auto newSize = (double) probe.getSize(); // what the next save writes
    // One cut falls in the middle and one just before the end, where nearly everything has been
    // written. For a document of 10000 bytes the limits are 5000 and 9900.
    for (const double share : { 0.5, 0.99 })
    {
        {
            // The limit ends with this inner scope, so the checks after it and the next round run
            // without it.
            const vesmar::test::ScopedFileSizeLimit diskFull ((rlim_t) (newSize * share));
            ASSERT_TRUE (diskFull.isActive());
            EXPECT_EQ (processor->saveSequenceFile (target), st::sequenceWriteFailed) << share;
        }
        EXPECT_TRUE (bytesOf (target) == whole) << share;
        EXPECT_EQ (namesIn (folder), juce::StringArray ("Groove.xml")) << share;
    }
    EXPECT_EQ (st::makeSequenceMessage (st::sequenceWriteFailed, target),
               "Could not write \"Groove.xml\". Nothing was saved.");
    // The same save succeeds once the limit is gone, so the failed attempts left nothing behind
    // that blocks a later one.
    ASSERT_EQ (processor->saveSequenceFile (target), st::sequenceDone);
    EXPECT_EQ (processor->loadSequenceFile (target), st::sequenceDone);
}

// A preset can be two files, the document and a WAV beside it. The test fails the save first in
// the document and then in the companion, and both times expects what was there before.
TEST_F (StateProcessorTest, APresetSaveCutShortReturnsFiveAndLeavesBothOldFiles)
{
    fillEverything (*processor);
    const auto folder = gp::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("Pad.xml");
    const auto companion = target.withFileExtension (".wav");

    // Without a sample: the document alone, cut at 99 % of itself.
    processor->clearTrackSample (0);
    ASSERT_EQ (processor->savePresetFile (target), gp::presetDone);
    const auto document = bytesOf (target);
    EXPECT_FALSE (companion.exists());
    {
        // The processor has not changed since the last save, so 99 % of that document's size is
        // too small for the next one.
        const vesmar::test::ScopedFileSizeLimit diskFull ((rlim_t) ((double) document.getSize() * 0.99));
        ASSERT_TRUE (diskFull.isActive());
        EXPECT_EQ (processor->savePresetFile (target), gp::presetSaveFailed);
    }
    EXPECT_TRUE (bytesOf (target) == document);
    EXPECT_EQ (processor->loadPresetFile (target), gp::presetDone); // it still loads

    // With a sample of two seconds: the document fits, the companion does not.
    const auto padSample = root.getChildFile ("pad sample.wav");
    {
        // The writer owns the stream and completes the WAV when it is destroyed, so this scope has
        // to close before the file is loaded. 88200 frames of two 16-bit channels make about 350
        // kB of audio data.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (padSample), 44100.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> tone (2, 88200);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (i % 2, i, 0.4f * std::sin (0.03f * (float) i));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    ASSERT_TRUE (processor->loadSampleIntoTrack (padSample, 0));
    ASSERT_EQ (processor->savePresetFile (target), gp::presetDone);
    const auto documentWithSample = bytesOf (target);
    const auto sample = bytesOf (companion);
    // This is what makes the next limit hit the companion and not the document. With a companion
    // of 350000 bytes the limit is 175000, and the document is smaller than that.
    ASSERT_GT (sample.getSize(), 2 * documentWithSample.getSize());
    {
        const vesmar::test::ScopedFileSizeLimit diskFull ((rlim_t) sample.getSize() / 2);
        ASSERT_TRUE (diskFull.isActive());
        EXPECT_EQ (processor->savePresetFile (target), gp::presetSaveFailed);
    }
    // The new document would have fitted, yet the old pair has to stay together, so a failed
    // companion must also hold back the document.
    EXPECT_TRUE (bytesOf (target) == documentWithSample);
    EXPECT_TRUE (bytesOf (companion) == sample);
    EXPECT_EQ (namesIn (folder), juce::StringArray ("Pad.wav", "Pad.xml"));
}

// In a child process: saves the active track's sequence again and again into
// the given file until the parent kills it.
TEST_F (StateProcessorTest, ChildSavesSequencesUntilKilled)
{
    // The task is the path of the file to save. In an ordinary run there is none, and without the
    // skip the endless loop below would hang the test program.
    const char* task = vesmar::test::childTask();
    if (task == nullptr)
        GTEST_SKIP() << "runs only as a child of ASequenceSaveKilledHalfWayLeavesNoStrayFiles";
    fillEverything (*processor);
    const juce::File target (task);
    for (int round = 0;; ++round)
    {
        std::vector<float> markers;
        // Each round shifts the markers, so successive documents differ. Round 0 gives 0, 7/97,
        // 14/97 and so on, and at m = 14 the sum 98 wraps to 1/97. The values stay below 1.
        for (int m = 0; m < 16; ++m)
            markers.push_back ((float) ((m * 7 + round) % 97) / 97.0f);
        processor->setTrackMarkers (0, markers);
        processor->saveSequenceFile (target);
        // Created once a save has returned, this file tells the parent that a complete sequence
        // should be there and the killing may start.
        target.getSiblingFile ("saved").create();
    }
}

// Forty children are killed at varying moments of their save loop. After each kill the sequence
// must load, and other files may remain only under names that PendingFile recognises as temporary.
TEST_F (StateProcessorTest, ASequenceSaveKilledHalfWayLeavesNoStrayFiles)
{
    const auto folder = st::getSequenceFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("Groove.xml");
    const auto saved = folder.getChildFile ("saved");
    std::mt19937 random (7);
    for (int kill = 0; kill < 40; ++kill)
    {
        // The signal of the previous child must go first, or the parent would kill the new one
        // before it had saved anything.
        saved.deleteFile();
        const pid_t child = vesmar::test::startChildTest ("StateProcessorTest.ChildSavesSequencesUntilKilled",
                                                          target.getFullPathName().toStdString());
        // A pid of 0 or -1 would make the kill below reach a whole group of processes, so the test
        // stops here if the start failed.
        ASSERT_GT (child, 0);
        // Waits up to 3000 times 5 ms, about 15 seconds, for the child's first save.
        for (int wait = 0; wait < 3000 && ! saved.exists(); ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ASSERT_TRUE (saved.exists()) << "the child saved nothing";
        // A delay of 0 to 4999 microseconds moves the kill to different points of the save. The
        // fixed seed repeats the same delays in each run, though the scheduler still shifts the
        // exact moment.
        std::this_thread::sleep_for (std::chrono::microseconds (random() % 5000));
        ::kill (child, SIGKILL);
        // The child has to be gone before the folder is listed, or it could still be changing it.
        vesmar::test::waitForChild (child);

        // No file but the sequence looks like a sequence, and it loads.
        for (const auto& name : namesIn (folder))
            EXPECT_TRUE (name == "Groove.xml" || name == "saved"
                         || granular::platform::PendingFile::isTemporaryName (name))
                << name;
        EXPECT_EQ (processor->loadSequenceFile (target), st::sequenceDone) << "kill " << kill;
    }
    // The next save sweeps what the killed ones left.
    ASSERT_EQ (processor->saveSequenceFile (target), st::sequenceDone);
    EXPECT_EQ (namesIn (folder), juce::StringArray ("Groove.xml", "saved"));
}
