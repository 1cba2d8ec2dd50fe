/*
 * Runs each audio block and prepares what it reads. The constructor looks up parameter pointers
 * once, and prepareToPlay sizes the engine and publishes the stored tracks. processBlock then
 * handles the messages at sample 0, reads the host and clock, pulls parameters into the engine's
 * track mirrors, updates the transport and renders in pieces cut at later MIDI messages. The
 * message thread hands over changes through atomics: sceneLock is tried but not waited for,
 * parametersBusy holds the pull off, and jumps, generations and reset flags are picked up by a
 * later pull when one is skipped.
 */
#include "processor/PluginProcessor.h"

#include "engine/ParameterMirror.h"
#include "grains/GrainInterpolation.h"
#include "params/RowLookup.h"
#include "platform/ApproximatelyEqual.h"
#include "platform/FolderProvider.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace
{
namespace slot = granular::slot;

// Evaluated by the compiler over the same rows the constructor copies into masterValues, so a
// missing slot stops the build instead of reaching exchangeMirror as a negative index.
constexpr bool everyGlobalRowHasASlot() noexcept
{
    for (const auto& row : granular::parametersets::globalRows)
        if (slot::find (row.id) < 0)
            return false;
    return true;
}
static_assert (everyGlobalRowHasASlot(), "a row marked global has no mirror slot for the global pull to write");

// Out-of-range tracks land on the nearest valid one, so -1 gives track 0. Callers can index the
// per-track arrays with the result directly.
int clampTrack (int track) noexcept { return juce::jlimit (0, GranularSynthAudioProcessor::numTracks - 1, track); }

// 20..300 BPM; anything below 20, NaN included, gives 20.
float clampTempo (double bpm) noexcept
{
    // The negated test is what catches NaN: every comparison with NaN is false, so a plain `bpm <
    // 20.0` would let it through.
    if (! (bpm >= 20.0))
        return 20.0f;
    // The limit is applied while the value is still a double, so a huge tempo is cut to 300 before
    // it is narrowed to float.
    return (float) juce::jmin (bpm, 300.0);
}

// The settings file's keys are case-sensitive, it is saved 3000 ms after a
// change (the accessors save at once) and no other process locks it.
constexpr int settingsSaveDelayMs = 3000;
} // namespace

GranularSynthAudioProcessor::GranularSynthAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    // The array has no initialiser of its own, so its floats hold indeterminate values until this
    // fill.
    for (auto& hits : trackStyleHits)
        hits.fill (-1.0f);

    formatManager.registerBasicFormats();

    // masterValues has one entry per global row, in the same order, so one index serves both.
    // Pointer, default and slot are found here once, which spares the audio thread a search by
    // name in each block.
    for (size_t i = 0; i < masterValues.size(); ++i)
    {
        const auto& row = granular::parametersets::globalRows[i];
        masterValues[i] = { apvts.getRawParameterValue (row.id), row.defaultValue, slot::find (row.id) };
    }
    // The lookup gives null for an ID the layout lacks; currentValue then supplies the fallback.
    globalSyncValue = apvts.getRawParameterValue ("globalSyncEnabled");
    densitySyncHostTempoValue = apvts.getRawParameterValue ("densitySyncHostTempo");
    tuningModeValue = apvts.getRawParameterValue ("tuningMode");
    bindTrackParameters();
    bindMidiHandling();

    // Created for plugin and standalone alike, and before the clock sync below is handed the raw
    // pointer.
    userSettings = std::make_unique<granular::platform::SettingsFile> (granular::platform::getUserSettingsFile(),
                                                                       settingsSaveDelayMs);

    // Only the standalone app opens clock devices, sets the desktop scale and applies the helper
    // setting here. Inside a host, appliedHelperMode stays -1 until something else calls
    // applyCpuCoreSettings.
    if (wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        // The settings and the latency source are set before enableDevices, so both are in place
        // once devices are open.
        midiClockSync.setSettingsFile (userSettings.get());
        midiClockSync.setDeviceLatencySource (
            []
            {
                granular::MidiClockSync::DeviceLatency latency;
                granular::platform::getStandaloneServices().getOutputLatency (latency.samples, latency.sampleRate);
                return latency;
            });
        midiClockSync.enableDevices();
        applyGlobalScaleFactor();
        // Loading must come first, because applyCpuCoreSettings works from the two flags it fills
        // in.
        loadCpuCoreSettings();
        applyCpuCoreSettings();
    }

    // On the shared tick: while a window is open it rides on the window's
    // refresh instead of waking the timer thread and message loop itself.
    // The tick belongs to the message thread; a processor made on another
    // thread (only tests make one there) has no message loop to run it.
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        messages != nullptr && messages->isThisTheMessageThread())
        startTimer (150);

    bpmValue = apvts.getRawParameterValue ("bpm");
    globalBpmValue = apvts.getRawParameterValue ("globalBpm");
}

