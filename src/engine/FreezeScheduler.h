#pragma once

#include "engine/GranularEngine.h"
#include "grains/FreezeScheduling.h"
#include "grains/GrainModulation.h"

// The whole-track faces of the freeze rhythm scheduler: the per-voice freeze
// clock step with its pattern upkeep and event grains, and the per-sample
// pass that starts a voice's repeats and delayed grain. Called by the grain
// job on the audio thread or a render helper; no locks, no allocation.
namespace granular
{
// One freeze event of a gated voice whose countdown ran out: keeps the
// pattern up to date, walks the voice one event on, starts the event's grains,
// publishes the clock, fills the sample's step event when the event sounds and
// adds the time to the next event to the voice's countdown.
void runFreezeRhythmStep (core::Track& track, FreezeContext& freezeContext, int voice, int sample, int firstGatedVoice,
                          float lfo1Value, const GrainModulation& grainModulation, core::StepEvent& stepEvent) noexcept;

// Starts the voice's delayed grain and repeats that are due at the sample.
void runScheduledFreezeGrains (core::Track& track, FreezeContext& freezeContext, int voice, int sample) noexcept;

// Checks the track's freeze pattern against the snapshot and the freeze
// source's analysis and rebuilds it when they differ; true when a playable
// pattern exists.
bool updateFreezePattern (core::Track& track, const FreezeContext& freezeContext) noexcept;

// Stores the tick and pattern length of the step pattern in use, the load
// and the main-event count of the track's freeze pattern.
void estimateFreezePatternLoad (core::Track& track, const core::StepPattern& stepPattern, bool sequence,
                                const core::SampleAnalysis* analysis, const double* userMarkers, int userMarkerCount,
                                double sourceLength, double sourceRate) noexcept;

// The expected number of sounding freeze grains from the stored load: (main
// events x grain size + load x tick length) x e / pattern length, at most 48.
double expectedFreezeGrains (const FreezePatternLoad& load, double grainSizeSource, double e) noexcept;
} // namespace granular
