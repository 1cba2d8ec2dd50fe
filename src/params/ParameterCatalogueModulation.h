// LFOs, the global clock and tuning switches, Random, the cloud and freeze
// envelopes, motion, haze and the MIDI pitch/gate switch. The route amounts
// come from the modulation route table and sit between the two sections.
#pragma once

#include "params/ParameterRow.h"

#include <iterator>

#include "params/ParameterNames.h"

namespace granular::params::modulationCatalogue
{
// The two bytes are the UTF-8 form of the degree sign, written as hex escapes so the label does
// not depend on the encoding of the source file. A hex escape takes in as many hex digits as
// follow it, so text added directly after it must not begin with 0-9 or a-f.
inline constexpr const char* degrees = "\xc2\xb0";
// A choice is known by its place in the list, counted from zero, so the default of 4 in the four
// sync division rows means 1/4. Straight notes come first, then dotted and triplet notes mixed
// together from long to short: 2/1. lasts 3 whole notes, 4/1T about 2.67, 1/1. lasts 1.5. An entry
// put in before 1/4 would shift what that default selects. The bar that ends the first literal
// keeps 1/2T and 1/8. apart once the two literals are joined.
inline constexpr const char* noteDivisions =
    "4/1|2/1|1/1|1/2|1/4|1/8|1/16|1/32|2/1.|4/1T|1/1.|2/1T|1/2.|1/1T|1/4.|1/2T|"
    "1/8.|1/4T|1/16.|1/8T|1/32.|1/16T";
// Both LFO shape rows share this list and start at index 0, Sine, so a reordering changes the two
// together.
inline constexpr const char* lfoShapes = "Sine|Triangle|Square|Sample & Hold|Ramp";
// Play holds index 0, which puts the hits of track n at index n. The two envelope trigger lists
// begin with the same five entries in the same order, so keep the three lists aligned when adding
// a source.
inline constexpr const char* triggerSources = "Play|Track 1 Hits|Track 2 Hits|Track 3 Hits|Track 4 Hits";
// The label is the count, and it cannot be worked out from the index: index 3 reads 4, but index 4
// reads 6 and index 6 reads 16. Both LFOs and Random share the list, each starting at index 0,
// which is 1.
inline constexpr const char* triggerEvery = "1|2|3|4|6|8|16";
// Own sits between Play and the tracks, so Track 1 is index 2 here, while Track 1 Hits is index 1
// in the trigger lists. An index from one list does not carry over to the other.
inline constexpr const char* envelopeSources = "Play|Own|Track 1|Track 2|Track 3|Track 4";
// Shared by both cloud envelopes, which start at index 0, the full band.
inline constexpr const char* envelopeBands = "Full|Low|Mid|High";
// Choices for the first follower of each cloud envelope. There is no Off entry here, so index 0
// already selects Level.
inline constexpr const char* envelopeFollows = "Level|Transients|Brightness|Delta|Flux";
// The same five measures as envelopeFollows with Off put in front, so each sits one index later:
// Transients is 1 there and 2 here. A measure added to one list belongs in the other at the
// matching place, or that offset of one no longer holds.
inline constexpr const char* envelopeSecondFollows = "Off|Level|Transients|Brightness|Delta|Flux";
// The last two entries name the other envelope, so envelope 1 has no choice that triggers it from
// itself. The two envelopes can still be set to trigger each other, since each list offers the
// peak and the end of its counterpart.
inline constexpr const char* envelope1Triggers =
    "Play|Track 1 Hits|Track 2 Hits|Track 3 Hits|Track 4 Hits|Env 2 Peak|Env 2 End";
// Counterpart of envelope1Triggers for the second envelope. Peak stays at index 5 and End at index
// 6 in both lists; only the envelope they refer to differs, so an index has to be read together
// with the envelope it belongs to.
inline constexpr const char* envelope2Triggers =
    "Play|Track 1 Hits|Track 2 Hits|Track 3 Hits|Track 4 Hits|Env 1 Peak|Env 1 End";
// All comes first and is the default of both cloud envelopes; the single stages follow at 1 to 3.
// Sustain has no entry, being a level and not a time.
inline constexpr const char* envelopeTimes = "All|Attack|Decay|Release";
// Entry count for the randomRate row. Its labels come from ChoiceList::RandomRates instead of a
// string in this header, so the count has to be passed by hand and kept equal to the length of
// that list.
inline constexpr int numRandomRates = 27;

// The numbers in a floatRow are minimum, maximum, step and default; an intRow has no step. Row
// order is not card order: the Steps row comes before Smooth although it takes cell 3 and Smooth
// cell 2, so place a knob by its cell. Knob numbers 104 to 138 are spread over this table and
// envelopeRows, each used once, so check both before adding one. A row ends in either mirrored()
// or keptOnPresetLoad (Kept::Session); here the second group is the global sync, the global tempo
// and the tuning. Being constexpr, the table accepts only builder calls that work in constant
// expressions.
inline constexpr ParameterRow setupRows[] = {
    // LFO 1, global clock and tuning
    boolRow ("lfoEnabled", "LFO Enabled", true).mirrored(),
    choiceRow ("lfoShape", "LFO Shape", lfoShapes, 0).mirrored(),
    floatRow ("lfoRateHz", "LFO Rate", 0.01f, 20.0f, 0.001f, 0.5f)
        .skewed (0.35f)
        .labelled ("Hz")
        .knob (104, "Rate", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo1)
        .mirrored(),
    boolRow ("lfoSyncEnabled", "LFO Sync", false).mirrored(),
    boolRow ("globalSyncEnabled", "Global Sync", false).keptOnPresetLoad (Kept::Session),
    floatRow ("globalBpm", "Global BPM", 20.0f, 300.0f, 1.0f, 120.0f).keptOnPresetLoad (Kept::Session),
    namedChoiceRow ("tuningMode", "Tuning", ChoiceList::TuningModes, tuning::numTuningModes, 0)
        .keptOnPresetLoad (Kept::Session),
    choiceRow ("lfoSyncDivision", "LFO Sync Division", noteDivisions, 4).mirrored(),
    floatRow ("lfoStartPhase", "LFO Start Phase", 0.0f, 360.0f, 1.0f, 0.0f)
        .labelled (degrees)
        .knob (106, "Phase", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo1, { .cell = 1 })
        .mirrored(),
    choiceRow ("lfoTrigMode", "LFO Trigger Mode", "Free|Trig|Hold", 0).mirrored(),
    choiceRow ("lfoTrigSource", "LFO Trigger Source", triggerSources, 0).mirrored(),
    choiceRow ("lfoTrigEvery", "LFO Trigger Every", triggerEvery, 0).mirrored(),
    intRow ("lfoSteps", "LFO Steps", 1, 32, 1)
        .shown (Text::OffOrCount)
        .knob (109, "Steps", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo1, { .cell = 3 })
        .mirrored(),
    floatRow ("lfoSmooth", "LFO Smooth", 0.0f, 1.0f, 0.001f, 0.0f)
        .knob (108, "Smooth", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo1, { .cell = 2 })
        .mirrored(),
    floatRow ("lfoStereoPhase", "LFO Stereo", 0.0f, 180.0f, 1.0f, 0.0f)
        .labelled (degrees)
        .knob (112, "Stereo", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo1, { .cell = 4 })
        .mirrored(),

    // LFO 2
    boolRow ("lfo2Enabled", "LFO 2 Enabled", false).mirrored(),
    choiceRow ("lfo2Shape", "LFO 2 Shape", lfoShapes, 0).mirrored(),
    floatRow ("lfo2RateHz", "LFO 2 Rate", 0.01f, 20.0f, 0.001f, 0.5f)
        .skewed (0.35f)
        .labelled ("Hz")
        .knob (105, "Rate", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo2)
        .mirrored(),
    boolRow ("lfo2SyncEnabled", "LFO 2 Sync", false).mirrored(),
    choiceRow ("lfo2SyncDivision", "LFO 2 Sync Division", noteDivisions, 4).mirrored(),
    floatRow ("lfo2StartPhase", "LFO 2 Start Phase", 0.0f, 360.0f, 1.0f, 0.0f)
        .labelled (degrees)
        .knob (107, "Phase", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo2, { .cell = 1 })
        .mirrored(),
    choiceRow ("lfo2TrigMode", "LFO 2 Trigger Mode", "Free|Trig|Hold", 0).mirrored(),
    choiceRow ("lfo2TrigSource", "LFO 2 Trigger Source", triggerSources, 0).mirrored(),
    choiceRow ("lfo2TrigEvery", "LFO 2 Trigger Every", triggerEvery, 0).mirrored(),
    intRow ("lfo2Steps", "LFO 2 Steps", 1, 32, 1)
        .shown (Text::OffOrCount)
        .knob (111, "Steps", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo2, { .cell = 3 })
        .mirrored(),
    floatRow ("lfo2Smooth", "LFO 2 Smooth", 0.0f, 1.0f, 0.001f, 0.0f)
        .knob (110, "Smooth", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo2, { .cell = 2 })
        .mirrored(),
    floatRow ("lfo2StereoPhase", "LFO 2 Stereo", 0.0f, 180.0f, 1.0f, 0.0f)
        .labelled (degrees)
        .knob (113, "Stereo", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo2, { .cell = 4 })
        .mirrored(),

    // Stagger and tilt
    floatRow ("lfoStagger", "LFO Stagger", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (116, "Stagger", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo1, { .cell = 6 })
        .mirrored(),
    floatRow ("lfo2Stagger", "LFO 2 Stagger", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (117, "Stagger", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo2, { .cell = 6 })
        .mirrored(),
    floatRow ("lfoTilt", "LFO Tilt", -1.0f, 1.0f, 0.01f, 0.0f)
        .shown (Text::SignedPercent)
        .knob (114, "Tilt", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo1, { .cell = 5 })
        .mirrored(),
    floatRow ("lfo2Tilt", "LFO 2 Tilt", -1.0f, 1.0f, 0.01f, 0.0f)
        .shown (Text::SignedPercent)
        .knob (115, "Tilt", KnobPlace::ModulationPage)
        .onCard (KnobCard::Lfo2, { .cell = 5 })
        .mirrored(),

    // Random
    boolRow ("randomEnabled", "Random Enabled", false).mirrored(),
    namedChoiceRow ("randomRate", "Random Rate", ChoiceList::RandomRates, numRandomRates, 0).mirrored(),
    choiceRow ("randomEvery", "Random Every", triggerEvery, 0).mirrored(),
    floatRow ("randomSpread", "Random Spread", 0.0f, 1.0f, 0.001f, 0.5f)
        .knob (118, "Spread", KnobPlace::ModulationPage)
        .onCard (KnobCard::Random)
        .mirrored(),
    floatRow ("randomDejaVu", "Random Deja Vu", 0.0f, 1.0f, 0.001f, 0.0f)
        .knob (119, "D\xc3\xa9j\xc3\xa0 vu", KnobPlace::ModulationPage)
        .onCard (KnobCard::Random, { .cell = 1 })
        .mirrored(),
    choiceRow ("randomLength", "Random Length", "1|4|8|16|32", 2).mirrored(),
    choiceRow ("randomFocus", "Random Focus", "Scale|Pentatonic|Triad|Root and Fifth|Root", 0)
        .knob (120, "Focus", KnobPlace::ModulationPage)
        .onCard (KnobCard::Random, { .cell = 2 })
        .mirrored(),
    floatRow ("randomMaxStep", "Random Max Step", 0.0f, 1.0f, 0.001f, 1.0f)
        .shown (Text::Percent)
        .knob (121, "Max Step", KnobPlace::ModulationPage)
        .onCard (KnobCard::Random, { .cell = 3 })
        .mirrored(),
    floatRow ("randomBias", "Random Bias", -1.0f, 1.0f, 0.001f, 0.0f)
        .shown (Text::SignedPercent)
        .knob (122, "Bias", KnobPlace::ModulationPage)
        .onCard (KnobCard::Random, { .cell = 4 })
        .mirrored(),
};

// The two cloud envelopes have the same ranges, steps and defaults row for row; they differ in
// ids, names, knob numbers, card and trigger list, so a change to one range normally needs its
// twin changed too. Read as a JUCE skew, 0.35 gives short times more travel: the middle of 10 to
// 8000 ms falls near 1113 ms. The two envelope sync switches pass SlotCopy::Flag to mirrored(),
// unlike the other switches. The freeze knobs sit on the Matrix card, while Motion and Haze go to
// row 2 of the Grain card. The id of Haze is smear, so search for that name in code.
inline constexpr ParameterRow envelopeRows[] = {
    // Cloud envelope 1
    boolRow ("cloudEnvEnabled", "Cloud Envelope", false).mirrored(),
    boolRow ("cloudEnvLoop", "Cloud Env Loop", false).mirrored(),
    floatRow ("cloudEnvAttackMs", "Cloud Env Attack", 10.0f, 8000.0f, 1.0f, 300.0f)
        .skewed (0.35f)
        .labelled ("ms")
        .knob (125, "Attack", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv1)
        .mirrored(),
    floatRow ("cloudEnvDecayMs", "Cloud Env Decay", 10.0f, 8000.0f, 1.0f, 800.0f)
        .skewed (0.35f)
        .labelled ("ms")
        .knob (126, "Decay", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv1, { .cell = 1 })
        .mirrored(),
    floatRow ("cloudEnvSustain", "Cloud Env Sustain", 0.0f, 1.0f, 0.0001f, 0.7f)
        .knob (127, "Sustain", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv1, { .cell = 2 })
        .mirrored(),
    floatRow ("cloudEnvReleaseMs", "Cloud Env Release", 10.0f, 8000.0f, 1.0f, 500.0f)
        .skewed (0.35f)
        .labelled ("ms")
        .knob (128, "Release", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv1, { .cell = 3 })
        .mirrored(),
    floatRow ("cloudEnvCurve", "Cloud Env Curve", -1.0f, 1.0f, 0.01f, 0.0f)
        .knob (129, "Curve", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv1, { .cell = 4 })
        .mirrored(),
    floatRow ("cloudEnvStagger", "Cloud Env Stagger", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (130, "Stagger", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv1, { .cell = 5 })
        .mirrored(),
    choiceRow ("cloudEnvSource", "Cloud Env Source", envelopeSources, 0).mirrored(),
    choiceRow ("cloudEnvBand", "Cloud Env Band", envelopeBands, 0).mirrored(),
    choiceRow ("cloudEnvFollow", "Cloud Env Follow", envelopeFollows, 0).mirrored(),
    choiceRow ("cloudEnvFollow2", "Cloud Env Follow 2", envelopeSecondFollows, 0).mirrored(),
    choiceRow ("cloudEnvTrigger", "Cloud Env Trigger", envelope1Triggers, 0).mirrored(),
    choiceRow ("cloudEnvRetrigger", "Cloud Env Retrigger", "Always|Peak", 0).mirrored(),
    choiceRow ("cloudEnvTime", "Cloud Env Time", envelopeTimes, 0).mirrored(),

    // Cloud envelope 2
    boolRow ("cloudEnv2Enabled", "Cloud Envelope 2", false).mirrored(),
    boolRow ("cloudEnv2Loop", "Cloud Env 2 Loop", false).mirrored(),
    floatRow ("cloudEnv2AttackMs", "Cloud Env 2 Attack", 10.0f, 8000.0f, 1.0f, 300.0f)
        .skewed (0.35f)
        .labelled ("ms")
        .knob (131, "Attack", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv2)
        .mirrored(),
    floatRow ("cloudEnv2DecayMs", "Cloud Env 2 Decay", 10.0f, 8000.0f, 1.0f, 800.0f)
        .skewed (0.35f)
        .labelled ("ms")
        .knob (132, "Decay", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv2, { .cell = 1 })
        .mirrored(),
    floatRow ("cloudEnv2Sustain", "Cloud Env 2 Sustain", 0.0f, 1.0f, 0.0001f, 0.7f)
        .knob (133, "Sustain", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv2, { .cell = 2 })
        .mirrored(),
    floatRow ("cloudEnv2ReleaseMs", "Cloud Env 2 Release", 10.0f, 8000.0f, 1.0f, 500.0f)
        .skewed (0.35f)
        .labelled ("ms")
        .knob (134, "Release", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv2, { .cell = 3 })
        .mirrored(),
    floatRow ("cloudEnv2Curve", "Cloud Env 2 Curve", -1.0f, 1.0f, 0.01f, 0.0f)
        .knob (135, "Curve", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv2, { .cell = 4 })
        .mirrored(),
    floatRow ("cloudEnv2Stagger", "Cloud Env 2 Stagger", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (136, "Stagger", KnobPlace::ModulationPage)
        .onCard (KnobCard::CloudEnv2, { .cell = 5 })
        .mirrored(),
    choiceRow ("cloudEnv2Source", "Cloud Env 2 Source", envelopeSources, 0).mirrored(),
    choiceRow ("cloudEnv2Band", "Cloud Env 2 Band", envelopeBands, 0).mirrored(),
    choiceRow ("cloudEnv2Follow", "Cloud Env 2 Follow", envelopeFollows, 0).mirrored(),
    choiceRow ("cloudEnv2Follow2", "Cloud Env 2 Follow 2", envelopeSecondFollows, 0).mirrored(),
    choiceRow ("cloudEnv2Trigger", "Cloud Env 2 Trigger", envelope2Triggers, 0).mirrored(),
    choiceRow ("cloudEnv2Retrigger", "Cloud Env 2 Retrigger", "Always|Peak", 0).mirrored(),
    choiceRow ("cloudEnv2Time", "Cloud Env 2 Time", envelopeTimes, 0).mirrored(),

    // Envelope clock, freeze envelope, motion, haze, MIDI
    boolRow ("cloudEnvSync", "Cloud Env Sync", false).mirrored (SlotCopy::Flag),
    choiceRow ("cloudEnvSyncDivision", "Cloud Env Sync Note", noteDivisions, 4).mirrored(),
    boolRow ("cloudEnv2Sync", "Cloud Env 2 Sync", false).mirrored (SlotCopy::Flag),
    choiceRow ("cloudEnv2SyncDivision", "Cloud Env 2 Sync Note", noteDivisions, 4).mirrored(),
    floatRow ("freezeEnvAttackMs", "Freeze Env Attack", 0.5f, 500.0f, 0.1f, 5.0f)
        .skewed (0.35f)
        .labelled ("ms")
        .knob (137, "Attack", KnobPlace::ModulationPage)
        .onCard (KnobCard::Matrix)
        .mirrored(),
    floatRow ("freezeEnvDecayMs", "Freeze Env Decay", 20.0f, 4000.0f, 1.0f, 250.0f)
        .skewed (0.35f)
        .labelled ("ms")
        .knob (138, "Decay", KnobPlace::ModulationPage)
        .onCard (KnobCard::Matrix, { .cell = 1 })
        .mirrored(),
    floatRow ("motionAmount", "Motion", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (123, "Motion", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 2, .cell = 1 })
        .mirrored(),
    floatRow ("smear", "Haze", 0.0f, 1.0f, 0.0001f, 0.0f)
        .shown (Text::Percent)
        .knob (124, "Haze", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 2, .cell = 6 })
        .mirrored(),
    boolRow ("midiControlEnabled", "MIDI Pitch/Gate", false).keptOnPresetLoad (Kept::Session),
};
} // namespace granular::params::modulationCatalogue
