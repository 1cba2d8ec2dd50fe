#include "GrainTestSource.h"

#include "grains/FreezeScheduling.h"
#include "grains/GrainRendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace granular;

namespace
{
TEST (FreezeScheduling, ClockCountsACycleOnlyWhenTheTickFallsByMoreThanHalf)
{
    struct Case
    {
        int last, tick, cycles;
    };
    const Case cases[] = {
        { 1679, 0, 1 }, { 900, 60, 0 }, { 900, 59, 1 }, { 100, 200, 0 }, { 841, 0, 1 }, { 840, 0, 0 }
    };
    for (const auto& c : cases)
    {
        core::FreezeClock clock;
        clock.cycles = 5; // left from an earlier run: the first event restarts them
        advanceFreezeClock (clock, c.last);
        EXPECT_TRUE (clock.running);
        EXPECT_EQ (clock.cycles, 0);
        advanceFreezeClock (clock, c.tick);
        EXPECT_EQ (clock.cycles, c.cycles) << c.last << " -> " << c.tick;
        EXPECT_EQ (clock.lastTick, c.tick);
    }
}

TEST (FreezeScheduling, StepWalkAndIntervals)
{
    auto p = std::make_unique<core::FreezePattern>();
    p->reset();
    p->stepCount = 8;
    const double tick = 100.0, L = 800.0;
    p->markerRef[1] = 3;
    p->time[1] = 100.0;
    p->markerRef[5] = 4;
    p->time[5] = 500.0;
    EXPECT_EQ (skipRestSteps (*p, 0), 1);
    EXPECT_EQ (nextMarkedStep (*p, 1), 5);
    EXPECT_EQ (nextMarkedStep (*p, 5), 1);
    EXPECT_DOUBLE_EQ (freezeStepInterval (*p, 1, 5, tick, L), 400.0);
    EXPECT_DOUBLE_EQ (freezeStepInterval (*p, 5, 1, tick, L), 400.0);
    EXPECT_DOUBLE_EQ (freezeStepTime (*p, 3, tick), 300.0); // a rest sits on the grid
    EXPECT_EQ (freezeStepsAdvanced (1, 5, 8), 4);
    EXPECT_EQ (freezeStepsAdvanced (5, 1, 8), 4);
    EXPECT_EQ (freezeStepsAdvanced (5, 5, 8), 8);

    // a pattern of one step plays that step every pattern length
    p->reset();
    p->stepCount = 1;
    p->markerRef[0] = 0;
    EXPECT_EQ (nextMarkedStep (*p, 0), 0);
    EXPECT_DOUBLE_EQ (freezeStepInterval (*p, 0, 0, tick, 100.0), 100.0);
}

TEST (FreezeScheduling, UpcomingGridTimesCountFromTheNextEvent)
{
    auto p = std::make_unique<core::FreezePattern>();
    p->reset();
    p->stepCount = 16;
    const double tick = 10.0, L = 160.0;
    for (int s = 0; s < 16; s += 2) // events on every second tick; odd events are lanes
    {
        p->markerRef[s] = 0;
        p->time[s] = s * tick;
        p->accent[s] = (uint8_t) ((s / 2) % 2);
    }
    double out[32];
    upcomingFreezeGrid (*p, 0, 0, tick, L, out);
    EXPECT_DOUBLE_EQ (out[0], 0.0); // tick 2: divisible by 2
    EXPECT_DOUBLE_EQ (out[2], 20.0); // tick 4
    EXPECT_DOUBLE_EQ (out[1], 40.0); // tick 6: divisible by 3
    EXPECT_DOUBLE_EQ (out[6], 60.0); // tick 8
    EXPECT_DOUBLE_EQ (out[7], 140.0); // tick 16
    EXPECT_DOUBLE_EQ (out[8], 20.0); // the first main event divisible by 2 is at tick 4
    EXPECT_DOUBLE_EQ (out[16], 0.0);
    EXPECT_DOUBLE_EQ (out[17], 20.0);
    EXPECT_DOUBLE_EQ (out[24], 20.0);
    EXPECT_DOUBLE_EQ (out[25], 60.0);
    // the ticks are 0..1679 positions: 5 and 7 need ticks 10 and 14
    EXPECT_DOUBLE_EQ (out[3], 80.0);
    EXPECT_DOUBLE_EQ (out[5], 120.0);
}

TEST (FreezeScheduling, RescaleKeepsTheFraction)
{
    const auto r = rescaleFreezePosition (1.5, 3, 16, 5);
    EXPECT_EQ (r.step, 4);
    EXPECT_EQ (r.tick, 7);
    EXPECT_NEAR (r.fraction, 0.5, 1e-9);
    EXPECT_EQ (rescaleFreezePosition (2.0, 10, 16, 1000).step, 4);
    EXPECT_EQ (rescaleFreezePosition (2.0, 10, 16, 1000).tick, 320);
}

TEST (FreezeScheduling, SwayLengthensAndPaysBackAtMostHalfAnInterval)
{
    double owed = 0.0;
    EXPECT_DOUBLE_EQ (swayFreezeInterval (1000.0, 1.0, 1.0, owed), 1250.0);
    EXPECT_DOUBLE_EQ (owed, 250.0);
    // the owed 250 is paid back with the next interval
    EXPECT_DOUBLE_EQ (swayFreezeInterval (1000.0, 1.0, 0.0, owed), 750.0);
    EXPECT_DOUBLE_EQ (owed, 0.0);
    // never more than half an interval at a time
    owed = 900.0;
    EXPECT_DOUBLE_EQ (swayFreezeInterval (1000.0, 1.0, 0.0, owed), 500.0);
    EXPECT_DOUBLE_EQ (owed, 400.0);
    // without sway the offset is paid back at once
    EXPECT_DOUBLE_EQ (swayFreezeInterval (1000.0, 0.0, 1.0, owed), 600.0);
    EXPECT_DOUBLE_EQ (owed, 0.0);
}

TEST (FreezeScheduling, GrainCaps)
{
    EXPECT_EQ (freezeGrainCap (2, 100.0f, 100.0f, 240), 22);
    EXPECT_EQ (freezeGrainCap (2, 100.0f, 100.0f, 20), 20);
    EXPECT_EQ (freezeVoiceGrainCap (500.0f, 4000.0f), 16);
    EXPECT_EQ (freezeVoiceGrainCap (0.1f, 10.0f), 1);
}

TEST (FreezeScheduling, VanDerCorput)
{
    const double expected[] = { 0.0, 0.5, 0.25, 0.75, 0.125, 0.625, 0.375, 0.875 };
    for (uint32_t n = 0; n < 8; ++n)
        EXPECT_DOUBLE_EQ (vanDerCorput (n), expected[n]);
}

TEST (FreezeScheduling, ReplayChanceAndOneDecisionPerEventTime)
{
    EXPECT_FLOAT_EQ (freezeReplayChance (0.5f), 0.45f);
    EXPECT_FLOAT_EQ (freezeReplayChance (2.0f), 0.9f);
    EXPECT_EQ (freezeReplayChance (-1.0f), 0.0f);
    auto s = std::make_unique<TrackFreezeSchedule>();
    XorShift128Plus generator;
    int yes = 0;
    const int draws = 200000;
    for (int i = 0; i < draws; ++i)
        yes += drawFreezeReplay (*s, 0.5f, true, true, 4096, false, i, generator) ? 1 : 0;
    EXPECT_NEAR ((double) yes / draws, 0.45, 0.005);

    // a pattern event at the same time in two voices gets the same decision
    int agree = 0;
    for (int64_t t = 0; t < 1000; ++t)
    {
        const bool a = drawFreezeReplay (*s, 0.5f, true, true, 4096, true, t * 100, generator);
        const bool b = drawFreezeReplay (*s, 0.5f, true, true, 4096, true, t * 100, generator);
        agree += a == b ? 1 : 0;
    }
    EXPECT_EQ (agree, 1000);
    EXPECT_FALSE (drawFreezeReplay (*s, 0.5f, true, true, 1024, false, 5, generator));
    EXPECT_FALSE (drawFreezeReplay (*s, 0.5f, false, true, 4096, false, 5, generator));
    EXPECT_FALSE (drawFreezeReplay (*s, 0.0f, true, true, 4096, false, 5, generator));
}

struct RepeatFixture
{
    std::unique_ptr<TrackGrains> grains = std::make_unique<TrackGrains>();
    test::SyntheticSource source { 1, 96000 };
    std::vector<float> hann = test::hannTable();
    core::GrainParams params;
    std::vector<std::pair<int, double>> starts;
    FreezeContext context;

