#include "engine/HarmonyPlaceholders.h"

namespace granular::harmony
{
// Placeholder until the harmony motion lands: the walk stands still.
void beginHarmonyBlock (GranularEngine::Track&, int) noexcept {}
} // namespace granular::harmony
