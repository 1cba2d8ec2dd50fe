// The whole effect chain of one track, and the master bus, per stereo sample at
// 48 kHz in blocks of 512 (the chain in four chunks of 128).
#include "effects/MasterBus.h"
#include "engine/FxJob.h"
#include "engine/MasterBusPrepare.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using granular::GranularEngine;
namespace slot = granular::slot;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 512;

// The rate is block times iterations over the time, and kInvert turns it into time per sample: a
// block that takes 51.2 microseconds reads as 100 ns. Every caller must therefore process exactly
// one block per iteration.
void perSample (benchmark::State& state)
{
    state.counters["per_sample"] =
        benchmark::Counter (block, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The channels differ in pitch and level, so left and right are never the same signal. A caller
// that adds block to offset each time gets a tone without jumps.
void fillTone (juce::AudioBuffer<float>& buffer, int offset)
{
    for (int i = 0; i < block; ++i)
    {
        buffer.setSample (0, i, 0.3f * (float) std::sin (0.05 * (i + offset)));
        buffer.setSample (1, i, 0.25f * (float) std::sin (0.031 * (i + offset)));
    }
}

// The slot values are in the mirror before prepare runs. The remaining fields are written straight
// into snapshot 0 after it, so nothing prepare does can overwrite them.
std::unique_ptr<GranularEngine> engineWithEveryStageOn (int reverbType)
{
    auto engine = std::make_unique<GranularEngine>();
    auto set = [&] (int s, float v) { engine->exchangeMirror (0, s, v); };
    set (slot::diffuseAmount, 0.7f);
    set (slot::vibratoEnabled, 1.0f);
    set (slot::vibratoDepthMs, 20.0f);
    set (slot::chorusMix, 0.5f);
    set (slot::chorusVoices, 4.0f);
    set (slot::flangerMix, 0.5f);
    set (slot::grainFeedbackAmount, 0.5f);
    set (slot::reverbType, (float) reverbType);
    set (slot::reverbShimmer, 0.6f);
    set (slot::reverbShift, 2.0f);
    engine->prepare (fs, block, 2);
    auto& s = *engine->track (0).snapshots[0];
    s.blockLength = block;
    s.outputChannels = 2;
    s.effects.sendBuffersUsable = true;
    s.effects.reverbMix = 0.5f;
    engine->track (0).effects.grainHighPass.hold = 1 << 30;
    return engine;
}

void trackChain (benchmark::State& state)
{
    auto engine = engineWithEveryStageOn ((int) state.range (0));
    auto& track = engine->track (0);
    juce::AudioBuffer<float> buffer (2, block);
    int offset = 0;
    for (auto _ : state)
    {
        // The chain works in place, so the tone has to be written afresh for every block, or the
        // effects would be fed their own output. The pause keeps that out of the figure.
        state.PauseTiming();
        fillTone (buffer, offset);
        offset += block;
        state.ResumeTiming();
        // Starts at 0, 128, 256 and 384, in order, which covers the blockLength of 512 set in the
        // snapshot.
        for (int start = 0; start < block; start += 128)
            granular::fx::runFxJob (track, buffer, start, 128);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    perSample (state);
}
BENCHMARK (trackChain)->Arg (0)->Arg (1)->Arg (4)->ArgName ("reverbType");

// The driver alone: every stage off, so each only skips its smoothers.
void trackChainIdle (benchmark::State& state)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (fs, block, 2);
    auto& track = engine->track (0);
    auto& s = *track.snapshots[0];
    // No engine block is rendered here, so the length and channel count are put into the snapshot
    // by hand.
    s.blockLength = block;
    s.outputChannels = 2;
    juce::AudioBuffer<float> buffer (2, block);
    // Filled once, so no pause is needed in the loop; each iteration takes the buffer as the last
    // one left it.
    fillTone (buffer, 0);
    for (auto _ : state)
    {
        for (int start = 0; start < block; start += 128)
            granular::fx::runFxJob (track, buffer, start, 128);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    perSample (state);
}
BENCHMARK (trackChainIdle);

// Times the master bus on a whole block in one call, with the argument deciding whether the send
// bus is marked as carrying signal.
void masterBus (benchmark::State& state)
{
    auto engine = std::make_unique<GranularEngine>();
    // The master slots are set through index 0, like those of the first track.
    auto set = [&] (int s, float v) { engine->exchangeMirror (0, s, v); };
    set (slot::masterEqLowDb, 3.0f);
    set (slot::masterEqMidDb, -2.0f);
    set (slot::masterEqHighDb, 2.0f);
    set (slot::masterWidth, 1.4f);
    set (slot::masterLowCutHz, 40.0f);
    set (slot::masterGlue, 0.6f);
    set (slot::masterDrive, 0.4f);
    engine->prepare (fs, block, 2);
    auto& bus = engine->masterBus;
    juce::AudioBuffer<float> buffer (2, block);
    int offset = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        fillTone (buffer, offset);
        offset += block;
        // The send bus gets a copy of the same tone before every block, in both cases and outside
        // the timing, so the two runs differ only in the flag below.
        for (int c = 0; c < 2; ++c)
            bus.sendBus.copyFrom (c, 0, buffer, c, 0, block);
        bus.sendCarriesSignal = state.range (0) != 0;
        state.ResumeTiming();
        granular::fx::processMasterBus (*engine, buffer, block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    perSample (state);
}
BENCHMARK (masterBus)->Arg (0)->Arg (1)->ArgName ("busReverb");
} // namespace
