#include "state/FactoryPresets.h"
#include "state/StateTestSupport.h"

#include "params/ModulationRoutes.h"

#include <cmath>
#include <set>

// The tables here are laid out by hand to read as tables.
// clang-format off

namespace fp = granular::presets;
using vesmar::test::StateProcessorTest;

namespace
{
struct Row
{
    const char* name;
    int values;
    int viaRoute; // -1: no via
    int viaDigit;
};

// The list in menu-id order: name, value count, via route and digit.
const Row rows[] = {
    { "Init", 10, -1, 0 },              { "Warm Pad", 33, 7, 3 },          { "Breathing Pad", 31, 70, 3 },
    { "Wide Drift Pad", 35, 32, 2 },    { "Chord Bloom", 29, -1, 0 },      { "Shimmer Halo", 27, -1, 0 },
    { "Deep Drone", 28, -1, 0 },        { "Wandering Drone", 31, -1, 0 },  { "Deep Rustle", 37, 2, 2 },
    { "Vesmar Web", 21, -1, 0 },        { "Ember Swarm", 37, 4, 2 },       { "Murmur Field", 37, 180, 7 },
    { "Tidal Grit", 40, 0, 4 },         { "Slow Weave", 35, -1, 0 },       { "Backward Tape", 32, -1, 0 },
    { "Octave Prism", 34, -1, 0 },      { "Feeding Drone", 40, -1, 0 },    { "Stretched Field", 31, -1, 0 },
    { "Gene Blur", 32, -1, 0 },         { "Sparse Field", 38, 101, 4 },    { "Static Mist", 27, -1, 0 },
    { "Pulse Gate", 23, -1, 0 },        { "Slice Walker", 25, -1, 0 },     { "Rare Accents", 23, -1, 0 },
    { "Pump Pad", 38, 28, 4 },          { "Ramp Pulse", 33, -1, 0 },       { "Poly Pulse", 28, 17, 2 },
    { "Chord Pulse", 37, -1, 0 },       { "Clock Drift", 31, -1, 0 },      { "Walking Chords", 34, 7, 2 },
    { "Film Cadence", 42, 70, 2 },      { "Melody Line", 38, 7, 2 },       { "Strum Stack", 32, 1, 2 },
    { "Chord Wheel", 17, -1, 0 },       { "Breathing Chord", 19, -1, 0 },  { "Modal Bells", 32, -1, 0 },
    { "String Resonator", 34, -1, 0 },  { "Sympathetic Strings", 34, -1, 0 }, { "FM Voice Choir", 37, -1, 0 },
    { "Choir Halo", 26, 1, 2 },         { "Whisper Choir", 27, 7, 2 },     { "Ghost Choir", 27, 0, 2 },
    { "Tape Ghosts", 29, 20, 2 },       { "Frozen Tape Echo", 24, 20, 2 }, { "Tape Flutter", 39, 7, 2 },
    { "Echo Sequence", 28, 41, 1 },     { "Reverse Shimmer", 25, 1, 2 },   { "Tension Riser", 32, 4, 4 },
};

struct Given
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

// The presets written out value by value.
const std::vector<Given>& givenPresets()
{
    static const std::vector<Given> given {
        { "Init", { { "driftToPosition", 0 }, { "driftToPitch", 0 }, { "cloudEnvToPosition", 0 },
                    { "cloudEnvToGrainSize", 0 }, { "cloudEnvToDensity", 0 }, { "cloudEnvToPositionSpread", 0 },
                    { "cloudEnv2ToPosition", 0 }, { "cloudEnv2ToGrainSize", 0 }, { "cloudEnv2ToDensity", 0 },
                    { "cloudEnv2ToPositionSpread", 0 } } },
        { "Warm Pad", { { "position", 0.3f }, { "positionSpread", 0.03f }, { "scanSpeed", 0.03f }, { "grainSizeMs", 280 },
                        { "grainSizeSpread", 0.1f }, { "densityHz", 24 }, { "panSpread", 0.2f }, { "ampSpreadDb", 1 },
                        { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 2200 },
                        { "filterResonance", 0.8f }, { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.09f },
                        { "lfoToCutoff", 0.5f }, { "driftAmount", 0.6f }, { "driftRate", 0.3f },
                        { "driftToPosition", 0.125f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 }, { "lfo2RateHz", 0.13f },
                        { "lfo2ToPositionSpread", 0.23f }, { "chorusMix", 0.25f }, { "chorusRateHz", 0.25f },
                        { "chorusDepthMs", 3 }, { "chorusVoices", 3 }, { "chorusToneHz", 180 }, { "reverbType", 3 },
                        { "reverbMix", 0.28f }, { "reverbSize", 0.75f }, { "reverbDamping", 0.6f }, { "smear", 0.15f } } },
        { "Static Mist", { { "ampSpreadDb", 2 }, { "densityHz", 105 }, { "filterCutoffHz", 127 }, { "filterResonance", 2 },
                           { "filterType", 1 }, { "grainSizeMs", 120 }, { "grainSizeSpread", 0.08f }, { "panSpread", 1 },
                           { "position", 0.5f }, { "positionSpread", 0.5f }, { "reverbMix", 0.2f }, { "lfoRateHz", 0.09f },
                           { "lfoToDensity", 0.4f }, { "diffuseAmount", 0.4f }, { "driftAmount", 0.5f },
                           { "driftRate", 0.1f }, { "scatterOrder", 4 }, { "driftToPosition", 0.2f }, { "lfo2Enabled", 1 },
                           { "lfo2RateHz", 0.027f }, { "lfo2Shape", 1 }, { "lfo2ToCutoff", 0.15f }, { "randomEnabled", 1 },
                           { "randomSpread", 0.6f }, { "randomToGrainSize", 0.1f }, { "randomToPan", 0.6f },
                           { "filterEnabled", 1 } } },
        { "Slice Walker", { { "sliceCount", 16 }, { "sliceStep", 50 }, { "densitySyncEnabled", 1 },
                            { "densitySyncDivision", 4 }, { "grainSizeMs", 110 }, { "grainSizeSpread", 0.05f },
                            { "positionSpread", 0 }, { "panSpread", 0.3f }, { "ampSpreadDb", 1 }, { "lfoEnabled", 0 },
                            { "delayMix", 0.15f }, { "delaySync", 1 }, { "delaySyncDivision", 9 }, { "delayFeedback", 0.3f },
                            { "delayTaps", 1 }, { "delayTapCount", 4 }, { "delayTapShape", 0 }, { "delayTapWidth", 0.6f },
                            { "filterEnabled", 1 }, { "filterType", 1 }, { "filterCutoffHz", 80 },
                            { "filterResonance", 0.707f }, { "reverbType", 2 }, { "reverbMix", 0.12f },
                            { "reverbSize", 0.35f } } },
        { "Walking Chords", { { "chordSet", 6 }, { "chordOrder", 4 }, { "walkLength", 2 }, { "walkMood", 0 },
                              { "walkPatience", 90 }, { "walkStrum", 15 }, { "pitchScaleType", 2 }, { "grainSizeMs", 600 },
                              { "grainSizeSpread", 0.1f }, { "densityHz", 8 }, { "position", 0.3f },
                              { "positionSpread", 0.05f }, { "panSpread", 0.4f }, { "ampSpreadDb", 1 }, { "smear", 0.2f },
                              { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 2400 },
                              { "filterResonance", 0.7f }, { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.05f },
                              { "lfoToCutoff", 0.35f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 1 }, { "lfo2RateHz", 0.08f },
                              { "lfo2ToPanSpread", 0.15f }, { "driftAmount", 0.3f }, { "driftRate", 0.15f },
                              { "driftToPosition", 0.08f }, { "reverbType", 0 }, { "reverbMix", 0.15f },
                              { "reverbSize", 0.8f }, { "reverbDamping", 0.6f } } },
        { "Chord Wheel", { { "densitySyncEnabled", 1 }, { "densitySyncDivision", 20 }, { "chordSet", 15 },
                           { "pitchScaleType", 2 }, { "panSpread", 0.5f }, { "filterEnabled", 1 },
                           { "filterCutoffHz", 900 }, { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoSyncEnabled", 1 },
                           { "lfoSyncDivision", 1 }, { "lfoStagger", 1 }, { "lfoToVolume", 0.8f }, { "lfoToCutoff", 0.5f },
                           { "reverbType", 0 }, { "reverbMix", 0.25f }, { "reverbSize", 0.85f } } },
        { "Modal Bells", { { "ringsEnabled", 1 }, { "ringsModel", 0 }, { "ringsFrequencyHz", 440 },
                           { "ringsStructure", 0.6696f }, { "ringsBrightness", 0.6676f }, { "ringsDamping", 0.4488f },
                           { "ringsPosition", 0 }, { "ringsMix", 1 }, { "bodyFollow", 2 }, { "bodyVoices", 2 },
                           { "bodyStrum", 4 }, { "chordSet", 7 }, { "pitchScaleType", 13 }, { "grainSizeMs", 80 },
                           { "densityHz", 2 }, { "densityLinkEnabled", 0 }, { "position", 0.5622f },
                           { "positionSpread", 0.1112f }, { "panSpread", 0.5f }, { "ampSpreadDb", 4 }, { "windowShape", 3 },
                           { "windowWarp", -1 }, { "filterEnabled", 1 }, { "filterCutoffHz", 20000 },
                           { "filterResonance", 10 }, { "filterDrive", 10 }, { "lfoRateHz", 0.05f }, { "reverbType", 0 },
                           { "reverbMix", 0.25f }, { "reverbSize", 0.85f }, { "reverbDamping", 0.132f },
                           { "reverbShimmer", 0.2256f } } },
        { "Ghost Choir", { { "reverseProbability", 0.5f }, { "reverseAlternate", 1 }, { "grainSizeMs", 500 },
                           { "grainSizeSpread", 0.1f }, { "densityHz", 16 }, { "position", 0.35f },
                           { "positionSpread", 0.15f }, { "panSpread", 0.5f }, { "ampSpreadDb", 1.5f }, { "smear", 0.25f },
                           { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.05f }, { "lfoToPosition", 0.35f },
                           { "lfo2Enabled", 1 }, { "lfo2Shape", 0 }, { "lfo2RateHz", 0.035f }, { "lfo2ToDelayMix", 0.25f },
                           { "driftAmount", 0.5f }, { "driftRate", 0.15f }, { "driftToPan", 0.6f }, { "delayMix", 0.3f },
                           { "delaySync", 1 }, { "delaySyncDivision", 9 }, { "delayFeedback", 0.4f }, { "reverbType", 0 },
                           { "reverbMix", 0.3f } } },
        { "Frozen Tape Echo", { { "freeze", 1 }, { "freezePositionNorm", 0.3f }, { "freezeShuffleAmount", 0.3f },
                                { "freezeShuffleWidth", 0.15f }, { "freezeStereoWidth", 0.4f },
                                { "freezeShuffleGainDb", 0 }, { "delayVintage", 1 }, { "delayEchoHeads", 3 },
                                { "delayIntensity", 0.6f }, { "delayRepeatRate", 0.35f }, { "delayFeedback", 0.6f },
                                { "delayMix", 0.4f }, { "filterEnabled", 1 }, { "filterType", 0 },
                                { "filterCutoffHz", 3500 }, { "filterResonance", 0.8f }, { "lfoEnabled", 1 },
                                { "lfoShape", 0 }, { "lfoRateHz", 0.05f }, { "lfoToDelayMix", 0.55f }, { "lfo2Enabled", 1 },
                                { "lfo2Shape", 1 }, { "lfo2RateHz", 0.03f }, { "lfo2ToCutoff", 0.4f } } },
        { "Tension Riser", { { "cloudEnvEnabled", 1 }, { "cloudEnvTrigger", 0 }, { "cloudEnvAttackMs", 4000 },
                             { "cloudEnvDecayMs", 600 }, { "cloudEnvSustain", 0.9f }, { "cloudEnvReleaseMs", 800 },
                             { "cloudEnvCurve", -0.4f }, { "cloudEnvToDensity", 0.7f }, { "cloudEnvToCutoff", 0.8f },
                             { "cloudEnvToPitch", 0.3f }, { "cloudEnvToEnv1Time", 0.4f }, { "cloudEnvToLfo1Rate", 0.9f },
                             { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 2 }, { "lfoToPan", 0.7f },
                             { "driftAmount", 0.4f }, { "driftRate", 0.2f }, { "driftToPosition", 0.2f },
                             { "densityHz", 10 }, { "grainSizeMs", 90 }, { "position", 0.3f }, { "positionSpread", 0.1f },
                             { "panSpread", 0.4f }, { "ampSpreadDb", 2 }, { "smear", 0.15f }, { "filterEnabled", 1 },
                             { "filterType", 0 }, { "filterCutoffHz", 500 }, { "filterResonance", 1.5f },
                             { "reverbType", 0 }, { "reverbMix", 0.3f } } },
    };
    return given;
}

// The IDs a factory preset may set.
const std::set<juce::String>& allowedIds()
{
    static const std::set<juce::String> ids = [] {
        const char* list =
            "position positionSpread vesmarEnabled vesmarLayer vesmarLayerWidth scatterRotation scatterOrder scatterBias "
            "scanSpeed scanPingPong regionStart regionEnd freeze grainSizeMs grainSizeSpread densityHz densityLinkEnabled "
            "densityLinkOverlap densitySyncEnabled densitySyncDivision sliceCount sliceStep pitchSpread chordSet chordOrder "
            "chordRate walkLength walkMood walkPatience walkMutate walkCadence walkStrum melodyOn melodySteps melodyRange "
            "melodyRest pitchScaleType panSpread ampSpreadDb reverseProbability reverseAlternate windowShape "
            "windowShapeParam windowWarp windowMorph windowRipple driftAmount driftRate freezePositionNorm "
            "freezeShuffleAmount freezeShuffleGainDb freezeShuffleWidth freezeStereoWidth maxGrains filterEnabled "
            "filterType filterCutoffHz filterResonance filterModel filterDrive diffuseAmount ringsEnabled "
            "ringsFrequencyHz ringsStructure ringsBrightness ringsDamping ringsPosition ringsMix ringsModel bodyFollow "
            "bodyVoices bodyStrum delayTimeMs delayFeedback delayMix delayVintage delayRepeatRate delayIntensity "
            "delayEchoHeads delaySync delaySyncDivision delayTaps delayTapCount delayTapShape delayTapWidth "
            "grainFeedbackAmount reverbSize reverbDamping reverbMix reverbType reverbShimmer reverbShift vibratoEnabled "
            "vibratoRateHz vibratoDepthMs chorusRateHz chorusDepthMs chorusDelayMs chorusVoices chorusSpread chorusToneHz "
            "chorusMix lfoEnabled lfoShape lfoRateHz lfoSyncEnabled lfoSyncDivision lfoSteps lfoSmooth lfo2Enabled "
            "lfo2Shape lfo2RateHz lfo2SyncEnabled lfo2SyncDivision lfo2StereoPhase lfoStagger randomEnabled randomRate "
            "randomSpread randomDejaVu randomLength randomFocus randomBias lfoToPosition lfoToGrainSize lfoToDensity "
            "lfoToPan lfoToVesmarLayer lfoToScatterRotation lfoToCutoff lfoToBodyBrightness lfoToBodyPosition lfoToVolume "
            "lfoToPanSpread lfoToDelayMix lfo2ToPosition lfo2ToGrainSize lfo2ToDensity lfo2ToPan lfo2ToScatterRotation "
            "lfo2ToCutoff lfo2ToPositionSpread lfo2ToPanSpread lfo2ToReverbMix lfo2ToDelayMix driftToPosition "
            "driftToGrainSize driftToDensity driftToPitch driftToPan driftToScatterRotation driftToCutoff "
            "driftToResonance driftToPositionSpread driftToBodyPosition driftToPanSpread cloudEnvToPosition "
            "cloudEnvToGrainSize cloudEnvToDensity cloudEnvToPitch cloudEnvToCutoff cloudEnvToResonance "
            "cloudEnvToPositionSpread cloudEnvToVolume cloudEnvToPanSpread cloudEnvToReverbMix randomToGrainSize "
            "randomToDensity randomToPitch randomToPan randomToCutoff randomToVolume cloudEnv2ToPosition "
            "cloudEnv2ToGrainSize cloudEnv2ToDensity cloudEnv2ToPositionSpread cloudEnv2ToVolume cloudEnv2ToReverbMix "
            "cloudEnvToEnv1Time lfo1ToScan driftToScan lfo2ToLfo1Rate cloudEnvToLfo1Rate lfo1ToSmear cloudEnvEnabled "
            "cloudEnvLoop cloudEnvAttackMs cloudEnvDecayMs cloudEnvSustain cloudEnvReleaseMs cloudEnvCurve "
            "cloudEnvStagger cloudEnvSource cloudEnvFollow cloudEnvTrigger cloudEnv2Enabled cloudEnv2Loop "
            "cloudEnv2AttackMs cloudEnv2DecayMs cloudEnv2Sustain cloudEnv2ReleaseMs cloudEnvSync cloudEnvSyncDivision "
            "smear";
        std::set<juce::String> out;
        for (const auto& id : juce::StringArray::fromTokens (list, " ", ""))
            out.insert (id);
        return out;
    }();
    return ids;
}

const fp::FactoryPreset* findPreset (const char* name)
{
    for (const auto& preset : fp::getFactoryPresets())
        if (preset.name == name)
            return &preset;
    return nullptr;
}
} // namespace

TEST (FactoryPresetTable, HoldsTheFortyEightPresetsInOrderWithTheirCountsAndVia)
{
    const auto& list = fp::getFactoryPresets();
    ASSERT_EQ (list.size(), std::size (rows));
    EXPECT_EQ (&list, &fp::getFactoryPresets());
    EXPECT_EQ (allowedIds().size(), 204u);
    size_t total = 0;
    int withVia = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& preset = list[i];
        const auto& row = rows[i];
        EXPECT_EQ (preset.name, row.name) << i;
        EXPECT_EQ ((int) preset.values.size(), row.values) << row.name;
        total += preset.values.size();
        for (const auto& [id, value] : preset.values)
            EXPECT_TRUE (allowedIds().count (id) == 1) << row.name << " " << id;
        if (row.viaRoute < 0)
        {
            EXPECT_TRUE (preset.via.isEmpty()) << row.name;
            continue;
        }
        ++withVia;
        ASSERT_EQ (preset.via.length(), 188) << row.name;
        EXPECT_TRUE (preset.via.startsWith ("1:"));
        for (int r = 0; r < granular::modulation::numRoutes; ++r)
            EXPECT_EQ (preset.via[2 + r] - '0', r == row.viaRoute ? row.viaDigit : 0) << row.name << " route " << r;
        EXPECT_EQ (preset.values.count (granular::modulation::routeTable[(size_t) row.viaRoute].id), 1u) << row.name;
    }
    EXPECT_EQ (total, 1479u);
    EXPECT_EQ (withVia, 23);
}

