/*
 * Checks the adapters that let a hardware controller drive the plugin, each turning a knob or
 * parameter into a value from 0 to 1 with an id, a name and a text. Slider controls wrap an
 * on-screen knob; the others reach a track, global or matrix parameter of a real processor. Writes
 * go in as normalised values, and the tests look for them on the far side, in the slider, the
 * parameter tree or the processor. A control whose knob or parameter does not exist has to stay
 * harmless and empty.
 */
#include "editor/ControllerControls.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace granular::lc3;

namespace
{
// Takes a value in the parameter's own units and converts it, because the host call expects 0 to
// 1.
void setPlain (juce::RangedAudioParameter& p, float plain) { p.setValueNotifyingHost (p.convertTo0to1 (plain)); }

struct ControllerControlsTest : ::testing::Test
{
    // GoogleTest builds a new fixture for each test, so parameter changes never carry over from
    // one test to another.
    std::unique_ptr<GranularSynthAudioProcessor> processor = std::make_unique<GranularSynthAudioProcessor>();
    juce::AudioProcessorValueTreeState& tree() { return processor->getValueTreeState(); }
};
} // namespace

TEST (SliderControlTest, StepsFollowTheKnobsRangeAndInterval)
{
    struct Case
    {
        double minimum, maximum, interval;
        int steps;
    };
    // Up to 64 positions count as steps, both ends included: 0 to 63 gives 64. With 65 positions,
    // or no interval at all, the knob reports 0 and is treated as continuous.
    for (const auto& c : { Case { 0, 1, 0.01, 0 }, Case { 0, 10, 1, 11 }, Case { 0, 63, 1, 64 }, Case { 0, 64, 1, 0 },
                           Case { 0, 1, 0, 0 }, Case { 0, 1, 1, 2 } })
    {
        juce::Slider slider;
        slider.setRange (c.minimum, c.maximum, c.interval);
        SliderControl control (slider, nullptr, {});
        EXPECT_EQ (control.getNumSteps(), c.steps) << c.maximum << " / " << c.interval;
    }
}

TEST (SliderControlTest, SetsTheKnobAsAUserChangeAndReadsItBack)
{
    juce::Slider slider;
    slider.setComponentID ("grainSize");
    slider.setRange (0.0, 10.0, 1.0);
    int changes = 0;
    // Counts change callbacks, to prove that a controller move reaches listeners just as a mouse
    // drag does.
    slider.onValueChange = [&] { ++changes; };
    juce::Label caption;
    caption.setText ("Size", juce::dontSendNotification);
    SliderControl control (slider, &caption, {});
    EXPECT_EQ (control.getId(), "grainSize");
    EXPECT_EQ (control.getName(), "Size");

    control.setValue (0.34); // 3.4 steps of 10 round to 3
    EXPECT_EQ (slider.getValue(), 3.0);
    EXPECT_EQ (changes, 1);
    // Reads the snapped position, 3 of 10, and not the 0.34 that was sent.
    EXPECT_DOUBLE_EQ (control.getValue(), 0.3);
    control.setValue (7.0); // clamped
    EXPECT_EQ (slider.getValue(), 10.0);

    // continuous knobs go through the slider's skew
    juce::Slider skewed;
    skewed.setRange (0.0, 100.0, 0.0);
    skewed.setSkewFactor (0.3);
    SliderControl continuous (skewed, nullptr, {});
    continuous.setValue (0.5);
    // Half a turn must land where the middle of the skewed slider is, about 9.9 here, and not at
    // 50.
    EXPECT_NEAR (skewed.getValue(), skewed.proportionOfLengthToValue (0.5), 1e-9);
    EXPECT_NEAR (continuous.getValue(), 0.5, 1e-9);
}

TEST (SliderControlTest, UnitIsAppendedOnlyToNumbersWithoutIt)
{
    struct Case
    {
        const char* text;
        const char* unit;
        const char* expected;
    };
    // A text that already has its unit is kept, and so is a word such as Off. An empty unit only
    // trims the text and must not leave a trailing space.
    for (const auto& c : { Case { "80 ms", "ms", "80 ms" }, Case { "Off", "Hz", "Off" },
                           Case { "12.5", "Hz", "12.5 Hz" }, Case { " 3 ", "", "3" } })
    {
        juce::Slider slider;
        slider.textFromValueFunction = [&c] (double) { return juce::String (c.text); };
        SliderControl control (slider, nullptr, c.unit);
        EXPECT_EQ (control.getValueText(), c.expected);
    }
}

TEST (SliderControlTest, DeletedKnobLeavesTheControlEmpty)
{
    auto slider = std::make_unique<juce::Slider>();
    auto caption = std::make_unique<juce::Label>();
    SliderControl control (*slider, caption.get(), "Hz");
    // The editor can delete its knobs while a control still exists. After that, each call has to
    // notice the loss and do nothing or return an empty result.
    slider.reset();
    caption.reset();
    control.setValue (0.5);
    EXPECT_EQ (control.getValue(), 0.0);
    EXPECT_EQ (control.getValueText(), "");
    EXPECT_EQ (control.getName(), "");
    EXPECT_EQ (control.getNumSteps(), 0);
}

