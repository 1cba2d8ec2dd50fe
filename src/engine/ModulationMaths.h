#pragma once

#include "engine/GranularEngine.h"

#include <cstdint>

// The pure LFO, Random and depth maths the displays evaluate, and the display
// records the engine publishes for them. The modulation sources own these;
// this is the thin form the displays need until those land, with the same
// names and arguments.
namespace granular
{
namespace lfo
{
// One LFO step latch as the displays see it.
struct StepLatchView
{
    bool active = false;
    int shape = 0;
    int stepCount = 1;
    float tilt = 0.0f;
    float fromValue = 9.0f; // 9.0: none
    double latchOffset = 0.0;
};

// Beats per cycle of the 22 LFO division choices "4/1" .. "1/16T".
inline constexpr float divisionBeats[22] { 16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f,
                                           12.0f, 32.0f / 3.0f, 6.0f, 16.0f / 3.0f, 3.0f, 8.0f / 3.0f,
                                           1.5f, 4.0f / 3.0f, 0.75f, 2.0f / 3.0f, 0.375f, 1.0f / 3.0f,
                                           0.1875f, 1.0f / 6.0f };
} // namespace lfo

double tiltBreakPoint (float tilt) noexcept;
// The LFO output at a phase: shapes 0 sine, 1 triangle, 2 square, 3 sample and
// hold, 4 ramp; steps >= 2 quantise, smooth glides, tilt moves the peak;
// fromValue 9.0 means no previous step.
float lfoValue (int shape, double phase, float newHeld, float previousHeld, int steps, float smooth, float tilt,
                float fromValue, double latchOffset) noexcept;

float randomBiasShape (float y, float bias) noexcept;
float randomSpreadShape (float y, float spread) noexcept;
float randomMaxStepLimit (float value, float previous, float maxStep, float spread) noexcept;

double applyModulationDepth (double base, double offset, double low, double high, bool additive) noexcept;
// Length of a grain-size note division (0..18) in ms at a tempo, 2..2000; 90 without a tempo.
float syncDivisionMs (int division, double tempo) noexcept;

struct GranularEngine::PublishedRates
{
    bool lfo1ClockLocked = false;
    bool lfo2ClockLocked = false;
    float lfo1Rate = 0.0f;
    float lfo2Rate = 0.0f;
    float density = 0.0f;
    float densityFloor = 0.0f; // 0 = none
    float grainSize = 0.0f;    // ms
};

struct GranularEngine::EnvelopeEffectView
{
    float positionOffset = 0.0f;
    float sizeScale = 1.0f;
    float densityScale = 1.0f;
    float sprayScale = 1.0f;
};
} // namespace granular
