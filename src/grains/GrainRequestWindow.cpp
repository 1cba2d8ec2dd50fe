/*
 * Gives a grain's window gain at an age within its length, and a level factor that makes up for
 * the energy a ripple adds or takes away. The age becomes a phase from 0 to 1, shapeAt bends that
 * phase and looks up the shape, and the ripple multiplies the result. With ripple steps that
 * product is averaged over each step, so the gain moves in stairs. Everything comes from the
 * parameters, with no state kept between calls.
 */
#include "grains/Grain.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
using Params = core::GrainParams;

float rippleGainAt (const Params& p, int32_t age) noexcept
{
    if (! p.ripple)
        return 1.0f;
    const float wave = p.rippleDrift ? smoothValueNoise (p.noiseSeed, (double) age * p.noiseStep + p.noisePosition)
                                     : (float) std::cos ((double) age * p.ripplePhaseStep + p.ripplePhase);
    return p.rippleOffset + p.rippleDepth * wave;
}

float plainWindowAt (const Params& p, int32_t age, int32_t n) noexcept
{
    return p.shapeAt ((float) age / (float) std::max (n - 1, 1), n) * rippleGainAt (p, age);
}

float steppedWindowAt (const Params& p, int32_t age, int32_t n, bool fades) noexcept
{
    const int s = p.rippleSteps;
    // With n = 800 and s = 4, age 250 gives j = 1, and the eight midpoints run from 212.5 to
    // 387.5. Each age of a step gets the same average.
    const int j = std::clamp ((int) ((double) s * age / (double) n), 0, s - 1);
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        const double point = ((double) j + ((double) i + 0.5) / 8.0) * (double) n / (double) s;
        const auto x = (int32_t) std::min (point, (double) (n - 1));
        sum += plainWindowAt (p, x, n);
    }
    float v = sum * 0.125f;
    if (fades)
    {
        float f = std::min (1.0f, (float) (age + 1) / (float) std::max (1, p.stepFadeIn));
        // left is 0 on the last sample, so a fade-out of one sample or more ends on zero gain.
        const int32_t left = n - 1 - age;
        if (left < p.stepFadeOut)
            f = std::min (f, (float) std::max (0, left) / (float) std::max (1, p.stepFadeOut));
        v *= f;
    }
    return v;
}
} // namespace

float core::GrainParams::shapeAt (float phase, int32_t n) const noexcept
{
    phase = std::clamp (phase, 0.0f, 1.0f);
    // The attack takes the first half of the shape: with attackSamples = 100 and n = 1001, phase
    // 0.05 becomes 0.25 and 0.55 becomes 0.75. When this branch is taken the knees are ignored.
    if (attackSamples > 0 && 2 * attackSamples + 1 < n)
    {
        const float k = (float) attackSamples / (float) std::max (n - 1, 1);
        phase = phase < k ? 0.5f * phase / k : std::min (0.5f + 0.5f * (phase - k) / (1.0f - k), 1.0f);
    }
    else if (kneeX > 0.0f && kneeX < 1.0f && kneeY > 0.0f && kneeY < 1.0f
             && (kneeX != kneeY || (attackKneeX > 0.0f && attackKneeX != attackKneeY)) && n > 2 && windowShape != 8)
    {
        const bool attackKnee = attackKneeX > 0.0f && attackKneeY > 0.0f && attackKneeX < kneeX && attackKneeY < kneeY;
        if (phase <= kneeX)
        {
            if (attackKnee)
                phase = phase <= attackKneeX
                            ? phase * attackKneeY / attackKneeX
                            : attackKneeY + (phase - attackKneeX) * (kneeY - attackKneeY) / (kneeX - attackKneeX);
            else
                phase = phase * kneeY / kneeX;
        }
        else
            phase = std::min (1.0f, kneeY + (phase - kneeX) * (1.0f - kneeY) / (1.0f - kneeX));
    }
    if (windowTable != nullptr)
        return windowTableValue (windowTable, phase);
    if (windowModifiers.isActive())
        return windowValueModified (windowShape, phase, windowShapeParam, 0.0f, windowModifiers);
    return windowShapeValue (windowShape, phase, windowShapeParam);
}

float core::GrainParams::windowAt (int32_t age, int32_t n) const noexcept
{
    if (ripple && rippleSteps > 0)
        return steppedWindowAt (*this, age, n, true);
    return plainWindowAt (*this, age, n);
}

float core::GrainParams::windowPower (int32_t n) const noexcept
{
    if (! ripple || n <= 2)
        return 1.0f;
    double p = 0.0;
    for (int i = 0; i < 64; ++i)
    {
        const double w = shapeAt ((float) (((double) i + 0.5) / 64.0), n);
        p += w * w;
    }
    double e = 0.0;
    if (rippleSteps <= 0)
    {
        const double cycles = ripplePhaseStep * (double) (n - 1) / (2.0 * 3.141592653589793);
        // At 12 cycles the 64 points give little more than five per cycle, so faster ripples use
        // the mean square of the wave instead, taking it as independent of the shape and as
        // averaging zero.
        if (rippleEstimateOnly || cycles > 12.0)
        {
            const double waveEnergy = rippleDrift ? 0.24761904761904763 : 0.5;
            e = ((double) rippleDepth * rippleDepth * waveEnergy + (double) rippleOffset * rippleOffset) * p;
        }
        else
            for (int j = 0; j < 64; ++j)
            {
                const auto age = (int32_t) (((double) j / 64.0 + 1.0 / 128.0) * (double) (n - 1));
                const double w = plainWindowAt (*this, age, n);
                e += w * w;
            }
    }
    else
    {
        const int s = rippleSteps;
        double sum = 0.0;
        for (int j = 0; j < s; ++j)
        {
            const double centre = std::clamp (((double) j + 0.5) * (double) n / (double) s, 1.0, (double) (n - 1));
            const double w = steppedWindowAt (*this, (int32_t) centre, n, false);
            sum += w * w;
        }
        // Scales the sum over s steps to the 64 points behind p; s = 4 multiplies by 16.
        e = 64.0 / (double) s * sum;
    }
    // The root turns an energy ratio into a gain: p = 24 and e = 6 give 2. A window with next to
    // no energy gives 1.
    if (p > 1e-12 && e > 1e-12)
        return (float) std::clamp (std::sqrt (p / e), 0.5, 4.0);
    return 1.0f;
}
} // namespace granular
