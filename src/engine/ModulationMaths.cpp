#include "engine/ModulationMaths.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double halfPi = 1.5707963267948966;
constexpr float none = 9.0f;

float shapeValue (int shape, double p, float held) noexcept
{
    switch (shape)
    {
        case 1: return (float) (1.0 - 4.0 * std::abs (p - 0.5));
        case 2: return p < 0.5 ? -1.0f : 1.0f;
        case 3: return held;
        case 4: return (float) (2.0 * p - 1.0);
        default: return (float) std::sin (twoPi * p);
    }
}

double tiltWarpPhase (double p, float t) noexcept
{
    if (t == 0.0f)
        return p;
    const double b = tiltBreakPoint (t);
    return p < b ? 0.5 * p / b : 0.5 + 0.5 * (p - b) / (1.0 - b);
}

float tinyToZero (double v) noexcept { return std::abs (v) < 1e-12 ? 0.0f : (float) v; }

float stepValue (int shape, int k, int n, float held) noexcept
{
    if (shape == 0)
        return tinyToZero (std::sin (twoPi * k / n + halfPi));
    if (shape == 4)
        return n <= 1 ? -1.0f : (float) (2.0 * k / (n - 1) - 1.0);
    return shapeValue (shape, (double) k / n, held);
}

float tiltedStepValue (int shape, int k, int n, float t) noexcept
{
    if (shape == 0)
        return tinyToZero (std::sin (twoPi * tiltWarpPhase ((double) k / n, t) + halfPi));
    if (shape == 2)
    {
        const double b = tiltBreakPoint (t);
        const int m = std::clamp ((int) std::lround (n * (1.0 - b)), 1, std::max (n - 1, 1));
        return k < n - m ? -1.0f : 1.0f;
    }
    if (shape == 4)
        return n <= 1 ? -1.0f : (float) (2.0 * tiltWarpPhase ((double) k / (n - 1), t) - 1.0);
    return shapeValue (shape, tiltWarpPhase ((double) k / n, t), 0.0f);
}

void stepRange (int shape, int n, float t, float& lo, float& hi) noexcept
{
    const double b = t == 0.0f ? 0.5 : tiltBreakPoint (t);
    const int i = std::clamp ((int) std::floor (n * b), 0, n - 1);
    const int j = i + 1 > n - 1 ? i : i + 1;
    auto v = [&] (int k) { return t == 0.0f ? stepValue (shape, k, n, 0.0f) : tiltedStepValue (shape, k, n, t); };
    if (shape == 1)
    {
        lo = v (0);
        hi = std::max (v (i), v (j));
    }
    else
    {
        hi = v (0);
        lo = std::min (v (i), v (j));
    }
}

float levelledStepValue (int shape, int k, int n, float t) noexcept
{
    const float v = tiltedStepValue (shape, k, n, t);
    if (shape != 0 && shape != 1)
        return v;
    float loT, hiT, lo0, hi0;
    stepRange (shape, n, t, loT, hiT);
    stepRange (shape, n, 0.0f, lo0, hi0);
    if ((loT == lo0 && hiT == hi0) || hiT - loT < 1e-6f)
        return v;
    return (v - loT) * (hi0 - lo0) / (hiT - loT) + lo0;
}

float stepGlide (float v, float prev, double f, float s, double g) noexcept
{
    if (g <= 0.0)
        return prev + (v - prev) * (float) (f / s);
    if (f <= g)
        return prev;
    return prev + (v - prev) * (float) ((f - g) / std::min (1.0 - g, (double) s));
}

template <typename StepFn>
float steppedValue (double p, int n, float s, float prevStep, double g, StepFn step) noexcept
{
    const int k = std::clamp ((int) std::floor (n * p), 0, n - 1);
    const float v = step (k);
    if (s > 0.0f)
    {
        const double f = n * p - k;
        const double w = g <= 0.0 ? (double) s : g + std::min (1.0 - g, (double) s);
        if (f < w)
        {
            const float other = prevStep == none ? step ((k + n - 1) % n) : prevStep;
            return stepGlide (v, other, f, s, g);
        }
    }
    return v;
}
} // namespace

double tiltBreakPoint (float tilt) noexcept
{
    return 0.5 + 0.5 * (double) std::clamp (tilt, -0.99f, 0.99f);
}

