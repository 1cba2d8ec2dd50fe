#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"
#include "lookandfeel/Decorations.h"
#include "panels/ChoiceGrid.h"
#include "panels/EnvelopeDisplay.h"

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace granular
{
// One of the MODULATION page's CLOUD ENV tabs as one component: it owns its
// title, power, loop and sync switches, envelope display, sync-note rows, the
// seven routing rows with their captions and its section frames, lays them
// out with the six knobs it is handed, and names what its rules dim. Both
// envelopes are made from it.
//
// Like RandomCard it spans the card content at its origin and takes no clicks
// of its own, so its children sit where the knobs' coordinates expect them.
class CloudEnvCard : public cardlayout::SpanningCard
{
public:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // What the card needs of the window: how a switch binds to its parameter,
    // how its rows and display are made, what a new source choice does, its
    // frames and its accent.
    struct Feeds
    {
        std::function<std::unique_ptr<ButtonAttachment> (const char* parameterId, juce::Button&)> attachButton;
        std::function<ChoiceGridPtr (const char* parameterId, int columns, std::vector<int> values,
                                     juce::StringArray texts)>
            makeChoiceRow;
        std::function<std::unique_ptr<EnvelopeDisplay>()> makeDisplay;
        std::function<void (int oldValue, int newValue)> onSourceChosen;
        std::function<std::unique_ptr<MorphPageDecor>()> makeDecor;
        juce::Colour accent;
    };

    CloudEnvCard();
    ~CloudEnvCard() override;

    // Makes the controls of envelope which (0 or 1), in the order they stack.
    void build (int which, Feeds feeds);

    // Attack, decay, sustain, release, curve and stagger.
    void setKnobs (std::array<cardlayout::KnobRef, 6> knobsInOrder) { knobs = knobsInOrder; }

    // Lays the tab out from the top of page (taking what it uses) with extra
    // height for the display.
    void layOut (juce::Rectangle<int>& page, int extra, const cardlayout::Metrics& m);
    // Everything of the tab out of sight while another tab or page shows.
    void collapse();

    // The controls the envelope's section dims together.
    std::vector<juce::Component*> sectionMembers();
    // The rule-driven controls: the rule's control ID and what it dims.
    std::vector<std::pair<juce::String, std::vector<juce::Component*>>> ruleTargets();

    juce::Label title, envelopeTitle, routingTitle, syncNoteCaption;
    juce::Label sourceCaption, triggerCaption, retriggerCaption, bandCaption, followCaption, follow2Caption,
        timeCaption;
    juce::ToggleButton enabledButton, loopButton { "Loop" }, syncButton { "Sync" };
    std::unique_ptr<ButtonAttachment> enabledAttachment, loopAttachment, syncAttachment;
    std::unique_ptr<EnvelopeDisplay> display;
    ChoiceGridPtr sourceRow, bandRow, followRow, follow2Row, triggerRow, retriggerRow, timeRow;
    std::array<ChoiceGridPtr, 3> syncDivisionRows;
    std::unique_ptr<MorphPageDecor> decor;

private:
    std::vector<juce::Component*> ownControls();
    void buildRows (Feeds& feeds);
    void buildTitles (int which);
    void layOutTitleRow (juce::Rectangle<int>& page, const cardlayout::Metrics& m);
    void layOutEnvelope (juce::Rectangle<int> envelope, const cardlayout::Metrics& m);
    void layOutRouting (juce::Rectangle<int> routing, const cardlayout::Metrics& m);
    // The routing rows in the order they sit, and their captions.
    std::array<ChoiceGrid*, 7> routeRows();
    std::array<juce::Label*, 7> routeCaptions();

    juce::String prefix;
    std::array<cardlayout::KnobRef, 6> knobs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CloudEnvCard)
};
} // namespace granular
