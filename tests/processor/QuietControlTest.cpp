// The grain job's control pass counts through the samples on which only the
// LFO phases, the playheads and the grain countdowns move, and steps every
// other sample in full. A host's session that moves the scan, the LFO rate,
// the grain budget and the transport in the middle of play, in blocks of
// uneven sizes, must come out the same to the bit when a setting that plays
// no part in the sound sends every sample through the per-sample passes.
#include "TrackProcessorFixture.h"

#include "engine/Track.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int maxBlock = 256;

class QuietControl : public vesmar::test::TrackProcessorTest
{
protected:
    struct Change
    {
        int block;
        const char* id;
        float value;
    };

    // What a session leaves: both channels block after block, and after
    // each block the clocks a later block hears (the LFO phase, the smoothed
    // Random value, the playheads and their directions, the countdowns).
    struct Session
    {
        std::vector<float> audio;
        std::vector<double> clocks;
    };

    // A fresh processor playing track 0 through the session; `forced` (may
    // be null) is set before play starts.
    Session render (const Change* forced)
    {
        processor = std::make_unique<GranularSynthAudioProcessor>();
        prepare (rate, maxBlock);
        EXPECT_TRUE (loadSine (0, 330.0, 3.0, rate));
        const auto seeds = granular::GranularEngine::trackSeeds (0x5eedu);
        auto& track = processor->getEngine().track (0);
        track.harmony.walk.rngState = seeds[0].harmony;
        track.harmony.melody.rng = seeds[0].melody;
        setLive ("lfoToPosition", 0.3f); // the LFO 1 phase a grain starts on is heard
        if (forced != nullptr)
            setLive (forced->id, forced->value);
        const Change session[] {
            { 0, "grainEnginePlaying", 1.0f },
            { 20, "randomEnabled", 1.0f }, // a value per grain, smoothed every 32nd sample
            { 30, "scanSpeed", 0.7f }, // the playheads wrap through the region
            { 60, "regionStart", 0.45f },
            { 60, "regionEnd", 0.5f },
            { 60, "scanSpeed", 4.0f },
            { 70, "scanPingPong", 1.0f }, // and fold at its ends
            { 100, "lfoRateHz", 20.0f }, // an LFO wrap every 2400 samples
            { 130, "densityHz", 120.0f },
            { 130, "grainSizeSpread", 1.0f },
            { 130, "maxGrains", 1.0f }, // spawns that wait for a free grain
            { 170, "maxGrains", 60.0f },
            { 170, "densityHz", 3.0f }, // long countdowns
            { 180, "scanPingPong", 0.0f },
            { 180, "scanSpeed", 0.0f }, // the scan stands again
            { 200, "densityHz", 30.0f },
            { 210, "grainEnginePlaying", 0.0f }, // the tail after the stop
            { 230, "grainEnginePlaying", 1.0f },
        };
        const int sizes[] { 256, 200, 37, 256, 131, 1, 96 };
        Session out;
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < 260; ++b)
        {
            for (const auto& c : session)
                if (c.block == b)
                    setLive (c.id, c.value);
            const int n = sizes[b % (int) std::size (sizes)];
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.audio.insert (out.audio.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
            const auto& t = processor->getEngine().track (0);
            out.clocks.push_back (t.modulation.lfo[0].phase);
            out.clocks.push_back (t.modulation.random.grainValue);
            for (int v = 0; v < 4; ++v)
                out.clocks.insert (out.clocks.end(), { t.timing.playheads[v], t.timing.directions[v],
                                                       t.grains.cloud.voice[v].grainCountdown });
        }
        return out;
    }
};
} // namespace

TEST_F (QuietControl, CountedSamplesPlayWhatThePerSamplePassesPlay)
{
    // A stepped LFO 2 that routes nowhere keeps the LFO clocks off their
    // phase-only form; an LFO 1 trigger from an idle track sends every
    // sample through the full control pass.
    const Change perSample[] { { 0, "lfo2Steps", 3.0f }, { 0, "lfoTrigSource", 2.0f } };
    const auto counted = render (nullptr);
    ASSERT_GT (vesmar::test::peakOf (counted.audio, 0, counted.audio.size()), 0.01f);
    const auto firstDifference = [] (const auto& a, const auto& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (a[i])) != 0)
                return (long) i;
        return -1L;
    };
    for (const auto& c : perSample)
    {
        const auto full = render (&c);
        ASSERT_EQ (full.audio.size(), counted.audio.size());
        ASSERT_EQ (full.clocks.size(), counted.clocks.size());
        EXPECT_EQ (firstDifference (full.audio, counted.audio), -1L) << c.id << ": the first sample that differs";
        EXPECT_EQ (firstDifference (full.clocks, counted.clocks), -1L) << c.id << ": the first clock that differs";
    }
}
