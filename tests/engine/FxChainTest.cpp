/*
 * Drives one track's effect chain block by block through the shared Chain fixture and compares the
 * output samples, and the state the chain leaves in the track, with exact or worked-out values. A
 * test stores its settings through set or the snapshot, runs a function of channel and absolute
 * sample position, then reads chain.buffer. The clock goes in by reference and moves on one block
 * a run, so a signal keeps its phase from run to run. The record fx::firstNonFiniteStage is global
 * and outlives a Chain, so the tests that read it first store -1. A few tests call the chain's
 * helper functions directly instead of running a chain.
 */
#include "effects/ChainInput.h"
#include "effects/FxDiagnostics.h"
#include "FxChainFixture.h"
#include "engine/FxJob.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using granular::GranularEngine;
namespace fx = granular::fx;
namespace slot = granular::slot;

namespace
{
using fxchaintest::Chain;
constexpr double twoPi = 6.283185307179586;

// The peak starts at 0, so an empty buffer gives 0. std::max keeps p when the sample is a NaN,
// because the comparison is false, so a peak says nothing about NaNs; allFinite looks for those.
float peakOf (const juce::AudioBuffer<float>& b)
{
    float p = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            p = std::max (p, std::abs (b.getSample (c, i)));
    return p;
}

// Stops at the first NaN or infinity in either direction. A buffer without samples counts as
// finite.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST (FxChain, SilenceInGivesSilenceOutWithEveryLandedStageOnAndAllocatesNothing)
{
    Chain chain;
    chain.set (slot::diffuseAmount, 0.8f);
    chain.set (slot::vibratoEnabled, 1.0f);
    chain.set (slot::vibratoDepthMs, 30.0f);
    chain.set (slot::chorusMix, 0.6f);
    chain.set (slot::flangerMix, 0.5f);
    chain.set (slot::reverbShimmer, 0.7f);
    chain.set (slot::grainFeedbackAmount, 0.5f);
    chain.snapshot().effects.reverbMix = 0.6f;
    // A large hold keeps the grain high-pass in the path, so its filter state also has to stay at
    // exact zero on silent input.
    chain.track().effects.grainHighPass.hold = 100000;

    int clock = 0;
    // Counting starts after the settings are stored, so the figure covers the 60 runs and not the
    // setup.
    vesmar::test::AllocationCounter allocations;
    for (int b = 0; b < 60; ++b)
    {
        chain.run ([] (int, int) { return 0.0f; }, clock);
        // The comparison is exact: a denormal or a trace of offset from any stage that is on would
        // fail it.
        ASSERT_EQ (peakOf (chain.buffer), 0.0f) << "block " << b;
    }
    EXPECT_EQ (allocations.count(), 0u);
    // The count of silent samples stops at the track's tail length instead of growing with each of
    // the 60 silent blocks.
    EXPECT_EQ (chain.track().effects.silentSamples, granular::tailLengthSamples (chain.track()));
}

TEST (FxChain, EverythingOffPassesTheChunkUnchanged)
{
    Chain chain;
    int clock = 0;
    // The two channels differ in level and sign, so swapped or summed channels would show up in
    // the comparison.
    auto tone = [] (int c, int i) { return (c == 0 ? 0.5f : -0.3f) * (float) std::sin (twoPi * 440.0 * i / 48000.0); };
    for (int b = 0; b < 4; ++b)
    {
        chain.run (tone, clock, 100);
        // run has already moved the clock past the block, so sample i of the buffer was made at
        // clock - chain.block + i: after the second run the clock is 1024 and the buffer holds 512
        // to 1023. Equality is exact, so even a gain very close to 1 would fail.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < chain.block; ++i)
                ASSERT_EQ (chain.buffer.getSample (c, i), tone (c, clock - chain.block + i));
    }
}

TEST (FxChain, NonFiniteChunkRecordsTheGrainStageOnceAndTheNextChunkIsClean)
{
    fx::firstNonFiniteStage.store (-1);
    Chain chain;
    chain.track().effects.grainHighPass.hold = 1 << 20; // the 30 Hz high-pass runs and must heal
    int clock = 0;
    auto source = [] (int, int i)
    {
        // Samples 1024 to 1151 are NaN, the first 128 of the third block; the rest of that block
        // is the plain tone again.
        if (i >= 1024 && i < 1024 + 128)
            return std::numeric_limits<float>::quiet_NaN();
        return 0.25f * (float) std::sin (twoPi * 220.0 * i / 48000.0);
    };
    chain.run (source, clock);
    chain.run (source, clock);
    // Two finite blocks must leave the record untouched, so the number found after the third block
    // comes from its NaNs.
    EXPECT_EQ (fx::firstNonFiniteStage.load(), -1);
    chain.run (source, clock); // samples 1024..1535: the first chunk is NaN
    EXPECT_EQ (fx::firstNonFiniteStage.load(), (int) fx::grainsStage);
    // A recursive filter that kept a NaN in its state would go on giving NaN for good, so finite
    // samples from 128 on show that the high-pass state was reset.
    for (int i = 128; i < chain.block; ++i)
        ASSERT_TRUE (std::isfinite (chain.buffer.getSample (0, i))) << i;

    // the chunk after the NaN starts without a click: close to the dry tone
    float worst = 0.0f;
    // The tone peaks at 0.25, so the limit of 0.3 leaves 0.05 for the restarting filter over the
    // first 32 samples after the NaNs.
    for (int i = 128; i < 160; ++i)
        worst = std::max (worst, std::abs (chain.buffer.getSample (0, i)));
    EXPECT_LT (worst, 0.3f);

    // a later NaN entering the reverb leaves the record at 0
    chain.snapshot().effects.reverbMix = 1.0f;
    auto nan = [] (int, int) { return std::numeric_limits<float>::quiet_NaN(); };
    chain.run (nan, clock);
    // The record keeps the first stage that was caught; later non-finite chunks do not overwrite
    // it until someone stores -1.
    EXPECT_EQ (fx::firstNonFiniteStage.load(), (int) fx::grainsStage);

    // Puts the global record back so that a later test does not start with this one's result.
    fx::firstNonFiniteStage.store (-1);
}

TEST (FxChain, StageCheckFindsOneBadSampleAnywhereInTheChunk)
{
    // the scan reads whole vectors a step and the rest one by one: a single bad
    // sample must be found in either part, in either channel, and the largest
    // finite values and denormals must pass
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf };
    // The largest finite values matter because a scan that added samples together would overflow
    // to infinity and report a chunk that is fine.
    const float fine[] = { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::denorm_min(), 0.0f };
    // The sizes mix multiples of four (4, 16, 64) with sizes that leave one or three samples over
    // (1, 17 and 3, 7, 31, 67), so both parts of the scan get work.
    for (int n : { 1, 3, 4, 7, 16, 17, 31, 64, 67 })
    {
        // The view below holds bare pointers into these vectors, so they must neither be resized
        // nor go away while it is in use.
        std::vector<float> left ((size_t) n, 0.5f), right ((size_t) n, -0.5f);
        fx::ChunkView view;
        view.channels[0] = left.data();
        view.channels[1] = right.data();
        view.numChannels = 2;
        for (float v : fine)
        {
            std::fill (left.begin(), left.end(), v);
            fx::firstNonFiniteStage.store (-1);
            fx::checkStageFinite (view, n, fx::delayStage);
            EXPECT_EQ (fx::firstNonFiniteStage.load(), -1) << n << " " << v;
        }
        // The last value of the loop above is still in the left channel; refilling it gives the
        // search for bad samples an ordinary background.
        std::fill (left.begin(), left.end(), 0.5f);
        // First, middle and last position are tried: 0, 33 and 66 for n = 67. With n = 1 the three
        // fall on the same sample, which just repeats the check.
        for (auto* channel : { &left, &right })
            for (int at : { 0, n / 2, n - 1 })
                for (float v : bad)
                {
                    // The old value goes back after each check, so the chunk never holds more than
                    // one bad sample and a hit can only come from the position under test.
                    const float kept = (*channel)[(size_t) at];
                    (*channel)[(size_t) at] = v;
                    // Without this reset the number recorded for the previous position would still
                    // be there and hide a miss.
                    fx::firstNonFiniteStage.store (-1);
                    fx::checkStageFinite (view, n, fx::delayStage);
                    EXPECT_EQ (fx::firstNonFiniteStage.load(), (int) fx::delayStage) << n << " at " << at;
                    (*channel)[(size_t) at] = kept;
                }
    }
    fx::firstNonFiniteStage.store (-1);
}

