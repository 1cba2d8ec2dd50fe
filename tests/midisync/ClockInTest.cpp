/*
 * Exercises the receiving side of the clock: bytes with time stamps go into a ring through
 * queueClockMessage, and beginBlock empties it, updates the tempo and position estimate and
 * returns what the engine is to follow. The tests look at both the returned TransportInfo and the
 * estimator's own fields. All time comes from fakeNow, so a test has to move it forward before it
 * runs a block. No device is opened; SetUp raises the flags that an open input would otherwise
 * need. The last two tests use the estimator and the block clock on their own.
 */
#include "midisync/ClockTime.h"
#include "midisync/MidiClockSync.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using granular::MidiClockSync;

namespace
{
double fakeNow = 0.0;
double fakeClock() { return fakeNow; }

// Drives the clock object the way the MIDI thread and the audio thread do,
// on a clock the test owns.
struct ClockIn : ::testing::Test
{
    std::unique_ptr<MidiClockSync> sync = std::make_unique<MidiClockSync>();
    static constexpr double rate = 48000.0;
    static constexpr int block = 256;

    // Also called by tests that replace the clock object, because the flags live on that object.
    // It puts fakeNow back to 100, so a test must read its start time after this call.
    void SetUp() override
    {
        fakeNow = 100.0;
        granular::clocktime::setSource (fakeClock);
        sync->syncActive = true;
        sync->clockInWanted = true;
        sync->inputOpen = true;
    }
    void TearDown() override { granular::clocktime::setSource (nullptr); }

    void queue (std::initializer_list<juce::uint8> bytes, double time)
    {
        std::vector<juce::uint8> data (bytes);
        sync->queueClockMessage (data.data(), (int) data.size(), time);
    }
    granular::GranularEngine::TransportInfo runBlock() { return sync->beginBlock (block, rate, 0); }

    // Sends ticks at the given tempo from `start`, processing a block after each.
    granular::GranularEngine::TransportInfo ticks (int count, double bpm, double& time, double jitter = 0.0,
                                                   unsigned seed = 1)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> noise (-jitter, jitter);
        granular::GranularEngine::TransportInfo info;
        const double period = 60.0 / (24.0 * bpm);
        for (int i = 0; i < count; ++i)
        {
            // The caller's time moves by the exact period and the noise goes only into the stamp.
            // Jitter therefore does not add up, and the next call carries on along the same grid.
            time += period;
            queue ({ 0xf8 }, time + noise (random));
            // The block runs 1 ms after the ideal tick, so a jitter of up to 1 ms cannot stamp a
            // tick later than now.
            fakeNow = time + 0.001;
            info = runBlock();
        }
        return info;
    }
};
} // namespace

TEST_F (ClockIn, LocksAfterSixTicksAndFollowsTheMultiplier)
{
    struct Case
    {
        int multiplier;
        double bpm;
        float expected;
    };
    // Multiplier 0 halves the tempo, 1 keeps it and 2 doubles it. In the last row 160 x 2 = 320 is
    // again out of range and stays 160, while 100 x 2 = 200 fits.
    const Case cases[] = { { 1, 120.0, 120.0f }, { 0, 120.0, 60.0f }, { 2, 120.0, 240.0f },
                           { 2, 200.0, 200.0f }, // 400 would leave 20..300: the factor falls back to 1
                           { 2, 160.0, 160.0f }, { 2, 100.0, 200.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.multiplier * 1000 + c.bpm);
        sync = std::make_unique<MidiClockSync>();
        SetUp();
        sync->inputMultiplier = c.multiplier;
        double time = fakeNow;
        ticks (5, c.bpm, time);
        EXPECT_FALSE (sync->estimator.locked);
        ticks (1, c.bpm, time);
        EXPECT_TRUE (sync->estimator.locked);
        const auto info = ticks (40, c.bpm, time, 0.001);
        EXPECT_TRUE (info.tempoSync);
        EXPECT_NEAR (sync->statusShownTempo.load(), c.expected, c.expected * 0.01);
        EXPECT_NEAR (info.tempo, c.expected, c.expected * 0.01); // stopped: the tempo is still followed
    }
}

