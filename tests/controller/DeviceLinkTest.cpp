/*
 * Drives a DeviceLink through its connection life by calling its timer callback by hand, so that
 * waits inside the link are counted in ticks. A tick takes the state from 0 (no connection) to 1
 * (ports open, answer awaited) and a later one to 2 (connected), or back to 0 when no valid answer
 * comes. What the link sends can reach the device after the tick has returned, so checks on it
 * first wait in real time. The last test runs the handshake over real ALSA ports.
 */
#include "controller/DeviceLink.h"
#include "platform/MessageBoxSink.h"
#include "ControllerFakes.h"
#include "SimulatedDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <optional>
#include <vector>

using namespace granular::lc3;

namespace
{
// A host whose mixer controls write into values the test can read.
struct MixerHost : FakeHost
{
    // The encoder number is also the index into values, so it must stay within 0 to 15. The second
    // argument is ignored: for a given encoder, either value of it leads to the same slot.
    std::unique_ptr<Control> createMixerControl (int encoder, bool) override
    {
        return std::make_unique<FakeControl> ("Pan " + juce::String (encoder), 0, &values[(size_t) encoder]);
    }
    std::array<double, 16> values {};
};

struct DeviceLinkFixture : ::testing::Test
{
    void SetUp() override
    {
        layer.plugIn();
        host.targets = { { "GRAIN", 0, 41, 8 } };
        granular::platform::setWarningBoxCapture ([this] (const granular::platform::WarningBox& box)
                                                  { boxes.push_back (box); });
    }
    void TearDown() override
    {
        // The link goes first, so that a box it raises while closing still lands in boxes. The
        // capture holds this fixture's address and must be removed before the fixture is
        // destroyed.
        link.reset();
        granular::platform::setWarningBoxCapture ({});
    }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            link->timerCallback();
    }
    bool senderQueueEmpty()
    {
        // No sender counts as empty, otherwise settle() would use up all its rounds without a
        // connection. The lock is needed because the sender takes batches out of pending on its
        // own thread.
        if (link->sender == nullptr)
            return true;
        const juce::ScopedLock sl (link->sender->lock);
        return link->sender->pending.empty();
    }
    // Ticks until the link has handed its queue over and the sender sent it.
    // The sender may be mid-way through a swapped-out batch, which no queue
    // shows, so the device count must also hold still over several checks:
    // a slow sanitizer build can take longer than one check to send one.
    void settle()
    {
        ticks (5);
        auto before = layer.device.count();
        int stillChecks = 0;
        // Activity sets the count of quiet checks back to zero. After 500 rounds, at least a
        // second of sleep, the loop ends without failing, so the test's own checks must catch a
        // link that never goes quiet.
        for (int i = 0; i < 500 && stillChecks < 5; ++i)
        {
            juce::Thread::sleep (2);
            ticks (1);
            const auto now = layer.device.count();
            const bool idle = now == before && link->surface.outgoing.empty() && senderQueueEmpty();
            stillChecks = idle ? stillChecks + 1 : 0;
            before = now;
        }
    }
    // The answer only sets a flag; it is the next tick that moves the state to 2, hence the second
    // ticks (1). A failed ASSERT leaves this helper, not the test that called it.
    void connect()
    {
        ticks (1);
        ASSERT_EQ (link->state, 1);
        ASSERT_TRUE (waitFor ([this] { return link->answered.load(); }));
        ticks (1);
        ASSERT_EQ (link->state, 2);
        settle();
    }
    bool deviceReceived (const Bytes& bytes)
    {
        for (const auto& m : layer.device.snapshot())
            if (m == bytes)
                return true;
        return false;
    }

    FakeLayer layer;
    MixerHost host;
    std::vector<granular::platform::WarningBox> boxes;
    // Declared last so that it is built after the layer and host it points to and destroyed before
    // them.
    std::unique_ptr<DeviceLink> link = std::make_unique<DeviceLink> (&host, &layer);
};

