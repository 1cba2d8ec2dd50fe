// Track volume, the master bus and bus sends (shared by all tracks), the grain
// limit and the per-track effect chain.
#pragma once

#include "params/ParameterRow.h"

#include <iterator>

namespace granular::params::mixerCatalogue
{
// Being inline, this is one shared constant however many source files include the header. Only the
// delaySyncDivision row uses it, and it passes 6 as its default, which counts from 0 to "1/8"; the
// last valid index is 15, for "1/1". Labels are matched to values by position alone, so renaming
// one keeps the indices intact, while removing or reordering entries changes what an index means.
// The text is a string literal with static storage, so a row that holds on to the pointer never
// outlives it.
inline constexpr const char* delaySyncDivisions =
    "1/32|1/16T|1/32.|1/16|1/8T|1/16.|1/8|1/4T|1/8.|1/4|1/2T|1/4.|1/2|1/1T|1/2.|1/1";

// Besides range and default, rows here say where a knob sits, how the value is mirrored and
// whether a preset load leaves it alone. Master and bus settings use Kept::Session,
// mainCloudVolumeDb uses Kept::Track, and rows from maxGrains on set neither. Knob numbers are
// unique but don't follow row order: EQ High is 64, yet comes after 65 and 66. Two knobs may use
// one card position if their share differs, as delayTimeMs and delaySyncDivision do, or
// ringsStructure and strikeDecay at cell 1. In the braces, row, cell and share must keep that
// order, as designated initializers follow declaration order.
inline constexpr ParameterRow rows[] = {
    // Track volume and master bus
    lawRow ("mainCloudVolumeDb", "Volume", Law::Fader, -100.0f, 12.0f, 0.0f)
        .labelled ("dB")
        .shown (Text::Decibel, Parse::Decibel)
        .mirrored()
        .keptOnPresetLoad (Kept::Track),
    lawRow ("masterGainDb", "Master Gain", Law::Fader, -100.0f, 12.0f, 0.0f)
        .labelled ("dB")
        .shown (Text::Decibel, Parse::Decibel)
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("masterEqLowDb", "EQ Low", -12.0f, 12.0f, 0.1f, 0.0f)
        .labelled ("dB")
        .knob (62, "Low", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 2, .cell = 1 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("masterEqMidDb", "EQ Mid", -12.0f, 12.0f, 0.1f, 0.0f)
        .labelled ("dB")
        .knob (63, "Mid", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 3, .cell = 0 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("masterEqMidHz", "EQ Mid Frequency", 200.0f, 5000.0f, 1.0f, 1000.0f)
        .skewed (0.5f)
        .labelled ("Hz")
        .knob (65, "Freq", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 3, .cell = 1 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("masterEqMidQ", "EQ Mid Q", 0.3f, 5.0f, 0.01f, 0.8f)
        .skewed (0.4f)
        .knob (66, "Q", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 3, .cell = 2 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("masterEqHighDb", "EQ High", -12.0f, 12.0f, 0.1f, 0.0f)
        .labelled ("dB")
        .knob (64, "High", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 2, .cell = 2 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("masterWidth", "Width", 0.0f, 2.0f, 0.01f, 1.0f)
        .shown (Text::Percent, Parse::SignedPercent)
        .knob (67, "Width", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 1, .cell = 3 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    choiceRow ("masterView", "Master View", "Visual|Scope|Spectrum", 0)
        .notAutomatable()
        .keptOnPresetLoad (Kept::Session),

    // Sends and bus reverb
    floatRow ("busSend1Db", "Send 1", -60.0f, 0.0f, 0.01f, -60.0f)
        .labelled ("dB")
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("busSend2Db", "Send 2", -60.0f, 0.0f, 0.01f, -60.0f)
        .labelled ("dB")
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("busSend3Db", "Send 3", -60.0f, 0.0f, 0.01f, -60.0f)
        .labelled ("dB")
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("busSend4Db", "Send 4", -60.0f, 0.0f, 0.01f, -60.0f)
        .labelled ("dB")
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("busReverbSize", "Bus Reverb Size", 0.0f, 1.0f, 0.001f, 0.5f)
        .knob (69, "Size", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 0, .cell = 0 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("busReverbDamping", "Bus Reverb Damping", 0.0f, 1.0f, 0.001f, 0.5f)
        .knob (70, "Damping", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 0, .cell = 1 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),

    // Master dynamics
    floatRow ("masterLowCutHz", "Low Cut", 20.0f, 200.0f, 1.0f, 20.0f)
        .skewed (0.5f)
        .labelled ("Hz")
        .knob (68, "Low Cut", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 2, .cell = 0 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("masterDrive", "Drive", 0.0f, 1.0f, 0.001f, 0.0f)
        .shown (Text::Percent, Parse::Percent)
        .knob (71, "Drive", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 1, .cell = 0 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("masterGlue", "Glue", 0.0f, 1.0f, 0.001f, 0.0f)
        .shown (Text::Percent, Parse::Percent)
        .knob (72, "Glue", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 1, .cell = 1 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),
    floatRow ("masterCompReleaseMs", "Release", 20.0f, 1000.0f, 1.0f, 150.0f)
        .skewed (0.4f)
        .labelled ("ms")
        .knob (73, "Release", KnobPlace::Master)
        .onCard (KnobCard::Master, { .row = 1, .cell = 2 })
        .mirrored (SlotCopy::Global)
        .keptOnPresetLoad (Kept::Session),

    // Grain limit, filter, diffuser
    intRow ("maxGrains", "Max Grains", 1, 60, 60)
        .knob (90, "Grains", KnobPlace::Column)
        .onCard (KnobCard::Grain, { .row = 1, .cell = 4 })
        .mirrored(),
    boolRow ("filterEnabled", "Filter On", false),
    choiceRow ("filterType", "Filter Type", "Low-pass|High-pass|Band-pass", 0),
    floatRow ("filterCutoffHz", "Cutoff", 20.0f, 20000.0f, 1.0f, 4000.0f)
        .skewed (0.25f)
        .labelled ("Hz")
        .knob (58, "Cutoff", KnobPlace::FxPage)
        .onCard (KnobCard::Filter)
        .mirrored(),
    floatRow ("filterResonance", "Resonance", 0.1f, 10.0f, 0.001f, 0.707f)
        .skewed (0.3f)
        .knob (59, "Resonance", KnobPlace::FxPage)
        .onCard (KnobCard::Filter, { .cell = 1 })
        .mirrored(),
    choiceRow ("filterModel", "Filter Model", "SVF|Ladder", 0).mirrored(),
    choiceRow ("filterSlope", "Filter Slope", "12 dB|24 dB", 1).mirrored(),
    floatRow ("filterDrive", "Drive", 1.0f, 10.0f, 0.01f, 1.0f)
        .skewed (0.4f)
        .knob (60, "Drive", KnobPlace::FxPage)
        .onCard (KnobCard::Filter, { .cell = 2 })
        .mirrored(),
    floatRow ("filterMix", "Filter Mix", 0.0f, 1.0f, 0.0001f, 1.0f)
        .shown (Text::CompactPercent)
        .knob (61, "Mix", KnobPlace::FxPage)
        .onCard (KnobCard::Filter, { .cell = 3 })
        .mirrored(),
    floatRow ("diffuseAmount", "Diffuse", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (74, "Diffuse", KnobPlace::FxPage)
        .onCard (KnobCard::Filter, { .cell = 4 })
        .mirrored(),

    // Body resonator and strike exciter
    boolRow ("ringsEnabled", "Body", false).mirrored(),
    floatRow ("ringsFrequencyHz", "Frequency", 20.0f, 2000.0f, 0.001f, 220.0f)
        .skewed (0.35f)
        .labelled ("Hz")
        .shown (Text::Number)
        .knob (29, "Frequency", KnobPlace::FxPage)
        .onCard (KnobCard::Body)
        .mirrored(),
    floatRow ("ringsStructure", "Structure", 0.0f, 1.0f, 0.0001f, 0.25f)
        .knob (30, "Structure", KnobPlace::FxPage)
        .onCard (KnobCard::Body, { .cell = 1 })
        .mirrored(),
    floatRow ("ringsBrightness", "Brightness", 0.0f, 1.0f, 0.0001f, 0.5f)
        .knob (31, "Brightness", KnobPlace::FxPage)
        .onCard (KnobCard::Body, { .cell = 2 })
        .mirrored(),
    floatRow ("ringsDamping", "Damping", 0.0f, 1.0f, 0.0001f, 0.5f)
        .knob (32, "Damping", KnobPlace::FxPage)
        .onCard (KnobCard::Body, { .cell = 3 })
        .mirrored(),
    floatRow ("ringsPosition", "Position", 0.0f, 1.0f, 0.0001f, 0.5f)
        .knob (33, "Position", KnobPlace::FxPage)
        .onCard (KnobCard::Body, { .cell = 4 })
        .mirrored(),
    floatRow ("ringsMix", "Body Mix", 0.0f, 1.0f, 0.0001f, 0.5f)
        .knob (34, "Mix", KnobPlace::FxPage)
        .onCard (KnobCard::Body, { .cell = 5 })
        .mirrored(),
    choiceRow ("ringsModel", "Resonator Model", "Modal|String|Sympathetic|FM|Strike|FM Voice", 0).mirrored(),
    floatRow ("strikeTune", "Strike Tune", 40.0f, 4000.0f, 0.001f, 1300.0f)
        .skewed (0.3f)
        .labelled ("Hz")
        .shown (Text::Number)
        .knob (35, "Tune", KnobPlace::FxPage)
        .onCard (KnobCard::Body, { .share = 1 })
        .mirrored(),
    floatRow ("strikeDecay", "Strike Decay", 20.0f, 2500.0f, 1.0f, 300.0f)
        .skewed (0.35f)
        .labelled ("ms")
        .knob (36, "Decay", KnobPlace::FxPage)
        .onCard (KnobCard::Body, { .cell = 1, .share = 1 })
        .mirrored(),
    floatRow ("strikeColor", "Strike Color", 0.0f, 1.0f, 0.0001f, 0.5f)
        .knob (37, "Color", KnobPlace::FxPage)
        .onCard (KnobCard::Body, { .cell = 2, .share = 1 })
        .mirrored(),
    floatRow ("strikeExcite", "Strike Excite", 0.0f, 1.0f, 0.0001f, 0.6f)
        .knob (38, "Excite", KnobPlace::FxPage)
        .onCard (KnobCard::Body, { .cell = 3, .share = 1 })
        .mirrored(),
    floatRow ("strikeChance", "Strike Chance", 0.0f, 1.0f, 0.0001f, 0.3f)
        .knob (39, "Chance", KnobPlace::FxPage)
        .onCard (KnobCard::Body, { .cell = 4, .share = 1 })
        .mirrored(),
    boolRow ("ringsNoteTracking", "Resonator Track Note", false).mirrored(),
    choiceRow ("bodyFollow", "Body Follow", "Off|Note|Scale", 0),
    choiceRow ("bodyVoices", "Body Voices", "1|2|4", 0),
    choiceRow ("bodyStrum", "Body Strum", "Hits|1 Grain|2 Grains|4 Grains|8 Grains", 0),

    // Delay and grain feedback
    floatRow ("delayTimeMs", "Delay Time", 1.0f, 2000.0f, 0.1f, 250.0f)
        .skewed (0.35f)
        .labelled ("ms")
        .knob (75, "Time", KnobPlace::FxPage)
        .onCard (KnobCard::Delay)
        .mirrored(),
    floatRow ("delayFeedback", "Delay Feedback", 0.0f, 0.97f, 0.0001f, 0.35f)
        .knob (77, "Feedback", KnobPlace::FxPage)
        .onCard (KnobCard::Delay, { .cell = 1 })
        .mirrored(),
    floatRow ("delayMix", "Delay Mix", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (78, "Mix", KnobPlace::FxPage)
        .onCard (KnobCard::Delay, { .cell = 3 })
        .mirrored(),
    boolRow ("delayVintage", "Delay Tape", false).mirrored(),
    floatRow ("delayRepeatRate", "Repeat Rate", 0.0f, 1.0f, 0.0001f, 0.5f)
        .knob (80, "Repeats", KnobPlace::FxPage)
        .onCard (KnobCard::Delay, { .row = 1 })
        .mirrored(),
    floatRow ("delayIntensity", "Intensity", 0.0f, 1.0f, 0.0001f, 0.35f)
        .knob (81, "Intensity", KnobPlace::FxPage)
        .onCard (KnobCard::Delay, { .row = 1, .cell = 1 })
        .mirrored(),
    choiceRow ("delayEchoHeads", "Echo", "1|2|3|1+2|1+3|2+3|1+2+3", 6).mirrored(),
    boolRow ("delaySync", "Delay Sync", false).mirrored(),
    choiceRow ("delaySyncDivision", "Delay Sync Time", delaySyncDivisions, 6)
        .knob (76, "Time", KnobPlace::FxPage)
        .onCard (KnobCard::Delay, { .share = 1 })
        .mirrored(),
    boolRow ("delayHold", "Delay Hold", false).mirrored(),
    boolRow ("delayTaps", "Delay Taps", false).mirrored(),
    intRow ("delayTapCount", "Delay Tap Count", 1, 16, 8)
        .knob (82, "Taps", KnobPlace::FxPage)
        .onCard (KnobCard::Delay, { .row = 1, .cell = 2 })
        .mirrored (SlotCopy::Rounded),
    floatRow ("delayTapShape", "Delay Tap Shape", -1.0f, 1.0f, 0.0001f, 0.0f)
        .knob (83, "Shape", KnobPlace::FxPage)
        .onCard (KnobCard::Delay, { .row = 1, .cell = 3 })
        .mirrored(),
    floatRow ("delayTapWidth", "Delay Tap Width", -1.0f, 1.0f, 0.0001f, 0.0f)
        .knob (84, "Width", KnobPlace::FxPage)
        .onCard (KnobCard::Delay, { .row = 1, .cell = 4 })
        .mirrored(),
    floatRow ("grainFeedbackAmount", "Grain Feedback", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (79, "Recycle", KnobPlace::FxPage)
        .onCard (KnobCard::Delay, { .cell = 2 })
        .mirrored(),

    // Reverb
    floatRow ("reverbSize", "Reverb Size", 0.0f, 1.0f, 0.0001f, 0.5f)
        .knob (85, "Size", KnobPlace::FxPage)
        .onCard (KnobCard::Reverb)
        .mirrored(),
    floatRow ("reverbDamping", "Reverb Damping", 0.0f, 1.0f, 0.0001f, 0.5f)
        .knob (86, "Damping", KnobPlace::FxPage)
        .onCard (KnobCard::Reverb, { .cell = 1 })
        .mirrored(),
    floatRow ("reverbMix", "Reverb Mix", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (87, "Mix", KnobPlace::FxPage)
        .onCard (KnobCard::Reverb, { .cell = 2 })
        .mirrored(),
    choiceRow ("reverbType", "Reverb Type", "Plate|Vintage Spring|Room|Chamber|Hall", 0).mirrored(),
    boolRow ("reverbHold", "Space Hold", false).mirrored(),
    floatRow ("reverbShimmer", "Reverb Shimmer", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (88, "Shimmer", KnobPlace::FxPage)
        .onCard (KnobCard::Reverb, { .cell = 3 })
        .mirrored(),
    choiceRow ("reverbShift", "Reverb Shift", "-12|+7|+12|+19", 2)
        .knob (89, "Shift", KnobPlace::FxPage)
        .onCard (KnobCard::Reverb, { .cell = 4 })
        .mirrored(),

    // Vibrato, flanger, chorus
    boolRow ("vibratoEnabled", "Vibrato", false).mirrored(),
    floatRow ("vibratoRateHz", "Vibrato Rate", 0.05f, 12.0f, 0.001f, 5.0f)
        .skewed (0.4f)
        .labelled ("Hz")
        .knob (91, "Rate", KnobPlace::FxPage)
        .onCard (KnobCard::Vibrato)
        .mirrored(),
    floatRow ("vibratoDepthMs", "Vibrato Depth", 0.0f, 50.0f, 0.1f, 17.0f)
        .labelled ("ct")
        .knob (92, "Depth", KnobPlace::FxPage)
        .onCard (KnobCard::Vibrato, { .cell = 1 })
        .mirrored(),
    floatRow ("flangerRateHz", "Flanger Rate", 0.02f, 5.0f, 0.001f, 0.25f)
        .skewed (0.4f)
        .labelled ("Hz")
        .knob (93, "Rate", KnobPlace::FxPage)
        .onCard (KnobCard::Flanger)
        .mirrored(),
    floatRow ("flangerDepthMs", "Flanger Depth", 0.0f, 8.0f, 0.001f, 4.0f)
        .labelled ("ms")
        .knob (94, "Depth", KnobPlace::FxPage)
        .onCard (KnobCard::Flanger, { .cell = 1 })
        .mirrored(),
    floatRow ("flangerFeedback", "Flanger Feedback", -0.9f, 0.9f, 0.001f, 0.4f)
        .knob (95, "Feedback", KnobPlace::FxPage)
        .onCard (KnobCard::Flanger, { .cell = 2 })
        .mirrored(),
    floatRow ("flangerMix", "Flanger Mix", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (96, "Mix", KnobPlace::FxPage)
        .onCard (KnobCard::Flanger, { .cell = 3 })
        .mirrored(),
    floatRow ("chorusRateHz", "Chorus Rate", 0.05f, 5.0f, 0.001f, 0.8f)
        .skewed (0.4f)
        .labelled ("Hz")
        .knob (97, "Rate", KnobPlace::FxPage)
        .onCard (KnobCard::Chorus)
        .mirrored(),
    floatRow ("chorusDepthMs", "Chorus Depth", 0.0f, 10.0f, 0.01f, 2.0f)
        .labelled ("ms")
        .knob (98, "Depth", KnobPlace::FxPage)
        .onCard (KnobCard::Chorus, { .cell = 1 })
        .mirrored(),
    floatRow ("chorusDelayMs", "Chorus Delay", 5.0f, 40.0f, 0.1f, 20.0f)
        .labelled ("ms")
        .knob (99, "Delay", KnobPlace::FxPage)
        .onCard (KnobCard::Chorus, { .cell = 2 })
        .mirrored(),
    intRow ("chorusVoices", "Chorus Voices", 1, 4, 2)
        .knob (100, "Voices", KnobPlace::FxPage)
        .onCard (KnobCard::Chorus, { .cell = 3 })
        .mirrored(),
    floatRow ("chorusSpread", "Chorus Spread", 0.0f, 1.0f, 0.001f, 1.0f)
        .shown (Text::Percent)
        .knob (101, "Spread", KnobPlace::FxPage)
        .onCard (KnobCard::Chorus, { .row = 1 })
        .mirrored(),
    floatRow ("chorusToneHz", "Chorus Tone", 20.0f, 2000.0f, 1.0f, 120.0f)
        .skewed (0.3f)
        .labelled ("Hz")
        .knob (102, "Tone", KnobPlace::FxPage)
        .onCard (KnobCard::Chorus, { .row = 1, .cell = 1 })
        .mirrored(),
    floatRow ("chorusMix", "Chorus Mix", 0.0f, 1.0f, 0.0001f, 0.0f)
        .knob (103, "Mix", KnobPlace::FxPage)
        .onCard (KnobCard::Chorus, { .row = 1, .cell = 2 })
        .mirrored(),
};
} // namespace granular::params::mixerCatalogue
