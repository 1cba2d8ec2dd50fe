#include "analysis/StepPattern.h"
#include "grains/StepsClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace granular;

namespace
{
core::StepEvent noEvent()
{
    core::StepEvent e;
    initEventSlot (e);
    return e;
}

// The samples (on the running clock) at which the clock fires over `blocks`
// blocks of n samples; `at` fills the block values for a block start.
template<typename BlockAt>
std::vector<long> firings (StepsClockState& st, int blocks, int n, BlockAt at)
{
    std::vector<long> out;
    for (int k = 0; k < blocks; ++k)
    {
        const StepsClockBlock b = at ((long) k * n);
        for (int s = 0; s < n; ++s)
            if (advanceStepsClock (st, b, s, noEvent(), false, 0, 0.0f).level > 0.0f)
                out.push_back ((long) k * n + s);
    }
    return out;
}
} // namespace

// Follow Steps on the followed track's beat grid: one event per grid step, at
// the first sample on or after the step's start, across block edges.
TEST (StepsClock, GridStepsFireOnTheBeatGridWithinOneSample)
{
    for (const double bpm : { 120.0, 90.0, 137.0 })
    {
        const double fs = 48000.0;
        const double beatsPerSample = bpm / 60.0 / fs;
        const double L = 0.25; // a sixteenth
        StepsClockState st;
        const auto fired = firings (st, 200, 480,
                                    [&] (long start)
                                    {
                                        StepsClockBlock b;
                                        b.steps = true;
                                        b.stepLength = L;
                                        b.gridMode = 1;
                                        b.positionBase = start * beatsPerSample;
                                        b.positionIncrement = beatsPerSample;
                                        b.samplesPerTick = 0.25 / beatsPerSample;
                                        b.tickPosition = start / b.samplesPerTick;
                                        return b;
                                    });
        const double period = L / beatsPerSample;
        const int expected = (int) std::floor ((200.0 * 480.0 - 1.0) / period) + 1;
        ASSERT_EQ ((int) fired.size(), expected) << bpm;
        for (int k = 0; k < (int) fired.size(); ++k)
            EXPECT_NEAR ((double) fired[(size_t) k], k * period, 1.0) << bpm << " step " << k;
        EXPECT_EQ (st.stepCounter, expected);
        EXPECT_EQ (st.currentTick, (expected - 1) % maxPatternSteps);
    }
}

// A tick clock whose first sample falls inside a tick waits for the next tick;
// Every 4 keeps the ticks that are multiples of 4.
TEST (StepsClock, TickClockStartsAtTheNextTickAndKeepsEveryNth)
{
    StepsClockState st;
    const double spt = 1000.0;
    const auto fired = firings (st, 20, 500,
                                [&] (long start)
                                {
                                    StepsClockBlock b;
                                    b.steps = true;
                                    b.every = 4;
                                    b.samplesPerTick = spt;
                                    b.tickPosition = 2.5 + start / spt; // starts half way through tick 2
                                    return b;
                                });
    // ticks 4, 8 and 12 (tick n starts at (n - 2.5) x 1000)
    ASSERT_EQ (fired.size(), 3u);
    EXPECT_EQ (fired[0], 1500);
    EXPECT_EQ (fired[1], 5500);
    EXPECT_EQ (fired[2], 9500);
    // the interval of a kept event is Every ticks
    StepsClockState again;
    StepsClockBlock b;
    b.steps = true;
    b.every = 2;
    b.stepsGrains = 4;
    b.samplesPerTick = spt;
    const auto e = advanceStepsClock (again, b, 0, noEvent(), false, 0, 0.0f);
    EXPECT_EQ (e.level, 1.0f);
    EXPECT_DOUBLE_EQ (e.interval, 2000.0);
    EXPECT_DOUBLE_EQ (e.burstSpacing, 500.0);
}

