// The grain clock through the processor: when the cloud's next grain comes
// after a Density change, a note-on before a synced line, a tempo change on
// the locked grid, a Note-mode switch and followed steps; where the scan
// stands after the playhead was moved; and which pitch field LFO 2 feeds.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "editor/PanelFeeds.h"
#include "engine/Track.h"
#include "engine/TrackGrainRendering.h"
#include "support/ChordAndDrumsSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using namespace vesmar::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 64;

int blocksFor (double seconds) { return (int) (seconds * rate) / blockSize; }

class GrainClock : public TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        fresh();
    }

    // A new processor with the sample on tracks 1 and 2.
    void fresh()
    {
        processor = std::make_unique<GranularSynthAudioProcessor>();
        clock = 0.0;
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        const auto file = root.getChildFile ("chord-and-drums.wav");
        ASSERT_TRUE (writeWav (file, makeChordAndDrumsSource (rate, 4.0), rate));
        for (int t = 0; t < 2; ++t)
            ASSERT_TRUE (processor->loadSampleIntoTrack (file, t));
    }

    granular::core::Track& track (int t = 0) { return processor->getEngine().track (t); }

    // Runs blocks, `before` called ahead of each with the block's MIDI; returns
    // the processor samples at which track 0's cloud grains started.
    std::vector<double> run (int blocks, const std::function<void (int, juce::MidiBuffer&)>& before = {})
    {
        std::vector<double> starts;
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (before)
                before (b, midi);
            buffer.clear();
            processor->processBlock (buffer, midi);
            const auto& log = track().grains.cloud;
            const double base = track().snapshots[0]->timeline.blockStartSample;
            for (int k = 0; k < log.spawnLogCount; ++k)
                starts.push_back (clock + (log.spawnLog[k].time - base));
            clock += blockSize;
        }
        return starts;
    }

    static double firstFrom (const std::vector<double>& starts, double from)
    {
        for (double t : starts)
            if (t >= from)
                return t;
        return -1.0;
    }

    double clock = 0.0; // processor samples rendered
};
} // namespace

// A pending interval shrinks with the Density: a cloud at 0.5 Hz turned up to
// 50 Hz plays its next grain within a few tens of milliseconds, not after the
// one to three seconds the old rate left.
TEST_F (GrainClock, TurningDensityUpRescalesThePendingInterval)
{
    setLive ("densityLinkEnabled", 0.0f);
    setLive ("densityHz", 0.5f);
    setLive ("grainEnginePlaying", 1.0f);
    const auto slow = run (blocksFor (0.5));
    ASSERT_EQ (slow.size(), 1u) << "one grain at the start, the next one 1.4 s or more away";
    const double turned = clock;
    setLive ("densityHz", 50.0f);
    const auto fast = run (blocksFor (0.2));
    ASSERT_FALSE (fast.empty());
    EXPECT_LT (fast.front() - turned, 0.03 * rate) << "samples to the first grain after the turn";
}

// A note-on just before a line of the synced division waits for the line and
// plays there, then every division; it neither plays early nor skips the line.
TEST_F (GrainClock, NoteOnJustBeforeASyncedLinePlaysOnTheLine)
{
    setLive ("globalSyncEnabled", 1.0f); // the internal transport runs the division grid
    setLive ("bpm", 120.0f);
    setLive ("densitySyncDivision", 2.0f); // 1/4: a line every 24000 samples
    setLive ("midiControlEnabled", 1.0f);
    setLive ("grainEnginePlaying", 1.0f);
    constexpr double line = 24000.0, sixteenth = 6000.0;
    double noteAt = -1.0, toLine = 0.0;
    const auto starts = run (blocksFor (1.8),
                             [&] (int b, juce::MidiBuffer& midi)
                             {
                                 if (noteAt >= 0.0 || b < blocksFor (0.6))
                                     return;
                                 // the transport position of this block, from the last block's
                                 const double at = (track().timing.transportPosition + blockSize / sixteenth) * sixteenth;
                                 const double ahead = line * std::ceil (at / line) - at;
                                 if (ahead > 100.0 && ahead < 400.0)
                                 {
                                     midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                                     noteAt = b * (double) blockSize;
                                     toLine = ahead;
                                 }
                             });
    ASSERT_GE (noteAt, 0.0) << "a block start within 100..400 samples of a line";
    ASSERT_GE (starts.size(), 2u);
    EXPECT_NEAR (starts[0] - noteAt, toLine, 2.0) << "the first grain waits for the line";
    EXPECT_NEAR (starts[1] - starts[0], line, 2.0) << "the next grain one division later";
}

