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
};
} // namespace granular
