/*
 * Drives a ControllerHost over a real editor, without a controller link, and checks the targets,
 * controls and callbacks it offers. Tests look a target up by name and hand its index back to the
 * host for bounds, controls, sliders, the frame or a click. What a target yields depends on the
 * page and tab the editor shows, so several tests switch the view first, while activateTarget
 * makes that switch itself. The fixture's host stands beside the editor, so tests send it clicks
 * and view changes by calling it directly.
 */
#include "EditorTestSupport.h"
#include "editor/ControllerHost.h"

#include <gtest/gtest.h>

using Host = GranularSynthAudioProcessorEditor::ControllerHost;

namespace
{
class ControllerHostTest : public vesmar::test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Tests below compare target bounds with the positions of cells and sliders, so the editor
        // gets a fixed size before the host is built on it.
        editor->setSize (1040, 760);
        host = std::make_unique<Host> (*editor);
    }
    void TearDown() override
    {
        // The host was built on the editor, so it goes first, while the editor still exists.
        host.reset();
        EditorTest::TearDown();
    }

    // Gives the first target with exactly this name, or -1. The host answers -1 with empty info,
    // so a name that matches nothing shows up as a failed expectation.
    int find (const juce::String& name) const
    {
        for (int i = 0; i < host->getNumTargets(); ++i)
            if (host->getTargetInfo (i).name == name)
                return i;
        return -1;
    }

    // Builds a single press without sending it through the desktop. The component is both receiver
    // and originator, so `where` is in that component's own coordinates.
    juce::MouseEvent click (juce::Component& component, juce::Point<int> where, juce::ModifierKeys mods)
    {
        const auto pos = where.toFloat();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                 &component, juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1, false);
    }

    std::unique_ptr<Host> host;
};
} // namespace

TEST_F (ControllerHostTest, TargetsInGroupsWithTheirMatrixPages)
{
    ASSERT_EQ (host->getNumTargets(), 32);
    int previousKind = 0;
    for (int i = 0; i < host->getNumTargets(); ++i)
    {
        // Kinds may not fall along the list, so the targets of one kind sit side by side and a
        // page can be described by a first and a last index.
        EXPECT_GE (host->getTargetInfo (i).kind, previousKind) << i;
        previousKind = host->getTargetInfo (i).kind;
    }
    EXPECT_EQ (host->getTargetInfo (0).name, "GRAIN");
    EXPECT_EQ (host->getTargetInfo (0).colour, 97);
    EXPECT_EQ (host->getTargetInfo (find ("FREEZE")).colour, 53);

    // MATRIX 1 has six sources and MATRIX 2 seven, FREEZE being in the second alone. Together they
    // fill indices 11 to 23.
    const juce::StringArray matrix { "MATRIX 1 LFO 1",  "MATRIX 1 LFO 2", "MATRIX 1 RANDOM", "M1 CLOUD ENV 1",
                                     "M1 CLOUD ENV 2",  "MATRIX 1 DRIFT", "MATRIX 2 LFO 1",  "MATRIX 2 LFO 2",
                                     "MATRIX 2 RANDOM", "M2 CLOUD ENV 1", "M2 CLOUD ENV 2",  "MATRIX 2 DRIFT",
                                     "MATRIX 2 FREEZE" };
    const int first = find ("MATRIX 1 LFO 1");
    ASSERT_EQ (first, 11);
    for (int i = 0; i < matrix.size(); ++i)
        EXPECT_EQ (host->getTargetInfo (first + i).name, matrix[i]);
    EXPECT_EQ (find ("MATRIX 1 FREEZE"), -1);
    EXPECT_EQ (host->getTargetInfo (31).name, "SCENE MORPH");

    // One step outside 0 to 31 on either side gives the same placeholder, so callers may pass a
    // failed lookup on.
    for (int outside : { -1, 32 })
    {
        const auto info = host->getTargetInfo (outside);
        EXPECT_TRUE (info.name.isEmpty());
        EXPECT_EQ (info.kind, 0);
        EXPECT_EQ (info.colour, 3);
    }
}

