// When the host's play head starts, every track's timing state starts over:
// through processBlock with a play head that goes from stopped to playing.
#include "TrackProcessorFixture.h"

#include "core/DisplayWords.h"
#include "engine/Track.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// A play head switched by hand. It reports 120 BPM and the flag, so a test makes a transport start
// by setting the flag between two blocks.
struct HostPlayHead final : juce::AudioPlayHead
{
    bool playing = false;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (playing);
        return info;
    }
};

// A drum loop of 2 s: a low thump, a noise burst and a short high tick, in turn
// every 125 ms, each decaying within 60 ms.
juce::AudioBuffer<float> drumLoop()
{
    // At 48 kHz this gives n = 96000, hitLength = 2880 and spacing = 6000 samples: 16 hits, each
    // followed by 3120 silent samples. Hits never overlap, so setting samples without adding is
    // enough.
    const int n = (int) (2.0 * rate), hitLength = (int) (0.06 * rate), spacing = (int) (0.125 * rate);
    juce::AudioBuffer<float> b (1, n);
    b.clear();
    // The fixed seed makes the same loop in every run.
    juce::Random noise (7);
    for (int hit = 0; hit * spacing < n; ++hit)
        for (int i = 0; i < hitLength && hit * spacing + i < n; ++i)
        {
            // The time constant is 12 ms, so at the 60 ms cut the hit has fallen to about e^-5, or
            // 0.7 percent, and ends without a loud click.
            const float decay = std::exp (-(float) i / (0.012f * (float) rate));
            float x = 0.0f;
            switch (hit % 3)
            {
                case 0: x = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * i / rate); break;
                case 1: x = noise.nextFloat() * 2.0f - 1.0f; break;
                // Flipping the sign at every sample pushes the tick's energy towards half the
                // sample rate, and the random size stays between 0.5 and 1.
                default: x = (i % 2 == 0 ? 1.0f : -1.0f) * (noise.nextFloat() * 0.5f + 0.5f); break;
            }
            b.setSample (0, hit * spacing + i, 0.8f * decay * x);
        }
    return b;
}

class TransportStart : public vesmar::test::TrackProcessorTest
{
protected:
    void SetUp() override
    {
        // The base goes first because it creates the processor and the folder used below.
        TrackProcessorTest::SetUp();
        processor->setPlayHead (&playHead);
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        auto file = root.getChildFile ("drums.wav");
        const auto loop = drumLoop();
        juce::WavAudioFormat wav;
        {
            // The writer owns the stream. Leaving this block destroys it, which completes the WAV
            // header and closes the file before the processor loads it.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (loop, 0, loop.getNumSamples()));
        }
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, 0));
    }

    void TearDown() override
    {
        // The processor holds a plain pointer to the test's play head, so it is detached before
        // the base destroys the processor.
        processor->setPlayHead (nullptr);
        TrackProcessorTest::TearDown();
    }

    // Processes the given number of blocks and returns the largest absolute sample of the left
    // channel. The buffer is cleared each time because processBlock writes its output into it.
    float run (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 0, blockSize));
        }
        return peak;
    }

    granular::core::Track& track() { return processor->getEngine().track (0); }

    HostPlayHead playHead;
};
} // namespace

