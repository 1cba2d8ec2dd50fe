/*
 * Checks what a preset tree does to track 0 of a live processor: which values it sets, which it
 * resets and which it must leave alone. The tests build a tree in memory, hand it to
 * applyPresetState with an optional sample step, and read parameters, scenes, markers and patterns
 * back. Two further tests pin the sets of parameter ids that a preset load keeps, since those sets
 * decide what happens to an id on loading. Values in the trees are in plain units such as
 * milliseconds or decibels, so the helpers convert the normalised 0 to 1 values before comparing.
 */
#include "state/StateTestSupport.h"

#include <chrono>
#include <set>

namespace st = granular::state;
using vesmar::test::StateProcessorTest;

namespace
{
// Builds one PARAM child per pair, with the value in plain units. Ids are not checked here, so a
// test can put in one that no parameter has.
juce::ValueTree presetWith (std::initializer_list<std::pair<const char*, double>> params)
{
    juce::ValueTree preset ("PARAMETERS");
    for (const auto& [id, value] : params)
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", value, nullptr);
        preset.appendChild (param, nullptr);
    }
    return preset;
}

// The id must belong to a real parameter, because the pointer is used without a check.
float plainValue (GranularSynthAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// Snaps the default to the parameter's legal steps, because the test compares it exactly with a
// value that has been through the parameter.
float defaultPlain (GranularSynthAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    return parameter->getNormalisableRange().snapToLegalValue (
        parameter->convertFrom0to1 (parameter->getDefaultValue()));
}
} // namespace

TEST_F (StateProcessorTest, PresetKeepsSessionParametersAndResetsTheRest)
{
    fillEverything (*processor);
    // These three are read after filling and before the apply, so the later comparisons show that
    // the preset did not move them.
    const float masterGain = plainValue (*processor, "masterGainDb");
    const float globalBpm = plainValue (*processor, "globalBpm");
    const float volume = plainValue (*processor, "mainCloudVolumeDb");
    const auto before = save (*processor);

    // One entry for each case: 250 is taken as it is, the gain and tempo are kept parameters and
    // so ignored, 1.0e9 lies far above the density range, and the last id matches no parameter and
    // must do no harm.
    processor->applyPresetState (presetWith ({ { "grainSizeMs", 250.0 },
                                               { "masterGainDb", -3.0 },
                                               { "globalBpm", 181.0 },
                                               { "densityHz", 1.0e9 },
                                               { "noSuchId", 1.0 } }),
                                 {});
    EXPECT_EQ (plainValue (*processor, "masterGainDb"), masterGain);
    EXPECT_EQ (plainValue (*processor, "globalBpm"), globalBpm);
    EXPECT_EQ (plainValue (*processor, "mainCloudVolumeDb"), volume);
    EXPECT_FLOAT_EQ (plainValue (*processor, "grainSizeMs"), 250.0f);
    // A value above the range ends at its top, which is 1.0 in normalised form.
    EXPECT_EQ (processor->getValueTreeState().getParameter ("densityHz")->getValue(), 1.0f);
    // The preset does not name this parameter, so it goes back to its default instead of keeping
    // the filled value.
    EXPECT_EQ (plainValue (*processor, "pitchSemitones"), defaultPlain (*processor, "pitchSemitones"));
    // No route is named in the preset either, so each route amount must end at zero.
    for (const auto& row : granular::modulation::routeTable)
        EXPECT_EQ (plainValue (*processor, row.id), 0.0f) << row.id;
    // The busy flag must be down again once the call returns, and the whole apply counts as one
    // generation for track 0, however many parameters it touched.
    EXPECT_FALSE (processor->parametersBusy.load());
    EXPECT_EQ (processor->parameterGenerations[0].load(), 1);

    // Without a sample step the markers, hits and sequence stay; the rest is replaced.
    EXPECT_EQ (processor->getTrackMarkers (0).size(), 3u);
    EXPECT_EQ (processor->getTrackPattern (0).hitLength[0][3], 4);
    // A cleared via field still encodes at full length, as the prefix and 186 zeros, not as an
    // empty string.
    EXPECT_EQ (processor->encodeTrackPattern (0, st::viaField), "1:" + juce::String::repeatedString ("0", 186));
    EXPECT_FALSE (processor->sceneCells[0][0].stored);

    // The other tracks are untouched.
    const auto after = xmlOf (save (*processor));
    const auto old = xmlOf (before);
    // Tracks 1 to 3 are compared through their saved attributes, so a change that leaks out of
    // track 0 shows up under the name of its key.
    for (int t = 1; t < 4; ++t)
        for (const char* suffix : { "SceneAStored", "SceneBPosition", "Sequence", "Via", "Markers", "RandomLoop" })
        {
            const auto key = "track" + juce::String (t) + suffix;
            EXPECT_EQ (after->getStringAttribute (key), old->getStringAttribute (key)) << key;
        }
    // Each track has its own off-default value, chosen by its number, so values swapped between
    // tracks would be noticed too.
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ (processor->getTrackParameterValue (t, "grainSizeMs", -1.0f),
                   StateProcessorTest::offDefault (*processor->getValueTreeState().getParameter ("grainSizeMs"), t));
}

