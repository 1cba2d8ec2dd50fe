/*
 * Compares the built-in preset list from getFactoryPresets with tables written out by hand here,
 * so that a changed name, order, count, parameter ID or number shows up as a failed test. The rows
 * table pins the order, the value counts and the via strings of the 48 presets; ten of them are
 * then compared value by value, and the other 38 by selected numbers. The plain tests read only
 * static tables, while the two built on StateProcessorTest need a live processor, one for
 * parameter ranges and one to turn choice text into an index. The tables overlap, so one edited
 * preset value can need a change in several of them.
 */
#include "state/FactoryPresets.h"
#include "state/StateTestSupport.h"

#include "params/ModulationRoutes.h"

#include <algorithm>
#include <cmath>
#include <set>

// The tables here are laid out by hand to read as tables.
// clang-format off

namespace fp = granular::presets;
using vesmar::test::StateProcessorTest;

namespace
{
// One expected line of the preset list. A row is matched to a preset by its position in the array
// and not by its name, so inserting a preset in the middle of the list means inserting its row at
// the same place.
struct Row
{
    // Compared with the preset at the same index; it is also the text printed when another check
    // on that preset fails.
    const char* name;
    // Number of parameters the preset sets, not the number of parameters that exist. Chord Wheel,
    // for example, has 17 here and 17 pairs in its full listing below.
    int values;
    // Zero is a real route, used by Tidal Grit and Ghost Choir, which is why a missing via is
    // written as -1. The number serves twice: as an index into routeTable and as the offset of the
    // digit behind the two-character prefix of the via string.
    int viaRoute; // -1: no via
    // The single digit expected at the route's place in the via string. Rows without a via hold 0
    // here, and the test does not read it for them.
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

// A preset whose complete set of values is known. Listing a preset here also takes it out of the
// group that must have rows in characterValues, so moving one between the two tables changes the
// count of 38 checked at the end.
struct Given
{
    const char* name;
    // ID and value pairs in writing order. The test looks them up by ID, so their order carries no
    // meaning, but an ID must not be listed twice: the length of this vector is compared with the
    // number of values in the preset.
    std::vector<std::pair<const char*, float>> values;
};

// The presets written out value by value.
const std::vector<Given>& givenPresets()
{
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid and the begin and end iterators taken in separate calls further down belong to the
    // same vector.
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
    // The lambda is called on the spot, so the text is split once, at the first call, and later
    // calls return the same finished set.
    static const std::set<juce::String> ids = [] {
        // The string pieces are joined by the language without a separator, so a piece that is
        // followed by another has to end in a space. Without the one after "scatterBias", the next
        // piece would turn it into "scatterBiasscanSpeed": both real IDs would be missing and the
        // set would shrink by one.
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
        // The set folds an ID that is typed twice, while two spaces in a row would put in an empty
        // token. Either slip moves the size away from the 204 that the first test expects.
        for (const auto& id : juce::StringArray::fromTokens (list, " ", ""))
            out.insert (id);
        return out;
    }();
    return ids;
}

// Finds a preset by its exact name and returns a pointer into the shared list, or nullptr when no
// preset has that name. The pointer outlives the call because getFactoryPresets returns the same
// list object at each call, which the first test checks by comparing addresses.
const fp::FactoryPreset* findPreset (const char* name)
{
    // A plain search from the front, so the first preset with the name wins if two should share
    // it.
    for (const auto& preset : fp::getFactoryPresets())
        if (preset.name == name)
            return &preset;
    return nullptr;
}
} // namespace

// Walks the list and the rows table side by side. Adding a preset means touching its row, the
// total of 1479 values and, if it has a via, the count of 23; a new parameter ID also needs an
// entry in allowedIds and a new size there.
TEST (FactoryPresetTable, HoldsTheFortyEightPresetsInOrderWithTheirCountsAndVia)
{
    const auto& list = fp::getFactoryPresets();
    // This has to stop the test instead of just noting a failure, because the loop below runs over
    // the list and reads rows with the same index. With more presets than rows it would read past
    // the end of the array.
    ASSERT_EQ (list.size(), std::size (rows));
    // Compares addresses, not contents: two calls must give the same object. findPreset depends on
    // it, since it returns a pointer to an element of that list.
    EXPECT_EQ (&list, &fp::getFactoryPresets());
    // Guards the hand-written ID list itself. A missing space or a repeated name there makes the
    // set smaller without any other sign, and a name lost that way would otherwise surface just
    // for presets that happen to use it.
    EXPECT_EQ (allowedIds().size(), 204u);
    size_t total = 0;
    int withVia = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& preset = list[i];
        const auto& row = rows[i];
        // A wrong name is reported and the loop goes on, so one swapped pair shows up as two
        // mismatches with their indices instead of ending the test at the first.
        EXPECT_EQ (preset.name, row.name) << i;
        // Catches a value that was added or dropped, even for the presets that are checked by
        // selected numbers. A value swapped for another under a permitted ID keeps the count the
        // same and is left to the tests below.
        EXPECT_EQ ((int) preset.values.size(), row.values) << row.name;
        total += preset.values.size();
        // Checks the ID against the hand-written set and not against the processor, so a parameter
        // that exists but is not meant for factory presets is also reported here.
        for (const auto& [id, value] : preset.values)
            EXPECT_TRUE (allowedIds().count (id) == 1) << row.name << " " << id;
        // A preset without a via must hold an empty string. A full-length string of zero digits
        // would not pass, although it would name no route either.
        if (row.viaRoute < 0)
        {
            EXPECT_TRUE (preset.via.isEmpty()) << row.name;
            continue;
        }
        ++withVia;
        // The string is the two characters "1:" followed by one digit for each route, so 188
        // characters leave room for 186 routes. The length is settled first because the loop below
        // indexes the string up to the last route.
        ASSERT_EQ (preset.via.length(), 188) << row.name;
        EXPECT_TRUE (preset.via.startsWith ("1:"));
        // Checks the digit of each route, not just the expected one, so a second via that slipped
        // in is found as well. For Warm Pad, with route 7 and digit 3, character 9 must be '3' and
        // the others behind the prefix '0'; for Murmur Field, with route 180, it is character 182
        // that must be '7'.
        for (int r = 0; r < granular::modulation::numRoutes; ++r)
            EXPECT_EQ (preset.via[2 + r] - '0', r == row.viaRoute ? row.viaDigit : 0) << row.name << " route " << r;
        // The route that carries the via must be one whose own parameter the preset sets. This
        // ties the number in the row to a name: if routes were inserted or reordered in
        // routeTable, the index would point at another ID and this check could expose it.
        EXPECT_EQ (preset.values.count (granular::modulation::routeTable[(size_t) row.viaRoute].id), 1u) << row.name;
    }
    // As the counts per preset are already compared above, this sum mainly guards the rows table:
    // giving a preset one more value and raising its row to match still fails here until 1479
    // becomes 1480.
    EXPECT_EQ (total, 1479u);
    EXPECT_EQ (withVia, 23);
}

