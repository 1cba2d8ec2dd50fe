#include "EditorTestSupport.h"
#include "../controller/SimulatedDevice.h"
#include "controller/DeviceLink.h"
#include "editor/ControllerHost.h"

#include <gtest/gtest.h>

using EditorHost = GranularSynthAudioProcessorEditor::ControllerHost;

namespace
{
// The editor's host wired to a link on a simulated device, as the standalone
// application wires them; the link goes first, then the host, then the editor.
class ControllerLinkTest : public vesmar::test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        editor->setSize (1040, 760);
        layer.plugIn();
        host = std::make_unique<EditorHost> (*editor);
        link = std::make_unique<DeviceLink> (host.get(), &layer);
        link->stopTimer();
        host->targetClicked = [this] (int t, int c) { link->surface.followEditorTarget (t, c); };
    }
    void TearDown() override
    {
        link.reset();
        host.reset();
        EditorTest::TearDown();
    }
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            link->timerCallback();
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

    FakeLayer layer;
    std::unique_ptr<EditorHost> host;
    std::unique_ptr<DeviceLink> link;
};
} // namespace

TEST_F (ControllerLinkTest, ConnectUseQuit)
{
    ticks (1);
    ASSERT_TRUE (waitFor ([this] { return link->answered.load(); }));
    ticks (1);
    ASSERT_EQ (link->state, 2);

    // mixer layout: encoder 12 drives the master gain
    auto* gain = processor->getValueTreeState().getParameter ("masterGainDb");
    ASSERT_NE (gain, nullptr);
    const float before = gain->getValue();
    layer.device.deliver ({ 0xbf, 77 + 12, 64 + 6 });
    ticks (1);
    EXPECT_GT (gain->getValue(), before);

    // target layout: the device drives GRAIN and the editor frames it
    layer.device.deliver ({ 0xb6, 0x1e, 0x02 });
    ticks (1);
    ASSERT_EQ (link->surface.layout, 2);
    EXPECT_EQ (host->getTargetInfo (link->surface.target).name, "GRAIN");
    ASSERT_NE (frame(), nullptr);
    EXPECT_TRUE (frame()->isVisible());
    EXPECT_EQ (frame()->getBounds(), host->getTargetBounds (link->surface.target));

    // an edit in the editor reaches the device's display within a refresh
    auto* control = link->surface.assigned[0];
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
    layer.device.deliver ({ 0xbf, 77, 64 + 8 });
    ticks (1);
    EXPECT_GT (knob->getValue(), knob->getMinimum());

    // a click on the FX page's filter card, once shown, moves the device there
    editor->onFxPageClicked();
    int filter = -1;
    for (int i = 0; i < host->getNumTargets(); ++i)
        if (host->getTargetInfo (i).name == "FILTER")
            filter = i;
    link->surface.followEditorTarget (filter, 0);
    EXPECT_EQ (link->surface.target, filter);

    // quitting: DAW mode off is the last thing the device hears
    link.reset();
    EXPECT_EQ (layer.device.snapshot().back(), bytesOf (makeDawModeMessage (false)));
    host.reset();
}
