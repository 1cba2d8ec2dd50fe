#pragma once

#include "harmony/Scales.h"

namespace granular::tuning
{
struct TuningBlock;
}

// Chords built on scale degrees, their colour notes, moving a chord along its
// scale, and the final pitch of one grain taken from a chord. Pure and
// allocation-free: these run per grain on the audio side.
namespace granular::harmony
{
// Marks an unused excluded offset of findTriadDegree.
constexpr int noExcludedOffset = 32767;

// Suspension kinds of suspendedChordOnDegree.
constexpr int sus2Kind = 1;
constexpr int sus4Kind = 2;

// Stacks every second scale note on a degree (pentatonic scales stack in
// their parent scale). Writes n intervals.
void stackedChordIntervals (IntervalSet scale, ScaleType type, int degree, int n, int* out) noexcept;
bool hasOnlyPlainTriads (ScaleType type) noexcept;
bool suspendedChordOnDegree (IntervalSet scale, ScaleType type, int degree, int kind, int count, int* out) noexcept;
// True when one of the chord type's shapes fitted the scale unchanged; false
// when the intervals had to be snapped into the scale (out still holds them).
bool chordShapeOnDegree (IntervalSet scale, ScaleType type, int degree, ChordType chordType, int (&out)[5],
                         int& count) noexcept;
int scaleChord (ScaleType type, float root, float pitch, ChordType chordType, float (&notes)[5], bool stacked) noexcept;
void fillChordExtensions (Chord& chord, ScaleType type, float root, float referencePitch) noexcept;
void setChordExtension (Chord& chord, int& usedPitchClassMask, int slot, float value) noexcept;
int findTriadDegree (IntervalSet scale, ScaleType type, int baseDegree, int wantedOffset, int excludedOffsetA,
                     int excludedOffsetB) noexcept;
Chord transposeChordInScale (const Chord& chord, ScaleType type, float root, float from, float to, ChordType chordType,
                             bool keepTriadsPlain) noexcept;
float chordNoteForGrain (const Chord& chord, float basePitch, float pitchOffset, ScaleType type, float amount,
                         float root, bool snapToChordTones, ChordType chordType, bool keepTriadsPlain,
                         const tuning::TuningBlock* tuningBlock, bool useTargetPitch, Chord* chordOut) noexcept;
} // namespace granular::harmony
