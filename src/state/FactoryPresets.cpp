/*
 * Builds a fixed list of named parameter sets and turns any one of them into a state tree. One
 * function per menu group appends its presets through build, which collects ID and value pairs
 * plus two optional strings; buildAll runs these functions in menu order. The first call of
 * getFactoryPresets builds the list once, and later calls return the same constant vector. The
 * menu table repeats the preset names as separate literals, so a preset added, renamed or moved
 * has to be changed in both places. makeFactoryPresetTree writes just the values a preset lists,
 * with no defaults filled in.
 */
#include "state/FactoryPresets.h"

#include "harmony/Scales.h"
#include "params/ModulationRoutes.h"
#include "params/ParameterNames.h"

#include <initializer_list>

// The tables here are laid out by hand to read as tables.
// clang-format off

namespace granular::presets
{
FactoryPreset::~FactoryPreset() = default;

// The juce::String constructor for a plain char pointer expects ASCII, so parameter IDs have to
// stay within it.
PresetValue makePresetValue (const char* id, float value) { return { juce::String (id), value }; }

// Copies the half-open range from first to last onto the end of the list. Both pointers must
// belong to the same array, and an empty range adds nothing. The reserve counts the new items
// alone, so it fits exactly when the list starts out empty, as it does in FactoryList.
void copyFactoryPresets (const FactoryPreset* first, const FactoryPreset* last, std::vector<FactoryPreset>& list)
{
    list.reserve ((size_t) (last - first));
    for (auto* p = first; p != last; ++p)
        list.push_back (*p);
}

namespace
{
// One row of a preset table. Whole numbers such as 280 may stand in the braces because a constant
// that a float holds exactly is no narrowing; an int variable there would not compile and needs a
// cast.
struct Entry
{
    const char* id;
    float value;
};

// A via string with one source digit on one route, all others "0".
juce::String viaWith (int route, int digit)
{
    // The text is "1:" followed by one character for each route, so viaWith (2, 2) starts "1:0020"
    // and goes on with zeros. The digit must stay within 0 to 9, since a second character would
    // shift the routes after it. A route number outside the table leaves zeros alone. Route
    // numbers are positions, so a route inserted earlier in the table moves the digit to another
    // route.
    juce::String text ("1:");
    for (int r = 0; r < modulation::numRoutes; ++r)
        text << (r == route ? digit : 0);
    return text;
}

// Takes the two strings by value and moves them into the preset. Left out, they stay empty, and
// makeFactoryPresetTree then writes no property for them. The IDs are matched by spelling alone,
// so each must be written exactly as the parameter is.
FactoryPreset build (const char* name, std::initializer_list<Entry> entries, juce::String via = {},
                     juce::String randomLoop = {})
{
    std::vector<PresetValue> pairs;
    pairs.reserve (entries.size());
    for (const auto& e : entries)
        pairs.push_back (makePresetValue (e.id, e.value));
    FactoryPreset preset;
    preset.name = name;
    for (const auto& pair : pairs)
        preset.values.insert (pair); // an ID met twice keeps its first value
    preset.via = std::move (via);
    preset.randomLoop = std::move (randomLoop);
    return preset;
}

// Two literals that the language joins into one string; the comma closing the first keeps its last
// field apart from the first dash. The text is handed on unchanged as the random loop of Static
// Mist.
constexpr const char* staticMistLoop = "3e1e2598,be897350,be8af31e,3f691ca2,bed2d0d2,bedffe44,bddbadb0,3d89ba40,"
                                       "-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-";

// The "PADS & DRONES" menu group.
void addPadsAndDrones (std::vector<FactoryPreset>& built)
{
    // Ten modulation amounts are written as an explicit 0 and nothing else is set. With no via and
    // no random loop, its tree holds ten PARAM children and no further properties.
    built.push_back (build ("Init", {
        { "driftToPosition", 0 }, { "driftToPitch", 0 }, { "cloudEnvToPosition", 0 }, { "cloudEnvToGrainSize", 0 },
        { "cloudEnvToDensity", 0 }, { "cloudEnvToPositionSpread", 0 }, { "cloudEnv2ToPosition", 0 },
        { "cloudEnv2ToGrainSize", 0 }, { "cloudEnv2ToDensity", 0 }, { "cloudEnv2ToPositionSpread", 0 } }));
    // Rates of 0.09 and 0.13 Hz make 9 and 13 cycles in 100 s, so the two slow movements line up
    // again only after that time. Grain size times density gives 0.28 x 24, a mean overlap of
    // about 6.7 grains.
    built.push_back (build ("Warm Pad", {
        { "position", 0.3f }, { "positionSpread", 0.03f }, { "scanSpeed", 0.03f }, { "grainSizeMs", 280 },
        { "grainSizeSpread", 0.1f }, { "densityHz", 24 }, { "panSpread", 0.2f }, { "ampSpreadDb", 1 },
        { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 2200 }, { "filterResonance", 0.8f },
        { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.09f }, { "lfoToCutoff", 0.5f },
        { "driftAmount", 0.6f }, { "driftRate", 0.3f }, { "driftToPosition", 0.125f }, { "lfo2Enabled", 1 },
        { "lfo2Shape", 0 }, { "lfo2RateHz", 0.13f }, { "lfo2ToPositionSpread", 0.23f }, { "chorusMix", 0.25f },
        { "chorusRateHz", 0.25f }, { "chorusDepthMs", 3 }, { "chorusVoices", 3 }, { "chorusToneHz", 180 },
        { "reverbType", 3 }, { "reverbMix", 0.28f }, { "reverbSize", 0.75f }, { "reverbDamping", 0.6f },
        { "smear", 0.15f } }, viaWith (7, 3)));
    // The looping envelope carries the movement here, driving volume, cutoff and pan spread
    // together, so the three rise and fall in step. Its attack and decay add up to 5000 ms. The
    // via digit 3 sits on route 70.
    built.push_back (build ("Breathing Pad", {
        { "grainSizeMs", 450 }, { "densityHz", 16 }, { "filterEnabled", 1 }, { "filterType", 0 },
        { "filterCutoffHz", 1500 }, { "filterResonance", 0.9f }, { "cloudEnvEnabled", 1 }, { "cloudEnvLoop", 1 },
        { "cloudEnvSync", 1 }, { "cloudEnvSyncDivision", 0 }, { "cloudEnvAttackMs", 3000 }, { "cloudEnvDecayMs", 2000 },
        { "cloudEnvSustain", 0.7f }, { "cloudEnvReleaseMs", 3000 }, { "cloudEnvCurve", -0.3f },
        { "cloudEnvToVolume", 0.8f }, { "cloudEnvToCutoff", 1 }, { "cloudEnvToPanSpread", 0.4f },
        { "driftAmount", 0.8f }, { "driftRate", 0.2f }, { "driftToPosition", 0.15f }, { "reverbType", 3 },
        { "reverbMix", 0.3f }, { "reverbSize", 0.7f }, { "reverbDamping", 0.5f }, { "position", 0.35f },
        { "positionSpread", 0.06f }, { "grainSizeSpread", 0.15f }, { "panSpread", 0.35f }, { "ampSpreadDb", 1 },
        { "smear", 0.2f } }, viaWith (70, 3)));
    // The density appears as 37.62 Hz and also through a link with an overlap of 3.52, so keep
    // densityLinkEnabled in view when changing the grain size. The LFO rates of 0.06 and 0.11 Hz
    // make 6 and 11 cycles in 100 s.
    built.push_back (build ("Wide Drift Pad", {
        { "grainSizeMs", 500 }, { "densityHz", 37.62f }, { "densityLinkEnabled", 1 }, { "densityLinkOverlap", 3.52f },
        { "positionSpread", 0 }, { "position", 0.4f }, { "filterEnabled", 1 }, { "filterType", 0 },
        { "filterCutoffHz", 4500 }, { "filterResonance", 0.707f }, { "lfoEnabled", 1 }, { "lfoShape", 0 },
        { "lfoRateHz", 0.06f }, { "lfoToPosition", 0.703f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 },
        { "lfo2RateHz", 0.11f }, { "lfo2StereoPhase", 90 }, { "lfo2ToCutoff", 0.3f }, { "lfo2ToPositionSpread", 0.35f },
        { "driftAmount", 0.6f }, { "driftRate", 0.25f }, { "driftToPosition", 0.2f }, { "driftToScatterRotation", 0.4f },
        { "chorusVoices", 4 }, { "chorusMix", 0.35f }, { "chorusRateHz", 0.3f }, { "chorusDepthMs", 3.5f },
        { "chorusSpread", 1 }, { "reverbType", 4 }, { "reverbMix", 0.35f }, { "reverbSize", 0.85f },
        { "reverbDamping", 0.55f }, { "panSpread", 0.6f }, { "smear", 0.2f } }, viaWith (32, 2)));
    // Attack and decay take 1800 + 1200 = 3000 ms to reach a sustain of 0.85, a drop of just 0.15
    // from the peak. The LFO at 0.07 Hz needs about 14 s for a cycle, far longer than the
    // envelope's opening.
    built.push_back (build ("Chord Bloom", {
        { "chordSet", 1 }, { "chordOrder", 4 }, { "pitchScaleType", 1 }, { "grainSizeMs", 320 }, { "densityHz", 18 },
        { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 2400 }, { "filterResonance", 0.8f },
        { "cloudEnvEnabled", 1 }, { "cloudEnvAttackMs", 1800 }, { "cloudEnvReleaseMs", 2500 },
        { "cloudEnvSustain", 0.85f }, { "cloudEnvDecayMs", 1200 }, { "cloudEnvToVolume", 0.7f },
        { "cloudEnvToCutoff", 0.5f }, { "lfoEnabled", 1 }, { "lfoRateHz", 0.07f }, { "lfoToGrainSize", 0.9921f },
        { "driftAmount", 0.5f }, { "driftRate", 0.2f }, { "driftToPan", 0.4f }, { "driftToPosition", 0.12f },
        { "reverbType", 3 }, { "reverbMix", 0.3f }, { "reverbSize", 0.75f }, { "smear", 0.3788f },
        { "panSpread", 0.4f }, { "position", 0.3f } }));
    // The LFOs have periods of 20 s and about 14.3 s, one on position and one on reverb mix, so
    // the place in the sample and the space around it drift apart and meet again every 100 s.
    built.push_back (build ("Shimmer Halo", {
        { "grainSizeMs", 340 }, { "densityHz", 20 }, { "filterEnabled", 1 }, { "filterType", 1 },
        { "filterCutoffHz", 90 }, { "filterResonance", 0.707f }, { "lfoEnabled", 1 }, { "lfoShape", 0 },
        { "lfoRateHz", 0.05f }, { "lfoToPosition", 0.3f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 },
        { "lfo2RateHz", 0.07f }, { "lfo2ToReverbMix", 0.3f }, { "reverbType", 4 }, { "reverbMix", 0.45f },
        { "reverbSize", 0.9f }, { "reverbDamping", 0.35f }, { "reverbShimmer", 0.25f }, { "reverbShift", 2 },
        { "position", 0.4f }, { "positionSpread", 0.08f }, { "panSpread", 0.5f }, { "grainSizeSpread", 0.15f },
        { "smear", 0.25f }, { "driftAmount", 0.4f }, { "ampSpreadDb", 1 } }));
    // Grains of 900 ms at 79.59 Hz overlap about 72 deep by size times density, so a change to
    // either figure changes the load as well as the sound. The LFO at 0.04 Hz takes 25 s for a
    // cycle.
    built.push_back (build ("Deep Drone", {
        { "grainSizeMs", 900 }, { "grainSizeSpread", 1 }, { "densityHz", 79.59f }, { "windowShape", 2 },
        { "scatterBias", 1 }, { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 7473 },
        { "smear", 0.5f }, { "delayVintage", 1 }, { "delaySync", 1 }, { "delaySyncDivision", 11 },
        { "delayMix", 0.15f }, { "delayFeedback", 0.4f }, { "chorusMix", 0.6896f }, { "chorusVoices", 3 },
        { "lfoEnabled", 1 }, { "lfoRateHz", 0.04f }, { "lfoToCutoff", 0.4f }, { "driftAmount", 0.6f },
        { "driftRate", 0.1f }, { "driftToPosition", 0.2f }, { "driftToScan", 0.3f }, { "reverbType", 3 },
        { "reverbMix", 0.35f }, { "reverbSize", 0.8f }, { "position", 0.3f }, { "panSpread", 0.5f } }));
    // The second LFO also bends the rate of the first. At the base rates of 0.05 and 0.2 Hz it
    // completes one 20 s cycle while the first makes four, so the 5 s cycle of the first is not
    // constant.
    built.push_back (build ("Wandering Drone", {
        { "grainSizeMs", 700 }, { "densityHz", 41.39f }, { "densitySyncEnabled", 1 }, { "densitySyncDivision", 4 },
        { "windowShape", 2 }, { "windowMorph", 0.5f }, { "windowRipple", 1 }, { "ampSpreadDb", 24 },
        { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.2f }, { "lfoSteps", 6 }, { "lfoSmooth", 0.35f },
        { "lfoToPosition", 0.4f }, { "lfoToGrainSize", 0.3f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 },
        { "lfo2RateHz", 0.05f }, { "lfo2ToCutoff", 0.4f }, { "lfo2ToLfo1Rate", 0.5f }, { "filterEnabled", 1 },
        { "filterCutoffHz", 3000 }, { "delaySync", 1 }, { "delaySyncDivision", 11 }, { "delayFeedback", 0.4f },
        { "delayMix", 0.1f }, { "reverbType", 3 }, { "reverbMix", 0.15f }, { "reverbSize", 0.75f },
        { "position", 0.35f }, { "panSpread", 0.5f } }));
}

// The "TEXTURES" menu group.
void addTextures (std::vector<FactoryPreset>& built)
{
    // Short grains of 60 ms at 45 Hz overlap about 2.7 deep, and a size spread of 0.4 varies that.
    // The LFO periods are 12.5 s and 20 s, which brings cutoff and position back together after
    // 100 s.
    built.push_back (build ("Deep Rustle", {
        { "scatterOrder", 6 }, { "positionSpread", 0.45f }, { "reverseProbability", 0.3f }, { "filterEnabled", 1 },
        { "filterType", 0 }, { "filterCutoffHz", 2000 }, { "filterResonance", 1.1f }, { "lfoEnabled", 1 },
        { "lfoShape", 0 }, { "lfoRateHz", 0.08f }, { "lfoToCutoff", 0.35f }, { "lfoToDensity", 0.4f },
        { "lfo2Enabled", 1 }, { "lfo2Shape", 1 }, { "lfo2RateHz", 0.05f }, { "lfo2ToPosition", 0.3f },
        { "randomEnabled", 1 }, { "randomRate", 0 }, { "randomSpread", 0.5f }, { "randomToPan", 0.5f },
        { "randomToGrainSize", 0.3f }, { "driftAmount", 0.5f }, { "driftRate", 0.2f },
        { "driftToPositionSpread", 0.3f }, { "driftToGrainSize", 0.2f }, { "reverbType", 3 }, { "reverbMix", 0.3f },
        { "reverbSize", 0.7f }, { "reverbDamping", 0.6f }, { "grainSizeMs", 60 }, { "grainSizeSpread", 0.4f },
        { "densityHz", 45 }, { "position", 0.4f }, { "panSpread", 0.7f }, { "ampSpreadDb", 6 }, { "smear", 0.2f },
        { "reverseAlternate", 0 } }, viaWith (2, 2)));
    // One LFO moves both the layer and the scatter rotation, so the two stay locked to each other
    // over its 25 s cycle. Giving them independent motion would take a second source.
    built.push_back (build ("Vesmar Web", {
        { "vesmarEnabled", 1 }, { "vesmarLayer", 0.35f }, { "vesmarLayerWidth", 0.55f }, { "lfoEnabled", 1 },
        { "lfoShape", 1 }, { "lfoRateHz", 0.04f }, { "lfoToVesmarLayer", 0.6f }, { "lfoToScatterRotation", 0.4f },
        { "scatterRotation", 0.1f }, { "filterEnabled", 1 }, { "filterType", 1 }, { "filterCutoffHz", 120 },
        { "filterResonance", 0.707f }, { "reverbType", 4 }, { "reverbMix", 0.35f }, { "reverbSize", 0.85f },
        { "grainSizeMs", 150 }, { "densityHz", 30 }, { "position", 0.4f }, { "positionSpread", 0.2f },
        { "panSpread", 0.5f } }));
    // The 40 ms grains at 60 Hz give an overlap of 2.4. The LFOs are far apart in speed: 0.7 Hz is
    // a cycle of about 1.4 s for the panning, 0.12 Hz one of about 8.3 s for spread and density.
    built.push_back (build ("Ember Swarm", {
        { "scatterOrder", 9 }, { "lfoEnabled", 1 }, { "lfoShape", 1 }, { "lfoRateHz", 0.7f }, { "lfoToPan", 0.5f },
        { "lfoToPanSpread", 0.4f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 }, { "lfo2RateHz", 0.12f },
        { "lfo2ToPositionSpread", 0.3f }, { "lfo2ToDensity", 0.3f }, { "randomEnabled", 1 }, { "randomRate", 6 },
        { "randomSpread", 0.6f }, { "randomToCutoff", 0.4f }, { "cloudEnvEnabled", 1 }, { "cloudEnvSource", 1 },
        { "cloudEnvFollow", 1 }, { "cloudEnvAttackMs", 10 }, { "cloudEnvReleaseMs", 300 }, { "cloudEnvSustain", 0.2f },
        { "cloudEnvToResonance", 0.5f }, { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 3000 },
        { "filterResonance", 1.2f }, { "reverbType", 3 }, { "reverbMix", 0.3f }, { "reverbSize", 0.6f },
        { "grainSizeMs", 40 }, { "grainSizeSpread", 0.3f }, { "densityHz", 60 }, { "position", 0.5f },
        { "positionSpread", 0.3f }, { "panSpread", 0.8f }, { "ampSpreadDb", 6 }, { "smear", 0.1f } }, viaWith (4, 2)));
    // Route 180 is the highest route number in these tables, so the route count must stay above
    // 180 or viaWith writes zeros alone for this preset. The second envelope loops, taking 4000 +
    // 5000 = 9000 ms to rise and fall back to its sustain of 0.
    built.push_back (build ("Murmur Field", {
        { "scatterOrder", 8 }, { "scanSpeed", 0.05f }, { "scanPingPong", 1 }, { "grainSizeMs", 800 }, { "densityHz", 6 },
        { "filterEnabled", 1 }, { "filterType", 1 }, { "filterCutoffHz", 150 }, { "filterResonance", 1.8f },
        { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.06f }, { "lfo1ToSmear", 0.75f }, { "lfo2Enabled", 1 },
        { "lfo2Shape", 1 }, { "lfo2RateHz", 0.04f }, { "lfo2ToScatterRotation", 0.5f }, { "cloudEnv2Enabled", 1 },
        { "cloudEnv2Loop", 1 }, { "cloudEnv2AttackMs", 4000 }, { "cloudEnv2DecayMs", 5000 }, { "cloudEnv2Sustain", 0 },
        { "cloudEnv2ReleaseMs", 3000 }, { "cloudEnv2ToVolume", 0.45f }, { "cloudEnv2ToReverbMix", 0.4f },
        { "driftAmount", 0.5f }, { "driftRate", 0.1f }, { "driftToPosition", 0.2f }, { "reverbType", 4 },
        { "reverbMix", 0.4f }, { "reverbSize", 0.85f }, { "reverbDamping", 0.5f }, { "position", 0.4f },
        { "positionSpread", 0.2f }, { "panSpread", 0.6f }, { "grainSizeSpread", 0.2f }, { "smear", 0.3f } },
        viaWith (180, 7)));
    // A single looping envelope drives density, grain size, cutoff and volume, so changing its
    // times shifts all four at once. Attack, decay and release add up to 10000 ms, and a sustain
    // of 0 lets the decay fall the whole way. Route 0 is the first character after the "1:" in the
    // via text.
    built.push_back (build ("Tidal Grit", {
        { "scatterOrder", 4 }, { "reverseProbability", 0.2f }, { "filterEnabled", 1 }, { "filterType", 0 },
        { "filterCutoffHz", 600 }, { "filterResonance", 1.3f }, { "cloudEnvEnabled", 1 }, { "cloudEnvLoop", 1 },
        { "cloudEnvSync", 1 }, { "cloudEnvSyncDivision", 0 }, { "cloudEnvAttackMs", 5000 }, { "cloudEnvDecayMs", 4000 },
        { "cloudEnvSustain", 0 }, { "cloudEnvReleaseMs", 1000 }, { "cloudEnvToDensity", 0.6f },
        // The envelope-to-size route is unipolar (0..1), so the amount is the size of the swing.
        { "cloudEnvToGrainSize", 0.4f }, { "cloudEnvToCutoff", 0.6f }, { "cloudEnvToVolume", 0.7f },
        { "randomEnabled", 1 }, { "randomRate", 0 }, { "randomToPan", 0.5f }, { "lfoEnabled", 1 }, { "lfoShape", 0 },
        { "lfoRateHz", 0.1f }, { "lfoToPosition", 0.3f }, { "driftAmount", 0.5f }, { "driftRate", 0.2f },
        { "driftToPositionSpread", 0.3f }, { "reverbType", 1 }, { "reverbMix", 0.3f }, { "reverbSize", 0.5f },
        { "grainSizeMs", 70 }, { "grainSizeSpread", 0.4f }, { "densityHz", 40 }, { "position", 0.4f },
        { "positionSpread", 0.2f }, { "panSpread", 0.6f }, { "ampSpreadDb", 6 }, { "filterDrive", 2 },
        { "smear", 0.1f } }, viaWith (0, 4)));
    // Position and grain size move on separate LFOs of 20 s and about 14.3 s, with drift on the
    // cutoff as a third source, so the changes seldom coincide. Size times density is 0.12 x 50,
    // an overlap of 6.
    built.push_back (build ("Slow Weave", {
        { "grainSizeMs", 120 }, { "densityHz", 50 }, { "windowShape", 2 }, { "reverseProbability", 0.3f },
        { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.05f }, { "lfoToPosition", 0.3f }, { "lfo2Enabled", 1 },
        { "lfo2Shape", 1 }, { "lfo2RateHz", 0.07f }, { "lfo2ToGrainSize", 0.3f }, { "randomEnabled", 1 },
        { "randomRate", 2 }, { "randomSpread", 0.5f }, { "randomToDensity", 0.3f }, { "randomToPan", 0.4f },
        { "driftAmount", 0.5f }, { "driftRate", 0.15f }, { "driftToCutoff", 0.3f }, { "filterEnabled", 1 },
        { "filterType", 0 }, { "filterCutoffHz", 2400 }, { "filterResonance", 0.8f }, { "reverbType", 3 },
        { "reverbMix", 0.3f }, { "reverbSize", 0.7f }, { "reverbDamping", 0.5f }, { "position", 0.4f },
        { "positionSpread", 0.1f }, { "panSpread", 0.5f }, { "grainSizeSpread", 0.2f }, { "ampSpreadDb", 2 },
        { "smear", 0.2f }, { "scanSpeed", 0.02f } }));
    // A reverse probability of 1 turns every grain round. The negative position amount flips the
    // LFO shape, so the movement runs opposite to that of a positive amount; at 0.167 Hz one pass
    // lasts about 6 s.
    built.push_back (build ("Backward Tape", {
        { "reverseProbability", 1 }, { "lfoEnabled", 1 }, { "lfoShape", 4 }, { "lfoRateHz", 0.167f },
        { "lfoToPosition", -0.8f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 }, { "lfo2RateHz", 0.09f },
        { "lfo2ToCutoff", 0.3f }, { "randomEnabled", 1 }, { "randomRate", 0 }, { "randomToPan", 0.5f },
        { "driftAmount", 0.4f }, { "driftRate", 0.2f }, { "driftToPositionSpread", 0.3f }, { "filterEnabled", 1 },
        { "filterType", 0 }, { "filterCutoffHz", 3000 }, { "filterResonance", 0.8f }, { "reverbType", 0 },
        { "reverbMix", 0.3f }, { "reverbSize", 0.6f }, { "reverbDamping", 0.5f }, { "grainSizeMs", 250 },
        { "grainSizeSpread", 0.2f }, { "densityHz", 20 }, { "position", 0.5f }, { "positionSpread", 0.05f },
        { "panSpread", 0.4f }, { "ampSpreadDb", 1 }, { "smear", 0.15f }, { "chorusMix", 0.2f } }));
    // The random source has its full amount of 1 on pitch, which makes pitchScaleType matter most
    // here. The LFOs at 0.06 and 0.1 Hz make 3 and 5 cycles in 50 s before they line up again.
    built.push_back (build ("Octave Prism", {
        { "pitchScaleType", 1 }, { "randomEnabled", 1 }, { "randomRate", 5 }, { "randomFocus", 4 },
        { "randomToPitch", 1 }, { "randomSpread", 0.7f }, { "scatterOrder", 4 }, { "lfoEnabled", 1 }, { "lfoShape", 1 },
        { "lfoRateHz", 0.06f }, { "lfoToPosition", 0.3f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 },
        { "lfo2RateHz", 0.1f }, { "lfo2ToPanSpread", 0.4f }, { "filterEnabled", 1 }, { "filterType", 1 },
        { "filterCutoffHz", 150 }, { "filterResonance", 0.707f }, { "reverbType", 4 }, { "reverbMix", 0.35f },
        { "reverbSize", 0.8f }, { "reverbDamping", 0.5f }, { "grainSizeMs", 200 }, { "grainSizeSpread", 0.2f },
        { "densityHz", 24 }, { "position", 0.4f }, { "positionSpread", 0.1f }, { "panSpread", 0.5f },
        { "ampSpreadDb", 2 }, { "smear", 0.2f }, { "driftAmount", 0.3f }, { "driftToPosition", 0.1f },
        { "randomDejaVu", 0.5f } }));
    // The first LFO is switched off explicitly, which leaves the second LFO, the random source,
    // drift and the second envelope to move the sound. That envelope needs 6000 + 7000 = 13000 ms
    // for attack and decay, against 20 s for an LFO cycle, so the two slide past each other.
    built.push_back (build ("Feeding Drone", {
        { "grainFeedbackAmount", 0.7f }, { "delayTimeMs", 1500 }, { "delayMix", 0 }, { "grainSizeMs", 700 },
        { "densityHz", 7 }, { "windowShape", 2 }, { "lfoEnabled", 0 }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 },
        { "lfo2RateHz", 0.05f }, { "lfo2ToPosition", 0.3f }, { "randomEnabled", 1 }, { "randomRate", 2 },
        { "randomSpread", 0.5f }, { "randomToDensity", 0.3f }, { "cloudEnv2Enabled", 1 }, { "cloudEnv2Loop", 1 },
        { "cloudEnv2AttackMs", 6000 }, { "cloudEnv2DecayMs", 7000 }, { "cloudEnv2Sustain", 0.3f },
        { "cloudEnv2ReleaseMs", 3000 }, { "cloudEnv2ToReverbMix", 0.4f }, { "filterEnabled", 1 }, { "filterType", 1 },
        { "filterCutoffHz", 130 }, { "filterResonance", 2 }, { "reverbType", 4 }, { "reverbMix", 0.3f },
        { "reverbSize", 0.85f }, { "reverbDamping", 0.5f }, { "delayFeedback", 0.3f }, { "position", 0.35f },
        { "positionSpread", 0.1f }, { "panSpread", 0.5f }, { "grainSizeSpread", 0.2f }, { "ampSpreadDb", 2 },
        { "smear", 0.6f }, { "driftAmount", 0.4f }, { "driftRate", 0.1f }, { "driftToPosition", 0.15f } }));
    // The scan speed of 0.06 is modulated by the first LFO with an amount of 0.9, over a cycle of
    // about 33 s, so the pace of the scan changes slowly. Grains of 800 ms at 7 Hz overlap 5.6
    // deep, which covers those changes.
    built.push_back (build ("Stretched Field", {
        { "grainSizeMs", 800 }, { "densityHz", 7 }, { "scanSpeed", 0.06f }, { "lfoEnabled", 1 }, { "lfoShape", 1 },
        { "lfoRateHz", 0.03f }, { "lfo1ToScan", 0.9f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 },
        { "lfo2RateHz", 0.07f }, { "lfo2ToCutoff", 0.3f }, { "filterEnabled", 1 }, { "filterType", 0 },
        { "filterCutoffHz", 2200 }, { "filterResonance", 0.8f }, { "reverbType", 3 }, { "reverbMix", 0.35f },
        { "reverbSize", 0.8f }, { "reverbDamping", 0.5f }, { "reverbShimmer", 0.5f }, { "reverbShift", 0 },
        { "position", 0.3f }, { "positionSpread", 0.1f }, { "panSpread", 0.5f }, { "grainSizeSpread", 0.2f },
        { "ampSpreadDb", 1 }, { "smear", 0.3f }, { "driftAmount", 0.4f }, { "driftRate", 0.1f },
        { "driftToPosition", 0.1f }, { "windowShape", 2 } }));
    // With the first LFO off, position follows the second one at 0.06 Hz, a cycle of about 16.7 s.
    // Random steps act on pitch and pan from the same source, so a new pitch arrives with a new
    // place in the stereo field.
    built.push_back (build ("Gene Blur", {
        { "pitchScaleType", 1 }, { "randomEnabled", 1 }, { "randomRate", 0 }, { "randomFocus", 3 },
        { "randomToPitch", 0.3f }, { "randomToPan", 0.5f }, { "randomSpread", 0.6f }, { "scatterOrder", 4 },
        { "lfoEnabled", 0 }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 }, { "lfo2RateHz", 0.06f },
        { "lfo2ToPosition", 0.3f }, { "driftAmount", 0.5f }, { "driftRate", 0.2f }, { "driftToDensity", 0.3f },
        { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 1500 }, { "filterResonance", 0.8f },
        { "reverbType", 2 }, { "reverbMix", 0.3f }, { "reverbSize", 0.5f }, { "smear", 0.5f }, { "grainSizeMs", 180 },
        { "grainSizeSpread", 0.3f }, { "densityHz", 28 }, { "position", 0.4f }, { "positionSpread", 0.15f },
        { "panSpread", 0.6f }, { "ampSpreadDb", 3 }, { "reverbDamping", 0.5f } }));
    // At 2.4 Hz a grain starts about every 417 ms, and 250 ms grains give an overlap of 0.6. Below
    // 1 means gaps between grains, so the long reverb fills them; raising density or size closes
    // the gaps and changes the character.
    built.push_back (build ("Sparse Field", {
        { "grainSizeMs", 250 }, { "densityHz", 2.4f }, { "windowShape", 2 }, { "ampSpreadDb", 0 }, { "lfoEnabled", 0 },
        { "lfo2Enabled", 1 }, { "lfo2Shape", 0 }, { "lfo2RateHz", 0.05f }, { "lfo2ToPosition", 0.4f },
        { "lfo2ToPan", 0.4f }, { "randomEnabled", 1 }, { "randomRate", 0 }, { "randomSpread", 0.6f },
        { "randomToVolume", 0.75f }, { "randomToPan", 0.5f }, { "cloudEnvEnabled", 1 }, { "cloudEnvLoop", 1 },
        { "cloudEnvAttackMs", 7000 }, { "cloudEnvDecayMs", 7000 }, { "cloudEnvSustain", 0 },
        { "cloudEnvReleaseMs", 3000 }, { "cloudEnvToReverbMix", 0.5f }, { "filterEnabled", 1 }, { "filterType", 1 },
        { "filterCutoffHz", 110 }, { "filterResonance", 2 }, { "reverbType", 4 }, { "reverbMix", 0.45f },
        { "reverbSize", 0.9f }, { "reverbDamping", 0.4f }, { "position", 0.4f }, { "positionSpread", 0.3f },
        { "panSpread", 0.7f }, { "grainSizeSpread", 0.3f }, { "driftAmount", 0.4f }, { "driftRate", 0.1f },
        { "driftToPosition", 0.2f }, { "smear", 0.2f } }, viaWith (101, 4)));
    // The empty braces stand for the via string, because the random loop is the parameter after
    // it. This is the one preset that passes a loop. Its 120 ms grains at 105 Hz overlap 12.6
    // deep, and the second LFO at 0.027 Hz takes about 37 s for a cycle.
    built.push_back (build ("Static Mist", {
        { "ampSpreadDb", 2 }, { "densityHz", 105 }, { "filterCutoffHz", 127 }, { "filterResonance", 2 },
        { "filterType", 1 }, { "grainSizeMs", 120 }, { "grainSizeSpread", 0.08f }, { "panSpread", 1 },
        { "position", 0.5f }, { "positionSpread", 0.5f }, { "reverbMix", 0.2f }, { "lfoRateHz", 0.09f },
        { "lfoToDensity", 0.4f }, { "diffuseAmount", 0.4f }, { "driftAmount", 0.5f }, { "driftRate", 0.1f },
        { "scatterOrder", 4 }, { "driftToPosition", 0.2f }, { "lfo2Enabled", 1 }, { "lfo2RateHz", 0.027f },
        { "lfo2Shape", 1 }, { "lfo2ToCutoff", 0.15f }, { "randomEnabled", 1 }, { "randomSpread", 0.6f },
        { "randomToGrainSize", 0.1f }, { "randomToPan", 0.6f }, { "filterEnabled", 1 } }, {}, staticMistLoop));
}

