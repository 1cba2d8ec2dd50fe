/*
 * Drives the engine's transport block by block and checks when it starts, stops, restarts and
 * where it stands. updateTransport combines the block's TransportInfo with state kept in the
 * engine (the last start id, the start counter, the engine clock) and with which tracks are
 * sounding, so the order of the calls in a test is part of its input. Some tests move the engine
 * clock by hand instead of rendering. The playhead test calls updatePlayheads directly, again as a
 * sequence in which each call builds on the one before.
 */
#include "EngineTestSupport.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using granular::GranularEngine;
namespace core = granular::core;

namespace
{
constexpr int sourceModeSlot = 536;
constexpr int playingSlot = 556;

// Uses a fresh result for each call, so a flag seen in a test cannot be left over from an earlier
// block.
GranularEngine::TransportResult update (GranularEngine& engine, const GranularEngine::TransportInfo& info)
{
    GranularEngine::TransportResult result;
    engine.updateTransport (result, info);
    return result;
}

// A block as an external clock would report it: synced, following and at 120 BPM, which is 6000
// samples a sixteenth at 48 kHz.
GranularEngine::TransportInfo followed (bool running, double position, int startCount, bool reanchored = false)
{
    GranularEngine::TransportInfo info;
    info.tempoSync = true;
    info.following = true;
    info.clockRunning = running;
    info.clockPosition = position;
    info.startCount = startCount;
    info.reanchored = reanchored;
    info.tempo = 120.0f;
    return info;
}

TEST (Transport, OffWithoutSync)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (48000.0, 256, 2);
    // Starts the transport first, so that the next call has a running state and a start id to
    // clear.
    update (*engine, followed (true, 0.0, 1));
    GranularEngine::TransportInfo off;
    off.following = true;
    const auto result = update (*engine, off);
    EXPECT_FALSE (result.active);
    EXPECT_FALSE (result.running);
    // Losing the sync is not reported as a stop, although the transport was running.
    EXPECT_FALSE (result.stopped);
    EXPECT_EQ (result.samplesPerSixteenth, 0.0);
    EXPECT_FALSE (engine->transport.running);
    EXPECT_EQ (engine->transport.lastStartId, -1);
}

TEST (Transport, FollowsTheClockAndCountsStarts)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (48000.0, 256, 2);

    struct Step
    {
        GranularEngine::TransportInfo info;
        bool started, stopped, running;
        int startCounter;
    };
    // The steps run in order on one engine. The start count only has to differ from the last one
    // seen: 9 to 10 restarts a running clock without a stop, while the last row starts with 10
    // again because the clock had stopped. startCounter is the engine's own count and goes 1, 2, 3
    // whatever the clock's numbers are.
    const Step steps[] = {
        { followed (true, 4.0, 9), true, false, true, 1 },
        { followed (true, 4.5, 9), false, false, true, 1 },
        { followed (true, 5.0, 10), true, false, true, 2 }, // a new start count restarts
        { followed (false, 5.0, 10), false, true, false, 2 },
        { followed (true, 0.0, 10), true, false, true, 3 }, // running again after a stop
    };
    for (const auto& s : steps)
    {
        const auto result = update (*engine, s.info);
        EXPECT_TRUE (result.active);
        EXPECT_TRUE (result.following);
        EXPECT_EQ (result.started, s.started) << s.info.clockPosition;
        EXPECT_EQ (result.stopped, s.stopped);
        EXPECT_EQ (result.running, s.running);
        EXPECT_EQ (result.startCounter, s.startCounter);
        EXPECT_EQ (result.positionSixteenths, s.info.clockPosition);
        EXPECT_DOUBLE_EQ (result.samplesPerSixteenth, 6000.0);
    }

    // The reset keeps the start counter: the next start counts on from it.
    engine->resetEngine();
    EXPECT_FALSE (engine->transport.running);
    EXPECT_EQ (engine->transport.lastStartId, -1);
    // Count 10 was already seen before the reset, but the cleared start id makes it a start again,
    // and the counter goes on from 3 to 4.
    EXPECT_EQ (update (*engine, followed (true, 0.0, 10)).startCounter, 4);
}

TEST (Transport, ReanchoringWithoutAStartAsksForAResync)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (48000.0, 256, 2);
    update (*engine, followed (true, 0.0, 1, true));
    EXPECT_FALSE (engine->track (2).timing.resyncPending); // it was a start
    // The start count is still 1, so this is no start; the reanchored flag then asks all tracks to
    // resync.
    update (*engine, followed (true, 8.0, 1, true));
    for (int t = 0; t < GranularEngine::numTracks; ++t)
        EXPECT_TRUE (engine->track (t).timing.resyncPending);
}