TEST (FactoryPresetTable, ThePresetsGivenInFullHoldExactlyTheirValues)
{
    for (const auto& given : givenPresets())
    {
        const auto* preset = findPreset (given.name);
        ASSERT_NE (preset, nullptr) << given.name;
        EXPECT_EQ (preset->values.size(), given.values.size()) << given.name;
        for (const auto& [id, value] : given.values)
        {
            const auto it = preset->values.find (id);
            ASSERT_NE (it, preset->values.end()) << given.name << " " << id;
            EXPECT_EQ (it->second, value) << given.name << " " << id;
        }
    }
    EXPECT_TRUE (findPreset ("Init")->via.isEmpty());
    EXPECT_TRUE (findPreset ("Init")->randomLoop.isEmpty());
}

TEST (FactoryPresetTable, OnlyStaticMistCarriesARandomLoop)
{
    for (const auto& preset : fp::getFactoryPresets())
    {
        if (preset.name != "Static Mist")
        {
            EXPECT_TRUE (preset.randomLoop.isEmpty()) << preset.name;
            continue;
        }
        const auto items = juce::StringArray::fromTokens (preset.randomLoop, ",", "");
        ASSERT_EQ (items.size(), 32);
        int set = 0;
        for (const auto& item : items)
            set += item != "-" ? 1 : 0;
        EXPECT_EQ (set, 8);
        EXPECT_EQ (items[0], "3e1e2598");
        EXPECT_EQ (items[7], "3d89ba40");
        EXPECT_EQ (preset.values.count ("randomLength"), 0u);
    }
}

