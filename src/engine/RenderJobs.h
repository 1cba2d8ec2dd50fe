#pragma once

#include "engine/FxJob.h"
#include "engine/GranularEngine.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace granular
{
// One chunk of one track in one phase: 0 the grains, 1 + p section p of the
// effect chain.
struct GranularEngine::RenderJob
{
    int track = 0;
    int chunk = 0;
    int startSample = 0;
    int length = 0;
    bool firstChunk = false;
    bool lastChunk = false;
    std::uint8_t phase = 0;
    std::uint8_t sections = 1; // chain sections run from phase - 1 on (effect jobs)
    bool runSnapshot = false;
    std::uint8_t sameChunkDeps = 0; // bit k: wait for track k's grain job of the same chunk
    std::uint8_t wholePhaseDeps = 0; // bit k: wait for all of track k's grain jobs
    // generation x 4 = pending, + 1 claimed, + 2 done
    std::atomic<std::uint32_t> state { 0 };
    double elapsed = 0.0; // nanoseconds
};

// The table of one parallel block: written by the audio thread before the
// generation is published, read by every thread that takes jobs.
struct GranularEngine::JobTable
{
    static constexpr int maxChunks = 64;
    static constexpr int fxSections = fx::chainSectionCount;
    static constexpr int capacity = numTracks * maxChunks * (1 + fxSections);

    RenderJob jobs[capacity];
    int jobCount = 0;
    int grainJobIndex[numTracks][maxChunks] {};
    int effectJobIndex[numTracks][fxSections][maxChunks] {};
    int grainJobCount[numTracks] {};
    int effectJobCount[numTracks] {}; // chunks of each section
    std::atomic<std::uint32_t> generation { 0 };
    std::atomic<int> doneCount { 0 };
    // Each track's render time in nanoseconds, from the blocks it rendered
    // in, alone or as jobs (noteTrackCost; 0 until it first renders).
    double trackCost[numTracks] {};
    // When the last block that could share ended (noteRenderEnd): the
    // helpers have slept since shortly after it.
    std::chrono::steady_clock::time_point renderEnded {};
    int wakeLimit = 0; // the helpers this block may wake, in slot order
};

// A render helper: takes jobs from the engine's table, spins, yields and then
// sleeps on its wake word.
class GranularEngine::HelperThread : public juce::Thread
{
public:
    static constexpr size_t stackBytes = 8 * 1024 * 1024;

    HelperThread (GranularEngine& owner, int index);
    ~HelperThread() override;

    void run() override;

    // Any thread: ends the helper's sleep (or its next one, when it is about
    // to sleep). One system call and no lock, so the audio thread may call it.
    void wake() noexcept;

    GranularEngine& engine;
    const int helperIndex;
    // Set by wake(), cleared by the helper before it sleeps; the helper
    // sleeps on it while it is 0 (a futex word on Linux).
    std::atomic<std::uint32_t> wakeWord { 0 };
    std::atomic<bool> sleeping { false };

    struct Core
    {
        int processor = 0;
        std::uint64_t mask = 0;
    };
    Core performanceCores[64] {};
    int performanceCoreCount = 0;

    // Jobs this helper ran since it was made, for tests and the benchmark.
    std::atomic<std::uint64_t> jobsRun { 0 };
};

// Samples per job chunk for a block of n: a track never has more than 64
// chunks per phase.
inline int renderChunkSize (int n) noexcept
{
    const int chunks = ((n < 0 ? 0 : n) + 127) / 128;
    return 128 * std::max (1, (chunks + 63) / 64);
}

// Audio thread: renders the rendered tracks of the block as jobs shared with
// the helpers, then adds every track output into `output` and feeds the send
// bus, in the block order. A track marked in `snapshotInJob` builds its
// snapshot in its first grain job; with a source in this block (a late track)
// that job waits for the source's whole grain phase.
// `helpers` is how many helpers the block wakes (helpersThatPay).
void renderBlockParallel (GranularEngine& engine, juce::AudioBuffer<float>& output, int n, int channels,
                          const int order[GranularEngine::numTracks], const bool rendered[GranularEngine::numTracks],
                          const bool snapshotInJob[GranularEngine::numTracks], int helpers) noexcept;

// How many of the `allowed` helpers a block of n samples wakes, from its
// tracks' measured costs: all of them (at most one fewer than its tracks)
// when some number of them shortens the block by a tenth of its work once
// the hand-over is paid, and the deeper wake-up when the helpers have slept
// long (`sleptLong`, see helpersSleptLong), else 0: the audio thread renders
// alone and the helpers sleep, which costs less than waking them for work
// they would mostly wait on.
int helpersThatPay (const GranularEngine& engine, const bool rendered[GranularEngine::numTracks], int n,
                    int allowed, bool sleptLong) noexcept;

// Audio thread: whether the last block that could share ended the engine's
// helperDeepSleep or longer before `now`, and noting that this one has.
bool helpersSleptLong (const GranularEngine& engine, std::chrono::steady_clock::time_point now) noexcept;
void noteRenderEnd (GranularEngine& engine) noexcept;

// The sum of the elapsed times of track t's jobs in the last parallel block.
double jobCost (const GranularEngine::JobTable& table, int t) noexcept;
// Folds one block's render time of track t into its smoothed cost.
void noteTrackCost (GranularEngine::JobTable& table, int t, double nanoseconds) noexcept;

// Builds the job table of one parallel block and publishes it (the first part
// of renderBlockParallel, without running or mixing).
void buildJobTable (GranularEngine& engine, int n, const int order[GranularEngine::numTracks],
                    const bool rendered[GranularEngine::numTracks],
                    const bool snapshotInJob[GranularEngine::numTracks]) noexcept;

// Claims and runs one ready job; false when none could be claimed.
bool runOneJob (GranularEngine& engine, bool onAudioThread) noexcept;
bool isJobReady (const GranularEngine& engine, const GranularEngine::RenderJob& job, std::uint32_t generation) noexcept;

// The scheduling a helper takes beside an audio thread of the given policy
// and priority: a realtime audio thread's policy just below its priority
// (never above), else the normal policy.
struct HelperSchedule
{
    int policy = 0;
    int priority = 0;
};
HelperSchedule helperScheduleFor (int audioPolicy, int audioPriority) noexcept;

std::unique_ptr<GranularEngine::HelperThread> createHelperThread (GranularEngine& engine, int index);
void collectPerformanceCores (GranularEngine::HelperThread& helper);
} // namespace granular