// On the locked grid a grain is aimed at a beat line, not at a count of
// samples: slowing the tempo a quarter into the division moves the pending
// grain to the beat line at the new tempo.
TEST_F (GrainClock, TempoChangeOnTheLockedGridKeepsTheGrainOnTheBeat)
{
    setLive ("bpm", 120.0f);
    setLive ("densitySyncEnabled", 1.0f); // on the track's own beat clock
    setLive ("densitySyncDivision", 2.0f); // 1/4
    setLive ("grainEnginePlaying", 1.0f);
    const auto before = run (blocksFor (0.6));
    ASSERT_FALSE (before.empty());
    const double last = before.back();
    // wait a quarter of the division (6000 samples at 120 BPM), then halve the tempo
    const auto during = run ((int) ((last + 6000.0 - clock) / blockSize));
    ASSERT_TRUE (during.empty());
    const double changed = clock;
    setLive ("bpm", 60.0f);
    const auto after = run (blocksFor (1.5));
    ASSERT_FALSE (after.empty());
    // three quarters of a beat remain, 36000 samples at 60 BPM
    EXPECT_NEAR (after.front() - last, changed - last + 36000.0, 2.0 * blockSize);
}

// Note mode on and off restarts the clocks: the cloud after Note mode plays at
// once instead of waiting out the interval it had before, and Note mode again
// reads from where the playhead stands now.
class NoteModeSwitch : public GrainClock
{
protected:
    // A 0.5 Hz cloud at 0.2 for 0.3 s, then Note mode for 0.3 s; returns the
    // cloud's starts after Note mode is switched off again.
    std::vector<double> cloudAfterNoteMode()
    {
        setLive ("densityLinkEnabled", 0.0f);
        setLive ("densityHz", 0.5f);
        setLive ("positionSpread", 0.0f);
        setLive ("position", 0.2f);
        setLive ("grainEnginePlaying", 1.0f);
        EXPECT_EQ (run (blocksFor (0.3)).size(), 1u);
        setLive ("densitySyncEnabled", 1.0f);
        setLive ("densitySyncDivision", 20.0f); // Note
        run (blocksFor (0.3));
        setLive ("densitySyncEnabled", 0.0f);
        switchedOff = clock;
        return run (blocksFor (0.3));
    }
    double switchedOff = 0.0;
};

TEST_F (NoteModeSwitch, TheCloudAfterNoteModePlaysAtOnce)
{
    const auto cloud = cloudAfterNoteMode();
    ASSERT_FALSE (cloud.empty()) << "the cloud plays after Note mode";
    EXPECT_LT (cloud.front() - switchedOff, 2.0 * blockSize) << "samples to the first cloud grain";
}

TEST_F (NoteModeSwitch, NoteModeAgainReadsFromThePlayhead)
{
    cloudAfterNoteMode();
    setLive ("position", 0.7f);
    run (blocksFor (0.1));
    setLive ("densitySyncEnabled", 1.0f);
    run (1);
    int fresh = 0;
    for (const auto& grain : track().grains.cloudPools[0])
        if (grain.active && grain.age <= blockSize)
        {
            ++fresh;
            EXPECT_NEAR (grain.startPositionNorm, 0.7, 0.05) << "a Note-mode grain of the first block";
        }
    EXPECT_GT (fresh, 0);
}

// Following another track's steps, the step length is the followed steps'
// interval: Spaced grains share it, and the grain budget expects the burst's
// grains (a 1/8 grid at 120 BPM: 12000 samples, 8 grains a step).
TEST_F (GrainClock, FollowedStepsGiveTheStepLength)
{
    struct Case
    {
        const char* name;
        float mode; // Spaced, Stream, Burst
    };
    for (const Case c : { Case { "Spaced", 0.0f }, Case { "Burst", 2.0f } })
    {
        SCOPED_TRACE (c.name);
        fresh();
        setLive ("densitySyncEnabled", 1.0f);
        setLive ("densitySyncDivision", 3.0f); // 1/8
        setLive ("grainEnginePlaying", 1.0f);
        const std::pair<const char*, float> follower[] {
            { "stepsTrack", 1.0f }, // Follow 1
            { "stepsGhosts", 2.0f }, // Steps
            { "stepsMode", c.mode },     { "stepsGrains", 5.0f }, // 8
            { "grainEnginePlaying", 1.0f },
        };
        for (const auto& [id, value] : follower)
            processor->setTrackParameterValue (1, id, value);
        processor->publishStoredTrackParameters (1);
        run (blocksFor (1.0));
        const auto& s = *track (1).snapshots[0];
        ASSERT_TRUE (s.transport.followingSteps);
        if (c.mode == 0.0f)
            EXPECT_NEAR (s.steps.spacing, 12000.0 / 8.0, 1.0) << "samples between a step's grains";
        else
            EXPECT_NEAR (s.budget.cloudEstimate, s.density.grainSizeMs * (rate / 12000.0 * 8.0) * 0.001, 0.05)
                << "cloud grains expected per voice";
    }
}

