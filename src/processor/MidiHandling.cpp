// MIDI notes as the tracks' four-voice keyboard, controllers mapped to
// parameters with soft pickup, and MIDI learn.
#include "processor/PluginProcessor.h"

#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "params/ParameterNames.h"
#include "params/RowLookup.h"

#include <cmath>
#include <limits>

namespace
{
// Compared with values on the 0 to 1 scale. One controller step is 1/127, about 0.0079, so a
// controller up to four steps away from the parameter takes it over.
constexpr float pickupWindow = 0.035f;
const char* const trackVolumePrefix = "@trackVol";
const char* const lastTouchedTarget = "@lastTouched";

// A controller only takes a parameter over once it has caught its value, so
// moving a knob on the controller never makes the parameter jump.
bool pickUp (float x, float current, float lastValue, bool pickedUp) noexcept
{
    // A caught controller keeps its parameter while that still lies near the last value sent. If
    // the host, the interface or a change of target moved the value further away, the hold ends
    // and the tests below decide. A negative lastValue means that no controller value has arrived
    // since the mapping was made.
    if (pickedUp && (lastValue < 0.0f || std::abs (current - lastValue) <= pickupWindow))
        return true;
    // Besides landing close, passing over the value counts as catching it, so a fast turn isn't
    // missed. With the last value at 0.4, the parameter at 0.5 and x at 0.6, the product is -0.1 *
    // 0.1, which is negative, and the controller takes over.
    const float offset = x - current;
    return std::abs (offset) <= pickupWindow || (lastValue >= 0.0f && (lastValue - current) * offset <= 0.0f);
}
} // namespace

void GranularSynthAudioProcessor::bindMidiHandling()
{
    // The pointers are looked up by name once here, so the MIDI code can compare and use them
    // without a search. The MIDI code below checks them for null before it uses them.
    mainCloudVolumeParameter = apvts.getParameter ("mainCloudVolumeDb");
    bpmParameter = apvts.getParameter ("bpm");
    globalBpmParameter = apvts.getParameter ("globalBpm");
    midiControlEnabledValue = apvts.getRawParameterValue ("midiControlEnabled");
    // NaN marks a track with no volume waiting. Zero can't serve, as 0 dB is an ordinary volume;
    // applyPendingTrackVolumes skips whatever isn't finite.
    for (auto& v : pendingTrackVolumes)
        v.store (std::numeric_limits<float>::quiet_NaN());
}

//==============================================================================
bool GranularSynthAudioProcessor::isMidiControlEnabled() noexcept
{
    // While parametersBusy is set, the answer of the last undisturbed call is kept, so the
    // keyboard mode doesn't flip halfway through a change. A missing parameter counts as enabled.
    if (! parametersBusy.load (std::memory_order_acquire))
        cachedMidiControlEnabled =
            midiControlEnabledValue == nullptr || midiControlEnabledValue->load (std::memory_order_relaxed) > 0.5f;
    return cachedMidiControlEnabled;
}

// Forgets the held notes. Without clearAgeStamps the slots keep their stamps and the counter runs
// on, so stamps handed out later are still larger than the old ones.
void GranularSynthAudioProcessor::clearNoteBookkeeping (bool clearAgeStamps) noexcept
{
    auto& state = midiNoteState;
    state.counters.fill (0);
    state.heldCount = 0;
    for (auto& slot : state.slots)
    {
        slot.note = -1;
        if (clearAgeStamps)
            slot.stamp = 0;
    }
    if (clearAgeStamps)
        state.stampCounter = 0;
}

