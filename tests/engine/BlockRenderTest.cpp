/*
 * Renders whole engine blocks and checks what surrounds the tracks' own sound: the order in which
 * tracks render, the shared beat clock and waiting for the bar, the send bus, the sample preview,
 * idling and the curves that other tracks follow. Settings are written with exchangeMirror and
 * take effect when renderEngineBlock next runs, so most checks come after at least one block.
 * Results are read from the output buffer or from the engine's own state. Several tests take the
 * master bus out of the path so that the buffer holds the plain sum and can be compared with exact
 * values.
 */
#include "EngineTestSupport.h"

#include "analysis/SampleAnalysis.h"
#include "engine/BlockRender.h"
#include "engine/RenderJobs.h"
#include "engine/Track.h"

#include <gtest/gtest.h>

#include <cmath>

using granular::GranularEngine;
using namespace enginetest;
namespace slot = granular::slot;

namespace
{
// Gives the track a sample whose value at frame i is known: the left rises from 0 towards 0.5, the
// right falls towards -0.25. The differing signs and sizes tell the channels apart. A failed
// ASSERT leaves this helper but not the test that called it.
void loadRamp (GranularEngine& engine, int track, int frames, int channels = 2)
{
    juce::AudioBuffer<float> source (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            source.setSample (c, i, (c == 0 ? 0.5f : -0.25f) * (float) i / (float) frames);
    ASSERT_TRUE (granular::analyseSample (engine.track (track).analysis.state, source, 48000.0, false, 48000.0));
}
} // namespace

TEST (BlockRender, TracksAreOrderedAfterTheTracksTheyReadAndCyclesByIndex)
{
    auto engine = makeEngine (0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    // Track 0's LFO 1 is triggered by track 2's hits.
    engine->exchangeMirror (0, slot::lfoEnabled, 1.0f);
    engine->exchangeMirror (0, slot::lfoTrigMode, 1.0f);
    // Trigger sources count from 1, so 3 means track 2.
    engine->exchangeMirror (0, slot::lfoTrigSource, 3.0f);
    engine->renderEngineBlock (buffer, 64);
    EXPECT_EQ (granular::tracksDepend (*engine, 0, 2), 1);
    // The order fits taking the lowest free track each time: 0 must wait for 2, so 1 goes first,
    // then 2, and then 0 is free.
    EXPECT_EQ (engine->blockOrder[0], 1);
    EXPECT_EQ (engine->blockOrder[1], 2);
    EXPECT_EQ (engine->blockOrder[2], 0);
    // The link is recorded at both ends: the reader knows which track renders before it, and the
    // source knows that its hits are followed.
    EXPECT_TRUE (engine->track (0).links.rendersBefore[2]);
    EXPECT_FALSE (engine->track (2).links.rendersBefore[0]);
    EXPECT_TRUE (engine->track (2).links.hitsFollowed);

    // Tracks 0 and 1 trigger each other: the free tracks first, then the
    // cycle by index.
    engine->exchangeMirror (0, slot::lfoTrigSource, 2.0f);
    engine->exchangeMirror (1, slot::lfoEnabled, 1.0f);
    engine->exchangeMirror (1, slot::lfoTrigMode, 1.0f);
    engine->exchangeMirror (1, slot::lfoTrigSource, 1.0f);
    engine->renderEngineBlock (buffer, 64);
    const int expected[4] { 2, 3, 0, 1 };
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ (engine->blockOrder[p], expected[p]);

    // A disabled LFO links nothing.
    engine->exchangeMirror (0, slot::lfoEnabled, 0.0f);
    // The trigger mode and source of track 0 stay set, so the enable switch alone has to break the
    // link.
    engine->renderEngineBlock (buffer, 64);
    EXPECT_EQ (granular::tracksDepend (*engine, 0, 1), 0);
}

TEST (BlockRender, NothingHappensForAnEmptyBlock)
{
    auto engine = makeEngine (0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    // The planted sample must be gone afterwards: a block of length 0 still clears the whole
    // buffer, while the clock stays at 0.
    buffer.setSample (0, 3, 1.0f);
    engine->renderEngineBlock (buffer, 0);
    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_EQ (engine->engineClock, 0.0);
}

TEST (BlockRender, ATrackSwitchedOnUnderGlobalSyncStartsOnTheNextBar)
{
    auto engine = makeEngine (0, 1024);
    engine->masterBusInPath = false; // the track sum itself
    for (int t = 0; t < 4; ++t)
        engine->exchangeMirror (t, slot::globalSyncEnabled, 1.0f);
    engine->exchangeMirror (0, slot::tempo, 120.0f);
    playLive (*engine, 0); // runs the clock and stays silent
    juce::AudioBuffer<float> buffer (2, 1024);

    // Beat 2.5 at 120 BPM and 48 kHz: 60000 samples.
    const int n = 700;
    // Whole blocks run as long as they end at or before the target. 85 blocks reach 59500, and a
    // last one of 500 samples lands exactly on 60000.
    while (engine->engineClock + n <= 60000.0)
        engine->renderEngineBlock (buffer, n);
    const int rest = 60000 - (int) engine->engineClock;
    if (rest > 0)
        engine->renderEngineBlock (buffer, rest);
    ASSERT_EQ (engine->engineClock, 60000.0);

    playSine (*engine, 1, 660.0);
    engine->renderEngineBlock (buffer, n);
    EXPECT_TRUE (engine->track (1).timing.waitingForBar);

    // The bar lies 1.5 quarters (36000 samples) after the switch.
    for (int guard = 0; guard < 200 && engine->track (1).timing.waitingForBar; ++guard)
    {
        // The clock moves on during the render, so the block's start has to be noted first. From
        // 60700, fifty blocks lead to 95700, and the bar at 96000 then falls at offset 300, which
        // leaves a part on each side of it to check.
        const double start = engine->engineClock;
        engine->renderEngineBlock (buffer, n);
        if (! engine->track (1).timing.waitingForBar)
        {
            const int o = engine->lastBarOffset;
            EXPECT_EQ (start + o, 96000.0);
            // Track 1 is silent up to the bar and sounds from it.
            EXPECT_EQ (buffer.getMagnitude (0, 0, o), 0.0f);
            EXPECT_GT (buffer.getMagnitude (0, o, n - o), 1e-3f);
        }
    }
    EXPECT_FALSE (engine->track (1).timing.waitingForBar);
}

TEST (BlockRender, WaitingTrackStartsWithTheBeatClockAtZeroWhenTheOthersStop)
{
    auto engine = makeEngine (0, 1024);
    engine->masterBusInPath = false; // the track sum itself
    for (int t = 0; t < 4; ++t)
        engine->exchangeMirror (t, slot::globalSyncEnabled, 1.0f);
    playSine (*engine, 0);
    juce::AudioBuffer<float> buffer (2, 1024);
    // 5120 samples are far short of the first bar, so track 1 has to wait when it is switched on.
    for (int b = 0; b < 10; ++b)
        engine->renderEngineBlock (buffer, 512);
    playSine (*engine, 1, 660.0);
    engine->renderEngineBlock (buffer, 512);
    ASSERT_TRUE (engine->track (1).timing.waitingForBar);

    engine->exchangeMirror (0, slot::grainEnginePlaying, 0.0f);
    // Two blocks are needed: this one notices that nothing can sound and releases the wait, the
    // next one restarts the clock.
    engine->renderEngineBlock (buffer, 512);
    // Track 1 waits and track 0 stopped: nothing can sound, the waiting is released.
    EXPECT_FALSE (engine->track (1).timing.waitingForBar);
    EXPECT_TRUE (engine->clockFlags[1]) << "the beat clock restarts at 0 in the next block";
    engine->renderEngineBlock (buffer, 512);
    EXPECT_TRUE (engine->clockFlags[0]);
    // One block at 120 BPM is 512 / 24000, about 0.0213 beats. Any more would mean that the count
    // had not restarted from 0.
    EXPECT_NEAR (engine->beatAccumulator, 512.0 * 120.0 / 60.0 / 48000.0, 1e-12);
    // Track 1's own output is read, so a remaining tail of track 0 cannot pass for it.
    EXPECT_GT (engine->trackOutputs[1].getMagnitude (0, 0, 512), 0.0f) << "track 1 plays";
}

TEST (BlockRender, SendBusRampsToTheSendLevel)
{
    const struct
    {
        float dB;
        float gain;
    } cases[] = { { -6.0f, 0.501187f }, { 0.0f, 1.0f }, { -59.99f, 0.0f }, { -70.0f, 0.0f } };
    // -6 dB is 10^(-6 / 20) = 0.501187. By the same formula -59.99 dB would still be about 0.001,
    // yet it has to count as fully off, just like -70.
    for (const auto& c : cases)
    {
        auto engine = makeEngine (0, 512);
        playLive (*engine, 0);
        engine->exchangeMirror (0, slot::busSend1Db, c.dB);
        juce::AudioBuffer<float> buffer (2, 512);
        for (int b = 0; b < 3; ++b)
            engine->renderEngineBlock (buffer, 512); // 20 ms is 960 samples
        const auto& send = engine->masterBus.sendBus;
        const auto& track = engine->trackOutputs[0];
        EXPECT_EQ (engine->masterBus.sendCarriesSignal, c.gain > 0.0f) << c.dB;
        // The steps of 51 run from sample 1 to 511, across the whole block. By then 1024 samples
        // have passed, so the 960-sample ramp is over and the gain is constant.
        for (int i = 1; i < 512; i += 51)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR (send.getSample (ch, i), c.gain * track.getSample (ch, i), 1e-6f) << c.dB;
    }
}

TEST (BlockRender, MonoOutputFeedsOnlyTheFirstSendChannel)
{
    // The last argument asks for a single output channel. The send bus still has two, and the
    // second must stay empty.
    auto engine = makeEngine (0, 512, 48000.0, 1);
    playSine (*engine, 0);
    engine->exchangeMirror (0, slot::busSend1Db, 0.0f);
    juce::AudioBuffer<float> buffer (1, 512);
    for (int b = 0; b < 3; ++b)
        engine->renderEngineBlock (buffer, 512);
    EXPECT_GT (engine->masterBus.sendBus.getMagnitude (0, 0, 512), 0.1f);
    EXPECT_EQ (engine->masterBus.sendBus.getMagnitude (1, 0, 512), 0.0f);
}

TEST (BlockRender, SamplePreviewFadesInPlaysAndStopsAtTheEnd)
{
    auto engine = makeEngine (0, 512);
    engine->masterBusInPath = false; // the track sum itself
    // 4800 frames last 100 ms, so the preview reaches the end of the sample within ten blocks.
    loadRamp (*engine, 0, 4800);
    engine->preview.playing = true;
    engine->preview.startRequest = 1;
    juce::AudioBuffer<float> buffer (2, 512);
    engine->renderEngineBlock (buffer, 512);
    // 20 ms fade-in from 0: sample i has gain (i + 1) / 960.
    for (int i : { 0, 100, 511 })
    {
        // At sample 511 the gain is 512 / 960 = 0.533, so the whole first block lies inside the
        // fade.
        const float g = (float) (i + 1) / 960.0f;
        EXPECT_NEAR (buffer.getSample (0, i), g * 0.5f * (float) i / 4800.0f, 1e-6f);
        EXPECT_NEAR (buffer.getSample (1, i), g * -0.25f * (float) i / 4800.0f, 1e-6f);
    }

    // At the last frame the value is held while it fades out over 20 ms.
    int blocks = 0;
    // The playing flag is tested first, so a normal stop adds nothing to the count. Running into
    // the limit leaves it at 41 and fails the check below.
    while (engine->preview.playing && blocks++ < 40)
        engine->renderEngineBlock (buffer, 512);
    EXPECT_FALSE (engine->preview.playing.load());
    EXPECT_LT (blocks, 40);
    // 4799 is the index of the last frame, where the position has to have arrived before the
    // preview ends.
    EXPECT_GE (engine->preview.position, 4799.0);
    engine->renderEngineBlock (buffer, 512);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 512), 0.0f);
}

TEST (BlockRender, MonoPreviewAddsHalfTheSumAndStopRequestFades)
{
    auto engine = makeEngine (0, 512, 48000.0, 1);
    engine->masterBusInPath = false; // the track sum itself
    loadRamp (*engine, 0, 48000);
    engine->preview.playing = true;
    engine->preview.startRequest = 1;
    juce::AudioBuffer<float> buffer (1, 512);
    for (int b = 0; b < 3; ++b)
        engine->renderEngineBlock (buffer, 512);
    // The position already points to the next frame, so the last sample in the buffer came from
    // one before it. After 1536 samples the fade-in is over, and frame 1535 gives 0.125 * 1535 /
    // 48000, about 0.004.
    const double at = engine->preview.position - 1.0;
    EXPECT_NEAR (buffer.getSample (0, 511), 0.5f * (0.5f - 0.25f) * (float) (at / 48000.0), 1e-6f);

    engine->preview.stopRequest = 1;
    // Three blocks are 1536 samples, longer than a fade of 20 ms.
    for (int b = 0; b < 3; ++b)
        engine->renderEngineBlock (buffer, 512);
    EXPECT_FALSE (engine->preview.playing.load());
}

TEST (BlockRender, PreviewWithoutASampleStops)
{
    auto engine = makeEngine (0, 512);
    engine->preview.playing = true;
    engine->preview.startRequest = 1;
    juce::AudioBuffer<float> buffer (2, 512);
    // With nothing loaded, the preview has to switch itself off within this one block and add no
    // sound.
    engine->renderEngineBlock (buffer, 512);
    EXPECT_FALSE (engine->preview.playing.load());
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST (BlockRender, SilentTracksIdleOnceTheirTailHasPassed)
{
    auto engine = makeEngine (0, 512);
    loadRamp (*engine, 0, 4800);
    juce::AudioBuffer<float> buffer (2, 512);
    // Play off with a sample: the tail (a quarter second) still renders.
    engine->renderEngineBlock (buffer, 512);
    EXPECT_TRUE (engine->trackRendered[0]);
    // The tail is 12000 samples, between 23 and 24 blocks, so 30 more are enough to get past it.
    for (int b = 0; b < 30; ++b)
        engine->renderEngineBlock (buffer, 512);
    EXPECT_FALSE (engine->trackRendered[0]);

    // Play on with a sample renders again.
    engine->exchangeMirror (0, slot::grainEnginePlaying, 1.0f);
    engine->renderEngineBlock (buffer, 512);
    EXPECT_TRUE (engine->trackRendered[0]);

    // A held delay keeps a silent track rendering.
    engine->exchangeMirror (1, slot::delayHold, 1.0f);
    // Track 1 has no sample and was not started, so the held delay is the one thing here that
    // keeps it from being skipped.
    EXPECT_FALSE (granular::canSkipTrack (engine->track (1)));
}

TEST (BlockRender, FollowCurvesAreDoubleBuffered)
{
    auto engine = makeEngine (0, 512);
    playSine (*engine, 0);
    juce::AudioBuffer<float> buffer (2, 512);
    engine->renderEngineBlock (buffer, 512);
    const auto& curves = engine->track (0).curves;
    EXPECT_EQ (curves.followLengths[0], 512);
    // Sample 400 lies beyond the 256 samples of the next block, which therefore cannot write a new
    // value there.
    const float live = curves.followCurves[0][400];
    EXPECT_NE (live, 0.0f);
    engine->renderEngineBlock (buffer, 256);
    // Index 0 holds the current block and index 1 the one before. The older curve keeps its own
    // length of 512 although the new block is shorter, so a follower can still read all of it.
    EXPECT_EQ (curves.followLengths[1], 512);
    EXPECT_EQ (curves.followLengths[0], 256);
    EXPECT_EQ (curves.followCurves[1][400], live);
}
