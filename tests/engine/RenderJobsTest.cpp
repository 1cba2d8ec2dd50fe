/*
 * Checks how a block's rendering is cut into jobs, when each job may run, and how the audio thread
 * shares the jobs with helper threads. Some tests build the job table directly with buildJobTable
 * and query isJobReady. Others render whole blocks through renderEngineBlock and compare an engine
 * that has helpers with one that has none. The table's generation number ties both kinds together:
 * job states are encoded with it, and it shows whether a block went through the table at all.
 * Starting, stopping and preparing an engine again are done under engineLock.
 */
#include "EngineTestSupport.h"

#include "engine/BlockRender.h"
#include "engine/RenderJobs.h"
#include "engine/Track.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

using granular::GranularEngine;
using namespace enginetest;
namespace slot = granular::slot;

namespace
{
// Renders `blocks` blocks of each size in turn and returns the whole output.
std::vector<float> renderSequence (GranularEngine& engine, const std::vector<int>& sizes, int blocks)
{
    // The result holds, block after block, n samples of channel 0 and then n of channel 1. Two
    // engines must therefore be given the same sizes before their outputs can be compared.
    std::vector<float> out;
    // No entry in sizes may exceed 2048, because every block is read back from this one buffer.
    juce::AudioBuffer<float> buffer (2, 2048);
    for (int b = 0; b < blocks; ++b)
        for (int n : sizes)
        {
            engine.renderEngineBlock (buffer, n);
            for (int c = 0; c < 2; ++c)
                out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
        }
    return out;
}

// Track 0 follows track 2's steps and track 1 follows track 0's: order 2, 0, 1, 3.
void setDependentTracks (GranularEngine& engine)
{
    // The tracks get 220, 440, 660 and 880 Hz, so no two of them play the same source.
    for (int t = 0; t < 4; ++t)
        playSine (engine, t, 220.0 * (t + 1));
    // The slot's value is a track number counted from one: 3 on track 0 means track 2, and 1 on
    // track 1 means track 0. Track 3 is left without a link.
    engine.exchangeMirror (0, slot::stepsTrack, 3.0f);
    engine.exchangeMirror (1, slot::stepsTrack, 1.0f);
}
} // namespace

// The chunk size grows in steps of 128 once 128-sample chunks would number more than 64. 8192
// samples are exactly 64 chunks of 128, while 8193 would need 65, so the size goes to 256 and
// gives 33. For 100000, 1536 would still make 66 chunks, and 1664 (13 * 128) makes 61.
TEST (RenderJobs, ChunkSizesKeepAtMostSixtyFourChunks)
{
    const struct
    {
        int n, chunk;
    } cases[] = { { 1, 128 }, { 128, 128 }, { 8192, 128 }, { 8193, 256 }, { 100000, 1664 } };
    for (const auto& c : cases)
        EXPECT_EQ (granular::renderChunkSize (c.n), c.chunk) << c.n;
}

