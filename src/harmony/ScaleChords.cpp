/*
 * Builds chords as semitone intervals on a scale degree, and moves, extends and tunes them within
 * that scale. scaleChord picks literal intervals, a fixed shape or stacked thirds, while
 * transposeChordInScale rebuilds an existing chord on another degree with the same helpers and
 * then refills its extensions. chordNoteForGrain uses that transposition and returns one final
 * pitch. Scales that have a different parent scale borrow its notes for stacking and fitting. The
 * functions hold no state between calls; chord notes are relative to a reference pitch, whereas
 * scaleChord writes absolute ones.
 */
#include "harmony/ScaleChords.h"

#include "harmony/Tuning.h"

#include <algorithm>
#include <cmath>

namespace granular::harmony
{
namespace
{
// Decided by the parent scale being a different type, not by counting notes.
bool isPentatonic (ScaleType type) noexcept { return parentScaleType (type) != type; }

// pc must already be in 0..11; only the scale's side is reduced modulo 12.
bool scaleHasPitchClass (IntervalSet scale, int pc) noexcept
{
    for (int i = 0; i < scale.count; ++i)
        if (floorMod (scale.intervals[i], 12) == pc)
            return true;
    return false;
}

// A minor or major third with a perfect fifth. Diminished and augmented triads fail on the fifth.
bool isPlainTriad (IntervalSet scale, ScaleType type, int degree) noexcept
{
    int triad[3] {};
    stackedChordIntervals (scale, type, degree, 3, triad);
    return (triad[1] == 3 || triad[1] == 4) && triad[2] == 7;
}

void sortAscending (int* values, int count) noexcept { std::sort (values, values + count); }

// Compares position by position, so the same notes in another order do not match.
bool sameIntervals (const int* a, int countA, const std::int32_t* b, int countB) noexcept
{
    if (countA != countB)
        return false;
    for (int i = 0; i < countA; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

bool isTypeIn (int t, int first, int last) noexcept { return t >= first && t <= last; }

constexpr int bit (int pc) noexcept { return 1 << pc; }

struct Shape
{
    int intervals[5];
    int count;
};

// Shapes a fixed-shape chord type falls back to when its own intervals do
// not fit the scale, in the order they are tried.
int alternativeShapes (ChordType type, const Shape*& shapes) noexcept
{
    // Static storage keeps the returned pointer valid after the function ends.
    static constexpr Shape sus2Alternatives[] = { { { 0, 5, 7 }, 3 } };
    static constexpr Shape sus4Alternatives[] = { { { 0, 2, 7 }, 3 } };
    // The first alternative keeps the seventh; the two after it give it up for a plain suspension.
    static constexpr Shape sevenSus4Alternatives[] = { { { 0, 2, 7, 10 }, 4 }, { { 0, 5, 7 }, 3 }, { { 0, 2, 7 }, 3 } };
    static constexpr Shape minorThirdAlternatives[] = { { { 0, 4 }, 2 } };
    static constexpr Shape majorThirdAlternatives[] = { { { 0, 3 }, 2 } };
    switch (type)
    {
        case ChordType::sus2: shapes = sus2Alternatives; return 1;
        case ChordType::sus4: shapes = sus4Alternatives; return 1;
        case ChordType::sevenSus4: shapes = sevenSus4Alternatives; return 3;
        case ChordType::minorThird: shapes = minorThirdAlternatives; return 1;
        case ChordType::majorThird: shapes = majorThirdAlternatives; return 1;
        default: shapes = nullptr; return 0;
    }
}

bool shapeFits (IntervalSet parent, int root, const int* intervals, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (! scaleHasPitchClass (parent, floorMod (root + intervals[i], 12)))
            return false;
    return true;
}
} // namespace

// Takes every second degree: in major, degree 1 gives the notes 2, 5, 9 and so the intervals 0, 3,
// 7. out must have room for n values, and its first is 0.
void stackedChordIntervals (IntervalSet scale, ScaleType type, int degree, int n, int* out) noexcept
{
    if (out == nullptr || n <= 0)
        return;
    IntervalSet source = scale;
    int base = degree;
    if (isPentatonic (type))
    {
        // Every second note of a pentatonic scale would not give thirds, so stacking uses the
        // parent scale, starting from its degree nearest to the pentatonic note.
        source = scaleIntervals (parentScaleType (type));
        base = nearestScaleDegree (source, static_cast<float> (scaleNoteAt (scale, degree)));
    }
    const int root = scaleNoteAt (source, base);
    for (int i = 0; i < n; ++i)
        out[i] = scaleNoteAt (source, base + 2 * i) - root;
}

// False for every scale that is its own parent, whatever its triads are.
bool hasOnlyPlainTriads (ScaleType type) noexcept
{
    if (! isPentatonic (type))
        return false;
    const IntervalSet scale = scaleIntervals (type);
    for (int degree = 0; degree < scale.count; ++degree)
        if (! isPlainTriad (scale, type, degree))
            return false;
    return true;
}

// Writes to out only on success, so a caller can fall back to stacked thirds. It handles three to
// five notes, but no five-note sus2, where a ninth of 14 would repeat the second.
bool suspendedChordOnDegree (IntervalSet scale, ScaleType type, int degree, int kind, int count, int* out) noexcept
{
    if (out == nullptr || (kind != sus2Kind && kind != sus4Kind) || count < 3 || count > 5
        || (count == 5 && kind == sus2Kind) || ! hasOnlyPlainTriads (type))
        return false;

    int intervals[5] {};
    stackedChordIntervals (scale, type, degree, count, intervals);
    // The stacked chord must have a perfect fifth and, from four notes up, a minor seventh; only
    // its third is replaced.
    if (intervals[2] != 7 || (count >= 4 && intervals[3] != 10))
        return false;
    intervals[1] = kind == sus2Kind ? 2 : 5;

    const int root = scaleNoteAt (scale, degree);
    // Tested against the scale itself and not its parent, so a suspension borrowed from the parent
    // is refused.
    for (int i = 0; i < count; ++i)
        if (! scaleHasPitchClass (scale, floorMod (root + intervals[i], 12)))
            return false;
    std::copy (intervals, intervals + count, out);
    return true;
}

// Returns true if the type's own shape or an alternative fits unchanged. False covers two cases
// that count tells apart: 0 means the type has no intervals, anything else means out holds a bent
// shape.
bool chordShapeOnDegree (IntervalSet scale, ScaleType type, int degree, ChordType chordType, int (&out)[5],
                         int& count) noexcept
{
    count = 0;
    const IntervalSet own = chordIntervals (chordType);
    if (own.count <= 0)
        return false;

    // The root comes from the scale itself, but the other notes may use the whole parent scale.
    const ScaleType parentType = parentScaleType (type);
    const IntervalSet parent = scaleIntervals (parentType);
    const int root = scaleNoteAt (scale, degree);
    const int ownCount = std::min<int> (own.count, 5);

    if (shapeFits (parent, root, own.intervals, ownCount))
    {
        std::copy (own.intervals, own.intervals + ownCount, out);
        count = ownCount;
        return true;
    }
    const Shape* shapes = nullptr;
    const int numShapes = alternativeShapes (chordType, shapes);
    for (int s = 0; s < numShapes; ++s)
        if (shapeFits (parent, root, shapes[s].intervals, shapes[s].count))
        {
            std::copy (shapes[s].intervals, shapes[s].intervals + shapes[s].count, out);
            count = shapes[s].count;
            return true;
        }

    // Nothing fits as it is: bend each interval into the parent scale,
    // dropping notes that double or rub a semitone against one already kept.
    for (int i = 0; i < ownCount; ++i)
    {
        const float snapped =
            snapToScaleDegree (static_cast<float> (root + own.intervals[i]), static_cast<float> (root), parentType);
        const int v = roundToInt (snapped) - root;
        bool keep = true;
        for (int j = 0; j < count && keep; ++j)
        {
            // The gap is taken modulo 12, so with 0 kept, both 1 and 13 are dropped as semitones.
            // An octave of 12 stays, because only an identical interval counts as a double.
            const int gap = floorMod (v - out[j], 12);
            keep = v != out[j] && gap != 1 && gap != 11;
        }
        if (keep)
            out[count++] = v;
    }
    sortAscending (out, count);
    return false;
}

// Writes absolute pitches and returns their number. 0 means an invalid scale or a chord type
// without intervals, and notes is then left unwritten.
int scaleChord (ScaleType type, float root, float pitch, ChordType chordType, float (&notes)[5], bool stacked) noexcept
{
    const IntervalSet own = chordIntervals (chordType);
    if (! isValidScale (type) || own.count <= 0)
        return 0;

    const IntervalSet scale = scaleIntervals (type);
    const int degree = nearestScaleDegree (scale, pitch - root);
    const float chordRoot = static_cast<float> (scaleNoteAt (scale, degree)) + root;

    int intervals[5] {};
    int count = 0;
    const ChordSizeInfo info = chordSize (chordType);
    if (info.fixedShape)
        chordShapeOnDegree (scale, type, degree, chordType, intervals, count);
    else if (! stacked && isTypeIn (toInt (chordType), toInt (ChordType::dominant7), toInt (ChordType::major7Sharp5)))
    {
        // Without stacking, the types from dominant7 to major7Sharp5 keep their literal intervals,
        // even where these leave the scale.
        count = std::min<int> (own.count, 5);
        std::copy (own.intervals, own.intervals + count, intervals);
    }
    else
    {
        count = std::min (info.size, 5);
        stackedChordIntervals (scale, type, degree, count, intervals);
    }

    // A chord with no notes left is reduced to its root.
    if (count <= 0)
    {
        intervals[0] = 0;
        count = 1;
    }
    // Subtracting the first interval puts the first note exactly on the chord root.
    for (int i = 0; i < count; ++i)
        notes[i] = static_cast<float> (intervals[i] - intervals[0]) + chordRoot;
    return count;
}

void setChordExtension (Chord& chord, int& usedPitchClassMask, int slot, float value) noexcept
{
    if (slot < 0 || slot > 2)
        return;
    chord.extensions[slot] = value;
    // Marking the pitch class keeps later slots from choosing the same note name.
    usedPitchClassMask |= bit (pitchClass (value));
}

// Needs the chord's notes, intervals, quality and rootOffset to be final, since the three
// extensions are chosen around them. Each slot takes the first acceptable candidate, or a chord
// note an octave up when none is.
void fillChordExtensions (Chord& chord, ScaleType type, float root, float referencePitch) noexcept
{
    const int count = std::clamp (chord.count, 0, 5);
    int chordMask = 0;
    for (int i = 0; i < count; ++i)
        chordMask |= bit (pitchClass (chord.notes[i]));

    // A suspended chord keeps its colour notes off both thirds.
    int susMask = 0;
    if (! chord.fixedShape && chord.quality == toInt (ChordQuality::other) && count >= 3 && chord.intervals[2] == 7
        && (chord.intervals[1] == 2 || chord.intervals[1] == 5) && hasOnlyPlainTriads (type))
        susMask = bit (pitchClass (chord.rootOffset + 3.0f)) | bit (pitchClass (chord.rootOffset + 4.0f));

    int used = 0;
    auto acceptable = [&] (float value)
    {
        // Refuses chord tones, notes a semitone above a chord tone and notes already used. Over 0,
        // 4, 7 this rejects 5 and 8 but allows 2, 6, 9 and 11.
        const int p = pitchClass (value);
        const int below = floorMod (p - 1, 12);
        return (chordMask & bit (p)) == 0 && (chordMask & bit (below)) == 0 && (used & bit (p)) == 0
               && (susMask & bit (p)) == 0;
    };
    auto octaveAbove = [&] (int slot) { return 12.0f + chord.notes[slot % std::max (count, 1)]; };

    if (! isValidScale (type))
    {
        // Without a scale, fixed offsets stand in. Minor and diminished chords, and those with an
        // interval of 5, begin the second slot at 17; the others begin at 18, because 17 lies a
        // semitone above a major third.
        bool minorish =
            chord.quality == toInt (ChordQuality::minor) || chord.quality == toInt (ChordQuality::diminished);
        for (int i = 0; i < count; ++i)
            minorish = minorish || chord.intervals[i] == 5;
        const float first[3] = { 14.0f, minorish ? 17.0f : 18.0f, 21.0f };
        static constexpr float fallback[6] = { 14.0f, 17.0f, 21.0f, 18.0f, 23.0f, 22.0f };

        for (int slot = 0; slot < 3; ++slot)
        {
            float value = first[slot] + chord.rootOffset;
            bool found = acceptable (value);
            for (int f = 0; f < 6 && ! found; ++f)
            {
                value = fallback[f] + chord.rootOffset;
                found = acceptable (value);
            }
            setChordExtension (chord, used, slot, found ? value : octaveAbove (slot));
        }
        return;
    }

    const IntervalSet scale = scaleIntervals (type);
    const IntervalSet parent = scaleIntervals (parentScaleType (type));
    // The chord root is made relative to the scale root here; base below turns the result back
    // into an offset from referencePitch.
    const int degree = nearestScaleDegree (scale, referencePitch + chord.rootOffset - root);
    const int note = scaleNoteAt (scale, degree);
    const int parentDegree = nearestScaleDegree (parent, static_cast<float> (note));
    const float base = root + static_cast<float> (note) - referencePitch;
    const int parentRoot = scaleNoteAt (parent, parentDegree);

    for (int slot = 0; slot < 3; ++slot)
    {
        bool found = false;
        float value = 0.0f;
        // k = 0, +1, -1, +2, -2, ... +6, -6, never reaching past the next slot's degree.
        for (int m = 0; m <= 12 && ! found; ++m)
        {
            const int k = (m == 0) ? 0 : ((m % 2 == 1) ? (m + 1) / 2 : -(m / 2));
            // This is the degree above the root within the octave. 7 would be the root again, so
            // slot 2, which starts at 5, can go up by one degree only.
            if (2 * slot + 1 + k >= 7)
                continue;
            // The slots start 8, 10 and 12 degrees above the root. For a C major triad in major,
            // slot 0 takes 14. Slot 1 rejects 17, 19 and 16 and takes 21. Slot 2 finds 21 used and
            // takes 23.
            value = static_cast<float> (scaleNoteAt (parent, parentDegree + 8 + 2 * slot + k) - parentRoot) + base;
            found = acceptable (value);
        }
        setChordExtension (chord, used, slot, found ? value : octaveAbove (slot));
    }
}

// Returns an offset from baseDegree, not a degree. If the wanted offset already gives a plain
// triad it is returned at once, without looking at the exclusions.
int findTriadDegree (IntervalSet scale, ScaleType type, int baseDegree, int wantedOffset, int excludedOffsetA,
                     int excludedOffsetB) noexcept
{
    const int n = scale.count;
    if (scale.intervals == nullptr || n <= 0)
        return wantedOffset;
    if (isPlainTriad (scale, type, baseDegree + wantedOffset))
        return wantedOffset;

    const int target = scaleNoteAt (scale, baseDegree + wantedOffset);
    auto excluded = [&] (int candidate)
    {
        const int c = floorMod (candidate, n);
        return (excludedOffsetA != noExcludedOffset && c == floorMod (excludedOffsetA, n))
               || (excludedOffsetB != noExcludedOffset && c == floorMod (excludedOffsetB, n));
    };

    // The first pass respects the exclusions. The second ignores them, so that an excluded triad
    // is still preferred to one that is not plain.
    for (int pass = 0; pass < 2; ++pass)
        for (int j = 1; j < n; ++j)
        {
            int below = wantedOffset - j, above = wantedOffset + j;
            const int distanceBelow = std::abs (scaleNoteAt (scale, baseDegree + below) - target);
            const int distanceAbove = std::abs (scaleNoteAt (scale, baseDegree + above) - target);
            // At each step the candidate closer in semitones goes first, and the lower one on a
            // tie. In major with base 0 and offset 6, 7 is closer but falls on the base degree, so
            // 5, a minor triad, is returned.
            const int order[2] = { distanceAbove < distanceBelow ? above : below,
                                   distanceAbove < distanceBelow ? below : above };
            for (int candidate : order)
            {
                if (floorMod (candidate, n) == 0)
                    continue; // the root must not land on the base degree itself
                if (pass == 0 && excluded (candidate))
                    continue;
                if (isPlainTriad (scale, type, baseDegree + candidate))
                    return candidate;
            }
        }
    return wantedOffset;
}

// Moves a chord whose notes are relative to `from` so that they become relative to `to`. An empty
// chord, an invalid scale or equal pitches return the chord unchanged.
Chord transposeChordInScale (const Chord& chord, ScaleType type, float root, float from, float to, ChordType chordType,
                             bool keepTriadsPlain) noexcept
{
    if (chord.count <= 0 || ! isValidScale (type) || from == to)
        return chord;

    const IntervalSet scale = scaleIntervals (type);
    const int oldCount = std::min<int> (chord.count, 5);
    // V and W are the degrees of the two reference pitches, E that of the chord's absolute root u.
    const int V = nearestScaleDegree (scale, from - root);
    const int W = nearestScaleDegree (scale, to - root);
    const float u = from + chord.rootOffset;
    const int E = nearestScaleDegree (scale, u - root);

    // A root between scale notes cannot be rebuilt from the scale: shift it whole.
    if (! (std::abs (static_cast<float> (scaleNoteAt (scale, E)) + root - u) <= 0.001f))
    {
        // The stored notes change by the scale distance minus the reference's own movement. In
        // major with root 0, going from 0 to 2 moves the scale by 2 and the reference by 2, so the
        // stored offsets stay the same.
        const float shift = static_cast<float> (scaleNoteAt (scale, W) - scaleNoteAt (scale, V)) + from - to;
        Chord shifted = chord;
        for (int i = 0; i < oldCount; ++i)
            shifted.notes[i] += shift;
        for (float& extension : shifted.extensions)
            extension += shift;
        shifted.rootOffset += shift;
        shifted.rootPitchClass = pitchClass (shifted.rootOffset);
        return shifted;
    }

    // The root moves by as many degrees as the reference: with V = 0 and W = 1, a chord on degree
    // 3 goes to degree 4.
    int I = E + (W - V);
    const bool triad = chord.quality == toInt (ChordQuality::major) || chord.quality == toInt (ChordQuality::minor);
    // A major or minor chord away from its reference degree may land on a diminished one. In C
    // major with W = 1 and E - V = 5 the target would be B, so findTriadDegree returns 6 and the
    // root becomes C.
    if (keepTriadsPlain && ! chord.fixedShape && triad && floorMod (E - V, scale.count) != 0)
        I = W + findTriadDegree (scale, type, W, E - V, noExcludedOffset, noExcludedOffset);
    const float p = static_cast<float> (scaleNoteAt (scale, I) - scaleNoteAt (scale, E)) + u;

    int intervals[5] {};
    int k = 0;
    if (! chord.fixedShape)
    {
        k = oldCount;
        const bool suspended = chord.quality == toInt (ChordQuality::other) && k >= 3 && chord.intervals[2] == 7
                               && (chord.intervals[1] == 2 || chord.intervals[1] == 5);
        // A suspended chord stays suspended where the scale allows it, otherwise it becomes
        // stacked thirds.
        if (! (suspended
               && suspendedChordOnDegree (scale, type, I, chord.intervals[1] == 2 ? sus2Kind : sus4Kind, k, intervals)))
            stackedChordIntervals (scale, type, I, k, intervals);
    }
    else
    {
        int shape = -1;
        // A fixed chordType from the caller decides; only without one is the shape worked out from
        // the chord's intervals.
        if (chordSize (chordType).fixedShape)
            shape = toInt (chordType);
        else
        {
            static constexpr ChordType byIntervals[] = { ChordType::fifth,      ChordType::octave,
                                                         ChordType::power,      ChordType::sus2,
                                                         ChordType::sus4,       ChordType::sevenSus4,
                                                         ChordType::minorThird, ChordType::majorThird,
                                                         ChordType::fourth,     ChordType::tritone };
            for (ChordType t : byIntervals)
            {
                const IntervalSet own = chordIntervals (t);
                if (sameIntervals (chord.intervals, oldCount, own.intervals, own.count))
                {
                    shape = toInt (t);
                    break;
                }
            }
            // A sevenSus4 that already fell back to this alternative must be recognised too, so
            // that it can regain its own shape on another degree.
            static constexpr std::int32_t sevenSus4Moved[] = { 0, 2, 7, 10 };
            if (shape < 0 && sameIntervals (chord.intervals, oldCount, sevenSus4Moved, 4))
                shape = toInt (ChordType::sevenSus4);
            if (shape < 0)
            {
                // Recognise a shape by what it became on the chord's own degree.
                static constexpr ChordType byResult[] = { ChordType::sus2,       ChordType::sus4,
                                                          ChordType::sevenSus4,  ChordType::fifth,
                                                          ChordType::power,      ChordType::octave,
                                                          ChordType::minorThird, ChordType::majorThird,
                                                          ChordType::fourth,     ChordType::tritone };
                for (ChordType t : byResult)
                {
                    int result[5] {};
                    int resultCount = 0;
                    chordShapeOnDegree (scale, type, E, t, result, resultCount);
                    // Runs downwards because result[0] is the value subtracted; clearing it first
                    // would leave the other intervals unshifted.
                    for (int i = resultCount - 1; i >= 0; --i)
                        result[i] -= result[0];
                    // Different types can bend to the same intervals, so the order of byResult
                    // decides which one is taken.
                    if (sameIntervals (chord.intervals, oldCount, result, resultCount))
                    {
                        shape = toInt (t);
                        break;
                    }
                }
            }
        }
        if (shape >= 0)
            chordShapeOnDegree (scale, type, I, static_cast<ChordType> (shape), intervals, k);
        else
        {
            // An unrecognised shape keeps its intervals as they are, even if they leave the scale.
            k = oldCount;
            std::copy (chord.intervals, chord.intervals + k, intervals);
        }
    }
    if (k <= 0)
    {
        intervals[0] = 0;
        k = 1;
    }

    Chord moved = makeChord (p - to, intervals, k, chord.fixedShape);
    moved.rootOffset = p - to;

    // Each note keeps its octave placement relative to the root.
    bool matched = k == oldCount;
    float placed[5] {};
    for (int i = 0; i < k && matched; ++i)
    {
        // Finds the interval this note belongs to and carries its octave over. With intervals 0,
        // 4, 7 a note 8 below the root is the third an octave down; if the third becomes 3, the
        // note lands 9 below the new root.
        const float aboveRoot = chord.notes[i] - chord.rootOffset;
        int j = 0;
        while (j < oldCount && pitchClass (aboveRoot - static_cast<float> (chord.intervals[j])) != 0)
            ++j;
        if (j == oldCount)
            matched = false;
        else
            placed[i] =
                12.0f * static_cast<float> (roundToInt ((aboveRoot - static_cast<float> (chord.intervals[j])) / 12.0f))
                + static_cast<float> (moved.intervals[j]) + moved.rootOffset;
    }
    // One unmatched note or a changed note count drops the old voicing for the whole chord, which
    // is then built upwards from the root.
    for (int i = 0; i < k; ++i)
        moved.notes[i] = matched ? placed[i] : static_cast<float> (moved.intervals[i]) + moved.rootOffset;
    std::sort (moved.notes, moved.notes + k);

    // Comes last because the extensions depend on the finished notes and root, now measured from
    // `to`.
    fillChordExtensions (moved, type, root, to);
    return moved;
}

float chordNoteForGrain (const Chord& chord, float basePitch, float pitchOffset, ScaleType type, float amount,
                         float root, bool snapToChordTones, ChordType chordType, bool keepTriadsPlain,
                         const tuning::TuningBlock* tuningBlock, bool useTargetPitch, Chord* chordOut) noexcept
{
    // The caller's chord is left alone; a transposed version reaches the caller only through
    // chordOut.
    Chord copy = chord;
    float target = basePitch + pitchOffset;
    if (pitchOffset != 0.0f && amount > 0.0f && isValidScale (type))
    {
        // The target is quantized first, so that the chord moves to the same pitch the note is
        // built on. A zero offset or amount skips both.
        target = quantizePitch (basePitch + pitchOffset, type, amount, root);
        copy = transposeChordInScale (chord, type, root, basePitch, target, chordType, keepTriadsPlain);
    }

    // With useTargetPitch the chord root is left out, and the chord-tone snap below is skipped as
    // well.
    float pitch = useTargetPitch ? target : target + copy.rootOffset;
    if (snapToChordTones && ! useTargetPitch)
        pitch = snapToPitchClassSet (pitch, chordPitchClasses (copy), target);
    else
        pitch = quantizePitch (pitch, type, amount, root);

    // Non-finite pitches skip tuning, which needs a whole semitone to look up.
    if (tuningBlock != nullptr && std::isfinite (pitch))
    {
        const int tuningRoot = roundToInt (root);
        // Chord tones are tuned against the chord's root, other notes by their own semitone with
        // the fraction added back.
        if (snapToChordTones)
            pitch = tuning::retunePitch (*tuningBlock, pitch, static_cast<float> (copy.rootPitchClass) + target,
                                         tuningRoot);
        else
        {
            const int n = roundToInt (pitch);
            pitch = tuning::tunedPitch (*tuningBlock, n, tuningRoot) + (pitch - static_cast<float> (n));
        }
    }

    if (chordOut != nullptr)
        *chordOut = copy;
    return pitch;
}
} // namespace granular::harmony
