// A file the user picks that does not load says why, and changes nothing: a
// sample from File > Load Sample, the sample library or a drop ("Sample"), a
// state file from Options > "Load a saved state..." ("Saved state"). And the
// save choosers list the files a save would replace.
#include "EditorTestSupport.h"
#include "engine/Track.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// The base class supplies `editor`, `processor`, `file()` and `boxes`, the list from which the
// tests read the message boxes raised. This fixture adds builders for good and damaged audio files
// and a way to see which sample the first track holds.
class EditorFailedLoads : public vesmar::test::EditorBoxTest
{
protected:
    // A 16-bit mono WAV of a short sine at 48 kHz.
    juce::File writeWav (const juce::String& name, int frames)
    {
        auto f = file (name);
        // juce::FileOutputStream opens an existing file at its end, so without the delete a second
        // call with the same name would append to the earlier WAV.
        f.deleteFile();
        // The buffer keeps one sample even for `frames` 0, while the write below is skipped, which
        // leaves a WAV with a header and no audio. The sine advances 0.05 radians a sample, about
        // 126 samples a period or 382 Hz.
        juce::AudioBuffer<float> b (1, juce::jmax (1, frames));
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (0.05 * i));
        juce::WavAudioFormat wav;
        // The writer owns the stream. Both are destroyed when the function returns, which
        // completes the header and closes the file before a caller opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), 48000.0, 1, 16, {}, 0));
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_NE (writer, nullptr);
        if (frames > 0)
            writer->writeFromAudioSampleBuffer (b, 0, frames);
        return f;
    }

    // The same file with its bytes changed by `edit`.
    static void rewrite (const juce::File& f, const std::function<void (juce::MemoryBlock&)>& edit)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (f.loadFileAsData (bytes));
        edit (bytes);
        ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // Tests compare this pointer by address: the same address after a failed load means the track
    // still holds the object it had.
    const granular::core::SampleAnalysis* trackSample() { return processor->getEngine().track (0).analysis.current(); }
};
} // namespace

TEST_F (EditorFailedLoads, ASampleThatDoesNotLoadSaysWhyAndTheTrackKeepsItsSample)
{
    const auto good = writeWav ("good.wav", 48000);
    editor->onLoadSampleChosen (good);
    ASSERT_TRUE (boxes.empty());
    const auto* kept = trackSample();
    ASSERT_NE (kept, nullptr);

    const auto text = file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("no audio here"));
    // An audio extension on unreadable contents gets past the file type check that stops
    // notes.txt, and fails in the reader instead.
    const auto noise = file ("noise.wav");
    ASSERT_TRUE (noise.replaceWithText ("RIFF and nothing a WAV reader can use"));
    const auto cut = writeWav ("cut.wav", 48000);
    // 48,000 frames of 16-bit mono make 96,000 bytes of samples. After the cut the header still
    // claims that amount, with only about half of it there.
    rewrite (cut, [] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 2); });
    const auto slow = writeWav ("slow.wav", 48000);
    rewrite (slow,
             [] (juce::MemoryBlock& b)
             {
                 // The fmt chunk's sample rate and byte rate: 500 Hz, 16-bit mono.
                 auto* bytes = static_cast<juce::uint8*> (b.getData());
                 const juce::uint8 tag[] { 'f', 'm', 't', ' ' };
                 auto* end = bytes + b.getSize();
                 // The chunk is searched for because others may come before it. If the tag is
                 // missing, std::search returns `end`, `fmt` becomes the block's size and the
                 // ASSERT stops the edit. The last byte written below is fmt + 19.
                 const auto fmt = (size_t) (std::search (bytes, end, tag, tag + 4) - bytes);
                 ASSERT_LT (fmt + 20, b.getSize());
                 // Counted from the tag, 4 bytes of name, 4 of size, 2 of format and 2 of channel
                 // count put the sample rate at 12 and the byte rate at 16. The helper writes
                 // three bytes, so the fourth of each 32-bit field is cleared by hand. 500 frames
                 // of 2 bytes give the byte rate 1000.
                 juce::ByteOrder::littleEndian24BitToChars (500, bytes + fmt + 12);
                 bytes[fmt + 15] = 0;
                 juce::ByteOrder::littleEndian24BitToChars (1000, bytes + fmt + 16);
                 bytes[fmt + 19] = 0;
             });
    const auto empty = writeWav ("empty.wav", 0);

    // Each row ends in a different message, compared in full, so a change of wording has to be
    // made here too. gone.wav is named but not created.
    const struct
    {
        juce::File file;
        const char* message;
    } cases[] {
        { file ("gone.wav"), "\"gone.wav\" does not exist. Nothing was changed." },
        { text, "\"notes.txt\" is not a WAV, AIFF, FLAC, MP3 or Ogg file. Nothing was changed." },
        { noise, "\"noise.wav\" could not be read as audio. Nothing was changed." },
        { cut, "\"cut.wav\" is damaged: it holds less audio than its header says. Nothing was changed." },
        { slow, "\"slow.wav\" has a sample rate outside 1,000 to 768,000 Hz. Nothing was changed." },
        { empty, "\"empty.wav\" holds no audio. Nothing was changed." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        // Cleared for each file, so that a size of 1 means this pick raised exactly one box. The
        // ASSERT then guards the reads of boxes[0].
        boxes.clear();
        editor->onLoadSampleChosen (c.file);
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].title, "Sample");
        EXPECT_EQ (boxes[0].message, c.message);
        EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (trackSample(), kept);
        EXPECT_EQ (processor->trackSampleNames[0], "good.wav");
    }
}