TEST (FactoryPresetTable, DerivedChordSetsAreTheDisplayPositionsOfOctaveAndPower)
{
    EXPECT_EQ (findPreset ("Walking Chords")->values.at ("chordSet"), 6.0f);
    EXPECT_EQ (findPreset ("Film Cadence")->values.at ("chordSet"), 6.0f);
    EXPECT_EQ (findPreset ("Strum Stack")->values.at ("chordSet"), 7.0f);
}

TEST (FactoryPresetTable, TheMenuGroupsPlaceEveryPresetOnceInListOrder)
{
    const auto& list = fp::getFactoryPresets();
    size_t index = 0;
    const char* headings[] = { nullptr,    "PADS & DRONES", "TEXTURES", "RHYTHMIC PADS", "CHORDS & MELODY",
                               "NOTE",     "BODY",          "VOICES",   "TAPE & ECHO",   "FX & MOTION" };
    for (size_t g = 0; g < fp::factoryMenuGroups.size(); ++g)
    {
        const auto& group = fp::factoryMenuGroups[g];
        EXPECT_EQ (juce::String (group.heading), juce::String (headings[g]));
        for (const char* name : group.names)
        {
            ASSERT_LT (index, list.size());
            EXPECT_EQ (list[index++].name, name);
        }
    }
    EXPECT_EQ (index, list.size());
}

