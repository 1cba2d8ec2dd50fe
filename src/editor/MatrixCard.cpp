/*
 * Shows one matrix panel for two tabs and, on the second, places two knobs and their title beneath
 * it. A layout selects the panel's page first, then divides the height between panel and knobs;
 * the panel must have been built by then.
 */
#include "editor/MatrixCard.h"

#include "platform/FontShim.h"

#include <algorithm>

namespace granular
{
using namespace cardlayout;

namespace
{
// Slots 1 to 7 are centred in r, each an eleventh of its width; slot 0 is the column before them.
// At width 1100, slot 1 starts at 200 and slot 0 at 100.
juce::Rectangle<int> sevenSlot (juce::Rectangle<int> r, int a)
{
    const int c = std::max (1, r.getWidth() / 11);
    return { r.getX() + (a - 1) * c + (r.getWidth() - 7 * c) / 2, r.getY(), c, r.getHeight() };
}
} // namespace

MatrixCard::MatrixCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

MatrixCard::~MatrixCard() = default;

void MatrixCard::build (Feeds feeds)
{
    panel = feeds.makePanel();
    addAndMakeVisible (*panel);
    styleCardTitle (freezeTitle, "FREEZE");
    cardlayout::markCardTitle (freezeTitle);
    addAndMakeVisible (freezeTitle);
}

void MatrixCard::layOut (juce::Rectangle<int>& page, int E, int matrixPage, const Metrics& m)
{
    const int K = m.K;
    const bool second = matrixPage == 1;
    panel->setPage (second ? 1 : 0);
    const auto cell = sevenSlot (page.withHeight (K), 0).reduced (2);
    const int side = std::max (1, std::min ({ 48, cell.getWidth(), cell.getHeight() - 16 }));
    const int F = second ? m.S (4) + 20 + side : 0;
    const int H5 = ModMatrixPanel::scaledHeight (K);
    // The knob strip F comes out of the matrix height, so both pages take E + H5 in total unless
    // the floor of H5 - K applies.
    const auto region = takeTop (page, std::max (H5 - K, E + H5 - F));
    panel->setVisible (true);
    panel->setBounds (region.reduced (4, 0));
    if (! second)
        return;
    auto fr = takeTop (page, F);
    takeTop (fr, m.S (4));
    const auto knobRow = takeTop (fr, side + 20);
    placeKnobWithLabel (sevenSlot (knobRow, 0), { knobs[0] });
    placeKnobWithLabel (sevenSlot (knobRow, 1), { knobs[1] });
    freezeTitle.setJustificationType (juce::Justification::centredLeft);
    freezeTitle.setBorderSize ({ 0, 3, 0, 0 });
    const int h = std::max (m.L, 14);
    // Read after the knob is placed, so the title centres on its caption.
    const auto cap = knobs[0].caption->getBounds();
    freezeTitle.setBounds (page.getX(), cap.getCentreY() - h / 2,
                           std::max (1, std::min (sevenSlot (knobRow, 0).getX() - page.getX() - 2, 108)), h);
}

void MatrixCard::collapse()
{
    freezeTitle.setBounds ({});
    if (panel != nullptr)
    {
        panel->setBounds ({});
        panel->setVisible (false);
    }
}
} // namespace granular
