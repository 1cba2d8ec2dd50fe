#include "EngineTestSupport.h"

#include "engine/BlockRender.h"
#include "engine/SnapshotState.h"
#include "engine/Track.h"

#include "params/ModulationRoutes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using granular::GranularEngine;
using namespace enginetest;
namespace slot = granular::slot;

namespace
{
constexpr int volumeDestination = 21;

void loadSilence (GranularEngine& engine, int track, int frames)
{
    juce::AudioBuffer<float> source (2, frames);
    source.clear();
    ASSERT_TRUE (granular::analyseSample (engine.track (track).analysis.state, source, 48000.0, false, 48000.0));
}
} // namespace

// The message thread posts markers, a pattern and style hits; the next block
// takes the newest of each, once, and moves each version on.
TEST (BlockEnd, PostedRecordsReachTheTrackAtTheNextBlockOnce)
{
    auto engine = makeEngine (0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    auto& posted = engine->track (2).posted;
    const int markerGeneration = posted.markerGeneration;
    const int patternVersion = posted.patternVersion;
    const int styleHitVersion = posted.styleHitVersion;

    granular::MarkerPost first;
    first.count = 1;
    first.positions[0] = 0.75f;
    posted.markerPost.post (first);
    granular::MarkerPost markers;
    markers.count = 3;
    markers.positions[0] = 0.1f;
    markers.positions[1] = 0.5f;
    markers.positions[2] = 0.9f;
    posted.markerPost.post (markers); // the newer post wins
    granular::TrackPattern pattern;
    pattern.rowMute[3] = true;
    pattern.hitLength[1][2] = 4;
    posted.patternPost.post (pattern);
    granular::StyleHitPost hits;
    hits.hits[0] = 0.2f;
    hits.hits[4] = 0.8f;
    posted.styleHitPost.post (hits);
    EXPECT_EQ (posted.markerCount, 0);

    engine->renderEngineBlock (buffer, 512);
    EXPECT_EQ (posted.markerCount, 3);
    EXPECT_EQ (posted.markers[0], (double) 0.1f);
    EXPECT_EQ (posted.markers[2], (double) 0.9f);
    EXPECT_EQ (posted.markers[3], 0.0);
    EXPECT_EQ (posted.markerGeneration, markerGeneration + 1);
    EXPECT_TRUE (posted.pattern.rowMute[3]);
    EXPECT_EQ (posted.pattern.hitLength[1][2], 4);
    EXPECT_EQ (posted.patternVersion, patternVersion + 1);
    EXPECT_EQ (posted.styleHits[0], 0.2f);
    EXPECT_EQ (posted.styleHits[1], -1.0f);
    EXPECT_EQ (posted.styleHits[4], 0.8f);
    EXPECT_EQ (posted.styleHitVersion, styleHitVersion + 1);

    // Nothing new: nothing moves, and the other tracks took nothing.
    engine->renderEngineBlock (buffer, 512);
    EXPECT_EQ (posted.markerGeneration, markerGeneration + 1);
    EXPECT_EQ (posted.patternVersion, patternVersion + 1);
    EXPECT_EQ (posted.styleHitVersion, styleHitVersion + 1);
    EXPECT_EQ (engine->track (1).posted.markerCount, 0);

    // A post taken on the audio thread allocates nothing.
    markers.count = 2;
    posted.markerPost.post (markers);
    posted.patternPost.post (pattern);
    {
        vesmar::test::AllocationCounter counter;
        engine->renderEngineBlock (buffer, 512);
        EXPECT_EQ (counter.count(), 0u);
    }
    EXPECT_EQ (posted.markerCount, 2);
    EXPECT_EQ (posted.markerGeneration, markerGeneration + 2);
}

// Track 1's cloud envelope follows track 0: track 1 renders after it, and at
// its block end the followed value is published; an envelope that does not
// follow publishes 0.
TEST (BlockEnd, AFollowerPublishesTheValueItFollowedAtTheBlockEnd)
{
    auto engine = makeEngine (0, 512);
    playSine (*engine, 0);
    playLive (*engine, 1);
    engine->exchangeMirror (1, slot::cloudEnvEnabled, 1.0f);
    engine->exchangeMirror (1, slot::cloudEnvSource, 2.0f); // Track 1, that is track 0
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < 20; ++b)
        engine->renderEngineBlock (buffer, 512);

    auto& follower = engine->track (1).modulation.envelopes[0];
    EXPECT_TRUE (engine->track (1).links.rendersBefore[0]);
    EXPECT_TRUE (engine->track (1).snapshots[0]->env1.follower);
    EXPECT_GT (follower.followedValue, 0.0f);
    EXPECT_EQ (follower.publishedFollowed.load(), follower.followedValue);
    EXPECT_EQ (engine->track (1).modulation.envelopes[1].publishedFollowed.load(), 0.0f);

    // Back to Play: no longer a follower, the copy reads 0 whatever the
    // follower last held.
    engine->exchangeMirror (1, slot::cloudEnvSource, 0.0f);
    engine->renderEngineBlock (buffer, 512);
    EXPECT_FALSE (engine->track (1).snapshots[0]->env1.follower);
    EXPECT_EQ (follower.publishedFollowed.load(), 0.0f);
}

