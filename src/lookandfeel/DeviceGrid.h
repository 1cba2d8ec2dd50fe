#pragma once

#include <JuceHeader.h>

namespace granular::device
{
// Where a component's origin falls inside a device pixel when its window
// paints it at the given pixel scale (0..1 on each axis). At a fractional
// window scale a component rarely starts on a pixel edge, so an image of its
// drawing made from a pixel edge lands a fraction of a pixel away from what
// live drawing puts there; an image made with this offset copies exactly.
juce::Point<float> originFraction (const juce::Component& component, float scale);

// Whether a context's pixel scale can take images laid on its device grid.
bool usableScale (float scale);
} // namespace granular::device
