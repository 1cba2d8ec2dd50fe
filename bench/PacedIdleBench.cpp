// The idle processor as a device paces it: one block every 5.33 ms, the thread
// asleep between them, so each block finds its data wherever the sleep left it
// (the back-to-back idle case keeps everything in cache). The reported time is
// the audio thread's CPU time per block, processBlock alone; median_us is the
// middle block's, which the machine's other load moves less than the mean.
#include "ProcessorRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace
{
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

void pacedIdleBlocks (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    vesmar::bench::RigFolder folder;
    vesmar::bench::RigSettings settings;
    settings.tracks = 0;
    const auto source = vesmar::bench::writeRigSource (folder.root);
    auto processor = vesmar::bench::makeRig (settings, source);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto period = std::chrono::microseconds (5333);
    auto next = std::chrono::steady_clock::now();
    std::vector<double> times;
    times.reserve ((size_t) state.max_iterations);
    for (auto _ : state)
    {
        buffer.clear();
        const double cpu0 = threadCpuSeconds();
        processor->processBlock (buffer, midi);
        const double spent = threadCpuSeconds() - cpu0;
        state.SetIterationTime (spent);
        times.push_back (spent);
        next += period;
        std::this_thread::sleep_until (next);
    }
    processor.reset();
    std::sort (times.begin(), times.end());
    state.counters["median_us"] = 1.0e6 * times[times.size() / 2];
}
} // namespace

BENCHMARK (pacedIdleBlocks)
    ->Name ("Processor/IdlePaced/block:256/rate:48000")
    ->Iterations (1875)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
