#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"
#include "panels/ChoiceGrid.h"
#include "panels/SteppedDisplay.h"

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace granular
{
// The FX page's BODY card as one component: it owns its title, its power
// switch, the model row and the Follow, Voices and Strum cells with their
// captions, lays them out with the knobs it is handed, and names what its
// rules dim.
//
// It spans the card content at its origin, so that its children sit on the
// same coordinates as the knobs the editor keeps in the card content (the
// controller link finds knobs there), and it takes no clicks of its own.
class BodyCard : public cardlayout::SpanningCard
{
public:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // What the card needs of the window: how a switch binds to its parameter,
    // how a choice row of given cells and a stepped display are made.
    struct Feeds
    {
        std::function<std::unique_ptr<ButtonAttachment> (const char* parameterId, juce::Button&)> attachButton;
        std::function<ChoiceGridPtr (const char* parameterId, std::vector<ChoiceGrid::Item> items, int columns)>
            makeGrid;
        std::function<std::unique_ptr<SteppedDisplay> (const char* parameterId)> makeSteppedDisplay;
    };

    BodyCard();
    ~BodyCard() override;

    void build (Feeds feeds);

    // The knobs by column: the resonator's knob and, sharing its cell, the
    // strike model's (one shows at a time; the last column has none).
    void setKnobs (std::array<std::pair<cardlayout::KnobRef, cardlayout::KnobRef>, 6> columns) { knobs = columns; }

    // Lays the title strip and the knob row out from the top of page (taking
    // what it uses); the row rises into the strip when the switch leaves room,
    // never above lowestRowTop. Returns the x of the power switch, which the
    // vibrato switch below lines up with.
    int layOut (juce::Rectangle<int>& page, int lowestRowTop, const cardlayout::Metrics& m);
    // The model row fitted to the reverb row's cells (or to its texts when the
    // room is short), and the Follow, Voices and Strum cells after it.
    void fitChoiceCells (int widestCell, const ChoiceGrid& reverbRow, const cardlayout::Metrics& m);
    void collapse();

    // The widest text its cells show, in the reverb row's measure.
    float widestCellText (const ChoiceGrid& measure) const;

    // The controls the body's section dims with its knobs.
    std::vector<juce::Component*> sectionMembers();
    std::vector<std::pair<juce::String, std::vector<juce::Component*>>> ruleTargets();

    juce::Label title;
    juce::ToggleButton enabledButton;
    std::unique_ptr<ButtonAttachment> enabledAttachment;
    ChoiceGridPtr modelRow;
    juce::Label followCaption, voicesCaption, strumCaption;
    std::unique_ptr<SteppedDisplay> followDisplay, voicesDisplay, strumDisplay;

private:
    std::array<std::pair<cardlayout::KnobRef, cardlayout::KnobRef>, 6> knobs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BodyCard)
};
} // namespace granular
