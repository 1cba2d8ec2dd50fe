#pragma once

#include "core/EngineTypes.h"

#include <cstdint>

namespace granular
{
// The window settings the engine publishes per track for the window display,
// copied field by field by the editor. Defaults are those the window scope
// uses when its feed is empty.
struct core::WindowView
{
    std::int32_t windowType = 0; // 0 Hann, 1 Tukey, 2 Gaussian, 3 Decay, 4 Ramp, 5 Sinc, 6 Swell, 7 Bounce
    float shape = 0.5f; // as the window maths use it
    float warp = 0.0f;
    float attackMs = 0.0f; // 0 off
    float rise = 0.0f;
    float fall = 0.0f;
    float vary = 0.0f;
    float morph = 0.0f;
    float grainMs = 90.0f;
    float morphShape = -1.0f;
    float shapeShown = 0.5f; // as set, for the text
    std::int32_t varyMode = 0; // 0 Random, 1 Round
    float ripple = 0.0f;
    float ring = 0.0f;
    float rippleCycles = 4.0f;
    float noteRatio = 1.0f;
    std::int32_t rateMode = 0; // 0 Grain, 1 Note, 2 Sync
    std::int32_t syncDivision = 4;
    std::int32_t steps = 0;
    float rippleRate = 4.0f;
    std::uint8_t drift = 0;
    std::uint8_t hard = 0;
    float alternateSkew = -1.0f; // -1 none
};

// One sounding grain as the displays see it.
struct core::GrainVisualInfo
{
    float position = 0.0f;
    float windowPhase = 0.0f;
    float pan = 0.0f;
    float readPosition = 0.0f;
    float pitchRatio = 1.0f;
    std::uint8_t poolSet = 0;
    float level = 0.0f;
};

// The rates the engine publishes per track for the modulation rings.
struct core::PublishedRates
{
    bool lfo1ClockLocked = false;
    bool lfo2ClockLocked = false;
    float lfo1Rate = 0.0f;
    float lfo2Rate = 0.0f;
    float density = 0.0f;
    float densityFloor = 0.0f; // 0 = none
    float grainSize = 0.0f; // ms
};

// What a cloud envelope does to the grains, as the rings draw it.
struct core::EnvelopeEffectView
{
    float positionOffset = 0.0f;
    float sizeScale = 1.0f;
    float densityScale = 1.0f;
    float sprayScale = 1.0f;
};
} // namespace granular
