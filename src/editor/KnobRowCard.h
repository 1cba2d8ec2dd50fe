#pragma once

#include <JuceHeader.h>

#include "editor/CardLayout.h"

#include <vector>

namespace granular
{
// A card of the left column that is a title and one row of knobs (TIMBRE,
// PITCH) as one component: it owns its title and lays it out with the knobs
// it is handed, one a column after the title's.
//
// It spans the card content at its origin, so that its children sit on the
// same coordinates as the knobs the editor keeps in the card content (the
// controller link finds knobs there), and it takes no clicks of its own.
class KnobRowCard : public cardlayout::SpanningCard
{
public:
    explicit KnobRowCard (const juce::String& titleText);
    ~KnobRowCard() override;

    void build();

    void setKnobs (std::vector<cardlayout::KnobRef> knobsInOrder) { knobs = std::move (knobsInOrder); }

    // Lays the row out in columns of the given width, the card reaching up to top.
    void layOut (juce::Rectangle<int> row, int column, int top);

    juce::Label title;

private:
    juce::String titleText;
    std::vector<cardlayout::KnobRef> knobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobRowCard)
};
} // namespace granular
