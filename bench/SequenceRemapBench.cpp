// Matching a sequence file's markers onto a sample's hits at the most markers
// the matching takes for a number of hits: its work grows with the markers
// times the square of the hits, so the cap keeps the worst case near that of
// sixteen markers on the most hits a 60 s sample gives.
#include "state/SequenceFiles.h"

#include <benchmark/benchmark.h>

namespace
{
void remapAtTheCap (benchmark::State& state)
{
    const auto hits = (size_t) state.range (0);
    std::vector<float> h, m;
    for (size_t k = 0; k < hits; ++k)
        h.push_back (((float) k + 0.5f) / (float) hits);
    const size_t markers = granular::state::maxMarkersMatched (hits);
    for (size_t j = 0; j < markers; ++j)
        m.push_back (((float) j + 0.3f) / (float) markers);
    for (auto _ : state)
        benchmark::DoNotOptimize (granular::state::remapMarkersOntoHits (m, h));
    state.counters["markers"] = (double) markers;
}
} // namespace

BENCHMARK (remapAtTheCap)->Arg (10)->Arg (100)->Arg (1000)->Arg (3000)->Unit (benchmark::kMillisecond);
