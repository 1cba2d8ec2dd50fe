// A document the user loads that was cut short (a copy that stopped, a full
// disk, a crash while saving) is loaded whole or refused whole: the state file
// from Options > "Load a saved state...", a preset, a sequence, and the state
// block the standalone wrapper hands back at start. Refused means the box says
// why and no parameter, sample or marker moved.
#include "EditorTestSupport.h"
#include "engine/Track.h"
#include "processor/PluginProcessor.h"
#include "state/PresetFiles.h"
#include "state/SequenceFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// One place to cut, with the outcome the tests expect there. A cut that is not whole must be
// refused and leave everything as it was.
struct CutPoint
{
    std::string what;
    size_t at = 0; // bytes kept
    bool whole = false; // the cut only took bytes the document does not need
};

// Where a document can be cut: each place JUCE's reader treats differently.
// Places the document does not have (a child in a single element) are left out.
std::vector<CutPoint> cutPoints (const std::string& bytes, size_t textStart)
{
    // Positions below count from here, and add() puts textStart back. A state block has 8 bytes
    // before its XML, a preset or sequence file none.
    const std::string text = bytes.substr (textStart);
    std::vector<CutPoint> points;
    auto add = [&] (const char* what, size_t at, bool whole = false)
    {
        // A cut must keep at least one byte and drop at least one. A search that found nothing
        // gives npos, and npos + 1 wraps round to 0, so both are left out here.
        if (at != std::string::npos && at > 0 && at < text.size())
            points.push_back ({ what, textStart + at, whole });
    };
    const auto root = text.find ('<', text.find ("?>") == std::string::npos ? 0 : text.find ("?>") + 2);
    const auto rootEnd = text.find ('>', root);
    add ("in the declaration", 6);
    add ("in the root's name", root + 3);
    const auto firstValue = text.find ("=\"", root);
    add ("in the root's first value", firstValue + 3);
    // A closing quote with a space after it means that another attribute follows. If the first one
    // found lies beyond rootEnd it belongs to a child, and the cut is left out.
    const auto wholeAttribute = text.find ("\" ", firstValue + 2);
    if (wholeAttribute < rootEnd)
        add ("in the root's start tag, after a whole value", wholeAttribute + 1);
    add ("just before the root's start tag ends", rootEnd);
    const auto firstChild = text.find ('<', rootEnd);
    const auto lastEnd = text.rfind ("</");
    // Without a child, the next '<' either opens the root's own end tag, where firstChild equals
    // lastEnd, or is not there at all.
    if (firstChild != lastEnd && firstChild != std::string::npos)
    {
        add ("in the first child's start tag", text.find (' ', firstChild) + 1);
        add ("after the first child", text.find ('>', firstChild) + 1);
        add ("half-way", text.size() / 2);
        add ("in the last end tag", lastEnd + 4);
    }
    const auto last = text.find_last_of ('>');
    add ("just before the last '>'", last);
    // Only what follows the root goes, such as the zero that closes a state block, so the document
    // must still load. With nothing after the root, add() leaves the point out.
    add ("after the last '>'", last + 1, true);
    return points;
}

std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    EXPECT_TRUE (f.loadFileAsData (b));
    return std::string (static_cast<const char*> (b.getData()), b.getSize());
}

class EditorCutDocuments : public vesmar::test::EditorBoxTest
{
protected:
    void SetUp() override
    {
        EditorBoxTest::SetUp();
        // The file dialog is answered at once with whatever chosen holds at that moment, so a test
        // sets chosen before it picks the menu entry.
        editor->chooserOverride = [this] (const juce::String&, const juce::File&, const juce::String&, bool,
                                          std::function<void (const juce::File&)> done) { done (chosen); };
        // A sample has to be in place, or a refused load that dropped it could not be told from
        // one that kept it.
        editor->onLoadSampleChosen (writeWav ("loop.wav"));
        ASSERT_TRUE (boxes.empty());
    }

    // Half a second of a mono tone: 24000 samples at 48 kHz. The name must be a new one, as
    // FileOutputStream adds to the end of an existing file.
    juce::File writeWav (const juce::String& name)
    {
        auto f = file (name);
        juce::AudioBuffer<float> b (1, 24000);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (0.05 * i));
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the WAV header when it is destroyed, which
        // happens on return, before a caller opens the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), 48000.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    // Writes the first at bytes over any earlier copy of that name. at must lie from 1 to
    // bytes.size(): replaceWithData deletes the file when it is given no bytes.
    juce::File cutCopy (const std::string& bytes, size_t at, const juce::String& name)
    {
        auto f = file (name);
        EXPECT_TRUE (f.replaceWithData (bytes.data(), at));
        return f;
    }

    // Compared by address and not read through; an unchanged address stands for an untouched
    // sample.
    const void* trackSample() { return processor->getEngine().track (0).analysis.current(); }

    juce::File chosen;
};
} // namespace