GranularSynthAudioProcessor::~GranularSynthAudioProcessor()
{
    // Stopped before anything else goes, so that no housekeeping tick can run on a partly
    // destroyed processor.
    stopTimer();
    stopTakeOnDestruction();
    // The members go in reverse order: the clock sync closes its devices
    // before the settings file is written and before the engine stops its
    // helpers.
}

//==============================================================================
std::vector<float>& GranularSynthAudioProcessor::getTrackMarkers (int track)
{
    return trackMarkers[(size_t) clampTrack (track)];
}

granular::TrackPattern& GranularSynthAudioProcessor::getTrackPattern (int track)
{
    return trackPatterns[(size_t) clampTrack (track)];
}

GranularSynthAudioProcessor::PositionJumpMailbox& GranularSynthAudioProcessor::getPositionJumpMailbox (int track)
{
    return positionJumps[(size_t) clampTrack (track)];
}

// Write side of a sequence lock: the number is odd while the three fields change and even when
// they belong together, for example 4, then 5, then 6. It is read and then stored, not incremented
// atomically, so only one thread may post to a mailbox at a time. A second post before the next
// pull replaces the first.
void GranularSynthAudioProcessor::PositionJumpMailbox::post (float newPosition, std::uint64_t newAnalysisId,
                                                             int newGeneration) noexcept
{
    const int s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    // Keeps the odd number ahead of the fields: a reader that picks up a new field value will also
    // find the sequence changed when it checks again.
    std::atomic_thread_fence (std::memory_order_release);
    position.store (newPosition, std::memory_order_relaxed);
    analysisId.store (newAnalysisId, std::memory_order_relaxed);
    generation.store (newGeneration, std::memory_order_relaxed);
    // The release store publishes the fields together with the even number; pullGlobalParameters
    // loads it with acquire.
    sequence.store (s + 2, std::memory_order_release);
}

//==============================================================================
int GranularSynthAudioProcessor::getPhysicalCoreCount() const
{
    return cpuCoreCountOverride > 0 ? cpuCoreCountOverride : juce::SystemStats::getNumPhysicalCpus();
}

void GranularSynthAudioProcessor::loadCpuCoreSettings()
{
    // The core count only chooses the default; a value already in the settings file wins.
    const bool twoByDefault = getPhysicalCoreCount() >= 4;
    useTwoCpuCores = userSettings->getBoolValue ("useTwoCpuCores", twoByDefault);
    useMultipleCpuCores = userSettings->getBoolValue ("useMultipleCpuCores", false);
    // The flags exclude each other, and the multiple-core one wins when the file has both on.
    if (useMultipleCpuCores)
        useTwoCpuCores = false;
}

