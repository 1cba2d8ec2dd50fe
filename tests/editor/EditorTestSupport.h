#pragma once

#include "editor/PluginEditor.h"
#include "panels/PanelTestSupport.h"

#include <memory>

namespace vesmar::test
{
// A real processor with its editor; the editor goes first, as in the app.
class EditorTest : public PanelTest
{
protected:
    void SetUp() override
    {
        // As the panel fixture, but with a folder of its own: the panel and
        // editor binaries run in parallel and must not pick the same folder.
        LafTest::SetUp();
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("vesmar_editor_test_" + juce::Uuid().toString());
        ASSERT_TRUE (root.createDirectory());
        granular::platform::redirectSpecialFolders (root);
        processor = std::make_unique<GranularSynthAudioProcessor>();
        editor = std::make_unique<GranularSynthAudioProcessorEditor> (*processor);
    }

    void TearDown() override
    {
        editor.reset();
        PanelTest::TearDown();
    }

    std::unique_ptr<GranularSynthAudioProcessorEditor> editor;
};
} // namespace vesmar::test
