#include "EngineTestSupport.h"

#include "engine/BlockRender.h"
#include "engine/GrainJob.h"
#include "engine/Track.h"
#include "engine/Transport.h"
#include "engine/TrackGrainRendering.h"
#include "params/ModulationRoutes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using granular::GranularEngine;
using namespace enginetest;

namespace
{
std::int64_t started (GranularEngine& engine, int t)
{
    return engine.track (t).grains.cloud.startedGrains.value.load();
}
} // namespace

// Track 0 follows the steps of track 1, whose density is synced to 1/16 at
// the tempo: one step on each sixteenth of track 1's grid, and with one grain
// per step a grain starts at each.
TEST (GrainJobSteps, AFollowerStartsOneGrainOnEachStepOfTheFollowedGrid)
{
    for (const float bpm : { 120.0f, 150.0f })
    {
        auto engine = makeEngine (0, 512, 48000.0, 2);
        playSine (*engine, 0);
        playSine (*engine, 1);
        for (int t = 0; t < 2; ++t)
            engine->exchangeMirror (t, granular::slot::tempo, bpm);
        engine->exchangeMirror (1, granular::slot::densitySyncEnabled, 1.0f);
        engine->exchangeMirror (1, granular::slot::densitySyncDivision, 4.0f); // 1/16
        engine->exchangeMirror (0, granular::slot::stepsTrack, 2.0f); // Follow 2
        engine->exchangeMirror (0, granular::slot::stepsGhosts, 2.0f); // Steps
        juce::AudioBuffer<float> buffer (2, 480);
        const double sixteenth = 48000.0 * 60.0 / bpm / 4.0;
        std::vector<long> stepSamples, grainSamples;
        std::int64_t lastSteps = engine->track (0).grains.job.steps.stepCounter;
        std::int64_t lastGrains = started (*engine, 0);
        const int blocks = 400; // 4 s
        for (int b = 0; b < blocks; ++b)
        {
            engine->renderEngineBlock (buffer, 480);
            const auto steps = engine->track (0).grains.job.steps.stepCounter;
            const auto grains = started (*engine, 0);
            if (steps != lastSteps)
                stepSamples.push_back ((long) b * 480);
            if (grains != lastGrains)
                grainSamples.push_back ((long) b * 480);
            ASSERT_LE (steps - lastSteps, 1) << "at most one step per block";
            lastSteps = steps;
            lastGrains = grains;
        }
        const auto& s = *engine->track (0).snapshots[0];
        ASSERT_EQ (s.follow.gridMode, 1) << bpm;
        ASSERT_NEAR (s.follow.gridBeats / s.follow.beatsPerSample, sixteenth, 1e-6) << bpm;
        ASSERT_GE (stepSamples.size(), 10u) << bpm;
        // the steps come one sixteenth apart (to a block), and every step starts a grain
        for (size_t k = 1; k < stepSamples.size(); ++k)
            EXPECT_NEAR ((double) (stepSamples[k] - stepSamples[k - 1]), sixteenth, 480.0) << bpm << " " << k;
        EXPECT_NEAR ((double) stepSamples.size(), blocks * 480.0 / sixteenth, 2.0) << bpm;
        EXPECT_EQ (grainSamples, stepSamples) << bpm;
    }
}

