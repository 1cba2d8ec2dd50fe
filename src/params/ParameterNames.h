#pragma once

// Choice names, the fader law and the slice-count values shared by the
// parameter catalogue, the MIDI mapping, the publisher and the displays.
// Everything here is pure, allocation-free and safe on any thread.

#include "harmony/Scales.h"

namespace granular
{
namespace fader
{
// Volume faders run from -100 dB (silence) to +12 dB on a piecewise-linear
// curve that gives most of the travel to the musically useful levels.
float positionFromDecibels (float decibels) noexcept;
float decibelsFromPosition (float position) noexcept;
} // namespace fader

// Slice counts: 0 (off), 2..8, 12, 16 and the synced lengths 65..70.
inline constexpr int numSliceCountValues = 16;
int sliceCountIndex (float value) noexcept;
float sliceCountAtIndex (int index) noexcept; // index clamped to 0..15
float snapSliceCount (float value) noexcept;

namespace harmony
{
// Each returns "Unknown" for an index outside its list.
const char* scaleTypeName (int index) noexcept;
const char* chordOrderName (int index) noexcept;
const char* chordRateName (int index) noexcept;
const char* chordTypeName (int chordType) noexcept;
const char* walkLengthName (int index) noexcept;
const char* walkMoodName (int index) noexcept;
const char* walkLockName (int index) noexcept;
const char* walkFollowName (int index) noexcept;
const char* voicingName (int index) noexcept;
const char* melodyRangeName (int index) noexcept;

inline constexpr int numChordOrders = 5;
inline constexpr int numChordRates = 8;
inline constexpr int numWalkLengths = 4;
inline constexpr int numWalkMoods = 3;
inline constexpr int numWalkLocks = 3;
inline constexpr int numWalkFollows = 5;
inline constexpr int numVoicings = 3;
inline constexpr int numMelodyRanges = 4;

// The chord menu lists chords by sound rather than by type number; a stored
// chord choice is a position in that menu.
int chordTypeAtDisplayIndex (int displayIndex) noexcept;
int chordDisplayIndex (int chordType) noexcept;
} // namespace harmony

namespace tuning
{
const char* tuningModeName (int index) noexcept;
inline constexpr int numTuningModes = 3;
} // namespace tuning
} // namespace granular
