// Grain playback cost per rendered grain-sample at 48 kHz, for each kernel,
// through each fast path (plain, knee, ripple; renderGrain) and through the
// reference loop, from mono and stereo sources. Two-channel grains take the
// same runs as one-channel ones. RenderGrain takes the AVX form of the runs
// where the CPU has it, RenderGrainSse2 forces the SSE2 form. Paired runs all
// three by turns in every iteration and reports their ratios (fast_ratio,
// sse2_ratio: time against the reference loop), the figures to quote from a
// busy machine, e.g. as medians of
//   --benchmark_filter=Paired --benchmark_repetitions=5
//   --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include "dsp/WindowShapes.h"
#include "grains/Grain.h"
#include "grains/GrainInterpolation.h"
#include "grains/GrainRuns.h"
#include "engine/GranularEngine.h"

#include "BenchSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using granular::GranularEngine;
namespace core = granular::core;
using Grain = core::Grain;

constexpr double kRate = 48000.0;
constexpr int kSourceSamples = 480000;
constexpr int kGrainLength = 4800;
constexpr int kGrains = 16;
constexpr int kBlock = 256;

// Every benchmark source has this length.
struct Source : granular::bench::BenchSource
{
    explicit Source (int channels)
        : BenchSource (channels, kSourceSamples)
    {
    }
};

enum Kernel
{
    Sinc,
    Cubic,
    FixedCubic
};

enum Path
{
    Plain,
    Knee,
    Ripple
};

enum Loop
{
    RenderGrain,
    RenderGrainSse2,
    Reference,
    Paired
};

// Renders every grain to its end once; returns the grain-samples rendered.
int64_t renderAll (std::vector<Grain>& grains, const std::vector<Grain>& prototypes, std::vector<float>& left,
                   std::vector<float>& right, bool reference)
{
    int64_t samples = 0;
    grains = prototypes;
    for (int at = 0; at < kGrainLength; at += kBlock)
        for (auto& g : grains)
        {
            const int n = reference ? granular::renderGrainReference (g, left.data(), right.data(), kBlock)
                                    : granular::renderGrain (g, left.data(), right.data(), kBlock);
            samples += n == kBlock ? n : n + 1;
        }
    benchmark::DoNotOptimize (left.data());
    benchmark::DoNotOptimize (right.data());
    benchmark::ClobberMemory();
    return samples;
}

// The three loops by turns within every iteration, so that the load of a busy
// machine falls on all three alike; the counters are their ratios.
void renderPaired (benchmark::State& state, const std::vector<Grain>& prototypes)
{
    using Clock = std::chrono::steady_clock;
    std::vector<Grain> grains (prototypes.size());
    std::vector<float> left (kBlock), right (kBlock);
    double seconds[3] {};
    int64_t samples = 0;
    for (auto _ : state)
        for (int loop = 0; loop < 3; ++loop)
        {
            granular::allowAvxGrainRuns (loop == RenderGrain);
            const auto start = Clock::now();
            const int64_t n = renderAll (grains, prototypes, left, right, loop == Reference);
            seconds[loop] += std::chrono::duration<double> (Clock::now() - start).count();
            if (loop == Reference)
                samples += n;
        }
    granular::allowAvxGrainRuns (true);
    const double perSample = 1e9 / (double) std::max<int64_t> (samples, 1);
    state.counters["fast_ns"] = seconds[RenderGrain] * perSample;
    state.counters["sse2_ns"] = seconds[RenderGrainSse2] * perSample;
    state.counters["reference_ns"] = seconds[Reference] * perSample;
    state.counters["fast_ratio"] = seconds[RenderGrain] / seconds[Reference];
    state.counters["sse2_ratio"] = seconds[RenderGrainSse2] / seconds[Reference];
}

void renderGrains (benchmark::State& state, int channels, Kernel kernel, Path path, Loop loop)
{
    const bool reference = loop == Reference;
    granular::allowAvxGrainRuns (loop != RenderGrainSse2);
    static Source mono (1), stereo (2);
    static std::vector<float> hann = []
    {
        std::vector<float> t (granular::kWindowTableSize);
        granular::fillPlainWindowTable (t.data(), 0, 0.5f);
        return t;
    }();

    core::SourceLevels levels = channels == 1 ? mono.levels : stereo.levels;
    core::GrainParams p;
    p.windowTable = hann.data();
    p.pan = 0.2f;
    if (path == Knee)
    {
        p.kneeX = 0.25f;
        p.kneeY = 0.5f;
    }
    if (path == Ripple)
    {
        p.ripple = true;
        p.rippleDepth = 0.3f;
        p.ripplePhaseStep = 0.01;
    }
    switch (kernel)
    {
        case Sinc: p.pitchRatio = 1.37f; break;
        case FixedCubic: p.pitchRatio = 1.0f; break;
        case Cubic:
            // above the top level the sinc kernel is not wide enough: cubic with its filter
            p.pitchRatio = 2.5f;
            levels.count = 1;
            break;
    }

    std::vector<Grain> prototypes (kGrains);
    for (int i = 0; i < kGrains; ++i)
    {
        granular::startGrain (prototypes[(size_t) i], levels, kRate, kRate, 1000.0 + 20000.0 * i, kGrainLength, p);
        if (! prototypes[(size_t) i].active)
        {
            state.SkipWithError ("grain did not start");
            return;
        }
    }

    if (loop == Paired)
        return renderPaired (state, prototypes);

    std::vector<Grain> grains (kGrains);
    std::vector<float> left (kBlock), right (kBlock);
    int64_t samples = 0;
    for (auto _ : state)
        samples += renderAll (grains, prototypes, left, right, reference);
    granular::allowAvxGrainRuns (true);
    state.SetItemsProcessed (samples);
    state.counters["ns_per_grain_sample"] =
        benchmark::Counter ((double) samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void registerAll()
{
    granular::getSincTable();
    const char* kernelNames[] { "Sinc", "Cubic", "FixedCubic" };
    const char* pathNames[] { "Plain", "Knee", "Ripple" };
    const char* loopNames[] { "RenderGrain", "RenderGrainSse2", "Reference", "Paired" };
    for (int channels : { 1, 2 })
        for (int path = 0; path < 3; ++path)
            for (int k = 0; k < 3; ++k)
                for (int loop = 0; loop < 4; ++loop)
                {
                    const std::string name = std::string ("GrainRender/") + (channels == 1 ? "Mono/" : "Stereo/")
                                             + pathNames[path] + "/" + kernelNames[k] + "/" + loopNames[loop];
                    benchmark::RegisterBenchmark (name.c_str(),
                                                  [=] (benchmark::State& s) {
                                                      renderGrains (s, channels, (Kernel) k, (Path) path, (Loop) loop);
                                                  });
                }
}

const int registered = (registerAll(), 0);
} // namespace
