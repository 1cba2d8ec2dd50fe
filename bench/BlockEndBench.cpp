// The end of a rendered track block for the displays and the sample
// hand-over: every pool of the track walked once, the sounding grains
// published and the oldest source still in use marked.
#include "engine/DisplayFeeds.h"
#include "engine/Track.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using granular::GranularEngine;

void publishBlockEnd (benchmark::State& state)
{
    auto engine = std::make_unique<GranularEngine>();
    {
        const juce::ScopedLock lock (engine->engineLock);
        engine->prepare (48000.0, 256, 2);
    }
    auto& track = engine->track (0);
    auto& pool = track.grains.cloudPools[0];
    const int sounding = (int) state.range (0);
    for (int k = 0; k < sounding && k < (int) pool.size(); ++k)
    {
        pool[(size_t) k].active = true;
        pool[(size_t) k].sourceGeneration = (std::uint64_t) k;
    }
    for (auto _ : state)
    {
        granular::collectAndPublishGrainVisuals (track);
        benchmark::DoNotOptimize (track.analysis.state.acknowledgedGeneration.load());
    }
}
BENCHMARK (publishBlockEnd)->Arg (0)->Arg (64)->Arg (320)->Unit (benchmark::kMicrosecond);
} // namespace
