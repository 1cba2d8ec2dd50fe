// The chords panel's four walk sliders are knobs to the editor: a press makes
// the slider's parameter the "last touched" one, which a controller mapped to
// "@lastTouched" then moves through the processor's MIDI input, and a right
// press opens the knob menu for it. The melody sliders stay the panel's own.
#include "PlayingEditorTest.h"

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
class EditorChordsSlidersTest : public vesmar::test::PlayingEditorTest
{
protected:
    // A controller message through the processor's MIDI input.
    void sendController (int number, int value)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0);
        processor->processBlock (block, midi);
    }

    // The editor as the slider's mouse listener sees a press on it.
    void press (juce::Slider& s, juce::ModifierKeys mods)
    {
        editor->mouseDown (vesmar::test::mouseAt (s, s.getLocalBounds().getCentre().toFloat(), false, mods));
    }
};

TEST_F (EditorChordsSlidersTest, APressMakesAWalkSliderTheLastTouchedKnob)
{
    // Controller 21 is learned for the last-touched target.
    processor->beginMidiLearn ("@lastTouched");
    sendController (21, 10);
    ASSERT_TRUE (processor->completeMidiLearn());

    auto& panel = *editor->sequenceCard.chordsPanel;
    struct Case
    {
        juce::Slider& slider;
        const char* id;
    };
    const Case cases[] = { { panel.patienceKnob, "walkPatience" },
                           { panel.mutateKnob, "walkMutate" },
                           { panel.colourKnob, "walkColour" },
                           { panel.strumKnob, "walkStrum" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (c.slider.getComponentID(), c.id);
        EXPECT_EQ (c.slider.getName(), c.id);
        press (c.slider, juce::ModifierKeys::leftButtonModifier);
        auto* parameter = processor->getValueTreeState().getParameter (c.id);
        ASSERT_NE (parameter, nullptr);
        // The controller picks the value up where it stands, then moves it.
        sendController (21, juce::roundToInt (parameter->getValue() * 127.0f));
        for (int value : { 127, 0 })
        {
            sendController (21, value);
            EXPECT_NEAR (parameter->getValue(), value / 127.0f, 0.01f) << "controller value " << value;
        }
    }
}

// The menu a right press opens arms MIDI learn for the slider's parameter;
// the next controller then drives it.
TEST_F (EditorChordsSlidersTest, ARightPressOnAWalkSliderOpensItsKnobMenu)
{
    auto& panel = *editor->sequenceCard.chordsPanel;
    juce::StringArray shown;
    editor->knobMenuOverride = [&shown] (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            shown.add (it.getItem().text);
        return 1; // "MIDI Learn"
    };
    press (panel.strumKnob, juce::ModifierKeys::rightButtonModifier);
    ASSERT_FALSE (shown.isEmpty()) << "no menu opened";
    EXPECT_EQ (shown[0], "MIDI Learn");
    sendController (22, 64);
    ASSERT_TRUE (processor->completeMidiLearn());
    auto* strum = processor->getValueTreeState().getParameter ("walkStrum");
    sendController (22, juce::roundToInt (strum->getValue() * 127.0f));
    for (int value : { 127, 0 })
    {
        sendController (22, value);
        EXPECT_NEAR (strum->getValue(), value / 127.0f, 0.01f) << "controller value " << value;
    }
}
} // namespace
