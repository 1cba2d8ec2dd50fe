/*
 * Decides, one sample at a time, whether the followed rhythm fires a step event, and with which
 * level, tick and interval. advanceStepsClock passes one ClockAdvance through a fixed chain:
 * generation check, sub mode choice, one follower, spacing, finish. The follower proposes an
 * event, the spacing may take it back, and the finish completes it only while its level is
 * positive. StepsClockState carries the counts on, so samples must arrive in order, one call each.
 */
#include "grains/StepsClock.h"

#include "analysis/StepPattern.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
// With every 3, counts 0, 3 and 6 fire. The test below 2 comes first and keeps a zero out of the
// modulo.
bool everyFires (int every, std::int64_t n) noexcept { return every < 2 || n % every == 0; }

int tickOf (std::int64_t n) noexcept { return n < 0 ? 0 : (int) (n % maxPatternSteps); }

// What the steps of one sample's advance share.
struct ClockAdvance
{
    StepsClockState& st;
    const StepsClockBlock& b;
    const int s;
    const int every;
    const double spt;
    // -1 not following steps, 0 plain ticks, 1 division grid, 2 rhythm grid, 3 step list.
    int subMode = -1;
    double o = 0.0; // the interval to the next event
    StepsClockEvent out {};
};

// A new generation of the followed clock starts the count afresh.
void followGeneration (ClockAdvance& c) noexcept
{
    auto& st = c.st;
    if (c.b.generation == st.generation)
        return;
    st.generation = c.b.generation;
    st.eventCounter = 0;
    st.lastIndex = -1;
    st.lastStart = st.lastPosition = -1.0;
    c.out.generationChanged = true;
}

void chooseSubMode (ClockAdvance& c, bool stepList) noexcept
{
    const auto& b = c.b;
    auto& st = c.st;
    c.subMode = -1;
    if (b.steps)
        c.subMode = ! (b.stepLength > 0.0) ? (stepList ? 3 : 0) : (b.gridMode == 2 ? 2 : 1);
    if (c.subMode != st.subMode)
    {
        // Armed only by a switch between two step modes; coming from or going to -1 leaves it off.
        st.subModeChanged = st.subMode >= 0 && c.subMode >= 0;
        st.subMode = c.subMode;
    }
    st.sinceEvent += 1.0;
}

// Follow Hits: every N-th of the followed track's events (ghosts too when asked).
void followHits (ClockAdvance& c, const core::StepEvent& followedEvent) noexcept
{
    const auto& b = c.b;
    auto& st = c.st;
    const float level = followedEvent.level;
    // Ghosts carry a negative level. An event turned away here does not advance eventCounter, so
    // every counts accepted events only.
    if (! (level > 0.0f || (level < 0.0f && b.ghosts)))
        return;
    if (everyFires (c.every, st.eventCounter))
    {
        c.out.level = std::abs (level);
        st.stepCounter += 1;
        st.currentTick = followedEvent.step;
        c.o = b.ghosts ? followedEvent.interval : followedEvent.intervalNoGhosts;
        // every 2..8: the distance to the N-th next event, when the table knows it
        if (c.every >= 2 && c.every <= 8 && b.intervals != nullptr)
        {
            const float d = b.intervals->distance (followedEvent.eventIndex, c.every, b.ghosts);
            // 0 stands for an unknown distance; o then keeps the interval to the next event.
            if (d >= 1.0f)
                c.o = d;
        }
    }
    st.eventCounter += 1;
}

// Follow Steps without a step length: every N-th tick.
void followTicks (ClockAdvance& c) noexcept
{
    auto& st = c.st;
    const double spt = c.spt;
    const double t = c.s / spt + c.b.tickPosition;
    // The small offset lifts a position such as 2.9999999999, a rounding error short of tick 3,
    // onto it.
    const auto n = (std::int64_t) std::floor (t + 1e-9);
    const double f = t - (double) n;
    // After a reset a tick fires only on its first sample: with spt 100, f 0.005 passes and 0.4
    // waits for the next tick.
    if (st.lastIndex >= 0 || f < 1.0 / spt)
    {
        if (n > st.lastIndex)
        {
            st.lastIndex = n;
            if (n >= 0 && everyFires (c.every, n))
            {
                c.out.level = 1.0f;
                st.stepCounter += 1;
                st.currentTick = tickOf (n);
                c.o = c.every * spt;
            }
        }
    }
    else
        st.lastIndex = n; // the first sample falls inside a tick
}

// Follow Steps over a step list: every N-th consumed step.
void followStepList (ClockAdvance& c, int stepsConsumed, float stepValue) noexcept
{
    auto& st = c.st;
    const auto n = (std::int64_t) std::floor (c.s / c.spt + c.b.tickPosition + 1e-9);
    // Kept up to date so that a later switch to plain ticks does not fire the current tick again.
    st.lastIndex = n;
    if (stepsConsumed <= 0)
        return;
    if (everyFires (c.every, st.eventCounter))
    {
        c.out.level = 1.0f;
        st.stepCounter += 1;
        st.currentTick = tickOf (n);
        c.o = stepValue >= 1.0f ? c.every * (double) stepValue : 0.0;
    }
    st.eventCounter += 1;
}

