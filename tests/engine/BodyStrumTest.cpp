/*
 * Checks how new grains are dealt to the four strum groups, which events this posts, and how the
 * grains' levels are summed per group and 16-sample frame. StrumPools builds grain pools by hand;
 * a test adds grains and then calls assign() with a block position, and the results collect in
 * StrumState. beginBlock() sets the period and clears events and frames, while the group counter
 * runs on until reset().
 */
#include "engine/BodyStrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using granular::TrackGrains;
namespace fx = granular::fx;

namespace
{
// Pools whose grains have a flat window, so a grain's window gain is its
// amplitude.
struct StrumPools
{
    std::unique_ptr<TrackGrains> grains = std::make_unique<TrackGrains>();
    fx::StrumState strum;
    // Grains keep a raw pointer to this table, so it has to live as long as the pools. It is
    // longer than the 1000-sample grains.
    std::vector<float> flat = std::vector<float> (1100, 1.0f);

    StrumPools()
    {
        // prepare() comes first because it sizes the frame storage for the block length;
        // beginBlock() then starts a block with one grain per group.
        strum.prepare (512);
        strum.beginBlock (1);
        for (int p = 0; p < TrackGrains::poolCount; ++p)
        {
            // A mark of -1 stands for an empty pool, so that the first add() puts its grain at
            // index 0. The active lists are off because add() does not maintain them.
            grains->highWater[p] = -1;
            grains->useActiveList[p] = false;
        }
        grains->highestNoteSlot = 0;
    }

    // Starts a grain in pool p (0..3 primary, 4..7 secondary) of weight w.
    granular::core::Grain& add (int p, float w, float pitchRatio = 1.0f)
    {
        const int k = ++grains->highWater[p];
        auto& g = grains->pool (p)[k];
        // Clearing the whole grain also removes any earlier group label, so the next assign()
        // treats it as new.
        g = granular::core::Grain {};
        g.active = true;
        g.windowTable = flat.data();
        g.length = 1000;
        g.phaseStep = 0.001f;
        g.amplitude = w;
        g.pitchRatio = pitchRatio;
        // Gives grains in one pool distinct offsets (0, 0.5, 1, ...), so a test can tell whose
        // value an event carries.
        g.pitchOffsetSemitones = 0.5f * (float) k;
        g.hasPitchInfo = true;
        return g;
    }
    granular::core::Grain& at (int p, int k) { return grains->pool (p)[k]; }
    // The weight h scales the levels of the secondary pools; notes says whether events also carry
    // the grain's pitch.
    void assign (int position, float h = 1.0f, bool notes = false)
    {
        fx::assignStrumGroups (*grains, strum, notes, position, h);
    }
};
} // namespace