TEST (RenderJobs, TableHoldsOneGrainJobAndOneJobPerChainSectionPerChunk)
{
    // Taken from the table's own constant, so the expected counts below follow a change in the
    // number of sections.
    constexpr int sections = granular::GranularEngine::JobTable::fxSections;
    const struct
    {
        // lastLength is what remains for the final chunk: 8193 samples make 32 chunks of 256 and
        // one of 1, and 300 samples make two of 128 and one of 44.
        int n, jobsPerPhase, lastLength;
    } cases[] = { { 128, 1, 128 }, { 8192, 64, 128 }, { 8193, 33, 1 }, { 300, 3, 44 } };
    for (const auto& c : cases)
    {
        // Prepared for 8193 samples, the longest case, so every case fits the engine.
        auto engine = makeEngine (0, 8193);
        const int order[4] { 0, 1, 2, 3 };
        // Tracks 1 and 3 do not render and must add no jobs, so the totals below count two tracks.
        const bool rendered[4] { true, false, true, false };
        const bool late[4] {};
        granular::buildJobTable (*engine, c.n, order, rendered, late);
        const auto& table = *engine->jobTable;
        // a single chunk runs its whole chain as one job
        const int chainJobs = c.jobsPerPhase == 1 ? 1 : sections;
        // Each rendered track has one grain job and chainJobs effect jobs per chunk. With n = 128
        // that is 2 * (1 + 1) * 1 = 4 jobs.
        EXPECT_EQ (table.jobCount, 2 * (1 + chainJobs) * c.jobsPerPhase) << c.n;
        for (int t : { 0, 2 })
        {
            EXPECT_EQ (table.grainJobCount[t], c.jobsPerPhase) << c.n;
            // effectJobCount counts chunks, not jobs: it equals the grain count even where each
            // chunk has one job per section.
            EXPECT_EQ (table.effectJobCount[t], c.jobsPerPhase) << c.n;
            for (int section = 0; section < sections; ++section)
                for (int l = 0; l < c.jobsPerPhase; ++l)
                {
                    // With a single chunk, the index of every section leads to the same job, which
                    // is why its phase is 1 and its sections field covers the whole chain for each
                    // value of section.
                    const auto& job = table.jobs[table.effectJobIndex[t][section][l]];
                    const auto& grain = table.jobs[table.grainJobIndex[t][l]];
                    EXPECT_EQ (job.phase, 1 + (chainJobs == 1 ? 0 : section));
                    EXPECT_EQ (job.sections, chainJobs == 1 ? sections : 1);
                    EXPECT_EQ (job.startSample, grain.startSample);
                    EXPECT_EQ (job.length, grain.length);
                    // Only the job that ends the track's work carries lastChunk: the last section
                    // on the last chunk, or the single job that runs the whole chain.
                    EXPECT_EQ (job.lastChunk, (chainJobs == 1 || section == sections - 1) && l == c.jobsPerPhase - 1)
                        << c.n;
                }
            const auto& last = table.jobs[table.effectJobIndex[t][sections - 1][c.jobsPerPhase - 1]];
            EXPECT_EQ (last.length, c.lastLength) << c.n;
            EXPECT_TRUE (table.jobs[table.grainJobIndex[t][0]].firstChunk);
        }
        EXPECT_EQ (table.grainJobCount[1], 0);
        // Numbered track 0 grains, track 0 effects chunk by chunk, then track 2.
        EXPECT_EQ (table.grainJobIndex[0][0], 0);
        // For n = 300, track 0 has grain jobs 0 to 2, section 0 of chunk 0 is job 3 and section 1
        // of the same chunk is job 4. The sections of one chunk lie side by side, and track 2
        // starts after all of them.
        EXPECT_EQ (table.effectJobIndex[0][0][0], c.jobsPerPhase);
        EXPECT_EQ (table.effectJobIndex[0][1][0], c.jobsPerPhase + (chainJobs == 1 ? 0 : 1));
        EXPECT_EQ (table.grainJobIndex[2][0], (1 + chainJobs) * c.jobsPerPhase);
    }
}

// Marks jobs finished by hand instead of running them, so each dependency can be released singly.
// A section's job needs the same section on the previous chunk and the previous section on the
// same chunk. The first section needs the whole grain phase in place of a previous section.
TEST (RenderJobs, ChainSectionsRunAChunkBehindTheSectionBeforeThem)
{
    constexpr int sections = granular::GranularEngine::JobTable::fxSections;
    auto engine = makeEngine (0, 1024);
    const int order[4] { 0, 1, 2, 3 };
    const bool rendered[4] { true, false, false, false };
    const bool late[4] {};
    // 384 samples give three chunks of 128, enough to see one section move on while the next one
    // follows.
    granular::buildJobTable (*engine, 384, order, rendered, late);
    auto& table = *engine->jobTable;
    // Must be read after buildJobTable, since the job states are judged against this table's
    // generation.
    const auto g = table.generation.load();
    const auto section = [&] (int p, int chunk) -> GranularEngine::RenderJob&
    { return table.jobs[table.effectJobIndex[0][p][chunk]]; };
    // A finished job's state is four times the generation plus 2, so generation 1 gives 6. The
    // same mark from another generation has a different value and does not count as finished here.
    const auto finish = [&] (GranularEngine::RenderJob& job) { job.state.store (4u * g + 2u); };
    const auto ready = [&] (int p, int chunk) { return granular::isJobReady (*engine, section (p, chunk), g); };
    // An assertion and not an expectation, because the steps below index chunks 0 to 2.
    ASSERT_EQ (table.effectJobCount[0], 3);

    finish (table.jobs[table.grainJobIndex[0][0]]);
    finish (table.jobs[table.grainJobIndex[0][1]]);
    EXPECT_FALSE (ready (0, 0)) << "the chain waits for the whole grain phase";
    finish (table.jobs[table.grainJobIndex[0][2]]);
    EXPECT_TRUE (ready (0, 0));
    EXPECT_FALSE (ready (0, 1));
    EXPECT_FALSE (ready (1, 0));

    finish (section (0, 0));
    EXPECT_TRUE (ready (0, 1)) << "the first section moves on to the next chunk";
    EXPECT_TRUE (ready (1, 0)) << "beside the second section on the chunk it left";
    EXPECT_FALSE (ready (2, 0));
    EXPECT_FALSE (ready (1, 1));

    // Section 1 has left chunk 0, which frees section 2 there. Section 1 itself still cannot take
    // chunk 1, because section 0 has not finished it.
    finish (section (1, 0));
    EXPECT_TRUE (ready (2, 0));
    EXPECT_FALSE (ready (1, 1)) << "the chunk is not through the first section yet";
    finish (section (0, 1));
    EXPECT_TRUE (ready (1, 1));
    EXPECT_FALSE (ready (sections - 1, 1)) << "the last section keeps its chunks in order";
}