const Bytes dawOn = bytesOf (makeDawModeMessage (true));
const Bytes dawOff = bytesOf (makeDawModeMessage (false));
} // namespace

TEST (PortMatching, PairsDawPortsByName)
{
    struct Case
    {
        juce::StringArray inputs, outputs;
        std::vector<PortPair> expected;
    };
    // A pair is { input index, output index }. In the fifth case the DAW port is second among the
    // inputs and first among the outputs, so { 1, 0 } is expected although the positions differ.
    const std::vector<Case> cases = {
        { { "MIDIIN2 (LC3)" }, { "MIDIOUT2 (LC3)" }, { { 0, 0 } } },
        { { "LCXL3 DAW In" }, { "LCXL3 DAW Out" }, {} },
        { { "Launch Control XL 3 DAW" }, { "Launch Control XL 3 DAW" }, {} },
        { { "LC3" }, { "LC3" }, {} },
        { { "Launch Control 3 MIDI", "Launch Control 3 DAW" },
          { "Launch Control 3 DAW", "Launch Control 3 MIDI" },
          { { 1, 0 } } },
        { { "LC3 DAW In", "LC3 DAW In" }, { "Other", "LC3 DAW Out", "LC3 DAW Out" }, { { 0, 1 }, { 1, 1 } } },
        { { "LaunchControl3 DAW In" }, { "Launch Control 3 DAW Out" }, { { 0, 0 } } }, // spaces do not count
    };
    for (const auto& c : cases)
        EXPECT_EQ (matchPortPairs (c.inputs, c.outputs), c.expected) << c.inputs.joinIntoString (",");
}

TEST_F (DeviceLinkFixture, HandshakeConnectsAndGreets)
{
    ticks (1);
    ASSERT_EQ (link->state, 1);
    ASSERT_TRUE (waitFor ([this] { return layer.device.count() >= 3; }));
    const auto first = layer.device.snapshot();
    EXPECT_EQ (first[0], dawOn);
    EXPECT_EQ (first[1], (Bytes { 0xb7, 0x1e, 0x00 }));
    EXPECT_EQ (first[2], bytesOf (makeIdentityRequest()));

    ASSERT_TRUE (waitFor ([this] { return link->answered.load(); }));
    ticks (1);
    EXPECT_EQ (link->state, 2);
    EXPECT_TRUE (link->surface.enabled);
    settle();
    EXPECT_TRUE (deviceReceived ({ 0xb6, 0x1e, 0x01 }));
    EXPECT_TRUE (deviceReceived (bytesOf (makeDisplayTextMessage (messageDisplayTarget, 0, "Vesmar Granular"))));
    EXPECT_TRUE (boxes.empty());
}

TEST_F (DeviceLinkFixture, LayoutAnswerAlsoCompletesTheHandshake)
{
    layer.device.answer = SimulatedDevice::Answer::layout;
    connect();
    EXPECT_EQ (link->state, 2);
}

TEST_F (DeviceLinkFixture, IdleConnectionSendsNothing)
{
    connect();
    const auto before = layer.device.count();
    ticks (300);
    // Real time for the sender to pass on anything the ticks had queued; without it the count
    // could be read too early.
    juce::Thread::sleep (20);
    EXPECT_EQ (layer.device.count(), before);
}

TEST_F (DeviceLinkFixture, EncoderTurnMovesControlAndRewritesItsText)
{
    connect();
    const auto before = layer.device.count();
    // Controller 77 on channel 16 is a relative turn of the first encoder, with 64 as the centre:
    // 74 means ten detents up. The message waits in the input ring until the next tick applies it.
    layer.device.deliver ({ 0xbf, 77, 64 + 10 });
    ticks (1);
    EXPECT_GT (host.values[0], 0.0);
    settle();
    EXPECT_GT (layer.device.count(), before);
    EXPECT_TRUE (deviceReceived (bytesOf (makeDisplayModeMessage (firstEncoderNumber, 0x7f))));
}