// Shows equality of the two sets in two steps: the counts agree, and each given ID is found with
// its value. Together they leave no room for an extra value in the preset, as long as the given
// list does not repeat an ID.
TEST (FactoryPresetTable, ThePresetsGivenInFullHoldExactlyTheirValues)
{
    for (const auto& given : givenPresets())
    {
        const auto* preset = findPreset (given.name);
        // Ends the test when the name is unknown, since the pointer is used right after. Because
        // Init is one of the given presets, the unchecked lookups of Init after the loop are
        // reached only once it has been found.
        ASSERT_NE (preset, nullptr) << given.name;
        // Needed besides the lookups below, which run from the given list to the preset and so
        // would not notice a value that the preset has in addition.
        EXPECT_EQ (preset->values.size(), given.values.size()) << given.name;
        for (const auto& [id, value] : given.values)
        {
            const auto it = preset->values.find (id);
            // Must stop the test, because the next line reads through the iterator and the end
            // iterator has nothing to read.
            ASSERT_NE (it, preset->values.end()) << given.name << " " << id;
            // Compared without a tolerance, so the preset has to hold the very same float: 0.2999f
            // where 0.3f is given fails.
            EXPECT_EQ (it->second, value) << given.name << " " << id;
        }
    }
    // The values alone do not describe a preset; its two strings have to be empty too for Init to
    // carry nothing but its ten zeroed routes.
    EXPECT_TRUE (findPreset ("Init")->via.isEmpty());
    EXPECT_TRUE (findPreset ("Init")->randomLoop.isEmpty());
}

// Checks both sides of the rule: the string is empty for the other presets, and for Static Mist it
// has the expected shape and two known items.
TEST (FactoryPresetTable, OnlyStaticMistCarriesARandomLoop)
{
    for (const auto& preset : fp::getFactoryPresets())
    {
        if (preset.name != "Static Mist")
        {
            EXPECT_TRUE (preset.randomLoop.isEmpty()) << preset.name;
            continue;
        }
        // Split at the commas into 32 items, where "-" marks a place that holds nothing. The count
        // is confirmed before single items are read by index.
        const auto items = juce::StringArray::fromTokens (preset.randomLoop, ",", "");
        ASSERT_EQ (items.size(), 32);
        int set = 0;
        // Counts the places that do hold something. Eight are expected, so 24 of the 32 must be
        // "-".
        for (const auto& item : items)
            set += item != "-" ? 1 : 0;
        EXPECT_EQ (set, 8);
        // The first and the eighth item are compared as text, so another spelling of the same
        // number, such as capital letters, would fail too.
        EXPECT_EQ (items[0], "3e1e2598");
        EXPECT_EQ (items[7], "3d89ba40");
        // Static Mist has to leave randomLength out of its values. The ID itself is permitted, and
        // Chord Pulse sets it, so the check on allowed IDs would not object.
        EXPECT_EQ (preset.values.count ("randomLength"), 0u);
    }
}

