/*
 * Checks which MIDI ports the clock object opens, what it reports about them, and how its settings
 * are read and stored, all without a real device. A device test edits the port maps of the fake
 * layer, hands settings over through apply, then reads the status, the messages or the bytes that
 * the fake outputs recorded in the layer. Plugging in is imitated by changing a map and calling
 * onMidiDevicesChanged by hand. The layer and the settings file must outlive the clock object,
 * which is given pointers to both.
 */
#include "midisync/MidiClockSync.h"
#include "platform/MidiDeviceWatcher.h"

#include <gtest/gtest.h>

#include <map>

using granular::MidiClockSync;
namespace devices = granular::mididevices;

namespace
{
// MIDI ports that a test plugs in, unplugs and marks busy.
struct FakeLayer : devices::Layer
{
    struct Port
    {
        juce::String name;
        bool busy = false;
    };
    // Keyed by port identifier. A busy port stays listed but cannot be opened, which lets a caller
    // tell a port in use from one that is not connected.
    std::map<juce::String, Port> inputs, outputs;
    std::map<juce::String, std::vector<int>> sentTo; // bytes sent per output identifier
    int inputsOpened = 0;

    struct FakeInput : devices::Input
    {
        void start() override {}
        void stop() override {}
    };
    struct FakeOutput : devices::Output
    {
        FakeOutput (FakeLayer& l, juce::String i)
            : layer (l)
            , id (std::move (i))
        {
        }
        // Only the status byte is kept, which is enough to recognise a one-byte message such as
        // Stop (0xfc). The record lives in the layer, so it can still be read after the output is
        // destroyed.
        void sendMessageNow (const juce::MidiMessage& m) override { layer.sentTo[id].push_back (m.getRawData()[0]); }
        FakeLayer& layer;
        juce::String id;
    };

    static juce::Array<juce::MidiDeviceInfo> list (const std::map<juce::String, Port>& ports)
    {
        juce::Array<juce::MidiDeviceInfo> out;
        for (const auto& [id, port] : ports)
            out.add ({ port.name, id });
        return out;
    }
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return list (inputs); }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return list (outputs); }
    // Null stands for both failures, an unknown identifier and a busy port. The callback is
    // dropped, so no message arrives through a fake input.
    std::unique_ptr<devices::Input> openInput (const juce::String& id, juce::MidiInputCallback*) override
    {
        auto it = inputs.find (id);
        if (it == inputs.end() || it->second.busy)
            return nullptr;
        ++inputsOpened;
        return std::make_unique<FakeInput>();
    }
    std::unique_ptr<devices::Output> openOutput (const juce::String& id) override
    {
        auto it = outputs.find (id);
        if (it == outputs.end() || it->second.busy)
            return nullptr;
        return std::make_unique<FakeOutput> (*this, id);
    }
};

struct ClockDevices : ::testing::Test
{
    FakeLayer layer;
    juce::TemporaryFile settingsPath { ".settings" };
    std::unique_ptr<granular::platform::SettingsFile> file;
    std::unique_ptr<MidiClockSync> sync;

    void SetUp() override
    {
        file = std::make_unique<granular::platform::SettingsFile> (settingsPath.getFile(), 3000);
        sync = std::make_unique<MidiClockSync> (&layer);
        sync->setSettingsFile (file.get());
    }
    void TearDown() override { sync.reset(); }

    // The settings have to be in place before the refresh, which opens and closes devices to match
    // them.
    void apply (const MidiClockSync::Settings& s)
    {
        sync->setSettings (s);
        sync->saveSyncSettings();
        sync->refreshSyncDevices();
    }
    static MidiClockSync::OutputSettings out (const juce::String& id, const juce::String& name, int mult = 1,
                                              float offset = 0.0f)
    {
        return { id, name, true, mult, offset };
    }
};
} // namespace