TEST (FxChain, EveryStageRecordsItsOwnNumber)
{
    // a stage that makes a non-finite sample out of a finite chunk records its
    // own number: the reverb's engine fed an infinity through the send
    fx::firstNonFiniteStage.store (-1);
    Chain chain;
    auto& e = chain.track().effects;
    // The flag makes the chain take the reverb's send buffers into account; the infinity sits at
    // sample 10 of the left one, while the input of the chain itself stays silent.
    e.sendActive[fx::TrackEffects::reverbSend] = true;
    e.sendBuffers[0][10] = std::numeric_limits<float>::infinity();
    int clock = 0;
    for (int b = 0; b < 8; ++b)
        chain.run ([] (int, int) { return 0.0f; }, clock);
    // The input is finite when the grain stage is checked, so the first stage to see a bad value
    // is the reverb.
    EXPECT_EQ (fx::firstNonFiniteStage.load(), (int) fx::reverbStage);
    // The check records a non-finite sample but does not mend it: it still reaches the output.
    EXPECT_FALSE (allFinite (chain.buffer));
    fx::firstNonFiniteStage.store (-1);
}

TEST (FxChain, TrackVolumeLaw)
{
    struct Case
    {
        float dB;
        float gain;
    };
    // Gain is 10^(dB / 20) between two limits: -6 dB gives 0.50118723, 20 dB is held at 12 dB and
    // gives 3.9810717, and -100 dB or less is a true zero instead of 0.00001.
    const Case cases[] = { { -100.0f, 0.0f },      { -120.0f, 0.0f },     { 0.0f, 1.0f },
                           { -6.0f, 0.50118723f }, { 20.0f, 3.9810717f }, { 12.0f, 3.9810717f } };
    for (const auto& c : cases)
    {
        // Each case needs a new chain, because on a chain that has already run the new volume
        // would ramp in.
        Chain chain;
        chain.snapshot().level.volumeDb = c.dB;
        int clock = 0;
        chain.run ([] (int, int) { return 0.1f; }, clock); // first use after prepare: no ramp
        // The first sample of one channel and the last of the other must both have the full gain,
        // which rules out a ramp anywhere in the first block.
        EXPECT_NEAR (chain.buffer.getSample (0, 0), 0.1f * c.gain, 1e-6f) << c.dB;
        EXPECT_NEAR (chain.buffer.getSample (1, 511), 0.1f * c.gain, 1e-6f) << c.dB;
    }

    // a change later ramps linearly over 20 ms
    Chain chain;
    int clock = 0;
    // This run settles the gain at 1, so the change that follows starts a ramp from a known value.
    chain.run ([] (int, int) { return 1.0f; }, clock);
    chain.snapshot().level.volumeDb = -100.0f;
    std::vector<float> out;
    for (int b = 0; b < 3; ++b)
    {
        chain.run ([] (int, int) { return 1.0f; }, clock);
        for (int i = 0; i < chain.block; ++i)
            out.push_back (chain.buffer.getSample (0, i));
    }
    // 20 ms at 48 kHz is 960 samples, and sample n already has n + 1 steps behind it: sample 0 is
    // at 1 - 1/960, sample 479 at 1 - 480/960 = 0.5 and sample 959 at exactly 0. The three blocks
    // give 1536 samples, enough to see it stay at 0 afterwards.
    EXPECT_NEAR (out[0], 1.0f - 1.0f / 960.0f, 1e-5f);
    EXPECT_NEAR (out[479], 0.5f, 1e-4f);
    EXPECT_EQ (out[959], 0.0f);
    EXPECT_EQ (out[1200], 0.0f);
}

