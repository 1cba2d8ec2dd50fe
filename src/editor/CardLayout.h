#pragma once

#include <JuceHeader.h>

#include "lookandfeel/TextMeasure.h"
#include "platform/FontShim.h"
#include "panels/ChoiceGrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The measures and small placing steps every card's layout shares, so that a
// card laid out by its own component lands on the same pixels as the page
// pass that used to place it.
namespace granular::cardlayout
{
// The fixed metrics of one card-layout pass, scaled with the window.
struct Metrics
{
    float s = 1.0f;
    int K = 78, L = 15, R = 19;
    float Wc = 39.0f, Hc = 26.0f;
    int U = 0, width = 0;
    int S (int n) const { return std::max (1, (int) ((float) n * s)); }
};

inline juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int h) { return r.removeFromTop (std::max (0, h)); }
inline int ceilWidth (const juce::Font& f, const juce::String& t) { return (int) std::ceil (measureTextWidth (f, t)); }
inline int ceilWidth (const juce::Label& l) { return ceilWidth (l.getFont(), l.getText()); }
inline int roundEven (double x) { return (int) std::nearbyint (x); }
inline int stackedHeight (int n, float Hc) { return roundEven (n * Hc + 2.0 * (n - 1)); }
inline int captionHeightOf (const juce::Label& l) { return (int) std::ceil (l.getFont().getHeight()) + 2; }

// A section's caption sits on its frame's top edge; returns where it went.
inline juce::Rectangle<int> placeSectionCaption (juce::Label& caption, juce::Rectangle<int> section, int hC)
{
    caption.setJustificationType (juce::Justification::centred);
    caption.setBorderSize ({ 0, 0, 0, 0 });
    caption.setBounds (section.getX() + 10, section.getY() - hC / 2, ceilWidth (caption) + 8, hC);
    return caption.getBounds();
}

// A row measured afresh: no fixed font, one row high, wide enough to fit any cell.
inline void prepareRow (ChoiceGrid* g, float Hc, int rows)
{
    if (g == nullptr)
        return;
    g->setFixedFontHeight (0.0f);
    g->setMaxCellSize (400.0f, Hc);
    g->setBounds (0, 0, 2000, stackedHeight (rows, Hc));
}

// The look every card title and caption shares (the editor's own and a card's).
inline void styleCardTitle (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setMinimumHorizontalScale (1.0f);
    label.setColour (juce::Label::textColourId, juce::Colour (0xFF24262C));
    label.setInterceptsMouseClicks (false, false);
}

// A card's own title or section heading: the face and the id the layout finds
// titles by.
inline void markCardTitle (juce::Label& label)
{
    label.setComponentID ("cardTitle");
    label.setFont (platform::makeFont (11.5f, juce::Font::bold, 0.08f));
}

// A card spans the card content at its origin, so that its children sit on
// the same coordinates as the knobs the editor keeps there (the controller
// link finds knobs in the card content).
//
// It owns the light block it stands on and the thin rule under it, placed by
// each layout pass. The card content draws the block (see CardContent); the
// rule is kept for its place only: nothing has ever drawn it.
class SpanningCard : public juce::Component
{
public:
    static constexpr juce::uint32 frameColour = 0xFFD4D4D4;

    void parentSizeChanged() override
    {
        if (auto* parent = getParentComponent())
            setBounds (parent->getLocalBounds());
    }
    void parentHierarchyChanged() override { parentSizeChanged(); }
    // Draws the block in the card's own coordinates.
    void paintFrame (juce::Graphics& g) const;

    // Every layout pass starts with no block and no rule.
    void clearFrame();
    // The block of a card reaching from top to bottom, a little beyond both.
    void placeFrame (int top, int bottom, int x, int width);
    // The rule between this card and the next: a gap of 3, the rule, a gap of 4.
    void placeRule (juce::Rectangle<int>& area, int a, int b);
    // The component that grows with the block when the block is stretched
    // (the card's title, so that a click anywhere on the card finds it).
    void setStretchedWithFrame (juce::Component* c) { stretchedWithFrame = c; }
    juce::Component* getStretchedWithFrame() const noexcept { return stretchedWithFrame; }
    void stretchFrameBy (int grow);
    juce::Rectangle<int> getFrame() const noexcept { return frame; }
    juce::Rectangle<int> getRule() const noexcept { return rule; }

private:
    void setFrame (juce::Rectangle<int>);

    juce::Rectangle<int> frame, rule;
    juce::Component* stretchedWithFrame = nullptr;
};

// The component that holds every card. It draws the cards' blocks under all
// of its children: the editor's knobs are its children too, many of them made
// before the cards, so a block drawn by its card would cover them, and the
// page and tab buttons overlap the page blocks' top edge.
class CardContent : public juce::Component
{
public:
    template<typename Cards>
    void setCards (const Cards& cards)
    {
        framed.assign (std::begin (cards), std::end (cards));
    }
    void paint (juce::Graphics& g) override;

private:
    std::vector<const SpanningCard*> framed;
};

