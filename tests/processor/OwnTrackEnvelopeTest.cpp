// A cloud envelope that listens to its own track: triggered by the track's
// own hits, or following the track's own output, with the envelope's Volume
// route at full. The envelope hears the track before its Volume route, so it
// starts from silence and opens the track; heard through processBlock of a
// prepared processor with a loaded sample.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "engine/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Two seconds of a soft tone under a click every quarter second: onsets for
// the hit detector and a level for the follower.
juce::AudioBuffer<float> clickedTone()
{
    const int n = (int) rate * 2;
    juce::AudioBuffer<float> b (2, n);
    std::uint32_t noise = 0x1234567u;
    for (int i = 0; i < n; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double t = (double) i / rate;
        const double inQuarter = std::fmod (t, 0.25);
        const double click = 0.6 * ((double) (noise >> 8) / 8388608.0 - 1.0) * std::exp (-inQuarter * 80.0);
        const float v = (float) (0.1 * std::sin (2.0 * vesmar::test::soundPi * 330.0 * t) + click);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

struct Case
{
    const char* name;
    int envelope; // 1 or 2
    bool following; // source Own; otherwise triggered by Track 1 Hits
    int retrigger; // 0 Always, 1 Peak
};

class OwnTrackEnvelope : public vesmar::test::TrackProcessorTest
{
protected:
    void prepare (const Case& c)
    {
        processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        const auto file = root.getChildFile ("clicked-tone.wav");
        if (! file.existsAsFile())
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            const auto source = clickedTone();
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples()));
        }
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, 0));
        setLive ("grainEnginePlaying", 1.0f);
        const juce::String prefix = c.envelope == 1 ? "cloudEnv" : "cloudEnv2";
        setLive (prefix + "Enabled", 1.0f);
        setLive (prefix + "AttackMs", 20.0f);
        setLive (prefix + "DecayMs", 150.0f);
        setLive (prefix + "Sustain", 0.3f);
        setLive (prefix + "ReleaseMs", 200.0f);
        setLive (prefix + "ToVolume", 1.0f);
        setLive (prefix + "Retrigger", (float) c.retrigger);
        // Track 2's hits first: track 2 is empty, so the envelope stays idle
        // and its Volume route shuts the track before it turns to its own.
        setLive (prefix + "Trigger", 2.0f);
    }

    void turnToOwnTrack (const Case& c)
    {
        const juce::String prefix = c.envelope == 1 ? "cloudEnv" : "cloudEnv2";
        if (c.following)
            setLive (prefix + "Source", 1.0f); // Own
        else
            setLive (prefix + "Trigger", 1.0f); // Track 1 Hits: the track's own
    }

    struct Heard
    {
        double rmsDb = -400.0;
        float highestLevel = 0.0f;
        int blocksWithLevel = 0;
    };

    Heard listen (int envelope, int blocks)
    {
        Heard heard;
        const auto& env = processor->getEngine().track (0).modulation.envelopes[(size_t) (envelope - 1)];
        juce::AudioBuffer<float> buffer (2, blockSize);
        double sum = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
            const float level = env.publishedLevel.load();
            heard.highestLevel = std::max (heard.highestLevel, level);
            heard.blocksWithLevel += level > 0.01f ? 1 : 0;
            if ((b + 1) % 14 == 0)
                processor->runHousekeeping();
        }
        const double mean = sum / (2.0 * blocks * blockSize);
        heard.rmsDb = mean > 1e-40 ? 10.0 * std::log10 (mean) : -400.0;
        return heard;
    }
};

TEST_F (OwnTrackEnvelope, StartsFromTheTracksOwnSoundAndOpensItsVolume)
{
    const Case cases[] = {
        { "Cloud Env 1 on its own hits, Always", 1, false, 0 }, { "Cloud Env 1 on its own hits, Peak", 1, false, 1 },
        { "Cloud Env 2 on its own hits, Always", 2, false, 0 }, { "Cloud Env 2 on its own hits, Peak", 2, false, 1 },
        { "Cloud Env 1 following its own track", 1, true, 0 },  { "Cloud Env 2 following its own track", 2, true, 0 },
    };
    const int blocks = (int) std::ceil (2.0 * rate / blockSize);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        prepare (c);
        listen (c.envelope, blocks / 4); // the volume's first glide shut
        const auto shut = listen (c.envelope, 8);
        ASSERT_LT (shut.rmsDb, -100.0) << "the track must start shut";
        turnToOwnTrack (c);
        const auto heard = listen (c.envelope, blocks);
        EXPECT_GT (heard.highestLevel, 0.2f) << "the envelope never rose";
        // hits every quarter second: the envelope runs again and again
        EXPECT_GT (heard.blocksWithLevel, blocks / 4);
        EXPECT_GT (heard.rmsDb, -50.0) << "the track stayed shut";
    }
}
} // namespace