TEST_F (StateProcessorTest, EveryFactoryValueLiesInItsRangeAndOnItsStep)
{
    for (const auto& preset : fp::getFactoryPresets())
        for (const auto& [id, value] : preset.values)
        {
            EXPECT_FALSE (GranularSynthAudioProcessor::isKeptOnPresetLoad (id)) << preset.name << " " << id;
            EXPECT_FALSE (GranularSynthAudioProcessor::isSourceModeParameter (id)) << preset.name;
            auto* parameter = processor->getValueTreeState().getParameter (id);
            ASSERT_NE (parameter, nullptr) << preset.name << " " << id;
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (value, range.start) << preset.name << " " << id;
            EXPECT_LE (value, range.end) << preset.name << " " << id;
            const float snapped = range.snapToLegalValue (value);
            const float tolerance = std::max (1.0e-6f * std::abs (value), range.interval > 0 ? range.interval * 1.0e-3f : 0.0f);
            EXPECT_NEAR (snapped, value, tolerance) << preset.name << " " << id;
            // The stored value survives the trip through the parameter.
            parameter->setValueNotifyingHost (range.convertTo0to1 (snapped));
            EXPECT_NEAR (range.convertFrom0to1 (parameter->getValue()), value, std::max (tolerance, 1.0e-4f * std::abs (value) + 1.0e-5f))
                << preset.name << " " << id;
        }
}
// clang-format on