TEST_F (ControllerHostTest, BuildingTheListLeavesTheEditorsViewAlone)
{
    // The editor is moved off the FX page before the second host is built. If building the list
    // opened pages and left them open, FILTER would have bounds afterwards.
    editor->onModulationPageClicked();
    editor->onModulationTabClicked (3);
    host = std::make_unique<Host> (*editor);
    EXPECT_TRUE (host->getTargetBounds (find ("FILTER")).isEmpty()); // the FX page is still hidden
    EXPECT_EQ (host->getTargetInfo (4).kind, 1);
}

TEST_F (ControllerHostTest, MixerControlsAndButtonJumps)
{
    struct Case
    {
        int encoder;
        bool sends;
        const char* name;
        const char* shortName;
    };
    // The flag turns encoder 1 from pan to send, while encoder 9 is track 2's volume either way.
    for (const auto& c : { Case { 1, false, "T2 Pan Center", "T2 Pan" }, Case { 1, true, "S2 Send 2", "S2" },
                           Case { 9, false, "T2 Volume", "T2" }, Case { 9, true, "T2 Volume", "T2" },
                           Case { 12, true, "MST Master Gain", "MST" } })
    {
        auto control = host->createMixerControl (c.encoder, c.sends);
        ASSERT_NE (control, nullptr) << c.encoder;
        EXPECT_EQ (control->getName(), c.name);
        EXPECT_EQ (control->getShortName(), c.shortName);
    }
    // Encoders within 0 to 15 that have no mixer function give null, just as -1 and 16 do, so a
    // caller has to check before using the control.
    for (int e : { 4, 7, 13, 15, -1, 16 })
        EXPECT_EQ (host->createMixerControl (e, false), nullptr) << e;

    // Buttons count from 0 and lead to the first target of a group: button 5 goes to index 11, the
    // first MATRIX 1 page.
    EXPECT_EQ (host->getTargetInfo (host->getTargetForButton (0)).name, "GRAIN");
    EXPECT_EQ (host->getTargetInfo (host->getTargetForButton (2)).name, "FILTER");
    EXPECT_EQ (host->getTargetInfo (host->getTargetForButton (5)).name, "MATRIX 1 LFO 1");
    EXPECT_EQ (host->getTargetInfo (host->getTargetForButton (6)).name, "MATRIX 2 LFO 1");
    EXPECT_EQ (host->getTargetInfo (host->getTargetForButton (7)).name, "LFO 1");
    EXPECT_EQ (host->getTargetForButton (8), -1);
    EXPECT_EQ (host->getTargetForButton (-1), -1);
}

TEST_F (ControllerHostTest, SelectTrackIgnoresOutOfRangeAndTheActiveTrack)
{
    const int before = host->getCurrentTrack();
    // 4 is one past the last track index, 3.
    for (int t : { -1, 4, before })
    {
        host->selectTrack (t);
        EXPECT_EQ (host->getCurrentTrack(), before);
    }
}

TEST_F (ControllerHostTest, ReadingOrder)
{
    juce::Component a, b;
    // The centres are (120, 30) and (40, 34). Their heights differ by less than half of 40 px, so
    // x decides and b comes first.
    a.setBounds (100, 10, 40, 40);
    b.setBounds (20, 14, 40, 40); // centres 4 px apart: the same row
    EXPECT_TRUE (Host::readingOrderLess (b, a));
    EXPECT_FALSE (Host::readingOrderLess (a, b));
    // b's centre is now (40, 51). The row outweighs x, so a comes first although b is still
    // further left.
    b.setBounds (20, 31, 40, 40); // 21 px lower, more than half the height
    EXPECT_TRUE (Host::readingOrderLess (a, b));
}

