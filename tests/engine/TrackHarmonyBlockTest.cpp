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

    harmony::beginHarmonyBlock (track, 256);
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

TEST (TrackHarmonyBlock, OtherTracksReadTheBlockStartChordUntilTheTrackRendered)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (48000.0, 256, 2);
    auto& leader = engine->track (0);
    auto& reader = engine->track (1);
    engine->exchangeMirror (0, slot::walkLength, 1.0f);
    harmony::beginHarmonyBlock (leader, 256);
    harmony::refreshHarmonyFeed (leader.harmony.walk, true);
    const auto home = leader.harmony.walk.feed.currentChord;

    // The leader moves to the next bar at sample 100 of the block.
    leader.harmony.beatsPerSample = 0.04;
    leader.harmony.blockStartBeat = 0.0;
    vesmar::test::AllocationCounter allocations;
    for (int s = 0; s < 150; ++s) // the next bar would start at 200
        harmony::advanceHarmony (leader, s, false, -1, true);
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (leader.harmony.walk.feed.firstChangeOffset, 100);

    auto early = harmony::chordAtSample (reader.harmony, leader.harmony, leader.index, 150);
    EXPECT_TRUE (harmony::sameChordNotes (*early.chord, home)) << "not rendered yet: the block-start feed";
    reader.harmony.renderedThisBlock[0] = true;
    const auto before = harmony::chordAtSample (reader.harmony, leader.harmony, leader.index, 99);
    const auto after = harmony::chordAtSample (reader.harmony, leader.harmony, leader.index, 100);
    EXPECT_TRUE (harmony::sameChordNotes (*before.chord, home));
    EXPECT_FALSE (harmony::sameChordNotes (*after.chord, home));
    EXPECT_EQ (after.stamp, before.stamp + 1);
    EXPECT_EQ (&harmony::harmonyStateFor (leader.harmony, leader.harmony, leader.index), &leader.harmony.walk.feed);
}

TEST (TrackHarmonyBlock, MelodyPitchSnapsToTheSourceTracksChord)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (48000.0, 256, 2);
    auto& leader = engine->track (0);
    auto& follower = engine->track (3);
    engine->exchangeMirror (0, slot::walkLength, 1.0f);
    engine->exchangeMirror (0, slot::pitchScaleType, 1.0f);
    harmony::beginHarmonyBlock (leader, 256);
    harmony::refreshHarmonyFeed (leader.harmony.walk, true);
    follower.harmony.harmonySourceTrack = 0;
    follower.harmony.renderedThisBlock[0] = true;

    const harmony::MelodySource source { harmony::toInt (harmony::ScaleType::major), 0.0f, 0.0f, 0 };
    harmony::updateMelody (follower.harmony.melody, 3, 48000.0, source, true, 16, 1, 0.0f, 0, 0, 0.75f, 0.0f, 0.0f,
                           256);
    const auto chordClasses = harmony::chordPitchClasses (leader.harmony.walk.feed.currentChord);
    ASSERT_GT (chordClasses.count, 0);
    for (int step = 0; step < 16; ++step)
    {
        float pitch = 0.0f;
        ASSERT_TRUE (harmony::melodyPitchAt (follower, step, true, 0, pitch));
        const int pc = harmony::pitchClass (pitch);
        EXPECT_NE (std::find (chordClasses.members, chordClasses.members + chordClasses.count, pc),
                   chordClasses.members + chordClasses.count)
            << step << " " << pitch;
    }
}
