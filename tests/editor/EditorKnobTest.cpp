/*
 * Drives the editor's rotary knobs and reads back the slider value, the bound parameter or the
 * displayed text. The fixture supplies an editor with its processor, and knobs are looked up by
 * parameter ID. Wheel tests build synthetic JUCE events with two helpers and mostly measure
 * movement as a proportion of the knob's length, which keeps them independent of the value range.
 * Note tests check the conversion between names and hertz, first through static functions and then
 * on live knobs. The last test holds the knobs against the parameter catalogue and checks that a
 * page switch collapses the other page's knobs.
 */
#include "EditorTestSupport.h"

#include <set>

// The tables here are laid out by hand to read as tables.
// clang-format off

using namespace vesmar::test;
using Editor = GranularSynthAudioProcessorEditor;

namespace
{
// Compared index by index with the editor's knob list, so a new knob must be entered at its exact
// position. The count of 153 further down has to change with it.
const char* const tableOrder[] = {
    "position", "positionSpread", "scanSpeed", "scanSync", "vesmarLayer", "vesmarLayerWidth", "scatterRotation",
    "scatterBias", "regionStart", "regionEnd", "liveInputGain", "liveFeedback", "bpm", "grainSizeMs",
    "grainSizeSyncDivision", "grainSizePeriods", "grainSizeSpread", "densityHz", "densityLinkOverlap", "sliceCount",
    "sliceStep", "pitchSemitones", "pitchFineCents", "pitchSpread", "pitchGlide", "chordSet", "chordOrder",
    "pitchScaleRoot", "ringsFrequencyHz", "ringsStructure", "ringsBrightness", "ringsDamping", "ringsPosition",
    "ringsMix", "strikeTune", "strikeDecay", "strikeColor", "strikeExcite", "strikeChance", "panSpread", "panCenter",
    "ampSpreadDb", "reverseProbability", "reverseAlternate", "windowShapeParam", "windowMorph", "windowWarp",
    "windowAttackMs", "windowRise", "windowFall", "windowVary", "windowRipple", "windowRate", "windowRatio",
    "windowSyncDiv", "windowRing", "windowSteps", "filterCutoffHz", "filterResonance", "filterDrive", "filterMix",
    "masterEqLowDb", "masterEqMidDb", "masterEqHighDb", "masterEqMidHz", "masterEqMidQ", "masterWidth",
    "masterLowCutHz", "busReverbSize", "busReverbDamping", "masterDrive", "masterGlue", "masterCompReleaseMs",
    "diffuseAmount", "delayTimeMs", "delaySyncDivision", "delayFeedback", "delayMix", "grainFeedbackAmount",
    "delayRepeatRate", "delayIntensity", "delayTapCount", "delayTapShape", "delayTapWidth", "reverbSize",
    "reverbDamping", "reverbMix", "reverbShimmer", "reverbShift", "maxGrains", "vibratoRateHz", "vibratoDepthMs",
    "flangerRateHz", "flangerDepthMs", "flangerFeedback", "flangerMix", "chorusRateHz", "chorusDepthMs",
    "chorusDelayMs", "chorusVoices", "chorusSpread", "chorusToneHz", "chorusMix", "lfoRateHz", "lfo2RateHz",
    "lfoStartPhase", "lfo2StartPhase", "lfoSmooth", "lfoSteps", "lfo2Smooth", "lfo2Steps", "lfoStereoPhase",
    "lfo2StereoPhase", "lfoTilt", "lfo2Tilt", "lfoStagger", "lfo2Stagger", "randomSpread", "randomDejaVu",
    "randomFocus", "randomMaxStep", "randomBias", "motionAmount", "smear", "cloudEnvAttackMs", "cloudEnvDecayMs",
    "cloudEnvSustain", "cloudEnvReleaseMs", "cloudEnvCurve", "cloudEnvStagger", "cloudEnv2AttackMs",
    "cloudEnv2DecayMs", "cloudEnv2Sustain", "cloudEnv2ReleaseMs", "cloudEnv2Curve", "cloudEnv2Stagger",
    "freezeEnvAttackMs", "freezeEnvDecayMs", "freezePositionNorm", "freezeShuffleAmount", "freezeShuffleWidth",
    "freezeDensityOverlap", "freezeShuffleGainDb", "freezeStereoWidth", "freezeSway", "freezeSnap",
    "freezeVariation", "freezeBalance", "sceneMorph", "sceneMorphY", "sceneMorphTime", "driftAmount", "driftRate",
};

// The smooth flag picks the path through the knob's wheel handling: a notched 0.5 moves one step
// at once, while smooth deltas of 0.1 are collected until they make up a step.
juce::MouseWheelDetails wheel (float deltaY, bool smooth = false)
{
    juce::MouseWheelDetails w {};
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = smooth;
    w.isInertial = false;
    return w;
}

// The event time matters: two events with the same time count as one, so each separate turn needs
// its own. Position and modifiers are fixed, with no key held.
juce::MouseEvent wheelEvent (juce::Component& c, juce::Time when)
{
    const juce::Point<float> p (1.0f, 1.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(), 0.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, when, p, when, 0, false);
}
} // namespace

