// The 153 knobs in their fixed order, with the settings single knobs get.
#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

using Editor = GranularSynthAudioProcessorEditor;

// A friend of the editor, so the table may name the knob slots, which are the editor's own.
struct EditorKnobTable
{
    struct KnobRow
    {
        const char* id;
        const char* caption;
        Editor::WheelTamedSlider* Editor::*member;
    };
    static const KnobRow rows[];
};

#define K(id, caption) { #id, caption, &Editor::id##Knob }
const EditorKnobTable::KnobRow EditorKnobTable::rows[] = {
    K (position, "Position"), K (positionSpread, "Spray"), K (scanSpeed, "Scan"), K (scanSync, "Scan Sync"),
    K (vesmarLayer, "Layer"), K (vesmarLayerWidth, "Width"), K (scatterRotation, "Rotate"),
    K (scatterBias, "Bias"), K (regionStart, "Start"), K (regionEnd, "End"), K (liveInputGain, "Input Gain"),
    K (liveFeedback, "Feedback"), K (bpm, "BPM"), K (grainSizeMs, "Grain Size"),
    K (grainSizeSyncDivision, "Grain Size"), K (grainSizePeriods, "Grain Size"), K (grainSizeSpread, "Vary"),
    K (densityHz, "Density"), K (densityLinkOverlap, "Overlap"), K (sliceCount, "Slices"), K (sliceStep, "Walk"),
    K (pitchSemitones, "Pitch"), K (pitchFineCents, "Fine"), K (pitchSpread, "Spread"), K (pitchGlide, "Glide"),
    K (chordSet, "Chord"), K (chordOrder, "Order"), K (pitchScaleRoot, "Root"),
    K (ringsFrequencyHz, "Frequency"), K (ringsStructure, "Structure"), K (ringsBrightness, "Brightness"),
    K (ringsDamping, "Damping"), K (ringsPosition, "Position"), K (ringsMix, "Mix"), K (strikeTune, "Tune"),
    K (strikeDecay, "Decay"), K (strikeColor, "Color"), K (strikeExcite, "Excite"), K (strikeChance, "Chance"),
    K (panSpread, "Pan Vary"), K (panCenter, "Center"), K (ampSpreadDb, "Level Vary"),
    K (reverseProbability, "Reverse"), K (reverseAlternate, "Alternate"), K (windowShapeParam, "Shape"),
    K (windowMorph, "Morph"), K (windowWarp, "Warp"), K (windowAttackMs, "Attack"), K (windowRise, "Rise"),
    K (windowFall, "Fall"), K (windowVary, "Vary"), K (windowRipple, "Ripple"), K (windowRate, "Rate"),
    K (windowRatio, "Rate"), K (windowSyncDiv, "Rate"), K (windowRing, "Ring"), K (windowSteps, "Steps"),
    K (filterCutoffHz, "Cutoff"), K (filterResonance, "Resonance"), K (filterDrive, "Drive"),
    K (filterMix, "Mix"), K (masterEqLowDb, "Low"), K (masterEqMidDb, "Mid"), K (masterEqHighDb, "High"),
    K (masterEqMidHz, "Freq"), K (masterEqMidQ, "Q"), K (masterWidth, "Width"), K (masterLowCutHz, "Low Cut"),
    K (busReverbSize, "Size"), K (busReverbDamping, "Damping"), K (masterDrive, "Drive"),
    K (masterGlue, "Glue"), K (masterCompReleaseMs, "Release"), K (diffuseAmount, "Diffuse"),
    K (delayTimeMs, "Time"), K (delaySyncDivision, "Time"), K (delayFeedback, "Feedback"), K (delayMix, "Mix"),
    K (grainFeedbackAmount, "Recycle"), K (delayRepeatRate, "Repeats"), K (delayIntensity, "Intensity"),
    K (delayTapCount, "Taps"), K (delayTapShape, "Shape"), K (delayTapWidth, "Width"), K (reverbSize, "Size"),
    K (reverbDamping, "Damping"), K (reverbMix, "Mix"), K (reverbShimmer, "Shimmer"), K (reverbShift, "Shift"),
    K (maxGrains, "Grains"), K (vibratoRateHz, "Rate"), K (vibratoDepthMs, "Depth"), K (flangerRateHz, "Rate"),
    K (flangerDepthMs, "Depth"), K (flangerFeedback, "Feedback"), K (flangerMix, "Mix"),
    K (chorusRateHz, "Rate"), K (chorusDepthMs, "Depth"), K (chorusDelayMs, "Delay"),
    K (chorusVoices, "Voices"), K (chorusSpread, "Spread"), K (chorusToneHz, "Tone"), K (chorusMix, "Mix"),
    K (lfoRateHz, "Rate"), K (lfo2RateHz, "Rate"), K (lfoStartPhase, "Phase"), K (lfo2StartPhase, "Phase"),
    K (lfoSmooth, "Smooth"), K (lfoSteps, "Steps"), K (lfo2Smooth, "Smooth"), K (lfo2Steps, "Steps"),
    K (lfoStereoPhase, "Stereo"), K (lfo2StereoPhase, "Stereo"), K (lfoTilt, "Tilt"), K (lfo2Tilt, "Tilt"),
    K (lfoStagger, "Stagger"), K (lfo2Stagger, "Stagger"), K (randomSpread, "Spread"),
    { "randomDejaVu", nullptr, &Editor::randomDejaVuKnob }, K (randomFocus, "Focus"),
    K (randomMaxStep, "Max Step"), K (randomBias, "Bias"), K (motionAmount, "Motion"), K (smear, "Haze"),
    K (cloudEnvAttackMs, "Attack"), K (cloudEnvDecayMs, "Decay"), K (cloudEnvSustain, "Sustain"),
    K (cloudEnvReleaseMs, "Release"), K (cloudEnvCurve, "Curve"), K (cloudEnvStagger, "Stagger"),
    K (cloudEnv2AttackMs, "Attack"), K (cloudEnv2DecayMs, "Decay"), K (cloudEnv2Sustain, "Sustain"),
    K (cloudEnv2ReleaseMs, "Release"), K (cloudEnv2Curve, "Curve"), K (cloudEnv2Stagger, "Stagger"),
    K (freezeEnvAttackMs, "Attack"), K (freezeEnvDecayMs, "Decay"), K (freezePositionNorm, "Position"),
    K (freezeShuffleAmount, "Amount"), K (freezeShuffleWidth, "Stretch"), K (freezeDensityOverlap, "Density"),
    K (freezeShuffleGainDb, "Gain"), K (freezeStereoWidth, "Stereo"), K (freezeSway, "Sway"),
    K (freezeSnap, "Snap"), K (freezeVariation, "Variation"), K (freezeBalance, "Balance"),
    K (sceneMorph, "Morph X"), K (sceneMorphY, "Morph Y"), K (sceneMorphTime, "Morph Time"),
    K (driftAmount, "Drift"), K (driftRate, "Drift Rate"),
};
#undef K
static_assert (std::size (EditorKnobTable::rows) == 153);

