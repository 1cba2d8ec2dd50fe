#pragma once

#include <JuceHeader.h>

namespace granular
{
// A toggle button that shows a vector icon instead of text.
class IconToggleButton : public juce::Button
{
public:
    enum IconKind
    {
        playSample = 0,
        playGrain = 1,
        record = 2,
        keyboard = 3,
        freeze = 4,
        vesmar = 5,
        globalSync = 6,
        pingPong = 7,
        link = 8,
        densitySync = 9,
        grainSizeSync = 10
    };

    // The name is also the button text and the tooltip; clicking toggles.
    IconToggleButton (int iconKind, const juce::String& name);

    int getIconKind() const noexcept { return iconKind; }

    // With a square background the hover and on fills cover the whole button.
    bool squareBackground = false;

    // Fills an arrow head with its tip at (x, y) in the current colour;
    // direction -1 points left, +1 right.
    static void drawArrowHead (juce::Graphics& g, float x, float y, float direction, float size);

protected:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    const int iconKind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconToggleButton)
};
} // namespace granular
