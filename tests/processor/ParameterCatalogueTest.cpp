/*
 * Pins down how the parameters behave towards a host and a user: their number and order, their
 * choice texts, how values snap, how they are shown and typed, and where they sit on the 0 to 1
 * scale. Expected results are literal values in tables inside each test, so a deliberate change of
 * a range, text or order has to be made here too. Two conversions run through all of it: plain
 * values in the parameter's own units, and normalised positions from 0 to 1. The tests share no
 * state, as each builds its own host. Some loop over the entire layout and catch general breakage,
 * while the table-driven ones fix chosen parameters and their edge cases.
 */
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using vesmar::test::ParameterHost;

namespace
{
// Written as UTF-8 bytes so that the source file's encoding does not matter; fromUTF8 is needed
// because a plain juce::String constructor expects ASCII.
const juce::String degree = juce::String::fromUTF8 ("\xc2\xb0");
const juce::String times = juce::String::fromUTF8 ("\xc3\x97");

enum class K
{
    Float,
    Bool,
    Choice,
    Int
};

// The order of the casts does not matter, as the JUCE classes are siblings. Anything that is none
// of the four, a null pointer included, records a failure at the last cast and is still returned
// as Float, so the caller carries on.
K kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
        return K::Bool;
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr)
        return K::Choice;
    if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr)
        return K::Int;
    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
    return K::Float;
}

// getDefaultValue is a normalised position, not a value in the parameter's units. For grainSizeMs
// it is about 0.335, which converts back to 90.
float plainDefault (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getDefaultValue()); }

// A new host for each test keeps values set in one test from showing up in another.
std::unique_ptr<ParameterHost> makeHost() { return std::make_unique<ParameterHost>(); }
} // namespace

TEST (ParameterCatalogue, HoldsAllParametersOnceWithLegalDefaults)
{
    auto host = makeHost();
    const auto& all = host->getParameters();
    ASSERT_EQ (all.size(), 456);

    // Collects the IDs seen so far; insert reports false in its second member when an ID comes
    // round again.
    std::set<juce::String> ids;
    int floats = 0, bools = 0, choices = 0, ints = 0, notAutomatable = 0;
    for (auto* raw : all)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (raw);
        // Stops the test here, because everything below dereferences the pointer.
        ASSERT_NE (p, nullptr);
        const auto id = p->getParameterID();
        EXPECT_TRUE (ids.insert (id).second) << "duplicate " << id;
        EXPECT_EQ (p->getVersionHint(), 1) << id;
        EXPECT_FALSE (p->isMetaParameter()) << id;
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter) << id;
        notAutomatable += p->isAutomatable() ? 0 : 1;

        const auto& range = p->getNormalisableRange();
        const float def = plainDefault (*p);
        EXPECT_GE (def, range.start) << id;
        // Snapping is checked on the plain default, with a tolerance scaled to the width of the
        // range.
        EXPECT_LE (def, range.end) << id;
        // A default is itself a legal value: snapping leaves it where it is.
        EXPECT_NEAR (range.snapToLegalValue (def), def, 1.0e-4f * (range.end - range.start)) << id;
        switch (kindOf (p))
        {
            case K::Float: ++floats; break;
            case K::Bool: ++bools; break;
            case K::Choice: ++choices; break;
            case K::Int: ++ints; break;
        }
    }
    // The 186 are the route parameters at layout positions 232 to 417, the 153 the other floats.
    // With 34 bools, 76 choices and 7 ints they add up to the 456 asserted above, so a new
    // parameter changes the total and one of these counts.
    EXPECT_EQ (floats, 153 + 186);
    EXPECT_EQ (bools, 34);
    EXPECT_EQ (choices, 76);
    EXPECT_EQ (ints, 7);
    // One parameter is closed to automation, and the next check names it; together they show that
    // masterView is the only one.
    EXPECT_EQ (notAutomatable, 1);
    EXPECT_FALSE (host->parameter ("masterView").isAutomatable());
}

