/*
 * Builds a track's snapshot with the window freeze style at its default, at 1 and at 0 again, and
 * checks that window.freezeEvents follows each change, so the flag does not stick once it has been
 * set.
 */
#include "EngineTestSupport.h"

#include "engine/BlockRender.h"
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
