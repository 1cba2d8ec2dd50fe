/*
 * Lays out a row of knobs with a source selector, and can shift that row down to line up with a
 * neighbouring card's. layOut records the row's unshifted top and its members; alignRowWith then
 * moves those members and stores the offset, which the next layOut applies from the start.
 */
#include "editor/FreezeCard.h"

#include "platform/FontShim.h"

#include <algorithm>

namespace granular
{
using namespace cardlayout;

FreezeCard::FreezeCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

FreezeCard::~FreezeCard() = default;

void FreezeCard::build (Feeds feeds)
{
    sourceDisplay = feeds.makeSteppedDisplay ("freezeSource");
    if (auto* d = sourceDisplay.get())
    {
        d->setItemNames ({ "Own", "T1", "T2", "T3", "T4" });
        d->onSelect = std::move (feeds.onSourceChosen);
        d->setAccentColour (feeds.accent);
        addAndMakeVisible (*d);
    }
    styleCardTitle (title, "FREEZE");
    cardlayout::markCardTitle (title);
    addAndMakeVisible (title);
}

int FreezeCard::layOut (juce::Rectangle<int>& A, int padding, const Metrics& m)
{
    const int K = m.K;
    const int top = A.getY();
    takeTop (A, padding / 2);
    auto row = A.withHeight (K);
    rowTop = row.getY();
    A.removeFromTop (std::min (K, A.getHeight()));
    // The shift may use the lower padding plus 2: a padding of 9 allows 9 - 4 + 2 = 7.
    maxOffset = std::max (0, padding - padding / 2 + 2);
    applied = juce::jlimit (0, maxOffset, alignedOffset);
    row = row.translated (0, applied);
    ColumnCells cells (row);
    const auto T = cells.next();
    rowMembers.clear();
    for (const auto& k : knobs)
    {
        placeKnobWithLabel (cells.next(), { k });
        if (k.knob != nullptr)
            rowMembers.insert (rowMembers.end(), { k.knob, k.caption });
    }
    if (sourceDisplay != nullptr && knobs[0].knob != nullptr)
    {
        const auto P = knobs[0].knob->getBounds();
        const int h = std::min (20, P.getHeight());
        // Centred on the first knob's height, at most 56 wide, and narrower where the knob leaves
        // less room.
        sourceDisplay->setBounds (T.getX() + 6, P.getY() + P.getHeight() / 2 - h / 2,
                                  juce::jlimit (0, 56, P.getX() - 10 - T.getX()), h);
        rowMembers.push_back (sourceDisplay.get());
    }
    placeCardTitle (title, T, top);
    takeTop (A, padding - padding / 2);
    return cells.c;
}

void FreezeCard::alignRowWith (int otherRowTop)
{
    const int offset = juce::jlimit (0, maxOffset, otherRowTop - rowTop);
    // The members already sit at the applied offset, so they move by the difference only: from 2
    // to 5 is 3 down. Call it once after each layOut, since applied is set there.
    if (offset != applied)
        for (auto* c : rowMembers)
            c->setTopLeftPosition (c->getX(), c->getY() + offset - applied);
    alignedOffset = offset;
}
} // namespace granular
