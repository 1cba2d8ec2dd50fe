#pragma once

#include "engine/GranularEngine.h"

namespace granular
{
struct SpawnContext;
struct FreezeContext;
struct QueuedRetuneInput;

// Turns the track's snapshot into sound for samples startSample ..
// startSample + length - 1 of the block: advances the modulation, runs the
// voices' grain clocks and the spawner, renders the grains and adds the mixed
// result into the output (never clearing it); fills the track's taps and hit
// list for that span. Called for consecutive chunks of one track in order, on
// the audio thread or a render helper. Returns the samples rendered.
int runGrainJob (core::Track& track, juce::AudioBuffer<float>& output, int startSample, int length) noexcept;

// The records the grain job fills for its units in a chunk of the track's
// current block, the spawner's context, the freeze scheduler's and (when the
// track has a harmony source, then true) the retuning of a queued grain,
// written over the given records the way a chunk writes them. Their hooks and
// views point into a job record that ends with the call: only a check of what
// the job writes (every field, whatever the records held) may read them.
bool writeGrainJobContexts (core::Track& track, SpawnContext& spawn, FreezeContext& freeze,
                            QueuedRetuneInput& retune) noexcept;

// The source track's follow-curve value at `index` as `reader` must see it: the
// live curve of this block when the source renders before the reader (or is the
// reader), its previous-block copy otherwise; the index wraps at the curve's
// length and an empty curve reads 0.
float readFollowCurve (const core::Track& reader, int source, int index) noexcept;
} // namespace granular