    RepeatFixture()
    {
        prepareGrainRendering (*grains, 8192, 48000.0);
        grains->voiceBuses.beginChunk (0, 8192);
        context.user = this;
        context.grainStarted = [] (void* user, int, core::Grain& g)
        {
            auto& f = *static_cast<RepeatFixture*> (user);
            f.starts.push_back ({ f.now, g.position });
        };
    }
    int now = 0;

    FreezeRepeatRequest request() const
    {
        FreezeRepeatRequest r;
        r.position = 10000.0;
        r.sliceLength = 0.1 * 48000.0;
        r.grainLength = 1440; // 30 ms
        r.params = &params;
        r.naturalLength = 4800.0; // 100 ms of room
        r.patternEvent = true;
        r.stretch = 0.5f;
        r.hannTable = hann.data();
        r.sourceRate = 48000.0;
        r.outputRate = 48000.0;
        return r;
    }

    FreezeStartTarget target()
    {
        FreezeStartTarget t;
        t.grains = grains.get();
        t.levels = &source.levels;
        t.sourceRate = 48000.0;
        t.outputRate = 48000.0;
        t.trackCap = 240;
        t.soundingGrains = -1;
        t.context = &context;
        return t;
    }
};

TEST (FreezeScheduling, RepeatSlotOfAThirtyMillisecondGrain)
{
    RepeatFixture f;
    core::FreezeRepeatSlot slot;
    scheduleFreezeRepeats (slot, f.request());
    ASSERT_TRUE (slot.active);
    EXPECT_EQ (slot.size, 1440);
    EXPECT_EQ (slot.period, 720);
    EXPECT_EQ (slot.countdown, 720);
    EXPECT_EQ (slot.lifetime, 4080);
    EXPECT_EQ (slot.params.windowShape, 0);
    EXPECT_EQ (slot.params.windowTable, f.hann.data());
    EXPECT_DOUBLE_EQ (slot.start, 10000.0 + 1440.0 - std::min (0.06 * 48000.0, 1440.0));
    EXPECT_DOUBLE_EQ (slot.span, 0.0); // C = g x B = y x B
    slot.span = 1000.0;

    core::DelayedFreezeGrain delayed;
    core::FreezeRepeatSlot slots[freezeRepeatSlots] {};
    slots[0] = slot;
    for (f.now = 0; f.now < 5000; ++f.now)
    {
        auto t = f.target();
        runFreezeVoiceSchedule (delayed, slots, t, f.now);
    }
    ASSERT_GE (f.starts.size(), 4u);
    EXPECT_EQ (f.starts[0].first, 719);
    EXPECT_EQ (f.starts[1].first, 719 + 720);
    const double offsets[] = { 0.0, 0.5, 0.25, 0.75 };
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (f.starts[(size_t) k].second, slot.start + offsets[k] * 1000.0, 1.0);
    EXPECT_FALSE (slots[0].active);
    EXPECT_LE (f.starts.back().first, 4080);
}

TEST (FreezeScheduling, GhostGrainsAndFreeEventsScheduleNoRepeats)
{
    RepeatFixture f;
    core::FreezeRepeatSlot slot;
    auto r = f.request();
    r.ghost = true;
    scheduleFreezeRepeats (slot, r);
    EXPECT_FALSE (slot.active);
    r = f.request();
    r.patternEvent = false;
    slot.active = true;
    scheduleFreezeRepeats (slot, r);
    EXPECT_FALSE (slot.active);
    r = f.request();
    r.stretch = 0.0f;
    scheduleFreezeRepeats (slot, r);
    EXPECT_FALSE (slot.active);
    r.cellSizeLock = true; // a cell size lock schedules with v = 1
    scheduleFreezeRepeats (slot, r);
    EXPECT_TRUE (slot.active);
}

TEST (FreezeScheduling, AFullVoiceSkipsADueRepeatAndReloadsItsCountdown)
{
    RepeatFixture f;
    // 48 sounding grains in voice 0
    auto fill = f.target();
    fill.voiceCap = 1000;
    core::GrainParams p;
    p.windowTable = f.hann.data();
    for (int i = 0; i < 48; ++i)
        ASSERT_NE (startFreezeGrain (fill, 0, 1000.0 + i, 40000, p), nullptr);
    f.starts.clear();
    core::FreezeRepeatSlot slots[freezeRepeatSlots] {};
    scheduleFreezeRepeats (slots[1], f.request());
    core::DelayedFreezeGrain delayed;
    for (f.now = 0; f.now < 720; ++f.now)
    {
        auto t = f.target();
        runFreezeVoiceSchedule (delayed, slots, t, f.now);
    }
    EXPECT_TRUE (f.starts.empty());
    EXPECT_EQ (slots[1].countdown, 720);
    EXPECT_EQ (slots[1].count, 0);
}
} // namespace