TEST_F (EditorTest, HasTheKnobsInTableOrderEachBoundWithoutATextBox)
{
    const auto& knobs = editor->getKnobs();
    // Stops the test on a size mismatch, because the loop indexes the table by the knob's
    // position.
    ASSERT_EQ (knobs.size(), std::size (tableOrder));
    std::set<juce::String> unique;
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& k = *knobs[i];
        EXPECT_EQ (k.getComponentID(), juce::String (tableOrder[i])) << i;
        unique.insert (k.getComponentID());
        EXPECT_NE (state().getParameter (k.getComponentID()), nullptr) << tableOrder[i];
        EXPECT_EQ (k.getTextBoxPosition(), juce::Slider::NoTextBox) << tableOrder[i];
        // Three knobs carry the yellow fill and the rest the orange one; a knob that changes group
        // must be added or removed here.
        const bool yellow = k.getComponentID() == "bpm" || k.getComponentID() == "sliceCount"
                            || k.getComponentID() == "sliceStep";
        EXPECT_EQ (k.findColour (juce::Slider::rotarySliderFillColourId).getARGB(),
                   yellow ? 0xFFFFDE3Cu : 0xFFFF9A3Cu) << tableOrder[i];
    }
    // A parameter ID used for two knobs would leave the set smaller than the table.
    EXPECT_EQ (unique.size(), 153u);
    // The accented letters are spelled as UTF-8 bytes and need fromUTF8, since a plain char
    // literal passed to juce::String is meant to be ASCII.
    EXPECT_EQ (editor->findKnob ("randomDejaVu")->caption.getText(), juce::String::fromUTF8 ("D\xc3\xa9j\xc3\xa0 vu"));
    EXPECT_EQ (editor->findKnob ("grainSizePeriods")->caption.getText(), "Grain Size");
}

// Each knob is sent to the far side of its travel: a parameter at 0.7 gets 0.1, one at 0.5 gets
// 0.9. A stepped parameter therefore has room to leave its old step.
TEST_F (EditorTest, TurningAnyKnobChangesItsParameter)
{
    for (auto& knob : editor->getKnobs())
    {
        const auto id = knob->getComponentID();
        auto& p = param (id);
        const float before = p.getValue();
        const double target = knob->proportionOfLengthToValue (before > 0.5f ? 0.1 : 0.9);
        // The synchronous notification runs the listeners before setValue returns, so the
        // parameter can be read on the next line.
        knob->setValue (target, juce::sendNotificationSync);
        EXPECT_NE (p.getValue(), before) << id;
    }
}

TEST_F (EditorTest, TheTwelveMasterKnobsLiveOutsideTheCards)
{
    int inEditor = 0;
    for (auto& knob : editor->getKnobs())
    {
        const bool master = knob->getParentComponent() == editor.get();
        // A caption must share its knob's parent, or the two would be positioned in different
        // coordinate spaces.
        EXPECT_EQ (knob->caption.getParentComponent(), knob->getParentComponent());
        if (master)
            ++inEditor;
        else
            EXPECT_EQ (knob->getParentComponent(), &editor->getCardContent()) << knob->getComponentID();
    }
    EXPECT_EQ (inEditor, 12);
}

