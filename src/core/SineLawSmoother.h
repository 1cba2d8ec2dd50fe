#pragma once

#include "core/EngineTypes.h"

#include <algorithm>
#include <cmath>

namespace granular
{
// A 0..1 mix value that glides along a sine law: a linear ramp of the angle
// asin(sqrt(x)) whose value is sin^2 of the angle, so that an equal-power
// crossfade driven by it moves evenly. The ramp length is set by the owner's
// prepare; a NaN target counts as 0.
struct core::SineLawSmoother
{
    float target = 0.0f;
    double angle = 0.0;
    double targetAngle = 0.0;
    double step = 0.0;
    int remaining = 0;
    int rampLength = 0;

    static float clampUnit (float x) noexcept { return x > 0.0f ? std::min (x, 1.0f) : 0.0f; }
    static double angleOf (float x) noexcept { return std::asin (std::sqrt ((double) x)); }

    void reset (int rampSamples, float value) noexcept
    {
        rampLength = std::max (0, rampSamples);
        setCurrentAndTarget (value);
    }

    void setCurrentAndTarget (float x) noexcept
    {
        target = clampUnit (x);
        angle = targetAngle = angleOf (target);
        remaining = 0;
        step = 0.0;
    }

    void setTarget (float x) noexcept
    {
        x = clampUnit (x);
        if (x == target)
            return;
        target = x;
        targetAngle = angleOf (x);
        if (rampLength <= 0)
        {
            angle = targetAngle;
            remaining = 0;
            return;
        }
        remaining = rampLength;
        step = (targetAngle - angle) / (double) rampLength;
    }

    float getTargetValue() const noexcept { return target; }
    bool isSmoothing() const noexcept { return remaining > 0; }

    float getCurrentValue() const noexcept
    {
        if (remaining <= 0)
            return target;
        const double s = std::sin (angle);
        return (float) (s * s);
    }

    float getNextValue() noexcept
    {
        if (remaining <= 0)
            return target;
        if (--remaining > 0)
        {
            angle += step;
            const double s = std::sin (angle);
            return (float) (s * s);
        }
        angle = targetAngle;
        return target;
    }

    void skip (int n) noexcept
    {
        if (n < remaining)
        {
            angle += step * n;
            remaining -= n;
        }
        else
        {
            angle = targetAngle;
            remaining = 0;
        }
    }
};
} // namespace granular
