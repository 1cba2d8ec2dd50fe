// The effect chain's LFO toward the cutoff while the LFO steps with
// smoothing. The chain evaluates the LFO anywhere in the block after the grain
// clock has moved the LFO on to the block's end; at every sample it
// evaluates, its value is still the LFO's own there, the glide into each step
// included, wherever the step boundaries fall against the blocks.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "dsp/LfoShapes.h"
#include "effects/ChainModulation.h"
#include "engine/FxJob.h"
#include "engine/Track.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

class ChainLfoSteps : public vesmar::test::TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        auto file = root.getChildFile ("tone.wav");
        juce::AudioBuffer<float> tone (1, (int) rate);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * i / rate));
        ASSERT_TRUE (vesmar::test::writeWav (file, tone, rate));
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, 0));

        setLive ("grainEnginePlaying", 1.0f);
        setLive ("filterEnabled", 1.0f);
        setLive ("filterCutoffHz", 1000.0f);
        setLive ("lfoEnabled", 1.0f);
        setLive ("lfoShape", 0.0f); // sine
        setLive ("lfoSteps", (float) steps);
        setLive ("lfoSmooth", 1.0f); // each step glides over its whole length
        setLive ("lfoRateHz", 17.0f); // a step every 353 samples: most blocks hold a boundary
        setLive ("lfoStereoPhase", 90.0f);
        setLive ("lfoToCutoff", 1.0f);
    }

    void render()
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    // The chain's LFO 1 value at a block position of the block just rendered,
    // for channel 0 and channel 1, read back from its cutoff multipliers.
    void chainValues (int q, double& left, double& right)
    {
        granular::fx::FilterModulationChunk chunk;
        granular::fx::buildFilterModulation (processor->getEngine().track (0), chunk);
        ASSERT_TRUE (chunk.routed());
        float m0 = 0.0f, m1 = 0.0f;
        chunk.evaluate (q, m0, m1);
        left = std::log2 ((double) m0) / 4.0;
        right = std::log2 ((double) m1) / 4.0;
    }

    const granular::core::LfoState& lfo() { return processor->getEngine().track (0).modulation.lfo[0]; }

    int steps = 8;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};
} // namespace

TEST_F (ChainLfoSteps, EverySampleTheChainReadsIsTheSteppedLfo)
{
    const double stereo = 0.25; // 90 degrees
    int compared = 0;
    for (int b = 0; b < 60; ++b)
    {
        render();
        if (b < 4)
            continue; // the settings have settled and the rows hold steps
        const double increment = lfo().rateHz / rate;
        for (int q = 0; q < blockSize; q += 32)
        {
            double left = 0.0, right = 0.0;
            chainValues (q, left, right);
            const double t = lfo().blockPhase + q * increment;
            const double own = t - std::floor (t);
            const double shifted = own + stereo - std::floor (own + stereo);
            // With the settings unchanged the LFO glides into each step from
            // the one before.
            EXPECT_NEAR (left, granular::lfo::lfoValue (0, own, 0.0f, 0.0f, steps, 1.0f, 0.0f, 9.0f, 0.0), 1.0e-4)
                << "block " << b << " sample " << q;
            EXPECT_NEAR (right, granular::lfo::lfoValue (0, shifted, 0.0f, 0.0f, steps, 1.0f, 0.0f, 9.0f, 0.0),
                         1.0e-4)
                << "block " << b << " sample " << q;
            ++compared;
        }
    }
    EXPECT_GT (compared, 800);
}

// A change of step count keeps the step that is playing until it ends: at
// each block start the chain reads what the LFO itself put out there.
TEST_F (ChainLfoSteps, TheChainKeepsTheLatchedStepThroughAStepCountChange)
{
    for (int b = 0; b < 40; ++b)
    {
        if (b == 10)
            setLive ("lfoSteps", 5.0f);
        if (b == 25)
            setLive ("lfoSteps", 12.0f);
        render();
        if (b < 4)
            continue;
        double left = 0.0, right = 0.0;
        chainValues (0, left, right);
        EXPECT_NEAR (left, lfo().published.load(), 1.0e-4) << "block " << b;
    }
}