void GranularSynthAudioProcessor::applyCpuCoreSettings()
{
    // Mode is the helper count asked of the engine. Multiple cores gives 3 on a machine with 8
    // physical cores but 1 on one with 2; two cores gives 1; neither flag gives 0.
    int mode = 0;
    if (useMultipleCpuCores)
        mode = getPhysicalCoreCount() >= 4 ? 3 : 1;
    else if (useTwoCpuCores)
        mode = 1;

    // appliedHelperMode starts at -1, so the first call goes through even for mode 0. Later calls
    // with an unchanged mode do not restart the helpers.
    if (mode == appliedHelperMode)
        return;

    appliedHelperMode = mode;
    // Held over both the stop and the start, so that prepareToPlay, which takes the same lock,
    // cannot prepare the engine in between.
    const juce::ScopedLock lock (engine.engineLock);
    engine.requestedHelperCount = mode;
    engine.stopRenderHelpers();
    engine.startRenderHelpers();
}

float GranularSynthAudioProcessor::computeGlobalScaleFactor (const juce::Array<juce::Rectangle<int>>& displayAreas,
                                                             float currentScale)
{
    // Without displays there is nothing to derive a scale from, so the current one is returned and
    // applyGlobalScaleFactor changes nothing.
    if (displayAreas.isEmpty())
        return currentScale;

    float smallest = std::numeric_limits<float>::max();
    for (const auto& area : displayAreas)
    {
        // Logical size times current scale gives physical pixels, so the result does not depend on
        // the scale already set. A 3840 x 2160 screen counts as that size at scale 1 and, reported
        // as 1920 x 1080, at scale 2.
        const float width = (float) area.getWidth() * currentScale;
        const float height = (float) area.getHeight() * currentScale;
        float candidate = 1.0f;
        // The tighter direction decides: 3840 x 2160 allows 2160 / 816 = 2.65 in height and 3840 /
        // 1536 = 2.5 in width, giving 2.5. An area without width or height keeps the candidate of
        // 1, which then becomes the overall result.
        if (width > 0.0f && height > 0.0f)
            candidate = juce::jmax (1.0f, juce::jmin (height / 816.0f, width / 1536.0f));
        smallest = juce::jmin (smallest, candidate);
    }
    return smallest;
}

void GranularSynthAudioProcessor::applyGlobalScaleFactor()
{
    auto& desktop = juce::Desktop::getInstance();
    const float current = desktop.getGlobalScaleFactor();
    juce::Array<juce::Rectangle<int>> areas;
    for (const auto& display : desktop.getDisplays().displays)
        areas.add (display.totalArea);

    const float factor = computeGlobalScaleFactor (areas, current);
    // The areas are whole numbers, so the factor can come back slightly different each time; the
    // tolerance avoids setting the desktop scale again for a rounding difference.
    if (std::abs (factor - current) > 0.001f && ! granular::approximatelyEqual (factor, current))
        desktop.setGlobalScaleFactor (factor);
}

void GranularSynthAudioProcessor::timerCallback() { runHousekeeping(); }

//==============================================================================
void GranularSynthAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int channels = juce::jmax (1, getTotalNumInputChannels(), getTotalNumOutputChannels());
    granular::getSincTable(); // built once, here, so no grain ever builds it on the audio thread
    {
        const juce::ScopedLock lock (engine.engineLock);
        engine.prepare (sampleRate, samplesPerBlock, channels);
    }
    // A block size of 0 or less is stored as 1. processBlock takes a value below 1 to mean not
    // prepared and stays silent.
    preparedBlockSize = juce::jmax (1, samplesPerBlock);

    setLatencySamples (engine.masterBus.lookAheadSamples + 16);
    prepareOutputMeters (juce::jmax (sampleRate, 1.0));
    clearNoteBookkeeping (true);
    clearRecordingFlag();

    // The active track is left out because its values come from the live parameters, which each
    // pull publishes. The other tracks' stored values are published here.
    const int active = clampTrack (activeTrack.load());
    for (int track = 0; track < numTracks; ++track)
        if (track != active)
            publishStoredTrackParameters (track);
}

