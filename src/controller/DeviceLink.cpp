/*
 * Finds the device's DAW ports, runs the handshake and carries messages between the ports and the
 * surface. The state goes from 0 (scanning) to 1 (waiting for an answer) to 2 (connected); a
 * timeout or a vanished input brings it back to 0. Input crosses from the MIDI thread through a
 * FIFO that drainInput empties on the timer, and output passes through the queue of a Sender
 * thread. Disconnecting therefore keeps an order: queue the last message, stop the input, finish
 * the sender, then release the ports.
 */
#include "controller/DeviceLink.h"

#include "platform/MessageBoxSink.h"
#include "platform/StandaloneServices.h"

namespace granular::lc3
{
namespace
{
// The tick counts below are multiples of this: a scan each second, 1.5 s to answer the handshake,
// 5 s of block after a timeout and a refresh every 250 ms.
constexpr int tickMs = 10;
constexpr int scanPeriodTicks = 100;
constexpr int handshakeTicks = 150;
constexpr int blockTicks = 500;
constexpr int refreshPeriodTicks = 25;
constexpr int maxMessagesPerTick = 32;
constexpr int senderStopMs = 500;

bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (text.contains (word))
            return true;
    return false;
}

bool isCandidate (const juce::String& lower)
{
    // An XL word rules a name out even if it also holds one of the accepted words. The comparison
    // is case-sensitive, so the name must already be in lower case.
    return ! containsAny (lower, { "lcxl", "xl 3", "xl3" })
           && containsAny (lower, { "lc3", "launch control 3", "launchcontrol 3", "launchcontrol3" });
}

bool isDawPort (const juce::String& lower)
{
    // Windows can name a device's second port "MIDIIN2 (...)" or "MIDIOUT2 (...)", without the
    // word "daw".
    return lower.contains ("daw") || lower.startsWith ("midiin2") || lower.startsWith ("midiout2");
}

juce::String portKey (const juce::String& lower)
{
    auto key = lower;
    // Removes what differs between the two directions: "midiin2 (lc3)" and "midiout2 (lc3)" both
    // become "lc3". Longer words come first, as taking out "midiin" before "midiin2" would leave a
    // stray 2.
    for (const auto* word :
         { "midiin2", "midiout2", "midiin", "midiout", "daw in", "daw out", " in", " out", "(", ")" })
        key = key.replace (word, "");
    return key.removeCharacters (" ").trim();
}

juce::String pairKey (const juce::String& inputId, const juce::String& outputId) { return inputId + "|" + outputId; }

bool sameControls (const ControlList& a, const ControlList& b)
{
    if (a.size() != b.size())
        return false;
    // Compares ids and names but not values, so a turned knob is no difference. Two null entries
    // match, both having an empty key.
    for (size_t i = 0; i < a.size(); ++i)
        if (controlKey (a[i].get()) != controlKey (b[i].get()))
            return false;
    return true;
}
} // namespace

std::vector<PortPair> matchPortPairs (const juce::StringArray& inputNames, const juce::StringArray& outputNames)
{
    std::vector<PortPair> pairs;
    for (int i = 0; i < inputNames.size(); ++i)
    {
        const auto in = inputNames[i].toLowerCase();
        if (! isCandidate (in) || ! isDawPort (in))
            continue;
        const auto inKey = portKey (in);
        for (int o = 0; o < outputNames.size(); ++o)
        {
            const auto out = outputNames[o].toLowerCase();
            if (isCandidate (out) && isDawPort (out) && portKey (out) == inKey)
            {
                // The first matching output wins, so an input is in at most one pair. The indices
                // refer to the arrays passed in, which scan() fills in the order of the device
                // lists.
                pairs.emplace_back (i, o);
                break;
            }
        }
    }
    return pairs;
}

//==============================================================================
DeviceLink::Sender::Sender (MidiOutputPort* outputToUse)
    : juce::Thread ("Launch Control 3 out")
    , output (outputToUse)
{
}

DeviceLink::Sender::~Sender() { finish(); }

void DeviceLink::Sender::finish()
{
    // Set before the signal, so that the woken thread finds it. A second call, from the destructor
    // after disconnect(), finds the thread gone and returns at once.
    quit = true;
    wake.signal();
    // A graceful end first (the queue, DAW mode off among it, is sent); only
    // then the thread is asked to exit, which it notices between messages.
    // The lock is never held while sending, so the thread never dies holding it.
    if (! waitForThreadToExit (senderStopMs))
        stopThread (senderStopMs);
}

