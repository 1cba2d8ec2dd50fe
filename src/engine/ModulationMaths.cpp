/*
 * Small stateless curves and tables that turn a parameter value or a choice index into the number
 * the engine works with. The lookups keep a wrong index inside the table or answer with a fixed
 * default.
 */
#include "engine/ModulationMaths.h"

#include <algorithm>
#include <cmath>

namespace granular
{
float rippleDepthCurve (float x) noexcept
{
    // Written so that NaN fails the test and becomes 0.
    x = x > 0.0f ? std::min (x, 1.0f) : 0.0f;
    return (0.8f * x + 0.2f) * x;
}

float windowRatioValue (int index) noexcept
{
    static constexpr float ratios[10] { 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f };
    return ratios[std::clamp (index, 0, 9)];
}

int windowSyncSteps (int index) noexcept
{
    static constexpr int steps[10] { 0, 32, 24, 16, 12, 8, 6, 4, 3, 2 };
    return steps[std::clamp (index, 0, 9)];
}

double noteRatio (int index) noexcept
{
    static constexpr double ratios[6] { 2.0, 4.0 / 3.0, 1.0, 2.0 / 3.0, 0.5, 1.0 / 3.0 };
    return index >= 0 && index <= 5 ? ratios[index] : 1.0;
}

int divisionOrDefault (int index) noexcept { return index >= 0 && index <= 15 ? index : 4; }

int randomRateDivision (int index) noexcept
{
    // Choices 0 and 9 to 12 are not note divisions; the second range carries on the numbering, so
    // 8 gives 7 and 13 gives 8.
    if (index >= 1 && index <= 8)
        return index - 1;
    if (index >= 13 && index <= 26)
        return index - 5;
    return -1;
}

float sprayCrossfadeWeight (float x) noexcept
{
    // Zero up to 0.05, a squared rise to about 0.47 at 0.7, then a fade back to 0 at 1.
    const float a = std::clamp ((x - 0.05f) * 1.0526316f, 0.0f, 1.0f);
    const float w = std::clamp ((x - 0.7f) * 3.3333333f, 0.0f, 1.0f);
    return a * a * (1.0f - w);
}

float limitSizeScale (float sizeMs, float k) noexcept
{
    // The scaled size stops at 4000 ms: 1000 ms with k at 8 gives 4. A size already past that
    // still allows a scale of 1.
    return std::min (k, std::max (1.0f, 4000.0f / std::max (sizeMs, 1.0f)));
}

int sequenceVelocityPercent (int b) noexcept
{
    if (b <= 0)
        return -1;
    return b <= 100 ? b - 1 : 100;
}

float bipolarToScale (float x) noexcept { return x != 0.0f ? std::exp2 (2.0f * x) : 1.0f; }

int grainsPerSyncPeriod (double density, double period) noexcept
{
    if (! (period > 0.0))
        return 1;
    // At most 500 grains per unit of period: density 1000 over 0.01 asks for 10 and gets 5. The
    // 1e-9 keeps a product just under a whole number from losing one.
    const double most = std::max (1.0, std::floor (period * 500.0 + 1e-9));
    const double n = std::round (density * period);
    return (int) std::max (1.0, std::clamp (std::isfinite (n) ? n : 1.0, 1.0, most));
}

double syncDivisionBeats (int index) noexcept
{
    static constexpr double beats[16] { 4.0, 2.0,       1.0,  0.5,       0.25,  0.125,     3.0,    8.0 / 3.0,
                                        1.5, 4.0 / 3.0, 0.75, 2.0 / 3.0, 0.375, 1.0 / 3.0, 0.1875, 1.0 / 6.0 };
    return beats[std::clamp (index, 0, 15)];
}
} // namespace granular
