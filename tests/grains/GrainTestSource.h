/*
 * Builds repeatable input for grain tests: a SyntheticSource whose levels sample the same two
 * sines at doubling spacing, and a filled window table. The levels hold raw pointers into the
 * buffers, so the source must outlive their use.
 */
#pragma once

#include "grains/Grain.h"
#include "engine/GranularEngine.h"

#include <cmath>
#include <memory>
#include <vector>

namespace granular::test
{
// A deterministic source with all six levels: level i is level 0 decimated by 2^i.
struct SyntheticSource
{
    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> buffers;
    core::SourceLevels levels;

    SyntheticSource (int channels, int samples, int count = 6)
    {
        for (int level = 0; level < count; ++level)
        {
            // With 40 samples, level 5 would get 40 >> 5 = 1, so it is raised to 2.
            const int n = std::max (2, samples >> level);
            auto buffer = std::make_unique<juce::AudioBuffer<float>> (channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const double x = (double) (i << level);
                    buffer->setSample (c, i,
                                       (float) (0.6 * std::sin (0.013 * x + c) + 0.3 * std::sin (0.171 * x)
                                                + 0.1 * hashNoise (17u + (uint32_t) c, (uint32_t) i)));
                }
            levels.levels[level] = buffer.get();
            // Moving the unique_ptr leaves the buffer where it is, so the pointer stored above
            // stays valid.
            buffers.push_back (std::move (buffer));
        }
        levels.count = count;
    }
};

inline std::vector<float> hannTable()
{
    std::vector<float> t (kWindowTableSize);
    fillPlainWindowTable (t.data(), 0, 0.5f);
    return t;
}
} // namespace granular::test
