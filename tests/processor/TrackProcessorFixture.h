#pragma once

#include "engine/ParameterMirror.h"
#include "platform/FolderProvider.h"
#include "processor/PluginProcessor.h"
#include "SoundMeasures.h"

#include <gtest/gtest.h>

#include <memory>
#include "support/TempFolder.h"

namespace vesmar::test
{
// A processor with the special folders redirected, and helpers to set live
// values the way a slider does and to look at a track's mirror.
class TrackProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = vesmar::test::makeTempFolder ("vesmar_track_parameters_test");
        ASSERT_TRUE (root.createDirectory());
        granular::platform::redirectSpecialFolders (root);
        processor = std::make_unique<GranularSynthAudioProcessor>();
    }

    void TearDown() override
    {
        processor.reset();
        granular::platform::redirectSpecialFolders ({});
        root.deleteRecursively();
    }

    void setLive (const juce::String& id, float plain)
    {
        auto* parameter = processor->getValueTreeState().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // Prepares the processor for stereo blocks, as the audio device does.
    void prepare (double rate, int blockSize)
    {
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    // Loads two seconds of a 220 Hz sine at half scale into the track, from a
    // file as the sample loader reads it.
    void loadSine (int track, double rate)
    {
        const int n = (int) (2.0 * rate);
        juce::AudioBuffer<float> sine (1, n);
        for (int i = 0; i < n; ++i)
            sine.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
        const auto file = root.getChildFile ("sine.wav");
        ASSERT_TRUE (writeWav (file, sine, rate));
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, track));
    }

    const granular::GranularEngine::ParameterMirror& mirror (int track)
    {
        return processor->getEngine().parameterMirror (track);
    }

    // The global pull's part for the active track, as the audio thread runs it.
    void publishActive()
    {
        ASSERT_TRUE (granular::scene::tryLock (processor->sceneLock));
        processor->publishActiveTrackParameters (processor->activeTrack.load());
        granular::scene::unlock (processor->sceneLock);
    }

    juce::File root;
    std::unique_ptr<GranularSynthAudioProcessor> processor;
};
} // namespace vesmar::test