TEST_F (ControllerHostTest, ActivatingAnFxTargetSwitchesThePageAndDrivesItsKnobs)
{
    editor->onModulationPageClicked();
    const int filter = find ("FILTER");
    // createTargetControls gives nothing for a target on a hidden page; activateTarget opens the
    // page first and then returns the controls.
    EXPECT_TRUE (host->createTargetControls (filter).empty());
    const auto controls = host->activateTarget (filter);
    ASSERT_FALSE (controls.empty());
    EXPECT_FALSE (host->getTargetBounds (filter).isEmpty());
    for (const auto& c : controls)
    {
        ASSERT_NE (c, nullptr);
        EXPECT_FALSE (c->getId().isEmpty());
        EXPECT_NE (editor->findKnob (c->getId()), nullptr) << c->getId();
    }

    // the controls drive the knobs and through them the parameters
    auto* knob = editor->findKnob (controls[0]->getId());
    ASSERT_NE (knob, nullptr);
    // Controls take a 0 to 1 position, so 1.0 has to land on the knob's own maximum.
    controls[0]->setValue (1.0);
    EXPECT_DOUBLE_EQ (knob->getValue(), knob->getMaximum());
    EXPECT_TRUE (host->activateTarget (-1).empty());
}

TEST_F (ControllerHostTest, AMatrixPageIsItsSourcesRowOfThePanel)
{
    auto& panel = *editor->matrixCard.panel;
    // Target bounds are in card content coordinates and cells in the panel's, so cells are
    // converted before they are compared.
    auto inContent = [&] (juce::Rectangle<int> r) { return editor->getCardContent().getLocalArea (&panel, r); };
    const int lfo1 = find ("MATRIX 1 LFO 1"), lfo2 = find ("MATRIX 2 LFO 2");

    // not on screen while the FX page shows; activating it opens its tab
    EXPECT_TRUE (host->getTargetBounds (lfo1).isEmpty());
    EXPECT_TRUE (host->createTargetControls (lfo1).empty());
    const auto controls = host->activateTarget (lfo1);
    EXPECT_FALSE (editor->fxPageShown);
    EXPECT_EQ (editor->modulationTab, 0);
    ASSERT_EQ (controls.size(), 13u);
    const auto r = host->getTargetBounds (lfo1);
    EXPECT_TRUE (r.contains (inContent (panel.getSourceLabel (0).getBounds())));
    for (int row = 0; row < 13; ++row)
    {
        ASSERT_NE (controls[(size_t) row], nullptr) << row;
        // findRoute turns a source and a row into an index in routeTable, whose id the control
        // must carry. That ties encoder position, panel cell and parameter together.
        const int route = granular::modulation::findRoute (0, row);
        EXPECT_EQ (controls[(size_t) row]->getId(), granular::modulation::routeTable[(size_t) route].id);
        EXPECT_EQ (controls[(size_t) row]->getName(), panel.getRowName (row));
        EXPECT_TRUE (r.contains (inContent (panel.cellFor (0, row)->getBounds()))) << row;
        // For the next source it is the cell's centre that must lie outside, so touching edges do
        // not fail the test.
        EXPECT_FALSE (r.contains (inContent (panel.cellFor (1, row)->getBounds()).getCentre())) << row;
    }
    // the other tab's pages are off screen until it shows
    EXPECT_TRUE (host->createTargetControls (lfo2).empty());

    // MATRIX 2 LFO 2: sixteen rows, none for its own rate
    const auto second = host->activateTarget (lfo2);
    EXPECT_EQ (editor->modulationTab, 1);
    ASSERT_EQ (second.size(), 16u);
    // MATRIX 2 rows start at 13, so row 26 is encoder 13. The missing route leaves a null there
    // instead of moving the later rows up.
    EXPECT_EQ (second[(size_t) (26 - 13)], nullptr);
    EXPECT_EQ (second[0]->getName(), "Frequency");
    EXPECT_TRUE (host->getTargetBounds (lfo1).isEmpty());
}

TEST_F (ControllerHostTest, KnobsOfGrainAreInReadingOrderAndOnlyItsOwn)
{
    const int grain = find ("GRAIN");
    const auto sliders = host->findTargetSliders (grain);
    ASSERT_FALSE (sliders.empty());
    const auto r = host->getTargetBounds (grain);
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        EXPECT_TRUE (r.contains (sliders[i]->getBounds().getCentre()));
        // Asks that no slider sorts before its predecessor, which also accepts two that compare as
        // equal.
        if (i > 0)
            EXPECT_FALSE (Host::readingOrderLess (*sliders[i], *sliders[i - 1]));
    }
    for (int other = 0; other < host->getNumTargets(); ++other)
        if (other != grain)
            for (auto* s : host->findTargetSliders (other))
                EXPECT_EQ (std::find (sliders.begin(), sliders.end(), s), sliders.end());
}