// Track 0 needs track 2's grains and track 1 needs track 0's. The dependency fields are bit masks
// with one bit per source track, so 1u << 2 means "wait for track 2".
TEST (RenderJobs, DependentGrainJobsWaitForTheirSourceChunks)
{
    auto engine = makeEngine (0, 1024);
    setDependentTracks (*engine);
    juce::AudioBuffer<float> buffer (2, 1024);
    engine->renderEngineBlock (buffer, 64); // works out the links and the order
    EXPECT_EQ (engine->blockOrder[0], 2);
    EXPECT_EQ (engine->blockOrder[1], 0);
    EXPECT_EQ (engine->blockOrder[2], 1);

    const bool rendered[4] { true, true, true, true };
    // Only track 1 is marked late, so it alone should get a whole-phase dependency on top of the
    // one for the same chunk.
    const bool late[4] { false, true, false, false };
    granular::buildJobTable (*engine, 512, engine->blockOrder, rendered, late);
    auto& table = *engine->jobTable;
    const auto g = table.generation.load();
    // This is chunk 1 of track 0. Its dependency on track 2 is for chunk 1 as well, not for the
    // whole phase.
    const auto& grain0 = table.jobs[table.grainJobIndex[0][1]];
    EXPECT_EQ (grain0.sameChunkDeps, 1u << 2);
    EXPECT_EQ (grain0.wholePhaseDeps, 0u);
    const auto& grain1 = table.jobs[table.grainJobIndex[1][0]];
    EXPECT_EQ (grain1.sameChunkDeps, 1u << 0);
    EXPECT_EQ (grain1.wholePhaseDeps, 1u << 0) << "a late snapshot waits for the whole source phase";
    EXPECT_TRUE (grain1.runSnapshot);

    // No job of this table has run yet, so only jobs without dependencies can be ready, such as
    // track 2's first grain job. Track 2's effects still wait for its own grains.
    EXPECT_FALSE (granular::isJobReady (*engine, grain0, g)) << "track 2's chunk 1 is not done";
    EXPECT_FALSE (granular::isJobReady (*engine, table.jobs[table.effectJobIndex[2][0][0]], g));
    EXPECT_TRUE (granular::isJobReady (*engine, table.jobs[table.grainJobIndex[2][0]], g));

    // Run everything on this thread: each job becomes ready only in order.
    int ran = 0;
    // runOneJob returns false when it gets no job to run. On a single thread nobody else can
    // release one, so a dependency that is never met would end the loop early and leave ran below
    // jobCount.
    while (granular::runOneJob (*engine, true))
        ++ran;
    EXPECT_EQ (ran, table.jobCount);
    EXPECT_EQ (table.doneCount.load(), table.jobCount);
}

