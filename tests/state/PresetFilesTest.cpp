/*
 * Saves and loads presets as files on disk and checks the result codes, the message for each code,
 * the companion sample beside the XML and the state left behind. A preset is an XML file plus,
 * when the track has a sample, a WAV of the same base name in the same folder. Loading has to
 * judge the XML and its companion before it touches the track, because a refused file must change
 * nothing. Most tests write into the user preset folder, which they create first, and then compare
 * values, encoded patterns or whole files before and after a round trip.
 */
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/StateTestSupport.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "platform/MessageBoxSink.h"

namespace st = granular::state;
namespace gp = granular::presets;
using vesmar::test::StateProcessorTest;

namespace
{
// Converts the normalised value to plain units. The id must exist, because the pointer is not
// checked.
float plainValue (GranularSynthAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// Returns normalised values in the processor's own parameter order, so index i stands for the same
// parameter in two lists.
std::vector<float> allValues (GranularSynthAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* item : p.getParameters())
        values.push_back (item->getValue());
    return values;
}

// Puts a synthetic sample straight into the track's analysis without a file, so no sample name or
// path comes with it. A failed ASSERT here ends only this helper, not the test that called it.
void giveTrackASample (GranularSynthAudioProcessor& p, int track, int channels = 2, int frames = 24000)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    // Each channel has its own pitch, and the first 200 of every 4000 frames are three times
    // louder. With the default 24000 frames that gives six bursts at a peak of about 0.75 over a
    // level of 0.25.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.25f * std::sin (0.01f * (float) (i * (c + 1))) * (i % 4000 < 200 ? 3.0f : 1.0f));
    ASSERT_TRUE (granular::analyseSample (p.getEngine().track (track).analysis.state, buffer, 32000.0, true, 0.0));
}

// One line per field with its name, so a single comparison covers all patterns and a failure shows
// which field differs.
juce::String patternStrings (GranularSynthAudioProcessor& p, int track)
{
    juce::String all;
    for (const auto& field : st::patternFields)
        all << field.name << "=" << p.encodeTrackPattern (track, field.field) << "\n";
    return all;
}
} // namespace

TEST (PresetMessages, NameTheFileWithoutItsExtension)
{
    // The name has two dots, and only the last part counts as the extension.
    const juce::File pad ("/tmp/x/My.Pad.xml");
    // Code 0 is success and 6 lies past the last known code; both give an empty text, which
    // showPresetMessage takes as nothing to show.
    EXPECT_EQ (gp::makePresetMessage (0, pad), "");
    EXPECT_EQ (gp::makePresetMessage (1, pad), "\"My.Pad\" could not be read. Nothing was changed.");
    EXPECT_EQ (gp::makePresetMessage (2, pad), "\"My.Pad\" is not a Vesmar preset. Nothing was changed.");
    EXPECT_EQ (gp::makePresetMessage (3, pad),
               "\"My.Pad\" needs its sample file \"My.Pad.wav\", which is missing. Nothing was changed.");
    EXPECT_EQ (gp::makePresetMessage (4, pad),
               "The sample file for \"My.Pad\" could not be read. Nothing was changed.");
    EXPECT_EQ (gp::makePresetMessage (5, pad), "\"My.Pad\" could not be saved. Nothing was written.");
    EXPECT_EQ (gp::makePresetMessage (6, pad), "");
    // A name whose only dot comes first would be empty without its extension, so it is shown
    // whole.
    EXPECT_EQ (gp::makePresetMessage (2, juce::File ("/tmp/x/.hidden")),
               "\".hidden\" is not a Vesmar preset. Nothing was changed.");
    EXPECT_EQ (gp::makePresetMessage (2, juce::File ("/tmp/x/plain")),
               "\"plain\" is not a Vesmar preset. Nothing was changed.");

    std::vector<granular::platform::WarningBox> seen;
    granular::platform::setWarningBoxCapture ([&seen] (const granular::platform::WarningBox& box)
                                              { seen.push_back (box); });
    gp::showPresetMessage ({});
    gp::showPresetMessage ("text");
    // The capture holds a reference to the local vector, so it is taken off before the vector goes
    // away. It also comes before the ASSERT, which could leave the test early.
    granular::platform::setWarningBoxCapture ({});
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].title, "Preset");
    EXPECT_EQ (seen[0].message, "text");
}

