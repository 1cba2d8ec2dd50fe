#include "engine/GranularEngine.h"

namespace granular
{
GranularEngine::GranularEngine() = default;
GranularEngine::~GranularEngine() = default;
} // namespace granular
