#pragma once

#include "engine/ParameterMirror.h"
#include "platform/FolderProvider.h"
#include "processor/PluginProcessor.h"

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
