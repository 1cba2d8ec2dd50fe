/*
 * Exercises the MIDI sync panel together with a real MidiClockSync, on top of a device layer that
 * serves its devices from two lists. Tests edit the lists and call refreshDeviceLists or build the
 * panel, then operate its controls with synchronous notifications, so that settings and status
 * texts can be checked on the next line. Both the clock and the panel use the same layer. The last
 * test also replaces the time source, to play a clock master and its silence without waiting.
 */
#include "panels/PanelTestSupport.h"

#include "midisync/ClockTime.h"
#include "midisync/MidiClockSync.h"
#include "midisync/MidiDevices.h"
#include "panels/MidiSyncPanel.h"

using namespace granular;
using namespace vesmar::test;

namespace
{
// Stands in for the system's MIDI devices. A test sets the lists directly, and while opens is
// false an attempt to open a port gives null, as with a device that is listed but cannot be
// opened.
struct ListLayer : mididevices::Layer
{
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return inputs; }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return outputs; }
    std::unique_ptr<mididevices::Input> openInput (const juce::String&, juce::MidiInputCallback*) override
    {
        return opens ? std::make_unique<Port>() : nullptr;
    }
    std::unique_ptr<mididevices::Output> openOutput (const juce::String&) override
    {
        return opens ? std::make_unique<Port>() : nullptr;
    }

    // A port that opens and takes whatever is sent.
    struct Port : mididevices::Input, mididevices::Output
    {
        void start() override {}
        void stop() override {}
        void sendMessageNow (const juce::MidiMessage&) override {}
    };
    bool opens = false;
};

// The time in seconds that fakeClock reports. It moves only when a test adds to it, so intervals
// are exact however slowly the test runs.
double fakeNow = 0.0;
double fakeClock() { return fakeNow; }

juce::Array<juce::MidiDeviceInfo> devs (std::initializer_list<std::pair<const char*, const char*>> list)
{
    juce::Array<juce::MidiDeviceInfo> out;
    for (const auto& [name, id] : list)
        out.add (juce::MidiDeviceInfo (name, id));
    return out;
}

struct MidiSyncPanelTest : LafTest
{
    std::unique_ptr<MidiClockSync> clock = std::make_unique<MidiClockSync> (&layer);
    ListLayer layer;

    std::unique_ptr<MidiSyncPanel> make() { return std::make_unique<MidiSyncPanel> (*clock, &layer); }

    void TearDown() override
    {
        // Members are destroyed in reverse order, which would end the layer before the clock that
        // points at it. Resetting the clock here ends it while the layer is still alive.
        clock.reset();
        LafTest::TearDown();
    }
};

TEST_F (MidiSyncPanelTest, HeightFollowsTheOutputRows)
{
    auto p = make();
    EXPECT_EQ (p->getNumRows(), 0);
    EXPECT_EQ (p->getHeight(), 368);
    EXPECT_EQ (p->getWidth(), 560);
    EXPECT_TRUE (p->getNoOutputNote().isVisible());
    EXPECT_EQ (p->getNoOutputNote().getText(), "No MIDI outputs connected.");

    layer.outputs = devs ({ { "Out A", "a" }, { "Out B", "b" }, { "Out C", "c" } });
    p->refreshDeviceLists();
    EXPECT_EQ (p->getNumRows(), 3);
    // Three rows in place of the note make the panel 64 px taller, so the height has to be set
    // again whenever the number of rows changes.
    EXPECT_EQ (p->getHeight(), 432);
    EXPECT_FALSE (p->getNoOutputNote().isVisible());
    EXPECT_EQ (p->getRow (2).toggle.getButtonText(), "Out C");
    savePng (p->createComponentSnapshot (p->getLocalBounds(), true, 1.0f), "panels_midi_sync.png");

    // Renaming a device without changing the identifiers rebuilds nothing.
    auto* first = &p->getRow (0);
    layer.outputs.getReference (0).name = "Renamed";
    p->refreshDeviceLists();
    // The same row object with its old text shows that the refresh compares identifiers and leaves
    // the rows alone when these match. A new name appears only once the rows are rebuilt.
    EXPECT_EQ (&p->getRow (0), first);
    EXPECT_EQ (p->getRow (0).toggle.getButtonText(), "Out A");
}