TEST (FxChain, SilenceThresholdAndCap)
{
    struct Case
    {
        float level;
        bool silent;
    };
    // A peak of 0.000002 still counts as silence and 0.0000021 does not, so the limit itself
    // belongs to the silent side.
    for (const auto& c : { Case { 0.000002f, true }, Case { 0.0000021f, false } })
    {
        Chain chain;
        int clock = 0;
        // A starting count of 700 tells the two outcomes apart: a silent block adds its 512
        // samples to make 1212, while a single louder sample sets the count to 0, even though 211
        // silent samples follow it.
        chain.track().effects.silentSamples = 700;
        chain.run ([&] (int, int i) { return i == 300 ? c.level : 0.0f; }, clock, 512);
        EXPECT_EQ (chain.track().effects.silentSamples, c.silent ? 1212 : 0) << c.level;
    }
    Chain chain;
    int clock = 0;
    for (int b = 0; b < 40; ++b)
        chain.run ([] (int, int) { return 0.0f; }, clock);
    // The 40 blocks offer 20480 silent samples, but the count stops at the tail length.
    EXPECT_EQ (chain.track().effects.silentSamples, granular::tailLengthSamples (chain.track()));
}

TEST (FxChain, SendHoldKeepsTwelveSecondsAfterTheLastSend)
{
    Chain chain;
    auto& e = chain.track().effects;
    int clock = 0;
    e.sendActive[fx::TrackEffects::delaySend] = true;
    chain.run ([] (int, int) { return 0.0f; }, clock);
    // A block with an active send sets the hold to the full 12 * 48000 = 576000 samples and takes
    // nothing off for that block itself.
    EXPECT_EQ (e.sendHold[fx::TrackEffects::delaySend], (int) (12.0 * 48000.0));
    EXPECT_EQ (e.delay.remainingSamples, (int) (12.0 * 48000.0));
    e.sendActive[fx::TrackEffects::delaySend] = false;
    chain.run ([] (int, int) { return 0.0f; }, clock);
    // The first block without a send counts its own length down: 576000 - 512 = 575488.
    EXPECT_EQ (e.sendHold[fx::TrackEffects::delaySend], (int) (12.0 * 48000.0) - 512);

    // send buffers that are not usable this block clear the flags
    e.sendActive[fx::TrackEffects::reverbSend] = true;
    chain.snapshot().effects.sendBuffersUsable = false;
    chain.run ([] (int, int) { return 0.0f; }, clock);
    EXPECT_FALSE (e.sendActive[fx::TrackEffects::reverbSend]);
    // The flag is dropped before it can start a hold, so the reverb's hold is still 0.
    EXPECT_EQ (e.sendHold[fx::TrackEffects::reverbSend], 0);
}

