// Per-block cost of the engine render with four stand-in tracks on 0, 1 and 3
// helpers, and the job machinery's own costs: table build, the scan in
// runOneJob, claiming and running jobs against running the same chunks
// directly, and how long a sleeping helper takes to pick up work.
#include "engine/BlockRender.h"
#include "engine/ParameterMirror.h"
#include "engine/RenderJobs.h"
#include "engine/Track.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
using granular::GranularEngine;

std::unique_ptr<GranularEngine> makeEngine (int helpers, int maxBlock = 2048)
{
    auto engine = std::make_unique<GranularEngine>();
    {
        const juce::ScopedLock lock (engine->engineLock);
        engine->requestedHelperCount = helpers;
        engine->prepare (48000.0, maxBlock, 2);
    }
    for (int t = 0; t < GranularEngine::numTracks; ++t)
    {
        engine->exchangeMirror (t, granular::slot::sourceMode, 1.0f);
        engine->exchangeMirror (t, granular::slot::grainEnginePlaying, 1.0f);
    }
    return engine;
}

void BM_RenderEngineBlock (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto engine = makeEngine ((int) state.range (1));
    juce::AudioBuffer<float> buffer (2, 2048);
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        engine->renderEngineBlock (buffer, n);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[n - 1]);
    }
}
BENCHMARK (BM_RenderEngineBlock)
    ->ArgsProduct ({ { 128, 256, 512, 2048 }, { 0, 1, 3 } })
    ->ArgNames ({ "n", "helpers" })
    ->Unit (benchmark::kMicrosecond);

const int order[4] { 0, 1, 2, 3 };
const bool rendered[4] { true, true, true, true };
const bool late[4] {};

// Prepares a block as the render does before its jobs (sizes, snapshots).
void prepareBlock (GranularEngine& engine, int n)
{
    juce::AudioBuffer<float> buffer (2, 2048);
    engine.renderEngineBlock (buffer, n);
    for (int t = 0; t < 4; ++t)
        granular::buildTrackSnapshot (engine.track (t), 2, n);
}

void BM_JobTableBuild (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto engine = makeEngine (0);
    prepareBlock (*engine, n);
    for (auto _ : state)
        granular::buildJobTable (*engine, n, order, rendered, late);
}
BENCHMARK (BM_JobTableBuild)->Arg (256)->Arg (2048)->Unit (benchmark::kNanosecond);

// One scan that finds nothing to claim (every job done).
void BM_RunOneJobScan (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto engine = makeEngine (0);
    prepareBlock (*engine, n);
    granular::buildJobTable (*engine, n, order, rendered, late);
    while (granular::runOneJob (*engine, true))
    {
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (granular::runOneJob (*engine, true));
    state.counters["jobs"] = engine->jobTable->jobCount;
}
BENCHMARK (BM_RunOneJobScan)->Arg (256)->Arg (2048)->Unit (benchmark::kNanosecond);

// All jobs of a block claimed and run on this thread, against the same
// chunks run directly: the difference is the claim overhead.
void BM_ClaimAndRunAllJobs (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto engine = makeEngine (0);
    prepareBlock (*engine, n);
    for (auto _ : state)
    {
        granular::buildJobTable (*engine, n, order, rendered, late);
        while (granular::runOneJob (*engine, true))
        {
        }
    }
}
BENCHMARK (BM_ClaimAndRunAllJobs)->Arg (256)->Arg (2048)->Unit (benchmark::kMicrosecond);

void BM_RunChunksDirectly (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto engine = makeEngine (0);
    prepareBlock (*engine, n);
    for (auto _ : state)
        for (int t = 0; t < 4; ++t)
            granular::renderTrackChunks (*engine, engine->track (t), engine->trackOutputs[(size_t) t], n);
}
BENCHMARK (BM_RunChunksDirectly)->Arg (256)->Arg (2048)->Unit (benchmark::kMicrosecond);

// A sleeping helper is signalled for a table of one track's two jobs; the
// time until it has run the first (a 128-sample stand-in job of about a
// microsecond) is the wake latency.
void BM_HelperWakeLatency (benchmark::State& state)
{
    auto engine = makeEngine (1, 512);
    prepareBlock (*engine, 128);
    auto& helper = *engine->helpers[0];
    const bool one[4] { true, false, false, false };
    for (auto _ : state)
    {
        while (! helper.sleeping.load())
            std::this_thread::yield();
        granular::buildJobTable (*engine, 128, order, one, late);
        const auto start = std::chrono::steady_clock::now();
        std::atomic_thread_fence (std::memory_order_seq_cst);
        helper.wake();
        while (engine->jobTable->doneCount.load (std::memory_order_acquire) < 1)
        {
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (elapsed.count());
        while (engine->jobTable->doneCount.load (std::memory_order_acquire) < engine->jobTable->jobCount)
        {
        }
    }
}
BENCHMARK (BM_HelperWakeLatency)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (2000);
} // namespace
