/*
 * Joins sources to destinations through three constant tables, and offers a lookup and small
 * mappings built on them. A source or destination is an index into its own table; a route is an
 * index into routeTable, whose row holds both of the others. findRoute goes from the pair back to
 * the route index. On the value side, sourceToUnit and sourceUnitValue put a source's output on a
 * 0..1 scale, while modulateAboveFloor and modulateUnit move a value by an amount within bounds.
 * Table order is shared data: moving a row changes what the indices that refer to it mean.
 */
#pragma once

#include <array>
#include <cstdint>

// The modulation vocabulary every track shares: seven sources, twenty-nine
// destinations and the 186 routes joining them. Route r is also the automatable
// route-amount parameter that follows randomBias in the parameter layout.
// The tables are immutable and the helpers pure, so any thread may use them.
namespace granular::modulation
{
// Fixes the length of sourceTable and bounds the range tests in sourceToUnit and sourceUnitValue.
// The index inside findRoute has room for 8 sources, so 0..7 fit; a route from source 8 would be
// skipped while that index is built, and findRoute would return -1 for it.
inline constexpr int numSources = 7;
// Destination indices run 0..28. findRoute reserves 32 columns, which leaves 29, 30 and 31 free;
// beyond that its size has to grow along with this number, or the routes concerned are dropped
// without an error. Raising the number without adding a row to destinationTable still compiles:
// the rest of the std::array is zero-filled, which gives a null name and kind 0.
inline constexpr int numDestinations = 29;
// Of the 7 * 29 = 203 possible pairs, 17 have no route. FREEZE lacks 15: destinations 0 to 12 and
// both Morph axes. The other two are each LFO to its own rate; the envelopes, in contrast, do have
// routes to their own times (151 and 161). The number must match the rows of routeTable: too small
// does not compile, too large leaves blank rows at the end with null strings and the pair 0, 0. It
// also counts towards numParameters.
inline constexpr int numRoutes = 186;

// A row's place in sourceTable is the source's index; the struct does not hold it. Polarity
// decides how sourceToUnit reads an output: 0.5 from a unipolar source stays 0.5, while 0.5 from a
// bipolar one becomes 0.75. A wrong flag shifts the level without any error: a bipolar source
// marked unipolar would give 0 instead of 0.5 for an output of 0, and its whole negative half
// would be clamped to 0.
struct SourceInfo
{
    // Points at a string literal in the table, so it has no owner and stays valid for the whole
    // run. Route names spell the same sources in another way, "Drift > Position" against "DRIFT",
    // so the two cannot be matched as text.
    const char* name;
    bool unipolar; // output in 0..1 rather than -1..1
};

// A destination, like a source, is known only by its place in its table. kind is a class shared by
// several rows, not an identity: 18 of the 29 have kind 3, seven have kind 4, the two positions
// have kind 0, and Density and Pitch are alone in 1 and 2. Kinds 1, 3 and 4 share one scale, so
// the kind cannot be worked back from the scale.
struct DestinationInfo
{
    // Text for display, not a key. Route IDs use other words for several destinations: those to
    // "Haze" end in Smear, those to "Center" in Pan, those to "Spray" in PositionSpread and those
    // to "Pan Vary" in PanSpread. Go from a destination to its routes by index, through findRoute.
    const char* name;
    std::int32_t kind; // contribution scale: 0 -> 0.5, 2 -> 12 semitones, 1/3/4 -> 1
};

// One automatable amount: the pair it joins, and the range, step and default of the parameter that
// sets it. Each row has a maximum of 1. The minimum is -1 except in the six routes from the two
// cloud envelopes to Grain Size, Density and Spray, which start at 0 so that the amount cannot
// turn negative. Nine rows have a default other than 0: those six at 0.5, both envelopes to
// Position at 0.3, and Drift to Position at 0.5.
struct RouteRow
{
    // Indices into sourceTable and destinationTable. A pair should occur once: of two rows with
    // the same pair findRoute reports only the lower, so the later one would hold an amount that
    // no lookup by pair reaches. The group further down follows from the destination for values 2
    // to 6: 2 is Cutoff, 3 the Morph axes, 5 Volume, 6 the envelope times, and 4 holds the likes
    // of Resonance, Scan and the LFO rates. Groups 0 and 1 share destinations: Position is in 1
    // from LFO 1 but in 0 from LFO 2.
    std::int32_t source;
    std::int32_t destination;
    const char* id; // parameter ID
    const char* name; // parameter display name
    float minimum;
    float maximum;
    float interval; // 0 = continuous
    float defaultValue;
    std::int32_t group; // how the block-rate matrix treats the route
};

// The order is relied on in three places: routeTable stores these positions as plain numbers,
// sourceToUnit looks up the polarity by them, and sourceUnitValue reads its record's arrays by
// them. The two cloud envelopes are 3 and 6, not neighbours, so one cannot be reached from the
// other by adding 1. The second opening brace belongs to the array inside std::array; without it
// the first row would be taken for that whole array and the table would not compile.
inline constexpr std::array<SourceInfo, numSources> sourceTable { {
    { "LFO 1", false },
    { "LFO 2", false },
    { "DRIFT", false },
    { "CLOUD ENV 1", true },
    { "RANDOM", false },
    { "FREEZE", true },
    { "CLOUD ENV 2", true },
} };

// The number after each row is the index that a route's destination refers to. To read route 3,
// take its pair 0, 10: sourceTable[0] is LFO 1 and destinationTable[10] is Pitch, of kind 2. The
// order differs from that of the routes, where Pitch follows Density directly. A new destination
// belongs at the end, as 29: one inserted at 5 would turn the Rotate routes into routes to the new
// entry and shift all the later ones by one place.
inline constexpr std::array<DestinationInfo, numDestinations> destinationTable { {
    { "Position", 0 }, // 0
    { "Scan", 3 }, // 1
    { "Grain Size", 4 }, // 2
    { "Density", 1 }, // 3
    { "Spray", 3 }, // 4
    { "Rotate", 3 }, // 5
    { "Layer", 3 }, // 6
    { "Haze", 3 }, // 7
    { "Freeze Position", 0 }, // 8
    { "Center", 3 }, // 9
    { "Pitch", 2 }, // 10
    { "Cutoff", 3 }, // 11
    { "Resonance", 4 }, // 12
    { "Frequency", 4 }, // 13
    { "Structure", 3 }, // 14
    { "Brightness", 3 }, // 15
    { "Damping", 3 }, // 16
    { "Body Pos", 3 }, // 17
    { "Body Mix", 3 }, // 18
    { "Delay Mix", 3 }, // 19
    { "Reverb Mix", 3 }, // 20
    { "Volume", 3 }, // 21
    { "Pan Vary", 3 }, // 22
    { "Morph X", 3 }, // 23
    { "Morph Y", 3 }, // 24
    { "LFO 1 Rate", 4 }, // 25
    { "LFO 2 Rate", 4 }, // 26
    { "Env 1 Time", 4 }, // 27
    { "Env 2 Time", 4 }, // 28
} };

// source, destination, ID, display name, minimum, maximum, interval, default, group; // route index
inline constexpr std::array<RouteRow, numRoutes> routeTable { {
    { 0, 0, "lfoToPosition", "LFO 1 > Position", -1.0f, 1.0f, 0.0001f, 0.0f, 1 }, // 0
    { 0, 2, "lfoToGrainSize", "LFO 1 > Grain Size", -1.0f, 1.0f, 0.0001f, 0.0f, 1 }, // 1
    { 0, 3, "lfoToDensity", "LFO 1 > Density", -1.0f, 1.0f, 0.0001f, 0.0f, 1 }, // 2
    { 0, 10, "lfoToPitch", "LFO 1 > Pitch", -1.0f, 1.0f, 0.0001f, 0.0f, 1 }, // 3
    { 0, 9, "lfoToPan", "LFO 1 > Center", -1.0f, 1.0f, 0.0001f, 0.0f, 1 }, // 4
    { 0, 6, "lfoToVesmarLayer", "LFO 1 > Layer", -1.0f, 1.0f, 0.0001f, 0.0f, 1 }, // 5
    { 0, 5, "lfoToScatterRotation", "LFO 1 > Rotate", -1.0f, 1.0f, 0.0001f, 0.0f, 1 }, // 6
    { 0, 11, "lfoToCutoff", "LFO 1 > Cutoff", -1.0f, 1.0f, 0.0001f, 0.0f, 2 }, // 7
    { 0, 12, "lfoToResonance", "LFO 1 > Resonance", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 8
    { 0, 23, "lfoToSceneMorph", "LFO 1 > Morph X", -1.0f, 1.0f, 0.0001f, 0.0f, 3 }, // 9
    { 0, 24, "lfoToSceneMorphY", "LFO 1 > Morph Y", -1.0f, 1.0f, 0.0f, 0.0f, 3 }, // 10
    { 0, 4, "lfoToPositionSpread", "LFO 1 > Spray", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 11
    { 0, 14, "lfoToBodyStructure", "LFO 1 > Structure", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 12
    { 0, 15, "lfoToBodyBrightness", "LFO 1 > Brightness", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 13
    { 0, 16, "lfoToBodyDamping", "LFO 1 > Damping", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 14
    { 0, 17, "lfoToBodyPosition", "LFO 1 > Body Pos", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 15
    { 0, 18, "lfoToBodyMix", "LFO 1 > Body Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 16
    { 0, 21, "lfoToVolume", "LFO 1 > Volume", -1.0f, 1.0f, 0.0f, 0.0f, 5 }, // 17
    { 0, 22, "lfoToPanSpread", "LFO 1 > Pan Vary", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 18
    { 0, 20, "lfoToReverbMix", "LFO 1 > Reverb Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 19
    { 0, 19, "lfoToDelayMix", "LFO 1 > Delay Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 20
    { 1, 0, "lfo2ToPosition", "LFO 2 > Position", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 21
    { 1, 2, "lfo2ToGrainSize", "LFO 2 > Grain Size", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 22
    { 1, 3, "lfo2ToDensity", "LFO 2 > Density", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 23
    { 1, 10, "lfo2ToPitch", "LFO 2 > Pitch", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 24
    { 1, 9, "lfo2ToPan", "LFO 2 > Center", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 25
    { 1, 6, "lfo2ToVesmarLayer", "LFO 2 > Layer", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 26
    { 1, 5, "lfo2ToScatterRotation", "LFO 2 > Rotate", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 27
    { 1, 11, "lfo2ToCutoff", "LFO 2 > Cutoff", -1.0f, 1.0f, 0.0f, 0.0f, 2 }, // 28
    { 1, 12, "lfo2ToResonance", "LFO 2 > Resonance", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 29
    { 1, 23, "lfo2ToSceneMorph", "LFO 2 > Morph X", -1.0f, 1.0f, 0.0f, 0.0f, 3 }, // 30
    { 1, 24, "lfo2ToSceneMorphY", "LFO 2 > Morph Y", -1.0f, 1.0f, 0.0f, 0.0f, 3 }, // 31
    { 1, 4, "lfo2ToPositionSpread", "LFO 2 > Spray", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 32
    { 1, 14, "lfo2ToBodyStructure", "LFO 2 > Structure", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 33
    { 1, 15, "lfo2ToBodyBrightness", "LFO 2 > Brightness", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 34
    { 1, 16, "lfo2ToBodyDamping", "LFO 2 > Damping", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 35
    { 1, 17, "lfo2ToBodyPosition", "LFO 2 > Body Pos", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 36
    { 1, 18, "lfo2ToBodyMix", "LFO 2 > Body Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 37
    { 1, 21, "lfo2ToVolume", "LFO 2 > Volume", -1.0f, 1.0f, 0.0f, 0.0f, 5 }, // 38
    { 1, 22, "lfo2ToPanSpread", "LFO 2 > Pan Vary", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 39
    { 1, 20, "lfo2ToReverbMix", "LFO 2 > Reverb Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 40
    { 1, 19, "lfo2ToDelayMix", "LFO 2 > Delay Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 41
    { 2, 0, "driftToPosition", "Drift > Position", -1.0f, 1.0f, 0.0f, 0.5f, 1 }, // 42
    { 2, 2, "driftToGrainSize", "Drift > Grain Size", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 43
    { 2, 3, "driftToDensity", "Drift > Density", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 44
    { 2, 10, "driftToPitch", "Drift > Pitch", -1.0f, 1.0f, 0.0f, 0.0f, 1 }, // 45
    { 2, 9, "driftToPan", "Drift > Center", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 46
    { 2, 6, "driftToVesmarLayer", "Drift > Layer", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 47
    { 2, 5, "driftToScatterRotation", "Drift > Rotate", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 48
    { 2, 11, "driftToCutoff", "Drift > Cutoff", -1.0f, 1.0f, 0.0f, 0.0f, 2 }, // 49
    { 2, 12, "driftToResonance", "Drift > Resonance", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 50
    { 2, 23, "driftToSceneMorph", "Drift > Morph X", -1.0f, 1.0f, 0.0f, 0.0f, 3 }, // 51
    { 2, 24, "driftToSceneMorphY", "Drift > Morph Y", -1.0f, 1.0f, 0.0f, 0.0f, 3 }, // 52
    { 2, 4, "driftToPositionSpread", "Drift > Spray", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 53
    { 2, 14, "driftToBodyStructure", "Drift > Structure", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 54
    { 2, 15, "driftToBodyBrightness", "Drift > Brightness", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 55
    { 2, 16, "driftToBodyDamping", "Drift > Damping", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 56
    { 2, 17, "driftToBodyPosition", "Drift > Body Pos", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 57
    { 2, 18, "driftToBodyMix", "Drift > Body Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 58
    { 2, 21, "driftToVolume", "Drift > Volume", -1.0f, 1.0f, 0.0f, 0.0f, 5 }, // 59
    { 2, 22, "driftToPanSpread", "Drift > Pan Vary", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 60
    { 2, 20, "driftToReverbMix", "Drift > Reverb Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 61
    { 2, 19, "driftToDelayMix", "Drift > Delay Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 62
    { 3, 0, "cloudEnvToPosition", "Cloud Env > Position", -1.0f, 1.0f, 0.0001f, 0.3f, 1 }, // 63
    { 3, 2, "cloudEnvToGrainSize", "Cloud Env > Grain Size", 0.0f, 1.0f, 0.0001f, 0.5f, 1 }, // 64
    { 3, 3, "cloudEnvToDensity", "Cloud Env > Density", 0.0f, 1.0f, 0.0001f, 0.5f, 1 }, // 65
    { 3, 10, "cloudEnvToPitch", "Cloud Env > Pitch", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 66
    { 3, 9, "cloudEnvToPan", "Cloud Env > Center", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 67
    { 3, 6, "cloudEnvToVesmarLayer", "Cloud Env > Layer", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 68
    { 3, 5, "cloudEnvToScatterRotation", "Cloud Env > Rotate", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 69
    { 3, 11, "cloudEnvToCutoff", "Cloud Env > Cutoff", -1.0f, 1.0f, 0.0f, 0.0f, 2 }, // 70
    { 3, 12, "cloudEnvToResonance", "Cloud Env > Resonance", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 71
    { 3, 23, "cloudEnvToSceneMorph", "Cloud Env > Morph X", -1.0f, 1.0f, 0.0f, 0.0f, 3 }, // 72
    { 3, 24, "cloudEnvToSceneMorphY", "Cloud Env > Morph Y", -1.0f, 1.0f, 0.0f, 0.0f, 3 }, // 73
    { 3, 4, "cloudEnvToPositionSpread", "Cloud Env > Spray", 0.0f, 1.0f, 0.0001f, 0.5f, 1 }, // 74
    { 3, 14, "cloudEnvToBodyStructure", "Cloud Env > Structure", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 75
    { 3, 15, "cloudEnvToBodyBrightness", "Cloud Env > Brightness", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 76
    { 3, 16, "cloudEnvToBodyDamping", "Cloud Env > Damping", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 77
    { 3, 17, "cloudEnvToBodyPosition", "Cloud Env > Body Pos", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 78
    { 3, 18, "cloudEnvToBodyMix", "Cloud Env > Body Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 79
    { 3, 21, "cloudEnvToVolume", "Cloud Env > Volume", -1.0f, 1.0f, 0.0f, 0.0f, 5 }, // 80
    { 3, 22, "cloudEnvToPanSpread", "Cloud Env > Pan Vary", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 81
    { 3, 20, "cloudEnvToReverbMix", "Cloud Env > Reverb Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 82
    { 3, 19, "cloudEnvToDelayMix", "Cloud Env > Delay Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 83
    { 4, 0, "randomToPosition", "Random > Position", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 84
    { 4, 2, "randomToGrainSize", "Random > Grain Size", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 85
    { 4, 3, "randomToDensity", "Random > Density", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 86
    { 4, 10, "randomToPitch", "Random > Pitch", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 87
    { 4, 9, "randomToPan", "Random > Center", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 88
    { 4, 6, "randomToVesmarLayer", "Random > Layer", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 89
    { 4, 5, "randomToScatterRotation", "Random > Rotate", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 90
    { 4, 11, "randomToCutoff", "Random > Cutoff", -1.0f, 1.0f, 0.0f, 0.0f, 2 }, // 91
    { 4, 12, "randomToResonance", "Random > Resonance", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 92
    { 4, 23, "randomToSceneMorph", "Random > Morph X", -1.0f, 1.0f, 0.0f, 0.0f, 3 }, // 93
    { 4, 24, "randomToSceneMorphY", "Random > Morph Y", -1.0f, 1.0f, 0.0f, 0.0f, 3 }, // 94
    { 4, 4, "randomToPositionSpread", "Random > Spray", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 95
    { 4, 14, "randomToBodyStructure", "Random > Structure", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 96
    { 4, 15, "randomToBodyBrightness", "Random > Brightness", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 97
    { 4, 16, "randomToBodyDamping", "Random > Damping", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 98
    { 4, 17, "randomToBodyPosition", "Random > Body Pos", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 99
    { 4, 18, "randomToBodyMix", "Random > Body Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 100
    { 4, 21, "randomToVolume", "Random > Volume", -1.0f, 1.0f, 0.0f, 0.0f, 5 }, // 101
    { 4, 22, "randomToPanSpread", "Random > Pan Vary", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 102
    { 4, 20, "randomToReverbMix", "Random > Reverb Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 103
    { 4, 19, "randomToDelayMix", "Random > Delay Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 104
    { 5, 14, "freezeToBodyStructure", "Freeze > Structure", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 105
    { 5, 15, "freezeToBodyBrightness", "Freeze > Brightness", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 106
    { 5, 16, "freezeToBodyDamping", "Freeze > Damping", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 107
    { 5, 17, "freezeToBodyPosition", "Freeze > Body Pos", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 108
    { 5, 18, "freezeToBodyMix", "Freeze > Body Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 109
    { 5, 21, "freezeToVolume", "Freeze > Volume", -1.0f, 1.0f, 0.0f, 0.0f, 5 }, // 110
    { 5, 22, "freezeToPanSpread", "Freeze > Pan Vary", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 111
    { 5, 20, "freezeToReverbMix", "Freeze > Reverb Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 112
    { 5, 19, "freezeToDelayMix", "Freeze > Delay Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 113
    { 0, 13, "lfoToBodyFrequency", "LFO 1 > Frequency", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 114
    { 1, 13, "lfo2ToBodyFrequency", "LFO 2 > Frequency", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 115
    { 2, 13, "driftToBodyFrequency", "Drift > Frequency", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 116
    { 3, 13, "cloudEnvToBodyFrequency", "Cloud Env > Frequency", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 117
    { 4, 13, "randomToBodyFrequency", "Random > Frequency", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 118
    { 5, 13, "freezeToBodyFrequency", "Freeze > Frequency", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 119
    { 6, 0, "cloudEnv2ToPosition", "Cloud Env 2 > Position", -1.0f, 1.0f, 0.0001f, 0.3f, 1 }, // 120
    { 6, 2, "cloudEnv2ToGrainSize", "Cloud Env 2 > Grain Size", 0.0f, 1.0f, 0.0001f, 0.5f, 1 }, // 121
    { 6, 3, "cloudEnv2ToDensity", "Cloud Env 2 > Density", 0.0f, 1.0f, 0.0001f, 0.5f, 1 }, // 122
    { 6, 10, "cloudEnv2ToPitch", "Cloud Env 2 > Pitch", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 123
    { 6, 9, "cloudEnv2ToPan", "Cloud Env 2 > Center", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 124
    { 6, 6, "cloudEnv2ToVesmarLayer", "Cloud Env 2 > Layer", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 125
    { 6, 5, "cloudEnv2ToScatterRotation", "Cloud Env 2 > Rotate", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 126
    { 6, 11, "cloudEnv2ToCutoff", "Cloud Env 2 > Cutoff", -1.0f, 1.0f, 0.0f, 0.0f, 2 }, // 127
    { 6, 12, "cloudEnv2ToResonance", "Cloud Env 2 > Resonance", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 128
    { 6, 23, "cloudEnv2ToSceneMorph", "Cloud Env 2 > Morph X", -1.0f, 1.0f, 0.0f, 0.0f, 3 }, // 129
    { 6, 24, "cloudEnv2ToSceneMorphY", "Cloud Env 2 > Morph Y", -1.0f, 1.0f, 0.0f, 0.0f, 3 }, // 130
    { 6, 4, "cloudEnv2ToPositionSpread", "Cloud Env 2 > Spray", 0.0f, 1.0f, 0.0001f, 0.5f, 1 }, // 131
    { 6, 13, "cloudEnv2ToBodyFrequency", "Cloud Env 2 > Frequency", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 132
    { 6, 14, "cloudEnv2ToBodyStructure", "Cloud Env 2 > Structure", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 133
    { 6, 15, "cloudEnv2ToBodyBrightness", "Cloud Env 2 > Brightness", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 134
    { 6, 16, "cloudEnv2ToBodyDamping", "Cloud Env 2 > Damping", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 135
    { 6, 17, "cloudEnv2ToBodyPosition", "Cloud Env 2 > Body Pos", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 136
    { 6, 18, "cloudEnv2ToBodyMix", "Cloud Env 2 > Body Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 137
    { 6, 21, "cloudEnv2ToVolume", "Cloud Env 2 > Volume", -1.0f, 1.0f, 0.0f, 0.0f, 5 }, // 138
    { 6, 22, "cloudEnv2ToPanSpread", "Cloud Env 2 > Pan Vary", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 139
    { 6, 20, "cloudEnv2ToReverbMix", "Cloud Env 2 > Reverb Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 140
    { 6, 19, "cloudEnv2ToDelayMix", "Cloud Env 2 > Delay Mix", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 141
    { 0, 8, "lfo1ToFreezePos", "LFO 1 > Freeze Position", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 142
    { 1, 8, "lfo2ToFreezePos", "LFO 2 > Freeze Position", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 143
    { 2, 8, "driftToFreezePos", "Drift > Freeze Position", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 144
    { 3, 8, "cloudEnvToFreezePos", "Cloud Env 1 > Freeze Position", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 145
    { 4, 8, "randomToFreezePos", "Random > Freeze Position", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 146
    { 6, 8, "cloudEnv2ToFreezePos", "Cloud Env 2 > Freeze Position", -1.0f, 1.0f, 0.0f, 0.0f, 0 }, // 147
    { 0, 27, "lfo1ToEnv1Time", "LFO 1 > Env 1 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 148
    { 1, 27, "lfo2ToEnv1Time", "LFO 2 > Env 1 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 149
    { 2, 27, "driftToEnv1Time", "Drift > Env 1 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 150
    { 3, 27, "cloudEnvToEnv1Time", "Cloud Env 1 > Env 1 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 151
    { 4, 27, "randomToEnv1Time", "Random > Env 1 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 152
    { 5, 27, "freezeToEnv1Time", "Freeze > Env 1 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 153
    { 6, 27, "cloudEnv2ToEnv1Time", "Cloud Env 2 > Env 1 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 154
    { 0, 28, "lfo1ToEnv2Time", "LFO 1 > Env 2 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 155
    { 1, 28, "lfo2ToEnv2Time", "LFO 2 > Env 2 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 156
    { 2, 28, "driftToEnv2Time", "Drift > Env 2 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 157
    { 3, 28, "cloudEnvToEnv2Time", "Cloud Env 1 > Env 2 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 158
    { 4, 28, "randomToEnv2Time", "Random > Env 2 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 159
    { 5, 28, "freezeToEnv2Time", "Freeze > Env 2 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 160
    { 6, 28, "cloudEnv2ToEnv2Time", "Cloud Env 2 > Env 2 Time", -1.0f, 1.0f, 0.0f, 0.0f, 6 }, // 161
    { 0, 1, "lfo1ToScan", "LFO 1 > Scan", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 162
    { 1, 1, "lfo2ToScan", "LFO 2 > Scan", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 163
    { 2, 1, "driftToScan", "Drift > Scan", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 164
    { 3, 1, "cloudEnvToScan", "Cloud Env 1 > Scan", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 165
    { 4, 1, "randomToScan", "Random > Scan", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 166
    { 6, 1, "cloudEnv2ToScan", "Cloud Env 2 > Scan", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 167
    { 1, 25, "lfo2ToLfo1Rate", "LFO 2 > LFO 1 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 168
    { 2, 25, "driftToLfo1Rate", "Drift > LFO 1 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 169
    { 3, 25, "cloudEnvToLfo1Rate", "Cloud Env 1 > LFO 1 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 170
    { 4, 25, "randomToLfo1Rate", "Random > LFO 1 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 171
    { 5, 25, "freezeToLfo1Rate", "Freeze > LFO 1 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 172
    { 6, 25, "cloudEnv2ToLfo1Rate", "Cloud Env 2 > LFO 1 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 173
    { 0, 26, "lfo1ToLfo2Rate", "LFO 1 > LFO 2 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 174
    { 2, 26, "driftToLfo2Rate", "Drift > LFO 2 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 175
    { 3, 26, "cloudEnvToLfo2Rate", "Cloud Env 1 > LFO 2 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 176
    { 4, 26, "randomToLfo2Rate", "Random > LFO 2 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 177
    { 5, 26, "freezeToLfo2Rate", "Freeze > LFO 2 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 178
    { 6, 26, "cloudEnv2ToLfo2Rate", "Cloud Env 2 > LFO 2 Rate", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 179
    { 0, 7, "lfo1ToSmear", "LFO 1 > Haze", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 180
    { 1, 7, "lfo2ToSmear", "LFO 2 > Haze", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 181
    { 2, 7, "driftToSmear", "Drift > Haze", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 182
    { 3, 7, "cloudEnvToSmear", "Cloud Env 1 > Haze", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 183
    { 4, 7, "randomToSmear", "Random > Haze", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 184
    { 6, 7, "cloudEnv2ToSmear", "Cloud Env 2 > Haze", -1.0f, 1.0f, 0.0f, 0.0f, 4 }, // 185
} };

// The route joining source and destination, or -1 when there is none.
int findRoute (int source, int destination) noexcept;

// Moves value (clamped to floor..1) towards 1 for a positive amount or towards
// floor for a negative one, by that fraction of the distance. A zero or NaN
// amount returns value untouched.
float modulateAboveFloor (float value, float amount, float floor) noexcept;
// Does the same with a floor of 0: value 0.25 goes to 0.625 for amount 0.5 and to 0.125 for amount
// -0.5. The clamp applies only when there is something to add, so 1.5 comes back as 1.5 for amount
// 0 but as 1 for amount 0.1, and a NaN value passes through for amount 0 but counts as 0
// otherwise. The arithmetic rounds in separate steps where modulateAboveFloor uses a fused
// multiply-add, so the two may differ in the last bit.
float modulateUnit (float value, float amount) noexcept;

// A source's output mapped to 0..1 by its polarity; NaN gives 0.
float sourceToUnit (int source, float value) noexcept;

// The 0..1 level of source number n counted from 1 (0 means none), read from a
// record with per-source `value` and `active` arrays; 1 for no source, a number
// outside 1..7 or an inactive source, so a quantity scaled by it is unchanged.
template<typename SourceValues>
float sourceUnitValue (const SourceValues& values, int sourceNumber) noexcept
{
    // Both range tests stand before the read of active, and the || stops at the first true one, so
    // a number outside 1..7 does not index the array. The neutral result is 1 because the level
    // serves as a factor: 0.8 scaled by no source stays 0.8. An active source whose value is NaN
    // is another case, since sourceToUnit makes it 0 and the scaled quantity drops to 0 as well.
    if (sourceNumber < 1 || sourceNumber > numSources || ! values.active[sourceNumber - 1])
        return 1.0f;
    // The same zero-based index picks the value and its polarity. Number 1, LFO 1, at -0.5 gives
    // 0.5 * -0.5 + 0.5 = 0.25, while number 4, CLOUD ENV 1, at 0.25 gives 0.25 unchanged. The
    // record's two arrays therefore need at least numSources elements, in the order of
    // sourceTable.
    return sourceToUnit (sourceNumber - 1, values.value[sourceNumber - 1]);
}
} // namespace granular::modulation