TEST_F (DeviceLinkFixture, InputBeforeTheAnswerIsDropped)
{
    layer.device.answer = SimulatedDevice::Answer::silent;
    ticks (1);
    ASSERT_EQ (link->state, 1);
    layer.device.deliver ({ 0xbf, 77, 64 + 10 });
    // This tick empties the ring while the state is still 1. Were the turn kept, it would move the
    // control once connected and values[0] would no longer be 0.
    ticks (1);
    layer.device.deliver ({ 0xb6, 0x1e, 0x01 }); // the answer
    ticks (1);
    ASSERT_EQ (link->state, 2);
    EXPECT_EQ (host.values[0], 0.0);
    layer.device.deliver ({ 0xbf, 77, 64 + 10 });
    ticks (1);
    EXPECT_GT (host.values[0], 0.0);
}

TEST_F (DeviceLinkFixture, StaleAnswerCannotCompleteAHandshake)
{
    // Left over from before the ports open. The first tick must clear it, or the second would take
    // the state to 2 although the device never answers.
    link->answered = true;
    layer.device.answer = SimulatedDevice::Answer::silent;
    ticks (2);
    EXPECT_EQ (link->state, 1);
}

TEST_F (DeviceLinkFixture, ForeignOrMissingAnswerTimesOutAndBlocksThePair)
{
    for (auto answer : { SimulatedDevice::Answer::foreign, SimulatedDevice::Answer::silent })
    {
        // Assigning destroys the previous link before the next lines run, so its closing messages
        // are gone from the record once that is cleared.
        link = std::make_unique<DeviceLink> (&host, &layer);
        layer.device.received.clear();
        layer.device.opened = 0;
        layer.device.answer = answer;
        ticks (1);
        ASSERT_EQ (link->state, 1);
        ticks (150);
        EXPECT_EQ (link->state, 0);
        EXPECT_EQ (layer.device.snapshot().back(), dawOff);
        EXPECT_EQ (layer.device.opened, 1);
        // Read after the 150 ticks, so the time-out itself lies at or before this value. The upper
        // bound of 600 allows for 500 ticks of blocking plus up to 100 until the next scan.
        const int timedOutAt = link->tickCounter;
        // left alone for 500 ticks, then tried again on the next scan
        while (layer.device.opened == 1 && link->tickCounter < 2000)
            ticks (1);
        EXPECT_GE (link->tickCounter, timedOutAt + 500);
        EXPECT_LE (link->tickCounter, timedOutAt + 600);
        EXPECT_EQ (link->state, 1);
    }
}

TEST_F (DeviceLinkFixture, BusyPortShowsTheBoxOnceAndConnectsWhenFreed)
{
    layer.busy = true;
    ticks (201);
    EXPECT_EQ (link->state, 0);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Launch Control 3");
    EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (boxes[0].message,
               "Launch Control 3 is in use by another program (Ableton Live, Novation Components...).\n"
               "Close it and Vesmar will connect by itself.");
    layer.busy = false;
    ticks (100);
    EXPECT_EQ (link->state, 1);
    EXPECT_EQ (boxes.size(), 1u);
}