void GranularSynthAudioProcessor::handleMidiMessage (const juce::MidiMessage& message, int) noexcept
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (data == nullptr || size < 1)
        return;
    // Dropping the low four bits removes the channel, so notes and controllers act the same on all
    // sixteen channels.
    const int status = data[0] & 0xf0;
    // masked before they index anything: a data byte is 7 bits
    const int d1 = size >= 2 ? (data[1] & 0x7f) : 0;
    const int d2 = size >= 3 ? (data[2] & 0x7f) : 0;
    auto& notes = midiNoteState;

    if (status == 0xb0)
    {
        if (size < 3)
            return;
        // All notes off and all sound off are handled ahead of learning and mapping, so neither
        // can be captured as a controller or move a parameter.
        if (d1 == 123 || d1 == 120)
        {
            clearNoteBookkeeping (false);
            return;
        }
        // While learning is armed, controller messages are captured and move nothing. A later one
        // overwrites an earlier one until completeMidiLearn collects it.
        if (midiLearnArmed.load (std::memory_order_acquire))
        {
            capturedController.store (d1, std::memory_order_release);
            return;
        }

        auto& slot = midiLearnTable[(size_t) d1];
        const int kind = slot.kind.load (std::memory_order_acquire);
        juce::RangedAudioParameter* target = nullptr;
        // The kind picks the target: lastTouchedKind follows the parameter touched last, 1 to
        // numTracks is the volume of track kind - 1, and 0 stands for the parameter stored in the
        // slot, which is null when nothing is mapped.
        if (kind == lastTouchedKind)
        {
            target = lastTouchedParameter.load (std::memory_order_acquire);
        }
        else if (kind >= 1 && kind <= numTracks)
        {
            const int track = kind - 1;
            const float x = (float) d2 / 127.0f;
            // The mirror holds decibels, the controller a fader position. Pickup compares
            // positions, so the window means the same at both ends of the fader.
            const float position =
                granular::fader::positionFromDecibels (engine.readMirror (track, granular::slot::mainCloudVolumeDb));
            const float lastValue = slot.lastValue.load (std::memory_order_relaxed);
            const bool caught = pickUp (x, position, lastValue, slot.pickedUp.load (std::memory_order_relaxed));
            if (caught)
            {
                const float decibels = granular::fader::decibelsFromPosition (x);
                // The active track's volume belongs to the plugin parameter. For another track the
                // mirror is changed at once, and the decibels are left for
                // applyPendingTrackVolumes to put into the track's stored values.
                if (track == juce::jlimit (0, numTracks - 1, audioActiveTrack.load (std::memory_order_acquire)))
                {
                    if (mainCloudVolumeParameter != nullptr)
                        mainCloudVolumeParameter->setValueNotifyingHost (x);
                }
                else
                {
                    engine.exchangeMirror (track, granular::slot::mainCloudVolumeDb, decibels);
                    pendingTrackVolumes[(size_t) track].store (decibels, std::memory_order_release);
                }
            }
            slot.pickedUp.store (caught, std::memory_order_relaxed);
            slot.lastValue.store (x, std::memory_order_relaxed);
            return;
        }
        else if (kind == 0)
        {
            target = slot.parameter.load (std::memory_order_acquire);
        }
        if (target != nullptr)
            applyMidiCcToParameter (d1, *target, d2);
        return;
    }

    // A note-on with velocity 0 is a note-off in MIDI, so it falls through to the release branch
    // below.
    if (status == 0x90 && d2 > 0)
    {
        if (size < 3)
            return;
        // The counter holds the note-ons of this pitch not yet matched by a note-off, as when two
        // channels play the same key. A repeat only renews the age stamp, and a note that has lost
        // its slot doesn't win it back this way.
        const int count = notes.counters[(size_t) d1];
        notes.counters[(size_t) d1] = count + 1;
        if (count > 0)
        {
            for (auto& slot : notes.slots)
                if (slot.note == d1)
                {
                    slot.stamp = ++notes.stampCounter;
                    break;
                }
            return;
        }
        ++notes.heldCount;
        auto* chosen = &notes.slots[0];
        bool foundFree = false;
        for (auto& slot : notes.slots)
            if (slot.note < 0)
            {
                chosen = &slot;
                foundFree = true;
                break;
            }
        // With stamps 5, 3, 7 and 4, slot 1 gives way. The displaced note keeps its counter, which
        // is how the release branch knows that it is still held.
        if (! foundFree)
            for (auto& slot : notes.slots)
                if (slot.stamp < chosen->stamp)
                    chosen = &slot; // the oldest note gives way; the lower slot wins a tie
        chosen->note = d1;
        chosen->stamp = ++notes.stampCounter;
        return;
    }

    if (status == 0x80 || status == 0x90)
    {
        if (size < 3)
            return;
        auto& count = notes.counters[(size_t) d1];
        // A note-off without a counted note-on, such as one arriving after an all notes off, is
        // dropped, so neither the counter nor heldCount goes below zero.
        if (count <= 0)
            return;
        if (--count > 0)
            return;
        --notes.heldCount;
        MidiNoteState::Slot* freed = nullptr;
        for (auto& slot : notes.slots)
            if (slot.note == d1)
            {
                freed = &slot;
                break;
            }
        // The released note had already been displaced, so no slot became free and there is
        // nothing to hand on.
        if (freed == nullptr)
            return;
        freed->note = -1;
        // a held note that lost its slot to a newer one takes the freed slot back
        for (int n = 0; n < 128; ++n)
        {
            // The search runs upward, so among several displaced notes the lowest pitch returns
            // first. One slot was freed, hence one note is restored, and its new stamp makes it
            // the youngest.
            if (notes.counters[(size_t) n] == 0)
                continue;
            bool hasSlot = false;
            for (const auto& slot : notes.slots)
                hasSlot = hasSlot || slot.note == n;
            if (! hasSlot)
            {
                freed->note = n;
                freed->stamp = ++notes.stampCounter;
                break;
            }
        }
    }
}

