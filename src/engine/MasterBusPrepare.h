#pragma once

#include <JuceHeader.h>

namespace granular
{
class GranularEngine;
}

// The master bus's engine side: each call reads the master settings from track
// 0's mirror and hands them to the engine's bus.
namespace granular::fx
{
void prepareMasterEq (GranularEngine& engine, double sampleRate);
// Sizes the send bus to `size` samples; a size that did not change reuses it.
void prepareMasterBusReverb (GranularEngine& engine, double sampleRate, int size);
void prepareMasterDynamics (GranularEngine& engine, double sampleRate);
// Processes the main output in place; the last step of the block render.
void processMasterBus (GranularEngine& engine, juce::AudioBuffer<float>& output, int n) noexcept;
} // namespace granular::fx
