#include "harmony/ChordCode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace granular::harmony;

namespace
{
constexpr ChordCode bit (int b) { return ChordCode { 1 } << b; }

// A legacy code (bit 62 clear) with the three 5-bit fields a, b, c.
ChordCode legacyCode (bool degreeForm, int a, int b, int c, int heldField = 0)
{
    return 1 | (degreeForm ? bit (1) : 0) | (ChordCode (a + 16) << 7) | (ChordCode (b + 16) << 12)
           | (ChordCode (c + 16) << 17) | (ChordCode (heldField) << 22);
}

std::vector<int> slots (const WalkPlan& p) { return std::vector<int> (p.slots + 1, p.slots + 8); }

std::vector<int> entries (const SlotOrder& o) { return std::vector<int> (o.entries, o.entries + o.count); }

WalkPlan degreePlan()
{
    WalkPlan p;
    p.valid = true;
    p.degreeForm = true;
    p.scaleType = 5;
    const int s[8] = { 0, 2, -3, 4, 15, -16, 7, 1 };
    const int sus[8] = { 0, 1, 2, 0, 2, 1, 0, 2 };
    std::copy (s, s + 8, p.slots);
    std::copy (sus, sus + 8, p.suspensions);
    p.heldSlot = 3;
    return p;
}
} // namespace

TEST (ChordCode, InvalidCodesAndPlans)
{
    const WalkPlan defaults;
    for (ChordCode code : { ChordCode (0), ChordCode (2), bit (62), ~ChordCode (0) - 1 })
        EXPECT_TRUE (sameWalkPlan (unpackChordCode (code), defaults)) << code;
    EXPECT_EQ (defaults.heldSlot, -1);

    WalkPlan invalid = degreePlan();
    invalid.valid = false;
    EXPECT_EQ (packChordCode (invalid), 0u);
}

TEST (ChordCode, CurrentFormRoundTrip)
{
    const WalkPlan plan = degreePlan();
    const ChordCode code = packChordCode (plan);
    EXPECT_NE (code & bit (62), 0u);
    EXPECT_EQ (code & bit (63), 0u);
    EXPECT_TRUE (sameWalkPlan (unpackChordCode (code), plan));

    // Exact bit layout of a known plan.
    const ChordCode expected = 1 | bit (1) | bit (62) | (ChordCode (5) << 2) | (ChordCode (18) << 7)
                               | (ChordCode (13) << 12) | (ChordCode (20) << 17) | (ChordCode (31) << 22)
                               | (ChordCode (0) << 27) | (ChordCode (23) << 32) | (ChordCode (17) << 37)
                               | (ChordCode (4) << 42) | (ChordCode (1) << 46) | (ChordCode (2) << 48)
                               | (ChordCode (0) << 50) | (ChordCode (2) << 52) | (ChordCode (1) << 54)
                               | (ChordCode (0) << 56) | (ChordCode (2) << 58);
    EXPECT_EQ (code, expected);

    // Triad form: relative flags survive, suspensions are written but read back as 0.
    WalkPlan triads = plan;
    triads.degreeForm = false;
    triads.relative = true;
    triads.homeMinor = true;
    const WalkPlan back = unpackChordCode (packChordCode (triads));
    EXPECT_TRUE (back.relative);
    EXPECT_TRUE (back.homeMinor);
    EXPECT_NE (packChordCode (triads) & (ChordCode (3) << 46), 0u);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (back.suspensions[k], 0);
    EXPECT_EQ (slots (back), slots (triads));

    // homeMinor without relative is not stored.
    WalkPlan notRelative = triads;
    notRelative.relative = false;
    EXPECT_EQ (packChordCode (notRelative) & (bit (60) | bit (61)), 0u);
}

TEST (ChordCode, PackClampsAndUnpackRanges)
{
    WalkPlan p;
    p.valid = true;
    p.degreeForm = true;
    p.slots[1] = 20;
    p.slots[2] = -20;
    p.heldSlot = 9;
    p.suspensions[1] = 7;
    p.suspensions[2] = -1;
    p.scaleType = 37; // masked to 5 bits (5), not clamped
    p.slots[0] = 9; // slot 0 is never stored
    const WalkPlan back = unpackChordCode (packChordCode (p));
    EXPECT_EQ (back.slots[1], 15);
    EXPECT_EQ (back.slots[2], -16);
    EXPECT_EQ (back.slots[0], 0);
    EXPECT_EQ (back.heldSlot, 7);
    EXPECT_EQ (back.suspensions[1], 2);
    EXPECT_EQ (back.suspensions[2], 0);
    EXPECT_EQ (back.scaleType, 5);

    const ChordCode base = 1 | bit (62);
    for (int field = 9; field <= 15; ++field)
        EXPECT_EQ (unpackChordCode (base | (ChordCode (field) << 42)).heldSlot, -1) << field;
    EXPECT_EQ (unpackChordCode (base | (ChordCode (8) << 42)).heldSlot, 7);
    EXPECT_EQ (unpackChordCode (base | (ChordCode (31) << 2)).scaleType, 15);
    // Suspension value 3 reads as 0; without the degree bit none are read.
    EXPECT_EQ (unpackChordCode (base | bit (1) | (ChordCode (3) << 46)).suspensions[1], 0);
    EXPECT_EQ (unpackChordCode (base | (ChordCode (2) << 46)).suspensions[1], 0);
    // Bit 61 alone: relative to a major home.
    const WalkPlan only61 = unpackChordCode (base | bit (61));
    EXPECT_TRUE (only61.relative);
    EXPECT_FALSE (only61.homeMinor);
}

