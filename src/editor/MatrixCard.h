#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"
#include "panels/ModMatrixPanel.h"

#include <array>
#include <functional>
#include <memory>

namespace granular
{
// The MODULATION page's MATRIX 1 and MATRIX 2 tabs as one component: the
// routing matrix shows one page per tab (one panel, so its scopes and rows
// run once), and the second tab adds the FREEZE attack and decay knobs under
// it with their caption.
//
// Like RandomCard it spans the card content at its origin and takes no clicks
// of its own, so its children sit where the knobs' coordinates expect them.
class MatrixCard : public cardlayout::SpanningCard
{
public:
    // What the card needs of the window: how its matrix panel is made.
    struct Feeds
    {
        std::function<std::unique_ptr<ModMatrixPanel>()> makePanel;
    };

    MatrixCard();
    ~MatrixCard() override;

    void build (Feeds feeds);
    // The freeze envelope's attack and decay.
    void setKnobs (std::array<cardlayout::KnobRef, 2> freezeKnobs) { knobs = freezeKnobs; }

    // Lays out matrix page (0 or 1) from the top of page, taking what it
    // uses, with extra height for the matrix.
    void layOut (juce::Rectangle<int>& page, int extra, int matrixPage, const cardlayout::Metrics& m);
    // Everything of the tabs out of sight while another tab or page shows.
    void collapse();

    std::unique_ptr<ModMatrixPanel> panel;
    juce::Label freezeTitle;

private:
    std::array<cardlayout::KnobRef, 2> knobs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatrixCard)
};
} // namespace granular