void DeviceLink::Sender::run()
{
    for (;;)
    {
        std::deque<juce::MidiMessage> local;
        {
            const juce::ScopedLock sl (lock);
            // Takes the whole queue in one step, so send() never has to wait while a message goes
            // out to the port.
            local.swap (pending);
        }

        for (const auto& message : local)
        {
            if (threadShouldExit())
                return;
            output->sendMessageNow (message);
        }

        if (threadShouldExit())
            return;

        if (quit.load())
        {
            // A message can arrive between the swap and the test of quit. Leaving without this
            // second look could lose the DAW mode off message.
            const juce::ScopedLock sl (lock);
            if (pending.empty())
                return;
            continue;
        }

        if (local.empty())
            wake.wait (100);
    }
}

//==============================================================================
DeviceLink::DeviceLink (Host* hostToUse, DeviceLayer* layerToUse)
    : host (hostToUse)
    , surface (*this, *hostToUse)
    , layer (layerToUse != nullptr ? layerToUse : &getSystemDeviceLayer())
{
    pace.startTimer (tickMs);
}

DeviceLink::~DeviceLink()
{
    // Stopped first, so that no tick can begin a new scan while the link is taken down.
    stopTimer();
    disconnect (true);
    blockedUntil.clear();
    sender.reset();
    output.reset();
    input.reset();
}

void DeviceLink::send (const juce::MidiMessage& message)
{
    // Without a connection the message is dropped, as Io allows.
    if (sender == nullptr)
        return;
    {
        const juce::ScopedLock sl (sender->lock);
        sender->pending.push_back (message);
    }
    sender->wake.signal();
}

void DeviceLink::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    // Tested before SysEx is turned away, because an identity reply is SysEx itself. This runs on
    // the MIDI thread, so it only sets a flag; the timer acts on it.
    if (isHandshakeAnswer (data, size))
        answered = true;
    if (message.isSysEx() || size < 1 || size > 3)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // A single slot cannot wrap round the end of the ring, so the second region is of no interest.
    inputFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 < 1)
        return; // ring full: dropped
    auto& slot = inputBytes[(size_t) start1];
    slot[0] = data[0];
    // data bytes masked before anything indexes with them
    slot[1] = size > 1 ? (juce::uint8) (data[1] & 0x7f) : 0;
    slot[2] = size > 2 ? (juce::uint8) (data[2] & 0x7f) : 0;
    inputSizes[(size_t) start1] = size;
    // Hands the slot to the reader, so it must come after the bytes and the size are written.
    inputFifo.finishedWrite (1);
}

// With dispatch false this only empties the ring, which keeps input from before or during the
// handshake away from the surface.
void DeviceLink::drainInput (bool dispatch)
{
    for (;;)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        inputFifo.prepareToRead (1, start1, size1, start2, size2);
        if (size1 < 1)
            return;
        const auto& slot = inputBytes[(size_t) start1];
        const int size = juce::jlimit (1, 3, inputSizes[(size_t) start1]);
        const juce::MidiMessage message (slot.data(), size);
        // The message has its own copy of the bytes, so the slot can be given back before the
        // surface handles it.
        inputFifo.finishedRead (1);
        if (dispatch)
            surface.handleMessage (message);
    }
}

//==============================================================================
void DeviceLink::stopTimer() { pace.stopTimer(); }

void DeviceLink::Pace::timerCallback()
{
    // The ticks due since the last call, so the count keeps to the clock that
    // blocked pairs and scans are timed by.
    const auto now = juce::Time::getMillisecondCounter();
    // While scanning, the timer sleeps for many ticks and makes them up here, rounded to the
    // nearest: 996 ms gives (996 + 5) / 10 = 100. The upper limit keeps a long suspension from
    // running more than one scan's worth of ticks.
    const int due =
        link.state == 0 ? juce::jlimit (1, scanPeriodTicks, (int) ((now - lastMs + tickMs / 2) / tickMs)) : 1;
    lastMs = now;
    for (int n = 0; n < due; ++n)
    {
        link.timerCallback();
        // Once a scan has opened a pair, the ticks still due would be taken off the handshake
        // countdown in one go.
        if (link.state != 0)
            break;
    }
    int next = tickMs;
    if (link.state == 0)
    {
        // Ticks until the count next leaves remainder 1, when timerCallback scans. At 40, -39
        // becomes 61 and the timer sleeps 610 ms until tick 101; at 1 the result is 0 and a full
        // second is used.
        const int toScan = ((1 - link.tickCounter) % scanPeriodTicks + scanPeriodTicks) % scanPeriodTicks;
        next = (toScan == 0 ? scanPeriodTicks : toScan) * tickMs;
    }
    if (getTimerInterval() != next)
        startTimer (next);
}

