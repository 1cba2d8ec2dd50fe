/*
 * Feeds made-up input to captureLiveInput block by block and checks what it leaves in the track's
 * live input state: the record ring, the gain and envelope values, the return ring and the drawing
 * tables. The arguments after the input are sample count, channel count, gain in dB (-1 selects
 * auto gain), feedback, frozen and live. State carries over from call to call, so the order of
 * blocks matters: readiness, the learned gain, the way out of a freeze and the feedback delay
 * depend on earlier calls. Some tests also write state fields directly between calls.
 */
#include "EngineTestSupport.h"

#include "engine/SourceState.h"
#include "engine/Track.h"

#include <gtest/gtest.h>

#include <cmath>

using granular::GranularEngine;
using namespace enginetest;

namespace
{
// Fills both channels with the same 440 Hz tone at 48 kHz. The phase belongs to the caller and is
// advanced here, so buffers made one after another join without a click that an envelope or
// limiter would react to.
juce::AudioBuffer<float> sine (int n, float peak, double& phase)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        const float x = peak * (float) std::sin (phase);
        phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
        b.setSample (0, i, x);
        b.setSample (1, i, x);
    }
    return b;
}
} // namespace

TEST (LiveCapture, RecordRingIsSixteenSecondsClearedInSlicesAfterAReset)
{
    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    auto& s = track.liveInput;
    EXPECT_EQ (s.recordLength, 768000);
    EXPECT_EQ (s.ringLength, 1088);
    EXPECT_EQ (s.minFill, 2400);
    EXPECT_TRUE (s.filling);

    juce::AudioBuffer<float> input (2, 512);
    input.clear();
    EXPECT_FALSE (granular::isLiveRecordReady (track.liveInput)) << "nothing written yet";

    s.reset();
    int calls = 0;
    while (s.clearedLength < s.recordLength)
    {
        // Samples are written while the old contents are still being cleared in slices. The
        // minimum fill of 2400 is passed at call 38 (38 x 64 = 2432), yet the ring must not count
        // as ready until the clearing is through as well. Finishing 768000 samples in 47 calls
        // takes at least 16341 per call on average.
        engine->captureLiveInput (0, input, 64, 2, 0.0f, 0.0f, false, true);
        ++calls;
        EXPECT_EQ (granular::isLiveRecordReady (track.liveInput), s.clearedLength >= s.recordLength);
    }
    EXPECT_EQ (calls, 47);
    // 47 x 64 = 3008 samples written meanwhile, above the minimum fill.
    EXPECT_TRUE (granular::isLiveRecordReady (track.liveInput));

    // A reset request alone restarts the first pass without clearing.
    engine->raiseLiveRecordReset (0);
    // The request takes effect in this call: the recorded count starts again from 0 and ends at
    // 64, while clearedLength stays at the full length, so no slices are cleared a second time.
    engine->captureLiveInput (0, input, 64, 2, 0.0f, 0.0f, false, true);
    EXPECT_EQ (s.recorded, 64);
    EXPECT_EQ (s.clearedLength, s.recordLength);
    EXPECT_EQ (s.filledView.getNumSamples(), 64);
}

TEST (LiveCapture, UnityGainPassesBitExact)
{
    auto engine = makeEngine (0, 512);
    auto& s = engine->track (1).liveInput;
    double phase = 0.0;
    // A peak of 0.95 lies close to full scale, so a limiter or gain stage that still acted at 0 dB
    // would change some samples. The comparison below is exact, with no tolerance for rounding.
    auto input = sine (512, 0.95f, phase);
    engine->captureLiveInput (1, input, 512, 2, 0.0f, 0.0f, false, true);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (s.recordBuffer.getSample (0, i), input.getSample (0, i)) << i;
}

