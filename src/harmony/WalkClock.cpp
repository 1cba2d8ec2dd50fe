#include "harmony/TrackHarmony.h"

#include "harmony/WalkGenerator.h"

#include <algorithm>
#include <cmath>

namespace granular::harmony
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

int barsFor (int walkLength) noexcept { return walkLength == 2 ? 2 : (walkLength == 3 ? 4 : 1); }

int positionOf (const SlotOrder& order, int slot) noexcept
{
    for (int j = 0; j < std::min<int> (order.count, 8); ++j)
        if (order.entries[j] == slot)
            return j;
    return -1;
}

// Walk Mutate: one chord of the plan changes, keeping its neighbours apart.
void mutateOneChord (TrackHarmonyState& t, int length) noexcept
{
    const bool ordered = t.order.count > 0;
    const int orderCount = std::min<int> (t.order.count, 8);
    int candidates[8] {};
    int count = 0;
    if (ordered)
    {
        for (int j = 0; j < orderCount; ++j)
        {
            const int e = t.order.entries[j];
            if (e != 0 && ! (t.settings.cadence && e == t.settings.lastSlot))
                candidates[count++] = e;
        }
    }
    else
        for (int s = 1; s <= length - 1 - (t.settings.cadence ? 1 : 0); ++s)
            candidates[count++] = s;
    if (count == 0)
        return;

    xorshift32 (t.rngState);
    const int start = static_cast<int> (uniformOf (t.rngState) * static_cast<float> (count)) % count;
    const std::uint32_t base = t.rngState ^ 0xA5A5A5A5u;
    for (int i = 0; i < count; ++i)
    {
        const int slot = candidates[(start + i) % count];
        for (int r = 0; r <= (ordered ? 3 : 0); ++r)
        {
            const WalkPlan saved = t.plan;
            const std::uint32_t seed =
                static_cast<std::uint32_t> (i) * 0x9E3779B9u - static_cast<std::uint32_t> (r) * 0x7A143595u + base;
            if (! mutateWalkSlot (t.plan, slot, seed, t.mood, t.settings))
                break;
            if (ordered)
            {
                Chord (&scratch)[numChordSlots] = t.scratch;
                buildChordSlots (t.plan, t.settings, scratch);
                bool clash = false;
                for (int j = 0; j < orderCount && ! clash; ++j)
                {
                    if (t.order.entries[j] != slot)
                        continue;
                    const int before = t.order.entries[(j + orderCount - 1) % orderCount];
                    const int after = t.order.entries[(j + 1) % orderCount];
                    clash = sameRootAndQuality (scratch, slot, before) || sameRootAndQuality (scratch, slot, after);
                }
                if (clash)
                {
                    t.plan = saved;
                    continue;
                }
            }
            t.mutatedMask |= 1 << slot;
            rebuildWalkSlots (t);
            return;
        }
    }
}
// Works out the bar the track stands in: from the step clock's ticks when the walk follows the steps, else
// from the transport's beat position.
void countBars (TrackHarmonyState& t, const WalkClockInput& in, int s, bool followSteps, int tick,
                bool clockRunning) noexcept
{
    if (followSteps && tick >= 0)
    {
        const int b = tick / 16;
        if (t.lastTickBar < 0)
            t.lastTickBar = b;
        if (b != t.lastTickBar)
        {
            t.bar += b > t.lastTickBar ? b - t.lastTickBar : 1;
            t.lastTickBar = b;
        }
    }
    else if (! followSteps && clockRunning)
    {
        const double beats = static_cast<double> (s) * in.beatsPerSample + in.blockStartBeat;
        const double b = std::floor (beats * 0.25 + 1e-9);
        if (std::isfinite (b))
            t.bar = static_cast<std::int64_t> (std::clamp (b, -9.0e15, 9.0e15));
    }
}

// A new bar drops the stashed and held chords; a changed Walk Length re-anchors the origin so the current step
// keeps its place. Returns whether the bar changed.
bool followChordLength (TrackHarmonyState& t) noexcept
{
    const std::int64_t prev = t.prevBar;
    t.prevBar = t.bar;
    const int want = barsFor (t.walkLength);
    if (t.barsPerChord < 1)
        t.barsPerChord = want;
    const bool newBar = t.bar != prev;
    if (newBar)
    {
        t.stashValid = false;
        t.heldCopy = -1;
    }
    if (want != t.barsPerChord && newBar)
    {
        t.barsPerChord = want;
        t.originBar = t.bar - (t.stepIndex + 1) * want;
    }
    return newBar;
}

// What one chord step works out, handed from each of its steps to the next.
struct ChordStep
{
    std::int64_t step = 0; // the step the bar count has reached
    std::int64_t old = 0; // the step the walk stood on before
    int orderCount = 0;
    bool ordered = false;
    int length = 2;
    int position = 0; // within the sequence (the order, or the plan)
    int slot = 0;
};

// Settings and a new order wait for a step boundary so the plan never changes under a sounding chord. Both are
// taken in one go; returns whether the slots need rebuilding.
bool takePendingSettings (TrackHarmonyState& t) noexcept
{
    bool rebuild = false;
    if (t.rawChordLength != t.settings.chordLength || t.rawCadence != t.settings.cadence)
    {
        t.settings.chordLength = std::clamp (t.rawChordLength, 2, 8);
        t.settings.cadence = t.rawCadence;
        rebuild = true;
    }
    const auto code = t.orderCode.load (relaxed);
    if (code != t.orderCodeSeen)
    {
        t.orderCodeSeen = code;
        t.order = unpackNibbleList (static_cast<std::uint32_t> (code & 0xffffffffu));
        t.originBar = t.bar;
        t.stepIndex = 0;
        t.sequencePosition = 0;
        rebuild = true;
    }
    return rebuild;
}