// The "RHYTHMIC PADS" menu group.
void addRhythmicPads (std::vector<FactoryPreset>& built)
{
    // Attack, decay and release are 50, 450 and 500 ms, 1000 in total, so each reads as a share of
    // the loop: a twentieth for the rise and half for the release. The volume amount of 1 gives
    // the gate its full depth.
    built.push_back (build ("Pulse Gate", {
        { "grainSizeMs", 140 }, { "densityHz", 40 }, { "lfoEnabled", 0 }, { "cloudEnvEnabled", 1 }, { "cloudEnvLoop", 1 },
        { "cloudEnvSync", 1 }, { "cloudEnvSyncDivision", 6 }, { "cloudEnvAttackMs", 50 }, { "cloudEnvDecayMs", 450 },
        { "cloudEnvSustain", 0.6f }, { "cloudEnvReleaseMs", 500 }, { "cloudEnvCurve", 0.3f }, { "cloudEnvToVolume", 1 },
        { "filterEnabled", 1 }, { "filterType", 1 }, { "filterCutoffHz", 80 }, { "filterResonance", 1.8f },
        { "reverbType", 0 }, { "reverbMix", 0.2f }, { "reverbSize", 0.5f }, { "position", 0.4f },
        { "positionSpread", 0.05f }, { "panSpread", 0.3f } }));
    // Sixteen slices make each one 1/16, or 0.0625, of the sliced range. A position spread of 0
    // adds no scatter on top of the stepping, and the first LFO is off, so neither blurs the slice
    // order.
    built.push_back (build ("Slice Walker", {
        { "sliceCount", 16 }, { "sliceStep", 50 }, { "densitySyncEnabled", 1 }, { "densitySyncDivision", 4 },
        { "grainSizeMs", 110 }, { "grainSizeSpread", 0.05f }, { "positionSpread", 0 }, { "panSpread", 0.3f },
        { "ampSpreadDb", 1 }, { "lfoEnabled", 0 }, { "delayMix", 0.15f }, { "delaySync", 1 }, { "delaySyncDivision", 9 },
        { "delayFeedback", 0.3f }, { "delayTaps", 1 }, { "delayTapCount", 4 }, { "delayTapShape", 0 },
        { "delayTapWidth", 0.6f }, { "filterEnabled", 1 }, { "filterType", 1 }, { "filterCutoffHz", 80 },
        { "filterResonance", 0.707f }, { "reverbType", 2 }, { "reverbMix", 0.12f }, { "reverbSize", 0.35f } }));
    // No densityHz is listed, as the density runs on its sync division. The random bias of -0.7
    // pushes the values to one side, and the large cutoff amount of 0.9 makes the exceptions stand
    // out against the 700 Hz base.
    built.push_back (build ("Rare Accents", {
        { "densitySyncEnabled", 1 }, { "densitySyncDivision", 4 }, { "grainSizeMs", 100 }, { "lfoEnabled", 0 },
        { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 700 }, { "filterResonance", 1.2f },
        { "randomEnabled", 1 }, { "randomRate", 7 }, { "randomBias", -0.7f }, { "randomSpread", 0.6f },
        { "randomToCutoff", 0.9f }, { "delaySync", 1 }, { "delaySyncDivision", 8 }, { "delayFeedback", 0.35f },
        { "delayMix", 0.25f }, { "reverbType", 2 }, { "reverbMix", 0.2f }, { "reverbSize", 0.4f }, { "position", 0.4f },
        { "positionSpread", 0.1f }, { "panSpread", 0.4f } }));
    // The rise takes 850 of the 1000 ms that attack, decay and release add up to, which puts the
    // swell late in each loop. With a sustain of 1 the decay has nowhere to fall, so the short
    // release makes the drop.
    built.push_back (build ("Pump Pad", {
        { "cloudEnvEnabled", 1 }, { "cloudEnvLoop", 1 }, { "cloudEnvSync", 1 }, { "cloudEnvSyncDivision", 4 },
        { "cloudEnvAttackMs", 850 }, { "cloudEnvDecayMs", 100 }, { "cloudEnvSustain", 1 }, { "cloudEnvReleaseMs", 50 },
        { "cloudEnvToVolume", 0.8f }, { "lfoEnabled", 0 }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 },
        { "lfo2RateHz", 0.1f }, { "lfo2ToCutoff", 0.4f }, { "driftAmount", 0.5f }, { "driftRate", 0.2f },
        { "driftToPosition", 0.15f }, { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 2400 },
        { "filterResonance", 0.9f }, { "chorusVoices", 3 }, { "chorusMix", 0.3f }, { "chorusRateHz", 0.4f },
        { "chorusDepthMs", 3 }, { "reverbType", 3 }, { "reverbMix", 0.3f }, { "reverbSize", 0.7f },
        { "reverbDamping", 0.5f }, { "grainSizeMs", 300 }, { "grainSizeSpread", 0.15f }, { "densityHz", 24 },
        { "position", 0.35f }, { "positionSpread", 0.06f }, { "panSpread", 0.4f }, { "ampSpreadDb", 1 },
        { "smear", 0.15f }, { "cloudEnvCurve", 0.2f } }, viaWith (28, 4)));
    // Both LFO amounts are negative, so cutoff and pan spread fall where the shape rises. The list
    // carries a sync division as well as a free rate of 2 Hz, which is a 500 ms cycle;
    // lfoSyncEnabled is set to 1 beside them.
    built.push_back (build ("Ramp Pulse", {
        { "lfoEnabled", 1 }, { "lfoShape", 4 }, { "lfoSyncEnabled", 1 }, { "lfoSyncDivision", 6 }, { "lfoSmooth", 0.08f },
        { "lfoToCutoff", -0.45f }, { "lfoToPanSpread", -0.4f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 1 },
        { "lfo2RateHz", 0.08f }, { "lfo2ToPosition", 0.3f }, { "driftAmount", 0.5f }, { "driftRate", 0.3f },
        { "driftToResonance", 0.3f }, { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 700 },
        { "filterResonance", 1.2f }, { "chorusVoices", 3 }, { "chorusMix", 0.3f }, { "chorusRateHz", 0.4f },
        { "reverbType", 0 }, { "reverbMix", 0.25f }, { "reverbSize", 0.5f }, { "grainSizeMs", 160 },
        { "grainSizeSpread", 0.1f }, { "densityHz", 30 }, { "position", 0.4f }, { "positionSpread", 0.05f },
        { "panSpread", 0.5f }, { "ampSpreadDb", 1 }, { "smear", 0.1f }, { "lfoRateHz", 2 } }));
    // The two LFOs are both synced but on different divisions, one on volume and one on cutoff, so
    // loudness and brightness pulse in their own patterns. Setting the divisions equal would merge
    // them into a single pulse.
    built.push_back (build ("Poly Pulse", {
        { "lfoEnabled", 1 }, { "lfoShape", 1 }, { "lfoSyncEnabled", 1 }, { "lfoSyncDivision", 5 }, { "lfoToVolume", 0.75f },
        { "lfo2Enabled", 1 }, { "lfo2Shape", 1 }, { "lfo2SyncEnabled", 1 }, { "lfo2SyncDivision", 19 },
        { "lfo2ToCutoff", 0.5f }, { "driftAmount", 0.4f }, { "driftRate", 0.2f }, { "driftToPosition", 0.15f },
        { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 900 }, { "filterResonance", 1.6f },
        { "reverbType", 2 }, { "reverbMix", 0.2f }, { "reverbSize", 0.45f }, { "grainSizeMs", 150 },
        { "grainSizeSpread", 0.1f }, { "densityHz", 30 }, { "position", 0.4f }, { "positionSpread", 0 },
        { "panSpread", 0.4f }, { "ampSpreadDb", 1 }, { "smear", 0.1f } }, viaWith (17, 2)));
    // Sustain 0.3 with a 250 ms decay makes each pulse fall quickly after its 30 ms attack. The
    // volume amount of 0.55 is not the full depth, so the pad stays present between pulses, unlike
    // Pulse Gate with its amount of 1.
    built.push_back (build ("Chord Pulse", {
        { "pitchScaleType", 1 }, { "randomEnabled", 1 }, { "randomRate", 5 }, { "randomLength", 2 },
        { "randomDejaVu", 0.7f }, { "randomFocus", 2 }, { "randomToPitch", 0.6f }, { "randomSpread", 0.6f },
        { "cloudEnvEnabled", 1 }, { "cloudEnvLoop", 1 }, { "cloudEnvSync", 1 }, { "cloudEnvSyncDivision", 4 },
        { "cloudEnvAttackMs", 30 }, { "cloudEnvDecayMs", 250 }, { "cloudEnvSustain", 0.3f }, { "cloudEnvReleaseMs", 300 },
        { "cloudEnvToVolume", 0.55f }, { "lfoEnabled", 0 }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 },
        { "lfo2RateHz", 0.1f }, { "lfo2ToCutoff", 0.35f }, { "filterEnabled", 1 }, { "filterType", 0 },
        { "filterCutoffHz", 3500 }, { "filterResonance", 0.9f }, { "reverbType", 0 }, { "reverbMix", 0.25f },
        { "reverbSize", 0.55f }, { "grainSizeMs", 200 }, { "grainSizeSpread", 0.1f }, { "densityHz", 24 },
        { "position", 0.4f }, { "positionSpread", 0.05f }, { "panSpread", 0.4f }, { "ampSpreadDb", 1 },
        { "smear", 0.1f } }));
    // Uses the shape, smoothing and cutoff amount of Ramp Pulse, but on a free rate of 4 Hz, a 250
    // ms cycle. The second LFO bends that rate over 20 s, about 80 cycles at the base rate, so the
    // pulse speeds up and slows down.
    built.push_back (build ("Clock Drift", {
        { "lfoEnabled", 1 }, { "lfoShape", 4 }, { "lfoRateHz", 4 }, { "lfoSmooth", 0.08f }, { "lfoToCutoff", -0.45f },
        { "lfo2Enabled", 1 }, { "lfo2Shape", 0 }, { "lfo2RateHz", 0.05f }, { "lfo2ToLfo1Rate", 0.6f },
        { "driftAmount", 0.5f }, { "driftRate", 0.2f }, { "driftToPanSpread", 0.4f }, { "filterEnabled", 1 },
        { "filterType", 0 }, { "filterCutoffHz", 700 }, { "filterResonance", 1.2f }, { "chorusVoices", 3 },
        { "chorusMix", 0.3f }, { "chorusRateHz", 0.4f }, { "reverbType", 0 }, { "reverbMix", 0.25f },
        { "reverbSize", 0.5f }, { "grainSizeMs", 150 }, { "grainSizeSpread", 0.1f }, { "densityHz", 28 },
        { "position", 0.4f }, { "positionSpread", 0.05f }, { "panSpread", 0.4f }, { "ampSpreadDb", 1 },
        { "smear", 0.1f }, { "driftToPosition", 0.1f } }));
}

