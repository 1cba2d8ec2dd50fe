#pragma once

namespace granular
{
// The modulation ring data a knob carries. The modulation rings write it on
// their timer; the knob drawing reads it (both on the message thread). A knob
// class derives from juce::Slider and from this; readers reach it by a
// dynamic cast of the slider.
struct ModulatedKnob
{
    float ringStart = -1.0f; // proportion 0..1 of the knob's arc; below 0: no ring
    float ringEnd = 1.0f; // proportion 0..1
    float valueMark = -1.0f; // proportion 0..1 of the live value; below 0: no mark
    bool ringWraps = false; // the range runs past the arc's end and continues from its start

    // A ring is drawn when it starts on the arc and either runs forward or wraps.
    bool ringShown() const noexcept { return ringStart >= 0.0f && (ringStart <= ringEnd || ringWraps); }
};
} // namespace granular