// Following the Steps of a track whose cloud runs free: each of its grain
// starts is a step, at the same sample of the block.
TEST (GrainJobSteps, StepsOfAFreeCloudAreItsGrainStarts)
{
    auto engine = makeEngine (0, 512, 48000.0, 2);
    playSine (*engine, 0);
    playSine (*engine, 1);
    engine->exchangeMirror (1, granular::slot::densityHz, 12.0f);
    engine->exchangeMirror (0, granular::slot::stepsTrack, 2.0f); // Follow 2
    engine->exchangeMirror (0, granular::slot::stepsGhosts, 2.0f); // Steps
    juce::AudioBuffer<float> buffer (2, 64);
    std::vector<long> followedStarts, steps;
    for (int b = 0; b < 1500; ++b)
    {
        const auto before = started (*engine, 1);
        const auto stepsBefore = engine->track (0).grains.job.steps.stepCounter;
        engine->renderEngineBlock (buffer, 64);
        const auto& entries = engine->track (1).grains.stepEntries;
        if (started (*engine, 1) != before)
            for (int k = 0; k < entries.liveCount; ++k)
                followedStarts.push_back ((long) b * 64 + entries.live[(size_t) k].time);
        if (engine->track (0).grains.job.steps.stepCounter != stepsBefore)
            steps.push_back ((long) b * 64);
    }
    ASSERT_TRUE (engine->track (0).snapshots[0]->follow.freeRunning);
    ASSERT_GE (followedStarts.size(), 10u);
    ASSERT_EQ (steps.size(), followedStarts.size());
    for (size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ (steps[k], followedStarts[k] / 64 * 64) << k;
}

// Scan Sync 1 beat at 120 BPM: the playhead runs through the region once every
// 24000 samples (ping-pong: there and back in twice that), from where it
// started, block after block.
TEST (GrainJobSteps, SyncedScanRunsThroughTheRegionOncePerPeriod)
{
    for (const bool pingPong : { false, true })
    {
        auto engine = makeEngine (0, 512, 48000.0, 2);
        playSine (*engine, 0);
        engine->exchangeMirror (0, granular::slot::tempo, 120.0f);
        engine->exchangeMirror (0, granular::slot::scanSync, 6.0f); // 1 beat
        engine->exchangeMirror (0, granular::slot::scanPingPong, pingPong ? 1.0f : 0.0f);
        juce::AudioBuffer<float> buffer (2, 480);
        engine->renderEngineBlock (buffer, 480);
        auto& track = engine->track (0);
        ASSERT_TRUE (track.snapshots[0]->scan.synced);
        const double B = track.snapshots[0]->region.start, span = track.snapshots[0]->region.span;
        ASSERT_GT (span, 0.5);
        const double period = pingPong ? 48000.0 : 24000.0;
        // the cycle position of the last sample rendered, from the first block's
        const auto cycleAt = [&] (double x)
        {
            x -= std::floor (x);
            return B + span * (pingPong ? (x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x) : x);
        };
        const double first = track.timing.playheads[0];
        double x0 = (first - B) / span; // the cycle position after block 0 (rising half for ping-pong)
        if (pingPong)
            x0 *= 0.5;
        for (int b = 1; b < 200; ++b)
        {
            engine->renderEngineBlock (buffer, 480);
            const double x = x0 + b * 480.0 / period;
            ASSERT_NEAR (track.timing.playheads[0], cycleAt (x), 1e-6) << pingPong << " block " << b;
            const double f = x - std::floor (x);
            if (pingPong && std::abs (f - 0.5) > 0.01 && f > 0.01)
                EXPECT_EQ (track.timing.directions[0], f >= 0.5 ? -1.0 : 1.0) << b;
        }
    }
}

// With the host transport running the synced scan takes its place in the cycle
// from the transport position, also after the transport jumps.
TEST (GrainJobSteps, SyncedScanFollowsTheTransport)
{
    auto engine = makeEngine (0, 512, 48000.0, 2);
    playSine (*engine, 0);
    engine->exchangeMirror (0, granular::slot::tempo, 120.0f);
    engine->exchangeMirror (0, granular::slot::scanSync, 6.0f); // 1 beat: 4 sixteenths, 24000 samples
    auto& track = engine->track (0);
    juce::AudioBuffer<float> buffer (2, 480);
    const auto block = [&] (double sixteenths)
    {
        GranularEngine::TransportInfo info;
        info.tempoSync = true;
        info.following = true;
        info.clockRunning = true;
        info.clockPosition = sixteenths;
        info.startCount = 1;
        info.tempo = 120.0f;
        GranularEngine::TransportResult result;
        engine->updateTransport (result, info);
        engine->renderEngineBlock (buffer, 480);
    };
    block (0.0);
    ASSERT_TRUE (track.snapshots[0]->scan.synced);
    ASSERT_TRUE (track.snapshots[0]->timeline.gridRunning);
    const double B = track.snapshots[0]->region.start, span = track.snapshots[0]->region.span;
    const auto expected = [&] (double sixteenths)
    {
        double x = (6000.0 * sixteenths + 479.0) / 24000.0; // the block's last sample
        x -= std::floor (x);
        return B + span * x;
    };
    double position = 0.0;
    for (int b = 1; b < 40; ++b)
    {
        position += 480.0 / 6000.0;
        block (position);
        ASSERT_NEAR (track.timing.playheads[0], expected (position), 1e-6) << b;
    }
    for (const double jump : { 10.0, 2.0, 33.0 })
    {
        block (jump);
        EXPECT_NEAR (track.timing.playheads[0], expected (jump), 1e-6) << jump;
    }
}

// With MIDI voices on and every key up (no envelope release to follow) the
// release gate closes over the track's note level ramp, 15 ms.
TEST (GrainJobSteps, ReleaseGateClosesOverTheNoteLevelRamp)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        auto engine = makeEngine (0, 512, rate, 2);
        playSine (*engine, 0, 440.0, rate);
        juce::AudioBuffer<float> buffer (2, 512);
        for (int b = 0; b < 4; ++b)
            engine->renderEngineBlock (buffer, 512);
        auto& track = engine->track (0);
        auto& g = track.grains;
        const int ramp = (int) std::floor (0.015 * rate);
        ASSERT_EQ (g.noteLevel.length, ramp);
        g.midiVoicesActive = true;
        std::fill (std::begin (g.noteActive), std::end (g.noteActive), false);
        granular::buildTrackSnapshot (track, 2, 512);
        juce::AudioBuffer<float> out (2, 512);
        out.clear();
        int closedAt = -1;
        for (int i = 0; i < 2 * ramp && i < 4 * 512; ++i)
        {
            if (i % 512 == 0 && i > 0)
                granular::buildTrackSnapshot (track, 2, 512);
            granular::runGrainJob (track, out, i % 512, 1);
            if (i + 1 == ramp / 2)
                EXPECT_NEAR (g.noteLevel.current, 0.5f, 2.0f / ramp) << rate;
            if (closedAt < 0 && g.noteLevel.current == 0.0f)
                closedAt = i + 1;
        }
        EXPECT_EQ (closedAt, ramp) << rate;
    }
}

