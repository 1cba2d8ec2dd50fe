/*
 * Shows the current choice of one parameter as text beside two arrows, steps it by arrow click or
 * mouse wheel, and can offer a popup list to pick from. Parameter changes arrive through the
 * attachment, are limited to the item range and stored as shownIndex, which painting and stepping
 * read. User edits leave through writeChoice, which hands them to onSelect or else to the
 * attachment. The popup is owned here but sits as a modal child of the editor, so closeListPopup
 * has to run whenever this component moves, resizes, hides or dies. Painting and hit testing share
 * arrowBounds, so a change there moves both.
 */
#include "panels/SteppedDisplay.h"

#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"
#include "platform/FontShim.h"

#include <cmath>

namespace granular
{
namespace
{
const juce::Colour themeAccent { 0xFFFF9A3C };
const juce::Colour surface { 0xFFDCDEE4 };
const juce::Colour outline { 0xFF97999F };
const juce::Colour textColour { 0xFF24262C };
const juce::Colour popupBackground { 0xFFE8E5E0 };
const juce::Colour idleArrow { 0xFF6E7076 };

const juce::Identifier gridCellId { "gridCell" };
const juce::Identifier gridJoinId { "gridJoin" };
const juce::Identifier gridCellFontId { "gridCellFont" };

// Scales the colour channels, cuts off the fraction and keeps alpha: 0xFF9A3C at 0.7407407 gives
// 188, 114, 44. The factor has to stay within 0 to 1, as a product above 255 would wrap in the
// 8-bit cast.
juce::Colour scaledRgb (juce::Colour c, float f)
{
    auto part = [f] (juce::uint8 v) { return (juce::uint8) (int) ((float) v * f); };
    return juce::Colour (part (c.getRed()), part (c.getGreen()), part (c.getBlue()), c.getAlpha());
}

juce::Path triangle (float x1, float y1, float x2, float y2, float x3, float y3)
{
    juce::Path p;
    p.addTriangle (x1, y1, x2, y2, x3, y3);
    return p;
}
} // namespace

SteppedDisplay::SteppedDisplay (juce::RangedAudioParameter& p, bool shouldFill)
    : parameter (p)
    , filled (shouldFill)
{
    // Names come from choice parameters; for another parameter type the list stays as it was.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
        itemNames = choice->choices;
    attachment = std::make_unique<juce::ParameterAttachment> (
        parameter, [this] (float v) { onParameterValue (v); }, nullptr);
    // Runs onParameterValue with the current value. The names have to be filled before this,
    // because the index is limited to the number of items.
    attachment->sendInitialUpdate();
}

SteppedDisplay::~SteppedDisplay()
{
    // The popup holds a reference to this object, so it goes first; then the attachment, so that
    // no parameter change calls back into a half-destroyed component.
    closeListPopup();
    attachment.reset();
}

juce::Colour SteppedDisplay::toned (juce::Colour c) const { return dim::toneColour (dim::findTone (this), c); }

// Takes the parameter's own unnormalised value. With 5 items a value of 7 shows item 4; with no
// items the index rests at 0.
void SteppedDisplay::onParameterValue (float value)
{
    shownIndex = juce::jlimit (0, juce::jmax (getNumItems() - 1, 0), panel::roundHalfAway (value));
    repaint();
}

// Renames items without changing their count. A list of another length is dropped, since
// shownIndex and selectableItems hold positions in it.
void SteppedDisplay::setItemNames (const juce::StringArray& names)
{
    if (names.size() == getNumItems())
        itemNames = names;
    repaint();
}

// Sets which items stepping visits, and in what order. It is all or nothing: with 4 items {2, 0}
// is taken, while {1, 1}, {4} or an empty list leaves the earlier selection in place.
void SteppedDisplay::setSelectableItems (const std::vector<int>& items)
{
    const int n = getNumItems();
    if (items.empty() || (int) items.size() > n)
        return;
    std::vector<bool> seen ((size_t) n, false);
    for (const int i : items)
    {
        if (i < 0 || i >= n || seen[(size_t) i])
            return;
        seen[(size_t) i] = true;
    }
    selectableItems = items;
}

// Turns on the popup for clicks on the text, even when the groups are empty; openListPopup then
// builds one group itself. Indices are not checked here but skipped when the list is built.
void SteppedDisplay::setListGroups (const std::vector<std::vector<int>>& groups)
{
    listGroups = groups;
    hasListGroups = true;
}

void SteppedDisplay::setAccentColour (juce::Colour colour)
{
    if (colour != accentColour)
    {
        accentColour = colour;
        repaint();
    }
}

void SteppedDisplay::setFlat (bool shouldBeFlat)
{
    if (shouldBeFlat != flat)
    {
        flat = shouldBeFlat;
        repaint();
    }
}

// Changes what is shown without writing the parameter or calling onSelect.
void SteppedDisplay::setDisplayedIndex (int index)
{
    const int i = juce::jlimit (0, juce::jmax (getNumItems() - 1, 0), index);
    if (i != shownIndex)
    {
        shownIndex = i;
        repaint();
    }
}

// With selectableOnly set but no selection made, all names are measured.
float SteppedDisplay::widestName (const juce::Font& font, bool selectableOnly) const
{
    float w = 0.0f;
    if (selectableOnly && ! selectableItems.empty())
    {
        for (const int i : selectableItems)
            w = juce::jmax (w, measureTextWidth (font, itemNames[i]));
        return w;
    }
    for (const auto& name : itemNames)
        w = juce::jmax (w, measureTextWidth (font, name));
    return w;
}

int SteppedDisplay::preferredWidth (float fontHeight) const
{
    auto font = platform::makeFont (fontHeight, juce::Font::bold);
    font.setHorizontalScale (0.86f);
    // The 28 covers the 6 pixel gap and 16 pixel arrows of arrowBounds plus 6 spare: a widest name
    // of 50 gives 78.
    return (int) std::ceil (widestName (font, true) + 28.0f);
}

// The size follows the height without a jump: 8 up to a height of 12, 10 at 14, and 11 from 15 on.
juce::Font SteppedDisplay::valueFont() const
{
    const int h = getHeight();
    auto font = platform::makeFont (h >= 12 ? juce::jmin ((float) h - 4.0f, 11.0f) : 8.0f, juce::Font::bold);
    font.setHorizontalScale (0.86f);
    return font;
}

juce::Rectangle<float> SteppedDisplay::arrowBounds() const
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    if (getProperties().contains (gridCellId))
        return { w - 11.0f, 0.0f, 11.0f, h };
    // Centres name, gap and arrows as one block. Width 100 and widest name 40 put the text at 19
    // and the arrows at 65 to 81. Measuring the widest name rather than the current one keeps the
    // arrows still as the value changes.
    const float e = widestName (valueFont(), false);
    return { (w - e - 22.0f) / 2.0f + e + 6.0f, 0.0f, 16.0f, h };
}