TEST_F (EditorCutDocuments, ACutStateFileIsRefusedWholeAndChangesNothing)
{
    // 123 is what the state holds and 45 what is live, so the value afterwards tells which of the
    // two won.
    set ("grainSizeMs", 123.0f);
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const std::string saved (static_cast<const char*> (block.getData()), block.getSize());
    set ("grainSizeMs", 45.0f);
    auto kept = trackSample();

    auto points = cutPoints (saved, 8);
    points.push_back ({ "in the header", 6, false });
    points.push_back ({ "only the closing zero", saved.size() - 1, true });
    for (const auto& cut : points)
    {
        SCOPED_TRACE (cut.what);
        boxes.clear();
        // A whole cut leaves 123 behind, and the header cut comes after one, so each pass sets the
        // live value afresh.
        set ("grainSizeMs", 45.0f);
        chosen = cutCopy (saved, cut.at, "cut.state");
        editor->onOptionsMenuResult (3, true); // "Load a saved state..."
        if (cut.whole)
        {
            EXPECT_TRUE (boxes.empty());
            EXPECT_NEAR (get ("grainSizeMs"), 123.0f, 1.0e-3f);
            kept = trackSample(); // the state's own sample, loaded again
            continue;
        }
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].title, "Saved state");
        // Nine bytes are the header and one byte of text. The header cut at 6 is too short; the
        // cut in the declaration keeps 8 + 6 = 14 bytes and counts as cut short.
        EXPECT_EQ (boxes[0].message, juce::String ("\"cut.state\" is not a saved state of this program: ")
                                         + (cut.at < 9 ? "it is too short" : "it is cut short")
                                         + ". Nothing was changed.");
        EXPECT_NEAR (get ("grainSizeMs"), 45.0f, 1.0e-3f);
        EXPECT_EQ (trackSample(), kept);
    }
}

TEST_F (EditorCutDocuments, ACutStateBlockFromTheWrapperChangesNothing)
{
    set ("grainSizeMs", 123.0f);
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const std::string saved (static_cast<const char*> (block.getData()), block.getSize());
    set ("grainSizeMs", 45.0f);
    auto kept = trackSample();

    // The block as the wrapper holds it, and the same block with a header that
    // gives no more than is there (a block cut and its header mended).
    for (const bool mendedHeader : { false, true })
        for (const auto& cut : cutPoints (saved, 8))
        {
            SCOPED_TRACE (cut.what + (mendedHeader ? ", header mended" : ""));
            std::string bytes = saved.substr (0, cut.at);
            if (mendedHeader)
            {
                // Bytes 4 to 7 hold the text's length, little-endian. A cut at 14 gets 14 - 8 = 6.
                // The positions from cutPoints() are above 8 here, so the subtraction cannot wrap.
                const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (cut.at - 8));
                std::memcpy (bytes.data() + 4, &length, 4);
            }
            set ("grainSizeMs", 45.0f);
            processor->setStateInformation (bytes.data(), (int) bytes.size());
            EXPECT_NEAR (get ("grainSizeMs"), cut.whole ? 123.0f : 45.0f, 1.0e-3f);
            if (! cut.whole)
                EXPECT_EQ (trackSample(), kept);
            // A whole cut loads the sample again, and the pass with mended headers starts after
            // one, so the address to compare with is taken anew.
            kept = trackSample();
        }
}

TEST_F (EditorCutDocuments, ACutPresetIsRefusedWholeAndChangesNothing)
{
    set ("grainSizeMs", 111.0f);
    set ("grainSizeSpread", 0.7f);
    const auto saved = file ("Whole.xml");
    editor->onSavePresetChosen (saved);
    ASSERT_TRUE (boxes.empty()) << boxes[0].message;
    const auto text = bytesOf (saved);
    // The sample saved beside the preset, beside the cut copy too.
    ASSERT_TRUE (saved.withFileExtension (".wav").copyFileTo (file ("Cut.wav")));
    auto kept = trackSample();

    for (const auto& cut : cutPoints (text, 0))
    {
        SCOPED_TRACE (cut.what);
        boxes.clear();
        set ("grainSizeMs", 40.0f);
        set ("grainSizeSpread", 0.2f);
        editor->onLoadPresetChosen (cutCopy (text, cut.at, "Cut.xml"));
        if (cut.whole)
        {
            EXPECT_TRUE (boxes.empty());
            EXPECT_NEAR (get ("grainSizeMs"), 111.0f, 1.0e-3f);
            kept = trackSample();
            continue;
        }
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].title, "Preset");
        EXPECT_EQ (boxes[0].message, "\"Cut\" could not be read. Nothing was changed.");
        EXPECT_NEAR (get ("grainSizeMs"), 40.0f, 1.0e-3f);
        EXPECT_NEAR (get ("grainSizeSpread"), 0.2f, 1.0e-3f);
        EXPECT_EQ (trackSample(), kept);
    }
}

TEST_F (EditorCutDocuments, ACutSequenceIsRefusedWholeAndChangesNothing)
{
    processor->setTrackMarkers (0, { 0.2f, 0.6f });
    const auto saved = file ("Whole.xml");
    // The second argument picks the direction: true writes the file, false reads it.
    editor->onSequenceFileChosen (saved, true);
    ASSERT_TRUE (boxes.empty());
    const auto text = bytesOf (saved);
    ASSERT_NE (text.find ("markers="), std::string::npos);

    for (const auto& cut : cutPoints (text, 0))
    {
        SCOPED_TRACE (cut.what);
        boxes.clear();
        processor->setTrackMarkers (0, { 0.9f });
        editor->onSequenceFileChosen (cutCopy (text, cut.at, "cut.xml"), false);
        if (cut.whole)
        {
            EXPECT_TRUE (boxes.empty());
            EXPECT_EQ (processor->getTrackMarkers (0), (std::vector<float> { 0.2f, 0.6f }));
            continue;
        }
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].title, "Sequence");
        EXPECT_EQ (boxes[0].message, "Could not read \"cut.xml\".");
        EXPECT_EQ (processor->getTrackMarkers (0), (std::vector<float> { 0.9f }));
    }
}
