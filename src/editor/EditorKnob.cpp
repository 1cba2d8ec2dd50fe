// The editor's knob: wheel handling, snapping and the note mode of the
// frequency knobs, and the factory that makes and binds every knob.
#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

#include <cmath>

using Editor = GranularSynthAudioProcessorEditor;

namespace
{
// Halves go away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway (double x) { return x < 0.0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5); }

// MIDI note 69 is the A at 440 Hz and twelve notes double the frequency, so note 81 gives 880.
double noteToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
// Frequencies below 1 Hz are raised to 1, which keeps zero and negative input out of the
// logarithm.
double hzToNote (double hz) { return 12.0 * std::log2 (std::max (hz, 1.0) / 440.0) + 69.0; }
} // namespace

Editor::WheelTamedSlider::WheelTamedSlider()
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow)
{
    ringStart = -1.0f;
    ringEnd = 1.0f;
    valueMark = -1.0f;
    ringWraps = false;
}

Editor::WheelTamedSlider::~WheelTamedSlider()
{
    // The attachment goes first (it refers to the slider), then the caption and the functions.
    attachment.reset();
}

double Editor::WheelTamedSlider::wheelDelta (const juce::MouseWheelDetails& w) const
{
    // The stronger axis wins, with sideways movement negated: deltaX 0.3 and deltaY 0.1 give -0.3.
    // A reversed wheel setting is undone afterwards.
    double d = std::abs (w.deltaY) < std::abs (w.deltaX) ? -w.deltaX : w.deltaY;
    if (w.isReversed)
        d = -d;
    return d;
}

// Turns a wheel event into whole steps, with 0 meaning that the knob should stay where it is.
int Editor::WheelTamedSlider::wheelNotches (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    if (! isScrollWheelEnabled())
        return 0;
    // An event with the same time stamp as the last one is ignored, so one that arrives twice
    // moves the knob once.
    if (e.eventTime == lastWheelTime)
        return 0;
    lastWheelTime = e.eventTime;
    const double d = wheelDelta (w);
    if (d == 0.0)
        return 0;
    if (! isEnabled() || e.mods.isAnyMouseButtonDown())
        return 0;
    // A wheel with clicks gives one step per event, however large its delta.
    if (! w.isSmooth)
        return d > 0.0 ? 1 : -1;
    // Smooth scrolling counts one step per 0.2 and carries the rest. Two events of 0.15 give 0
    // steps, then 0.30 gives 1 step with 0.1 left. A change of direction drops the remainder.
    const double a = d + (((d > 0.0) == (wheelRemainder > 0.0f)) ? (double) wheelRemainder : 0.0);
    const int n = (int) (a * 5.0);
    wheelRemainder = (float) (a - n * 0.2);
    return n;
}

void Editor::WheelTamedSlider::useSixteenSteps()
{
    wheelSteps = 16;
    // The false argument turns off switching to velocity dragging with a modifier key.
    setVelocityModeParameters (1.0, 1, 0.0, false,
                               (juce::ModifierKeys::Flags) (juce::ModifierKeys::ctrlModifier
                                                            | juce::ModifierKeys::altModifier
                                                            | juce::ModifierKeys::commandModifier));
}