void DeviceLink::timerCallback()
{
    ++tickCounter;
    if (state == 0)
    {
        if (tickCounter % scanPeriodTicks == 1)
            scan();
    }
    else if (state == 1)
    {
        // Controls moved before the handshake ends are discarded. The answer is not lost with
        // them, as the MIDI thread has already noted it in the flag.
        drainInput (false);
        if (answered.load())
        {
            completeHandshake();
        }
        else if (--handshakeCountdown < 1)
        {
            // Must come before disconnect(), which clears both identifiers. A timeout at tick 350
            // blocks the pair until tick 850.
            blockedUntil[pairKey (inputIdentifier, outputIdentifier)] = tickCounter + blockTicks;
            disconnect (true);
            state = 0;
        }
    }
    else if (state == 2)
    {
        tickConnected();
    }
}

void DeviceLink::scan()
{
    const auto inputs = layer->getInputs();
    const auto outputs = layer->getOutputs();
    juce::StringArray inputNames, outputNames;
    for (const auto& info : inputs)
        inputNames.add (info.name);
    for (const auto& info : outputs)
        outputNames.add (info.name);

    // Only the first pair not blocked is tried in a scan. Passing over blocked ones gives another
    // pair its turn after a timeout.
    for (const auto& [i, o] : matchPortPairs (inputNames, outputNames))
    {
        const auto& inInfo = inputs.getReference (i);
        const auto& outInfo = outputs.getReference (o);
        const auto blocked = blockedUntil.find (pairKey (inInfo.identifier, outInfo.identifier));
        if (blocked != blockedUntil.end() && tickCounter < blocked->second)
            continue;

        auto openedInput = layer->openInput (inInfo.identifier, *this);
        auto openedOutput = layer->openOutput (outInfo.identifier);
        if (openedInput == nullptr || openedOutput == nullptr)
        {
            // One of the two may have opened; closing it leaves that port free for other programs
            // until the next scan.
            openedInput.reset();
            openedOutput.reset();
            if (! busyMessageShown)
            {
                // The state stays 0 and scanning goes on, so without this flag each failed attempt
                // would bring up another box.
                busyMessageShown = true;
                platform::showWarningBox (
                    "Launch Control 3",
                    "Launch Control 3 is in use by another program (Ableton Live, Novation Components...).\n"
                    "Close it and Vesmar will connect by itself.",
                    juce::MessageBoxIconType::InfoIcon);
            }
            return;
        }

        input = std::move (openedInput);
        output = std::move (openedOutput);
        inputIdentifier = inInfo.identifier;
        outputIdentifier = outInfo.identifier;
        inputName = inInfo.name;
        sender = std::make_unique<Sender> (output.get());
        sender->startThread();
        // Leftover input and an old answer are cleared before the input starts; otherwise an
        // answer to an earlier attempt could complete this handshake.
        drainInput (false);
        answered.exchange (false);
        input->start();
        // Sent after the input has started, so that a quick reply is not missed. One recognised
        // answer to any of these is enough.
        send (makeDawModeMessage (true));
        send (juce::MidiMessage (0xb7, 0x1e, 0x00));
        send (makeIdentityRequest());
        handshakeCountdown = handshakeTicks;
        state = 1;
        return;
    }
}

void DeviceLink::completeHandshake()
{
    auto& services = platform::getStandaloneServices();
    if (services.isAvailable())
        services.setMidiInputEnabled (inputIdentifier, false);

    state = 2;
    surface.enabled = true;
    // Nothing queued or remembered from an earlier connection may carry over to a device that has
    // just joined.
    surface.outgoing.clear();
    surface.ledCache.clear();
    surface.textCache.clear();
    surface.modeCache.clear();
    surface.reportedControllers.clear();

    // These go straight to the sender, ahead of whatever the surface leaves in outgoing, which
    // waits for tickConnected().
    send (makeDawModeMessage (true));
    send (juce::MidiMessage (0xb6, 0x1e, 0x01));
    send (juce::MidiMessage (0xb7, 0x1e, 0x00));

    surface.resetEncoders();
    surface.layout = 1;
    surface.shift = false;
    surface.sends = false;
    // Set here so that the first connected tick does not take the current track for a change.
    surface.lastTrack = host->getCurrentTrack();
    surface.target = 0;
    surface.page = 0;
    surface.controls.clear();
    surface.assignControls();
    surface.refreshAll (true);
    surface.showMessage ("Vesmar Granular", "Launch Control 3");
}

