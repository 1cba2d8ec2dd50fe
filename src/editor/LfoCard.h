#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"
#include "lookandfeel/Decorations.h"
#include "panels/ChoiceGrid.h"
#include "panels/LfoScope.h"

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace granular
{
// One of the MODULATION page's LFO tabs as one component: it owns its title,
// power and sync switches, rate readout, scope, shape selector, sync-note,
// trigger and every rows and section frames, lays them out with the seven
// knobs it is handed, and names what its rules dim. Both LFOs are made from it.
//
// Like RandomCard it spans the card content at its origin and takes no clicks
// of its own, so its children sit where the knobs' coordinates expect them.
class LfoCard : public cardlayout::SpanningCard
{
public:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // What the card needs of the window: how a switch binds to its parameter,
    // how its rows, selectors and scope are made, its frames and its accent.
    struct Feeds
    {
        std::function<std::unique_ptr<ButtonAttachment> (const char* parameterId, juce::Button&)> attachButton;
        std::function<ChoiceGridPtr (const char* parameterId, int columns, std::vector<int> values,
                                     juce::StringArray texts)>
            makeChoiceRow;
        std::function<ChoiceGridPtr (const char* parameterId, std::vector<ChoiceGrid::Item> items, int columns)>
            makeSelector;
        std::function<std::unique_ptr<WaveformSelector> (const char* parameterId)> makeShapeSelector;
        std::function<std::unique_ptr<LfoScope>()> makeScope;
        std::function<std::unique_ptr<MorphPageDecor>()> makeDecor;
        juce::Colour accent;
    };

    LfoCard();
    ~LfoCard() override;

    // Makes the controls of LFO which (0 or 1), in the order they stack.
    void build (int which, Feeds feeds);

    // Rate, start phase, smooth, steps, stereo phase, tilt and stagger.
    void setKnobs (std::array<cardlayout::KnobRef, 7> knobsInOrder) { knobs = knobsInOrder; }

    // Lays the tab out from the top of page (taking what it uses) with extra
    // height for the scope.
    void layoutLfoTab (juce::Rectangle<int>& page, int extra, const cardlayout::Metrics& m);
    // Everything of the tab out of sight while another tab or page shows.
    void collapse (const cardlayout::Metrics& m);

    // The controls the LFO's section dims together.
    std::vector<juce::Component*> sectionMembers();
    // The rule-driven controls: the rule's control ID and what it dims.
    std::vector<std::pair<juce::String, std::vector<juce::Component*>>> ruleTargets();

    juce::Label title, shapeTitle, rateReadout, syncNoteCaption, triggerCaption, everyCaption;
    juce::Label timingTitle, shapingTitle, triggerTitle;
    juce::ToggleButton enabledButton, syncButton { "Sync" };
    std::unique_ptr<ButtonAttachment> enabledAttachment, syncAttachment;
    std::unique_ptr<LfoScope> scope;
    std::unique_ptr<WaveformSelector> shapeSelector;
    ChoiceGridPtr modeSelector, sourceRow, everyRow;
    std::array<ChoiceGridPtr, 3> syncDivisionRows;
    std::unique_ptr<MorphPageDecor> decor;

private:
    std::vector<juce::Component*> ownControls();
    void buildTitles (int which);
    void layOutTitleRow (juce::Rectangle<int>& page, const cardlayout::Metrics& m);
    int layOutTimingRows (juce::Rectangle<int> scopeArea, const cardlayout::Metrics& m);
    void layOutTiming (juce::Rectangle<int> timing, int knobWidth, int rowsWidth, const cardlayout::Metrics& m);
    void layOutTrigger (juce::Rectangle<int> row, const cardlayout::Metrics& m);

    juce::String prefix;
    std::array<cardlayout::KnobRef, 7> knobs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoCard)
};
} // namespace granular
