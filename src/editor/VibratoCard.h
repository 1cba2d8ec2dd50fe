#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"

#include <array>
#include <functional>
#include <memory>

namespace granular
{
// The FX page's VIBRATO card as one component: it owns its title and power
// switch and lays them out with its two knobs, at the left of the row it
// shares with the reverb and the flanger.
//
// It spans the card content at its origin, so that its children sit on the
// same coordinates as the knobs the editor keeps in the card content (the
// controller link finds knobs there), and it takes no clicks of its own.
class VibratoCard : public cardlayout::SpanningCard
{
public:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // What the card needs of the window: how a switch binds to its parameter
    // and the switch's accent.
    struct Feeds
    {
        std::function<std::unique_ptr<ButtonAttachment> (const char* parameterId, juce::Button&)> attachButton;
        juce::Colour accent;
    };

    VibratoCard();
    ~VibratoCard() override;

    void build (Feeds feeds);

    // Rate and depth, in the order they sit.
    void setKnobs (std::array<cardlayout::KnobRef, 2> knobsInOrder) { knobs = knobsInOrder; }

    // The switch in the title strip, lined up with the body's switch above
    // (alignX) unless the title's text needs the room; the knobs in the first
    // two columns of the row.
    void layOut (juce::Rectangle<int> strip, juce::Rectangle<int> row, int column, int alignX,
                 const cardlayout::Metrics& m);
    void collapse();

    juce::Label title;
    juce::ToggleButton enabledButton;
    std::unique_ptr<ButtonAttachment> enabledAttachment;

private:
    std::array<cardlayout::KnobRef, 2> knobs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoCard)
};
} // namespace granular
