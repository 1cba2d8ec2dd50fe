#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"
#include "lookandfeel/Decorations.h"
#include "panels/ChoiceGrid.h"
#include "panels/RandomScope.h"

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace granular
{
// The MODULATION page's RANDOM tab as one component: it owns its power switch,
// scope, rate, length and every rows, "New" button and section frames, lays
// them out with the five knobs it is handed, and names what its rules dim.
//
// It spans the card content at its origin, so that its children sit on the
// same coordinates as the knobs the editor keeps in the card content (the
// controller link finds knobs there), and it takes no clicks of its own.
class RandomCard : public cardlayout::SpanningCard
{
public:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // What the card needs of the window: how a switch binds to its parameter,
    // how a choice row is made, the frame it draws its sections with, the
    // scope's feeds, what "New" does and the switch's accent.
    struct Feeds
    {
        std::function<std::unique_ptr<ButtonAttachment> (const char* parameterId, juce::Button&)> attachButton;
        std::function<ChoiceGridPtr (const char* parameterId, int columns, std::vector<int> values,
                                     juce::StringArray texts)>
            makeChoiceRow;
        std::function<std::unique_ptr<MorphPageDecor>()> makeDecor;
        RandomScope::Feeds scope;
        std::function<void()> onNewSequence;
        juce::Colour accent;
    };

    RandomCard();
    ~RandomCard() override;

    // Makes its controls, in the order they stack.
    void build (Feeds feeds);
    // It always spans its parent, the card content.

    // The knobs it lays out (the editor's knob table keeps them, with their
    // captions, in the card content), in the order they sit.
    void setKnobs (std::array<cardlayout::KnobRef, 5> knobsInOrder) { knobs = knobsInOrder; }

    // Lays the tab out from the top of page (taking what it uses) with extra
    // height for the scope; the page pass decides the card's height from it.
    void layOut (juce::Rectangle<int>& page, int extra, const cardlayout::Metrics& m);
    // Everything of the tab out of sight while another tab or page shows.
    void collapse();

    // The controls the tab's section dims together, and those the Length
    // section dims.
    std::vector<juce::Component*> sectionMembers();
    std::vector<juce::Component*> lengthSectionMembers();
    // The rule-driven controls: the rule's control ID and what it dims.
    std::vector<std::pair<juce::String, std::vector<juce::Component*>>> ruleTargets();

    juce::Label title, characterTitle, generationTitle, loopTitle;
    juce::ToggleButton enabledButton;
    std::unique_ptr<ButtonAttachment> enabledAttachment;
    std::unique_ptr<RandomScope> scope;
    juce::Label rateCaption, lengthCaption, everyCaption;
    std::array<ChoiceGridPtr, 4> rateRows;
    ChoiceGridPtr lengthRow, everyRow;
    juce::TextButton newSequenceButton { "New" };
    std::unique_ptr<MorphPageDecor> decor;

private:
    std::vector<juce::Component*> ownControls();
    void layOutCharacterAndGeneration (juce::Rectangle<int> upper, const cardlayout::Metrics& m);
    void layOutLoop (juce::Rectangle<int> loop, const cardlayout::Metrics& m);

    std::array<cardlayout::KnobRef, 5> knobs {};
    juce::Rectangle<int> character, generation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomCard)
};
} // namespace granular
