#pragma once

#include "engine/GranularEngine.h"

namespace granular
{
// The block update of the modulation sources of a track that does not render.
void updateModulationSources (GranularEngine::Track& track, int sampleCount) noexcept;
} // namespace granular
