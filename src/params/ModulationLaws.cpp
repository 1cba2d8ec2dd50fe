/*
 * Turns a modulation amount into a new parameter value and a note division into milliseconds, both
 * from the arguments alone.
 */
#include "params/ModulationLaws.h"

#include <algorithm>

namespace granular
{
double applyModulationDepth (double base, double m, double low, double high, bool additive) noexcept
{
    if (m == 0.0)
        return base;
    if (additive)
        return base + m;
    // Doubling m makes 0.5 a full swing: base 0.5 in 0..1 with m 0.25 gives depth 0.5 and result
    // 0.75.
    const double depth = std::clamp (2.0 * m, -1.0, 1.0);
    const double top = std::max (low, high);
    const double g = std::clamp (base, low, top);
    return depth > 0.0 ? g + depth * (top - g) : g + depth * (g - low);
}

float syncDivisionMs (int division, double tempo) noexcept
{
    static constexpr double beats[19] { 0.0625,    1.0 / 12.0, 0.09375,   0.125,     1.0 / 6.0, 0.1875, 0.25,
                                        1.0 / 3.0, 0.375,      0.5,       2.0 / 3.0, 0.75,      1.0,    4.0 / 3.0,
                                        1.5,       2.0,        8.0 / 3.0, 3.0,       4.0 };
    // Written as a negation so that a NaN tempo takes the fallback too.
    if (! (tempo > 0.0))
        return 90.0f;
    const double ms = beats[std::clamp (division, 0, 18)] * 60000.0 / tempo;
    return (float) std::clamp (ms, 2.0, 2000.0);
}
} // namespace granular