// The boxes are not cleared here, so the counts run on: one after the library, two after the drop,
// still two after the cancelled chooser.
TEST_F (EditorFailedLoads, TheSampleLibraryAndADropSayWhyToo)
{
    const auto noise = file ("noise.wav");
    ASSERT_TRUE (noise.replaceWithText ("not audio"));
    editor->onSampleLibraryChosen (noise);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Sample");
    editor->onTrackFileDropped (2, noise.getFullPathName());
    ASSERT_EQ (boxes.size(), 2u);
    EXPECT_EQ (boxes[1].message, "\"noise.wav\" could not be read as audio. Nothing was changed.");
    EXPECT_EQ (processor->getEngine().track (2).analysis.current(), nullptr);
    editor->onLoadSampleChosen (juce::File()); // cancelled
    EXPECT_EQ (boxes.size(), 2u);
}

TEST_F (EditorFailedLoads, AStateFileThatDoesNotLoadSaysWhyAndNothingChanges)
{
    editor->onLoadSampleChosen (writeWav ("good.wav", 48000));
    // Saved with 123, then moved to 45: a refused file must leave 45, and the good file at the end
    // must bring 123 back.
    set ("grainSizeMs", 123.0f);
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    set ("grainSizeMs", 45.0f);
    const auto* kept = trackSample();

    // Builds the layout JUCE uses for XML stored as binary: a 4-byte magic number, a 4-byte
    // little-endian length, the UTF-8 text and a terminating zero. The length is a separate
    // argument so that a case can give a wrong one, as nolength.state does with 0.
    auto block = [] (const juce::String& text, int length)
    {
        juce::MemoryBlock b;
        const juce::uint32 magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356);
        const juce::int32 n = (juce::int32) juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
        b.append (&magic, 4);
        b.append (&n, 4);
        b.append (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        return b;
    };
    auto write = [this] (const juce::String& name, const juce::MemoryBlock& b)
    {
        auto f = file (name);
        EXPECT_TRUE (f.replaceWithData (b.getData(), b.getSize()));
        return f;
    };
    const auto folder = file ("states");
    ASSERT_TRUE (folder.createDirectory());
    // The later rows get further into the reader one by one. Four bytes are shorter than the
    // 8-byte header, and 23 bytes of notes are long enough but begin wrongly. Then come a length
    // of 0, text that does not parse, and XML with another root name.
    const struct
    {
        juce::File file;
        const char* message;
    } cases[] {
        { file ("gone.state"), "\"gone.state\" does not exist. Nothing was changed." },
        { folder, "\"states\" is a folder, not a file. Nothing was changed." },
        { write ("empty.state", juce::MemoryBlock (4, true)),
          "\"empty.state\" is not a saved state of this program: it is too short. Nothing was changed." },
        { write ("text.state", juce::MemoryBlock ("some notes, not a state", 23)),
          "\"text.state\" is not a saved state of this program: it does not start with a saved state's header. Nothing was changed." },
        { write ("nolength.state", block ("<PARAMETERS/>", 0)),
          "\"nolength.state\" is not a saved state of this program: its header gives no length. Nothing was changed." },
        { write ("broken.state", block ("<PARAMETERS <<", 14)),
          "\"broken.state\" is not a saved state of this program: its text is not an XML document this program can read. Nothing was changed." },
        { write ("other.state", block ("<VESMAR_SEQUENCE/>", 18)),
          "\"other.state\" is not a saved state of this program: it holds another kind of document. Nothing was changed." },
    };
    juce::String title;
    juce::File chosen;
    // Stands in for the file dialog and calls `done` at once, so the load is over when
    // onOptionsMenuResult returns. It captures by reference, which is why `chosen` must be set
    // before each menu call.
    editor->chooserOverride = [&] (const juce::String& t, const juce::File&, const juce::String&, bool,
                                   std::function<void (const juce::File&)> done)
    {
        title = t;
        done (chosen);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        boxes.clear();
        chosen = c.file;
        editor->onOptionsMenuResult (3, true); // "Load a saved state..."
        EXPECT_EQ (title, "Load a saved state");
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].title, "Saved state");
        EXPECT_EQ (boxes[0].message, c.message);
        EXPECT_NEAR (get ("grainSizeMs"), 45.0f, 1.0e-3f);
        EXPECT_EQ (trackSample(), kept);
    }

    boxes.clear();
    // The same route has to work with a valid file; otherwise the unchanged values above could
    // come from a menu item that loads nothing.
    chosen = write ("good.state", saved);
    editor->onOptionsMenuResult (3, true);
    EXPECT_TRUE (boxes.empty());
    EXPECT_NEAR (get ("grainSizeMs"), 123.0f, 1.0e-3f);
}

TEST_F (EditorFailedLoads, SaveChoosersListTheFilesASaveWouldReplace)
{
    const auto folder = file ("takes");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("take one.wav").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("x"));
    for (const bool save : { true, false })
    {
        SCOPED_TRACE (save);
        // As JUCE's own dialog builds its browser from the chooser's flags and patterns.
        const juce::WildcardFileFilter wavs ("*.wav", "*", {});
        juce::FileBrowserComponent browser (GranularSynthAudioProcessorEditor::chooserFlags (save),
                                            folder.getChildFile ("new take.wav"), &wavs, nullptr);
        // JUCE's browser accepts a file when its flags include selecting files and the filter
        // matches the name. The .wav therefore tests the flags, for saving as well as opening, and
        // the .txt shows that the pattern still filters.
        EXPECT_TRUE (browser.isFileSuitable (folder.getChildFile ("take one.wav")));
        EXPECT_FALSE (browser.isFileSuitable (folder.getChildFile ("notes.txt")));
    }
}