// The "CHORDS & MELODY" menu group.
void addChordsAndMelody (std::vector<FactoryPreset>& built)
{
    // chordSet holds a place in the display order, not the enum value, so both chord types go
    // through chordDisplayIndex. The presets that write chordSet as a plain number depend on that
    // order staying as it is. The cast to float lets the results stand in the braces of an Entry.
    const float octave = (float) harmony::chordDisplayIndex ((int) harmony::ChordType::octave);
    const float power = (float) harmony::chordDisplayIndex ((int) harmony::ChordType::power);

    // Grains of 600 ms at 8 Hz overlap 4.8 deep, enough to carry one chord into the next. The LFO
    // rates of 0.05 and 0.08 Hz make 5 and 8 cycles in 100 s, slow beside the chord changes.
    built.push_back (build ("Walking Chords", {
        { "chordSet", octave }, { "chordOrder", 4 }, { "walkLength", 2 }, { "walkMood", 0 }, { "walkPatience", 90 },
        { "walkStrum", 15 }, { "pitchScaleType", 2 }, { "grainSizeMs", 600 }, { "grainSizeSpread", 0.1f },
        { "densityHz", 8 }, { "position", 0.3f }, { "positionSpread", 0.05f }, { "panSpread", 0.4f },
        { "ampSpreadDb", 1 }, { "smear", 0.2f }, { "filterEnabled", 1 }, { "filterType", 0 },
        { "filterCutoffHz", 2400 }, { "filterResonance", 0.7f }, { "lfoEnabled", 1 }, { "lfoShape", 0 },
        { "lfoRateHz", 0.05f }, { "lfoToCutoff", 0.35f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 1 },
        { "lfo2RateHz", 0.08f }, { "lfo2ToPanSpread", 0.15f }, { "driftAmount", 0.3f }, { "driftRate", 0.15f },
        { "driftToPosition", 0.08f }, { "reverbType", 0 }, { "reverbMix", 0.15f }, { "reverbSize", 0.8f },
        { "reverbDamping", 0.6f } }, viaWith (7, 2)));
    // The envelope times, sustain and sync division equal those of Breathing Pad, and the via
    // digit is on the same route 70 with 2 in place of 3. The 600 ms grains at 22 Hz overlap 13.2
    // deep, a much thicker bed than in Walking Chords.
    built.push_back (build ("Film Cadence", {
        { "chordSet", octave }, { "chordOrder", 3 }, { "walkLength", 3 }, { "walkMood", 1 }, { "walkCadence", 1 },
        { "walkPatience", 90 }, { "pitchScaleType", 1 }, { "grainSizeMs", 600 }, { "densityHz", 22 },
        { "cloudEnvEnabled", 1 }, { "cloudEnvLoop", 1 }, { "cloudEnvSync", 1 }, { "cloudEnvSyncDivision", 0 },
        { "cloudEnvAttackMs", 3000 }, { "cloudEnvDecayMs", 2000 }, { "cloudEnvSustain", 0.7f },
        { "cloudEnvReleaseMs", 3000 }, { "cloudEnvToVolume", 0.7f }, { "cloudEnvToCutoff", 0.6f }, { "lfoEnabled", 0 },
        { "lfo2Enabled", 1 }, { "lfo2Shape", 0 }, { "lfo2RateHz", 0.06f }, { "lfo2ToPositionSpread", 0.25f },
        { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 2400 }, { "filterResonance", 0.8f },
        { "reverbType", 4 }, { "reverbMix", 0.35f }, { "reverbSize", 0.85f }, { "reverbDamping", 0.5f },
        { "smear", 0.4f }, { "position", 0.3f }, { "positionSpread", 0.05f }, { "grainSizeSpread", 0.1f },
        { "panSpread", 0.45f }, { "ampSpreadDb", 1 }, { "driftAmount", 0.3f }, { "driftRate", 0.15f },
        { "driftToPosition", 0.08f }, { "walkStrum", 10 } }, viaWith (70, 2)));
    // Grains of 600 ms at 8 Hz overlap 4.8 deep, so notes run into each other in spite of the
    // rests. The LFOs at 0.08 and 0.1 Hz make 4 and 5 cycles in 50 s, one on cutoff and one on pan
    // spread.
    built.push_back (build ("Melody Line", {
        { "melodyOn", 1 }, { "melodySteps", 8 }, { "melodyRange", 0 }, { "melodyRest", 50 }, { "walkMood", 0 },
        { "walkPatience", 90 }, { "walkMutate", 15 }, { "chordRate", 2 }, { "pitchScaleType", 3 },
        { "grainSizeMs", 600 }, { "densityHz", 8 }, { "lfoEnabled", 1 }, { "lfoShape", 1 }, { "lfoRateHz", 0.08f },
        { "lfoToCutoff", 0.35f }, { "delaySync", 1 }, { "delaySyncDivision", 3 }, { "delayFeedback", 0.2f },
        { "delayMix", 0.2f }, { "reverbType", 4 }, { "reverbMix", 0.3f }, { "reverbSize", 0.8f },
        { "reverbShimmer", 0.15f }, { "reverbShift", 2 }, { "filterEnabled", 1 }, { "filterType", 0 },
        { "filterCutoffHz", 3000 }, { "filterResonance", 0.8f }, { "position", 0.3f }, { "positionSpread", 0.03f },
        { "grainSizeSpread", 0.1f }, { "panSpread", 0.35f }, { "ampSpreadDb", 1 }, { "smear", 0.15f },
        { "lfo2Enabled", 1 }, { "lfo2Shape", 0 }, { "lfo2RateHz", 0.1f }, { "lfo2ToPanSpread", 0.2f } },
        viaWith (7, 2)));
    // The density follows its sync division, so no densityHz is given, and each grain lasts 1200
    // ms. The first LFO varies that size over 10 s, and the second, at 0.07 Hz, widens the panning
    // over about 14 s.
    built.push_back (build ("Strum Stack", {
        { "chordSet", power }, { "chordOrder", 4 }, { "walkLength", 2 }, { "walkMood", 0 }, { "walkPatience", 90 },
        { "walkStrum", 40 }, { "pitchScaleType", 1 }, { "densitySyncEnabled", 1 }, { "densitySyncDivision", 1 },
        { "grainSizeMs", 1200 }, { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.1f },
        { "lfoToGrainSize", 0.3f }, { "delaySync", 1 }, { "delaySyncDivision", 6 }, { "delayFeedback", 0.45f },
        { "delayMix", 0.15f }, { "reverbType", 0 }, { "reverbMix", 0.3f }, { "reverbSize", 0.6f },
        { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 3500 }, { "position", 0.3f },
        { "positionSpread", 0 }, { "panSpread", 0.5f }, { "ampSpreadDb", 1 }, { "lfo2Enabled", 1 },
        { "lfo2RateHz", 0.07f }, { "lfo2ToPanSpread", 0.2f }, { "smear", 0.1f } }, viaWith (1, 2)));
}

