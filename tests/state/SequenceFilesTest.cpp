#include "state/SequenceFiles.h"
#include "state/StateTestSupport.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"

namespace st = granular::state;
using vesmar::test::StateProcessorTest;

namespace
{
juce::String emptyGrid() { return "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0|" + juce::String::repeatedString ("0", 256); }

// Track 0 holds "loop.wav", one second with eight clear hits.
void giveTrackEightHits (GranularSynthAudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (1, 48000);
    buffer.clear();
    for (int hit = 0; hit < 8; ++hit)
        for (int i = 0; i < 600; ++i)
            buffer.setSample (0, hit * 6000 + 300 + i,
                              0.8f * std::exp (-0.01f * (float) i) * std::sin (0.3f * (float) i));
    ASSERT_TRUE (granular::analyseSample (processor.getEngine().track (0).analysis.state, buffer, 48000.0, true, 0.0));
    processor.trackSampleNames[0] = "loop.wav";
}

juce::File writeSequence (const juce::File& folder, const juce::String& name, const juce::String& body)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body);
    return file;
}
} // namespace

TEST (SequenceMarkerRemap, MovesMarkersOntoHitsMonotonically)
{
    struct Case
    {
        std::vector<float> markers, hits, expected;
    };
    const Case cases[] = {
        { { 0.1f, 0.5f, 0.9f }, { 0.12f, 0.48f }, { 0.12f, 0.48f, 0.9f } },
        { { 0.3f }, { 0.1f, 0.35f }, { 0.35f } },
        { { 0.5f }, { 0.25f, 0.75f }, { 0.25f } }, // equal costs: the lower hit
        { { 0.5f, 0.5f }, { 0.5f }, { 0.5f, 0.5f } }, // no strictly rising assignment
        { { 0.9f, 0.1f }, { 0.11f, 0.11f, 0.88f }, { 0.11f, 0.88f } }, // sorted, duplicate hits collapsed
        { {}, { 0.2f }, {} },
        { { 0.4f }, {}, { 0.4f } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (st::remapMarkersOntoHits (c.markers, c.hits), c.expected);
}

TEST (SequenceMessages, QuoteTheFileNameWithItsExtension)
{
    const juce::File file ("/tmp/x/Groove.xml");
    EXPECT_EQ (st::makeSequenceMessage (0, file), "");
    EXPECT_EQ (st::makeSequenceMessage (1, file), "Could not read \"Groove.xml\".");
    EXPECT_EQ (st::makeSequenceMessage (2, file), "\"Groove.xml\" is not a Vesmar sequence. Nothing was changed.");
    EXPECT_EQ (st::makeSequenceMessage (3, file), "Could not write \"Groove.xml\". Nothing was saved.");
    EXPECT_EQ (st::sequenceSaveTarget (juce::File ("/tmp/x/Groove")).getFileName(), "Groove.xml");
    EXPECT_EQ (st::sequenceSaveTarget (juce::File ("/tmp/x/Groove.txt")).getFileName(), "Groove.txt.xml");
    EXPECT_EQ (st::sequenceSaveTarget (juce::File ("/tmp/x/Groove.XML")).getFileName(), "Groove.XML");
}

TEST_F (StateProcessorTest, BadSequenceFilesLeaveTheTrackAlone)
{
    granular::TrackPattern pattern;
    pattern.hitLength[2][5] = 3;
    pattern.rowMute[3] = true;
    processor->setTrackPattern (0, pattern);
    processor->setTrackMarkers (0, { 0.1f, 0.2f, 0.3f, 0.4f });
    const auto before = save (*processor);

    const juce::String grid = " grid=\"" + emptyGrid() + "\"";
    const std::pair<juce::String, int> cases[] = {
        { "not xml at all", 1 },
        { "<OTHER version=\"1\"" + grid + "/>", 2 },
        { "<VESMAR_SEQUENCE version=\"0\"" + grid + "/>", 2 },
        { "<VESMAR_SEQUENCE" + grid + "/>", 2 },
        { "<VESMAR_SEQUENCE version=\"1\"/>", 2 },
        { "<VESMAR_SEQUENCE version=\"1\" markers=\"0.2,0.5x\"" + grid + "/>", 2 },
        { "<VESMAR_SEQUENCE version=\"1\" markers=\"1e40\"" + grid + "/>", 2 },
        { "<VESMAR_SEQUENCE version=\"1\" grid=\"0,0|000\"/>", 2 },
    };
    for (const auto& [body, code] : cases)
    {
        EXPECT_EQ (processor->loadSequenceFile (writeSequence (root, "bad.xml", body)), code) << body;
        EXPECT_EQ (save (*processor), before) << body;
    }
    EXPECT_EQ (processor->loadSequenceFile (root.getChildFile ("missing.xml")), 1);
    EXPECT_EQ (processor->loadSequenceFile (juce::File()), 0);
    EXPECT_EQ (save (*processor), before);
}

TEST_F (StateProcessorTest, ASequenceFileSetsThePatternAndMarkers)
{
    granular::TrackPattern pattern;
    pattern.rowMute[10] = true;
    pattern.rowSolo[1] = true;
    processor->setTrackPattern (0, pattern);

    // Lower-case root; no markers: none, and every row loses its mute and solo.
    const juce::String grid = emptyGrid() + "|0.3:1,2,3,1,4,5,6,7|M0000000000100000S0100000000000000";
    EXPECT_EQ (processor->loadSequenceFile (
                   writeSequence (root, "a.xml", "<vesmar_sequence version=\"2\" grid=\"" + grid + "\"/>")),
               0);
    EXPECT_TRUE (processor->getTrackMarkers (0).empty());
    EXPECT_EQ (processor->getTrackPattern (0).levelLock[0][3], 1);
    EXPECT_FALSE (processor->getTrackPattern (0).rowMute[10]);
    EXPECT_FALSE (processor->getTrackPattern (0).rowSolo[1]);

    // Without a sample the markers are used as read, clamped.
    EXPECT_EQ (
        processor->loadSequenceFile (writeSequence (
            root, "b.xml", "<VESMAR_SEQUENCE version=\"1\" markers=\" 0.25 ,,2.5,-1\" grid=\"" + emptyGrid() + "\"/>")),
        0);
    EXPECT_EQ (processor->getTrackMarkers (0), (std::vector<float> { 0.0f, 0.25f, 1.0f }));

    // Twenty markers: the sixteen lowest are kept.
    juce::StringArray many;
    for (int i = 0; i < 20; ++i)
        many.add (juce::String (0.04f * (float) (19 - i)));
    EXPECT_EQ (processor->loadSequenceFile (writeSequence (root, "c.xml",
                                                           "<VESMAR_SEQUENCE version=\"1\" markers=\""
                                                               + many.joinIntoString (",") + "\" grid=\"" + emptyGrid()
                                                               + "\"/>")),
               0);
    EXPECT_EQ (processor->getTrackMarkers (0).size(), 16u);
    EXPECT_FLOAT_EQ (processor->getTrackMarkers (0).back(), 0.6f);
}

TEST_F (StateProcessorTest, SavedSequencesReloadAsWrittenOnTheSameSampleAndRemapOnAnother)
{
    // A sample with clear hits, so the track has hits to re-map onto.
    giveTrackEightHits (*processor);

    granular::TrackPattern pattern;
    pattern.hitLength[0][0] = 4;
    pattern.pitchLock[1][2] = -5;
    pattern.sizeLock[1][2] = 300;
    pattern.rowMode[4] = 3;
    processor->setTrackPattern (0, pattern);
    const std::vector<float> markers { 0.013f, 1.0f / 3.0f, 0.77f };
    processor->setTrackMarkers (0, markers);

    EXPECT_EQ (processor->saveSequenceFile (root.getChildFile ("Groove.txt")), 0);
    const auto file = root.getChildFile ("Groove.txt.xml");
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("sampleFrames"), 48000);
    EXPECT_EQ (xml->getStringAttribute ("sampleName"), "loop.wav");

    processor->setTrackPattern (0, {});
    processor->setTrackMarkers (0, {});
    ASSERT_EQ (processor->loadSequenceFile (file), 0);
    EXPECT_EQ (std::memcmp (&processor->getTrackPattern (0), &pattern, sizeof (pattern)), 0);
    EXPECT_EQ (processor->getTrackMarkers (0), markers);

    // Made on another sample: the markers move onto this one's hits.
    processor->trackSampleNames[0] = "other.wav";
    ASSERT_EQ (processor->loadSequenceFile (file), 0);
    const auto hits = processor->getSampleHitPositions (0, 0.0f, 1.0f);
    ASSERT_FALSE (hits.empty());
    EXPECT_EQ (processor->getTrackMarkers (0), st::remapMarkersOntoHits (markers, hits));
    EXPECT_NE (processor->getTrackMarkers (0), markers);
}

// A file made on another sample moves all its markers onto this sample's
// hits, the ones above the sixteen a track keeps as well: they can push the
// kept ones (two markers at one place cannot both take the hit above them).
TEST_F (StateProcessorTest, EveryMarkerOfAFileTakesPartInTheMatching)
{
    giveTrackEightHits (*processor);
    const auto hits = processor->getSampleHitPositions (0, 0.0f, 1.0f);
    ASSERT_EQ (hits.size(), 8u);

    // Fifteen markers below the hits, then two at one place just under the last hit.
    std::vector<float> markers;
    for (int i = 1; i <= 15; ++i)
        markers.push_back (0.0001f * (float) i);
    const float twice = hits.back() - 0.001f;
    markers.push_back (twice);
    markers.push_back (twice);
    juce::StringArray texts;
    for (float v : markers)
        texts.add (st::formatFloat (v));
    const auto file = writeSequence (root, "Made elsewhere.xml",
                                     "<VESMAR_SEQUENCE version=\"1\" sampleName=\"other.wav\" sampleFrames=\"44100\""
                                     " markers=\""
                                         + texts.joinIntoString (",") + "\" grid=\"" + emptyGrid() + "\"/>");
    ASSERT_EQ (processor->loadSequenceFile (file), 0);

    auto all = st::remapMarkersOntoHits (markers, hits);
    all.resize (16);
    const auto sixteen = st::remapMarkersOntoHits ({ markers.begin(), markers.begin() + 16 }, hits);
    ASSERT_NE (all, sixteen) << "the case does not tell the two apart";
    EXPECT_EQ (processor->getTrackMarkers (0), all);
}

// The matching's work grows with the square of the hits: the markers it takes
// are cut to the work of sixteen on the most hits a sample gives, never below
// sixteen, and a flood of markers is cut to its lowest.
TEST (SequenceMarkerRemap, TakesAsManyMarkersAsItsWorkAllows)
{
    EXPECT_EQ (st::maxMarkersMatched (3000), 16u);
    EXPECT_EQ (st::maxMarkersMatched (100000), 16u);
    EXPECT_EQ (st::maxMarkersMatched (1000), 143u);
    EXPECT_EQ (st::maxMarkersMatched (100), 10381u);
    EXPECT_EQ (st::maxMarkersMatched (0), 1u << 20);

    // Three million at one place: no rising assignment, so the lowest are kept as they are.
    std::vector<float> flood (3000000, 0.9f);
    flood[12345] = 0.1f;
    const auto result = st::remapMarkersOntoHits (flood, { 0.12f });
    ASSERT_EQ (result.size(), st::maxMarkersMatched (1));
    EXPECT_EQ (result[0], 0.1f);
    EXPECT_EQ (result.back(), 0.9f);
}

// A sequence loaded and saved again is the same file, byte for byte.
TEST_F (StateProcessorTest, ASequenceLoadedAndSavedAgainIsTheSameFileByteForByte)
{
    granular::TrackPattern pattern;
    pattern.hitLength[0][0] = 4;
    pattern.pitchLock[1][2] = -5;
    pattern.rowMode[4] = 3;
    processor->setTrackPattern (0, pattern);
    processor->setTrackMarkers (0, { 0.013f, 1.0f / 3.0f, 0.77f });

    const auto first = root.getChildFile ("First.xml"), second = root.getChildFile ("Second.xml");
    ASSERT_EQ (processor->saveSequenceFile (first), 0);
    processor->setTrackPattern (0, {});
    processor->setTrackMarkers (0, {});
    ASSERT_EQ (processor->loadSequenceFile (first), 0);
    ASSERT_EQ (processor->saveSequenceFile (second), 0);

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a) && second.loadFileAsData (b));
    EXPECT_TRUE (a == b) << first.loadFileAsString() << "\n" << second.loadFileAsString();
}

TEST_F (StateProcessorTest, AFailedSequenceSaveReportsAndLeavesNoFile)
{
    EXPECT_EQ (processor->saveSequenceFile (root.getChildFile ("none").getChildFile ("G.xml")), 3);
    EXPECT_EQ (root.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0);
}
