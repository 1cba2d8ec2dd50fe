#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"

#include <vector>

namespace granular
{
// The FX page's CHORUS card as one component: it owns its title and lays it
// out with the seven knobs it is handed, in the two rows it shares with the
// delay beside it.
//
// It spans the card content at its origin, so that its children sit on the
// same coordinates as the knobs the editor keeps in the card content (the
// controller link finds knobs there), and it takes no clicks of its own.
class ChorusCard : public cardlayout::SpanningCard
{
public:
    ChorusCard();
    ~ChorusCard() override;

    void build();

    // The knobs it lays out, one a cell, in the upper row, then the lower.
    void setKnobs (std::vector<cardlayout::KnobRef> upperRow, std::vector<cardlayout::KnobRef> lowerRow);

    // Lays the card out from its left edge in the two rows, one knob a column
    // after the title's column.
    void layOut (int top, int left, int column, juce::Rectangle<int> upper, juce::Rectangle<int> lower);
    void collapse();

    juce::Label title;

private:
    std::vector<cardlayout::KnobRef> upperKnobs, lowerKnobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusCard)
};
} // namespace granular
