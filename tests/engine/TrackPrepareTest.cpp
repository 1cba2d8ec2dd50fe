/*
 * Pins down what preparing and resetting a track or the whole engine leaves behind: buffer sizes,
 * fallbacks for bad input, values taken from the parameter mirror, and state that survives.
 * Preparation sizes the buffers and re-seats state, whereas a reset must work without allocating,
 * which an allocation counter checks. Tests that depend on parameters write the mirror first,
 * because prepare and reset read it when they are called. The last test fixes the initial values
 * of a parameter snapshot.
 */
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "engine/Transport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using granular::GranularEngine;
namespace core = granular::core;

namespace
{
// Raw indices into the parameter mirror: they have to change together with its layout. Slots used
// by name come from granular::slot.
constexpr int reverbTypeSlot = 618;
constexpr int delayTimeSlot = 600;
constexpr int delayTapCountSlot = 611;
constexpr int filterModeSlot = 575;
constexpr int masterGainSlot = 557;

// Prepares a track on its own, without an engine around it, so sizes can be checked for any rate,
// block and channel count.
std::unique_ptr<core::Track> preparedTrack (double rate, int block = 512, int channels = 2)
{
    auto track = std::make_unique<core::Track> (0);
    granular::prepareTrack (*track, rate, block, channels);
    return track;
}

// Expected lengths for one sample rate, in samples or entries.
struct RateSizes
{
    double rate;
    int feedbackRing;
    int levelEntries;
    int grainScratch;
    int chorusMaxDelay;
    int recordLength;
    int springChains[2];
    int dryDelay;
};

TEST (TrackPrepare, SizesFollowTheRate)
{
    const RateSizes cases[] = {
        { 44100.0, 264640, 4135, 353, 2883, 705600, { 900, 760 }, 0 },
        { 48000.0, 288000, 4500, 384, 3136, 768000, { 980, 827 }, 0 },
        { 96000.0, 576000, 9000, 768, 6256, 1536000, { 1959, 1654 }, 48 },
        { 192000.0, 1152000, 18000, 1536, 12496, 3072000, { 3918, 3309 }, 96 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto track = preparedTrack (c.rate);
        EXPECT_EQ (track->sampleRate, c.rate);
        EXPECT_EQ (track->feedback.ring.getNumSamples(), c.feedbackRing);
        EXPECT_EQ (track->feedback.ring.getNumChannels(), 2);
        EXPECT_EQ ((int) track->feedback.levels.size(), c.levelEntries);
        EXPECT_EQ (track->modulation.scratch.getNumSamples(), c.grainScratch);
        EXPECT_EQ (track->effects.chorus.delayLine.getMaximumDelayInSamples(), c.chorusMaxDelay);
        EXPECT_EQ (track->liveInput.recordBuffer.getNumSamples(), c.recordLength);
        // Follows the block size and not the rate: two blocks plus 64 samples, here 1088.
        EXPECT_EQ (track->liveInput.returnRing.getNumSamples(), 2 * 512 + 64);
        EXPECT_EQ ((int) track->effects.reverb.spring.chain1.delay.size(), c.springChains[0]);
        EXPECT_EQ ((int) track->effects.reverb.spring.chain2.delay.size(), c.springChains[1]);
        EXPECT_EQ (track->effects.dryDelay, c.dryDelay);
        // The main delay keeps this length at all four rates, so the longest time it can hold
        // shrinks as the rate rises: about 5.9 s at 44.1 kHz but 1.4 s at 192 kHz.
        // DelayTimeStaysInsideTheLine covers the consequence.
        EXPECT_EQ (track->effects.mainDelay.getMaximumDelayInSamples(), 262144);
        EXPECT_EQ (track->effects.vibrato.delayLine.getMaximumDelayInSamples(), 4096);
        EXPECT_EQ ((int) track->curves.hitCurves[0].size(), 4);
        // One entry more than the block, while the follow curves below have exactly one per
        // sample.
        EXPECT_EQ ((int) track->curves.shortEvents[1].size(), 513);
        EXPECT_EQ ((int) track->curves.followCurves[2].size(), 512);
        EXPECT_EQ ((int) track->grains.busTable.size(), 48 * 512);
        // One frame per 16 samples plus two: 34 for a block of 512.
        EXPECT_EQ (track->effects.strum.frameCapacity(), 512 / 16 + 2);
        // The grain job's work planes hold one block.
        EXPECT_EQ (track->grains.voiceBuses.size, 512);
        EXPECT_EQ ((int) track->grains.voiceBuses.mainLeft.size(), 512);
    }
}

TEST (TrackPrepare, DiffuserRingsAt48k)
{
    const auto track = preparedTrack (48000.0);
    const int expected[8] = { 189, 270, 404, 666, 227, 308, 368, 608 };
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ ((int) track->effects.diffuser.stages[k].buffer.size(), expected[k]) << "ring " << k;
}

TEST (TrackPrepare, UnusableRatesFallBack)
{
    // NaN needs its own case because it fails every ordered comparison, so a plain test for a rate
    // at or below zero lets it through. Infinity passes such a test as well.
    const double rates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity() };
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        const auto track = preparedTrack (rate);
        EXPECT_EQ (track->sampleRate, 44100.0);
        EXPECT_EQ (track->liveInput.sampleRate, 44100.0);
        // The same length as in the 44.1 kHz row of SizesFollowTheRate: the buffers are sized from
        // the fallback and not from the rate passed in.
        EXPECT_EQ (track->feedback.ring.getNumSamples(), 264640);
        EXPECT_TRUE (std::isfinite (track->effects.delay.time.current));
    }
    // The hit curves see the rate as it came in: a hop below one sample counts
    // as one.
    EXPECT_EQ ((int) preparedTrack (0.0)->curves.hitCurves[0].size(), 514);
    // The onset detector has a fallback of its own: 48000 where the track uses 44100.
    EXPECT_EQ (preparedTrack (0.0)->analysis.onsetDetector.sampleRate, 48000.0);
    EXPECT_EQ (preparedTrack (96000.0)->analysis.onsetDetector.sampleRate, 96000.0);
}

