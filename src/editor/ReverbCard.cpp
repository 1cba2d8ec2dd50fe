/*
 * Places the reverb's title, five knobs, type row and Hold cell, with the Hold button sized to
 * look like a sixth cell of the row. build() comes first, then setKnobs() and layOut(), and
 * placeChoiceRow() last, because it starts from the position layOut() gave the title. The row's
 * width can push the card's right edge outwards, and the new edge goes back to the caller.
 */
#include "editor/ReverbCard.h"

#include "platform/FontShim.h"

#include <algorithm>

namespace granular
{
using namespace cardlayout;

ReverbCard::ReverbCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

ReverbCard::~ReverbCard() = default;

void ReverbCard::build (Feeds feeds)
{
    typeRow = feeds.makeGrid ("reverbType",
                              { { "Plate", "Plate" },
                                { "Spring", "Vintage Spring" },
                                { "Room", "Room" },
                                { "Chamber", "Chamber" },
                                { "Hall", "Hall" } },
                              5);
    typeRow->setJoined();
    typeRow->setFitToTexts();
    addAndMakeVisible (*typeRow);

    holdAttachment = feeds.attachButton ("reverbHold", holdButton);
    holdButton.getProperties().set ("gridCell", true);
    addAndMakeVisible (holdButton);

    styleCardTitle (title, "REVERB");
    cardlayout::markCardTitle (title);
    addAndMakeVisible (title);
}

void ReverbCard::layOut (int top, juce::Rectangle<int> row, int left, int c)
{
    for (int i = 0; i < 5; ++i)
        placeKnobWithLabel ({ left + i * c, row.getY(), c, row.getHeight() }, { knobs[(size_t) i] });
    placeCardTitle (title, { left + 1, row.getY(), c, row.getHeight() }, top);
}

// The cells take the widest text's width when they all fit so, else each its
// own text's, the Hold cell a share of what is left.
int ReverbCard::placeChoiceRow (int top, juce::Rectangle<int> row, int right, int Wstar, int spare)
{
    auto& grid = *typeRow;
    int fl = right;
    const int titleEnd = title.getX() + 9 + ceilWidth (title);
    const int gy = top - 3;
    // Below the 14 px cap the row ends 2 px under the top of the knob row: with top = 100 and the
    // row at 106 it covers 97 to 108.
    const int gh = juce::jlimit (1, 14, row.getY() - top + 5);
    grid.setFixedTextCellWidth (0.0f);
    int avail = fl - titleEnd - 6;
    grid.setBounds (titleEnd, gy, std::max (1, avail), gh);
    const int n = grid.getNumItems();
    // Asks for just the width that six equal cells lack. With Wstar = 40, n = 5 and avail = 220,
    // need is 17: a spare of 20 gives 237, which fits the equal cells exactly, while a spare of 10
    // gives 230 and leads to the branch with cells of differing width.
    const int need = Wstar + (Wstar - 1) * n - avail + 2;
    fl += juce::jlimit (0, spare, need);
    avail = std::max (1, fl - titleEnd - 6);
    grid.setBounds (titleEnd, gy, avail, gh);
    float sum = -4.0f;
    for (int i = 0; i < n; ++i)
        sum += grid.textCellWidth (grid.getItemText (i));
    const float hw = grid.textCellWidth (holdButton.getButtonText());
    // The room beyond the texts is shared by six cells, five types and Hold. With avail = 230, sum
    // = 176 and hw = 35 the slack is 18, so Hold gets 38 and the grid 191, with 1 px between them.
    const float slack = std::max (0.0f, (float) avail - 1.0f - sum - hw);
    int holdWidth = 0, gridWidth = 0;
    if (Wstar + 2 + (Wstar - 1) * n > avail)
    {
        holdWidth = std::max (1, roundEven (hw + slack / 6.0f));
        // Clears the equal width, which would otherwise be left on the grid.
        grid.setFixedTextCellWidth (0.0f);
        gridWidth = std::max (1, avail - holdWidth - 1);
    }
    else
    {
        grid.setFixedTextCellWidth ((float) Wstar);
        gridWidth = (Wstar - 1) * n + 1;
        holdWidth = Wstar;
    }
    grid.setBounds (titleEnd, gy, gridWidth, gh);
    const auto cell0 = grid.cellBounds (0).toNearestInt();
    // The cell's bounds are relative to the grid, so gy is added to bring them into the card's
    // coordinates.
    holdButton.setBounds (grid.getRight() + 1, gy + cell0.getY(), holdWidth, cell0.getHeight());
    holdButton.getProperties().set ("gridCellFont", (double) grid.fontHeight());
    return fl;
}

void ReverbCard::collapse()
{
    for (juce::Component* c :
         { (juce::Component*) &title, (juce::Component*) typeRow.get(), (juce::Component*) &holdButton })
        if (c != nullptr)
            c->setBounds ({});
}

// Hold counts too, since it takes the same width as the type cells when they are equal.
float ReverbCard::widestCellText() const
{
    float w = typeRow->textCellWidth (holdButton.getButtonText());
    for (int i = 0; i < typeRow->getNumItems(); ++i)
        w = std::max (w, typeRow->textCellWidth (typeRow->getItemText (i)));
    return w;
}

std::vector<juce::Component*> ReverbCard::sectionMembers() { return { typeRow.get(), &holdButton }; }
} // namespace granular
