#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"
#include "panels/ChordsPanel.h"
#include "panels/SequencePanel.h"

#include <functional>
#include <memory>

namespace granular
{
// The SEQUENCE page's GRID and CHORDS tabs as one component: it owns the step
// grid and the chords panel, shows the one of the chosen tab and sizes its
// knobs and cells with the window.
//
// Like RandomCard it spans the card content at its origin and takes no clicks
// of its own.
class SequenceCard : public cardlayout::SpanningCard
{
public:
    using ValueShown =
        std::function<void (const juce::String& id, const juce::String& label, const juce::String& text, bool held)>;

    // What the card needs of the window: how its panels are made and where a
    // gesture's value is shown while it lasts.
    struct Feeds
    {
        std::function<std::unique_ptr<SequencePanel>()> makeSequencePanel;
        std::function<std::unique_ptr<ChordsPanel>()> makeChordsPanel;
        ValueShown onValueShown;
        std::function<void (const juce::String& id)> onGestureEnd;
    };

    SequenceCard();
    ~SequenceCard() override;

    void build (Feeds feeds);

    // Lays out tab (0 grid, 1 chords) from the top of page, taking what it
    // uses, with extra height for the panel.
    void layOut (juce::Rectangle<int>& page, int extra, int tab, const cardlayout::Metrics& m);
    // Both panels out of sight while another page shows.
    void collapse();

    std::unique_ptr<SequencePanel> sequencePanel;
    std::unique_ptr<ChordsPanel> chordsPanel;

private:
    void fitPanelsTo (const cardlayout::Metrics& m);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequenceCard)
};
} // namespace granular