TEST_F (ControllerControlsTest, PanTexts)
{
    auto& pan = *tree().getParameter ("panCenter");
    // Uses the active track, whose values live in the parameter tree, so setting the tree
    // parameter is enough to change the text.
    TrackParamControl control (*processor, processor->activeTrack.load(), "panCenter", "T1 Pan Center", "T1 Pan", true);
    for (const auto& [value, text] :
         { std::pair { -0.004f, "C" }, std::pair { 0.25f, "R 25" }, std::pair { -1.0f, "L 100" } })
    {
        setPlain (pan, value);
        EXPECT_EQ (control.getValueText(), text) << value;
    }
    control.setValue (1.0);
    EXPECT_FLOAT_EQ (pan.convertFrom0to1 (pan.getValue()), 1.0f);
    EXPECT_NEAR (control.getValue(), 1.0, 1e-6);
}

TEST_F (ControllerControlsTest, OtherTracksAreReadAndWrittenThroughTheProcessor)
{
    // Any of the four tracks except the active one, whose values are not in the tree and have to
    // go through the processor.
    const int other = (processor->activeTrack.load() + 1) % 4;
    TrackParamControl control (*processor, other, "mainCloudVolumeDb", "T2 Volume", "T2", false);
    control.setValue (0.25);
    auto& live = *tree().getParameter ("mainCloudVolumeDb");
    // The live parameter only lends its range here: 0.25 is converted to plain units and snapped,
    // as a real write would be.
    const float plain = live.getNormalisableRange().snapToLegalValue (live.convertFrom0to1 (0.25f));
    // 999 is the fallback, so a value that was never stored could not pass for the right one.
    EXPECT_FLOAT_EQ (processor->getTrackParameterValue (other, "mainCloudVolumeDb", 999.0f), plain);
    EXPECT_NEAR (control.getValue(), 0.25, 1e-4);
    EXPECT_TRUE (control.getValueText().endsWith ("dB"));
}

TEST_F (ControllerControlsTest, LevelAtMinusInfinityHasNoUnit)
{
    GlobalParamControl control (tree(), "masterGainDb", "MST Master Gain", "MST");
    // The bottom of the range is shown as minus infinity, a word and not a number, so no dB
    // follows.
    control.setValue (0.0);
    EXPECT_EQ (control.getValueText(), "-inf");
    control.setValue (1.0);
    EXPECT_EQ (control.getValue(), 1.0);
    EXPECT_TRUE (control.getValueText().endsWith (" dB"));
    EXPECT_EQ (control.getId(), "MST Master Gain");
}

TEST_F (ControllerControlsTest, MatrixAmountTexts)
{
    MatrixCellControl bipolar (tree(), "lfoToPosition", nullptr, 0);
    MatrixCellControl unipolar (tree(), "cloudEnvToGrainSize", nullptr, 2);
    EXPECT_FALSE (bipolar.unipolar);
    EXPECT_TRUE (unipolar.unipolar);
    struct Case
    {
        MatrixCellControl* control;
        float plain;
        const char* text;
    };
    // Bipolar amounts carry a sign so that the direction is visible, except at zero; unipolar ones
    // go without.
    for (const auto& c : { Case { &bipolar, 0.5f, "+50 %" }, Case { &bipolar, -0.25f, "-25 %" },
                           Case { &bipolar, 0.0f, "0 %" }, Case { &unipolar, 0.5f, "50 %" } })
    {
        // Each parameter converts with its own range, so 0.5 sits at a different position on the
        // two cells.
        c.control->setValue (c.control->parameter->convertTo0to1 (c.plain));
        EXPECT_EQ (c.control->getValueText(), c.text) << c.plain;
    }
    EXPECT_EQ (bipolar.getId(), "lfoToPosition");
    EXPECT_EQ (bipolar.getName(), ""); // no panel
}

TEST_F (ControllerControlsTest, MissingParameterLeavesTheControlEmpty)
{
    GlobalParamControl global (tree(), "noSuchParameter", "X", "X");
    TrackParamControl track (*processor, 0, "noSuchParameter", "Y", "Y", false);
    MatrixCellControl cell (tree(), "noSuchRoute", nullptr, 0);
    // The list type is spelled out because three different pointer types in braces have no common
    // type to deduce.
    for (Control* c : std::initializer_list<Control*> { &global, &track, &cell })
    {
        // Must do nothing when there is no parameter behind the control; the reads below then
        // still give 0 and an empty text.
        c->setValue (0.5);
        EXPECT_EQ (c->getValue(), 0.0);
        EXPECT_EQ (c->getValueText(), "");
    }
}