// Three ways to move: a fixed number of positions, a snap interval, or JUCE's own handling at half
// speed.
void Editor::WheelTamedSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    if (wheelSteps >= 2)
    {
        const int n = wheelNotches (e, w);
        if (n == 0)
            return;
        // Sixteen positions have fifteen gaps. A proportion of 0.5 gives 7.5, rounded to 8, and
        // one notch up goes to 9 / 15 = 0.6.
        int k = (int) roundHalfAway (valueToProportionOfLength (getValue()) * (wheelSteps - 1));
        k = juce::jlimit (0, wheelSteps - 1, k + n);
        const double v = proportionOfLengthToValue ((double) k / (double) (wheelSteps - 1));
        if (v != getValue())
        {
            // Wraps the change in a drag start and end, so the attachment reports it to the host
            // as a complete gesture.
            juce::Slider::ScopedDragNotification drag (*this);
            setValue (v, juce::sendNotificationSync);
        }
        return;
    }

    const double d = wheelDelta (w);
    double i = 0.0;
    // The interval may depend on the value. The tiny nudge in the wheel's direction picks the
    // interval of the side being entered when the value sits on a border.
    if (snapIntervalAt)
        i = snapIntervalAt (getValue() + (d >= 0.0 ? 1e-9 : -1e-9));
    else if (snapInterval)
        i = snapInterval();

    if (i > 0.0)
    {
        const int n = wheelNotches (e, w);
        if (n == 0)
            return;
        const double current = getValue();
        double v = snapValue (current + i * n, juce::Slider::notDragging);
        // A step that would jump across zero stops there first, so zero can be reached from either
        // side.
        if (snapIntervalAt && ((current < 0.0 && v > 0.0) || (current > 0.0 && v < 0.0)))
            v = 0.0;
        if (v != current)
        {
            juce::Slider::ScopedDragNotification drag (*this);
            setValue (v, juce::sendNotificationSync);
        }
        return;
    }

    auto halved = w;
    halved.deltaX *= 0.5f;
    halved.deltaY *= 0.5f;
    // For ranges with both signs JUCE moves the value first, and it is then set to zero if the
    // sign flipped.
    if (getMinimum() < 0.0 && getMaximum() > 0.0)
    {
        const double o = getValue();
        juce::Slider::mouseWheelMove (e, halved);
        const double now = getValue();
        if ((o > 0.0 && now < 0.0) || (o < 0.0 && now > 0.0))
            setValue (0.0, juce::sendNotificationSync);
        return;
    }
    juce::Slider::mouseWheelMove (e, halved);
}

double Editor::WheelTamedSlider::snapValue (double value, juce::Slider::DragMode)
{
    double i = 0.0;
    if (snapIntervalAt)
        i = snapIntervalAt (value);
    else if (snapInterval)
        i = snapInterval();
    // Written this way round so that a NaN interval also leaves the value unsnapped.
    if (! (i > 0.0))
        return value;
    // The grid starts at the minimum, not at zero. With minimum 20 and interval 5, a value of 33
    // gives 2.6 steps, rounded to 3, so 35. The maximum may lie off the grid and caps the result.
    const double s = getMinimum();
    const double v = s + i * roundHalfAway ((value - s) / i);
    return v < s ? s : std::min (v, getMaximum());
}

juce::String Editor::noteNameText (double hz)
{
    // Rounds to the nearest note, with middle C named C4, so 440 Hz reads A4. Outside the MIDI
    // range the text is empty.
    const int n = juce::roundToInt (hzToNote (hz));
    if (n < 0 || n > 127)
        return {};
    return juce::MidiMessage::getMidiNoteName (n, true, true, 4);
}

// Reads a note name with an octave, and otherwise takes the text as a plain number of hertz.
double Editor::noteNameToFrequency (const juce::String& input)
{
    const auto text = input.trim();
    if (text.isNotEmpty())
    {
        const auto first = juce::CharacterFunctions::toUpperCase (text[0]);
        int semitone = -1;
        switch (first)
        {
            case 'A': semitone = 9; break;
            case 'B': semitone = 11; break;
            case 'C': semitone = 0; break;
            case 'D': semitone = 2; break;
            case 'E': semitone = 4; break;
            case 'F': semitone = 5; break;
            case 'G': semitone = 7; break;
            default: break;
        }
        if (semitone >= 0)
        {
            int used = 1;
            if (text.length() > 1 && text[1] == '#')
            {
                semitone += 1;
                used = 2;
            }
            else if (text.length() > 1 && (text[1] == 'b' || text[1] == 'B'))
            {
                semitone -= 1;
                used = 2;
            }
            // "Bb3" gives 11 - 1 = 10, then 10 + 3 * 12 + 12 = 58. The extra 12 is there because
            // octave -1 begins at note 0. A name without an octave falls through to the number
            // below.
            const auto rest = text.substring (used).trim();
            if (rest.isNotEmpty() && rest.containsOnly ("-0123456789"))
                return noteToHz (semitone + rest.getIntValue() * 12 + 12);
        }
    }
    return text.getDoubleValue();
}