// Does not touch shownIndex: the display follows when the parameter reports back or
// setDisplayedIndex is called. With onSelect set, the parameter is not written here.
void SteppedDisplay::writeChoice (int index)
{
    if (onSelect)
        onSelect (index);
    else
        attachment->setValueAsCompleteGesture ((float) index);
}

void SteppedDisplay::selectItem (int index)
{
    const int old = shownIndex;
    // The list closes even if the index is then refused or is already shown.
    closeListPopup();
    if (index < 0 || index >= getNumItems() || index == old)
        return;
    writeChoice (index);
}

void SteppedDisplay::stepBy (int delta)
{
    const int n = getNumItems();
    if (n == 0)
        return;
    int next;
    if (! selectableItems.empty())
    {
        const int m = (int) selectableItems.size();
        const auto found = std::find (selectableItems.begin(), selectableItems.end(), shownIndex);
        // The parameter can hold an item outside the selection; a step in either direction then
        // lands on the first selectable one.
        if (found == selectableItems.end())
            next = selectableItems.front();
        else
        {
            const int p = (int) (found - selectableItems.begin());
            // Adding m before the last modulo keeps the result positive: with m = 3 and p = 0, a
            // delta of -1 or -4 gives 2.
            next = selectableItems[(size_t) ((p + delta % m + m) % m)];
        }
    }
    else
    {
        next = (shownIndex + delta % n + n) % n;
    }
    writeChoice (next);
}

void SteppedDisplay::closeListPopup()
{
    popupOpenedByPress = false;
    if (listPopup != nullptr)
    {
        // Modal state and parent are left before the object is destroyed; the parent holds just a
        // plain pointer to it.
        listPopup->exitModalState (0);
        if (auto* parent = listPopup->getParentComponent())
            parent->removeChildComponent (listPopup.get());
        listPopup.reset();
    }
}