// Samples the layout at fixed positions. Inserting or removing a parameter shifts those behind it,
// so the next pin after the change fails on its ID even when every parameter is still correct in
// itself.
TEST (ParameterCatalogue, PinnedRowsMatchTheCatalogue)
{
    // Expected properties of one parameter, with limits and default in plain units. For a choice
    // these are indices: chordSet runs from 0 to 22 and so has 23 steps.
    struct Pin
    {
        int number; // 1-based layout position
        const char* id;
        const char* name;
        K kind;
        float minimum, maximum, defaultValue;
        juce::String label;
        int numSteps; // floats: 0 when continuous or on a custom law
    };
    // The step count fixes a float's interval. For grainSizeMs, 19981 steps over 2 to 2000 mean
    // 1998 / 19980 = 0.1 ms; for position, 10001 steps over 0 to 1 mean 0.0001. Changing a range
    // without its interval therefore changes the last column as well.
    const Pin pins[] = {
        { 1, "position", "Position", K::Float, 0, 1, 0.25f, "", 10001 },
        { 7, "scatterOrder", "Scatter Order", K::Choice, 0, 10, 0, "", 11 },
        { 15, "grainSizeMs", "Grain Size", K::Float, 2, 2000, 90, "ms", 19981 },
        { 16, "grainSizePeriods", "Grain Periods", K::Float, 0.25f, 16, 2, "", 0 },
        { 19, "densityLinkEnabled", "Density Link", K::Bool, 0, 1, 1, "", 2 },
        { 25, "stepsGhosts", "Follow", K::Choice, 0, 2, 0, "", 3 },
        { 27, "stepsTrack", "Follow", K::Choice, 0, 4, 0, "", 5 },
        { 32, "sliceCount", "Slices", K::Float, 0, 70, 0, "", 0 },
        { 34, "sliceMarkers", "Grain Cloud on Markers", K::Bool, 0, 1, 0, "", 2 },
        { 39, "chordSet", "Chord", K::Choice, 0, 22, 0, "", 23 },
        { 47, "walkSeqLength", "Chord Length", K::Choice, 0, 2, 1, "", 3 },
        { 55, "melodySteps", "Melody Steps", K::Int, 1, 32, 16, "", 32 },
        { 61, "pitchScaleRoot", "Scale Root", K::Int, 0, 11, 0, "", 12 },
        { 68, "windowShapeParam", "Window Shape", K::Float, 0.001f, 1, 0.5f, "", 9991 },
        { 70, "windowAttackMs", "Window Attack", K::Float, 0, 50, 0, "", 0 },
        { 78, "windowRate", "Window Rate", K::Float, 1, 64, 4, "", 6301 },
        { 84, "windowFreezeStyle", "Window Freeze Rhythm", K::Bool, 0, 1, 0, "", 2 },
        { 87, "sceneMorphY", "Morph Y", K::Float, 0, 1, 1, "", 10001 },
        { 92, "liveInputGain", "Input Gain", K::Float, -1, 32, 0, "dB", 0 },
        { 98, "freezeShuffleWidth", "Freeze Stretch", K::Float, 0, 0.5f, 0.1f, "", 5001 },
        { 105, "freezeStep", "Freeze Step", K::Choice, 0, 5, 2, "", 6 },
        { 109, "freezeStereoWidth", "Freeze Stereo Width", K::Float, 0, 1, 0, "", 10001 },
        { 110, "mainCloudVolumeDb", "Volume", K::Float, -100, 12, 0, "dB", 0 },
        { 118, "masterView", "Master View", K::Choice, 0, 2, 0, "", 3 },
        { 119, "busSend1Db", "Send 1", K::Float, -60, 0, -60, "dB", 6001 },
        { 122, "busSend4Db", "Send 4", K::Float, -60, 0, -60, "dB", 6001 },
        { 129, "maxGrains", "Max Grains", K::Int, 1, 60, 60, "", 60 },
        { 133, "filterResonance", "Resonance", K::Float, 0.1f, 10, 0.707f, "", 9901 },
        { 136, "filterDrive", "Drive", K::Float, 1, 10, 1, "", 901 },
        { 157, "delayFeedback", "Delay Feedback", K::Float, 0, 0.97f, 0.35f, "", 9701 },
        { 162, "delayEchoHeads", "Echo", K::Choice, 0, 6, 6, "", 7 },
        { 180, "vibratoDepthMs", "Vibrato Depth", K::Float, 0, 50, 17, "ct", 501 },
        { 191, "chorusMix", "Chorus Mix", K::Float, 0, 1, 0, "", 10001 },
        { 192, "lfoEnabled", "LFO Enabled", K::Bool, 0, 1, 1, "", 2 },
        { 196, "globalSyncEnabled", "Global Sync", K::Bool, 0, 1, 0, "", 2 },
        { 197, "globalBpm", "Global BPM", K::Float, 20, 300, 120, "", 281 },
        { 198, "tuningMode", "Tuning", K::Choice, 0, 2, 0, "", 3 },
        { 199, "lfoSyncDivision", "LFO Sync Division", K::Choice, 0, 21, 4, "", 22 },
        { 200, "lfoStartPhase", "LFO Start Phase", K::Float, 0, 360, 0, degree, 361 },
        { 206, "lfoStereoPhase", "LFO Stereo", K::Float, 0, 180, 0, degree, 181 },
        { 216, "lfo2Steps", "LFO 2 Steps", K::Int, 1, 32, 1, "", 32 },
        { 220, "lfo2Stagger", "LFO 2 Stagger", K::Float, 0, 1, 0, "", 10001 },
        { 222, "lfo2Tilt", "LFO 2 Tilt", K::Float, -1, 1, 0, "", 201 },
        { 224, "randomRate", "Random Rate", K::Choice, 0, 26, 0, "", 27 },
        { 228, "randomLength", "Random Length", K::Choice, 0, 4, 2, "", 5 },
        { 231, "randomBias", "Random Bias", K::Float, -1, 1, 0, "", 2001 },
        { 232, "lfoToPosition", "LFO 1 > Position", K::Float, -1, 1, 0, "", 20001 },
        { 274, "driftToPosition", "Drift > Position", K::Float, -1, 1, 0.5f, "", 0 },
        { 417, "cloudEnv2ToSmear", "Cloud Env 2 > Haze", K::Float, -1, 1, 0, "", 0 },
        { 418, "cloudEnvEnabled", "Cloud Envelope", K::Bool, 0, 1, 0, "", 2 },
        { 420, "cloudEnvAttackMs", "Cloud Env Attack", K::Float, 10, 8000, 300, "ms", 7991 },
        { 445, "cloudEnv2Trigger", "Cloud Env 2 Trigger", K::Choice, 0, 6, 0, "", 7 },
        { 452, "freezeEnvAttackMs", "Freeze Env Attack", K::Float, 0.5f, 500, 5, "ms", 4996 },
        { 455, "smear", "Haze", K::Float, 0, 1, 0, "", 10001 },
        { 456, "midiControlEnabled", "MIDI Pitch/Gate", K::Bool, 0, 1, 0, "", 2 },
    };
    auto host = makeHost();
    const auto& all = host->getParameters();
    for (const auto& pin : pins)
    {
        // JUCE's array returns null for an index out of range and the cast passes null on, so a
        // pin beyond the end of the layout fails at the next line instead of crashing.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[pin.number - 1]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (pin.id);
        EXPECT_EQ (p->getParameterID(), pin.id);
        EXPECT_EQ (p->getName (100), pin.name);
        EXPECT_EQ (kindOf (p), pin.kind);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, pin.minimum);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, pin.maximum);
        EXPECT_NEAR (plainDefault (*p), pin.defaultValue, 1.0e-4f);
        EXPECT_EQ (p->getLabel(), pin.label);
        const auto& range = p->getNormalisableRange();
        // A float's own getNumSteps does not follow its interval, so the count is worked out here.
        // Rounding is needed because the division may land just beside a whole number. For
        // windowRate, (64 - 1) / 0.01 + 1 gives 6301.
        if (pin.kind == K::Float) // steps of the interval; 0 for the custom laws and continuous routes
            EXPECT_EQ (range.interval > 0.0f ? juce::roundToInt ((range.end - range.start) / range.interval) + 1 : 0,
                       pin.numSteps);
        else
            EXPECT_EQ (p->getNumSteps(), pin.numSteps);
    }
}

