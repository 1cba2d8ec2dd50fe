#pragma once

#include "engine/GranularEngine.h"

namespace granular::harmony
{
// Builds the track's per-block harmony settings and advances its chord walk by
// n samples without sound: for a track that does not render and for the
// silent part of a bar-start split.
void beginHarmonyBlock (GranularEngine::Track& track, int sampleCount) noexcept;
} // namespace granular::harmony
