// The editor's 153 knobs against the table they are made from, written out
// here on its own: each knob's parameter, caption, card or tab, its cell in
// the card's knob row, its look and its range and text, then one setting
// that dims it and one that hides it, each shown where the user meets it: in
// the laid-out window and after the editor's tick.
#include "EditorTestSupport.h"

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

// The tables are laid out by hand to read as tables.
// clang-format off

using namespace vesmar::test;
using Editor = GranularSynthAudioProcessorEditor;

namespace
{
// Where a knob sits: the card (by its title) or tab, and for the cards of
// eleven columns its knob row (1 up, counted within the card) and column.
enum class Page { fx, modulation, both };
// One expected knob. The trailing defaults let a master knob give four fields and a tab knob five;
// a knob placed in eleven columns gives all seven.
struct Row
{
    // UTF-8 bytes, decoded with fromUTF8 when compared, which matters for the accented letters of
    // one caption.
    const char* caption;
    const char* id;
    // The title on the card's label, which frameTitled looks for. "master" is no title: it marks
    // the knobs of the master strip, which are children of the editor itself and are checked
    // against the strip's area.
    const char* card;
    Page page;
    int tab = -1; // a MODULATION tab, -1: a card
    int row = 0, column = 0; // 0: not placed in eleven columns
};

// Equal to the default of `tab`, but rows with a row and column have to spell it out to reach
// those later fields.
constexpr int noTab = -1;
constexpr Page fx = Page::fx, mod = Page::modulation, both = Page::both;

// The order is part of the test: entry i is compared with knob i of the editor, so a new knob goes
// in at its own place here. Rows that share a card, row and column are knobs for different modes
// of one cell, such as the three Grain Size knobs at row 2, column 2.
const Row knobTable[] = {
    { "Position", "position", "GRAIN", both, noTab, 1, 4 },
    { "Spray", "positionSpread", "GRAIN", both, noTab, 3, 2 },
    { "Scan", "scanSpeed", "GRAIN", both, noTab, 1, 5 },
    { "Scan Sync", "scanSync", "GRAIN", both, noTab, 1, 6 },
    { "Layer", "vesmarLayer", "GRAIN", both, noTab, 3, 6 },
    { "Width", "vesmarLayerWidth", "GRAIN", both, noTab, 3, 7 },
    { "Rotate", "scatterRotation", "GRAIN", both, noTab, 3, 5 },
    { "Bias", "scatterBias", "GRAIN", both, noTab, 3, 4 },
    { "Start", "regionStart", "GRAIN", both, noTab, 1, 2 },
    { "End", "regionEnd", "GRAIN", both, noTab, 1, 3 },
    { "Input Gain", "liveInputGain", "GRAIN", both, noTab, 1, 2 },
    { "Feedback", "liveFeedback", "GRAIN", both, noTab, 1, 3 },
    { "BPM", "bpm", "GRAIN", both, noTab, 2, 7 },
    { "Grain Size", "grainSizeMs", "GRAIN", both, noTab, 2, 2 },
    { "Grain Size", "grainSizeSyncDivision", "GRAIN", both, noTab, 2, 2 },
    { "Grain Size", "grainSizePeriods", "GRAIN", both, noTab, 2, 2 },
    { "Vary", "grainSizeSpread", "GRAIN", both, noTab, 2, 3 },
    { "Density", "densityHz", "GRAIN", both, noTab, 2, 4 },
    { "Overlap", "densityLinkOverlap", "GRAIN", both, noTab, 2, 5 },
    { "Slices", "sliceCount", "GRAIN", both, noTab, 1, 7 },
    { "Walk", "sliceStep", "GRAIN", both, noTab, 1, 8 },
    { "Pitch", "pitchSemitones", "PITCH", both, noTab, 1, 2 },
    { "Fine", "pitchFineCents", "PITCH", both, noTab, 1, 3 },
    { "Spread", "pitchSpread", "PITCH", both, noTab, 1, 4 },
    { "Glide", "pitchGlide", "PITCH", both, noTab, 1, 5 },
    { "Chord", "chordSet", "PITCH", both, noTab, 1, 6 },
    { "Order", "chordOrder", "PITCH", both, noTab, 1, 7 },
    { "Root", "pitchScaleRoot", "PITCH", both, noTab, 1, 8 },
    { "Frequency", "ringsFrequencyHz", "BODY", fx, noTab, 1, 2 },
    { "Structure", "ringsStructure", "BODY", fx, noTab, 1, 3 },
    { "Brightness", "ringsBrightness", "BODY", fx, noTab, 1, 4 },
    { "Damping", "ringsDamping", "BODY", fx, noTab, 1, 5 },
    { "Position", "ringsPosition", "BODY", fx, noTab, 1, 6 },
    { "Mix", "ringsMix", "BODY", fx, noTab, 1, 7 },
    { "Tune", "strikeTune", "BODY", fx, noTab, 1, 2 },
    { "Decay", "strikeDecay", "BODY", fx, noTab, 1, 3 },
    { "Color", "strikeColor", "BODY", fx, noTab, 1, 4 },
    { "Excite", "strikeExcite", "BODY", fx, noTab, 1, 5 },
    { "Chance", "strikeChance", "BODY", fx, noTab, 1, 6 },
    { "Pan Vary", "panSpread", "TIMBRE", both, noTab, 1, 2 },
    { "Center", "panCenter", "TIMBRE", both, noTab, 1, 3 },
    { "Level Vary", "ampSpreadDb", "TIMBRE", both, noTab, 1, 4 },
    { "Reverse", "reverseProbability", "TIMBRE", both, noTab, 1, 5 },
    { "Alternate", "reverseAlternate", "TIMBRE", both, noTab, 1, 6 },
    { "Shape", "windowShapeParam", "WINDOW", mod, 2 },
    { "Morph", "windowMorph", "WINDOW", mod, 2 },
    { "Warp", "windowWarp", "WINDOW", mod, 2 },
    { "Attack", "windowAttackMs", "WINDOW", mod, 2 },
    { "Rise", "windowRise", "WINDOW", mod, 2 },
    { "Fall", "windowFall", "WINDOW", mod, 2 },
    { "Vary", "windowVary", "WINDOW", mod, 2 },
    { "Ripple", "windowRipple", "WINDOW", mod, 2 },
    { "Rate", "windowRate", "WINDOW", mod, 2 },
    { "Rate", "windowRatio", "WINDOW", mod, 2 },
    { "Rate", "windowSyncDiv", "WINDOW", mod, 2 },
    { "Ring", "windowRing", "WINDOW", mod, 2 },
    { "Steps", "windowSteps", "WINDOW", mod, 2 },
    { "Cutoff", "filterCutoffHz", "FILTER", fx, noTab, 1, 3 },
    { "Resonance", "filterResonance", "FILTER", fx, noTab, 1, 4 },
    { "Drive", "filterDrive", "FILTER", fx, noTab, 1, 5 },
    { "Mix", "filterMix", "FILTER", fx, noTab, 1, 6 },
    { "Low", "masterEqLowDb", "master", both },
    { "Mid", "masterEqMidDb", "master", both },
    { "High", "masterEqHighDb", "master", both },
    { "Freq", "masterEqMidHz", "master", both },
    { "Q", "masterEqMidQ", "master", both },
    { "Width", "masterWidth", "master", both },
    { "Low Cut", "masterLowCutHz", "master", both },
    { "Size", "busReverbSize", "master", both },
    { "Damping", "busReverbDamping", "master", both },
    { "Drive", "masterDrive", "master", both },
    { "Glue", "masterGlue", "master", both },
    { "Release", "masterCompReleaseMs", "master", both },
    { "Diffuse", "diffuseAmount", "FILTER", fx, noTab, 1, 7 },
    { "Time", "delayTimeMs", "DELAY", fx, noTab, 1, 2 },
    { "Time", "delaySyncDivision", "DELAY", fx, noTab, 1, 2 },
    { "Feedback", "delayFeedback", "DELAY", fx, noTab, 1, 3 },
    { "Mix", "delayMix", "DELAY", fx, noTab, 1, 5 },
    { "Recycle", "grainFeedbackAmount", "DELAY", fx, noTab, 1, 4 },
    { "Repeats", "delayRepeatRate", "DELAY", fx, noTab, 2, 2 },
    { "Intensity", "delayIntensity", "DELAY", fx, noTab, 2, 3 },
    { "Taps", "delayTapCount", "DELAY", fx, noTab, 2, 4 },
    { "Shape", "delayTapShape", "DELAY", fx, noTab, 2, 5 },
    { "Width", "delayTapWidth", "DELAY", fx, noTab, 2, 6 },
    { "Size", "reverbSize", "REVERB", fx, noTab, 1, 3 },
    { "Damping", "reverbDamping", "REVERB", fx, noTab, 1, 4 },
    { "Mix", "reverbMix", "REVERB", fx, noTab, 1, 5 },
    { "Shimmer", "reverbShimmer", "REVERB", fx, noTab, 1, 6 },
    { "Shift", "reverbShift", "REVERB", fx, noTab, 1, 7 },
    { "Grains", "maxGrains", "GRAIN", both, noTab, 2, 6 },
    { "Rate", "vibratoRateHz", "VIBRATO", fx, noTab, 1, 1 },
    { "Depth", "vibratoDepthMs", "VIBRATO", fx, noTab, 1, 2 },
    { "Rate", "flangerRateHz", "FLANGER", fx, noTab, 1, 8 },
    { "Depth", "flangerDepthMs", "FLANGER", fx, noTab, 1, 9 },
    { "Feedback", "flangerFeedback", "FLANGER", fx, noTab, 1, 10 },
    { "Mix", "flangerMix", "FLANGER", fx, noTab, 1, 11 },
    { "Rate", "chorusRateHz", "CHORUS", fx, noTab, 1, 8 },
    { "Depth", "chorusDepthMs", "CHORUS", fx, noTab, 1, 9 },
    { "Delay", "chorusDelayMs", "CHORUS", fx, noTab, 1, 10 },
    { "Voices", "chorusVoices", "CHORUS", fx, noTab, 1, 11 },
    { "Spread", "chorusSpread", "CHORUS", fx, noTab, 2, 8 },
    { "Tone", "chorusToneHz", "CHORUS", fx, noTab, 2, 9 },
    { "Mix", "chorusMix", "CHORUS", fx, noTab, 2, 10 },
    { "Rate", "lfoRateHz", "LFO 1", mod, 3 },
    { "Rate", "lfo2RateHz", "LFO 2", mod, 4 },
    { "Phase", "lfoStartPhase", "LFO 1", mod, 3 },
    { "Phase", "lfo2StartPhase", "LFO 2", mod, 4 },
    { "Smooth", "lfoSmooth", "LFO 1", mod, 3 },
    { "Steps", "lfoSteps", "LFO 1", mod, 3 },
    { "Smooth", "lfo2Smooth", "LFO 2", mod, 4 },
    { "Steps", "lfo2Steps", "LFO 2", mod, 4 },
    { "Stereo", "lfoStereoPhase", "LFO 1", mod, 3 },
    { "Stereo", "lfo2StereoPhase", "LFO 2", mod, 4 },
    { "Tilt", "lfoTilt", "LFO 1", mod, 3 },
    { "Tilt", "lfo2Tilt", "LFO 2", mod, 4 },
    { "Stagger", "lfoStagger", "LFO 1", mod, 3 },
    { "Stagger", "lfo2Stagger", "LFO 2", mod, 4 },
    { "Spread", "randomSpread", "RANDOM", mod, 5 },
    { "D\xc3\xa9j\xc3\xa0 vu", "randomDejaVu", "RANDOM", mod, 5 },
    { "Focus", "randomFocus", "RANDOM", mod, 5 },
    { "Max Step", "randomMaxStep", "RANDOM", mod, 5 },
    { "Bias", "randomBias", "RANDOM", mod, 5 },
    { "Motion", "motionAmount", "GRAIN", both, noTab, 3, 3 },
    { "Haze", "smear", "GRAIN", both, noTab, 3, 8 },
    { "Attack", "cloudEnvAttackMs", "CLOUD ENVELOPE 1", mod, 6 },
    { "Decay", "cloudEnvDecayMs", "CLOUD ENVELOPE 1", mod, 6 },
    { "Sustain", "cloudEnvSustain", "CLOUD ENVELOPE 1", mod, 6 },
    { "Release", "cloudEnvReleaseMs", "CLOUD ENVELOPE 1", mod, 6 },
    { "Curve", "cloudEnvCurve", "CLOUD ENVELOPE 1", mod, 6 },
    { "Stagger", "cloudEnvStagger", "CLOUD ENVELOPE 1", mod, 6 },
    { "Attack", "cloudEnv2AttackMs", "CLOUD ENVELOPE 2", mod, 7 },
    { "Decay", "cloudEnv2DecayMs", "CLOUD ENVELOPE 2", mod, 7 },
    { "Sustain", "cloudEnv2Sustain", "CLOUD ENVELOPE 2", mod, 7 },
    { "Release", "cloudEnv2ReleaseMs", "CLOUD ENVELOPE 2", mod, 7 },
    { "Curve", "cloudEnv2Curve", "CLOUD ENVELOPE 2", mod, 7 },
    { "Stagger", "cloudEnv2Stagger", "CLOUD ENVELOPE 2", mod, 7 },
    { "Attack", "freezeEnvAttackMs", "MATRIX 2", mod, 1 },
    { "Decay", "freezeEnvDecayMs", "MATRIX 2", mod, 1 },
    { "Position", "freezePositionNorm", "FREEZE", both, noTab, 1, 2 },
    { "Amount", "freezeShuffleAmount", "FREEZE", both, noTab, 1, 4 },
    { "Stretch", "freezeShuffleWidth", "FREEZE", both, noTab, 1, 3 },
    { "Density", "freezeDensityOverlap", "FREEZE", both, noTab, 1, 5 },
    { "Gain", "freezeShuffleGainDb", "FREEZE", both, noTab, 1, 7 },
    { "Stereo", "freezeStereoWidth", "FREEZE", both, noTab, 1, 6 },
    { "Sway", "freezeSway", "FREEZE", both, noTab, 1, 9 },
    { "Snap", "freezeSnap", "FREEZE", both, noTab, 1, 11 },
    { "Variation", "freezeVariation", "FREEZE", both, noTab, 1, 10 },
    { "Balance", "freezeBalance", "FREEZE", both, noTab, 1, 8 },
    { "Morph X", "sceneMorph", "SCENE MORPH", mod, 8 },
    { "Morph Y", "sceneMorphY", "SCENE MORPH", mod, 8 },
    { "Morph Time", "sceneMorphTime", "SCENE MORPH", mod, 8 },
    { "Drift", "driftAmount", "SCENE MORPH", mod, 8 },
    { "Drift Rate", "driftRate", "SCENE MORPH", mod, 8 },
};

// The knobs whose range or texts the constructor replaces; every other knob
// keeps its parameter's range and text.
const std::set<juce::String> ownRangeOrText {
    "scanSpeed", "pitchSemitones", "pitchSpread", "pitchGlide", "strikeTune", "ringsFrequencyHz",
};

// Fixes the window size, since the layout tests compare pixel positions, and adds helpers to set
// parameters, open the page of a row and find a card. The tests call the editor's timer callback
// themselves and so do not depend on a running timer.
class EditorKnobTableTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // The base comes first because it makes the editor that is resized here.
        EditorTest::SetUp();
        editor->setSize (1280, 860);
    }

    // Takes the value in the parameter's own units, such as Hz or dB, and normalises it for the
    // host call. On an unknown ID the ASSERT records a failure and leaves this helper only, so the
    // test itself goes on.
    void set (const char* id, float plain)
    {
        auto* p = processor->getValueTreeState().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    // Puts the parameters back between cases, so that one case's settings cannot reach the next.
    // getDefaultValue is already normalised and needs no conversion. The editor shows the result
    // after its next tick, which the callers run after adding their own settings.
    void resetAll()
    {
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }

    // A knob on a tab needs the MODULATION page first and then its tab. Rows marked `both` are
    // shown on the FX page, so their place is checked there and not on the MODULATION page.
    void show (const Row& r)
    {
        if (r.tab >= 0)
        {
            editor->onModulationPageClicked();
            editor->onModulationTabClicked (r.tab);
        }
        else if (r.page == mod)
            editor->onModulationPageClicked();
        else
            editor->onFxPageClicked();
    }

    // The frame of the card whose title reads `title`, in card content coordinates.
    juce::Rectangle<int> frameTitled (const juce::String& title)
    {
        // Labels with empty bounds are skipped, as they belong to nothing laid out at the moment.
        // If no card matches, the empty rectangle returned fails the caller's ASSERT.
        for (auto* card : editor->cards())
            for (auto* child : card->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child);
                    label != nullptr && label->getText() == title && ! label->getBounds().isEmpty())
                    return card->getFrame();
        return {};
    }
};