// The "NOTE" menu group.
void addNote (std::vector<FactoryPreset>& built)
{
    // A single synced LFO drives volume and cutoff, so a voice grows brighter as it gets louder.
    // The stagger of 1 belongs to that same LFO and therefore acts on both destinations at once.
    built.push_back (build ("Chord Wheel", {
        { "densitySyncEnabled", 1 }, { "densitySyncDivision", 20 }, { "chordSet", 15 }, { "pitchScaleType", 2 },
        { "panSpread", 0.5f }, { "filterEnabled", 1 }, { "filterCutoffHz", 900 }, { "lfoEnabled", 1 }, { "lfoShape", 0 },
        { "lfoSyncEnabled", 1 }, { "lfoSyncDivision", 1 }, { "lfoStagger", 1 }, { "lfoToVolume", 0.8f },
        { "lfoToCutoff", 0.5f }, { "reverbType", 0 }, { "reverbMix", 0.25f }, { "reverbSize", 0.85f } }));
    // Same density division and cutoff as Chord Wheel, with a looping envelope in place of the LFO
    // on volume and cutoff. Its attack, decay and release add up to 4000 ms, and a stagger of 0.41
    // is set on it.
    built.push_back (build ("Breathing Chord", {
        { "densitySyncEnabled", 1 }, { "densitySyncDivision", 20 }, { "chordSet", 13 }, { "pitchScaleType", 1 },
        { "filterEnabled", 1 }, { "filterCutoffHz", 900 }, { "cloudEnvEnabled", 1 }, { "cloudEnvLoop", 1 },
        { "cloudEnvAttackMs", 1000 }, { "cloudEnvDecayMs", 1500 }, { "cloudEnvSustain", 0.6f },
        { "cloudEnvReleaseMs", 1500 }, { "cloudEnvStagger", 0.41f }, { "cloudEnvToVolume", 1 },
        { "cloudEnvToCutoff", 0.5f }, { "reverbType", 4 }, { "reverbMix", 0.3f }, { "reverbSize", 0.85f },
        { "panSpread", 0.5f } }));
}

