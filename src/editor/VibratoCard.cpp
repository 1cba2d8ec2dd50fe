/*
 * Places the vibrato's power switch, title and two knobs in areas handed in by its owner. build()
 * binds and styles the switch, and setKnobs() has to come before layOut(), which can then be
 * repeated for each new size. collapse() empties the bounds of the title and switch but leaves the
 * knobs alone.
 */
#include "editor/VibratoCard.h"

#include "platform/FontShim.h"

#include <algorithm>
#include <cmath>

namespace granular
{
using namespace cardlayout;

VibratoCard::VibratoCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

VibratoCard::~VibratoCard() = default;

void VibratoCard::build (Feeds feeds)
{
    for (const char* flag : { "powerSwitch", "powerTile" })
        enabledButton.getProperties().set (flag, true);
    enabledButton.setColour (juce::ToggleButton::tickColourId, feeds.accent);
    enabledAttachment = feeds.attachButton ("vibratoEnabled", enabledButton);
    addAndMakeVisible (enabledButton);

    styleCardTitle (title, "VIBRATO");
    cardlayout::markCardTitle (title);
    addAndMakeVisible (title);
}

void VibratoCard::layOut (juce::Rectangle<int> strip, juce::Rectangle<int> row, int c, int alignX, const Metrics& m)
{
    const auto titleArea = strip.withWidth (4 * c);
    const float k = std::min (1.0f, (float) titleArea.getWidth() / 200.0f);
    auto ta = titleArea;
    // Cuts the area off at alignX, leaving at least 1 px for the switch if the area is 2 px or
    // wider. With c = 40 the area is 160 wide and k is 0.8, so the switch would be 80 wide; an
    // alignX 100 px in leaves only 60, and it gets 60.
    ta.removeFromLeft (juce::jlimit (1, std::max (1, ta.getWidth() - 1), alignX - titleArea.getX()));
    const int sw = std::max (1, std::min ((int) std::floor (100.0f * k), std::max (1, ta.getWidth())));
    enabledButton.setBounds (ta.getX(), strip.getY() + (m.L - m.R) / 2, sw, m.R);
    placePowerSwitch (title, titleArea.getX(), { &enabledButton });

    for (int i = 0; i < 2; ++i)
        placeKnobWithLabel ({ strip.getX() + i * c, row.getY(), c, row.getHeight() }, { knobs[(size_t) i] });
    placeCardTitle (title, { strip.getX(), row.getY(), c, row.getHeight() }, strip.getY());
}

void VibratoCard::collapse()
{
    title.setBounds ({});
    enabledButton.setBounds ({});
}
} // namespace granular