TEST (TrackPrepare, DegenerateBlockAndChannels)
{
    // A block of 0 and 0 channels both count as 1. The return ring is then 2 * 1 + 64 = 66
    // samples, and the short events have 1 + 1 = 2 entries.
    const auto track = preparedTrack (48000.0, 0, 0);
    EXPECT_EQ (track->liveInput.returnRing.getNumSamples(), 66);
    EXPECT_EQ (track->liveInput.recordBuffer.getNumChannels(), 1);
    EXPECT_EQ (track->feedback.ring.getNumChannels(), 1);
    for (const auto& send : track->effects.sendBuffers)
        EXPECT_EQ ((int) send.size(), 1);
    EXPECT_EQ ((int) track->grains.stepEvents.liveEvents.size(), 1);
    EXPECT_EQ ((int) track->curves.shortEvents[0].size(), 2);
}

TEST (TrackPrepare, SecondPrepareReusesBuffers)
{
    auto track = preparedTrack (48000.0);
    // Addresses noted before the second prepare. With the same rate, block and channels they have
    // to stay the same, which shows that the storage is kept.
    const auto* snapshot0 = track->snapshots[0].get();
    const auto* snapshot1 = track->snapshots[1].get();
    const float* ring = track->feedback.ring.getReadPointer (0);
    const float* record = track->liveInput.recordBuffer.getReadPointer (0);
    const float* send = track->effects.sendBuffers[3].data();
    const float* work = track->grains.voiceBuses.mainLeft.data();
    ASSERT_NE (snapshot0, nullptr);
    ASSERT_NE (snapshot1, nullptr);

    // The sample is written directly into the ring, so the track's own clear flag has to be
    // lowered by hand to say that the ring holds sound.
    track->feedback.ring.setSample (0, 10, 0.5f);
    track->feedback.clear = false;
    granular::prepareTrack (*track, 48000.0, 512, 2);

    EXPECT_EQ (track->snapshots[0].get(), snapshot0);
    EXPECT_EQ (track->snapshots[1].get(), snapshot1);
    EXPECT_EQ (track->feedback.ring.getReadPointer (0), ring);
    EXPECT_EQ (track->liveInput.recordBuffer.getReadPointer (0), record);
    EXPECT_EQ (track->effects.sendBuffers[3].data(), send);
    EXPECT_EQ (track->grains.voiceBuses.mainLeft.data(), work);
    // Keeping the memory must not keep the sound in it.
    EXPECT_EQ (track->feedback.ring.getSample (0, 10), 0.0f);
}