// The "BODY" menu group.
void addBody (std::vector<FactoryPreset>& built)
{
    // At 2 Hz a grain starts every 500 ms and lasts 80 ms, an overlap of 0.16, so the grains act
    // as separate strikes on the resonator. The density link is set to 0, which keeps that rate
    // apart from the grain size. 440 Hz is the A above middle C.
    built.push_back (build ("Modal Bells", {
        { "ringsEnabled", 1 }, { "ringsModel", 0 }, { "ringsFrequencyHz", 440 }, { "ringsStructure", 0.6696f },
        { "ringsBrightness", 0.6676f }, { "ringsDamping", 0.4488f }, { "ringsPosition", 0 }, { "ringsMix", 1 },
        { "bodyFollow", 2 }, { "bodyVoices", 2 }, { "bodyStrum", 4 }, { "chordSet", 7 }, { "pitchScaleType", 13 },
        { "grainSizeMs", 80 }, { "densityHz", 2 }, { "densityLinkEnabled", 0 }, { "position", 0.5622f },
        { "positionSpread", 0.1112f }, { "panSpread", 0.5f }, { "ampSpreadDb", 4 }, { "windowShape", 3 },
        { "windowWarp", -1 }, { "filterEnabled", 1 }, { "filterCutoffHz", 20000 }, { "filterResonance", 10 },
        { "filterDrive", 10 }, { "lfoRateHz", 0.05f }, { "reverbType", 0 }, { "reverbMix", 0.25f },
        { "reverbSize", 0.85f }, { "reverbDamping", 0.132f }, { "reverbShimmer", 0.2256f } }));
    // The region runs from 0.1376 to 0.5904, about 45 percent of the source. The density amount of
    // -1 flips the LFO, so grains thin out where its shape rises, over a 10 s cycle. The frequency
    // of 195.998 Hz is the G below middle C in equal temperament.
    built.push_back (build ("String Resonator", {
        { "ringsEnabled", 1 }, { "ringsModel", 1 }, { "ringsFrequencyHz", 195.998f }, { "bodyFollow", 1 },
        { "bodyVoices", 2 }, { "bodyStrum", 4 }, { "ringsMix", 1 }, { "chordSet", 7 }, { "pitchScaleType", 1 },
        { "regionStart", 0.1376f }, { "regionEnd", 0.5904f }, { "grainSizeMs", 459.5f }, { "densityHz", 3.37f },
        { "densityLinkEnabled", 0 }, { "windowShape", 3 }, { "windowShapeParam", 1 }, { "windowWarp", -1 },
        { "filterEnabled", 1 }, { "filterCutoffHz", 20000 }, { "filterDrive", 10 }, { "lfoEnabled", 1 },
        { "lfoRateHz", 0.1f }, { "lfoToDensity", -1 }, { "lfoToBodyPosition", 0.4f }, { "reverbType", 0 },
        { "reverbMix", 0.3f }, { "reverbSize", 0.7f }, { "reverbShimmer", 0.2f }, { "ringsBrightness", 0.3f },
        { "ringsDamping", 0.45f }, { "windowMorph", 0.3f }, { "position", 0.4f }, { "positionSpread", 0.1f },
        { "panSpread", 0.4f } }));
    // A grain starts about every 1.3 s at 0.76 Hz and lasts 300 ms, an overlap of 0.23, so the
    // limit of one grain seldom holds anything back. Raising density or size makes that limit
    // count. With the first LFO off, drift alone moves the body position.
    built.push_back (build ("Sympathetic Strings", {
        { "ringsEnabled", 1 }, { "ringsModel", 2 }, { "ringsFrequencyHz", 116.541f }, { "bodyFollow", 1 },
        { "bodyVoices", 2 }, { "bodyStrum", 4 }, { "ringsMix", 1 }, { "chordSet", 10 }, { "pitchScaleType", 10 },
        { "maxGrains", 1 }, { "densityHz", 0.76f }, { "windowShape", 3 }, { "windowWarp", -1 }, { "filterEnabled", 1 },
        { "filterCutoffHz", 20000 }, { "filterDrive", 10 }, { "driftAmount", 0.5f }, { "driftRate", 0.2f },
        { "driftToBodyPosition", 0.5f }, { "reverbType", 0 }, { "reverbMix", 0.3f }, { "reverbSize", 0.75f },
        { "reverbShimmer", 0.25f }, { "reverbShift", 1 }, { "grainSizeMs", 300 }, { "densityLinkEnabled", 0 },
        { "ringsBrightness", 0.55f }, { "ringsDamping", 0.4f }, { "windowMorph", 0.8f }, { "ringsPosition", 0.1f },
        { "position", 0.4f }, { "positionSpread", 0.1f }, { "panSpread", 0.3f }, { "lfoEnabled", 0 } }));
    // The delay works as a set of three taps: a mix of 1 and a feedback of 0 keep them from
    // repeating. Grains of 120 ms start about every 333 ms, which leaves room for the taps between
    // them.
    built.push_back (build ("FM Voice Choir", {
        { "ringsEnabled", 1 }, { "ringsModel", 5 }, { "ringsFrequencyHz", 130.813f }, { "bodyFollow", 1 },
        { "bodyVoices", 2 }, { "bodyStrum", 4 }, { "ringsMix", 1 }, { "chordSet", 7 }, { "chordOrder", 1 },
        { "pitchScaleType", 11 }, { "grainSizeMs", 120 }, { "densityHz", 3 }, { "densityLinkEnabled", 0 },
        { "lfoEnabled", 1 }, { "lfoRateHz", 0.1f }, { "lfoToBodyBrightness", 0.4f }, { "lfoToBodyPosition", 0.3f },
        { "chorusMix", 0.184f }, { "delayTaps", 1 }, { "delayMix", 1 }, { "delayTapCount", 3 }, { "delayFeedback", 0 },
        { "delaySync", 1 }, { "delaySyncDivision", 6 }, { "reverbType", 0 }, { "reverbMix", 0.3f },
        { "reverbSize", 0.7f }, { "reverbShimmer", 0.2f }, { "ringsBrightness", 0.8f }, { "ringsStructure", 0.7f },
        { "ringsDamping", 0.5f }, { "position", 0.4f }, { "positionSpread", 0.1f }, { "panSpread", 0.4f },
        { "filterEnabled", 1 }, { "filterCutoffHz", 20000 }, { "windowShape", 1 } }));
}

