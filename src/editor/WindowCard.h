#pragma once

#include <JuceHeader.h>

#include "displays/WindowScope.h"
#include "editor/CardLayout.h"
#include "lookandfeel/Decorations.h"
#include "panels/ChoiceGrid.h"

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace granular
{
// The MODULATION page's WINDOW tab as one component: it owns its title, the
// "Freeze Rhythm" switch, the window scope, the shape, vary, ripple and
// rate-mode rows and the three section frames, lays them out with the knobs
// it is handed, and names what its rules dim.
//
// Like RandomCard it spans the card content at its origin and takes no clicks
// of its own, so its children sit where the knobs' coordinates expect them.
class WindowCard : public cardlayout::SpanningCard
{
public:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // What the card needs of the window: how the switch binds to its
    // parameter, how its rows and scope are made, its frames, and which rate
    // mode (0 free, 1 ratio, 2 synced) the knob cell shows.
    struct Feeds
    {
        std::function<std::unique_ptr<ButtonAttachment> (const char* parameterId, juce::Button&)> attachButton;
        std::function<ChoiceGridPtr (const char* parameterId, int columns, std::vector<int> values,
                                     juce::StringArray texts)>
            makeChoiceRow;
        std::function<std::unique_ptr<WindowScope>()> makeScope;
        std::function<std::unique_ptr<MorphPageDecor>()> makeDecor;
        std::function<int()> rateMode;
    };

    // The knobs it lays out, by the section they sit in.
    struct Knobs
    {
        cardlayout::KnobRef morph;
        std::array<cardlayout::KnobRef, 6> contour; // shape, warp, attack, rise, fall, vary
        cardlayout::KnobRef ripple;
        std::array<cardlayout::KnobRef, 3> rates; // free, ratio and synced: one shows at a time
        cardlayout::KnobRef ring, steps;
    };

    WindowCard();
    ~WindowCard() override;

    void build (Feeds feeds);
    void setKnobs (Knobs knobsBySection) { knobs = knobsBySection; }

    // Lays the tab out from the top of page (taking what it uses) with extra
    // height for the scope.
    void layOut (juce::Rectangle<int>& page, int extra, const cardlayout::Metrics& m);
    // Everything of the tab out of sight while another tab or page shows.
    void collapse();

    // The rule-driven controls: the rule's control ID and what it dims.
    std::vector<std::pair<juce::String, std::vector<juce::Component*>>> ruleTargets();

    juce::Label title, shapeTitle, contourTitle, textureTitle;
    juce::ToggleButton freezeStyleButton { "Freeze Rhythm" };
    std::unique_ptr<ButtonAttachment> freezeStyleAttachment;
    std::unique_ptr<WindowScope> scope;
    ChoiceGridPtr shapeRow, varyModeRow, rippleShapeRow, rateModeRow;
    std::unique_ptr<MorphPageDecor> decor;

private:
    std::vector<juce::Component*> ownControls();
    juce::Rectangle<int> layOutTitleRow (juce::Rectangle<int>& page, const cardlayout::Metrics& m);
    void layOutShape (juce::Rectangle<int> r, const cardlayout::Metrics& m);
    void layOutContour (juce::Rectangle<int> r, const cardlayout::Metrics& m);
    void layOutTexture (juce::Rectangle<int> r, const cardlayout::Metrics& m);

    std::function<int()> rateMode;
    Knobs knobs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowCard)
};
} // namespace granular
