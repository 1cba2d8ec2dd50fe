#pragma once

#include "engine/GranularEngine.h"

#include <cstdint>

// The modulation depth law and the grain-size sync length that the snapshot
// and the displays share, and the display records the engine publishes.
namespace granular
{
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