TEST (RenderJobs, OutputIsBitIdenticalWithZeroOneAndThreeHelpers)
{
    // Whole multiples of 128 are mixed with sizes that leave a short last chunk, and with 127,
    // which is less than one chunk. Each is at least 64, so they all go through the job table.
    const std::vector<int> sizes { 128, 256, 512, 1000, 2048, 127, 300 };
    std::vector<float> outputs[3];
    const int helperCounts[3] { 0, 1, 3 };
    for (int h = 0; h < 3; ++h)
    {
        auto engine = makeEngine (helperCounts[h]);
        EXPECT_EQ (engine->runningHelperCount.load(), helperCounts[h]);
        setDependentTracks (*engine);
        engine->exchangeMirror (0, slot::busSend1Db, -6.0f);
        outputs[h] = renderSequence (*engine, sizes, 6);
        EXPECT_EQ (engine->blockOrder[0], 2);
        if (helperCounts[h] > 0)
            EXPECT_GT (engine->jobTable->generation.load(), 0u) << "long blocks ran as jobs";
    }
    // The lengths are compared first so that a missing block is reported as such and not as a
    // difference in samples.
    ASSERT_EQ (outputs[0].size(), outputs[1].size());
    EXPECT_TRUE (outputs[0] == outputs[1]);
    EXPECT_TRUE (outputs[0] == outputs[2]);

    // The followers really read their sources: track 1 hears track 0, which hears track 2.
    float peak = 0.0f;
    // Silent outputs would be equal too, so the peak also shows that the comparison above was made
    // on real signal.
    for (float x : outputs[0])
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.5f);
}

// Every kind of link between tracks, each beside tracks that share none: the
// linked tracks keep their order while the free ones render on any thread,
// and the output matches the single-threaded render.
TEST (RenderJobs, LinkedAndFreeTracksSoundAlikeOnHelpers)
{
    struct Link
    {
        const char* name;
        int track;
        // Pairs of slot and value, written to the mirror of the track named in the link.
        std::vector<std::pair<int, float>> values;
    };
    const Link links[] {
        { "steps follow, a cycle", 0, { { slot::stepsTrack, 2.0f } } },
        { "harmony follow", 0, { { slot::walkFollow, 2.0f } } },
        { "LFO trigger",
          1,
          { { slot::lfoEnabled, 1.0f }, { slot::lfoTrigMode, 1.0f }, { slot::lfoTrigSource, 3.0f } } },
        { "Random on hits", 3, { { slot::randomEnabled, 1.0f }, { slot::randomRate, 11.0f } } },
        { "cloud envelope source", 0, { { slot::cloudEnvEnabled, 1.0f }, { slot::cloudEnvSource, 3.0f } } },
    };
    const std::vector<int> sizes { 256, 512, 128 };
    for (const auto& link : links)
    {
        std::vector<float> outputs[2];
        const int helperCounts[2] { 0, 3 };
        for (int h = 0; h < 2; ++h)
        {
            // Every link gets fresh engines, so neither settings nor playing state pass from one
            // case to the next.
            auto engine = makeEngine (helperCounts[h]);
            for (int t = 0; t < 4; ++t)
                playSine (*engine, t, 110.0 * (t + 2));
            engine->exchangeMirror (2, slot::walkLength, 1.0f);
            // Closes the cycle for the first case: track 0 follows track 1 (value 2) and track 1
            // follows track 0 (value 1). No order can satisfy both, yet the result must not depend
            // on the number of helpers.
            if (link.values.front().first == slot::stepsTrack)
                engine->exchangeMirror (1, slot::stepsTrack, 1.0f);
            for (const auto& [s, v] : link.values)
                engine->exchangeMirror (link.track, s, v);
            outputs[h] = renderSequence (*engine, sizes, 8);
        }
        EXPECT_TRUE (outputs[0] == outputs[1]) << link.name;
    }
}

// A new device starts the helpers without the costs measured on the old one,
// which would steer the first jobs to the tracks that were costly there.
TEST (RenderJobs, PreparingAgainForgetsTheMeasuredTrackCosts)
{
    auto engine = makeEngine (1, 512);
    playSine (*engine, 0);
    playSine (*engine, 1, 220.0);
    // Four blocks are rendered only to have costs measured; the output is dropped.
    renderSequence (*engine, { 512 }, 4);
    const auto& table = *engine->jobTable;
    // Without a cost above zero here, the zeros expected after prepare would prove nothing.
    ASSERT_GT (table.trackCost[0], 0.0);
    {
        // prepare runs under engineLock. The table reference taken earlier is read again
        // afterwards, so the test relies on prepare keeping the same table object.
        const juce::ScopedLock lock (engine->engineLock);
        engine->prepare (44100.0, 512, 2);
    }
    for (int t = 0; t < GranularEngine::numTracks; ++t)
        EXPECT_EQ (table.trackCost[t], 0.0) << t;
}

