// Worst-case per-block costs of the MIDI clock on the audio thread.
#include "midisync/ClockTime.h"
#include "midisync/MidiClockSync.h"

#include <benchmark/benchmark.h>

namespace
{
double benchNow = 0.0;
double benchClock() { return benchNow; }

// A full ring of clock ticks drained in one block: the most one block can meet.
void clockInDrainOfAFullRing (benchmark::State& state)
{
    granular::clocktime::setSource (benchClock);
    auto sync = std::make_unique<granular::MidiClockSync>();
    sync->syncActive = true;
    sync->clockInWanted = true;
    sync->inputOpen = true;
    const juce::uint8 tick = 0xf8;
    double t = 1.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < granular::MidiClockSync::ringCapacity - 1; ++i)
            sync->queueClockMessage (&tick, 1, t += 0.0208333);
        benchNow = t + 0.001;
        state.ResumeTiming();
        benchmark::DoNotOptimize (sync->beginBlock (256, 48000.0, 0));
    }
    state.counters["ticks/block"] = granular::MidiClockSync::ringCapacity - 1;
    granular::clocktime::setSource (nullptr);
}
BENCHMARK (clockInDrainOfAFullRing)->Unit (benchmark::kMicrosecond);

// A steady 120 BPM clock: one tick per block at 256 samples.
void clockInSteadyBlock (benchmark::State& state)
{
    granular::clocktime::setSource (benchClock);
    auto sync = std::make_unique<granular::MidiClockSync>();
    sync->syncActive = true;
    sync->clockInWanted = true;
    sync->inputOpen = true;
    const juce::uint8 tick = 0xf8;
    double t = 1.0;
    for (auto _ : state)
    {
        sync->queueClockMessage (&tick, 1, t += 0.0208333);
        benchNow = t + 0.001;
        benchmark::DoNotOptimize (sync->beginBlock (256, 48000.0, 0));
    }
    granular::clocktime::setSource (nullptr);
}
BENCHMARK (clockInSteadyBlock);

// Eight outputs at x2 with a long block at 300 BPM: the most ticks one block schedules.
void scheduleClockOutEightOutputs (benchmark::State& state)
{
    granular::clocktime::setSource (benchClock);
    auto sync = std::make_unique<granular::MidiClockSync>();
    sync->syncActive = true;
    sync->clockOutActive = true;
    for (auto& q : sync->queues)
    {
        q.active = true;
        q.multiplier = 2;
    }
    const int block = (int) state.range (0);
    juce::AudioBuffer<float> buffer (2, block);
    granular::GranularEngine::TransportResult r;
    r.active = true;
    r.running = true;
    r.samplesPerSixteenth = 48000.0 * 60.0 / 300.0 / 4.0;
    for (auto _ : state)
    {
        sync->beginBlock (block, 48000.0, 0);
        sync->scheduleClockOut (r, buffer, block);
        r.positionSixteenths += block / r.samplesPerSixteenth;
        benchNow += block / 48000.0;
        state.PauseTiming();
        for (auto& q : sync->queues)
            q.readIndex = q.writeIndex.load(); // the sender keeps up
        state.ResumeTiming();
    }
    granular::clocktime::setSource (nullptr);
}
BENCHMARK (scheduleClockOutEightOutputs)->Arg (256)->Arg (4096);
} // namespace