// The "VOICES" menu group.
void addVoices (std::vector<FactoryPreset>& built)
{
    // Grains of 320 ms at 24 Hz overlap about 7.7 deep, and three chorus voices thicken that
    // further. The LFO periods are 10 s and about 14.3 s, on grain size and pan spread, so density
    // of tone and width change apart.
    built.push_back (build ("Choir Halo", {
        { "pitchSpread", 0.1f }, { "grainSizeMs", 320 }, { "densityHz", 24 }, { "chorusMix", 0.3f },
        { "chorusVoices", 3 }, { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.1f }, { "lfoToGrainSize", 0.6f },
        { "lfo2Enabled", 1 }, { "lfo2Shape", 1 }, { "lfo2RateHz", 0.07f }, { "lfo2ToPanSpread", 0.3f },
        { "driftAmount", 0.4f }, { "driftRate", 0.2f }, { "driftToPosition", 0.15f }, { "reverbType", 0 },
        { "reverbMix", 0.35f }, { "reverbSize", 0.75f }, { "position", 0.35f }, { "positionSpread", 0.05f },
        { "panSpread", 0.5f }, { "grainSizeSpread", 0.1f }, { "ampSpreadDb", 1 }, { "smear", 0.2f },
        { "reverbDamping", 0.5f } }, viaWith (1, 2)));
    // Short 100 ms grains at 40 Hz overlap 4 deep, and the size spread of 0.3 keeps their ends
    // from falling into a regular beat. Cutoff and density move at 0.1 and 0.08 Hz, 5 and 4 cycles
    // in 50 s.
    built.push_back (build ("Whisper Choir", {
        { "grainSizeMs", 100 }, { "grainSizeSpread", 0.3f }, { "densityHz", 40 }, { "filterEnabled", 1 },
        { "filterType", 1 }, { "filterCutoffHz", 400 }, { "filterResonance", 1.8f }, { "diffuseAmount", 0.4f },
        { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.1f }, { "lfoToCutoff", 0.3f }, { "lfo2Enabled", 1 },
        { "lfo2Shape", 1 }, { "lfo2RateHz", 0.08f }, { "lfo2ToDensity", 0.3f }, { "randomEnabled", 1 },
        { "randomRate", 0 }, { "randomToPan", 0.5f }, { "reverbType", 2 }, { "reverbMix", 0.3f }, { "reverbSize", 0.5f },
        { "position", 0.4f }, { "positionSpread", 0.2f }, { "panSpread", 0.6f }, { "ampSpreadDb", 3 },
        { "smear", 0.2f } }, viaWith (7, 2)));
    // A reverse probability of 0.5 comes with the alternate switch, so forward and backward grains
    // are mixed. The LFO rates of 0.05 and 0.035 Hz make 10 and 7 cycles in 200 s, one of the
    // longest patterns in these tables.
    built.push_back (build ("Ghost Choir", {
        { "reverseProbability", 0.5f }, { "reverseAlternate", 1 }, { "grainSizeMs", 500 }, { "grainSizeSpread", 0.1f },
        { "densityHz", 16 }, { "position", 0.35f }, { "positionSpread", 0.15f }, { "panSpread", 0.5f },
        { "ampSpreadDb", 1.5f }, { "smear", 0.25f }, { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.05f },
        { "lfoToPosition", 0.35f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 0 }, { "lfo2RateHz", 0.035f },
        { "lfo2ToDelayMix", 0.25f }, { "driftAmount", 0.5f }, { "driftRate", 0.15f }, { "driftToPan", 0.6f },
        { "delayMix", 0.3f }, { "delaySync", 1 }, { "delaySyncDivision", 9 }, { "delayFeedback", 0.4f },
        { "reverbType", 0 }, { "reverbMix", 0.3f } }, viaWith (0, 2)));
}