// Strum choices 1 to 4 give periods 1, 2, 4 and 8, doubling with each step, and larger choices
// stay at 8. The period is 0, meaning no strum, for a choice of 0 or below, a voices setting of 0,
// a body that is off, and models 3 and 4.
TEST (BodyStrum, PeriodFromTheStrumChoiceTheVoicesAndTheModel)
{
    struct Case
    {
        bool on;
        int model, voices, strum, period;
    };
    const Case cases[] = {
        { true, 0, 1, 1, 1 }, { true, 2, 2, 2, 2 }, { true, 1, 1, 3, 4 },  { true, 5, 2, 4, 8 },
        { true, 0, 1, 9, 8 }, { true, 0, 1, 0, 0 }, { true, 0, 0, 2, 0 },  { false, 0, 1, 2, 0 },
        { true, 3, 1, 2, 0 }, { true, 4, 2, 2, 0 }, { true, 0, 1, -3, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fx::strumPeriodFor (c.on, c.model, c.voices, c.strum), c.period)
            << c.on << " " << c.model << " " << c.voices << " " << c.strum;
}

TEST (BodyStrum, GroupsAndEventsOnATableOfCases)
{
    struct Case
    {
        const char* name;
        int period;
        std::vector<int> grainsAt; // block position of each new grain (one assignment per distinct position)
        std::vector<int> groups; // expected group of each grain
        std::vector<int> eventTimes;
    };
    const std::vector<Case> cases = {
        { "one grain: four new grains in a frame", 1, { 0, 0, 0, 0 }, { 0, 1, 2, 3 }, { 0, 0, 0, 0 } },
        { "one grain wraps after four", 1, { 0, 0, 0, 0, 0 }, { 0, 1, 2, 3, 0 }, { 0, 0, 0, 0, 0 } },
        { "two grains a group", 2, { 0, 0, 0, 0, 0 }, { 0, 0, 1, 1, 2 }, { 0, 0, 0 } },
        { "the count goes on across frames", 4, { 0, 0, 0, 16, 16, 32 }, { 0, 0, 0, 0, 1, 1 }, { 0, 16 } },
        { "eight grains a group",
          8,
          { 0, 16, 32, 48, 64, 80, 96, 112, 128 },
          { 0, 0, 0, 0, 0, 0, 0, 0, 1 },
          { 0, 128 } },
    };
    for (const auto& c : cases)
    {
        StrumPools f;
        // Starts the block again with the period of the case, replacing the period of 1 set by the
        // fixture.
        f.strum.beginBlock (c.period);
        size_t next = 0;
        while (next < c.grainsAt.size())
        {
            const int p = c.grainsAt[next];
            // Grains sharing a position are added together before a single assign(), so they count
            // as starting in the same frame.
            while (next < c.grainsAt.size() && c.grainsAt[next] == p)
            {
                f.add (0, 1.0f);
                ++next;
            }
            f.assign (p);
        }
        for (size_t k = 0; k < c.groups.size(); ++k)
            EXPECT_EQ ((int) f.at (0, (int) k).strumGroup, c.groups[k]) << c.name << " grain " << k;
        ASSERT_EQ (f.strum.strumEventCount, (int) c.eventTimes.size()) << c.name;
        for (size_t k = 0; k < c.eventTimes.size(); ++k)
            EXPECT_EQ (f.strum.eventTime[k], c.eventTimes[k]) << c.name << " event " << k;
        for (int k = 0; k < f.strum.strumEventCount; ++k)
            EXPECT_EQ (f.strum.eventGroup[k], k % 4) << c.name; // groups 0, 1, 2, 3, 0, ... from group 3
    }
}

TEST (BodyStrum, EventsCarryTheGrainsTuningAndPitch)
{
    StrumPools f;
    auto& a = f.add (0, 1.0f, 2.0f);
    a.pitchSemitones = 3.5f;
    a.noteSemitones = -2.0f;
    a.chordNote = true;
    auto& b = f.add (0, 1.0f, 1.0f);
    b.glide = true;
    b.stepStart = 1.0;
    b.stepEnd = 1.5;
    b.hasPitchInfo = false;
    // Each grain opens a group at period 1, so event 0 describes a and event 1 describes b.
    f.assign (0, 1.0f, true);
    ASSERT_EQ (f.strum.strumEventCount, 2);
    EXPECT_FLOAT_EQ (f.strum.eventFirst[0], 0.0f);
    EXPECT_FLOAT_EQ (f.strum.eventFirst[1], 0.5f);
    EXPECT_FLOAT_EQ (f.strum.eventSecond[0], 3.5f);
    EXPECT_TRUE (f.strum.eventSecondFlag[0]);
    EXPECT_FALSE (f.strum.eventSecondFlag[1]);
    EXPECT_FLOAT_EQ (f.strum.eventReference[0], -2.0f);
    EXPECT_TRUE (f.strum.eventReferenceFlag[0]);
    EXPECT_FALSE (f.strum.eventReferenceFlag[1]);
    // A pitch ratio of 2 is 12 semitones. The gliding grain is expected at the pitch where its
    // glide ends, 12 * log2(1.5), or about 7.02.
    EXPECT_NEAR (f.strum.eventPitch[0], 12.0f, 1e-5f);
    EXPECT_NEAR (f.strum.eventPitch[1], 12.0f * std::log2 (1.5f), 1e-5f);

    // Without the body following the grains' notes the pitch stays 0.
    StrumPools g;
    g.add (0, 1.0f, 2.0f);
    g.assign (0);
    EXPECT_FLOAT_EQ (g.strum.eventPitch[0], 0.0f);
}

TEST (BodyStrum, FrameSumsWeighTheSecondaryPoolAndSkipLabelledGrains)
{
    StrumPools f;
    // Two note voices are in use, so the pools of voice 1 take part as well. The groups below show
    // the order: voice 0 primary, voice 0 secondary, then voice 1.
    f.grains->highestNoteSlot = 1;
    f.strum.beginBlock (1);
    f.add (0, 0.5f); // primary, voice 0 -> group 0
    f.add (4, 0.25f); // secondary, voice 0 -> group 1
    f.add (1, 1.0f); // primary, voice 1 -> group 2
    f.assign (32, 0.5f);
    EXPECT_EQ ((int) f.at (0, 0).strumGroup, 0);
    EXPECT_EQ ((int) f.at (4, 0).strumGroup, 1);
    EXPECT_EQ ((int) f.at (1, 0).strumGroup, 2);
    EXPECT_EQ (f.strum.groupLevelFrames, 3);
    // Levels are stored as four floats per frame, one for each group. Position 32 is frame 32 / 16
    // = 2, so its row starts at index 8, and the frame count is 3 because frames 0 and 1 are
    // included.
    const float* frame = f.strum.groupLevels.data() + 2 * 4;
    EXPECT_FLOAT_EQ (frame[0], 0.5f);
    // The secondary grain counts with the weight passed to assign(): 0.25 * 0.5 = 0.125.
    EXPECT_FLOAT_EQ (frame[1], 0.125f);
    EXPECT_FLOAT_EQ (frame[2], 1.0f);
    EXPECT_FLOAT_EQ (frame[3], 0.0f);

    // The next frame: no new grain, no event, the groups stay; an ended grain
    // drops out of the sums.
    f.at (1, 0).active = false;
    f.assign (48, 0.5f);
    EXPECT_EQ (f.strum.strumEventCount, 3);
    frame = f.strum.groupLevels.data() + 3 * 4;
    EXPECT_FLOAT_EQ (frame[0], 0.5f);
    EXPECT_FLOAT_EQ (frame[2], 0.0f);
    EXPECT_EQ (f.strum.groupLevelFrames, 4);
}

TEST (BodyStrum, EventsBeyondSixtyFourAndFramesBeyondTheVectorAreDropped)
{
    StrumPools f;
    for (int k = 0; k < 70; ++k)
        f.add (0, 1.0f);
    f.assign (0);
    EXPECT_EQ (f.strum.strumEventCount, 64);
    EXPECT_EQ ((int) f.at (0, 69).strumGroup, 69 % 4); // the group still advances
    const int frames = f.strum.frameCapacity();
    // A 512-sample block has 32 frames, and the storage keeps two more.
    EXPECT_EQ (frames, 512 / 16 + 2);
    // Position 16 * 34 = 544 would be frame 34, one past the last index 33. It is dropped, so the
    // count still shows frame 0 alone.
    f.assign (16 * frames);
    EXPECT_EQ (f.strum.groupLevelFrames, 1);
    // The block start clears events and frames and keeps the group.
    f.strum.beginBlock (2);
    EXPECT_EQ (f.strum.strumEventCount, 0);
    EXPECT_EQ (f.strum.groupLevelFrames, 0);
    EXPECT_EQ ((int) f.strum.strumGroup, 69 % 4);
    f.strum.reset();
    EXPECT_EQ ((int) f.strum.strumGroup, 3);
    // After a reset the count is so high that the current group is full at any period. The next
    // grain therefore moves on from group 3 and opens group 0.
    EXPECT_EQ (f.strum.strumCount, 1 << 30);
}
