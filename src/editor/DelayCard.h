#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"
#include "panels/ChoiceGrid.h"
#include "panels/SteppedDisplay.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace granular
{
// The FX page's DELAY card as one component: it owns its title and the Sync,
// Tape, Taps, echo heads and Hold cells after it, lays them out with the nine
// knobs it is handed, and names what its rules dim.
//
// It spans the card content at its origin, so that its children sit on the
// same coordinates as the knobs the editor keeps in the card content (the
// controller link finds knobs there), and it takes no clicks of its own.
class DelayCard : public cardlayout::SpanningCard
{
public:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // What the card needs of the window: how a switch binds to its parameter,
    // how a stepped display is made, and the echo heads' choice texts (the
    // heads cell is as wide as the longest of them).
    struct Feeds
    {
        std::function<std::unique_ptr<ButtonAttachment> (const char* parameterId, juce::Button&)> attachButton;
        std::function<std::unique_ptr<SteppedDisplay> (const char* parameterId)> makeSteppedDisplay;
        juce::StringArray echoHeadChoices;
    };

    // The two knob rows the delay shares with the chorus beside it.
    struct Rows
    {
        int top = 0, column = 0;
        juce::Rectangle<int> upper, lower;
        int chorusX = 0;
    };

    // The rows above whose cells the delay's cells line up with: the reverb
    // type row (its cell widths, font and height) with its Hold cell, and the
    // body model row (its left edge).
    struct Neighbours
    {
        const ChoiceGrid& reverbRow;
        const juce::Component& reverbHold;
        const ChoiceGrid& bodyRow;
    };

    DelayCard();
    ~DelayCard() override;

    void build (Feeds feeds);

    // The knobs it lays out, by cell (knobs sharing a cell take it in turn,
    // one shows at a time): the upper row after the title, then the lower row.
    void setKnobs (std::vector<std::vector<cardlayout::KnobRef>> upperCells,
                   std::vector<std::vector<cardlayout::KnobRef>> lowerCells);

    void layOut (const Rows& rows, int widestCell, const Neighbours& near);
    void collapse();

    // The widest text its cells show, in the reverb row's measure.
    float widestCellText (const ChoiceGrid& measure) const;

    // The controls the delay's section dims with its knobs.
    std::vector<juce::Component*> sectionMembers();
    std::vector<std::pair<juce::String, std::vector<juce::Component*>>> ruleTargets();

    juce::Label title;
    juce::ToggleButton syncButton { "Sync" }, vintageButton { "Tape" }, tapsButton { "Taps" }, holdButton { "Hold" };
    std::unique_ptr<ButtonAttachment> syncAttachment, vintageAttachment, tapsAttachment, holdAttachment;
    std::unique_ptr<SteppedDisplay> echoHeadsDisplay;

private:
    void placeChoiceCells (const Rows& rows, int widestCell, const Neighbours& near);

    std::vector<std::vector<cardlayout::KnobRef>> upperKnobs, lowerKnobs;
    juce::StringArray echoHeadChoices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayCard)
};
} // namespace granular