TEST_F (StateProcessorTest, UnusablePresetFilesChangeNothing)
{
    // The state is filled first, so that a reset to defaults would also count as a change.
    fillEverything (*processor);
    const auto before = save (*processor);
    const auto folder = gp::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());

    const auto notXml = folder.getChildFile ("Notes.xml");
    notXml.replaceWithText ("this is not xml");
    // This is well-formed XML, but the root's name is in lower case and the match is exact. It is
    // therefore read and then refused as no preset, with code 2 instead of 1.
    const auto lowerRoot = folder.getChildFile ("Lower.xml");
    lowerRoot.replaceWithText (
        "<?xml version=\"1.0\"?><parameters><PARAM id=\"grainSizeMs\" value=\"500\"/></parameters>");
    // The flag promises a sample, but no Needs.wav is written, which gives code 3.
    const auto needsSample = folder.getChildFile ("Needs.xml");
    needsSample.replaceWithText (
        "<PARAMETERS presetHasSample=\"1\"><PARAM id=\"grainSizeMs\" value=\"500\"/></PARAMETERS>");
    // Here the companion exists but holds no audio, which gives code 4. The XML itself is usable,
    // so a loader that applied parameters before opening the sample would leave 500 behind.
    const auto badSample = folder.getChildFile ("Bad.xml");
    badSample.replaceWithText (
        "<PARAMETERS presetHasSample=\"1\"><PARAM id=\"grainSizeMs\" value=\"500\"/></PARAMETERS>");
    folder.getChildFile ("Bad.wav").replaceWithText ("RIFF but not really audio");
    // Two hundred elements are opened and never closed, and the file must be turned down as
    // unreadable.
    juce::String deep;
    for (int i = 0; i < 200; ++i)
        deep << "<a>";
    const auto deepFile = folder.getChildFile ("Deep.xml");
    deepFile.replaceWithText ("<PARAMETERS>" + deep + "</PARAMETERS>");

    // A missing file, a folder and an empty path share code 1 with files that do not parse.
    const std::pair<juce::File, int> cases[] = {
        { folder.getChildFile ("Missing.xml"), 1 },
        { folder, 1 },
        { juce::File(), 1 },
        { notXml, 1 },
        { deepFile, 1 },
        { lowerRoot, 2 },
        { needsSample, 3 },
        { badSample, 4 },
    };
    for (const auto& [file, code] : cases)
    {
        EXPECT_EQ (processor->loadPresetFile (file), code) << file.getFullPathName();
        // The comparison is against the one state saved at the start, so a change made by an
        // earlier case would show in the later ones as well.
        EXPECT_EQ (save (*processor), before) << file.getFullPathName();
    }
}

TEST_F (StateProcessorTest, ASavedPresetReloadsIntoAnotherTrackWithItsSample)
{
    fillEverything (*processor);
    giveTrackASample (*processor, 0);
    const auto folder = gp::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("My Pad.xml");
    ASSERT_EQ (processor->savePresetFile (file), 0);
    ASSERT_TRUE (file.existsAsFile());
    const auto companion = folder.getChildFile ("My Pad.wav");
    ASSERT_TRUE (companion.existsAsFile());
    // Exactly the XML and its WAV may be in the folder.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 2); // no temporaries left

    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 6);
    EXPECT_EQ (xml->getIntAttribute ("presetHasSample"), 1);
    EXPECT_EQ (xml->getStringAttribute ("sceneAHasCells"), "1");

    {
        // The inner scope closes the reader, and with it the companion file, before the preset is
        // loaded below.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (companion.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        // The companion keeps the sample's own form: two channels, 24000 frames and 32000 Hz, with
        // no conversion to another rate.
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->lengthInSamples, 24000);
        EXPECT_EQ (reader->sampleRate, 32000.0);
    }

    // What the track held is copied now, to be compared with the second processor after its load.
    const auto values = allValues (*processor);
    const auto patterns = patternStrings (*processor, 0);
    std::array<granular::SceneCell, 4> cells;
    for (int c = 0; c < 4; ++c)
        cells[(size_t) c] = processor->sceneCells[0][(size_t) c];

    // Load into a fresh processor: everything of the track comes back, the kept
    // parameters stay the new processor's own.
    auto other = makeProcessor();
    // Read before loading, because the expected gain is the new processor's own and not the one in
    // the file.
    const auto keptGain = plainValue (*other, "masterGainDb");
    ASSERT_EQ (other->loadPresetFile (file), 0);
    const auto& parameters = other->getParameters();
    // Both processors list the same parameters in the same order, so the values can be matched by
    // index. The comparison is exact, so the trip through text must not lose precision.
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameters[i])->getParameterID();
        if (GranularSynthAudioProcessor::isKeptOnPresetLoad (id) || id == "sourceMode")
            continue;
        EXPECT_EQ (parameters[i]->getValue(), values[(size_t) i]) << id;
    }
    EXPECT_EQ (plainValue (*other, "masterGainDb"), keptGain);
    // The sample was made in memory and had no file, so this name can only come from the
    // companion.
    EXPECT_EQ (other->trackSampleNames[0], "My Pad.wav");
    // The sample came back: the markers and the rest of the patterns with it.
    EXPECT_EQ (patternStrings (*other, 0), patterns);
    for (int c = 0; c < 4; ++c)
    {
        // The saved cell is a and the loaded one b. Two scene values stand for the rest of the
        // cell's values.
        const auto& a = cells[(size_t) c];
        const auto& b = other->sceneCells[0][(size_t) c];
        EXPECT_EQ (a.stored, b.stored);
        EXPECT_EQ (a.hasRouteCells, b.hasRouteCells) << c;
        EXPECT_EQ (a.values[granular::params::sceneIndex ("position")],
                   b.values[granular::params::sceneIndex ("position")]);
        EXPECT_EQ (a.values[granular::params::sceneIndex ("grainSizeMs")],
                   b.values[granular::params::sceneIndex ("grainSizeMs")]);
        if (a.hasRouteCells) // only cells with route amounts carry them
            EXPECT_EQ (a.routeAmounts, b.routeAmounts);
    }
}