TEST_F (DeviceLinkFixture, NoDeviceKeepsScanning)
{
    layer.unplug();
    ticks (500);
    EXPECT_EQ (link->state, 0);
    EXPECT_EQ (layer.device.count(), 0u);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (DeviceLinkFixture, UnpluggedDeviceIsLeftAloneAndReconnects)
{
    connect();
    layer.unplug();
    const auto before = layer.device.count();
    host.frames.clear();
    while (link->state == 2 && link->tickCounter < 1000)
        ticks (1);
    EXPECT_EQ (link->state, 0);
    // The loss is noticed by a port scan, which runs on ticks divisible by 100.
    EXPECT_EQ (link->tickCounter % 100, 0);
    EXPECT_EQ (layer.device.count(), before); // nothing written to the vanished port
    ASSERT_FALSE (host.frames.empty());
    EXPECT_EQ (host.frames.back(), -1);
    // clicks in the editor still reach the core; nothing goes out until a device answers
    link->surface.followEditorTarget (0, 0);
    ticks (50);
    EXPECT_EQ (layer.device.count(), before);

    layer.plugIn();
    ticks (100);
    EXPECT_EQ (link->state, 1);
    ASSERT_TRUE (waitFor ([this] { return link->answered.load(); }));
    ticks (1);
    EXPECT_EQ (link->state, 2);
}

TEST_F (DeviceLinkFixture, ClosingWhileConnectedSendsDawModeOffLast)
{
    connect();
    link->surface.setLed (13, 5); // still queued when the link goes
    // The record is read straight after this, so the destructor must have finished sending by the
    // time it returns. An LED message behind the mode-off message would fail the check.
    link.reset();
    EXPECT_EQ (layer.device.snapshot().back(), dawOff);
}

TEST_F (DeviceLinkFixture, InputRingMasksDataBytesAndDropsWhenFull)
{
    const juce::uint8 raw[] = { 0xbf, 0xcd, 0xff };
    link->handleIncomingMidiMessage (nullptr, juce::MidiMessage (raw, 3));
    // 0xcd is 205, and dropping the top bit leaves 77, or 0x4d.
    EXPECT_EQ (link->inputBytes[0][1], 0x4d);
    EXPECT_EQ (link->inputBytes[0][2], 0x7f);
    // One message is already waiting. juce::AbstractFifo keeps one slot free to tell full from
    // empty, so the ring holds ringSize - 1 messages and the rest are dropped.
    for (int i = 0; i < 600; ++i)
        link->handleIncomingMidiMessage (nullptr, juce::MidiMessage (0xbf, 77, 65));
    EXPECT_EQ (link->inputFifo.getNumReady(), DeviceLink::ringSize - 1);
    link->drainInput (false);
    EXPECT_EQ (link->inputFifo.getNumReady(), 0);
}

TEST (DeviceLinkAlsa, HandshakeThroughVirtualPorts)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing; load snd-seq)";

    // The simulated device: a virtual output the link reads as its input and a
    // virtual input the link writes to, both named like the device's DAW port.
    struct Answerer : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
        {
            {
                const std::lock_guard<std::mutex> sl (lock);
                received.push_back (bytesOf (m));
            }
            if (bytesOf (m) == bytesOf (makeIdentityRequest()) && out != nullptr)
                out->sendMessageNow (juce::MidiMessage (0xb6, 0x1e, 0x01));
        }
        std::mutex lock;
        std::vector<Bytes> received;
        juce::MidiOutput* out = nullptr;
    } answerer;

    auto deviceOut = juce::MidiOutput::createNewDevice ("LC3 DAW");
    auto deviceIn = juce::MidiInput::createNewDevice ("LC3 DAW", &answerer);
    if (deviceOut == nullptr || deviceIn == nullptr)
        GTEST_SKIP() << "the ALSA sequencer refused to create virtual ports";
    // Set before start(), so that no request can arrive while out is still null.
    answerer.out = deviceOut.get();
    deviceIn->start();

    FakeHost host;
    auto link = std::make_unique<DeviceLink> (&host);
    link->stopTimer();
    link->timerCallback();
    ASSERT_EQ (link->state, 1) << "the virtual ports were not found by name";
    ASSERT_TRUE (waitFor ([&] { return link->answered.load(); }));
    link->timerCallback();
    EXPECT_EQ (link->state, 2);
    link.reset();
    ASSERT_TRUE (waitFor (
        [&]
        {
            const std::lock_guard<std::mutex> sl (answerer.lock);
            return ! answerer.received.empty() && answerer.received.back() == dawOff;
        }));
    deviceIn->stop();
}