// The grains kept for the freeze follow the half-second peak of freeze grains:
// with a peak of 310 in the previous window a dense cloud keeps to 10 grains.
TEST (GrainJobSteps, TheFreezePeakKeepsItsGrainsFromTheCloud)
{
    auto engine = makeEngine (0, 512, 48000.0, 2);
    playSine (*engine, 0);
    engine->exchangeMirror (0, granular::slot::densityHz, 200.0f);
    engine->exchangeMirror (0, granular::slot::grainSizeMs, 400.0f);
    engine->exchangeMirror (0, granular::slot::maxGrains, 320.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    engine->renderEngineBlock (buffer, 512);
    auto& track = engine->track (0);
    const auto activeCloud = [&]
    {
        int n = 0;
        for (const auto& g : track.grains.cloudPools[0])
            n += g.active ? 1 : 0;
        return n;
    };
    juce::AudioBuffer<float> out (2, 512);
    for (const int peak : { 0, 310 })
    {
        for (auto& g : track.grains.cloudPools[0])
            g.active = false;
        int most = 0;
        for (int b = 0; b < 40; ++b)
        {
            granular::buildTrackSnapshot (track, 2, 512);
            track.snapshotState.freeze.peakPrevious = peak;
            ASSERT_EQ (track.snapshots[0]->budget.maxGrains, 320);
            for (int start = 0; start < 512; start += 128)
                granular::runGrainJob (track, out, start, 128);
            most = std::max (most, activeCloud());
        }
        if (peak == 0)
            EXPECT_GT (most, 40);
        else
            EXPECT_LE (most, 320 - peak);
    }
}

// Note mode with cloud envelope 1 per voice (stagger) routed to the volume:
// the voices play on their own buses. The per-bus outputs carry each held
// voice's grains on that voice's buses only, and together they are the output.
TEST (GrainJobSteps, PerBusOutputsCarryTheGrainsRoutedToThem)
{
    auto engine = makeEngine (0, 512, 48000.0, 2);
    playSine (*engine, 0);
    engine->exchangeMirror (0, granular::slot::densitySyncEnabled, 1.0f);
    engine->exchangeMirror (0, granular::slot::densitySyncDivision, 20.0f); // Note
    engine->exchangeMirror (0, granular::slot::cloudEnvEnabled, 1.0f);
    engine->exchangeMirror (0, granular::slot::cloudEnvStagger, 0.5f);
    engine->exchangeMirror (0, granular::slot::routeAmount (granular::modulation::findRoute (3, 21)), 0.5f);
    auto& track = engine->track (0);
    auto& g = track.grains;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::AudioBuffer<float> out (2, 512);
    // MIDI voices 1 and 3 held, 0 and 2 up
    const auto hold = [&]
    {
        g.midiVoicesActive = true;
        g.highestNoteSlot = 3;
        const bool gates[4] { false, true, false, true };
        for (int v = 0; v < 4; ++v)
        {
            g.noteActive[v] = gates[v];
            g.noteOffset[v] = gates[v] ? 7.0f * v : 0.0f;
            g.noteReleaseAge[v] = -1;
        }
    };
    hold();
    for (int b = 0; b < 4; ++b)
        engine->renderEngineBlock (buffer, 512);

    double busEnergy[granular::grainBusCount] {};
    float worst = 0.0f, level = 0.0f;
    for (int b = 0; b < 30; ++b)
    {
        hold();
        out.clear();
        granular::buildTrackSnapshot (track, 2, 512);
        for (int start = 0; start < 512; start += 128)
            granular::runGrainJob (track, out, start, 128);
        ASSERT_TRUE (track.modulation.grainClock.busRouting);
        ASSERT_TRUE (track.modulation.grainClock.perVoiceEnvelope[0]);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                float sum = 0.0f;
                for (int bus = 0; bus < granular::grainBusCount; ++bus)
                {
                    const float x = granular::getGrainBusChannel (track, bus, c)[i];
                    busEnergy[bus] += (double) x * x;
                    sum += x;
                }
                worst = std::max (worst, std::abs (sum - out.getSample (c, i)));
                level = std::max (level, std::abs (out.getSample (c, i)));
            }
    }
    EXPECT_GT (level, 1e-3f);
    EXPECT_LT (worst, 1e-5f) << "the buses sum to the output";
    for (int bus = 0; bus < granular::grainBusCount; ++bus)
    {
        const int voice = bus == 0 ? -1 : (bus - 1) / 5;
        if (voice == 1 || voice == 3)
            continue;
        EXPECT_EQ (busEnergy[bus], 0.0) << "bus " << bus;
    }
    EXPECT_GT (busEnergy[granular::voiceSlotIndex (1, 0)], 1e-3);
    EXPECT_GT (busEnergy[granular::voiceSlotIndex (3, 0)], 1e-3);
}