// Follow Hits with Every 2 fires on the 1st, 3rd, 5th counted event; ghosts
// count only with Hits + Ghosts.
TEST (StepsClock, HitsEveryTwoCountsGhostsOnlyWithGhosts)
{
    const float levels[] { 0.8f, -0.5f, 0.6f, -0.4f, 1.0f, 0.7f };
    for (const bool ghosts : { false, true })
    {
        StepsClockState st;
        StepsClockBlock b;
        b.hits = true;
        b.ghosts = ghosts;
        b.every = 2;
        std::vector<float> fired;
        for (int i = 0; i < 6; ++i)
        {
            auto e = noEvent();
            e.level = levels[i];
            e.step = 10 * i;
            e.interval = 100.0f;
            e.intervalNoGhosts = 200.0f;
            const auto out = advanceStepsClock (st, b, i, e, false, 0, 0.0f);
            if (out.level > 0.0f)
            {
                fired.push_back (levels[i]);
                EXPECT_EQ (out.interval, ghosts ? 100.0 : 200.0);
                EXPECT_EQ (out.tick, 10 * i);
            }
        }
        if (ghosts)
            EXPECT_EQ (fired, (std::vector<float> { 0.8f, 0.6f, 1.0f })); // ghosts taken as |level| events
        else
            EXPECT_EQ (fired, (std::vector<float> { 0.8f, 1.0f })); // the 1st and 3rd hit
    }
}

// A change of sub-mode right after an event drops an event closer than half
// the step; a new generation starts the counting afresh.
TEST (StepsClock, ModeChangeDropsAnEventTooCloseAndAGenerationRestarts)
{
    StepsClockState st;
    StepsClockBlock tick;
    tick.steps = true;
    tick.samplesPerTick = 1000.0;
    EXPECT_GT (advanceStepsClock (st, tick, 0, noEvent(), false, 0, 0.0f).level, 0.0f);
    // 100 samples later the grid clock (step 1000 samples) crosses a step
    StepsClockBlock grid = tick;
    grid.stepLength = 1.0;
    grid.gridMode = 1;
    grid.positionIncrement = 0.001;
    grid.positionBase = 0.9;
    StepsClockEvent e;
    for (int s = 1; s <= 101; ++s)
        e = advanceStepsClock (st, grid, s, noEvent(), false, 0, 0.0f);
    EXPECT_EQ (e.level, 0.0f);
    EXPECT_EQ (st.stepCounter, 1);
    // a new generation: the tick clock starts again at its first whole tick
    tick.generation = 1;
    tick.tickPosition = 5.0;
    const auto restarted = advanceStepsClock (st, tick, 0, noEvent(), false, 0, 0.0f);
    EXPECT_TRUE (restarted.generationChanged);
    EXPECT_EQ (st.lastIndex, 5);
}

// Every 2..8 in the Hits modes takes the distance to the N-th next event from
// the followed track's every-N table (the row of the event's index, the ghost
// row with Hits + Ghosts); an unknown distance or Every 1 keeps the event's
// own interval.
TEST (StepsClock, HitsEveryNTakesTheDistanceToTheNthNextEventFromTheTable)
{
    EventIntervalTable table;
    table.withGhosts[5][1] = 900.0f; // 3rd next event, ghosts counted
    table.withoutGhosts[5][1] = 1500.0f; // 3rd next main event
    table.withGhosts[5][0] = 0.5f; // below one sample: unknown
    struct Case
    {
        int every;
        bool ghosts;
        int index;
        double expected;
    };
    const Case cases[] {
        { 3, true, 5, 900.0 },  { 3, false, 5, 1500.0 }, { 2, true, 5, 100.0 },   { 3, true, 6, 100.0 },
        { 3, true, -1, 100.0 }, { 1, true, 5, 100.0 },   { 16, false, 5, 200.0 },
    };
    for (const auto& c : cases)
    {
        StepsClockState st;
        StepsClockBlock b;
        b.hits = true;
        b.ghosts = c.ghosts;
        b.every = c.every;
        b.intervals = &table;
        auto e = noEvent();
        e.level = 0.9f;
        e.step = 3;
        e.interval = 100.0f;
        e.intervalNoGhosts = 200.0f;
        e.eventIndex = c.index;
        const auto out = advanceStepsClock (st, b, 0, e, false, 0, 0.0f);
        ASSERT_GT (out.level, 0.0f);
        const double own = c.ghosts ? 100.0 : 200.0;
        EXPECT_EQ (out.interval, c.expected == 100.0 ? own : c.expected)
            << "every " << c.every << " ghosts " << c.ghosts << " index " << c.index;
    }
}