TEST (ParameterCatalogue, ChoiceListsHoldTheirTexts)
{
    auto host = makeHost();
    // Returns a copy of the list. The cast is to a reference, so an ID that is not a choice
    // throws, which fails the test.
    auto choicesOf = [&] (const char* id)
    { return dynamic_cast<juce::AudioParameterChoice&> (host->parameter (id)).choices; };
    // Joining the list checks its texts, order and length at once. Order matters because a
    // choice's value is its index: Fifth is 5 here, and the typed-text test expects that same
    // number.
    EXPECT_EQ (choicesOf ("chordSet").joinIntoString ("|"),
               "Off|Minor 3rd|Major 3rd|Fourth|Tritone|Fifth|Octave|Power|Minor|Major|Sus2|Sus4|Augmented|Major 7|"
               "Dominant 7|Minor 7|7sus4|Minor-Major 7|Half-dim 7|Diminished 7|Major 7#5|Minor 9|Major 9");
    // The order is not by length. The track hits take indices 9 to 12, and the dotted and triplet
    // divisions follow from 13 to 26, so a text inserted earlier would give each later index a new
    // meaning.
    EXPECT_EQ (choicesOf ("randomRate").joinIntoString ("|"),
               "Grain|4/1|2/1|1/1|1/2|1/4|1/8|1/16|1/32|Track 1 Hits|Track 2 Hits|Track 3 Hits|Track 4 Hits|2/1.|4/1T|"
               "1/1.|2/1T|1/2.|1/1T|1/4.|1/2T|1/8.|1/4T|1/16.|1/8T|1/32.|1/16T");
    // Single entries are spot checks on one index each. A list too short gives an empty string
    // from StringArray, which fails the comparison without reading out of bounds.
    EXPECT_EQ (choicesOf ("scanSync")[11], "1 bar");
    EXPECT_EQ (choicesOf ("scanSync").size(), 17);
    EXPECT_EQ (choicesOf ("densitySyncDivision")[20], "Note");
    EXPECT_EQ (choicesOf ("grainSizeSyncDivision")[18], "1/1");
    EXPECT_EQ (choicesOf ("freezeStyle")[5], "Poly");
    // Not in ascending order: index 0 is 16, and 12 comes second.
    EXPECT_EQ (choicesOf ("freezeHatsCycle").joinIntoString ("|"), "16|12|14|15|18|20|24");
    EXPECT_EQ (choicesOf ("pitchScaleType")[15], "Yo");
    EXPECT_EQ (choicesOf ("walkFollow")[4], "Pedal");
    EXPECT_EQ (choicesOf ("tuningMode").joinIntoString ("|"), "Equal|Just|File");
    EXPECT_EQ (choicesOf ("delaySyncDivision")[15], "1/1");
    EXPECT_EQ (choicesOf ("cloudEnvTrigger")[6], "Env 2 End");
    EXPECT_EQ (choicesOf ("cloudEnv2Trigger")[5], "Env 1 Peak");
    EXPECT_EQ (choicesOf ("cloudEnv2Follow2").joinIntoString ("|"), "Off|Level|Transients|Brightness|Delta|Flux");
    EXPECT_EQ (choicesOf ("lfoShape")[3], "Sample & Hold");
    EXPECT_EQ (choicesOf ("cloudEnvSyncDivision")[21], "1/16T");
}

