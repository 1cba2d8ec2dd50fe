#include "engine/ModulationPlaceholders.h"

namespace granular
{
// Placeholder until the modulation sources land: a track that does not render
// keeps its sources where they are.
void updateModulationSources (GranularEngine::Track&, int) noexcept {}
} // namespace granular
