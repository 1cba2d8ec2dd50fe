/*
 * Checks the number laws behind the plugin's parameters and the name lists of its choices, without
 * rendering any audio. A table sends values through the fader, slice, grain period, input gain and
 * attack laws, while separate tests cover the fader round trip, slice indices, interval snapping
 * and chord ordering. Many expectations sit at the edges, where NaN, infinity and values beyond
 * the range must land on a legal value. One test builds real parameters through the processor's
 * static helpers, so the laws are also seen from the 0 to 1 side. The tests share constants only
 * and can run in any order.
 */
#include "params/ParameterLaws.h"
#include "params/ParameterNames.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace granular;

namespace
{
// NaN compares false with everything, so a plain clamp may let it through. The rows that feed it
// in pin the result to the low end of each law, such as -100 dB, Auto or Off.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
// Unlike NaN this has an order, so it must clamp to the end on its own side: the fader snap gives
// 12 dB.
constexpr float infinity = std::numeric_limits<float>::infinity();

// One call and its expected result. The plain function pointer lets laws from several namespaces
// share one loop, as long as they take one float and return one.
struct LawCase
{
    // Printed when the row fails, as the loop itself gives no other hint of which law was called.
    const char* what;
    float (*law) (float);
    float input;
    float expected;
};

// Gives the table a function of exactly one float to point at; the value passes through unchanged.
float faderSnap (float v) { return params::faderLawSnap (v); }

// Laws in both directions, their snaps and the clamping of wild inputs.
const LawCase lawCases[] = {
    { "dB -100 -> 0", fader::positionFromDecibels, -100.0f, 0.0f },
    { "dB -60 -> 0.05", fader::positionFromDecibels, -60.0f, 0.05f },
    { "dB -50 -> 0.1", fader::positionFromDecibels, -50.0f, 0.1f },
    { "dB -3 -> 0.675", fader::positionFromDecibels, -3.0f, 0.675f },
    { "dB 0 -> 0.75", fader::positionFromDecibels, 0.0f, 0.75f },
    { "dB 12 -> 1", fader::positionFromDecibels, 12.0f, 1.0f },
    { "dB 20 -> 1", fader::positionFromDecibels, 20.0f, 1.0f },
    { "dB NaN -> 0", fader::positionFromDecibels, notANumber, 0.0f },
    { "pos 0.7 -> -2 dB", fader::decibelsFromPosition, 0.7f, -2.0f },
    { "pos 0 -> -100", fader::decibelsFromPosition, 0.0f, -100.0f },
    { "pos 0.1 -> -50", fader::decibelsFromPosition, 0.1f, -50.0f },
    { "pos 1.5 -> 12", fader::decibelsFromPosition, 1.5f, 12.0f },
    { "pos NaN -> -100", fader::decibelsFromPosition, notANumber, -100.0f },
    { "fader snap -99.996", faderSnap, -99.996f, -100.0f },
    { "fader snap -99.99", faderSnap, -99.99f, -99.99f },
    { "fader snap 12.004", faderSnap, 12.004f, 12.0f },
    { "fader snap 3.456", faderSnap, 3.456f, 3.46f },
    { "fader snap infinity", faderSnap, infinity, 12.0f },
    { "fader snap NaN", faderSnap, notANumber, -100.0f },
    { "slice 1 -> 0", snapSliceCount, 1.0f, 0.0f },
    { "slice 9.5 ties to 8", snapSliceCount, 9.5f, 8.0f },
    { "slice 14 ties to 12", snapSliceCount, 14.0f, 12.0f },
    { "slice 15 -> 16", snapSliceCount, 15.0f, 16.0f },
    { "slice 64.4 -> 16", snapSliceCount, 64.4f, 16.0f },
    { "slice 64.5 -> 65", snapSliceCount, 64.5f, 65.0f },
    { "slice 71 -> 70", snapSliceCount, 71.0f, 70.0f },
    { "slice 1e9 -> 70", snapSliceCount, 1.0e9f, 70.0f },
    { "slice -5 -> 0", snapSliceCount, -5.0f, 0.0f },
    { "slice NaN -> 0", snapSliceCount, notANumber, 0.0f },
    { "slice pos 10/15 -> 65", params::sliceCountFromPosition, 10.0f / 15.0f, 65.0f },
    { "slice pos 0.5 -> 12 (index 8 rounds from 7.5)", params::sliceCountFromPosition, 0.5f, 12.0f },
    { "slice pos 2 -> 70", params::sliceCountFromPosition, 2.0f, 70.0f },
    { "slice 70 -> pos 1", params::sliceCountToPosition, 70.0f, 1.0f },
    { "periods 0.25 -> pos 0", params::grainPeriodsToPosition, 0.25f, 0.0f },
    { "periods 2 -> pos 0.5", params::grainPeriodsToPosition, 2.0f, 0.5f },
    { "periods 16 -> pos 1", params::grainPeriodsToPosition, 16.0f, 1.0f },
    { "periods 100 -> pos 1", params::grainPeriodsToPosition, 100.0f, 1.0f },
    { "periods pos 0.5 -> 2", params::grainPeriodsFromPosition, 0.5f, 2.0f },
    { "periods pos NaN -> 0.25", params::grainPeriodsFromPosition, notANumber, 0.25f },
    { "periods snap 1.234", params::grainPeriodsSnap, 1.234f, 1.23f },
    { "periods snap 0.1", params::grainPeriodsSnap, 0.1f, 0.25f },
    { "periods snap NaN", params::grainPeriodsSnap, notANumber, 0.25f },
    { "gain Auto -> pos 0", params::inputGainToPosition, -1.0f, 0.0f },
    { "gain 0 dB -> pos 0.03", params::inputGainToPosition, 0.0f, 0.03f },
    { "gain 32 dB -> pos 1", params::inputGainToPosition, 32.0f, 1.0f },
    { "gain pos 0.01 -> Auto", params::inputGainFromPosition, 0.01f, -1.0f },
    { "gain pos 0.015 -> 0 dB", params::inputGainFromPosition, 0.015f, 0.0f },
    { "gain pos 1 -> 32", params::inputGainFromPosition, 1.0f, 32.0f },
    { "gain snap -0.5 -> Auto", params::inputGainSnap, -0.5f, -1.0f },
    { "gain snap -0.4 -> 0", params::inputGainSnap, -0.4f, 0.0f },
    { "gain snap 12.34 -> 12.3", params::inputGainSnap, 12.34f, 12.3f },
    { "gain snap 40 -> 32", params::inputGainSnap, 40.0f, 32.0f },
    { "gain snap NaN -> Auto", params::inputGainSnap, notANumber, -1.0f },
    { "attack 0.9 -> pos 0", params::attackToPosition, 0.9f, 0.0f },
    { "attack 2 -> pos 0.02", params::attackToPosition, 2.0f, 0.02f },
    { "attack 50 -> pos 1", params::attackToPosition, 50.0f, 1.0f },
    { "attack pos 0.02 -> 2", params::attackFromPosition, 0.02f, 2.0f },
    { "attack pos 0.009 -> Off", params::attackFromPosition, 0.009f, 0.0f },
    { "attack pos 1 -> 50", params::attackFromPosition, 1.0f, 50.0f },
    { "attack snap 0.9 -> Off", params::attackSnap, 0.9f, 0.0f },
    { "attack snap 1.2 -> 2", params::attackSnap, 1.2f, 2.0f },
    { "attack snap 12.34 -> 12.3", params::attackSnap, 12.34f, 12.3f },
    { "attack snap 80 -> 50", params::attackSnap, 80.0f, 50.0f },
    { "attack snap NaN -> Off", params::attackSnap, notANumber, 0.0f },
};
} // namespace