// The limit is 64 samples. A block of 63 leaves the generation at 0 because no table is built, and
// the next one of 64 builds the first.
TEST (RenderJobs, ShortBlocksRenderOnTheAudioThreadAlone)
{
    auto engine = makeEngine (1);
    playLive (*engine, 0);
    playLive (*engine, 1);
    juce::AudioBuffer<float> buffer (2, 2048);
    engine->renderEngineBlock (buffer, 63);
    EXPECT_EQ (engine->jobTable->generation.load(), 0u);
    engine->renderEngineBlock (buffer, 64);
    EXPECT_EQ (engine->jobTable->generation.load(), 1u);
}

TEST (RenderJobs, HelperStartRules)
{
    // Twelve helpers are requested to reach the upper limit.
    auto engine = makeEngine (12, 512);
    EXPECT_EQ (engine->runningHelperCount.load(), 8) << "at most eight helpers";
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_NE (engine->helpers[(size_t) i], nullptr);
        EXPECT_TRUE (engine->helpers[(size_t) i]->isThreadRunning());
        EXPECT_EQ (engine->helpers[(size_t) i]->getThreadName(), "Vesmar render " + juce::String (i + 1));
    }
    {
        // Both starting and stopping are called with engineLock held. A second start must neither
        // add helpers nor replace those that run.
        const juce::ScopedLock lock (engine->engineLock);
        engine->startRenderHelpers(); // already running: nothing changes
        EXPECT_EQ (engine->runningHelperCount.load(), 8);
        engine->stopRenderHelpers();
    }
    EXPECT_EQ (engine->runningHelperCount.load(), 0);
    for (auto& helper : engine->helpers)
        EXPECT_FALSE (helper->isThreadRunning()) << "stopped, object kept";

    // The second argument is the block size the engine is prepared for; it decides whether helpers
    // start, before any block is rendered.
    auto small = makeEngine (3, 63);
    EXPECT_EQ (small->runningHelperCount.load(), 0) << "blocks below 64 never start helpers";
    auto short64 = makeEngine (3, 64);
    EXPECT_EQ (short64->runningHelperCount.load(), 3) << "64-sample blocks use the helpers";
}

// Two engines get the same material, one with three helpers and one with none, and must agree on
// every block before, during and after the helpers are stopped from another thread.
TEST (RenderJobs, HelpersTakeJobsAndStopMidStreamWithoutLosingABlock)
{
    auto engine = makeEngine (3);
    for (int t = 0; t < 4; ++t)
        playLive (*engine, t);
    auto reference = makeEngine (0);
    for (int t = 0; t < 4; ++t)
        playLive (*reference, t);

    juce::AudioBuffer<float> a (2, 2048), b (2, 2048);
    std::atomic<bool> stop { false };
    // The stopper waits for the flag and then stops the helpers while this thread goes on
    // rendering. Where exactly the stop falls is left to the scheduler, so no block may depend on
    // it.
    std::thread stopper (
        [&]
        {
            while (! stop.load())
                std::this_thread::yield();
            const juce::ScopedLock lock (engine->engineLock);
            engine->stopRenderHelpers();
        });
    for (int block = 0; block < 200; ++block)
    {
        // Blocks 0 to 99 are rendered before the stop is requested, which gives the helpers time
        // to take jobs.
        if (block == 100)
            stop = true;
        engine->renderEngineBlock (a, 2048);
        reference->renderEngineBlock (b, 2048);
        // memcmp compares bits, so it also tells 0.0 from -0.0, which == would treat as equal.
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), 2048 * sizeof (float)), 0) << block;
    }
    // Joined before the counters are read, so the helpers have been stopped by then. Their objects
    // outlive the stop, and jobsRun can still be read.
    stopper.join();
    std::uint64_t helped = 0;
    for (int i = 0; i < 3; ++i)
        helped += engine->helpers[(size_t) i]->jobsRun.load();
    EXPECT_GT (helped, 0u) << "the helpers took part";
}