void SteppedDisplay::openListPopup()
{
    const int n = getNumItems();
    std::vector<std::vector<int>> groups = listGroups;
    // Without groups the list offers the selectable items in their stepping order, or else all
    // items.
    if (groups.empty())
    {
        std::vector<int> all;
        if (! selectableItems.empty())
            all = selectableItems;
        else
            for (int i = 0; i < n; ++i)
                all.push_back (i);
        groups.push_back (std::move (all));
    }

    auto popup = std::make_unique<ListPopup> (*this);
    popup->font = valueFont();
    const int r = juce::roundToInt (1.8f * popup->font.getHeight());
    const int W = (int) std::ceil (widestName (popup->font, false));
    // Two pixels wider than this component, to stand out by one on each side, or wider still if
    // the longest name needs it.
    const int C = juce::jmax (getWidth() + 2, W + 14);
    // Starts at 1 to leave room for the border. Groups of 3 and 2 rows at 20 pixels end at 1 + 60
    // + 7 + 40 = 108, and the popup is 109 high.
    int y = 1;
    for (size_t g = 0; g < groups.size(); ++g)
    {
        if (g > 0)
        {
            popup->cells.push_back ({ -1, true, { 0, y, C, 7 } });
            y += 7;
        }
        for (const int index : groups[g])
        {
            if (index < 0 || index >= n)
                continue;
            popup->cells.push_back ({ index, false, { 1, y, C - 2, r } });
            y += r;
        }
    }

    // As a child of the editor the list can reach beyond this component's bounds, which would clip
    // a child of its own.
    juce::Component* host = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (host == nullptr)
        host = getTopLevelComponent();
    auto area = host->getLocalArea (this, juce::Rectangle<int> (-1, getHeight(), C, y + 1));
    // Shifts a list that would pass the right edge to the left, but not beyond 0.
    if (area.getRight() > host->getWidth())
        area.setX (juce::jmax (0, host->getWidth() - C));

    popup->setBounds (area);
    popup->setVisible (true);
    host->addAndMakeVisible (popup.get(), -1);
    popup->toFront (true);
    listPopup = std::move (popup);
    // The last argument keeps JUCE from deleting the popup on dismissal, since listPopup owns it.
    // It is stored first because inputAttemptWhenModal compares it with getListPopup.
    listPopup->enterModalState (true, nullptr, false);
    popupOpenedAt = juce::Time::getMillisecondCounter();
}

void SteppedDisplay::mouseMove (const juce::MouseEvent& e)
{
    // 0 is no arrow, 1 the upper, 2 the lower. The test matches mouseDown, so the lit arrow is the
    // one a click would use.
    int hover = 0;
    if (e.position.x >= arrowBounds().getX())
        hover = e.y < getHeight() / 2 ? 1 : 2;
    if (hover != arrowHover)
    {
        arrowHover = hover;
        repaint();
    }
}

void SteppedDisplay::mouseExit (const juce::MouseEvent&)
{
    if (arrowHover != 0)
    {
        arrowHover = 0;
        repaint();
    }
}

void SteppedDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (e.position.x >= arrowBounds().getX())
    {
        closeListPopup();
        stepBy (e.y < getHeight() / 2 ? -1 : 1);
        return;
    }
    if (! hasListGroups)
        return;
    if (listPopup != nullptr)
    {
        // A press here while the list is open first makes the popup leave its modal state, in
        // inputAttemptWhenModal, and then arrives here. From 400 ms after opening it closes the
        // list; sooner, as with a double click, the list stays and becomes modal again.
        if (juce::Time::getMillisecondCounter() - popupOpenedAt >= 400)
        {
            closeListPopup();
        }
        else
        {
            listPopup->setVisible (true);
            if (juce::Component::getCurrentlyModalComponent() != listPopup.get())
                listPopup->enterModalState (true, nullptr, false);
        }
        return;
    }
    closeListPopup();
    if (getNumItems() > 0)
        openListPopup();
    // Lets this same press go on as a drag into the list and pick on release.
    popupOpenedByPress = listPopup != nullptr;
}

void SteppedDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (listPopup == nullptr || ! popupOpenedByPress)
        return;
    // JUCE reports a drag to the component that was pressed, not the one under the pointer, so the
    // position is converted to the popup's space.
    const auto p = listPopup->getLocalPoint (this, e.getPosition());
    listPopup->setHoverItem (listPopup->itemAt (p));
}

