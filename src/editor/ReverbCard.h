#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"
#include "panels/ChoiceGrid.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace granular
{
// The FX page's REVERB card as one component: it owns its title, the type row
// and its Hold cell, lays them out with its five knobs, in the middle of the
// row it shares with the vibrato and the flanger.
//
// Its type row is the FX page's measure of a choice cell: the other cards'
// cells take their widths, font and line from it.
//
// It spans the card content at its origin, so that its children sit on the
// same coordinates as the knobs the editor keeps in the card content (the
// controller link finds knobs there), and it takes no clicks of its own.
class ReverbCard : public cardlayout::SpanningCard
{
public:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // What the card needs of the window: how a switch binds to its parameter
    // and how a choice row of given cells is made.
    struct Feeds
    {
        std::function<std::unique_ptr<ButtonAttachment> (const char* parameterId, juce::Button&)> attachButton;
        std::function<ChoiceGridPtr (const char* parameterId, std::vector<ChoiceGrid::Item> items, int columns)>
            makeGrid;
    };

    ReverbCard();
    ~ReverbCard() override;

    void build (Feeds feeds);

    // Size, damping, mix, shimmer and shift, in the order they sit.
    void setKnobs (std::array<cardlayout::KnobRef, 5> knobsInOrder) { knobs = knobsInOrder; }

    // The knobs one a column from left, the title over the first.
    void layOut (int top, juce::Rectangle<int> row, int left, int column);
    // The type row and its Hold cell after the title, up to the card's right
    // edge, which may move right by up to spare when the row needs the room.
    // Returns the right edge it took.
    int placeChoiceRow (int top, juce::Rectangle<int> row, int right, int widestCell, int spare);
    void collapse();

    // The widest text its cells show.
    float widestCellText() const;

    // The controls the reverb's section dims with its knobs.
    std::vector<juce::Component*> sectionMembers();

    juce::Label title;
    ChoiceGridPtr typeRow;
    juce::ToggleButton holdButton { "Hold" };
    std::unique_ptr<ButtonAttachment> holdAttachment;

private:
    std::array<cardlayout::KnobRef, 5> knobs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbCard)
};
} // namespace granular