TEST (ParameterCatalogue, FreshInstanceShowsItsDefaults)
{
    // Texts as a user reads them, with the sign, unit and decimals of each parameter. Decimals can
    // follow the interval: position steps by 0.0001 and shows 0.2500, while driftToPosition has no
    // interval and shows seven decimals. Some lowest values read as a word, such as Off for
    // windowAttackMs.
    const std::pair<const char*, juce::String> cases[] = {
        { "densitySyncDivision", "1/16" },
        { "grainSizeSyncDivision", "1/16" },
        { "chordSet", "Off" },
        { "walkSeqLength", "4" },
        { "melodyRange", "+-1" },
        { "melodySteps", "16" },
        { "walkPatience", "75" },
        { "windowRate", "4 x" },
        { "windowRatio", times + "1.00" },
        { "windowSyncDiv", "1/16" },
        { "windowSteps", "Off" },
        { "windowAttackMs", "Off" },
        { "grainSizePeriods", "x2.0" },
        { "sliceCount", "0" },
        { "liveInputGain", "+0.0 dB" },
        { "freezeStep", "1/16" },
        { "mainCloudVolumeDb", "0.0" },
        { "masterWidth", "100 %" },
        { "delaySyncDivision", "1/8" },
        { "delayEchoHeads", "1+2+3" },
        { "reverbShift", "+12" },
        { "filterSlope", "24 dB" },
        { "randomMaxStep", "100 %" },
        { "randomLength", "8" },
        { "lfoSyncDivision", "1/4" },
        { "cloudEnv2SyncDivision", "1/4" },
        { "lfoSteps", "Off" },
        { "pitchScaleRoot", "+0 st" },
        { "position", "0.2500" },
        { "densityHz", "31.75" },
        { "bpm", "120" },
        { "lfoEnabled", "On" },
        { "driftToPosition", "0.5000000" },
        { "cloudEnvToGrainSize", "0.5000" },
    };
    auto host = makeHost();
    for (const auto& [id, text] : cases)
        EXPECT_EQ (host->defaultText (id), text) << id;
}