// A host that pauses between blocks lets the helpers fall asleep: every
// block must wake them again, and an engine whose helpers sleep must close.
TEST (RenderJobs, SleepingHelpersWakeForEveryBlockAndClose)
{
    auto engine = makeEngine (3);
    for (int t = 0; t < 4; ++t)
        playSine (*engine, t, 110.0 * (t + 1));
    juce::AudioBuffer<float> buffer (2, 2048);
    // A helper woken but not yet given a core still has its flag raised and
    // its wake word set: it only counts as asleep once it has taken the wake.
    const auto allAsleep = [&]
    {
        // Every running helper must pass; a single one that is up or has a wake pending makes the
        // answer false.
        for (int i = 0; i < engine->runningHelperCount.load(); ++i)
        {
            auto& helper = *engine->helpers[(size_t) i];
            if (! helper.sleeping.load() || helper.wakeWord.load() != 0)
                return false;
        }
        return true;
    };
    const auto helped = [&]
    {
        // A running total over the engine's life, so callers compare it with an earlier reading.
        std::uint64_t jobs = 0;
        for (int i = 0; i < 3; ++i)
            jobs += engine->helpers[(size_t) i]->jobsRun.load();
        return jobs;
    };
    // On a loaded machine the caller may finish every job before a woken
    // helper runs: the block still woke it if its wake is pending or it is up.
    const auto awake = [&]
    {
        for (int i = 0; i < engine->runningHelperCount.load(); ++i)
        {
            auto& helper = *engine->helpers[(size_t) i];
            if (! helper.sleeping.load() || helper.wakeWord.load() != 0)
                return true;
        }
        return false;
    };
    int wokenBlocks = 0;
    for (int block = 0; block < 20; ++block)
    {
        // Polls until all helpers sleep, for two seconds at most, so a helper that never falls
        // asleep fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        while (! allAsleep() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_TRUE (allAsleep()) << "the helpers sleep between blocks";
        // Read while all helpers sleep, so any increase comes from the block rendered next.
        const auto before = helped();
        engine->renderEngineBlock (buffer, 2048);
        wokenBlocks += (awake() || helped() > before) ? 1 : 0;
    }
    // Five of the 20 blocks may be missed: a helper can wake, find no job left and be asleep again
    // before awake() looks, and then neither sign shows.
    EXPECT_GE (wokenBlocks, 15) << "sleeping helpers are woken for the blocks";
    const auto started = std::chrono::steady_clock::now();
    // Destroys the engine on this thread, so the time measured includes ending the three helpers.
    engine.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));
}

TEST (RenderJobs, RenderAndJobsAllocateNothing)
{
    for (int helpers : { 0, 3 })
    {
        auto engine = makeEngine (helpers);
        setDependentTracks (*engine);
        juce::AudioBuffer<float> buffer (2, 2048);
        juce::AudioBuffer<float> input (2, 2048);
        input.clear();
        // One block of the largest size is rendered before any counting, which keeps allocations
        // made on first use out of the result.
        engine->renderEngineBlock (buffer, 2048);

        // A thread of our own takes jobs beside the audio thread, counting its
        // own allocations as a helper would.
        std::atomic<bool> quit { false };
        std::atomic<std::size_t> helperAllocations { 0 };
        std::thread helper (
            [&]
            {
                // Created inside the thread because it has to count this thread's allocations. The
                // total leaves through an atomic and is read after the join.
                vesmar::test::AllocationCounter counter;
                while (! quit.load())
                    if (! granular::runOneJob (*engine, false))
                        std::this_thread::yield();
                helperAllocations = counter.count();
            });

        // Created after the helper thread has been started, so what std::thread allocates for
        // itself is not counted.
        vesmar::test::AllocationCounter allocations;
        for (int block = 0; block < 20; ++block)
            for (int n : { 2048, 512, 127, 1000 })
            {
                // Live capture is inside the counted part too: all four tracks take silent input
                // before each block.
                for (int t = 0; t < 4; ++t)
                    engine->captureLiveInput (t, input, n, 2, -1.0f, 0.3f, false, true);
                engine->renderEngineBlock (buffer, n);
            }
        EXPECT_EQ (allocations.count(), 0u) << helpers;
        quit = true;
        helper.join();
        EXPECT_EQ (helperAllocations.load(), 0u);
    }
}