TEST (FxChain, GrainSendReachesTheReverbAtFullLevelWithTheMixAtZero)
{
    Chain chain;
    auto& e = chain.track().effects;
    e.sendActive[fx::TrackEffects::reverbSend] = true;
    // One full sine cycle of 64 samples goes to both channels; the rest of the send buffers is
    // left alone.
    for (int i = 0; i < 64; ++i)
        e.sendBuffers[0][(size_t) i] = e.sendBuffers[1][(size_t) i] = 0.5f * (float) std::sin (twoPi * i / 64.0);

    // the same plate fed the send directly
    auto reference = std::make_unique<fx::PlateReverb>();
    // The reference has to be set up like the chain's own reverb, with the input filter on and the
    // same rate, size and damping, or the sample-by-sample comparison would drift apart.
    reference->inputFilterOn = true;
    reference->prepare (48000.0);
    reference->setSizeDamping (granular::fx::clamp01 (chain.track().mirrorValue (slot::reverbSize)),
                               granular::fx::clamp01 (chain.track().mirrorValue (slot::reverbDamping)));

    int clock = 0;
    // The dry signal is on the left only, so the right output must be the reverb alone.
    auto dry = [] (int c, int i) { return c == 0 ? 0.1f * (float) std::sin (twoPi * 300.0 * i / 48000.0) : 0.0f; };
    float worst = 0.0f;
    float wetPeak = 0.0f;
    for (int b = 0; b < 8; ++b)
    {
        chain.run (dry, clock);
        for (int i = 0; i < chain.block; ++i)
        {
            const int t = b * chain.block + i;
            // The reference gets the same 64 samples once and zeros after them. It is called for
            // every sample in order, since its output depends on all earlier input.
            const float s = t < 64 ? 0.5f * (float) std::sin (twoPi * t / 64.0) : 0.0f;
            const auto wet = reference->process (s, s);
            wetPeak = std::max (wetPeak, std::abs (wet.left));
            worst = std::max (worst, std::abs (chain.buffer.getSample (0, i) - (dry (0, t) + wet.left)));
            worst = std::max (worst, std::abs (chain.buffer.getSample (1, i) - wet.right));
        }
        // the block's sends are used up, as the snapshot clears them
        std::fill (e.sendBuffers[0].begin(), e.sendBuffers[0].end(), 0.0f);
        // sendActive stays true for the whole test, so without this clearing the sine would go
        // into the reverb again in every block.
        std::fill (e.sendBuffers[1].begin(), e.sendBuffers[1].end(), 0.0f);
    }
    // Guards the comparison below, which a reverb that gave nothing on both sides would also pass.
    EXPECT_GT (wetPeak, 0.001f);
    EXPECT_LT (worst, 1e-5f);
}

