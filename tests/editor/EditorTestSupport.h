#pragma once

#include "editor/PluginEditor.h"
#include "panels/PanelTestSupport.h"
#include "platform/MessageBoxSink.h"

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

// The editor fixture that also captures every warning box, with parameter and
// file helpers.
class EditorBoxTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        granular::platform::setWarningBoxCapture ([this] (const granular::platform::WarningBox& b)
                                                  { boxes.push_back (b); });
    }
    void TearDown() override
    {
        granular::platform::setWarningBoxCapture ({});
        EditorTest::TearDown();
    }
    void set (const char* id, float plain)
    {
        auto* p = processor->getValueTreeState().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    float get (const char* id) { return processor->getValueTreeState().getRawParameterValue (id)->load(); }
    juce::File file (const juce::String& name) { return root.getChildFile (name); }

    std::vector<granular::platform::WarningBox> boxes;
};
} // namespace vesmar::test
