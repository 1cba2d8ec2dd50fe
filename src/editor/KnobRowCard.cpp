/*
 * Builds a titled row whose title takes the first column and whose knobs take the following ones
 * in order.
 */
#include "editor/KnobRowCard.h"

#include "platform/FontShim.h"

#include <algorithm>

namespace granular
{
using namespace cardlayout;

KnobRowCard::KnobRowCard (const juce::String& text)
    : titleText (text)
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

KnobRowCard::~KnobRowCard() = default;

void KnobRowCard::build()
{
    styleCardTitle (title, titleText);
    cardlayout::markCardTitle (title);
    addAndMakeVisible (title);
}

void KnobRowCard::layOut (juce::Rectangle<int> row, int c, int top)
{
    // Columns run out from the right: a row of 100 with c at 30 gives 30, 30, 30, 10, then 0.
    auto column = [&row, c] { return row.removeFromLeft (std::min (c, row.getWidth())); };
    const auto titleCell = column();
    for (const auto& k : knobs)
        placeKnobWithLabel (column(), { k });
    placeCardTitle (title, titleCell, top);
}
} // namespace granular