TEST_F (StateProcessorTest, TheSampleFlagAndTheCompanionDecideTheTracksSample)
{
    const auto folder = gp::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto sample = writeTestWav ("loop.wav");
    // Writes a preset whose root carries the given flag text, which may be empty, and copies the
    // test loop beside it under the same base name.
    auto withCompanion = [&] (const juce::String& name, const juce::String& flag)
    {
        const auto file = folder.getChildFile (name + ".xml");
        file.replaceWithText ("<PARAMETERS " + flag + "><PARAM id=\"grainSizeMs\" value=\"321\"/></PARAMETERS>");
        EXPECT_TRUE (sample.copyFileTo (folder.getChildFile (name + ".wav")));
        return file;
    };

    // No flag, no companion: loads, the track ends without a sample.
    ASSERT_TRUE (processor->loadSampleIntoTrack (sample, 0));
    // The track holds a sample at this point, so the empty name and path below show that loading
    // removed it.
    const auto bare = folder.getChildFile ("Bare.xml");
    bare.replaceWithText ("<PARAMETERS><PARAM id=\"grainSizeMs\" value=\"321\"/></PARAMETERS>");
    EXPECT_EQ (processor->loadPresetFile (bare), 0);
    EXPECT_FLOAT_EQ (plainValue (*processor, "grainSizeMs"), 321.0f);
    EXPECT_TRUE (processor->trackSampleNames[0].isEmpty());
    EXPECT_TRUE (processor->trackSamplePaths[0].isEmpty());

    // No flag but a companion: it is loaded.
    EXPECT_EQ (processor->loadPresetFile (withCompanion ("Found", {})), 0);
    // The name is that of the companion, not loop.wav from which it was copied.
    EXPECT_EQ (processor->trackSampleNames[0], "Found.wav");

    // Flag 0 with a companion: ignored, the sample removed.
    EXPECT_EQ (processor->loadPresetFile (withCompanion ("Ignored", "presetHasSample=\"0\"")), 0);
    // The track still had Found.wav from the step before. A flag of 0 therefore does two things:
    // it leaves Ignored.wav unread and it takes the old sample off.
    EXPECT_TRUE (processor->trackSampleNames[0].isEmpty());
}

TEST_F (StateProcessorTest, AFailedSaveLeavesTheOldFileAndWritesNothing)
{
    const auto folder = gp::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    // Saving does not create missing folders, so a target inside one fails with code 5.
    EXPECT_EQ (processor->savePresetFile (folder.getChildFile ("no such folder").getChildFile ("Pad.xml")), 5);
    // A folder cannot be the target of a save either.
    EXPECT_EQ (processor->savePresetFile (folder), 5);
    // The search is recursive and includes folders, so it would also find a folder or a temporary
    // file left by the failed saves.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0);

    const auto file = folder.getChildFile ("Pad.xml");
    ASSERT_EQ (processor->savePresetFile (file), 0);
    const auto first = file.loadFileAsString();
    // The value is normalised, and it only has to differ from the present one so that the second
    // save writes other text.
    processor->getValueTreeState().getParameter ("grainSizeMs")->setValueNotifyingHost (0.9f);
    ASSERT_EQ (processor->savePresetFile (file), 0); // overwrite in place
    EXPECT_NE (file.loadFileAsString(), first);
    // The track has no sample, so the XML stands alone: no companion, and nothing left over from
    // the overwrite.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);
}