void SteppedDisplay::mouseUp (const juce::MouseEvent& e)
{
    if (listPopup == nullptr || ! popupOpenedByPress)
        return;
    popupOpenedByPress = false;
    // A plain click leaves the list open for a second click; a drag picks the item it ends on, if
    // there is one.
    if (e.mouseWasDraggedSinceMouseDown())
    {
        const int item = listPopup->itemAt (listPopup->getLocalPoint (this, e.getPosition()));
        if (item >= 0)
            selectItem (item);
    }
}

void SteppedDisplay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // One step per wheel event, whatever its size; upwards goes to the previous item.
    if (wheel.deltaY > 0.0f)
        stepBy (-1);
    else if (wheel.deltaY < 0.0f)
        stepBy (1);
}

// The popup's place is worked out once, on opening, so a change of bounds would leave it detached.
void SteppedDisplay::resized() { closeListPopup(); }
void SteppedDisplay::moved() { closeListPopup(); }

// The popup is a child of the editor, so hiding this component would not hide it.
void SteppedDisplay::visibilityChanged()
{
    if (! isVisible())
        closeListPopup();
}

void SteppedDisplay::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const auto arrows = arrowBounds();
    const auto name = itemNames[shownIndex];

    if (getProperties().contains (gridCellId))
    {
        const float w1 = juce::jmax (w - 1.0f, 0.0f), h1 = juce::jmax (h - 1.0f, 0.0f);
        const float k = juce::jmin (0.3f * h1, 2.0f);
        const int join = getProperties().contains (gridJoinId) ? (int) getProperties()[gridJoinId] : 0;
        // A join of 0 or less sets both flags, 1 the left, 3 the right, and 2 neither, for a cell
        // between two neighbours.
        const bool left = join <= 0 || join == 1;
        const bool right = join <= 0 || join == 3;
        const auto shape = panel::roundedCells ({ 0.5f, 0.5f, w1, h1 }, k, left, right, left, right);
        g.setColour (toned (panel::dividedRgb (surface, arrowHover != 0 ? 1.1f : 1.02f)));
        g.fillPath (shape);
        g.setColour (toned (outline));
        g.strokePath (shape, juce::PathStrokeType (1.0f));

        float fh = h >= 8.5f ? juce::jmin (h - 2.0f, 12.0f) : 6.5f;
        if (getProperties().contains (gridCellFontId))
            fh = juce::jlimit (6.5f, 12.0f, (float) (double) getProperties()[gridCellFontId]);
        g.setFont (platform::makeFont (fh));
        g.setColour (toned (juce::Colour (0xCC24262C)));
        g.drawText (
            name,
            juce::Rectangle<int> (2, 0, juce::jmax (juce::roundToInt (arrows.getX()) - 4, 0), juce::roundToInt (h)),
            juce::Justification::centred, true);

        const float cx = arrows.getCentreX() - 1.0f, cy = arrows.getCentreY();
        // Half width, half height and centre offset of the arrows, shrinking with low cells. At
        // height 20 they reach their caps of 3, 2.2 and 2.8, so the upper tip lies 5 above the
        // centre.
        const float a = juce::jmin (0.2f * h, 3.0f), b = juce::jmin (0.15f * h, 2.2f), o = juce::jmin (0.19f * h, 2.8f);
        const juce::Colour idle (0x8C24262C);
        g.setColour (toned (arrowHover == 1 ? accentColour : idle));
        g.fillPath (triangle (cx, cy - o - b, cx - a, cy - o + b, cx + a, cy - o + b));
        g.setColour (toned (arrowHover == 2 ? accentColour : idle));
        g.fillPath (triangle (cx, cy + o + b, cx - a, cy + o - b, cx + a, cy + o - b));
        return;
    }

    const auto box = flat ? juce::Rectangle<float> (0.0f, 0.0f, w, h)
                          : juce::Rectangle<float> (0.0f, 1.5f, w, juce::jmax (h - 3.0f, 0.0f));
    if (filled)
    {
        g.setColour (toned (accentColour.withAlpha ((juce::uint8) 64)));
        if (flat)
            g.fillRect (box);
        else
            g.fillRoundedRectangle (box, 2.0f);
    }
    else if (! flat)
    {
        g.setColour (toned (outline));
        g.drawRoundedRectangle (0.5f, 2.0f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f), 2.0f, 1.0f);
    }

    const auto font = valueFont();
    // Has to be the same font and width that arrowBounds uses, or the text would no longer end 6
    // pixels before the arrows.
    const float e = widestName (font, false);
    g.setFont (font);
    g.setColour (toned (textColour));
    g.drawText (name, juce::Rectangle<float> (arrows.getX() - 6.0f - e, 0.0f, e, h), juce::Justification::centred,
                false);

    const float cx = arrows.getCentreX(), cy = arrows.getCentreY();
    const auto idle = filled ? scaledRgb (accentColour, 0.7407407f) : idleArrow;
    g.setColour (toned (arrowHover == 1 ? accentColour : idle));
    g.fillPath (triangle (cx, cy - 6.2f, cx - 3.6f, cy - 0.6f, cx + 3.6f, cy - 0.6f));
    g.setColour (toned (arrowHover == 2 ? accentColour : idle));
    g.fillPath (triangle (cx, cy + 6.2f, cx - 3.6f, cy + 0.6f, cx + 3.6f, cy + 0.6f));
}

