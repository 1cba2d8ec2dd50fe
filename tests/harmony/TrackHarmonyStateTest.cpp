/*
 * Drives one track's harmony state through its two audio-side steps: update takes in settings,
 * locks and posted data, and nextBar moves the clock on by a bar. Plans, pins, slot orders and
 * melodies are posted from outside and take effect only at the next update or take, so the tests
 * post first, update, then look at the state. They cover the first chord, the handover of posts
 * including torn ones, locking, regeneration, and a run with a real second thread. The last test
 * checks that the audio-side steps allocate no memory.
 */
#include "harmony/TrackHarmony.h"
#include "harmony/WalkGenerator.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace granular::harmony;

namespace
{
// One track's walk driven bar by bar: each clock call lands on the start of
// a bar of four beats.
struct Walk
{
    std::unique_ptr<TrackHarmonyState> t = std::make_unique<TrackHarmonyState>();
    // The 48000 Hz rate matters to the hold-off test, which counts half a second in samples.
    HarmonyTrackContext ctx { 0, 48000.0, 0, 0.0 };
    HarmonySettings s;
    // Lock 0 holds nothing and lock 2 is Chord, which holds the sounding slot.
    int walkLength = 1, lock = 0;
    float patience = 0.75f, mutate = 0.0f;
    std::int64_t bar = 0;

    Walk() { s.chordType = toInt (ChordType::major); }

    // Passes the fields as they stand now, so a test changes s, lock or patience and then calls
    // this for the change to be seen.
    void update (int samples = 512)
    {
        updateTrackHarmony (*t, ctx, s, walkLength, s.mood, lock, patience, mutate, samples);
    }

    void nextBar()
    {
        // Counts up before use, so the first call lands on beat 4, the start of bar 1. The opening
        // chord in slot 0 comes from update, not from here.
        ++bar;
        const WalkClockInput in { 4.0 * (double) bar, 0.0, 0 };
        advanceHarmony (*t, in, 0, 0, false, -1, true);
    }
};

WalkPlan planWithHeld (int held)
{
    HarmonySettings s;
    s.chordType = toInt (ChordType::major);
    WalkPlan p = generateWalkPlan (99u, 1, s);
    // Set after generation, so the plan carries the wanted held slot whatever the generator chose;
    // -1 means no slot is held.
    p.heldSlot = held;
    return p;
}

// The record's first word is the plan's code, and the low four bits of its third word are the
// slot.
PinRecord pinFor (const WalkPlan& plan, int slot, int length)
{
    HarmonySettings s;
    s.chordLength = length;
    return packPinRecord (plan, s, slot);
}
} // namespace

TEST (TrackHarmonyState, FirstUpdateSoundsTheHomeChordOnce)
{
    Walk w;
    w.update();
    EXPECT_TRUE (w.t->active);
    EXPECT_EQ (w.t->curSlot, 0);
    EXPECT_EQ (w.t->changeCount, 1);
    EXPECT_TRUE (sameChordNotes (w.t->feed.currentChord, w.t->slots[0]));
    EXPECT_TRUE (w.t->feed.chordAvailable);
    EXPECT_TRUE (w.t->uiValid.load());
    EXPECT_TRUE (w.t->plan.valid) << "an invalid plan makes a new walk";
    EXPECT_EQ (w.t->publishedCode.load(), packChordCode (w.t->plan));
    w.update();
    EXPECT_EQ (w.t->changeCount, 1) << "the same slot is no change";
}

TEST (TrackHarmonyState, LengthOutIsEightWithACustomOrder)
{
    Walk w;
    w.s.chordLength = 2;
    SlotOrder order;
    order.count = 2;
    // Entry 1 names slot 3, beyond the two slots chordLength gives, so a published length of 2
    // would not cover the order.
    order.entries[1] = 3;
    postSlotOrder (*w.t, packNibbleList (order));
    w.update();
    EXPECT_EQ (w.t->lengthOut.load(), 8);

    // The same length without a custom order, to show that the order alone raises the published
    // length to 8.
    Walk plain;
    plain.s.chordLength = 2;
    plain.update();
    EXPECT_EQ (plain.t->lengthOut.load(), 2);
}