TEST (LiveCapture, AutoGainSettlesLearnsAndNeverReachesFullScale)
{
    auto engine = makeEngine (0, 512);
    auto& s = engine->track (0).liveInput;
    double phase = 0.0;
    float maxWritten = 0.0f;
    for (int b = 0; b < 94; ++b) // just under a second
    {
        auto input = sine (512, 0.3f, phase);
        engine->captureLiveInput (0, input, 512, 2, -1.0f, 0.0f, false, true);
    }
    // Both gains expected in this test bring the held level to 0.9: 1.8 x 0.5 here, and 3.0 x 0.3
    // once the level has come down to the peak of the tone.
    EXPECT_NEAR (s.smoothedGain, 1.8f, 0.01f) << "level held at 0.5 in the first second";
    for (int b = 0; b < 600; ++b)
    {
        auto input = sine (512, 0.3f, phase);
        engine->captureLiveInput (0, input, 512, 2, -1.0f, 0.0f, false, true);
        // Measures the block just written, which ends at writePos. The 694 blocks of this test
        // come to 355328 samples, less than the 768000 of the ring, so the range does not wrap.
        maxWritten =
            std::max (maxWritten, s.recordBuffer.getMagnitude (0, s.writePos >= 512 ? s.writePos - 512 : 0, 512));
    }
    EXPECT_NEAR (s.smoothedGain, 3.0f, 0.05f) << "level learned the peak";
    EXPECT_LT (maxWritten, 1.0f);

    // A loud input driven by the highest gain stays below full scale too.
    auto loud = makeEngine (0, 512);
    auto& l = loud->track (0).liveInput;
    // Forcing the gain and the level puts the capture in its worst starting state: a full scale
    // tone would reach 40 if nothing held it back.
    l.smoothedGain = 40.0f;
    l.level = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        auto input = sine (512, 1.0f, phase);
        loud->captureLiveInput (0, input, 512, 2, -1.0f, 0.0f, false, true);
    }
    EXPECT_LT (l.recordBuffer.getMagnitude (0, 0, 20 * 512), 1.0f);
}

TEST (LiveCapture, FreezeHoldsTheFirstSamplesAndCrossfadesBack)
{
    auto engine = makeEngine (0, 512);
    auto& s = engine->track (0).liveInput;
    juce::AudioBuffer<float> input (2, 1000);
    for (int i = 0; i < 1000; ++i)
        input.setSample (0, i, 0.001f * (float) i), input.setSample (1, i, 0.001f * (float) i);
    // The input is a ramp, so a held sample tells its own index. Only the first 256 of the 1000
    // samples are kept, and the last of them is 0.255.
    engine->captureLiveInput (0, input, 1000, 2, 0.0f, 0.0f, true, true);
    EXPECT_EQ (s.writePos, 0) << "nothing written while frozen";
    EXPECT_EQ (s.holdCount, 256);
    EXPECT_EQ (s.heldTable[255], 0.001f * 255.0f);

    juce::AudioBuffer<float> live (2, 300);
    for (int i = 0; i < 300; ++i)
        live.setSample (0, i, 0.5f), live.setSample (1, i, 0.5f);
    engine->captureLiveInput (0, live, 300, 2, 0.0f, 0.0f, false, true);
    for (int i : { 0, 100, 255, 256, 299 })
    {
        // The held samples fade out over 256 samples along a smoothstep while the live input fades
        // in. At i = 100, t is 156 / 256 = 0.609, w is 0.661 and the held value 0.1, which gives
        // 0.5 + 0.661 x (0.1 - 0.5) = 0.235. From i = 256 on only the live 0.5 remains.
        const float t = (float) (256 - i) / 256.0f;
        const float w = i < 256 ? (3.0f - 2.0f * t) * t * t : 0.0f;
        const float held = i < 256 ? 0.001f * (float) i : 0.0f;
        EXPECT_NEAR (s.recordBuffer.getSample (0, i), 0.5f + w * (held - 0.5f), 1e-6f) << i;
    }
}

