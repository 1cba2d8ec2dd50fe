// The MIDI clock object as a whole: devices, stored settings and status.
#include "midisync/MidiClockSync.h"

#include "platform/MidiDeviceWatcher.h"

namespace granular
{
namespace
{
const char* const forcedSyncKey = "midiSyncForcedGlobalSync";
const char* const settingsKey = "midiSync";

// A missing attribute reads as 1 (x1), and a stored value outside the range is pulled in, so 7
// becomes 2 (x2).
int readMultiplier (const juce::XmlElement& e, const char* name)
{
    return juce::jlimit (0, 2, e.getIntAttribute (name, 1));
}

// JUCE's rule for stored booleans: true when the first character after
// leading white space is 1, t, T, y or Y.
bool readBool (const juce::XmlElement& e, const char* name, bool fallback)
{
    // Only a missing attribute takes the fallback. One that is present but empty reads as false,
    // because index 0 of an empty String gives the null character.
    if (! e.hasAttribute (name))
        return fallback;
    const auto text = e.getStringAttribute (name).trimStart();
    const auto c = text[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

// Prefers the name the system reports now and falls back to the stored one, so that messages can
// still name a device that is unplugged. The found flag tells the caller which of the two it got.
juce::String displayNameFor (const juce::Array<juce::MidiDeviceInfo>& available, const juce::String& identifier,
                             const juce::String& storedName, bool& found)
{
    for (const auto& info : available)
        if (info.identifier == identifier)
        {
            found = true;
            return info.name;
        }
    found = false;
    return storedName;
}
} // namespace

// Opens nothing yet; that waits for enableDevices. A layer passed in is held by reference and not
// owned, so it must outlive this object.
MidiClockSync::MidiClockSync (mididevices::Layer* layer)
    : devices (layer != nullptr ? *layer : mididevices::systemLayer())
{
}

// Everything that can call back into this object (both timers, the device watcher and the clock
// input) is shut down before the outputs are released.
MidiClockSync::~MidiClockSync()
{
    juce::HighResolutionTimer::stopTimer();
    juce::Timer::stopTimer();
    deviceWatcher.reset();
    if (clockInput != nullptr)
        clockInput->stop();

    const juce::ScopedLock lock (outputsLock);
    // MIDI Stop (0xfc) goes out only if the transport is running and Start/Stop Out is on, so that
    // connected gear is not left playing when its clock ends.
    const bool sendStop = transportRunning.load() && transportOut.load();
    for (auto& output : outputs)
    {
        if (output != nullptr && sendStop)
            output->sendMessageNow (juce::MidiMessage (0xfc));
        output.reset();
    }
}

// The order matters: refreshSyncDevices returns at once unless devicesEnabled is set, and it opens
// the ports named in the settings loaded just before it. For stored settings to be found,
// setSettingsFile has to be called first.
void MidiClockSync::enableDevices()
{
    devicesEnabled = true;
    loadSyncSettings();
    refreshSyncDevices();
    deviceWatcher = std::make_unique<MidiDeviceWatcher> ([this] { onMidiDevicesChanged(); });
    juce::Timer::startTimer (500);
}

//==============================================================================
bool MidiClockSync::isSameDevice (const juce::String& a, const juce::String& b)
{
    // An empty name matches nothing, not even another empty one, so two unnamed devices are not
    // taken for the same. Case and outer spaces are ignored: " Port A" equals "port a".
    const auto x = a.trim();
    return x.isNotEmpty() && x.equalsIgnoreCase (b.trim());
}

// Each absent attribute gets a default here, so a partial record still loads. Clock in and out
// default to off, while the transport options and clock while stopped default to on.
MidiClockSync::Settings MidiClockSync::settingsFromXml (const juce::XmlElement& e)
{
    Settings s;
    s.clockIn = readBool (e, "clockIn", false);
    s.inputIdentifier = e.getStringAttribute ("inId");
    s.inputName = e.getStringAttribute ("inName");
    s.followTransport = readBool (e, "transportIn", true);
    s.inputMultiplier = readMultiplier (e, "inMult");
    s.clockOut = readBool (e, "clockOut", false);
    s.transportOut = readBool (e, "transportOut", true);
    s.clockWhileStopped = readBool (e, "clockWhileStopped", true);
    s.syncTest = false;
    for (auto* child : e.getChildWithTagNameIterator ("out"))
    {
        OutputSettings out;
        out.identifier = child->getStringAttribute ("id");
        // An output without an identifier could never be matched to a port, so the entry is
        // dropped.
        if (out.identifier.isEmpty())
            continue;
        out.name = child->getStringAttribute ("name");
        out.enabled = readBool (*child, "enabled", false);
        out.multiplier = readMultiplier (*child, "mult");
        const double offset = child->getDoubleAttribute ("offsetMs", 0.0);
        // a non-finite offset reads as none rather than poisoning the send times
        out.offsetMs = std::isfinite (offset) ? (float) juce::jlimit (-50.0, 50.0, offset) : 0.0f;
        s.outputs.add (out);
    }
    return s;
}

// The counterpart of settingsFromXml. Booleans are written as 1 or 0, which readBool understands,
// and syncTest is left out so that it is off after each load.
std::unique_ptr<juce::XmlElement> MidiClockSync::settingsToXml (const Settings& s)
{
    auto e = std::make_unique<juce::XmlElement> ("MIDISYNC");
    e->setAttribute ("clockIn", s.clockIn ? 1 : 0);
    e->setAttribute ("inId", s.inputIdentifier);
    e->setAttribute ("inName", s.inputName);
    e->setAttribute ("transportIn", s.followTransport ? 1 : 0);
    e->setAttribute ("inMult", juce::jlimit (0, 2, s.inputMultiplier));
    e->setAttribute ("clockOut", s.clockOut ? 1 : 0);
    e->setAttribute ("transportOut", s.transportOut ? 1 : 0);
    e->setAttribute ("clockWhileStopped", s.clockWhileStopped ? 1 : 0);
    for (const auto& out : s.outputs)
    {
        auto* child = e->createNewChildElement ("out");
        child->setAttribute ("id", out.identifier);
        child->setAttribute ("name", out.name);
        child->setAttribute ("enabled", out.enabled ? 1 : 0);
        child->setAttribute ("mult", juce::jlimit (0, 2, out.multiplier));
        child->setAttribute ("offsetMs", (double) out.offsetMs);
    }
    return e;
}

// Changes only the record in memory; refreshSyncDevices must follow for ports and audio-thread
// copies to change. Without a file, or with a stored element of another tag name, the current
// settings stay as they are.
void MidiClockSync::loadSyncSettings()
{
    if (settingsFile == nullptr)
        return;
    forcedGlobalSync.store (settingsFile->getBoolValue (forcedSyncKey, false), std::memory_order_relaxed);
    if (auto xml = settingsFile->getXmlValue (settingsKey))
        if (xml->hasTagName ("MIDISYNC"))
            settings = settingsFromXml (*xml);
}

void MidiClockSync::saveSyncSettings()
{
    if (settingsFile == nullptr)
        return;
    auto xml = settingsToXml (settings);
    settingsFile->setValue (settingsKey, xml.get());
    settingsFile->saveIfNeeded();
}

// The flag has its own key outside the Settings record, so assigning a new record leaves it alone.
// It takes effect at once without a refresh, and also when there is no file to store it in.
void MidiClockSync::setForcedGlobalSync (bool forced)
{
    forcedGlobalSync.store (forced, std::memory_order_relaxed);
    if (settingsFile != nullptr)
    {
        settingsFile->setValue (forcedSyncKey, forced);
        settingsFile->saveIfNeeded();
    }
}

//==============================================================================
void MidiClockSync::refreshSyncDevices()
{
    // From here on, the ports that are open are compared with the ports the settings ask for, and
    // only the differences are closed or opened. A port that stays wanted therefore runs on
    // without a break when the method is called again.
    if (! devicesEnabled)
        return;

    // The messages are rebuilt on every pass, so one about a device that has since come back
    // disappears.
    deviceMessages.clear();
    const bool inputWanted = settings.clockIn && settings.inputIdentifier.isNotEmpty();

    // Clock in
    const auto inputs = devices.getInputs();
    bool inputFound = false;
    const auto inputDisplayName = displayNameFor (inputs, settings.inputIdentifier, settings.inputName, inputFound);
    // The open input is kept only if it is still wanted, still listed and still the chosen one. An
    // unplugged device fails this test and is closed below, which lets wantedDeviceMissing notice
    // it and ask for a retry.
    const bool keepInput =
        inputWanted && inputFound && clockInput != nullptr && clockInputIdentifier == settings.inputIdentifier;
    if (! keepInput && clockInput != nullptr)
    {
        clockInput->stop();
        clockInput.reset();
        clockInputIdentifier.clear();
    }
    if (inputWanted && ! inputFound)
        deviceMessages.add ("Clock In: " + (inputDisplayName.isEmpty() ? juce::String ("the device") : inputDisplayName)
                            + " is not connected");
    if (inputWanted && inputFound && clockInput == nullptr)
    {
        if (auto opened = devices.openInput (settings.inputIdentifier, this))
        {
            clockInput = std::move (opened);
            clockInputIdentifier = settings.inputIdentifier;
            // The generation is raised before start, so the number has already changed when the
            // first message from the new input can arrive.
            settingsGeneration.fetch_add (1, std::memory_order_acq_rel);
            clockInput->start();
        }
        else
        {
            deviceMessages.add ("Clock In: " + inputDisplayName + " is in use by another program");
        }
    }

    // Clock out
    const auto available = devices.getOutputs();
    // These two lists run in parallel: index w means the same output in both.
    juce::StringArray wantedIds;
    juce::Array<OutputSettings> wantedEntries;
    if (settings.clockOut)
    {
        for (const auto& entry : settings.outputs)
        {
            if (! entry.enabled)
                continue;
            // The loop check below compares names, not identifiers, because the input and output
            // sides of one device are listed as separate ports. It uses the stored input name if
            // the input is unplugged, so the output stays refused then too.
            bool found = false;
            const auto name = displayNameFor (available, entry.identifier, entry.name, found);
            if (! found)
                deviceMessages.add ("Clock Out: " + name + " is not connected");
            else if (inputWanted && isSameDevice (inputDisplayName, name))
                deviceMessages.add ("Clock Out: " + name + " is the Clock In -- not sent back (a loop)");
            else if (wantedIds.size() >= maxOutputs)
                deviceMessages.add ("Clock Out: " + name + " not sent -- 8 devices at most");
            else if (! wantedIds.contains (entry.identifier))
            {
                wantedIds.add (entry.identifier);
                wantedEntries.add (entry);
            }
        }
    }

    {
        // The 1 ms timer may still be running from an earlier pass, so the slots are changed under
        // the lock.
        const juce::ScopedLock lock (outputsLock);
        const bool sendStop = transportRunning.load() && transportOut.load();
        for (int slot = 0; slot < maxOutputs; ++slot)
        {
            auto& id = outputIdentifiers[(size_t) slot];
            // A wanted output keeps its slot, whatever its place in the settings. An unplugged one
            // is missing from wantedIds and so is closed here as well.
            if (id.isEmpty() || wantedIds.contains (id))
                continue;
            auto& queue = queues[(size_t) slot];
            // The queue is switched off first, then Stop is sent while the device is still open,
            // and only then is the device released.
            queue.active.store (false, std::memory_order_relaxed);
            if (outputs[(size_t) slot] != nullptr && sendStop)
                outputs[(size_t) slot]->sendMessageNow (juce::MidiMessage (0xfc));
            outputs[(size_t) slot].reset();
            id.clear();
            // Scheduled events carry a generation number. Raising it when a slot is emptied, and
            // again when it is filled, sets events for the old device apart from those for the
            // next one.
            queue.generation.fetch_add (1, std::memory_order_acq_rel);
        }
        for (int w = 0; w < wantedIds.size(); ++w)
        {
            if (std::find (outputIdentifiers.begin(), outputIdentifiers.end(), wantedIds[w]) != outputIdentifiers.end())
                continue;
            // A free slot always exists: wantedIds holds at most eight different identifiers and
            // the unwanted slots were just emptied. With three outputs kept, five new ones fit
            // exactly.
            for (int slot = 0; slot < maxOutputs; ++slot)
            {
                if (outputIdentifiers[(size_t) slot].isNotEmpty())
                    continue;
                if (auto opened = devices.openOutput (wantedIds[w]))
                {
                    outputs[(size_t) slot] = std::move (opened);
                    outputIdentifiers[(size_t) slot] = wantedIds[w];
                    queues[(size_t) slot].generation.fetch_add (1, std::memory_order_acq_rel);
                }
                else
                {
                    deviceMessages.add ("Clock Out: " + wantedEntries[w].name + " is in use by another program");
                }
                // Leaves after the first free slot whether or not the port opened, so a busy
                // device is tried once per pass rather than once for each free slot.
                break;
            }
        }
    }

    int activeCount = 0;
    for (int slot = 0; slot < maxOutputs; ++slot)
    {
        auto& queue = queues[(size_t) slot];
        // Slot numbers and list positions can differ. With A and B in slots 0 and 1, disabling A
        // leaves B in slot 1 while its settings are at w = 0.
        const int w = wantedIds.indexOf (outputIdentifiers[(size_t) slot]);
        if (outputIdentifiers[(size_t) slot].isNotEmpty() && w >= 0)
        {
            queue.multiplier.store (juce::jlimit (0, 2, wantedEntries[w].multiplier), std::memory_order_relaxed);
            queue.offset.store (juce::jlimit (-50.0f, 50.0f, wantedEntries[w].offsetMs), std::memory_order_relaxed);
            queue.active.store (true, std::memory_order_relaxed);
            ++activeCount;
        }
        else
        {
            queue.active.store (false, std::memory_order_relaxed);
        }
    }

    const bool outActive = settings.clockOut && activeCount > 0;
    followTransport.store (settings.followTransport, std::memory_order_relaxed);
    inputMultiplier.store (juce::jlimit (0, 2, settings.inputMultiplier), std::memory_order_relaxed);
    clockOutActive.store (outActive, std::memory_order_relaxed);
    transportOut.store (settings.transportOut, std::memory_order_relaxed);
    clockWhileStopped.store (settings.clockWhileStopped, std::memory_order_relaxed);
    syncTest.store (settings.syncTest, std::memory_order_relaxed);
    // A wanted input counts as active sync even while its device is missing, whereas outputs count
    // only once at least one is open.
    syncActive.store (inputWanted || outActive, std::memory_order_relaxed);
    clockInWanted.store (inputWanted, std::memory_order_relaxed);
    inputOpen.store (clockInput != nullptr, std::memory_order_relaxed);

    // The 1 ms timer runs only while an output is open, and one already running is not restarted.
    // This happens after the lock is released because stopTimer waits for a callback in progress,
    // which would deadlock if that callback were waiting for the lock.
    if (activeCount > 0 && ! juce::HighResolutionTimer::isTimerRunning())
        juce::HighResolutionTimer::startTimer (1);
    else if (activeCount == 0 && juce::HighResolutionTimer::isTimerRunning())
        juce::HighResolutionTimer::stopTimer();
}

// Looks at the ports actually open, not at the device list, so it is also true for a device that
// is connected but in use by another program.
bool MidiClockSync::wantedDeviceMissing() const
{
    if (settings.clockIn && settings.inputIdentifier.isNotEmpty() && clockInput == nullptr)
        return true;
    if (settings.clockOut)
        for (const auto& entry : settings.outputs)
            if (entry.enabled
                && std::find (outputIdentifiers.begin(), outputIdentifiers.end(), entry.identifier)
                       == outputIdentifiers.end())
                return true;
    return false;
}

void MidiClockSync::timerCallback()
{
    DeviceLatency latency;
    if (latencySource)
        latency = latencySource();
    deviceLatencySamples.store (juce::jmax (0, latency.samples), std::memory_order_relaxed);
    // For example, 480 samples at 48000 Hz give 10 ms. Without a latency source the rate stays 0,
    // and the test avoids dividing by it.
    deviceLatencyMs.store (latency.sampleRate > 0.0 ? (float) (latency.samples * 1000.0 / latency.sampleRate) : 0.0f,
                           std::memory_order_relaxed);

    // Every fourth 500 ms tick, so about every two seconds, missing devices are tried again. This
    // catches a port that another program has released, which need not show up as a change in the
    // device list.
    if (++timerTicks % 4 == 0 && wantedDeviceMissing())
        refreshSyncDevices();
}

// Belongs on the message thread, since it reads settings, clockInput and deviceMessages without a
// lock. The audio thread's values are separate atomics, so they may stem from different blocks.
MidiClockSync::Status MidiClockSync::getStatus() const
{
    Status status;
    status.clockInConfigured = settings.clockIn && settings.inputIdentifier.isNotEmpty();
    status.inputOpen = clockInput != nullptr;
    status.following = statusFollowing.load (std::memory_order_relaxed);
    status.clockPlaying = statusClockPlaying.load (std::memory_order_relaxed);
    status.tempoLocked = statusTempoLocked.load (std::memory_order_relaxed);
    status.shownTempo = statusShownTempo.load (std::memory_order_relaxed);
    for (const auto& queue : queues)
        if (queue.active.load (std::memory_order_relaxed))
            ++status.activeOutputs;
    status.messages = deviceMessages;
    return status;
}
} // namespace granular
