/*
 * Turns a chord type, a scale or a given interval list into pitches for eight, four or two
 * strings. buildIntervalList makes a list without duplicates, strippedIntervals sorts it and
 * removes root and octave, and uniqueSortedIntervals and pickIntervals choose a layout by how many
 * intervals remain. The two scaleChordIntervals functions go another way and round the notes of
 * scaleChord to whole semitones.
 */
#include "harmony/BodyChords.h"

#include "harmony/ScaleChords.h"

#include <algorithm>
#include <cmath>

namespace granular::harmony
{
namespace
{
struct IntervalList
{
    int values[12] {};
    int count = 0;

    // A repeated value is ignored, and so is a thirteenth distinct one.
    void add (int v) noexcept
    {
        for (int i = 0; i < count; ++i)
            if (values[i] == v)
                return;
        if (count < 12)
            values[count++] = v;
    }
};

// The chord type's intervals, bent into the scale around the root when the
// scale counts; the scale's own seventh chord on the root when the type has
// none. False when there is neither.
bool buildIntervalList (ScaleType scale, ChordType chordType, IntervalList& list) noexcept
{
    const bool counting = isValidScale (scale);
    const IntervalSet own = chordIntervals (chordType);
    static constexpr std::int32_t seventh[4] = { 0, 4, 7, 11 };
    IntervalSet source = own;
    if (own.count <= 0)
    {
        if (! counting)
            return false;
        source = { seventh, 4 };
    }
    for (int i = 0; i < source.count; ++i)
    {
        const int interval = source.intervals[i];
        // Snapping can land two intervals on one degree; add then keeps one, so the list may be
        // shorter than the source.
        list.add (counting ? roundToInt (snapToScaleDegree (static_cast<float> (interval), 0.0f, scale)) : interval);
    }
    return true;
}

// Distinct values (at most 12), ascending, without the root and its octave.
int strippedIntervals (const int* intervals, int count, int (&kept)[12]) noexcept
{
    // The callers take the first entry as the lowest interval and the last as the highest, hence
    // the sort. 0, 14, 7, 12, 4 becomes 4, 7, 14.
    IntervalList distinct;
    for (int i = 0; i < count; ++i)
        distinct.add (intervals[i]);
    std::sort (distinct.values, distinct.values + distinct.count);
    int k = 0;
    for (int i = 0; i < distinct.count; ++i)
        if (distinct.values[i] > 0 && distinct.values[i] != 12)
            kept[k++] = distinct.values[i];
    return k;
}

float f (int v) noexcept { return static_cast<float> (v); }
} // namespace

bool uniqueSortedIntervals (const int* intervals, int count, float (&strings)[8]) noexcept
{
    // On false, strings keeps its old values.
    if (intervals == nullptr || count <= 0)
        return false;
    int v[12] {};
    const int k = strippedIntervals (intervals, count, v);
    if (k == 0)
    {
        const float fixed[8] = { -12.0f, 0.0f, 0.01f, 0.02f, 0.03f, 11.98f, 11.99f, 12.0f };
        std::copy (fixed, fixed + 8, strings);
    }
    else if (k == 1)
    {
        const float a = f (v[0]);
        // For a fifth, a 7: -12, 0, 6.98, 6.99, 7, 12, 18.99, 19.
        const float set[8] = { -12.0f, 0.0f, a - 0.02f, a - 0.01f, a, 12.0f, a + 11.99f, a + 12.0f };
        std::copy (set, set + 8, strings);
    }
    else
    {
        // Intervals between the second and the last are left out; with only two, the octave stands
        // in for the highest. 4, 7, 11 gives -12, 0, 3.99, 4, 7, 10.99, 11, 19.
        const int a = v[0], b = v[1], c = k >= 3 ? v[k - 1] : 12;
        strings[0] = -12.0f;
        strings[1] = 0.0f;
        strings[2] = a == 3 ? f (a) : f (a) - 0.01f;
        strings[3] = a == 3 ? f (a) + 0.01f : f (a);
        strings[4] = f (b);
        strings[5] = f (c) - 0.01f;
        strings[6] = f (c);
        // An a of 5 has its own octave added, 17, in place of b's.
        strings[7] = f (a == 5 ? a : b) + 12.0f;
    }
    return true;
}

bool pickIntervals (const int* intervals, int count, int n, float* strings) noexcept
{
    if (intervals == nullptr || strings == nullptr || count <= 0)
        return false;
    int v[12] {};
    const int k = strippedIntervals (intervals, count, v);
    // Any n above 2 writes four values, so strings needs room for four even at n 3.
    if (n <= 2)
    {
        strings[0] = 0.0f;
        strings[1] = k == 0 ? -12.0f : f (v[0]);
    }
    else if (k == 0)
    {
        const float set[4] = { -12.0f, 0.0f, 0.01f, 12.0f };
        std::copy (set, set + 4, strings);
    }
    else if (k == 1)
    {
        const float set[4] = { -12.0f, f (v[0]), 12.0f, f (v[0]) + 12.0f };
        std::copy (set, set + 4, strings);
    }
    else
    {
        const float set[4] = { -12.0f, f (v[0]), f (v[1]), f (k >= 3 ? v[k - 1] : 12) };
        std::copy (set, set + 4, strings);
    }
    return true;
}

bool bodyChordSet (ScaleType scale, ChordType chordType, float (&strings)[8]) noexcept
{
    IntervalList list;
    if (! buildIntervalList (scale, chordType, list))
        return false;
    return uniqueSortedIntervals (list.values, list.count, strings);
}

bool chordTypeIntervals (ScaleType scale, ChordType chordType, int n, float* strings) noexcept
{
    IntervalList list;
    if (! buildIntervalList (scale, chordType, list))
        return false;
    return pickIntervals (list.values, list.count, n, strings);
}

int scaleChordIntervals (ScaleType scale, ChordType chordType, int (&intervals)[5]) noexcept
{
    float notes[5] {};
    const int count = scaleChord (scale, 0.0f, 0.0f, chordType, notes, false);
    for (int i = 0; i < count; ++i)
        intervals[i] = roundToInt (notes[i]);
    return count;
}

int scaleChordIntervalsFromRoot (ScaleType scale, float pitch, ChordType chordType, int (&intervals)[5],
                                 float& rootOffset) noexcept
{
    rootOffset = 0.0f;
    const int t = toInt (chordType);
    // Types outside this range give 0 and leave intervals as they were.
    if (t < toInt (ChordType::dominant7) || t > toInt (ChordType::major7Sharp5))
        return 0;
    float notes[5] {};
    const int count = scaleChord (scale, 0.0f, pitch, chordType, notes, false);
    // Measured from the chord's first note, so the first interval is 0.
    for (int i = 0; i < count; ++i)
        intervals[i] = roundToInt (notes[i] - notes[0]);
    if (count > 0)
    {
        const float r = static_cast<float> (roundToInt (notes[0]));
        // Folds the root into -6 to 5: r 7 gives -5, r 5 stays 5, r 6 gives -6. The test below
        // catches a 6 left by rounding.
        float offset = r - 12.0f * std::floor (r / 12.0f + 0.5f);
        if (offset >= 5.9999f)
            offset -= 12.0f;
        rootOffset = offset;
    }
    return count;
}
} // namespace granular::harmony
