#pragma once

#include "harmony/ChordCode.h"
#include "harmony/Scales.h"

#include <cstdint>

// The eight chord slots of a chord walk: the home chord, the plan's seven
// chords voice-led from one to the next, the cadence and the voicing. Pure
// functions on fixed-size records; nothing allocates.
namespace granular::harmony
{
enum class Voicing : int
{
    close = 0,
    drop2,
    spread
};

enum class WalkMood : int
{
    calm = 0,
    film,
    strange
};

enum class WalkLock : int
{
    off = 0,
    seq,
    chord
};

// One track's harmony settings for one block, copied whole.
struct HarmonySettings
{
    std::int32_t chordType = 0;
    std::int32_t scaleType = 0;
    float scaleRoot = 0.0f;
    float pitch = 0.0f;
    std::int32_t voicing = 0;
    bool cadence = false;
    std::int32_t chordLength = 4;
    std::int32_t lastSlot = -1;
    SlotOrder order {};
    std::int32_t mood = 0;
};

constexpr int toInt (Voicing v) noexcept { return static_cast<int> (v); }
constexpr int toInt (WalkMood m) noexcept { return static_cast<int> (m); }
constexpr int toInt (WalkLock l) noexcept { return static_cast<int> (l); }

// The first four fields of HarmonySettings: what the home chord is made of.
struct HomeChordSource
{
    int chordType = 0;
    int scaleType = 0;
    float scaleRoot = 0.0f;
    float pitch = 0.0f;
};

constexpr int numChordSlots = 8;

inline HomeChordSource homeSourceOf (const HarmonySettings& s) noexcept
{
    return { s.chordType, s.scaleType, s.scaleRoot, s.pitch };
}

// Scale types 1..15 count as a scale; Chromatic and anything else as none.
inline bool isWalkScale (int scaleType) noexcept { return scaleType >= 1 && scaleType <= 15; }

void leadVoices (Chord& c, const Chord& previous) noexcept;
Chord buildChordNotes (const HomeChordSource& s, bool stacked) noexcept;
Chord dominantChord (const HarmonySettings& s, int scaleType) noexcept;
void buildChordSlots (const WalkPlan& plan, const HarmonySettings& s, Chord (&slots)[numChordSlots]) noexcept;
bool samePitchClasses (const Chord& a, const Chord& b) noexcept;
bool sameRootAndQuality (const Chord* slots, int a, int b) noexcept;
} // namespace granular::harmony