TEST_F (MidiSyncPanelTest, OffsetDragSavesOnceOnRelease)
{
    layer.outputs = devs ({ { "Out A", "a" } });
    auto p = make();
    auto& slider = p->getRow (0).offset;
    slider.setBounds (0, 0, 170, 26);
    // The offset slider is enabled only while clock out is on, and a disabled slider ignores the
    // mouse, so the drag below would do nothing.
    p->getClockOutToggle().setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (slider.isEnabled());
    // The count is taken after the toggle, because switching clock out on may itself save.
    const int before = p->getSaveCount();
    // The steps of a drag do not save; the release saves once.
    slider.mouseDown (mouseAt (slider, { 20.0f, 10.0f }));
    for (int x = 21; x < 60; x += 3)
        slider.mouseDrag (mouseAt (slider, { (float) x, 10.0f }, true));
    // The value must already have moved during the drag, or the unchanged save count below would
    // prove nothing.
    EXPECT_NE (slider.getValue(), 0.0);
    EXPECT_EQ (p->getSaveCount(), before);
    slider.mouseUp (mouseAt (slider, { 60.0f, 10.0f }));
    EXPECT_EQ (p->getSaveCount(), before + 1);

    // A value change without a mouse saves at once.
    const int n = p->getSaveCount();
    // With no button held there is no release to wait for, so the change has to be saved straight
    // away.
    slider.setValue (-3.5, juce::sendNotificationSync);
    EXPECT_EQ (p->getSaveCount(), n + 1);
    ASSERT_EQ (clock->getSettings().outputs.size(), 1);
    EXPECT_FLOAT_EQ (clock->getSettings().outputs[0].offsetMs, -3.5f);
}

TEST_F (MidiSyncPanelTest, SettingsAreWrittenAndEntriesAreNeverRemoved)
{
    layer.inputs = devs ({ { "In 1", "i1" }, { "Loop", "loop" } });
    layer.outputs = devs ({ { "Loop", "loop-out" }, { "Other", "o" } });
    auto p = make();
    EXPECT_EQ (clock->getSettings().outputs.size(), 0);

    // Defaults are not stored.
    p->getRow (1).multiplier.setSelectedId (2, juce::sendNotificationSync);
    p->getRow (1).toggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (clock->getSettings().outputs.size(), 0);

    p->getRow (1).toggle.setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (clock->getSettings().outputs.size(), 1);
    EXPECT_TRUE (clock->getSettings().outputs[0].enabled);
    // Once a device has an entry, switching it off keeps the entry with enabled set to false, so
    // its other settings are not lost.
    p->getRow (1).toggle.setToggleState (false, juce::sendNotificationSync);
    ASSERT_EQ (clock->getSettings().outputs.size(), 1);
    EXPECT_FALSE (clock->getSettings().outputs[0].enabled);

    // Clock in from the device that is also an output disables that row.
    p->getClockOutToggle().setToggleState (true, juce::sendNotificationSync);
    // Box ids count from 1, so 2 picks the second input, "Loop". Its identifier "loop" differs
    // from the output's "loop-out"; what the two share is the name.
    p->getInputDeviceBox().setSelectedId (2, juce::sendNotificationSync);
    p->getClockInToggle().setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (clock->getSettings().clockIn);
    EXPECT_EQ (clock->getSettings().inputIdentifier, "loop");
    EXPECT_FALSE (p->getRow (0).toggle.isEnabled());
    EXPECT_FALSE (p->getRow (0).offset.isEnabled());
    // The other row stays usable, so the block applies to the device that sends the clock and not
    // to clock out as a whole.
    EXPECT_TRUE (p->getRow (1).toggle.isEnabled());
    EXPECT_TRUE (p->getRow (1).multiplier.isEnabled());
    p->getClockInToggle().setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (p->getRow (0).toggle.isEnabled());
}

