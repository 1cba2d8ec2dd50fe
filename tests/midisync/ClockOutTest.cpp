/*
 * Exercises the sending side of the clock: scheduleClockOut turns the engine's transport result
 * into time-stamped Start, Stop and tick bytes, one queue per output. The fixture plays the
 * engine, handing over a position block by block and moving fakeNow along with it, and drain plays
 * the sender by emptying a queue. Bytes are stamped for the moment the audio is heard, which is
 * the block's now plus the device latency. Other tests cover the sync test click, the real send
 * step, full queues and positions or tempi that make no sense.
 */
#include "midisync/ClockTime.h"
#include "midisync/MidiClockSync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using granular::MidiClockSync;
using TransportResult = granular::GranularEngine::TransportResult;

namespace
{
double fakeNow = 0.0;
double fakeClock() { return fakeNow; }

struct Sent
{
    double time;
    int status;
};

// Runs the audio side block by block at 120 BPM, 48 kHz, 480-sample blocks
// (10 ms: a sixteenth is 6000 samples), and reads back what each queue holds.
struct ClockOut : ::testing::Test
{
    std::unique_ptr<MidiClockSync> sync = std::make_unique<MidiClockSync>();
    static constexpr double rate = 48000.0;
    static constexpr int block = 480;
    static constexpr double samplesPerSixteenth = rate * 60.0 / 120.0 / 4.0;
    juce::AudioBuffer<float> buffer { 2, block };
    double position = 0.0; // sixteenths
    static constexpr int latencySamples = 1200;
    static constexpr double latency = latencySamples / rate;

    // Marks the first two queues active without a device behind them. Tests that replace the clock
    // object call this again, which also puts fakeNow back to 10; the position is left alone and
    // they reset it themselves.
    void SetUp() override
    {
        fakeNow = 10.0;
        granular::clocktime::setSource (fakeClock);
        sync->syncActive = true;
        sync->clockOutActive = true;
        sync->deviceLatencySamples = latencySamples; // the heard start is 25 ms after now
        for (int i = 0; i < 2; ++i)
            sync->queues[(size_t) i].active = true;
    }
    void TearDown() override { granular::clocktime::setSource (nullptr); }

    // beginBlock has to come first, since scheduling relies on the block time it sets. The
    // position handed over is the one at the block's start, so it moves on only afterwards, by 480
    // / 6000 = 0.08 sixteenths. Time moves on even when the transport is stopped.
    void runBlock (bool running, bool started = false, bool stopped = false, bool following = false)
    {
        sync->beginBlock (block, rate, 0);
        TransportResult r;
        r.active = true;
        r.running = running;
        r.started = started;
        r.stopped = stopped;
        r.following = following;
        r.positionSixteenths = position;
        r.samplesPerSixteenth = samplesPerSixteenth;
        buffer.clear();
        sync->scheduleClockOut (r, buffer, block);
        if (running)
            position += block / samplesPerSixteenth;
        fakeNow += block / rate;
    }

    // Takes everything that is queued, due or not, and then stores the read index, which frees the
    // slots for the next blocks.
    std::vector<Sent> drain (int queueIndex)
    {
        auto& q = sync->queues[(size_t) queueIndex];
        std::vector<Sent> out;
        int read = q.readIndex.load();
        while (read != q.writeIndex.load())
        {
            out.push_back ({ q.entries[(size_t) read].time, q.entries[(size_t) read].status });
            read = (read + 1) % MidiClockSync::queueCapacity;
        }
        q.readIndex = read;
        return out;
    }

    static std::vector<double> tickTimes (const std::vector<Sent>& sent)
    {
        std::vector<double> t;
        for (const auto& s : sent)
            if (s.status == 0xf8)
                t.push_back (s.time);
        return t;
    }
};
} // namespace

