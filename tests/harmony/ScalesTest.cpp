/*
 * Checks the scale, chord and quantiser functions against expected values written out by hand,
 * mostly as tables looped over case by case. The first tests fix the tables reached by type
 * number, including numbers outside the enum. Later ones build on them: degree arithmetic and
 * pitch snapping work over the interval sets, and chords made by makeChord go on to the
 * pitch-class sets and the packed summary. The tests share no mutable state, so their order does
 * not matter.
 */
#include "harmony/Scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace granular::harmony;

namespace
{
// Copies just the first count entries, so comparing the vectors checks both the length and the
// order of a set.
std::vector<int> toVector (IntervalSet set) { return std::vector<int> (set.intervals, set.intervals + set.count); }

std::vector<int> toVector (const PitchClassSet& set) { return std::vector<int> (set.members, set.members + set.count); }

// The casts let the tables use plain numbers, including ones with no enumerator such as 1000 or
// -4.
ScaleType scale (int t) { return static_cast<ScaleType> (t); }
ChordType chord (int t) { return static_cast<ChordType> (t); }
} // namespace

TEST (Scales, ScaleTableRows)
{
    struct Row
    {
        int type;
        std::vector<int> intervals;
        // The scale's own notes in order of importance: each list is a reordering of the intervals
        // beside it, except for type 0, which has none.
        std::vector<int> focus;
    };
    const Row rows[] = {
        { 0, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, {} },
        { 1, { 0, 2, 4, 5, 7, 9, 11 }, { 0, 7, 4, 9, 2, 5, 11 } },
        { 2, { 0, 2, 3, 5, 7, 8, 10 }, { 0, 7, 3, 5, 10, 2, 8 } },
        { 3, { 0, 2, 4, 7, 9 }, { 0, 7, 4, 9, 2 } },
        { 4, { 0, 3, 5, 7, 10 }, { 0, 7, 3, 5, 10 } },
        { 5, { 0, 2, 3, 5, 7, 9, 10 }, { 0, 7, 3, 10, 5, 2, 9 } },
        { 6, { 0, 2, 3, 7, 8 }, { 0, 7, 3, 8, 2 } },
        { 7, { 0, 2, 4, 6, 7, 9, 11 }, { 0, 7, 4, 11, 2, 9, 6 } },
        { 8, { 0, 2, 4, 6, 8, 10 }, { 0, 4, 8, 2, 6, 10 } },
        { 9, { 0, 1, 4, 5, 7, 8, 10 }, { 0, 7, 4, 1, 10, 5, 8 } },
        { 10, { 0, 1, 4, 5, 7, 8, 11 }, { 0, 7, 4, 1, 11, 5, 8 } },
        { 11, { 0, 2, 3, 5, 7, 8, 11 }, { 0, 7, 3, 11, 5, 2, 8 } },
        { 12, { 0, 2, 4, 5, 7, 9, 10 }, { 0, 7, 4, 10, 2, 9, 5 } },
        { 13, { 0, 2, 4, 6, 7, 9, 10 }, { 0, 7, 4, 10, 2, 9, 6 } },
        { 14, { 0, 4, 5, 7, 11 }, { 0, 7, 4, 11, 5 } },
        { 15, { 0, 2, 5, 7, 9 }, { 0, 7, 2, 9, 5 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.type);
        EXPECT_EQ (toVector (scaleIntervals (scale (row.type))), row.intervals);
        // Focus 0 asks for seven notes: the whole focus order.
        EXPECT_EQ (toVector (focusNotes (scale (row.type), 0)), row.focus);
        // Type 0 has a full row of twelve intervals yet is not a valid scale: it stands for having
        // no scale.
        EXPECT_EQ (isValidScale (scale (row.type)), row.type != 0);
    }
    // Numbers just past either end of the table fall back to the twelve chromatic intervals, but
    // are still reported as invalid and give no focus notes.
    for (int outside : { -1, 16, 1000 })
    {
        EXPECT_EQ (toVector (scaleIntervals (scale (outside))), rows[0].intervals);
        EXPECT_FALSE (isValidScale (scale (outside)));
        EXPECT_EQ (focusNotes (scale (outside), 0).count, 0);
    }
}

TEST (Scales, ParentScales)
{
    // The five-note scales map to a seven-note scale that contains them; the other scales listed
    // are their own parent.
    const std::pair<ScaleType, ScaleType> cases[] = {
        { ScaleType::majorPentatonic, ScaleType::major },
        { ScaleType::ryukyu, ScaleType::major },
        { ScaleType::yo, ScaleType::major },
        { ScaleType::minorPentatonic, ScaleType::naturalMinor },
        { ScaleType::akebono, ScaleType::naturalMinor },
        { ScaleType::dorian, ScaleType::dorian },
        { ScaleType::wholeTone, ScaleType::wholeTone },
        { ScaleType::chromatic, ScaleType::chromatic },
    };
    for (auto [type, parent] : cases)
        EXPECT_EQ (parentScaleType (type), parent) << toInt (type);
}

TEST (Scales, ChordTableRows)
{
    struct Row
    {
        int type;
        std::vector<int> intervals;
        // Kept apart from the interval count because the two can differ: type 0 and the
        // out-of-range 23 and -4 have no intervals but still report a size of 3.
        int size;
        // True for the rows that are not thirds stacked to three notes or more: two-note shapes,
        // {0, 7, 12} and the suspended chords.
        bool fixedShape;
        // A minor third alone is not enough: type 19 is {0, 3} but has a fixed shape, so it is not
        // in the minor family.
        bool minorFamily;
    };
    const Row rows[] = {
        { 0, {}, 3, false, false },
        { 1, { 0, 7 }, 2, true, false },
        { 2, { 0, 12 }, 2, true, false },
        { 3, { 0, 7, 12 }, 3, true, false },
        { 4, { 0, 3, 7 }, 3, false, true },
        { 5, { 0, 4, 7 }, 3, false, false },
        { 6, { 0, 3, 7, 10 }, 4, false, true },
        { 7, { 0, 4, 7, 11 }, 4, false, false },
        { 8, { 0, 2, 7 }, 3, true, false },
        { 9, { 0, 5, 7 }, 3, true, false },
        { 10, { 0, 5, 7, 10 }, 4, true, false },
        { 11, { 0, 3, 7, 10, 14 }, 5, false, true },
        { 12, { 0, 4, 7, 11, 14 }, 5, false, false },
        { 13, { 0, 4, 7, 10 }, 4, false, false },
        { 14, { 0, 3, 6, 9 }, 4, false, true },
        { 15, { 0, 3, 6, 10 }, 4, false, true },
        { 16, { 0, 3, 7, 11 }, 4, false, true },
        { 17, { 0, 4, 8 }, 3, false, false },
        { 18, { 0, 4, 8, 11 }, 4, false, false },
        { 19, { 0, 3 }, 2, true, false },
        { 20, { 0, 4 }, 2, true, false },
        { 21, { 0, 5 }, 2, true, false },
        { 22, { 0, 6 }, 2, true, false },
        { 23, {}, 3, false, false },
        { -4, {}, 3, false, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.type);
        EXPECT_EQ (toVector (chordIntervals (chord (row.type))), row.intervals);
        const auto info = chordSize (chord (row.type));
        EXPECT_EQ (info.size, row.size);
        EXPECT_EQ (info.fixedShape, row.fixedShape);
        EXPECT_EQ (info.minorFamily, row.minorFamily);
    }
}

TEST (Scales, PitchClassAndScaleDegrees)
{
    // Halves round away from zero before the wrap into 0..11: 2.5 becomes 3, and -2.5 becomes -3,
    // which wraps to 9.
    const std::pair<float, int> classes[] = { { -1.0f, 11 },
                                              { 12.0f, 0 },
                                              { 2.5f, 3 },
                                              { -2.5f, 9 },
                                              { -13.4f, 11 },
                                              { std::numeric_limits<float>::quiet_NaN(), 0 },
                                              { std::numeric_limits<float>::infinity(), 0 },
                                              { 3.0e30f, 4 } };
    for (auto [pitch, pc] : classes)
    {
        const int result = pitchClass (pitch);
        // Infinite, NaN or huge pitches have no meaningful pitch class, so for them the test asks
        // only for a result within 0..11 and does not compare the table's value.
        if (std::isfinite (pitch) && std::abs (pitch) < 1.0e9f)
            EXPECT_EQ (result, pc) << pitch;
        else
            EXPECT_TRUE (result >= 0 && result < 12) << pitch;
    }

    const auto major = scaleIntervals (ScaleType::major);
    // Negative degrees need floored division by the scale size: degree -8 is step 6 two octaves
    // down, so 11 - 24 = -13.
    const std::pair<int, int> notes[] = { { -1, -1 }, { 7, 12 }, { 0, 0 }, { -7, -12 }, { -8, -13 }, { 13, 23 } };
    for (auto [degree, note] : notes)
        EXPECT_EQ (scaleNoteAt (major, degree), note) << degree;

    struct Nearest
    {
        float pitch;
        int degree;
    };
    // Ties go to the lower note: 1.0 lies midway between 0 and 2 and gives degree 0, and 25.0 lies
    // between 24 and 26 and gives degree 14.
    const Nearest nearest[] = { { 0.0f, 0 },   { 6.0f, 3 },   { 1.0f, 0 }, { -0.6f, -1 },
                                { 23.4f, 13 }, { 25.0f, 14 }, { 11.5f, 6 } };
    for (auto [pitch, degree] : nearest)
        EXPECT_EQ (nearestScaleDegree (major, pitch), degree) << pitch;
    // An empty set has no size to divide by, so the answer is degree 0.
    EXPECT_EQ (nearestScaleDegree (IntervalSet {}, 5.0f), 0);
}

TEST (Scales, Quantisers)
{
    struct Case
    {
        float pitch;
        ScaleType type;
        float expected;
    };
    // Ties go down here even below zero, so -0.5 gives -1 and 0.5 gives 0, unlike the rounding in
    // pitchClass. The root of the next octave is also a candidate: 11.9 in minor pentatonic
    // reaches 12 instead of dropping to 10.
    const Case toScale[] = {
        { 6.0f, ScaleType::major, 5.0f }, // F and G equally near: the lower wins
        { -0.5f, ScaleType::chromatic, -1.0f }, { 0.5f, ScaleType::chromatic, 0.0f },
        { 0.51f, ScaleType::chromatic, 1.0f },  { 11.4f, ScaleType::major, 11.0f },
        { 11.6f, ScaleType::major, 12.0f },     { 11.9f, ScaleType::minorPentatonic, 12.0f },
        { -1.4f, ScaleType::major, -1.0f },     { 4.0f, ScaleType::minorPentatonic, 3.0f },
    };
    for (const auto& c : toScale)
        EXPECT_FLOAT_EQ (quantizeToScale (c.pitch, c.type), c.expected) << c.pitch;

    // Seven-note ties are broken toward the degree the reference implies.
    EXPECT_FLOAT_EQ (snapToScaleDegree (6.0f, 0.0f, ScaleType::major), 7.0f);
    // A reference of 0.5 lies between scale notes and implies no degree, so the tie falls to the
    // lower note as in quantizeToScale.
    EXPECT_FLOAT_EQ (snapToScaleDegree (6.0f, 0.5f, ScaleType::major), 5.0f);
    EXPECT_FLOAT_EQ (snapToScaleDegree (6.0f, 1.0f, ScaleType::major), 5.0f); // reference off the scale
    EXPECT_FLOAT_EQ (snapToScaleDegree (4.0f, 0.0f, ScaleType::minorPentatonic), 3.0f); // five notes: no refinement
    EXPECT_FLOAT_EQ (snapToScaleDegree (5.6f, 0.0f, ScaleType::major), 5.0f); // no tie

    // The third argument is the strength of the pull. Pitch 1.0 quantises to 0, so half strength
    // lands at 0.5.
    EXPECT_FLOAT_EQ (quantizePitch (1.0f, ScaleType::major, 0.5f, 0.0f), 0.5f);
    // Strength is limited to 0..1: 1.7 acts as full strength, while -0.2 and NaN leave the pitch
    // alone.
    EXPECT_FLOAT_EQ (quantizePitch (1.0f, ScaleType::major, 1.7f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (quantizePitch (1.0f, ScaleType::major, -0.2f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (quantizePitch (1.0f, ScaleType::major, std::numeric_limits<float>::quiet_NaN(), 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (quantizePitch (3.0f, ScaleType::major, 1.0f, 2.0f), 2.0f); // one above the root goes down to it
    // The chromatic type still quantises, to whole semitones.
    EXPECT_FLOAT_EQ (quantizePitch (0.4f, ScaleType::chromatic, 1.0f, 0.0f), 0.0f);

    PitchClassSet triad;
    triad.members[0] = 0;
    triad.members[1] = 4;
    triad.members[2] = 7;
    triad.count = 3;
    EXPECT_FLOAT_EQ (snapToPitchClassSet (5.0f, triad, 0.0f), 4.0f);
    EXPECT_FLOAT_EQ (snapToPitchClassSet (5.5f, triad, 0.0f), 4.0f); // tie goes to the first candidate
    // The set is relative to the root: 10 is 8 above root 2, the nearest member is 7, and adding
    // the root back gives 9.
    EXPECT_FLOAT_EQ (snapToPitchClassSet (10.0f, triad, 2.0f), 9.0f);
    // The search crosses octaves: from -1 the root at 0 is one semitone away, while the 7 an
    // octave down is at -5.
    EXPECT_FLOAT_EQ (snapToPitchClassSet (-1.0f, triad, 0.0f), 0.0f);
    // With no members to snap to, the pitch comes back unrounded.
    EXPECT_FLOAT_EQ (snapToPitchClassSet (5.3f, PitchClassSet {}, 0.0f), 5.3f);
}

TEST (Scales, FocusNotes)
{
    // A higher focus keeps fewer notes from the front of the focus order: three at 2, one at 4.
    // Values beyond either end act like the nearest end, so 99 gives one note and -3 gives seven.
    EXPECT_EQ (toVector (focusNotes (ScaleType::major, 2)), (std::vector<int> { 0, 7, 4 }));
    EXPECT_EQ (toVector (focusNotes (ScaleType::major, 4)), (std::vector<int> { 0 }));
    EXPECT_EQ (toVector (focusNotes (ScaleType::major, 99)), (std::vector<int> { 0 }));
    EXPECT_EQ (toVector (focusNotes (ScaleType::major, -3)).size(), 7u);
    // Asking for seven notes of a six-note scale returns the six it has.
    EXPECT_EQ (toVector (focusNotes (ScaleType::wholeTone, 0)), (std::vector<int> { 0, 4, 8, 2, 6, 10 }));
    EXPECT_EQ (toVector (focusNotes (ScaleType::yo, 1)), (std::vector<int> { 0, 7, 2, 9, 5 }));
    for (int focus = 0; focus < 5; ++focus)
        EXPECT_EQ (focusNotes (ScaleType::chromatic, focus).count, 0);
}

TEST (Scales, MakeChord)
{
    struct Case
    {
        float root;
        float rootOffset;
        int rootPitchClass;
    };
    // The root offset is folded by octaves to run from -6 up to, but not including, 6, so 6.0
    // becomes -6 and -7.0 becomes 5. The fold has a small tolerance: 5.99995 already wraps, which
    // keeps a tiny rounding error from moving a root by an octave.
    const Case roots[] = { { 6.0f, -6.0f, 6 }, { 17.5f, 5.5f, 6 }, { 5.99995f, -6.00005f, 6 }, { -6.0f, -6.0f, 6 },
                           { 0.0f, 0.0f, 0 },  { -7.0f, 5.0f, 5 }, { 25.0f, 1.0f, 1 } };
    const int major[3] = { 0, 4, 7 };
    for (const auto& c : roots)
    {
        const Chord ch = makeChord (c.root, major, 3, false);
        EXPECT_NEAR (ch.rootOffset, c.rootOffset, 1.0e-5f) << c.root;
        EXPECT_EQ (ch.rootPitchClass, c.rootPitchClass) << c.root;
        // Only rootOffset is folded. The notes keep the register they were given: root 25 has its
        // fifth at 32.
        EXPECT_FLOAT_EQ (ch.notes[2], c.root + 7.0f);
    }

    struct Quality
    {
        std::vector<int> intervals;
        ChordQuality quality;
    };
    // Quality is judged from the first interval, so {2, 6, 9} counts as {0, 4, 7}. A seventh does
    // not change it, and fewer than three notes always give other.
    const Quality qualities[] = {
        { { 0, 4, 7 }, ChordQuality::major },     { { 2, 6, 9 }, ChordQuality::major },
        { { 0, 3, 7, 10 }, ChordQuality::minor }, { { 0, 3, 6 }, ChordQuality::diminished },
        { { 0, 4, 8 }, ChordQuality::augmented }, { { 0, 5, 7 }, ChordQuality::other },
        { { 0, 4 }, ChordQuality::other },        { { 0, 3 }, ChordQuality::other },
        { { 0 }, ChordQuality::other },
    };
    for (const auto& q : qualities)
        EXPECT_EQ (makeChord (0.0f, q.intervals.data(), (int) q.intervals.size(), false).quality, toInt (q.quality));

    // Six intervals are cut to five. The stored intervals are rebased to start at 0, so 16 becomes
    // 14, while the notes use the intervals as given: root 1 plus 2 is 3.
    const int six[6] = { 2, 5, 9, 12, 16, 19 };
    const Chord capped = makeChord (1.0f, six, 6, true);
    EXPECT_EQ (capped.count, 5);
    EXPECT_TRUE (capped.fixedShape);
    EXPECT_EQ (capped.intervals[0], 0);
    EXPECT_EQ (capped.intervals[4], 14);
    EXPECT_FLOAT_EQ (capped.notes[0], 3.0f);

    // Clearing must also wipe old intervals and the shape flag, or the packed summary would not be
    // 0.
    Chord cleared = capped;
    clearChord (cleared);
    EXPECT_EQ (cleared.count, 0);
    EXPECT_EQ (cleared.intervals[4], 0);
    EXPECT_FALSE (cleared.fixedShape);
    EXPECT_EQ (packChordSummary (cleared), 0);
}

TEST (Scales, ChordPitchClassesAndSummary)
{
    const int intervals[4] = { 0, 4, 7, 12 };
    Chord ch = makeChord (-1.0f, intervals, 4, false); // B, D#, F#, B
    // The top B repeats pitch class 11 and is dropped, leaving three members in chord order, not
    // sorted.
    EXPECT_EQ (toVector (chordPitchClasses (ch)), (std::vector<int> { 11, 3, 6 }));
    ch.extensions[0] = 13.0f;
    ch.extensions[1] = 0.0f;
    ch.extensions[2] = 25.0f;
    // 13 and 25 are both pitch class 1, so the set has two members, in the order first met.
    EXPECT_EQ (toVector (slotPitchClasses (ch)), (std::vector<int> { 1, 0 }));

    // root 11, quality Major, count 4, not fixed, intervals 4, 7, 12.
    const std::int32_t expected = 11 | (0 << 4) | (4 << 7) | (0 << 10) | (4 << 11) | (7 << 16) | (12 << 21);
    EXPECT_EQ (packChordSummary (ch), expected);

    // Each interval has five bits, so 40 and 50 are held at 31 instead of spilling into the next
    // field. The leading 0 is not stored, and the last field ends at bit 30, clear of the sign
    // bit.
    const int wide[5] = { 0, 7, 19, 40, 50 };
    Chord fixed = makeChord (2.0f, wide, 5, true);
    const std::int32_t packedWide =
        2 | (4 << 4) | (5 << 7) | (1 << 10) | (7 << 11) | (19 << 16) | (31 << 21) | (31 << 26);
    EXPECT_EQ (packChordSummary (fixed), packedWide);
}