TEST (TrackHarmonyState, PostedPlanIsTakenAndHeldSlotProtectedForHalfASecond)
{
    Walk w;
    w.update();
    // The lock stays at 0 here, which normally releases a held slot. The hold-off keeps the posted
    // slot 2 from being dropped before the lock setting catches up.
    const WalkPlan posted = planWithHeld (2);
    postChordWalk (*w.t, packChordCode (posted));
    w.update (512);
    WalkPlan expected = posted;
    EXPECT_TRUE (sameWalkPlan (w.t->plan, expected));
    EXPECT_EQ (w.t->lastLock, 2) << "the lock counts as having been Chord";

    // 24000 samples of hold-off at 48 kHz: still held after 40 blocks, released after 48.
    for (int i = 0; i < 40; ++i)
        w.update (512);
    // 40 blocks are 20480 samples, or 20992 with the block that took the post, both short of
    // 24000. Eight more blocks bring the count to at least 24576.
    EXPECT_EQ (w.t->plan.heldSlot, 2);
    for (int i = 0; i < 8; ++i)
        w.update (512);
    EXPECT_EQ (w.t->plan.heldSlot, -1);
}

TEST (TrackHarmonyState, TornPinPostIsRetriedLater)
{
    Walk w;
    w.update();
    const WalkPlan plan = planWithHeld (-1);
    const PinRecord pin = pinFor (plan, 3, 4);

    // A writer caught mid-copy: the counter is odd.
    w.t->pinPostSeq.store (1);
    // Written by hand instead of through postHeldChord, so the post can be stopped halfway. All
    // the words are in place, but the odd counter alone must make the reader refuse them.
    for (int k = 0; k < 3; ++k)
        w.t->pinPost[k].store (pin.words[k]);
    w.t->pinPostPending.store (1);
    w.update();
    EXPECT_EQ (w.t->pinIndex, -1);
    EXPECT_EQ (w.t->pinPostPending.load(), 1) << "put back for the next block";

    // An even counter marks the copy as finished. The pending flag is not set again, so this
    // update works only because the refused take left it set.
    w.t->pinPostSeq.store (2);
    w.update();
    EXPECT_EQ (w.t->pinIndex, 3);
    EXPECT_EQ (packChordCode (w.t->pinCode), pin.words[0]);
    EXPECT_EQ (w.t->pinPostPending.load(), 0);

    PinRecord out;
    ASSERT_TRUE (readPublishedPin (*w.t, out));
    EXPECT_EQ (out.words[0], pin.words[0]);
    EXPECT_EQ (out.words[2] & 15u, 3u);
}

TEST (TrackHarmonyState, InvalidHeldChordPostClearsThePin)
{
    Walk w;
    w.update();
    postHeldChord (*w.t, pinFor (planWithHeld (-1), 1, 4));
    w.update();
    EXPECT_EQ (w.t->pinIndex, 1);
    // A default record holds no valid chord code, and posting it is how a pin is removed.
    postHeldChord (*w.t, PinRecord {});
    w.update();
    EXPECT_EQ (w.t->pinIndex, -1);
    PinRecord out;
    ASSERT_TRUE (readPublishedPin (*w.t, out));
    // The removal is published too: reading still succeeds, and a first word of 0 says there is no
    // pin.
    EXPECT_EQ (out.words[0], 0u);
}

