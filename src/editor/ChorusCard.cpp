/*
 * Places the CHORUS title and two rows of knobs on a shared column width, so that both rows start
 * one column after the card's left edge.
 */
#include "editor/ChorusCard.h"

#include "platform/FontShim.h"

#include <algorithm>

namespace granular
{
using namespace cardlayout;

ChorusCard::ChorusCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

ChorusCard::~ChorusCard() = default;

void ChorusCard::build()
{
    styleCardTitle (title, "CHORUS");
    cardlayout::markCardTitle (title);
    addAndMakeVisible (title);
}

void ChorusCard::setKnobs (std::vector<KnobRef> upperRow, std::vector<KnobRef> lowerRow)
{
    upperKnobs = std::move (upperRow);
    lowerKnobs = std::move (lowerRow);
}

void ChorusCard::layOut (int top, int left, int c, juce::Rectangle<int> upper, juce::Rectangle<int> lower)
{
    for (auto [row, ks] : { std::pair { upper, &upperKnobs }, std::pair { lower, &lowerKnobs } })
    {
        // Trims to left + c wherever the row itself starts: with left 400, c 50 and a row at 380,
        // 70 px go and the first knob stands at 450.
        auto r = row.withTrimmedLeft (std::min (left + c - row.getX(), row.getWidth()));
        for (const auto& k : *ks)
            placeKnobWithLabel (r.removeFromLeft (std::min (c, r.getWidth())), { k });
    }
    placeCardTitle (title, { left + 1, 0, c, 0 }, top);
}

void ChorusCard::collapse() { title.setBounds ({}); }
} // namespace granular
