/*
 * Runs the grain job of a playing track and checks what it hands to the body effect: strum groups
 * with their level frames, and strike positions. Most tests use runJob(), which builds the
 * snapshot and renders the grains in chunks but runs no effects, so posted events and strikes can
 * be read from track.effects afterwards. One test renders whole engine blocks instead. Allocation
 * counters start after a first block, so that what is counted is steady running.
 */
#include "EngineTestSupport.h"

#include "engine/BlockRender.h"
#include "engine/GrainJob.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using granular::GranularEngine;
namespace core = granular::core;
using namespace enginetest;
namespace slot = granular::slot;

namespace
{
// Track 0 plays a sine into a body that is on with the given model.
std::unique_ptr<GranularEngine> bodyEngine (int model)
{
    auto engine = makeEngine (0, 512, 48000.0, 2);
    playSine (*engine, 0);
    engine->exchangeMirror (0, slot::ringsEnabled, 1.0f);
    engine->exchangeMirror (0, slot::ringsModel, (float) model);
    juce::AudioBuffer<float> buffer (2, 512);
    // Four blocks are rendered first, so the tests start from an engine that is already playing
    // with the body on.
    for (int b = 0; b < 4; ++b)
        engine->renderEngineBlock (buffer, 512);
    return engine;
}

// The snapshot is built once per block, before the first chunk, and picks up parameter changes
// made since the last call. The last chunk is shortened to fit: chunks of 200 would run as 200,
// 200 and 112.
void runJob (core::Track& track, juce::AudioBuffer<float>& out, int chunk)
{
    out.clear();
    granular::buildTrackSnapshot (track, 2, 512);
    for (int start = 0; start < 512; start += chunk)
        granular::runGrainJob (track, out, start, std::min (chunk, 512 - start));
}
} // namespace

