#include "engine/RenderJobs.h"

#include "engine/BlockRender.h"
#include "engine/FxJob.h"
#include "engine/GrainJob.h"
#include "engine/Track.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace granular
{
namespace
{
using JobTable = GranularEngine::JobTable;
using RenderJob = GranularEngine::RenderJob;

// Words a helper may still read from an earlier block's scan while the audio
// thread writes the next table: relaxed atomic accesses, so a stale reader
// gets some value, only ever to find the claim fail.
template<typename T>
T rd (const T& word) noexcept
{
    return std::atomic_ref<T> (const_cast<T&> (word)).load (std::memory_order_relaxed);
}

template<typename T>
void wr (T& word, T value) noexcept
{
    std::atomic_ref<T> (word).store (value, std::memory_order_relaxed);
}

constexpr int spinPauses = 25;
constexpr int spinYields = 50;

void pauseHint() noexcept
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// The sleep and the wake-up of a helper. A condition variable would take its
// mutex on the audio thread and wake the helper only to have it wait for that
// mutex; a futex word costs one system call on each side.
void sleepWhileZero (std::atomic<std::uint32_t>& word) noexcept
{
#if defined(__linux__)
    while (word.load (std::memory_order_acquire) == 0)
        syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAIT_PRIVATE, 0u, nullptr, nullptr, 0);
#else
    while (word.load (std::memory_order_acquire) == 0)
        std::this_thread::sleep_for (std::chrono::microseconds (50));
#endif
}

void wakeOne (std::atomic<std::uint32_t>& word) noexcept
{
    word.store (1, std::memory_order_release);
#if defined(__linux__)
    syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#endif
}

bool isDone (const JobTable& table, int index, std::uint32_t done) noexcept
{
    const int i = std::clamp (index, 0, JobTable::capacity - 1);
    return table.jobs[i].state.load (std::memory_order_acquire) == done;
}

int lastGrainChunk (const JobTable& table, int track) noexcept
{
    return std::clamp (rd (table.grainJobCount[track]) - 1, 0, JobTable::maxChunks - 1);
}

// Signals up to `wanted` sleeping helpers, walking the slots in order as far
// as the block's wake limit.
void wakeSleepingHelpers (GranularEngine& engine, int wanted) noexcept
{
    const int running = std::min ({ engine.runningHelperCount.load (std::memory_order_acquire),
                                    GranularEngine::maxRenderHelpers, rd (engine.jobTable->wakeLimit) });
    for (int i = 0; i < running && wanted > 0; ++i)
    {
        auto* helper = engine.helpers[(size_t) i].get();
        if (helper != nullptr && helper->sleeping.load (std::memory_order_seq_cst))
        {
            helper->wake();
            --wanted;
        }
    }
}
constexpr std::uint32_t schedulePolicyShift = 8;
constexpr std::uint32_t scheduleCountShift = 16;

// Audio thread: a thread that renders for the first time is asked once for
// its scheduling (the only system call here apart from waking helpers).
void noteAudioThreadSchedule (GranularEngine& engine) noexcept
{
    // per thread, since a new audio thread may reuse an old one's handle; a
    // new engine (perhaps at an old one's address) has no reading yet
    thread_local const GranularEngine* noted = nullptr;
    if (noted == &engine && engine.audioSchedule.load (std::memory_order_relaxed) != 0)
        return;
    noted = &engine;
    sched_param param {};
    int policy = sched_getscheduler (0);
    if (policy < 0 || sched_getparam (0, &param) != 0)
        policy = SCHED_OTHER, param.sched_priority = 0;
    const std::uint32_t count = (engine.audioSchedule.load (std::memory_order_relaxed) >> scheduleCountShift) + 1u;
    engine.audioSchedule.store ((count << scheduleCountShift) | ((std::uint32_t) (policy & 0xff) << schedulePolicyShift)
                                    | (std::uint32_t) (param.sched_priority & 0xff),
                                std::memory_order_release);
}

// Helper: takes the scheduling that follows the audio thread's.
void followAudioSchedule (GranularEngine& engine, std::uint32_t schedule) noexcept
{
    const auto wanted = helperScheduleFor ((int) ((schedule >> schedulePolicyShift) & 0xffu), (int) (schedule & 0xffu));
    sched_param param {};
    param.sched_priority = wanted.priority;
    if (pthread_setschedparam (pthread_self(), wanted.policy, &param) != 0 && wanted.policy != SCHED_OTHER)
    {
        engine.helperRealtimeRefused.store (true, std::memory_order_relaxed);
        param.sched_priority = 0;
        pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
    }
}
} // namespace

