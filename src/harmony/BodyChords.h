#pragma once

#include "harmony/Scales.h"

// String pitch sets for the body resonator's sympathetic strings, built from
// a chord, a chord type or a scale. Semitones relative to the note the body
// follows. Pure and allocation-free; called once per block.
namespace granular::harmony
{
bool bodyChordSet (ScaleType scale, ChordType chordType, float (&strings)[8]) noexcept;
bool uniqueSortedIntervals (const int* intervals, int count, float (&strings)[8]) noexcept;
// n is 4 or 2; out must hold n values.
bool pickIntervals (const int* intervals, int count, int n, float* strings) noexcept;
bool chordTypeIntervals (ScaleType scale, ChordType chordType, int n, float* strings) noexcept;
int scaleChordIntervals (ScaleType scale, ChordType chordType, int (&intervals)[5]) noexcept;
int scaleChordIntervalsFromRoot (ScaleType scale, float pitch, ChordType chordType, int (&intervals)[5],
                                 float& rootOffset) noexcept;
} // namespace granular::harmony
