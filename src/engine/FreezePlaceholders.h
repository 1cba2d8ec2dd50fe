#pragma once

#include "engine/GranularEngine.h"
#include "grains/GrainModulation.h"

// Stand-ins for the freeze rhythm scheduler's two calls from the grain job,
// with their real names, until the scheduler lands: both do nothing.
namespace granular
{
// What the scheduler is handed by the grain job each block.
struct FreezeContext
{
    GranularEngine::Track* track = nullptr;
    GranularEngine::ParameterSnapshot* snapshot = nullptr;
};

// One freeze rhythm step of a gated voice whose freeze countdown ran out.
void runFreezeRhythmStep (GranularEngine::Track& track, FreezeContext& context, int voice, int sample,
                          int firstGatedVoice, float lfo1Value, const GrainModulation& grainModulation,
                          GranularEngine::StepEvent& stepEvent) noexcept;

// Starts the voice's freeze grains that are due at the sample.
void runScheduledFreezeGrains (GranularEngine::Track& track, FreezeContext& context, int voice, int sample) noexcept;
} // namespace granular
