#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"
#include "panels/SteppedDisplay.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace granular
{
// The left column's FREEZE card as one component: it owns its title and the
// source cell, lays them out with its ten knobs, and moves its row down to
// line up with the vibrato row on the FX page when the column has room.
//
// It spans the card content at its origin, so that its children sit on the
// same coordinates as the knobs the editor keeps in the card content (the
// controller link finds knobs there), and it takes no clicks of its own.
class FreezeCard : public cardlayout::SpanningCard
{
public:
    // What the card needs of the window: how its source cell is made, what
    // choosing a source does, and the cell's accent.
    struct Feeds
    {
        std::function<std::unique_ptr<SteppedDisplay> (const char* parameterId)> makeSteppedDisplay;
        std::function<void (int index)> onSourceChosen;
        juce::Colour accent;
    };

    FreezeCard();
    ~FreezeCard() override;

    void build (Feeds feeds);

    // The knobs in the order they sit, the position first (the source cell
    // sits before it).
    void setKnobs (std::array<cardlayout::KnobRef, 10> knobsInOrder) { knobs = knobsInOrder; }

    // Lays the card out from the top of column (taking what it uses): the row
    // sits in the middle of its padding, moved down by the offset the last
    // alignment took (at most what the padding allows). Returns the width of
    // a column of its row.
    int layOut (juce::Rectangle<int>& column, int padding, const cardlayout::Metrics& m);
    // Moves the row (laid out this pass) to line up with rowTop as far as its
    // padding allows; the next pass starts from the offset it took.
    void alignRowWith (int rowTop);

    juce::Label title;
    std::unique_ptr<SteppedDisplay> sourceDisplay;

private:
    std::array<cardlayout::KnobRef, 10> knobs {};
    std::vector<juce::Component*> rowMembers;
    int applied = 0, rowTop = 0, maxOffset = 0, alignedOffset = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreezeCard)
};
} // namespace granular
