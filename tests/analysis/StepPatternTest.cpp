/*
 * Builds step patterns from slices and from a row-based sequence, then checks step counts, marker
 * numbers, step lengths and the per-step grid against hand-worked figures. One pattern object is
 * often passed to several build calls in a row, so those tests also depend on each call replacing
 * what the last one left. Step times are in samples, derived from tempo, sample rate and a length
 * factor. The later tests cover small rhythm helpers: rounding, style ranges, clamped counter
 * lookup, settings comparison and event lookup across blocks.
 */
#include "analysis/StepPattern.h"
#include "core/TrackPattern.h"
#include "engine/GranularEngine.h"

#include <gtest/gtest.h>

#include <memory>

using granular::GranularEngine;
namespace core = granular::core;
using granular::TrackPattern;
using StepPattern = core::StepPattern;

namespace
{
// Turns a cycle length into its position in the table, the form that rowMode stores: 12 gives 1
// and 20 gives 5. A length missing from the table gives 0, the same as 16, so a new test case must
// use a listed length or it will run as 16.
int cycleChoice (int cycle)
{
    const int table[7] = { 16, 12, 14, 15, 18, 20, 24 };
    for (int i = 0; i < 7; ++i)
        if (table[i] == cycle)
            return i;
    return 0;
}
} // namespace

TEST (StepPattern, SliceStepsRepeatTheSlicesAndNeedTwoSteps)
{
    auto pattern = std::make_unique<StepPattern>();
    // One slice still has to yield two steps, both pointing at slice 0. At 120 BPM a beat is 24000
    // samples at 48 kHz, and a quarter of that is the expected 6000.
    granular::buildSliceSteps (120.0, 48000.0, 1.0, 1, *pattern);
    ASSERT_EQ (pattern->stepCount, 2);
    EXPECT_EQ (pattern->markerRef[0], 0);
    EXPECT_EQ (pattern->markerRef[1], 0);
    EXPECT_DOUBLE_EQ (pattern->stepLength, 6000.0); // a sixteenth at 120 BPM
    EXPECT_DOUBLE_EQ (pattern->startTime[1], 6000.0);
    EXPECT_TRUE (pattern->fromUserSlices);
    EXPECT_EQ (pattern->level, 1.0f);

    // The factor 2.0 doubles the step to 12000 samples, and 16 slices already meet the two-step
    // minimum, so each is used once.
    granular::buildSliceSteps (120.0, 48000.0, 2.0, 16, *pattern);
    ASSERT_EQ (pattern->stepCount, 16);
    EXPECT_EQ (pattern->markerRef[15], 15);
    EXPECT_DOUBLE_EQ (pattern->totalLength, 16 * 12000.0);

    // A zero tempo, sample rate or slice count must each give an empty pattern. The pattern still
    // holds 16 steps when the loop starts, so the first case also shows that a refused build wipes
    // old contents: markerRef[0] goes from 0 back to -1.
    for (auto [bpm, rate, slices] : { std::tuple { 0.0, 48000.0, 4 }, { 120.0, 0.0, 4 }, { 120.0, 48000.0, 0 } })
    {
        granular::buildSliceSteps (bpm, rate, 1.0, slices, *pattern);
        EXPECT_EQ (pattern->stepCount, 0);
        EXPECT_EQ (pattern->markerRef[0], -1);
    }
}

TEST (StepPattern, SequenceStepCountIsTheCappedLcmOfPlayingRows)
{
    struct Case
    {
        std::vector<int> cycles;
        int expected;
    };
    // The bar of 16 takes part in the multiple even if no listed row has that length, so 12 alone
    // gives 48. 14, 15 and 16 meet at 1680. Adding 18 would raise that to 5040, but the expected
    // count stays at 1680, which is the cap.
    const Case cases[] = {
        { { 12, 16 }, 48 }, { { 14, 15, 16 }, 1680 }, { { 14, 15, 16, 18 }, 1680 }, { { 12 }, 48 }, { { 16 }, 16 },
    };
    for (const auto& c : cases)
    {
        auto seq = std::make_unique<TrackPattern>();
        for (size_t r = 0; r < c.cycles.size(); ++r)
        {
            seq->rowMode[r] = static_cast<uint8_t> (cycleChoice (c.cycles[r]));
            // One hit in the first cell gives the row something to play.
            seq->hitLength[r][0] = 1;
        }
        auto pattern = std::make_unique<StepPattern>();
        granular::buildSequenceSteps (*seq, 120.0, 48000.0, 1.0, 16, *pattern);
        EXPECT_EQ (pattern->stepCount, c.expected) << c.cycles.size();
        EXPECT_EQ (pattern->barSteps, 16);
    }
}

