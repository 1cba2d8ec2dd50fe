#include "harmony/VoiceLeading.h"

#include <gtest/gtest.h>

#include <vector>

using namespace granular::harmony;

namespace
{
std::vector<float> notesOf (const Chord& c) { return std::vector<float> (c.notes, c.notes + c.count); }

Chord triadAt (float root, bool minor = false)
{
    const int major[3] = { 0, 4, 7 }, minorTriad[3] = { 0, 3, 7 };
    return makeChord (root, minor ? minorTriad : major, 3, false);
}

float leadingCost (const Chord& c, const Chord& previous)
{
    float cost = 0.0f;
    for (int k = 0; k < c.count; ++k)
        cost += std::abs (c.notes[k] - previous.notes[k]);
    return cost;
}

HarmonySettings majorTriadSettings()
{
    HarmonySettings s;
    s.chordType = toInt (ChordType::major);
    return s;
}

WalkPlan triadPlan (std::initializer_list<int> triadCodes)
{
    WalkPlan p;
    p.valid = true;
    p.relative = true;
    int i = 1;
    for (int code : triadCodes)
        p.slots[i++] = code - 16;
    return p;
}
} // namespace

TEST (VoiceLeading, MovesToTheNearestInversion)
{
    const Chord previous = triadAt (0.0f);
    Chord c = triadAt (5.0f);
    leadVoices (c, previous);
    EXPECT_EQ (notesOf (c), (std::vector<float> { 0.0f, 5.0f, 9.0f }));
    EXPECT_FLOAT_EQ (leadingCost (c, previous), 3.0f);
    EXPECT_EQ (c.rootOffset, 5.0f); // only the notes move
}

TEST (VoiceLeading, PenalisesCandidatesOutsideTheRange)
{
    // A previous chord high up: the candidate whose top note lies at 26.5
    // is allowed, one just above is not.
    Chord previous;
    previous.count = 2;
    previous.notes[0] = 14.5f;
    previous.notes[1] = 26.5f;
    const int fifth[2] = { 0, 12 };
    Chord c = makeChord (2.5f, fifth, 2, false);
    c.fixedShape = false;
    leadVoices (c, previous);
    EXPECT_EQ (notesOf (c), (std::vector<float> { 14.5f, 26.5f }));

    previous.notes[0] = 14.51f;
    previous.notes[1] = 26.51f;
    Chord d = makeChord (2.51f, fifth, 2, false);
    leadVoices (d, previous);
    EXPECT_LT (d.notes[1], 26.5f);
}

TEST (VoiceLeading, FixedShapesOnlyMoveToTheirRoot)
{
    const Chord previous = triadAt (0.0f);
    const int power[3] = { 0, 7, 12 };
    Chord c = makeChord (17.0f, power, 3, true); // folded root 5
    leadVoices (c, previous);
    EXPECT_EQ (notesOf (c), (std::vector<float> { 5.0f, 12.0f, 17.0f }));
}

TEST (ChordNotes, HomeChordWithoutAndWithScale)
{
    EXPECT_EQ (notesOf (buildChordNotes ({ toInt (ChordType::off), 0, 0.0f, 0.0f }, true)),
               (std::vector<float> { 0.0f, 4.0f, 7.0f }));
    EXPECT_EQ (notesOf (buildChordNotes ({ toInt (ChordType::off), toInt (ScaleType::major), 0.0f, 0.0f }, true)),
               (std::vector<float> { 0.0f, 4.0f, 7.0f }));
    // Minor chord type in C major on D: the stacked triad of degree 1 (D F A).
    const Chord d = buildChordNotes ({ toInt (ChordType::minor), toInt (ScaleType::major), 0.0f, 2.0f }, true);
    EXPECT_EQ (notesOf (d), (std::vector<float> { 0.0f, 3.0f, 7.0f }));
}

TEST (ChordSlots, InvalidPlanGivesEightHomeChords)
{
    HarmonySettings s = majorTriadSettings();
    s.cadence = true;
    s.voicing = toInt (Voicing::drop2);
    Chord slots[numChordSlots];
    buildChordSlots (WalkPlan {}, s, slots);
    for (const auto& slot : slots)
        EXPECT_EQ (notesOf (slot), (std::vector<float> { -8.0f, 0.0f, 7.0f })) << "voiced like any slot, no cadence";
}

