/*
 * Both calls return at once, so a freeze step leaves the track, context and step event untouched.
 */
#include "engine/FreezePlaceholders.h"

namespace granular
{
void runFreezeRhythmStep (GranularEngine::Track&, FreezeContext&, int, int, int, float, const GrainModulation&,
                          GranularEngine::StepEvent&) noexcept
{
}

void runScheduledFreezeGrains (GranularEngine::Track&, FreezeContext&, int, int) noexcept {}
} // namespace granular