TEST (FxChain, GrainHighPassBlendsInAndRemovesLowRumble)
{
    Chain chain;
    chain.track().effects.grainHighPass.hold = 1 << 24;
    int clock = 0;
    auto rumble = [] (int, int i) { return 0.5f * (float) std::sin (twoPi * 5.0 * i / 48000.0); };
    float late = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        chain.run (rumble, clock);
        // Blocks from 151 on start after about 1.6 s, when the blend and the filter's start are
        // over. The 49 blocks left hold about 2.6 periods of 5 Hz, so the true peak is seen.
        if (b > 150)
            late = std::max (late, peakOf (chain.buffer));
    }
    // Far below its corner such a filter falls with the square of the frequency ratio: (5 / 30)^2
    // = 1/36, so 0.5 becomes about 0.014.
    EXPECT_LT (late, 0.02f); // 5 Hz is about 30 dB down at a 30 Hz second-order high-pass
    EXPECT_EQ (chain.track().effects.grainHighPass.blend, 1.0f);
}

TEST (FxChain, FeedbackLoopActivationClearsLazilyThenTurnsReadyAndReleases)
{
    Chain chain;
    auto& loop = chain.track().feedback;
    ASSERT_EQ (loop.length, 288000);
    chain.set (slot::grainFeedbackAmount, 0.5f);
    int clock = 0;
    int clearedAfter = -1;
    int readyAfter = -1;
    for (int b = 1; b <= 120; ++b)
    {
        chain.run ([] (int, int) { return 0.2f; }, clock, 512);
        // The loop's memory is cleared in portions over many blocks; both results stay at -1 if
        // the state is never reached, which fails the checks below.
        if (clearedAfter < 0 && loop.pendingClear == 0)
            clearedAfter = b;
        if (readyAfter < 0 && loop.ready)
            readyAfter = b;
    }
    // At an even pace, clearing 288000 positions in 18 blocks but not in 17 means between 16000
    // and 16941 a block. A change of the portion or of the loop length moves this number.
    EXPECT_EQ (clearedAfter, 18);
    EXPECT_GT (readyAfter, clearedAfter);
    EXPECT_TRUE (loop.active);

    chain.set (slot::grainFeedbackAmount, 0.0f);
    // 2.5 s is 120000 samples, or 234.4 blocks, rounded up to 235. After 234 blocks (119808
    // samples) the loop is still active though no longer ready, and the next block takes it past
    // the limit and releases it.
    const int releaseBlocks = (int) std::ceil (2.5 * 48000.0 / 512.0);
    for (int b = 0; b < releaseBlocks - 1; ++b)
        chain.run ([] (int, int) { return 0.2f; }, clock, 512);
    EXPECT_TRUE (loop.active);
    EXPECT_FALSE (loop.ready);
    chain.run ([] (int, int) { return 0.2f; }, clock, 512);
    EXPECT_FALSE (loop.active);
}