// A preset loaded and saved again is the same file, byte for byte, sample included.
TEST_F (StateProcessorTest, APresetLoadedAndSavedAgainIsTheSameFileByteForByte)
{
    fillEverything (*processor);
    giveTrackASample (*processor, 0);
    const auto folder = gp::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto first = folder.getChildFile ("First.xml"), second = folder.getChildFile ("Second.xml");
    ASSERT_EQ (processor->savePresetFile (first), 0);
    // The preset goes back into the processor it came from, so whatever the load alters or drops
    // would show as a difference in the second file.
    ASSERT_EQ (processor->loadPresetFile (first), 0);
    ASSERT_EQ (processor->savePresetFile (second), 0);

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a) && second.loadFileAsData (b));
    EXPECT_TRUE (a == b) << a.getSize() << " " << b.getSize();
    // The companions must match as well, so the audio has to survive being written, read and
    // written again without a changed sample or header.
    ASSERT_TRUE (first.withFileExtension (".wav").loadFileAsData (a)
                 && second.withFileExtension (".wav").loadFileAsData (b));
    EXPECT_TRUE (a == b) << a.getSize() << " " << b.getSize();
}

TEST_F (StateProcessorTest, AnyFactoryPresetSavedAndReloadedKeepsItsValues)
{
    const auto folder = gp::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Factory.xml");
    // The tree needs the same type name as the live state, so it is taken from there instead of
    // being spelled out.
    const auto type = processor->getValueTreeState().state.getType();
    const auto& list = gp::getFactoryPresets();
    for (const auto& preset : list)
    {
        processor->applyPresetState (gp::makeFactoryPresetTree (preset, type), {});
        // The tolerance is a thousandth of the value but never below 0.001: a preset value of 250
        // may be off by 0.25, one of 0.5 by 0.001. This leaves room for the steps of each
        // parameter's range.
        for (const auto& [id, value] : preset.values)
            EXPECT_NEAR (plainValue (*processor, id), value, 1.0e-3f * std::max (1.0f, std::abs (value)))
                << preset.name << " " << id;
        // What the processor really holds is noted, after snapping, so the reload can be compared
        // exactly.
        const auto values = allValues (*processor);
        const auto via = processor->encodeTrackPattern (0, st::viaField);
        const auto loop = processor->encodeTrackPattern (0, st::randomLoopField);
        ASSERT_EQ (processor->savePresetFile (file), 0) << preset.name;
        // The first factory preset is put in between, so that the load has to bring the values
        // back instead of finding them still in place.
        processor->applyPresetState (gp::makeFactoryPresetTree (list[0], type), {});
        ASSERT_EQ (processor->loadPresetFile (file), 0) << preset.name;
        EXPECT_EQ (allValues (*processor), values) << preset.name;
        EXPECT_EQ (processor->encodeTrackPattern (0, st::viaField), via) << preset.name;
        // The loop is compared only for presets that define one.
        if (preset.randomLoop.isNotEmpty())
            EXPECT_EQ (processor->encodeTrackPattern (0, st::randomLoopField), loop) << preset.name;
    }
}

TEST_F (StateProcessorTest, SavingUnderAnotherExtensionWritesTheXmlAndItsCompanion)
{
    giveTrackASample (*processor, 0, 1, 8000);
    const auto folder = gp::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    // The extension is replaced, not added to: My Pad.txt becomes My Pad.xml, while a name without
    // an extension gains one. The companion's name follows from the result, so it must be settled
    // before saving.
    const auto target = gp::presetSaveTarget (folder.getChildFile ("My Pad.txt"));
    EXPECT_EQ (target.getFileName(), "My Pad.xml");
    EXPECT_EQ (gp::presetSaveTarget (folder.getChildFile ("Plain")).getFileName(), "Plain.xml");
    ASSERT_EQ (processor->savePresetFile (target), 0);
    EXPECT_TRUE (folder.getChildFile ("My Pad.xml").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("My Pad.wav").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("My Pad.txt").exists());
}

TEST_F (StateProcessorTest, AnOlderPresetIsUpgradedOnLoading)
{
    const auto folder = gp::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    // Both files hold the same chordSet value of 2 and differ only in their version, so a
    // different result can only come from the upgrade.
    const auto write = [&] (const juce::String& name, int version)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithText ("<PARAMETERS stateVersion=\"" + juce::String (version)
                              + "\"><PARAM id=\"chordSet\" value=\"2\"/></PARAMETERS>");
        return file;
    };
    ASSERT_EQ (processor->loadPresetFile (write ("Old.xml", 4)), 0);
    EXPECT_EQ (plainValue (*processor, "chordSet"), 6.0f); // old type number 2 (Octave) at its display place
    // Version 6 is the version that saving writes, so its number is taken as it stands and must
    // not be mapped a second time.
    ASSERT_EQ (processor->loadPresetFile (write ("New.xml", 6)), 0);
    EXPECT_EQ (plainValue (*processor, "chordSet"), 2.0f);
}
