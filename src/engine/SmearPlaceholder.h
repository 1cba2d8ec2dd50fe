#pragma once

#include "engine/GranularEngine.h"

// Stand-in for the spectral smear ("Haze") until it lands: the grain job's
// per-sample call with its real name; it leaves the sample's control record
// without a wet sample, so the cloud plays dry.
namespace granular
{
// Whether the smear runs this chunk (running, or an amount set or still gliding).
bool hazeIsActive (const GranularEngine::Track& track, const GranularEngine::ParameterSnapshot& snapshot) noexcept;

// One control-pass sample of the smear: fills the sample's haze fields.
void runHazeSample (GranularEngine::Track& track, GranularEngine::ParameterSnapshot& snapshot, int sample,
                    GranularEngine::SampleControl& control) noexcept;
} // namespace granular