TEST (TrackHarmonyState, MoodChangeMakesANewWalkButTheChordWaitsForTheBar)
{
    Walk w;
    w.update();
    w.nextBar();
    w.nextBar(); // slot 2 sounds
    // A copy, because the feed's chord is replaced at a later bar.
    const Chord sounding = w.t->feed.currentChord;
    const auto oldCode = w.t->publishedCode.load();
    w.s.mood = 2;
    w.update();
    // The new plan is published at once while the old chord is stashed and keeps sounding. The
    // next bar drops the stash and plays from the new slots.
    EXPECT_NE (w.t->publishedCode.load(), oldCode);
    EXPECT_TRUE (w.t->stashValid);
    EXPECT_TRUE (sameChordNotes (w.t->feed.currentChord, sounding));
    w.nextBar();
    EXPECT_FALSE (w.t->stashValid);
    EXPECT_TRUE (sameChordNotes (w.t->feed.currentChord, w.t->slots[w.t->sequenceSlot]));
}

TEST (TrackHarmonyState, WalkLockChordPinsTheSoundingSlot)
{
    Walk w;
    w.update();
    w.nextBar(); // slot 1
    w.lock = 2;
    w.update();
    EXPECT_EQ (w.t->plan.heldSlot, 1);
    EXPECT_EQ (w.t->pinIndex, 1);
    // Without the lock each bar would move to another slot; five bars in a row must stay on slot
    // 1.
    for (int i = 0; i < 5; ++i)
    {
        w.nextBar();
        EXPECT_EQ (w.t->curSlot, 1);
    }
    // Releasing the lock clears both the plan's held slot and the pin made from it.
    w.lock = 0;
    w.update();
    EXPECT_EQ (w.t->plan.heldSlot, -1);
    EXPECT_EQ (w.t->pinIndex, -1);
}

TEST (TrackHarmonyState, RegenerationsFromOneStateDiffer)
{
    Walk w;
    w.update();
    int same = 0;
    for (int i = 0; i < 20; ++i)
    {
        const WalkPlan before = w.t->plan;
        // This only asks; the walk is made in the next update. No setting changes between rounds,
        // so a new plan can differ only if the state itself supplies a fresh seed.
        requestNewWalk (*w.t);
        w.update();
        same += sameWalkPlan (before, w.t->plan) ? 1 : 0;
    }
    EXPECT_EQ (same, 0);
}

