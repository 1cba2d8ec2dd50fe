#pragma once

#include "core/SourceLevels.h"

#include <cmath>
#include <memory>
#include <vector>

namespace granular::bench
{
// A grain source for the benchmarks: a slow sine per channel at six levels,
// each half the length of the one before, as a loaded sample's levels are.
struct BenchSource
{
    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> buffers;
    core::SourceLevels levels;

    BenchSource (int channels, int samples)
    {
        for (int level = 0; level < core::SourceLevels::kMaxLevels; ++level)
        {
            const int n = samples >> level;
            auto b = std::make_unique<juce::AudioBuffer<float>> (channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    b->setSample (c, i, (float) std::sin (0.01 * (double) (i << level) + c));
            levels.levels[level] = b.get();
            buffers.push_back (std::move (b));
        }
        levels.count = core::SourceLevels::kMaxLevels;
    }
};
} // namespace granular::bench
