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
            const std::uint32_t seed = static_cast<std::uint32_t> (i) * 0x9E3779B9u
                                       - static_cast<std::uint32_t> (r) * 0x7A143595u + base;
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
} // namespace

void advanceHarmony (TrackHarmonyState& t, const WalkClockInput& in, int trackIndex, int s, bool followSteps, int tick,
                     bool clockRunning) noexcept
{
    // 1. The bar number.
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

    // 2..5.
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

    // 6..7.
    const std::int64_t step = std::max<std::int64_t> (0, t.bar - t.originBar) / t.barsPerChord;
    if (! (step == t.stepIndex && (! newBar || t.auditionRequest.load (relaxed) < 0)))
    {
        // 8. A chord step.
        const std::int64_t old = t.stepIndex;
        t.stepIndex = step;
        t.stashValid = false;
        t.heldCopy = -1;
        t.auditionSlot = -1;

        bool rebuild = false;
        if (step != old)
        {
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
        }
        const int orderCount = std::min<int> (t.order.count, 8);
        const bool ordered = orderCount > 0;
        t.settings.lastSlot = ordered ? t.order.entries[orderCount - 1] : -1;
        t.settings.order = t.order;
        const int length = std::clamp (t.settings.chordLength, 2, 8);

        if (t.plan.heldSlot >= 0 && t.pinIndex >= 0)
            t.plan.heldSlot = (! ordered && t.pinIndex >= length) ? t.pinIndex % length : t.pinIndex;
        else if (! ordered && t.plan.heldSlot >= length)
            t.plan.heldSlot %= length;

        if (rebuild)
        {
            rebuildWalkSlots (t);
            publishSlotSummaries (t);
        }

        const std::int64_t k = std::max<std::int64_t> (0, t.bar - t.originBar) / t.barsPerChord;
        int p = 0, slot = 0;
        if (! ordered)
            p = slot = static_cast<int> (k % length);
        else
        {
            p = static_cast<int> (k % orderCount);
            slot = t.order.entries[std::min (p, orderCount - 1)];
        }

        const int a = t.auditionRequest.exchange (-1, std::memory_order_acquire);
        if (a >= 0)
        {
            const int found = ordered ? positionOf (t.order, a) : a % length;
            int held = slot;
            if (found >= 0)
            {
                p = found;
                t.originBar = t.bar - static_cast<std::int64_t> (t.barsPerChord) * found;
                t.stepIndex = found;
                slot = ordered ? t.order.entries[std::min (found, orderCount - 1)] : found;
                held = slot;
            }
            else
            {
                t.auditionSlot = std::min (a, 7);
                held = t.auditionSlot;
                if (step == old)
                {
                    t.originBar = t.bar - static_cast<std::int64_t> (t.barsPerChord) * p;
                    t.stepIndex = p;
                }
            }
            if (t.auditionHold.load (relaxed) || (t.lock == toInt (WalkLock::chord) && t.plan.heldSlot >= 0))
            {
                t.plan.heldSlot = held;
                pinWalkSlot (t, held);
                publishSlotSummaries (t);
            }
        }
        else if (p == 0 && t.sequencePosition != 0)
        {
            // The sequence wrapped: a new cycle.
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
        t.sequenceSlot = slot;
        t.sequencePosition = p;
    }
    else
        t.stepIndex = step;

    // 10. The sounding chord.
    int target = t.sequenceSlot;
    if (t.lock == toInt (WalkLock::chord) && t.plan.heldSlot >= 0)
        target = t.plan.heldSlot;
    else if (t.heldCopy >= 0)
        target = t.heldCopy;
    else if (t.auditionSlot >= 0)
        target = t.auditionSlot;
    if (target == t.curSlot && sameChordNotes (chordForSlot (t, target), t.feed.currentChord))
        return;
    selectChordSlot (t, target, s, in.subBlockOffset);
    t.curSlotOut.store (t.curSlot, relaxed);
}
} // namespace granular::harmony
