/*
 * Tests a compact value display that steps through a choice parameter by arrows, wheel or a
 * drop-down list. Input is sent straight to the display's mouse handlers, and the outcome is read
 * from the parameter, from the number of change gestures or from the list popup. The popup is a
 * child of the shared host component, so its position is checked in host coordinates. Rendering
 * checks compare single pixels for the tint, the corners and the arrow colours.
 */
#include "PanelTestSupport.h"

#include "panels/SteppedDisplay.h"

using namespace granular;
using namespace vesmar::test;

namespace
{
// "freezeStyle" has ten choices, "filterType" three.
struct SteppedDisplayTest : PanelTest
{
    void SetUp() override
    {
        PanelTest::SetUp();
        // The list is placed inside the host, so the host needs a real size: its width of 400 is
        // the limit in the right edge test.
        host.setSize (400, 300);
    }

    // The caller owns the display; the host holds no ownership of its child. The default bounds
    // put its left edge at 20 and its bottom at 38, which the list position test relies on.
    std::unique_ptr<SteppedDisplay> make (const char* id, juce::Rectangle<int> bounds = { 20, 20, 90, 18 })
    {
        auto d = std::make_unique<SteppedDisplay> (param (id), true);
        host.addAndMakeVisible (*d);
        d->setBounds (bounds);
        return d;
    }

    // A positive deltaY means wheel up, which selects the previous item. The position is just a
    // point inside the display.
    void wheel (SteppedDisplay& d, float deltaY)
    {
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        d.mouseWheelMove (mouseAt (d, { 5.0f, 5.0f }), w);
    }

    // These points suit displays about 18 to 20 pixels high: the name is on the left, and heights
    // 2 and 15 fall on the upper and lower arrow.
    juce::Point<float> onName (SteppedDisplay& d) { return { 3.0f, 9.0f }; }
    juce::Point<float> upperArrow (SteppedDisplay& d) { return { d.arrowBounds().getCentreX(), 2.0f }; }
    juce::Point<float> lowerArrow (SteppedDisplay& d) { return { d.arrowBounds().getCentreX(), 15.0f }; }

    juce::Component host;
};
} // namespace

TEST_F (SteppedDisplayTest, StartsAtTheParameterAndFollowsItsChanges)
{
    setPlain ("freezeStyle", 3.0f);
    auto d = make ("freezeStyle");
    EXPECT_EQ (d->getNumItems(), 10);
    EXPECT_EQ (d->getShownIndex(), 3);
    setPlain ("freezeStyle", 7.0f); // on the message thread: synchronous
    EXPECT_EQ (d->getShownIndex(), 7);
    d->setDisplayedIndex (42);
    // An index beyond the ten items is limited to the last one, 9.
    EXPECT_EQ (d->getShownIndex(), 9);
}