// Sets values on, between and beyond the legal ones, and checks both what is kept and what is
// shown.
TEST (ParameterCatalogue, SettingValuesSnapsAndShowsThem)
{
    struct Case
    {
        const char* id;
        float set;
        // The plain value left after snapping and clamping.
        float stored;
        juce::String text;
    };
    // Values in a gap go to one of its sides: windowAttackMs has nothing between 0 and 2, so 0.9
    // becomes 0 and 1.2 becomes 2. In sliceCount, numbers end at 16 and note lengths start at 65,
    // with the split at 64.5 rather than halfway. windowRatio holds an index, so 9 reads as 8.00.
    // Text may be coarser than the value: windowRise keeps -0.004 but shows 0. lfoToResonance
    // keeps 0.123456, whereas lfoToPosition rounds it to 0.1235.
    const Case cases[] = {
        { "walkPatience", 74.4f, 74.0f, "74" },
        { "walkPatience", 74.5f, 75.0f, "75" },
        { "walkPatience", 120.0f, 100.0f, "100" },
        { "walkPatience", -3.0f, 0.0f, "0" },
        { "windowRatio", 9.4f, 9.0f, times + "8.00" },
        { "windowRatio", 9.5f, 9.0f, times + "8.00" },
        { "windowAttackMs", 0.9f, 0.0f, "Off" },
        { "windowAttackMs", 1.2f, 2.0f, "2.0 ms" },
        { "windowAttackMs", 12.34f, 12.3f, "12.3 ms" },
        { "liveInputGain", -0.5f, -1.0f, "Auto" },
        { "liveInputGain", -0.4f, 0.0f, "+0.0 dB" },
        { "liveInputGain", 40.0f, 32.0f, "+32.0 dB" },
        { "freezeShuffleWidth", 0.7f, 0.5f, "0.5000" },
        { "sliceCount", 9.5f, 8.0f, "8" },
        { "sliceCount", 64.4f, 16.0f, "16" },
        { "sliceCount", 64.5f, 65.0f, "1/32" },
        { "sliceCount", 71.0f, 70.0f, "1 Bar" },
        { "sliceCount", 1.0f, 0.0f, "0" },
        { "windowRise", -0.004f, -0.004f, "0" },
        { "windowFall", -1.0f, -1.0f, "Exp 100%" },
        { "windowRipple", 0.5f, 0.5f, "30%" },
        { "masterGlue", 0.5f, 0.5f, "50 %" },
        { "filterMix", 0.5f, 0.5f, "50%" },
        { "ringsFrequencyHz", 220.0f, 220.0f, "220.0" },
        { "ringsFrequencyHz", 99.5f, 99.5f, "99.50" },
        { "strikeTune", 99.5f, 99.5f, "99.50" },
        { "mainCloudVolumeDb", -100.0f, -100.0f, "-inf" },
        { "masterGainDb", -99.996f, -100.0f, "-inf" },
        { "masterGainDb", 12.004f, 12.0f, "12.0" },
        { "lfoSteps", 2.0f, 2.0f, "2" },
        { "lfo2Steps", 32.0f, 32.0f, "32" },
        { "lfoTilt", 0.25f, 0.25f, "+25 %" },
        { "lfoTilt", -0.5f, -0.5f, "-50 %" },
        { "randomBias", 0.004f, 0.004f, "0 %" },
        { "smear", 0.3f, 0.3f, "30 %" },
        { "chorusSpread", 0.25f, 0.25f, "25 %" },
        { "pitchScaleRoot", 11.0f, 11.0f, "+11 st" },
        { "melodySteps", 0.0f, 1.0f, "1" },
        { "cloudEnvToGrainSize", -0.5f, 0.0f, "0.0000" },
        { "lfoToResonance", 0.123456f, 0.123456f, "0.1234560" },
        { "lfoToPosition", 0.123456f, 0.1235f, "0.1235" },
    };
    auto host = makeHost();
    for (const auto& c : cases)
    {
        // The tolerance grows with the stored value above 1, as float precision does.
        EXPECT_NEAR (host->setPlain (c.id, c.set), c.stored, 1.0e-5f * std::max (1.0f, std::abs (c.stored)))
            << c.id << " " << c.set;
        // The text is asked for with the value as set, not as stored, so this path has to snap
        // too: walkPatience at 74.4 must read 74.
        EXPECT_EQ (host->textForPlain (c.id, c.set), c.text) << c.id << " " << c.set;
    }
}