TEST_F (EditorKnobTableTest, EveryKnobHasItsParameterCaptionAndLookInTableOrder)
{
    const auto& knobs = editor->getKnobs();
    // The ASSERT keeps the loop below from reading past the end of the table when the editor has
    // more knobs than it has rows.
    ASSERT_EQ (knobs.size(), std::size (knobTable));
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& r = knobTable[i];
        const auto& k = *knobs[i];
        SCOPED_TRACE (r.id);
        EXPECT_EQ (k.getComponentID(), r.id);
        EXPECT_EQ (k.caption.getText(), juce::String::fromUTF8 (r.caption));
        // Compares addresses: the lookup by ID must return this very knob. Two knobs made with the
        // same ID would fail here for one of them.
        EXPECT_EQ (editor->findKnob (r.id), &k);

        EXPECT_EQ (k.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (k.getTextBoxPosition(), juce::Slider::NoTextBox);
        // Three knobs have the yellow arc and the rest the orange one. The table has no colour
        // field, so another yellow knob has to be added to this condition.
        const bool yellow = juce::String (r.id) == "bpm" || juce::String (r.id) == "sliceCount"
                            || juce::String (r.id) == "sliceStep";
        EXPECT_EQ (k.findColour (juce::Slider::rotarySliderFillColourId).getARGB(), yellow ? 0xFFFFDE3Cu : 0xFFFF9A3Cu);
        EXPECT_EQ (k.findColour (juce::Slider::thumbColourId).getARGB(), 0xFF484848u);
        EXPECT_EQ (k.findColour (juce::Slider::trackColourId).getARGB(), 0xFF484848u);
        EXPECT_FLOAT_EQ (k.caption.getFont().getHeight(), 11.5f);
        EXPECT_EQ (k.caption.findColour (juce::Label::textColourId).getARGB(), 0xFF24262Cu);
        EXPECT_EQ (k.caption.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (k.caption.getBorderSize(), juce::BorderSize<int> (1, 0, 1, 0));
        // A minimum scale of 1 means that the label may not squeeze its text to fit.
        EXPECT_FLOAT_EQ (k.caption.getMinimumHorizontalScale(), 1.0f);
        // The caption is a sibling of its knob and not a child. It does not inherit the knob's
        // alpha or visibility, which is why the later tests check both on the caption as well.
        EXPECT_EQ (k.caption.getParentComponent(), k.getParentComponent());
        // Tests both directions at once: a master knob must have the editor as its parent, and any
        // other knob must not.
        EXPECT_EQ (k.getParentComponent() == editor.get(), juce::String (r.card) == "master");
    }
}

// A knob keeps its parameter's range and text, but for the few the table
// gives a range, steps or note names of their own.
TEST_F (EditorKnobTableTest, EveryKnobShowsItsParametersRangeAndTextButTheOnesGivenTheirOwn)
{
    for (const auto& r : knobTable)
    {
        SCOPED_TRACE (r.id);
        auto* k = editor->findKnob (r.id);
        ASSERT_NE (k, nullptr);
        auto& p = *processor->getValueTreeState().getParameter (r.id);
        // These knobs depart from their parameter's range or text on purpose. Their expected
        // values follow after the loop.
        if (ownRangeOrText.count (r.id) != 0)
            continue;
        const auto range = p.getNormalisableRange();
        EXPECT_DOUBLE_EQ (k->getMinimum(), range.start);
        EXPECT_DOUBLE_EQ (k->getMaximum(), range.end);
        // The two ends and one uneven point between them. The point is converted to a plain value,
        // given to the knob, and sent back through the parameter, so both texts come from the same
        // number.
        for (float x : { 0.0f, 0.37f, 1.0f })
        {
            const float v = range.convertFrom0to1 (x);
            // Zero is still compared. Above it the knob reads in sixteenths and has no reason to
            // match the parameter's text.
            if (juce::String (r.id) == "freezeVariation" && v > 0.0f)
                continue; // read in sixteenths in every mode
            EXPECT_EQ (k->getTextFromValue (v), p.getText (p.convertTo0to1 (v), 0)) << x;
        }
    }

    auto& scan = *editor->findKnob ("scanSpeed");
    EXPECT_DOUBLE_EQ (scan.getMinimum(), -4.0);
    EXPECT_DOUBLE_EQ (scan.getMaximum(), 4.0);
    EXPECT_DOUBLE_EQ (scan.getInterval(), 0.001);
    // A symmetric skew bends the travel outward from the centre. With 0.35 the middle of the
    // travel gives 0, and three quarters of it gives 4 * 0.5^(1 / 0.35), about 0.55, so half the
    // travel covers just the speeds between -0.55 and 0.55.
    EXPECT_NEAR (scan.getSkewFactor(), 0.35, 1e-9);
    EXPECT_TRUE (scan.isSymmetricSkew());
    EXPECT_NEAR (scan.proportionOfLengthToValue (0.5), 0.0, 1e-9) << "finer near 0";

    EXPECT_EQ (editor->findKnob ("sliceCount")->wheelSteps, 16);
    // An interval of 1 makes these knobs move in whole steps: -36 to 36 has 73 positions, 0 to 12
    // has 13, and -12 to 12 has 25.
    for (auto [id, low, high] : { std::tuple { "pitchSemitones", -36.0, 36.0 }, std::tuple { "pitchSpread", 0.0, 12.0 },
                                  std::tuple { "pitchGlide", -12.0, 12.0 } })
    {
        auto& k = *editor->findKnob (id);
        EXPECT_DOUBLE_EQ (k.getMinimum(), low) << id;
        EXPECT_DOUBLE_EQ (k.getMaximum(), high) << id;
        EXPECT_DOUBLE_EQ (k.getInterval(), 1.0) << id;
    }
    // Note names: Tune from E1 (41.2 Hz) to B7, Frequency from E0 to B6.
    for (auto [id, low, high] : { std::tuple { "strikeTune", "E1", "B7" }, std::tuple { "ringsFrequencyHz", "E0", "B6" } })
    {
        // Both ranges span 79 semitones, six octaves and a fifth, with Frequency one octave below
        // Tune. Checking the texts at the two ends tests the range and the note naming together.
        auto& k = *editor->findKnob (id);
        EXPECT_TRUE ((bool) k.getProperties()["noteKnob"]) << id;
        EXPECT_EQ (k.getTextFromValue (k.getMinimum()), low) << id;
        EXPECT_EQ (k.getTextFromValue (k.getMaximum()), high) << id;
    }
    // The freeze knobs' rhythm texts, the structure's FM ratios and the
    // envelope's synced times replace the parameter's text only in their mode.
    set ("freezeStyle", 1.0f); // Rhythm 1
    // No tick runs between setting the mode and reading the text, so the text has to follow the
    // parameter by itself. This holds for the FM ratio and the synced attack below too.
    EXPECT_EQ (editor->findKnob ("freezeSnap")->getTextFromValue (1.0), "+15");
    EXPECT_EQ (editor->findKnob ("freezeSway")->getTextFromValue (0.25), "25%");
    EXPECT_GT (editor->findKnob ("freezeVariation")->snapInterval(), 0.0);
    set ("ringsModel", 3.0f); // FM
    EXPECT_EQ (editor->findKnob ("ringsStructure")->getTextFromValue (0.0), "x0.5");
    set ("cloudEnvSync", 1.0f);
    EXPECT_TRUE (editor->findKnob ("cloudEnvAttackMs")->getTextFromValue (100.0).contains ("%"));
}

// Each knob lies in its card, in the column and knob row the layout gives it,
// on the page or tab that shows it.
TEST_F (EditorKnobTableTest, EveryKnobSitsInItsCardColumnAndRowOnItsPage)
{
    // The card area is two halves with a gap of 3 pixels, and an odd pixel goes to the right half:
    // a width of 1203 gives 600 and 600, a width of 1204 gives 600 and 601.
    const int U = (editor->getCardContent().getWidth() - 3) / 2;
    const int rw = editor->getCardContent().getWidth() - U - 3;
    // The three Rate knobs of the WINDOW tab belong to the modes 0, 1 and 2 of windowRateMode. One
    // pass for each mode lets every one of them be checked while it is the one in use.
    for (int windowRate = 0; windowRate < 3; ++windowRate)
    {
        set ("windowRateMode", (float) windowRate);
        // The tick makes the editor take up the new mode before the positions are read.
        editor->timerCallback();
        for (const auto& r : knobTable)
        {
            const juce::String id (r.id);
            // Leaves out the two Rate knobs that the present mode does not use.
            if ((id == "windowRate" && windowRate != 0) || (id == "windowRatio" && windowRate != 1)
                || (id == "windowSyncDiv" && windowRate != 2))
                continue;
            // The mode affects the WINDOW tab, so the other rows are checked in the first pass
            // alone.
            if (windowRate > 0 && r.tab != 2)
                continue;
            SCOPED_TRACE (r.id);
            // The page has to be opened before the bounds are read, as they are expected to be in
            // place only for what is shown.
            show (r);
            auto* k = editor->findKnob (r.id);
            const auto b = k->getBounds();
            ASSERT_FALSE (b.isEmpty());
            EXPECT_FALSE (k->caption.getBounds().isEmpty());
            const auto centre = b.getCentre();
            if (juce::String (r.card) == "master")
            {
                const auto strip = editor->getMasterViewArea();
                EXPECT_GE (b.getX(), strip.getX());
                // The right edge is measured from the window, with 7 pixels left free, and not
                // from the strip area used for the other three sides.
                EXPECT_LE (b.getRight(), editor->getWidth() - 7);
                EXPECT_GE (b.getY(), strip.getY());
                EXPECT_LE (b.getBottom(), strip.getBottom());
                continue;
            }
            const juce::String title = r.tab == 1 ? "FREEZE" : r.card;
            juce::Rectangle<int> frame;
            // The MATRIX 2 knobs lie in the matrix card, so its frame is taken directly and not
            // looked up by title.
            if (r.tab == 1)
                frame = editor->matrixCard.getFrame();
            else
                frame = frameTitled (title);
            ASSERT_FALSE (frame.isEmpty()) << r.card;
            // The centre is tested and not the whole knob, so a knob may reach slightly over the
            // frame's edge.
            EXPECT_TRUE (frame.contains (centre)) << r.card << " " << frame.toString() << " " << b.toString();
            // Column 0 marks a knob that is not in the eleven-column layout; lying inside its card
            // is enough.
            if (r.column == 0)
                continue;
            const bool left = centre.x < U;
            // Each half is cut into eleven whole-pixel columns. If U were 600, a column would be
            // 54 wide: a centre at x 200 gives 200 / 54 = 3, so column 4, and a centre at 630 in
            // the right half gives (630 - 603) / 54 = 0, so column 1.
            const int x0 = left ? 0 : U + 3, c = (left ? U : rw) / 11;
            EXPECT_EQ ((centre.x - x0) / c + 1, r.column) << b.toString();
            // The knob row: the rank of the knob's top among its card's knob tops.
            std::set<int> tops;
            // The set sorts the tops and drops repeats, so knobs in one row count once, provided
            // their tops are equal to the pixel. With tops at 40, 110 and 180, a knob at 110 has
            // rank 2. Knobs with empty bounds are left out, while the knob under test is always in
            // the set, so `find` succeeds.
            for (const auto& other : knobTable)
                if (juce::String (other.card) == r.card)
                    if (auto* o = editor->findKnob (other.id); ! o->getBounds().isEmpty())
                        tops.insert (o->getY());
            EXPECT_EQ ((int) std::distance (tops.begin(), tops.find (b.getY())) + 1, r.row);
        }
    }
}

// Which knobs a rule dims: from the parameters' defaults, the settings that
// make the knobs bright, then the change that dims them (the bus sends'
// "minimum" is written as the lowest value, `lowest`).
constexpr float lowest = -1.0e9f;
// One dimming rule. The test resets the parameters, applies `bright` and expects full alpha, then
// applies `dim` on top and expects the dimmed alpha. `dim` therefore names just what changes, and
// the settings in `bright` still hold unless it overrides them.
struct DimCase
{
    // Must not be empty, since the first ID names the case in failure output.
    std::vector<const char*> knobs;
    std::vector<std::pair<const char*, float>> bright, dim;
};
using S = std::vector<std::pair<const char*, float>>;
// Used in both roles: as the change that dims some knobs, and as the starting point for the
// Stagger knobs, which are bright with it. This constant and the next must stay above `dimCases`,
// because objects in one source file are initialised in the order they are written.
const S noteMode { { "densitySyncEnabled", 1.0f }, { "densitySyncDivision", 20.0f } };
// Freeze switched on while the engine is stopped. Other cases keep the engine playing to see the
// freeze knobs bright.
const S freezeIdle { { "freeze", 1.0f }, { "grainEnginePlaying", 0.0f } };
// Takes `a` by value, so the shared constants stay as they are. `b` goes last, and as settings are
// applied in order, its value wins where both name the same parameter. freezeIdle with three more
// settings gives five.
S with (S a, const S& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// For the chorus, a mix of 0.5 must leave its six knobs bright and a mix of 0 must dim them; the
// Mix knob itself is in `undimmed`, as it has to stay usable. An empty `bright` means that the
// defaults already show the knobs bright. A knob appears once for each rule tested on it: lfoSteps
// has three cases, dimmed by lfoEnabled 0, by lfoSmooth 0 and by lfoShape 3.
const std::vector<DimCase> dimCases {
    // Section groups.
    { { "ringsFrequencyHz", "ringsStructure", "ringsBrightness", "ringsDamping", "ringsPosition", "ringsMix",
        "strikeTune", "strikeDecay", "strikeColor", "strikeExcite", "strikeChance" },
      { { "ringsEnabled", 1.0f } }, { { "ringsEnabled", 0.0f } } },
    { { "vibratoRateHz", "vibratoDepthMs" }, { { "vibratoEnabled", 1.0f } }, { { "vibratoEnabled", 0.0f } } },
    { { "reverbSize", "reverbDamping", "reverbShimmer", "reverbShift" },
      { { "reverbMix", 0.5f }, { "reverbType", 0.0f }, { "reverbShimmer", 0.5f } }, { { "reverbMix", 0.0f } } },
    { { "delayTimeMs", "delaySyncDivision", "delayFeedback", "delayIntensity", "delayTapCount", "delayTapShape",
        "delayTapWidth" },
      { { "delayMix", 0.5f }, { "delayVintage", 1.0f }, { "delayTaps", 1.0f } },
      { { "delayMix", 0.0f }, { "grainFeedbackAmount", 0.0f } } },
    { { "delayRepeatRate" }, { { "delayMix", 0.5f }, { "delayVintage", 1.0f }, { "delayTaps", 0.0f } },
      { { "delayMix", 0.0f } } },
    { { "flangerRateHz", "flangerDepthMs", "flangerFeedback" }, { { "flangerMix", 0.5f } }, { { "flangerMix", 0.0f } } },
    { { "chorusRateHz", "chorusDepthMs", "chorusDelayMs", "chorusVoices", "chorusSpread", "chorusToneHz" },
      { { "chorusMix", 0.5f } }, { { "chorusMix", 0.0f } } },
    { { "lfoRateHz", "lfoStartPhase", "lfoSmooth", "lfoSteps", "lfoTilt" },
      { { "lfoEnabled", 1.0f }, { "lfoShape", 0.0f }, { "lfoSteps", 4.0f }, { "lfoSmooth", 0.5f } },
      { { "lfoEnabled", 0.0f } } },
    { { "lfo2RateHz", "lfo2StartPhase", "lfo2Smooth", "lfo2Steps", "lfo2Tilt" },
      { { "lfo2Enabled", 1.0f }, { "lfo2Shape", 0.0f }, { "lfo2Steps", 4.0f }, { "lfo2Smooth", 0.5f } },
      { { "lfo2Enabled", 0.0f } } },
    { { "randomSpread", "randomDejaVu", "randomFocus", "randomMaxStep", "randomBias" },
      { { "randomEnabled", 1.0f }, { "pitchScaleType", 1.0f } }, { { "randomEnabled", 0.0f } } },
    { { "cloudEnvAttackMs", "cloudEnvDecayMs", "cloudEnvSustain", "cloudEnvReleaseMs", "cloudEnvCurve" },
      { { "cloudEnvEnabled", 1.0f }, { "cloudEnvSource", 0.0f } }, { { "cloudEnvEnabled", 0.0f } } },
    { { "cloudEnv2AttackMs", "cloudEnv2DecayMs", "cloudEnv2Sustain", "cloudEnv2ReleaseMs", "cloudEnv2Curve" },
      { { "cloudEnv2Enabled", 1.0f }, { "cloudEnv2Source", 0.0f } }, { { "cloudEnv2Enabled", 0.0f } } },
    { { "sceneMorph", "sceneMorphY", "sceneMorphTime" }, { { "sceneMorphEnabled", 1.0f } },
      { { "sceneMorphEnabled", 0.0f } } },
    { { "vesmarLayer" }, { { "vesmarEnabled", 1.0f }, { "vesmarLayerWidth", 0.5f } }, { { "vesmarLayerWidth", 0.95f } } },
    { { "ampSpreadDb", "panSpread", "pitchSpread", "pitchGlide" }, { { "freeze", 0.0f } }, freezeIdle },
    { { "scatterBias", "vesmarLayer", "vesmarLayerWidth" }, { { "vesmarLayerWidth", 0.5f } },
      with (freezeIdle, { { "freezeStereoWidth", 0.0f }, { "freezeShuffleAmount", 0.0f }, { "vesmarEnabled", 0.0f } }) },
    { { "freezeShuffleWidth" },
      { { "freeze", 1.0f }, { "grainEnginePlaying", 1.0f }, { "freezeStyle", 0.0f }, { "freezeShuffleAmount", 0.5f } },
      { { "freezeShuffleAmount", 0.0f } } },
    { { "lfoSmooth" }, { { "lfoEnabled", 1.0f }, { "lfoShape", 0.0f }, { "lfoSteps", 4.0f } }, { { "lfoSteps", 1.0f } } },
    { { "lfoSteps" }, { { "lfoEnabled", 1.0f }, { "lfoShape", 2.0f }, { "lfoSmooth", 0.5f } }, { { "lfoSmooth", 0.0f } } },
    { { "lfo2Smooth" }, { { "lfo2Enabled", 1.0f }, { "lfo2Shape", 0.0f }, { "lfo2Steps", 4.0f } },
      { { "lfo2Steps", 1.0f } } },
    { { "lfo2Steps" }, { { "lfo2Enabled", 1.0f }, { "lfo2Shape", 2.0f }, { "lfo2Smooth", 0.5f } },
      { { "lfo2Smooth", 0.0f } } },
    { { "masterEqMidHz", "masterEqMidQ" }, { { "masterEqMidDb", 3.0f } }, { { "masterEqMidDb", 0.0f } } },
    { { "busReverbSize", "busReverbDamping" }, { { "busSend3Db", -6.0f } },
      { { "busSend1Db", lowest }, { "busSend2Db", lowest }, { "busSend3Db", lowest }, { "busSend4Db", lowest } } },
    { { "sliceStep" }, { { "sliceCount", 4.0f } }, { { "sliceCount", 0.0f }, { "sliceMarkers", 0.0f } } },
    { { "chordOrder" }, { { "chordSet", 1.0f } }, { { "chordSet", 0.0f } } },
    { { "scatterBias", "reverseAlternate", "chordOrder", "grainFeedbackAmount" },
      { { "reverseProbability", 0.5f }, { "chordSet", 1.0f } }, noteMode },
    // Per-control rules.
    { { "ampSpreadDb" }, {}, noteMode },
    { { "cloudEnvStagger" },
      with (noteMode, { { "cloudEnvEnabled", 1.0f }, { "cloudEnvSource", 0.0f }, { "chordSet", 1.0f },
                        { "cloudEnvToVolume", 0.5f } }),
      { { "cloudEnvToVolume", 0.0f } } },
    { { "cloudEnv2Stagger" },
      with (noteMode, { { "cloudEnv2Enabled", 1.0f }, { "cloudEnv2Source", 0.0f }, { "chordSet", 1.0f },
                        { "cloudEnv2ToVolume", 0.5f } }),
      { { "cloudEnv2ToVolume", 0.0f } } },
    { { "lfoStagger" },
      with (noteMode, { { "lfoEnabled", 1.0f }, { "chordSet", 1.0f }, { "lfoToPitch", 0.3f } }),
      { { "lfoToPitch", 0.0f } } },
    { { "lfo2Stagger" },
      with (noteMode, { { "lfo2Enabled", 1.0f }, { "chordSet", 1.0f }, { "lfo2ToPitch", 0.3f } }),
      { { "lfo2ToPitch", 0.0f } } },
    { { "lfoRateHz" }, { { "lfoEnabled", 1.0f } }, { { "lfoSyncEnabled", 1.0f } } },
    { { "lfo2RateHz" }, { { "lfo2Enabled", 1.0f } }, { { "globalSyncEnabled", 1.0f } } },
    { { "densityHz" }, {}, { { "stepsTrack", 2.0f } } },
    { { "grainSizeMs", "grainSizeSyncDivision", "grainSizePeriods" }, {}, { { "smear", 1.0f } } },
    { { "reverseAlternate" }, { { "reverseProbability", 0.5f } }, { { "reverseProbability", 1.0f } } },
    { { "windowWarp" }, { { "windowAttackMs", 0.0f } }, { { "windowAttackMs", 5.0f } } },
    { { "windowMorph", "windowAttackMs", "windowRise", "windowFall", "windowVary", "windowRipple", "windowSteps" },
      {}, { { "smear", 1.0f } } },
    { { "windowShapeParam" }, { { "windowShape", 1.0f } }, { { "windowShape", 0.0f }, { "windowMorph", 0.0f } } },
    { { "windowRate", "windowRatio", "windowSyncDiv" }, { { "windowRipple", 0.5f } }, { { "windowRipple", 0.0f } } },
    { { "windowRing" }, { { "windowRipple", 0.5f } }, { { "windowRipple", 0.0f }, { "windowShape", 0.0f } } },
    { { "bpm" }, { { "grainSizeSyncEnabled", 1.0f } }, { { "grainSizeSyncEnabled", 0.0f } } },
    { { "masterCompReleaseMs" }, { { "masterGlue", 0.5f } }, { { "masterGlue", 0.0f } } },
    { { "lfoStereoPhase" }, { { "lfoEnabled", 1.0f }, { "filterEnabled", 1.0f }, { "lfoToCutoff", 0.5f } },
      { { "lfoToCutoff", 0.0f } } },
    { { "lfo2StereoPhase" }, { { "lfo2Enabled", 1.0f }, { "filterEnabled", 1.0f }, { "lfo2ToCutoff", 0.5f } },
      { { "filterEnabled", 0.0f } } },
    { { "lfoTilt", "lfoSteps" }, { { "lfoEnabled", 1.0f }, { "lfoShape", 0.0f } }, { { "lfoShape", 3.0f } } },
    { { "lfo2Tilt", "lfo2Steps" }, { { "lfo2Enabled", 1.0f }, { "lfo2Shape", 0.0f } }, { { "lfo2Shape", 3.0f } } },
    { { "freezePositionNorm", "freezeShuffleAmount", "freezeDensityOverlap", "freezeSnap", "freezeVariation",
        "freezeStereoWidth", "freezeShuffleGainDb", "freezeSway" },
      { { "freeze", 1.0f }, { "grainEnginePlaying", 1.0f }, { "freezeStyle", 0.0f } }, { { "freeze", 0.0f } } },
    { { "freezePositionNorm" }, { { "freeze", 1.0f }, { "grainEnginePlaying", 1.0f } }, { { "freezeStyle", 1.0f } } },
    { { "freezeShuffleAmount" }, { { "freeze", 1.0f }, { "grainEnginePlaying", 1.0f } }, { { "freezeStyle", 7.0f } } },
    { { "freezeDensityOverlap", "freezeSnap" }, { { "freeze", 1.0f }, { "grainEnginePlaying", 1.0f } },
      { { "freezeStyle", 8.0f } } },
    { { "freezeVariation" }, { { "freeze", 1.0f }, { "grainEnginePlaying", 1.0f }, { "freezeVariation", 0.5f } },
      { { "sourceMode", 1.0f }, { "freezeSource", 0.0f } } },
    { { "freezeBalance" }, { { "freezeStyle", 1.0f } }, { { "freezeStyle", 0.0f }, { "freezeVariation", 0.0f } } },
    { { "position", "positionSpread", "motionAmount", "regionStart", "regionEnd" }, { { "freeze", 0.0f } },
      freezeIdle },
    { { "sliceCount", "sliceStep" }, { { "sliceCount", 4.0f } }, { { "sourceMode", 1.0f } } },
    { { "smear", "grainSizeSpread", "densityLinkOverlap" }, {}, noteMode },
    { { "scanSpeed" }, { { "scanSync", 0.0f } }, { { "scanSync", 1.0f } } },
    { { "scanSync" }, {}, { { "sourceMode", 1.0f } } },
    { { "scatterRotation" }, { { "positionSpread", 0.3f }, { "panSpread", 0.5f }, { "motionAmount", 0.0f } },
      { { "panSpread", 0.0f } } },
    { { "filterCutoffHz", "filterResonance", "filterDrive", "filterMix" }, { { "filterEnabled", 1.0f } },
      { { "filterEnabled", 0.0f } } },
    { { "ringsStructure" }, { { "ringsEnabled", 1.0f }, { "ringsModel", 2.0f } },
      { { "bodyFollow", 2.0f }, { "chordSet", 1.0f } } },
    { { "randomFocus" }, { { "randomEnabled", 1.0f }, { "pitchScaleType", 1.0f } }, { { "pitchScaleType", 0.0f } } },
    { { "pitchScaleRoot" }, { { "pitchScaleType", 1.0f } }, { { "pitchScaleType", 0.0f } } },
    { { "delayTimeMs", "delaySyncDivision", "delayFeedback" }, { { "delayMix", 0.5f } },
      { { "delayVintage", 1.0f }, { "delayTaps", 0.0f } } },
    { { "delayRepeatRate" }, { { "delayMix", 0.5f }, { "delayVintage", 1.0f } }, { { "delayTaps", 1.0f } } },
    { { "delayIntensity" }, { { "delayMix", 0.5f }, { "delayVintage", 1.0f } }, { { "delayVintage", 0.0f } } },
    { { "delayTapCount", "delayTapShape", "delayTapWidth" }, { { "delayMix", 0.5f }, { "delayTaps", 1.0f } },
      { { "delayTaps", 0.0f } } },
    { { "reverbShimmer" }, { { "reverbMix", 0.5f }, { "reverbType", 4.0f } }, { { "reverbType", 1.0f } } },
    { { "reverbShift" }, { { "reverbMix", 0.5f }, { "reverbType", 0.0f }, { "reverbShimmer", 0.5f } },
      { { "reverbShimmer", 0.0f } } },
    { { "cloudEnvDecayMs" }, { { "cloudEnvEnabled", 1.0f } }, { { "cloudEnvSource", 1.0f } } },
    { { "cloudEnv2DecayMs" }, { { "cloudEnv2Enabled", 1.0f } }, { { "cloudEnv2Source", 2.0f } } },
    { { "liveInputGain", "liveFeedback" }, { { "sourceMode", 1.0f }, { "freeze", 0.0f } }, { { "freeze", 1.0f } } },
};

// The knobs no rule dims (the scene morph's 0.4 aside).
const std::set<juce::String> undimmed {
    "pitchSemitones", "pitchFineCents", "chordSet", "panCenter", "reverseProbability", "diffuseAmount", "delayMix",
    "reverbMix", "maxGrains", "flangerMix", "chorusMix", "masterEqLowDb", "masterEqMidDb", "masterEqHighDb",
    "masterWidth", "masterLowCutHz", "masterDrive", "masterGlue", "freezeEnvAttackMs", "freezeEnvDecayMs",
    "driftAmount", "driftRate",
};
} // namespace

namespace
{
TEST_F (EditorKnobTableTest, EveryRuleDimsTheKnobsItNamesWithTheirCaptions)
{
    // Writes the settings in list order and ticks the editor only after the last one, so these
    // ticks see the finished combination and no state in between.
    auto apply = [this] (const S& settings)
    {
        for (const auto& [id, value] : settings)
        {
            auto* p = processor->getValueTreeState().getParameter (id);
            ASSERT_NE (p, nullptr) << id;
            // The exact comparison works because `lowest` is passed on unchanged from the table.
            // It becomes the normalised 0, so a case can ask for a parameter's minimum without
            // knowing its value in dB.
            p->setValueNotifyingHost (value == lowest ? 0.0f : p->convertTo0to1 (value));
        }
        editor->timerCallback();
        editor->timerCallback();
    };
    std::set<juce::String> dimmedByARule;
    for (const auto& c : dimCases)
    {
        const juce::String name (c.knobs.front());
        SCOPED_TRACE (name + (c.knobs.size() > 1 ? " and others" : ""));
        // Without the reset, a case could pass or fail through settings left by the one before it.
        resetAll();
        apply (c.bright);
        for (auto* id : c.knobs)
        {
            auto* k = editor->findKnob (id);
            ASSERT_NE (k, nullptr) << id;
            // Full alpha is checked before the change, so the dimming seen afterwards must come
            // from `dim` and not from some default.
            EXPECT_NEAR (k->getAlpha(), 1.0f, 0.005f) << id << " bright";
            EXPECT_NEAR (k->caption.getAlpha(), 1.0f, 0.005f) << id << " bright";
        }
        apply (c.dim);
        for (auto* id : c.knobs)
        {
            auto* k = editor->findKnob (id);
            // JUCE keeps a component's alpha in 8 bits: 0.45 * 255 is rounded to 115, which reads
            // back as about 0.451. The tolerance of 0.005 covers that rounding.
            EXPECT_NEAR (k->getAlpha(), 0.45f, 0.005f) << id << " dimmed";
            EXPECT_NEAR (k->caption.getAlpha(), 0.45f, 0.005f) << id << " dimmed";
            dimmedByARule.insert (id);
        }
    }
    // Exactly one of the two must be true. A knob that no case dims and `undimmed` does not list
    // fails, and so does one found in both, so a new knob cannot be added to the table without
    // deciding which it is.
    for (const auto& r : knobTable)
        EXPECT_NE (dimmedByARule.count (r.id) != 0, undimmed.count (r.id) != 0) << r.id;
}

// The knobs sharing a cell show one at a time, and the captions that follow a
// mode.
TEST_F (EditorKnobTableTest, SharedCellsShowTheirModesKnobAndModeCaptionsFollow)
{
    // Settings are applied over the defaults. Knobs missing from both lists are not checked, so a
    // case can name just the cells it is about.
    struct Case
    {
        S settings;
        std::vector<const char*> shown, hidden;
        std::vector<std::pair<const char*, const char*>> captions;
    };
    // The first case has the defaults, and the others switch modes. For the grain size cell, the
    // defaults show milliseconds, grainSizeSyncEnabled shows the division, and `noteMode` shows
    // the periods. The last case checks that global sync alone is enough to swap the delay's Time
    // knob.
    const Case cases[] = {
        { {}, { "grainSizeMs", "delayTimeMs", "regionStart", "regionEnd", "ringsFrequencyHz", "ringsStructure",
                "ringsBrightness", "ringsDamping", "ringsPosition", "ringsMix" },
          { "grainSizeSyncDivision", "grainSizePeriods", "delaySyncDivision", "liveInputGain", "liveFeedback",
            "strikeTune", "strikeDecay", "strikeColor", "strikeExcite", "strikeChance" },
          { { "freezeSnap", "Snap" }, { "freezeSway", "Sway" }, { "sliceCount", "Slices" },
            { "cloudEnvSustain", "Sustain" }, { "delayFeedback", "Feedback" }, { "ringsFrequencyHz", "Frequency" } } },
        { { { "grainSizeSyncEnabled", 1.0f }, { "delaySync", 1.0f }, { "sourceMode", 1.0f }, { "ringsModel", 4.0f } },
          { "grainSizeSyncDivision", "delaySyncDivision", "liveInputGain", "liveFeedback", "strikeTune", "strikeDecay",
            "strikeColor", "strikeExcite", "strikeChance", "ringsMix" },
          { "grainSizeMs", "grainSizePeriods", "delayTimeMs", "regionStart", "regionEnd", "ringsFrequencyHz",
            "ringsStructure", "ringsBrightness", "ringsDamping", "ringsPosition" },
          {} },
        { with (noteMode, { { "freezeStyle", 1.0f }, { "sliceMarkers", 1.0f }, { "cloudEnvSource", 1.0f },
                            { "delayTaps", 1.0f }, { "ringsModel", 3.0f } }),
          { "grainSizePeriods" }, { "grainSizeMs", "grainSizeSyncDivision" },
          { { "freezeSnap", "Rotate" }, { "freezeSway", "Turing" }, { "sliceCount", "Markers" },
            { "cloudEnvSustain", "Sensitivity" }, { "delayFeedback", "Taper" }, { "ringsFrequencyHz", "Rate" },
            { "ringsStructure", "Ratio" }, { "ringsBrightness", "Depth" }, { "ringsDamping", "Decay" },
            { "ringsPosition", "Spread" } } },
        { { { "globalSyncEnabled", 1.0f } }, { "delaySyncDivision" }, { "delayTimeMs" }, {} },
    };
    for (const auto& c : cases)
    {
        // Needed for the captions too: names such as "Rotate" or "Taper" from one case must not
        // carry over into the next.
        resetAll();
        for (const auto& [id, value] : c.settings)
            set (id, value);
        // Visibility and captions are read after this tick, which follows the last setting.
        editor->timerCallback();
        for (auto* id : c.shown)
        {
            // isVisible gives the component's own flag, whatever its parents show, so the knob's
            // page or tab need not be open here.
            EXPECT_TRUE (editor->findKnob (id)->isVisible()) << id;
            EXPECT_TRUE (editor->findKnob (id)->caption.isVisible()) << id;
        }
        for (auto* id : c.hidden)
        {
            EXPECT_FALSE (editor->findKnob (id)->isVisible()) << id;
            EXPECT_FALSE (editor->findKnob (id)->caption.isVisible()) << id;
        }
        for (auto [id, text] : c.captions)
            EXPECT_EQ (editor->findKnob (id)->caption.getText(), text) << id;
    }
}
} // namespace
// clang-format on