// Sixteen steps have fifteen gaps, so the positions are 0/15 to 15/15. From 14/15 one notch up
// reaches 1.0, and a second one must stay there and not wrap round.
TEST_F (EditorTest, SteppedKnobMovesOneOfSixteenStepsPerNotchAndStopsAtTheEnds)
{
    auto& k = *editor->knobFor ("sliceCount");
    EXPECT_EQ (k.wheelSteps, 16);
    k.setValue (k.proportionOfLengthToValue (14.0 / 15.0), juce::sendNotificationSync);
    auto t = juce::Time (1000);
    k.mouseWheelMove (wheelEvent (k, t), wheel (0.5f));
    EXPECT_NEAR (k.valueToProportionOfLength (k.getValue()), 1.0, 1e-6);
    t = juce::Time (2000);
    k.mouseWheelMove (wheelEvent (k, t), wheel (0.5f));
    EXPECT_NEAR (k.valueToProportionOfLength (k.getValue()), 1.0, 1e-6);
    // The same event delivered twice counts once.
    const auto again = juce::Time (3000);
    // Both calls carry time 3000, so the knob goes from 15/15 to 14/15 once; counting both would
    // give 13/15.
    k.mouseWheelMove (wheelEvent (k, again), wheel (-0.5f));
    k.mouseWheelMove (wheelEvent (k, again), wheel (-0.5f));
    EXPECT_NEAR (k.valueToProportionOfLength (k.getValue()), 14.0 / 15.0, 1e-6);
}

TEST_F (EditorTest, SmoothWheelTakesTwoTenthsPerStepAndDropsTheRemainderOnReversal)
{
    auto& k = *editor->knobFor ("sliceCount");
    k.setValue (k.proportionOfLengthToValue (5.0 / 15.0), juce::sendNotificationSync);
    // Turns the knob's position back into a step index from 0 to 15; rounding absorbs
    // floating-point error.
    auto step = [&k] { return juce::roundToInt (k.valueToProportionOfLength (k.getValue()) * 15.0); };
    int ms = 10;
    // Advances the clock by 10 ms before each event, so none is dropped as a repeat of the one
    // before.
    auto turn = [&] (float d) { k.mouseWheelMove (wheelEvent (k, juce::Time (ms += 10)), wheel (d, true)); };
    turn (0.1f);
    EXPECT_EQ (step(), 5);
    turn (0.1f);
    EXPECT_EQ (step(), 6);
    // Leaves 0.1 collected towards step 7. The reversal discards it, so two turns of -0.1 are
    // enough to reach step 5. Were it kept, the first would only cancel it, the second would leave
    // -0.1, and the knob would still be at 6.
    turn (0.1f);
    turn (-0.1f);
    EXPECT_EQ (step(), 6);
    turn (-0.1f);
    EXPECT_EQ (step(), 5);
}

TEST_F (EditorTest, PlainKnobAcrossZeroStopsAtZero)
{
    auto& k = *editor->knobFor ("panCenter");
    ASSERT_LT (k.getMinimum(), 0.0);
    ASSERT_GT (k.getMaximum(), 0.0);
    // One hundredth of the range above zero, close enough that a full notch down would overshoot
    // into the negative half.
    const double small = (k.getMaximum() - k.getMinimum()) * 0.01;
    k.setValue (small, juce::sendNotificationSync);
    k.mouseWheelMove (wheelEvent (k, juce::Time (5000)), wheel (-1.0f));
    // Compared exactly, because the knob has to land on zero itself and not on a tiny remainder.
    EXPECT_EQ (k.getValue(), 0.0);
}

TEST_F (EditorTest, SnapIntervalRoundsFromTheRangeStart)
{
    auto& k = *editor->knobFor ("freezeVariation");
    // The callback returns the snapping interval for a given value. With 1/16 = 0.0625, the value
    // 0.30 is 4.8 intervals, which rounds to 5 and gives 0.3125. Without a callback the value
    // passes through unchanged.
    k.snapIntervalAt = [] (double v) { return v > 0.0 ? 1.0 / 16.0 : 0.0; };
    EXPECT_DOUBLE_EQ (k.snapValue (0.30, juce::Slider::absoluteDrag), 0.3125);
    k.snapIntervalAt = nullptr;
    EXPECT_DOUBLE_EQ (k.snapValue (0.30, juce::Slider::absoluteDrag), 0.30);
}