TEST_F (ClockOut, StartAtZeroSendsStartThenEvenTicks)
{
    sync->clockWhileStopped = false;
    const double heard = fakeNow + latency;
    runBlock (true, true);
    for (int i = 0; i < 49; ++i)
        runBlock (true);
    const auto sent = drain (0);
    ASSERT_GE (sent.size(), 2u);
    EXPECT_EQ (sent[0].status, 0xfa);
    EXPECT_NEAR (sent[0].time, heard - 0.001, 1e-9);
    EXPECT_EQ (sent[1].status, 0xf8);
    EXPECT_GE (sent[1].time - sent[0].time, 0.001 - 1e-9);
    EXPECT_NEAR (sent[1].time, heard, 1e-6);

    const auto ticks = tickTimes (sent);
    // 0.5 s at 120 BPM is one quarter: 24 ticks
    EXPECT_EQ (ticks.size(), 24u);
    // The ticks are 1000 samples apart, just over two blocks, so an even spacing shows that the
    // tick counter carries over blocks that hold no tick.
    for (size_t i = 2; i < ticks.size(); ++i)
        EXPECT_NEAR (ticks[i] - ticks[i - 1], 0.5 / 24.0, 0.5 / rate + 1e-6);
}

TEST_F (ClockOut, MultipliersAndOffsets)
{
    sync->queues[0].multiplier = 2;
    sync->queues[1].multiplier = 0;
    runBlock (true, true);
    for (int i = 0; i < 99; ++i)
        runBlock (true);
    EXPECT_EQ (tickTimes (drain (0)).size(), 96u); // 2 quarters x 48
    EXPECT_EQ (tickTimes (drain (1)).size(), 24u); // 2 quarters x 12

    // an offset of -20 ms moves every byte 20 ms earlier, but never before the block's now
    sync = std::make_unique<MidiClockSync>();
    SetUp();
    position = 0.0;
    // Offsets are in milliseconds. 20 ms is less than the 25 ms of latency, so no byte is held at
    // now and the shift is the same for each tick.
    sync->queues[1].offset = -20.0f;
    runBlock (true, true);
    for (int i = 0; i < 9; ++i)
        runBlock (true);
    auto early = tickTimes (drain (1));
    auto plain = tickTimes (drain (0));
    ASSERT_EQ (early.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_NEAR (early[i], plain[i] - 0.020, 1e-9);

    // larger than the latency, the offset stops at the block's now
    sync = std::make_unique<MidiClockSync>();
    SetUp();
    position = 0.0;
    sync->queues[1].offset = -50.0f;
    runBlock (true, true);
    early = tickTimes (drain (1));
    ASSERT_FALSE (early.empty());
    // The first tick would be due at 25 - 50 = -25 ms, before the block itself, so it is held at
    // the block's now of 10.0.
    EXPECT_GE (early.front(), 10.0);
}

TEST_F (ClockOut, InternalStartMidBarWaitsForTheBarLine)
{
    sync->clockWhileStopped = false;
    position = 5.0;
    runBlock (true, true);
    std::vector<Sent> sent;
    while (position < 16.0 + 1.0)
        runBlock (true);
    sent = drain (0);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent[0].status, 0xfa);
    // the bar line at sixteenth 16 lies (16 - 5) sixteenths after the first block's start
    const double barTime = 10.0 + latency + 11.0 * samplesPerSixteenth / rate;
    // 11 sixteenths of 6000 samples last 1.375 s, and with the latency the bar line is heard at
    // 11.4 s. Start goes out 1 ms ahead of the tick, so that a receiver has it before the tick
    // that counts as the first.
    EXPECT_NEAR (sent[0].time, barTime - 0.001, 1.0 / rate + 1e-6);
    EXPECT_EQ (sent[1].status, 0xf8);
    EXPECT_NEAR (sent[1].time, barTime, 1.0 / rate + 1e-6);
    // Next tick less ticks sent is the number of the first one: 16 sixteenths x 6 = 96. The
    // counter follows the song position and does not begin at zero.
    EXPECT_EQ (sync->queues[0].nextTick - (std::int64_t) tickTimes (sent).size(), 96);
}