TEST (StepPattern, SequenceRowsMuteSoloRestAndValues)
{
    auto seq = std::make_unique<TrackPattern>();
    auto pattern = std::make_unique<StepPattern>();
    // row 0: cycle 20, all 16 cells on (values 1, 2..8, 9 -> 8); row 1 muted with cycle 12
    seq->rowMode[0] = static_cast<uint8_t> (cycleChoice (20));
    for (int s = 0; s < 16; ++s)
        seq->hitLength[0][s] = static_cast<uint8_t> (s == 0 ? 1 : std::min (s + 1, 9));
    seq->rowMode[1] = static_cast<uint8_t> (cycleChoice (12));
    seq->hitLength[1][3] = 2;
    seq->rowMute[1] = true;
    // A pan lock on cell 2 sets it apart from its neighbour, cell 3, which has a hit but no lock.
    // The cellIndex checks below rely on this difference.
    seq->panLock[0][2] = 10;

    granular::buildSequenceSteps (*seq, 120.0, 48000.0, 1.0, 16, *pattern);
    ASSERT_EQ (pattern->stepCount, 80); // lcm(20, 16); the muted row's 12 adds nothing
    // A hit length of 1 is stored as value 0, while 2 stays 2. Step 9 was filled with min(10, 9) =
    // 9 and comes out as 8.
    EXPECT_EQ (pattern->stepValue[0], 0);
    EXPECT_EQ (pattern->stepValue[1], 2);
    EXPECT_EQ (pattern->stepValue[9], 8);
    // The locked cell reports its own number, and the cell without a lock reports -1.
    EXPECT_EQ (pattern->cellIndex[2], 2);
    EXPECT_EQ (pattern->cellIndex[3], -1);
    for (int p = 16; p < 20; ++p) // the row rests for its four extra steps
        EXPECT_EQ (pattern->markerRef[p], -1) << p;
    // Step 20 is where the 20-step cycle starts over, so cell 0 plays again.
    EXPECT_EQ (pattern->markerRef[20], 0);
    // The grid holds the events beyond the first on a step. Row 1 has a hit on step 3, so an entry
    // here would mean that the muted row had slipped in.
    EXPECT_EQ (pattern->grid->event[0][3], -1);

    // a soloed other row silences row 0
    seq->rowMute[1] = false;
    // The mute is lifted first, so that solo alone decides the result. Row 1 then plays by itself
    // with cycle 12, and lcm(12, 16) is 48.
    seq->rowSolo[1] = true;
    granular::buildSequenceSteps (*seq, 120.0, 48000.0, 1.0, 16, *pattern);
    ASSERT_EQ (pattern->stepCount, 48);
    EXPECT_EQ (pattern->markerRef[3], 1);
    EXPECT_EQ (pattern->markerRef[0], -1);

    // rowCount limits the rows read
    granular::buildSequenceSteps (*seq, 120.0, 48000.0, 1.0, 1, *pattern);
    // With a row count of 1, the solo on row 1 is not seen. Row 0 plays again and its 20-step
    // cycle brings back 80 steps.
    EXPECT_EQ (pattern->stepCount, 80);
}

TEST (StepPattern, SixteenRowsOnOneStepFillTheStepAndTheGrid)
{
    auto seq = std::make_unique<TrackPattern>();
    // Every row hits step 4. Row 0 goes into markerRef and rows 1 to 15 go into grid lanes 0 to
    // 14, hence row + 1 in the checks.
    for (int r = 0; r < 16; ++r)
        seq->hitLength[r][4] = 3;
    auto pattern = std::make_unique<StepPattern>();
    granular::buildSequenceSteps (*seq, 100.0, 44100.0, 0.5, 16, *pattern);
    ASSERT_EQ (pattern->stepCount, 16);
    EXPECT_EQ (pattern->markerRef[4], 0);
    for (int row = 0; row < 15; ++row)
    {
        EXPECT_EQ (pattern->grid->event[row][4], row + 1);
        EXPECT_EQ (pattern->grid->stepValue[row][4], 3);
    }
    // The arguments start with step and event number. All 15 lanes of step 4 are taken, so a
    // further event must be refused with false.
    EXPECT_FALSE (pattern->grid->addEvent (4, 99, 0, 0, -1));
}

