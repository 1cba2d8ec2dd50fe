/*
 * Places the delay's title, knobs and choice cells in the band the editor measures out, and lists
 * the controls that its section and rules act on. build and setKnobs supply what layOut places, so
 * both come before it. layOut sets the title first, because the choice cells start after its text,
 * and it reads the bounds of the reverb and body rows, so those must already be laid out.
 * widestCellText feeds the shared cell width that returns to layOut as widestCell. The heads
 * display may be null, so its users check for that.
 */
#include "editor/DelayCard.h"

#include "platform/FontShim.h"

#include <algorithm>

namespace granular
{
using namespace cardlayout;

DelayCard::DelayCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

// Members are destroyed in reverse order of declaration, so the attachments go before the buttons
// they are bound to.
DelayCard::~DelayCard() = default;

void DelayCard::build (Feeds feeds)
{
    echoHeadChoices = std::move (feeds.echoHeadChoices);
    // Entry i here pairs with entry i of buttons, so both lists must keep the same order;
    // reordering one alone would tie a switch to another switch's parameter.
    const std::pair<std::unique_ptr<ButtonAttachment>*, const char*> bindings[] = {
        { &vintageAttachment, "delayVintage" },
        { &syncAttachment, "delaySync" },
        { &holdAttachment, "delayHold" },
        { &tapsAttachment, "delayTaps" },
    };
    juce::Button* buttons[] = { &vintageButton, &syncButton, &holdButton, &tapsButton };
    for (size_t i = 0; i < 4; ++i)
        *bindings[i].first = feeds.attachButton (bindings[i].second, *buttons[i]);
    for (auto* b : { &syncButton, &vintageButton, &tapsButton, &holdButton })
    {
        b->getProperties().set ("gridCell", true);
        addAndMakeVisible (*b);
    }
    echoHeadsDisplay = feeds.makeSteppedDisplay ("delayEchoHeads");
    if (echoHeadsDisplay != nullptr)
    {
        echoHeadsDisplay->getProperties().set ("gridCell", true);
        addAndMakeVisible (*echoHeadsDisplay);
    }
    styleCardTitle (title, "DELAY");
    cardlayout::markCardTitle (title);
    addAndMakeVisible (title);
}

void DelayCard::setKnobs (std::vector<std::vector<KnobRef>> upperCells, std::vector<std::vector<KnobRef>> lowerCells)
{
    upperKnobs = std::move (upperCells);
    lowerKnobs = std::move (lowerCells);
}

void DelayCard::layOut (const Rows& rows, int widestCell, const Neighbours& near)
{
    const int c = rows.column;
    // Both rows give up their first column, the upper one to the title, so the lower knobs stand
    // directly under the upper ones.
    auto knobRow = [c] (juce::Rectangle<int> r, const std::vector<std::vector<KnobRef>>& cells)
    {
        auto col = [&r, c] { return r.removeFromLeft (std::min (c, r.getWidth())); };
        const auto titleCell = col();
        for (const auto& ks : cells)
        {
            const auto cell = col();
            for (const auto& k : ks)
                placeKnobWithLabel (cell, { k });
        }
        return titleCell;
    };
    const auto titleCell = knobRow (rows.upper, upperKnobs);
    knobRow (rows.lower, lowerKnobs);
    placeCardTitle (title, titleCell, rows.top);
    placeChoiceCells (rows, widestCell, near);
}

// Sync, Tape, Taps, heads and Hold after the title, in the reverb row's cell
// size and on its line when it shows; squeezed to their texts when the room
// is short.
void DelayCard::placeChoiceCells (const Rows& rows, int Wstar, const Neighbours& near)
{
    const auto& measure = near.reverbRow;
    const int top = rows.top;
    int x = std::max (title.getX() + 9 + ceilWidth (title), near.bodyRow.getX());
    const int limit = rows.chorusX - 6;
    const int avail = std::max (1, limit - x);
    int y = top - 3, h = juce::jlimit (1, 14, rows.upper.getY() - top + 5);
    if (! near.reverbHold.getBounds().isEmpty())
    {
        // Keeps the offset the reverb Hold cell has from its own row: a Hold one pixel below that
        // row's top gives y = top - 2.
        y = near.reverbHold.getY() + (top - 3 - measure.getY());
        h = near.reverbHold.getHeight();
    }
    float w3 = 0.0f;
    for (auto& t : echoHeadChoices)
        w3 = std::max (w3, measure.textCellWidth (t));
    if (w3 > 0.0f)
        w3 += 11.0f;
    const float widths[] = { measure.textCellWidth ("Sync"), measure.textCellWidth ("Tape"),
                             measure.textCellWidth ("Taps"), w3, measure.textCellWidth ("Hold") };
    // Five cells of width w span 5w - 2, because of the steps at the end of the loop; hence the 2
    // here and in the test below. With avail 150 and text widths 20, 20, 20, 32 and 20, the slack
    // is 152 - 112 = 40, so the first four become 28, 28, 28 and 40, and Hold takes the remaining
    // 28.
    const float slack =
        std::max (0.0f, (float) avail + 2.0f - (widths[0] + widths[1] + widths[2] + widths[3] + widths[4]));
    juce::Component* items[] = { &syncButton, &vintageButton, &tapsButton, echoHeadsDisplay.get(), &holdButton };
    const int joins[] = { 1, 2, 2, 3, 0 };
    for (int i = 0; i < 5; ++i)
    {
        int w = Wstar;
        if (avail < 5 * Wstar - 2)
            w = i < 4 ? std::max (1, roundEven (widths[i] + 0.2f * slack)) : std::max (1, limit - x);
        if (items[i] != nullptr)
        {
            items[i]->setBounds (x, y, w, h);
            items[i]->getProperties().set ("gridCellFont", (double) measure.fontHeight());
            items[i]->getProperties().set ("gridJoin", joins[i]);
        }
        // The first four cells overlap by one pixel and Hold stands one pixel clear. A null
        // display still uses up its slot.
        x += i < 3 ? w - 1 : w + 1;
    }
}

void DelayCard::collapse()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &title, echoHeadsDisplay.get(), &vintageButton,
                                                                        &syncButton, &holdButton, &tapsButton })
        if (c != nullptr)
            c->setBounds ({});
}

// The 11 added to the head texts must match the one in placeChoiceCells, or the shared width would
// not cover the heads cell.
float DelayCard::widestCellText (const ChoiceGrid& measure) const
{
    float w = 0.0f;
    for (auto* b : { &syncButton, &vintageButton, &tapsButton, &holdButton })
        w = std::max (w, measure.textCellWidth (b->getButtonText()));
    if (echoHeadsDisplay != nullptr)
        for (auto& t : echoHeadsDisplay->getItemNames())
            w = std::max (w, measure.textCellWidth (t) + 11.0f);
    return w;
}

// The pointers stay owned by the card; a missing heads display is dropped from the list.
std::vector<juce::Component*> DelayCard::sectionMembers()
{
    std::vector<juce::Component*> g { echoHeadsDisplay.get(), &syncButton, &vintageButton, &tapsButton, &holdButton };
    g.erase (std::remove (g.begin(), g.end(), nullptr), g.end());
    return g;
}

std::vector<std::pair<juce::String, std::vector<juce::Component*>>> DelayCard::ruleTargets()
{
    std::vector<std::pair<juce::String, std::vector<juce::Component*>>> t { { "delaySyncButton", { &syncButton } } };
    if (echoHeadsDisplay != nullptr)
        t.push_back ({ "delayEchoHeadsDisplay", { echoHeadsDisplay.get() } });
    return t;
}
} // namespace granular