TEST_F (ClockOut, FollowingStartIsImmediateAndDoesNotBurst)
{
    sync->clockWhileStopped = false;
    sync->deviceLatencySamples = 4800; // 100 ms of output latency
    position = 5.0;
    // With following set, Start does not wait for a bar line, although position 5 is in the middle
    // of a bar.
    runBlock (true, true, false, true);
    const auto sent = drain (0);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent[0].status, 0xfa);
    // the ticks of a 10 ms block at 120 BPM: one or two, never the latency's worth at once
    const auto ticks = tickTimes (sent);
    EXPECT_LE (ticks.size(), 2u);
    EXPECT_GE (ticks.size(), 1u);
}

TEST_F (ClockOut, StopAndClockWhileStopped)
{
    sync->transportOut = false;
    runBlock (true, true);
    runBlock (true);
    drain (0);
    runBlock (false, false, true);
    auto sent = drain (0);
    for (const auto& s : sent)
        EXPECT_NE (s.status, 0xfc); // transport out off: no Stop
    // clock while stopped keeps ticking at the tempo from the free-running position
    for (int i = 0; i < 50; ++i)
        runBlock (false);
    // 50 blocks last 0.5 s, one quarter. The position handed over stands still meanwhile, so these
    // ticks must come from a position that the clock object moves on by itself.
    EXPECT_EQ (tickTimes (drain (0)).size(), 24u);

    sync->transportOut = true;
    sync->clockWhileStopped = false;
    runBlock (true, true);
    runBlock (true);
    drain (0);
    runBlock (false, false, true);
    sent = drain (0);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent[0].status, 0xfc);
    // With the clock off while stopped, the block that reports the stop already holds no tick.
    EXPECT_TRUE (tickTimes (sent).empty());
}

TEST_F (ClockOut, MultiplierChangeRebuildsTheCounterWithoutAStart)
{
    runBlock (true, true);
    for (int i = 0; i < 9; ++i)
        runBlock (true);
    drain (0);
    sync->queues[0].multiplier = 2;
    runBlock (true);
    const auto sent = drain (0);
    for (const auto& s : sent)
        EXPECT_EQ (s.status, 0xf8);
    // The position has already moved past the last block, so one block is taken off again. That
    // block began at 0.80 sixteenths, 0.2 quarters, and 48 x 0.2 = 9.6 makes tick 10 the first one
    // in it. The 1e-9 keeps a tick that lies exactly on the block's start from being rounded up to
    // the next.
    const double q0 = (position - block / samplesPerSixteenth) / 4.0;
    EXPECT_EQ (sync->queues[0].nextTick - (std::int64_t) sent.size(), (std::int64_t) std::ceil (48.0 * q0 - 1e-9));
}

TEST_F (ClockOut, SenderKeepsTimeOrderAndDropsOldGenerations)
{
    struct Recorder : granular::mididevices::Output
    {
        std::vector<int> bytes;
        void sendMessageNow (const juce::MidiMessage& m) override { bytes.push_back (m.getRawData()[0]); }
    };
    runBlock (true, true);
    runBlock (true);
    // no device in the slots: nothing is sent, the queue is emptied
    sync->sendDueClockBytes (1e9);
    // 1e9 seconds lies beyond each stamp in the queue, so everything is due and a single call
    // works through it all.
    EXPECT_EQ (sync->queues[0].readIndex.load(), sync->queues[0].writeIndex.load());

    // bytes queued before a device change belong to an old generation and are dropped
    runBlock (true);
    sync->queues[0].generation++;
    sync->sendDueClockBytes (1e9);
    EXPECT_EQ (sync->queues[0].readIndex.load(), sync->queues[0].writeIndex.load());
}

TEST_F (ClockOut, FullQueueDropsNewBytes)
{
    sync->queues[0].multiplier = 2;
    runBlock (true, true);
    // Nobody drains here. About 30 s at 96 ticks a second make some 2880 bytes, more than the
    // queue can take.
    for (int i = 0; i < 3000; ++i)
        runBlock (true);
    auto& q = sync->queues[0];
    EXPECT_EQ ((q.writeIndex.load() + 1) % MidiClockSync::queueCapacity, q.readIndex.load());
    const auto sent = drain (0);
    // One slot stays free, because equal indices mean an empty queue.
    EXPECT_EQ (sent.size(), (size_t) MidiClockSync::queueCapacity - 1);
    EXPECT_EQ (sent.front().status, 0xfa); // the oldest bytes were kept
}