// With the melody playing the body from collected events the voices' spawns
// wait until the end of the sample's control pass: the same grains start at
// the same samples, voice by voice.
TEST (GrainJobSteps, DeferredSpawnsStartTheSameGrainsAtTheSameSamples)
{
    std::vector<float> outputs[2];
    std::int64_t counts[2] {};
    for (int deferred = 0; deferred < 2; ++deferred)
    {
        auto engine = makeEngine (0, 512, 48000.0, 2);
        playSine (*engine, 0);
        engine->exchangeMirror (0, granular::slot::densityHz, 80.0f);
        auto& track = engine->track (0);
        auto& g = track.grains;
        juce::AudioBuffer<float> buffer (2, 512);
        engine->renderEngineBlock (buffer, 512);
        juce::AudioBuffer<float> out (2, 512);
        for (int b = 0; b < 20; ++b)
        {
            g.midiVoicesActive = true;
            g.highestNoteSlot = 2;
            for (int v = 0; v < 4; ++v)
            {
                g.noteActive[v] = v != 1;
                g.noteOffset[v] = 5.0f * v;
            }
            out.clear();
            granular::buildTrackSnapshot (track, 2, 512);
            track.harmony.melodyBodyActive = deferred == 1;
            track.harmony.melodyEventSources[0] = deferred == 1;
            for (int start = 0; start < 512; start += 128)
                granular::runGrainJob (track, out, start, 128);
            for (int i = 0; i < 512; ++i)
                outputs[deferred].push_back (out.getSample (0, i));
        }
        counts[deferred] = started (*engine, 0);
    }
    EXPECT_GT (counts[0], 20);
    EXPECT_EQ (counts[0], counts[1]);
    ASSERT_EQ (outputs[0].size(), outputs[1].size());
    float worst = 0.0f;
    for (size_t i = 0; i < outputs[0].size(); ++i)
        worst = std::max (worst, std::abs (outputs[0][i] - outputs[1][i]));
    EXPECT_LT (worst, 1e-6f);
}