// The message thread posts plans, pins and melodies while the audio thread
// takes them: every take is one whole post, never a mix of two.
TEST (TrackHarmonyState, PostsFromAnotherThreadArriveWhole)
{
    auto walk = std::make_unique<Walk>();
    auto melody = std::make_unique<MelodyState>();
    TrackHarmonyState& t = *walk->t;

    const WalkPlan planA = planWithHeld (-1);
    HarmonySettings other;
    other.chordType = toInt (ChordType::minor);
    WalkPlan planB = generateWalkPlan (4242u, 2, other);
    ASSERT_FALSE (sameWalkPlan (planA, planB));
    // The two pins differ in code, slot and length, so words taken from both would show up as a
    // mismatch.
    const PinRecord pins[2] = { pinFor (planA, 1, 2), pinFor (planB, 6, 8) };

    MelodyCode codes[2];
    {
        MelodyPattern a, b;
        a.active = b.active = true;
        // The melodies differ at every step and in shift and size, so a mix at any point can be
        // seen.
        for (int i = 0; i < maxMelodySteps; ++i)
        {
            a.steps[i].degree = 1;
            b.steps[i].degree = -2;
            a.restOrder[i] = (std::uint8_t) i;
            b.restOrder[i] = (std::uint8_t) (31 - i);
        }
        codes[0] = encodeMelody (a, 1, 7);
        codes[1] = encodeMelody (b, -1, 5);
    }

    walk->update();
    constexpr int posts = 100000;
    std::atomic<bool> done { false };
    std::thread writer (
        [&]
        {
            for (int i = 0; i < posts; ++i)
            {
                // Pins and melodies alternate on bit 0 and plans on bit 1, so each pin is posted
                // alongside both plans.
                postHeldChord (t, pins[i & 1]);
                postChordWalk (t, packChordCode ((i & 2) != 0 ? planA : planB));
                postMelody (*melody, codes[i & 1]);
                if ((i & 63) == 0)
                    std::this_thread::yield();
            }
            done.store (true);
        });

    int pinTakes[2] {}, melodyTakes[2] {}, mixed = 0;
    bool finished = false;
    // Runs at least 2000 rounds and until the writer is done. The flag is read before the takes,
    // so the round that sees it set still runs them in full.
    for (int round = 0; ! finished || round < 2000; ++round)
    {
        finished = done.load();
        walk->update (64);
        // No pin has been taken yet while the index is -1, so there is nothing to judge.
        if (t.pinIndex >= 0)
        {
            const auto code = packChordCode (t.pinCode);
            const int which = code == pins[0].words[0] ? 0 : (code == pins[1].words[0] ? 1 : -1);
            const int wantSlot = which == 0 ? 1 : 6, wantLength = which == 0 ? 2 : 8;
            if (which < 0 || t.pinIndex != wantSlot || t.pinSettings.chordLength != wantLength)
                ++mixed;
            else
                ++pinTakes[which];
        }
        // The hold-off runs only after a posted plan was taken; outside it the plan may be one the
        // track made itself.
        if (t.postHoldoff > 0.0)
        {
            // A plan posted since the last update is one of the two, whole.
            const auto code = packChordCode (t.plan);
            if (code != packChordCode (planA) && code != packChordCode (planB))
                ++mixed;
        }

        // The melody has its own take, which updateTrackHarmony does not call for it here.
        takePostedMelody (*melody, 0, 48000.0);
        if (melody->current.active)
        {
            const auto& c = melody->current;
            const int d0 = c.steps[0].degree;
            const int which = d0 == 1 ? 0 : (d0 == -2 ? 1 : -1);
            bool whole = which >= 0 && melody->degreeShift == (which == 0 ? 1 : -1)
                         && melody->generationSize == (which == 0 ? 7 : 5);
            for (int i = 0; i < maxMelodySteps && whole; ++i)
                whole = c.steps[i].degree == d0 && c.restOrder[i] == (which == 0 ? i : 31 - i);
            if (whole)
                ++melodyTakes[which];
            else
                ++mixed;
        }
    }
    writer.join();
    // After the join no writer can interfere, so one more take picks up anything refused or left
    // over.
    walk->update (64);
    takePostedMelody (*melody, 0, 48000.0);

    EXPECT_EQ (mixed, 0);
    // Without at least one take, finding no mixed posts would prove nothing.
    EXPECT_GT (pinTakes[0] + pinTakes[1], 0);
    EXPECT_GT (melodyTakes[0] + melodyTakes[1], 0);
    // The last posts are applied once the writer has stopped.
    EXPECT_EQ (packChordCode (t.pinCode), pins[(posts - 1) & 1].words[0]);
    // The last index is 99999, which is odd, so the second melody with degree -2 must be the one
    // left.
    EXPECT_EQ (melody->current.steps[0].degree, (posts - 1) & 1 ? -2 : 1);
}

TEST (TrackHarmonyState, AudioThreadStepsAllocateNothing)
{
    Walk w;
    w.s.scaleType = toInt (ScaleType::dorian);
    w.s.cadence = true;
    w.s.voicing = toInt (Voicing::spread);
    w.patience = 0.0f; // a new walk at every wrap
    w.mutate = 1.0f;
    w.update();
    // Posted before counting starts but taken in the first counted update, so the takes are
    // measured as well.
    postHeldChord (*w.t, pinFor (planWithHeld (-1), 2, 4));
    postChordWalk (*w.t, packChordCode (planWithHeld (1)));
    requestAudition (*w.t, 3, true);

    vesmar::test::AllocationCounter allocations;
    for (int block = 0; block < 64; ++block)
    {
        // The lock changes every 16 blocks and the mood every 8, so regeneration and both locks
        // fall inside the counted run.
        w.lock = (block / 16) % 3;
        w.s.mood = (block / 8) % 3;
        w.update (4096);
        for (int i = 0; i < 4; ++i)
            w.nextBar();
    }
    EXPECT_EQ (allocations.count(), 0u);
}
