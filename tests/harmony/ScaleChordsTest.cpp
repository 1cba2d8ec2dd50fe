#include "harmony/BodyChords.h"
#include "harmony/ScaleChords.h"
#include "harmony/Tuning.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace granular::harmony;

namespace
{
const IntervalSet majorScale = scaleIntervals (ScaleType::major);

std::vector<int> stacked (ScaleType type, int degree, int n)
{
    int out[5] {};
    stackedChordIntervals (scaleIntervals (type), type, degree, n, out);
    return std::vector<int> (out, out + n);
}

std::vector<float> notesOf (const Chord& c) { return std::vector<float> (c.notes, c.notes + c.count); }

Chord chordFrom (float root, std::vector<int> intervals, bool fixedShape = false)
{
    return makeChord (root, intervals.data(), (int) intervals.size(), fixedShape);
}

void expectNotes (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-4f) << "note " << i;
}
} // namespace

TEST (ScaleChords, StackedChords)
{
    struct Case
    {
        ScaleType type;
        int degree;
        int n;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { ScaleType::major, 6, 3, { 0, 3, 6 } }, // B diminished
        { ScaleType::major, 6, 4, { 0, 3, 6, 10 } },
        { ScaleType::major, -1, 3, { 0, 3, 6 } },
        { ScaleType::major, 0, 5, { 0, 4, 7, 11, 14 } },
        { ScaleType::majorPentatonic, 1, 3, { 0, 3, 7 } }, // D-F-A from the parent, not D-G-C
        { ScaleType::minorPentatonic, 1, 3, { 0, 4, 7 } }, // Eb major in C minor
        { ScaleType::wholeTone, 0, 3, { 0, 4, 8 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (stacked (c.type, c.degree, c.n), c.expected) << toInt (c.type) << " degree " << c.degree;
}

TEST (ScaleChords, PlainTriadScales)
{
    for (int t = -1; t <= 16; ++t)
    {
        const auto type = static_cast<ScaleType> (t);
        const bool expected =
            type == ScaleType::majorPentatonic || type == ScaleType::minorPentatonic || type == ScaleType::yo;
        EXPECT_EQ (hasOnlyPlainTriads (type), expected) << t;
    }
}

TEST (ScaleChords, SuspendedChords)
{
    const auto minorPent = scaleIntervals (ScaleType::minorPentatonic);
    int out[5] {};
    ASSERT_TRUE (suspendedChordOnDegree (minorPent, ScaleType::minorPentatonic, 0, sus4Kind, 3, out));
    EXPECT_EQ (std::vector<int> (out, out + 3), (std::vector<int> { 0, 5, 7 }));
    ASSERT_TRUE (suspendedChordOnDegree (minorPent, ScaleType::minorPentatonic, 0, sus4Kind, 4, out));
    EXPECT_EQ (std::vector<int> (out, out + 4), (std::vector<int> { 0, 5, 7, 10 }));

    EXPECT_FALSE (suspendedChordOnDegree (minorPent, ScaleType::minorPentatonic, 0, sus2Kind, 5, out));
    EXPECT_FALSE (suspendedChordOnDegree (minorPent, ScaleType::minorPentatonic, 0, 3, 3, out));
    EXPECT_FALSE (suspendedChordOnDegree (minorPent, ScaleType::minorPentatonic, 0, sus4Kind, 2, out));
    // C minor pentatonic has no D: no Sus2 on C.
    EXPECT_FALSE (suspendedChordOnDegree (minorPent, ScaleType::minorPentatonic, 0, sus2Kind, 3, out));
    // Akebono and seven-note scales never carry suspended chords here.
    EXPECT_FALSE (
        suspendedChordOnDegree (scaleIntervals (ScaleType::akebono), ScaleType::akebono, 0, sus4Kind, 3, out));
    EXPECT_FALSE (suspendedChordOnDegree (majorScale, ScaleType::major, 0, sus4Kind, 3, out));
    // Major pentatonic on D: D-F-A carries Sus4 (D-G-A) and Sus2 (D-E-A).
    const auto majorPent = scaleIntervals (ScaleType::majorPentatonic);
    ASSERT_TRUE (suspendedChordOnDegree (majorPent, ScaleType::majorPentatonic, 1, sus2Kind, 3, out));
    EXPECT_EQ (std::vector<int> (out, out + 3), (std::vector<int> { 0, 2, 7 }));
}

TEST (ScaleChords, ChordShapesOnDegrees)
{
    struct Case
    {
        ScaleType type;
        int degree;
        ChordType chord;
        bool fitted;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { ScaleType::major, 2, ChordType::sus2, true, { 0, 5, 7 } }, // E-F#-B needs F#: E-A-B instead
        { ScaleType::major, 6, ChordType::fifth, false, { 0, 6 } }, // B-F# snapped to B-F
        { ScaleType::major, 0, ChordType::power, true, { 0, 7, 12 } },
        { ScaleType::major, 1, ChordType::minorThird, true, { 0, 3 } },
        { ScaleType::major, 0, ChordType::minorThird, true, { 0, 4 } },
        { ScaleType::majorPentatonic, 1, ChordType::sus4, true, { 0, 5, 7 } },
        { ScaleType::major, 0, ChordType::off, false, {} },
    };
    for (const auto& c : cases)
    {
        int out[5] {};
        int count = -1;
        const bool fitted = chordShapeOnDegree (scaleIntervals (c.type), c.type, c.degree, c.chord, out, count);
        SCOPED_TRACE (toInt (c.chord));
        EXPECT_EQ (fitted, c.fitted);
        EXPECT_EQ (std::vector<int> (out, out + count), c.expected);
    }

    // 7sus4 on B in C major: every shape needs F# or C#, so the intervals are
    // bent into the scale: B, E, F (dropped: a semitone above E), A.
    int out[5] {};
    int count = 0;
    EXPECT_FALSE (chordShapeOnDegree (majorScale, ScaleType::major, 6, ChordType::sevenSus4, out, count));
    EXPECT_EQ (std::vector<int> (out, out + count), (std::vector<int> { 0, 5, 10 }));
}

TEST (ScaleChords, ScaleChord)
{
    float notes[5] {};
    ASSERT_EQ (scaleChord (ScaleType::major, 0.0f, 2.2f, ChordType::dominant7, notes, false), 4);
    expectNotes (std::vector<float> (notes, notes + 4), { 2, 6, 9, 12 });
    ASSERT_EQ (scaleChord (ScaleType::major, 0.0f, 2.2f, ChordType::dominant7, notes, true), 4);
    expectNotes (std::vector<float> (notes, notes + 4), { 2, 5, 9, 12 });
    // Root 2 (D major), pitch near A: A major triad on the fifth degree.
    ASSERT_EQ (scaleChord (ScaleType::major, 2.0f, 9.3f, ChordType::major, notes, false), 3);
    expectNotes (std::vector<float> (notes, notes + 3), { 9, 13, 16 });
    EXPECT_EQ (scaleChord (ScaleType::chromatic, 0.0f, 0.0f, ChordType::major, notes, false), 0);
    EXPECT_EQ (scaleChord (ScaleType::major, 0.0f, 0.0f, ChordType::off, notes, false), 0);
}

TEST (ScaleChords, ColourNotes)
{
    Chord cMajor = chordFrom (0.0f, { 0, 4, 7 });
    fillChordExtensions (cMajor, ScaleType::chromatic, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (cMajor.extensions[0], 14.0f);
    EXPECT_FLOAT_EQ (cMajor.extensions[1], 18.0f);
    EXPECT_FLOAT_EQ (cMajor.extensions[2], 21.0f);

    // No scale, minor triad: the eleventh is the natural one.
    Chord aMinor = chordFrom (0.0f, { 0, 3, 7 });
    fillChordExtensions (aMinor, ScaleType::chromatic, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (aMinor.extensions[0], 14.0f);
    EXPECT_FLOAT_EQ (aMinor.extensions[1], 17.0f);
    EXPECT_FLOAT_EQ (aMinor.extensions[2], 21.0f);

    // C major in C major: D, then F rubs against E so G is next... G is a chord
    // tone, A (21) is free; the thirteenth moves on to B.
    Chord inScale = chordFrom (0.0f, { 0, 4, 7 });
    fillChordExtensions (inScale, ScaleType::major, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (inScale.extensions[0], 14.0f);
    EXPECT_FLOAT_EQ (inScale.extensions[1], 21.0f);
    EXPECT_FLOAT_EQ (inScale.extensions[2], 23.0f);

    // setChordExtension records the pitch class in the used mask.
    Chord c;
    int used = 0;
    setChordExtension (c, used, 1, 26.0f);
    EXPECT_FLOAT_EQ (c.extensions[1], 26.0f);
    EXPECT_EQ (used, 1 << 2);
}

TEST (ScaleChords, TriadDegreeSearch)
{
    // On C major, offset 6 from C is B diminished; the nearest plain triads
    // are A minor (offset 5) and C (offset 7, a multiple of 7: refused).
    EXPECT_EQ (findTriadDegree (majorScale, ScaleType::major, 0, 6, noExcludedOffset, noExcludedOffset), 5);
    EXPECT_EQ (findTriadDegree (majorScale, ScaleType::major, 0, 4, noExcludedOffset, noExcludedOffset), 4);
    // Excluding A minor's degree: two steps out, D minor (offset 8, one semitone
    // nearer B than G) comes before G.
    EXPECT_EQ (findTriadDegree (majorScale, ScaleType::major, 0, 6, 5, noExcludedOffset), 8);
    // Exclusions compare modulo the scale size.
    EXPECT_EQ (findTriadDegree (majorScale, ScaleType::major, 0, 6, -2, 1), 4);
    EXPECT_EQ (findTriadDegree (IntervalSet {}, ScaleType::major, 0, 6, noExcludedOffset, noExcludedOffset), 6);
}

TEST (ScaleChords, TransposeInScale)
{
    const Chord cMajor = chordFrom (0.0f, { 0, 4, 7 });

    const Chord dMinor = transposeChordInScale (cMajor, ScaleType::major, 0.0f, 0.0f, 2.0f, ChordType::major, false);
    EXPECT_EQ (dMinor.quality, toInt (ChordQuality::minor));
    expectNotes (notesOf (dMinor), { 0, 3, 7 });
    EXPECT_FLOAT_EQ (dMinor.rootOffset, 0.0f);

    // The keep-plain rule needs the root off the note's degree: here it is on it.
    const Chord bDim = transposeChordInScale (cMajor, ScaleType::major, 0.0f, 0.0f, 11.0f, ChordType::major, true);
    EXPECT_EQ (bDim.quality, toInt (ChordQuality::diminished));
    expectNotes (notesOf (bDim), { 0, 3, 6 });

    // C major attached to D (root two below), moved to C: plainly the root
    // would fall on B (diminished); with keep-plain it goes to A minor.
    const Chord cOnD = chordFrom (-2.0f, { 0, 4, 7 });
    const Chord plain = transposeChordInScale (cOnD, ScaleType::major, 0.0f, 2.0f, 0.0f, ChordType::major, false);
    EXPECT_EQ (plain.quality, toInt (ChordQuality::diminished));
    EXPECT_FLOAT_EQ (plain.rootOffset, -1.0f);
    const Chord kept = transposeChordInScale (cOnD, ScaleType::major, 0.0f, 2.0f, 0.0f, ChordType::major, true);
    EXPECT_EQ (kept.quality, toInt (ChordQuality::minor));
    EXPECT_FLOAT_EQ (kept.rootOffset, -3.0f);
    expectNotes (notesOf (kept), { -3, 0, 4 });

    // A root between scale notes shifts the chord whole.
    Chord between = chordFrom (0.5f, { 0, 4, 7 });
    between.extensions[0] = 14.5f;
    const Chord shifted = transposeChordInScale (between, ScaleType::major, 0.0f, 0.0f, 2.0f, ChordType::major, false);
    expectNotes (notesOf (shifted), { 0.5f, 4.5f, 7.5f }); // +2 scale step, -2 reference: notes stay put relative
    EXPECT_FLOAT_EQ (shifted.rootOffset, 0.5f);
    EXPECT_FLOAT_EQ (shifted.extensions[0], 14.5f);
    EXPECT_EQ (shifted.intervals[1], 4);

    // Octave placement: an open voicing keeps its spread.
    const Chord open = chordFrom (0.0f, { 0, 7, 16 }); // C G E'
    Chord openFixed = open;
    openFixed.intervals[1] = 4;
    openFixed.intervals[2] = 7; // intervals of the triad, notes spread
    openFixed.notes[1] = 7.0f;
    openFixed.notes[2] = 16.0f;
    openFixed.quality = toInt (ChordQuality::major);
    const Chord movedOpen =
        transposeChordInScale (openFixed, ScaleType::major, 0.0f, 0.0f, 4.0f, ChordType::major, false);
    expectNotes (notesOf (movedOpen), { 0, 7, 15 }); // E B G'

    // Unchanged cases.
    const Chord same = transposeChordInScale (cMajor, ScaleType::major, 0.0f, 3.0f, 3.0f, ChordType::major, false);
    EXPECT_TRUE (std::equal (same.notes, same.notes + 5, cMajor.notes));
    const Chord noScale =
        transposeChordInScale (cMajor, ScaleType::chromatic, 0.0f, 0.0f, 2.0f, ChordType::major, false);
    EXPECT_FLOAT_EQ (noScale.extensions[0], 0.0f);

    // Fixed shapes keep their shape where the scale allows: a fifth on C moved
    // to B becomes B-F, its shape snapped.
    const Chord fifth = chordFrom (0.0f, { 0, 7 }, true);
    const Chord fifthOnB = transposeChordInScale (fifth, ScaleType::major, 0.0f, 0.0f, 11.0f, ChordType::major, false);
    expectNotes (notesOf (fifthOnB), { 0, 6 });
    const Chord fifthOnD = transposeChordInScale (fifth, ScaleType::major, 0.0f, 0.0f, 2.0f, ChordType::major, false);
    expectNotes (notesOf (fifthOnD), { 0, 7 });
    EXPECT_TRUE (fifthOnD.fixedShape);
}

TEST (ScaleChords, ChordNoteForGrain)
{
    Chord cMajor = chordFrom (0.0f, { 0, 4, 7 });

    // No offset: the chord stays and the pitch is the root, quantised.
    Chord out;
    EXPECT_FLOAT_EQ (chordNoteForGrain (cMajor, 0.0f, 0.0f, ScaleType::major, 1.0f, 0.0f, false, ChordType::major,
                                        false, nullptr, false, &out),
                     0.0f);
    // Offset into the scale: the chord moves to D minor and the grain plays D.
    EXPECT_FLOAT_EQ (chordNoteForGrain (cMajor, 0.0f, 2.3f, ScaleType::major, 1.0f, 0.0f, false, ChordType::major,
                                        false, nullptr, false, &out),
                     2.0f);
    EXPECT_EQ (out.quality, toInt (ChordQuality::minor));

    // Chord tones: 5 snaps to the nearest tone of the chord attached at 0.
    Chord offRoot = chordFrom (-3.0f, { 0, 3, 7 }); // A minor below C
    EXPECT_FLOAT_EQ (chordNoteForGrain (offRoot, 0.0f, 0.0f, ScaleType::major, 1.0f, 0.0f, true, ChordType::minor,
                                        false, nullptr, false, nullptr),
                     -3.0f);
    EXPECT_FLOAT_EQ (chordNoteForGrain (offRoot, 0.0f, 0.0f, ScaleType::major, 1.0f, 0.0f, false, ChordType::minor,
                                        false, nullptr, true, nullptr),
                     0.0f);

    // Tuned through the built-in just block: E above C is the just third.
    const auto just = granular::tuning::makeJustTuningBlock();
    Chord eMajor = chordFrom (4.0f, { 0, 4, 7 });
    EXPECT_NEAR (chordNoteForGrain (eMajor, 0.0f, 0.0f, ScaleType::major, 1.0f, 0.0f, false, ChordType::major, false,
                                    &just, false, nullptr),
                 3.863137f, 1.0e-4f);
    // Chord tones retuned: a 12-note block takes the same path as tunedPitch.
    EXPECT_NEAR (chordNoteForGrain (eMajor, 0.0f, 0.0f, ScaleType::major, 1.0f, 0.0f, true, ChordType::major, false,
                                    &just, false, nullptr),
                 3.863137f, 1.0e-4f);
}

TEST (ScaleChords, AudioSidePathsAllocateNothing)
{
    const auto just = granular::tuning::makeJustTuningBlock();
    const Chord cMajor = chordFrom (0.0f, { 0, 4, 7 });
    const Chord fifth = chordFrom (0.0f, { 0, 7 }, true);
    float sink = 0.0f;

    vesmar::test::AllocationCounter allocations;
    for (int scale = 0; scale < numScaleTypes; ++scale)
        for (float offset = -13.0f; offset <= 13.0f; offset += 0.75f)
        {
            const auto type = static_cast<ScaleType> (scale);
            Chord out;
            sink += chordNoteForGrain (cMajor, 0.0f, offset, type, 1.0f, 2.0f, true, ChordType::major, true, &just,
                                       false, &out);
            sink += chordNoteForGrain (fifth, 0.0f, offset, type, 0.5f, 0.0f, false, ChordType::off, false, &just,
                                       false, &out);
            float strings[8] {};
            sink += bodyChordSet (type, ChordType::minor9, strings) ? strings[7] : 0.0f;
            sink += granular::tuning::retunePitch (just, offset, 0.0f, 0);
        }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_TRUE (std::isfinite (sink));
}
