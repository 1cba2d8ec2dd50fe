/*
 * Builds the filter controls and places them in two stages, because the choice rows share a cell
 * size that is known only after other rows are laid out. layOut puts down title, power switch and
 * knobs and returns the area left for the rows; placeRows fills that area later. build must run
 * before placeRows, which uses the three rows without a null check. The knobs come from outside
 * and are only positioned here, so collapse leaves them alone.
 */
#include "editor/FilterCard.h"

#include "platform/FontShim.h"

#include <algorithm>
#include <cmath>

namespace granular
{
using namespace cardlayout;

FilterCard::FilterCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

FilterCard::~FilterCard() = default;

void FilterCard::build (Feeds feeds)
{
    typeRow = feeds.makeGrid ("filterType", { { "LP", "Low-pass" }, { "HP", "High-pass" }, { "BP", "Band-pass" } }, 3);
    modelRow = feeds.makeGrid (
        "filterModel",
        { { "SVF", "State-variable filter, 12 dB per octave: clean, with an exact resonance peak. Every "
                   "earlier patch uses it." },
          { "Ladder", "Moog-style transistor ladder: 12 or 24 dB per octave, resonance up to "
                      "self-oscillation, and Drive." } },
        2);
    slopeRow = feeds.makeGrid (
        "filterSlope", { { "12", "12 dB per octave (Ladder only)" }, { "24", "24 dB per octave (Ladder only)" } }, 1);
    for (auto* g : rows())
        addAndMakeVisible (*g);

    // The attachment is declared after the button in the class, so it is destroyed first and does
    // not outlive the button it refers to.
    enabledAttachment = feeds.attachButton ("filterEnabled", enabledButton);
    for (const char* flag : { "powerSwitch", "powerTile" })
        enabledButton.getProperties().set (flag, true);
    addAndMakeVisible (enabledButton);

    styleCardTitle (title, "FILTER");
    cardlayout::markCardTitle (title);
    addAndMakeVisible (title);
}

juce::Rectangle<int> FilterCard::layOut (juce::Rectangle<int> row, int top, const Metrics& m)
{
    // Each next() takes the following column, so the order of calls is the order on screen: two
    // columns for the title, five for the knobs, then up to two for the rows.
    ColumnCells cells (row);
    const int c = cells.c;
    const auto titleArea = cells.next().getUnion (cells.next());
    for (const auto& k : knobs)
        placeKnobWithLabel (cells.next(), { k });
    const auto rowArea = cells.row.removeFromLeft (std::min (2 * c, cells.row.getWidth())).reduced (6, 12);
    placeCardTitle (title, titleArea, top);
    enabledButton.setBounds (titleArea.getRight(), top + (m.L - m.R) / 2, 100, m.R);
    placePowerSwitch (title, titleArea.getX(), { &enabledButton });
    return rowArea;
}

// Type over model, the slope beside both, in the cell size the FX page's rows share.
void FilterCard::placeRows (juce::Rectangle<int> area, int Wstar, const Metrics& m)
{
    const int aw = area.getWidth(), ah = area.getHeight();
    // Half the area less the gap is the upper limit, so that two cells fit side by side.
    const float cw = std::min ({ (float) Wstar, m.Wc, (float) (aw - 2) * 0.5f });
    const int tw = roundEven (typeRow->widthForCellWidth (cw));
    // Two rows and a gap of 2 have to fit: an area 26 high allows cells of 12, if m.Hc permits.
    const int ch = juce::jlimit (1, 14, (int) std::floor (std::min (m.Hc, (float) (ah - 2) * 0.5f)));
    const int y = area.getY() + (ah - 2 * ch - 2) / 2;
    typeRow->setBounds (area.getX(), y, tw, ch);
    // Two model cells get the width of the whole type row: with tw at 92 each may be 45, plus the
    // gap of 2.
    modelRow->setMaxCellSize ((float) (tw - 2) * 0.5f, m.Hc);
    modelRow->setBounds (area.getX(), y + ch + 2, tw, ch);
    slopeRow->setBounds (area.getX() + 2 + tw, y, roundEven (slopeRow->widthForCellWidth (cw)), 2 * ch + 2);
}

void FilterCard::collapse()
{
    for (juce::Component* c : { (juce::Component*) &title, (juce::Component*) &enabledButton })
        c->setBounds ({});
    for (auto* g : rows())
        g->setBounds ({});
}

std::vector<ChoiceGrid*> FilterCard::rows()
{
    std::vector<ChoiceGrid*> g { typeRow.get(), modelRow.get(), slopeRow.get() };
    g.erase (std::remove (g.begin(), g.end(), nullptr), g.end());
    return g;
}

std::vector<std::pair<juce::String, std::vector<juce::Component*>>> FilterCard::ruleTargets()
{
    return { { "filterTypeSelector", { typeRow.get() } },
             { "filterModelSelector", { modelRow.get() } },
             { "filterSlopeSelector", { slopeRow.get() } } };
}
} // namespace granular
