#pragma once

#include "engine/ParameterMirror.h"
#include "platform/FolderProvider.h"
#include "processor/PluginProcessor.h"
#include "SoundMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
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
    void loadSine (int track, double rate) { ASSERT_TRUE (loadSine (track, 220.0, 2.0, rate)); }

    const granular::GranularEngine::ParameterMirror& mirror (int track)
    {
        return processor->getEngine().parameterMirror (track);
    }

    // A sine of `seconds` at `hz` and half of full scale, as a mono WAV file
    // of the test folder loaded into `track`.
    bool loadSine (int track, double hz, double seconds, double rate)
    {
        juce::AudioBuffer<float> sine (1, (int) (seconds * rate));
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
        return loadSource (track, sine, rate);
    }

    // `source` as a WAV file of the test folder, loaded into `track`.
    bool loadSource (int track, const juce::AudioBuffer<float>& source, double rate)
    {
        const auto file = root.getChildFile ("track" + juce::String (track) + ".wav");
        return writeWav (file, source, rate) && processor->loadSampleIntoTrack (file, track);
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
