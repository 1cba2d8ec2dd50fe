// Track volume, the master bus and bus sends (shared by all tracks), the grain
// limit and the per-track effect chain.
#include "params/ParameterCatalogue.h"

#include <iterator>

namespace granular::params
{
namespace
{
    // Labels for the delaySyncDivision choice, split by '|', so no label may hold that character
    // itself. They run from shortest to longest note length: T marks a triplet (two thirds of the
    // plain note) and a dot adds half again, so 1/16T is 1/24 of a whole note and comes before
    // 1/32. at 3/64, which comes before 1/16. A choice is picked by its position counted from 0,
    // so the default of 6 in the row below means 1/8. Putting a new label at the front would make
    // that same 6 mean 1/16., so the default must move with any insertion ahead of it.
    constexpr const char* delaySyncDivisions =
        "1/32|1/16T|1/32.|1/16|1/8T|1/16.|1/8|1/4T|1/8.|1/4|1/2T|1/4.|1/2|1/1T|1/2.|1/1";

    // Each entry starts from a builder that takes the id, the display name and then the values:
    // floatRow has minimum, maximum, step and default, lawRow and intRow have minimum, maximum and
    // default, and choiceRow has its labels and a default index. The chained calls then refine
    // that row. For example, filterCutoffHz runs from 20 to 20000 in steps of 1 and starts at
    // 4000, while filterSlope starts at index 1, which is "24 dB". The array is constexpr, so the
    // builders and chained calls used here must all work at compile time. The ranges of
    // delayFeedback (0.97) and flangerFeedback (0.9 either way) stop short of 1.
    constexpr ParameterRow rows[] = {
        // Track volume and master bus
        lawRow("mainCloudVolumeDb", "Volume", Law::Fader, -100.0f, 12.0f, 0.0f).labelled("dB").shown(Text::Decibel, Parse::Decibel),
        lawRow("masterGainDb", "Master Gain", Law::Fader, -100.0f, 12.0f, 0.0f).labelled("dB").shown(Text::Decibel, Parse::Decibel),
        floatRow("masterEqLowDb", "EQ Low", -12.0f, 12.0f, 0.1f, 0.0f).labelled("dB"),
        floatRow("masterEqMidDb", "EQ Mid", -12.0f, 12.0f, 0.1f, 0.0f).labelled("dB"),
        floatRow("masterEqMidHz", "EQ Mid Frequency", 200.0f, 5000.0f, 1.0f, 1000.0f).skewed(0.5f).labelled("Hz"),
        floatRow("masterEqMidQ", "EQ Mid Q", 0.3f, 5.0f, 0.01f, 0.8f).skewed(0.4f),
        floatRow("masterEqHighDb", "EQ High", -12.0f, 12.0f, 0.1f, 0.0f).labelled("dB"),
        floatRow("masterWidth", "Width", 0.0f, 2.0f, 0.01f, 1.0f).shown(Text::Percent, Parse::SignedPercent),
        choiceRow("masterView", "Master View", "Visual|Scope|Spectrum", 0).notAutomatable(),

        // Sends and bus reverb
        floatRow("busSend1Db", "Send 1", -60.0f, 0.0f, 0.01f, -60.0f).labelled("dB"),
        floatRow("busSend2Db", "Send 2", -60.0f, 0.0f, 0.01f, -60.0f).labelled("dB"),
        floatRow("busSend3Db", "Send 3", -60.0f, 0.0f, 0.01f, -60.0f).labelled("dB"),
        floatRow("busSend4Db", "Send 4", -60.0f, 0.0f, 0.01f, -60.0f).labelled("dB"),
        floatRow("busReverbSize", "Bus Reverb Size", 0.0f, 1.0f, 0.001f, 0.5f),
        floatRow("busReverbDamping", "Bus Reverb Damping", 0.0f, 1.0f, 0.001f, 0.5f),

        // Master dynamics
        floatRow("masterLowCutHz", "Low Cut", 20.0f, 200.0f, 1.0f, 20.0f).skewed(0.5f).labelled("Hz"),
        floatRow("masterDrive", "Drive", 0.0f, 1.0f, 0.001f, 0.0f).shown(Text::Percent, Parse::Percent),
        floatRow("masterGlue", "Glue", 0.0f, 1.0f, 0.001f, 0.0f).shown(Text::Percent, Parse::Percent),
        floatRow("masterCompReleaseMs", "Release", 20.0f, 1000.0f, 1.0f, 150.0f).skewed(0.4f).labelled("ms"),

        // Grain limit, filter, diffuser
        intRow("maxGrains", "Max Grains", 1, 60, 60),
        boolRow("filterEnabled", "Filter On", false),
        choiceRow("filterType", "Filter Type", "Low-pass|High-pass|Band-pass", 0),
        floatRow("filterCutoffHz", "Cutoff", 20.0f, 20000.0f, 1.0f, 4000.0f).skewed(0.25f).labelled("Hz"),
        floatRow("filterResonance", "Resonance", 0.1f, 10.0f, 0.001f, 0.707f).skewed(0.3f),
        choiceRow("filterModel", "Filter Model", "SVF|Ladder", 0),
        choiceRow("filterSlope", "Filter Slope", "12 dB|24 dB", 1),
        floatRow("filterDrive", "Drive", 1.0f, 10.0f, 0.01f, 1.0f).skewed(0.4f),
        floatRow("filterMix", "Filter Mix", 0.0f, 1.0f, 0.0001f, 1.0f).shown(Text::CompactPercent),
        floatRow("diffuseAmount", "Diffuse", 0.0f, 1.0f, 0.0001f, 0.0f),

        // Body resonator and strike exciter
        boolRow("ringsEnabled", "Body", false),
        floatRow("ringsFrequencyHz", "Frequency", 20.0f, 2000.0f, 0.001f, 220.0f).skewed(0.35f).labelled("Hz").shown(Text::Number),
        floatRow("ringsStructure", "Structure", 0.0f, 1.0f, 0.0001f, 0.25f),
        floatRow("ringsBrightness", "Brightness", 0.0f, 1.0f, 0.0001f, 0.5f),
        floatRow("ringsDamping", "Damping", 0.0f, 1.0f, 0.0001f, 0.5f),
        floatRow("ringsPosition", "Position", 0.0f, 1.0f, 0.0001f, 0.5f),
        floatRow("ringsMix", "Body Mix", 0.0f, 1.0f, 0.0001f, 0.5f),
        choiceRow("ringsModel", "Resonator Model", "Modal|String|Sympathetic|FM|Strike|FM Voice", 0),
        floatRow("strikeTune", "Strike Tune", 40.0f, 4000.0f, 0.001f, 1300.0f).skewed(0.3f).labelled("Hz").shown(Text::Number),
        floatRow("strikeDecay", "Strike Decay", 20.0f, 2500.0f, 1.0f, 300.0f).skewed(0.35f).labelled("ms"),
        floatRow("strikeColor", "Strike Color", 0.0f, 1.0f, 0.0001f, 0.5f),
        floatRow("strikeExcite", "Strike Excite", 0.0f, 1.0f, 0.0001f, 0.6f),
        floatRow("strikeChance", "Strike Chance", 0.0f, 1.0f, 0.0001f, 0.3f),
        boolRow("ringsNoteTracking", "Resonator Track Note", false),
        choiceRow("bodyFollow", "Body Follow", "Off|Note|Scale", 0),
        choiceRow("bodyVoices", "Body Voices", "1|2|4", 0),
        choiceRow("bodyStrum", "Body Strum", "Hits|1 Grain|2 Grains|4 Grains|8 Grains", 0),

        // Delay and grain feedback
        floatRow("delayTimeMs", "Delay Time", 1.0f, 2000.0f, 0.1f, 250.0f).skewed(0.35f).labelled("ms"),
        floatRow("delayFeedback", "Delay Feedback", 0.0f, 0.97f, 0.0001f, 0.35f),
        floatRow("delayMix", "Delay Mix", 0.0f, 1.0f, 0.0001f, 0.0f),
        boolRow("delayVintage", "Delay Tape", false),
        floatRow("delayRepeatRate", "Repeat Rate", 0.0f, 1.0f, 0.0001f, 0.5f),
        floatRow("delayIntensity", "Intensity", 0.0f, 1.0f, 0.0001f, 0.35f),
        choiceRow("delayEchoHeads", "Echo", "1|2|3|1+2|1+3|2+3|1+2+3", 6),
        boolRow("delaySync", "Delay Sync", false),
        choiceRow("delaySyncDivision", "Delay Sync Time", delaySyncDivisions, 6),
        boolRow("delayHold", "Delay Hold", false),
        boolRow("delayTaps", "Delay Taps", false),
        intRow("delayTapCount", "Delay Tap Count", 1, 16, 8),
        floatRow("delayTapShape", "Delay Tap Shape", -1.0f, 1.0f, 0.0001f, 0.0f),
        floatRow("delayTapWidth", "Delay Tap Width", -1.0f, 1.0f, 0.0001f, 0.0f),
        floatRow("grainFeedbackAmount", "Grain Feedback", 0.0f, 1.0f, 0.0001f, 0.0f),

        // Reverb
        floatRow("reverbSize", "Reverb Size", 0.0f, 1.0f, 0.0001f, 0.5f),
        floatRow("reverbDamping", "Reverb Damping", 0.0f, 1.0f, 0.0001f, 0.5f),
        floatRow("reverbMix", "Reverb Mix", 0.0f, 1.0f, 0.0001f, 0.0f),
        choiceRow("reverbType", "Reverb Type", "Plate|Vintage Spring|Room|Chamber|Hall", 0),
        boolRow("reverbHold", "Space Hold", false),
        floatRow("reverbShimmer", "Reverb Shimmer", 0.0f, 1.0f, 0.0001f, 0.0f),
        choiceRow("reverbShift", "Reverb Shift", "-12|+7|+12|+19", 2),

        // Vibrato, flanger, chorus
        boolRow("vibratoEnabled", "Vibrato", false),
        floatRow("vibratoRateHz", "Vibrato Rate", 0.05f, 12.0f, 0.001f, 5.0f).skewed(0.4f).labelled("Hz"),
        floatRow("vibratoDepthMs", "Vibrato Depth", 0.0f, 50.0f, 0.1f, 17.0f).labelled("ct"),
        floatRow("flangerRateHz", "Flanger Rate", 0.02f, 5.0f, 0.001f, 0.25f).skewed(0.4f).labelled("Hz"),
        floatRow("flangerDepthMs", "Flanger Depth", 0.0f, 8.0f, 0.001f, 4.0f).labelled("ms"),
        floatRow("flangerFeedback", "Flanger Feedback", -0.9f, 0.9f, 0.001f, 0.4f),
        floatRow("flangerMix", "Flanger Mix", 0.0f, 1.0f, 0.0001f, 0.0f),
        floatRow("chorusRateHz", "Chorus Rate", 0.05f, 5.0f, 0.001f, 0.8f).skewed(0.4f).labelled("Hz"),
        floatRow("chorusDepthMs", "Chorus Depth", 0.0f, 10.0f, 0.01f, 2.0f).labelled("ms"),
        floatRow("chorusDelayMs", "Chorus Delay", 5.0f, 40.0f, 0.1f, 20.0f).labelled("ms"),
        intRow("chorusVoices", "Chorus Voices", 1, 4, 2),
        floatRow("chorusSpread", "Chorus Spread", 0.0f, 1.0f, 0.001f, 1.0f).shown(Text::Percent),
        floatRow("chorusToneHz", "Chorus Tone", 20.0f, 2000.0f, 1.0f, 120.0f).skewed(0.3f).labelled("Hz"),
        floatRow("chorusMix", "Chorus Mix", 0.0f, 1.0f, 0.0001f, 0.0f),
    };
    // Stops the build when a row is added or dropped without this number being changed too. By
    // section the rows add up as 9 for volume and master, 6 for sends and bus reverb, 4 for
    // dynamics, 10 for grain limit, filter and diffuser, 17 for body and strike, 15 for delay, 7
    // for reverb and 14 for vibrato, flanger and chorus, which makes 82. Only the count is
    // checked: a repeated id, a changed range or two swapped rows would still compile.
    static_assert(std::size(rows) == 82);
} // namespace

// The table has internal linkage, so other source files reach it through this function. The span
// is a view that copies nothing and takes its length, 82, from the array type. Because the array
// has static storage, the view stays valid for the whole run and callers may keep it, and the
// const element type stops them from changing a row through it. Rows come out in the order they
// are written above, so moving one changes its position for any caller that goes by index.
std::span<const ParameterRow> mixerRows() { return rows; }
} // namespace granular::params
