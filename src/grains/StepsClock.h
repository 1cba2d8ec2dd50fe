#pragma once

#include "core/EngineTypes.h"

#include <cstdint>

// The steps clock of the grain job: turns the rhythm of a followed track into
// step events, one decision per sample. Pure state and values: the grain job
// reads the followed track's lists and hands the sample's inputs in.
namespace granular
{
// The every-N table of a track's step events, kept by its freeze rhythm
// scheduler: per event index (the step event's `eventIndex`, 0..63) the
// distances in output samples from the event to its 2nd..8th next event, one
// row counting ghosts and one counting main events only; 0 where none.
struct EventIntervalTable
{
    static constexpr int entries = 64;
    static constexpr int span = 7; // the 2nd..8th next event

    float withGhosts[entries][span] {};
    float withoutGhosts[entries][span] {};

    // The distance to the n-th next event (n 2..8); 0 when unknown.
    float distance (int index, int n, bool ghosts) const noexcept
    {
        if (index < 0 || index >= entries || n < 2 || n > span + 1)
            return 0.0f;
        return ghosts ? withGhosts[index][n - 2] : withoutGhosts[index][n - 2];
    }
    void clearRow (int index) noexcept
    {
        if (index < 0 || index >= entries)
            return;
        for (int k = 0; k < span; ++k)
            withGhosts[index][k] = withoutGhosts[index][k] = 0.0f;
    }
};

// What the clock follows in this block (from the snapshot).
struct StepsClockBlock
{
    int generation = 0; // the followed clock's generation
    bool hits = false; // Follow Hits or Hits + Ghosts
    bool ghosts = false; // Hits + Ghosts
    bool steps = false; // Follow Steps
    int every = 1; // 1..8 or 16
    int stepsGrains = 1; // grains per step
    double tickPosition = 0.0; // ticks (sixteenths) at sample 0 of the block
    double samplesPerTick = 1.0;
    double stepLength = 0.0; // grid step, in position units (beats); 0 none
    double positionBase = 0.0; // grid position at sample 0 of the block
    double positionIncrement = 0.0; // grid position per sample
    int gridMode = 0; // 1 division grid, 2 rhythm grid
    // The followed track's every-N table (Hits modes); null: none.
    const EventIntervalTable* intervals = nullptr;
};

// The state that carries across samples and blocks (reset with the track).
struct StepsClockState
{
    int generation = -1;
    int eventCounter = 0;
    std::int64_t lastIndex = -1;
    double lastStart = -1.0;
    double lastPosition = -1.0;
    int gridModeSeen = 0;
    int subMode = -1;
    bool subModeChanged = false;
    double sinceEvent = 0.0;
    double lastInterval = 0.0;
    std::int64_t stepCounter = 0;
    int currentTick = 0;
    double smoothedStepLength = 0.0;
};

// The clock's decision at one sample.
struct StepsClockEvent
{
    float level = 0.0f; // R: 0 no event
    int tick = -1; // the event's step index
    double interval = 0.0; // o, samples
    double burstSpacing = 0.0; // samples between the grains of the burst, 0 none
    bool generationChanged = false; // the spawner's step bookkeeping restarts
};

// One sample s of the block. `followedEvent` is the followed track's step
// event at s (Hits modes), `stepsConsumed` and `stepValue` the step entries of
// the followed track consumed at s and the value of the last one (step list).
StepsClockEvent advanceStepsClock (StepsClockState& state, const StepsClockBlock& block, int s,
                                   const core::StepEvent& followedEvent, bool stepList, int stepsConsumed,
                                   float stepValue) noexcept;
} // namespace granular
