/*
 * Tests the step grid panel by sending it mouse events and reading back the pattern the processor
 * stores. A press, drag or knob change on the panel ends up in that pattern, and changes made
 * directly in the processor, its parameters or the feeds reach the panel through timerCallback(),
 * which the tests call by hand. Rows come from the markers of the active track, and a selection of
 * row and step decides which cell the lock controls edit. Layout is checked with exact pixel
 * numbers, and the drawing tests derive their sample points from the same layout.
 */
#include "panels/PanelTestSupport.h"

#include "editor/PanelFeeds.h"

#include "panels/SequencePanel.h"

using namespace granular;
using namespace vesmar::test;

namespace
{
struct SequencePanelTest : PanelTest
{
    // Markers are stored before the panel is built and the first timer call comes after the size
    // is set, so the panel is laid out with its rows when returned. Markers are spread evenly: 4
    // give 0, 0.25, 0.5 and 0.75. With 0 the list is empty and the panel has no rows.
    std::unique_ptr<SequencePanel> make (int markers = 4, int w = 614, int h = 320)
    {
        std::vector<float> positions;
        for (int i = 0; i < markers; ++i)
            positions.push_back ((float) i / (float) juce::jmax (markers, 1));
        processor->setTrackMarkers (0, positions);
        auto p = std::make_unique<SequencePanel> (feeds::sequencePanel (*processor), state());
        p->setSize (w, h);
        p->timerCallback();
        return p;
    }

    static juce::Point<float> cellCentre (SequencePanel& p, int row, int step)
    {
        return p.cellBounds (row, step).getCentre().toFloat();
    }

    // Sends just the button down. A drag started by it stays active until the test calls
    // mouseUp().
    void press (SequencePanel& p, int row, int step, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        p.mouseDown (mouseAt (p, cellCentre (p, row, step), false, mods));
    }

