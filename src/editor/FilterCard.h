#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"
#include "panels/ChoiceGrid.h"

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace granular
{
// The FX page's FILTER card as one component: it owns its title, its power
// switch and the type, model and slope rows, lays them out with the five knobs
// it is handed, and names what its rules dim.
//
// It spans the card content at its origin, so that its children sit on the
// same coordinates as the knobs the editor keeps in the card content (the
// controller link finds knobs there), and it takes no clicks of its own.
class FilterCard : public cardlayout::SpanningCard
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

    FilterCard();
    ~FilterCard() override;

    void build (Feeds feeds);

    // Cutoff, resonance, drive, mix and diffuse, in the order they sit.
    void setKnobs (std::array<cardlayout::KnobRef, 5> knobsInOrder) { knobs = knobsInOrder; }

    // Lays the title, switch and knobs out in one row of eleven columns, the
    // card reaching up to top; returns the area its rows go in, which waits
    // for the rows below to settle the cell size (placeRows).
    juce::Rectangle<int> layOut (juce::Rectangle<int> row, int top, const cardlayout::Metrics& m);
    void placeRows (juce::Rectangle<int> area, int widestCell, const cardlayout::Metrics& m);
    void collapse();

    // Every choice row, for the pass that caps their cells.
    std::vector<ChoiceGrid*> rows();
    std::vector<std::pair<juce::String, std::vector<juce::Component*>>> ruleTargets();

    juce::Label title;
    juce::ToggleButton enabledButton;
    std::unique_ptr<ButtonAttachment> enabledAttachment;
    ChoiceGridPtr typeRow, modelRow, slopeRow;

private:
    std::array<cardlayout::KnobRef, 5> knobs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterCard)
};
} // namespace granular