TEST (ChordSlots, VoicingsOfTriadsAndSevenths)
{
    HarmonySettings s = majorTriadSettings();
    s.voicing = toInt (Voicing::drop2);
    Chord slots[numChordSlots];
    buildChordSlots (WalkPlan {}, s, slots);
    EXPECT_EQ (notesOf (slots[0]), (std::vector<float> { -8.0f, 0.0f, 7.0f })); // the middle note lowered by 12

    s.chordType = toInt (ChordType::major7);
    s.voicing = toInt (Voicing::spread);
    buildChordSlots (WalkPlan {}, s, slots);
    EXPECT_EQ (notesOf (slots[0]), (std::vector<float> { 0.0f, 7.0f, 16.0f, 23.0f }));
}

TEST (ChordSlots, TriadPlanIsVoiceLed)
{
    // C -> F -> G -> a (codes: major root r is r, minor is r + 16).
    const WalkPlan plan = triadPlan ({ 5, 7, 25, 0, 0, 0, 0 });
    Chord slots[numChordSlots];
    buildChordSlots (plan, majorTriadSettings(), slots);
    EXPECT_EQ (notesOf (slots[1]), (std::vector<float> { 0.0f, 5.0f, 9.0f }));
    EXPECT_EQ (slots[1].rootPitchClass, 5);
    EXPECT_EQ (slots[3].quality, toInt (ChordQuality::minor));
    EXPECT_EQ (slots[3].rootPitchClass, 9);
}

TEST (ChordSlots, CadenceReplacesTheLastSlotOfTheSequence)
{
    // Home, F, F, F: with the cadence on slot 3 becomes the dominant G.
    const WalkPlan plan = triadPlan ({ 5, 5, 5, 5, 5, 5, 5 });
    HarmonySettings s = majorTriadSettings();
    s.cadence = true;
    s.chordLength = 4;
    Chord slots[numChordSlots];
    buildChordSlots (plan, s, slots);
    EXPECT_EQ (slots[3].rootPitchClass, 7);
    EXPECT_EQ (slots[2].rootPitchClass, 5);
    EXPECT_EQ (slots[4].rootPitchClass, 5);

    s.lastSlot = 0; // an order ending on the home slot: no cadence
    buildChordSlots (plan, s, slots);
    EXPECT_EQ (slots[3].rootPitchClass, 5);
}

TEST (ChordSlots, CalmCadenceSkipsDiminishedInTheFirstPass)
{
    // In C major with a D-minor penultimate and the home chord, Calm never
    // picks the diminished chord on B; Strange can take the first fit.
    HarmonySettings s = majorTriadSettings();
    s.scaleType = toInt (ScaleType::major);
    s.cadence = true;
    s.chordLength = 2;
    WalkPlan plan;
    plan.valid = true;
    plan.degreeForm = true;
    plan.scaleType = s.scaleType;
    for (int i = 1; i < 8; ++i)
        plan.slots[i] = 1;
    for (int mood = 0; mood < 3; ++mood)
    {
        s.mood = mood;
        Chord slots[numChordSlots];
        buildChordSlots (plan, s, slots);
        EXPECT_EQ (slots[1].rootPitchClass, 7) << mood; // G, the first candidate
        if (mood == 0)
            EXPECT_NE (slots[1].quality, toInt (ChordQuality::diminished));
    }
}

TEST (ChordSlots, PitchClassAndRootComparisons)
{
    const Chord a = triadAt (0.0f), b = triadAt (12.0f), c = triadAt (0.0f, true);
    EXPECT_TRUE (samePitchClasses (a, b));
    EXPECT_FALSE (samePitchClasses (a, c));
    const Chord slots[3] = { a, b, c };
    EXPECT_TRUE (sameRootAndQuality (slots, 0, 1));
    EXPECT_FALSE (sameRootAndQuality (slots, 0, 0));
    EXPECT_FALSE (sameRootAndQuality (slots, 0, 2));
}