// The "TAPE & ECHO" menu group.
void addTapeAndEcho (std::vector<FactoryPreset>& built)
{
    // The LFO swings the delay mix around 0.3 over about 14 s while the second moves the cutoff
    // over 20 s, so the echoes come and go apart from the tone. Together they make 7 and 5 cycles
    // in 100 s.
    built.push_back (build ("Tape Ghosts", {
        { "delayVintage", 1 }, { "delayEchoHeads", 6 }, { "delayIntensity", 0.5f }, { "delayRepeatRate", 0.45f },
        { "delayFeedback", 0.55f }, { "delayMix", 0.3f }, { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.07f },
        { "lfoToDelayMix", 0.4f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 1 }, { "lfo2RateHz", 0.05f },
        { "lfo2ToCutoff", 0.3f }, { "driftAmount", 0.4f }, { "driftRate", 0.2f }, { "driftToPosition", 0.15f },
        { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 3000 }, { "filterResonance", 0.8f },
        { "grainSizeMs", 200 }, { "grainSizeSpread", 0.15f }, { "densityHz", 18 }, { "position", 0.4f },
        { "positionSpread", 0.05f }, { "panSpread", 0.4f }, { "ampSpreadDb", 1 }, { "smear", 0.15f } },
        viaWith (20, 2)));
    // The source is frozen at 0.3, so the list gives freeze settings where other presets give
    // position, grain size and density. The LFOs, with periods of 20 s and about 33 s, supply slow
    // change on delay mix and cutoff.
    built.push_back (build ("Frozen Tape Echo", {
        { "freeze", 1 }, { "freezePositionNorm", 0.3f }, { "freezeShuffleAmount", 0.3f }, { "freezeShuffleWidth", 0.15f },
        { "freezeStereoWidth", 0.4f }, { "freezeShuffleGainDb", 0 }, { "delayVintage", 1 }, { "delayEchoHeads", 3 },
        { "delayIntensity", 0.6f }, { "delayRepeatRate", 0.35f }, { "delayFeedback", 0.6f }, { "delayMix", 0.4f },
        { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 3500 }, { "filterResonance", 0.8f },
        { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.05f }, { "lfoToDelayMix", 0.55f }, { "lfo2Enabled", 1 },
        { "lfo2Shape", 1 }, { "lfo2RateHz", 0.03f }, { "lfo2ToCutoff", 0.4f } }, viaWith (20, 2)));
    // Two wobbles of different speed are stacked: the vibrato at 0.7 Hz takes about 1.4 s for a
    // cycle, the single chorus voice at 5 Hz just 200 ms. A chorus spread of 0 keeps the fast one
    // from widening the image.
    built.push_back (build ("Tape Flutter", {
        { "vibratoEnabled", 1 }, { "vibratoRateHz", 0.7f }, { "vibratoDepthMs", 25 }, { "chorusVoices", 1 },
        { "chorusRateHz", 5 }, { "chorusDepthMs", 0.5f }, { "chorusDelayMs", 5 }, { "chorusSpread", 0 },
        { "chorusMix", 0.5f }, { "filterEnabled", 1 }, { "filterType", 0 }, { "filterModel", 1 },
        { "filterCutoffHz", 2800 }, { "filterDrive", 5 }, { "filterResonance", 2.2f }, { "lfoEnabled", 1 },
        { "lfoShape", 0 }, { "lfoRateHz", 0.15f }, { "lfoToCutoff", 0.3f }, { "lfo2Enabled", 1 }, { "lfo2Shape", 1 },
        { "lfo2RateHz", 0.07f }, { "lfo2ToPanSpread", 0.3f }, { "randomEnabled", 1 }, { "randomRate", 6 },
        { "randomBias", 0.8f }, { "randomSpread", 0.5f }, { "randomToVolume", 0.3f }, { "driftAmount", 0.4f },
        { "driftRate", 0.2f }, { "driftToPosition", 0.15f }, { "grainSizeMs", 200 }, { "grainSizeSpread", 0.1f },
        { "densityHz", 20 }, { "position", 0.4f }, { "positionSpread", 0 }, { "panSpread", 0.4f },
        { "ampSpreadDb", 1 }, { "reverbMix", 0.15f } }, viaWith (7, 2)));
    // Delay and second LFO both follow the tempo, each on its own division, and the LFO acts on
    // the delay mix with an amount of 0.8 around a base of 0.3. The echoes are thus faded in and
    // out in a rhythm of their own.
    built.push_back (build ("Echo Sequence", {
        { "delaySync", 1 }, { "delaySyncDivision", 6 }, { "delayFeedback", 0.6f }, { "delayMix", 0.3f },
        { "lfo2Enabled", 1 }, { "lfo2Shape", 0 }, { "lfo2SyncEnabled", 1 }, { "lfo2SyncDivision", 2 },
        { "lfo2ToDelayMix", 0.8f }, { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.1f }, { "lfoToCutoff", 0.3f },
        { "driftAmount", 0.4f }, { "driftRate", 0.2f }, { "driftToPosition", 0.15f }, { "filterEnabled", 1 },
        { "filterType", 0 }, { "filterCutoffHz", 3000 }, { "filterResonance", 0.8f }, { "grainSizeMs", 150 },
        { "grainSizeSpread", 0.1f }, { "densityHz", 12 }, { "position", 0.4f }, { "positionSpread", 0.05f },
        { "panSpread", 0.4f }, { "ampSpreadDb", 1 }, { "reverbMix", 0.15f } }, viaWith (41, 1)));
}