namespace
{
// The live-buffer guard on a 48000-sample ring written at 10000: margins,
// shortening and the safe distances ahead of and behind the write head.
TEST (FreezeScheduling, LiveGuardKeepsGrainsClearOfTheWriteHead)
{
    LiveGuardBlock block { 48000.0, 10000.0, 512 };
    struct Case
    {
        const char* what;
        float pitch, glide;
        bool reverse;
        double start;
        int size;
        double expectedStart;
        int expectedSize;
    };
    const Case cases[] {
        // plain forward grain just ahead of the head: moved to n(1 - q) + 1024 + 8 ahead
        { "plain, too close", 1.0f, 0.0f, false, 10100.0, 4800, 10000.0 + 1032.0, 4800 },
        // far enough ahead stays where it is
        { "plain, clear", 1.0f, 0.0f, false, 30000.0, 4800, 30000.0, 4800 },
        // behind the head: a forward grain would run into it; h = L - t bounds the distance
        { "plain, runs into the head", 1.0f, 0.0f, false, 9000.0, 4800, 10000.0 + 48000.0 - 4808.0 - 48000.0, 4800 },
        // a faster grain (ratio 2) needs more room: q = 2 so n(1 - q) is 0, margins 60/20
        { "octave up", 2.0f, 0.0f, false, 10000.0, 4800, 10000.0 + 1044.0, 4800 },
        // reversed: at least t = n + 8 behind the read start
        { "reverse, too close", 1.0f, 0.0f, true, 10100.0, 4800, 10000.0 + 4808.0, 4800 },
        // a grain longer than the buffer allows is shortened to (L - a) / r
        { "too long", 1.0f, 0.0f, true, 30000.0, 60000, 10000.0 + 47984.0 - 48000.0, 47976 },
    };
    for (const auto& c : cases)
    {
        core::GrainParams p;
        p.pitchRatio = c.pitch;
        p.glideRatio = c.glide;
        p.reverse = c.reverse;
        double start = c.start;
        int size = c.size;
        guardLiveFreezeGrain (block, p, start, size);
        EXPECT_NEAR (start, std::fmod (c.expectedStart + 48000.0, 48000.0), 1e-6) << c.what;
        EXPECT_EQ (size, c.expectedSize) << c.what;
    }
    // a source of 64 samples or less is left alone
    core::GrainParams p;
    double start = 10.0;
    int size = 100;
    guardLiveFreezeGrain ({ 64.0, 0.0, 512 }, p, start, size);
    EXPECT_EQ (start, 10.0);
    EXPECT_EQ (size, 100);
}

// The freeze overlap estimate counts the full expectation for every gated
// voice and the capped active grains of the others; with no gated voice but
// grains still sounding the previous estimate is kept.
TEST (FreezeScheduling, FreezeOverlapEstimateCountsGatedVoicesAndCappedTails)
{
    bool gates[4] { true, false, false, false };
    int active[4] { 3, 5, 0, 0 };
    FreezeOverlapInput in;
    in.freezePath = true;
    in.rhythmStyle = true;
    in.voices = 2;
    in.gateOnFreezePath = gates;
    in.activeFreezeGrains = active;
    in.grainLimit = 240;
    bool stored = false;
    EXPECT_FLOAT_EQ (estimateFreezeOverlap (in, 0.0f, stored), 2.0f); // 1 x 1 + min(5, 1)
    EXPECT_TRUE (stored);

    in.rhythmStyle = false;
    in.patternBuilt = true;
    in.patternExpectation = 70.0; // capped at 48
    EXPECT_FLOAT_EQ (estimateFreezeOverlap (in, 0.0f, stored), 48.0f + 5.0f);

    gates[0] = false; // no gate, grains still sounding: the previous estimate
    EXPECT_FLOAT_EQ (estimateFreezeOverlap (in, 7.0f, stored), 7.0f);
    EXPECT_FALSE (stored);

    // off the freeze path: min(16, size ms x rate x 0.001), capped by the grain limit
    in.freezePath = false;
    gates[0] = true;
    in.gateOnFreezePath = gates;
    in.grainSizeMs = 100.0f;
    in.freezeRate = 500.0f;
    in.grainLimit = 20;
    in.activeFreezeGrains = nullptr;
    in.voices = 4;
    bool none[4] {};
    in.gateOnFreezePath = none;
    EXPECT_FLOAT_EQ (estimateFreezeOverlap (in, 3.0f, stored), 0.0f); // nothing counted, not the freeze path
    in.gateOnFreezePath = gates;
    EXPECT_FLOAT_EQ (estimateFreezeOverlap (in, 3.0f, stored), 16.0f);
    gates[1] = gates[2] = true;
    EXPECT_FLOAT_EQ (estimateFreezeOverlap (in, 3.0f, stored), 20.0f); // 48 capped at the limit
}
} // namespace
