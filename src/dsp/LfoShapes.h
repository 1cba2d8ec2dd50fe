#pragma once

#include "core/ModulationState.h"

#include <cstdint>

// LFO waveform mathematics: five shapes, step quantisation, step smoothing,
// tilt and the sample-and-hold glide, and the step latches that keep a step's
// settings until its phase leaves it. Pure functions apart from the latches
// they are handed and a per-thread cache of step ranges; any thread may call
// them. Every result lies in -1..1 whatever the arguments.
namespace granular::lfo
{
enum Shape : int
{
    sine = 0,
    triangle = 1,
    square = 2,
    sampleAndHold = 3,
    ramp = 4
};

// What a display sees of a latch row.
struct StepLatchView
{
    bool active = false;
    std::int32_t shape = 0;
    std::int32_t stepCount = 1;
    float tilt = 0.0f;
    float previous = 9.0f;
    double gridOffset = 0.0;
};

// The arguments a row hands to lfoValue.
struct StepLatchResult
{
    std::int32_t shape = 0;
    std::int32_t stepCount = 1;
    float tilt = 0.0f;
    float previous = 9.0f; // 9 means none
    double gridOffset = 0.0;
};

inline constexpr float noPreviousStep = 9.0f;

float lfoShapeValue (int shape, double phase, float held) noexcept;
float lfoStepValue (int shape, int k, int n, float held) noexcept;
double tiltBreakPoint (float tilt) noexcept;
double tiltWarpPhase (double phase, float tilt) noexcept;
float lfoTiltedStepValue (int shape, int k, int n, float tilt) noexcept;
void lfoStepRange (int shape, int n, float tilt, float& minimum, float& maximum) noexcept;
float lfoLevelledStepValue (int shape, int k, int n, float tilt) noexcept;
float lfoStepGlide (float value, float previous, double position, float smooth, double gridOffset) noexcept;
float lfoValue (int shape, double phase, float held, float heldPrevious, int steps, float smooth, float tilt,
                float previousStep, double gridOffset) noexcept;
double stepBoundaryOffset (int oldStep, int oldCount, int newStep, int newCount) noexcept;

// One latch row at phase p with the current settings.
StepLatchResult updateStepLatch (core::StepLatch& row, double phase, int shape, int steps, float tilt) noexcept;
// What updateStepLatch would return, leaving the row as it is: a reader's
// view of a row its owner keeps latched.
StepLatchResult stepLatchAt (const core::StepLatch& row, double phase, int shape, int steps, float tilt) noexcept;
// Rows 0 (own phase), 1 (phase + stereo offset) and, while the stagger rows are
// in use, 2..5 at the stagger offsets.
void updateLfoStepLatches (core::LfoState& lfo, double phase, double stereoOffset, int shape, int steps,
                           float tilt) noexcept;
// Every row of the LFO idle.
void clearStepLatches (core::LfoState& lfo) noexcept;
StepLatchView stepLatchView (const core::StepLatch& row) noexcept;

// Row 0 at the LFO's current phase, then the LFO's output with it.
float lfoRowValue (core::LfoState& lfo, int shape, int steps, float smooth, float tilt) noexcept;
// The same value without latching row 0: for readers that run after the
// clock has latched the rows at the current phase.
float lfoRowValueAt (const core::LfoState& lfo, int shape, int steps, float smooth, float tilt) noexcept;

// A uniform draw in -1..1 from an LFO or modulation generator.
float uniformBipolar (XorShift128Plus& generator) noexcept;

// One audio sample: the phase advances by `increment` (rate / sample rate);
// at a wrap the held value moves on to a new draw; then the latch rows follow.
void lfoSampleStep (core::LfoState& lfo, double increment, double stereoOffset, int shape, int steps,
                    float tilt) noexcept;
// `count` samples of lfoSampleStep, with the same results.
void lfoSampleSteps (core::LfoState& lfo, double increment, int count, double stereoOffset, int shape, int steps,
                     float tilt) noexcept;

// Restarts the LFO at `phase` (0 when not below 1); every latch row goes idle;
// a Sample & Hold shape glides from `previousHeld` to a new draw (shape -1
// suppresses the draw).
void retriggerLfo (core::LfoState& lfo, double phase, int shape, float previousHeld) noexcept;

// The every-N rule of hit triggers: true when this hit acts.
bool countEveryHit (std::int32_t& counter, int every) noexcept;

// One hit of the LFO's trigger track: Trig restarts it at the start phase
// (mode 1), Hold samples the current output (mode 2), Free ignores it.
void lfoHit (core::LfoState& lfo, int trigMode, int every, double startPhase, int shape, int steps, float smooth,
             float tilt) noexcept;

// Cycles per second of a note division at a tempo (BPM), or `hz` when not synced.
float syncedRateHz (float tempo, float hz, bool synced, int division) noexcept;
} // namespace granular::lfo
