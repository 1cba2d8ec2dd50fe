/*
 * Turns editor values of four kinds into one form: a number from 0 to 1 that can be read, written
 * and shown as text. Slider controls work through the juce::Slider, so its own mapping and
 * listeners apply. Track controls go through the processor in plain units, and the other two write
 * a tree parameter as a host gesture. A control whose slider or parameter is null reads as 0 with
 * empty text and ignores writes.
 */
#include "editor/ControllerControls.h"

#include "processor/PluginProcessor.h"

#include <cmath>

namespace granular::lc3
{
namespace
{
// Clamps, converts, then snaps: with a linear range of 0 to 10 in steps of 1, 0.34 becomes 3.4 and
// then 3.
float plainOf (const juce::RangedAudioParameter& p, double v)
{
    const auto& range = p.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, v)));
}

float normOf (const juce::RangedAudioParameter& p, float x)
{
    const auto& range = p.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue (x));
}

// Begin and end bracket the write so that the host sees one complete user gesture when it records
// automation.
void gestureWrite (juce::RangedAudioParameter* p, double value)
{
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost ((float) juce::jlimit (0.0, 1.0, value));
    p->endChangeGesture();
}

bool containsDigit (const juce::String& text) { return text.containsAnyOf ("0123456789"); }

juce::RangedAudioParameter* findParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    return tree.getParameter (id);
}
} // namespace

juce::String formatParameterValue (const juce::RangedAudioParameter& parameter, float value)
{
    auto text = parameter.getText (value, 32).trim();
    const auto label = parameter.getLabel();
    if (label.isNotEmpty() && ! text.endsWithIgnoreCase (label) && text != "-inf")
        text << " " << label;
    return text;
}

//==============================================================================
SliderControl::SliderControl (juce::Slider& sliderToUse, juce::Label* captionToUse, juce::String unitLabelToUse)
    : slider (&sliderToUse)
    , caption (captionToUse)
    , unitLabel (std::move (unitLabelToUse))
    , sliderId (sliderToUse.getComponentID())
{
}

juce::String SliderControl::getName() const { return caption != nullptr ? caption->getText() : juce::String(); }

// Counts the positions of a stepped slider; 0 means continuous. A range of 0 to 3 with interval 1
// gives d = 3 and so 4 positions, while 0 to 100 gives d = 100, past the limit of 63, and counts
// as continuous.
int SliderControl::getNumSteps() const
{
    if (slider == nullptr)
        return 0;
    const double interval = slider->getInterval();
    if (interval <= 0.0)
        return 0;
    const auto d = (long long) std::round ((slider->getMaximum() - slider->getMinimum()) / interval);
    return d >= 1 && d <= 63 ? (int) d + 1 : 0;
}

double SliderControl::getValue() const
{
    if (slider == nullptr)
        return 0.0;
    // A continuous slider reports its place along the travel, skew included; a stepped one is read
    // linearly so that its positions lie evenly apart. setValue makes the same choice, and the two
    // must stay matched.
    if (getNumSteps() == 0)
        return juce::jlimit (0.0, 1.0, slider->valueToProportionOfLength (slider->getValue()));
    const double span = slider->getMaximum() - slider->getMinimum();
    return span > 0.0 ? juce::jlimit (0.0, 1.0, (slider->getValue() - slider->getMinimum()) / span) : 0.0;
}

void SliderControl::setValue (double value)
{
    if (slider == nullptr)
        return;
    const double x = juce::jlimit (0.0, 1.0, value);
    const int steps = getNumSteps();
    // With 4 steps from 0 and interval 1, x = 0.4 gives 3 * 0.4 = 1.2, which rounds to step 1.
    double v = steps == 0 ? slider->proportionOfLengthToValue (x)
                          : slider->getMinimum() + std::round ((steps - 1) * x) * slider->getInterval();
    // snapValue is the hook a Slider subclass may override for dragging; calling it here gives an
    // encoder the same snapping as the mouse.
    v = slider->snapValue (v, juce::Slider::absoluteDrag);
    slider->setValue (v, juce::sendNotificationSync);
}

