// Drift while the track plays: each output glides toward its newly drawn
// target with the coefficient 1 - exp(-3 rate / fs) per sample, as it does
// while the track idles, instead of jumping to it.
#include "TrackProcessorFixture.h"

#include "engine/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

class DriftGlide : public vesmar::test::TrackProcessorTest
{
};
} // namespace

TEST_F (DriftGlide, ThePlayingTrackGlidesTowardEachNewTarget)
{
    auto file = root.getChildFile ("tone.wav");
    {
        juce::AudioBuffer<float> tone (1, (int) rate);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * i / rate));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }
    processor->setPlayConfigDetails (2, 2, rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    ASSERT_TRUE (processor->loadSampleIntoTrack (file, 0));
    setLive ("grainEnginePlaying", 1.0f);
    setLive ("driftAmount", 1.0f);
    setLive ("driftRate", 4.0f); // a new target every 0.25 s

    // At 4 Hz the glide keeps exp(-12 / 48000) of the distance per sample: a
    // block moves an output by at most 12 % of the way to its target.
    const double keep = std::exp (-3.0 * 4.0 / rate * blockSize);
    auto& drift = processor->getEngine().track (0).modulation.drift;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int moving = 0;
    for (int b = 0; b < (int) (2.0 * rate / blockSize); ++b)
    {
        const float before = drift.output1, target = drift.target1;
        buffer.clear();
        processor->processBlock (buffer, midi);
        const double distance = std::abs ((double) target - before);
        if (drift.target1 != target || distance < 0.05)
            continue; // a new target within the block, or already there
        ++moving;
        const double left = std::abs ((double) target - drift.output1);
        EXPECT_NEAR (left, distance * keep, 0.02 + 0.05 * distance) << "block " << b;
    }
    EXPECT_GT (moving, 10) << "the outputs glide over many blocks";
}