void GranularSynthAudioProcessor::applyMidiCcToParameter (int controller, juce::RangedAudioParameter& parameter,
                                                          int value) noexcept
{
    // The pickup state belongs to the controller, not to the parameter. When the last touched
    // parameter changes, its value is compared with this controller's last one, and a distant
    // value has to be caught anew.
    auto& slot = midiLearnTable[(size_t) juce::jlimit (0, 127, controller)];
    auto* moved = &parameter;
    if (moved == bpmParameter || moved == globalBpmParameter)
    {
        // one tempo controller serves both tempos: the global one while sync is on
        auto* tempo = currentValue (globalSyncValue, granular::params::defaultOf ("globalSyncEnabled")) > 0.5f
                          ? globalBpmParameter
                          : bpmParameter;
        if (tempo != nullptr)
            moved = tempo;
    }
    const float x = (float) juce::jlimit (0, 127, value) / 127.0f;
    const float current = moved->getValue();
    if (pickUp (x, current, slot.lastValue.load (std::memory_order_relaxed),
                slot.pickedUp.load (std::memory_order_relaxed)))
    {
        moved->setValueNotifyingHost (x);
        slot.pickedUp.store (true, std::memory_order_relaxed);
    }
    else
    {
        slot.pickedUp.store (false, std::memory_order_relaxed);
    }
    // Kept even when the parameter wasn't moved: the next message needs this value to notice that
    // the controller has passed over the parameter.
    slot.lastValue.store (x, std::memory_order_relaxed);
}

// Copies the keyboard's slots into the grain state of each track. Index k is a voice, not a track:
// all tracks receive the same notes, and each compares them with its own previous noteActive to
// find starts and stops.
void GranularSynthAudioProcessor::applyNoteSlots() noexcept
{
    bool active[numTracks] {};
    float offset[numTracks] {};
    if (isMidiControlEnabled())
    {
        for (int k = 0; k < numTracks; ++k)
        {
            const int note = midiNoteState.slots[(size_t) k].note;
            active[k] = note >= 0;
            // The offset is in semitones from note 60, so note 67 gives +7 and note 48 gives -12.
            offset[k] = active[k] ? (float) (note - 60) : 0.0f;
        }
    }
    else
    {
        // every track plays as if one note were held
        active[0] = true;
    }

    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = engine.track (t);
        auto& g = track.grains;
        bool anyActive = false, anyStarted = false, anyStopped = false;
        for (int k = 0; k < numTracks; ++k)
        {
            anyActive = anyActive || active[k];
            anyStarted = anyStarted || (active[k] && ! g.noteActive[k]);
            anyStopped = anyStopped || (g.noteActive[k] && ! active[k]);
        }
        // the snapshot sets noteQuickFlag while release ages must be kept
        if (anyStarted && ! g.noteQuickFlag)
            std::fill (std::begin (g.noteReleaseAge), std::end (g.noteReleaseAge), -1);

        // The highest slot used is only raised here, never lowered, so a voice that is still
        // releasing stays within the range.
        int highest = g.highestNoteSlot;
        for (int k = 0; k < numTracks; ++k)
        {
            if (active[k])
            {
                g.noteReleaseAge[k] = -1;
                g.noteOffset[k] = offset[k];
                highest = juce::jmax (highest, k);
            }
            else if (g.noteActive[k])
            {
                // Age 0 starts the release of a slot that has just stopped; -1 stands for no
                // release.
                g.noteReleaseAge[k] = 0;
            }
        }

        if (anyActive)
        {
            std::fill (std::begin (g.noteQuickRelease), std::end (g.noteQuickRelease), false);
        }
        else if (anyStopped)
        {
            // Once the last note is gone, the slots let go within the final 60 ms are marked
            // together. At 48000 Hz the window is 2880 samples, so a chord's key lifted 960
            // samples before the last one is included.
            const int window = (int) (track.sampleRate * 0.06);
            for (int k = 0; k < numTracks; ++k)
                g.noteQuickRelease[k] = g.noteReleaseAge[k] >= 0 && g.noteReleaseAge[k] <= window;
        }

        // Written last, because the comparisons above need the previous state.
        for (int k = 0; k < numTracks; ++k)
            g.noteActive[k] = active[k];
        g.highestNoteSlot = highest;
        g.midiVoicesActive = isMidiControlEnabled();
    }
}