TEST_F (MidiSyncPanelTest, StatusLines)
{
    auto p = make();
    EXPECT_EQ (p->getClockInStatus().getText(), "Off -- Vesmar keeps its own tempo.");
    EXPECT_EQ (p->getClockOutStatus().getText(), "Off.");
    p->getClockInToggle().setToggleState (true, juce::sendNotificationSync);
    // The layer refuses to open ports in this test, so the chosen state is on but has no device
    // behind it.
    EXPECT_EQ (p->getClockInStatus().getText(), "Waiting for the device.");
    p->getClockOutToggle().setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (p->getClockOutStatus().getText(), "Tick the devices to send to.");
    EXPECT_TRUE (p->getStartStopOutToggle().isEnabled());
}

TEST_F (MidiSyncPanelTest, LoadsStoredSettings)
{
    layer.inputs = devs ({ { "In 1", "i1" } });
    layer.outputs = devs ({ { "Out A", "a" } });
    auto s = clock->getSettings();
    s.clockIn = true;
    s.inputIdentifier = "i1";
    s.inputMultiplier = 2;
    s.outputs.add ({ "a", "Out A", true, 0, 12.5f });
    clock->setSettings (s);
    auto p = make();
    EXPECT_TRUE (p->getClockInToggle().getToggleState());
    EXPECT_EQ (p->getInputDeviceBox().getSelectedId(), 1);
    // The ids are the stored values plus one, since a combo box uses id 0 for "nothing selected":
    // input multiplier 2 shows as id 3 and the output's 0 as id 1.
    EXPECT_EQ (p->getInputMultiplierBox().getSelectedId(), 3);
    EXPECT_TRUE (p->getRow (0).toggle.getToggleState());
    EXPECT_EQ (p->getRow (0).multiplier.getSelectedId(), 1);
    EXPECT_DOUBLE_EQ (p->getRow (0).offset.getValue(), 12.5);
    // Filling the controls from the settings must not count as an edit, or opening the panel would
    // write the settings back.
    EXPECT_EQ (p->getSaveCount(), 0);
}

// The status lines follow what the clock does, as the audio thread reports it:
// a master sending Start and 120 BPM reads as followed and playing, and when
// its ticks stop the tempo it left is held.
TEST_F (MidiSyncPanelTest, StatusLinesFollowTheArrivingClock)
{
    fakeNow = 100.0;
    // The time source, the ports and the device lists have to be in place before the devices are
    // enabled and the panel is built on them.
    clocktime::setSource (fakeClock);
    layer.opens = true;
    layer.inputs = devs ({ { "Master", "m" } });
    layer.outputs = devs ({ { "Out A", "a" } });
    clock->enableDevices(); // as the standalone application does
    auto p = make();
    p->getInputDeviceBox().setSelectedId (1, juce::sendNotificationSync);
    p->getClockInToggle().setToggleState (true, juce::sendNotificationSync);
    p->getClockOutToggle().setToggleState (true, juce::sendNotificationSync);
    p->getRow (0).toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (p->getClockInStatus().getText(), "No clock arriving yet.");
    EXPECT_EQ (p->getClockOutStatus().getText(), "Sending to 1 device.");

    auto send = [this] (juce::uint8 status)
    { clock->handleIncomingMidiMessage (nullptr, juce::MidiMessage (status)); };
    auto block = [this] { clock->beginBlock (256, 48000.0, 0); };
    send (0xfa);
    for (int tick = 0; tick < 96; ++tick)
    {
        // MIDI clock sends 24 ticks per quarter note, so at 120 BPM they are 60 / 2880 s, about
        // 20.8 ms, apart, and 96 ticks make four beats or 2 s. The time moves before the tick is
        // sent, so that each one arrives at its own moment.
        fakeNow += 60.0 / (24.0 * 120.0);
        send (0xf8);
        block();
    }
    p->updateStatusText();
    EXPECT_EQ (p->getClockInStatus().getText(), "120.0 BPM, playing.");

    for (int b = 0; b < 200; ++b)
    {
        // Here the time advances by the length of a block, about 5.3 ms, and no ticks come. After
        // 200 blocks, a little over a second, the clock counts as gone but its tempo is kept.
        fakeNow += 256.0 / 48000.0;
        block();
    }
    p->updateStatusText();
    EXPECT_EQ (p->getClockInStatus().getText(), "No clock now -- playing on at 120.0 BPM.");
    // The source is shared by the whole program, so it has to be put back or later tests would run
    // on the stopped time.
    clocktime::setSource (nullptr);
}
} // namespace
