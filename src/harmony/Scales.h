#pragma once

#include <cstdint>

// The musical vocabulary every pitch decision goes through: scales, chord
// types, the chord record a track carries and the quantisers that move a
// pitch onto a scale. Everything here is stateless and allocation-free and
// runs on the audio thread and the render helpers.
namespace granular::harmony
{
// Numbered as the choice index of the scale parameter. Values outside 0..15
// may arrive from a parameter and read as Chromatic.
enum class ScaleType : int
{
    chromatic = 0,
    major,
    naturalMinor,
    majorPentatonic,
    minorPentatonic,
    dorian,
    akebono,
    lydian,
    wholeTone,
    hijaz,
    byzantine,
    harmonicMinor,
    mixolydian,
    lydianDominant,
    ryukyu,
    yo
};

constexpr int numScaleTypes = 16;

// The engine's own chord numbering (the chord parameter stores a display
// position that is converted before the engine sees it).
enum class ChordType : int
{
    off = 0,
    fifth,
    octave,
    power,
    minor,
    major,
    minor7,
    major7,
    sus2,
    sus4,
    sevenSus4,
    minor9,
    major9,
    dominant7,
    diminished7,
    halfDiminished7,
    minorMajor7,
    augmented,
    major7Sharp5,
    minorThird,
    majorThird,
    fourth,
    tritone
};

constexpr int numChordTypes = 23;

enum class ChordQuality : int
{
    major = 0,
    minor = 1,
    diminished = 2,
    augmented = 3,
    other = 4
};

constexpr int toInt (ScaleType t) noexcept { return static_cast<int> (t); }
constexpr int toInt (ChordType t) noexcept { return static_cast<int> (t); }
constexpr int toInt (ChordQuality q) noexcept { return static_cast<int> (q); }

// A read-only view of one of the program's static interval tables.
struct IntervalSet
{
    const std::int32_t* intervals = nullptr;
    std::int32_t count = 0;
};

// Up to 12 distinct pitch classes in the order they were added.
struct PitchClassSet
{
    int members[12] {};
    int count = 0;
};

struct ChordSizeInfo
{
    int size = 3;
    bool fixedShape = false;
    bool minorFamily = false;
};

// A chord as the tracks carry it. A cleared record (every field zero) means
// no chord. Notes, root offset and extensions are semitone offsets from the
// pitch the chord is attached to.
struct Chord
{
    std::int32_t count = 0;
    float notes[5] {};
    float rootOffset = 0.0f;
    std::int32_t rootPitchClass = 0;
    std::int32_t quality = 0;
    std::int32_t intervals[5] {};
    bool fixedShape = false;
    float extensions[3] {};
};

IntervalSet scaleIntervals (ScaleType type) noexcept;
IntervalSet chordIntervals (ChordType type) noexcept;
ChordSizeInfo chordSize (ChordType type) noexcept;
bool isValidScale (ScaleType type) noexcept;
ScaleType parentScaleType (ScaleType type) noexcept;

int pitchClass (float pitch) noexcept;
int scaleNoteAt (IntervalSet scale, int degree) noexcept;
int nearestScaleDegree (IntervalSet scale, float pitch) noexcept;
float quantizeToScale (float pitch, ScaleType type) noexcept;
float snapToScaleDegree (float pitch, float referencePitch, ScaleType type) noexcept;
float snapToPitchClassSet (float pitch, const PitchClassSet& set, float root) noexcept;
float quantizePitch (float pitch, ScaleType type, float amount, float root) noexcept;
PitchClassSet focusNotes (ScaleType type, int focus) noexcept;
PitchClassSet chordPitchClasses (const Chord& chord) noexcept;
PitchClassSet slotPitchClasses (const Chord& chord) noexcept;
Chord makeChord (float rootPitch, const int* intervals, int count, bool fixedShape) noexcept;
void clearChord (Chord& chord) noexcept;
std::int32_t packChordSummary (const Chord& chord) noexcept;

// Rounds to the nearest integer with halves away from zero. A non-finite
// value gives 0 and huge values are held inside a safe int range, so no
// float-to-int conversion is ever undefined.
int roundToInt (float value) noexcept;
// floor (value / 12) as an int, held inside the same safe range.
int floorOctave (float value) noexcept;
// Integer floor division and the matching non-negative remainder.
int floorDiv (int value, int divisor) noexcept;
int floorMod (int value, int divisor) noexcept;
} // namespace granular::harmony