// Helpers take over the audio thread's policy and, for a realtime one, a priority one lower: 5
// gives 4 and 99 gives 98. At 1 there is no lower realtime priority, so 1 is kept.
TEST (RenderJobs, HelperSchedulingFollowsTheAudioThreadNeverAbove)
{
    using granular::helperScheduleFor;
    EXPECT_EQ (helperScheduleFor (SCHED_OTHER, 0).policy, SCHED_OTHER);
    EXPECT_EQ (helperScheduleFor (SCHED_OTHER, 0).priority, 0);
    EXPECT_EQ (helperScheduleFor (SCHED_FIFO, 5).policy, SCHED_FIFO); // JACK's callback thread
    EXPECT_EQ (helperScheduleFor (SCHED_FIFO, 5).priority, 4);
    EXPECT_EQ (helperScheduleFor (SCHED_RR, 99).policy, SCHED_RR);
    EXPECT_EQ (helperScheduleFor (SCHED_RR, 99).priority, 98);
    EXPECT_EQ (helperScheduleFor (SCHED_FIFO, 1).priority, 1) << "the lowest realtime priority is shared, not undercut";
}

namespace
{
int threadPolicy (pthread_t thread, int& priority)
{
    // Starts at -1, which is none of the policies compared here, so a query that fails cannot pass
    // for a match.
    int policy = -1;
    sched_param param {};
    pthread_getschedparam (thread, &policy, &param);
    priority = param.sched_priority;
    return policy;
}

// Renders parallel blocks from a thread of the given scheduling (when it may
// have it) until every helper has followed it or a second has passed.
bool renderFrom (GranularEngine& engine, int policy, int priority)
{
    // Written by the audio thread and read only after the join, so a plain bool is enough.
    bool scheduled = true;
    std::thread audio (
        [&]
        {
            sched_param param {};
            param.sched_priority = priority;
            // The change is made on a thread of its own, which leaves the scheduling of the test's
            // thread as it was. If the system refuses it, nothing is rendered and the caller gets
            // false.
            scheduled = pthread_setschedparam (pthread_self(), policy, &param) == 0;
            if (! scheduled)
                return;
            juce::AudioBuffer<float> buffer (2, 256);
            const auto wanted = granular::helperScheduleFor (policy, priority);
            // At most 200 rounds with 5 ms of sleep each, about a second. Helpers adapt only once
            // blocks are rendered, hence a new block in every round.
            for (int round = 0; round < 200; ++round)
            {
                engine.renderEngineBlock (buffer, 256);
                bool all = true;
                for (int h = 0; h < engine.runningHelperCount.load(); ++h)
                {
                    int p = 0;
                    const int followed = threadPolicy ((pthread_t) engine.helpers[(size_t) h]->getThreadId(), p);
                    // A refusal also counts as settled, since helpers that may not have realtime
                    // priority would never match and the loop would run to its end.
                    all =
                        all
                        && ((followed == wanted.policy && p == wanted.priority) || engine.helperRealtimeRefused.load());
                }
                if (all)
                    return;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    audio.join();
    return scheduled;
}
} // namespace

TEST (RenderJobs, HelpersTakeTheAudioThreadsSchedulingOnceItRenders)
{
    auto engine = makeEngine (3, 256);
    for (int t = 0; t < 4; ++t)
        playLive (*engine, t);
    // Ordinary scheduling needs no special rights, so a failure here is an error and not a reason
    // to skip.
    ASSERT_TRUE (renderFrom (*engine, SCHED_OTHER, 0));
    for (int h = 0; h < 3; ++h)
    {
        int priority = -1;
        EXPECT_EQ (threadPolicy ((pthread_t) engine->helpers[(size_t) h]->getThreadId(), priority), SCHED_OTHER);
    }

    // A realtime audio thread, where the machine allows one: the helpers sit
    // one step below it, or report that they may not.
    if (! renderFrom (*engine, SCHED_FIFO, 5))
        GTEST_SKIP() << "no realtime priority for the test thread";
    for (int h = 0; h < 3; ++h)
    {
        int priority = -1;
        const int policy = threadPolicy ((pthread_t) engine->helpers[(size_t) h]->getThreadId(), priority);
        if (! engine->helperRealtimeRefused.load())
        {
            EXPECT_EQ (policy, SCHED_FIFO);
            EXPECT_EQ (priority, 4);
        }
        // Holds whether or not the helpers were refused: none may end up above the audio thread's
        // priority of 5.
        EXPECT_LE (priority, 5);
    }
}
