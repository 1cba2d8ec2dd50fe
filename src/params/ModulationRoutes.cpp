/*
 * Finds the row that joins a source to a destination, and maps source outputs and amounts onto
 * bounded values. The lookup reads an index built once from routeTable; the other helpers depend
 * only on their arguments and the source table.
 */
#include "params/ModulationRoutes.h"

#include <algorithm>
#include <cmath>

namespace granular::modulation
{
int findRoute (int source, int destination) noexcept
{
    // a table of every (source, destination) pair, built once: the grain job
    // asks per sample
    constexpr int sources = 8, destinations = 32;
    struct Index
    {
        int rows[sources][destinations];
        Index() noexcept
        {
            for (auto& row : rows)
                for (auto& r : row)
                    r = -1;
            // Runs from the last row down so that the lowest index wins if a pair occurs twice.
            for (int r = numRoutes - 1; r >= 0; --r)
            {
                const int s = routeTable[(size_t) r].source, d = routeTable[(size_t) r].destination;
                if (s >= 0 && s < sources && d >= 0 && d < destinations)
                    rows[s][d] = r;
            }
        }
    };
    // Built on the first call, with the language's thread-safe initialisation of local statics;
    // later calls only read it.
    static const Index index;
    if (source < 0 || source >= sources || destination < 0 || destination >= destinations)
        return -1;
    return index.rows[source][destination];
}

float modulateAboveFloor (float value, float amount, float floor) noexcept
{
    if (amount == 0.0f || std::isnan (amount))
        return value;
    const float d = std::isnan (value) ? floor : std::clamp (value, floor, 1.0f);
    const float a = std::clamp (amount, -1.0f, 1.0f);
    if (a > 0.0f)
        return std::fma (a, 1.0f - d, d);
    // a is negative here: value 0.6, floor 0.2 and amount -0.5 give 0.6 - 0.5 * 0.4 = 0.4.
    return std::fma (a, d - floor, d);
}

float modulateUnit (float value, float amount) noexcept
{
    if (amount == 0.0f || std::isnan (amount))
        return value;
    const float d = std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 1.0f);
    const float a = std::clamp (amount, -1.0f, 1.0f);
    if (a > 0.0f)
        return (a - a * d) + d;
    return a * d + d;
}

float sourceToUnit (int source, float value) noexcept
{
    if (std::isnan (value))
        return 0.0f;
    // An index outside the table counts as bipolar.
    const bool unipolar = source >= 0 && source < numSources && sourceTable[(size_t) source].unipolar;
    if (unipolar)
        return std::clamp (value, 0.0f, 1.0f);
    return 0.5f * std::clamp (value, -1.0f, 1.0f) + 0.5f;
}
} // namespace granular::modulation