TEST (Transport, InternalTransportRunsWithSoundingTracks)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (44100.0, 256, 2);
    GranularEngine::TransportInfo info;
    info.tempoSync = true;
    info.tempo = std::numeric_limits<float>::quiet_NaN(); // counts as 20 BPM

    auto result = update (*engine, info);
    EXPECT_FALSE (result.running);
    EXPECT_FALSE (result.started);
    // 20 BPM gives 0.25 * 44100 * 3 = 33075 samples a sixteenth. Without the fallback NaN would
    // spread into every position.
    EXPECT_DOUBLE_EQ (result.samplesPerSixteenth, 0.25 * 44100.0 * 60.0 / 20.0);

    // Track 1 plays the live input: it sounds, so the transport starts at 0.
    engine->exchangeMirror (1, sourceModeSlot, 1.0f);
    engine->exchangeMirror (1, playingSlot, 1.0f);
    info.tempo = 120.0f;
    result = update (*engine, info);
    EXPECT_TRUE (result.started);
    EXPECT_TRUE (result.running);
    EXPECT_EQ (result.positionSixteenths, 0.0);
    EXPECT_EQ (result.startCounter, 1);

    // updateTransport does not render, so the test moves the clock itself. At 44.1 kHz and 120 BPM
    // a sixteenth is 5512.5 samples, hence position 2.
    engine->engineClock += 2.0 * 5512.5;
    result = update (*engine, info);
    EXPECT_FALSE (result.started);
    EXPECT_DOUBLE_EQ (result.positionSixteenths, 2.0);

    engine->exchangeMirror (1, playingSlot, 0.0f);
    result = update (*engine, info);
    EXPECT_TRUE (result.stopped);
    EXPECT_FALSE (result.running);
}
} // namespace

namespace
{
TEST (Transport, StartClearsEveryTracksTiming)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (48000.0, 256, 2);
    for (int t = 0; t < GranularEngine::numTracks; ++t)
    {
        // Every field gets a value that differs from its restart value, on all tracks, so one that
        // is skipped shows.
        auto& track = engine->track (t);
        track.grains.cloud.voice[1].lastChordStep = 9;
        track.snapshotState.slices.stepCount = 5;
        track.harmony.walk.stepIndex = 4;
        track.timing.playheads[0] = 0.6;
    }
    engine->onTransportStart();
    for (int t = 0; t < GranularEngine::numTracks; ++t)
    {
        const auto& track = engine->track (t);
        EXPECT_EQ (track.grains.cloud.voice[1].lastChordStep, -1); // the chord order starts over
        EXPECT_EQ (track.snapshotState.slices.stepCount, 0); // and the slice walk
        EXPECT_EQ (track.harmony.walk.stepIndex, 0); // the walk clock restarts
        EXPECT_EQ (track.timing.playheads[0], 0.6); // playheads are not timing state
    }
}
} // namespace

namespace
{
TEST (Transport, InternalStartsFromTheOwnClockOfATrackThatPlays)
{
    // Track 3 plays 40 blocks without a synchronised transport: its own time
    // line runs on at 120 BPM (6000 samples a sixteenth). Switching the sync
    // on starts the transport where that clock stands, not at 0. Track 0, the
    // edited track, plays nothing, so the first track whose clock runs counts.
    auto engine = enginetest::makeEngine (0, 256);
    enginetest::playLive (*engine, 3);
    GranularEngine::TransportInfo info;
    info.tempo = 120.0f;
    juce::AudioBuffer<float> buffer (2, 256);
    for (int block = 0; block < 40; ++block)
    {
        // The transport is updated before the block is rendered, so the update after the loop sees
        // a clock that has advanced by all 40 blocks.
        const auto result = update (*engine, info);
        EXPECT_FALSE (result.running);
        engine->renderEngineBlock (buffer, 256);
    }

    info.tempoSync = true;
    const auto result = update (*engine, info);
    EXPECT_TRUE (result.started);
    // 10240 samples at 6000 a sixteenth is about 1.7067. The tolerance allows for rounding while
    // the position adds up over the blocks.
    EXPECT_NEAR (result.positionSixteenths, 40.0 * 256.0 / 6000.0, 1e-9);
    EXPECT_EQ (result.startCounter, 0) << "a start inside a running clock is no new start";

    // A track that stopped leaves no running clock: the next start is at 0.
    engine->exchangeMirror (3, playingSlot, 0.0f);
    info.tempoSync = false;
    // These blocks are rendered with the track stopped, so that its clock no longer counts as
    // running when it plays again.
    for (int block = 0; block < 2; ++block)
    {
        update (*engine, info);
        engine->renderEngineBlock (buffer, 256);
    }
    engine->exchangeMirror (3, playingSlot, 1.0f);
    info.tempoSync = true;
    const auto restart = update (*engine, info);
    EXPECT_TRUE (restart.started);
    EXPECT_EQ (restart.positionSixteenths, 0.0);
    EXPECT_EQ (restart.startCounter, 1);
}

TEST (Transport, WaitingTrackRestartsEveryBlock)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (48000.0, 256, 2);
    engine->exchangeMirror (1, sourceModeSlot, 1.0f);
    engine->exchangeMirror (1, playingSlot, 1.0f);
    // A sounding track that still waits for its bar does not hold the transport: each update
    // starts it again at 0 and counts one more start.
    engine->track (1).timing.waitingForBar = true;
    GranularEngine::TransportInfo info;
    info.tempoSync = true;
    for (int block = 1; block <= 3; ++block)
    {
        // The clock moves on each time, so position 0 shows a real restart and not just a clock
        // standing still.
        engine->engineClock += 256.0;
        const auto result = update (*engine, info);
        EXPECT_TRUE (result.started);
        EXPECT_EQ (result.positionSixteenths, 0.0);
        EXPECT_EQ (result.startCounter, block);
    }
}

