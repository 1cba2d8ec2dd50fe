/*
 * Runs processMasterBus in place on stereo blocks and checks its latency, its output ceiling, its
 * recovery from non-finite samples and how long its reverb keeps running. Engines come from
 * preparedEngine, and settings reach the bus through the parameter mirror of track 0. Block
 * buffers are both input and output, so a test has to refill or clear them before the next call.
 * Allocation counters are created after the setup, so they cover just the processing or the reset.
 */
#include "dsp/TruePeakDetector.h"
#include "effects/FxDiagnostics.h"
#include "engine/MasterBusPrepare.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

using granular::GranularEngine;
namespace fx = granular::fx;
namespace slot = granular::slot;

namespace
{
constexpr double twoPi = 6.283185307179586;
// The highest output level the tests accept, -1 dBFS as a linear amplitude: 10^(-1/20) = 0.89125.
constexpr float ceiling = 0.89125097f;

std::unique_ptr<GranularEngine> preparedEngine (double fs, int block = 512, int channels = 2)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (fs, block, channels);
    return engine;
}
} // namespace

TEST (MasterBus, ReportedLatencyIsTheDriveAndTheLimiterDelay)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto engine = preparedEngine (fs);
        // Two milliseconds of look-ahead in whole samples: 88 at 44.1 kHz, 96 at 48 kHz and 384 at
        // 192 kHz. With the two fixed shares of 16 the longest latency is 416, so the impulse
        // still comes out within the one block of 512.
        const int n = std::max (1, (int) std::lround (0.002 * fs));
        EXPECT_EQ (engine->masterBus.lookAheadSamples + 16, 16 + (n + 16)) << fs;

        // an impulse through the flat master comes out at that latency
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        // Half scale is below the ceiling, so the limiter has no reason to turn the impulse down
        // and its height can be checked too.
        block.setSample (0, 0, 0.5f);
        block.setSample (1, 0, 0.5f);
        fx::processMasterBus (*engine, block, 512);
        int peakAt = -1;
        float peak = 0.0f;
        for (int i = 0; i < 512; ++i)
            if (std::abs (block.getSample (0, i)) > peak)
            {
                peak = std::abs (block.getSample (0, i));
                peakAt = i;
            }
        EXPECT_EQ (peakAt, 16 + n + 16) << fs;
        EXPECT_NEAR (peak, 0.5f, 0.01f) << fs;
    }
}

TEST (MasterBus, NeverExceedsTheCeilingOnATwelveDecibelBurst)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto engine = preparedEngine (fs);
        engine->exchangeMirror (0, slot::masterGlue, 0.5f);
        engine->exchangeMirror (0, slot::masterDrive, 0.3f);
        engine->exchangeMirror (0, slot::masterEqHighDb, 6.0f);
        engine->exchangeMirror (0, slot::masterWidth, 1.6f);

        granular::TruePeakDetector meter;
        meter.prepare (fs);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        juce::AudioBuffer<float> block (2, 512);
        float samplePeak = 0.0f, truePeak = 0.0f;
        const int blocks = (int) (0.6 * fs / 512);
        // Created after the engine, the meter and the buffer, whose own setup may allocate. From
        // here to the check below nothing may.
        vesmar::test::AllocationCounter allocations;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                const long t = (long) b * 512 + i;
                // quiet, then a +12 dBFS burst of tones and noise, then quiet
                const bool burst = t > (long) (0.1 * fs) && t < (long) (0.4 * fs);
                const float a = burst ? 3.98f : 0.05f;
                const float x = a
                                * (0.6f * (float) std::sin (twoPi * 997.0 * t / fs)
                                   + 0.4f * (float) std::sin (twoPi * 7919.0 * t / fs));
                block.setSample (0, i, x + (burst ? 0.5f * noise (random) : 0.0f));
                // The right channel is the inverted tone without the noise, so the two channels
                // differ strongly and the tones cancel in mono.
                block.setSample (1, i, -x);
            }
            fx::processMasterBus (*engine, block, 512);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    const float y = block.getSample (c, i);
                    samplePeak = std::max (samplePeak, std::abs (y));
                    // One meter follows the left channel in sample order over the whole run, so
                    // peaks between the last sample of a block and the first of the next are seen
                    // as well.
                    if (c == 0)
                        truePeak = std::max (truePeak, meter.processSample (y, 0.0f));
                }
        }
        EXPECT_EQ (allocations.count(), 0u) << fs;
        EXPECT_LE (samplePeak, ceiling) << fs;
        // the interpolated peak of the output stays at the ceiling (the final
        // clamp of the limiter leaves at most a rounding margin)
        EXPECT_LE (truePeak, ceiling * 1.0002f) << fs;
        // Guards against passing by being too quiet: a bus that muted the burst would meet both
        // limits above.
        EXPECT_GT (samplePeak, 0.8f) << fs;
    }
}

