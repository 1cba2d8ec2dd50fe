/*
 * Saves a processor's whole state to a memory block, restores it into the same or a fresh
 * processor and compares what comes back. Most tests take the saved block apart as XML, change or
 * remove something, pack it again and check which values are kept, defaulted, clamped or cleared.
 * Others feed in broken, huge or randomly mutated blocks and expect the processor to stay usable.
 * The last two run audio blocks after the restore, because restored harmony data and
 * instrument-wide values reach the audio side only when a block is processed.
 */
#include "state/StateTestSupport.h"

#include "engine/Track.h"
#include "state/SceneCellCodec.h"
#include "state/StateDocument.h"

#include <chrono>
#include <map>
#include <cmath>

namespace st = granular::state;
using vesmar::test::StateProcessorTest;

namespace
{
// Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ here, and a NaN equals
// itself when its bits match.
std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, 4);
    return b;
}

// A parameter holds its value scaled to 0 to 1, and this converts it back to the parameter's own
// unit. The id must exist, since the pointer is used unchecked.
float plainValue (GranularSynthAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// Builds the block by hand in the layout of a saved state: a four-byte mark, a length, the text
// and a zero byte. The length is passed separately so that a test can state a wrong one.
juce::MemoryBlock rawBlock (const juce::String& text, int lengthField)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // Written in little-endian order, this number becomes the four characters "VC2!".
    out.writeInt (0x21324356);
    out.writeInt (lengthField);
    out << text;
    out.writeByte (0);
    return block;
}
} // namespace

// A second processor is restored from the first one's block and saved again. The two documents are
// compared first, then the live values, patterns, scene cells and tuning, so that an error which
// both documents share can still be found in the processor.
TEST_F (StateProcessorTest, EverythingRoundTripsBitEqual)
{
    fillEverything (*processor);
    const auto first = save (*processor);

    auto restored = makeProcessor();
    restore (*restored, first);
    const auto second = save (*restored);
    {
        const auto a = xmlOf (first), b = xmlOf (second);
        for (int i = 0; i < a->getNumAttributes(); ++i)
            EXPECT_EQ (a->getAttributeValue (i), b->getStringAttribute (a->getAttributeName (i)))
                << a->getAttributeName (i);
        // The loop above walks only the first document's attributes; equal counts rule out extra
        // ones in the second.
        EXPECT_EQ (a->getNumAttributes(), b->getNumAttributes());
        // Attribute and child order are free; every child must have its twin.
        ASSERT_EQ (a->getNumChildElements(), b->getNumChildElements());
        // The key joins the id of a parameter element with the trackSlot of a track's set. An
        // element that lacks one of them adds an empty string, so the keys look like "position" or
        // "2".
        std::map<juce::String, juce::String> childrenA, childrenB;
        for (auto* child : a->getChildIterator())
            childrenA[child->getStringAttribute ("id") + child->getStringAttribute ("trackSlot")] = child->toString();
        for (auto* child : b->getChildIterator())
            childrenB[child->getStringAttribute ("id") + child->getStringAttribute ("trackSlot")] = child->toString();
        EXPECT_TRUE (childrenA == childrenB);
    }

    for (auto* item : processor->getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (item);
        const auto id = parameter->getParameterID();
        // sourceMode is the one exception to the round trip: a restore sets it to 0 whatever was
        // saved.
        const float expected = id == "sourceMode" ? 0.0f : plainValue (*processor, id);
        EXPECT_EQ (bitsOf (plainValue (*restored, id)), bitsOf (expected)) << id;
        for (int t = 1; t < 4; ++t)
        {
            // The fallback of -1234 makes a value that is missing on one side stand out as a
            // difference.
            const float stored = processor->getTrackParameterValue (t, id, -1234.0f);
            const float back = restored->getTrackParameterValue (t, id, -1234.0f);
            EXPECT_EQ (bitsOf (back), bitsOf (id == "sourceMode" ? 0.0f : stored)) << t << " " << id;
        }
    }
    for (int t = 0; t < 4; ++t)
    {
        for (int f = 0; f < st::numPatternFields; ++f)
            EXPECT_EQ (restored->encodeTrackPattern (t, f), processor->encodeTrackPattern (t, f)) << t << " " << f;
        for (int c = 0; c < 4; ++c)
        {
            const auto& a = processor->sceneCells[(size_t) t][(size_t) c];
            const auto& b = restored->sceneCells[(size_t) t][(size_t) c];
            EXPECT_EQ (a.stored, b.stored);
            for (size_t i = 0; i < a.values.size(); ++i)
                EXPECT_EQ (bitsOf (a.values[i]), bitsOf (b.values[i]))
                    << t << " " << c << " " << granular::params::sceneRows[i]->id;
            EXPECT_EQ (a.hasRouteCells, b.hasRouteCells);
            // Route amounts are compared only for cells that hold them, as the flag decides
            // whether they count.
            if (a.hasRouteCells)
                for (size_t r = 0; r < a.routeAmounts.size(); ++r)
                    EXPECT_EQ (bitsOf (a.routeAmounts[r]), bitsOf (b.routeAmounts[r]))
                        << t << " " << c << " route " << r << " " << a.routeAmounts[r] << " " << b.routeAmounts[r];
        }
        EXPECT_EQ (restored->trackSamplePaths[(size_t) t], processor->trackSamplePaths[(size_t) t]);
        EXPECT_EQ (restored->trackSampleNames[(size_t) t], "loop.wav");
    }
    EXPECT_EQ (restored->tuningFileName, "seven.scl");
    ASSERT_NE (restored->fileTuning.load(), nullptr);
    EXPECT_EQ (restored->fileTuning.load()->noteCount, 7);
    // The busy flag has to be down again when the restore returns.
    EXPECT_FALSE (restored->parametersBusy.load());
}

