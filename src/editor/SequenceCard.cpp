/*
 * Holds the step grid and the chords panel in the same place and shows one of them, depending on
 * the tab. build() creates both and must precede layOut(), which first fits the sizes inside both
 * panels and then gives the shown one its bounds. collapse() hides both, and the next layOut()
 * brings the chosen one back.
 */
#include "editor/SequenceCard.h"

#include <algorithm>

namespace granular
{
using namespace cardlayout;

SequenceCard::SequenceCard()
{
    // Clicks between its panels reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

SequenceCard::~SequenceCard() = default;

void SequenceCard::build (Feeds feeds)
{
    sequencePanel = feeds.makeSequencePanel();
    addAndMakeVisible (*sequencePanel);
    // The callbacks are copied here and moved into the chords panel below. Moving them here would
    // leave the second panel without them.
    sequencePanel->onValueShown = feeds.onValueShown;
    sequencePanel->onGestureEnd = feeds.onGestureEnd;
    chordsPanel = feeds.makeChordsPanel();
    addChildComponent (*chordsPanel);
    chordsPanel->onValueShown = std::move (feeds.onValueShown);
    chordsPanel->onGestureEnd = std::move (feeds.onGestureEnd);
}

// The lock area and chord knobs follow the knob size, the chord grid the cell size.
void SequenceCard::fitPanelsTo (const Metrics& m)
{
    // K = 60 gives 40; anything up to 36 gives 16 and anything from 68 gives 48.
    const int c = juce::jlimit (16, 48, std::min (48, m.K - 20));
    if (sequencePanel->lockAreaHeight != c)
    {
        sequencePanel->lockAreaHeight = c;
        // setBounds() calls resized() only when the size changes, so a new inner size needs this
        // explicit call. The comparisons spare the panels a fresh layout when nothing has changed.
        sequencePanel->resized();
        sequencePanel->repaint();
    }
    if (chordsPanel->knobSize != c)
    {
        chordsPanel->knobSize = c;
        chordsPanel->resized();
        chordsPanel->repaint();
    }
    if (chordsPanel->buttonWidth != 56)
    {
        chordsPanel->buttonWidth = 56;
        chordsPanel->resized();
    }
    const float cellW = std::max (8.0f, m.Wc), rowH = std::max (6.0f, m.Hc);
    if (chordsPanel->gridCellMaxWidth != cellW || chordsPanel->gridRowHeight != rowH)
    {
        chordsPanel->gridCellMaxWidth = cellW;
        chordsPanel->gridRowHeight = rowH;
        chordsPanel->resized();
    }
}

void SequenceCard::layOut (juce::Rectangle<int>& page, int E, int tab, const Metrics& m)
{
    // A negative E does not shrink the panel: -20 gives 148, 50 gives 198. The height is the same
    // for both tabs.
    const auto region = takeTop (page, std::max (148, E + 148));
    fitPanelsTo (m);
    juce::Component* shown = tab == 1 ? static_cast<juce::Component*> (chordsPanel.get())
                                      : static_cast<juce::Component*> (sequencePanel.get());
    juce::Component* hidden = tab == 1 ? static_cast<juce::Component*> (sequencePanel.get())
                                       : static_cast<juce::Component*> (chordsPanel.get());
    shown->setVisible (true);
    shown->setBounds (region.reduced (4, 0));
    hidden->setVisible (false);
    hidden->setBounds ({});
}

void SequenceCard::collapse()
{
    for (juce::Component* c :
         { static_cast<juce::Component*> (sequencePanel.get()), static_cast<juce::Component*> (chordsPanel.get()) })
        if (c != nullptr)
        {
            c->setVisible (false);
            c->setBounds ({});
        }
}
} // namespace granular
