#pragma once

#include "core/EngineTypes.h"

#include <algorithm>
#include <cmath>

namespace granular
{
// An equal-power mix smoother: a linear ramp over the angle asin(sqrt(v)),
// read back as sin^2 of the angle, so a change of mix keeps the summed power.
// The ramp length is set by the track preparation.
struct core::SineLawSmoother
{
    float current = 0.0f; // angle
    float target = 0.0f; // angle
    int countdown = 0;
    float step = 0.0f;
    int length = 0;
    float lastTarget = 0.0f;

    // v clamped 0..1 (NaN counts as 0); an unchanged value changes nothing.
    void setTarget (float v) noexcept
    {
        v = v > 0.0f ? std::min (v, 1.0f) : 0.0f;
        if (v == lastTarget)
            return;
        lastTarget = v;
        target = std::asin (std::sqrt (v));
        if (length <= 0)
        {
            current = target;
            countdown = 0;
            step = 0.0f;
            return;
        }
        countdown = length;
        step = (target - current) / (float) length;
    }

    // Jumps to v with no ramp.
    void snap (float v) noexcept
    {
        v = v > 0.0f ? std::min (v, 1.0f) : 0.0f;
        lastTarget = v;
        current = target = std::asin (std::sqrt (v));
        countdown = 0;
        step = 0.0f;
    }

    float getCurrentValue() const noexcept
    {
        if (countdown < 1)
            return lastTarget;
        const float s = std::sin (current);
        return s * s;
    }

    float getTargetValue() const noexcept { return lastTarget; }
    bool isSmoothing() const noexcept { return countdown > 0; }

    // One sample on: the value at the next sample of the ramp.
    float getNextValue() noexcept
    {
        if (countdown < 1)
            return lastTarget;
        if (--countdown > 0)
        {
            current += step;
            const float s = std::sin (current);
            return s * s;
        }
        current = target;
        return lastTarget;
    }

    // Moves the ramp on by n samples.
    void skip (int n) noexcept
    {
        if (countdown < 1 || n <= 0)
            return;
        if (n >= countdown)
        {
            current = target;
            countdown = 0;
            return;
        }
        current += step * (float) n;
        countdown -= n;
    }
};

} // namespace granular
