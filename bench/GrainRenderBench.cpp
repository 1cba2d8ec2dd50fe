// Track grain rendering cost per rendered grain-sample at 48 kHz: a track with
// 64 mono grains, and one with 240 mixed grains (mono and stereo sources, plain,
// knee and ripple windows, every kernel, cloud and freeze pools of two voices),
// rendered chunk by chunk as the grain job does, in one call per 128-sample
// chunk or cut every 16 samples. Compare with GrainRender/Mono/Plain/Sinc/RenderGrain.

#include "dsp/WindowShapes.h"
#include "grains/Grain.h"
#include "grains/GrainInterpolation.h"
#include "grains/GrainRendering.h"
#include "engine/GranularEngine.h"

#include "BenchSource.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using granular::GranularEngine;
namespace core = granular::core;
using granular::TrackGrains;
using Grain = core::Grain;

// Both benchmarks take their grains from makeGrains, copy them in afresh at the start of each
// iteration and render them to their full length in 128-sample chunks. renderTrack places them in
// the pools of one TrackGrains and renders those together, while renderAlone calls renderGrain on
// each. Both report time per grain-sample, so their figures compare directly. The copying, and the
// pool bookkeeping in renderTrack, are part of the timed work.
constexpr double kRate = 48000.0;
constexpr int kSourceSamples = 480000;
constexpr int kGrainLength = 4800;
constexpr int kChunk = 128;

// Every benchmark source has this length.
struct Source : granular::bench::BenchSource
{
    explicit Source (int channels)
        : BenchSource (channels, kSourceSamples)
    {
    }
};

// A started grain with the pool and slot renderTrack writes it to; renderAlone uses the grain
// only.
struct Placed
{
    int pool;
    int slot;
    Grain grain;
};

std::vector<Placed> makeGrains (bool mixed)
{
    // Static, so the sources and the window table outlive the returned grains and are built once,
    // not for each run.
    static Source mono (1), stereo (2);
    static std::vector<float> hann = []
    {
        std::vector<float> t (granular::kWindowTableSize);
        granular::fillPlainWindowTable (t.data(), 0, 0.5f);
        return t;
    }();
    const int count = mixed ? 240 : 64;
    std::vector<Placed> out;
    for (int i = 0; i < count; ++i)
    {
        core::GrainParams p;
        p.windowTable = hann.data();
        p.pan = 0.2f;
        p.pitchRatio = 1.37f;
        const core::SourceLevels* levels = &mono.levels;
        int pool = 0;
        if (mixed)
        {
            // The moduli differ, so features overlap: grain 16 has ratio 1.37 with both knee and
            // ripple. Stereo falls on odd indices only, so those grains get ratio 1.0 or 2.5.
            const float ratios[] { 1.37f, 1.0f, 0.71f, 2.5f };
            p.pitchRatio = ratios[i % 4];
            if (i % 5 == 1)
            {
                p.kneeX = 0.25f;
                p.kneeY = 0.5f;
            }
            if (i % 7 == 2)
            {
                p.ripple = true;
                p.rippleDepth = 0.3f;
                p.ripplePhaseStep = 0.01;
            }
            if (i % 6 == 3)
                levels = &stereo.levels;
            // i % 8 == 5 holds for odd i only, so grains land in pools 0, 1 and voices + 1. Grain
            // 13 goes to pool voices + 1, slot 6.
            pool = (i % 2) + (i % 8 == 5 ? TrackGrains::voices : 0);
        }
        // Halving i gives an even and odd neighbour the same slot in different pools, so no two
        // grains share both.
        Placed placed { pool, i / (mixed ? 2 : 1), Grain {} };
        // The last mixed grain starts at 1000 + 1700 * 239 = 407300 and spans 4800 * 2.5 = 12000
        // source samples, ending short of 480000.
        granular::startGrain (placed.grain, *levels, kRate, kRate, 1000.0 + 1700.0 * i, kGrainLength, p);
        if (placed.grain.active)
            out.push_back (placed);
    }
    return out;
}

void renderTrack (benchmark::State& state, bool mixed, int cut)
{
    granular::getSincTable();
    auto grains = std::make_unique<TrackGrains>();
    granular::prepareGrainRendering (*grains, 512, kRate);
    grains->highestNoteSlot = 1;
    const auto placed = makeGrains (mixed);
    // A mixed run accepts up to 40 grains that did not start, since the cost is divided by
    // placed.size().
    if (placed.size() < (mixed ? 200u : 64u))
    {
        state.SkipWithError ("grains did not start");
        return;
    }
    auto& vb = grains->voiceBuses;
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        // Rendering changes the grains, so each iteration restores them. All slots are filled and
        // noted before the active lists are rebuilt, and that comes before the first render.
        for (const auto& p : placed)
            grains->pool (p.pool)[p.slot] = p.grain;
        for (const auto& p : placed)
            granular::noteGrainStarted (*grains, p.pool, p.slot);
        granular::rebuildActiveLists (*grains);
        // 4800 samples are 37.5 chunks, so 38 are rendered and the last covers only 64 samples of
        // each grain.
        for (int at = 0; at < kGrainLength; at += kChunk)
        {
            vb.beginChunk (0, kChunk);
            // cut must be positive and divide 128, or the end of the chunk is not rendered: 16
            // makes eight calls, kChunk one.
            for (int end = cut; end <= kChunk; end += cut)
                granular::renderGrainsUpTo (*grains, end);
        }
        samples += (std::int64_t) placed.size() * kGrainLength;
        benchmark::DoNotOptimize (vb.mainLeft.data());
        benchmark::DoNotOptimize (vb.freezeLeft.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (samples);
    // Rate and invert together give time / (samples * 1e-9): 307200 samples in 307.2 microseconds
    // read as 1.
    state.counters["ns_per_grain_sample"] =
        benchmark::Counter ((double) samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same grains, each rendered alone with renderGrain over the same chunks:
// the single-grain figure the pool loop is measured against.
void renderAlone (benchmark::State& state, bool mixed)
{
    granular::getSincTable();
    const auto placed = makeGrains (mixed);
    std::vector<Grain> grains (placed.size());
    std::vector<float> left (kChunk), right (kChunk);
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        for (size_t i = 0; i < placed.size(); ++i)
            grains[i] = placed[i].grain;
        for (int at = 0; at < kGrainLength; at += kChunk)
            for (auto& g : grains)
                granular::renderGrain (g, left.data(), right.data(), kChunk);
        samples += (std::int64_t) placed.size() * kGrainLength;
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (samples);
    state.counters["ns_per_grain_sample"] =
        benchmark::Counter ((double) samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE (renderAlone, Mono64, false);
BENCHMARK_CAPTURE (renderAlone, Mixed240, true);
BENCHMARK_CAPTURE (renderTrack, Mono64, false, kChunk);
BENCHMARK_CAPTURE (renderTrack, Mixed240, true, kChunk);
BENCHMARK_CAPTURE (renderTrack, Mono64Cut16, false, 16);
BENCHMARK_CAPTURE (renderTrack, Mixed240Cut16, true, 16);
} // namespace