TEST_F (SteppedDisplayTest, SteppingWrapsAtBothEnds)
{
    auto d = make ("filterType");
    GestureCounter counter (param ("filterType"));
    d->stepBy (-1);
    // From item 0 a step back wraps to 2, the last of three. Each step is one complete gesture, so
    // begins and ends stay equal.
    EXPECT_EQ (raw ("filterType"), 2.0f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    d->stepBy (1);
    EXPECT_EQ (raw ("filterType"), 0.0f);
    EXPECT_EQ (counter.begins, 2);
}

TEST_F (SteppedDisplayTest, TheWheelWalksOnlyTheSelectableItems)
{
    auto d = make ("freezeStyle");
    // The wheel follows the order of this list, not the numeric order: 4, 1, 2. From item 1, down
    // gives 2 and up gives 4.
    d->setSelectableItems ({ 4, 1, 2 });
    setPlain ("freezeStyle", 1.0f);
    wheel (*d, -1.0f); // down: next
    EXPECT_EQ (raw ("freezeStyle"), 2.0f);
    setPlain ("freezeStyle", 1.0f);
    wheel (*d, 1.0f); // up: previous
    EXPECT_EQ (raw ("freezeStyle"), 4.0f);
    setPlain ("freezeStyle", 3.0f); // not in the list
    wheel (*d, 1.0f);
    // Item 3 has no place in the list, so either direction goes to its first entry, 4.
    EXPECT_EQ (raw ("freezeStyle"), 4.0f);
    setPlain ("freezeStyle", 3.0f);
    wheel (*d, -1.0f);
    EXPECT_EQ (raw ("freezeStyle"), 4.0f);
    GestureCounter counter (param ("freezeStyle"));
    wheel (*d, 0.0f);
    // A wheel event without movement must not open a gesture, which a host could record as an
    // edit.
    EXPECT_EQ (counter.begins, 0);
}

TEST_F (SteppedDisplayTest, BadSelectableListsAndNameListsAreIgnored)
{
    auto d = make ("filterType");
    d->setSelectableItems ({ 2, 0 });
    // Rejected are an empty list, more entries than the three items, an index too high, a negative
    // one and a repeated one. The earlier { 2, 0 } stays in force each time.
    for (const auto& bad : std::vector<std::vector<int>> { {}, { 0, 1, 2, 0 }, { 3 }, { -1 }, { 1, 1 } })
    {
        d->setSelectableItems (bad);
        EXPECT_EQ (d->getSelectableItems(), (std::vector<int> { 2, 0 }));
    }
    d->setItemNames ({ "A", "B" });
    // Two names for three items are refused as a whole, so the parameter's own names remain.
    EXPECT_EQ (d->getItemNames()[0], "Low-pass");
    d->setItemNames ({ "LP", "HP", "BP" });
    EXPECT_EQ (d->getItemNames()[2], "BP");
}

TEST_F (SteppedDisplayTest, ArrowPressesStepAndTheNameOpensTheListOnlyWithGroups)
{
    auto d = make ("freezeStyle");
    setPlain ("freezeStyle", 5.0f);
    d->mouseDown (mouseAt (*d, upperArrow (*d)));
    EXPECT_EQ (raw ("freezeStyle"), 4.0f);
    d->mouseDown (mouseAt (*d, lowerArrow (*d)));
    EXPECT_EQ (raw ("freezeStyle"), 5.0f);

    d->mouseDown (mouseAt (*d, onName (*d)));
    EXPECT_EQ (d->getListPopup(), nullptr);
    // An empty group list still turns the popup on and then shows all ten items; before this call
    // a press on the name opens nothing.
    d->setListGroups ({});
    d->mouseDown (mouseAt (*d, onName (*d)));
    ASSERT_NE (d->getListPopup(), nullptr);
    EXPECT_EQ (d->getListPopup()->getParentComponent(), &host);
    EXPECT_EQ (d->getListPopup()->getCells().size(), 10u);
    d->closeListPopup();
}

TEST_F (SteppedDisplayTest, GroupsGiveSeparatorsAndSkipUnknownItems)
{
    auto d = make ("freezeStyle");
    d->setListGroups ({ { 0, 1 }, { 5, 19 } });
    d->mouseDown (mouseAt (*d, onName (*d)));
    auto* list = d->getListPopup();
    ASSERT_NE (list, nullptr);
    const auto& cells = list->getCells();
    // Item 19 doesn't exist among ten choices and is left out, so the cells are 0, 1, the
    // separator and 5.
    ASSERT_EQ (cells.size(), 4u);
    EXPECT_EQ (cells[0].item, 0);
    EXPECT_EQ (cells[1].item, 1);
    EXPECT_TRUE (cells[2].isSeparator);
    EXPECT_EQ (cells[2].bounds.getHeight(), 7);
    EXPECT_EQ (cells[3].item, 5);
    const int r = juce::roundToInt (1.8f * d->valueFont().getHeight());
    // One pixel of border above and below, three rows of height r and the 7 pixel separator.
    EXPECT_EQ (list->getHeight(), 1 + 2 * r + 7 + r + 1);
    EXPECT_EQ (list->getX(), 19); // one pixel left of the display
    EXPECT_EQ (list->getY(), 38); // at its bottom

    auto image = blankImage (list->getWidth(), list->getHeight());
    {
        juce::Graphics g (image);
        list->paint (g);
    }
    savePng (image, "panels_stepped_list.png");
    d->closeListPopup();
}

TEST_F (SteppedDisplayTest, AListNearTheRightEdgeIsShiftedLeft)
{
    auto d = make ("freezeStyle", { 350, 20, 60, 18 });
    d->setListGroups ({});
    d->mouseDown (mouseAt (*d, onName (*d)));
    ASSERT_NE (d->getListPopup(), nullptr);
    // The display ends at 350 + 60 = 410, past the host's 400, so the list is moved left until its
    // right edge meets the host's.
    EXPECT_EQ (d->getListPopup()->getRight(), 400);
    d->closeListPopup();
}

TEST_F (SteppedDisplayTest, ASecondClickWithin400msKeepsTheListOpen)
{
    auto d = make ("freezeStyle");
    d->setListGroups ({});
    d->mouseDown (mouseAt (*d, onName (*d)));
    d->mouseUp (mouseAt (*d, onName (*d)));
    ASSERT_NE (d->getListPopup(), nullptr); // press and release without moving: stays open
    d->mouseDown (mouseAt (*d, onName (*d)));
    ASSERT_NE (d->getListPopup(), nullptr);
    // Waits past the 400 ms limit on the real clock, so the third press counts as a new click and
    // closes the list.
    juce::Thread::sleep (420);
    d->mouseDown (mouseAt (*d, onName (*d)));
    EXPECT_EQ (d->getListPopup(), nullptr);
}

TEST_F (SteppedDisplayTest, PressDragAndReleaseOnAnItemWritesItOnce)
{
    auto d = make ("freezeStyle");
    d->setListGroups ({});
    GestureCounter counter (param ("freezeStyle"));
    d->mouseDown (mouseAt (*d, onName (*d)));
    auto* list = d->getListPopup();
    ASSERT_NE (list, nullptr);
    const auto target = list->getCells()[6].bounds.getCentre();
    // The display took the press, so it also receives the drag and the release. The cell's centre
    // is converted to the display's coordinates, and the display has to map it back to the list.
    const auto inDisplay = d->getLocalPoint (list, target).toFloat();
    d->mouseDrag (mouseAt (*d, inDisplay, true));
    EXPECT_EQ (list->getHoverItem(), 6);
    d->mouseUp (mouseAt (*d, inDisplay, true));
    EXPECT_EQ (d->getListPopup(), nullptr);
    EXPECT_EQ (raw ("freezeStyle"), 6.0f);
    // Hovering over items during the drag writes nothing; the release makes the one gesture.
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);

    // choosing the shown item writes nothing
    d->selectItem (6);
    EXPECT_EQ (counter.begins, 1);
}