// Pins three chordSet numbers that also stand in other tables: 6 for Walking Chords in its full
// listing, and 6 and 7 for Film Cadence and Strum Stack in the character rows. If one of them
// changes, both places have to follow. The at call throws when the preset has no chordSet, which
// ends the test as a failure.
TEST (FactoryPresetTable, DerivedChordSetsAreTheDisplayPositionsOfOctaveAndPower)
{
    EXPECT_EQ (findPreset ("Walking Chords")->values.at ("chordSet"), 6.0f);
    EXPECT_EQ (findPreset ("Film Cadence")->values.at ("chordSet"), 6.0f);
    EXPECT_EQ (findPreset ("Strum Stack")->values.at ("chordSet"), 7.0f);
}

// Reads the names of the groups one after the other as a single sequence and compares it with the
// list. Together with the final index check this shows that no preset is left out, repeated or out
// of place.
TEST (FactoryPresetTable, TheMenuGroupsPlaceEveryPresetOnceInListOrder)
{
    const auto& list = fp::getFactoryPresets();
    // Runs on across the groups and is not reset for a new one; this is what turns the separate
    // name lists into one sequence.
    size_t index = 0;
    // Needs one entry for each menu group, in the same order, because the group index is used for
    // both. The first group has no heading, which is written as nullptr.
    const char* headings[] = { nullptr,    "PADS & DRONES", "TEXTURES", "RHYTHMIC PADS", "CHORDS & MELODY",
                               "NOTE",     "BODY",          "VOICES",   "TAPE & ECHO",   "FX & MOTION" };
    for (size_t g = 0; g < fp::factoryMenuGroups.size(); ++g)
    {
        const auto& group = fp::factoryMenuGroups[g];
        // Both sides become juce::String so that the text is compared and not the pointers. A null
        // pointer turns into an empty string, which lets the group without a heading go through
        // the same comparison.
        EXPECT_EQ (juce::String (group.heading), juce::String (headings[g]));
        for (const char* name : group.names)
        {
            // Stops the test before the list is read past its end, which would happen if the
            // groups held more names than there are presets.
            ASSERT_LT (index, list.size());
            // The index moves on even when the names differ. A name missing from a group therefore
            // shifts the ones after it, and the first mismatch reported is the one to look at.
            EXPECT_EQ (list[index++].name, name);
        }
    }
    // The loop alone would pass if the groups ended early; with 48 presets and 47 names the index
    // would stop at 47 and fail here.
    EXPECT_EQ (index, list.size());
}

// Sends each preset value through the real parameter of the processor. It shows that the number is
// inside the range, lies on a step, and comes back nearly unchanged after the conversion to the 0
// to 1 scale and back.
TEST_F (StateProcessorTest, EveryFactoryValueLiesInItsRangeAndOnItsStep)
{
    for (const auto& preset : fp::getFactoryPresets())
        for (const auto& [id, value] : preset.values)
        {
            // A preset must not set an ID for which one of these two functions answers true. Both
            // are asked by ID alone, so this works before the parameter is looked up.
            EXPECT_FALSE (GranularSynthAudioProcessor::isKeptOnPresetLoad (id)) << preset.name << " " << id;
            EXPECT_FALSE (GranularSynthAudioProcessor::isSourceModeParameter (id)) << preset.name;
            auto* parameter = processor->getValueTreeState().getParameter (id);
            // An ID unknown to the processor gives a null pointer, and the range is read from it
            // next. This also covers an ID that is misspelled in the same way in the preset and in
            // allowedIds.
            ASSERT_NE (parameter, nullptr) << preset.name << " " << id;
            const auto& range = parameter->getNormalisableRange();
            // The limits are tested on the raw value, before snapping, because snapping also pulls
            // a value into the range and would hide by how much it was outside.
            EXPECT_GE (value, range.start) << preset.name << " " << id;
            EXPECT_LE (value, range.end) << preset.name << " " << id;
            // Gives the nearest value the parameter can take. If it differs noticeably from the
            // stored one, the preset asks for a setting between two steps.
            const float snapped = range.snapToLegalValue (value);
            // The larger of a millionth of the value and a thousandth of a step. With a step of
            // 0.01 and a value of 0.3 that is 0.00001, so rounding passes while 0.305, half a step
            // off, fails. Without a step, 2200 gets 0.0022, and 0 gets no tolerance at all and has
            // to stay exactly 0.
            const float tolerance = std::max (1.0e-6f * std::abs (value), range.interval > 0 ? range.interval * 1.0e-3f : 0.0f);
            EXPECT_NEAR (snapped, value, tolerance) << preset.name << " " << id;
            // The stored value survives the trip through the parameter.
            parameter->setValueNotifyingHost (range.convertTo0to1 (snapped));
            // Read back right after it was set, before another parameter is written. The tolerance
            // is wider than above because the value went through a 0 to 1 float, where a wide
            // range loses digits: 2200 may be off by about 0.22. The fixed 0.00001 keeps some room
            // for values at or near zero, for which the relative part vanishes.
            EXPECT_NEAR (range.convertFrom0to1 (parameter->getValue()), value, std::max (tolerance, 1.0e-4f * std::abs (value) + 1.0e-5f))
                << preset.name << " " << id;
        }
}