TEST (BodyGrainJob, StrumDealsEveryGrainToAGroupAndSumsTheFramesWithoutAllocating)
{
    auto engine = bodyEngine (0);
    engine->exchangeMirror (0, slot::bodyVoices, 2.0f);
    engine->exchangeMirror (0, slot::bodyStrum, 1.0f); // one grain a group
    auto& track = engine->track (0);
    juce::AudioBuffer<float> out (2, 512);
    runJob (track, out, 128);
    vesmar::test::AllocationCounter allocations;
    // A lastGroup of -1 means no event has been seen, so the first event has no predecessor to be
    // compared with.
    int events = 0, frames = 0, lastGroup = -1;
    bool cyclic = true;
    for (int b = 0; b < 16; ++b)
    {
        runJob (track, out, 128);
        const auto& strum = track.effects.strum;
        EXPECT_EQ (strum.strumPeriod, 1);
        events += strum.strumEventCount;
        frames = std::max (frames, strum.groupLevelFrames);
        for (int k = 0; k < strum.strumEventCount; ++k)
        {
            // Groups are dealt out in frames of 16 samples, so an event can only fall on a
            // multiple of 16.
            EXPECT_EQ (strum.eventTime[k] % 16, 0);
            // lastGroup is carried over the block boundary too: a block ending on group 3 must be
            // followed by one starting on group 0.
            if (lastGroup >= 0 && strum.eventGroup[k] != (lastGroup + 1) % 4)
                cyclic = false;
            lastGroup = strum.eventGroup[k];
        }
        for (int v = 0; v < granular::TrackGrains::voices; ++v)
            for (const auto& g : track.grains.cloudPools[v])
                if (g.active)
                    EXPECT_LT ((int) g.strumGroup, 4);
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_GT (events, 4);
    EXPECT_TRUE (cyclic);
    // A block of 512 holds 32 frames of 16 samples; at least 31 must have been written in the
    // fullest block.
    EXPECT_GE (frames, 512 / 16 - 1);

    // Strum off (one body voice): no period, no events.
    engine->exchangeMirror (0, slot::bodyVoices, 0.0f);
    runJob (track, out, 128);
    EXPECT_EQ (track.effects.strum.strumPeriod, 0);
    EXPECT_EQ (track.effects.strum.strumEventCount, 0);
}

TEST (BodyGrainJob, StrikeModelPostsTheStruckGrainsInOrderWithoutAllocating)
{
    auto engine = bodyEngine (4);
    engine->exchangeMirror (0, slot::strikeChance, 1.0f);
    auto& track = engine->track (0);
    juce::AudioBuffer<float> out (2, 512);
    runJob (track, out, 128);
    vesmar::test::AllocationCounter allocations;
    int posted = 0;
    for (int b = 0; b < 16; ++b)
    {
        runJob (track, out, 128);
        const auto& e = track.effects;
        // Stops the test before the loops below could read past the end of the position array.
        ASSERT_LE (e.strikeCount, granular::fx::TrackEffects::maxStrikes);
        // Equal neighbours still count as sorted, so two grains may strike at the same sample.
        EXPECT_TRUE (std::is_sorted (e.strikePositions, e.strikePositions + e.strikeCount));
        for (int k = 0; k < e.strikeCount; ++k)
            EXPECT_GE (e.strikePositions[k], 0);
        posted += e.strikeCount;
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_GT (posted, 0);

    // Chance 0: nothing new is posted; the strikes still pending past the
    // block ends run out within the grains' length.
    engine->exchangeMirror (0, slot::strikeChance, 0.0f);
    for (int b = 0; b < 12; ++b)
        runJob (track, out, 128);
    EXPECT_EQ (track.effects.strikeCount, 0);
}

TEST (BodyGrainJob, WholeBlocksWithTheStrummedChordFollowingBodyAllocateNothing)
{
    for (int model : { 0, 2, 5 })
    {
        auto engine = bodyEngine (model);
        engine->exchangeMirror (0, slot::bodyVoices, 2.0f);
        engine->exchangeMirror (0, slot::bodyStrum, 2.0f);
        engine->exchangeMirror (0, slot::bodyFollow, 2.0f);
        engine->exchangeMirror (0, slot::ringsMix, 1.0f);
        engine->exchangeMirror (0, slot::pitchScaleType, 1.0f);
        engine->exchangeMirror (0, slot::pitchScaleRoot, 2.0f);
        engine->exchangeMirror (0, slot::chordNumber, 5.0f);
        juce::AudioBuffer<float> buffer (2, 512);
        // One block outside the count lets the changed parameters take effect before allocations
        // are measured.
        engine->renderEngineBlock (buffer, 512);
        vesmar::test::AllocationCounter allocations;
        float peak = 0.0f;
        for (int b = 0; b < 24; ++b)
        {
            engine->renderEngineBlock (buffer, 512);
            peak = std::max (peak, buffer.getMagnitude (0, 512));
        }
        EXPECT_EQ (allocations.count(), 0u) << model;
        EXPECT_TRUE (std::isfinite (peak)) << model;
        EXPECT_GT (peak, 0.0f) << model;
        // Strum choice 2 means two grains a group, whichever of these body models is used.
        EXPECT_EQ (engine->track (0).effects.strum.strumPeriod, 2) << model;
    }
}

TEST (BodyGrainJob, StrikesBeyondTheBlockEndCarryOverToTheNextBlock)
{
    auto engine = bodyEngine (4);
    // With a chance of 0 no new strikes are posted, so those found later can only be the ones
    // placed by hand.
    engine->exchangeMirror (0, slot::strikeChance, 0.0f);
    auto& track = engine->track (0);
    auto& e = track.effects;
    juce::AudioBuffer<float> out (2, 512);
    runJob (track, out, 128);
    // What the strike stage left of the last block: two grain middles past its end.
    e.chainBlockLength = 512;
    e.strikePositions[0] = 600;
    e.strikePositions[1] = 1000;
    e.strikeCount = 2;
    runJob (track, out, 128);
    ASSERT_EQ (e.strikeCount, 2);
    EXPECT_EQ (e.strikePositions[0], 88);
    EXPECT_EQ (e.strikePositions[1], 488);
    // Unconsumed strikes inside a block (the stage was off) are not carried.
    runJob (track, out, 128);
    EXPECT_EQ (e.strikeCount, 0);
}
