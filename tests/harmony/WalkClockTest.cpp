/*
 * Drives the harmony clock by hand, one bar or one tick per call, and checks which slot plays and
 * when the walk plan changes. Clock keeps one harmony state together with the settings it is
 * updated from. Each test calls update() before it first advances the clock, and calls it again
 * after changing a setting. The results are read straight from the state's fields, such as
 * curSlot, bar, cycleCount and plan.
 */
#include "harmony/TrackHarmony.h"
#include "harmony/WalkGenerator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace granular::harmony;

namespace
{
struct Clock
{
    std::unique_ptr<TrackHarmonyState> t = std::make_unique<TrackHarmonyState>();
    HarmonyTrackContext ctx { 1, 48000.0, 0, 0.0 };
    HarmonySettings s;
    int walkLength = 1, lock = 0;
    float patience = 0.75f, mutate = 0.0f;
    std::int64_t bar = 0;

    Clock() { s.chordType = toInt (ChordType::major); }

    void update() { updateTrackHarmony (*t, ctx, s, walkLength, s.mood, lock, patience, mutate, 512); }

    // One clock call at the start of the given bar.
    void at (std::int64_t b)
    {
        bar = b;
        // A bar is four units of position long, so bar 3 is sent as 12.0.
        const WalkClockInput in { 4.0 * (double) b, 0.0, 0 };
        advanceHarmony (*t, in, ctx.trackIndex, 0, false, -1, true);
    }

    // Starts at the bar after the current one, and at() stores each bar, so successive calls carry
    // on: playBars (5) from bar 0 ends at bar 5 and the next call begins at bar 6.
    std::vector<int> playBars (int count)
    {
        std::vector<int> slots;
        for (int i = 0; i < count; ++i)
        {
            at (bar + 1);
            slots.push_back (t->curSlot);
        }
        return slots;
    }

    // Sends the step counter with an empty position input, the reverse of at(), which passes false
    // and -1. Clock::bar is left alone here, so playBars() would not continue from a tick.
    void tickAt (int tick) { advanceHarmony (*t, {}, ctx.trackIndex, 0, true, tick, true); }
};

std::uint64_t orderOf (std::initializer_list<int> entries)
{
    SlotOrder order;
    for (int e : entries)
        order.entries[order.count++] = e;
    return packNibbleList (order);
}
} // namespace

TEST (WalkClock, PlaysTheSequenceBarByBar)
{
    Clock c;
    c.update();
    EXPECT_EQ (c.t->curSlot, 0);
    // Slot 0 already sounds after update(), so the list starts at 1, and bar 4 wraps back to 0.
    EXPECT_EQ (c.playBars (5), (std::vector<int> { 1, 2, 3, 0, 1 }));
}

TEST (WalkClock, CustomOrderPlaysItsEntriesAndRestartsWhenChanged)
{
    Clock c;
    postSlotOrder (*c.t, orderOf ({ 0, 3, 5 }));
    c.update();
    EXPECT_EQ (c.t->curSlot, 0);
    EXPECT_EQ (c.playBars (4), (std::vector<int> { 3, 5, 0, 3 }));

    postSlotOrder (*c.t, orderOf ({ 2, 6 }));
    EXPECT_EQ (c.playBars (3), (std::vector<int> { 2, 6, 2 })) << "restarted at its first entry";
}

TEST (WalkClock, TwoBarsPerChordAndSwitchingKeepsTheCount)
{
    Clock c;
    c.walkLength = 2;
    c.update();
    // Bar 0 was the first of slot 0's two bars, so bar 1 still plays 0 and bar 6 is the first to
    // play 3.
    EXPECT_EQ (c.playBars (6), (std::vector<int> { 0, 1, 1, 2, 2, 3 }));
    c.walkLength = 1;
    c.update();
    // The next bar continues with the next step.
    EXPECT_EQ (c.playBars (2), (std::vector<int> { 0, 1 }));
}

TEST (WalkClock, FallingStepCounterAdvancesOneBar)
{
    Clock c;
    c.update();
    c.tickAt (0);
    c.tickAt (16);
    EXPECT_EQ (c.t->bar, 1);
    // Sixteen ticks make a bar, so tick 64 is bar 4 even though this is only the third call.
    c.tickAt (64);
    EXPECT_EQ (c.t->bar, 4);
    c.tickAt (0); // the counter wrapped
    EXPECT_EQ (c.t->bar, 5);
}

TEST (WalkClock, AuditionWaitsForTheNextBar)
{
    Clock c;
    c.s.chordLength = 4;
    c.update();
    requestAudition (*c.t, 9, false); // 9 mod 4 = 1
    c.at (0);
    EXPECT_EQ (c.t->curSlot, 0) << "no bar change yet";
    c.at (1);
    EXPECT_EQ (c.t->curSlot, 1);
    EXPECT_EQ (c.playBars (1), (std::vector<int> { 2 }));

    // A slot outside the order plays while the order keeps counting.
    Clock o;
    postSlotOrder (*o.t, orderOf ({ 0, 3 }));
    o.update();
    requestAudition (*o.t, 6, false);
    o.at (1);
    EXPECT_EQ (o.t->curSlot, 6);
    // Bar 1 would have played 3, the audition took its place, and bar 2 goes on with 0 as if 3 had
    // sounded.
    EXPECT_EQ (o.playBars (2), (std::vector<int> { 0, 3 }));
}

TEST (WalkClock, FullPatienceNeverRegenerates)
{
    Clock c;
    c.patience = 1.0f;
    c.update();
    const auto code = c.t->publishedCode.load();
    for (int i = 0; i < 400; ++i)
        c.at (i + 1);
    EXPECT_EQ (c.t->publishedCode.load(), code);
    // 400 bars over four slots make 100 wraps, all counted because no new walk resets the count.
    EXPECT_EQ (c.t->cycleCount, 100);
}

TEST (WalkClock, NoPatienceRegeneratesAtEveryWrap)
{
    Clock c;
    c.patience = 0.0f;
    c.update();
    int newWalks = 0;
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        const auto code = c.t->publishedCode.load();
        // Starting on slot 0, four bars contain exactly one wrap.
        c.playBars (4);
        newWalks += c.t->publishedCode.load() != code ? 1 : 0;
        EXPECT_EQ (c.t->cycleCount, 0);
    }
    EXPECT_EQ (newWalks, 20);
}

TEST (WalkClock, MutateNeverTouchesTheCadenceSlot)
{
    for (int zeroMutate = 0; zeroMutate < 2; ++zeroMutate)
    {
        Clock c;
        // Full patience rules out new walks, so any change in the plan must come from a mutation.
        c.patience = 1.0f;
        c.mutate = zeroMutate != 0 ? 0.0f : 1.0f;
        c.s.cadence = true;
        c.s.mood = 2; // Calm triad walks alternate L and R: nothing else connects
        c.update();
        int mutations = 0;
        for (int cycle = 0; cycle < 30; ++cycle)
        {
            // A copy, because playBars() changes the state's plan in place. Slot 3 is the last of
            // the four and holds the cadence.
            const WalkPlan before = c.t->plan;
            c.playBars (4);
            EXPECT_EQ (c.t->plan.slots[3], before.slots[3]);
            mutations += sameWalkPlan (before, c.t->plan) ? 0 : 1;
            EXPECT_EQ (c.t->mutatedMask & (1 << 3), 0);
        }
        if (zeroMutate != 0)
            EXPECT_EQ (mutations, 0);
        else
            EXPECT_GT (mutations, 0);
    }
}
