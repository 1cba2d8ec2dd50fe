/*
 * Pins down the small functions that shape grain spawning: random draws, step sharing between
 * voices, hit recording, reverse decisions, point shaping, scatter and curve reads. Much of their
 * state lives in the caller and is passed by reference, so the order of calls within a test
 * matters. Expected values are worked out by hand or taken from a second generator in the same
 * state.
 */
#include "grains/SpawnerHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace granular
{
namespace
{
TEST (SpawnerHelpers, RandomChanceAndSymmetricDraws)
{
    // The twin starts from the same seed and is stepped by hand, so equal states prove that one
    // draw was used per call.
    XorShift128Plus g, twin;
    g.seed (5);
    twin.seed (5);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_FALSE (randomChance (g, 0.0f));
        twin.next();
        EXPECT_EQ (g.s[0], twin.s[0]); // the draw is taken all the same
    }
    int hits = 0;
    for (int i = 0; i < 10000; ++i)
        hits += randomChance (g, 0.25f) ? 1 : 0;
    // The standard deviation is about 43 hits, so 200 is a wide margin.
    EXPECT_NEAR (hits, 2500, 200);
    EXPECT_TRUE (randomChance (g, 1.5f));
    for (int i = 0; i < 1000; ++i)
    {
        const float v = randomSymmetric (g, 0.3f);
        EXPECT_GE (v, -0.3f);
        EXPECT_LE (v, 0.3f);
    }
}

TEST (SpawnerHelpers, SharedVoiceStepIndex)
{
    StepShareState share;
    // One bit per open voice: bits 0 and 1 are set.
    const uint32_t both = 0b11;
    // two voices opened together share an index
    EXPECT_EQ (sharedVoiceStepIndex (share, both, 0), 0);
    EXPECT_EQ (sharedVoiceStepIndex (share, both, 1), 0);
    // the next round gives both the next one
    EXPECT_EQ (sharedVoiceStepIndex (share, both, 0), 1);
    EXPECT_EQ (sharedVoiceStepIndex (share, both, 1), 1);

    // a lone voice asking twice gets two successive indices
    StepShareState lone;
    EXPECT_EQ (sharedVoiceStepIndex (lone, 0b1, 0), 0);
    EXPECT_EQ (sharedVoiceStepIndex (lone, 0b1, 0), 1);
    EXPECT_EQ (sharedVoiceStepIndex (lone, 0b1, 0), 2);

    // a voice that runs ahead of its open partner retakes the index once
    StepShareState ahead;
    EXPECT_EQ (sharedVoiceStepIndex (ahead, both, 0), 0);
    EXPECT_EQ (sharedVoiceStepIndex (ahead, both, 1), 0);
    EXPECT_EQ (sharedVoiceStepIndex (ahead, both, 0), 1);
    EXPECT_EQ (sharedVoiceStepIndex (ahead, both, 0), 1);
    EXPECT_EQ (sharedVoiceStepIndex (ahead, both, 0), 2);
}

TEST (SpawnerHelpers, TrackHits)
{
    TrackHitList hits;
    HitClock clock;
    clock.bpm = 120.0;
    clock.outputRate = 48000.0;
    recordTrackHit (hits, clock, 10);
    EXPECT_EQ (hits.count, 0); // list off

    hits.enabled = true;
    recordTrackHit (hits, clock, 0);
    recordTrackHit (hits, clock, 2997); // a 32nd note is 3000 samples; 2998 is the least gap kept
    recordTrackHit (hits, clock, 2998);
    ASSERT_EQ (hits.count, 2);
    EXPECT_EQ (hits.entries[1].sampleOffset, 2998);
    // The rejected hit at 2997 uses up no hit number, so the hit at 2998 is number 1.
    EXPECT_EQ (hits.entries[1].hitNumber, 1);
    EXPECT_TRUE (hits.entries[0].accent);
    EXPECT_FALSE (hits.entries[1].accent);

    // At 60 BPM a 32nd note is 6000 samples. The hit at 4000 is only 1002 after the last kept one
    // and is dropped; 8998 is 6000 after it and is kept.
    clock.beatsPerSample = 1.0 / 48000.0; // the track's own tempo wins: 60 BPM
    recordTrackHit (hits, clock, 4000);
    EXPECT_EQ (hits.count, 2);
    recordTrackHit (hits, clock, 8998);
    EXPECT_EQ (hits.count, 3);

    TrackHitList full;
    full.enabled = true;
    HitClock none; // no tempo: every hit counts, up to the capacity
    for (int i = 0; i < 40; ++i)
        recordTrackHit (full, none, i);
    EXPECT_EQ (full.count, TrackHitList::kCapacity);
    // Hits beyond the capacity are dropped without advancing the counter.
    EXPECT_EQ (full.hitCounter, TrackHitList::kCapacity);
    EXPECT_TRUE (full.entries[4].accent);
}

TEST (SpawnerHelpers, ReverseDecision)
{
    double rate = 0.0, count = 0.0;
    // A rate of 0.5 adds up to a whole reverse on every second call, starting with the second.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (reverseDecision (false, 0.5f, 1.0f, rate, count), i % 2 == 1) << i;
    rate = count = 0.0;
    // A forced reverse needs no rate, and the rate accumulator stays at 0.
    EXPECT_TRUE (reverseDecision (true, 0.0f, 0.0f, rate, count));
    EXPECT_EQ (rate, 0.0);
    int reversed = 0;
    // Rate 1 makes every call a candidate and 0.25 lets a quarter of them through, evenly: exactly
    // 25 of 100.
    for (int i = 0; i < 100; ++i)
        reversed += reverseDecision (false, 1.0f, 0.25f, rate, count) ? 1 : 0;
    EXPECT_EQ (reversed, 25);
}

TEST (SpawnerHelpers, Shaping)
{
    EXPECT_EQ (signedPower (-0.5f, 1.0f), -0.5f);
    EXPECT_EQ (signedPower (0.0f, 3.0f), 0.0f);
    // The power applies to the magnitude and the sign is put back: 0.5 squared is 0.25, returned
    // as -0.25.
    EXPECT_FLOAT_EQ (signedPower (-0.5f, 2.0f), -0.25f);
    EXPECT_FLOAT_EQ (signedPower (0.25f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (ringShape (-0.5f, 0.2f, 0.5f), -(0.25f + 0.4f));
    EXPECT_EQ (ringShape (0.0f, 0.2f, 0.5f), 0.0f);

    float x = 1.0f, y = 0.0f;
    // The angle is in turns: 0.25 takes (1, 0) to (0, 1).
    rotatePoint (x, y, 0.25f);
    EXPECT_NEAR (x, 0.0f, 1e-7f);
    EXPECT_NEAR (y, 1.0f, 1e-7f);
    x = 0.3f;
    y = 0.4f;
    rotatePoint (x, y, 0.0f);
    EXPECT_EQ (x, 0.3f);
}

TEST (SpawnerHelpers, ScatterSequences)
{
    XorShift128Plus g;
    double phase = 0.0;
    for (int i = 1; i <= 5; ++i)
    {
        const float v = nextScatterValue (phase, 2, g, 0.0);
        // Mode 2 alternates sides while shrinking by 1/24 a step: 23/24, -22/24, 21/24 and so on.
        EXPECT_NEAR (v, (i % 2 == 1 ? 1.0f : -1.0f) * (24.0f - (float) i) / 24.0f, 1e-6f) << i;
    }
    phase = 0.0;
    EXPECT_NEAR (nextScatterValue (phase, 3, g, 0.0), 1.0f / 24.0f, 1e-6f);

    phase = 0.9;
    // Mode 0 advances the phase by the last argument and wraps it: 0.9 + 0.3 becomes 0.2, which
    // maps to 2 x 0.2 - 1 = -0.6.
    EXPECT_NEAR (nextScatterValue (phase, 0, g, 0.3), 2.0f * 0.2f - 1.0f, 1e-6f);
    EXPECT_NEAR (phase, 0.2, 1e-12);

    XorShift128Plus a, b;
    phase = 0.0;
    const float r = nextScatterValue (phase, 4, a, 0.1);
    // Both generators start in the same default state, so b repeats the draw made by a. The top 53
    // bits scaled by 2^-53 give 0 to just under 1, then stretched to -1 to 1.
    EXPECT_FLOAT_EQ (r, (float) (2.0 * ((double) (b.next() >> 11) * 0x1p-53) - 1.0));
}

TEST (SpawnerHelpers, FollowCurve)
{
    const float curve[] { 0.1f, 0.2f, 0.3f };
    EXPECT_EQ (readFollowCurve (curve, 3, 1), 0.2f);
    // Indices wrap in both directions: 7 in a curve of 3 reads entry 1, and -1 reads the last
    // entry.
    EXPECT_EQ (readFollowCurve (curve, 3, 7), 0.2f);
    EXPECT_EQ (readFollowCurve (curve, 3, -1), 0.3f);
    // An empty or null curve reads as 0, with no remainder by zero and no access.
    EXPECT_EQ (readFollowCurve (curve, 0, 1), 0.0f);
    EXPECT_EQ (readFollowCurve (nullptr, 3, 1), 0.0f);
}
} // namespace
} // namespace granular