float lfoValue (int shape, double p, float held, float heldPrev, int n, float s, float t, float prevStep,
                double g) noexcept
{
    if (t != 0.0f && shape != 3)
    {
        if (n >= 2)
            return steppedValue (p, n, s, prevStep, g, [&] (int k) { return levelledStepValue (shape, k, n, t); });
        if (s > 0.0f)
        {
            if (shape == 2)
            {
                const double b = tiltBreakPoint (t);
                const double w = std::min ({ 0.5 * s, b, 1.0 - b });
                if (p < b)
                    return p < w ? (float) (1.0 - 2.0 * p / w) : -1.0f;
                const double d = p - b;
                return d < w ? (float) (2.0 * d / w - 1.0) : 1.0f;
            }
            if (shape == 4)
            {
                const double u = 2.0 * tiltWarpPhase (p, t) - 1.0;
                return p >= s ? (float) u : (float) (1.0 + (p / s) * (u - 1.0));
            }
        }
        return shapeValue (shape, tiltWarpPhase (p, t), 0.0f);
    }
    if (n >= 2 && shape != 3)
        return steppedValue (p, n, s, prevStep, g, [&] (int k) { return stepValue (shape, k, n, held); });
    if (s > 0.0f)
    {
        if (shape == 2)
        {
            const bool first = p < 0.5;
            const double x = first ? 2.0 * p : 2.0 * (p - 0.5);
            if (x >= s)
                return first ? -1.0f : 1.0f;
            const double r = x / s;
            return (float) (first ? 1.0 - 2.0 * r : 2.0 * r - 1.0);
        }
        if (shape == 3)
            return p >= s ? held : heldPrev + (held - heldPrev) * (float) (p / s);
        if (shape == 4)
        {
            const double u = 2.0 * p - 1.0;
            return p >= s ? (float) u : (float) (1.0 + (p / s) * (u - 1.0));
        }
    }
    return shapeValue (shape, p, held);
}

float randomBiasShape (float y, float bias) noexcept
{
    if (bias == 0.0f)
        return y;
    const float m = std::clamp (bias, -1.0f, 1.0f);
    const float e = std::pow (4.0f, std::abs (m));
    const float u = std::clamp (0.5f * y + 0.5f, 0.0f, 1.0f);
    return m >= 0.0f ? 2.0f * (1.0f - std::pow (1.0f - u, e)) - 1.0f : 2.0f * std::pow (u, e) - 1.0f;
}

float randomSpreadShape (float y, float spread) noexcept
{
    if (! (spread > 0.0f))
        return 0.0f;
    const float w = std::min (spread, 1.0f);
    float z, gain = 1.0f;
    if (w < 0.25f)
    {
        z = 1.0f + (0.75f - w) * 2.6666667f;
        gain = 4.0f * w;
    }
    else if (w <= 0.75f)
        z = 1.0f + (0.75f - w) * 2.6666667f;
    else
        z = 1.0f - 3.0f * (w - 0.75f);
    const float magnitude = z == 1.0f ? std::abs (y) : std::pow (std::abs (y), z);
    return (y < 0.0f ? -magnitude : (y > 0.0f ? magnitude : 0.0f)) * gain;
}

float randomMaxStepLimit (float value, float previous, float maxStep, float spread) noexcept
{
    if (maxStep >= 1.0f || ! (spread > 0.0f))
        return value;
    const float d = std::max (maxStep, 0.0f) * (std::min (spread, 1.0f) >= 0.25f ? 2.0f : 8.0f * spread);
    return std::clamp (value, previous - d, previous + d);
}

double applyModulationDepth (double base, double m, double low, double high, bool additive) noexcept
{
    if (m == 0.0)
        return base;
    if (additive)
        return base + m;
    const double depth = std::clamp (2.0 * m, -1.0, 1.0);
    const double top = std::max (low, high);
    const double g = std::clamp (base, low, top);
    return depth > 0.0 ? g + depth * (top - g) : g + depth * (g - low);
}

float syncDivisionMs (int division, double tempo) noexcept
{
    static constexpr double beats[19] { 0.0625, 1.0 / 12.0, 0.09375, 0.125, 1.0 / 6.0, 0.1875, 0.25,
                                        1.0 / 3.0, 0.375, 0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0,
                                        1.5, 2.0, 8.0 / 3.0, 3.0, 4.0 };
    if (! (tempo > 0.0))
        return 90.0f;
    const double ms = beats[std::clamp (division, 0, 18)] * 60000.0 / tempo;
    return (float) std::clamp (ms, 2.0, 2000.0);
}
} // namespace granular
