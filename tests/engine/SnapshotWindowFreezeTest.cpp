#include "EngineTestSupport.h"

#include "engine/BlockRender.h"
#include "engine/DisplayFeeds.h"
#include "engine/Track.h"

#include <gtest/gtest.h>

using namespace enginetest;
namespace slot = granular::slot;

TEST (SnapshotWindow, CarriesTheWindowFreezeStyle)
{
    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    granular::buildTrackSnapshot (track, 2, 256);
    EXPECT_FALSE (track.snapshots[0]->window.freezeEvents);
    engine->exchangeMirror (0, slot::windowFreezeStyle, 1.0f);
    granular::buildTrackSnapshot (track, 2, 256);
    EXPECT_TRUE (track.snapshots[0]->window.freezeEvents);
    engine->exchangeMirror (0, slot::windowFreezeStyle, 0.0f);
    granular::buildTrackSnapshot (track, 2, 256);
    EXPECT_FALSE (track.snapshots[0]->window.freezeEvents);
}

// While the track freezes with a snap-shaped freeze window, the window view
// shows the snap skew as the freeze marker for the 64 blocks after a freeze
// grain played on the main window, then -1 again.
TEST (SnapshotWindow, TheFreezeMarkerIsHeldForSixtyFourBlocks)
{
    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    engine->exchangeMirror (0, slot::freeze, 1.0f);
    engine->exchangeMirror (0, slot::freezeSnap, 1.0f);
    granular::buildTrackSnapshot (track, 2, 256);
    ASSERT_TRUE (track.snapshots[0]->transport.freezeEngaged);
    ASSERT_NE (track.snapshots[0]->window.freezeTable, track.snapshots[0]->window.table);
    EXPECT_EQ (granular::readWindowView (*engine, 0).alternateSkew, -1.0f) << "no freeze grain yet";

    auto& countdown = track.snapshotState.freeze.windowMarkerCountdown;
    countdown = 64; // as the freeze scheduler sets it
    const float skew = 0.5f - 0.48f * 1.0f;
    for (int b = 0; b < 64; ++b)
    {
        granular::buildTrackSnapshot (track, 2, 256);
        ASSERT_NEAR (granular::readWindowView (*engine, 0).alternateSkew, skew, 1e-6f) << b;
    }
    EXPECT_EQ (countdown, 0);
    granular::buildTrackSnapshot (track, 2, 256);
    EXPECT_EQ (granular::readWindowView (*engine, 0).alternateSkew, -1.0f);

    // without the freeze the marker is never shown, and the hold still runs down
    engine->exchangeMirror (0, slot::freeze, 0.0f);
    countdown = 64;
    granular::buildTrackSnapshot (track, 2, 256);
    EXPECT_EQ (granular::readWindowView (*engine, 0).alternateSkew, -1.0f);
    EXPECT_EQ (countdown, 63);
}