TEST (ParameterCatalogue, TypedTextGivesALegalValueAndNeverNaN)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    // Limits apply after parsing: bpm typed as 1e9 gives 300. Percentages are divided by 100, so
    // 35 becomes 0.35, and masterDrive also ignores the minus sign where masterWidth clamps -20 to
    // 0. A typed slice number never reaches the note lengths: 100 gives 16, although the range
    // runs to 70. Words are matched without regard to case, as auto and 1 bar show. Empty text
    // ends at the lowest value, 0.25 for grainSizePeriods, and an unknown choice at index 0.
    const Case cases[] = {
        { "sliceCount", "1 bar", 70.0f },
        { "sliceCount", "10", 8.0f },
        { "sliceCount", "off", 0.0f },
        { "sliceCount", "11", 12.0f },
        { "sliceCount", "100", 16.0f },
        { "sliceCount", "", 0.0f },
        { "windowAttackMs", "1.5", 2.0f },
        { "windowAttackMs", "0.5", 0.0f },
        { "windowAttackMs", "Off", 0.0f },
        { "windowAttackMs", "999", 50.0f },
        { "liveInputGain", "Auto", -1.0f },
        { "liveInputGain", "auto", -1.0f },
        { "liveInputGain", "12", 12.0f },
        { "liveInputGain", "0", 0.0f },
        { "liveInputGain", "90", 32.0f },
        { "liveFeedback", "50", 0.5f },
        { "liveFeedback", "250", 1.0f },
        { "liveFeedback", "-5", 0.0f },
        { "mainCloudVolumeDb", "-inf", -100.0f },
        { "mainCloudVolumeDb", "-6", -6.0f },
        { "mainCloudVolumeDb", "40", 12.0f },
        { "mainCloudVolumeDb", "-1000", -100.0f },
        { "masterWidth", "150 %", 1.5f },
        { "masterWidth", "-20", 0.0f },
        { "masterDrive", "35 %", 0.35f },
        { "masterDrive", "-35", 0.35f },
        { "grainSizePeriods", "x4", 4.0f },
        { "grainSizePeriods", "", 0.25f },
        { "grainSizePeriods", "1000", 16.0f },
        { "pitchScaleRoot", "5", 5.0f },
        { "pitchScaleRoot", "40", 11.0f },
        { "lfoSteps", "Off", 1.0f },
        { "chordSet", "Fifth", 5.0f },
        { "chordSet", "Banana", 0.0f },
        { "lfoToResonance", "0.12345", 0.12345f },
        { "lfoToResonance", "7", 1.0f },
        { "densityHz", "", 0.5f },
        { "bpm", "1e9", 300.0f },
    };
    auto host = makeHost();
    // Near 300 this tolerance is smaller than the gap between neighbouring floats, so the clamped
    // bpm has to be exact.
    for (const auto& c : cases)
        EXPECT_NEAR (host->plainForText (c.id, c.text), c.value, 1.0e-5f) << c.id << " '" << c.text << "'";

    // Nonsense in every parameter: the result is a legal, finite value.
    const char* nonsense[] = { "", "   ", "nan", "-nan", "inf", "-inf", "x", "--", "1e999", "Ω", "%" };
    for (auto* raw : host->getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (raw);
        for (auto* text : nonsense)
        {
            // Read as UTF-8 because one of the texts is not ASCII. The result is a normalised
            // position, checked for NaN and infinity before it is converted.
            const float normalised = p->getValueForText (juce::String::fromUTF8 (text));
            ASSERT_TRUE (std::isfinite (normalised)) << p->getParameterID() << " '" << text << "'";
            const float plain = p->convertFrom0to1 (normalised);
            ASSERT_TRUE (std::isfinite (plain)) << p->getParameterID() << " '" << text << "'";
            // No tolerance: the converted value may not pass either limit even by a rounding
            // error.
            ASSERT_GE (plain, p->getNormalisableRange().start);
            ASSERT_LE (plain, p->getNormalisableRange().end);
        }
    }
}

