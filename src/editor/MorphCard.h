#pragma once

#include <JuceHeader.h>

#include "displays/MorphPad.h"
#include "editor/CardLayout.h"
#include "lookandfeel/Decorations.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace granular
{
// The MODULATION page's MORPH tab as one component: it owns the SCENE MORPH
// title and power switch, the four "Store" buttons, the morph pad, the
// section labels and frames, and lays them out with the five knobs it is
// handed.
//
// Like RandomCard it spans the card content at its origin and takes no clicks
// of its own, so its children sit where the knobs' coordinates expect them.
class MorphCard : public cardlayout::SpanningCard
{
public:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // What the card needs of the window: how the switch binds to its
    // parameter, how the pad is made, what a "Store" button does, its frames.
    struct Feeds
    {
        std::function<std::unique_ptr<ButtonAttachment> (const char* parameterId, juce::Button&)> attachButton;
        std::function<std::unique_ptr<MorphPad>()> makePad;
        std::function<void (int slot)> onStoreScene;
        std::function<std::unique_ptr<MorphPageDecor>()> makeDecor;
    };

    // The knobs it lays out: morph X, morph Y and time; drift amount and rate.
    struct Knobs
    {
        std::array<cardlayout::KnobRef, 3> morph;
        std::array<cardlayout::KnobRef, 2> drift;
    };

    MorphCard();
    ~MorphCard() override;

    void build (Feeds feeds);
    void setKnobs (Knobs knobsBySection) { knobs = knobsBySection; }

    // Lays the tab out from the top of page (taking what it uses) with extra
    // height for the pad.
    void layOut (juce::Rectangle<int>& page, int extra, const cardlayout::Metrics& m);
    // Everything of the tab out of sight while another tab or page shows.
    void collapse();

    juce::Label title, scenesTitle, morphTitle, driftTitle;
    juce::ToggleButton enabledButton;
    std::unique_ptr<ButtonAttachment> enabledAttachment;
    std::array<juce::TextButton, 4> storeButtons;
    std::unique_ptr<MorphPad> pad;
    std::unique_ptr<MorphPageDecor> decor;

private:
    std::vector<juce::Component*> ownControls();
    juce::Rectangle<int> layOutTitleRow (juce::Rectangle<int>& page, const cardlayout::Metrics& m);
    void layOutColumn (juce::Rectangle<int> column, juce::Point<int> origin, const cardlayout::Metrics& m);
    void layOutPad (juce::Rectangle<int> padArea, juce::Point<int> origin);

    Knobs knobs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorphCard)
};
} // namespace granular