// The "FX & MOTION" menu group.
void addFxAndMotion (std::vector<FactoryPreset>& built)
{
    // Each grain is reversed, and 400 ms at 18 Hz gives an overlap of 7.2, which hides the abrupt
    // ends of the single grains. Grain size and reverb mix move at 0.1 and 0.06 Hz, 5 and 3 cycles
    // in 50 s.
    built.push_back (build ("Reverse Shimmer", {
        { "reverseProbability", 1 }, { "pitchSpread", 12 }, { "grainSizeMs", 400 }, { "densityHz", 18 },
        { "lfoEnabled", 1 }, { "lfoShape", 0 }, { "lfoRateHz", 0.1f }, { "lfoToGrainSize", 0.6f }, { "lfo2Enabled", 1 },
        { "lfo2Shape", 1 }, { "lfo2RateHz", 0.06f }, { "lfo2ToReverbMix", 0.3f }, { "driftAmount", 0.4f },
        { "driftRate", 0.2f }, { "driftToPosition", 0.15f }, { "reverbType", 4 }, { "reverbSize", 0.9f },
        { "reverbDamping", 0.4f }, { "reverbMix", 0.4f }, { "position", 0.4f }, { "positionSpread", 0.08f },
        { "panSpread", 0.5f }, { "grainSizeSpread", 0.15f }, { "ampSpreadDb", 1 }, { "smear", 0.2f } },
        viaWith (1, 2)));
    // No loop is listed for the envelope, whose 4000 ms attack is the rise. It lifts several
    // amounts at once, so the base values are low: 10 Hz with 90 ms grains is an overlap of 0.9,
    // and the cutoff starts at 500 Hz. It also speeds up the 2 Hz panning LFO.
    built.push_back (build ("Tension Riser", {
        { "cloudEnvEnabled", 1 }, { "cloudEnvTrigger", 0 }, { "cloudEnvAttackMs", 4000 }, { "cloudEnvDecayMs", 600 },
        { "cloudEnvSustain", 0.9f }, { "cloudEnvReleaseMs", 800 }, { "cloudEnvCurve", -0.4f },
        { "cloudEnvToDensity", 0.7f }, { "cloudEnvToCutoff", 0.8f }, { "cloudEnvToPitch", 0.3f },
        { "cloudEnvToEnv1Time", 0.4f }, { "cloudEnvToLfo1Rate", 0.9f }, { "lfoEnabled", 1 }, { "lfoShape", 0 },
        { "lfoRateHz", 2 }, { "lfoToPan", 0.7f }, { "driftAmount", 0.4f }, { "driftRate", 0.2f },
        { "driftToPosition", 0.2f }, { "densityHz", 10 }, { "grainSizeMs", 90 }, { "position", 0.3f },
        { "positionSpread", 0.1f }, { "panSpread", 0.4f }, { "ampSpreadDb", 2 }, { "smear", 0.15f },
        { "filterEnabled", 1 }, { "filterType", 0 }, { "filterCutoffHz", 500 }, { "filterResonance", 1.5f },
        { "reverbType", 0 }, { "reverbMix", 0.3f } }, viaWith (4, 4)));
}

std::vector<FactoryPreset> buildAll()
{
    std::vector<FactoryPreset> built;
    // Capacity for Init and the 47 presets of the menu groups, which spares the vector from
    // regrowing and copying presets while it fills. A larger list still works; it just grows. The
    // calls below follow the order of factoryMenuGroups.
    built.reserve (48);
    addPadsAndDrones (built);
    addTextures (built);
    addRhythmicPads (built);
    addChordsAndMelody (built);
    addNote (built);
    addBody (built);
    addVoices (built);
    addTapeAndEcho (built);
    addFxAndMotion (built);
    return built;
}

// Owns the finished list. The constructor builds into a temporary vector and then copies it into
// its own, reserved for exactly that many presets; the temporary and its spare capacity go away
// when the constructor returns.
struct FactoryList
{
    std::vector<FactoryPreset> list;
    FactoryList()
    {
        const auto built = buildAll();
        copyFactoryPresets (built.data(), built.data() + built.size(), list);
    }
};
} // namespace

// The reference stays good until static objects are destroyed at exit, and the list does not
// change after the first call, so callers may keep pointers to its presets until then. That first
// call pays for building all of them.
const std::vector<FactoryPreset>& getFactoryPresets()
{
    static const FactoryList factory; // thread-safe lazy build; destroyed at exit
    return factory.list;
}

// The first group has a null title and holds Init alone, so code that shows the titles must test
// for null. The other names stand in the order in which buildAll appends the presets and must
// match the names given to build letter for letter. The array size is fixed at 10, so a new group
// needs a new size here and in its declaration.
const std::array<FactoryMenuGroup, 10> factoryMenuGroups { {
    { nullptr, { "Init" } },
    { "PADS & DRONES",
      { "Warm Pad", "Breathing Pad", "Wide Drift Pad", "Chord Bloom", "Shimmer Halo", "Deep Drone", "Wandering Drone" } },
    { "TEXTURES",
      { "Deep Rustle", "Vesmar Web", "Ember Swarm", "Murmur Field", "Tidal Grit", "Slow Weave", "Backward Tape",
        "Octave Prism", "Feeding Drone", "Stretched Field", "Gene Blur", "Sparse Field", "Static Mist" } },
    { "RHYTHMIC PADS",
      { "Pulse Gate", "Slice Walker", "Rare Accents", "Pump Pad", "Ramp Pulse", "Poly Pulse", "Chord Pulse",
        "Clock Drift" } },
    { "CHORDS & MELODY", { "Walking Chords", "Film Cadence", "Melody Line", "Strum Stack" } },
    { "NOTE", { "Chord Wheel", "Breathing Chord" } },
    { "BODY", { "Modal Bells", "String Resonator", "Sympathetic Strings", "FM Voice Choir" } },
    { "VOICES", { "Choir Halo", "Whisper Choir", "Ghost Choir" } },
    { "TAPE & ECHO", { "Tape Ghosts", "Frozen Tape Echo", "Tape Flutter", "Echo Sequence" } },
    { "FX & MOTION", { "Reverse Shimmer", "Tension Riser" } },
} };

// Makes a tree of the given root type with one PARAM child for each stored value. Children follow
// the iteration order of the preset's container, so nothing should rely on the order in the tables
// above. A preset without values gives a root without children.
juce::ValueTree makeFactoryPresetTree (const FactoryPreset& preset, const juce::Identifier& rootType)
{
    static const juce::Identifier paramType { "PARAM" };
    static const juce::Identifier idKey { "id" };
    static const juce::Identifier valueKey { "value" };
    juce::ValueTree root (rootType);
    for (const auto& [id, value] : preset.values)
    {
        juce::ValueTree child (paramType);
        // The null pointer is the undo manager argument: the tree is built without leaving undo
        // steps.
        child.setProperty (idKey, id, nullptr);
        // The value is widened to double because juce::var has no float type of its own. The
        // float's rounding comes along, so 0.3f is stored as about 0.30000001.
        child.setProperty (valueKey, (double) value, nullptr);
        root.appendChild (child, nullptr);
    }
    // Loop and via text are properties of the root, not PARAM children. An empty string writes no
    // property at all, so a reader can tell a preset without one by its absence.
    if (preset.randomLoop.isNotEmpty())
        root.setProperty ("randomLoop", preset.randomLoop, nullptr);
    if (preset.via.isNotEmpty())
        root.setProperty ("via", preset.via, nullptr);
    return root;
}
} // namespace granular::presets
// clang-format on