TEST_F (TransportStart, EveryListedTimingFieldStartsOver)
{
    // These blocks run with the play head stopped, so the later change to playing counts as a
    // start.
    run (2);
    // Each field the transport start restarts, away from its start value. The
    // track is idle, so no render touches them after the reset.
    auto& t = track();
    auto& g = t.grains;
    auto& fs = t.freezeSchedule;
    auto& fp = t.freezeRhythm.pattern;
    auto& kept = t.snapshotState;
    for (auto& voice : g.cloud.voice)
    {
        voice.chordNoteIndex = 2;
        voice.lastChordStep = 7;
    }
    std::fill (std::begin (fs.chordNoteIndex), std::end (fs.chordNoteIndex), 3);
    kept.slices.index = 5;
    kept.slices.resync = false;
    kept.slices.stepCount = 9;
    kept.slices.walkTime = 100.0;
    kept.slices.voiceSlice[2] = 4;
    kept.slices.voiceSliceStart[1] = 0.5;
    for (auto& v : fs.voices)
    {
        v.currentStep = 12;
        v.tickPosition = 300;
        v.memoryIndex = 6;
    }
    fs.clock.running = true;
    fs.clock.lastTick = 840;
    fs.clock.cycles = 3;
    fs.lastEvent.tick = 120;
    fs.lastEvent.gridRecord = 5;
    // The published step is a shared word, so it is written and read through the word helpers and
    // not as a plain integer.
    granular::core::publishWord (fs.publishedStep, (std::int32_t) 11);
    for (auto& m : fs.memory)
    {
        m.position[3] = 0.25f;
        m.cursor[3] = 8;
        m.valid[3] = 1;
    }
    fp.stepCount = 64;
    fp.markerRef[10] = 4;
    fp.accent[10] = 2;
    fp.openHat[10] = 1;
    fp.openHatMarker = 3;
    t.harmony.walk.bar = 5;
    t.harmony.walk.stepIndex = 2;
    t.harmony.walkBeatPosition = 21.5;

    run (1); // the play head still stopped: nothing restarts (the idle track's
             // time line stops the freeze clock, but keeps its cycles)
    EXPECT_EQ (fs.clock.cycles, 3);
    EXPECT_EQ (fp.stepCount, 64);

    // The flag changes between two blocks, so one block is enough to see the start and reset
    // everything planted above.
    playHead.playing = true;
    run (1);
    for (const auto& voice : g.cloud.voice)
    {
        EXPECT_EQ (voice.chordNoteIndex, 0);
        // Counters go back to 0, but fields that remember a step go back to -1, which step 0 can't
        // equal.
        EXPECT_EQ (voice.lastChordStep, -1);
    }
    for (const int index : fs.chordNoteIndex)
        EXPECT_EQ (index, 0);
    EXPECT_EQ (kept.slices.index, 0);
    EXPECT_TRUE (kept.slices.resync);
    EXPECT_EQ (kept.slices.stepCount, 0);
    EXPECT_EQ (kept.slices.walkTime, 0.0);
    EXPECT_EQ (kept.slices.voiceSlice[2], -1);
    EXPECT_EQ (kept.slices.voiceSliceStart[1], -1.0);
    for (const auto& v : fs.voices)
    {
        EXPECT_EQ (v.currentStep, -1);
        EXPECT_EQ (v.tickPosition, 0);
        EXPECT_EQ (v.memoryIndex, 0);
    }
    // The clock stays stopped because the grain engine is not playing. The next test, with the
    // engine on, finds it running after the same kind of start.
    EXPECT_FALSE (fs.clock.running);
    EXPECT_EQ (fs.clock.lastTick, -1);
    EXPECT_EQ (fs.clock.cycles, 0);
    EXPECT_EQ (fs.lastEvent.tick, -1);
    EXPECT_EQ (fs.lastEvent.gridRecord, -1);
    EXPECT_EQ (granular::core::readWord (fs.publishedStep), -1);
    // One element of each array stands for the rest: index 3 here and index 10 in the pattern, the
    // same ones that were planted.
    for (const auto& m : fs.memory)
    {
        EXPECT_EQ (m.position[3], 0.0f);
        EXPECT_EQ (m.cursor[3], -1);
        EXPECT_EQ (m.valid[3], 0);
    }
    EXPECT_EQ (fp.stepCount, 0);
    EXPECT_EQ (fp.markerRef[10], -1);
    EXPECT_EQ (fp.accent[10], 0);
    EXPECT_EQ (fp.openHat[10], 0);
    EXPECT_EQ (fp.openHatMarker, -1);
    // The start clears the pattern and leaves a request to rebuild it. The idle track does not
    // serve that request, so the flag is still set here.
    EXPECT_TRUE (fs.rebuildPending);
    EXPECT_EQ (t.harmony.walk.bar, 0);
    EXPECT_EQ (t.harmony.walk.stepIndex, 0);
    EXPECT_EQ (t.harmony.walkBeatPosition, 0.0);

    // a play head that keeps playing starts nothing again
    fs.clock.cycles = 3;
    // The previous block already saw the play head playing, so this one has no change from stopped
    // to playing and the planted 3 survives.
    run (1);
    EXPECT_EQ (fs.clock.cycles, 3);
}

TEST_F (TransportStart, AFreezeRhythmPlaysOnFromTheTopOfItsPattern)
{
    setLive ("grainEnginePlaying", 1.0f);
    setLive ("freeze", 1.0f);
    setLive ("freezeStyle", 1.0f);
    // 48000 / 256 truncates to 187 blocks, just under a second, in which the pattern is built
    // while the play head is still stopped.
    run ((int) (1.0 * rate / blockSize));
    auto& fs = track().freezeSchedule;
    const auto& fp = track().freezeRhythm.pattern;
    ASSERT_TRUE (fs.built);
    ASSERT_GT (fp.stepCount, 0);
    // Copied before the start, because fp and fs are references to the track's own state and the
    // start changes both numbers.
    const int steps = fp.stepCount;
    const int rebuilds = fs.rebuilds;

    playHead.playing = true;
    {
        // The counter's scope holds just the block in which the start happens, so the long run
        // below is not counted.
        vesmar::test::AllocationCounter allocations;
        run (1);
        EXPECT_EQ (allocations.count(), 0u) << "the restart and the rebuild allocate nothing";
    }
    // The peak comes from the 187 blocks after the start, so sound from before it can't satisfy
    // the last check.
    const float peak = run ((int) (1.0 * rate / blockSize));
    EXPECT_FALSE (fs.rebuildPending);
    // Exactly one more over all blocks since the start shows that the request is cleared once
    // served and not repeated per block.
    EXPECT_EQ (fs.rebuilds, rebuilds + 1) << "rebuilt once from the stored settings";
    EXPECT_EQ (fp.stepCount, steps) << "the same pattern";
    EXPECT_TRUE (fs.clock.running);
    EXPECT_GT (peak, 1e-3f) << "the freeze rhythm still sounds";
}
