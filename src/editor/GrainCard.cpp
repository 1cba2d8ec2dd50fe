/*
 * Builds the GRAIN title and stacks the three rows of knob cells handed over through setKnobs,
 * which must come before layOut for the knobs to be placed.
 */
#include "editor/GrainCard.h"

#include "platform/FontShim.h"

namespace granular
{
using namespace cardlayout;

GrainCard::GrainCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

GrainCard::~GrainCard() = default;

void GrainCard::build()
{
    styleCardTitle (title, "GRAIN");
    cardlayout::markCardTitle (title);
    addAndMakeVisible (title);
}

void GrainCard::layOut (juce::Rectangle<int>& A, const Metrics& m)
{
    const int top = A.getY();
    juce::Rectangle<int> firstRow;
    thirdRowTop = 0;
    for (size_t r = 0; r < cells.size(); ++r)
    {
        // Gives back 6 of the height already taken without moving the column's bottom: with K at
        // 60 the rows start at 0, 54 and 108.
        if (r > 0)
            A = { A.getX(), A.getY() - 6, A.getWidth(), A.getHeight() + 6 };
        const auto row = takeTop (A, m.K);
        if (r == 0)
            firstRow = row;
        if (r == 2)
            thirdRowTop = row.getY();
        ColumnCells columns (row);
        // Skips the title's column.
        columns.next();
        for (const auto& cell : cells[r])
        {
            const auto area = columns.next();
            for (const auto& k : cell)
                placeKnobWithLabel (area, { k });
        }
    }
    placeCardTitle (title, { firstRow.getX(), 0, firstRow.getWidth() / 11, 0 }, top);
}
} // namespace granular
