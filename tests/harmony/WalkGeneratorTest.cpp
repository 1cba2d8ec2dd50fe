/*
 * Checks how walk plans are generated from a seed, a mood and the harmony settings, and how single
 * slots are mutated afterwards. Rather than compare with stored plans, the tests sweep small seeds
 * and assert rules that each plan must obey. With the chromatic scale a slot holds a triad code
 * less 16, and transformBetween() turns two neighbours back into the transform that joins them.
 * With other scales a slot holds a scale degree, and the tests compare degrees modulo the scale's
 * size.
 */
#include "harmony/WalkGenerator.h"

#include <gtest/gtest.h>

using namespace granular::harmony;

namespace
{
HarmonySettings settingsFor (ChordType chord, ScaleType scale = ScaleType::chromatic, int length = 8)
{
    HarmonySettings s;
    s.chordType = toInt (chord);
    s.scaleType = toInt (scale);
    s.chordLength = length;
    return s;
}

// Gives the transform that leads into slot i, for i from 1 up. The step into slot 1 is measured
// from the home triad, code 0 for major or 16 for minor, and not from slots[0]. Adding 16 turns a
// stored slot into its code, so a slot of -16 is code 0.
int transformBetween (const WalkPlan& p, int i, bool homeMinor)
{
    const TriadCode from = i == 1 ? (homeMinor ? 16 : 0) : p.slots[i - 1] + 16;
    return findTriadTransform (from, p.slots[i] + 16);
}
} // namespace

TEST (WalkGenerator, SameSeedSamePlanAndZeroSeedIsGolden)
{
    for (int mood = 0; mood < 3; ++mood)
        for (auto scale : { ScaleType::chromatic, ScaleType::major, ScaleType::minorPentatonic })
        {
            const auto s = settingsFor (ChordType::minor7, scale);
            EXPECT_TRUE (sameWalkPlan (generateWalkPlan (1234u, mood, s), generateWalkPlan (1234u, mood, s)));
            // Seed 0 gives the same plan as this constant, so it too stands for one definite,
            // repeatable walk.
            EXPECT_TRUE (sameWalkPlan (generateWalkPlan (0u, mood, s), generateWalkPlan (0x9E3779B9u, mood, s)));
        }
}

TEST (WalkGenerator, PickWeighted)
{
    std::uint32_t state = 77u;
    // When no entry has weight the pick fails with -1 and leaves the random state as it was, so
    // later picks from that state are not shifted.
    const float zeros[4] {};
    EXPECT_EQ (pickWeighted (state, zeros, 4), -1);
    EXPECT_EQ (state, 77u) << "no step without weight";
    // NaN and negative weights count as no weight at all.
    const float nan[2] { std::numeric_limits<float>::quiet_NaN(), -1.0f };
    EXPECT_EQ (pickWeighted (state, nan, 2), -1);
    const float oneOfTwo[2] { 0.0f, 1.0f };
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (pickWeighted (state, oneOfTwo, 2), 1);
    EXPECT_NE (state, 77u);
}

TEST (WalkGenerator, GeneratedPlansAreWellFormed)
{
    for (std::uint32_t seed = 1; seed < 40; ++seed)
        for (auto chord : { ChordType::major, ChordType::minor, ChordType::power })
            for (auto scale : { ScaleType::chromatic, ScaleType::naturalMinor, ScaleType::majorPentatonic })
            {
                const auto s = settingsFor (chord, scale);
                // The 39 seeds cycle through the three moods, 13 seeds for each.
                const WalkPlan p = generateWalkPlan (seed, (int) (seed % 3), s);
                ASSERT_TRUE (p.valid);
                EXPECT_TRUE (p.relative);
                EXPECT_EQ (p.heldSlot, -1);
                EXPECT_EQ (p.homeMinor, chordSize (chord).minorFamily);
                EXPECT_EQ (p.degreeForm, scale != ScaleType::chromatic);
            }
}

TEST (WalkGenerator, CalmTriadWalksAlternateLeadingAndRelative)
{
    for (std::uint32_t seed = 1; seed < 30; ++seed)
    {
        const WalkPlan p = generateWalkPlan (seed, 0, settingsFor (ChordType::major));
        // No transform has been seen yet, so the first step may be either L or R. After that they
        // must alternate: each undoes itself, and L twice would lead straight back to the triad
        // before.
        int previous = -1;
        for (int i = 1; i < 8; ++i)
        {
            const int t = transformBetween (p, i, false);
            EXPECT_TRUE (t == toInt (TriadTransform::L) || t == toInt (TriadTransform::R)) << seed << " " << i;
            EXPECT_NE (t, previous);
            previous = t;
        }
    }
}

