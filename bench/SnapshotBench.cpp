// The snapshot build per block with every section active (scene morph, the
// modulation matrix with routes from every source, a chord walk, freeze with
// a rhythm style and a snap table, slices with a walk, a loaded sample), for
// one track and for all four tracks of a 256-sample block at 48 kHz (5.33 ms;
// the build of the four must stay under 5 % of it, 267 us).

#include "analysis/SampleAnalysis.h"
#include "engine/BlockRender.h"
#include "engine/GranularEngine.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "params/ModulationRoutes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using namespace granular;
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

std::unique_ptr<GranularEngine> makeBusyEngine()
{
    auto engine = std::make_unique<GranularEngine>();
    {
        const juce::ScopedLock lock (engine->engineLock);
        engine->prepare (kRate, 2048, 2);
    }
    juce::AudioBuffer<float> sample (2, (int) (4.0 * kRate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sample.getNumSamples(); ++i)
            sample.setSample (c, i, 0.3f * (float) std::sin (0.01 * i * (c + 1)) * (i % 6000 < 300 ? 1.0f : 0.1f));
    for (int t = 0; t < GranularEngine::numTracks; ++t)
    {
        analyseSample (engine->track (t).analysis.state, sample, kRate, false, kRate);
        const auto set = [&] (int s, float v) { engine->exchangeMirror (t, s, v); };
        set (slot::grainEnginePlaying, 1.0f);
        set (slot::morphOn, 1.0f);
        set (slot::lfoEnabled, 1.0f);
        set (slot::lfo2Enabled, 1.0f);
        set (slot::randomEnabled, 1.0f);
        set (slot::driftAmount, 0.5f);
        set (slot::cloudEnvEnabled, 1.0f);
        set (slot::cloudEnv2Enabled, 1.0f);
        set (slot::freeze, 1.0f);
        set (slot::freezeStyle, 2.0f);
        set (slot::freezeSnap, 0.5f);
        set (slot::walkLength, 1.0f);
        set (slot::pitchScaleType, 1.0f);
        set (slot::sliceCount, 8.0f);
        set (slot::sliceStep, 0.5f);
        set (slot::scanSpeed, 0.2f);
        set (slot::densitySyncEnabled, 1.0f);
        set (slot::densitySyncDivision, 4.0f);
        for (int r = 0; r < modulation::numRoutes; r += 3)
            set (slot::routeAmount (r), 0.25f);
        auto& track = engine->track (t);
        track.links.stepsFollowTrack = -1;
        track.links.walkLengthChoice = 1;
        for (int v = 0; v < 2; ++v)
        {
            track.grains.noteActive[v] = true;
            for (int i = 0; i < 64; ++i)
            {
                auto& g = track.grains.cloudPools[v][(size_t) i];
                g.active = true;
                g.windowTable = track.windows.tables[0];
            }
            track.grains.highWater[v] = 63;
        }
        track.grains.highestNoteSlot = 1;
    }
    return engine;
}

void BM_SnapshotBuildOneTrack (benchmark::State& state)
{
    auto engine = makeBusyEngine();
    auto& track = engine->track (0);
    for (auto _ : state)
    {
        buildTrackSnapshot (track, 2, kBlock);
        benchmark::DoNotOptimize (track.snapshots[0]->density.rate);
    }
}
BENCHMARK (BM_SnapshotBuildOneTrack)->Unit (benchmark::kMicrosecond);

void BM_SnapshotBuildFourTracks (benchmark::State& state)
{
    auto engine = makeBusyEngine();
    for (auto _ : state)
        for (int t = 0; t < GranularEngine::numTracks; ++t)
        {
            auto& track = engine->track (t);
            buildTrackSnapshot (track, 2, kBlock);
            benchmark::DoNotOptimize (track.snapshots[0]->density.rate);
        }
    // Share of one 256-sample block at 48 kHz, in percent.
    const double blockSeconds = kBlock / kRate;
    state.counters["block_percent"] = benchmark::Counter ((double) state.iterations() * blockSeconds / 100.0,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_SnapshotBuildFourTracks)->Unit (benchmark::kMicrosecond);
} // namespace
