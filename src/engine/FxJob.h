#pragma once

#include "engine/GranularEngine.h"

namespace granular::fx
{
// Runs the track's effect chain in place over a span of its output buffer,
// for consecutive chunks in order and only after every grain chunk of the
// track is done. Keeps the silence count, the release countdown and the
// delay's remaining-sample counter that the block render's skip test reads.
void runFxJob (GranularEngine::Track& track, juce::AudioBuffer<float>& output, int startSample, int length) noexcept;
} // namespace granular::fx