TEST_F (ClockIn, HandedTempoHoldsUnderJitterAndMovesOnARealChange)
{
    double time = fakeNow;
    queue ({ 0xfa }, time);
    auto info = ticks (96, 120.0, time, 0.001, 7);
    ASSERT_TRUE (info.clockRunning);
    const float settled = info.tempo;
    EXPECT_NEAR (settled, 120.0f, 1.0f);
    int changes = 0;
    float last = settled;
    std::mt19937 random (3);
    for (int i = 0; i < 200; ++i)
    {
        // Each call builds a new generator for a single tick, so it needs a new seed. With the
        // default seed every tick would be shifted by the same amount, which is no jitter at all.
        info = ticks (1, 120.0, time, 0.001, random());
        if (std::abs (info.tempo - last) > 0.5f)
            ++changes;
        last = info.tempo;
    }
    EXPECT_EQ (changes, 0);
    EXPECT_NEAR (info.tempo, 120.0f, 3.0f); // nudges stay within 2 %

    // a tempo step is followed after the outlier and bias rules cut the window
    info = ticks (300, 126.0, time, 0.0005, 11);
    EXPECT_NEAR (info.tempo, 126.0f, 126.0f * 0.021f);
    EXPECT_NEAR (sync->statusShownTempo.load(), 126.0f, 0.2f);
}

TEST_F (ClockIn, StartContinueStopAndSongPosition)
{
    double time = fakeNow;
    ticks (24, 120.0, time);
    auto& e = sync->estimator;
    EXPECT_FALSE (e.playing);

    queue ({ 0xfa }, time + 0.001);
    ticks (1, 120.0, time);
    EXPECT_TRUE (e.playing);
    // Start only arms the position: the first tick after it is position 0, so ten more ticks give
    // 10.
    EXPECT_EQ (e.position, 0);
    EXPECT_EQ (e.relocations, 1);
    ticks (10, 120.0, time);
    EXPECT_EQ (e.position, 10);

    // Stop between ticks: the larger of the last position and the extrapolation
    queue ({ 0xfc }, time + 0.015);
    fakeNow = time + 0.016;
    runBlock();
    EXPECT_FALSE (e.playing);
    // 15 ms after tick 10 is 0.72 of a 20.83 ms period, so the extrapolated position is 10.72. The
    // stored value stays on tick 10, the last one that has passed.
    EXPECT_EQ (e.stoppedPosition, 10);

    // Continue without a pointer resumes at the stopped position + 1
    queue ({ 0xfb }, time + 0.016);
    ticks (1, 120.0, time);
    EXPECT_EQ (e.position, 11);

    // song position 16 sixteenths while stopped, then Continue: tick 96
    queue ({ 0xfc }, time + 0.001);
    // The low seven bits come first: 0x10 + 0 x 128 = 16 sixteenths, and at six ticks each that is
    // tick 96.
    queue ({ 0xf2, 0x10, 0x00 }, time + 0.002);
    fakeNow = time + 0.003;
    runBlock();
    // One less than the target, because the first tick after Continue adds one. Storing 96 here
    // would resume a tick late.
    EXPECT_EQ (e.stoppedPosition, 95);
    queue ({ 0xfb }, time + 0.004);
    const auto info = ticks (1, 120.0, time);
    EXPECT_EQ (e.position, 96);
    EXPECT_TRUE (info.clockRunning);

    // a two-byte song position pointer is ignored
    queue ({ 0xf2, 0x20 }, time + 0.001);
    EXPECT_EQ (sync->ringWriteIndex.load(), sync->ringReadIndex.load());
}

TEST_F (ClockIn, GapDropsAliveAndTheNextTickResumesFromTheExtrapolatedPosition)
{
    double time = fakeNow;
    queue ({ 0xfa }, time);
    ticks (48, 120.0, time);
    auto& e = sync->estimator;
    const auto before = e.position;

    time += 0.5; // no ticks for half a second: 24 ticks' worth
    fakeNow = time;
    // Silence is noticed by the block step, not by the queue, so a block without ticks has to run
    // before alive can drop.
    runBlock();
    EXPECT_FALSE (e.alive);
    EXPECT_FALSE (sync->statusFollowing.load());

    ticks (1, 120.0, time);
    EXPECT_TRUE (e.alive);
    EXPECT_EQ (e.count, 1);
    // The window was emptied down to the new tick, and one tick gives no tempo. The period from
    // before the gap is held to bridge that.
    EXPECT_GT (e.heldPeriod, 0.0);
    // The gap of 0.5 s is worth 24 ticks at 20.83 ms, and the tick that ends it makes 25.
    EXPECT_NEAR ((double) e.position, (double) before + 25.0, 1.0);
}