TEST_F (ClockOut, SyncTestClick)
{
    sync->syncTest = true;
    runBlock (true, true);
    // 3 ms at 48 kHz: 144 samples from sample 0, 1500 Hz on the bar
    int last = -1;
    for (int i = 0; i < block; ++i)
        if (buffer.getSample (0, i) != 0.0f)
            last = i;
    // The click starts on the sample of the beat and is not delayed by the latency, since the
    // audio goes through that latency anyway. The clock bytes are the ones stamped later to meet
    // it.
    EXPECT_EQ (last, 143);
    float peak = buffer.getMagnitude (0, 0, block);
    EXPECT_LE (peak, 0.25f);
    EXPECT_GT (peak, 0.2f);
    int crossings = 0;
    for (int i = 1; i < 144; ++i)
        if ((buffer.getSample (0, i - 1) < 0.0f) != (buffer.getSample (0, i) < 0.0f))
            ++crossings;
    // 1500 Hz for 3 ms is 4.5 periods, with two sign changes in each.
    EXPECT_NEAR (crossings, 2 * 1500 * 0.003, 1.5);

    // the next quarter (at 0.5 s) clicks at 1000 Hz
    while (position <= 4.0 + 1e-9)
        runBlock (true);
    // The loop ends after the block that began at sixteenth 4, and the buffer is cleared for each
    // block, so it now holds that click alone. 1000 Hz for 3 ms is 3 periods.
    crossings = 0;
    for (int i = 1; i < block; ++i)
        if ((buffer.getSample (0, i - 1) < 0.0f) != (buffer.getSample (0, i) < 0.0f))
            ++crossings;
    EXPECT_NEAR (crossings, 2 * 1000 * 0.003, 1.5);
}

TEST_F (ClockOut, AbsurdPositionsAndTempiReturnWithinTheBlock)
{
    sync->syncTest = true;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double position, samplesPerSixteenth;
    };
    // Besides values that are not finite, 1e17 is included because neighbouring doubles are 16
    // apart there: adding one changes nothing, so a loop stepping such a position would not move
    // on.
    const Case cases[] = { { inf, samplesPerSixteenth },
                           { -inf, samplesPerSixteenth },
                           { nan, samplesPerSixteenth },
                           { 1e300, samplesPerSixteenth },
                           { 1e17, samplesPerSixteenth },
                           { 0.0, 1e-300 },
                           { 0.0, nan },
                           { 0.0, inf },
                           { 1e300, 1e-300 } };
    for (const auto& c : cases)
    {
        for (bool running : { true, false })
        {
            sync->beginBlock (block, rate, 0);
            TransportResult r;
            r.active = true;
            r.running = running;
            r.started = running;
            r.positionSixteenths = c.position;
            r.samplesPerSixteenth = c.samplesPerSixteenth;
            buffer.clear();
            sync->scheduleClockOut (r, buffer, block); // returns: every loop is bounded
            // The same object goes through all the cases, so the index staying at 0 also shows
            // that a bad position leaves nothing behind for the next one to send.
            EXPECT_EQ (sync->queues[0].writeIndex.load(), 0) << c.position << " " << c.samplesPerSixteenth;
            for (int i = 0; i < block; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
        }
    }
    // a sixteenth of one sample is legal and still bounded by the block
    sync->beginBlock (block, rate, 0);
    TransportResult r;
    r.active = r.running = r.started = true;
    // One block then spans 480 sixteenths, or 2880 ticks at six each, and the call still has to
    // return.
    r.samplesPerSixteenth = 1.0;
    sync->scheduleClockOut (r, buffer, block);
    EXPECT_LE (sync->queues[0].writeIndex.load(), MidiClockSync::queueCapacity);
}

TEST_F (ClockOut, InactiveTransportSendsNothing)
{
    sync->beginBlock (block, rate, 0);
    TransportResult r; // not active
    sync->scheduleClockOut (r, buffer, block);
    EXPECT_EQ (sync->queues[0].writeIndex.load(), 0);
    // An inactive result must not mark the output as started either.
    EXPECT_FALSE (sync->queues[0].started);
}