void DeviceLink::tickConnected()
{
    drainInput (true);

    if (surface.enabled)
    {
        ++surface.tick;
        if (surface.layout == 1 || surface.layout == 2)
        {
            const int track = host->getCurrentTrack();
            // The track can also change without the device's doing, so it is compared on each
            // tick.
            if (track != surface.lastTrack)
            {
                surface.lastTrack = track;
                surface.refreshButtonLeds();
                surface.refreshPageDisplay();
                surface.refreshValueTexts();
            }

            for (int e = 0; e < Surface::numEncoders; ++e)
            {
                if (! surface.textDirty[(size_t) e])
                    continue;
                // Cleared whether or not a control is assigned. Several changes within one tick
                // lead to one text.
                surface.textDirty[(size_t) e] = false;
                if (const auto* control = surface.assigned[(size_t) e])
                {
                    surface.setDisplayText (firstEncoderNumber + e, 1, control->getValueText());
                    surface.outgoing.push_back (makeDisplayModeMessage (firstEncoderNumber + e, 0x7f));
                }
            }

            if (--surface.refreshCountdown < 1)
            {
                surface.refreshCountdown = refreshPeriodTicks;
                surface.refreshValueTexts();
                if (surface.layout == 2)
                {
                    host->showTargetFrame (surface.target);
                    auto list = host->createTargetControls (surface.target);
                    // A list with the same keys is thrown away, so the assigned controls stay as
                    // they are. An empty list is ignored too.
                    if (! list.empty() && ! sameControls (list, surface.controls))
                    {
                        // This destroys the controls being replaced, so assignControls() must run
                        // before surface.assigned is used again. The page is clamped first because
                        // the new list may be shorter.
                        surface.controls = std::move (list);
                        surface.page = juce::jlimit (0, surface.lastPage(), surface.page);
                        surface.assignControls();
                        surface.refreshAll (false);
                    }
                }
            }
        }

        // Spreads bursts out: 80 queued messages leave over three ticks as 32, 32 and 16.
        for (int n = 0; n < maxMessagesPerTick && ! surface.outgoing.empty(); ++n)
        {
            send (surface.outgoing.front());
            surface.outgoing.pop_front();
        }
    }

    if (tickCounter % scanPeriodTicks == 0)
    {
        bool present = false;
        for (const auto& info : layer->getInputs())
            present = present || info.identifier == inputIdentifier;
        if (! present)
        {
            // The device is gone, so no DAW mode off is queued; the frame in the editor is still
            // removed.
            disconnect (false);
            state = 0;
        }
    }
}

void DeviceLink::disconnect (bool sendDawOff)
{
    // The state decides what is sent and is not changed here, so the timer code sets it to 0 only
    // after this returns.
    if (state == 2 && sendDawOff)
    {
        if (surface.enabled)
        {
            surface.enabled = false;
            // Drops display updates not yet handed over, so that DAW mode off is the last message
            // the sender gets.
            surface.outgoing.clear();
            host->showTargetFrame (-1);
            send (makeDawModeMessage (false));
        }
    }
    else if (state == 1 && sendDawOff)
    {
        if (sender != nullptr)
        {
            {
                const juce::ScopedLock sl (sender->lock);
                sender->pending.push_back (makeDawModeMessage (false));
            }
            sender->wake.signal();
        }
    }
    else
    {
        host->showTargetFrame (-1);
    }

    // The input stops first, so that the ring is not refilled after the final drain. The sender
    // must end before the output is released, since its thread writes through a plain pointer to
    // it.
    if (input != nullptr)
        input->stop();
    if (sender != nullptr)
        sender->finish();
    sender.reset();
    input.reset();
    output.reset();
    drainInput (false);
    inputIdentifier.clear();
    outputIdentifier.clear();
    inputName.clear();
}
} // namespace granular::lc3