// Scene keys carry their track number in the current form, as in track3SceneDStored. The form
// without a track, sceneAStored, is read from old documents but no longer written.
TEST_F (StateProcessorTest, AWrittenDocumentCarriesTheCurrentVersionAndNoLegacyKeys)
{
    const auto xml = xmlOf (save (*processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMETERS"));
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 6);
    EXPECT_FALSE (xml->hasAttribute ("sceneAStored"));
    EXPECT_TRUE (xml->hasAttribute ("track3SceneDStored"));
    EXPECT_TRUE (xml->hasAttribute ("track0Melody"));
    EXPECT_EQ (xml->getStringAttribute ("midiCcMappings"), "");
}

// Each block here must be refused as a whole. The same processor takes them one after another, so
// a value changed by any of them would show in the comparison after it.
TEST_F (StateProcessorTest, UnusableBlocksChangeNothing)
{
    fillEverything (*processor);
    const auto before = save (*processor);
    const auto text = xmlOf (before)->toString (juce::XmlElement::TextFormat().singleLine());
    // The list runs from broken framing to broken content: no data, a header without its text, a
    // zero and a negative length, a wrong mark, half a document, a foreign root element, plain
    // text, unclosed nesting and invalid UTF-8.
    const juce::MemoryBlock blocks[] = {
        {},
        juce::MemoryBlock ("VC2!\x05\0\0\0", 8),
        rawBlock (text, 0),
        rawBlock (text, -5),
        [&]
        {
            // Works on a copy, because the untouched block is still needed for the comparison
            // below.
            auto b = before;
            static_cast<char*> (b.getData())[0] = 'X';
            return b;
        }(),
        rawBlock (text.substring (0, text.length() / 2), text.length() / 2),
        rawBlock ("<?xml version=\"1.0\"?><PRESET a=\"1\"/>", 37),
        rawBlock ("not xml at all", 14),
        rawBlock (juce::String::repeatedString ("<a>", 5000), 15000),
        // Not UTF-8: a pattern string with a stray continuation byte.
        []
        {
            // The lone byte 0x80 cannot start a UTF-8 character. The document is built as raw
            // bytes because rawBlock takes a juce::String, which is meant to hold valid text.
            const std::string doc =
                "<PARAMETERS activeTrackIndex=\"1\" track0Via=\"1:\x80" + std::string (200000, '3') + "\"/>";
            juce::MemoryBlock b ("VC2!", 4);
            const auto n = (std::uint32_t) doc.size();
            b.append (&n, 4);
            // One byte more than the size also copies the string's closing zero, as in a real
            // block.
            b.append (doc.data(), doc.size() + 1);
            return b;
        }(),
    };
    for (const auto& block : blocks)
    {
        processor->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (xmlOf (save (*processor))->toString(), xmlOf (before)->toString());
        EXPECT_FALSE (processor->parametersBusy.load());
    }
    // A null pointer must be turned away even when the size claims 100 bytes.
    processor->setStateInformation (nullptr, 100);
}

// A bad value costs only itself. Text that is not a finite number gives the default, a number out
// of range is clamped, and the good value beside them still loads.
TEST_F (StateProcessorTest, BadValuesDefaultOrClampAndTheRestLoads)
{
    auto xml = xmlOf (save (*processor));
    // The root name in small letters must be accepted too, or none of the values below would
    // arrive.
    xml->setTagName ("parameters");
    for (auto* param : xml->getChildIterator())
    {
        const auto id = param->getStringAttribute ("id");
        // Three ways to be no usable number: "nan", "1e999", which overflows to infinity, and
        // "12abc", which has letters after its digits.
        if (id == "grainSizeMs")
            param->setAttribute ("value", "nan");
        else if (id == "densityHz")
            param->setAttribute ("value", "1e999");
        else if (id == "pitchSemitones")
            param->setAttribute ("value", "12abc");
        else if (id == "position")
            param->setAttribute ("value", 5000.0);
        else if (id == "panSpread")
            param->setAttribute ("value", 0.75);
    }
    xml->createNewChildElement ("UNKNOWN")->setAttribute ("x", 1);
    // There are tracks 0 to 3, so 7 is clamped to 3, for the audio side's copy of the index as
    // well.
    xml->setAttribute ("activeTrackIndex", 7);
    // The element's name does not matter; its trackSlot marks it as a track's set. Slot -1 is
    // clamped to 0, so the infinite grain size inside it ends up as the default on track 0.
    auto* set = xml->createNewChildElement ("ANYTHING");
    set->setAttribute ("trackSlot", -1);
    auto* p = set->createNewChildElement ("PARAM");
    p->setAttribute ("id", "grainSizeMs");
    p->setAttribute ("value", "inf");
    restore (*processor, blockOf (*xml));

    auto* size = processor->getValueTreeState().getParameter ("grainSizeMs");
    EXPECT_EQ (size->getValue(), size->getDefaultValue());
    auto* density = processor->getValueTreeState().getParameter ("densityHz");
    EXPECT_EQ (density->getValue(), density->getDefaultValue());
    auto* pitch = processor->getValueTreeState().getParameter ("pitchSemitones");
    EXPECT_EQ (pitch->getValue(), pitch->getDefaultValue());
    EXPECT_EQ (processor->getValueTreeState().getParameter ("position")->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (plainValue (*processor, "panSpread"), 0.75f);
    EXPECT_EQ (processor->activeTrack.load(), 3);
    EXPECT_EQ (processor->audioActiveTrack.load(), 3);
    ASSERT_TRUE (processor->trackParameterTrees[0].isValid());
    EXPECT_EQ (processor->getTrackParameterValue (0, "grainSizeMs", -1.0f),
               size->convertFrom0to1 (size->getDefaultValue()));
}

// Long lists, many attributes and many children go into one document, to catch work that grows
// with the square of the input. A very deep document follows.
TEST_F (StateProcessorTest, HugeListsAndDeepNestingFinishQuickly)
{
    auto xml = xmlOf (save (*processor));
    std::string markers;
    for (int i = 0; i < 100000; ++i)
        markers += std::to_string ((i % 1000) * 0.001) + ",";
    xml->setAttribute ("track0Markers", juce::String (markers));
    std::string mappings;
    for (int i = 0; i < 50000; ++i)
        mappings += "5:grainSizeMs;";
    xml->setAttribute ("midiCcMappings", juce::String (mappings));
    // A document without a version is read with the old window shape numbers, so the attributes
    // ending in WindowShape added below are candidates for that conversion.
    xml->removeAttribute ("stateVersion");
    // The header is left out because the flood goes in at the first space. That has to be the one
    // after the root's name, not the one inside an XML declaration.
    auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    std::string flood;
    for (int i = 0; i < 3000; ++i)
        flood += " x" + std::to_string (i) + "WindowShape=\"3\"";
    text.insert (text.find (' '), flood);
    std::string children;
    // Adds 120000 small elements and, in every third round, a track set: 140000 in all. The slots
    // run 0, 3, 2, 1 and repeat, so each track is replaced again and again.
    for (int i = 0; i < 60000; ++i)
    {
        children += "<PARAM id=\"grainSizeMs\" value=\"3\"/><JUNK a=\"1\"/>";
        if (i % 3 == 0)
            children += "<SET trackSlot=\"" + std::to_string (i % 4) + "\"/>";
    }
    text.insert (text.rfind ("</PARAMETERS>"), children);

    // Only the restore is timed. The 20 seconds leave room for slow machines and still catch
    // quadratic growth.
    const auto start = std::chrono::steady_clock::now();
    restore (*processor, rawBlock (juce::String (text), (int) text.size()));
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 20.0);
    EXPECT_TRUE (processor->getTrackMarkers (0).empty()); // no sample on track 0
    EXPECT_EQ (processor->getMidiLearnSlot (5).targetId, "grainSizeMs");

    // 200000 elements opened and not closed would exhaust the stack of a parser that recurses
    // without a limit. Coming back from the restore is the whole check.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<PARAMETERS>";
    restore (*processor, rawBlock (juce::String (deep), (int) deep.size()));
}

// With no version and no track numbers in its scene keys, the document describes a single track,
// and its scenes go to track 0.
TEST_F (StateProcessorTest, LegacySingleTrackDocument)
{
    juce::XmlElement xml ("PARAMETERS");
    xml.setAttribute ("sceneAStored", 1);
    xml.setAttribute ("sceneAPosition", 0.25);
    xml.setAttribute ("sceneBStored", 1);
    xml.setAttribute ("sceneBWindowShape", 6); // old numbering: decay
    xml.setAttribute ("track0SceneCStored", 1);
    // Starting on track 2 shows that the restore itself goes back to track 0 when the document
    // names no active track.
    processor->activeTrack.store (2);
    restore (*processor, blockOf (xml));
    EXPECT_EQ (processor->activeTrack.load(), 0);
    EXPECT_TRUE (processor->sceneCells[0][0].stored);
    EXPECT_EQ (processor->sceneCells[0][0].values[granular::params::sceneIndex ("position")], 0.25f);
    // The old number 6 and the current number 3 stand for the same window shape, so the value has
    // to be converted on the way in.
    EXPECT_EQ (processor->sceneCells[0][1].values[granular::params::sceneIndex ("windowShape")], 3);
    EXPECT_TRUE (processor->sceneCells[0][2].stored); // read under its own key as well
    EXPECT_FALSE (processor->sceneCells[1][0].stored);
}

// A scene stored without some of its values (written by an older version or
// by hand) takes them from the empty scene, over whatever the cell held.
TEST_F (StateProcessorTest, AStoredSceneWithoutItsValuesLoadsTheEmptyScenesValues)
{
    // Fills the cells with other values first; otherwise defaults that were already there could
    // pass for loaded ones.
    fillEverything (*processor);
    juce::XmlElement xml ("PARAMETERS");
    xml.setAttribute ("stateVersion", 6);
    xml.setAttribute ("track2SceneBStored", 1);
    xml.setAttribute ("track2SceneBGrainSizeMs", 345.0);
    restore (*processor, blockOf (xml));

    const auto& cell = processor->sceneCells[2][1];
    EXPECT_TRUE (cell.stored);
    // The document holds no route amounts for this scene, so the cell must drop the ones it had.
    EXPECT_FALSE (cell.hasRouteCells);
    for (size_t i = 0; i < cell.values.size(); ++i)
    {
        const auto& row = *granular::params::sceneRows[i];
        // Only grainSizeMs was given, so it alone reads 345; the other rows show their scene
        // default. The string_view compares the text of the id and not its address.
        EXPECT_EQ (cell.values[i], std::string_view (row.id) == "grainSizeMs" ? 345.0f : row.sceneDefault) << row.id;
    }
}

// A missing key means different things by field: the random loop and the via pattern keep what the
// processor holds, while the sequence is cleared. Restoring into the same filled processor makes
// the difference visible.
TEST_F (StateProcessorTest, AbsentKeysKeepOrClearByField)
{
    fillEverything (*processor);
    auto xml = xmlOf (save (*processor));
    xml->removeAttribute ("track1RandomLoop");
    xml->removeAttribute ("track1Sequence");
    xml->removeAttribute ("track1Via");
    const auto loopBefore = processor->encodeTrackPattern (1, st::randomLoopField);
    const auto viaBefore = processor->encodeTrackPattern (1, st::viaField);
    restore (*processor, blockOf (*xml));
    EXPECT_EQ (processor->encodeTrackPattern (1, st::randomLoopField), loopBefore);
    EXPECT_EQ (processor->encodeTrackPattern (1, st::viaField), viaBefore);
    EXPECT_EQ (processor->getTrackPattern (1).hitLength[1][3], 0);
}

// Two rules of a restore: sourceMode goes back to 0 on the live parameters and the other tracks,
// and an old bpm value fills in for a missing globalBpm.
TEST_F (StateProcessorTest, RestoredTracksTakeNoLiveInputAndLegacyTempoIsCarried)
{
    for (int t = 1; t < 4; ++t)
        processor->setTrackParameterValue (t, "sourceMode", 1.0f);
    setLive ("sourceMode", 1.0f);
    setLive ("globalSyncEnabled", 1.0f);
    setLive ("bpm", 97.0f);
    auto xml = xmlOf (save (*processor));
    // The copy is taken before globalBpm is removed, so the second restore has both tempo values.
    auto copyWithBpm = std::make_unique<juce::XmlElement> (*xml);
    for (auto* param : xml->getChildIterator())
        if (param->getStringAttribute ("id") == "globalBpm")
        {
            // Removing the element invalidates the iteration, so the loop has to end right here.
            xml->removeChildElement (param, true);
            break;
        }
    restore (*processor, blockOf (*xml));
    EXPECT_EQ (plainValue (*processor, "sourceMode"), 0.0f);
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ (processor->getTrackParameterValue (t, "sourceMode", -1.0f), 0.0f);
    // Without globalBpm the tempo comes from bpm, 97. In the second restore globalBpm is present
    // with 133 and wins over the same bpm.
    EXPECT_EQ (plainValue (*processor, "globalBpm"), 97.0f);

    for (auto* param : copyWithBpm->getChildIterator())
        if (param->getStringAttribute ("id") == "globalBpm")
            param->setAttribute ("value", 133.0);
    restore (*processor, blockOf (*copyWithBpm));
    EXPECT_EQ (plainValue (*processor, "globalBpm"), 133.0f);
}

// The list is read token by token, and a bad token is skipped without losing the ones after it.
TEST_F (StateProcessorTest, MidiMappingsSkipMalformedTokens)
{
    auto xml = xmlOf (save (*processor));
    // Bad here are controller 200, above MIDI's highest of 127, an unknown parameter, an empty
    // controller and an empty target. Controller 12 appears twice, and the later entry wins.
    xml->setAttribute ("midiCcMappings", "5:@trackVol2;200:grainSizeMs;7:@lastTouched;9:noSuchParameter;:densityHz;11:;"
                                         "12:grainSizeMs;12:densityHz");
    restore (*processor, blockOf (*xml));
    EXPECT_EQ (processor->getMidiLearnSlot (5).kind.load(), 3);
    EXPECT_EQ (processor->getMidiLearnSlot (7).kind.load(), 100);
    EXPECT_TRUE (processor->getMidiLearnSlot (9).targetId.isEmpty());
    EXPECT_TRUE (processor->getMidiLearnSlot (11).targetId.isEmpty());
    EXPECT_EQ (processor->getMidiLearnSlot (12).targetId, "densityHz");
    EXPECT_EQ (processor->getMidiLearnSlot (12).parameter.load(),
               processor->getValueTreeState().getParameter ("densityHz"));
    // Writing the list back gives just the three mappings that were accepted, by rising controller
    // number.
    EXPECT_EQ (xmlOf (save (*processor))->getStringAttribute ("midiCcMappings"),
               "5:@trackVol2;7:@lastTouched;12:densityHz");
}

// When the sample is gone, what depends on its audio goes too: name, markers, style hits and
// analysis. The path stays and is saved again, so the reference is not lost.
TEST_F (StateProcessorTest, AMissingSampleKeepsItsPathButNoMarkers)
{
    fillEverything (*processor);
    const auto block = save (*processor);
    // The file is deleted after the save, so the block still refers to it.
    root.getChildFile ("loop.wav").deleteFile();
    restore (*processor, block);
    EXPECT_EQ (processor->trackSamplePaths[1], root.getChildFile ("loop.wav").getFullPathName());
    EXPECT_TRUE (processor->trackSampleNames[1].isEmpty());
    EXPECT_TRUE (processor->getTrackMarkers (1).empty());
    EXPECT_EQ (processor->getTrackStyleHits (1)[0], -1.0f);
    EXPECT_EQ (processor->getEngine().track (1).analysis.current(), nullptr);
    EXPECT_EQ (xmlOf (save (*processor))->getStringAttribute ("track1LoadedSamplePath"),
               root.getChildFile ("loop.wav").getFullPathName());
}

// Tuning text that is too long is ignored and the present tuning stays, while an empty text
// removes the tuning. The two cases must not be confused.
TEST_F (StateProcessorTest, ATuningTextOverTheCapLeavesTheTuningAlone)
{
    fillEverything (*processor);
    auto xml = xmlOf (save (*processor));
    xml->setAttribute ("tuningFileText", juce::String (scalaText) + juce::String::repeatedString ("!", 2100000));
    const auto* before = processor->fileTuning.load();
    restore (*processor, blockOf (*xml));
    // Comparing pointers shows that the table was not even replaced by an equal one.
    EXPECT_EQ (processor->fileTuning.load(), before);
    EXPECT_EQ (processor->tuningFileName, "seven.scl");

    xml->setAttribute ("tuningFileText", "");
    restore (*processor, blockOf (*xml));
    EXPECT_EQ (processor->fileTuning.load(), nullptr);
    EXPECT_TRUE (processor->tuningFileName.isEmpty());
}

// The last argument decides whether loading also switches the tuning mode: false leaves it at 0,
// true sets it to 2.
TEST_F (StateProcessorTest, TuningTextLoading)
{
    juce::String error;
    EXPECT_TRUE (processor->loadTuningText ("seven.scl", scalaText, error, false));
    EXPECT_EQ (plainValue (*processor, "tuningMode"), 0.0f);
    const auto* first = processor->fileTuning.load();
    // The extension alone refuses this file, as the same text loaded under .scl. After the refusal
    // both the table and the name are the earlier ones.
    EXPECT_FALSE (processor->loadTuningText ("seven.txt", scalaText, error, true));
    EXPECT_EQ (error, "not a .scl, .ascl or .tun file");
    EXPECT_EQ (processor->fileTuning.load(), first);
    EXPECT_EQ (processor->tuningFileName, "seven.scl");
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE (processor->loadTuningText ("seven.scl", scalaText, error, true));
    // One load above and nine in the loop make ten blocks; the refused file added none. Replaced
    // tables stay in the list, so a pointer taken earlier remains valid, and the newest is the one
    // in use.
    EXPECT_EQ (processor->fileTuningBlocks.size(), 10u);
    EXPECT_EQ (processor->fileTuning.load(), processor->fileTuningBlocks.back().get());
    EXPECT_EQ (plainValue (*processor, "tuningMode"), 2.0f);
}

// Mutated saved states: byte flips, cuts, copied and inserted spans. Nothing may
// crash, and the processor must still save and restore afterwards.
TEST_F (StateProcessorTest, MutatedStatesNeverCrash)
{
    fillEverything (*processor);
    const auto original = save (*processor);
    const auto text = xmlOf (original)->toString (juce::XmlElement::TextFormat().singleLine());
    // Pieces that matter to the XML parser or to the parsers of the values: numbers that are not
    // finite or too long, markup characters, the separators of the pattern texts, a second
    // sequence attribute and bytes that are not UTF-8.
    const char* fragments[] = { "nan",
                                "-1e999",
                                "<X trackSlot=\"2\"/>",
                                "\"",
                                "<",
                                ">",
                                "|",
                                ";",
                                ",",
                                ":",
                                "99999999999999999999",
                                "&amp;",
                                "track0Sequence=\"|\" ",
                                "\xff\xfe" };
    // A longer run: --gtest_repeat=N --gtest_shuffle gives every round new mutations.
    juce::Random random (20240611 + ::testing::UnitTest::GetInstance()->random_seed());
    // Without shuffling the gtest seed is 0, so an ordinary run repeats the same 250 rounds and a
    // failure can be reproduced.
    for (int round = 0; round < 250; ++round)
    {
        juce::String mutated = text;
        const int edits = 1 + random.nextInt (8);
        for (int e = 0; e < edits; ++e)
        {
            // nextInt needs a range above zero, and deletions could have emptied the text.
            const int at = random.nextInt (juce::jmax (1, mutated.length()));
            switch (random.nextInt (4))
            {
                case 0:
                    // Overwrites one character with a printable ASCII one, codes 32 to 126.
                    mutated = mutated.replaceSection (
                        at, 1, juce::String::charToString ((juce::juce_wchar) (32 + random.nextInt (95))));
                    break;
                case 1: mutated = mutated.replaceSection (at, random.nextInt (64), {}); break;
                case 2:
                    mutated = mutated.replaceSection (at, 0, fragments[random.nextInt ((int) std::size (fragments))]);
                    break;
                default:
                    // Copies a random span to another place. If its end falls before its start the
                    // span is empty and nothing changes.
                    mutated = mutated.replaceSection (
                        at, 0,
                        mutated.substring (random.nextInt (mutated.length()), random.nextInt (mutated.length())));
                    break;
            }
        }
        // The length is counted in UTF-8 bytes after the edits, so the header agrees with the text
        // and the damage reaches the parser instead of being refused at the length.
        auto block = rawBlock (mutated, (int) mutated.getNumBytesAsUTF8());
        // Every tenth round also cuts the block at a random point, possibly down to nothing, so
        // that the header promises more than there is.
        if (round % 10 == 0)
            block.setSize ((size_t) random.nextInt ((int) block.getSize() + 1));
        processor->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FALSE (processor->parametersBusy.load());
    }
    restore (*processor, original);
    EXPECT_EQ (xmlOf (save (*processor))->getIntAttribute ("stateVersion"), 6);
}

namespace
{
// Runs host blocks of 256 samples at 48 kHz.
void runBlocks (GranularSynthAudioProcessor& p, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // The buffer is reused, and without clearing it the output of one block would be the input
        // of the next.
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

// The layout has to be set before prepareToPlay. Rate and block size match what runBlocks sends.
void startAudio (GranularSynthAudioProcessor& p)
{
    p.setPlayConfigDetails (2, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);
}
} // namespace

// Restored harmony data takes two steps: the restore posts it, and the next audio block adopts it.
// The saved texts must read the same in both states, so a save between them loses nothing.
TEST_F (StateProcessorTest, ARestoredChordWalkAndMelodyReachTheHarmonyStateTheAudioThreadReads)
{
    // A walk and a melody the harmony code made itself, and a pin on slot 1.
    startAudio (*processor);
    auto* walkLength = processor->getValueTreeState().getParameter ("walkLength");
    // With a walk of length 1 the plan is a single chord, so one code describes it and can be
    // compared directly.
    walkLength->setValueNotifyingHost (walkLength->convertTo0to1 (1.0f));
    auto* melodyOn = processor->getValueTreeState().getParameter ("melodyOn");
    melodyOn->setValueNotifyingHost (1.0f);
    auto* scale = processor->getValueTreeState().getParameter ("pitchScaleType");
    scale->setValueNotifyingHost (scale->convertTo0to1 (1.0f)); // the melody draws from a scale
    runBlocks (*processor, 8);
    const auto& sourceWalk = processor->getEngine().track (0).harmony.walk;
    const auto code = sourceWalk.publishedCode.load();
    ASSERT_TRUE (granular::harmony::unpackChordCode (code).valid);
    // The last number is 1 + 4 * 16 = 65. Its low four bits carry the pinned slot 1, which is
    // checked as pinIndex at the end.
    const auto pinText = juce::String ((std::int64_t) code) + ",0," + juce::String (1 | (4 << 4));
    processor->decodeTrackPattern (0, st::chordWalkHeldField, pinText);
    // The pin is only posted by the decoding; these blocks let the audio side take it before the
    // texts are read.
    runBlocks (*processor, 2);
    const auto melodyText = processor->encodeTrackPattern (0, st::melodyLoopField);
    ASSERT_TRUE (melodyText.startsWith ("m1;")) << melodyText;
    const auto heldText = processor->encodeTrackPattern (0, st::chordWalkHeldField);
    ASSERT_EQ (heldText.upToFirstOccurrenceOf (",", false, false), juce::String ((std::int64_t) code));
    const auto block = save (*processor);

    auto restored = makeProcessor();
    startAudio (*restored);
    restore (*restored, block);
    auto& track = restored->getEngine().track (0);
    auto& walk = track.harmony.walk;
    auto& melody = track.harmony.melody;

    // Posted, not yet taken: the saved texts already read back.
    EXPECT_EQ (walk.postedPlanFlag.load(), 1);
    EXPECT_EQ (walk.postedPlanCode.load(), code);
    EXPECT_EQ (walk.pinPostPending.load(), 1);
    EXPECT_EQ (melody.postedState.load(), 1);
    EXPECT_EQ (restored->encodeTrackPattern (0, st::melodyLoopField), melodyText);
    EXPECT_EQ (restored->encodeTrackPattern (0, st::chordWalkHeldField), heldText);

    // One block later the audio side plays them and publishes the same texts.
    runBlocks (*restored, 1);
    EXPECT_EQ (walk.postedPlanFlag.load(), 0);
    EXPECT_EQ (melody.postedState.load(), 0);
    EXPECT_EQ (walk.pinPostPending.load(), 0);
    EXPECT_EQ (granular::harmony::packChordCode (walk.plan), code);
    EXPECT_EQ (walk.pinIndex, 1);
    EXPECT_EQ (granular::harmony::packChordCode (walk.pinCode), code);
    // Encodes the melody from the state being played, without encodeTrackPattern, so the saved
    // text is checked against what the audio side really holds.
    const auto played = granular::harmony::encodeMelody (melody.current, melody.degreeShift, melody.generationSize);
    const auto expected = st::formatMelodyLoop (
        [&]
        {
            granular::harmony::PackedMelodyLoop loop;
            std::memcpy (&loop, played.bytes, sizeof (loop));
            return loop;
        }());
    EXPECT_EQ (expected, melodyText);
    EXPECT_EQ (restored->encodeTrackPattern (0, st::chordWalkField), juce::String ((std::int64_t) code));
    EXPECT_EQ (restored->encodeTrackPattern (0, st::melodyLoopField), melodyText);
    EXPECT_EQ (restored->encodeTrackPattern (0, st::chordWalkHeldField), heldText);
}

// Instrument-wide values exist once as parameters, but each track has its own mirror of them.
// After a restore all four mirrors must show the saved value, not just the active track's.
TEST_F (StateProcessorTest, RestoredInstrumentWideValuesReachEveryTracksMirror)
{
    fillEverything (*processor);
    const auto block = save (*processor);

    auto restored = makeProcessor();
    startAudio (*restored);
    restore (*restored, block);
    // One block is enough to carry the restored parameters into the mirrors.
    runBlocks (*restored, 1);

    const auto plain = [] (GranularSynthAudioProcessor& p, const char* id)
    {
        auto* parameter = p.getValueTreeState().getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    };
    for (const char* id :
         { "masterGainDb", "masterEqLowDb", "masterEqMidDb", "masterEqMidHz", "masterEqMidQ", "masterEqHighDb",
           "masterWidth", "busSend1Db", "busSend2Db", "busSend3Db", "busSend4Db", "busReverbSize", "busReverbDamping",
           "masterLowCutHz", "masterDrive", "masterGlue", "masterCompReleaseMs" })
    {
        const float saved = plain (*processor, id);
        // Checks the parameter first, so a failure further down points to the mirror and not to
        // the restore.
        ASSERT_EQ (plain (*restored, id), saved) << id;
        const int slot = granular::slot::find (id);
        // A negative slot means that the id was not found, and it must not be used to read the
        // mirror.
        ASSERT_GE (slot, 0) << id;
        for (int t = 0; t < 4; ++t)
            EXPECT_FLOAT_EQ (restored->getEngine().readMirror (t, slot), saved) << id << " track " << t;
    }
}
