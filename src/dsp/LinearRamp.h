#pragma once

namespace granular
{
// A linear parameter ramp: the current value walks to the target in `length`
// samples. Snapping sets both to one value and ends any ramp in progress.
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    int remaining = 0;
    float step = 0.0f;
    int length = 0;

    void snap (float value) noexcept
    {
        current = value;
        target = value;
        remaining = 0;
        step = 0.0f;
    }

    void snap (float value, int rampLength) noexcept
    {
        length = rampLength;
        snap (value);
    }
};
} // namespace granular