TEST (TrackPrepare, MirrorDrivenChoices)
{
    auto engine = std::make_unique<GranularEngine>();
    struct Case
    {
        float reverbType;
        int room;
    };
    // Types 2 and 3 select rooms 0 and 1; the other values tried, below and above them, select
    // room 2. One engine serves all cases, so every prepare also has to replace the room chosen
    // before.
    for (const Case c : { Case { 2, 0 }, Case { 3, 1 }, Case { 4, 2 }, Case { 0, 2 }, Case { 1, 2 }, Case { -3, 2 } })
    {
        engine->exchangeMirror (0, reverbTypeSlot, c.reverbType);
        engine->prepare (48000.0, 256, 2);
        EXPECT_EQ (engine->track (0).effects.reverb.network.room, c.room) << "type " << c.reverbType;
    }

    // The tap count is held between 1 and 16: 0 becomes 1, 40 becomes 16, and 5 passes unchanged.
    for (const auto [count, expected] :
         { std::pair { 0.0f, 1.0f }, std::pair { 40.0f, 16.0f }, std::pair { 5.0f, 5.0f } })
    {
        engine->exchangeMirror (1, delayTapCountSlot, count);
        engine->prepare (48000.0, 256, 2);
        EXPECT_EQ (engine->track (1).effects.delay.tapCount.current, expected);
    }
}

TEST (TrackPrepare, DelayTimeStaysInsideTheLine)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->exchangeMirror (2, delayTimeSlot, 2000.0f);
    // 2000 ms takes 192000 samples at 96 kHz and fits, but 384000 at 192 kHz does not, so the time
    // is cut to about 1365 ms there.
    for (const double rate : { 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        engine->prepare (rate, 256, 2);
        const float ms = engine->track (2).effects.delay.time.current;
        // The limit is 64 samples short of the 262144-sample line. The extra sample allows for
        // rounding, as the time is a float in milliseconds.
        EXPECT_LE (ms * 0.001 * rate, 262080.0 + 1.0) << rate;
        // 262080 samples last 2 s at 131040 Hz, so below about that rate the requested time must
        // come through unchanged.
        if (rate < 131000.0)
            EXPECT_FLOAT_EQ (ms, 2000.0f);
    }

    // A synced whole note at 20 BPM asks for 12 s: held inside the line too.
    engine->exchangeMirror (2, granular::slot::delaySync, 1.0f);
    engine->exchangeMirror (2, granular::slot::delaySyncDivision, 15.0f);
    engine->exchangeMirror (2, granular::slot::tempo, 20.0f);
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        engine->prepare (rate, 256, 2);
        const float ms = engine->track (2).effects.delay.time.current;
        EXPECT_LE (ms * 0.001 * rate, 262080.0 + 1.0) << rate;
        // Two limits apply. At 44.1 kHz the 12 s are cut to 5000 ms, which is 220500 samples and
        // fits. At 96 kHz 5000 ms would need 480000 samples, so the line's length decides instead.
        if (rate < 50000.0)
            EXPECT_FLOAT_EQ (ms, 5000.0f);
    }
}

TEST (TrackReset, AllocatesNothingAndSilences)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->exchangeMirror (0, reverbTypeSlot, 2.0f);
    engine->prepare (48000.0, 512, 2);
    auto& track = engine->track (0);

    // Marks are set by hand in state that the reset must clear and in state that it must keep;
    // each differs from the value expected after clearing.
    track.grains.cloudPools[2][17].active = true;
    track.grains.freezePools[3][319].active = true;
    track.timing.playheads[1] = 0.75;
    track.grains.noteActive[2] = true;
    track.harmony.walk.stepIndex = 3;
    track.feedback.ring.setSample (1, 100, 0.25f);
    track.feedback.clear = false;
    // Changed after prepare, so the new room (1 instead of 0) and the closed filter can only come
    // from the reset reading the mirror again.
    engine->exchangeMirror (0, reverbTypeSlot, 3.0f);
    engine->exchangeMirror (0, filterModeSlot, 0.0f);

    {
        // The scope limits the count to the reset itself, leaving out the setup above and the
        // checks below.
        vesmar::test::AllocationCounter allocations;
        granular::resetTrack (track);
        EXPECT_EQ (allocations.count(), 0u);
    }

    EXPECT_FALSE (track.grains.cloudPools[2][17].active);
    EXPECT_FALSE (track.grains.freezePools[3][319].active);
    EXPECT_EQ (track.feedback.ring.getSample (1, 100), 0.0f);
    EXPECT_EQ (track.effects.reverb.network.room, 1);
    EXPECT_EQ (track.effects.filter.onOff.getCurrentValue(), 0.0f);
    // Kept across a reset: playheads, note gates, the chord walk's clock.
    EXPECT_EQ (track.timing.playheads[1], 0.75);
    EXPECT_TRUE (track.grains.noteActive[2]);
    EXPECT_EQ (track.harmony.walk.stepIndex, 3);

    engine->exchangeMirror (0, filterModeSlot, 2.0f);
    granular::resetTrack (track);
    // The smoothed value reads 1 with no sample processed in between, so the reset jumps to the
    // target and does not ramp.
    EXPECT_EQ (track.effects.filter.onOff.getCurrentValue(), 1.0f);

    // A preparation re-seats what a reset keeps.
    engine->prepare (48000.0, 512, 2);
    EXPECT_FALSE (track.grains.noteActive[2]);
    EXPECT_EQ (track.harmony.walk.stepIndex, 0);
}

