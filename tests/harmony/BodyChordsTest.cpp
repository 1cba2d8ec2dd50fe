/*
 * Checks how chords become string tunings in semitones from the root. The tests go from finished
 * sets of eight, four and two strings down to the interval lists of a scale and chord, with the
 * root's own offset where a pitch is given. Most cases are tables of input and expected strings,
 * compared by position, so the order of strings counts as much as their pitch. Combinations that
 * have no chord must be refused through the return value.
 */
#include "harmony/BodyChords.h"

#include <gtest/gtest.h>

#include <vector>

using namespace granular::harmony;

namespace
{
// The expected list sets how many strings are compared, so actual must hold at least that many and
// later ones go unchecked. The tolerance of 1e-5 is far below the 0.01 step between doubled
// strings, so a missing detune still fails.
void expectSet (const float* actual, const std::vector<float>& expected)
{
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-5f) << "string " << i;
}
} // namespace

TEST (BodyChords, EightStringSets)
{
    struct Case
    {
        ScaleType scale;
        ChordType chord;
        bool ok;
        std::vector<float> strings;
    };
    // Eight strings need more notes than a triad has, so notes are doubled 0.01 apart and each set
    // still rises strictly. Major 0, 4, 7 becomes -12 and 0 for the root, 3.99 and 4, then 7,
    // 11.99 and 12, and 19 as the fifth an octave up.
    const Case cases[] = {
        { ScaleType::chromatic, ChordType::off, false, {} },
        { ScaleType::chromatic, ChordType::major, true, { -12, 0, 3.99f, 4, 7, 11.99f, 12, 19 } },
        // The third 4 lies halfway between 3 and 5 and goes down to 3.
        { ScaleType::minorPentatonic, ChordType::major, true, { -12, 0, 3, 3.01f, 7, 11.99f, 12, 19 } },
        // No chord type: the scale's own seventh chord on the root.
        { ScaleType::major, ChordType::off, true, { -12, 0, 3.99f, 4, 7, 10.99f, 11, 19 } },
        { ScaleType::naturalMinor, ChordType::off, true, { -12, 0, 3, 3.01f, 7, 9.99f, 10, 19 } },
        // A lowest interval of 5 takes itself for the top string.
        { ScaleType::chromatic, ChordType::sus4, true, { -12, 0, 4.99f, 5, 7, 11.99f, 12, 17 } },
        { ScaleType::chromatic, ChordType::octave, true, { -12, 0, 0.01f, 0.02f, 0.03f, 11.98f, 11.99f, 12 } },
        { ScaleType::chromatic, ChordType::fifth, true, { -12, 0, 6.98f, 6.99f, 7, 12, 18.99f, 19 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (toInt (c.chord));
        float strings[8] {};
        // The result is checked before the strings, because a refused chord has no set to compare.
        ASSERT_EQ (bodyChordSet (c.scale, c.chord, strings), c.ok);
        if (c.ok)
            expectSet (strings, c.strings);
    }

    float strings[8] {};
    // The bare intervals 0 and 12 must give the same strings as the octave chord type in the table
    // above.
    const int rootAndOctave[2] = { 0, 12 };
    ASSERT_TRUE (uniqueSortedIntervals (rootAndOctave, 2, strings));
    expectSet (strings, { -12, 0, 0.01f, 0.02f, 0.03f, 11.98f, 11.99f, 12 });
    // Duplicates and order do not matter.
    const int messy[6] = { 7, 0, 4, 7, 4, 16 };
    ASSERT_TRUE (uniqueSortedIntervals (messy, 6, strings));
    // The six values reduce to 0, 4, 7, 16. The 4 and the 16 are doubled from below, and the top
    // string is 7 + 12 = 19.
    expectSet (strings, { -12, 0, 3.99f, 4, 7, 15.99f, 16, 19 });
    EXPECT_FALSE (uniqueSortedIntervals (messy, 0, strings));
}

TEST (BodyChords, FourAndTwoStringSets)
{
    struct Case
    {
        std::vector<int> intervals;
        int n;
        std::vector<float> strings;
    };
    // With four strings the root drops to -12 and the other notes follow, so 0, 5, 7 gains a 12 on
    // top. With two strings the root stays at 0 and comes first, so the octave pair reads 0, -12
    // and is not in rising order.
    const Case cases[] = {
        { { 0, 5, 7 }, 4, { -12, 5, 7, 12 } },     { { 0, 5, 7 }, 2, { 0, 5 } },
        { { 0, 4, 7, 11 }, 4, { -12, 4, 7, 11 } }, { { 0, 7 }, 4, { -12, 7, 12, 19 } },
        { { 0, 12 }, 4, { -12, 0, 0.01f, 12 } },   { { 0, 12 }, 2, { 0, -12 } },
    };
    for (const auto& c : cases)
    {
        // Room for the larger set; a two-string case fills and compares just the first two.
        float strings[4] {};
        ASSERT_TRUE (pickIntervals (c.intervals.data(), (int) c.intervals.size(), c.n, strings));
        expectSet (strings, c.strings);
    }
    float strings[4] {};
    EXPECT_FALSE (pickIntervals (cases[0].intervals.data(), 0, 4, strings));

    ASSERT_TRUE (chordTypeIntervals (ScaleType::minorPentatonic, ChordType::major, 4, strings));
    // The third moves from 4 to 3 to fit the scale before the strings are picked, so 0, 3, 7 gives
    // -12, 3, 7, 12.
    expectSet (strings, { -12, 3, 7, 12 });
    ASSERT_TRUE (chordTypeIntervals (ScaleType::major, ChordType::off, 2, strings));
    expectSet (strings, { 0, 4 });
    // Without a chord type the chord comes from the scale, and the chromatic scale offers none.
    EXPECT_FALSE (chordTypeIntervals (ScaleType::chromatic, ChordType::off, 4, strings));
}

TEST (BodyChords, ScaleChordIntervals)
{
    int intervals[5] {};
    // The return value is the number of intervals written, so only that many entries are read
    // back.
    ASSERT_EQ (scaleChordIntervals (ScaleType::major, ChordType::major7, intervals), 4);
    EXPECT_EQ (std::vector<int> (intervals, intervals + 4), (std::vector<int> { 0, 4, 7, 11 }));
    ASSERT_EQ (scaleChordIntervals (ScaleType::naturalMinor, ChordType::major, intervals), 3);
    EXPECT_EQ (std::vector<int> (intervals, intervals + 3), (std::vector<int> { 0, 3, 7 }));
    // Zero means no chord within the scale, though bodyChordSet above still builds strings for
    // this same pair.
    EXPECT_EQ (scaleChordIntervals (ScaleType::chromatic, ChordType::major, intervals), 0);

    // The odd start value proves that a refused call still resets the offset to 0.
    float rootOffset = 99.0f;
    EXPECT_EQ (scaleChordIntervalsFromRoot (ScaleType::major, 0.0f, ChordType::major, intervals, rootOffset), 0);
    EXPECT_EQ (rootOffset, 0.0f);

    // Dominant 7 on the nearest degree to 7.2 (G): its own intervals.
    ASSERT_EQ (scaleChordIntervalsFromRoot (ScaleType::major, 7.2f, ChordType::dominant7, intervals, rootOffset), 4);
    EXPECT_EQ (std::vector<int> (intervals, intervals + 4), (std::vector<int> { 0, 4, 7, 10 }));
    // 7.2 goes to degree 7, which folds down an octave: 7 - 12 = -5.
    EXPECT_FLOAT_EQ (rootOffset, -5.0f);
    // On F# (6) the root folds to -6.
    ASSERT_EQ (scaleChordIntervalsFromRoot (ScaleType::lydian, 6.0f, ChordType::augmented, intervals, rootOffset), 3);
    EXPECT_FLOAT_EQ (rootOffset, -6.0f);
    ASSERT_EQ (scaleChordIntervalsFromRoot (ScaleType::major, 4.0f, ChordType::halfDiminished7, intervals, rootOffset),
               4);
    // An offset of 4 is already near enough to the root and is not folded.
    EXPECT_FLOAT_EQ (rootOffset, 4.0f);
}
