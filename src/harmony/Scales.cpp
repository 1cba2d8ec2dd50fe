/*
 * Turns constant scale and chord tables into pitch arithmetic in semitones: degrees to notes,
 * pitches to the nearest allowed note, and intervals to a filled-in chord. The table lookups hand
 * out interval sets or counts, which the degree functions index with floored division so that
 * negative degrees and pitches run on evenly below zero. Snapping works relative to the scale
 * root: quantizePitch and snapToPitchClassSet subtract it first and add it back, while
 * quantizeToScale and snapToScaleDegree expect it already removed. Nothing here keeps state
 * between calls, so they need no particular order.
 */
#include "harmony/Scales.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace granular::harmony
{
namespace
{
// A scale as ascending semitone offsets that start at 0. Only the first count entries are
// meaningful; the rest are zero-filled and would read as extra roots.
struct ScaleRow
{
    std::int32_t intervals[12];
    std::int32_t count;
    // The same offsets reordered so that a prefix of any length is usable on its own. focusNotes
    // relies on this order, so sorting it would change which notes survive.
    std::int32_t focus[12];
    std::int32_t focusCount;
};

// One row per scale type, in parameter order. Period is always 12.
constexpr ScaleRow scaleTable[numScaleTypes] = {
    //  intervals                                   notes   focus order                   count
    { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 12, {}, 0 }, //  0 Chromatic
    { { 0, 2, 4, 5, 7, 9, 11 }, 7, { 0, 7, 4, 9, 2, 5, 11 }, 7 }, //  1 Major
    { { 0, 2, 3, 5, 7, 8, 10 }, 7, { 0, 7, 3, 5, 10, 2, 8 }, 7 }, //  2 Natural Minor
    { { 0, 2, 4, 7, 9 }, 5, { 0, 7, 4, 9, 2 }, 5 }, //  3 Major Pentatonic
    { { 0, 3, 5, 7, 10 }, 5, { 0, 7, 3, 5, 10 }, 5 }, //  4 Minor Pentatonic
    { { 0, 2, 3, 5, 7, 9, 10 }, 7, { 0, 7, 3, 10, 5, 2, 9 }, 7 }, //  5 Dorian
    { { 0, 2, 3, 7, 8 }, 5, { 0, 7, 3, 8, 2 }, 5 }, //  6 Akebono
    { { 0, 2, 4, 6, 7, 9, 11 }, 7, { 0, 7, 4, 11, 2, 9, 6 }, 7 }, //  7 Lydian
    { { 0, 2, 4, 6, 8, 10 }, 6, { 0, 4, 8, 2, 6, 10 }, 6 }, //  8 Whole Tone
    { { 0, 1, 4, 5, 7, 8, 10 }, 7, { 0, 7, 4, 1, 10, 5, 8 }, 7 }, //  9 Hijaz
    { { 0, 1, 4, 5, 7, 8, 11 }, 7, { 0, 7, 4, 1, 11, 5, 8 }, 7 }, // 10 Byzantine
    { { 0, 2, 3, 5, 7, 8, 11 }, 7, { 0, 7, 3, 11, 5, 2, 8 }, 7 }, // 11 Harm Minor
    { { 0, 2, 4, 5, 7, 9, 10 }, 7, { 0, 7, 4, 10, 2, 9, 5 }, 7 }, // 12 Mixolydian
    { { 0, 2, 4, 6, 7, 9, 10 }, 7, { 0, 7, 4, 10, 2, 9, 6 }, 7 }, // 13 Lydian Dom
    { { 0, 4, 5, 7, 11 }, 5, { 0, 7, 4, 11, 5 }, 5 }, // 14 Ryukyu
    { { 0, 2, 5, 7, 9 }, 5, { 0, 7, 2, 9, 5 }, 5 }, // 15 Yo
};

// A chord shape in semitones above its root, where ninths go past the octave (14). size matches
// count except for Off, which has no intervals but still reports three notes.
struct ChordRow
{
    std::int32_t intervals[5];
    std::int32_t count;
    int size;
    bool fixedShape;
    bool minorFamily;
};

// One row per chord type, in engine order.
constexpr ChordRow chordTable[numChordTypes] = {
    //  intervals               count  size  fixedShape  minorFamily
    { {}, 0, 3, false, false }, //  0 Off
    { { 0, 7 }, 2, 2, true, false }, //  1 Fifth
    { { 0, 12 }, 2, 2, true, false }, //  2 Octave
    { { 0, 7, 12 }, 3, 3, true, false }, //  3 Power
    { { 0, 3, 7 }, 3, 3, false, true }, //  4 Minor
    { { 0, 4, 7 }, 3, 3, false, false }, //  5 Major
    { { 0, 3, 7, 10 }, 4, 4, false, true }, //  6 Minor 7
    { { 0, 4, 7, 11 }, 4, 4, false, false }, //  7 Major 7
    { { 0, 2, 7 }, 3, 3, true, false }, //  8 Sus2
    { { 0, 5, 7 }, 3, 3, true, false }, //  9 Sus4
    { { 0, 5, 7, 10 }, 4, 4, true, false }, // 10 7sus4
    { { 0, 3, 7, 10, 14 }, 5, 5, false, true }, // 11 Minor 9
    { { 0, 4, 7, 11, 14 }, 5, 5, false, false }, // 12 Major 9
    { { 0, 4, 7, 10 }, 4, 4, false, false }, // 13 Dominant 7
    { { 0, 3, 6, 9 }, 4, 4, false, true }, // 14 Diminished 7
    { { 0, 3, 6, 10 }, 4, 4, false, true }, // 15 Half-dim 7
    { { 0, 3, 7, 11 }, 4, 4, false, true }, // 16 Minor-Major 7
    { { 0, 4, 8 }, 3, 3, false, false }, // 17 Augmented
    { { 0, 4, 8, 11 }, 4, 4, false, false }, // 18 Major 7#5
    { { 0, 3 }, 2, 2, true, false }, // 19 Minor 3rd
    { { 0, 4 }, 2, 2, true, false }, // 20 Major 3rd
    { { 0, 5 }, 2, 2, true, false }, // 21 Fourth
    { { 0, 6 }, 2, 2, true, false }, // 22 Tritone
};

// Indexed by the focus setting: a higher setting keeps fewer notes. Five-note scales yield five
// notes at both 0 and 1, because focusNotes also caps by the row.
constexpr int focusCounts[5] = { 7, 5, 3, 2, 1 };

// Octave numbers are held inside this range so that every degree index and
// candidate pitch derived from them stays far from int overflow.
constexpr float octaveLimit = 16777216.0f;

// Out-of-range types fall back to row 0, Chromatic, so the index always stays inside the table.
const ScaleRow& scaleRow (ScaleType type) noexcept
{
    const int t = toInt (type);
    return scaleTable[(t >= 1 && t < numScaleTypes) ? t : 0];
}

// Keeps first-seen order and ignores duplicates, so the set never exceeds twelve members.
void addPitchClass (PitchClassSet& set, int pc) noexcept
{
    for (int i = 0; i < set.count; ++i)
        if (set.members[i] == pc)
            return;
    if (set.count < 12)
        set.members[set.count++] = pc;
}
} // namespace

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and infinity become 0, and the
// clamp comes before the cast because converting an out-of-range float to int is undefined.
int roundToInt (float value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    constexpr float limit = 1073741824.0f; // 2^30
    return static_cast<int> (std::round (std::clamp (value, -limit, limit)));
}

// Floors rather than truncates, so pitch -1 lies in octave -1, not 0.
int floorOctave (float value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    return static_cast<int> (std::clamp (std::floor (value / 12.0f), -octaveLimit, octaveLimit));
}

int floorDiv (int value, int divisor) noexcept
{
    if (divisor == 0)
        return 0;
    // Widened because INT_MIN / -1 does not fit in int; the clamp below then returns INT_MAX.
    const long long v = value, d = divisor;
    long long q = v / d;
    // C++ division truncates toward zero, so an inexact quotient with differing signs is one too
    // high. For -1 / 7, q starts at 0 and becomes -1.
    if ((v % d != 0) && ((v < 0) != (d < 0)))
        --q;
    return static_cast<int> (
        std::clamp<long long> (q, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The result takes the divisor's sign, so with a positive divisor it is a valid array index: -1
// mod 7 gives 6.
int floorMod (int value, int divisor) noexcept
{
    if (divisor == 0)
        return 0;
    const long long d = divisor;
    long long r = static_cast<long long> (value) % d;
    if (r != 0 && ((r < 0) != (d < 0)))
        r += d;
    return static_cast<int> (r);
}

// The returned set points into the static table, so it stays valid for the whole run and must not
// be freed.
IntervalSet scaleIntervals (ScaleType type) noexcept
{
    const auto& row = scaleRow (type);
    return { row.intervals, row.count };
}

IntervalSet chordIntervals (ChordType type) noexcept
{
    const int t = toInt (type);
    if (t < 1 || t >= numChordTypes)
        return {};
    return { chordTable[t].intervals, chordTable[t].count };
}

ChordSizeInfo chordSize (ChordType type) noexcept
{
    const int t = toInt (type);
    if (t < 1 || t >= numChordTypes)
        return { 3, false, false };
    const auto& row = chordTable[t];
    return { row.size, row.fixedShape, row.minorFamily };
}

// Chromatic (0) counts as not valid here, although scaleRow still has a row for it.
bool isValidScale (ScaleType type) noexcept
{
    const int t = toInt (type);
    return t >= 1 && t < numScaleTypes;
}

// Maps five-note scales to a seven-note scale that contains all their notes. Other types, six-note
// Whole Tone included, are their own parent.
ScaleType parentScaleType (ScaleType type) noexcept
{
    switch (type)
    {
        case ScaleType::majorPentatonic:
        case ScaleType::ryukyu:
        case ScaleType::yo: return ScaleType::major;
        case ScaleType::minorPentatonic:
        case ScaleType::akebono: return ScaleType::naturalMinor;
        default: return type;
    }
}

int pitchClass (float pitch) noexcept { return floorMod (roundToInt (pitch), 12); }

// Degrees count from 0 and may be negative or exceed one octave. In Major, degree 9 is octave 1,
// index 2, giving 4 + 12 = 16; degree -1 is index 6 an octave down, giving 11 - 12 = -1.
int scaleNoteAt (IntervalSet scale, int degree) noexcept
{
    if (scale.intervals == nullptr || scale.count <= 0)
        return 0;
    const int octave = floorDiv (degree, scale.count);
    const int index = floorMod (degree, scale.count);
    const long long note = static_cast<long long> (scale.intervals[index]) + 12LL * octave;
    return static_cast<int> (
        std::clamp<long long> (note, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int nearestScaleDegree (IntervalSet scale, float pitch) noexcept
{
    if (scale.intervals == nullptr || scale.count <= 0 || ! std::isfinite (pitch))
        return 0;
    const int n = scale.count;
    const int o = floorOctave (pitch);
    // Searches the pitch's octave and both neighbours, since the closest note can lie across the
    // boundary: in Major Pentatonic, 11.8 is nearest to 12, which is degree 5.
    const int first = n * (o - 1);
    const int last = n * (o + 2) - 1;
    int best = first;
    float bestDistance = std::numeric_limits<float>::max();
    for (int i = first; i <= last; ++i)
    {
        const float distance = std::abs (static_cast<float> (scaleNoteAt (scale, i)) - pitch);
        // The margin keeps near-ties on the lower degree despite float noise. Pitch 1 in Major is
        // equally far from 0 and 2, and stays on degree 0.
        if (distance < bestDistance - 0.0001f)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

float quantizeToScale (float pitch, ScaleType type) noexcept
{
    if (! std::isfinite (pitch))
        return pitch;
    const auto& row = scaleRow (type);
    const int o = floorOctave (pitch);
    float best = pitch;
    float bestDistance = 1.0e9f;
    for (int k = o - 1; k <= o + 1; ++k)
        for (int i = 0; i < row.count; ++i)
        {
            const float candidate = static_cast<float> (12 * k + row.intervals[i]);
            const float distance = std::abs (candidate - pitch);
            // Candidates rise in pitch, so the strict comparison gives ties to the lower note: 6
            // in Major becomes 5.
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = candidate;
            }
        }
    return best;
}

// Quantizes like quantizeToScale, but settles exact ties by how many scale steps the pitch lies
// from the reference. In Major, pitch 6 ties between 5 and 7: from reference 0 it is four steps up
// and gives 7, from reference 2 it is two steps up and gives 5.
float snapToScaleDegree (float pitch, float referencePitch, ScaleType type) noexcept
{
    const float q = quantizeToScale (pitch, type);
    const auto& row = scaleRow (type);
    if (! std::isfinite (pitch))
        return q;
    const float d = std::abs (q - pitch);
    // The step count below assumes seven notes per octave, so other scales keep the plain result,
    // as do pitches already on a note.
    if (d == 0.0f || row.count != 7)
        return q;

    // The other scale note exactly as far away, if any.
    const int o = floorOctave (pitch);
    bool found = false;
    float other = q;
    for (int k = o - 1; k <= o + 1 && ! found; ++k)
        for (int i = 0; i < row.count; ++i)
        {
            const float candidate = static_cast<float> (12 * k + row.intervals[i]);
            if (candidate != q && std::abs (candidate - pitch) == d)
            {
                other = candidate;
                found = true;
                break;
            }
        }
    if (! found || ! std::isfinite (referencePitch))
        return q;

    const int reference = roundToInt (referencePitch);
    // Steps can only be counted from a scale note, so a reference off the semitone grid or outside
    // the scale leaves the lower candidate in place.
    if (std::abs (referencePitch - static_cast<float> (reference)) > 0.001f)
        return q;
    const int referenceClass = floorMod (reference, 12);
    int position = -1;
    for (int i = 0; i < 7; ++i)
        if (row.intervals[i] == referenceClass)
            position = i;
    if (position < 0)
        return q;

    // Seven scale steps per twelve semitones.
    const int steps = roundToInt ((pitch - referencePitch) * 0.5833334f);
    // floorMod wraps downward motion too: position 0 with -1 step reads index 6.
    const int wanted = row.intervals[floorMod (position + steps, 7)];
    if (pitchClass (q) == wanted)
        return q;
    if (pitchClass (other) == wanted)
        return other;
    return q;
}

float snapToPitchClassSet (float pitch, const PitchClassSet& set, float root) noexcept
{
    const int count = std::clamp (set.count, 0, 12);
    if (count == 0 || ! std::isfinite (pitch) || ! std::isfinite (root))
        return pitch;
    const float d = pitch - root;
    const int o = floorOctave (d);
    float best = d;
    float bestDistance = 1.0e9f;
    // The octave below matters because a set need not contain 0: with members 7 and 11, a pitch on
    // the root snaps to -1.
    for (int k = o - 1; k <= o + 1; ++k)
        for (int i = 0; i < count; ++i)
        {
            const float candidate = static_cast<float> (12 * k + set.members[i]);
            const float distance = std::abs (candidate - d);
            // Ties go to the member listed first, not the lower one. With members 0, 7, 4, an
            // offset of 5.5 snaps to 7.
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = candidate;
            }
        }
    return best + root;
}

float quantizePitch (float pitch, ScaleType type, float amount, float root) noexcept
{
    // Written as a negation so that a NaN amount also returns the pitch unchanged.
    if (! (amount >= 0.0f))
        return pitch;
    const float a = std::min (amount, 1.0f);
    if (a == 0.0f)
        return pitch;
    const float q = quantizeToScale (pitch - root, type) + root;
    // Moves the pitch by the fraction a toward its target: 63.4 with root 60 in Major targets 64,
    // so an amount of 0.5 gives 63.7.
    return std::fma (a, q - pitch, pitch);
}

// Takes a prefix of the focus order, so focus 2 in Major gives 0, 7, 4. Chromatic gives an empty
// set, which snapToPitchClassSet treats as no snapping.
PitchClassSet focusNotes (ScaleType type, int focus) noexcept
{
    PitchClassSet set;
    if (! isValidScale (type))
        return set;
    const auto& row = scaleRow (type);
    const int count = std::min (focusCounts[std::clamp (focus, 0, 4)], row.focusCount);
    for (int i = 0; i < count; ++i)
        set.members[i] = row.focus[i];
    set.count = count;
    return set;
}

// Octave doublings merge, so a Power chord yields two classes. These are classes of the sounding
// notes, not offsets from the chord root.
PitchClassSet chordPitchClasses (const Chord& chord) noexcept
{
    PitchClassSet set;
    const int count = std::clamp (chord.count, 0, 5);
    for (int i = 0; i < count; ++i)
        addPitchClass (set, pitchClass (chord.notes[i]));
    return set;
}

PitchClassSet slotPitchClasses (const Chord& chord) noexcept
{
    PitchClassSet set;
    for (float extension : chord.extensions)
        addPitchClass (set, pitchClass (extension));
    return set;
}

Chord makeChord (float rootPitch, const int* intervals, int count, bool fixedShape) noexcept
{
    Chord chord;
    const int n = intervals != nullptr ? std::clamp (count, 0, 5) : 0;
    chord.count = n;
    chord.fixedShape = fixedShape;
    for (int i = 0; i < n; ++i)
    {
        // Intervals are rebased on the first one while notes are not: 2, 5, 9 on root 0 stores
        // intervals 0, 3, 7 and notes 2, 5, 9.
        chord.intervals[i] = intervals[i] - intervals[0];
        chord.notes[i] = static_cast<float> (intervals[i]) + rootPitch;
    }

    // Fold the root into -6..+6, with +6 itself going down.
    float rootOffset = rootPitch - 12.0f * std::floor (rootPitch / 12.0f + 0.5f);
    // The floor already sends exactly 6 to -6; this also catches values a hair below, such as
    // 5.99995, so rounding noise cannot flip the sign.
    if (rootOffset >= 5.9999f)
        rootOffset -= 12.0f;
    chord.rootOffset = rootOffset;
    chord.rootPitchClass = pitchClass (rootPitch);

    auto quality = ChordQuality::other;
    // Only the second and third intervals decide, so a Minor 7 counts as minor and a Half-dim 7 as
    // diminished. Two-note and suspended shapes stay other.
    if (n >= 3)
    {
        const int third = chord.intervals[1], fifth = chord.intervals[2];
        if (third == 4 && fifth == 7)
            quality = ChordQuality::major;
        else if (third == 4 && fifth == 8)
            quality = ChordQuality::augmented;
        else if (third == 3 && fifth == 7)
            quality = ChordQuality::minor;
        else if (third == 3 && fifth == 6)
            quality = ChordQuality::diminished;
    }
    chord.quality = toInt (quality);
    return chord;
}

void clearChord (Chord& chord) noexcept { chord = Chord {}; }

// Packs the chord from the low bit up: root class in 4 bits, quality in 3, count in 3, fixedShape
// in 1, then four intervals of 5 bits each. Bit 31 stays clear, so the result is never negative.
std::int32_t packChordSummary (const Chord& chord) noexcept
{
    const int count = std::clamp (chord.count, 0, 7);
    std::uint32_t packed = static_cast<std::uint32_t> (chord.rootPitchClass) & 15u;
    packed |= (static_cast<std::uint32_t> (chord.quality) & 7u) << 4;
    packed |= static_cast<std::uint32_t> (count) << 7;
    packed |= (chord.fixedShape ? 1u : 0u) << 10;
    // The first interval is left out because makeChord always stores it as 0. Each value saturates
    // at 31 so it cannot spill into its neighbour; for 0, 4, 7 the 4 starts at bit 11 and the 7 at
    // bit 16.
    for (int i = 1; i <= 4 && i < std::min (count, 5); ++i)
        packed |= static_cast<std::uint32_t> (std::clamp (chord.intervals[i], 0, 31)) << (11 + 5 * (i - 1));
    return static_cast<std::int32_t> (packed);
}
} // namespace granular::harmony
