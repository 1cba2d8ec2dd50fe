// The knobs: one per catalogue row that names a knob, made in the rows' knob
// order, with the settings single knobs get.
#include "editor/PluginEditor.h"

#include "params/ParameterCatalogue.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

using Editor = GranularSynthAudioProcessorEditor;

namespace
{
using granular::params::ParameterRow;

std::vector<const ParameterRow*> knobRowsInOrder()
{
    namespace params = granular::params;
    std::vector<const ParameterRow*> rows;
    for (auto section :
         { params::grainRows(), params::mixerRows(), params::modulationSetupRows(), params::envelopeAndMidiRows() })
        for (const auto& row : section)
            if (row.knobOrder > 0)
                rows.push_back (&row);
    std::sort (rows.begin(), rows.end(), [] (auto* a, auto* b) { return a->knobOrder < b->knobOrder; });
    return rows;
}

int roundedChoice (juce::AudioProcessorValueTreeState& apvts, const char* id, int fallback)
{
    if (auto* raw = apvts.getRawParameterValue (id))
        return (int) (raw->load() + 0.5f);
    return fallback;
}
} // namespace

Editor::WheelTamedSlider* Editor::knobFor (std::string_view parameterId) const
{
    const auto found = knobsById.find (parameterId);
    return found != knobsById.end() ? found->second : nullptr;
}

const std::vector<Editor::WheelTamedSlider*>& Editor::knobsIn (granular::params::KnobPlace place) const
{
    return knobsByPlace[(size_t) place];
}

void Editor::buildKnobs()
{
    auto& apvts = audioProcessor.getValueTreeState();
    for (const auto* row : knobRowsInOrder())
    {
        const juce::String id (row->id);
        auto* knob = addKnob (id, juce::String::fromUTF8 (row->knobCaption));
        knobsById[row->id] = knob;
        knobsByPlace[(size_t) row->knobPlace].push_back (knob);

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
            auto* rings = knobFor ("ringsFrequencyHz");
            if (roundedChoice (apvts, "ringsModel", 0) != 3 && rings != nullptr)
                setFrequencyKnobRange (*rings, 20.0, 2000.0);
        }
        else if (id == "masterLowCutHz")
        {
            for (auto* k : { knobFor ("masterEqLowDb"), knobFor ("masterEqMidDb"), knobFor ("masterEqHighDb"),
                             knobFor ("masterEqMidHz"), knobFor ("masterEqMidQ"), knobFor ("masterLowCutHz") })
            {
                addChildComponent (*k);
                addChildComponent (k->caption);
            }
        }
        else if (id == "masterCompReleaseMs")
        {
            for (auto* k : { knobFor ("busReverbSize"), knobFor ("busReverbDamping"), knobFor ("masterDrive"),
                             knobFor ("masterGlue"), knobFor ("masterCompReleaseMs"), knobFor ("masterWidth") })
            {
                addAndMakeVisible (*k);
                addAndMakeVisible (k->caption);
            }
        }
        else if (id == "strikeChance")
        {
            const bool strike = roundedChoice (apvts, "ringsModel", 0) == 4;
            for (auto* k : { knobFor ("ringsFrequencyHz"), knobFor ("ringsStructure"), knobFor ("ringsBrightness"),
                             knobFor ("ringsDamping"), knobFor ("ringsPosition") })
            {
                k->setVisible (! strike);
                k->caption.setVisible (! strike);
            }
            for (auto* k : { knobFor ("strikeTune"), knobFor ("strikeDecay"), knobFor ("strikeColor"),
                             knobFor ("strikeExcite"), knobFor ("strikeChance") })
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

    morphControlledComponents = { knobFor ("position"),           knobFor ("positionSpread"),
                                  knobFor ("grainSizeMs"),        knobFor ("grainSizeSpread"),
                                  knobFor ("densityHz"),          knobFor ("pitchSemitones"),
                                  knobFor ("pitchSpread"),        knobFor ("pitchGlide"),
                                  knobFor ("panSpread"),          knobFor ("windowShapeParam"),
                                  knobFor ("reverseProbability"), knobFor ("reverseAlternate"),
                                  windowCard.shapeRow.get() };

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
    for (auto* k : { knobFor ("bpm"), knobFor ("sliceCount"), knobFor ("sliceStep") })
        k->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xFFFFDE3C));
}