void GranularSynthAudioProcessor::releaseResources() { engine.resetEngine(); }

bool GranularSynthAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only the main output decides; the input layout is not looked at.
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

//==============================================================================
void GranularSynthAudioProcessor::raiseMaximum (std::atomic<double>& maximum, double value) noexcept
{
    double stored = maximum.load (std::memory_order_relaxed);
    // A failed exchange reloads `stored`, so the test runs again on the newer value. If 3.0 is
    // offered over 2.0 while another thread writes 5.0, the loop ends and 5.0 stays.
    while (stored < value && ! maximum.compare_exchange_weak (stored, value, std::memory_order_relaxed))
    {
    }
}

float GranularSynthAudioProcessor::resolveSyncTempo (bool useHostTempo, double hostTempoBpm, float capturedBpm,
                                                     float globalBpm, float clockTempo) noexcept
{
    // Zero means no followed clock. A positive clock tempo wins even when it is out of range: 10
    // BPM gives 20, not the host's tempo.
    if (clockTempo > 0.0f)
        return clampTempo (clockTempo);
    if (useHostTempo)
        return clampTempo (hostTempoBpm);
    return clampTempo (capturedBpm > 0.0f ? capturedBpm : globalBpm);
}

float GranularSynthAudioProcessor::currentValue (std::atomic<float>* value, float fallback) const noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// transportInfo is replaced as a whole, so the tempoSync and tempo that processBlock sets in it
// last for one block only.
void GranularSynthAudioProcessor::runClockFollower (double, int numSamples, double sampleRate) noexcept
{
    // The clock object stamps its own block time on the clock its input is stamped with.
    transportInfo = midiClockSync.beginBlock (numSamples, sampleRate, getLatencySamples());
}

void GranularSynthAudioProcessor::readHostTransport() noexcept
{
    auto* playHead = getPlayHead();
    const auto position =
        playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    if (! position.hasValue())
    {
        // hostTempo keeps its old number and only the valid flag marks it unusable. Clearing
        // hostWasPlaying makes a host that reappears while playing count as a fresh start.
        hostTempoValid.store (false);
        hostWasPlaying = false;
        return;
    }

    if (const auto bpm = position->getBpm(); bpm.hasValue())
    {
        hostTempo = *bpm;
        hostTempoValid.store (*bpm > 0.0);
    }
    else
    {
        hostTempoValid.store (false);
    }

    const bool playing = position->getIsPlaying();
    // Fires on the change from stopped to playing, not in every block that plays.
    if (playing && ! hostWasPlaying)
        engine.onTransportStart();
    hostWasPlaying = playing;
}

void GranularSynthAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto startTime = std::chrono::steady_clock::now();
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const double rate = getSampleRate();
    // An empty block or an unknown rate leaves the last duration in place.
    if (rate > 0.0 && numSamples > 0)
        blockDurationSeconds.store ((double) numSamples / rate, std::memory_order_relaxed);

    // Read once, so the whole block works with one setting. On a change the note state is cleared
    // before this block's messages are handled, so notes held under the old setting do not carry
    // over.
    const bool midiControl = isMidiControlEnabled();
    if (midiControl != lastAppliedMidiControl)
    {
        lastAppliedMidiControl = midiControl;
        clearNoteBookkeeping (false);
    }

    // One iterator runs through the whole block, so each message is handled once and in order.
    // Those at sample 0 go before the pull, whose closing applyNoteSlots makes them count from the
    // first sample.
    auto message = midi.cbegin();
    const auto messagesEnd = midi.cend();
    for (; message != messagesEnd && (*message).samplePosition <= 0; ++message)
        handleMidiMessage ((*message).getMessage(), (*message).samplePosition);

    // Host and clock come before the pull, because the pull resolves the sync tempo from
    // hostTempo, hostTempoValid and transportInfo.
    readHostTransport();
    runClockFollower (juce::Time::getMillisecondCounterHiRes() * 0.001, numSamples, rate);
    pullGlobalParameters();

    // The pull has just written this slot, so the transport sees the user's sync switch in the
    // same block. If the pull found sceneLock taken, the slot and effectiveTempo still hold
    // earlier values.
    if (! transportInfo.tempoSync && engine.readMirror (0, slot::globalSyncEnabled) > 0.5f)
        transportInfo.tempoSync = true;
    if (transportInfo.tempoSync)
        transportInfo.tempo = effectiveTempo;

    granular::GranularEngine::TransportResult transportResult;
    engine.updateTransport (transportResult, transportInfo);

    if (preparedBlockSize < 1)
    {
        // Nothing is sized yet: stay silent rather than render into nothing.
        buffer.clear();
    }
    else
    {
        const int inputChannels = getTotalNumInputChannels();
        int start = 0;
        while (start < numSamples)
        {
            int end = numSamples;
            if (message != messagesEnd)
            {
                const int next = (*message).samplePosition;
                // A span is at least one sample long, so the loop always advances. With 512
                // samples, a prepared size of 256 and messages at 100 and 400, the spans are
                // 0-100, 100-356, 356-400 and 400-512.
                end = next < start + 1 ? start + 1 : juce::jmin (numSamples, next);
            }
            // The engine is sized for the prepared block: longer spans go in pieces.
            end = juce::jmin (end, start + preparedBlockSize);

            const int length = end - start;
            // The view points into the host's buffer without copying. The live input therefore has
            // to be captured before the render is handed the same samples.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

            if (inputChannels >= 1 && view.getNumChannels() >= 1)
            {
                for (int track = 0; track < numTracks; ++track)
                {
                    // Source mode 1 (Live Input), the stored index compared without a cast.
                    const float mode = engine.readMirror (track, slot::sourceMode);
                    // The two comparisons are simply false for NaN, whereas converting NaN to int
                    // would be undefined.
                    const bool liveMode = mode >= 1.0f && mode < 2.0f;
                    const bool frozenLive = liveMode && engine.readMirror (track, slot::freeze) > 0.5f;
                    engine.captureLiveInput (track, view, length, inputChannels,
                                             engine.readMirror (track, slot::liveInputGain),
                                             engine.readMirror (track, slot::liveFeedback), frozenLive, liveMode);
                }
                float peak = 0.0f;
                for (int channel = 0; channel < view.getNumChannels(); ++channel)
                    peak = juce::jmax (peak, view.getMagnitude (channel, 0, length));
                // The level rises at once and falls to 85 percent per sub-block: after a peak of
                // 1.0, silence gives 0.85 and then 0.7225.
                const float previous = engine.inputLevel.load (std::memory_order_relaxed);
                engine.inputLevel.store (juce::jmax (previous * 0.85f, peak), std::memory_order_relaxed);
            }

            engine.setMidiControlEnabled (midiControl);
            if (subBlockProbe != nullptr)
                subBlockProbe (subBlockProbeContext, start, length);
            engine.renderEngineBlock (view, length);

            // Messages at the span's end are handled after it is rendered, so a note at sample 100
            // first affects the span that starts at 100.
            for (; message != messagesEnd && (*message).samplePosition <= end; ++message)
                handleMidiMessage ((*message).getMessage(), (*message).samplePosition);

            // After the last span no call is needed here, since the next pull ends with
            // applyNoteSlots.
            if (end < numSamples)
                applyNoteSlots();
            start = end;
        }
    }

    // Catches messages placed beyond the block, and all remaining ones when no span was rendered,
    // so that a note-off among them is not lost.
    bool lateMessages = false;
    for (; message != messagesEnd; ++message)
    {
        handleMidiMessage ((*message).getMessage(), (*message).samplePosition);
        lateMessages = true;
    }
    if (lateMessages)
        applyNoteSlots();

    // The recorder, taps and meters run after the loop because they take the finished output.
    feedTakeRecorder (buffer, numSamples, buffer.getNumChannels());
    midiClockSync.scheduleClockOut (transportResult, buffer, numSamples);

    if (buffer.getNumChannels() >= 1)
    {
        const float* left = buffer.getReadPointer (0);
        // Mono output passes null for the right channel.
        const float* right = buffer.getNumChannels() >= 2 ? buffer.getReadPointer (1) : nullptr;
        feedAudioTaps (left, right, numSamples);
        feedOutputMeters (left, right, numSamples);
    }

    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - startTime;
    raiseMaximum (maxBlockTimeMs, elapsed.count());
}

