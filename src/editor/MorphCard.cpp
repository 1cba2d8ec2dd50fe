/*
 * Builds the scene morph tab and splits it into a column of sections at the left and a square pad
 * at the right. A layout places the title row, then the decor, whose corner becomes the origin for
 * the frames and strips that the column and the pad hand to it. Building must come first, because
 * laying out uses the pad and decor unchecked; collapsing drops missing ones.
 */
#include "editor/MorphCard.h"

#include "platform/FontShim.h"

#include <algorithm>
#include <cmath>

namespace granular
{
using namespace cardlayout;

namespace
{
void placeSectionLabel (juce::Label& label, juce::Rectangle<int> r, int inset, int h)
{
    label.setJustificationType (juce::Justification::centredLeft);
    label.setBorderSize ({ 0, 0, 0, 0 });
    label.setBounds (r.getX() + inset, r.getY() + inset, std::max (1, r.getWidth() - 2 * inset), h);
}

// A wordless power switch is square, and never starts before the title's text ends.
void placeSwitchAfterTitle (juce::Button& b, const juce::Label& title, int titleX)
{
    if (b.getBounds().isEmpty())
        return;
    // Done before the shift below, which moves the switch without resizing it.
    if (b.getButtonText().isEmpty())
        b.setBounds (b.getX(), b.getY(), b.getHeight(), b.getHeight());
    // Only a switch starting more than 11 past the text is moved, back to exactly 11. With titleX
    // 10, a text width of 60 and the switch at 110, d is -29 and it lands at 81.
    const int d = titleX + ceilWidth (title) + 11 - b.getX();
    if (d < 0)
        b.setTopLeftPosition (b.getX() + d, b.getY());
}
} // namespace

MorphCard::MorphCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

MorphCard::~MorphCard() = default;

std::vector<juce::Component*> MorphCard::ownControls()
{
    std::vector<juce::Component*> all { &title,         &scenesTitle, &morphTitle, &driftTitle,
                                        &enabledButton, pad.get(),    decor.get() };
    for (auto& b : storeButtons)
        all.push_back (&b);
    all.erase (std::remove (all.begin(), all.end(), nullptr), all.end());
    return all;
}

void MorphCard::build (Feeds feeds)
{
    for (const char* flag : { "powerSwitch", "powerTile" })
        enabledButton.getProperties().set (flag, true);
    enabledAttachment = feeds.attachButton ("sceneMorphEnabled", enabledButton);
    addAndMakeVisible (enabledButton);
    decor = feeds.makeDecor();
    // Frame 0 is the SCENES section, the first entry layOutColumn puts in decor->frames, so that
    // section shows no frame.
    decor->showFrame[0] = false;
    addAndMakeVisible (*decor);
    const char* texts[] = { "Store A", "Store B", "Store C", "Store D" };
    for (int slot = 0; slot < 4; ++slot)
    {
        auto& b = storeButtons[(size_t) slot];
        b.setName (texts[slot]);
        b.setButtonText (texts[slot]);
        // Copies the callback and the slot, since feeds ends with this call while the button lives
        // on.
        b.onClick = [store = feeds.onStoreScene, slot] { store (slot); };
        b.getProperties().set ("labelFont", true);
        b.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xFF78481C));
        addAndMakeVisible (b);
    }
    pad = feeds.makePad();
    addAndMakeVisible (*pad);
    const std::pair<juce::Label*, const char*> titles[] = {
        { &title, "SCENE MORPH" }, { &driftTitle, "DRIFT" }, { &scenesTitle, "SCENES" }, { &morphTitle, "MORPH" }
    };
    for (auto [label, text] : titles)
    {
        styleCardTitle (*label, text);
        cardlayout::markCardTitle (*label);
        addAndMakeVisible (*label);
    }
}

// The power switch after the title; returns where the title goes.
juce::Rectangle<int> MorphCard::layOutTitleRow (juce::Rectangle<int>& page, const Metrics& m)
{
    auto titleRow = takeTop (page, m.L);
    const auto titleRect = titleRow.removeFromLeft (std::min (100, titleRow.getWidth()));
    const int sw = std::min (100, std::max (1, titleRow.getWidth()));
    // The bounds have to be set before the next call, which leaves a switch with empty bounds
    // alone.
    enabledButton.setBounds (titleRow.getX(), titleRow.getY() + (titleRow.getHeight() - m.R) / 2, sw, m.R);
    placeSwitchAfterTitle (enabledButton, title, titleRect.getX());
    return titleRect;
}

