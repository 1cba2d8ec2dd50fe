// The whole instrument through processBlock, as a host drives it: meters,
// limiter, master bus, taps and live capture included. Each case builds a
// prepared processor with a generated 10 s stereo sample on every used track
// (the processor's own load path), the factory preset applied through the
// preset path, fixed seeds and 0, 1 or 3 render helpers (the CPU-core settings),
// plays 2 s untimed, then times every block of 10 s of audio, back to back.
// As under JACK the blocks come from a SCHED_FIFO 5 thread (where the machine
// allows it, so the helpers follow it one step below; VESMAR_BENCH_NO_RT=1
// keeps the normal priority); between blocks the true-peak holds are taken
// as the master panel takes them. The idle case loads nothing and plays
// nothing: the app as it opens, whose cost is the per-block bookkeeping.
//
// Counters: rt_factor = audio time / wall time over the timed blocks;
// cpu_rt_factor = audio time / the process's CPU time over them (every
// thread: the blocks' own and the helpers', spinning included); p99 and
// worst = the 99th-percentile and the longest block as a fraction of the
// block's budget (its duration); over = blocks longer than their budget;
// helpers_running = the helpers the engine started for this block size;
// shared = the share of the timed blocks whose jobs went to the helpers;
// fifo = the realtime priority the blocks ran at (0: none could be had).
// Measure with --benchmark_repetitions=3 and read the medians.
#include "ProcessorRig.h"

#include "engine/RenderJobs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <vector>

namespace
{
using vesmar::bench::RigSettings;

constexpr double timedSeconds = 10.0;
constexpr double warmSeconds = 2.0;

// The calling thread at the priority of JACK's callback thread for the
// scope, when it may have it.
struct HostThreadPriority
{
    int policy = SCHED_OTHER;
    sched_param previous {};
    int raised = 0;