TEST (StepPattern, CopiesOwnTheirGrid)
{
    auto a = std::make_unique<StepPattern>();
    a->stepCount = 3;
    a->grid->addEvent (1, 5, 0, 0, -1);
    // The copy must get a grid of its own with the same contents. If both patterns pointed to one
    // grid, clearing the first would also change the second.
    auto b = std::make_unique<StepPattern> (*a);
    EXPECT_NE (a->grid.get(), b->grid.get());
    EXPECT_EQ (b->grid->event[0][1], 5);
    a->clear();
    EXPECT_EQ (b->grid->event[0][1], 5);
    EXPECT_EQ (b->stepCount, 3);
}

TEST (RhythmHelpers, SmallRules)
{
    // Halves round up, so 5 gives 1 and 95 gives 10. The result is held within 0 to 10: 105 would
    // round to 11 but stays at 10, and -3 gives 0.
    const std::pair<int, int> tenths[] = { { 4, 0 },    { 5, 1 },    { 14, 1 }, { 95, 10 },
                                           { 104, 10 }, { 105, 10 }, { -3, 0 } };
    for (auto [x, expected] : tenths)
        EXPECT_EQ (granular::percentToTenths (x), expected) << x;

    // The loop runs one past each end of the accepted styles and also covers the gap at 7 and 8.
    for (int style = -1; style <= 10; ++style)
        EXPECT_EQ (granular::isRhythmFreezeStyle (style), (style >= 1 && style <= 6) || style == 9) << style;

    std::atomic<int32_t> c0 { 11 }, c1 { 12 }, c2 { 13 }, c3 { 14 };
    const std::array<const std::atomic<int32_t>*, 4> counters { &c0, &c1, &c2, &c3 };
    // An index outside the four counters is clamped to the nearest one: -1 reads the first and 7
    // reads the last.
    EXPECT_EQ (granular::getFreezeStepCounter (counters, -1), 11);
    EXPECT_EQ (granular::getFreezeStepCounter (counters, 2), 13);
    EXPECT_EQ (granular::getFreezeStepCounter (counters, 7), 14);

    core::FreezeRhythmSettings stored, fresh;
    fresh.variationDownPercent = 0;
    fresh.analysisSourceTrack = -1;
    EXPECT_TRUE (fresh.differsFrom (stored)); // the stored record starts apart
    stored = fresh;
    EXPECT_FALSE (fresh.differsFrom (stored));
    // A change to one field is enough for the records to count as different.
    fresh.swayActive = 1;
    EXPECT_TRUE (fresh.differsFrom (stored));
}

TEST (RhythmHelpers, StepEventLookup)
{
    core::StepEventLists own, followed;
    own.liveEvents.resize (8);
    followed.liveEvents.resize (8);
    followed.publishedEvents.resize (8);
    for (int i = 0; i < 8; ++i)
    {
        // The hundreds digit tells which list an event came from: 1 for own live, 2 for followed
        // live, 3 for followed published.
        own.liveEvents[static_cast<size_t> (i)].step = 100 + i;
        followed.liveEvents[static_cast<size_t> (i)].step = 200 + i;
        followed.publishedEvents[static_cast<size_t> (i)].step = 300 + i;
    }
    own.lastEventOfPreviousBlock.step = 42;
    // Eight live entries exist but five count as filled, so entry 5 must stay out of reach
    // although it holds 205.
    followed.liveCount = 5;
    followed.publishedCount = 8;

    // With a followed list, the second and last arguments add up to the index: 0 + 2 reads 202 and
    // 2 + 2 reads 204. The flag picks the live list when true and the published list when false.
    EXPECT_EQ (granular::stepEventAt (own, 0, &followed, true, 2).step, 202);
    EXPECT_EQ (granular::stepEventAt (own, 2, &followed, true, 2).step, 204);
    EXPECT_EQ (granular::stepEventAt (own, 2, &followed, true, 3).step, -1); // at the live count
    EXPECT_EQ (granular::stepEventAt (own, 2, &followed, false, 3).step, 305);
    EXPECT_EQ (granular::stepEventAt (own, 0, &followed, false, 8).step, -1); // past the list
    // Without a followed list, offset 0 means the last event of the previous block. Later offsets
    // count from the second argument, so 4 with offset 1 reads entry 4, and offset 5 would need
    // entry 8, which is past the end.
    EXPECT_EQ (granular::stepEventAt (own, 4, nullptr, false, 0).step, 42);
    EXPECT_EQ (granular::stepEventAt (own, 4, nullptr, false, 1).step, 104);
    EXPECT_EQ (granular::stepEventAt (own, 4, nullptr, false, 5).step, -1);
    EXPECT_EQ (granular::stepEventAt (own, 4, nullptr, false, 5).eventIndex, -1);
}