    // Returns a live reference to track 0, whichever track is active. Assigning it to a plain auto
    // makes a copy, which changes nothing until it is handed to setTrackPattern().
    const TrackPattern& pattern() { return processor->getTrackPattern (0); }
};

TEST_F (SequencePanelTest, GeometryFollowsTheSize)
{
    auto p = make (4, 614, 320);
    EXPECT_EQ (p->rowCount(), 4);
    // (320 - 48 - 84) / 4 = 47, limited to 30.
    EXPECT_EQ (p->getRowHeight(), 30);
    // The grid is 16 steps of 30 by 4 rows of 30, so 480 by 120.
    EXPECT_EQ (p->gridBounds(), juce::Rectangle<int> (44, 30, 480, 120));
    EXPECT_EQ (p->cellBounds (1, 3), juce::Rectangle<int> (44 + 90, 60, 30, 30));
    // The box starts 6 pixels right of the grid's end at 44 + 480 = 524, and its 24 pixels are
    // centred in the 30 pixel row, hence y = 33.
    EXPECT_EQ (p->modeBoxBounds (0), juce::Rectangle<int> (530, 33, 38, 24));
    EXPECT_EQ (p->soloBoxBounds (0).getX(), 570);
    EXPECT_EQ (p->muteBoxBounds (0).getX(), 590);
    EXPECT_EQ (p->lockAreaBounds(), juce::Rectangle<int> (8, 172, 598, 72));
    // q = (598 - 78) / 8 = 65; the reverse box is 57 wide and 20 high in column 3.
    EXPECT_EQ (p->reverseBoxBounds(), juce::Rectangle<int> (8 + 78 + 195 + 4, 172 + 8 + 14, 57, 20));
    // Labels are numbered by column, and this one is 67 wide, a pixel more than its 65 pixel
    // column on either side.
    EXPECT_EQ (p->lockLabel (3).getBounds(), juce::Rectangle<int> (8 + 77 + 195, 172 + 8 + 48, 67, 16));
    // Knob 3 sits in column 4, because the reverse box takes column 3. From there on a knob's
    // number is one less than its column and label, so knob 6 goes with label 7.
    EXPECT_EQ (p->lockKnob (3).getBounds().getX(), 8 + 78 + 4 * 65 + (65 - 48) / 2);
}

TEST_F (SequencePanelTest, PressPlacesOneStepHitAndDragStretchesItUpToEight)
{
    auto p = make();
    press (*p, 1, 2);
    EXPECT_EQ (pattern().hitLength[1][2], 1);
    EXPECT_EQ (p->getSelectedRow(), 1);
    EXPECT_EQ (p->getSelectedStep(), 2);
    // Drag mode 1 is the stretching started by placing a hit; 0 means no drag.
    EXPECT_EQ (p->getDragMode(), 1);
    EXPECT_TRUE (p->lockKnob (0).isEnabled());

    struct Case
    {
        int step;
        int length;
    };
    // Length is counted from the pressed step 2, both ends included: step 6 gives 6 - 2 + 1 = 5.
    // Steps at or before the start give 1, and step 9 is limited to 8. Going back and forth shows
    // that each drag is measured from the start, not from the previous length.
    for (const auto c : { Case { 6, 5 }, Case { 0, 1 }, Case { 2, 1 }, Case { 9, 8 }, Case { 15, 8 }, Case { 4, 3 } })
    {
        p->mouseDrag (mouseAt (*p, cellCentre (*p, 1, c.step), true));
        EXPECT_EQ (pattern().hitLength[1][2], c.length) << "drag to step " << c.step;
    }
    // Far outside the grid the drag is clamped to its last step.
    p->mouseDrag (mouseAt (*p, { 2000.0f, 5.0f }, true));
    EXPECT_EQ (pattern().hitLength[1][2], 8);
    p->mouseUp (mouseAt (*p, { 0.0f, 0.0f }));
    EXPECT_EQ (p->getDragMode(), 0);
    // No drag after the release.
    p->mouseDrag (mouseAt (*p, cellCentre (*p, 1, 3), true));
    EXPECT_EQ (pattern().hitLength[1][2], 8);
}

TEST_F (SequencePanelTest, EveryEditGoesThroughTheStoresClamping)
{
    auto p = make();
    // A value no edit could make, put straight into the processor's copy: the
    // next edit hands the whole pattern to the store, which clamps it.
    processor->getTrackPattern (0).hitLength[3][0] = 200;
    processor->getTrackPattern (0).panLock[3][0] = -128;
    processor->getTrackPattern (0).rowMode[2] = 99;
    press (*p, 0, 0);
    // The press touched row 0 alone, yet rows 2 and 3 changed. The limits seen here are 8 steps
    // for a hit, -100 for the pan lock and 6 for the row mode.
    EXPECT_EQ (pattern().hitLength[3][0], 8);
    EXPECT_EQ (pattern().panLock[3][0], -100);
    EXPECT_EQ (pattern().rowMode[2], 6);
}

TEST_F (SequencePanelTest, PressOnAStartErasesAndInsideAHitShortensIt)
{
    auto p = make();
    auto copy = pattern();
    copy.hitLength[0][4] = 4;
    copy.levelLock[0][4] = -6;
    copy.hitLength[2][0] = 3;
    copy.pitchLock[2][0] = 7;
    processor->setTrackPattern (0, copy);

    press (*p, 0, 6); // the third step of the 4-step hit
    // The hit starts at step 4, so a press on step 6 leaves 6 - 4 = 2 steps: the pressed step and
    // those after it are dropped. The locks stay with the start step, and no drag begins.
    EXPECT_EQ (pattern().hitLength[0][4], 2);
    EXPECT_EQ (pattern().levelLock[0][4], -6);
    EXPECT_EQ (pattern().hitLength[0][6], 0);
    EXPECT_EQ (p->getDragMode(), 0);

    press (*p, 2, 0);
    // A press on the start removes the hit together with its locks, so a new hit placed there
    // later doesn't inherit the old pitch. The drag mode is then 2, distinct from the stretching
    // mode.
    EXPECT_EQ (pattern().hitLength[2][0], 0);
    EXPECT_EQ (pattern().pitchLock[2][0], 0);
    EXPECT_EQ (p->getDragMode(), 2);
}

TEST_F (SequencePanelTest, ErasingTheSelectedHitClearsTheSelection)
{
    auto p = make();
    press (*p, 0, 0);
    // Ends the stretching drag, so the second press is a fresh click on an existing start.
    p->mouseUp (mouseAt (*p, {}));
    EXPECT_EQ (p->getSelectedRow(), 0);
    press (*p, 0, 0);
    // A selected row of -1 stands for no selection, and the lock knobs are disabled with it.
    EXPECT_EQ (p->getSelectedRow(), -1);
    EXPECT_FALSE (p->lockKnob (0).isEnabled());
}

TEST_F (SequencePanelTest, AltClickSelectsWithoutEditing)
{
    auto p = make();
    auto copy = pattern();
    copy.hitLength[1][4] = 4;
    copy.hitLength[3][0] = 1;
    copy.levelLock[1][4] = 5;
    processor->setTrackPattern (0, copy);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

    press (*p, 1, 6, alt);
    EXPECT_EQ (p->getSelectedRow(), 1);
    // Clicking anywhere inside a hit selects its start, here step 4 for a click on step 6, since
    // the locks are stored there. The knobs are loaded from that cell at once.
    EXPECT_EQ (p->getSelectedStep(), 4);
    EXPECT_EQ (pattern().hitLength[1][4], 4);
    EXPECT_EQ (p->lockKnob (0).getValue(), 5.0);

    press (*p, 3, 8, alt); // 8 steps after a start: out of reach
    EXPECT_EQ (p->getSelectedRow(), 1);
    // The right button selects like an Alt click. The hit covers steps 4 to 7, so step 8 is empty:
    // the selection stays and no hit is placed.
    press (*p, 1, 8, juce::ModifierKeys::rightButtonModifier); // just past the 4-step hit
    EXPECT_EQ (p->getSelectedRow(), 1);
    EXPECT_EQ (pattern().hitLength[1][8], 0);
}

TEST_F (SequencePanelTest, SideBoxesCycleModesAndToggleSoloAndMute)
{
    auto p = make();
    const auto mode = p->modeBoxBounds (1).getCentre().toFloat();
    p->mouseDown (mouseAt (*p, mode, false, juce::ModifierKeys::rightButtonModifier));
    // Stepping back from mode 0 wraps to the last mode, 6, whose cycle is 24 steps. Two left
    // clicks then go 6, 0, 1.
    EXPECT_EQ (pattern().rowMode[1], 6);
    EXPECT_EQ (SequencePanel::cycleLength (pattern().rowMode[1]), 24);
    p->mouseDown (mouseAt (*p, mode));
    p->mouseDown (mouseAt (*p, mode));
    EXPECT_EQ (pattern().rowMode[1], 1);
    p->mouseWheelMove (mouseAt (*p, mode), juce::MouseWheelDetails { 0.0f, 1.0f, false, false, false });
    // Wheel up steps to the previous mode, the same direction as the right button.
    EXPECT_EQ (pattern().rowMode[1], 0);

    p->mouseDown (mouseAt (*p, p->soloBoxBounds (2).getCentre().toFloat()));
    p->mouseDown (mouseAt (*p, p->muteBoxBounds (3).getCentre().toFloat()));
    EXPECT_TRUE (pattern().rowSolo[2]);
    EXPECT_TRUE (pattern().rowMute[3]);
    p->mouseDown (mouseAt (*p, p->soloBoxBounds (2).getCentre().toFloat()));
    EXPECT_FALSE (pattern().rowSolo[2]);
}

TEST_F (SequencePanelTest, ReverseBoxCyclesOnlyWithASelection)
{
    auto p = make();
    const auto box = p->reverseBoxBounds().getCentre().toFloat();
    // Nothing is selected yet, so this click has no cell to write to.
    p->mouseDown (mouseAt (*p, box));
    press (*p, 0, 3);
    p->mouseDown (mouseAt (*p, box));
    EXPECT_EQ (pattern().reverseLock[0][3], 1);
    p->mouseDown (mouseAt (*p, box, false, juce::ModifierKeys::rightButtonModifier));
    p->mouseDown (mouseAt (*p, box, false, juce::ModifierKeys::rightButtonModifier));
    // Two right clicks go from 1 to 0 and wrap to 2, so the lock cycles through the three values 0
    // to 2.
    EXPECT_EQ (pattern().reverseLock[0][3], 2);
}

TEST_F (SequencePanelTest, LockKnobsWriteTheSelectedCell)
{
    auto p = make();
    juce::StringArray shown;
    p->onValueShown = [&] (const juce::String& id, const juce::String& label, const juce::String& text, bool)
    { shown.add (id + "|" + label + "|" + text); };
    // Without a selection nothing is written.
    p->lockKnob (0).setValue (-3.0, juce::sendNotificationSync);
    for (int r = 0; r < 16; ++r)
        for (int s = 0; s < 16; ++s)
            ASSERT_EQ (pattern().levelLock[r][s], 0);

    press (*p, 2, 5);
    // An unlocked body lock shows as -1 on the knob, with the text "Card".
    EXPECT_EQ (p->lockKnob (6).getValue(), -1.0);
    EXPECT_EQ (p->lockKnob (6).getTextFromValue (-1.0), "Card");
    EXPECT_EQ (p->lockKnob (3).getTextFromValue (0.0), "Row");
    EXPECT_EQ (p->lockKnob (3).getTextFromValue (250.0), "250 ms");
    p->lockKnob (0).setValue (-7.0, juce::sendNotificationSync);
    EXPECT_EQ (pattern().levelLock[2][5], -7);
    p->lockKnob (6).setValue (50.0, juce::sendNotificationSync);
    // The body lock is stored one higher than the knob value, so that 0 in the pattern can mean
    // unlocked: 50 becomes 51, and -1 becomes 0. The size lock has no such offset, as 0 on that
    // knob already means "Row".
    EXPECT_EQ (pattern().bodyLock[2][5], 51);
    p->lockKnob (6).setValue (-1.0, juce::sendNotificationSync);
    EXPECT_EQ (pattern().bodyLock[2][5], 0);
    p->lockKnob (3).setValue (440.0, juce::sendNotificationSync);
    EXPECT_EQ (pattern().sizeLock[2][5], 440);
    EXPECT_TRUE (shown.contains ("seqLockLevel|Level|-7 dB"));
    EXPECT_TRUE (shown.contains ("seqLockBody|Body|Card"));

    // Loading the knobs from a selection reports nothing.
    const int before = shown.size();
    // Selecting another cell sets all the knobs to its values; were that to notify, the display
    // would show changes the user never made, and the new cell could be written.
    press (*p, 3, 0);
    EXPECT_EQ (shown.size(), before);
}

TEST_F (SequencePanelTest, TrackSwitchAndVanishedHitClearTheSelection)
{
    auto p = make();
    processor->setTrackMarkers (1, { 0.0f, 0.5f });
    press (*p, 0, 0);
    // The panel notices the switch at its next timer call and drops the selection, which would
    // otherwise point at a cell of the other track.
    processor->activeTrack = 1;
    p->timerCallback();
    EXPECT_EQ (p->getSelectedRow(), -1);

    processor->activeTrack = 0;
    p->timerCallback();
    press (*p, 0, 1);
    auto copy = pattern();
    // Removes the hit behind the panel's back, so the next timer call has to find that the
    // selected cell no longer holds a hit.
    copy.hitLength[0][1] = 0;
    processor->setTrackPattern (0, copy);
    p->timerCallback();
    EXPECT_EQ (p->getSelectedRow(), -1);
}

TEST_F (SequencePanelTest, StyleDimsTheLocksAndPicksTheHelpLine)
{
    auto p = make();
    press (*p, 0, 0);
    setPlain ("freezeStyle", 3.0f);
    p->timerCallback();
    EXPECT_TRUE (p->isNotSequenceStyle());
    // The small tolerance allows for the component storing its alpha in coarse steps.
    EXPECT_NEAR (p->lockKnob (0).getAlpha(), 0.45f, 0.005f);
    EXPECT_EQ (p->helpText(), "Freeze Rhythm \"Sequence\" plays this grid");

    setPlain ("freezeStyle", 8.0f);
    setPlain ("ringsEnabled", 1.0f);
    p->timerCallback();
    EXPECT_FALSE (p->isNotSequenceStyle());
    EXPECT_NEAR (p->lockKnob (0).getAlpha(), 1.0f, 0.005f);
    EXPECT_NEAR (p->lockKnob (6).getAlpha(), 1.0f, 0.005f);
    EXPECT_EQ (p->helpText(), "");
    // Replaces a feed on the living panel; the timer call that follows applies it. The body knob
    // and its label, numbers 6 and 7, are dimmed though the sequence style is active.
    p->feeds.melodyDrivesBody = [] (int) { return true; };
    p->timerCallback();
    EXPECT_NEAR (p->lockKnob (6).getAlpha(), 0.45f, 0.005f);
    EXPECT_NEAR (p->lockLabel (7).getAlpha(), 0.45f, 0.005f);

    if (state().getParameter ("freezeVariation") != nullptr)
    {
        // The help line appears from -0.05 and stays empty at -0.04. There is no timer call in
        // between, so helpText() reads the parameter itself.
        setPlain ("freezeVariation", -0.04f);
        EXPECT_EQ (p->helpText(), "");
        setPlain ("freezeVariation", -0.05f);
        EXPECT_EQ (p->helpText(), "Variation, Amount and Balance are reshaping this grid");
    }
}

TEST_F (SequencePanelTest, WithoutMarkersOnlyTheHelpTextShows)
{
    auto p = make (0);
    EXPECT_EQ (p->rowCount(), 0);
    EXPECT_TRUE (p->lockAreaBounds().isEmpty());
    EXPECT_TRUE (p->lockKnob (0).getBounds().isEmpty());
    // With no rows there is no cell to hit, so the press must leave the pattern alone.
    press (*p, 0, 0);
    EXPECT_EQ (pattern().hitLength[0][0], 0);
    const auto image = render (*p);
    savePng (image, "panels_sequence_empty.png");
    // Searches the whole panel for nearly opaque ink, since the position of the text is not fixed
    // here.
    EXPECT_GT (mostOpaquePixel (image, { 0, 0, p->getWidth(), p->getHeight() }).getAlpha(), 200);
}

TEST_F (SequencePanelTest, DrawsHitsPlayingStepAndDimmedCells)
{
    auto p = make (4);
    int counter = 13;
    p->feeds.freezeStepCounter = [&] (int) { return counter; };
    setPlain ("freezeStyle", 8.0f);
    setPlain ("freeze", 1.0f);
    auto copy = pattern();
    copy.hitLength[0][0] = 3;
    copy.hitLength[1][4] = 1;
    copy.pitchLock[1][4] = 5;
    copy.rowMode[2] = 1; // 12 steps
    copy.rowMute[3] = true;
    processor->setTrackPattern (0, copy);
    auto& repaints = countRepaints (*p);
    p->timerCallback();
    // The first timer call has to repaint for the changed pattern and parameters. The second finds
    // the counter still at 13 and must not repaint, or an idle panel would redraw on each tick.
    EXPECT_GE (repaints.count, 1);
    const int afterCounter = repaints.count;
    p->timerCallback(); // nothing changed
    EXPECT_EQ (repaints.count, afterCounter);

    const auto image = render (*p);
    savePng (image, "panels_sequence_grid.png");
    // A 3-step hit spans cells 0..2 in freeze blue.
    EXPECT_TRUE (nearColour (colourAt (image, p->cellBounds (0, 0).getCentreX(), 45), juce::Colour (0xFF4FC3F7), 2));
    // A locked hit is lilac.
    EXPECT_TRUE (nearColour (colourAt (image, p->cellBounds (1, 4).getX() + 6, 75), juce::Colour (0xFFB992D6), 2));
    // Row 3 (12 steps) plays step 13 % 12 = 1; its cells from 12 on are dimmed.
    const auto dimmedCell = colourAt (image, p->cellBounds (2, 13).getCentreX(), 105);
    // Step 13 lies beyond the row's 12 steps, so it is dimmed: 0.35 * 255 is about 89. Step 5 of
    // the same row is inside the cycle and stays opaque.
    EXPECT_NEAR (dimmedCell.getAlpha(), 89, 2); // 0.35 of 255 in slot grey
    const auto live = colourAt (image, p->cellBounds (2, 5).getCentreX(), 105);
    EXPECT_EQ (live.getAlpha(), 255);
    // The muted row is dimmed everywhere.
    EXPECT_NEAR (colourAt (image, p->cellBounds (3, 5).getCentreX(), 135).getAlpha(), 89, 2);
    // The playing cell of row 1 (16 steps) is step 13, tinted blue at alpha 41 around the grey slot.
    EXPECT_NEAR (colourAt (image, p->cellBounds (0, 13).getX() + 1, 40).getAlpha(), 41, 2);
    // One pixel inside the cell is the gap around the slot, which is empty unless the cell is
    // playing. Its neighbour step 12 must therefore be fully transparent there.
    EXPECT_EQ (colourAt (image, p->cellBounds (0, 12).getX() + 1, 40).getAlpha(), 0);
}
} // namespace
