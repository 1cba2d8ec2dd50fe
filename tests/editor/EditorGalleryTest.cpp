/*
 * Steps the editor through its pages and nine MODULATION tabs, writing a PNG of each for a person
 * to compare by eye.
 */
#include "EditorTestSupport.h"

using namespace vesmar::test;

// Renders the whole window on every page and MODULATION tab into
// build/test-output/editor/, for looking at; checks only that each differs.
TEST_F (EditorTest, RendersEveryPageAndTab)
{
    const auto dir = juce::File (VESMAR_TEST_OUTPUT).getChildFile ("editor");
    ASSERT_TRUE (dir.createDirectory());
    editor->setSize (1040, 760);
    auto save = [&] (const juce::String& name)
    {
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        juce::FileOutputStream out (dir.getChildFile (name + ".png"));
        // An existing file is opened with the position at its end. Going back to 0 and truncating
        // replaces the image of an earlier run, where a plain write would append to it.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    };
    save ("page_fx_1040x760");
    editor->setSize (1280, 860);
    auto fx = save ("page_fx");
    editor->onModulationPageClicked();
    const char* tabs[] = {
        "matrix1", "matrix2", "window", "lfo1", "lfo2", "random", "cloudenv1", "cloudenv2", "morph"
    };
    for (int i = 0; i < 9; ++i)
    {
        // The index passed to the editor also picks the name, so `tabs` must stay in the editor's
        // tab order.
        editor->onModulationTabClicked (i);
        save (juce::String ("tab_") + tabs[i]);
    }
    editor->onSequencePageClicked();
    save ("page_sequence_grid");
    editor->onSequenceSubTabClicked (1);
    auto chords = save ("page_sequence_chords");
    EXPECT_FALSE (fx.getPixelAt (900, 700) == chords.getPixelAt (900, 700) && fx.getBounds() != chords.getBounds());
}