TEST_F (ControllerHostTest, FrameFollowsTheTargetAndNeverTakesClicks)
{
    const int grain = find ("GRAIN");
    host->showTargetFrame (grain);
    juce::Component* frame = nullptr;
    // The frame is found among the card content's children, so its bounds can be compared with the
    // target's without conversion.
    for (auto* child : editor->getCardContent().getChildren())
        if (dynamic_cast<GranularSynthAudioProcessorEditor::ControllerFrame*> (child) != nullptr)
            frame = child;
    ASSERT_NE (frame, nullptr);
    EXPECT_TRUE (frame->isVisible());
    EXPECT_EQ (frame->getBounds(), host->getTargetBounds (grain));
    // Both start as true, so the false results must have been written by the call.
    bool self = true, children = true;
    frame->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    // Index -1 hides the frame but must not delete it, since the pointer found above is used
    // again.
    host->showTargetFrame (-1);
    EXPECT_FALSE (frame->isVisible());
}

TEST_F (ControllerHostTest, ClicksChooseTargets)
{
    std::vector<int> clicked;
    host->targetClicked = [&] (int t, int) { clicked.push_back (t); };
    const int grain = find ("GRAIN");
    const auto r = host->getTargetBounds (grain);
    ASSERT_FALSE (r.isEmpty());
    auto& content = editor->getCardContent();

    // a spot inside the card where a click reaches the card content itself
    // (card backgrounds and the cards' own groupings take no clicks)
    juce::Point<int> empty;
    bool found = false;
    // Scans in 2 px steps, starting 1 px inside the card, and stops at the first point where no
    // child takes the click.
    for (int y = r.getY() + 1; y < r.getBottom() && ! found; y += 2)
        for (int x = r.getX() + 1; x < r.getRight() && ! found; x += 2)
        {
            const bool covered = content.getComponentAt (x, y) != &content;
            if (! covered)
            {
                empty = { x, y };
                found = true;
            }
        }
    ASSERT_TRUE (found);

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto both =
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier);
    // A press that includes the right button chooses nothing, even with the left one held too.
    host->mouseDown (click (content, empty, right));
    host->mouseDown (click (content, empty, both));
    EXPECT_TRUE (clicked.empty());

    auto* knob = host->findTargetSliders (grain).front();
    host->mouseDown (click (*knob, { 2, 2 }, left));
    EXPECT_TRUE (clicked.empty());

    host->mouseDown (click (content, empty, left));
    ASSERT_EQ (clicked.size(), 1u);
    EXPECT_EQ (clicked[0], grain);
}

TEST_F (ControllerHostTest, PageChangesTellTheControllerWhichTargetsAreInView)
{
    std::vector<std::pair<int, int>> views;
    host->viewChanged = [&] (int first, int last) { views.emplace_back (first, last); };
    editor->onModulationPageClicked();
    editor->onFxPageClicked();
    // the editor calls its own host only; this one is told directly
    host->notifyViewChanged();
    ASSERT_EQ (views.size(), 1u);
    // Both ends are inclusive: the FX targets are 4 to 10, and the matrix pages start at 11.
    EXPECT_EQ (views[0], std::make_pair (4, 10));
    editor->onModulationPageClicked();
    editor->onModulationTabClicked (3);
    host->notifyViewChanged();
    ASSERT_EQ (views.size(), 2u);
    EXPECT_EQ (host->getTargetInfo (views[1].first).name, "LFO 1");
    // This tab holds a single target, so first and last are the same index.
    EXPECT_EQ (views[1].first, views[1].second);
}

TEST_F (ControllerHostTest, NoControllerLinkOutsideTheStandaloneApplication)
{
    // No test step has asked for a frame here, so one found among the children would come from a
    // link the editor had set up itself.
    for (auto* child : editor->getCardContent().getChildren())
        EXPECT_EQ (dynamic_cast<GranularSynthAudioProcessorEditor::ControllerFrame*> (child), nullptr);
}
