/*
 * Runs the whole reverb stage in chunks of 128 samples at 48 kHz and checks when it works, when it
 * rests and how it changes engine. A small fixture owns the stage, its settings and its buffers;
 * each run fills the chunk from a source function, processes it in place and moves a sample clock
 * on. Tests change settings or the send between runs, then inspect the chunk and the stage's own
 * fields.
 */
#include "effects/ReverbStage.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using granular::fx::ReverbChunk;
using granular::fx::ReverbSettings;
using granular::fx::ReverbStage;

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double fs = 48000.0;
constexpr int chunkLength = 128;

// Settings, sends and channel count stay as they are from one run to the next, so a test changes
// only what it needs.
struct Stage
{
    std::unique_ptr<ReverbStage> stage = std::make_unique<ReverbStage>();
    ReverbSettings settings;
    std::vector<float> left = std::vector<float> (chunkLength), right = std::vector<float> (chunkLength);
    std::vector<float> sendLeft = std::vector<float> (chunkLength), sendRight = std::vector<float> (chunkLength);
    int sendHold = 0;
    int channels = 2;
    // Samples run so far. Sources get this count, so a tone goes on without a jump from chunk to
    // chunk.
    long clock = 0;

    explicit Stage (float mix, int type = 0)
    {
        settings.type = type;
        stage->mix.length = (int) (0.02 * fs);
        stage->prepare (fs, settings);
        // Snapped after prepare, so the tests start at the wanted mix and not in a glide towards
        // it.
        stage->mix.snap (mix);
    }

    // One chunk of `source`, returns nothing; the chunk is in left/right.
    template<typename Source>
    void run (Source&& source)
    {
        // Refilled for each run, because the stage leaves its output in the same buffers.
        for (int i = 0; i < chunkLength; ++i)
        {
            left[(size_t) i] = source (0, clock + i);
            right[(size_t) i] = source (1, clock + i);
        }
        float* ch[2] = { left.data(), right.data() };
        ReverbChunk chunk;
        chunk.channels = ch;
        chunk.numChannels = channels;
        chunk.n = chunkLength;
        chunk.chunkStart = 0;
        chunk.chainEnd = chunkLength;
        chunk.trackWarm = true;
        chunk.sendLeft = sendLeft.data();
        chunk.sendRight = sendRight.data();
        chunk.sendLength = chunkLength;
        chunk.sendHold = sendHold;
        stage->process (settings, chunk);
        clock += chunkLength;
    }
};

float tone (int c, long i) { return (c == 0 ? 0.3f : 0.25f) * (float) std::sin (twoPi * 180.0 * (double) i / fs); }
} // namespace

TEST (ReverbStage, TypeSwitchFadesTheWetOutBeforeTheEnginesReset)
{
    for (int to : { 1, 2, 3, 4 })
    {
        Stage s (0.5f, 0);
        for (int b = 0; b < 200; ++b)
            s.run (tone);
        s.settings.type = to;
        std::vector<float> added; // what the stage adds to the dry chunk
        // Reserved before the counter starts, so that push_back does not count as an allocation of
        // the stage.
        added.reserve (40 * chunkLength);
        vesmar::test::AllocationCounter allocations;
        // 40 chunks are 5120 samples, about 107 ms, which leaves time to fade out and back in.
        for (int b = 0; b < 40; ++b)
        {
            const long start = s.clock;
            s.run (tone);
            for (int i = 0; i < chunkLength; ++i)
                added.push_back (s.left[(size_t) i] - tone (0, start + i));
        }
        EXPECT_EQ (allocations.count(), 0u);
        EXPECT_EQ (s.stage->typeSwitch.currentType, to);
        EXPECT_FALSE (s.stage->typeSwitch.switching);
        EXPECT_EQ (s.stage->typeSwitch.fade.getCurrentValue(), 1.0f);

        // the wet path is audible before the fade
        float before = 0.0f;
        for (int i = 0; i < 64; ++i)
            before = std::max (before, std::abs (added[(size_t) i]));
        EXPECT_GT (before, 0.01f) << to;

        // the switch happens when the 30 ms fade has run out (index 1438 of
        // the fade): there the wet path is below -60 dBFS and resetting the
        // engines steps nothing above -60 dBFS into the difference signal
        const int at = (int) std::floor ((double) 0.03f * fs) - 1;
        float level = 0.0f, step = 0.0f;
        // 0.03f lies just under 0.03, so times 48000 it gives 1439.99997, which floors to 1439 and
        // makes at 1438. Four samples on either side are checked as well.
        for (int i = at - 4; i <= at + 4; ++i)
        {
            level = std::max (level, std::abs (added[(size_t) i]));
            step = std::max (step, std::abs (added[(size_t) i] - added[(size_t) i - 1]));
        }
        EXPECT_LT (level, 0.001f) << to;
        EXPECT_LT (step, 0.001f) << to;
    }
}

TEST (ReverbStage, GoingBackWithinTheFadeCancelsTheSwitchWithoutAReset)
{
    // Both get the same tone in step; the reference never changes type and shows how an
    // undisturbed plate sounds.
    Stage switched (0.5f, 0), reference (0.5f, 0);
    for (int b = 0; b < 100; ++b)
    {
        switched.run (tone);
        reference.run (tone);
    }
    switched.settings.type = 4;
    switched.run (tone);
    reference.run (tone);
    switched.settings.type = 0; // 2.7 ms later: back to the plate
    for (int b = 0; b < 30; ++b)
    {
        switched.run (tone);
        reference.run (tone);
    }
    EXPECT_FALSE (switched.stage->typeSwitch.switching);
    EXPECT_EQ (switched.stage->typeSwitch.currentType, 0);
    EXPECT_EQ (switched.stage->typeSwitch.fade.getCurrentValue(), 1.0f);
    // the plate was never reset: once the fade is back the output is the same
    for (int i = 0; i < chunkLength; ++i)
        ASSERT_FLOAT_EQ (switched.left[(size_t) i], reference.left[(size_t) i]) << i;
}