TEST (FxChain, FeedbackLoopWritesSoftLimitedFiniteValues)
{
    Chain chain;
    auto& loop = chain.track().feedback;
    chain.set (slot::grainFeedbackAmount, 1.0f);
    int clock = 0;
    chain.run ([] (int, int i) { return i % 2 == 0 ? 100.0f : std::numeric_limits<float>::infinity(); }, clock, 512);
    float peak = 0.0f;
    for (int c = 0; c < loop.ring.getNumChannels(); ++c)
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_TRUE (std::isfinite (loop.ring.getSample (c, i)));
            peak = std::max (peak, std::abs (loop.ring.getSample (c, i)));
        }
    EXPECT_LE (peak, 16.0f); // soft-limited at 8, DC-blocked steps between 8 and 0
    // Large values come out at about 8, small ones such as -5 pass unchanged, and infinity becomes
    // 0 instead of 8.
    EXPECT_NEAR (fx::GrainFeedbackLoop::softLimit (100.0f), 8.0f, 1e-4f);
    EXPECT_EQ (fx::GrainFeedbackLoop::softLimit (std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ (fx::GrainFeedbackLoop::softLimit (-5.0f), -5.0f);
}

TEST (FxChain, FeedbackLoopLengthFollowsTheTapeHeads)
{
    Chain chain;
    chain.set (slot::delayVintage, 1.0f);
    chain.set (slot::delayTaps, 0.0f);
    chain.set (slot::delayRepeatRate, 1.0f);
    struct Case
    {
        int heads;
        double ms;
    };
    // Just three lengths occur, and the length does not simply rise with the setting: 3 goes back
    // to 337 ms. The function reads the track's settings, so no block has to be run first.
    for (const auto& c : { Case { 0, 177.0 }, Case { 1, 337.0 }, Case { 2, 489.0 }, Case { 3, 337.0 },
                           Case { 4, 489.0 }, Case { 5, 489.0 }, Case { 6, 489.0 }, Case { 9, 489.0 } })
    {
        chain.set (slot::delayEchoHeads, (float) c.heads);
        EXPECT_NEAR (fx::grainFeedbackLoopMs (chain.track()), c.ms, 1e-3) << c.heads;
    }
}

TEST (FxChain, LiveInputCopiesAMonoChunkIntoBothRingChannels)
{
    juce::AudioBuffer<float> ring (2, 10);
    ring.clear();
    bool ringClear = true;
    std::vector<float> mono { 1, 2, 3, 4 };
    fx::ChunkView view;
    view.channels[0] = mono.data();
    view.numChannels = 1;
    // Writing four samples from index 8 of a ring of 10 fills 8, 9, 0 and 1. The view has one
    // channel, so its second pointer is not set.
    fx::copyChunkToRing (ring, ringClear, view, 8, 4); // wraps after two samples
    // The flag has to drop with the first write, since it tells whether the ring still holds
    // nothing but zeros.
    EXPECT_FALSE (ringClear);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (ring.getSample (c, 8), 1.0f);
        EXPECT_EQ (ring.getSample (c, 9), 2.0f);
        EXPECT_EQ (ring.getSample (c, 0), 3.0f);
        EXPECT_EQ (ring.getSample (c, 1), 4.0f);
        // Index 2 is the first one past the copied stretch and must keep its zero.
        EXPECT_EQ (ring.getSample (c, 2), 0.0f);
    }
}

// In Live Input mode the chain returns its input into the live feedback ring
// where the capture opened this block's stretch, so the capture reads each
// block's output back one block later, not only the first block's.
TEST (FxChain, LiveFeedbackReturnsEveryBlockWhereTheCaptureOpenedIt)
{
    Chain chain;
    chain.set (slot::sourceMode, 1.0f);
    auto& live = chain.track().liveInput;
    // The captured input is silent, so a click found in the record buffer can only have come back
    // through the feedback ring.
    juce::AudioBuffer<float> input (2, chain.block);
    input.clear();
    int clock = 0;
    for (int k = 0; k < 4; ++k)
    {
        // Capture comes before the run in each block, because it opens the stretch that the run
        // then returns its input into.
        chain.engine->captureLiveInput (0, input, chain.block, 2, 0.0f, 1.0f, false, true);
        if (k > 0)
            EXPECT_GT (std::abs (live.recordBuffer.getSample (0, k * chain.block)), 0.1f)
                << "the click of block " << k - 1 << " read back";
        // run changes the clock, so the block's first position is kept by value; the click lands
        // on the first sample of every block.
        const int start = clock;
        chain.run ([start] (int, int i) { return i == start ? 1.0f : 0.0f; }, clock);
        const int ring = live.ringLength;
        // Block k belongs at k * block, wrapped to the ring's length. If the position were not
        // moved on, the blocks after the first would fail here.
        EXPECT_EQ (live.returnRing.getSample (0, (k * chain.block) % ring), 1.0f) << "block " << k;
    }
}