void MorphCard::layOut (juce::Rectangle<int>& page, int E, const Metrics& m)
{
    const int K = m.K;
    const auto titleRect = layOutTitleRow (page, m);
    takeTop (page, m.S (4));
    auto region = takeTop (page, m.S (4) + 11 * K / 5 + E + K).reduced (0, 2);
    decor->setVisible (true);
    decor->setBounds (region);
    decor->bar = {};
    // The column gets 53 percent of the width but leaves at least 120 for the pad side while there
    // is room: 800 gives 424, and 200 gives 80 rather than 106.
    const int lw = std::max (1, std::min (std::max (1, region.getWidth() - 120), region.getWidth() * 53 / 100));
    layOutColumn (region.withWidth (lw).reduced (4, 0), region.getPosition(), m);
    layOutPad (region.withTrimmedLeft (std::min (region.getWidth(), lw + 9)), region.getPosition());
    decor->repaint();
    placeCardTitle (title, titleRect, titleRect.getY());
}

// SCENES with the store buttons, MORPH and DRIFT with their knobs, stacked.
void MorphCard::layOutColumn (juce::Rectangle<int> col, juce::Point<int> origin, const Metrics& m)
{
    const int K = m.K;
    const int lh = std::max (m.L, 14);
    // The 40 is the button height of 24 with 8 above and 8 below.
    const auto scenes = takeTop (col, std::min (m.S (4) + lh + 40, col.getHeight()));
    placeSectionLabel (scenesTitle, scenes, 8, lh);
    {
        const auto inner = scenes.reduced (8, 0);
        // Three gaps of 8 make the 24: an inner width of 400 gives buttons of 94, starting at 0,
        // 102, 204 and 306.
        const int bw = std::max (1, (inner.getWidth() - 24) / 4);
        int x = inner.getX();
        for (auto& b : storeButtons)
        {
            b.setBounds (x, scenes.getY() + m.S (4) + lh + 8, bw, 24);
            x += bw + 8;
        }
    }
    // Each call takes its section off col, so the order of the calls is the order on screen. The
    // height is cut to what remains in the column.
    auto knobSection = [&] (juce::Label& caption, const cardlayout::KnobRef* ks, int n)
    {
        takeTop (col, 8);
        const auto section = takeTop (col, std::min (K + lh + 16, col.getHeight()));
        placeSectionLabel (caption, section, 8, lh);
        const auto r = juce::Rectangle<int> (section.getX() + 8, section.getY() + lh + 8,
                                             std::max (0, section.getWidth() - 16), K);
        // Both sections divide by three whatever n is, so the two DRIFT knobs line up with the
        // first two of MORPH.
        const int third = std::max (1, r.getWidth() / 3);
        for (int i = 0; i < n; ++i)
            placeKnobWithLabel (r.withX (r.getX() + i * third).withWidth (third), { ks[i] });
        return section;
    };
    const auto morph = knobSection (morphTitle, knobs.morph.data(), 3);
    const auto drift = knobSection (driftTitle, knobs.drift.data(), 2);
    // The order matters, since showFrame refers to these frames by index.
    decor->frames = { scenes - origin, morph - origin, drift - origin };
}

// The pad, square, with the "Morph Y" strip at its left and the X and hint strips under it.
void MorphCard::layOutPad (juce::Rectangle<int> padArea, juce::Point<int> origin)
{
    const auto strip = padArea.withWidth (std::min (16, padArea.getWidth()));
    const auto afterStrip = padArea.withTrimmedLeft (strip.getWidth());
    // Never wider than the room after the "Morph Y" strip, so the pad stays inside its card.
    const int side =
        std::max (1, std::min ({ padArea.getHeight() - 30, padArea.getWidth() - 4, afterStrip.getWidth() }));
    // The square is centred in the width after the strip. An area of 360 by 300 allows 270 by
    // height, 356 and 344 by width, so the side is 270 and the pad starts 37 after the strip.
    const juce::Rectangle<int> area (afterStrip.getX() + (afterStrip.getWidth() - side) / 2, padArea.getY(), side,
                                     side);
    pad->setVisible (true);
    pad->setBounds (area);
    // The strips follow the pad rather than the area, so they keep to its edges when it is smaller
    // than the room it has.
    decor->morphYArea = juce::Rectangle<int> (strip.getX(), area.getY(), 16, area.getHeight()) - origin;
    decor->morphXArea = juce::Rectangle<int> (area.getX(), area.getBottom() + 2, area.getWidth(), 16) - origin;
    decor->hintArea = juce::Rectangle<int> (area.getX(), area.getBottom() + 18, area.getWidth(), 14) - origin;
}

void MorphCard::collapse()
{
    // The knobs are not in this list and keep their bounds.
    for (auto* c : ownControls())
        c->setBounds ({});
    if (pad != nullptr)
        pad->setVisible (false);
}
} // namespace granular