HelperSchedule helperScheduleFor (int audioPolicy, int audioPriority) noexcept
{
    if (audioPolicy != SCHED_FIFO && audioPolicy != SCHED_RR)
        return { SCHED_OTHER, 0 };
    // Just below the audio thread, so that on a shared core the audio
    // thread always wins; never above it.
    const int lowest = std::max (1, sched_get_priority_min (audioPolicy));
    return { audioPolicy, std::max (lowest, std::min (audioPriority, sched_get_priority_max (audioPolicy)) - 1) };
}

bool isJobReady (const GranularEngine& engine, const RenderJob& job, std::uint32_t generation) noexcept
{
    const auto& table = *engine.jobTable;
    const std::uint32_t done = 4u * generation + 2u;
    const int t = std::clamp (rd (job.track), 0, GranularEngine::numTracks - 1);
    const int c = std::clamp (rd (job.chunk), 0, JobTable::maxChunks - 1);

    if (const int phase = rd (job.phase); phase >= 1)
    {
        // a section takes the chunk from the section before it, the first section
        // after the whole grain phase (the grains read the chain's feedback
        // ring as the first section left it in the block before)
        const int section = std::clamp (phase - 1, 0, JobTable::fxSections - 1);
        const int before = section == 0 ? rd (table.grainJobIndex[t][lastGrainChunk (table, t)])
                                        : rd (table.effectJobIndex[t][section - 1][c]);
        if (! isDone (table, before, done))
            return false;
        return c == 0 || isDone (table, rd (table.effectJobIndex[t][section][c - 1]), done);
    }

    if (c > 0 && ! isDone (table, rd (table.grainJobIndex[t][c - 1]), done))
        return false;
    const unsigned same = rd (job.sameChunkDeps);
    const unsigned whole = rd (job.wholePhaseDeps);
    for (int k = 0; k < GranularEngine::numTracks; ++k)
    {
        if ((same & (1u << k)) != 0)
        {
            const int kc = std::clamp (std::min (c, rd (table.grainJobCount[k]) - 1), 0, JobTable::maxChunks - 1);
            if (! isDone (table, rd (table.grainJobIndex[k][kc]), done))
                return false;
        }
        if ((whole & (1u << k)) != 0 && ! isDone (table, rd (table.grainJobIndex[k][lastGrainChunk (table, k)]), done))
            return false;
    }
    return true;
}