TEST (WalkGenerator, FixedShapesNeverUseParallel)
{
    for (int mood = 0; mood < 3; ++mood)
        for (std::uint32_t seed = 1; seed < 30; ++seed)
        {
            // P only swaps the third between major and minor. A power chord has no third, so such
            // a step would leave the chord unchanged.
            const WalkPlan p = generateWalkPlan (seed, mood, settingsFor (ChordType::power));
            for (int i = 1; i < 8; ++i)
                EXPECT_NE (transformBetween (p, i, false), toInt (TriadTransform::P));
        }
}

TEST (WalkGenerator, DegreeStepsNeverRepeatADegreeClass)
{
    for (auto scale : { ScaleType::major, ScaleType::dorian, ScaleType::majorPentatonic, ScaleType::wholeTone })
        for (int mood = 0; mood < 3; ++mood)
            for (std::uint32_t seed = 1; seed < 25; ++seed)
            {
                const WalkPlan p = generateWalkPlan (seed, mood, settingsFor (ChordType::major, scale));
                const int n = scaleIntervals (scale).count;
                // A move by whole octaves lands on the same degree: in a seven-note scale, going
                // from 1 to 8 or to -6 gives a remainder of 0. Here slots[0] does count as the
                // start of the first step.
                for (int i = 1; i < 8; ++i)
                    EXPECT_NE (floorMod (p.slots[i] - p.slots[i - 1], n), 0)
                        << toInt (scale) << " " << mood << " " << i;
            }
}

TEST (WalkGenerator, MutateKeepsSlotsInRangeAndRefusesOutsideSlots)
{
    const auto s = settingsFor (ChordType::major);
    WalkPlan p = generateWalkPlan (5u, 1, s);
    const WalkPlan before = p;
    // For a length of 8 only slots 1 to 7 can change; slot 0 is home and 8 is past the end.
    EXPECT_FALSE (mutateWalkSlot (p, 0, 1u, 1, s));
    EXPECT_FALSE (mutateWalkSlot (p, 8, 1u, 1, s));
    EXPECT_TRUE (sameWalkPlan (p, before));
    // The argument first resets p to an empty plan, which is refused even though slot 3 is in
    // range.
    EXPECT_FALSE (mutateWalkSlot (p = WalkPlan {}, 3, 1u, 1, s));
}

TEST (WalkGenerator, TriadMutationNeverRepeatsTheOldTriadOrHome)
{
    const auto s = settingsFor (ChordType::major, ScaleType::chromatic, 8);
    // A mutation may be refused, which skips the checks for that seed. Counting the successes
    // makes sure the loop did check something.
    int changes = 0;
    for (std::uint32_t seed = 1; seed < 60; ++seed)
    {
        WalkPlan p = generateWalkPlan (seed, 2, s);
        // Covers slots 1 to 7: seed 7 gives 1 and seed 13 gives 7.
        const int slot = 1 + (int) (seed % 7);
        const int old = p.slots[slot];
        if (mutateWalkSlot (p, slot, seed * 31u, 2, s))
        {
            ++changes;
            EXPECT_NE (p.slots[slot], old);
            EXPECT_NE (p.slots[slot] + 16, 0) << "the home triad";
        }
    }
    EXPECT_GT (changes, 0);
}

TEST (WalkGenerator, DegreeMutationMovesTheSlot)
{
    const auto s = settingsFor (ChordType::major, ScaleType::major, 8);
    int changes = 0;
    for (std::uint32_t seed = 1; seed < 40; ++seed)
    {
        WalkPlan p = generateWalkPlan (seed, 1, s);
        const int old = p.slots[3];
        if (mutateWalkSlot (p, 3, seed, 1, s))
        {
            ++changes;
            // Compared modulo the seven scale notes, so moving from 2 to 9 would not count as a
            // move. The second check keeps the new degree off the home degree in any octave.
            EXPECT_NE (floorMod (p.slots[3] - old, 7), 0);
            EXPECT_NE (floorMod (p.slots[3], 7), 0);
        }
    }
    EXPECT_GT (changes, 0);
}