TEST (FxChain, DelayEchoArrivesAtTheTimeCappedToTheLine)
{
    for (double fs : { 48000.0, 192000.0 })
    {
        Chain chain (fs);
        chain.set (slot::delayTimeMs, 2000.0f);
        chain.set (slot::delayFeedback, 0.0f);
        chain.set (slot::delayMix, 1.0f);
        // The line's cap at this rate, after the body stage's dry latency
        // (which the chain keeps even with the body off).
        const int latency = chain.track().effects.dryDelay;
        // At 48 kHz the echo is due after 96000 samples; at 192 kHz the wanted 384000 exceeds the
        // line, so 262080 applies. The latency is added to both.
        const double expected = std::min (2.0 * fs, 262080.0) + latency;
        int clock = 0;
        int first = -1;
        // The search ends 4096 samples after the expected time, so a missing echo leaves first at
        // -1 and fails instead of looping on.
        while (clock < (int) expected + 4096 && first < 0)
        {
            const int start = clock;
            chain.run ([] (int, int i) { return i == 0 ? 1.0f : 0.0f; }, clock);
            ASSERT_TRUE (allFinite (chain.buffer));
            // The dry click itself comes out after the latency, so nothing up to 16 samples past
            // it is taken for the echo.
            for (int i = 0; i < chain.block && first < 0; ++i)
                if (start + i > latency + 16 && std::abs (chain.buffer.getSample (0, i)) > 0.05f)
                    first = start + i;
        }
        EXPECT_NEAR (first, expected, 3.0) << "fs " << fs;
    }
}

TEST (FxChain, BodyRingsAtItsFrequencyInTheChainAndAllocatesNothing)
{
    for (int model : { 0, 1, 2, 5 })
    {
        Chain chain;
        chain.set (slot::ringsEnabled, 1.0f);
        chain.set (slot::ringsModel, (float) model);
        chain.set (slot::ringsFrequencyHz, 330.0f);
        chain.set (slot::ringsMix, 1.0f);
        chain.set (slot::ringsDamping, 0.8f);
        chain.set (slot::bodyFollow, 0.0f);
        if (model == 5)
            chain.set (slot::ringsStructure, 0.234f); // modulator ratio 1
        chain.track().effects.grainHighPass.hold = 100000;
        int clock = 0;
        std::vector<float> out;
        vesmar::test::AllocationCounter allocations;
        for (int b = 0; b < 40; ++b)
        {
            chain.run ([] (int, int i) { return i >= 4800 && i < 4804 ? 0.5f : 0.0f; }, clock);
            ASSERT_TRUE (allFinite (chain.buffer));
            // The vector has no capacity during block 0, so nothing is stored until the reserve
            // below. From then on the capacity check keeps push_back from allocating, and out[0]
            // is sample 512 of the run.
            for (int i = 0; i < chain.block; ++i)
                if ((int) out.size() < (int) out.capacity())
                    out.push_back (chain.buffer.getSample (0, i));
            if (b == 0)
                out.reserve (40 * 512);
        }
        EXPECT_EQ (allocations.count(), 1u) << model; // the test's own reserve
        double best = 0.0, bestF = 0.0;
        // Finds the loudest frequency by correlating the output with a cosine and a sine every
        // 0.25 Hz. The sum of squares does not depend on phase, so the 512 samples missing at the
        // start do no harm.
        for (double f = 300.0; f <= 360.0; f += 0.25)
        {
            double re = 0.0, im = 0.0;
            // Index 5000 is sample 5512 of the run, well after the pulse at 4800 to 4803, so just
            // the ringing is measured.
            for (size_t i = 5000; i < out.size(); ++i)
            {
                re += out[i] * std::cos (twoPi * f * (double) i / 48000.0);
                im += out[i] * std::sin (twoPi * f * (double) i / 48000.0);
            }
            if (re * re + im * im > best)
            {
                best = re * re + im * im;
                bestF = f;
            }
        }
        // The tolerance of 0.5 percent is 1.65 Hz at 330 Hz.
        EXPECT_NEAR (bestF / 330.0, 1.0, 0.005) << model;
    }
}

