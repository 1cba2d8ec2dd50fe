/*
 * Places the title and four borrowed knobs, then lets the card's left edge move once the row's
 * other needs are known. layOut must come first, because spareWidth and moveLeftEdge read the
 * sizes and positions it gave the knobs.
 */
#include "editor/FlangerCard.h"

#include "platform/FontShim.h"

#include <algorithm>

namespace granular
{
using namespace cardlayout;

FlangerCard::FlangerCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

FlangerCard::~FlangerCard() = default;

void FlangerCard::build()
{
    styleCardTitle (title, "FLANGER");
    cardlayout::markCardTitle (title);
    addAndMakeVisible (title);
}

void FlangerCard::layOut (int top, juce::Rectangle<int> row, int left, int c)
{
    for (int i = 0; i < 4; ++i)
        placeKnobWithLabel ({ left + i * c, row.getY(), c, row.getHeight() }, { knobs[(size_t) i] });
    placeCardTitle (title, { left + 1, row.getY(), c, row.getHeight() }, top);
}

int FlangerCard::spareWidth (int c) const
{
    const int knobWidth = knobs[0].knob != nullptr ? knobs[0].knob->getWidth() : 0;
    // With columns of 70 and knobs of 52 the slack is 4 * 18 - 24 = 48.
    return std::max (0, 4 * (c - knobWidth) - 24);
}

void FlangerCard::moveLeftEdge (int left, int right)
{
    const int fw = right - left;
    const int q = fw / 4;
    int i = 0;
    for (const auto& k : knobs)
    {
        if (k.knob != nullptr)
        {
            // Centres each knob in its quarter: a width of 240 puts them 30, 90, 150 and 210 from
            // the left edge.
            const int centre = left + i * q + fw / 8;
            const int dx = centre - (k.knob->getX() + k.knob->getWidth() / 2);
            k.knob->setTopLeftPosition (k.knob->getX() + dx, k.knob->getY());
            k.caption->setTopLeftPosition (k.caption->getX() + dx, k.caption->getY());
        }
        // Counts missing knobs too, so the others keep their places.
        ++i;
    }
    title.setTopLeftPosition (left + 1, title.getY());
}

void FlangerCard::collapse() { title.setBounds ({}); }
} // namespace granular
