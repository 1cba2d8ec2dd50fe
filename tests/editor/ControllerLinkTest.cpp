#include "EditorTestSupport.h"
#include "../controller/SimulatedDevice.h"
#include "controller/DeviceLink.h"
#include "editor/ControllerHost.h"
#include "engine/ParameterMirror.h"

#include <gtest/gtest.h>

using EditorHost = GranularSynthAudioProcessorEditor::ControllerHost;

namespace
{
// The editor's own controller link, wired by the editor as the standalone
// application wires it, on a simulated device; the editor tears it down.
class ControllerLinkTest : public vesmar::test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        editor->setSize (1040, 760);
        layer.plugIn();
        editor->connectControllerLink (&layer);
        ASSERT_NE (editor->controllerLink, nullptr);
        link().stopTimer();
    }
    void TearDown() override
    {
        editor.reset(); // the link before the simulated ports it talks through
        EditorTest::TearDown();
    }

    granular::lc3::DeviceLink& link() { return *editor->controllerLink; }
    EditorHost& host() { return *editor->controllerHost; }
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            link().timerCallback();
    }
    void connect()
    {
        ticks (1);
        ASSERT_TRUE (waitFor ([this] { return link().answered.load(); }));
        ticks (1);
        ASSERT_EQ (link().state, 2);
    }
    // The device: its messages arrive on its port, the next tick handles them.
    void device (const Bytes& bytes)
    {
        layer.device.deliver (bytes);
        ticks (1);
    }
    void targetLayout() { device ({ 0xb6, 0x1e, 0x02 }); }
    void press (int button)
    {
        device ({ 0xb0, (juce::uint8) button, 0x7f });
        device ({ 0xb0, (juce::uint8) button, 0x00 });
    }
    void shiftPress (int button)
    {
        device ({ 0xb6, 63, 0x7f });
        press (button);
        device ({ 0xb6, 63, 0x00 });
    }
    juce::String shown() { return host().getTargetInfo (link().surface.target).name; }
    int find (const juce::String& name)
    {
        for (int i = 0; i < host().getNumTargets(); ++i)
            if (host().getTargetInfo (i).name == name)
                return i;
        return -1;
    }
    juce::Component* frame() const
    {
        for (auto* child : editor->getCardContent().getChildren())
            if (dynamic_cast<GranularSynthAudioProcessorEditor::ControllerFrame*> (child) != nullptr)
                return child;
        return nullptr;
    }
    bool deviceReceived (const Bytes& bytes)
    {
        for (const auto& m : layer.device.snapshot())
            if (m == bytes)
                return true;
        return false;
    }
    // Ticks until the link has handed everything queued to its sender.
    void flush()
    {
        for (int i = 0; i < 100 && ! link().surface.outgoing.empty(); ++i)
            ticks (1);
    }
    bool deviceShowsTitle (const juce::String& title)
    {
        flush();
        return waitFor (
            [&] {
                return deviceReceived (bytesOf (makeDisplayTextMessage (pageDisplayTarget, 0, toDisplayText (title))));
            });
    }
    granular::ModMatrixPanel& panel() { return *editor->matrixCard.panel; }
    // A rectangle of the matrix panel in the card content, where the frame lives.
    juce::Rectangle<int> inContent (juce::Rectangle<int> r)
    {
        return editor->getCardContent().getLocalArea (&panel(), r);
    }

    FakeLayer layer;
};
} // namespace

TEST_F (ControllerLinkTest, ConnectUseQuit)
{
    connect();

    // mixer layout: encoder 12 drives the master gain
    auto* gain = processor->getValueTreeState().getParameter ("masterGainDb");
    ASSERT_NE (gain, nullptr);
    const float before = gain->getValue();
    device ({ 0xbf, 77 + 12, 64 + 6 });
    EXPECT_GT (gain->getValue(), before);

    // target layout: the device drives GRAIN and the editor frames it
    targetLayout();
    ASSERT_EQ (link().surface.layout, 2);
    EXPECT_EQ (shown(), "GRAIN");
    ASSERT_NE (frame(), nullptr);
    EXPECT_TRUE (frame()->isVisible());
    EXPECT_EQ (frame()->getBounds(), host().getTargetBounds (link().surface.target));

    // an edit in the editor reaches the device's display within a refresh
    auto* control = link().surface.assigned[0];
    ASSERT_NE (control, nullptr);
    auto* knob = editor->findKnob (control->getId());
    ASSERT_NE (knob, nullptr);
    knob->setValue (knob->getMaximum(), juce::sendNotificationSync);
    ticks (30);
    ASSERT_TRUE (waitFor (
        [&]
        {
            return deviceReceived (
                bytesOf (makeDisplayTextMessage (firstEncoderNumber, 1, toDisplayText (control->getValueText()))));
        }));

    // an encoder turn moves the knob
    knob->setValue (knob->getMinimum(), juce::sendNotificationSync);
    device ({ 0xbf, 77, 64 + 8 });
    EXPECT_GT (knob->getValue(), knob->getMinimum());

    // the editor's page buttons move the device to the page's first target
    editor->onModulationPageClicked();
    EXPECT_EQ (host().getTargetInfo (link().surface.target).kind, 2);
    editor->onFxPageClicked();
    EXPECT_EQ (host().getTargetInfo (link().surface.target).kind, 1);

    // quitting: DAW mode off is the last thing the device hears
    editor->controllerLink.reset();
    EXPECT_EQ (layer.device.snapshot().back(), bytesOf (makeDawModeMessage (false)));
}