TEST (ChordCode, LegacyTriadWalks)
{
    struct Case
    {
        int a, b, c;
        std::vector<int> slots;
    };
    const Case cases[] = {
        // C major -P-> C minor -L-> G# major -R-> F minor -P-> F major -L-> A minor -R-> C major -P-> C minor
        { 0, 1, 2, { 0, -8, 5, -11, 9, -16, 0 } },
        // P, P, P; the repeats are broken: L, P, L, P.
        { 0, 0, 0, { 0, -16, 0, -8, 8, -12, 4 } },
        // Out-of-range transform numbers clamp into 0..5.
        { -9, 15, 0, { 0, -12, 4, -16, 8, -8, 0 } }, // P, H, P, L, H, P, L
    };
    for (const auto& c : cases)
    {
        const WalkPlan plan = unpackChordCode (legacyCode (false, c.a, c.b, c.c));
        EXPECT_TRUE (plan.valid);
        EXPECT_FALSE (plan.degreeForm);
        EXPECT_TRUE (plan.relative);
        EXPECT_FALSE (plan.homeMinor);
        EXPECT_EQ (slots (plan), c.slots) << c.a << c.b << c.c;
    }
}

TEST (ChordCode, LegacyDegreeWalksAndHeldSlot)
{
    const WalkPlan plan = unpackChordCode (legacyCode (true, 2, 4, 5));
    EXPECT_EQ (slots (plan), (std::vector<int> { 2, 4, 5, 7, 9, 10, 5 }));
    EXPECT_FALSE (plan.relative);
    EXPECT_EQ (plan.heldSlot, -1);

    // Each derived step is clamped into -15..15 before the next.
    EXPECT_EQ (slots (unpackChordCode (legacyCode (true, 10, 15, 12))),
               (std::vector<int> { 10, 15, 12, 15, 15, 12, 0 }));

    const std::pair<int, int> held[] = { { 0, -1 }, { 1, 0 }, { 4, 3 }, { 5, -1 }, { 7, -1 } };
    for (auto [field, slot] : held)
        EXPECT_EQ (unpackChordCode (legacyCode (true, 1, 2, 3, field)).heldSlot, slot) << field;
    // Bits above 24 are ignored in the legacy form.
    EXPECT_TRUE (sameWalkPlan (unpackChordCode (legacyCode (true, 1, 2, 3) | bit (40) | bit (60)),
                               unpackChordCode (legacyCode (true, 1, 2, 3))));
}

TEST (ChordCode, NibbleLists)
{
    const std::pair<std::uint32_t, std::vector<int>> lists[] = {
        { 0x21u, { 0, 1 } }, { 0x121u, { 0, 1 } }, // the repeated 0 is skipped
        { 0x9u, {} },        { 0x0u, {} },         { 0x87654321u, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { 0x5A3u, { 2 } }, // stops at the first nibble outside 1..8
        { 0x3303u, { 2 } }, // stops at the 0 nibble
    };
    for (const auto& [list, expected] : lists)
        EXPECT_EQ (entries (unpackNibbleList (list)), expected) << std::hex << list;

    SlotOrder order;
    order.count = 3;
    order.entries[0] = 2;
    order.entries[1] = 9; // clamped to 7
    order.entries[2] = -1; // clamped to 0
    EXPECT_EQ (packNibbleList (order), 0x183u);
    order.count = 12;
    for (int i = 0; i < 8; ++i)
        order.entries[i] = 7 - i;
    EXPECT_EQ (packNibbleList (order), 0x12345678u);
    EXPECT_EQ (entries (unpackNibbleList ((std::uint32_t) packNibbleList (order))),
               (std::vector<int> { 7, 6, 5, 4, 3, 2, 1, 0 }));
}

TEST (ChordCode, ChordComparisons)
{
    const int major[3] = { 0, 4, 7 };
    const Chord a = makeChord (2.0f, major, 3, false);
    Chord b = a;
    b.notes[2] += 0.00009f;
    EXPECT_TRUE (sameChordNotes (a, b));
    b.notes[2] += 0.0002f;
    EXPECT_FALSE (sameChordNotes (a, b));
    EXPECT_TRUE (sameChordShape (a, b));
    b.count = 2;
    EXPECT_FALSE (sameChordNotes (a, b));
    EXPECT_FALSE (sameChordShape (a, b));

    const Chord up = makeChord (14.0f, major, 3, false); // same shape an octave up
    EXPECT_TRUE (sameChordShape (a, up));
    EXPECT_FALSE (sameChordNotes (a, up));
    const int minor[3] = { 0, 3, 7 };
    EXPECT_FALSE (sameChordShape (a, makeChord (2.0f, minor, 3, false)));
}

TEST (ChordCode, TriadTransforms)
{
    struct Case
    {
        TriadCode from, to;
        int transform;
    };
    const Case cases[] = {
        { 0, 16, 0 }, // C -> Cm (P)
        { 0, 20, 1 }, // C -> Em (L)
        { 0, 25, 2 }, // C -> Am (R)
        { 0, 21, 3 }, // C -> Fm (N)
        { 0, 17, 4 }, // C -> C#m (S)
        { 0, 24, 5 }, // C -> G#m (H)
        { 25, 0, 2 }, // Am -> C (R)
        { 16, 8, 1 }, // Cm -> G# (L)
        { 0, 7, -1 }, // same mode never matches
        { 0, 18, -1 }, // Dm is no single move from C
        { 40, 16, -1 }, { 0, -3, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (findTriadTransform (c.from, c.to), c.transform) << c.from << " -> " << c.to;
}
