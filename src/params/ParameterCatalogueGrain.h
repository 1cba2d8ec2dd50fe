// Grain placement, size, density, steps, slices, pitch, chords, melody, scale,
// pan, window, scene morph, drift, source, play and freeze: one value per track.
#pragma once

#include "params/ParameterRow.h"

#include <iterator>

#include "params/ParameterNames.h"

namespace granular::params::grainCatalogue
{
// Each list here is one string with a bar between the names, and an item is known by its position,
// counted from 0. The last argument of choiceRow is such a position, so scatterOrder starts at 0,
// Plain. There are eleven names, 0 to 10. A new one belongs at the end: putting it after Cluster
// would make 2 mean the new name and move Inward to 3, and code that compares the index would then
// act on the wrong order. Renaming an item leaves the positions alone.
inline constexpr const char* scatterOrders = "Plain|Cluster|Inward|Outward|Random|Pulse|Rain|Ratchet|Timbre|Duo|Glitch";
// Position 0 is Off, so the note lengths begin at 1 and the seventeen items run 0 to 16. A T marks
// a triplet, two thirds of the plain note, and a dot marks one and a half times it. The list goes
// by note value, with triplet, plain and dotted together, and is not strictly ascending: 1/8. is
// 0.75 of a quarter note and stands before 1/4T, which is 0.667. Code that wants the next longer
// length cannot just add 1. The bar entries from position 11 on depend on the metre as well as the
// tempo.
inline constexpr const char* scanSyncs =
    "Off|1/16|1/8T|1/8|1/8.|1/4T|1/4|1/4.|1/2T|1/2|1/2.|1 bar|2 bars|3 bars|4 bars|6 bars|8 bars";
// The two literals are joined into one string, and the bar that ends the first keeps 1/8T and
// 1/32. apart; without it they would merge into one item and each later position would drop by
// one. The twenty-one items fall into three runs: 0 to 5 are plain notes from long to short, 6 to
// 15 alternate dotted and triplet notes, and 16 to 20 are not note lengths at all but the steps of
// the four tracks and Note. A position must be tested against 16 before it is turned into a
// length. The row's default, 4, is 1/16.
inline constexpr const char* densitySyncDivisions =
    "1/1|1/2|1/4|1/8|1/16|1/32|1/2.|1/1T|1/4.|1/2T|1/8.|1/4T|1/16.|1/8T|"
    "1/32.|1/16T|Track 1 Steps|Track 2 Steps|Track 3 Steps|Track 4 Steps|Note";
// These nineteen names go in step with the beats table in syncDivisionMs, which holds the length
// of each position in quarter notes, so both have to change together. The row's default, 6, is
// 1/16: 0.25 beats, or 0.25 * 60000 / 120 = 125 ms at 120 BPM. Unlike the density divisions, the
// names ascend by length, from 1/64 to 1/1. The last reaches exactly the 2000 ms limit at 120 BPM,
// and at slower tempos the long notes are cut to it: 1/1 at 60 BPM would be 4000 ms but gives
// 2000.
inline constexpr const char* grainSizeDivisions =
    "1/64|1/32T|1/64.|1/32|1/16T|1/32.|1/16|1/8T|1/16.|1/8|1/4T|1/8.|1/4|1/2T|1/4.|1/2|1/1T|1/2.|1/1";
// The number in a name is not its position. Rhythm 1 to Rhythm 4 do stand at 1 to 4, but Poly
// takes 5, so Rhythm 5 is at 6, and Rhythm 6 comes last at 9, after Markers and Sequence. Code
// that picks a rhythm has to use these positions and cannot derive one from the number shown. Off
// is 0 and is the default of freezeStyle, so a test for a value above 0 tells whether one of the
// other nine entries is chosen.
inline constexpr const char* freezeRhythms =
    "Off|Rhythm 1|Rhythm 2|Rhythm 3|Rhythm 4|Poly|Rhythm 5|Markers|Sequence|Rhythm 6";
// Shared by the freezeSnareCycle and freezeHatsCycle rows, so an edit changes both choices at
// once. The items are numbers as text, and the parameter gives a position, not the number: 0 is
// 16, 1 is 12 and 6 is 24. Code that needs the count has to map the position through a table in
// this same order. The list is not sorted; 16 comes first and is thereby the default, position 0,
// of both rows. Sorting it would put 12 at 0 and change that default as well as the meaning of the
// positions up to 3.
inline constexpr const char* freezeCycles = "16|12|14|15|18|20|24";

using harmony::numChordOrders, harmony::numChordRates, harmony::numWalkLengths, harmony::numWalkMoods,
    harmony::numWalkLocks, harmony::numWalkFollows, harmony::numVoicings, harmony::numMelodyRanges,
    harmony::numScaleTypes, harmony::numChordTypes;

// The thirteen rows marked .inScene() are a stored scene's values. What an
// empty scene holds is part of the stored format (a scene saved without one
// of its values loads with it), so where it differs from the parameter's
// default the row names it.
inline constexpr ParameterRow rows[] = {
    // Position, figure layer, scatter, scan, region, freeze
    floatRow ("position", "Position", 0.0f, 1.0f, 0.0001f, 0.25f)
        .knob (1, "Position", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .cell = 2 })
        .inScene (1, 0.5f)
        .mirrored(),
    floatRow ("positionSpread", "Position Spread", 0.0f, 1.0f, 0.0001f, 0.05f)
        .knob (2, "Spray", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 2 })
        .inScene (2, 0.0f)
        .mirrored(),
    boolRow ("vesmarEnabled", "Vesmar", false).mirrored(),
    floatRow ("vesmarLayer", "Vesmar Layer", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (5, "Layer", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 2, .cell = 4 })
        .mirrored(),
    floatRow ("vesmarLayerWidth", "Vesmar Width", 0.0f, 1.0f, 0.0001f, 1.0f)
        .knob (6, "Width", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 2, .cell = 5 })
        .mirrored(),
    floatRow ("scatterRotation", "Scatter Rotate", -0.5f, 0.5f, 0.0001f, 0.0f)
        .knob (7, "Rotate", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 2, .cell = 3 })
        .mirrored(),
    choiceRow ("scatterOrder", "Scatter Order", scatterOrders, 0).mirrored(),
    floatRow ("scatterBias", "Scatter Bias", -1.0f, 1.0f, 0.0001f, 0.0f)
        .knob (8, "Bias", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 2, .cell = 2 })
        .mirrored(),
    floatRow ("scanSpeed", "Scan Speed", -4.0f, 4.0f, 0.001f, 0.0f)
        .knob (3, "Scan", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .cell = 3 })
        .mirrored(),
    boolRow ("scanPingPong", "Ping-Pong", false).mirrored(),
    choiceRow ("scanSync", "Scan Sync", scanSyncs, 0)
        .knob (4, "Scan Sync", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .cell = 4 })
        .mirrored(),
    floatRow ("regionStart", "Region Start", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (9, "Start", KnobPlace::Column)
        .onCard (KnobCard::Grain)
        .mirrored(),
    floatRow ("regionEnd", "Region End", 0.0f, 1.0f, 0.0001f, 1.0f)
        .knob (10, "End", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .cell = 1 })
        .mirrored(),
    boolRow ("freeze", "Freeze", false).mirrored(),
    // Size, density, tempo, steps, slices
    floatRow ("grainSizeMs", "Grain Size", 2.0f, 2000.0f, 0.1f, 90.0f)
        .skewed (0.35f)
        .labelled ("ms")
        .knob (14, "Grain Size", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 1 })
        .inScene (3, 80.0f)
        .mirrored(),
    lawRow ("grainSizePeriods", "Grain Periods", Law::GrainPeriods, 0.25f, 16.0f, 2.0f)
        .shown (Text::Times, Parse::Ratio)
        .knob (16, "Grain Size", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 1, .share = 2 })
        .mirrored(),
    floatRow ("grainSizeSpread", "Size Spread", 0.0f, 1.0f, 0.0001f, 0.2f)
        .knob (17, "Vary", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 1, .cell = 1 })
        .inScene (4, 0.0f)
        .mirrored(),
    floatRow ("densityHz", "Density", 0.5f, 120.0f, 0.01f, 31.75f)
        .skewed (0.6f)
        .labelled ("Hz")
        .knob (18, "Density", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 1, .cell = 2 })
        .inScene (5, 20.0f)
        .mirrored(),
    boolRow ("densityLinkEnabled", "Density Link", true).mirrored(),
    floatRow ("densityLinkOverlap", "Min Overlap", 0.5f, 4.0f, 0.01f, 1.0f)
        .labelled ("x")
        .knob (19, "Overlap", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 1, .cell = 3 })
        .mirrored(),
    floatRow ("bpm", "BPM", 20.0f, 300.0f, 1.0f, 120.0f)
        .knob (13, "BPM", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 1, .cell = 5 }),
    boolRow ("densitySyncEnabled", "Density Sync", false).mirrored(),
    choiceRow ("densitySyncDivision", "Sync Division", densitySyncDivisions, 4).mirrored(),
    choiceRow ("stepsGrains", "Grains", "1|2|3|4|6|8", 0).mirrored(),
    choiceRow ("stepsGhosts", "Follow", "Hits|Hits + Ghosts|Steps", 0).mirrored(),
    choiceRow ("stepsEvery", "Every", "All|Every 2|Every 3|Every 4|Every 5|Every 6|Every 7|Every 8|Every 16", 0)
        .mirrored(),
    choiceRow ("stepsTrack", "Follow", "Off|Follow 1|Follow 2|Follow 3|Follow 4", 0).mirrored(),
    choiceRow ("stepsMode", "Steps Mode", "Spaced|Stream|Burst", 0).mirrored(),
    boolRow ("grainSizeSyncEnabled", "Grain Size Sync", false).mirrored(),
    choiceRow ("grainSizeSyncDivision", "Grain Size Note", grainSizeDivisions, 6)
        .knob (15, "Grain Size", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 1, .share = 1 }),
    boolRow ("densitySyncHostTempo", "Host Tempo", true),
    lawRow ("sliceCount", "Slices", Law::SliceCount, 0.0f, 70.0f, 0.0f)
        .shown (Text::SliceCount, Parse::SliceCount)
        .knob (20, "Slices", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .cell = 5 }),
    floatRow ("sliceStep", "Walk", -100.0f, 100.0f, 0.1f, 0.0f)
        .labelled ("%")
        .knob (21, "Walk", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .cell = 6 })
        .mirrored (SlotCopy::Percent),
    boolRow ("sliceMarkers", "Grain Cloud on Markers", false).mirrored(),

    // Pitch, chords, chord walk, melody, scale
    floatRow ("pitchSemitones", "Pitch", -36.0f, 36.0f, 0.01f, 0.0f)
        .labelled ("st")
        .knob (22, "Pitch", KnobPlace::Column)
        .onCard (KnobCard::Pitch)
        .inScene (6)
        .mirrored(),
    floatRow ("pitchFineCents", "Fine", -100.0f, 100.0f, 0.1f, 0.0f)
        .labelled ("ct")
        .knob (23, "Fine", KnobPlace::Column)
        .onCard (KnobCard::Pitch, { .cell = 1 })
        .mirrored(),
    floatRow ("pitchSpread", "Pitch Spread", 0.0f, 12.0f, 0.01f, 0.0f)
        .labelled ("st")
        .knob (24, "Spread", KnobPlace::Column)
        .onCard (KnobCard::Pitch, { .cell = 2 })
        .inScene (7)
        .mirrored(),
    floatRow ("pitchGlide", "Glide", -12.0f, 12.0f, 0.1f, 0.0f)
        .labelled ("st")
        .knob (25, "Glide", KnobPlace::Column)
        .onCard (KnobCard::Pitch, { .cell = 3 })
        .inScene (8)
        .mirrored(),
    namedChoiceRow ("chordSet", "Chord", ChoiceList::ChordTypesInDisplayOrder, numChordTypes, 0)
        .knob (26, "Chord", KnobPlace::Column)
        .onCard (KnobCard::Pitch, { .cell = 4 }),
    namedChoiceRow ("chordOrder", "Chord Order", ChoiceList::ChordOrders, numChordOrders, 0)
        .knob (27, "Order", KnobPlace::Column)
        .onCard (KnobCard::Pitch, { .cell = 5 })
        .mirrored(),
    namedChoiceRow ("chordRate", "Chord Rate", ChoiceList::ChordRates, numChordRates, 0).mirrored(),
    namedChoiceRow ("walkLength", "Chord Walk", ChoiceList::WalkLengths, numWalkLengths, 0).mirrored(),
    namedChoiceRow ("walkMood", "Walk Mood", ChoiceList::WalkMoods, numWalkMoods, 0).mirrored(),
    floatRow ("walkPatience", "Walk Patience", 0.0f, 100.0f, 1.0f, 75.0f).labelled ("%").mirrored (SlotCopy::Percent),
    namedChoiceRow ("walkLock", "Walk Lock", ChoiceList::WalkLocks, numWalkLocks, 0).mirrored(),
    namedChoiceRow ("walkFollow", "Walk Follow", ChoiceList::WalkFollows, numWalkFollows, 0).mirrored(),
    choiceRow ("walkSeqLength", "Chord Length", "2|4|8", 1).mirrored(),
    floatRow ("walkMutate", "Walk Mutate", 0.0f, 100.0f, 1.0f, 0.0f).labelled ("%").mirrored (SlotCopy::Percent),
    namedChoiceRow ("walkVoicing", "Voicing", ChoiceList::Voicings, numVoicings, 0).mirrored(),
    floatRow ("walkColour", "Chord Colour", 0.0f, 100.0f, 1.0f, 0.0f).labelled ("%").mirrored (SlotCopy::Percent),
    choiceRow ("walkCadence", "Cadence", "Off|On", 0).mirrored(),
    floatRow ("walkStrum", "Strum", 0.0f, 50.0f, 1.0f, 0.0f).labelled ("ms").mirrored(),
    choiceRow ("melodyLength", "Melody (old)", "Off|8|16|32", 0),
    choiceRow ("melodyOn", "Melody", "Off|On", 0),
    intRow ("melodySteps", "Melody Steps", 1, 32, 16),
    namedChoiceRow ("melodyRange", "Melody Range", ChoiceList::MelodyRanges, numMelodyRanges, 1).mirrored(),
    floatRow ("melodyRest", "Melody Rest", 0.0f, 100.0f, 1.0f, 25.0f).labelled ("%").mirrored (SlotCopy::Percent),
    floatRow ("melodyOctave", "Melody Octave", 0.0f, 100.0f, 1.0f, 0.0f).labelled ("%").mirrored (SlotCopy::Percent),
    boolRow ("melodyBody", "Melody Body", false).mirrored (SlotCopy::Flag),
    namedChoiceRow ("pitchScaleType", "Scale", ChoiceList::ScaleTypes, numScaleTypes, 0).mirrored(),
    intRow ("pitchScaleRoot", "Scale Root", 0, 11, 0)
        .shown (Text::Semitone)
        .knob (28, "Root", KnobPlace::Column)
        .onCard (KnobCard::Pitch, { .cell = 6 })
        .mirrored(),

    // Pan, amplitude, direction, grain window
    floatRow ("panSpread", "Pan Spread", 0.0f, 1.0f, 0.0001f, 0.2f)
        .knob (40, "Pan Vary", KnobPlace::Column)
        .onCard (KnobCard::Timbre)
        .inScene (9)
        .mirrored(),
    floatRow ("panCenter", "Pan Center", -1.0f, 1.0f, 0.0001f, 0.0f)
        .knob (41, "Center", KnobPlace::Column)
        .onCard (KnobCard::Timbre, { .cell = 1 })
        .mirrored(),
    floatRow ("ampSpreadDb", "Amp Spread", 0.0f, 24.0f, 0.01f, 3.0f)
        .labelled ("dB")
        .knob (42, "Level Vary", KnobPlace::Column)
        .onCard (KnobCard::Timbre, { .cell = 2 })
        .mirrored(),
    floatRow ("reverseProbability", "Reverse Prob.", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (43, "Reverse", KnobPlace::Column)
        .onCard (KnobCard::Timbre, { .cell = 3 })
        .inScene (12)
        .mirrored(),
    floatRow ("reverseAlternate", "Alternate", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (44, "Alternate", KnobPlace::Column)
        .onCard (KnobCard::Timbre, { .cell = 4 })
        .inScene (13)
        .mirrored(),
    choiceRow ("windowShape", "Window", "Hann|Tukey|Gaussian|Decay|Ramp|Sinc|Swell|Bounce", 0)
        .inScene (10)
        .mirrored(),
    floatRow ("windowShapeParam", "Window Shape", 0.001f, 1.0f, 0.0001f, 0.5f)
        .knob (45, "Shape", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 1 })
        .inScene (11)
        .mirrored(),
    floatRow ("windowWarp", "Window Warp", -1.0f, 1.0f, 0.001f, 0.0f)
        .shown (Text::CompactPercent)
        .knob (47, "Warp", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 1, .cell = 1 })
        .mirrored(),
    lawRow ("windowAttackMs", "Window Attack", Law::WindowAttack, 0.0f, 50.0f, 0.0f)
        .shown (Text::Attack)
        .knob (48, "Attack", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 1, .cell = 2 })
        .mirrored(),
    floatRow ("windowRise", "Window Rise", -1.0f, 1.0f, 0.001f, 0.0f)
        .shown (Text::LogExp)
        .knob (49, "Rise", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 1, .cell = 3 })
        .mirrored(),
    floatRow ("windowFall", "Window Fall", -1.0f, 1.0f, 0.001f, 0.0f)
        .shown (Text::LogExp)
        .knob (50, "Fall", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 1, .cell = 4 })
        .mirrored(),
    floatRow ("windowVary", "Window Vary", 0.0f, 1.0f, 0.001f, 0.0f)
        .shown (Text::CompactPercent)
        .knob (51, "Vary", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 1, .cell = 5 })
        .mirrored(),
    choiceRow ("windowVaryMode", "Window Vary Mode", "Random|Round", 0).mirrored(),
    floatRow ("windowMorph", "Window Morph", 0.0f, 1.0f, 0.001f, 0.0f)
        .shown (Text::CompactPercent)
        .knob (46, "Morph", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window)
        .mirrored(),
    floatRow ("windowRipple", "Window Ripple", 0.0f, 1.0f, 0.001f, 0.0f)
        .shown (Text::CurvePercent)
        .knob (52, "Ripple", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 2 })
        .mirrored(),
    choiceRow ("windowRippleShape", "Window Ripple Shape", "Sine|Drift", 0).mirrored(),
    floatRow ("windowRate", "Window Rate", 1.0f, 64.0f, 0.01f, 4.0f)
        .withLaw (Law::WindowRate)
        .shown (Text::Ratio)
        .knob (53, "Rate", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 3 })
        .mirrored(),
    choiceRow ("windowRateMode", "Window Rate Mode", "Grain|Note|Sync", 0).mirrored(),
    floatRow ("windowRatio", "Window Ratio", 0.0f, 9.0f, 1.0f, 1.0f)
        .shown (Text::RateMultiplier)
        .knob (54, "Rate", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 3, .cell = 1 })
        .mirrored (SlotCopy::Rounded),
    floatRow ("windowSyncDiv", "Window Sync Division", 0.0f, 9.0f, 1.0f, 4.0f)
        .shown (Text::DivisionName)
        .knob (55, "Rate", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 3, .cell = 2 })
        .mirrored (SlotCopy::Rounded),
    floatRow ("windowRing", "Window Ring", 0.0f, 1.0f, 0.001f, 0.0f)
        .shown (Text::CompactPercent)
        .knob (56, "Ring", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 4 })
        .mirrored(),
    floatRow ("windowSteps", "Window Steps", 0.0f, 9.0f, 1.0f, 0.0f)
        .shown (Text::DivisionCount)
        .knob (57, "Steps", KnobPlace::ModulationPage)
        .onCard (KnobCard::Window, { .row = 5 })
        .mirrored (SlotCopy::Rounded),
    boolRow ("windowFreezeStyle", "Window Freeze Rhythm", false).mirrored(),

    // Scene morph, drift, source, play, freeze
    boolRow ("sceneMorphEnabled", "Scene Morph", false),
    floatRow ("sceneMorph", "Morph X", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (149, "Morph X", KnobPlace::ModulationPage)
        .onCard (KnobCard::Morph),
    floatRow ("sceneMorphY", "Morph Y", 0.0f, 1.0f, 0.0001f, 1.0f)
        .knob (150, "Morph Y", KnobPlace::ModulationPage)
        .onCard (KnobCard::Morph, { .cell = 1 }),
    floatRow ("sceneMorphTime", "Morph Time", 0.0f, 10.0f, 0.01f, 0.0f)
        .skewed (0.5f)
        .knob (151, "Morph Time", KnobPlace::ModulationPage)
        .onCard (KnobCard::Morph, { .cell = 2 }),
    floatRow ("driftAmount", "Drift", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (152, "Drift", KnobPlace::ModulationPage)
        .onCard (KnobCard::Morph, { .row = 1 })
        .mirrored(),
    floatRow ("driftRate", "Drift Rate", 0.02f, 4.0f, 0.001f, 0.5f)
        .skewed (0.4f)
        .knob (153, "Drift Rate", KnobPlace::ModulationPage)
        .onCard (KnobCard::Morph, { .row = 1, .cell = 1 })
        .mirrored(),
    choiceRow ("sourceMode", "Source", "Sample|Live Input", 0).mirrored(),
    lawRow ("liveInputGain", "Input Gain", Law::InputGain, -1.0f, 32.0f, 0.0f)
        .labelled ("dB")
        .shown (Text::InputGain, Parse::AutoOrValue)
        .knob (11, "Input Gain", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .share = 1 })
        .mirrored()
        .keptOnPresetLoad (Kept::Track),
    floatRow ("liveFeedback", "Live Feedback", 0.0f, 1.0f, 0.0001f, 0.0f)
        .shown (Text::Percent, Parse::PlainPercent)
        .knob (12, "Feedback", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .cell = 1, .share = 1 })
        .mirrored(),
    boolRow ("grainEnginePlaying", "Play", false).keptOnPresetLoad (Kept::Track),
    floatRow ("freezePositionNorm", "Freeze Position", 0.0f, 1.0f, 0.0001f, 0.5f)
        .knob (139, "Position", KnobPlace::Column)
        .onCard (KnobCard::Freeze)
        .mirrored(),
    floatRow ("freezeShuffleAmount", "Shuffle Amount", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (140, "Amount", KnobPlace::Column)
        .onCard (KnobCard::Freeze, { .cell = 2 })
        .mirrored(),
    floatRow ("freezeShuffleGainDb", "Freeze+Shuffle Gain", -60.0f, 24.0f, 0.01f, 0.0f)
        .labelled ("dB")
        .knob (143, "Gain", KnobPlace::Column)
        .onCard (KnobCard::Freeze, { .cell = 5 })
        .mirrored(),
    floatRow ("freezeShuffleWidth", "Freeze Stretch", 0.0f, 0.5f, 0.0001f, 0.1f)
        .knob (141, "Stretch", KnobPlace::Column)
        .onCard (KnobCard::Freeze, { .cell = 1 })
        .mirrored(),
    choiceRow ("freezeSource", "Freeze Source", "Own|Track 1|Track 2|Track 3|Track 4", 0).mirrored(),
    floatRow ("freezeDensityOverlap", "Freeze Density", 0.5f, 8.0f, 0.01f, 3.0f)
        .knob (142, "Density", KnobPlace::Column)
        .onCard (KnobCard::Freeze, { .cell = 3 })
        .mirrored(),
    floatRow ("freezeBalance", "Freeze Balance", -1.0f, 1.0f, 0.0001f, 0.0f)
        .knob (148, "Balance", KnobPlace::Column)
        .onCard (KnobCard::Freeze, { .cell = 6 })
        .mirrored(),
    choiceRow ("freezeStyle", "Freeze Rhythm", freezeRhythms, 0).mirrored(),
    choiceRow ("freezeSnareCycle", "Freeze Snare Cycle", freezeCycles, 0).mirrored(),
    choiceRow ("freezeHatsCycle", "Freeze Hats Cycle", freezeCycles, 0).mirrored(),
    choiceRow ("freezeStep", "Freeze Step", "1/8|1/8T|1/16|1/16T|1/32|1/32T", 2).mirrored(),
    floatRow ("freezeSway", "Freeze Sway", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (145, "Sway", KnobPlace::Column)
        .onCard (KnobCard::Freeze, { .cell = 7 })
        .mirrored(),
    floatRow ("freezeVariation", "Freeze Variation", -1.0f, 1.0f, 0.0001f, 0.0f)
        .knob (147, "Variation", KnobPlace::Column)
        .onCard (KnobCard::Freeze, { .cell = 8 }),
    floatRow ("freezeSnap", "Freeze Snap", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (146, "Snap", KnobPlace::Column)
        .onCard (KnobCard::Freeze, { .cell = 9 })
        .mirrored(),
    floatRow ("freezeStereoWidth", "Freeze Stereo Width", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (144, "Stereo", KnobPlace::Column)
        .onCard (KnobCard::Freeze, { .cell = 4 })
        .mirrored(),
};
} // namespace granular::params::grainCatalogue