TEST (EditorNoteNames, ParsesAndNamesNotes)
{
    EXPECT_NEAR (Editor::noteNameToFrequency ("a3"), 220.0, 1e-9);
    EXPECT_NEAR (Editor::noteNameToFrequency ("A4"), 440.0, 1e-9);
    EXPECT_NEAR (Editor::noteNameToFrequency ("C#3"), 138.59, 0.01);
    EXPECT_NEAR (Editor::noteNameToFrequency ("Db3"), 138.59, 0.01);
    // A bare number is taken as hertz. Text that is neither a number nor a full note name gives 0,
    // and so does a letter without its octave.
    EXPECT_NEAR (Editor::noteNameToFrequency ("300"), 300.0, 1e-9);
    EXPECT_NEAR (Editor::noteNameToFrequency ("hello"), 0.0, 1e-9);
    EXPECT_NEAR (Editor::noteNameToFrequency ("A"), 0.0, 1e-9);
    EXPECT_EQ (Editor::noteNameText (440.0), "A4");
    EXPECT_EQ (Editor::noteNameText (261.63), "C4");
}

TEST_F (EditorTest, FrequencyKnobsInNoteModeSnapToSemitones)
{
    auto& k = *editor->knobFor ("ringsFrequencyHz");
    // The rest of the test relies on the knob starting in note mode, which is marked by this
    // property.
    ASSERT_TRUE ((bool) k.getProperties()["noteKnob"]);
    k.setValue (k.getMaximum(), juce::sendNotificationSync);
    EXPECT_EQ (k.getTextFromValue (k.getValue()), "B6");
    // 300 Hz lies about 6.6 semitones below A4. The nearest whole semitone is 7 below, D4 at
    // 293.66 Hz.
    k.setValue (300.0, juce::sendNotificationSync);
    EXPECT_NEAR (k.getValue(), 293.66, 0.01);
    EXPECT_EQ (k.getTextFromValue (k.getMinimum()), "E0");

    auto& strike = *editor->knobFor ("strikeTune");
    EXPECT_NEAR (strike.getMinimum(), 41.2, 0.01);
    // Switching to hertz mode clears the note property, and the text becomes a rounded number
    // instead of a note name.
    Editor::setHertzKnobMode (k, param ("ringsFrequencyHz"));
    EXPECT_FALSE ((bool) k.getProperties()["noteKnob"]);
    EXPECT_EQ (k.getTextFromValue (440.4), "440");
}

// Each catalogue row that names a knob gives the editor one knob with the row's
// caption; a page hides the knobs of the other page.
TEST_F (EditorTest, EachKnobRowGivesOneKnobWithItsCaptionOnItsPage)
{
    namespace params = granular::params;
    // Holds the order numbers seen so far; a failed insert means two rows claim the same place.
    std::set<int> ranks;
    size_t withKnob = 0;
    for (auto section : { params::grainRows(), params::mixerRows(), params::modulationSetupRows(),
                          params::envelopeAndMidiRows() })
        for (const auto& row : section)
        {
            auto* k = editor->knobFor (row.id);
            // Order 0 marks a parameter without a knob, for which the lookup must return null.
            if (row.knobOrder == 0)
            {
                EXPECT_EQ (k, nullptr) << row.id;
                continue;
            }
            ++withKnob;
            EXPECT_TRUE (ranks.insert (row.knobOrder).second) << row.id;
            ASSERT_NE (k, nullptr) << row.id;
            EXPECT_EQ (k->caption.getText(), juce::String::fromUTF8 (row.knobCaption)) << row.id;
        }
    EXPECT_EQ (withKnob, editor->getKnobs().size());
    // With distinct numbers counted from 1, a highest number equal to the count leaves no gap:
    // three rows numbered 1, 2 and 4 would fail here.
    EXPECT_EQ (*ranks.rbegin(), (int) withKnob);

    editor->setSize (1280, 860);
    // Being off the page means empty bounds for both the knob and its caption, so this looks at
    // the geometry and not at the visible flag.
    auto hidden = [] (Editor::WheelTamedSlider* k)
    { return k->getBounds().isEmpty() && k->caption.getBounds().isEmpty(); };
    const auto& fx = editor->knobsIn (params::KnobPlace::FxPage);
    const auto& modulation = editor->knobsIn (params::KnobPlace::ModulationPage);
    ASSERT_FALSE (fx.empty());
    ASSERT_FALSE (modulation.empty());
    editor->onModulationPageClicked();
    for (auto* k : fx)
        EXPECT_TRUE (hidden (k)) << k->getComponentID();
    editor->onFxPageClicked();
    for (auto* k : modulation)
        EXPECT_TRUE (hidden (k)) << k->getComponentID();
}
// clang-format on