void Editor::setFrequencyKnobRange (WheelTamedSlider& knob, double l, double u)
{
    // The limits move inwards to whole notes: 20 Hz is note 15.49 and becomes 16. The tiny offsets
    // keep a limit that is exactly a note from being lost to rounding.
    const int lowNote = (int) std::ceil (12.0 * std::log2 (std::max (l, 1.0) / 440.0) + 68.999999999);
    const int highNote = (int) std::floor (12.0 * std::log2 (std::max (u, 1.0) / 440.0) + 69.000000001);
    // At least 1, as the conversion divides by it when both limits meet on one note.
    const double span = std::max (1, highNote - lowNote);
    juce::NormalisableRange<double> range (
        noteToHz (lowNote), noteToHz (highNote),
        [lowNote, span] (double, double, double p) { return noteToHz (lowNote + p * span); },
        [lowNote, span] (double, double, double hz) { return (hzToNote (hz) - lowNote) / span; },
        [lowNote, highNote] (double, double, double hz)
        {
            // Snaps to the nearest note within the limits, so 450 Hz, at note 69.39, goes to 440.
            const int n = juce::jlimit (lowNote, highNote, (int) roundHalfAway (hzToNote (hz)));
            return noteToHz (n);
        });
    knob.setNormalisableRange (range);
    knob.textFromValueFunction = [] (double v) { return noteNameText (v); };
    knob.valueFromTextFunction = [] (const juce::String& t) { return noteNameToFrequency (t); };
    knob.getProperties().set ("noteKnob", true);
    // The text box still shows the old format until it is refreshed.
    knob.updateText();
}

void Editor::setHertzKnobMode (WheelTamedSlider& knob, juce::RangedAudioParameter& parameter)
{
    const auto& pr = parameter.getNormalisableRange();
    // The lambdas hold their own copy of the parameter's range.
    juce::NormalisableRange<double> range (
        pr.start, pr.end, [pr] (double, double, double p) { return (double) pr.convertFrom0to1 ((float) p); },
        [pr] (double, double, double v) { return (double) pr.convertTo0to1 ((float) v); },
        [] (double s, double e, double v)
        {
            const double r = juce::roundToInt (v);
            return r < s ? s : std::min (r, e);
        });
    knob.setNormalisableRange (range);
    knob.valueFromTextFunction = [] (const juce::String& t) { return t.getDoubleValue(); };
    knob.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v)); };
    knob.getProperties().set ("noteKnob", false);
    // The value comes from the parameter, as the knob may have been snapped to a note. It is set
    // without notification, so changing the mode does not write to the parameter.
    const float norm = juce::jlimit (0.0f, 1.0f, parameter.getValue());
    knob.setValue (range.snapToLegalValue (range.convertFrom0to1 (norm)), juce::dontSendNotification);
    knob.updateText();
}

// The editor keeps ownership in knobs, and the returned pointer is only for use.
Editor::WheelTamedSlider* Editor::addKnob (const juce::String& parameterId, const juce::String& captionText)
{
    auto knob = std::make_unique<WheelTamedSlider>();
    knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 68, 16);
    knob->setComponentID (parameterId);
    knob->addMouseListener (this, false);
    cardContent.addAndMakeVisible (*knob);

    auto& c = knob->caption;
    c.setText (captionText, juce::dontSendNotification);
    c.setJustificationType (juce::Justification::centred);
    c.setBorderSize ({ 1, 0, 1, 0 });
    c.setMinimumHorizontalScale (1.0f);
    c.setFont (juce::Font (11.5f));
    c.setColour (juce::Label::textColourId, juce::Colour (0xFF24262C));
    // Clicks on the caption pass through to what lies beneath it.
    c.setInterceptsMouseClicks (false, false);
    cardContent.addAndMakeVisible (c);

    // The attachment sets the slider's range and text functions, so a caller that wants its own,
    // as the two mode methods above do, must set them after this.
    knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        audioProcessor.getValueTreeState(), parameterId, *knob);
    // Keyed by the knob's own ID text, which lives as long as the knob; the
    // first knob made for a parameter is the one found.
    knobsById.emplace (std::string_view (knob->getComponentID().toRawUTF8()), knob.get());
    // Must follow the map entry, as the move leaves the local pointer empty.
    knobs.push_back (std::move (knob));
    return knobs.back().get();
}

Editor::WheelTamedSlider* Editor::findKnob (const juce::String& parameterId) const
{
    return knobFor (parameterId.toRawUTF8());
}

void Editor::setKnobBoundsWithCaption (WheelTamedSlider* k, juce::Rectangle<int> b)
{
    // Null is accepted, so the result of a failed lookup can be passed straight in.
    if (k == nullptr)
        return;
    k->setBounds (b);
    k->caption.setBounds (b);
}