// The rows trace two kinds of law. Grain periods are logarithmic: 0.25 to 16 is six doublings and
// 2 lies three doublings up, hence position 0.5. The fader runs straight between -3 dB (0.675) and
// 0 dB (0.75), which is 0.025 per dB, hence 0.7 gives -2 dB.
TEST (ParameterLaws, MapPositionsValuesAndSnaps)
{
    // The tolerance is absolute. At 65 to 100 neighbouring floats lie about 0.0000076 apart, so
    // the larger results may be off by a single step. A NaN result fails too.
    for (const auto& c : lawCases)
        EXPECT_NEAR (c.law (c.input), c.expected, 1.0e-5f) << c.what;
}

TEST (ParameterLaws, FaderRoundTripsEveryCentOfItsRange)
{
    // The range is 11200 hundredths of a dB, or 1600 steps of 7, so the loop meets both ends
    // exactly.
    for (int cents = -10000; cents <= 1200; cents += 7)
    {
        // Derived afresh from the whole number each time, so rounding errors do not add up along
        // the loop.
        const float db = (float) cents * 0.01f;
        const float p = fader::positionFromDecibels (db);
        ASSERT_GE (p, 0.0f);
        ASSERT_LE (p, 1.0f);
        // 0.002 dB is less than half of a 0.01 dB step, so rounding the result to hundredths gives
        // the starting value back.
        ASSERT_NEAR (fader::decibelsFromPosition (p), db, 2.0e-3f) << db;
    }
}