TEST (ParameterCatalogue, TextReadsBackToTheSameValueWherePaired)
{
    // Rows whose text is display-only: the typed number is read plainly.
    const std::set<juce::String> displayOnly = {
        "windowWarp",    "windowRise",    "windowFall", "windowVary",  "windowMorph", "windowRipple",
        "windowRatio",   "windowSyncDiv", "windowRing", "windowSteps", "filterMix",   "chorusSpread",
        "randomMaxStep", "smear",         "lfoTilt",    "lfo2Tilt",    "randomBias",  "pitchScaleRoot",
    };
    auto host = makeHost();
    for (auto* raw : host->getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (raw);
        // Their number differs in scale from the value: smear shows 0.3 as 30 %, and 30 taken
        // plainly lies above its maximum of 1.
        if (displayOnly.count (p->getParameterID()) != 0)
            continue;
        // Both ends are included because special words appear there, such as -inf for
        // mainCloudVolumeDb and Auto for liveInputGain at 0.
        for (float position : { 0.0f, 0.1f, 0.37f, 0.5f, 0.75f, 0.93f, 1.0f })
        {
            const auto text = p->getText (position, 0);
            // Texts are compared, not values, since rounding for display may lose digits. What
            // must hold is that typing a shown text back in shows the same text. The 0 passed to
            // getText sets no length limit.
            const auto again = p->getText (p->getValueForText (text), 0);
            EXPECT_EQ (again, text) << p->getParameterID() << " at " << position;
        }
    }
}

TEST (ParameterCatalogue, PositionsFollowTheirLaws)
{
    auto host = makeHost();
    auto position = [&] (const char* id, float plain) { return host->parameter (id).convertTo0to1 (plain); };
    EXPECT_FLOAT_EQ (position ("grainSizeMs", 2000.0f), 1.0f);
    // A power law with exponent 0.35: 90 ms is 88 of the 1998 ms above the minimum, which lands
    // near 0.335 instead of 0.044.
    EXPECT_NEAR (position ("grainSizeMs", 90.0f), std::pow (88.0f / 1998.0f, 0.35f), 1.0e-5f);
    // Logarithmic: from 0.25 to 2 is three doublings out of the six up to 16, hence the middle.
    EXPECT_NEAR (position ("grainSizePeriods", 2.0f), 0.5f, 1.0e-6f);
    // A straight line from -100 to 12 would put 0 dB at about 0.89; this law places it at three
    // quarters.
    EXPECT_NEAR (position ("mainCloudVolumeDb", 0.0f), 0.75f, 1.0e-6f);
    EXPECT_NEAR (position ("masterGainDb", -50.0f), 0.1f, 1.0e-6f);
    EXPECT_NEAR (position ("windowRate", 8.0f), 0.5f, 1.0e-4f);
    EXPECT_FLOAT_EQ (position ("liveInputGain", -1.0f), 0.0f);
    // The stretch below 0.03 belongs to Auto, which is why position 0.01 converts to -1 in the
    // last check.
    EXPECT_NEAR (position ("liveInputGain", 0.0f), 0.03f, 1.0e-6f);
    EXPECT_NEAR (position ("windowAttackMs", 2.0f), 0.02f, 1.0e-6f);
    // Positions are spaced by stop, not by value: 65 is stop 10 of 0 to 15, where 65/70 would give
    // about 0.93.
    EXPECT_NEAR (position ("sliceCount", 65.0f), 10.0f / 15.0f, 1.0e-6f);
    // The way back must agree with the way there, checked where the law leaves its Off region.
    EXPECT_NEAR (host->parameter ("windowAttackMs").convertFrom0to1 (0.02f), 2.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (host->parameter ("liveInputGain").convertFrom0to1 (0.01f), -1.0f);
}
