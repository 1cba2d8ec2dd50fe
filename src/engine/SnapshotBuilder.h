#pragma once

#include "engine/GranularEngine.h"

namespace granular
{
// Fills the track's parameter snapshot for a block of `blockLength` samples;
// `liveView` is the filled part of the live record buffer and `liveWriteIndex`
// its write position (0 during the first pass). Never two builds of one track
// at once.
void buildParameterSnapshot (GranularEngine::Track& track, int outputChannels, int blockLength,
                             const juce::AudioBuffer<float>& liveView, int liveWriteIndex, bool liveReady) noexcept;
} // namespace granular