TEST_F (ClockIn, PhaseJumpAtTheSameTempoRecovers)
{
    double time = fakeNow;
    ticks (60, 120.0, time, 0.0002, 21);
    time += 0.010; // the master jumps 10 ms at the same tempo
    ticks (100, 120.0, time, 0.0002, 22);
    // The jump is about half a tick long, and a line fitted across it would be tilted. The 100
    // ticks that follow outnumber the 96 the window holds, so the fit can rest wholly on the new
    // grid.
    EXPECT_NEAR (sync->estimator.secondsPerTick, 60.0 / (24.0 * 120.0), 60.0 / (24.0 * 120.0) * 0.001);
    EXPECT_TRUE (sync->estimator.alive);
}

TEST_F (ClockIn, LargePositionErrorReanchors)
{
    double time = fakeNow;
    queue ({ 0xfa }, time);
    auto info = ticks (60, 120.0, time);
    EXPECT_FALSE (info.reanchored);
    // the master relocates 40 ms of music without a pointer: shift its ticks
    time += 0.040;
    // No block runs here, so this tick waits in the ring and is handled together with the first
    // one from the loop. The reanchored flag describes a single block, which is why the loop looks
    // at each result.
    queue ({ 0xf8 }, time + 0.0208333);
    time += 0.0208333;
    fakeNow = time + 0.001;
    // one tick late by 40 ms is an outlier; the follower's prediction is off by more than 30 ms
    // once the estimate moves, so feed steady ticks on the new grid
    bool sawJump = false;
    for (int i = 0; i < 30 && ! sawJump; ++i)
        sawJump = ticks (1, 120.0, time).reanchored;
    EXPECT_TRUE (sawJump);
}

TEST_F (ClockIn, RingKeepsOneSlotFree)
{
    for (int i = 0; i < MidiClockSync::ringCapacity + 10; ++i)
        queue ({ 0xf8 }, fakeNow + i * 0.001);
    // Equal indices mean an empty ring, so a full one must stop one slot short. Ticks that find it
    // full are dropped and the waiting ones are kept.
    EXPECT_EQ (sync->ringWriteIndex.load(), MidiClockSync::ringCapacity - 1);
    queue ({ 0x90, 0x40, 0x40 }, fakeNow); // not a clock message
    EXPECT_EQ (sync->ringWriteIndex.load(), MidiClockSync::ringCapacity - 1);
}

TEST_F (ClockIn, BlockStepAllocatesNothing)
{
    double time = fakeNow;
    queue ({ 0xfa }, time);
    ticks (60, 120.0, time);
    // More ticks than the 96 the window holds, all waiting for one block, so that block also has
    // to push old entries out.
    for (int i = 0; i < 100; ++i)
        queue ({ 0xf8 }, time + (i + 1) * 0.0208333);
    fakeNow = time + 2.1;
    // Starts counting only now, because the queue helper builds a vector for each message.
    vesmar::test::AllocationCounter allocations;
    runBlock();
    EXPECT_EQ (allocations.count(), 0u);
}

TEST_F (ClockIn, StampsThatAreNotFiniteOrFarFromNowAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The limit is 10 s on either side of now, tried here 1 ms outside and below 1 ms inside. NaN
    // compares false with any bound, so a check that only asks whether a stamp is too large or too
    // small would let it in.
    const double refused[] = {
        inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, fakeNow + 10.001, fakeNow - 10.001
    };
    for (double t : refused)
        for (juce::uint8 status : { 0xf8, 0xfa, 0xfb, 0xfc })
            queue ({ status }, t);
    queue ({ 0xf2, 0x10, 0x01 }, inf);
    EXPECT_EQ (sync->ringWriteIndex.load(), 0);
    queue ({ 0xf8 }, fakeNow + 9.999);
    queue ({ 0xf8 }, fakeNow - 9.999);
    EXPECT_EQ (sync->ringWriteIndex.load(), 2);
}

TEST_F (ClockIn, AbsurdStampsLeaveEveryHandedPositionFinite)
{
    double time = fakeNow;
    queue ({ 0xfa }, time);
    ticks (48, 120.0, time);
    for (double t : { std::numeric_limits<double>::infinity(), 1e300, std::numeric_limits<double>::quiet_NaN() })
    {
        queue ({ 0xf8 }, t);
        queue ({ 0xfc }, t);
        queue ({ 0xfb }, t);
        for (int i = 0; i < 3; ++i)
        {
            const auto info = ticks (1, 120.0, time);
            EXPECT_TRUE (info.clockRunning);
            EXPECT_TRUE (std::isfinite (info.clockPosition));
            EXPECT_TRUE (std::isfinite (info.tempo));
            EXPECT_NEAR (info.tempo, 120.0f, 3.0f);
        }
    }
    // 48 ticks and three rounds of three make 57, the last of them at position 56. Divided by six
    // that is within a sixth of a sixteenth of the expected value, well inside the tolerance.
    EXPECT_NEAR (sync->estimator.getPositionAt (time) / 6.0, 57.0 / 6.0, 0.5);
}