namespace
{
const auto& knobTable = EditorKnobTable::rows;

int roundedChoice (juce::AudioProcessorValueTreeState& apvts, const char* id, int fallback)
{
    if (auto* raw = apvts.getRawParameterValue (id))
        return (int) (raw->load() + 0.5f);
    return fallback;
}
} // namespace

void Editor::buildKnobs()
{
    auto& apvts = audioProcessor.getValueTreeState();
    for (const auto& row : knobTable)
    {
        const juce::String id (row.id);
        const auto caption = row.caption != nullptr ? juce::String (row.caption)
                                                    : juce::String::fromUTF8 ("D\xc3\xa9j\xc3\xa0 vu");
        auto* knob = addKnob (id, caption);
        this->*(row.member) = knob;

        if (id == "scanSpeed")
        {
            knob->setNormalisableRange (juce::NormalisableRange<double> (-4.0, 4.0, 0.001, 0.35, true));
        }
        else if (id == "sliceCount")
            knob->useSixteenSteps();
        else if (id == "pitchSemitones")
            knob->setRange (-36.0, 36.0, 1.0);
        else if (id == "pitchSpread")
            knob->setRange (0.0, 12.0, 1.0);
        else if (id == "pitchGlide")
            knob->setRange (-12.0, 12.0, 1.0);
        else if (id == "strikeTune")
        {
            setFrequencyKnobRange (*knob, 40.0, 4000.0);
            if (roundedChoice (apvts, "ringsModel", 0) != 3 && ringsFrequencyHzKnob != nullptr)
                setFrequencyKnobRange (*ringsFrequencyHzKnob, 20.0, 2000.0);
        }
        else if (id == "masterLowCutHz")
        {
            for (auto* k : { masterEqLowDbKnob, masterEqMidDbKnob, masterEqHighDbKnob, masterEqMidHzKnob,
                             masterEqMidQKnob, masterLowCutHzKnob })
            {
                addChildComponent (*k);
                addChildComponent (k->caption);
            }
        }
        else if (id == "masterCompReleaseMs")
        {
            for (auto* k : { busReverbSizeKnob, busReverbDampingKnob, masterDriveKnob, masterGlueKnob,
                             masterCompReleaseMsKnob, masterWidthKnob })
            {
                addAndMakeVisible (*k);
                addAndMakeVisible (k->caption);
            }
        }
        else if (id == "strikeChance")
        {
            const bool strike = roundedChoice (apvts, "ringsModel", 0) == 4;
            for (auto* k : { ringsFrequencyHzKnob, ringsStructureKnob, ringsBrightnessKnob, ringsDampingKnob,
                             ringsPositionKnob })
            {
                k->setVisible (! strike);
                k->caption.setVisible (! strike);
            }
            for (auto* k : { strikeTuneKnob, strikeDecayKnob, strikeColorKnob, strikeExciteKnob, strikeChanceKnob })
            {
                k->setVisible (strike);
                k->caption.setVisible (strike);
            }
        }
        else if (id == "freezeBalance")
        {
            // The freeze and scale stepped displays and the scene morph controls
            // come between the freeze knobs and the morph knobs.
            buildFreezeAndMorphControls();
        }
    }

    morphControlledComponents = { positionKnob, positionSpreadKnob, grainSizeMsKnob, grainSizeSpreadKnob,
                                  densityHzKnob, pitchSemitonesKnob, pitchSpreadKnob, pitchGlideKnob,
                                  panSpreadKnob, windowShapeParamKnob, reverseProbabilityKnob,
                                  reverseAlternateKnob, windowShapeRow.get() };

    for (auto& k : knobs)
    {
        k->setColour (juce::Slider::thumbColourId, juce::Colour (0xFF484848));
        k->setColour (juce::Slider::trackColourId, juce::Colour (0xFF484848));
        k->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xFFFF9A3C));
        k->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        auto* raw = k.get();
        const auto id = raw->getComponentID();
        raw->onDragStart = [this, raw] { onKnobDragStart (*raw); };
        raw->onValueChange = [this, raw] { onKnobValueChange (*raw); };
        raw->onDragEnd = [this, id] { onKnobDragEnd (id); };
    }
    for (auto* k : { bpmKnob, sliceCountKnob, sliceStepKnob })
        k->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xFFFFDE3C));
}
