#pragma once

#include <JuceHeader.h>

#include "controller/ControllerInterfaces.h"
#include "panels/ModMatrixPanel.h"

class GranularSynthAudioProcessor;

// What an encoder of the controller can drive in the editor: a knob, one
// track's value of a per-track parameter, a parameter of the tree, or the
// amount of one modulation route. Message thread only; a knob, panel or
// parameter that is gone leaves its control harmlessly empty.
namespace granular::lc3
{
// The parameter's text for normalised value v, with its unit label appended
// when the text does not already end with it (never to "-inf").
juce::String formatParameterValue (const juce::RangedAudioParameter& parameter, float value);

class SliderControl final : public Control
{
public:
    SliderControl (juce::Slider& sliderToUse, juce::Label* captionToUse, juce::String unitLabelToUse);

    juce::String getName() const override;
    juce::String getShortName() const override { return getName(); }
    juce::String getId() const override { return sliderId; }
    double getValue() const override;
    void setValue (double value) override;
    juce::String getValueText() const override;
    int getNumSteps() const override;

    juce::Component::SafePointer<juce::Slider> slider;
    juce::Component::SafePointer<juce::Label> caption;
    juce::String unitLabel;
    juce::String sliderId; // the knob's component ID: its parameter ID
};

class TrackParamControl final : public Control
{
public:
    TrackParamControl (GranularSynthAudioProcessor& processorToUse, int trackToUse, juce::String parameterIdToUse,
                       juce::String nameToUse, juce::String shortNameToUse, bool isPanToUse);

    juce::String getName() const override { return name; }
    juce::String getShortName() const override { return shortName; }
    juce::String getId() const override { return name; }
    double getValue() const override;
    void setValue (double value) override;
    juce::String getValueText() const override;
    int getNumSteps() const override { return 0; }

    GranularSynthAudioProcessor* processor;
    int track;
    juce::String parameterId;
    juce::String name;
    juce::String shortName;
    bool isPan;
    juce::RangedAudioParameter* parameter;

private:
    float trackValue() const;
};

class GlobalParamControl final : public Control
{
public:
    GlobalParamControl (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                        juce::String nameToUse, juce::String shortNameToUse);

    juce::String getName() const override { return name; }
    juce::String getShortName() const override { return shortName; }
    juce::String getId() const override { return name; }
    double getValue() const override;
    void setValue (double value) override;
    juce::String getValueText() const override;
    int getNumSteps() const override { return 0; }

    juce::String name;
    juce::String shortName;
    juce::RangedAudioParameter* parameter;
};

class MatrixCellControl final : public Control
{
public:
    MatrixCellControl (juce::AudioProcessorValueTreeState& tree, juce::String routeIdToUse,
                       granular::ModMatrixPanel* panelToUse, int rowToUse);

    juce::String getName() const override;
    juce::String getShortName() const override { return getName(); }
    juce::String getId() const override { return routeId; }
    double getValue() const override;
    void setValue (double value) override;
    juce::String getValueText() const override;
    int getNumSteps() const override { return 0; }

    juce::String routeId;
    juce::Component::SafePointer<granular::ModMatrixPanel> panel;
    int row;
    bool unipolar;
    juce::RangedAudioParameter* parameter;
};
} // namespace granular::lc3