//==============================================================================
SteppedDisplay::ListPopup::ListPopup (SteppedDisplay& o)
    : owner (o)
{
    setWantsKeyboardFocus (true);
}

// Gives -1 for separators, the border and points outside, which callers take as no item.
int SteppedDisplay::ListPopup::itemAt (juce::Point<int> p) const
{
    for (const auto& cell : cells)
        if (! cell.isSeparator && cell.bounds.contains (p))
            return cell.item;
    return -1;
}

void SteppedDisplay::ListPopup::setHoverItem (int item)
{
    if (item != hoverItem)
    {
        hoverItem = item;
        repaint();
    }
}

void SteppedDisplay::ListPopup::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    auto toned = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    g.fillAll (toned (popupBackground));
    g.setFont (font);
    for (const auto& cell : cells)
    {
        const auto& b = cell.bounds;
        if (cell.isSeparator)
        {
            g.setColour (toned (outline));
            g.fillRect (1, b.getY() + b.getHeight() / 2, getWidth() - 2, 1);
            continue;
        }
        // The shown item keeps its accent even under the pointer.
        if (cell.item == owner.getShownIndex())
        {
            g.setColour (toned (themeAccent.withAlpha ((juce::uint8) 64)));
            g.fillRect (b);
        }
        else if (cell.item == hoverItem)
        {
            g.setColour (toned (outline.withAlpha ((juce::uint8) 46)));
            g.fillRect (b);
        }
        g.setColour (toned (textColour));
        g.drawText (owner.getItemNames()[cell.item], b, juce::Justification::centred, false);
    }
    g.setColour (toned (outline));
    g.drawRect (getLocalBounds(), 1);
}

void SteppedDisplay::ListPopup::mouseMove (const juce::MouseEvent& e) { setHoverItem (itemAt (e.getPosition())); }

void SteppedDisplay::ListPopup::mouseExit (const juce::MouseEvent&)
{
    hoverItem = -1;
    repaint();
}

void SteppedDisplay::ListPopup::mouseUp (const juce::MouseEvent& e)
{
    const int item = itemAt (e.getPosition());
    // Destroys this popup through closeListPopup, so no member may be used after the call.
    if (item >= 0)
        owner.selectItem (item);
}

namespace
{
// Closes later, from the message queue, because the popup's own method is still running when this
// is called. The safe pointer covers an owner that is deleted in between.
void postClose (SteppedDisplay& owner)
{
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<SteppedDisplay> (&owner)]
        {
            if (safe != nullptr)
                safe->closeListPopup();
        });
}
} // namespace

bool SteppedDisplay::ListPopup::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isAltDown())
    {
        postClose (owner);
        return true;
    }
    // Other keys, and Escape with Shift, Ctrl or Alt, are passed on unhandled.
    return false;
}

// JUCE calls this when input goes to a component the modal popup blocks. The component under the
// pointer counts just while a button is down; in other cases the list is simply closed.
void SteppedDisplay::ListPopup::inputAttemptWhenModal()
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    juce::Component* under = source.isDragging() || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
                                 ? source.getComponentUnderMouse()
                                 : nullptr;
    if (owner.getListPopup() == this)
    {
        // Walks up the parents, since the press may have hit a child of a display.
        for (auto* c = under; c != nullptr; c = c->getParentComponent())
        {
            if (auto* display = dynamic_cast<SteppedDisplay*> (c); display != nullptr && display->hasGroups())
            {
                // On the owner, modal state ends but the list stays, so that its mouseDown can
                // decide. On another display the list closes at once, which lets the same press
                // reach that display; this popup is gone by then, hence the immediate return.
                if (display == &owner)
                    exitModalState (0);
                else
                    owner.closeListPopup();
                return;
            }
        }
    }
    postClose (owner);
}
} // namespace granular
