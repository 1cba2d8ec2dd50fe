#pragma once

#include "params/ModulationRoutes.h"
#include "params/SceneRows.h"

#include <array>

namespace granular
{
// One stored scene of a track: the values of the parameters in the scenes
// (params::sceneRows, in that order; a choice as its whole index) and the
// amounts of all modulation routes. A default cell is empty (stored = false).
struct SceneCell
{
    SceneCell() noexcept { routeAmounts.fill (0.0f); }

    bool stored = false;
    std::array<float, (size_t) params::numSceneValues> values = params::sceneDefaults;
    bool hasRouteCells = false;
    std::array<float, modulation::numRoutes> routeAmounts;
};
} // namespace granular
