// The whole engine block at 48 kHz / 256 with a loaded 30 s stereo sample on
// 1 or 4 tracks, default settings or the densest ones (60 grains, a pitch
// that needs the sinc kernel, 120 Hz density, Haze on), on the audio thread
// alone or with 3 helpers. The real-time factor is audio time over CPU time:
// rt_factor = (256 / 48000 s) / time per block.
#include "analysis/SampleAnalysis.h"
#include "engine/GranularEngine.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using granular::GranularEngine;
namespace slot = granular::slot;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// 30 s of two detuned partials and a little noise on each side.
const juce::AudioBuffer<float>& thirtySeconds()
{
    static const juce::AudioBuffer<float> source = []
    {
        const int n = (int) (30.0 * rate);
        juce::AudioBuffer<float> b (2, n);
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const double t = i / rate;
                b.setSample (c, i,
                             (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + c) * t)
                                      + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 331.0 * t)
                                      + 0.05 * (random.nextFloat() - 0.5f)));
            }
        return b;
    }();
    return source;
}

std::unique_ptr<GranularEngine> loadedEngine (int tracks, bool dense, int helpers)
{
    auto engine = std::make_unique<GranularEngine>();
    {
        const juce::ScopedLock lock (engine->engineLock);
        engine->requestedHelperCount = helpers;
        engine->prepare (rate, blockSize, 2);
    }
    for (int t = 0; t < GranularEngine::numTracks; ++t)
        engine->exchangeMirror (t, slot::grainEnginePlaying, 0.0f);
    for (int t = 0; t < tracks; ++t)
    {
        granular::analyseSample (engine->track (t).analysis.state, thirtySeconds(), rate, false, rate);
        engine->exchangeMirror (t, slot::grainEnginePlaying, 1.0f);
        if (dense)
        {
            engine->exchangeMirror (t, slot::maxGrains, 60.0f);
            engine->exchangeMirror (t, slot::densityHz, 120.0f);
            engine->exchangeMirror (t, slot::pitchSemitones, 0.37f);
            engine->exchangeMirror (t, slot::smear, 1.0f);
        }
    }
    // one second to fill the cloud
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int b = 0; b < (int) rate / blockSize; ++b)
        engine->renderEngineBlock (buffer, blockSize);
    return engine;
}

void BM_EngineBlockLoaded (benchmark::State& state)
{
    const int tracks = (int) state.range (0);
    const bool dense = state.range (1) != 0;
    const int helpers = (int) state.range (2);
    auto engine = loadedEngine (tracks, dense, helpers);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        engine->renderEngineBlock (buffer, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[blockSize - 1]);
    }
    state.counters["rt_factor"] =
        benchmark::Counter ((double) blockSize / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (BM_EngineBlockLoaded)
    ->ArgsProduct ({ { 1, 4 }, { 0, 1 }, { 0, 3 } })
    ->ArgNames ({ "tracks", "dense", "helpers" })
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime();
} // namespace