TEST (LiveCapture, FeedbackReadsTheTrackOutputOnePreparedBlockLate)
{
    auto engine = makeEngine (0, 512);
    auto& s = engine->track (0).liveInput;
    juce::AudioBuffer<float> input (2, 512);
    input.clear();
    engine->captureLiveInput (0, input, 512, 2, 0.0f, 1.0f, false, true);
    EXPECT_EQ (s.ringWriteAtBlockStart, 0);
    // The effect chain's share: a click at the first sample of this block.
    s.returnRing.setSample (0, 0, 1.0f);
    s.returnRing.setSample (1, 0, 1.0f);
    // This block starts at ring position 512 and reads 512 samples back, so its first sample meets
    // the click at position 0 and lands at record position 512. The input is silent, so whatever
    // is recorded came through the ring.
    engine->captureLiveInput (0, input, 512, 2, 0.0f, 1.0f, false, true);
    EXPECT_EQ (s.recordBuffer.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_GT (std::abs (s.recordBuffer.getSample (0, 512)), 0.1f) << "512 samples after it was written";
    EXPECT_EQ (s.ringWriteAtBlockStart, 512);
    EXPECT_EQ (s.ringTotal, 2 * 512);
}

TEST (LiveCapture, OverviewAndMeterFollowTheWrittenSignal)
{
    auto engine = makeEngine (0, 512);
    auto& s = engine->track (2).liveInput;
    juce::AudioBuffer<float> input (1, 512);
    for (int i = 0; i < 512; ++i)
        input.setSample (0, i, i % 2 == 0 ? 0.4f : -0.2f);
    // A mono view with a channel count above the view's: both record channels fed.
    for (int b = 0; b < 3; ++b)
        engine->captureLiveInput (2, input, 512, 7, 0.0f, 0.0f, false, false);
    EXPECT_EQ (s.recordBuffer.getSample (1, 10), 0.4f);
    EXPECT_FLOAT_EQ (s.workTable2[0], 0.4f);
    EXPECT_FLOAT_EQ (s.workTable[0], -0.2f);
    // The 1024 columns of the drawing cover 750 samples each. The 1536 samples written fill two of
    // them and 36 samples of a third, and the integer division gives 2.
    EXPECT_EQ (s.markerA, 1536 * 1024 / 768000);
    EXPECT_NEAR (s.publishedInputLevel.load(), 0.4f, 1e-3f);
    EXPECT_EQ (s.validLength.load(), 1536);
}

// Digital silence into a capture at rest writes zeros without the per-sample
// conditioning; a silence of negative zeros takes the conditioning path. Both
// must leave the capture in the same state, in every gain mode, live or not.
TEST (LiveCapture, RestingOnSilenceEndsWhereTheConditionedPathEnds)
{
    struct Mode
    {
        float gainDb, feedback;
        bool live;
    };
    for (const Mode mode : { Mode { 0.0f, 0.0f, false }, Mode { -1.0f, 0.0f, false }, Mode { 6.0f, 0.0f, true },
                             Mode { -1.0f, 0.0f, true }, Mode { -1.0f, 0.5f, true } })
    {
        auto a = makeEngine (0, 512);
        auto b = makeEngine (0, 512);
        // One phase per engine, so both receive the same tone and can differ only in how they
        // treat the silence after it.
        double phaseA = 0.0, phaseB = 0.0;
        juce::AudioBuffer<float> silence (2, 256), negativeSilence (2, 256);
        silence.clear();
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (negativeSilence.getWritePointer (c), -0.0f, 256);
        // a second of tone, then ten of silence (which lets every envelope reach 0)
        for (int block = 0; block < 2000; ++block)
        {
            const bool tone = block < 188;
            const auto inA = tone ? sine (256, 0.3f, phaseA) : silence;
            const auto inB = tone ? sine (256, 0.3f, phaseB) : negativeSilence;
            a->captureLiveInput (0, inA, 256, 2, mode.gainDb, mode.feedback, false, mode.live);
            b->captureLiveInput (0, inB, 256, 2, mode.gainDb, mode.feedback, false, mode.live);
        }
        const auto& x = a->track (0).liveInput;
        const auto& y = b->track (0).liveInput;
        SCOPED_TRACE (juce::String (mode.gainDb) + " dB, feedback " + juce::String (mode.feedback)
                      + (mode.live ? ", live" : ""));
        EXPECT_EQ (x.writePos, y.writePos);
        EXPECT_EQ (x.recorded, y.recorded);
        // These comparisons are exact on purpose: an envelope that merely came close to 0 on one
        // path would show here. Negative zero and zero compare equal, so the sign of a zero does
        // not count as a difference.
        EXPECT_EQ (x.level, y.level);
        EXPECT_EQ (x.smoothedGain, y.smoothedGain);
        EXPECT_EQ (x.envFast, y.envFast);
        EXPECT_EQ (x.envSlow, y.envSlow);
        EXPECT_EQ (x.activeCount, y.activeCount);
        EXPECT_EQ (x.limitFast, y.limitFast);
        EXPECT_EQ (x.limitSlow, y.limitSlow);
        EXPECT_EQ (x.meterLevel, y.meterLevel);
        EXPECT_EQ (x.markerA, y.markerA);
        EXPECT_EQ (x.markerB, y.markerB);
        EXPECT_EQ (x.binEnd, y.binEnd);
        for (int i = 0; i < 1024; ++i)
        {
            ASSERT_EQ (x.workTable[(size_t) i], y.workTable[(size_t) i]) << i;
            ASSERT_EQ (x.workTable2[(size_t) i], y.workTable2[(size_t) i]) << i;
        }
        // A step of 7 shares no factor with the block size of 256, so the samples looked at fall
        // on changing offsets within the blocks.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < x.recordLength; i += 7)
                ASSERT_EQ (x.recordBuffer.getSample (c, i), y.recordBuffer.getSample (c, i)) << c << " " << i;
    }
}