juce::String SliderControl::getValueText() const
{
    if (slider == nullptr)
        return {};
    auto text = slider->getTextFromValue (slider->getValue()).trim();
    // A word such as "Off" holds no digit and gets no unit; "120" with the unit "ms" becomes "120
    // ms".
    if (unitLabel.isNotEmpty() && containsDigit (text) && ! text.containsIgnoreCase (unitLabel))
        text << " " << unitLabel;
    return text;
}

//==============================================================================
TrackParamControl::TrackParamControl (GranularSynthAudioProcessor& processorToUse, int trackToUse,
                                      juce::String parameterIdToUse, juce::String nameToUse,
                                      juce::String shortNameToUse, bool isPanToUse)
    : processor (&processorToUse)
    , track (trackToUse)
    , parameterId (std::move (parameterIdToUse))
    , name (std::move (nameToUse))
    , shortName (std::move (shortNameToUse))
    , isPan (isPanToUse)
    , parameter (processorToUse.getValueTreeState().getParameter (parameterId))
{
}

// Needs a non-null parameter, which its callers check. The default value is normalised, so it is
// made plain before it serves as the fallback.
float TrackParamControl::trackValue() const
{
    const float fallback = plainOf (*parameter, parameter->getDefaultValue());
    return processor->getTrackParameterValue (track, parameterId, fallback);
}

double TrackParamControl::getValue() const { return parameter != nullptr ? normOf (*parameter, trackValue()) : 0.0; }

void TrackParamControl::setValue (double value)
{
    if (parameter != nullptr)
        processor->setTrackParameterValue (track, parameterId,
                                           plainOf (*parameter, (float) juce::jlimit (0.0, 1.0, value)));
}

juce::String TrackParamControl::getValueText() const
{
    if (parameter == nullptr)
        return {};
    const float v = trackValue();
    if (isPan)
    {
        // -0.25 reads "L 25" and 0.25 reads "R 25"; an offset that rounds to 0, such as 0.004,
        // reads "C".
        const int n = juce::roundToInt (std::abs (v) * 100.0f);
        if (n == 0)
            return "C";
        return (v < 0.0f ? "L " : "R ") + juce::String (n);
    }
    return formatParameterValue (*parameter, normOf (*parameter, v));
}

//==============================================================================
GlobalParamControl::GlobalParamControl (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                                        juce::String nameToUse, juce::String shortNameToUse)
    : name (std::move (nameToUse))
    , shortName (std::move (shortNameToUse))
    , parameter (findParameter (tree, parameterId))
{
}

double GlobalParamControl::getValue() const { return parameter != nullptr ? parameter->getValue() : 0.0; }

void GlobalParamControl::setValue (double value) { gestureWrite (parameter, value); }

juce::String GlobalParamControl::getValueText() const
{
    return parameter != nullptr ? formatParameterValue (*parameter, parameter->getValue()) : juce::String();
}

//==============================================================================
MatrixCellControl::MatrixCellControl (juce::AudioProcessorValueTreeState& tree, juce::String routeIdToUse,
                                      granular::ModMatrixPanel* panelToUse, int rowToUse)
    : routeId (std::move (routeIdToUse))
    , panel (panelToUse)
    , row (rowToUse)
    , parameter (findParameter (tree, routeId))
{
    // A range that starts at 0 or above has no negative side, so getValueText leaves out the plus
    // sign.
    unipolar = parameter != nullptr && parameter->getNormalisableRange().start >= 0.0f;
}

juce::String MatrixCellControl::getName() const { return panel != nullptr ? panel->getRowName (row) : juce::String(); }

double MatrixCellControl::getValue() const { return parameter != nullptr ? parameter->getValue() : 0.0; }

void MatrixCellControl::setValue (double value) { gestureWrite (parameter, value); }

juce::String MatrixCellControl::getValueText() const
{
    if (parameter == nullptr)
        return {};
    // An amount of 0.25 reads "+25 %" on a bipolar route and "25 %" on a unipolar one.
    const int n = juce::roundToInt (plainOf (*parameter, parameter->getValue()) * 100.0f);
    if (n == 0)
        return "0 %";
    if (unipolar || n < 0)
        return juce::String (n) + " %";
    return "+" + juce::String (n) + " %";
}
} // namespace granular::lc3
