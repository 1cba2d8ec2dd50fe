// A track's random generators start from their own fixed states when the
// engine builds the track, so the same settings on the same sample strike,
// spray and vary the same way in every session. Through the processor: a
// loaded sample, the settings that draw, and processBlock.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "core/XorShift128Plus.h"
#include "engine/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
using namespace vesmar::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

class TrackGenerators : public TrackProcessorTest
{
protected:
    // A fresh processor, prepared, with a four-second sine on track 0.
    void start()
    {
        const auto file = root.getChildFile ("sine.wav");
        ASSERT_TRUE (writeWav (file, sine (4.0), rate));
        processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, 0));
    }

    static juce::AudioBuffer<float> sine (double seconds)
    {
        juce::AudioBuffer<float> b (1, (int) (seconds * rate));
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (2.0 * soundPi * 220.0 * i / rate));
        return b;
    }

    void run (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
        }
    }

    granular::core::Track& track() { return processor->getEngine().track (0); }
};

// The uniform draws of the strike generator as the engine seeds it.
float strikeDraw (int k)
{
    granular::XorShift128Plus g;
    g.seed (0x5851f42d4c957f2dull);
    float u = 0.0f;
    for (int i = 0; i <= k; ++i)
        u = g.nextFloat();
    return u;
}
} // namespace

// The body's Strike model strikes a grain when the track's strike generator
// draws below Strike Chance. A long first grain, alone in the first block,
// has its middle pending at the block end: it is listed exactly when the
// generator's first draw lies below the chance, a little above that draw
// strikes and a little below it does not.
TEST_F (TrackGenerators, TheFirstGrainStrikesByTheStrikeGeneratorsFirstDraw)
{
    const float first = strikeDraw (0);
    struct Case
    {
        float chance;
        bool struck;
    };
    for (const Case c :
         { Case { std::min (1.0f, first + 0.02f), true }, Case { std::max (0.0001f, first - 0.02f), false } })
    {
        SCOPED_TRACE (c.chance);
        start();
        setLive ("ringsEnabled", 1.0f);
        setLive ("ringsModel", 4.0f); // Strike
        setLive ("strikeChance", c.chance);
        setLive ("grainSizeMs", 200.0f);
        setLive ("grainSizeSpread", 0.0f);
        setLive ("densityLinkEnabled", 0.0f);
        setLive ("densityHz", 1.0f);
        setLive ("grainEnginePlaying", 1.0f);
        run (1);

        ASSERT_EQ (track().grains.cloud.startedGrains.value.load(), 1u);
        const auto& e = track().effects;
        ASSERT_EQ (e.strikeCount, c.struck ? 1 : 0);
        if (c.struck)
            EXPECT_GT (e.strikePositions[0], blockSize); // the grain's middle, still ahead
    }
}

// In Note mode the read position of a voice's notes is sprayed around the
// playhead by the track's 48-bit generator: the first position after Play is
// the playhead moved by e x (2u - 1), u the generator's first draw from its
// starting state and e the spray window of the Position Spread.
TEST_F (TrackGenerators, TheFirstNotePositionTakesTheSprayGeneratorsFirstDraw)
{
    start();
    setLive ("position", 0.5f);
    setLive ("positionSpread", 0.5f);
    setLive ("densitySyncEnabled", 1.0f);
    setLive ("densitySyncDivision", 20.0f); // Note
    setLive ("grainEnginePlaying", 1.0f);
    run (1);

    std::uint64_t g = 0x5eed7a11ull;
    g = (g * 25214903917ull + 11ull) & ((1ull << 48) - 1ull);
    const double u = std::min (0.9999999, (double) (g >> 16) / 4294967296.0);
    const double b = 0.5;
    const double c = std::clamp ((b - 0.05) * 1.0526316, 0.0, 1.0);
    const double d = std::clamp ((b - 0.7) * 3.3333333, 0.0, 1.0);
    const double e = c * c * (1.0 - d);
    EXPECT_NEAR (track().grains.job.voices[0].notePosition, 0.5 + e * (2.0 * u - 1.0), 1e-6);
}
