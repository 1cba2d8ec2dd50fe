#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

TEST(Processor, ConstructsPreparesAndRendersSilence)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.setSample(0, 0, 1.0f);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);
    processor->releaseResources();
}