// Follow Steps on a division or rhythm grid: every N-th grid step the position crosses or jumps to.
void followGrid (ClockAdvance& c) noexcept
{
    const auto& b = c.b;
    auto& st = c.st;
    if (b.gridMode != st.gridModeSeen)
    {
        st.gridModeSeen = b.gridMode;
        st.lastStart = st.lastPosition = -1.0;
    }
    const double L = b.stepLength;
    const double x = b.positionBase + b.positionIncrement * c.s;
    const double q = x / L;
    const auto n = (std::int64_t) std::floor (q + 1e-9);
    const double start = (double) n * L;
    // A boundary was passed since the last sample and x lies in the first half of its step. With L
    // 0.25 and last position 0.9, x 1.05 fires for start 1.0, x 1.2 does not.
    const bool jumped = st.lastPosition >= 0.0 && start > st.lastPosition + 1e-9 * L && x - start < 0.5 * L;
    st.lastPosition = x;
    // lastStart lets a step fire once, even if several samples meet the first condition.
    if ((q - (double) n < b.positionIncrement / L || jumped) && st.lastStart + 1e-6 * L < start)
    {
        st.lastStart = start;
        if (n >= 0 && everyFires (c.every, n))
        {
            c.out.level = 1.0f;
            st.stepCounter += 1;
            st.currentTick = (int) ((std::int64_t) std::floor (4.0 * start + 1e-6) % maxPatternSteps);
            c.o = b.positionIncrement > 0.0 ? c.every * L / b.positionIncrement : 0.0;
        }
    }
    st.lastIndex = (std::int64_t) std::floor (c.s / c.spt + b.tickPosition + 1e-9);
}

// Right after a change of step mode, an event closer than half an interval to the last one is dropped.
void spaceStepEvents (ClockAdvance& c) noexcept
{
    const auto& b = c.b;
    auto& st = c.st;
    if (! (c.out.level > 0.0f && b.steps && ! b.hits))
        return;
    double spacing = c.spt;
    if (c.subMode == 1 || c.subMode == 2)
        spacing = b.stepLength / std::max (1e-12, b.positionIncrement);
    else if (c.subMode == 3)
        spacing = c.o / std::max (1, c.every);
    const double a = spacing * std::max (1, c.every);
    if (st.subModeChanged)
    {
        // Cleared by the first event after the change, so at most one event is dropped per change.
        st.subModeChanged = false;
        const bool bothSet = a > 0.0 && st.lastInterval > 0.0;
        // With intervals 6000 and 4000 the span is 4000: an event 1500 samples after the last is
        // dropped, one at 2000 stays.
        const double span = bothSet ? std::min (a, st.lastInterval) : std::max (a, st.lastInterval);
        if (0.5 * span > st.sinceEvent)
        {
            c.out.level = 0.0f;
            // Takes back the follower's count; sinceEvent runs on from the last event that was
            // kept.
            st.stepCounter -= 1;
        }
    }
    if (c.out.level > 0.0f)
    {
        st.sinceEvent = 0.0;
        st.lastInterval = a;
    }
}

void finishEvent (ClockAdvance& c) noexcept
{
    auto& st = c.st;
    auto& out = c.out;
    if (! (out.level > 0.0f))
        return;
    const double o = c.o;
    out.tick = st.currentTick;
    out.interval = o;
    if (o >= 1.0)
    {
        out.burstSpacing = c.b.stepsGrains >= 2 ? o / c.b.stepsGrains : 0.0;
        // Moves a quarter of the way to each new interval, the first taken whole: 4000, then 6000
        // gives 4500.
        st.smoothedStepLength =
            st.smoothedStepLength > 0.0 ? st.smoothedStepLength + 0.25 * (o - st.smoothedStepLength) : o;
    }
}
} // namespace

StepsClockEvent advanceStepsClock (StepsClockState& st, const StepsClockBlock& b, int s,
                                   const core::StepEvent& followedEvent, bool stepList, int stepsConsumed,
                                   float stepValue) noexcept
{
    ClockAdvance c {
        .st = st, .b = b, .s = s, .every = std::max (1, b.every), .spt = std::max (1.0, b.samplesPerTick)
    };
    followGeneration (c);
    chooseSubMode (c, stepList);
    if (b.hits)
        followHits (c, followedEvent);
    else if (c.subMode == 0)
        followTicks (c);
    else if (c.subMode == 3)
        followStepList (c, stepsConsumed, stepValue);
    else if (c.subMode == 1 || c.subMode == 2)
        followGrid (c);
    spaceStepEvents (c);
    finishEvent (c);
    return c.out;
}
} // namespace granular