// The steps clock, the synced scan, the voice buses with their per-bus outputs
// and per-voice envelopes allocate nothing on the audio path.
TEST (GrainJobSteps, TheNewPathsAllocateNothing)
{
    auto engine = makeEngine (0, 512, 48000.0, 2);
    playSine (*engine, 0);
    playSine (*engine, 1);
    engine->exchangeMirror (0, granular::slot::scanSync, 6.0f);
    engine->exchangeMirror (1, granular::slot::stepsTrack, 1.0f); // follows track 1 (index 0)
    engine->exchangeMirror (1, granular::slot::stepsGhosts, 2.0f); // Steps
    engine->exchangeMirror (0, granular::slot::densitySyncEnabled, 1.0f);
    engine->exchangeMirror (0, granular::slot::densitySyncDivision, 20.0f);
    engine->exchangeMirror (0, granular::slot::cloudEnvEnabled, 1.0f);
    engine->exchangeMirror (0, granular::slot::cloudEnvStagger, 0.5f);
    engine->exchangeMirror (0, granular::slot::routeAmount (granular::modulation::findRoute (3, 21)), 0.5f);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < 8; ++b)
        engine->renderEngineBlock (buffer, 512);
    vesmar::test::AllocationCounter allocations;
    for (int b = 0; b < 16; ++b)
        engine->renderEngineBlock (buffer, 512);
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_TRUE (engine->track (0).modulation.grainClock.busRouting);
    EXPECT_GT (engine->track (1).grains.job.steps.stepCounter, 0);
}

