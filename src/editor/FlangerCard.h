#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"

#include <array>

namespace granular
{
// The FX page's FLANGER card as one component: it owns its title and lays it
// out with its four knobs, at the right of the row it shares with the vibrato
// and the reverb; it gives way to the reverb's choice row when that needs room.
//
// It spans the card content at its origin, so that its children sit on the
// same coordinates as the knobs the editor keeps in the card content (the
// controller link finds knobs there), and it takes no clicks of its own.
class FlangerCard : public cardlayout::SpanningCard
{
public:
    FlangerCard();
    ~FlangerCard() override;

    void build();

    // Rate, depth, feedback and mix, in the order they sit.
    void setKnobs (std::array<cardlayout::KnobRef, 4> knobsInOrder) { knobs = knobsInOrder; }

    // The knobs one a column from left, the title over the first.
    void layOut (int top, juce::Rectangle<int> row, int left, int column);
    // How far the card can move right and still fit its knobs in their columns.
    int spareWidth (int column) const;
    // The card starts at left instead, its knobs spread evenly up to right.
    void moveLeftEdge (int left, int right);
    void collapse();

    juce::Label title;

private:
    std::array<cardlayout::KnobRef, 4> knobs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerCard)
};
} // namespace granular
