#pragma once

#include "harmony/Scales.h"

#include <cstdint>

// The packed form of a track's chord walk (a 64-bit code in the current form
// and the two legacy forms older states hold) and of a custom slot order (a
// nibble list). Pure functions, safe on any thread.
namespace granular::harmony
{
using ChordCode = std::uint64_t;

// Root pitch class 0..11, plus 16 for a minor triad.
using TriadCode = int;

enum class TriadTransform : int
{
    P = 0,
    L,
    R,
    N,
    S,
    H
};

constexpr int numTriadTransforms = 6;

constexpr int toInt (TriadTransform t) noexcept { return static_cast<int> (t); }

struct WalkPlan
{
    bool valid = false;
    bool degreeForm = false; // slots are degree offsets, else triads (TriadCode - 16)
    std::int32_t scaleType = 0; // the scale a degree-form plan was made in
    std::int32_t slots[8] {}; // entry 0 (the home chord) is always 0
    std::int32_t heldSlot = -1; // -1 none
    std::int32_t suspensions[8] {}; // degree form: 0 stacked, 1 Sus2, 2 Sus4
    bool relative = false;
    bool homeMinor = false;
};

struct SlotOrder
{
    std::int32_t count = 0;
    std::int32_t entries[8] {};
};

ChordCode packChordCode (const WalkPlan& plan) noexcept;
WalkPlan unpackChordCode (ChordCode code) noexcept;
// The 32-bit nibble list in the low half; the upper half is 0.
std::uint64_t packNibbleList (const SlotOrder& order) noexcept;
SlotOrder unpackNibbleList (std::uint32_t list) noexcept;
bool sameWalkPlan (const WalkPlan& a, const WalkPlan& b) noexcept;
bool sameChordNotes (const Chord& a, const Chord& b) noexcept;
bool sameChordShape (const Chord& a, const Chord& b) noexcept;
// The transform (0..5) that leads from one triad to the other, or -1.
int findTriadTransform (TriadCode from, TriadCode to) noexcept;
// The triad one transform leads to; the input must be a valid triad code.
TriadCode applyTriadTransform (TriadCode from, TriadTransform transform) noexcept;
} // namespace granular::harmony