TEST_F (SteppedDisplayTest, EscapeClosesTheListButNotWithShift)
{
    auto d = make ("freezeStyle");
    d->setListGroups ({});
    d->mouseDown (mouseAt (*d, onName (*d)));
    auto* list = d->getListPopup();
    ASSERT_NE (list, nullptr);
    // With Shift held the key is reported as not handled, so it can go on to other components.
    EXPECT_TRUE (list->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0))
                 == false);
    // Lets pending messages run, so a close that is posted rather than done at once would take
    // effect before the check.
    runMessageLoop (20);
    ASSERT_NE (d->getListPopup(), nullptr);
    EXPECT_TRUE (list->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    runMessageLoop (20);
    EXPECT_EQ (d->getListPopup(), nullptr);
}

TEST_F (SteppedDisplayTest, OnSelectTakesTheChoiceInsteadOfTheParameter)
{
    auto d = make ("freezeStyle");
    std::vector<int> chosen;
    d->onSelect = [&] (int i) { chosen.push_back (i); };
    GestureCounter counter (param ("freezeStyle"));
    d->selectItem (4);
    EXPECT_EQ (chosen, (std::vector<int> { 4 }));
    // With onSelect set, the choice goes to the callback alone: no gesture, no parameter change,
    // and the display keeps showing item 0 until someone else changes it.
    EXPECT_EQ (counter.begins, 0);
    EXPECT_EQ (d->getShownIndex(), 0);
    EXPECT_EQ (raw ("freezeStyle"), 0.0f);
}

TEST_F (SteppedDisplayTest, GridCellCornersFollowTheJoin)
{
    auto d = make ("filterType", { 0, 0, 60, 16 });
    d->getProperties().set ("gridCell", true);
    // Join 2 gives square corners on both sides, so the outermost pixels are filled. Join 1 rounds
    // the left side: its corner pixel loses alpha while the right one must stay identical.
    d->getProperties().set ("gridJoin", 2);
    auto square = render (*d);
    EXPECT_GE (colourAt (square, 0, 0).getAlpha(), 0x70);
    EXPECT_GE (colourAt (square, 59, 0).getAlpha(), 0x70);
    d->getProperties().set ("gridJoin", 1);
    auto leftRound = render (*d);
    EXPECT_LT (colourAt (leftRound, 0, 0).getAlpha(), colourAt (square, 0, 0).getAlpha());
    EXPECT_EQ (colourAt (leftRound, 59, 0), colourAt (square, 59, 0));
    savePng (leftRound, "panels_stepped_grid_cell.png");
}

TEST_F (SteppedDisplayTest, CompactLookFillsWithTheAccentTintAndLightsTheHoveredArrow)
{
    auto d = make ("freezeStyle", { 20, 20, 110, 20 });
    setPlain ("freezeStyle", 2.0f);
    d->mouseMove (mouseAt (*d, upperArrow (*d)));
    // Hover 1 stands for the upper arrow.
    EXPECT_EQ (d->getArrowHover(), 1);
    auto image = render (*d);
    savePng (image, "panels_stepped_display.png");
    // the tint: accent at alpha 64 over nothing
    EXPECT_TRUE (nearColour (colourAt (image, 2, 10), juce::Colour (0xFFFF9A3C).withAlpha ((juce::uint8) 64), 4));
    const auto arrows = d->arrowBounds();
    const int cx = (int) arrows.getCentreX();
    const int cy = (int) arrows.getCentreY();
    EXPECT_EQ (argbAt (image, cx, cy - 3), 0xFFFF9A3Cu); // hovered upper arrow
    // the idle lower arrow: the accent times 0.7407407
    EXPECT_EQ (argbAt (image, cx, cy + 3), 0xFFBC722Cu);
    EXPECT_GE (d->preferredWidth (11.0f), 28);
}