TEST (FxChain, StrikePostedByTheGrainsSoundsAndIsConsumed)
{
    Chain chain;
    chain.set (slot::ringsEnabled, 1.0f);
    chain.set (slot::ringsModel, 4.0f);
    chain.set (slot::ringsMix, 1.0f);
    chain.track().effects.grainHighPass.hold = 100000;
    int clock = 0;
    // This block runs before the strike is posted and before counting begins, so the chain is
    // already in motion when both start.
    chain.run ([] (int, int i) { return 0.2f * std::sin (0.05f * (float) i); }, clock);
    auto& e = chain.track().effects;
    // The position is an offset into the next block. The chain must set the count back to 0
    // afterwards, or the same strike would sound again in each of the eight blocks.
    e.strikePositions[0] = 100;
    e.strikeCount = 1;
    vesmar::test::AllocationCounter allocations;
    double energy = 0.0;
    for (int b = 0; b < 8; ++b)
    {
        chain.run ([] (int, int i) { return 0.2f * std::sin (0.05f * (float) i); }, clock);
        ASSERT_TRUE (allFinite (chain.buffer));
        for (int i = 0; i < chain.block; ++i)
            energy += (double) chain.buffer.getSample (0, i) * chain.buffer.getSample (0, i);
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (e.strikeCount, 0);
    EXPECT_TRUE (e.strike.active);
    EXPECT_GT (energy, 0.1);
}

TEST (FxChain, BodyFollowingTheScaleSitsOnItsRoot)
{
    Chain chain;
    chain.set (slot::ringsEnabled, 1.0f);
    chain.set (slot::ringsModel, 0.0f);
    chain.set (slot::ringsFrequencyHz, 220.0f);
    chain.set (slot::ringsMix, 1.0f);
    chain.set (slot::ringsDamping, 0.8f);
    chain.set (slot::bodyFollow, 2.0f);
    chain.set (slot::pitchScaleType, 1.0f);
    chain.set (slot::pitchScaleRoot, 3.0f);
    chain.track().effects.grainHighPass.hold = 100000;
    int clock = 0;
    std::vector<float> out;
    for (int b = 0; b < 40; ++b)
    {
        chain.run ([] (int, int i) { return i >= 4800 && i < 4804 ? 0.5f : 0.0f; }, clock);
        for (int i = 0; i < chain.block; ++i)
            out.push_back (chain.buffer.getSample (0, i));
    }
    // The root is three semitones above the set 220 Hz: 220 * 2^(3/12) = 261.6 Hz. The search
    // covers 5 percent on both sides, about 248.5 to 274.7 Hz, so 220 Hz lies outside it.
    const double expected = 220.0 * std::exp2 (3.0 / 12.0);
    double best = 0.0, bestF = 0.0;
    for (double f = expected * 0.95; f <= expected * 1.05; f += 0.25)
    {
        double re = 0.0, im = 0.0;
        // Every block is stored here, so the index is the sample's position and 5000 falls 197
        // samples after the last one of the pulse.
        for (size_t i = 5000; i < out.size(); ++i)
        {
            re += out[i] * std::cos (twoPi * f * (double) i / 48000.0);
            im += out[i] * std::sin (twoPi * f * (double) i / 48000.0);
        }
        if (re * re + im * im > best)
        {
            best = re * re + im * im;
            bestF = f;
        }
    }
    EXPECT_NEAR (bestF / expected, 1.0, 0.005);
}