// With Scan Sync the scan starts again from wherever the playhead is put: a
// click on the waveform or a turn of Position moves it, and the scan goes on
// from there (1 bar at 120 BPM: 0.3 of the region after 0.6 s).
TEST_F (GrainClock, SyncedScanGoesOnFromAMovedPlayhead)
{
    struct Case
    {
        const char* name;
        bool click; // else the Position knob, by 0.35
    };
    for (const Case c : { Case { "waveform click at 0.6", true }, Case { "Position 0.25 to 0.6", false } })
    {
        SCOPED_TRACE (c.name);
        fresh();
        setLive ("bpm", 120.0f);
        setLive ("scanSync", 11.0f); // 1 bar
        setLive ("grainEnginePlaying", 1.0f);
        run (blocksFor (0.6));
        const double before = track().timing.playheads[0];
        ASSERT_NEAR (before, 0.3, 0.02);
        if (c.click)
        {
            const auto feeds = granular::feeds::waveformDisplay (*processor);
            feeds.postPositionJump (0, 0.6f, feeds.sampleAnalysisId (0));
        }
        else
            setLive ("position", 0.6f);
        run (1);
        const double expected = c.click ? 0.6 : before + 0.35;
        EXPECT_NEAR (track().timing.playheads[0], expected, 0.005) << "the playhead after the move";
        run (blocksFor (0.5));
        EXPECT_NEAR (track().timing.playheads[0], expected + 0.25, 0.01) << "and a quarter of the bar later";
    }
}

// While a one-shot cloud envelope releases after Play goes off, the cloud
// still sounds where it scanned to: a turn of Position moves the playhead by
// the turn from there, as while playing, rather than jumping to the knob.
TEST_F (GrainClock, PositionMovesAReleasingScanByTheTurn)
{
    setLive ("scanSpeed", 1.0f);
    setLive ("cloudEnvEnabled", 1.0f);
    setLive ("cloudEnvLoop", 0.0f);
    setLive ("cloudEnvReleaseMs", 3000.0f);
    setLive ("cloudEnvToVolume", 1.0f);
    setLive ("grainEnginePlaying", 1.0f);
    run (blocksFor (0.6));
    setLive ("grainEnginePlaying", 0.0f);
    run (2);
    ASSERT_EQ (track().modulation.envelopes[0].stage, 4) << "the envelope releases";
    const double before = track().timing.playheads[0];
    ASSERT_GT (std::abs (before - 0.25), 0.1) << "the scan moved away from Position";
    setLive ("position", 0.5f);
    run (1);
    EXPECT_NEAR (track().timing.playheads[0], before + 0.25, 0.01);
}

// LFO 2 stepped by a track's hits on a scale lands on the quantised pitch; a
// free LFO 2 or no scale modulates the pitch as it is.
TEST_F (GrainClock, LfoTwoSteppedByHitsOnAScaleIsAQuantisedPitch)
{
    struct Case
    {
        const char* name;
        float scale, trigMode;
        bool quantised;
    };
    for (const Case c : { Case { "Major, Trig by Track 1", 2.0f, 1.0f, true },
                          Case { "Major, free", 2.0f, 0.0f, false },
                          Case { "Chromatic, Trig by Track 1", 0.0f, 1.0f, false } })
    {
        SCOPED_TRACE (c.name);
        fresh();
        setLive ("pitchScaleType", c.scale);
        setLive ("lfo2Enabled", 1.0f);
        setLive ("lfo2StartPhase", 90.0f);
        setLive ("lfo2TrigMode", c.trigMode);
        setLive ("lfo2TrigSource", 1.0f); // Track 1
        setLive ("lfo2ToPitch", 0.5f);
        setLive ("grainEnginePlaying", 1.0f);
        run (blocksFor (0.2));
        const auto& s = *track().snapshots[0];
        EXPECT_EQ (s.pitch.lfo2Quantised, c.quantised);
        const auto m = granular::evaluateGrainModulation (track(), s, 0);
        const float quantised = m[granular::GrainModulation::quantisedPitch];
        const float plain = m[granular::GrainModulation::pitch];
        EXPECT_NE (c.quantised ? quantised : plain, 0.0f) << "the field LFO 2's pitch lands in";
        EXPECT_EQ (c.quantised ? plain : quantised, 0.0f);
    }
}
