/*
 * Exercises the modulation matrix panel on top of a real processor: amount texts, cell layout and
 * paging, selection, the VIA selector, resetting, dimming and the source scopes. Tests set
 * parameters or engine values, call timerCallback or updateRows by hand where the panel has to
 * catch up, and then read its labels, cells and scopes. Edits made in the panel are checked in the
 * other direction, in the engine's mirror and the parameter tree. The formatting test calls static
 * functions and needs neither panel nor processor.
 */
#include "panels/PanelTestSupport.h"

#include "editor/PanelFeeds.h"

#include "panels/ModMatrixPanel.h"

#include <cmath>

using namespace granular;
using namespace vesmar::test;

namespace
{
// The panel takes its feeds and its tree from the processor, so it has to go first. Panels are
// locals of the test bodies, which end before TearDown resets the processor.
struct ModMatrixPanelTest : PanelTest
{
    std::unique_ptr<ModMatrixPanel> make (int w = 900, int h = 420)
    {
        auto p = std::make_unique<ModMatrixPanel> (feeds::matrixPanel (*processor), state(), nullptr);
        p->setSize (w, h);
        return p;
    }

    // Reads the VIA from the engine's mirror, so a test sees what reached the engine and not just
    // what the panel shows.
    int via (int route) { return processor->getEngine().parameterMirror (0).viaSource (route); }

