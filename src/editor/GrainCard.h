#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"

#include <array>
#include <vector>

namespace granular
{
// The left column's GRAIN card as one component: it owns its title and lays
// it out with its knobs in three rows of seven columns after the title's.
//
// It spans the card content at its origin, so that its children sit on the
// same coordinates as the knobs the editor keeps in the card content (the
// controller link finds knobs there), and it takes no clicks of its own.
class GrainCard : public cardlayout::SpanningCard
{
public:
    // Knobs sharing a cell take it in turn (one shows at a time).
    using Cell = std::vector<cardlayout::KnobRef>;
    using Rows = std::array<std::array<Cell, 7>, 3>;

    GrainCard();
    ~GrainCard() override;

    void build();

    void setKnobs (Rows rowsOfCells) { cells = std::move (rowsOfCells); }

    // Lays the rows out from the top of column (taking what they use), each
    // row overlapping the one above by 6.
    void layOut (juce::Rectangle<int>& column, const cardlayout::Metrics& m);
    // The top of the third row as last laid out, which the body card's knob
    // row never rises above.
    int getThirdRowTop() const noexcept { return thirdRowTop; }

    juce::Label title;

private:
    Rows cells;
    int thirdRowTop = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrainCard)
};
} // namespace granular
