#pragma once

#include "params/ModulationRoutes.h"

#include <array>
#include <cstdint>

namespace granular
{
// One stored scene of a track: thirteen grain settings and the amounts of all
// modulation routes. A default cell is empty (stored = false).
struct SceneCell
{
    SceneCell() noexcept { routeAmounts.fill (0.0f); }

    bool stored = false;
    float position = 0.5f;
    float positionSpread = 0.0f;
    float grainSizeMs = 80.0f;
    float grainSizeSpread = 0.0f;
    float densityHz = 20.0f;
    float pitchSemitones = 0.0f;
    float pitchSpread = 0.0f;
    float pitchGlide = 0.0f;
    float panSpread = 0.2f;
    std::int32_t windowShape = 0;
    float windowShapeParam = 0.5f;
    float reverseProbability = 0.0f;
    float reverseAlternate = 0.0f;
    bool hasRouteCells = false;
    std::array<float, modulation::numRoutes> routeAmounts;
};
} // namespace granular