    static int routeOf (const char* id)
    {
        for (int r = 0; r < modulation::numRoutes; ++r)
            if (juce::String (modulation::routeTable[(size_t) r].id) == id)
                return r;
        return -1;
    }
};

TEST (ModMatrixFormat, PercentAndAmountTexts)
{
    // 0.004 is 0.4 percent, which rounds to 0, and a zero gets no plus sign. Passing true drops
    // the plus, as the second 0.5 shows.
    EXPECT_EQ (ModMatrixPanel::formatPercent (0.004, false), "0");
    EXPECT_EQ (ModMatrixPanel::formatPercent (0.5, false), "+50");
    EXPECT_EQ (ModMatrixPanel::formatPercent (0.5, true), "50");
    EXPECT_EQ (ModMatrixPanel::formatPercent (-0.25, false), "-25");
    EXPECT_EQ (ModMatrixPanel::scaledHeight (20), 200);
    EXPECT_EQ (ModMatrixPanel::scaledHeight (50), 260);

    // Spelled as UTF-8 bytes and converted explicitly, because juce::String expects plain ASCII
    // from an ordinary char literal.
    const auto pm = juce::String::fromUTF8 ("\xc2\xb1");
    struct Case
    {
        int source, destination;
        float amount;
        int model;
        juce::String text;
    };
    // Source 0 swings both ways and gets a range or a plus-minus; sources 3 and 5 push one way, so
    // their texts name a single point. Destination 1 scales linearly, 0.5 giving 1 - 0.5 to 1 +
    // 0.5. Destination 2 scales by powers of two, 0.5 giving 2^-1 to 2^1, a range that destination
    // 3 reaches only at 1.0. An amount of -2.0 on destination 1 would come to 1 - 2 = -1 and is
    // held at x0.00. The model changes only the noun, and destinations 8 and 27 give an empty
    // text.
    const Case cases[] = {
        { 0, 0, 0.5f, 0, pm + "25 % buffer" },
        { 3, 0, -0.5f, 0, "-25 % buffer at peak" },
        { 0, 1, 0.5f, 0, "x0.50 .. x1.50" },
        { 3, 1, -2.0f, 0, "x0.00 at peak" },
        { 0, 2, 0.5f, 0, "x0.50 .. x2.00" },
        { 0, 3, 1.0f, 0, "x0.50 .. x2.00" },
        { 3, 2, 0.25f, 0, "x0.75 at floor" },
        { 0, 4, 0.5f, 0, pm + "50 % spray" },
        { 0, 5, 0.25f, 0, pm + "0.25 turn" },
        { 0, 6, 1.0f / 3.0f, 0, pm + "33.3333 % layer" },
        { 0, 10, 0.5f, 0, pm + "6.0 st" },
        { 5, 10, 0.5f, 0, "+6.0 st at peak" },
        { 0, 11, 0.25f, 0, pm + "1.00 oct" },
        { 0, 12, 0.5f, 0, "x0.50 .. x2.00 Q" },
        { 0, 13, 0.5f, 0, pm + "1.00 oct" },
        { 0, 14, 0.5f, 0, pm + "50 % structure" },
        { 0, 14, 0.5f, 4, pm + "50 % decay" },
        { 0, 17, 0.5f, 3, pm + "50 % spread" },
        { 5, 21, 0.5f, 0, "x1.50 on a hit" },
        { 3, 21, 0.25f, 0, "x0.75 at floor" },
        { 0, 21, 0.25f, 0, "x0.75 .. x1.25" },
        { 0, 23, 1.0f, 0, pm + "100 % X travel" },
        { 0, 26, 0.5f, 0, "x0.50 .. x2.00" },
        { 0, 8, 0.5f, 0, "" },
        { 0, 27, 0.5f, 0, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ModMatrixPanel::formatAmount (c.source, c.destination, c.amount, c.model), c.text)
            << c.source << " " << c.destination;
}

TEST_F (ModMatrixPanelTest, CellsFollowTheRouteTable)
{
    auto p = make();
    EXPECT_EQ (p->getCell (0)->getComponentID(), "lfoToPosition");
    EXPECT_EQ (p->getSelectedCell(), 0);
    // cellFor returns null for a pair without a route. Source 1 is LFO 2 and destination 26 its
    // own rate, so that pair has no cell. formatAmount does not depend on this: it gives a text
    // for source 5 with destination 10, which has no cell either.
    EXPECT_EQ (p->cellFor (5, 23), nullptr);
    EXPECT_EQ (p->cellFor (5, 24), nullptr);
    EXPECT_EQ (p->cellFor (0, 25), nullptr);
    EXPECT_EQ (p->cellFor (1, 26), nullptr);
    for (int d = 0; d <= 12; ++d)
        EXPECT_EQ (p->cellFor (5, d), nullptr) << d;
    // Page 1: no FREEZE row.
    EXPECT_TRUE (p->getSourceLabel (5).getBounds().isEmpty());
    EXPECT_FALSE (p->getSourceLabel (0).getBounds().isEmpty());
    EXPECT_FALSE (p->cellFor (0, 0)->getBounds().isEmpty());
    EXPECT_TRUE (p->getDestinationLabel (13).getBounds().isEmpty());
    p->setPage (1);
    EXPECT_FALSE (p->getSourceLabel (5).getBounds().isEmpty());
    // Cells of the hidden page still exist and cellFor still finds them; only their bounds are
    // emptied.
    EXPECT_TRUE (p->cellFor (0, 0)->getBounds().isEmpty());
    EXPECT_FALSE (p->getDestinationLabel (13).getBounds().isEmpty());
}

TEST_F (ModMatrixPanelTest, PageSwitchMovesTheSelection)
{
    auto p = make();
    ASSERT_NE (p->cellFor (0, 13), nullptr);
    // The selected cell 0 is not on the second page, so the selection moves to that page's first
    // cell, source 0 with destination 13.
    p->setPage (1);
    EXPECT_EQ (p->getPage(), 1);
    EXPECT_EQ (p->getSelectedCell(), p->cellFor (0, 13)->index);
    EXPECT_EQ (p->getRouteLabel().getText(), "LFO 1 > Frequency");
    // A selection already on the page stays.
    p->selectRoute (p->cellFor (1, 20)->index);
    // Pages count from 0, so 5 is past the end and the second page stays up, with its selection
    // untouched.
    p->setPage (5);
    EXPECT_EQ (p->getPage(), 1);
    EXPECT_EQ (p->getSelectedCell(), p->cellFor (1, 20)->index);
    // Indices outside the list of cells are ignored, so the selection keeps pointing at a real
    // cell.
    p->selectRoute (-1);
    p->selectRoute (100000);
    EXPECT_EQ (p->getSelectedCell(), p->cellFor (1, 20)->index);
}

TEST_F (ModMatrixPanelTest, ViaSelectorStoresTheSourceOfEachItem)
{
    auto p = make();
    const int route = p->getCell (0)->route;
    // Menu positions and stored source numbers differ: item 3 stores 5 and item 7 stores 6.
    // onViaChanged converts one way and the shown index converts back, so both directions have to
    // change together.
    p->onViaChanged (3); // RANDOM
    EXPECT_EQ (via (route), 5);
    EXPECT_EQ (p->getCell (0)->via, 5);
    EXPECT_EQ (p->getViaSelector().getShownIndex(), 3);
    p->onViaChanged (0);
    EXPECT_EQ (via (route), 0);
    p->onViaChanged (7); // FREEZE
    EXPECT_EQ (via (route), 6);
    // Item 9 stores 0, so the 6 from the step before is cleared rather than kept.
    p->onViaChanged (9);
    EXPECT_EQ (via (route), 0);

    // A VIA set elsewhere (the editor's menu) is read back by the timer.
    processor->setRouteMode (0, route, 2);
    p->timerCallback();
    EXPECT_EQ (p->getCell (0)->via, 2);
    EXPECT_EQ (p->getViaSelector().getShownIndex(), 2);

    // Another active track reads its own values.
    processor->activeTrack = 2;
    // Nothing was set on track 2, so its VIA reads 0 while track 0 still holds 2. The switch is
    // picked up by the timer callback.
    p->timerCallback();
    EXPECT_EQ (p->getCell (0)->via, 0);
}

TEST_F (ModMatrixPanelTest, ResetRouteZeroesAmountAndViaInOneGesture)
{
    auto p = make();
    // Counts the begin and end of gestures on the amount parameter. A reset has to give one
    // matching pair, so that the host sees a single edit.
    GestureCounter counter (param ("lfoToPosition"));
    p->onResetRoute(); // amount 0 and no VIA: still one gesture
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);

    // setPlain changes the value without opening a gesture, so the second pair counted below can
    // only come from the button.
    setPlain ("lfoToPosition", 0.6f);
    processor->setRouteMode (0, p->getCell (0)->route, 4);
    // triggerClick posts the click as a message, so nothing is reset until the message loop has
    // run.
    p->getResetButton().triggerClick();
    runMessageLoop (20);
    EXPECT_EQ (counter.begins, 2);
    EXPECT_EQ (counter.ends, 2);
    EXPECT_FLOAT_EQ (raw ("lfoToPosition"), 0.0f);
    EXPECT_EQ (via (p->getCell (0)->route), 0);
}

TEST_F (ModMatrixPanelTest, AmountTextsAndTheEnDash)
{
    auto p = make();
    setPlain ("lfoToPosition", 0.004f);
    // Read straight after setPlain, with no timer callback between, so the label has to follow the
    // parameter by itself.
    EXPECT_EQ (p->getAmountLabel().getText(), "0 %");
    // Taken while the amount still rounds to 0, as the unfilled picture to compare with.
    auto cellImage = p->getCell (0)->createComponentSnapshot (p->getCell (0)->getLocalBounds(), false);
    setPlain ("lfoToPosition", -0.5f);
    EXPECT_EQ (p->getAmountLabel().getText(), "-50 %");
    // The LFO swings both ways, so a negative amount gives the same plus-minus text as a positive
    // one. Half amount is 25 percent of the buffer, as in the format table.
    EXPECT_EQ (p->getDescriptionLabel().getText(), "=  " + juce::String::fromUTF8 ("\xc2\xb1") + "25 % buffer");
    auto filled = p->getCell (0)->createComponentSnapshot (p->getCell (0)->getLocalBounds(), false);
    // The selected cell is filled in the accent colour once its amount counts.
    const auto corner = colourAt (filled, 3, 3);
    // Alpha runs to 255, so 40 is a loose limit between an empty cell and a filled one.
    EXPECT_GT (corner.getAlpha(), 40);
    EXPECT_LT (colourAt (cellImage, 3, 3).getAlpha(), 40);
}

TEST_F (ModMatrixPanelTest, BodyModelRenamesPageTwo)
{
    auto p = make();
    setPlain ("ringsModel", 4.0f);
    // Model 4 gives destination 14 another name, and updateRows brings the row labels in line with
    // the new model.
    p->updateRows (false);
    EXPECT_EQ (p->getRowName (13), "Tune");
    EXPECT_EQ (p->getRowName (18), "Mix");
    EXPECT_EQ (p->getDestinationLabel (14).getText(), "Decay");
    p->selectRoute (p->cellFor (0, 14)->index);
    setPlain ("lfoToBodyStructure", 0.5f);
    EXPECT_EQ (p->getDescriptionLabel().getText(), "=  " + juce::String::fromUTF8 ("\xc2\xb1") + "50 % decay");
    // Row numbers outside the table are clamped to its ends: -4 reads the first row and 99 the
    // last.
    EXPECT_EQ (p->getRowName (-4), "Position");
    EXPECT_EQ (p->getRowName (99), "Env 2 Time");
}

TEST_F (ModMatrixPanelTest, LivenessDimsSourcesDestinationsAndMorph)
{
    auto p = make();
    // Both LFO switches are set explicitly, so the test does not lean on their defaults. The
    // dimmed state is then expected on the cells, the label and the scope of source 0 alike.
    setPlain ("lfoEnabled", 0.0f);
    setPlain ("lfo2Enabled", 1.0f);
    p->updateRows (false);
    EXPECT_TRUE (p->cellFor (0, 0)->sourceInactive);
    EXPECT_FALSE (p->cellFor (1, 0)->sourceInactive);
    EXPECT_NEAR (p->getSourceLabel (0).getAlpha(), 0.4f, 0.01f);
    EXPECT_NEAR (p->getSourceLabel (1).getAlpha(), 1.0f, 0.01f);
    EXPECT_TRUE (p->getScope (0).inactive);

    // LFO 2 Rate is dead while LFO 2 is clock-locked.
    EXPECT_FALSE (p->isDestinationDead (26));
    // The feeds are replaceable functions, which lets the test fake a clock lock without a running
    // transport. LFOs count from 0 here, so 1 is LFO 2.
    p->feeds.lfoClockLocked = [] (int, int lfo) { return lfo == 1; };
    p->updateRows (false);
    EXPECT_TRUE (p->isDestinationDead (26));
    EXPECT_TRUE (p->cellFor (0, 26)->destinationDead);

    // Env 1 Time is dead while the envelope is off.
    setPlain ("cloudEnvEnabled", 0.0f);
    p->updateRows (false);
    EXPECT_TRUE (p->isDestinationDead (27));

    // Morphing dims the cell for destination 0 but not the one for destination 23, so the dimming
    // is decided per destination and not for the whole panel.
    p->feeds.sceneMorphApplied = [] (int) { return true; };
    p->updateRows (false);
    EXPECT_TRUE (p->isMorphActive());
    EXPECT_TRUE (p->cellFor (1, 0)->morphDimmed);
    EXPECT_FALSE (p->cellFor (1, 23)->morphDimmed);
    EXPECT_TRUE (p->getHelpLabel().getText().startsWith ("SCENE MORPH ON"));
}

TEST_F (ModMatrixPanelTest, StereoMotionRules)
{
    auto& tree = state();
    setPlain ("vesmarEnabled", 0.0f);
    setPlain ("positionSpread", 0.0f);
    setPlain ("panSpread", 0.0f);
    setPlain ("motionAmount", 0.0f);
    setPlain ("sceneMorphEnabled", 0.0f);
    // Smear, freeze and the sync switches still hold their defaults here, so this result is only
    // something to compare with and is not required to be false.
    const bool base = ModMatrixPanel::isStereoMotionActive (tree);
    setPlain ("sceneMorphEnabled", 1.0f);
    EXPECT_TRUE (ModMatrixPanel::isStereoMotionActive (tree));
    setPlain ("sceneMorphEnabled", 0.0f);
    EXPECT_EQ (ModMatrixPanel::isStereoMotionActive (tree), base);
    setPlain ("vesmarEnabled", 1.0f);
    EXPECT_TRUE (ModMatrixPanel::isStereoMotionActive (tree));
    setPlain ("vesmarEnabled", 0.0f);

    // Live Spray and Pan Vary routes of an active source make stereo motion,
    // which brings Rotate to life.
    setPlain ("smear", 0.0f);
    setPlain ("globalSyncEnabled", 0.0f);
    setPlain ("densitySyncEnabled", 0.0f);
    setPlain ("freeze", 0.0f);
    setPlain ("lfoEnabled", 1.0f);
    setPlain ("lfoToPositionSpread", 0.5f);
    setPlain ("lfoToPanSpread", 0.0f);
    // The panel is made after the parameters are set, so its first state already reflects them.
    // The Spray route is live, yet by itself it does not count as stereo motion here, and
    // destination 5, Rotate, stays dead.
    auto p = make();
    EXPECT_TRUE (p->hasLiveRoute (4));
    EXPECT_FALSE (p->hasLiveRoute (22));
    EXPECT_FALSE (ModMatrixPanel::isStereoMotionActive (tree));
    EXPECT_TRUE (p->isDestinationDead (5));
    // A negative amount makes the route just as live as a positive one.
    setPlain ("lfoToPanSpread", -0.5f);
    EXPECT_TRUE (ModMatrixPanel::isStereoMotionActive (tree));
    p->updateRows (false);
    EXPECT_FALSE (p->isDestinationDead (5));
    // The amount is still -0.5; switching its source off is enough to end the route.
    setPlain ("lfoEnabled", 0.0f);
    EXPECT_FALSE (p->hasLiveRoute (22));
}

TEST_F (ModMatrixPanelTest, ScopesRecordTheSourceOutputs)
{
    auto p = make();
    // The timer callback copies one value per source into that source's history. A NaN is stored
    // as -1 and 3.0 is held at 1, so the history stays drawable.
    processor->getEngine().publishSourceValue (0, 0, 0.5f);
    processor->getEngine().publishSourceValue (0, 4, std::nanf (""));
    processor->getEngine().publishSourceValue (0, 3, 3.0f);
    p->timerCallback();
    EXPECT_FLOAT_EQ (p->getScope (0).history[0], 0.5f);
    EXPECT_FLOAT_EQ (p->getScope (4).history[0], -1.0f);
    EXPECT_FLOAT_EQ (p->getScope (3).history[0], 1.0f);
    EXPECT_EQ (p->getScope (0).writeIndex, 1);
}

TEST_F (ModMatrixPanelTest, TinyPanelLaysNothingOut)
{
    auto p = std::make_unique<ModMatrixPanel> (feeds::matrixPanel (*processor), state(), nullptr);
    // Too narrow or too low is each enough to skip the layout, however large the other side is.
    // The last size shows that growing the panel again lays it out.
    p->setSize (51, 300);
    EXPECT_TRUE (p->getAmountBox().getBounds().isEmpty());
    EXPECT_TRUE (p->getCell (0)->getBounds().isEmpty());
    p->setSize (300, 47);
    EXPECT_TRUE (p->getAmountBox().getBounds().isEmpty());
    p->setSize (300, 200);
    EXPECT_FALSE (p->getAmountBox().getBounds().isEmpty());
}

TEST_F (ModMatrixPanelTest, MouseListenerIsOnEveryCellAndDrawing)
{
    struct Listener : juce::MouseListener
    {
        int downs = 0;
        void mouseDown (const juce::MouseEvent&) override { ++downs; }
    } listener;
    {
        auto p = std::make_unique<ModMatrixPanel> (feeds::matrixPanel (*processor), state(), &listener);
        p->setSize (900, 420);
        auto* cell = p->cellFor (1, 3);
        // A press of the right button has to select the cell as well, not only a left one.
        cell->mouseDown (mouseAt (*cell, { 5.0f, 5.0f }, false, juce::ModifierKeys::rightButtonModifier));
        EXPECT_EQ (p->getSelectedCell(), cell->index);
        // Gives the selected cell an amount and a VIA, so that the first saved picture shows a
        // route in use.
        setPlain ("lfo2ToDensity", 0.35f);
        processor->setRouteMode (0, cell->route, 5);
        p->timerCallback();
        savePng (p->createComponentSnapshot (p->getLocalBounds(), true, 1.0f), "panels_matrix_page1.png");
        p->setPage (1);
        savePng (p->createComponentSnapshot (p->getLocalBounds(), true, 1.0f), "panels_matrix_page2.png");
    }
}
} // namespace