TEST_F (ClockIn, TickingButNotStartedClockHandsATempoWithin20To300)
{
    struct Case
    {
        double bpm;
        float expected;
    };
    for (const Case c : { Case { 10.0, 20.0f }, Case { 400.0, 300.0f }, Case { 150.0, 150.0f } })
    {
        SCOPED_TRACE (c.bpm);
        sync = std::make_unique<MidiClockSync>();
        SetUp();
        double time = fakeNow;
        // At 10 BPM the ticks are 0.25 s apart, and the clock must not be taken for lost in
        // between. No Start is sent, so it is followed for its tempo without running.
        const auto info = ticks (30, c.bpm, time);
        ASSERT_TRUE (info.following);
        EXPECT_FALSE (info.clockRunning);
        EXPECT_NEAR (info.tempo, c.expected, c.expected * 0.01);
    }
}

TEST (ClockInEstimator, FitAndAcceptTempo)
{
    auto e = std::make_unique<MidiClockSync::ClockInEstimator>();
    double intercept = 0, slope = 0, spread = 0;
    EXPECT_FALSE (e->fitClockLine (1, intercept, slope, spread));
    for (int i = 0; i < 10; ++i)
        e->addTick (i, 5.0 + 0.02 * i);
    ASSERT_TRUE (e->fitClockLine (10, intercept, slope, spread));
    EXPECT_NEAR (slope, 0.02, 1e-12);
    // The fit measures time from a tick in the window. With absolute time the intercept would be
    // 5.0.
    EXPECT_NEAR (intercept, 0.0, 1e-12);
    double mean = 1;
    EXPECT_NEAR (e->measureResiduals (10, intercept, slope, mean), 0.0, 1e-12);

    // the window holds 96 and drops the oldest
    for (int i = 10; i < 200; ++i)
        e->addTick (i, 5.0 + 0.02 * i);
    EXPECT_EQ (e->count, 96);
    // Ticks 104 to 199 are the last 96, and index 0 is the oldest.
    EXPECT_EQ (e->entryTick (0), 104.0);

    double held = 0.0;
    EXPECT_EQ (MidiClockSync::ClockInEstimator::acceptTempo (held, 120.0, 0.001), 120.0);
    // The jitter is a fraction of the tempo: 3 x 0.001 x 120 = 0.36 BPM, so a change of 0.3 is
    // held back and one of 1.0 is taken. A tempo that is not positive leaves the held one in
    // place.
    EXPECT_EQ (MidiClockSync::ClockInEstimator::acceptTempo (held, 120.3, 0.001), 120.0); // within 3 x jitter
    EXPECT_EQ (MidiClockSync::ClockInEstimator::acceptTempo (held, 121.0, 0.001), 121.0);
    EXPECT_EQ (MidiClockSync::ClockInEstimator::acceptTempo (held, -5.0, 0.001), 121.0);
}

TEST (BlockClock, SmoothsJitteredCallbacks)
{
    MidiClockSync::BlockClock clock;
    std::mt19937 random (5);
    std::uniform_real_distribution<double> noise (-0.002, 0.002);
    const double period = 256.0 / 48000.0;
    double worst = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        const double ideal = 10.0 + i * period;
        clock.update (ideal + noise (random), 256, 48000.0, 0);
        if (i > 1000)
            worst = std::max (worst, std::abs (clock.blockStartTime - ideal));
    }
    EXPECT_LT (worst, 0.0005); // far tighter than the 2 ms callback jitter
    EXPECT_NEAR (clock.secondsPerSample, 1.0 / 48000.0, 1e-9);

    // a rate change or a jump of more than 80 ms restarts the loop at once
    clock.update (50.0, 256, 96000.0, 0);
    // A restart takes the stamp and the nominal rate as they are, with no smoothing, so both can
    // be compared exactly.
    EXPECT_EQ (clock.blockStartTime, 50.0);
    EXPECT_EQ (clock.secondsPerSample, 1.0 / 96000.0);
    clock.update (50.0, 0, 0.0, 0);
    // A rate of zero has no sample period, so 48 kHz is used in its place.
    EXPECT_EQ (clock.sampleRate, 48000.0);
}