namespace
{
// The numbers the table's character column names for the presets it does not
// give in full: preset, parameter ID and value, a choice as its text. Every
// number is there but one: "Tidal Grit" reads "grain size (-0.4)" by its
// envelope, but that route only scales (0..1), so the preset keeps +0.4.
struct CharacterValue
{
    // Has to match a name in the preset list exactly. Rows of one preset stand together for
    // reading, but the test does not rely on it.
    const char* preset;
    // The preset must set this ID itself. A parameter that merely has the same value by default
    // does not satisfy the row.
    const char* id;
    // Not read when a choice text is given, and rows with a text put 0 here. Without a text the
    // number is compared as it stands, also for parameters that count positions, such as the
    // delaySyncDivision of 11 in Deep Drone.
    float value;
    const char* choice = nullptr; // the choice text, for a choice parameter
};

// These rows are samples and do not describe a preset completely: Pump Pad sets 38 values and has
// seven rows. What they leave out is covered just by the count, the permitted IDs and the range
// test, so a changed value without a row here can go unnoticed.
const CharacterValue characterValues[] = {
    { "Breathing Pad", "grainSizeMs", 450 },          { "Breathing Pad", "densityHz", 16 },
    { "Breathing Pad", "filterCutoffHz", 1500 },      { "Breathing Pad", "cloudEnvSyncDivision", 0, "4/1" },
    { "Breathing Pad", "cloudEnvAttackMs", 3000 },    { "Breathing Pad", "cloudEnvDecayMs", 2000 },
    { "Breathing Pad", "cloudEnvSustain", 0.7f },     { "Breathing Pad", "cloudEnvReleaseMs", 3000 },
    { "Breathing Pad", "cloudEnvCurve", -0.3f },      { "Breathing Pad", "cloudEnvToCutoff", 1 },
    { "Breathing Pad", "driftAmount", 0.8f },
    { "Wide Drift Pad", "grainSizeMs", 500 },         { "Wide Drift Pad", "densityHz", 37.62f },
    { "Wide Drift Pad", "densityLinkOverlap", 3.52f }, { "Wide Drift Pad", "positionSpread", 0 },
    { "Wide Drift Pad", "filterCutoffHz", 4500 },     { "Wide Drift Pad", "lfoToPosition", 0.703f },
    { "Wide Drift Pad", "lfo2StereoPhase", 90 },      { "Wide Drift Pad", "chorusVoices", 4 },
    { "Chord Bloom", "chordSet", 1 },                 { "Chord Bloom", "chordOrder", 4 },
    { "Chord Bloom", "grainSizeMs", 320 },            { "Chord Bloom", "densityHz", 18 },
    { "Chord Bloom", "filterCutoffHz", 2400 },        { "Chord Bloom", "cloudEnvAttackMs", 1800 },
    { "Chord Bloom", "cloudEnvReleaseMs", 2500 },     { "Chord Bloom", "cloudEnvSustain", 0.85f },
    { "Chord Bloom", "lfoToGrainSize", 0.9921f },     { "Chord Bloom", "smear", 0.3788f },
    { "Shimmer Halo", "grainSizeMs", 340 },           { "Shimmer Halo", "densityHz", 20 },
    { "Shimmer Halo", "filterCutoffHz", 90 },         { "Shimmer Halo", "reverbShimmer", 0.25f },
    { "Shimmer Halo", "reverbShift", 2 },
    { "Deep Drone", "grainSizeMs", 900 },             { "Deep Drone", "grainSizeSpread", 1 },
    { "Deep Drone", "densityHz", 79.59f },            { "Deep Drone", "scatterBias", 1 },
    { "Deep Drone", "filterCutoffHz", 7473 },         { "Deep Drone", "delaySyncDivision", 11 },
    { "Deep Drone", "delayMix", 0.15f },              { "Deep Drone", "chorusMix", 0.6896f },
    { "Deep Drone", "reverbMix", 0.35f },
    { "Wandering Drone", "grainSizeMs", 700 },        { "Wandering Drone", "densityHz", 41.39f },
    { "Wandering Drone", "windowRipple", 1 },         { "Wandering Drone", "ampSpreadDb", 24 },
    { "Wandering Drone", "lfoSteps", 6 },             { "Wandering Drone", "lfoSmooth", 0.35f },
    { "Wandering Drone", "delaySyncDivision", 0, "1/4." }, { "Wandering Drone", "delayFeedback", 0.4f },
    { "Deep Rustle", "positionSpread", 0.45f },       { "Deep Rustle", "reverseProbability", 0.3f },
    { "Deep Rustle", "filterCutoffHz", 2000 },        { "Deep Rustle", "filterResonance", 1.1f },
    { "Vesmar Web", "vesmarEnabled", 1 },             { "Vesmar Web", "vesmarLayer", 0.35f },
    { "Vesmar Web", "vesmarLayerWidth", 0.55f },      { "Vesmar Web", "lfoRateHz", 0.04f },
    { "Vesmar Web", "lfoToVesmarLayer", 0.6f },       { "Vesmar Web", "filterCutoffHz", 120 },
    { "Ember Swarm", "lfoRateHz", 0.7f },             { "Ember Swarm", "randomRate", 0, "1/8" },
    { "Ember Swarm", "cloudEnvAttackMs", 10 },        { "Ember Swarm", "cloudEnvReleaseMs", 300 },
    { "Ember Swarm", "cloudEnvSustain", 0.2f },       { "Ember Swarm", "filterCutoffHz", 3000 },
    { "Murmur Field", "scanSpeed", 0.05f },           { "Murmur Field", "grainSizeMs", 800 },
    { "Murmur Field", "densityHz", 6 },               { "Murmur Field", "filterCutoffHz", 150 },
    { "Murmur Field", "lfo1ToSmear", 0.75f },         { "Murmur Field", "cloudEnv2AttackMs", 4000 },
    { "Murmur Field", "cloudEnv2DecayMs", 5000 },     { "Murmur Field", "cloudEnv2Sustain", 0 },
    { "Murmur Field", "cloudEnv2ReleaseMs", 3000 },
    { "Tidal Grit", "reverseProbability", 0.2f },     { "Tidal Grit", "filterCutoffHz", 600 },
    { "Tidal Grit", "cloudEnvSyncDivision", 0, "4/1" }, { "Tidal Grit", "cloudEnvAttackMs", 5000 },
    { "Tidal Grit", "cloudEnvDecayMs", 4000 },        { "Tidal Grit", "cloudEnvSustain", 0 },
    { "Slow Weave", "grainSizeMs", 120 },             { "Slow Weave", "densityHz", 50 },
    { "Slow Weave", "reverseProbability", 0.3f },     { "Slow Weave", "randomRate", 0, "2/1" },
    { "Slow Weave", "filterCutoffHz", 2400 },
    { "Backward Tape", "reverseProbability", 1 },     { "Backward Tape", "lfoRateHz", 0.167f },
    { "Backward Tape", "lfoToPosition", -0.8f },      { "Backward Tape", "filterCutoffHz", 3000 },
    { "Octave Prism", "randomRate", 0, "1/4" },       { "Octave Prism", "randomToPitch", 1 },
    { "Octave Prism", "filterCutoffHz", 150 },
    { "Feeding Drone", "grainFeedbackAmount", 0.7f }, { "Feeding Drone", "delayTimeMs", 1500 },
    { "Feeding Drone", "delayMix", 0 },               { "Feeding Drone", "grainSizeMs", 700 },
    { "Feeding Drone", "densityHz", 7 },              { "Feeding Drone", "randomRate", 0, "2/1" },
    { "Feeding Drone", "cloudEnv2AttackMs", 6000 },   { "Feeding Drone", "cloudEnv2DecayMs", 7000 },
    { "Feeding Drone", "filterCutoffHz", 130 },
    { "Stretched Field", "grainSizeMs", 800 },        { "Stretched Field", "densityHz", 7 },
    { "Stretched Field", "scanSpeed", 0.06f },        { "Stretched Field", "lfo1ToScan", 0.9f },
    { "Stretched Field", "filterCutoffHz", 2200 },    { "Stretched Field", "reverbShimmer", 0.5f },
    { "Stretched Field", "reverbShift", 0 },
    { "Gene Blur", "randomToPitch", 0.3f },           { "Gene Blur", "filterCutoffHz", 1500 },
    { "Gene Blur", "smear", 0.5f },
    { "Sparse Field", "grainSizeMs", 250 },           { "Sparse Field", "densityHz", 2.4f },
    { "Sparse Field", "ampSpreadDb", 0 },             { "Sparse Field", "randomToVolume", 0.75f },
    { "Sparse Field", "cloudEnvAttackMs", 7000 },     { "Sparse Field", "cloudEnvDecayMs", 7000 },
    { "Sparse Field", "cloudEnvSustain", 0 },         { "Sparse Field", "filterCutoffHz", 110 },
    { "Pulse Gate", "grainSizeMs", 140 },             { "Pulse Gate", "densityHz", 40 },
    { "Pulse Gate", "cloudEnvSyncDivision", 0, "1/16" }, { "Pulse Gate", "cloudEnvAttackMs", 50 },
    { "Pulse Gate", "cloudEnvDecayMs", 450 },         { "Pulse Gate", "cloudEnvSustain", 0.6f },
    { "Pulse Gate", "cloudEnvReleaseMs", 500 },       { "Pulse Gate", "cloudEnvCurve", 0.3f },
    { "Pulse Gate", "cloudEnvToVolume", 1 },          { "Pulse Gate", "filterCutoffHz", 80 },
    { "Rare Accents", "densitySyncDivision", 0, "1/16" }, { "Rare Accents", "grainSizeMs", 100 },
    { "Rare Accents", "filterCutoffHz", 700 },        { "Rare Accents", "filterResonance", 1.2f },
    { "Rare Accents", "randomRate", 0, "1/16" },      { "Rare Accents", "randomBias", -0.7f },
    { "Rare Accents", "randomToCutoff", 0.9f },       { "Rare Accents", "delaySyncDivision", 0, "1/8." },
    { "Rare Accents", "delayFeedback", 0.35f },
    { "Pump Pad", "cloudEnvSyncDivision", 0, "1/4" }, { "Pump Pad", "cloudEnvAttackMs", 850 },
    { "Pump Pad", "cloudEnvDecayMs", 100 },           { "Pump Pad", "cloudEnvSustain", 1 },
    { "Pump Pad", "cloudEnvReleaseMs", 50 },          { "Pump Pad", "filterCutoffHz", 2400 },
    { "Pump Pad", "chorusVoices", 3 },
    { "Ramp Pulse", "lfoSyncDivision", 0, "1/16" },   { "Ramp Pulse", "lfoSmooth", 0.08f },
    { "Ramp Pulse", "lfoToCutoff", -0.45f },          { "Ramp Pulse", "lfoToPanSpread", -0.4f },
    { "Ramp Pulse", "filterCutoffHz", 700 },          { "Ramp Pulse", "filterResonance", 1.2f },
    { "Ramp Pulse", "chorusVoices", 3 },
    { "Poly Pulse", "lfoSyncDivision", 0, "1/8" },    { "Poly Pulse", "lfoToVolume", 0.75f },
    { "Poly Pulse", "lfo2SyncDivision", 0, "1/8T" },  { "Poly Pulse", "filterCutoffHz", 900 },
    { "Poly Pulse", "filterResonance", 1.6f },
    { "Chord Pulse", "randomRate", 0, "1/4" },        { "Chord Pulse", "randomLength", 0, "8" },
    { "Chord Pulse", "randomDejaVu", 0.7f },          { "Chord Pulse", "randomToPitch", 0.6f },
    { "Chord Pulse", "cloudEnvSyncDivision", 0, "1/4" }, { "Chord Pulse", "cloudEnvAttackMs", 30 },
    { "Chord Pulse", "cloudEnvDecayMs", 250 },        { "Chord Pulse", "cloudEnvSustain", 0.3f },
    { "Chord Pulse", "cloudEnvReleaseMs", 300 },      { "Chord Pulse", "filterCutoffHz", 3500 },
    { "Clock Drift", "lfoRateHz", 4 },                { "Clock Drift", "lfoSmooth", 0.08f },
    { "Clock Drift", "lfoToCutoff", -0.45f },         { "Clock Drift", "lfo2ToLfo1Rate", 0.6f },
    { "Clock Drift", "filterCutoffHz", 700 },         { "Clock Drift", "filterResonance", 1.2f },
    { "Clock Drift", "chorusVoices", 3 },
    { "Film Cadence", "chordSet", 6 },                { "Film Cadence", "walkLength", 0, "4 Bars" },
    { "Film Cadence", "walkPatience", 90 },           { "Film Cadence", "grainSizeMs", 600 },
    { "Film Cadence", "densityHz", 22 },              { "Film Cadence", "cloudEnvSyncDivision", 0, "4/1" },
    { "Film Cadence", "cloudEnvAttackMs", 3000 },     { "Film Cadence", "cloudEnvReleaseMs", 3000 },
    { "Film Cadence", "smear", 0.4f },
    { "Melody Line", "melodySteps", 8 },              { "Melody Line", "melodyRange", 0, "1 Oct" },
    { "Melody Line", "melodyRest", 50 },              { "Melody Line", "walkPatience", 90 },
    { "Melody Line", "walkMutate", 15 },              { "Melody Line", "grainSizeMs", 600 },
    { "Melody Line", "densityHz", 8 },                { "Melody Line", "delaySyncDivision", 0, "1/16" },
    { "Melody Line", "delayFeedback", 0.2f },         { "Melody Line", "reverbShimmer", 0.15f },
    { "Melody Line", "reverbShift", 0, "+12" },
    { "Strum Stack", "chordSet", 7 },                 { "Strum Stack", "walkLength", 0, "2 Bars" },
    { "Strum Stack", "walkPatience", 90 },            { "Strum Stack", "walkStrum", 40 },
    { "Strum Stack", "densitySyncDivision", 0, "1/2" }, { "Strum Stack", "grainSizeMs", 1200 },
    { "Strum Stack", "delaySyncDivision", 0, "1/8" }, { "Strum Stack", "delayFeedback", 0.45f },
    { "Breathing Chord", "densitySyncDivision", 20 }, { "Breathing Chord", "chordSet", 13 },
    { "Breathing Chord", "filterCutoffHz", 900 },     { "Breathing Chord", "cloudEnvAttackMs", 1000 },
    { "Breathing Chord", "cloudEnvDecayMs", 1500 },   { "Breathing Chord", "cloudEnvSustain", 0.6f },
    { "Breathing Chord", "cloudEnvReleaseMs", 1500 }, { "Breathing Chord", "cloudEnvStagger", 0.41f },
    { "Breathing Chord", "cloudEnvToVolume", 1 },
    { "String Resonator", "ringsFrequencyHz", 195.998f }, { "String Resonator", "bodyVoices", 0, "4" },
    { "String Resonator", "bodyStrum", 0, "8 Grains" }, { "String Resonator", "chordSet", 7 },
    { "String Resonator", "regionStart", 0.1376f },   { "String Resonator", "regionEnd", 0.5904f },
    { "String Resonator", "grainSizeMs", 459.5f },    { "String Resonator", "densityHz", 3.37f },
    { "String Resonator", "windowShapeParam", 1 },    { "String Resonator", "windowWarp", -1 },
    { "String Resonator", "filterCutoffHz", 20000 },  { "String Resonator", "filterDrive", 10 },
    { "String Resonator", "lfoToDensity", -1 },
    { "Sympathetic Strings", "ringsFrequencyHz", 116.541f }, { "Sympathetic Strings", "bodyVoices", 0, "4" },
    { "Sympathetic Strings", "bodyStrum", 0, "8 Grains" }, { "Sympathetic Strings", "chordSet", 10 },
    { "Sympathetic Strings", "maxGrains", 1 },        { "Sympathetic Strings", "densityHz", 0.76f },
    { "Sympathetic Strings", "windowWarp", -1 },      { "Sympathetic Strings", "filterCutoffHz", 20000 },
    { "Sympathetic Strings", "filterDrive", 10 },     { "Sympathetic Strings", "reverbShift", 0, "+7" },
    { "FM Voice Choir", "ringsFrequencyHz", 130.813f }, { "FM Voice Choir", "bodyVoices", 0, "4" },
    { "FM Voice Choir", "bodyStrum", 0, "8 Grains" }, { "FM Voice Choir", "chordSet", 7 },
    { "FM Voice Choir", "grainSizeMs", 120 },         { "FM Voice Choir", "densityHz", 3 },
    { "FM Voice Choir", "chorusMix", 0.184f },        { "FM Voice Choir", "delayMix", 1 },
    { "FM Voice Choir", "delayTapCount", 3 },         { "FM Voice Choir", "delayFeedback", 0 },
    { "Choir Halo", "pitchSpread", 0.1f },            { "Choir Halo", "grainSizeMs", 320 },
    { "Choir Halo", "densityHz", 24 },                { "Choir Halo", "chorusMix", 0.3f },
    { "Choir Halo", "lfoToGrainSize", 0.6f },         { "Choir Halo", "reverbMix", 0.35f },
    { "Whisper Choir", "grainSizeMs", 100 },          { "Whisper Choir", "grainSizeSpread", 0.3f },
    { "Whisper Choir", "densityHz", 40 },             { "Whisper Choir", "filterCutoffHz", 400 },
    { "Whisper Choir", "diffuseAmount", 0.4f },
    { "Tape Ghosts", "delayEchoHeads", 6 },           { "Tape Ghosts", "delayIntensity", 0.5f },
    { "Tape Ghosts", "delayRepeatRate", 0.45f },      { "Tape Ghosts", "delayFeedback", 0.55f },
    { "Tape Ghosts", "delayMix", 0.3f },              { "Tape Ghosts", "filterCutoffHz", 3000 },
    { "Tape Flutter", "vibratoRateHz", 0.7f },        { "Tape Flutter", "vibratoDepthMs", 25 },
    { "Tape Flutter", "chorusVoices", 1 },            { "Tape Flutter", "chorusRateHz", 5 },
    { "Tape Flutter", "chorusDepthMs", 0.5f },        { "Tape Flutter", "chorusDelayMs", 5 },
    { "Tape Flutter", "chorusSpread", 0 },            { "Tape Flutter", "chorusMix", 0.5f },
    { "Tape Flutter", "filterCutoffHz", 2800 },       { "Tape Flutter", "filterDrive", 5 },
    { "Tape Flutter", "randomRate", 0, "1/8" },       { "Tape Flutter", "randomBias", 0.8f },
    { "Echo Sequence", "delaySyncDivision", 0, "1/8" }, { "Echo Sequence", "delayFeedback", 0.6f },
    { "Echo Sequence", "delayMix", 0.3f },            { "Echo Sequence", "lfo2SyncDivision", 0, "1/1" },
    { "Echo Sequence", "lfo2ToDelayMix", 0.8f },      { "Echo Sequence", "filterCutoffHz", 3000 },
    { "Reverse Shimmer", "reverseProbability", 1 },   { "Reverse Shimmer", "pitchSpread", 12 },
    { "Reverse Shimmer", "grainSizeMs", 400 },        { "Reverse Shimmer", "densityHz", 18 },
    { "Reverse Shimmer", "lfoToGrainSize", 0.6f },    { "Reverse Shimmer", "reverbSize", 0.9f },
    { "Reverse Shimmer", "reverbDamping", 0.4f },
};
} // namespace