//==============================================================================
juce::String GranularSynthAudioProcessor::makeTrackVolumeTargetId (int track)
{
    return trackVolumePrefix + juce::String (track);
}

// Track numbers are shifted by one to leave 0 for an ordinary parameter ID. completeMidiLearn
// takes kinds of 0 or less as such IDs, so lastTouchedKind must be positive and must not coincide
// with a track's kind.
int GranularSynthAudioProcessor::pseudoTargetKind (const juce::String& targetId)
{
    if (targetId == lastTouchedTarget)
        return lastTouchedKind;
    for (int t = 0; t < numTracks; ++t)
        if (targetId == makeTrackVolumeTargetId (t))
            return t + 1;
    return 0;
}

void GranularSynthAudioProcessor::beginMidiLearn (const juce::String& targetId)
{
    midiLearnTarget = targetId;
    capturedController.store (-1);
    // Armed last, so that a controller captured right after arming isn't wiped by the reset above.
    midiLearnArmed.store (true, std::memory_order_release);
}

void GranularSynthAudioProcessor::cancelMidiLearn()
{
    midiLearnArmed.store (false, std::memory_order_release);
    capturedController.store (-1);
    midiLearnTarget.clear();
}

void GranularSynthAudioProcessor::removeMidiMappingsForTarget (const juce::String& targetId)
{
    for (auto& slot : midiLearnTable)
    {
        if (slot.targetId != targetId)
            continue;
        slot.kind.store (0, std::memory_order_release);
        slot.parameter.store (nullptr, std::memory_order_release);
        slot.targetId.clear();
        slot.pickedUp.store (false);
        slot.lastValue.store (-1.0f);
    }
}

// Meant to be called repeatedly: it returns false and stays armed until a controller has been
// captured, and true once the mapping is made. A target that names no parameter ends the learning.
bool GranularSynthAudioProcessor::completeMidiLearn()
{
    if (! midiLearnArmed.load (std::memory_order_acquire))
        return false;
    const int controller = capturedController.exchange (-1);
    if (controller < 0 || controller > 127)
        return false;

    const auto target = midiLearnTarget;
    const int kind = pseudoTargetKind (target);
    juce::RangedAudioParameter* parameter = nullptr;
    if (kind <= 0)
    {
        parameter = apvts.getParameter (target);
        if (parameter == nullptr)
        {
            cancelMidiLearn();
            return false;
        }
    }

    removeMidiMappingsForTarget (target); // a target answers to one controller at most
    // Whatever this controller drove before is replaced. The new target is stored after the pickup
    // state has been reset, so its first message starts from "not caught".
    auto& slot = midiLearnTable[(size_t) controller];
    slot.kind.store (0, std::memory_order_release);
    slot.parameter.store (nullptr, std::memory_order_release);
    slot.targetId = target;
    slot.pickedUp.store (false);
    slot.lastValue.store (-1.0f);
    if (kind > 0)
        slot.kind.store (kind, std::memory_order_release);
    else
        slot.parameter.store (parameter, std::memory_order_release);

    cancelMidiLearn();
    return true;
}

void GranularSynthAudioProcessor::setLastTouchedParameter (const juce::String& parameterId)
{
    if (auto* parameter = apvts.getParameter (parameterId))
        lastTouchedParameter.store (parameter, std::memory_order_release);
}

void GranularSynthAudioProcessor::applyPendingTrackVolumes()
{
    for (int t = 0; t < numTracks; ++t)
    {
        // The exchange takes a waiting volume once and leaves NaN behind; a value stored after it
        // waits for the next call.
        const float v = pendingTrackVolumes[(size_t) t].exchange (std::numeric_limits<float>::quiet_NaN());
        if (! std::isfinite (v))
            continue;
        // The active track is checked again, because it may have changed since the controller
        // arrived. The parameter takes a fader position, the stored values take decibels.
        if (t == juce::jlimit (0, numTracks - 1, activeTrack.load()))
        {
            if (mainCloudVolumeParameter != nullptr)
                mainCloudVolumeParameter->setValueNotifyingHost (granular::fader::positionFromDecibels (v));
        }
        else
        {
            setTrackParameterValue (t, "mainCloudVolumeDb", v);
        }
    }
}