TEST (EngineReset, AllocatesNothingAndKeepsTheStartCounter)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (44100.0, 512, 2);
    // Each value differs from the one a reset gives, so a field that was missed shows up below.
    // startCounter and clockTrack are the two expected to stay.
    engine->transport.running = true;
    engine->transport.startCounter = 7;
    engine->transport.lastStartId = 3;
    engine->lastTransport->tempo = 90.0f;
    engine->engineClock = 1234.0;
    engine->clockTrack.store (2);

    struct GainCase
    {
        float db;
        float gain;
    };
    // At -100 dB and below the gain is exactly 0, not the 0.00001 the formula would give. -6 dB
    // gives 10^(-6/20) = 10^-0.3, about 0.501.
    for (const auto c : { GainCase { -100.0f, 0.0f }, GainCase { -140.0f, 0.0f }, GainCase { 0.0f, 1.0f },
                          GainCase { -6.0f, std::pow (10.0f, -0.3f) } })
    {
        // All tracks get the same value, so the result does not depend on which track's mirror
        // supplies the master gain.
        for (int t = 0; t < GranularEngine::numTracks; ++t)
            engine->exchangeMirror (t, masterGainSlot, c.db);
        {
            vesmar::test::AllocationCounter allocations;
            engine->resetEngine();
            EXPECT_EQ (allocations.count(), 0u);
        }
        EXPECT_EQ (engine->masterBus.masterGain.current, c.gain) << c.db;
        // Current and target being equal means that no ramp is left over from the previous case.
        EXPECT_EQ (engine->masterBus.masterGain.target, c.gain);
    }

    EXPECT_FALSE (engine->transport.running);
    EXPECT_EQ (engine->transport.lastStartId, -1);
    EXPECT_EQ (engine->transport.startCounter, 7);
    EXPECT_EQ (engine->lastTransport->tempo, 120.0f);
    EXPECT_EQ (engine->engineClock, 0.0);
    EXPECT_EQ (engine->clockTrack.load(), 2);
    EXPECT_EQ (engine->masterBus.sendBus.getNumSamples(), 512);
    // The live capture keeps its buffers and clears them again as it records.
    EXPECT_EQ (engine->track (3).liveInput.recordBuffer.getNumSamples(), 16 * 44100);
    EXPECT_EQ (engine->track (3).liveInput.clearedLength, 0);
}

TEST (EngineReset, UnpreparedEngineAllocatesNothing)
{
    // The engine is created before the counter, so its own construction is not counted.
    auto engine = std::make_unique<GranularEngine>();
    vesmar::test::AllocationCounter allocations;
    engine->resetEngine();
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (ParameterSnapshot, InitialValues)
{
    const auto snapshot = std::make_unique<core::ParameterSnapshot>();
    EXPECT_EQ (snapshot->note.periods, 2.0f);
    EXPECT_EQ (snapshot->note.headroom, 16.0f);
    EXPECT_EQ (snapshot->note.voices, 1);
    EXPECT_EQ (snapshot->note.spreadLayers, 1);
    EXPECT_EQ (snapshot->note.grainsPerTrigger, 1);
    EXPECT_EQ (snapshot->note.spreadWidth, 0.0f);
    // -1 stands for no position, because 0 would be a valid one. The envelope's source and trigger
    // tracks below use -1 in the same way.
    EXPECT_EQ (snapshot->source.liveWritePosition, -1);
    EXPECT_EQ (snapshot->scan.rateScale, 1.0);
    EXPECT_EQ (snapshot->source.analysis, nullptr);
    EXPECT_EQ (snapshot->source.samples, 0);
    EXPECT_EQ (snapshot->budget.maxGrains, 0);
    EXPECT_EQ (snapshot->routes.amounts[185], 0.0f);
    for (const auto* env : { &snapshot->env1.settings, &snapshot->env2.settings })
    {
        EXPECT_EQ (env->attackMs, 300.0f);
        EXPECT_EQ (env->decayMs, 800.0f);
        EXPECT_EQ (env->sustain, 0.7f);
        EXPECT_EQ (env->releaseMs, 500.0f);
        EXPECT_EQ (env->curveExponent, 1.0f);
        EXPECT_EQ (env->sourceTrack, -1);
        EXPECT_EQ (env->triggerTrack, -1);
    }
}
} // namespace