TEST_F (StateProcessorTest, PresetSourceModeAndScenesAndSampleStep)
{
    // The source mode is neither reset nor protected: a preset that leaves it out keeps the live
    // value 1, and one that names it sets it to 0.
    setLive ("sourceMode", 1.0f);
    processor->applyPresetState (presetWith ({ { "grainSizeMs", 120.0 } }), {});
    EXPECT_EQ (plainValue (*processor, "sourceMode"), 1.0f);
    processor->applyPresetState (presetWith ({ { "sourceMode", 0.0 } }), {});
    EXPECT_EQ (plainValue (*processor, "sourceMode"), 0.0f);

    auto preset = presetWith ({});
    // Scene letters map to cell indices in order, so sceneC is cell 2 of the track.
    preset.setProperty ("sceneCStored", 1, nullptr);
    preset.setProperty ("sceneCDensityHz", 3.5, nullptr);
    preset.setProperty ("markers", "0.25,0.5", nullptr);
    // Text that is no valid sequence must not stop the scene and the markers from being applied.
    preset.setProperty ("sequence", "garbage", nullptr);
    bool stepped = false;
    // The step puts in a marker at 0.9, and the result must still be 0.25 and 0.5. That holds only
    // if the preset's markers are written after the step has run; written before it, they would be
    // lost.
    processor->applyPresetState (preset,
                                 [&]
                                 {
                                     stepped = true;
                                     processor->setTrackMarkers (0, { 0.9f }); // as a sample load would clear and set
                                 });
    EXPECT_TRUE (stepped);
    EXPECT_TRUE (processor->sceneCells[0][2].stored);
    EXPECT_EQ (processor->sceneCells[0][2].values[granular::params::sceneIndex ("densityHz")], 3.5f);
    // Scene A is not in the preset, so its cell must be empty.
    EXPECT_FALSE (processor->sceneCells[0][0].stored);
    EXPECT_EQ (processor->getTrackMarkers (0), (std::vector<float> { 0.25f, 0.5f }));
}

TEST_F (StateProcessorTest, PresetApplyIsQuick)
{
    fillEverything (*processor);
    juce::ValueTree preset ("PARAMETERS");
    // Names every ranged parameter with an off-default value, so that the timed call has the
    // largest possible number of them to set.
    for (auto* item : processor->getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (item))
        {
            juce::ValueTree param ("PARAM");
            param.setProperty ("id", parameter->getParameterID(), nullptr);
            param.setProperty ("value", offDefault (*parameter, 2), nullptr);
            preset.appendChild (param, nullptr);
        }
    // Pattern strings are taken from track 1, which gives valid, filled encodings to decode into
    // track 0.
    for (const auto& field : st::patternFields)
        preset.setProperty (field.name, processor->encodeTrackPattern (1, field.field), nullptr);
    // Building the tree stays outside the measured time. The empty step below still counts as a
    // sample step, so markers, hits and sequence are part of the work.
    const auto start = std::chrono::steady_clock::now();
    processor->applyPresetState (preset, [] {});
    const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (ms, 50.0);
    std::cout << "preset apply of a full track: " << ms << " ms\n";
}

// Stored sessions and presets rely on these sets: a preset load keeps the
// instrument-wide settings and the track's own level and play state, and a
// session file stores the instrument-wide ones.
TEST_F (StateProcessorTest, EveryParameterKeptOrSetOnPresetLoadAsBefore)
{
    const std::set<juce::String> session {
        "masterGainDb",        "midiControlEnabled", "globalSyncEnabled", "tuningMode",     "masterEqLowDb",
        "masterEqMidDb",       "masterEqMidHz",      "masterEqMidQ",      "masterEqHighDb", "masterWidth",
        "masterView",          "busSend1Db",         "busSend2Db",        "busSend3Db",     "busSend4Db",
        "busReverbSize",       "busReverbDamping",   "masterLowCutHz",    "masterDrive",    "masterGlue",
        "masterCompReleaseMs", "globalBpm"
    };
    const std::set<juce::String> track { "mainCloudVolumeDb", "grainEnginePlaying", "liveInputGain" };
    int sessionCount = 0, keptCount = 0;
    for (auto* item : processor->getParameters())
    {
        // The cast to a reference throws if a parameter is not a ranged one, so such a parameter
        // fails the test instead of being skipped.
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*item).getParameterID();
        const bool inSession = session.count (id) > 0;
        EXPECT_EQ (GranularSynthAudioProcessor::isSessionParameter (id), inSession) << id;
        EXPECT_EQ (GranularSynthAudioProcessor::isKeptOnPresetLoad (id), inSession || track.count (id) > 0) << id;
        sessionCount += inSession ? 1 : 0;
        keptCount += GranularSynthAudioProcessor::isKeptOnPresetLoad (id) ? 1 : 0;
    }
    // The loop visits existing parameters only, so an id in the lists that no parameter has would
    // go unnoticed there. The totals catch it: 22 session ids, plus 3 of the track, make 25.
    EXPECT_EQ (sessionCount, 22);
    EXPECT_EQ (keptCount, 25);
}

TEST (PresetParameterSets, KeptSessionAndSourceMode)
{
    EXPECT_TRUE (GranularSynthAudioProcessor::isSessionParameter ("masterCompReleaseMs"));
    EXPECT_FALSE (GranularSynthAudioProcessor::isSessionParameter ("mainCloudVolumeDb"));
    EXPECT_TRUE (GranularSynthAudioProcessor::isKeptOnPresetLoad ("liveInputGain"));
    // Ids are matched with their case, so a capital M makes this an unknown id that is not kept.
    EXPECT_FALSE (GranularSynthAudioProcessor::isKeptOnPresetLoad ("MasterGainDb"));
    EXPECT_TRUE (GranularSynthAudioProcessor::isSourceModeParameter ("sourceMode"));
    // Route amounts belong to the sound, so none of them may be in the kept set; otherwise a
    // preset would inherit modulation from the track it replaces.
    int kept = 0;
    for (const auto& row : granular::modulation::routeTable)
        kept += GranularSynthAudioProcessor::isKeptOnPresetLoad (row.id) ? 1 : 0;
    EXPECT_EQ (kept, 0);
}