bool runOneJob (GranularEngine& engine, bool) noexcept
{
    auto& table = *engine.jobTable;
    const std::uint32_t g = table.generation.load (std::memory_order_acquire);
    const std::uint32_t pending = 4u * g;
    const int count = std::clamp (rd (table.jobCount), 0, JobTable::capacity);

    // A thread keeps to its home track, the last one it started, block after
    // block: that track's grain pools and effect lines stay in its core's
    // cache. It takes a job of another track only when its own has none
    // ready, and then the costliest track's first ready job; a job taken from
    // a track another thread started leaves the home as it was.
    thread_local int homeTrack = -1;
    int chosen = -1;
    for (;;)
    {
        chosen = -1;
        double bestCost = -1.0;
        for (int j = 0; j < count; ++j)
        {
            const auto& job = table.jobs[j];
            if (job.state.load (std::memory_order_acquire) != pending || ! isJobReady (engine, job, g))
                continue;
            const int t = std::clamp (rd (job.track), 0, GranularEngine::numTracks - 1);
            if (t == homeTrack)
            {
                chosen = j;
                break;
            }
            const double cost = rd (table.trackCost[t]);
            if (cost > bestCost)
            {
                bestCost = cost;
                chosen = j;
            }
        }
        if (chosen < 0)
            return false;
        auto expected = pending;
        if (table.jobs[chosen].state.compare_exchange_strong (expected, pending + 1u, std::memory_order_seq_cst))
            break;
    }

    auto& job = table.jobs[chosen];
    const int t = std::clamp (job.track, 0, GranularEngine::numTracks - 1);
    if (job.phase == 0 && job.chunk == 0)
        homeTrack = t;
    auto& track = engine.track (t);
    auto& buffer = engine.trackOutputs[(size_t) t];
    const auto started = std::chrono::steady_clock::now();
    if (job.phase >= 1)
    {
        for (int section = job.phase - 1; section < std::min (job.phase - 1 + job.sections, JobTable::fxSections);
             ++section)
            fx::runChainSection (track, buffer, section, job.startSample, job.length);
        if (job.lastChunk)
            finishTrackBlock (track);
    }
    else
    {
        if (job.firstChunk && job.runSnapshot)
            buildTrackSnapshot (track, buffer.getNumChannels(), buffer.getNumSamples());
        runGrainJob (track, buffer, job.startSample, job.length);
    }
    job.elapsed =
        (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - started)
            .count();
    job.state.store (pending + 2u, std::memory_order_release);
    const int done = table.doneCount.fetch_add (1, std::memory_order_seq_cst) + 1;

    // Chained wake-up: as many sleepers as there are further ready jobs.
    if (done < count && engine.runningHelperCount.load (std::memory_order_acquire) >= 1)
    {
        std::atomic_thread_fence (std::memory_order_seq_cst);
        int ready = 0;
        for (int j = 0; j < count; ++j)
            if (table.jobs[j].state.load (std::memory_order_acquire) == pending
                && isJobReady (engine, table.jobs[j], g))
                ++ready;
        if (ready > 1)
            wakeSleepingHelpers (engine, ready - 1);
    }
    return true;
}

