#pragma once

#include "dsp/Silence.h"

namespace granular
{
// One biquad section's direct form I history: the last two inputs and outputs.
struct BiquadHistory
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    void clear() noexcept { x1 = x2 = y1 = y2 = 0.0; }

    // Every state +0.0, bit for bit: fed +0.0 the section then writes +0.0 and
    // stays so, which lets a stage built of such sections be passed over.
    bool restsAtZero() const noexcept
    {
        const double state[] = { x1, x2, y1, y2 };
        return allPositiveZero (state, 4);
    }
};
} // namespace granular
