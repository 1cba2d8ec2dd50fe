#pragma once

#include <JuceHeader.h>

#include "core/EngineTypes.h"

#include <cstdint>

namespace granular
{
// The same sound at up to six rates, level i at 1/2^i of the source rate.
struct core::SourceLevels
{
    static constexpr int kMaxLevels = 6;
    juce::AudioBuffer<float>* levels[kMaxLevels] {};
    int32_t count = 0;
    // The retire generation the track saw when its block handed these levels
    // out; a grain started from them keeps it, so that a replaced sample
    // stays alive while any grain may still read it.
    uint64_t generation = 0;
};
} // namespace granular
