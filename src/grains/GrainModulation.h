#pragma once

#include "core/ModulationState.h"

#include <cstdint>

// The values a grain takes at its start from the modulation sources: the LFO
// value at the grain's chord-note lane, the time scale of a cloud envelope,
// and the per-grain modulation record evaluated over all 186 routes.
// Functions of the records they are handed; no allocation.
namespace granular
{
// The per-grain modulation record, all 0 while the per-grain routes are off.
struct GrainModulation
{
    enum Field : int
    {
        position = 0,
        freezePosition = 1, // destination 8
        grainSize = 2,
        density = 3,
        pitch = 4,
        quantisedPitch = 5,
        randomPitch = 6, // the Random > Pitch share again
        centre = 7,
        layer = 8,
        rotate = 9,
        spray = 10,
        panVary = 11,
        driftDensity = 12, // the summed Drift > Density amounts
        fieldCount = 13
    };
    float values[fieldCount] {};

    float operator[] (int field) const noexcept { return values[field]; }
};

// What one evaluation reads: the block's route amounts and VIA sources, each
// source's value and on flag, and the block's switches.
struct GrainModulationInputs
{
    const float* routeAmounts = nullptr; // 186
    const int* viaSources = nullptr; // 186: 1..7 = source + 1, 0 none
    float sourceValues[core::modSourceCount] {};
    bool sourceOn[core::modSourceCount] {};
    bool perGrainRoutes = false;
    bool randomPitchQuantised = false; // the pitch quantise amount is above 0
    bool lfo2PitchQuantised = false; // the snapshot's LFO 2 pitch flag
};

// The record field a route destination adds to, or -1 for none.
int grainModulationField (int destination) noexcept;

GrainModulation evaluateGrainModulation (const GrainModulationInputs& in) noexcept;

// An LFO's shape settings for the lane reads.
struct LfoLaneShape
{
    int shape = 0;
    int steps = 1;
    float smooth = 0.0f;
    float tilt = 0.0f;
};

// The LFO's value at a chord-note lane (0 = none, 1..4): the latched value
// while a Hold trigger holds it; at a lane with a phase offset the value there
// (latch row lane + 1) unless that row reports Sample & Hold; else the value at
// the LFO's own phase (row 0). A read leaves the LFO as it is: the clock
// latches the rows as the phase moves, so a read never has to.
float lfoValueAtLane (const core::LfoState& lfo, int lane, const LfoLaneShape& shape) noexcept;

// 2^(2 x clamp(sum, -2, 2)) of the seven sources' time-modulation depths times
// their values (the cloud envelopes' own time speed); broken terms count 0.
float envelopeTimeScale (const float depths[core::modSourceCount], const float values[core::modSourceCount]) noexcept;
} // namespace granular