TEST_F (ControllerLinkTest, ShiftedTrackButtonsAndPageRightReachTheMatrixPages)
{
    connect();
    targetLayout();

    // Shift + track button 6: MATRIX 1, its first source; the editor shows the tab
    shiftPress (firstTrackButton + 5);
    EXPECT_EQ (shown(), "MATRIX 1 LFO 1");
    EXPECT_FALSE (editor->fxPageShown);
    EXPECT_EQ (editor->modulationTab, 0);
    EXPECT_TRUE (deviceShowsTitle ("T1 MATRIX 1 LFO 1"));
    ASSERT_NE (frame(), nullptr);
    EXPECT_TRUE (frame()->isVisible());
    EXPECT_TRUE (frame()->getBounds().contains (inContent (panel().cellFor (0, 0)->getBounds())));
    EXPECT_TRUE (frame()->getBounds().contains (inContent (panel().getSourceLabel (0).getBounds())));
    EXPECT_FALSE (frame()->getBounds().contains (inContent (panel().cellFor (1, 0)->getBounds()).getCentre()));

    // Shift + track button 7: MATRIX 2; LFO 1 has no route to its own rate,
    // so that row's encoder stays empty and the rows after it keep their place
    shiftPress (firstTrackButton + 6);
    EXPECT_EQ (shown(), "MATRIX 2 LFO 1");
    EXPECT_EQ (editor->modulationTab, 1);
    EXPECT_TRUE (deviceShowsTitle ("T1 MATRIX 2 LFO 1"));
    EXPECT_EQ (link().surface.assigned[12], nullptr);
    ASSERT_NE (link().surface.assigned[13], nullptr);
    EXPECT_EQ (link().surface.assigned[13]->getName(), "LFO 2 Rate");

    // page right walks from the last FX card through every matrix page
    shiftPress (firstTrackButton + 5);
    press (pageLeftButton);
    EXPECT_EQ (host().getTargetInfo (link().surface.target).kind, 1) << shown();
    juce::StringArray walked;
    for (int i = 0; i < 14; ++i)
    {
        press (pageRightButton);
        walked.add (shown());
    }
    const juce::StringArray expected { "MATRIX 1 LFO 1",  "MATRIX 1 LFO 2",   "MATRIX 1 RANDOM", "M1 CLOUD ENV 1",
                                       "M1 CLOUD ENV 2",  "MATRIX 1 DRIFT",   "MATRIX 2 LFO 1",  "MATRIX 2 LFO 2",
                                       "MATRIX 2 RANDOM", "M2 CLOUD ENV 1",   "M2 CLOUD ENV 2",  "MATRIX 2 DRIFT",
                                       "MATRIX 2 FREEZE", "M2 FREEZE ATK DEC" };
    EXPECT_EQ (walked, expected) << walked.joinIntoString (", ");

    // Shift + page right from an FX card jumps to the matrix pages' group
    shiftPress (firstTrackButton + 2);
    ASSERT_EQ (shown(), "FILTER");
    shiftPress (pageRightButton);
    EXPECT_EQ (shown(), "MATRIX 1 LFO 1");
}