// The order (or the plain plan) the step walks, and a held slot kept inside it.
void readOrder (TrackHarmonyState& t, ChordStep& c) noexcept
{
    c.orderCount = std::min<int> (t.order.count, 8);
    c.ordered = c.orderCount > 0;
    t.settings.lastSlot = c.ordered ? t.order.entries[c.orderCount - 1] : -1;
    t.settings.order = t.order;
    c.length = std::clamp (t.settings.chordLength, 2, 8);

    if (t.plan.heldSlot >= 0 && t.pinIndex >= 0)
        t.plan.heldSlot = (! c.ordered && t.pinIndex >= c.length) ? t.pinIndex % c.length : t.pinIndex;
    else if (! c.ordered && t.plan.heldSlot >= c.length)
        t.plan.heldSlot %= c.length;
}

void locateSlot (const TrackHarmonyState& t, ChordStep& c) noexcept
{
    const std::int64_t k = std::max<std::int64_t> (0, t.bar - t.originBar) / t.barsPerChord;
    if (! c.ordered)
        c.position = c.slot = static_cast<int> (k % c.length);
    else
    {
        c.position = static_cast<int> (k % c.orderCount);
        c.slot = t.order.entries[std::min (c.position, c.orderCount - 1)];
    }
}

// An auditioned slot inside the sequence moves the walk there; one outside it sounds in place of the step. Either
// is pinned when the audition holds or the chord lock is on.
void applyAudition (TrackHarmonyState& t, ChordStep& c, int a) noexcept
{
    const int found = c.ordered ? positionOf (t.order, a) : a % c.length;
    int held = c.slot;
    if (found >= 0)
    {
        c.position = found;
        t.originBar = t.bar - static_cast<std::int64_t> (t.barsPerChord) * found;
        t.stepIndex = found;
        c.slot = c.ordered ? t.order.entries[std::min (found, c.orderCount - 1)] : found;
        held = c.slot;
    }
    else
    {
        t.auditionSlot = std::min (a, 7);
        held = t.auditionSlot;
        if (c.step == c.old)
        {
            t.originBar = t.bar - static_cast<std::int64_t> (t.barsPerChord) * c.position;
            t.stepIndex = c.position;
        }
    }
    if (t.auditionHold.load (relaxed) || (t.lock == toInt (WalkLock::chord) && t.plan.heldSlot >= 0))
    {
        t.plan.heldSlot = held;
        pinWalkSlot (t, held);
        publishSlotSummaries (t);
    }
}

// The sequence wrapped: an unlocked walk counts the cycle and, past its patience, regenerates or mutates a chord.
void startCycle (TrackHarmonyState& t, int trackIndex, int length) noexcept
{
    const bool unlocked = t.lock == toInt (WalkLock::off);
    if (unlocked)
        ++t.cycleCount;
    t.mutatedMask = 0;
    t.mutatedOut.store (0, relaxed);
    if (unlocked && t.postHoldoff <= 0.0)
    {
        t.rngState = seedOrGolden (t.rngState);
        xorshift32 (t.rngState);
        const float threshold = patienceExpired (t.patience, t.cycleCount);
        if (uniformOf (t.rngState) < threshold)
            regenerateWalk (t, trackIndex);
        else if (t.mutate > 0.0f)
        {
            xorshift32 (t.rngState);
            if (uniformOf (t.rngState) < t.mutate)
                mutateOneChord (t, length);
        }
    }
    t.publishedCode.store (packChordCode (t.plan), relaxed);
    publishSlotSummaries (t);
    t.mutatedOut.store (t.mutatedMask, relaxed);
    t.patienceMeter.store (patienceRatio (t.patience, t.cycleCount), relaxed);
}

void takeChordStep (TrackHarmonyState& t, int trackIndex, std::int64_t step) noexcept
{
    ChordStep c;
    c.step = step;
    c.old = t.stepIndex;
    t.stepIndex = step;
    t.stashValid = false;
    t.heldCopy = -1;
    t.auditionSlot = -1;

    const bool rebuild = c.step != c.old && takePendingSettings (t);
    readOrder (t, c);
    if (rebuild)
    {
        rebuildWalkSlots (t);
        publishSlotSummaries (t);
    }
    locateSlot (t, c);

    const int a = t.auditionRequest.exchange (-1, std::memory_order_acquire);
    if (a >= 0)
        applyAudition (t, c, a);
    else if (c.position == 0 && t.sequencePosition != 0)
        startCycle (t, trackIndex, c.length);
    t.sequenceSlot = c.slot;
    t.sequencePosition = c.position;
}

// Only a changed slot, or a slot whose chord changed under it, moves the sounding chord.
void soundChord (TrackHarmonyState& t, const WalkClockInput& in, int s) noexcept
{
    const int target = soundingSlot (t);
    if (target == t.curSlot && sameChordNotes (chordForSlot (t, target), t.feed.currentChord))
        return;
    selectChordSlot (t, target, s, in.subBlockOffset);
    t.curSlotOut.store (t.curSlot, relaxed);
}
} // namespace

void advanceHarmony (TrackHarmonyState& t, const WalkClockInput& in, int trackIndex, int s, bool followSteps, int tick,
                     bool clockRunning) noexcept
{
    countBars (t, in, s, followSteps, tick, clockRunning);
    const bool newBar = followChordLength (t);

    // A step is taken on a new step number, or on a new bar that carries an audition request.
    const std::int64_t step = std::max<std::int64_t> (0, t.bar - t.originBar) / t.barsPerChord;
    if (! (step == t.stepIndex && (! newBar || t.auditionRequest.load (relaxed) < 0)))
        takeChordStep (t, trackIndex, step);
    else
        t.stepIndex = step;

    soundChord (t, in, s);
}
} // namespace granular::harmony
