#pragma once

#include "engine/GranularEngine.h"

namespace granular
{
// Renders the track's grains for samples startSample .. startSample + length - 1
// of the block into its output buffer (cleared by the block render before the
// first chunk) and fills the track's per-sample follow curve, second trace and
// hit list for that span. Called for consecutive chunks of one track in order,
// on the audio thread or a render helper.
void runGrainJob (GranularEngine::Track& track, juce::AudioBuffer<float>& output, int startSample, int length) noexcept;

// The source track's follow-curve value at `index` as `reader` must see it: the
// live curve of this block when the source renders before the reader (or is the
// reader), its previous-block copy otherwise; the index wraps at the curve's
// length and an empty curve reads 0.
float readFollowCurve (const GranularEngine::Track& reader, int source, int index) noexcept;
} // namespace granular