TEST_F (ControllerLinkTest, AnEncoderOnAMatrixPageMovesItsRouteInTheEngine)
{
    processor->prepareToPlay (48000.0, 512);
    connect();
    targetLayout();
    shiftPress (firstTrackButton + 5);
    ASSERT_EQ (shown(), "MATRIX 1 LFO 1");

    // encoder 2 is LFO 1's route to row 2, Grain Size
    const int route = granular::modulation::findRoute (0, 2);
    ASSERT_GE (route, 0);
    const juce::String id = granular::modulation::routeTable[(size_t) route].id;
    auto* amount = processor->getValueTreeState().getParameter (id);
    ASSERT_NE (amount, nullptr);
    ASSERT_NE (link().surface.assigned[2], nullptr);
    EXPECT_EQ (link().surface.assigned[2]->getName(), "Grain Size");
    const float before = amount->convertFrom0to1 (amount->getValue());

    device ({ 0xbf, 77 + 2, 64 + 4 }); // four detents in one message: 16/256 of the range
    const float after = amount->convertFrom0to1 (amount->getValue());
    EXPECT_NEAR (after - before, 2.0f * 16.0f / 256.0f, 0.011f);
    EXPECT_FLOAT_EQ ((float) panel().cellFor (0, 2)->getValue(), after); // the panel's cell follows

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    block.clear();
    processor->processBlock (block, midi);
    EXPECT_FLOAT_EQ (processor->getEngine().parameterMirror (0).readFloat (granular::slot::routeAmount (route)), after);

    // the value text on the device follows the turn
    flush();
    EXPECT_TRUE (waitFor (
        [&]
        {
            return deviceReceived (bytesOf (makeDisplayTextMessage (
                firstEncoderNumber + 2, 1, toDisplayText (link().surface.assigned[2]->getValueText()))));
        }));
}

TEST_F (ControllerLinkTest, FollowingTheEditorToTheMatrixTabsMovesTheDevice)
{
    connect();
    targetLayout();
    ASSERT_EQ (shown(), "GRAIN");

    editor->onModulationPageClicked(); // opens on its MATRIX 1 tab
    ASSERT_EQ (editor->modulationTab, 0);
    EXPECT_EQ (shown(), "MATRIX 1 LFO 1");
    EXPECT_TRUE (deviceShowsTitle ("T1 MATRIX 1 LFO 1"));
    ASSERT_NE (frame(), nullptr);
    EXPECT_TRUE (frame()->isVisible());
    EXPECT_EQ (frame()->getBounds(), host().getTargetBounds (link().surface.target));

    editor->onModulationTabClicked (1);
    EXPECT_EQ (shown(), "MATRIX 2 LFO 1");
    EXPECT_TRUE (deviceShowsTitle ("T1 MATRIX 2 LFO 1"));

    // back on the tab that shows the device's source page, the device stays there
    press (pageRightButton);
    ASSERT_EQ (shown(), "MATRIX 2 LFO 2");
    editor->onSequencePageClicked();
    editor->onModulationPageClicked();
    EXPECT_EQ (shown(), "MATRIX 2 LFO 2");
}

TEST_F (ControllerLinkTest, AClickOnASourceNameInTheMatrixChoosesItsPage)
{
    connect();
    editor->onModulationPageClicked();
    editor->onModulationTabClicked (1);
    auto& clicks = host();
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // the names take no clicks of their own: a click on one lands on the panel
    auto nameOf = [this] (int source) { return panel().getSourceLabel (source).getBounds().getCentre().toFloat(); };

    // in the mixer layout a click only records the page for the target layout
    clicks.mouseDown (vesmar::test::mouseAt (panel(), nameOf (1), false, left));
    EXPECT_EQ (link().surface.target, find ("MATRIX 2 LFO 2"));
    targetLayout();
    EXPECT_EQ (shown(), "MATRIX 2 LFO 2");

    clicks.mouseDown (vesmar::test::mouseAt (panel(), nameOf (4), false, left));
    EXPECT_EQ (shown(), "MATRIX 2 RANDOM");
    EXPECT_TRUE (deviceShowsTitle ("T1 MATRIX 2 RANDOM"));
    ASSERT_NE (frame(), nullptr);
    EXPECT_TRUE (frame()->getBounds().contains (inContent (panel().getSourceLabel (4).getBounds())));

    // a click on a cell edits the cell, and a right click does nothing here
    auto* cell = panel().cellFor (1, 13);
    ASSERT_NE (cell, nullptr);
    clicks.mouseDown (vesmar::test::mouseAt (*cell, cell->getLocalBounds().getCentre().toFloat(), false, left));
    clicks.mouseDown (vesmar::test::mouseAt (panel(), nameOf (1), false, right));
    EXPECT_EQ (shown(), "MATRIX 2 RANDOM");
}