// The tuning `tuningMode` selects: none for Equal, the built-in record for
// Just, the last loaded file's record for File (none before a file loads).
const granular::tuning::TuningBlock* GranularSynthAudioProcessor::tuningInForce() const noexcept
{
    switch (juce::roundToInt (currentValue (tuningModeValue, granular::params::defaultOf ("tuningMode"))))
    {
        case 1: return &tuning;
        // Acquire makes the block's contents visible along with the pointer. Loaded blocks stay in
        // fileTuningBlocks, so the engine may keep using an older one.
        case 2: return fileTuning.load (std::memory_order_acquire);
        default: return nullptr;
    }
}

void GranularSynthAudioProcessor::pullGlobalParameters() noexcept
{
    int expected = 0;
    // A single try, so the audio thread never waits for the message thread. On failure the mirrors
    // keep their last values, and jumps, resets and note slots wait for a later block.
    if (! sceneLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return;

    // Tested again before the second half, since the message thread can raise the flag in between.
    // While it is up, pending jumps, generation changes and resets are left untouched.
    if (! parametersBusy.load (std::memory_order_acquire))
    {
        const int active = clampTrack (audioActiveTrack.load (std::memory_order_acquire));

        std::array<bool, numTracks> jumpAccepted {};
        std::array<float, numTracks> jumpPosition {};
        std::array<std::uint64_t, numTracks> jumpAnalysisId {};
        std::array<bool, numTracks> changed {};
        for (int track = 0; track < numTracks; ++track)
        {
            auto& mailbox = positionJumps[(size_t) track];
            const int sequence = mailbox.sequence.load (std::memory_order_acquire);
            // An odd number means a post is under way; the last accepted number means this jump
            // was already taken.
            if ((sequence & 1) == 0 && sequence != lastAcceptedJumpSequence[(size_t) track])
            {
                const float position = mailbox.position.load (std::memory_order_relaxed);
                const auto analysisId = mailbox.analysisId.load (std::memory_order_relaxed);
                const int generation = mailbox.generation.load (std::memory_order_relaxed);
                // Keeps the field reads before the second look at the sequence. If that differs,
                // the fields may be mixed, so nothing is accepted and the next pull tries again.
                std::atomic_thread_fence (std::memory_order_acquire);
                if (mailbox.sequence.load (std::memory_order_relaxed) == sequence)
                {
                    // Recorded before the generation test, so a stale jump is dropped for good
                    // instead of being examined in every block.
                    lastAcceptedJumpSequence[(size_t) track] = sequence;
                    // A jump aimed at parameters that have since been replaced is stale.
                    if (generation == parameterGenerations[(size_t) track].load (std::memory_order_acquire))
                    {
                        jumpAccepted[(size_t) track] = true;
                        jumpPosition[(size_t) track] = position;
                        jumpAnalysisId[(size_t) track] = analysisId;
                    }
                }
            }
        }

        for (int track = 0; track < numTracks; ++track)
        {
            const int current = parameterGenerations[(size_t) track].load (std::memory_order_acquire);
            // Compares for difference only, so several replacements between two pulls count as
            // one.
            changed[(size_t) track] = current != lastSeenGenerations[(size_t) track];
            lastSeenGenerations[(size_t) track] = current;
        }

        publishActiveTrackParameters (active);

        for (int track = 0; track < numTracks; ++track)
        {
            // Taking the request with an exchange means one raised at the same moment is either
            // served now or kept for the next pull, never wiped unseen.
            if (liveInputResetRequests[(size_t) track].exchange (0) != 0)
                engine.raiseLiveRecordReset (track);
            if (modulationResetRequests[(size_t) track].exchange (false))
                engine.raiseModulationReset (track);
        }

        for (int track = 0; track < numTracks; ++track)
        {
            // Both marks follow the publish, so the new values are already in the mirror. The jump
            // comes second because it was aimed at the replaced parameters.
            if (changed[(size_t) track])
                engine.markParametersReplaced (track);
            if (jumpAccepted[(size_t) track])
                engine.markJumpPending (track, (double) jumpPosition[(size_t) track], jumpAnalysisId[(size_t) track]);
        }

        updateInactiveTrackMorphs (active);
    }

    if (! parametersBusy.load (std::memory_order_acquire))
    {
        // A followed clock forces sync on, whatever the user's switch says.
        const float sync = transportInfo.tempoSync
                               ? 1.0f
                               : currentValue (globalSyncValue, granular::params::defaultOf ("globalSyncEnabled"));
        const bool on = sync > 0.5f;

        // The host switch and bpm are captured only as sync comes on. Changing either later has no
        // effect on the capture until sync has been off for a pull.
        if (on && ! wasSynced)
        {
            capturedHostTempoSwitch =
                currentValue (densitySyncHostTempoValue, granular::params::defaultOf ("densitySyncHostTempo")) > 0.5f;
            capturedTempo.store (currentValue (bpmValue, granular::params::defaultOf ("bpm")));
            wasSynced = true;
        }
        else if (! on)
        {
            wasSynced = false;
        }

        // With sync off the tracks get a tempo of 0, while effectiveTempo keeps the last synced
        // value.
        float tempo = 0.0f;
        if (on)
        {
            tempo = resolveSyncTempo (capturedHostTempoSwitch && hostTempoValid.load(), hostTempo, capturedTempo.load(),
                                      currentValue (globalBpmValue, granular::params::defaultOf ("globalBpm")),
                                      transportInfo.tempoSync ? transportInfo.tempo : 0.0f);
            effectiveTempo = tempo;
        }

        for (int track = 0; track < numTracks; ++track)
        {
            for (const auto& global : masterValues)
                engine.exchangeMirror (track, global.slot, currentValue (global.value, global.fallback));
            // Written after the global rows, so a sync forced on by the clock replaces the plain
            // parameter value if that row is among them.
            engine.exchangeMirror (track, slot::globalSyncEnabled, sync);
            // The tuning is set for the whole engine, so once per pull is enough.
            if (track == 0)
                engine.setTuning (tuningInForce());
            engine.exchangeMirror (track, slot::globalTempo, tempo);
        }
    }

    applyNoteSlots();
    // Release pairs with the acquire in the exchange above, so the next holder sees everything
    // written under the lock.
    sceneLock.store (0, std::memory_order_release);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new GranularSynthAudioProcessor(); }

//==============================================================================
juce::File GranularSynthAudioProcessor::getTakeFolder() { return granular::platform::getTakeFolder(); }

bool GranularSynthAudioProcessor::startRecording()
{
    // Refusing a second start also keeps recordedTrack on the track of the take that is running.
    if (takeRecorder.isRecording())
        return false;
    // Read before the file is opened, so a track switch during the start does not change which
    // track is noted. It is stored only once recording has begun; a failed start leaves the old
    // value.
    const int track = juce::jlimit (0, numTracks - 1, activeTrack.load());
    if (! takeRecorder.startRecording (granular::TakeRecorder::makeTakeFile (getTakeFolder()), getSampleRate()))
        return false;
    recordedTrack = track;
    return true;
}
