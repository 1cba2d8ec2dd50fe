#pragma once

#include "engine/GranularEngine.h"

namespace granular
{
// Turns the track's snapshot into sound for samples startSample ..
// startSample + length - 1 of the block: advances the modulation, runs the
// voices' grain clocks and the spawner, renders the grains and adds the mixed
// result into the output (never clearing it); fills the track's taps and hit
// list for that span. Called for consecutive chunks of one track in order, on
// the audio thread or a render helper. Returns the samples rendered.
int runGrainJob (GranularEngine::Track& track, juce::AudioBuffer<float>& output, int startSample, int length) noexcept;

// The source track's follow-curve value at `index` as `reader` must see it: the
// live curve of this block when the source renders before the reader (or is the
// reader), its previous-block copy otherwise; the index wraps at the curve's
// length and an empty curve reads 0.
float readFollowCurve (const GranularEngine::Track& reader, int source, int index) noexcept;
} // namespace granular