// Expected indices follow the value rounded to a whole number: 9.5 or 10 ties between 8 and 12 and
// goes down, while 10.5 becomes 11 and goes up to 12. The wide gap after 16 is not split in the
// middle: 64 still gives index 9.
TEST (ParameterLaws, SliceIndexIsNearestLegalValueWithTiesDown)
{
    // value -> index of 0, 2, 3, 4, 5, 6, 7, 8, 12, 16, 65..70
    const std::pair<float, int> cases[] = {
        { 0.0f, 0 },   { 0.49f, 0 },  { 1.0f, 0 },    { 1.5f, 1 },  { 2.0f, 1 },  { 8.0f, 7 },
        { 10.0f, 7 },  { 10.5f, 8 },  { 14.0f, 8 },   { 40.0f, 9 }, { 64.0f, 9 }, { 65.0f, 10 },
        { 68.0f, 13 }, { 70.0f, 15 }, { 500.0f, 15 }, { -0.6f, 0 },
    };
    for (auto [value, index] : cases)
        EXPECT_EQ (sliceCountIndex (value), index) << value;
}

// The snap takes start, end and value, in that order. Whole-number steps are exact in float, so
// these results can be compared with equality.
TEST (ParameterLaws, IntervalSnapHoldsStepsAndEnds)
{
    const params::IntervalSnap snap { 1.0f };
    EXPECT_EQ (snap (0.0f, 100.0f, 74.4f), 74.0f);
    // A value halfway between two steps goes up, unlike a tie between slice counts.
    EXPECT_EQ (snap (0.0f, 100.0f, 74.5f), 75.0f);
    EXPECT_EQ (snap (0.0f, 100.0f, 120.0f), 100.0f);
    EXPECT_EQ (snap (0.0f, 100.0f, -3.0f), 0.0f);
    EXPECT_EQ (snap (0.0f, 100.0f, notANumber), 0.0f);
    EXPECT_EQ (snap (0.0f, 100.0f, infinity), 100.0f);
    EXPECT_EQ (snap (0.0f, 100.0f, -infinity), 0.0f);
    // 0.01 has no exact float, hence the tolerance below. 31.75 lies on the grid counted from 0 as
    // well as from 0.5, so this case does not fix the grid's origin.
    const params::IntervalSnap fine { 0.01f };
    EXPECT_NEAR (fine (0.5f, 120.0f, 31.754f), 31.75f, 1.0e-4f);
}

