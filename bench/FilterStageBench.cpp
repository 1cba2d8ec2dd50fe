// FILTER stage and delay feedback saturator per stereo sample at 48 kHz, in chunks of 64.
#include "dsp/DspPrimitives.h"
#include "effects/FilterStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace granular::fx;

namespace
{
void runFilter (benchmark::State& state, FilterSettings s, float drive)
{
    auto stage = std::make_unique<FilterStage>();
    stage->prepare (48000.0, 512, s, 900.0f, 2.0f, drive, 1.0f);
    std::vector<float> left (64), right (64);
    float* ptrs[2] = { left.data(), right.data() };
    const CutoffModulation none;
    int position = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i)
            left[(size_t) i] = right[(size_t) i] = 0.3f * std::sin (0.05f * (float) (position + i));
        stage->process (s, none, ptrs, 2, position % 512, 64);
        position += 64;
        benchmark::DoNotOptimize (left.data());
    }
    state.SetItemsProcessed (state.iterations() * 64);
}
} // namespace

static void BM_FilterSvf (benchmark::State& state) { runFilter (state, { 1, 0, 0 }, 1.0f); }
static void BM_FilterSvfDriven (benchmark::State& state) { runFilter (state, { 1, 0, 0 }, 4.0f); }
static void BM_FilterLadder24 (benchmark::State& state) { runFilter (state, { 1, 1, 1 }, 1.0f); }
static void BM_FilterLadder24Driven (benchmark::State& state) { runFilter (state, { 1, 1, 1 }, 4.0f); }
BENCHMARK (BM_FilterSvf);
BENCHMARK (BM_FilterSvfDriven);
BENCHMARK (BM_FilterLadder24);
BENCHMARK (BM_FilterLadder24Driven);

static void BM_DelayFeedbackSaturator (benchmark::State& state)
{
    HalfBandResampler r;
    r.prepare (2);
    int idle = 0;
    float phase = 0.0f;
    for (auto _ : state)
    {
        float v[2] = { std::sin (phase), std::cos (phase) };
        phase += 0.01f;
        r.process (2, idle, 0.9f, v);
        benchmark::DoNotOptimize (v);
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_DelayFeedbackSaturator);