void buildJobTable (GranularEngine& engine, int n, const int order[GranularEngine::numTracks],
                    const bool rendered[GranularEngine::numTracks],
                    const bool snapshotInJob[GranularEngine::numTracks]) noexcept
{
    constexpr int numTracks = GranularEngine::numTracks;
    auto& table = *engine.jobTable;
    engine.audioThreadProcessor.store (sched_getcpu(), std::memory_order_relaxed);
    (void) order;

    std::uint8_t sameMask[numTracks] {};
    std::uint8_t wholeMask[numTracks] {};
    for (int i = 0; i < numTracks; ++i)
    {
        if (! rendered[i])
            continue;
        for (int k = 0; k < numTracks; ++k)
            if (k != i && rendered[k] && engine.track (i).links.rendersBefore[k] && tracksDepend (engine, i, k) == 1)
            {
                sameMask[i] = (std::uint8_t) (sameMask[i] | (1u << k));
                if (snapshotInJob[i])
                    wholeMask[i] = (std::uint8_t) (wholeMask[i] | (1u << k));
            }
    }

    const std::uint32_t newGeneration = table.generation.load (std::memory_order_relaxed) + 1u;
    const int chunk = renderChunkSize (n);

    int count = 0;
    const auto addJob = [&] (int t, int l, int start, int length, std::uint8_t phase)
    {
        auto& job = table.jobs[count];
        wr (job.track, t);
        wr (job.chunk, l);
        job.startSample = start;
        job.length = length;
        job.firstChunk = phase == 0 && l == 0;
        job.lastChunk = false;
        wr (job.phase, phase);
        job.sections = 1;
        job.runSnapshot = phase == 0 && snapshotInJob[t];
        wr (job.sameChunkDeps, phase == 0 ? sameMask[t] : std::uint8_t { 0 });
        wr (job.wholePhaseDeps, phase == 0 ? wholeMask[t] : std::uint8_t { 0 });
        job.elapsed = 0.0;
        return count++;
    };

    for (int t = 0; t < numTracks; ++t)
    {
        for (int l = 0; l < JobTable::maxChunks; ++l)
        {
            wr (table.grainJobIndex[t][l], -1);
            for (int section = 0; section < JobTable::fxSections; ++section)
                wr (table.effectJobIndex[t][section][l], -1);
        }
        int grainCount = 0;
        int effectCount = 0;
        if (rendered[t])
        {
            int covered = 0;
            for (int l = 0; covered < n && l < JobTable::maxChunks; ++l)
            {
                const int length = l == JobTable::maxChunks - 1 || covered + chunk >= n ? n - covered : chunk;
                wr (table.grainJobIndex[t][grainCount++], addJob (t, l, covered, length, 0));
                covered += length;
            }
            // Chunk by chunk, each chunk's sections in chain order: on a tie a
            // thread takes the earliest section, which the later chunks wait on.
            // A single chunk leaves nothing to overlap: its whole chain is one
            // job, saving the hand-overs.
            const int jobsPerChunk = grainCount == 1 ? 1 : JobTable::fxSections;
            for (int l = 0; l < grainCount; ++l)
            {
                const auto& grain = table.jobs[rd (table.grainJobIndex[t][l])];
                for (int section = 0; section < jobsPerChunk; ++section)
                {
                    const int index = addJob (t, l, grain.startSample, grain.length, (std::uint8_t) (1 + section));
                    table.jobs[index].sections = (std::uint8_t) (JobTable::fxSections + 1 - jobsPerChunk);
                    for (int covered = section; covered < section + table.jobs[index].sections; ++covered)
                        wr (table.effectJobIndex[t][covered][l], index);
                }
                ++effectCount;
            }
            if (effectCount > 0)
                table.jobs[count - 1].lastChunk = true;
        }
        wr (table.grainJobCount[t], grainCount);
        wr (table.effectJobCount[t], effectCount);
    }

    wr (table.jobCount, count);
    table.doneCount.store (0, std::memory_order_relaxed);
    for (int j = 0; j < count; ++j)
        table.jobs[j].state.store (4u * newGeneration, std::memory_order_relaxed);
    table.generation.exchange (newGeneration, std::memory_order_seq_cst);
}

int helpersThatPay (const GranularEngine& engine, const bool rendered[GranularEngine::numTracks], int n,
                    int allowed, bool sleptLong) noexcept
{
    allowed = std::clamp (allowed, 0, GranularEngine::maxRenderHelpers);
    if (engine.shareEveryBlock)
        return allowed;
    const auto& table = *engine.jobTable;
    double work = 0.0;
    double largest = 0.0;
    int tracks = 0;
    for (int t = 0; t < GranularEngine::numTracks; ++t)
        if (rendered[t])
        {
            const double cost = std::max (0.0, table.trackCost[t]);
            work += cost;
            largest = std::max (largest, cost);
            ++tracks;
        }
    // A block is never shorter than its largest track, nor than an even
    // split of the work; the helpers it wakes add their hand-over to it,
    // half of it when each track is one chunk, whose grains and chain are a
    // job each (far fewer hand-overs between threads), and once more the
    // wake-up when they have slept long (they start side by side: it is
    // paid once). The sharing must shorten the block by a tenth of its work:
    // less is not worth the CPU the helpers spend spinning and waiting on
    // each other.
    const double handOver = renderChunkSize (n) >= n ? 0.5 : 1.0;
    const double wakeUp = sleptLong ? engine.helperWakeCost : 0.0;
    const auto saving = [&] (int helpers)
    {
        return helpers == 0 ? 0.0
                            : work - std::max (largest, work / (helpers + 1)) - wakeUp
                                  - handOver * (engine.helperSpanCost + helpers * engine.helperSpanCostEach);
    };
    // Once it pays, every helper allowed wakes (one fewer than the tracks at
    // most): the bound above ignores that a track of several chunks runs its
    // chain sections side by side, so helpers beyond the best count still
    // shorten the block, and one woken for nothing sleeps again at once.
    const int most = std::min (allowed, tracks - 1);
    for (int helpers = 1; helpers <= most; ++helpers)
        if (saving (helpers) >= 0.1 * work)
            return most;
    return 0;
}