// At the block end the grain job's smoothed volume gain and haze amount are
// copied out, and the Volume display sum shows the gain's distance from 1.
TEST (BlockEnd, VolumeGainAndHazeAreCopiedAtTheBlockEnd)
{
    auto engine = makeEngine (0, 512);
    playSine (*engine, 0);
    engine->exchangeMirror (0, slot::smear, 0.6f);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < 4; ++b)
        engine->renderEngineBlock (buffer, 512);

    auto& track = engine->track (0);
    auto& mod = track.modulation;
    EXPECT_GT (track.grains.hazeAmount, 0.0f);
    EXPECT_EQ (mod.hazeAmountPublished.load(), track.grains.hazeAmount);
    EXPECT_EQ (mod.volumeGainPublished.load(), 1.0f);
    EXPECT_EQ (mod.destinationSumsUi[volumeDestination].load(), 0.0f);

    // A gain left below 1 by the volume glide shows as a negative sum.
    track.grains.job.cloudGain = 0.5f;
    engine->renderEngineBlock (buffer, 512);
    EXPECT_EQ (mod.volumeGainPublished.load(), track.grains.job.cloudGain);
    EXPECT_FLOAT_EQ (mod.destinationSumsUi[volumeDestination].load(), track.grains.job.cloudGain - 1.0f);
}

// A track that no longer renders still moves and publishes its playhead and
// clears what followers would read of it.
TEST (BlockEnd, AnIdleTrackStillPublishesItsDisplayValues)
{
    auto engine = makeEngine (0, 512);
    loadSilence (*engine, 0, 48000);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < 40; ++b)
        engine->renderEngineBlock (buffer, 512);
    ASSERT_FALSE (engine->trackRendered[0]);

    auto& track = engine->track (0);
    engine->exchangeMirror (0, slot::position, 0.7f);
    track.modulation.envelopes[0].onsetResetPending = false;
    track.modulation.envelopes[1].onsetResetPending = false;
    track.snapshotState.clocks.live.valid = true;
    track.snapshotState.clocks.live.gridMode = 2;
    track.snapshotState.clocks.live.gridStep = 0.25;
    track.snapshotState.clocks.live.freeRunning = true;
    track.snapshotState.clocks.live.tempo = 97.0f;
    track.snapshotState.clocks.live.position = 5.0;
    engine->renderEngineBlock (buffer, 512);
    ASSERT_FALSE (engine->trackRendered[0]);

    EXPECT_EQ (track.timing.playheads[0], (double) 0.7f);
    EXPECT_EQ (track.display.publishedPlayhead, (double) 0.7f);
    EXPECT_EQ (track.display.modulatedPlayhead.load(), (double) 0.7f);
    EXPECT_TRUE (track.modulation.envelopes[0].onsetResetPending);
    EXPECT_TRUE (track.modulation.envelopes[1].onsetResetPending);
    const auto& line = track.snapshotState.clocks.live;
    EXPECT_FALSE (line.valid);
    EXPECT_EQ (line.gridMode, 0);
    EXPECT_EQ (line.gridStep, 0.0);
    EXPECT_FALSE (line.freeRunning);
    EXPECT_EQ (line.tempo, 97.0f); // kept
    EXPECT_EQ (line.position, 5.0); // kept
    EXPECT_EQ (track.curves.followLengths[0], 0);
}

// A Volume route switched off: the gain the grain job left below 1 glides
// back to 1 under the route-free plan instead of dropping out at once, and the
// volume counts as modulated until it is back.
TEST (BlockEnd, VolumeGainGlidesBackWhenTheLastVolumeRouteIsRemoved)
{
    auto engine = makeEngine (0, 512);
    for (int r = 0; r < granular::modulation::numRoutes; ++r)
        engine->exchangeMirror (0, slot::routeAmount (r), 0.0f);
    const int route = granular::modulation::findRoute (4, volumeDestination); // Random > Volume
    engine->exchangeMirror (0, slot::routeAmount (route), 1.0f);
    engine->exchangeMirror (0, slot::tempo, 120.0f);
    engine->exchangeMirror (0, slot::randomEnabled, 1.0f);
    engine->exchangeMirror (0, slot::randomRate, 6.0f);
    engine->exchangeMirror (0, slot::randomSpread, 0.75f);
    engine->exchangeMirror (0, slot::randomDejaVu, 0.0f);
    playSine (*engine, 0);
    auto& track = engine->track (0);
    const auto& gain = track.grains.job.cloudGain;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 400 && std::abs (gain - 1.0f) < 0.1f; ++block)
        engine->renderEngineBlock (buffer, 512);
    ASSERT_GT (std::abs (gain - 1.0f), 0.1f);

    engine->exchangeMirror (0, slot::routeAmount (route), 0.0f);
    const float before = gain;
    engine->renderEngineBlock (buffer, 512);
    EXPECT_TRUE (track.snapshots[0]->volumeMod.active);
    EXPECT_LT (std::abs (gain - 1.0f), std::abs (before - 1.0f));
    EXPECT_EQ (track.modulation.volumeGainPublished.load(), gain);

    for (int block = 0; block < 20; ++block)
        engine->renderEngineBlock (buffer, 512);
    EXPECT_EQ (gain, 1.0f);
    engine->renderEngineBlock (buffer, 512);
    EXPECT_FALSE (track.snapshots[0]->volumeMod.active);
    EXPECT_EQ (track.modulation.destinationSumsUi[volumeDestination].load(), 0.0f);
}