TEST_F (ClockDevices, SettingsDefaultsAndReadingRules)
{
    sync->loadSyncSettings(); // no key at all
    auto s = sync->getSettings();
    EXPECT_FALSE (s.clockIn);
    EXPECT_FALSE (s.clockOut);
    EXPECT_TRUE (s.followTransport);
    EXPECT_TRUE (s.transportOut);
    EXPECT_TRUE (s.clockWhileStopped);
    EXPECT_EQ (s.inputMultiplier, 1);

    auto xml = juce::parseXML (R"(<MIDISYNC clockIn=" yes" inId="in-1" inName="Box" transportIn="0" inMult="7"
                                          clockOut="true" transportOut="no" clockWhileStopped="1">
                                  <out id="a" name="A" enabled="1" mult="-3" offsetMs="80"/>
                                  <out name="no id" enabled="1"/>
                                  <out id="b" name="B" enabled="T" offsetMs="nan"/>
                                  <out id="c" name="C" enabled="1" offsetMs="inf"/>
                                  <other id="d"/>
                                </MIDISYNC>)");
    ASSERT_NE (xml, nullptr);
    // Booleans are read leniently: " yes" and "T" count as true, "no" and "0" as false. Numbers
    // are pulled into range, so a multiplier of 7 becomes 2 and -3 becomes 0, and an offset of 80
    // ms becomes 50.
    s = MidiClockSync::settingsFromXml (*xml);
    EXPECT_TRUE (s.clockIn);
    EXPECT_FALSE (s.followTransport);
    EXPECT_EQ (s.inputMultiplier, 2);
    EXPECT_TRUE (s.clockOut);
    EXPECT_FALSE (s.transportOut);
    // Five child elements give three outputs: the one without an id and the one with another tag
    // are skipped, leaving a, b and c.
    ASSERT_EQ (s.outputs.size(), 3);
    EXPECT_EQ (s.outputs[0].multiplier, 0);
    EXPECT_EQ (s.outputs[0].offsetMs, 50.0f);
    EXPECT_EQ (s.outputs[1].multiplier, 1);
    EXPECT_TRUE (s.outputs[1].enabled);
    EXPECT_EQ (s.outputs[1].offsetMs, 0.0f); // not finite: read as none
    EXPECT_EQ (s.outputs[2].offsetMs, 0.0f);
}

TEST_F (ClockDevices, SettingsRoundTripThroughTheFileAndSyncTestIsNeverStored)
{
    MidiClockSync::Settings s;
    s.clockIn = true;
    s.inputIdentifier = "in-1";
    s.inputName = juce::String::fromUTF8 ("Box \xc3\xa9");
    s.inputMultiplier = 0;
    s.clockOut = true;
    s.syncTest = true;
    s.outputs.add (out ("o1", "One", 2, -12.5f));
    s.outputs.add ({ "o2", "Two", false, 1, 3.0f });
    apply (s);
    // Set after apply has saved, so this value has to reach the file through the setter itself,
    // with no further call to saveSyncSettings.
    sync->setForcedGlobalSync (true);

    auto reread = std::make_unique<MidiClockSync> (&layer);
    // JUCE's own reader sees what was written, and the program's reads it back.
    juce::PropertiesFile juceView (settingsPath.getFile(), juce::PropertiesFile::Options());
    EXPECT_TRUE (juceView.getXmlValue ("midiSync") != nullptr);
    // A second file object on the same path makes the values come from the disk and not from the
    // first object's memory.
    granular::platform::SettingsFile again (settingsPath.getFile(), -1);
    reread->setSettingsFile (&again);
    reread->loadSyncSettings();
    const auto r = reread->getSettings();
    EXPECT_TRUE (r.clockIn);
    EXPECT_EQ (r.inputIdentifier, "in-1");
    EXPECT_EQ (r.inputName, s.inputName);
    EXPECT_EQ (r.inputMultiplier, 0);
    EXPECT_FALSE (r.syncTest);
    ASSERT_EQ (r.outputs.size(), 2);
    EXPECT_EQ (r.outputs[0].offsetMs, -12.5f);
    EXPECT_EQ (r.outputs[0].multiplier, 2);
    EXPECT_FALSE (r.outputs[1].enabled);
    EXPECT_TRUE (reread->isForcedGlobalSync());
}

TEST_F (ClockDevices, MissingInputIsReportedAndOpensWhenPluggedIn)
{
    sync->enableDevices();
    MidiClockSync::Settings s;
    s.clockIn = true;
    s.inputIdentifier = "in-1";
    s.inputName = "Keystep";
    apply (s);
    auto status = sync->getStatus();
    EXPECT_TRUE (status.clockInConfigured);
    EXPECT_FALSE (status.inputOpen);
    EXPECT_EQ (status.messages, juce::StringArray ("Clock In: Keystep is not connected"));
    EXPECT_TRUE (sync->isSyncActive()); // the wanted input makes sync active

    const auto generation = sync->settingsGeneration.load();
    layer.inputs["in-1"] = { "Keystep" };
    sync->onMidiDevicesChanged();
    status = sync->getStatus();
    EXPECT_TRUE (status.inputOpen);
    EXPECT_TRUE (status.messages.isEmpty());
    EXPECT_EQ (sync->settingsGeneration.load(), generation + 1);
    EXPECT_TRUE (sync->inputOpen.load());

    layer.inputs["in-2"] = { "Busy one", true };
    s.inputIdentifier = "in-2";
    apply (s);
    // The saved name is still Keystep, yet the message says Busy one: a listed port is found by
    // its identifier and reported under its current name. The check below shows that in-1 was
    // closed even though its replacement could not be opened.
    EXPECT_EQ (sync->getStatus().messages, juce::StringArray ("Clock In: Busy one is in use by another program"));
    EXPECT_FALSE (sync->inputOpen.load());
}

