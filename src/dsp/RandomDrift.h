#pragma once

#include "core/ModulationState.h"

// The Random modulator's step and shaping and the Drift walk's sample step:
// functions of the records alone, shared by the grain job (per sample) and the
// idle update of a track (per block). Outputs stay in -1..1 whatever the
// arguments.
namespace granular::modulation
{
inline constexpr int randomLengths[5] = { 1, 4, 8, 16, 32 };
// The loop length of a `randomLength` index (clamped to 0..4).
int randomLoopLength (int index) noexcept;

// Shaping of a raw value in -1..1.
float randomBiasShape (float x, float bias) noexcept;
float randomSpreadShape (float x, float spread) noexcept;
float randomMaxStepLimit (float x, float previous, float maxStep, float spread) noexcept;

// One step: replay slot `nextIndex` with the déjà vu chance or draw into it,
// then shape the raw value into `output`.
void stepRandomModulator (core::RandomModulator& random, float dejaVu, int length, float spread, float bias,
                          float maxStep) noexcept;

// The settings one Random step uses, clamped.
struct RandomStepSettings
{
    float dejaVu = 0.0f;
    int length = 1;
    float spread = 0.0f;
    float bias = 0.0f;
    float maxStep = 0.0f;
};
inline void stepRandomModulator (core::RandomModulator& random, const RandomStepSettings& s) noexcept
{
    stepRandomModulator (random, s.dejaVu, s.length, s.spread, s.bias, s.maxStep);
}

// One sample of the division clock: a pending step first, then the phase
// advances by `increment` and steps at each wrap.
void clockRandomSample (core::RandomModulator& random, double increment, const RandomStepSettings& s) noexcept;

// The phase share of one clock sample: the steps that fall due at it (a
// pending one, a wrap), 0 to 2. A step leaves the phase alone, so a caller
// may take them afterwards, and work out their settings only when one is due.
int advanceRandomClock (core::RandomModulator& random, double increment) noexcept;

// Drift's per-sample constants for a rate in Hz (clamped to 0.02..4).
struct DriftStep
{
    double increment = 0.0;
    float coefficient = 1.0f;
};
DriftStep driftStepFor (float rateHz, double sampleRate) noexcept;

// One sample of the walk: a new pair of targets at each wrap, then both
// outputs move toward their targets.
void driftSampleStep (core::DriftState& drift, const DriftStep& step) noexcept;
// `count` samples of driftSampleStep in one call.
void driftSampleSteps (core::DriftState& drift, const DriftStep& step, int count) noexcept;
} // namespace granular::modulation