TEST (Playheads, FollowTheRegionVoicesAndJumps)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (48000.0, 256, 2);
    auto& track = engine->track (0);
    auto& t = track.timing;

    // A new sample re-seats every playhead at the position inside the region.
    granular::updatePlayheads (track, 0.9, 0.2, 0.6, false, false, false, 7);
    for (const double head : t.playheads)
        EXPECT_EQ (head, 0.6);
    // A NaN position falls back to the region's start. The new sample id 8 forces the re-seat;
    // without it the old position could stay.
    granular::updatePlayheads (track, std::nan (""), 0.2, 0.6, false, false, false, 8);
    EXPECT_EQ (t.playheads[0], 0.2);

    // A second voice gated while voice 0 scans at 0.42 starts there.
    granular::updatePlayheads (track, 0.42, 0.0, 1.0, false, false, false, 9);
    // Set by hand so that voice 1 can be seen to take over the direction of voice 0 as well as its
    // position.
    t.directions[0] = -1.0;
    track.grains.highestNoteSlot = 1;
    track.grains.noteActive[1] = true;
    granular::updatePlayheads (track, 0.42, 0.0, 1.0, true, false, false, 9);
    EXPECT_EQ (t.playheads[1], 0.42);
    EXPECT_EQ (t.directions[1], -1.0);

    // Relative scanning moves by the position's change.
    granular::updatePlayheads (track, 0.52, 0.0, 1.0, true, true, false, 9);
    EXPECT_NEAR (t.playheads[0], 0.52, 1e-12);

    // A jump for another sample is dropped; one for this sample lands.
    t.jumpPending = true;
    t.jumpPosition = 0.1;
    t.jumpSampleId = 4;
    granular::updatePlayheads (track, 0.52, 0.0, 1.0, false, false, false, 9);
    // The request is cleared even though its sample id 4 does not match 9, so it cannot land
    // later.
    EXPECT_FALSE (t.jumpPending);
    EXPECT_EQ (t.playheads[0], 0.52);
    t.jumpPending = true;
    t.jumpSampleId = 9;
    // jumpPosition is still 0.1 from above, which lies before this region, so all playheads land
    // on its start, 0.3.
    granular::updatePlayheads (track, 0.52, 0.3, 1.0, true, true, false, 9);
    for (const double head : t.playheads)
        EXPECT_EQ (head, 0.3);
    EXPECT_TRUE (t.holdFlags[3]);
}
} // namespace

namespace
{
TEST (Transport, FreezingTrackWithASharedAnalysisKeepsRunning)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (48000.0, 256, 2);
    auto shared = std::make_unique<core::SampleAnalysis>();
    auto& track = engine->track (2);
    track.analysis.state.publishedSharedAnalysis.store (shared.get());
    // With this flag the playing track in WaitingTrackRestartsEveryBlock starts again on every
    // update. Here the track is frozen and not playing, so the second update below must go on
    // running without a new start.
    track.timing.waitingForBar = true;
    engine->exchangeMirror (2, granular::slot::freeze, 1.0f);
    engine->exchangeMirror (2, playingSlot, 0.0f);
    EXPECT_TRUE (granular::isTrackSounding (track));

    GranularEngine::TransportInfo info;
    info.tempoSync = true;
    EXPECT_TRUE (update (*engine, info).started);
    engine->engineClock += 256.0;
    const auto result = update (*engine, info);
    EXPECT_FALSE (result.started);
    EXPECT_TRUE (result.running);
    EXPECT_EQ (result.startCounter, 1);
    // The track holds a bare pointer, and shared is destroyed before the engine because it was
    // declared later. Clearing the pointer keeps the engine from being torn down with a dangling
    // one.
    track.analysis.state.publishedSharedAnalysis.store (nullptr);
}
} // namespace
