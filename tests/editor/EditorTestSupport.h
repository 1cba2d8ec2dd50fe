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
        PanelTest::SetUp();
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
