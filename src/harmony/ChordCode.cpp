/*
 * Stores a WalkPlan in one integer and reads it back, from the current layout or from a legacy one
 * whose three moves are expanded to seven slots. The legacy triad form walks from C major with
 * applyTriadTransform, the degree form extends its step pattern. Packing and unpacking must agree
 * on the shifts and offsets below. The remaining functions pack slot orders and compare plans,
 * chords and triads.
 */
#include "harmony/ChordCode.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace granular::harmony
{
namespace
{
// Root moves of the six transforms: { from a major triad, from a minor triad }.
constexpr int transformMoves[numTriadTransforms][2] = {
    { 0, 0 }, // P
    { 4, -4 }, // L
    { -3, 3 }, // R
    { 5, -5 }, // N
    { 1, -1 }, // S
    { -4, 4 }, // H
};

// Fields from the low end: two flags, 5 bits of scale type, seven 5-bit slots from bit 7, 4 bits
// of held slot, seven 2-bit suspensions from bit 46, then three flags.
constexpr int validBit = 0;
constexpr int degreeFormBit = 1;
constexpr int scaleTypeShift = 2;
constexpr int slotShift = 7;
constexpr int heldSlotShift = 42;
constexpr int suspensionShift = 46;
constexpr int relativeBit = 60;
constexpr int homeMinorBit = 61;
constexpr int currentFormBit = 62;
// These bits belong to slot 4 in the current layout, so currentFormBit has to be tested before
// this field is read.
constexpr int legacyHeldSlotShift = 22;

constexpr ChordCode bitAt (int position) noexcept { return ChordCode { 1 } << position; }

int field (ChordCode code, int shift, int width) noexcept
{
    return static_cast<int> ((code >> shift) & ((ChordCode { 1 } << width) - 1));
}

// Major triads are 0 to 11 by root, minor ones 16 to 27.
bool isValidTriad (TriadCode code) noexcept { return (code >= 0 && code <= 11) || (code >= 16 && code <= 27); }

void unpackLegacyTriadWalk (int a, int b, int c, WalkPlan& plan) noexcept
{
    plan.relative = true;
    plan.homeMinor = false;
    const int moves[3] = { std::clamp (a, 0, 5), std::clamp (b, 0, 5), std::clamp (c, 0, 5) };
    TriadCode triad = 0; // C major
    int previous = -1;
    for (int i = 1; i <= 7; ++i)
    {
        int t = i <= 3 ? moves[i - 1] : moves[(i - 4) % 3];
        // A transform applied twice returns to where it began, so a repeat is replaced. Moves P,
        // L, P go on as L, R, P, L.
        if (i >= 4 && t == previous)
            t = t == toInt (TriadTransform::L) ? toInt (TriadTransform::R) : toInt (TriadTransform::L);
        triad = applyTriadTransform (triad, static_cast<TriadTransform> (t));
        // Minus 16 puts the code into the signed slot range: C major is -16, A minor 25 becomes 9.
        plan.slots[i] = triad - 16;
        previous = t;
    }
}

void unpackLegacyDegreeWalk (int a, int b, int c, WalkPlan& plan) noexcept
{
    // Repeat the step pattern 0 -> a -> b -> c above c.
    plan.slots[1] = a;
    plan.slots[2] = b;
    plan.slots[3] = c;
    // a 2, b 4, c 5 continue as 7, 9, 10, and slot 7 then returns to 5. Each slot builds on the
    // clamped one before it.
    plan.slots[4] = std::clamp (c + a, -15, 15);
    plan.slots[5] = std::clamp (plan.slots[4] + (b - a), -15, 15);
    plan.slots[6] = std::clamp (plan.slots[5] + (c - b), -15, 15);
    plan.slots[7] = std::clamp (plan.slots[6] - c, -15, 15);
}
} // namespace

TriadCode applyTriadTransform (TriadCode from, TriadTransform transform) noexcept
{
    const bool minor = from >= 16;
    const int root = from - (minor ? 16 : 0);
    const int t = std::clamp (toInt (transform), 0, numTriadTransforms - 1);
    // The mode always flips and opposite moves undo each other: R takes C major 0 to -3, wrapped
    // to 9, so A minor 25, and R again returns to 0.
    const int newRoot = floorMod (root + transformMoves[t][minor ? 1 : 0], 12);
    return newRoot + (minor ? 0 : 16);
}

ChordCode packChordCode (const WalkPlan& plan) noexcept
{
    if (! plan.valid)
        return 0;
    ChordCode code = bitAt (validBit) | bitAt (currentFormBit);
    if (plan.degreeForm)
        code |= bitAt (degreeFormBit);
    code |= static_cast<ChordCode> (plan.scaleType & 31) << scaleTypeShift;
    // -16 to 15 is stored as 0 to 31, so -3 becomes 13. Slot 0 is not stored.
    for (int k = 1; k <= 7; ++k)
        code |= static_cast<ChordCode> (std::clamp (plan.slots[k], -16, 15) + 16) << (slotShift + 5 * (k - 1));
    // 0 means no held slot; 1 to 8 stand for slots 0 to 7.
    code |= static_cast<ChordCode> (std::clamp (plan.heldSlot, -1, 7) + 1) << heldSlotShift;
    for (int k = 1; k <= 7; ++k)
        code |= static_cast<ChordCode> (std::clamp (plan.suspensions[k], 0, 2)) << (suspensionShift + 2 * (k - 1));
    if (plan.relative)
        code |= bitAt (relativeBit);
    if (plan.relative && plan.homeMinor)
        code |= bitAt (homeMinorBit);
    return code;
}

WalkPlan unpackChordCode (ChordCode code) noexcept
{
    WalkPlan plan;
    if ((code & bitAt (validBit)) == 0)
        return plan;
    plan.valid = true;
    plan.degreeForm = (code & bitAt (degreeFormBit)) != 0;
    plan.scaleType = std::min (field (code, scaleTypeShift, 5), 15);

    if ((code & bitAt (currentFormBit)) != 0)
    {
        const bool relativeSet = (code & bitAt (relativeBit)) != 0;
        const bool homeMinorSet = (code & bitAt (homeMinorBit)) != 0;
        // Home minor counts only with the relative bit; alone it still makes the plan relative.
        plan.relative = relativeSet || homeMinorSet;
        plan.homeMinor = relativeSet && homeMinorSet;
        for (int k = 1; k <= 7; ++k)
            plan.slots[k] = field (code, slotShift + 5 * (k - 1), 5) - 16;
        const int held = field (code, heldSlotShift, 4);
        plan.heldSlot = held <= 8 ? held - 1 : -1;
        if (plan.degreeForm)
            for (int k = 1; k <= 7; ++k)
            {
                const int s = field (code, suspensionShift + 2 * (k - 1), 2);
                plan.suspensions[k] = s == 3 ? 0 : s;
            }
        return plan;
    }

    const int a = field (code, slotShift, 5) - 16;
    const int b = field (code, slotShift + 5, 5) - 16;
    const int c = field (code, slotShift + 10, 5) - 16;
    const int held = field (code, legacyHeldSlotShift, 3);
    plan.heldSlot = held <= 4 ? held - 1 : -1;
    if (plan.degreeForm)
        unpackLegacyDegreeWalk (a, b, c, plan);
    else
        unpackLegacyTriadWalk (a, b, c, plan);
    return plan;
}

std::uint64_t packNibbleList (const SlotOrder& order) noexcept
{
    std::uint64_t list = 0;
    const int count = std::clamp (order.count, 0, 8);
    // Entries are stored plus 1, so a zero nibble ends the list: 3, 0 packs to 0x14.
    for (int i = 0; i < count; ++i)
        list |= static_cast<std::uint64_t> (std::clamp (order.entries[i], 0, 7) + 1) << (4 * i);
    return list;
}

SlotOrder unpackNibbleList (std::uint32_t list) noexcept
{
    SlotOrder order;
    for (int i = 0; i < 8; ++i)
    {
        // An empty nibble or one above 8 ends the list; a repeated slot is kept at its first
        // place.
        const int v = static_cast<int> ((list >> (4 * i)) & 15u) - 1;
        if (v < 0 || v > 7)
            break;
        bool present = false;
        for (int j = 0; j < order.count; ++j)
            present = present || order.entries[j] == v;
        if (! present)
            order.entries[order.count++] = v;
    }
    return order;
}

bool sameWalkPlan (const WalkPlan& a, const WalkPlan& b) noexcept
{
    return a.valid == b.valid && a.degreeForm == b.degreeForm && a.scaleType == b.scaleType
           && std::equal (std::begin (a.slots), std::end (a.slots), std::begin (b.slots)) && a.heldSlot == b.heldSlot
           && std::equal (std::begin (a.suspensions), std::end (a.suspensions), std::begin (b.suspensions))
           && a.relative == b.relative && a.homeMinor == b.homeMinor;
}

bool sameChordNotes (const Chord& a, const Chord& b) noexcept
{
    if (a.count != b.count)
        return false;
    const int count = std::clamp (a.count, 0, 5);
    // The negated test makes a NaN note count as different.
    for (int i = 0; i < count; ++i)
        if (! (std::abs (a.notes[i] - b.notes[i]) <= 0.0001f))
            return false;
    return true;
}

bool sameChordShape (const Chord& a, const Chord& b) noexcept
{
    if (a.rootPitchClass != b.rootPitchClass || a.quality != b.quality || a.count != b.count)
        return false;
    const int count = std::clamp (a.count, 0, 5);
    return std::equal (a.intervals, a.intervals + count, b.intervals);
}

int findTriadTransform (TriadCode from, TriadCode to) noexcept
{
    if (! isValidTriad (from) || ! isValidTriad (to))
        return -1;
    // The six moves are distinct modulo 12, so at most one matches. Two triads of the same mode
    // give -1.
    for (int t = 0; t < numTriadTransforms; ++t)
        if (applyTriadTransform (from, static_cast<TriadTransform> (t)) == to)
            return t;
    return -1;
}
} // namespace granular::harmony
