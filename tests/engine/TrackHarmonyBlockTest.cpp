/*
 * Checks how the chord walk of one track reaches the others within a block. The tests write
 * parameters into the engine's mirror, then either call beginHarmonyBlock directly or render whole
 * blocks, and read the walk, feed and melody state left on the tracks. The render order matters: a
 * track that comes after the leader sees chord changes inside the block, while one before it sees
 * the chord from the block start.
 */
#include "EngineTestSupport.h"
#include "engine/GranularEngine.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "engine/TrackHarmonyBlock.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace granular;
namespace slot = granular::slot;

TEST (TrackHarmonyBlock, SkippedTrackRunsTheWalkFromItsMirror)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (48000.0, 256, 2);
    auto& track = engine->track (2);
    engine->exchangeMirror (2, slot::walkLength, 2.0f);
    engine->exchangeMirror (2, slot::walkSeqLength, 2.0f);
    engine->exchangeMirror (2, slot::pitchScaleType, 1.0f);

    // No block is rendered here, so whatever the walk shows was taken from the mirror by this call
    // alone.
    harmony::beginHarmonyBlock (track, 256);
    // A reference, so the checks after the second call see the walk's new state.
    const auto& walk = track.harmony.walk;
    EXPECT_TRUE (walk.active);
    EXPECT_EQ (walk.barsPerChord, 2);
    EXPECT_EQ (walk.settings.chordLength, 8);
    EXPECT_TRUE (walk.plan.degreeForm) << "a scale gives a degree-form walk";
    EXPECT_TRUE (walk.feed.chordAvailable);

    engine->exchangeMirror (2, slot::walkLength, 0.0f);
    harmony::beginHarmonyBlock (track, 256);
    EXPECT_FALSE (walk.active);
    EXPECT_FALSE (walk.uiValid.load());
    EXPECT_EQ (walk.curSlotOut.load(), -1);
    EXPECT_TRUE (walk.plan.valid) << "the walk survives switching off";
}

// Renders up to 100 samples before the second bar line at 300 BPM (38400
// samples a bar), so that the next block meets it at its sample 100.
void renderToJustBeforeTheBar (GranularEngine& engine, juce::AudioBuffer<float>& buffer)
{
    // At 48 kHz a bar of 300 BPM lasts 0.8 s, or 38400 samples. From clock 0 the loop renders 74
    // blocks (37888 samples), since a 75th would pass 38300, and the last call renders the
    // remaining 412.
    const double target = 38400.0 - 100.0;
    while (engine.engineClock + 512 <= target)
        engine.renderEngineBlock (buffer, 512);
    if (engine.engineClock < target)
        engine.renderEngineBlock (buffer, (int) (target - engine.engineClock));
}

TEST (TrackHarmonyBlock, OtherTracksReadTheBlockStartChordUntilTheTrackRendered)
{
    auto engine = enginetest::makeEngine (0, 512);
    // Track 2 walks; track 1 renders before it, track 3 follows its chord
    // and so renders after it.
    for (int t = 1; t < 4; ++t)
    {
        enginetest::playSine (*engine, t);
        engine->exchangeMirror (t, slot::tempo, 300.0f);
    }
    engine->exchangeMirror (2, slot::walkLength, 1.0f);
    engine->exchangeMirror (3, slot::walkFollow, 2.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    renderToJustBeforeTheBar (*engine, buffer);
    auto& leader = engine->track (2);
    // A copy taken before the bar line. A reference would change with the step and make the
    // comparisons below meaningless.
    const auto home = leader.harmony.walk.feed.currentChord;
    ASSERT_EQ (leader.harmony.walk.curSlotOut.load(), 0);

    vesmar::test::AllocationCounter allocations;
    // The block covers samples 38300 to 38555, so the bar line at 38400 falls on its offset 100.
    engine->renderEngineBlock (buffer, 256);
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (leader.harmony.walk.feed.firstChangeOffset, 100) << "the walk steps at the bar line";

    const auto& before = engine->track (1).harmony;
    const auto& after = engine->track (3).harmony;
    ASSERT_FALSE (before.renderedThisBlock[2]);
    ASSERT_TRUE (after.renderedThisBlock[2]);
    // Sample 150 lies after the change at 100, yet track 1 gets the old chord because its
    // renderedThisBlock flag for track 2 is not set.
    const auto early = harmony::chordAtSample (before, leader.harmony, leader.index, 150);
    EXPECT_TRUE (harmony::sameChordNotes (*early.chord, home)) << "not rendered yet: the block-start feed";
    // Samples 99 and 100 straddle the change: the stamp goes up by one exactly where the notes
    // change.
    const auto oldChord = harmony::chordAtSample (after, leader.harmony, leader.index, 99);
    const auto newChord = harmony::chordAtSample (after, leader.harmony, leader.index, 100);
    EXPECT_TRUE (harmony::sameChordNotes (*oldChord.chord, home));
    EXPECT_FALSE (harmony::sameChordNotes (*newChord.chord, home));
    EXPECT_EQ (newChord.stamp, oldChord.stamp + 1);
    EXPECT_EQ (&harmony::harmonyStateFor (leader.harmony, leader.harmony, leader.index), &leader.harmony.walk.feed);
}

TEST (TrackHarmonyBlock, MelodyPitchSnapsToTheSourceTracksChord)
{
    auto engine = enginetest::makeEngine (0, 512);
    enginetest::playSine (*engine, 0);
    enginetest::playSine (*engine, 3);
    engine->exchangeMirror (0, slot::walkLength, 1.0f);
    engine->exchangeMirror (0, slot::pitchScaleType, 1.0f); // the follower's melody walks the leader's scale
    // The same follow value goes with leader 2 in the test above and leader 0 here, so it is not a
    // track index.
    engine->exchangeMirror (3, slot::walkFollow, 2.0f);
    engine->exchangeMirror (3, slot::melodyOn, 1.0f);
    // With no rests the loop below can demand a pitch at all 16 steps.
    engine->exchangeMirror (3, slot::melodyRest, 0.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    engine->renderEngineBlock (buffer, 512);
    engine->renderEngineBlock (buffer, 512);
    auto& leader = engine->track (0);
    auto& follower = engine->track (3);
    ASSERT_EQ (follower.harmony.harmonySourceTrack, 0);
    ASSERT_TRUE (follower.harmony.renderedThisBlock[0]);
    ASSERT_TRUE (follower.harmony.melody.on);

    const auto chordClasses = harmony::chordPitchClasses (leader.harmony.walk.feed.currentChord);
    // An empty chord would make every search below fail, so it stops the test here with a clearer
    // cause.
    ASSERT_GT (chordClasses.count, 0);
    for (int step = 0; step < 16; ++step)
    {
        float pitch = 0.0f;
        ASSERT_TRUE (harmony::melodyPitchAt (follower, step, true, 0, pitch));
        const int pc = harmony::pitchClass (pitch);
        // std::find returns the end pointer when the pitch class is not among the chord's members.
        EXPECT_NE (std::find (chordClasses.members, chordClasses.members + chordClasses.count, pc),
                   chordClasses.members + chordClasses.count)
            << step << " " << pitch;
    }
}