bool helpersSleptLong (const GranularEngine& engine, std::chrono::steady_clock::time_point now) noexcept
{
    const std::chrono::duration<double, std::nano> since = now - engine.jobTable->renderEnded;
    return since.count() >= engine.helperDeepSleep;
}

void noteRenderEnd (GranularEngine& engine) noexcept
{
    engine.jobTable->renderEnded = std::chrono::steady_clock::now();
}

double jobCost (const JobTable& table, int t) noexcept
{
    double cost = 0.0;
    for (int l = 0; l < table.grainJobCount[t]; ++l)
        cost += table.jobs[table.grainJobIndex[t][l]].elapsed;
    for (int section = 0; section < JobTable::fxSections; ++section)
        for (int l = 0; l < table.effectJobCount[t]; ++l)
            if (const int j = table.effectJobIndex[t][section][l];
                j >= 0 && (section == 0 || j != table.effectJobIndex[t][section - 1][l]))
                cost += table.jobs[j].elapsed;
    return cost;
}

void noteTrackCost (JobTable& table, int t, double nanoseconds) noexcept
{
    // Down at once, up by a quarter of the step: a block that rebuilds a
    // pattern, warms the caches or meets a busy machine sways the choice of
    // helpers less than work that lasts.
    const double before = rd (table.trackCost[t]);
    wr (table.trackCost[t],
        before > 0.0 && nanoseconds > before ? before + 0.25 * (nanoseconds - before) : nanoseconds);
}

void renderBlockParallel (GranularEngine& engine, juce::AudioBuffer<float>& output, int n, int channels,
                          const int order[GranularEngine::numTracks], const bool rendered[GranularEngine::numTracks],
                          const bool snapshotInJob[GranularEngine::numTracks], int helpers) noexcept
{
    constexpr int numTracks = GranularEngine::numTracks;
    auto& table = *engine.jobTable;
    noteAudioThreadSchedule (engine);
    wr (table.wakeLimit, std::clamp (helpers, 0, GranularEngine::maxRenderHelpers));
    buildJobTable (engine, n, order, rendered, snapshotInJob);

    int renderedTracks = 0;
    for (int t = 0; t < numTracks; ++t)
        renderedTracks += rendered[t] ? 1 : 0;
    const int running = std::min (engine.runningHelperCount.load (std::memory_order_acquire), helpers);
    if (running >= 1 && renderedTracks >= 2)
    {
        std::atomic_thread_fence (std::memory_order_seq_cst);
        wakeSleepingHelpers (engine, std::min (renderedTracks - 1, running));
    }

    while (table.doneCount.load (std::memory_order_acquire) < table.jobCount)
        if (! runOneJob (engine, true))
            pauseHint();

    const bool sendBusLargeEnough = n <= engine.masterBus.sendBus.getNumSamples();
    for (int p = 0; p < numTracks; ++p)
    {
        const int t = order[p];
        if (t < 0 || t >= numTracks || ! rendered[t])
            continue;
        const auto& buffer = engine.trackOutputs[(size_t) t];
        for (int c = 0; c < std::min (channels, buffer.getNumChannels()); ++c)
            output.addFrom (c, 0, buffer, c, 0, n);
        mixTrackOutput (engine, t, buffer, 0, n, channels, n, sendBusLargeEnough);
    }
}

GranularEngine::HelperThread::HelperThread (GranularEngine& owner, int index)
    : juce::Thread ("Vesmar render " + juce::String (index + 1), stackBytes)
    , engine (owner)
    , helperIndex (index)
{
}

