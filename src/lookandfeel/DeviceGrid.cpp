/*
 * Computes how far a component's origin lies past a device pixel edge and tells which pixel scales
 * are accepted.
 */
#include "lookandfeel/DeviceGrid.h"

#include <cmath>

namespace granular::device
{
juce::Point<float> originFraction (const juce::Component& component, float scale)
{
    const auto* top = component.getTopLevelComponent();
    if (top == &component || scale == 1.0f)
        return {};
    const auto origin = top->getLocalPoint (&component, juce::Point<float>()) * scale;
    // Subtracting the floor keeps the result positive left of the window too: -0.25 gives 0.75. A
    // non-finite coordinate gives 0.
    const auto fraction = [] (float v) { return std::isfinite (v) ? v - std::floor (v) : 0.0f; };
    return { fraction (origin.x), fraction (origin.y) };
}

bool usableScale (float scale) { return std::isfinite (scale) && scale > 0.0f && scale <= 8.0f; }
} // namespace granular::device