TEST (MasterBus, SilenceInGivesSilenceOut)
{
    auto engine = preparedEngine (48000.0);
    engine->exchangeMirror (0, slot::masterGlue, 0.7f);
    engine->exchangeMirror (0, slot::masterDrive, 0.5f);
    engine->exchangeMirror (0, slot::masterLowCutHz, 80.0f);
    juce::AudioBuffer<float> block (2, 256);
    for (int b = 0; b < 50; ++b)
    {
        // The block still holds the previous output, so it is cleared to give the bus true silence
        // again. The output must be exactly 0, which rules out an offset or noise from the drive.
        block.clear();
        fx::processMasterBus (*engine, block, 256);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (block.getSample (c, i), 0.0f);
    }
}

TEST (MasterBus, PersistentNonFiniteOutputResetsTheEngineOnceWithoutAllocating)
{
    fx::firstNonFiniteStage.store (-1);
    auto engine = preparedEngine (48000.0);
    // The counter is shared by the whole process, so the test compares with its value at the start
    // instead of with 0.
    const auto heals = fx::selfHealCount.load();
    juce::AudioBuffer<float> block (2, 256);
    auto& track = engine->track (1);
    // A marker value: finding 0 here afterwards shows that the reset reached the tracks and not
    // just the bus.
    track.effects.silentSamples = 5;
    vesmar::test::AllocationCounter allocations;
    for (int b = 0; b < 8; ++b) // 2048 samples of NaN
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                block.setSample (c, i, std::numeric_limits<float>::quiet_NaN());
        fx::processMasterBus (*engine, block, 256);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (block.getSample (c, i), 0.0f);
        // Seven blocks make a run of 1792 bad samples, which is not enough. The eighth brings it
        // to 2048 and triggers the one reset, which also puts the run back to 0.
        EXPECT_EQ (fx::selfHealCount.load(), heals + (b == 7 ? 1u : 0u)) << b;
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (fx::firstNonFiniteStage.load(), (int) fx::masterStage);
    EXPECT_EQ (track.effects.silentSamples, 0); // the tracks were reset
    EXPECT_EQ (engine->masterBus.nonFiniteRun, 0);

    // a finite sample restarts the count
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            block.setSample (c, i, i == 100 ? 0.1f : std::numeric_limits<float>::infinity());
    fx::processMasterBus (*engine, block, 256);
    // The finite sample at index 100 ends the run, and 101 to 255 start a new one of 155. The
    // count goes by sample position: two bad channels at one position add 1, not 2.
    EXPECT_EQ (engine->masterBus.nonFiniteRun, 155);
    fx::firstNonFiniteStage.store (-1);
}

TEST (MasterBus, ResetEngineReprepareAllocatesNothingAndKeepsTheBusSize)
{
    auto engine = preparedEngine (96000.0, 1024);
    // The address is compared after the reset, so a buffer freed and made again at the same size
    // would fail as well.
    const auto* before = engine->masterBus.sendBus.getReadPointer (0);
    vesmar::test::AllocationCounter allocations;
    engine->resetEngine();
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (engine->masterBus.sendBus.getNumSamples(), 1024);
    EXPECT_EQ (engine->masterBus.sendBus.getReadPointer (0), before);
}

TEST (MasterBus, BusReverbRunsTwelveSecondsAfterTheLastSendThenStops)
{
    auto engine = preparedEngine (48000.0, 512);
    auto& bus = engine->masterBus;
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    bus.sendBus.clear();
    bus.sendBus.setSample (0, 0, 0.5f);
    bus.sendBus.setSample (1, 0, 0.5f);
    bus.sendCarriesSignal = true;
    fx::processMasterBus (*engine, block, 512);
    bus.sendCarriesSignal = false;
    bus.sendBus.clear();
    EXPECT_TRUE (bus.busRunning);
    float heard = 0.0f;
    // Twelve seconds are 1125 blocks. The one with the send counts as the first, so the loop runs
    // 1124 more and the reverb must still be on after it. Two further blocks must see it stop.
    const int blocks = (int) (12.0 * 48000.0 / 512.0);
    for (int b = 1; b < blocks; ++b)
    {
        block.clear();
        fx::processMasterBus (*engine, block, 512);
        // The dry input is silent, so a level in these early blocks can only be the reverb's
        // return.
        if (b < 40)
            heard = std::max (heard, block.getMagnitude (0, 0, 512));
    }
    EXPECT_GT (heard, 1e-4f);
    EXPECT_TRUE (bus.busRunning);
    block.clear();
    fx::processMasterBus (*engine, block, 512);
    block.clear();
    fx::processMasterBus (*engine, block, 512);
    EXPECT_FALSE (bus.busRunning);
}