inline void styleCaption (juce::Label& label, const juce::String& text, bool leftAligned)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (leftAligned ? juce::Justification::centredLeft : juce::Justification::centred);
    if (leftAligned)
        label.setBorderSize ({ 0, 0, 0, 0 });
    label.setFont (juce::Font (11.5f));
    label.setColour (juce::Label::textColourId, juce::Colour (0xFF24262C));
    label.setMinimumHorizontalScale (1.0f);
}

// A card's title in the top-left corner of its cell, reaching a little above it.
inline void placeCardTitle (juce::Label& label, juce::Rectangle<int> cell, int top)
{
    const juce::Justification j (juce::Justification::topLeft);
    if (label.getJustificationType() != j)
        label.setJustificationType (j);
    const juce::BorderSize<int> border (3, 3, 0, 0);
    if (label.getBorderSize() != border)
        label.setBorderSize (border);
    label.setBounds (cell.getX(), top - 6, cell.getWidth() + 8, 30);
}

// A knob and its caption above it, as the editor makes them.
struct KnobRef
{
    juce::Component* knob = nullptr;
    juce::Label* caption = nullptr;
};

// The knobs share the cell's width, each as large as fits under its caption.
inline void placeKnobWithLabel (juce::Rectangle<int> cell, const std::vector<KnobRef>& ks)
{
    const int n = (int) ks.size();
    if (n == 0)
        return;
    const int share = cell.getWidth() / n;
    const int lh = std::min (16, std::max (0, cell.getHeight() - 4));
    const int room = std::max (0, cell.getHeight() - 4) - lh;
    int x = cell.getX(), left = cell.getWidth();
    for (const auto& k : ks)
    {
        const int w = std::min (left, share);
        left -= w;
        const int side = std::max (1, std::min ({ 48, std::max (0, w - 4), room }));
        if (k.knob != nullptr)
        {
            k.knob->setBounds (x + 2 + std::max (0, w - 4) / 2 - side / 2,
                               cell.getY() + lh + 2 + std::min (2, std::max (0, room - side)), side, side);
            k.caption->setBounds (x - 1, k.knob->getY() - 14, w + 2, lh);
        }
        x += w;
    }
}
} // namespace granular::cardlayout

namespace granular::cardlayout
{
// A tab's title row: the title in its corner, its power switch just after the
// title's text; returns the row it took from the top of page.
inline juce::Rectangle<int> placeTitleAndPower (juce::Rectangle<int>& page, juce::Label& title, juce::Button& power,
                                                const Metrics& m)
{
    auto row = takeTop (page, m.L);
    const int tw = ceilWidth (title);
    placeCardTitle (title, { row.getX(), row.getY(), std::min (row.getWidth(), tw + 7), row.getHeight() }, row.getY());
    power.setBounds (row.getX() + tw + 11, row.getY() + (row.getHeight() - m.R) / 2, m.R, m.R);
    return row;
}

// The width a worded toggle needs for its text at the row height R.
inline int wordedToggleWidth (const juce::Button& b, int R)
{
    const auto f = platform::makeFont ((float) std::min (12, R - 2));
    return (int) std::ceil (measureTextWidth (f, b.getButtonText()) + 2.0f * std::max (9.0f, 0.46f * (float) R) + 6.0f)
           + 2;
}

// Cells of a knob row: eleven columns, taken from the left in turn.
struct ColumnCells
{
    explicit ColumnCells (juce::Rectangle<int> r)
        : row (r)
        , c (r.getWidth() / 11)
    {
    }
    juce::Rectangle<int> next() { return row.removeFromLeft (std::min (c, row.getWidth())); }
    juce::Rectangle<int> row;
    int c;
};

// A card's power switches sit square, just after its title's text, however
// wide the room they were first given.
inline void placePowerSwitch (juce::Label& title, int titleX, std::initializer_list<juce::Component*> switches)
{
    for (auto* c : switches)
        if (auto* b = dynamic_cast<juce::Button*> (c))
            if (b->getProperties().contains ("powerSwitch") && b->getButtonText().isEmpty()
                && ! b->getBounds().isEmpty())
                b->setBounds (b->getX(), b->getY(), b->getHeight(), b->getHeight());
    const int tw = ceilWidth (title);
    juce::Component* first = nullptr;
    for (auto* c : switches)
        if (! c->getBounds().isEmpty())
        {
            first = c;
            break;
        }
    if (first == nullptr)
        return;
    const int d = titleX + tw + 11 - first->getX();
    if (d < 0)
        for (auto* c : switches)
            if (! c->getBounds().isEmpty())
                c->setTopLeftPosition (c->getX() + d, c->getY());
}
} // namespace granular::cardlayout