// Follow Hits reads the followed track's step events of this block once it has
// rendered: every hit starts a burst at its sample, ghosts count only with
// Hits + Ghosts; the followed track keeps one event per sample for followers.
TEST (GrainJobSteps, FollowHitsStartsABurstAtEachFollowedHit)
{
    for (const bool ghosts : { false, true })
    {
        auto engine = makeEngine (0, 512, 48000.0, 2);
        playSine (*engine, 0);
        playSine (*engine, 1);
        engine->exchangeMirror (1, granular::slot::stepsTrack, 1.0f); // Follow 1
        engine->exchangeMirror (1, granular::slot::stepsGhosts, ghosts ? 1.0f : 0.0f); // Hits (+ Ghosts)
        juce::AudioBuffer<float> buffer (2, 512);
        for (int b = 0; b < 4; ++b)
            engine->renderEngineBlock (buffer, 512);
        auto& source = engine->track (0);
        auto& follower = engine->track (1);
        ASSERT_EQ (source.grains.stepEvents.publishedCount, 512) << "one event per sample of the last block";

        granular::buildTrackSnapshot (follower, 2, 512);
        ASSERT_TRUE (follower.snapshots[0]->follow.timelineValid);
        follower.links.rendersBefore[0] = true;
        auto& events = source.grains.stepEvents;
        for (auto& e : events.liveEvents)
            granular::initEventSlot (e);
        const struct
        {
            int at;
            float level;
        } hits[] { { 100, 1.0f }, { 300, -0.5f }, { 400, 0.8f } };
        for (const auto& h : hits)
        {
            auto& e = events.liveEvents[(size_t) h.at];
            e.level = h.level;
            e.step = h.at;
            e.interval = e.intervalNoGhosts = 96.0f;
        }
        events.liveCount = 512;
        const auto stepsBefore = follower.grains.job.steps.stepCounter;
        std::vector<int> grainStarts;
        juce::AudioBuffer<float> out (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            const auto before = started (*engine, 1);
            granular::runGrainJob (follower, out, i, 1);
            if (started (*engine, 1) != before)
                grainStarts.push_back (i);
        }
        EXPECT_EQ (follower.grains.job.steps.stepCounter - stepsBefore, ghosts ? 3 : 2);
        EXPECT_EQ (grainStarts, ghosts ? (std::vector<int> { 100, 300, 400 }) : (std::vector<int> { 100, 400 }));
        EXPECT_EQ (follower.grains.job.steps.currentTick, 400);
    }
}

