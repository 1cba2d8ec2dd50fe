#include "EngineTestSupport.h"

#include "support/AllocationCounter.h"
#include "core/DisplayWords.h"
#include "engine/DisplayFeeds.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using granular::GranularEngine;
using namespace enginetest;
using vesmar::test::AllocationCounter;
namespace slot = granular::slot;

// The words the audio side publishes for the matrix panel, the sequence grid
// and the master panel, read back through the readers the editor's feeds call.
struct PublishedWordCase
{
    const char* name;
    int track; // as published
    int readTrack; // as asked (clamped by the reader)
    int lfo, readLfo;
    bool locked;
    int step;
};

TEST (EngineFeeds, ReadersDeliverWhatTheEnginePublished)
{
    const PublishedWordCase cases[] = {
        { "LFO 1 of track 1", 0, 0, 0, 0, true, 3 },
        { "LFO 2 of track 3", 2, 2, 1, 1, true, 15 },
        { "a negative track reads track 1", 0, -4, 1, 1, true, 0 },
        { "a track above 4 reads track 4", 3, 9, 0, 0, true, 7 },
        { "an LFO above 2 reads LFO 2", 1, 1, 1, 5, true, 11 },
        { "a negative LFO reads LFO 1", 1, 1, 0, -1, true, 2 },
        { "no step played yet", 2, 2, 0, 0, false, -1 },
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine (0, 512);
        auto& track = engine->track (c.track);
        track.snapshotState.lfoClockLockedShown[c.lfo].store (c.locked);
        granular::core::publishWord (track.freezeSchedule.publishedStep, (std::int32_t) c.step);
        EXPECT_EQ (granular::readLfoClockLocked (*engine, c.readTrack, c.readLfo), c.locked) << c.name;
        EXPECT_FALSE (granular::readLfoClockLocked (*engine, c.readTrack, 1 - std::clamp (c.readLfo, 0, 1))) << c.name;
        EXPECT_EQ (granular::getFreezeStepCounter (*engine, c.readTrack), c.step) << c.name;
    }
}

TEST (EngineFeeds, ReductionMaximaAreTakenOnce)
{
    auto engine = makeEngine (0, 512);
    engine->masterBus.limiterReductionDb.store (4.5f);
    engine->masterBus.totalReductionDb.store (7.25f);
    EXPECT_FLOAT_EQ (granular::takeLimiterReductionMax (*engine), 4.5f);
    EXPECT_FLOAT_EQ (granular::takeTotalReductionMax (*engine), 7.25f);
    EXPECT_FLOAT_EQ (granular::takeLimiterReductionMax (*engine), 0.0f);
    EXPECT_FLOAT_EQ (granular::takeTotalReductionMax (*engine), 0.0f);
}

// The block's snapshot clears the published step while the grid has nothing
// to light: the track is not frozen, or its style is neither Markers nor
// Sequence. It does so without allocating.
struct StepResetCase
{
    const char* name;
    bool freeze;
    float style;
};

TEST (EngineFeeds, SnapshotClearsTheStepOutsideTheStepStyles)
{
    const StepResetCase cases[] = {
        { "not frozen, Sequence style", false, 8.0f },
        { "not frozen, Markers style", false, 7.0f },
        { "frozen in Off", true, 0.0f },
        { "frozen in a drum style", true, 3.0f },
        { "frozen in the last style", true, 9.0f },
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine (0, 512);
        playLive (*engine, 1);
        engine->exchangeMirror (1, slot::freeze, c.freeze ? 1.0f : 0.0f);
        engine->exchangeMirror (1, slot::freezeStyle, c.style);
        juce::AudioBuffer<float> buffer (2, 512);
        engine->renderEngineBlock (buffer, 512); // the first block may allocate nothing either, but warms up
        granular::core::publishWord (engine->track (1).freezeSchedule.publishedStep, (std::int32_t) 6);
        buffer.clear();
        AllocationCounter allocations;
        engine->renderEngineBlock (buffer, 512);
        EXPECT_EQ (allocations.count(), 0u) << c.name;
        EXPECT_EQ (granular::getFreezeStepCounter (*engine, 1), -1) << c.name;
    }
}

// The message thread polls the new words while the audio thread renders a
// frozen Sequence track and a loud tone through the limiter (the thread
// sanitizer lane proves they are shared without a race).
TEST (EngineFeeds, WordsArePolledWhileTheEngineRenders)
{
    auto engine = makeEngine (0, 512);
    playSine (*engine, 0, 220.0);
    engine->exchangeMirror (0, slot::lfoEnabled, 1.0f);
    engine->exchangeMirror (0, slot::lfoSyncEnabled, 1.0f);
    playLive (*engine, 1);
    engine->exchangeMirror (1, slot::freeze, 1.0f);
    engine->exchangeMirror (1, slot::freezeStyle, 8.0f);
    std::atomic<bool> done { false };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            for (int block = 0; block < 300; ++block)
            {
                buffer.clear();
                engine->renderEngineBlock (buffer, 512);
            }
            done.store (true);
        });
    int polls = 0;
    float sink = 0.0f;
    do
    {
        for (int t = 0; t < 4; ++t)
        {
            sink += (float) granular::getFreezeStepCounter (*engine, t);
            for (int n = 0; n < 2; ++n)
                sink += granular::readLfoClockLocked (*engine, t, n) ? 1.0f : 0.0f;
        }
        const float limiter = granular::takeLimiterReductionMax (*engine);
        const float total = granular::takeTotalReductionMax (*engine);
        EXPECT_GE (limiter, 0.0f);
        EXPECT_GE (total, 0.0f);
        sink += limiter + total;
        ++polls;
    } while (! done.load());
    audio.join();
    volatile float kept = sink;
    (void) kept;
    EXPECT_GT (polls, 0);
    EXPECT_GE (granular::getFreezeStepCounter (*engine, 1), -1);
}
