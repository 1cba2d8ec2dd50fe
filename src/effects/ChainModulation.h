#pragma once

#include "core/ModulationState.h"
#include "dsp/LfoShapes.h"

// The effect chain's audio-rate modulation of the filter cutoff: the source
// view with the VIA scaling of the Cutoff routes, the LFO tap that evaluates
// both LFOs at any block position from the track's modulation state, and the
// staggered lane targets of the filter lane bank. Built per chunk by the
// effect job; audio thread only, no allocation.
namespace granular::fx
{
struct FilterLaneBank;

inline constexpr int cutoffDestination = 11;

// The seven modulation sources as the chain sees them at the chunk start (value
// and enabled flag in source order), and the route VIA modes of the block
// (186: 0 none, 1..7 the VIA source + 1; null: no route has one).
struct ModulationSourceView
{
    core::ModSourceValues sources;
    const int* viaModes = nullptr;
};

// Multiplies a Cutoff route amount of source `source` by its VIA source's
// 0..1 level; a missing route, no VIA mode or a disabled VIA source leaves it.
void scaleRouteByVia (const ModulationSourceView& view, int source, float& amount) noexcept;

// The step settings that hold at position phase P = phaseOrigin + sampleOffset
// for a latch row as it stood at latch phase Q = phaseOrigin + latchOffset:
// the row's own while P is still in the step the row had at Q, the current
// ones gliding from the row's step value in the step right after it, else the
// current ones alone.
lfo::StepLatchResult lfoStepState (const core::StepLatch& latch, double phaseOrigin, double sampleOffset,
                                   double latchOffset, int shape, int steps, float tilt) noexcept;

// The value of an LFO at block position x with a phase offset (cycles), from
// its block-start phase, hold, sample-and-hold pair and the block-start copy
// of step latch row `row` (0 own phase, 1 stereo offset, 2..5 stagger classes
// 1..4).
float lfoValueAtPosition (const core::LfoState& lfo, double increment, int shape, int steps, float smooth, float tilt,
                          int x, double offset, int row) noexcept;

// Both LFOs and the other four sources toward the cutoff for one chunk.
struct LfoTap
{
    const core::LfoState* lfo1 = nullptr; // the track's LFO states
    const core::LfoState* lfo2 = nullptr;
    float lfo1Amount = 0.0f;
    int lfo1Shape = 0;
    double lfo1Increment = 0.0; // phase advance per sample
    int lfo1Steps = 1;
    float lfo1Smooth = 0.0f;
    float lfo1Tilt = 0.0f;
    float lfo2Amount = 0.0f;
    int lfo2Shape = 0;
    double lfo2Increment = 0.0;
    int lfo2Steps = 1;
    float lfo2Smooth = 0.0f;
    float lfo2Tilt = 0.0f;
    float driftAmount = 0.0f, driftValue = 0.0f;
    float env1Amount = 0.0f, env1Value = 0.0f;
    float randomAmount = 0.0f, randomValue = 0.0f;
    float env2Amount = 0.0f, env2Value = 0.0f;
    bool othersActive = false;

    // LFO k (0, 1) at block position x with a phase offset, latch row `row`.
    float lfoAt (int k, int x, double offset, int row) const noexcept;
    // The cutoff multiplier 2^(4 s) at block position x; o1, o2 are the LFOs'
    // phase offsets in cycles. Exactly 1 when nothing is routed.
    float valueAt (int x, double o1, double o2) const noexcept;
};

// The chain's cutoff modulation of one chunk: the tap, the LFOs' stereo phase
// offsets for channel 1 (cycles, 0..0.5) and the VIA-scaled amounts of the six
// sources in source order (Freeze always 0).
struct FilterModulationChunk
{
    LfoTap tap;
    double stereoOffset[2] {};
    float amounts[core::modSourceCount] {};

    bool routed() const noexcept { return tap.lfo1Amount != 0.0f || tap.othersActive; }
    // Channel 0's and channel 1's multiplier targets at block position q.
    void evaluate (int q, float& m0, float& m1) const noexcept;
};

// The staggered lane targets: per stagger class the LFOs' deviations from
// their value at the own phase move the class's lanes away from their base
// targets.
struct LaneModulation
{
    const LfoTap* tap = nullptr; // amounts, settings and states of both LFOs
    double laneStereoOffset[2] {}; // an LFO's stereo offset when its stagger is on, else 0
    float baseTargets[24] {};
    FilterLaneBank* bank = nullptr;

    float staggerAmount (int k) const noexcept;
    void update (int x) noexcept;
};
} // namespace granular::fx