TEST (ParameterLaws, InstalledSnappingKeepsSkewAndLeavesCustomLawsAlone)
{
    auto skewed = GranularSynthAudioProcessor::makeFloatParameter (
        GranularSynthAudioProcessor::makeParameterId ("skewed"), "Skewed", { 2.0f, 2000.0f, 0.1f, 0.35f }, 90.0f);
    // Must be read before the snapping is installed, or the comparison would hold trivially.
    const float before = skewed->convertTo0to1 (90.0f);
    GranularSynthAudioProcessor::installIntervalSnapping (*skewed);
    EXPECT_FLOAT_EQ (skewed->convertTo0to1 (90.0f), before);
    // Skew 0.35 puts the middle at 2 + 1998 * 0.138, about 278, where an unskewed range would give
    // 1001. The tolerance is half the 0.1 interval, the furthest that snapping can move a value.
    EXPECT_NEAR (skewed->convertFrom0to1 (0.5f), 2.0f + 1998.0f * std::pow (0.5f, 1.0f / 0.35f), 0.05f);
    EXPECT_FLOAT_EQ (skewed->convertFrom0to1 (1.0f), 2000.0f);

    auto fader = GranularSynthAudioProcessor::makeFloatParameter (
        GranularSynthAudioProcessor::makeParameterId ("fader"), "Fader",
        GranularSynthAudioProcessor::makeFaderLawRange(), 0.0f);
    // The fader range brings its own conversions, which must survive. A straight range from -100
    // to 12 would put -50 dB at about 0.446, and position 0.75 at -16 dB.
    GranularSynthAudioProcessor::installIntervalSnapping (*fader);
    EXPECT_FLOAT_EQ (fader->convertTo0to1 (-50.0f), 0.1f);
    EXPECT_FLOAT_EQ (fader->convertFrom0to1 (0.75f), 0.0f);
}

// Checks entries near the end of the lists and the index just past several of them. Text is
// compared rather than pointers, since equal names need not share an address.
TEST (ParameterNames, ListsEndInUnknown)
{
    using namespace granular::harmony;
    EXPECT_STREQ (scaleTypeName (0), "Chromatic");
    EXPECT_STREQ (scaleTypeName (15), "Yo");
    EXPECT_STREQ (scaleTypeName (16), "Unknown");
    EXPECT_STREQ (scaleTypeName (-1), "Unknown");
    EXPECT_STREQ (chordTypeName (22), "Tritone");
    EXPECT_STREQ (chordTypeName (23), "Unknown");
    EXPECT_STREQ (chordOrderName (5), "Unknown");
    EXPECT_STREQ (chordRateName (7), "1/2");
    EXPECT_STREQ (walkLengthName (3), "4 Bars");
    EXPECT_STREQ (walkMoodName (3), "Unknown");
    EXPECT_STREQ (walkLockName (2), "Chord");
    EXPECT_STREQ (walkFollowName (4), "Pedal");
    EXPECT_STREQ (voicingName (1), "Drop 2");
    EXPECT_STREQ (melodyRangeName (2), "+-2");
    EXPECT_STREQ (granular::tuning::tuningModeName (2), "File");
    EXPECT_STREQ (granular::tuning::tuningModeName (3), "Unknown");
}

TEST (ParameterNames, ChordDisplayOrderIsAPermutationOfTheChordTypes)
{
    using namespace granular::harmony;
    // Display indices outside the list clamp to its first or last entry.
    EXPECT_EQ (chordTypeAtDisplayIndex (-4), 0);
    EXPECT_EQ (chordTypeAtDisplayIndex (1), 19);
    EXPECT_EQ (chordTypeAtDisplayIndex (5), 1);
    EXPECT_EQ (chordTypeAtDisplayIndex (22), 12);
    EXPECT_EQ (chordTypeAtDisplayIndex (99), 12);
    // The other direction does not clamp: a type past the end goes to display index 0, not to the
    // last one.
    EXPECT_EQ (chordDisplayIndex (23), 0);
    EXPECT_EQ (chordDisplayIndex (-1), 0);
    // Coming back to i for every index proves that no two display places show the same type.
    for (int i = 0; i < numChordTypes; ++i)
        EXPECT_EQ (chordDisplayIndex (chordTypeAtDisplayIndex (i)), i) << i;
}