TEST_F (ClockDevices, OutputsLoopsLimitAndStopBeforeClosing)
{
    sync->enableDevices();
    MidiClockSync::Settings s;
    s.clockIn = true;
    s.inputIdentifier = "in-1";
    s.clockOut = true;
    layer.inputs["in-1"] = { "Synth" };
    // Differs from the input's name only in case and outer spaces, so it must count as the same
    // device.
    layer.outputs["loop"] = { "  synth " };
    s.outputs.add (out ("loop", "Synth"));
    for (int i = 0; i < 9; ++i)
    {
        const juce::String id = "o" + juce::String (i);
        layer.outputs[id] = { "Out " + juce::String (i) };
        s.outputs.add (out (id, "Out " + juce::String (i)));
    }
    s.outputs.add (out ("gone", "Unplugged"));
    apply (s);

    const auto status = sync->getStatus();
    // Eleven outputs are requested. The loop takes no place in the limit, o0 to o7 fill the eight
    // places, o8 is refused and the last one is not plugged in.
    EXPECT_EQ (status.activeOutputs, 8);
    // The port name is printed untrimmed, hence the extra spaces around it.
    EXPECT_TRUE (status.messages.contains ("Clock Out:   synth  is the Clock In -- not sent back (a loop)"));
    EXPECT_TRUE (status.messages.contains ("Clock Out: Out 8 not sent -- 8 devices at most"));
    EXPECT_TRUE (status.messages.contains ("Clock Out: Unplugged is not connected"));

    // dropping an output while the transport runs with Start/Stop Out sends it Stop first
    sync->transportRunning = true;
    // Index 0 is the loop, so this removes o0.
    s.outputs.remove (1);
    apply (s);
    ASSERT_EQ (layer.sentTo["o0"].size(), 1u);
    EXPECT_EQ (layer.sentTo["o0"][0], 0xfc);
    EXPECT_EQ (sync->getStatus().activeOutputs, 8); // Out 8 takes the freed place

    // destroying the object while running sends Stop to every open output
    sync.reset();
    // Comparing whole vectors shows that each output got Stop exactly once. The refresh above must
    // therefore leave the outputs it keeps open, since closing one while running would have added
    // another Stop.
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ (layer.sentTo["o" + juce::String (i)], std::vector<int> { 0xfc });
}

// A missing input still makes sync active, but a missing output does not: Clock Out counts only
// when a device is really open.
TEST_F (ClockDevices, ClockOutWithEveryDeviceMissingIsNotActive)
{
    sync->enableDevices();
    MidiClockSync::Settings s;
    s.clockOut = true;
    s.outputs.add (out ("gone", "Gone"));
    apply (s);
    EXPECT_FALSE (sync->isSyncActive());
    EXPECT_FALSE (sync->clockOutActive.load());
}

TEST (ClockDeviceNames, SameDeviceIgnoresCaseAndSpaces)
{
    EXPECT_TRUE (MidiClockSync::isSameDevice (" Synth ", "synth"));
    // Blank names match nothing, not even each other, so two nameless ports are not taken for a
    // loop.
    EXPECT_FALSE (MidiClockSync::isSameDevice ("  ", " "));
    EXPECT_FALSE (MidiClockSync::isSameDevice ("Synth A", "Synth B"));
}

TEST (MidiDeviceWatcher, CallsBackOnlyOnAChange)
{
    juce::StringArray ids { "in:a" };
    int changes = 0;
    // The identifiers present at construction are the baseline, so the first poll reports nothing.
    // A change moves the baseline, which is why the second poll after adding out:b stays silent.
    granular::MidiDeviceWatcher watcher ([&] { ++changes; }, [&] { return ids; }, 60000);
    watcher.poll();
    EXPECT_EQ (changes, 0);
    ids.add ("out:b");
    watcher.poll();
    watcher.poll();
    EXPECT_EQ (changes, 1);
}