TEST (ReverbStage, TailRunsEightSecondsAfterTheLastReasonThenClears)
{
    // With the mix at zero and no hold, the send is the only reason to run.
    Stage s (0.0f, 0);
    auto silence = [] (int, long) { return 0.0f; };
    s.sendHold = 1;
    // A period of 32 samples fits the chunk four times, so the burst ends on a whole cycle.
    for (int i = 0; i < chunkLength; ++i)
        s.sendLeft[(size_t) i] = s.sendRight[(size_t) i] = 0.5f * (float) std::sin (twoPi * i / 32.0);
    s.run (silence);
    std::fill (s.sendLeft.begin(), s.sendLeft.end(), 0.0f);
    std::fill (s.sendRight.begin(), s.sendRight.end(), 0.0f);
    // The send is silent already, but sendHold still counts as a reason, so the countdown must not
    // begin yet.
    for (int b = 0; b < 20; ++b)
        s.run (silence);
    s.sendHold = 0; // the send goes quiet

    const int tailChunks = (int) (8.0 * fs) / chunkLength; // 3000
    float ringing = 0.0f;
    // Stops one chunk short: after 2999 chunks the tail still runs, and the 3000th below ends it.
    for (int b = 1; b < tailChunks; ++b)
    {
        s.run (silence);
        ASSERT_TRUE (s.stage->tailRunning) << b;
        if (b < 400)
            ringing = std::max (ringing, std::abs (s.stage->plate.tankOut1));
    }
    EXPECT_GT (ringing, 1e-4f); // the plate keeps running through the tail
    s.run (silence);
    EXPECT_FALSE (s.stage->tailRunning);
    EXPECT_EQ (s.stage->tailCountdown, 0);
    EXPECT_FALSE (s.stage->wasActive);
    EXPECT_EQ (s.stage->appliedType, -1);
    // Exactly zero, not just quiet: the plate's state has been cleared.
    EXPECT_EQ (s.stage->plate.tankOut1, 0.0f);
    for (int b = 0; b < 4; ++b)
    {
        s.run (silence);
        for (float x : s.left)
            ASSERT_EQ (x, 0.0f);
    }
}

TEST (ReverbStage, HoldKeepsTheStageRunningWithoutACountdown)
{
    Stage s (0.0f, 0);
    s.settings.hold = 1.0f;
    for (int b = 0; b < 50; ++b)
        s.run (tone);
    EXPECT_TRUE (s.stage->wasActive);
    // The countdown stays at its full 384000 samples, so the eight seconds begin only when the
    // hold ends.
    EXPECT_EQ (s.stage->tailCountdown, (int) (8.0 * fs));
    EXPECT_FALSE (s.stage->tailRunning);
}

TEST (ReverbStage, MixZeroWithoutReasonsLeavesTheChunkUnchanged)
{
    Stage s (0.0f, 0);
    for (int b = 0; b < 10; ++b)
    {
        // Taken before run, which moves the clock on.
        const long start = s.clock;
        s.run (tone);
        for (int i = 0; i < chunkLength; ++i)
            ASSERT_EQ (s.left[(size_t) i], tone (0, start + i));
    }
    EXPECT_FALSE (s.stage->wasActive);
}

TEST (ReverbStage, ShimmerOnlyForPlateAndHall)
{
    struct Case
    {
        int type;
        int shift;
        float target;
    };
    // Types 1 to 3 get no shimmer, even at a setting of 1. For type 0 the target also depends on
    // the shift: 0.7 at 1, 0.78 at 3.
    for (const auto& c : { Case { 0, 1, 0.7f }, Case { 0, 3, 0.78f }, Case { 4, 1, 0.54f }, Case { 1, 1, 0.0f },
                           Case { 2, 2, 0.0f }, Case { 3, 0, 0.0f } })
    {
        Stage s (0.5f, c.type);
        s.settings.shimmer = 1.0f;
        s.settings.shift = c.shift;
        s.run (tone);
        // Reads the target, not the gliding value, so one chunk is enough.
        EXPECT_FLOAT_EQ (s.stage->shimmer.target, c.target) << c.type;
        EXPECT_EQ (s.stage->shimmer.isActive(), c.target > 0.0f) << c.type;
    }
}

TEST (ReverbStage, MonoChunkWritesOnlyItsChannel)
{
    Stage s (0.7f, 2);
    s.channels = 1;
    // The right buffer gets a constant 9, so a single write to it would show.
    for (int b = 0; b < 40; ++b)
        s.run ([] (int c, long i) { return c == 0 ? tone (0, i) : 9.0f; });
    for (float x : s.right)
        ASSERT_EQ (x, 9.0f);
    float wet = 0.0f;
    // The clock already stands at the end of the chunk, so its start is one chunk length back.
    for (int i = 0; i < chunkLength; ++i)
        wet = std::max (wet, std::abs (s.left[(size_t) i] - tone (0, s.clock - chunkLength + i)));
    EXPECT_GT (wet, 0.001f);
}