GranularEngine::HelperThread::~HelperThread()
{
    signalThreadShouldExit();
    wake();
    stopThread (-1);
}

void GranularEngine::HelperThread::wake() noexcept { wakeOne (wakeWord); }

void GranularEngine::HelperThread::run()
{
    const juce::ScopedNoDenormals noDenormals;
    std::uint32_t followedSchedule = 0;
    int spins = 0;
    while (! engine.helpersQuit.load (std::memory_order_acquire) && ! threadShouldExit())
    {
        // Placement is left to the system: the cores list is kept for it.
        if (const auto schedule = engine.audioSchedule.load (std::memory_order_acquire); schedule != followedSchedule)
        {
            followedSchedule = schedule;
            followAudioSchedule (engine, schedule);
        }
        if (runOneJob (engine, false))
        {
            jobsRun.fetch_add (1, std::memory_order_relaxed);
            spins = 0;
            continue;
        }
        ++spins;
        if (spins < spinPauses)
        {
            pauseHint();
            continue;
        }
        if (spins < spinYields)
        {
            std::this_thread::yield();
            continue;
        }
        // Cleared before the flag is raised: a waker that sees the flag
        // sets the word after this, so the sleep below cannot miss it.
        wakeWord.store (0, std::memory_order_seq_cst);
        sleeping.exchange (true, std::memory_order_seq_cst);
        std::atomic_thread_fence (std::memory_order_seq_cst);
        if (runOneJob (engine, false))
        {
            jobsRun.fetch_add (1, std::memory_order_relaxed);
            sleeping.exchange (false, std::memory_order_seq_cst);
        }
        else
        {
            if (! engine.helpersQuit.load (std::memory_order_acquire) && ! threadShouldExit())
                sleepWhileZero (wakeWord);
            sleeping.exchange (false, std::memory_order_seq_cst);
        }
        spins = 0;
    }
}

std::unique_ptr<GranularEngine::HelperThread> createHelperThread (GranularEngine& engine, int index)
{
    return std::make_unique<GranularEngine::HelperThread> (engine, index);
}

void collectPerformanceCores (GranularEngine::HelperThread& helper)
{
    // Every core counts as a performance core on Linux.
    const int cpus = std::clamp (juce::SystemStats::getNumCpus(), 0, 64);
    for (int i = 0; i < cpus; ++i)
        helper.performanceCores[i] = { i, std::uint64_t { 1 } << i };
    helper.performanceCoreCount = cpus;
}

void GranularEngine::startRenderHelpers()
{
    ++helperStartCount;
    if (requestedHelperCount <= 0 || maxBlockSize < minimumParallelBlock || runningHelperCount.load() > 0)
        return;
    helpersQuit.store (false, std::memory_order_seq_cst);
    const int wanted = std::min (requestedHelperCount, maxRenderHelpers);
    int started = 0;
    for (int i = 0; i < wanted; ++i)
    {
        auto& slot = helpers[(size_t) i];
        if (slot == nullptr)
            slot = createHelperThread (*this, i);
        collectPerformanceCores (*slot);
        if (slot->isThreadRunning())
            break;
        // Started at the normal priority (JUCE's priorities do nothing here);
        // a helper takes the audio thread's scheduling itself once it is known.
        if (! slot->startThread (juce::Thread::Priority::highest))
            break;
        ++started;
    }
    runningHelperCount.store (started, std::memory_order_seq_cst);
}

void GranularEngine::stopRenderHelpers()
{
    const int running = runningHelperCount.exchange (0, std::memory_order_seq_cst);
    if (running == 0)
        return;
    helpersQuit.store (true, std::memory_order_seq_cst);
    for (int i = 0; i < running; ++i)
        if (auto* helper = helpers[(size_t) i].get())
            helper->wake();
    for (int i = 0; i < running; ++i)
        if (auto* helper = helpers[(size_t) i].get())
            helper->stopThread (-1);
}
} // namespace granular