    HostThreadPriority()
    {
        pthread_getschedparam (pthread_self(), &policy, &previous);
        sched_param param {};
        param.sched_priority = 5;
        if (std::getenv ("VESMAR_BENCH_NO_RT") == nullptr
            && pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0)
            raised = param.sched_priority;
    }
    ~HostThreadPriority()
    {
        if (raised != 0)
            pthread_setschedparam (pthread_self(), policy, &previous);
    }
};

// Every thread of the process, in seconds.
double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

// Kept for the life of the process: destroyed among the other statics at exit,
// JUCE's shutdown would run after the objects it deletes are already gone.
juce::ScopedJuceInitialiser_GUI& juceRuntime()
{
    static auto* runtime = new juce::ScopedJuceInitialiser_GUI;
    return *runtime;
}

void processorBlocks (benchmark::State& state, RigSettings settings)
{
    juceRuntime();
    vesmar::bench::RigFolder folder;
    const auto source = vesmar::bench::writeRigSource (folder.root);
    auto processor = vesmar::bench::makeRig (settings, source);
    if (processor == nullptr)
    {
        state.SkipWithError ("the rig could not be built");
        return;
    }
    // The engine decides whether helpers run for this block size.
    const int helpersRunning = processor->getEngine().runningHelperCount.load();

    const int n = settings.blockSize;
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;
    const HostThreadPriority host;
    for (int b = 0; b < (int) (warmSeconds * settings.rate / n); ++b)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    const double budget = (double) n / settings.rate;
    std::vector<double> times;
    times.reserve ((size_t) state.max_iterations);
    double energy = 0.0;
    // The master panel takes the true-peak holds every 33 ms while it shows.
    const int blocksPerPanelTick = std::max (1, (int) std::lround (0.033 * settings.rate / n));
    int untilPanelTick = blocksPerPanelTick;
    const auto sharedBefore = processor->getEngine().jobTable->generation.load();
    const double cpuStart = processCpuSeconds();
    for (auto _ : state)
    {
        if (--untilPanelTick == 0)
        {
            untilPanelTick = blocksPerPanelTick;
            benchmark::DoNotOptimize (processor->getLoudnessMeter().takeTruePeakLeft());
            benchmark::DoNotOptimize (processor->getLoudnessMeter().takeTruePeakRight());
        }
        buffer.clear(); // a silent input, as the device hands it over
        const auto started = std::chrono::steady_clock::now();
        processor->processBlock (buffer, midi);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        state.SetIterationTime (elapsed.count());
        times.push_back (elapsed.count());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                energy += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
    }
    const double cpuUsed = processCpuSeconds() - cpuStart;
    const auto sharedBlocks = processor->getEngine().jobTable->generation.load() - sharedBefore;
    processor.reset();
    if (times.empty())
        return;
    if (! (energy > 0.0) && settings.tracks > 0)
    {
        state.SkipWithError ("the rig played silence");
        return;
    }

    double total = 0.0;
    int over = 0;
    for (double t : times)
    {
        total += t;
        over += t > budget ? 1 : 0;
    }
    std::sort (times.begin(), times.end());
    const auto p99 = times[(size_t) std::max (0.0, std::ceil (0.99 * (double) times.size()) - 1.0)];
    state.counters["rt_factor"] = budget * (double) times.size() / total;
    state.counters["cpu_rt_factor"] = cpuUsed > 0.0 ? budget * (double) times.size() / cpuUsed : 0.0;
    state.counters["p99"] = p99 / budget;
    state.counters["worst"] = times.back() / budget;
    state.counters["over"] = over;
    state.counters["helpers_running"] = helpersRunning;
    state.counters["shared"] = (double) sharedBlocks / (double) times.size();
    state.counters["fifo"] = host.raised;
}

juce::String caseName (const RigSettings& s)
{
    if (s.tracks == 0)
        return "Processor/Idle/helpers:" + juce::String (s.helpers) + "/block:" + juce::String (s.blockSize)
               + "/rate:" + juce::String ((int) s.rate);
    const auto preset = s.preset.isEmpty() ? juce::String ("Default") : s.preset.replaceCharacter (' ', '_');
    return "Processor/" + preset + "/tracks:" + juce::String (s.tracks) + "/helpers:" + juce::String (s.helpers)
           + "/block:" + juce::String (s.blockSize) + "/rate:" + juce::String ((int) s.rate);
}

void add (RigSettings s)
{
    const auto iterations = (benchmark::IterationCount) std::llround (timedSeconds * s.rate / s.blockSize);
    benchmark::RegisterBenchmark (caseName (s).toRawUTF8(), processorBlocks, s)
        ->Iterations (iterations)
        ->UseManualTime()
        ->Unit (benchmark::kMicrosecond);
}

[[maybe_unused]] const bool registered = []
{
    const char* heavy[] = { "FM Voice Choir", "Deep Drone", "Frozen Tape Echo", "Sympathetic Strings", "Tape Flutter" };
    // The idle app: nothing loaded, nothing playing, the output silent.
    add ({ 48000.0, 256, 0, 0, {} });
    add ({ 48000.0, 256, 1, 0, {} });
    // One helper is the default from four cores on, three the most.
    for (int helpers : { 0, 1, 3 })
        add ({ 48000.0, 256, 4, helpers, {} });
    for (int helpers : { 0, 1, 3 })
    {
        for (const char* preset : heavy)
            add ({ 48000.0, 256, 4, helpers, preset });
        add ({ 48000.0, 256, 4, helpers, "String Resonator" });
    }
    // Small blocks and a high rate, with the helpers; small blocks alone too.
    add ({ 48000.0, 32, 4, 3, "FM Voice Choir" });
    for (int helpers : { 0, 3 })
        for (const char* preset : heavy)
            add ({ 48000.0, 64, 4, helpers, preset });
    for (const char* preset : heavy)
        add ({ 96000.0, 256, 4, 3, preset });
    return true;
}();
} // namespace