// Looks up each row in its preset and compares the number exactly. Where the row names a choice by
// its text, the expected number is that text's position in the live parameter, so reordering the
// choices makes this fail until the presets store the new positions.
TEST_F (StateProcessorTest, TheCharacterColumnsNumbersAreThePresetsValues)
{
    // Collects the names seen in the rows. As a set it counts presets and not rows, whatever
    // number of rows a preset has.
    std::set<juce::String> covered;
    for (const auto& row : characterValues)
    {
        // Adds the preset and the ID to a failure inside this pass of the loop, which is why the
        // checks below get by with short messages or none.
        SCOPED_TRACE (juce::String (row.preset) + " " + row.id);
        const auto* preset = findPreset (row.preset);
        ASSERT_NE (preset, nullptr);
        covered.insert (row.preset);
        float expected = row.value;
        if (row.choice != nullptr)
        {
            // The cast gives null both for a parameter of another type and for an ID the processor
            // does not know, so the check below handles the two cases together.
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor->getValueTreeState().getParameter (row.id));
            ASSERT_NE (choice, nullptr) << "not a choice";
            // The text has to match exactly, and -1 comes back when it is not among the choices.
            // That must end the test here, or -1 would be taken as the expected value and the
            // report would point at the preset instead of the row. For "4/1" in Breathing Pad, the
            // position found is what the preset must hold.
            const int index = choice->choices.indexOf (row.choice);
            ASSERT_GE (index, 0) << "no choice " << row.choice;
            expected = (float) index;
        }
        const auto it = preset->values.find (row.id);
        // Separates a value that is absent from one that is wrong, and keeps the end iterator from
        // being read below.
        ASSERT_NE (it, preset->values.end()) << "the preset does not set it";
        EXPECT_EQ (it->second, expected);
    }
    // Every preset the table characterises rather than gives in full has its rows.
    int characterised = 0;
    // Counts the presets in rows that have no full listing. The names in both tables are plain
    // character pointers, so one side is made a juce::String to compare the text; comparing the
    // pointers themselves could miss equal names.
    for (const auto& row : rows)
        characterised += std::none_of (givenPresets().begin(), givenPresets().end(),
                                       [&] (const Given& g) { return juce::String (g.name) == row.name; })
                             ? 1 : 0;
    // The 48 rows less the ten presets given in full. The number is fixed here so that a preset
    // moved from one table to the other does not pass unseen.
    EXPECT_EQ (characterised, 38);
    // Fails when a preset without a full listing has no row, but also when a row is added for one
    // that is given in full: a single row for Warm Pad would make 39 names against 38.
    EXPECT_EQ ((int) covered.size(), characterised);
}
// clang-format on