// The spawner's log of grain starts keeps the block's own sample times,
// whatever chunk a grain starts in.
TEST (GrainJobSteps, SpawnTimesAreTheBlocksSampleTimesInEveryChunk)
{
    auto engine = makeEngine (0, 512, 48000.0, 2);
    playSine (*engine, 0);
    engine->exchangeMirror (0, granular::slot::densityHz, 100.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    engine->renderEngineBlock (buffer, 512);
    auto& track = engine->track (0);
    auto& log = track.grains.cloud;
    juce::AudioBuffer<float> out (2, 512);
    for (int b = 0; b < 8; ++b)
    {
        log.spawnLogCount = 0;
        granular::buildTrackSnapshot (track, 2, 512);
        const double blockStart = track.snapshots[0]->timeline.blockStartSample;
        for (int start = 0; start < 512; start += 128)
        {
            const int before = log.spawnLogCount;
            granular::runGrainJob (track, out, start, 128);
            for (int k = before; k < log.spawnLogCount; ++k)
            {
                EXPECT_GE (log.spawnLog[k].time, blockStart + start) << b << " chunk " << start;
                EXPECT_LT (log.spawnLog[k].time, blockStart + start + 128) << b << " chunk " << start;
            }
        }
    }
}

// With the melody playing the body on its beat clock, the job collects the
// melody notes of each chunk at its end: one note per melody step of the
// chunk, at the step's sample, and the scan moves on to the next chunk.
TEST (GrainJobSteps, MelodyNotesOfEachChunkAreCollectedAtItsEnd)
{
    auto engine = makeEngine (0, 512, 48000.0, 2);
    playSine (*engine, 0);
    auto& track = engine->track (0);
    juce::AudioBuffer<float> buffer (2, 512);
    engine->renderEngineBlock (buffer, 512);
    granular::buildTrackSnapshot (track, 2, 512);
    auto& h = track.harmony;
    const granular::harmony::MelodySource source { 1, 0.0f, 0.0f, 5 };
    granular::harmony::updateMelody (h.melody, 0, 48000.0, source, true, 16, 1, 0.0f, 0, 0, 0.75f, 0.0f, 0.0f, 512);
    ASSERT_TRUE (h.melody.on);
    h.melodyBodyActive = true;
    for (auto& e : h.melodyEventSources)
        e = false;
    auto& clock = h.eventClock;
    clock.rateSixteenths = 1;
    clock.followsHarmony = false;
    clock.restart = false;
    clock.lastEvent = -1;
    clock.scanFrom = 0;
    clock.collectedCount = 0;
    auto& s = *track.snapshots[0];
    s.timeline.beatPosition = 0.0;
    s.timeline.beatsPerSample = 0.25 / 128.0; // a sixteenth every 128 samples
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    for (int start = 0; start < 512; start += 128)
    {
        granular::runGrainJob (track, out, start, 128);
        EXPECT_EQ (clock.scanFrom, start + 128);
    }
    ASSERT_GE (clock.collectedCount, 2);
    for (int k = 0; k < (int) clock.collectedCount; ++k)
        EXPECT_EQ (h.melody.notes[k].sample % 128, 0) << k;
}

// With the melody playing the body from the track's own hits, the cloud
// spawner collects a note at each grain it records as a hit; the chunk-end
// collection of the job adds none of them a second time.
TEST (GrainJobSteps, MelodyNotesFollowTheSpawnersHitsOnce)
{
    auto engine = makeEngine (0, 512, 48000.0, 2);
    playSine (*engine, 0);
    engine->exchangeMirror (0, granular::slot::densityHz, 200.0f);
    auto& track = engine->track (0);
    juce::AudioBuffer<float> buffer (2, 512);
    engine->renderEngineBlock (buffer, 512);
    granular::buildTrackSnapshot (track, 2, 512);
    auto& h = track.harmony;
    const granular::harmony::MelodySource source { 1, 0.0f, 0.0f, 5 };
    granular::harmony::updateMelody (h.melody, 0, 48000.0, source, true, 16, 1, 0.0f, 0, 0, 0.75f, 0.0f, 0.0f, 512);
    ASSERT_TRUE (h.melody.on);
    h.melodyBodyActive = true;
    h.melodyEventSources[0] = true;
    h.melodyEventSources[1] = h.melodyEventSources[2] = false;
    auto& clock = h.eventClock;
    clock.restart = false;
    clock.lastEvent = -1;
    clock.scanFrom = 0;
    clock.collectedCount = 0;
    h.melody.hitCursor = 0;
    auto& s = *track.snapshots[0];
    s.harmony.melodyRunning = true;
    s.density.rate = 500.0f; // a grain about every 96 samples
    s.timeline.beatPosition = 0.0;
    s.timeline.beatsPerSample = 0.25 / 128.0; // hits at least 64 samples apart
    auto& hits = track.grains.cloud.hits;
    hits.enabled = true;
    hits.count = 0;
    hits.hitCounter = 0;
    hits.lastHitTime = -1.0e300;
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    vesmar::test::AllocationCounter allocations;
    const auto before = allocations.count();
    for (int start = 0; start < 512; start += 128)
        granular::runGrainJob (track, out, start, 128);
    EXPECT_EQ (allocations.count(), before);
    ASSERT_GE (hits.count, 2);
    ASSERT_EQ ((int) clock.collectedCount, hits.count);
    for (int k = 0; k < hits.count; ++k)
    {
        EXPECT_EQ (h.melody.notes[k].sample, hits.entries[k].sampleOffset) << k;
        if (k > 0)
            EXPECT_GT (h.melody.notes[k].sample, h.melody.notes[k - 1].sample) << k;
    }
    EXPECT_EQ (clock.lastEvent, hits.entries[hits.count - 1].hitNumber);
}
