#pragma once

// Pieces of one grain sample shared by the reference step and the fast paths,
// so that both compute the same expressions and give the same bits.

#include "grains/Grain.h"
#include "grains/GrainInterpolation.h"

#include <climits>
#include <cmath>

namespace granular
{
// Gain of the ripple at a wave value: offset + depth x wave.
inline float rippleFactor (float offset, float depth, double wave) noexcept
{
    return (float) ((double) offset + (double) depth * wave);
}

inline float rippleFactor (const core::Grain& g, double wave) noexcept
{
    return rippleFactor (g.rippleOffset, g.rippleDepth, wave);
}

// Current Sine ripple value; the oscillator then turns by one step.
inline double advanceSineRipple (double& c, double& s, double stepCos, double stepSin) noexcept
{
    const double r = c;
    const double nc = c * stepCos - s * stepSin;
    const double ns = s * stepCos + c * stepSin;
    c = nc;
    s = ns;
    return r;
}

// Current Drift ripple value; the lattice then moves on by the noise step.
inline double advanceDriftRipple (double& fraction, int64_t& cell, float& v0, float& v1, double step,
                                  uint32_t seed) noexcept
{
    const double u = fraction;
    const double r = (double) v0 + ((double) v1 - (double) v0) * ((3.0 - 2.0 * u) * u * u);
    fraction += step;
    if (fraction >= 1.0)
    {
        // whole cells crossed at once; subtracting whole numbers is exact here
        const double cells = std::floor (fraction);
        fraction -= cells;
        if (cells == 1.0)
        {
            cell += 1;
            v0 = v1;
        }
        else
        {
            cell += (int64_t) cells;
            v0 = rippleNoiseLattice (seed, cell);
        }
        v1 = rippleNoiseLattice (seed, cell + 1);
    }
    return r;
}

// Age at which the stepped window moves to its next step.
inline int32_t nextStepBoundary (const core::Grain& g, int32_t age) noexcept
{
    const int n = g.rippleSteps;
    const double b = std::fmin (std::trunc ((double) age / g.stepLength), (double) (n - 1));
    if (b >= (double) (n - 1))
        return INT_MAX;
    return (int32_t) std::ceil (g.stepLength * (b + 1.0));
}

// Integer index and fraction of a read position. A grain is only read at
// positions of at least 0, where truncation is the floor.
inline int splitPosition (double position, float& t) noexcept
{
    const int whole = (int) position;
    t = (float) (position - (double) whole);
    return whole;
}
} // namespace granular
