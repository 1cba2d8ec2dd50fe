/*
 * Runs one track's effect chain in place on a chunk of its output buffer. runFxJob calls
 * runChainSection for the input, body and time sections in that order, and each builds its
 * settings from the track's mirrored parameters and block snapshot just before it runs a stage.
 * The first chunk of a block, the one starting at sample 0, also does the block's bookkeeping:
 * send holds, mix targets, the tracked note and the running sample count. Later chunks and
 * sections rely on that state, so a block has to begin at sample 0. The time section ends with the
 * track volume and the count of silent samples.
 */
#include "engine/FxJob.h"
#include "engine/TrackGrainRendering.h"

#include "dsp/DspPrimitives.h"
#include "effects/FxDiagnostics.h"
#include "engine/BodyNote.h"
#include "engine/BodyStrum.h"
#include "engine/ModulationSources.h"
#include "engine/TrackHarmonyBlock.h"
#include "engine/ParameterMirror.h"
#include "engine/SnapshotBuilder.h"
#include "engine/Track.h"
#include "params/ModulationRoutes.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
// The channel pointers are already moved on by chunkStart, so stages index a view from 0 to n - 1.
// Anything counted in block positions, such as the send buffers, needs chunkStart passed beside
// the view.
ChunkView makeView (juce::AudioBuffer<float>& output, int chunkStart) noexcept
{
    ChunkView view;
    view.numChannels = std::min (output.getNumChannels(), ChunkView::maxChannels);
    for (int c = 0; c < view.numChannels; ++c)
        view.channels[c] = output.getWritePointer (c, chunkStart);
    return view;
}

// Turns decibels into a linear factor: 0 dB gives 1, -6 dB about 0.501, and anything above 12 dB
// is held at 12, about 3.98.
float volumeGainFor (float dB) noexcept
{
    // A non-finite level gives silence, positive infinity included, because this test comes before
    // the cap at 12 dB.
    if (! std::isfinite (dB) || dB < -100.0f)
        return 0.0f;
    const float v = std::min (dB, 12.0f);
    // Exactly -100 dB passes the test above, so it is caught here and gives a true 0 instead of
    // 0.00001. A true 0 lets the volume step clear the buffer.
    return v <= -100.0f ? 0.0f : std::pow (10.0f, v / 20.0f);
}

// The FILTER stage with the chain's cutoff modulation and, while per-grain
// filtering wants it, the lane bank over the grain buses.
void processFilterStage (core::Track& track, const ChunkView& view, int n, int chunkStart) noexcept
{
    auto& filter = track.effects.filter;
    const auto& snapshot = *track.snapshots[0];
    // The targets come from the block's snapshot, so they are set once per block; later chunks
    // carry on toward the same ones.
    if (chunkStart == 0)
    {
        const auto& targets = snapshot.effects;
        filter.setTargets (targets.filterCutoff, targets.filterResonance, targets.filterDrive, targets.filterMix);
    }

    FilterModulationChunk modulation;
    buildFilterModulation (track, modulation);
    // The hook carries a plain pointer to the local modulation record, which is valid until this
    // function returns.
    CutoffModulation hook;
    hook.routed = modulation.routed();
    hook.context = &modulation;
    hook.valueAt = [] (const void* context, int q, float& m0, float& m1)
    { static_cast<const FilterModulationChunk*> (context)->evaluate (q, m0, m1); };

    FilterLaneBank* bank = track.effects.laneBank.get();
    // A crossfade above zero keeps the lane path in use after per-grain filtering is switched off,
    // so the bank can fade out instead of stopping at a chunk edge. With no bank, or with
    // filtering off and the fade at zero, the filter runs without lane data.
    if (bank == nullptr || (! snapshot.lanes.filtering && bank->crossfade <= 0.0f))
    {
        filter.process (filterSettings (track), hook, view.channels, view.numChannels, chunkStart, n, bank, nullptr);
        return;
    }
    // buildFilterLanes leaves pointers to `modulation` in `lanes` and to `lanes` in `chunk`. All
    // three must therefore stay in this scope until the filter has run.
    LaneModulation lanes;
    FilterLaneChunk chunk;
    buildFilterLanes (track, modulation, lanes, chunk, chunkStart, n);
    filter.process (filterSettings (track), hook, view.channels, view.numChannels, chunkStart, n, bank, &chunk);
}

// The BODY stage and the Strike model behind it, in the same chain position.
void processBodyStage (core::Track& track, const ChunkView& view, int n, int chunkStart) noexcept
{
    auto& e = track.effects;
    auto& body = e.bodyStage;
    const double fs = track.sampleRate;
    // Checked on each chunk, so a changed sample rate or dry delay is prepared for before the
    // stage next runs.
    if (body.preparedRate != fs || body.latency != e.dryDelay)
        body.prepare (fs, e.dryDelay);

    const float* sums = track.modulation.destinationSums;
    // Combines a mirrored parameter with the summed modulation of one destination. The indices
    // used below, 13 to 18, are positions in destinationSums and must match the destinations the
    // routes write to.
    const auto modulated = [&] (int parameter, int destination)
    { return applyDestinationModulation (track.mirrorValue (parameter), sums[destination]); };
    const auto finite = [] (float v) { return std::isfinite (v) ? v : 0.0f; };

    BodySettings s;
    s.sampleRate = fs;
    s.blockLength = e.chainBlockLength;
    s.trackWarm = e.runningSamples > (int) (0.1 * fs);
    s.stereo = view.numChannels > 1;
    s.enabled = track.mirrorValue (slot::ringsEnabled) > 0.5f;
    s.model = std::clamp (track.mirrorIndex (slot::ringsModel), 0, 5);
    s.frequencyHz = limit (track.mirrorValue (slot::ringsFrequencyHz), 20.0f, 20000.0f);
    // Frequency and structure modulation are handed over as raw sums, with a non-finite sum
    // replaced by 0. The structure setting two lines down already includes its sum, while
    // frequencyHz stays the unmodulated base.
    s.frequencyModulation = finite (sums[13]);
    s.structureModulation = finite (sums[14]);
    s.structure = modulated (slot::ringsStructure, 14);
    s.brightness = modulated (slot::ringsBrightness, 15);
    s.damping = modulated (slot::ringsDamping, 16);
    s.position = modulated (slot::ringsPosition, 17);
    s.mix = modulated (slot::ringsMix, 18);
    s.follow = std::clamp (track.mirrorIndex (slot::bodyFollow), 0, 2);
    s.voices = std::clamp (track.mirrorIndex (slot::bodyVoices), 0, 2);
    s.strumGrains = strumPeriodFor (s.enabled, s.model, s.voices, track.mirrorIndex (slot::bodyStrum));
    s.strum = e.strum.frames();
    s.strumEvents = &e.strum;
    s.trackedNote = e.bodyTrackedNote;
    auto& melody = track.harmony.melody;
    s.melodyMode = track.snapshotState.melodyBody;
    s.melodyActive = melody.on;
    // The read index goes back to the start of the melody list in the block's first chunk. Later
    // chunks receive the same index by address and go on from where it stands, so resetting it in
    // each chunk would offer the same notes again.
    if (chunkStart == 0)
        body.melodyEventRead = 0;
    if (s.melodyMode)
    {
        s.melodyEvents = melody.notes;
        // The collected count is 64 bits wide and is clamped to the list's capacity before it is
        // narrowed, so a large count can't wrap to a wrong int.
        s.melodyEventCount =
            (int) std::clamp<std::int64_t> (track.harmony.eventClock.collectedCount, 0, harmony::maxMelodyNotes);
        s.melodyEventRead = &body.melodyEventRead;
    }
    if (track.snapshots[0] != nullptr)
    {
        s.beatPosition = track.snapshots[0]->timeline.beatPosition;
        s.beatsPerSample = track.snapshots[0]->timeline.beatsPerSample;
        s.blockStartSample = (std::int64_t) track.snapshots[0]->timeline.blockStartSample;
    }
    // The comparison has to come before the store on the next line; the other way round the flag
    // could never be true. The count is stored even while the melody is off, so notes counted
    // meanwhile don't show up as a change when it comes on.
    s.melodyNoteChange = melody.on && melody.notesPlayed != body.lastMelodyNote;
    body.lastMelodyNote = melody.notesPlayed;
    fillBodyFollow (track, s);
    if (track.grains.midiVoicesActive)
    {
        s.voiceGates = track.grains.noteActive;
        s.voicePitches = track.grains.noteOffset;
        // Turns the highest slot index into a count: 2 gives 3 slots, and -1 gives 0.
        s.voiceSlots = std::clamp (track.grains.highestNoteSlot + 1, 0, TrackGrains::voices);
    }
    if (track.snapshots[0] != nullptr && track.snapshots[0]->harmony.track != nullptr)
    {
        const auto& leader = *track.snapshots[0]->harmony.track;
        // The chord counts as steady when its stamp is the same at the chunk's first and last
        // sample. A chunk at 128 with 64 samples compares 128 and 191; the max keeps an empty
        // chunk at its own start.
        const int last = chunkStart + std::max (0, n - 1);
        s.followChordSteady = harmony::chordAtSample (track.harmony, leader.harmony, leader.index, chunkStart).stamp
                              == harmony::chordAtSample (track.harmony, leader.harmony, leader.index, last).stamp;
    }

    // Send buffers come in left and right pairs: 0 and 1 for the reverb, 2 and 3 for the delay, 4
    // and 5 for the body. The body pair is passed on while its hold runs, and its usable length is
    // the shorter of the two buffers.
    if (e.sendHold[TrackEffects::bodySend] > 0)
    {
        s.sideBus[0] = e.sendBuffers[4].data();
        s.sideBus[1] = e.sendBuffers[5].data();
        s.sideBusLength = (int) std::min (e.sendBuffers[4].size(), e.sendBuffers[5].size());
        s.sideBusFloor = track.snapshotState.book.sequenceAccent;
    }

    s.strikeTune = track.mirrorValue (slot::strikeTune);
    s.strikeDecayMs = track.mirrorValue (slot::strikeDecay);
    // The Strike colour and excite share sums 15 and 16 with the body's brightness and damping, so
    // a route to either destination moves both models.
    s.strikeColor = modulated (slot::strikeColor, 15);
    s.strikeExcite = modulated (slot::strikeExcite, 16);
    // The grain job posts these positions, counted from the block start, before the chain runs. At
    // the next block's start it subtracts chainBlockLength from those left, so the list and that
    // length must agree.
    s.strikePositions = e.strikePositions;
    s.strikeCount = &e.strikeCount;

    body.process (s, e.bodies, e.hitDetector, view.channels, view.numChannels, chunkStart, n);
    body.processStrike (s, e.strike, view.channels, view.numChannels, chunkStart, n);
}
// Gathers the delay parameters, the chunk with its send pair and references to the delay's units,
// then renders in place. The settings are read afresh for each chunk, whereas the mix target was
// set at the block start by renderInputSection.
void processDelayStage (core::Track& track, const ChunkView& view, int n, int chunkStart) noexcept
{
    auto& e = track.effects;
    DelaySettings settings;
    settings.timeMs = effectiveDelayTimeMs (track, track.timing.ownClock.tempo, track.sampleRate, track.sampleRate);
    settings.feedback = track.mirrorValue (slot::delayFeedback);
    settings.repeatRate = track.mirrorValue (slot::delayRepeatRate);
    settings.intensity = track.mirrorValue (slot::delayIntensity);
    settings.echoHeads = track.mirrorIndex (slot::delayEchoHeads);
    settings.tapCount = track.mirrorIndex (slot::delayTapCount);
    settings.tapShape = track.mirrorValue (slot::delayTapShape);
    settings.tapWidth = track.mirrorValue (slot::delayTapWidth);
    settings.vintage = track.mirrorOn (slot::delayVintage);
    settings.taps = track.mirrorOn (slot::delayTaps);
    settings.hold = track.mirrorOn (slot::delayHold);
    settings.sampleRate = track.sampleRate;

    DelayChunk chunk;
    chunk.channels = view.channels;
    chunk.numChannels = view.numChannels;
    chunk.n = n;
    chunk.chunkStart = chunkStart;
    // Normally the end of the block, but never before the end of this chunk. With a chain block of
    // 256, a chunk at 256 of 64 samples gives 320.
    chunk.chainEnd = std::max (e.chainBlockLength, chunkStart + n);
    chunk.sendLeft = e.sendBuffers[2].data();
    chunk.sendRight = e.sendBuffers[3].data();
    chunk.sendLength = (int) std::min (e.sendBuffers[2].size(), e.sendBuffers[3].size());
    chunk.sendHold = e.sendHold[TrackEffects::delaySend];

    DelayUnits units { e.delay,
                       e.mainDelay,
                       e.resampler,
                       e.tailResampler,
                       e.delay.mix,
                       std::min (e.resampler.channels, e.tailResampler.channels) };
    renderDelayStage (units, settings, chunk);
}
} // namespace

// Starts from a cleared record, so sources outside the list below keep their default amount. A
// source without a route to the Cutoff gets amount 0.
void buildFilterModulation (const core::Track& track, FilterModulationChunk& out) noexcept
{
    out = FilterModulationChunk {};
    const auto* snapshot = track.snapshots[0].get();
    const auto& mod = track.modulation;
    ModulationSourceView view;
    fillModSourceValues (track, view.sources, snapshot != nullptr && snapshot->transport.freezeEngaged);
    view.viaModes = snapshot != nullptr ? snapshot->routes.via : nullptr;

    // The route amounts toward the Cutoff, gated by their own sources (the
    // cloud envelopes always count; Freeze takes no part), then VIA-scaled.
    static constexpr int sources[6] = { 0, 1, 2, 3, 4, 6 };
    for (int source : sources)
    {
        const int route = modulation::findRoute (source, cutoffDestination);
        float amount = route >= 0 ? limit (track.mirrorValue (slot::routeAmount (route)), -1.0f, 1.0f) : 0.0f;
        const bool gated = source == 3 || source == 6 || view.sources.active[source];
        if (! gated)
            amount = 0.0f;
        scaleRouteByVia (view, source, amount);
        // Checked after the VIA scaling because that step may change the amount; a non-finite
        // result must not reach the cutoff.
        out.amounts[source] = std::isfinite (amount) ? amount : 0.0f;
    }

    const double fs = track.sampleRate > 0.0 ? track.sampleRate : core::Track::fallbackSampleRate;
    auto& tap = out.tap;
    tap.lfo1 = &mod.lfo[0];
    tap.lfo2 = &mod.lfo[1];
    const LfoSettings l1 = readLfoSettings (track, 0), l2 = readLfoSettings (track, 1);
    // LFO cycles per output sample: 2 Hz at 48000 gives about 0.0000417. A zero, negative or
    // non-finite rate gives 0, so the phase stands still.
    const auto increment = [fs] (float hz) { return std::isfinite (hz) && hz > 0.0f ? (double) hz / fs : 0.0; };
    tap.lfo1Amount = out.amounts[0];
    tap.lfo1Shape = l1.shape;
    tap.lfo1Increment = increment (mod.lfo[0].rateHz);
    tap.lfo1Steps = l1.steps;
    tap.lfo1Smooth = l1.smooth;
    tap.lfo1Tilt = l1.tilt;
    tap.lfo2Amount = out.amounts[1];
    tap.lfo2Shape = l2.shape;
    tap.lfo2Increment = increment (mod.lfo[1].rateHz);
    tap.lfo2Steps = l2.steps;
    tap.lfo2Smooth = l2.smooth;
    tap.lfo2Tilt = l2.tilt;
    const auto finite = [] (float v) { return std::isfinite (v) ? v : 0.0f; };
    tap.driftAmount = out.amounts[2];
    // Drift, the envelopes and Random enter as one value for the chunk. The LFOs are passed as
    // state pointers with an increment, which lets the tap follow them within the chunk.
    tap.driftValue = finite (view.sources.value[2]);
    tap.env1Amount = out.amounts[3];
    tap.env1Value = finite (view.sources.value[3]);
    tap.randomAmount = out.amounts[4];
    tap.randomValue = finite (view.sources.value[4]);
    tap.env2Amount = out.amounts[6];
    tap.env2Value = finite (view.sources.value[6]);
    // LFO 1 is left out on purpose of this test: the flag says whether a source besides it has a
    // non-zero amount.
    tap.othersActive = tap.lfo2Amount != 0.0f || tap.driftAmount != 0.0f || tap.env1Amount != 0.0f
                       || tap.randomAmount != 0.0f || tap.env2Amount != 0.0f;
    out.stereoOffset[0] = l1.stereoOffset;
    out.stereoOffset[1] = l2.stereoOffset;
}

// Without a snapshot `out` stays cleared and `lanes` is left untouched. Otherwise both are filled
// with pointers into the track and into `modulation`.
void buildFilterLanes (core::Track& track, const FilterModulationChunk& modulation, LaneModulation& lanes,
                       FilterLaneChunk& out, int chunkStart, int n) noexcept
{
    out = FilterLaneChunk {};
    const auto* snapshot = track.snapshots[0].get();
    if (snapshot == nullptr)
        return;
    using Snapshot = core::ParameterSnapshot;
    for (int r = 0; r < Snapshot::laneOffsetRows; ++r)
        for (int c = 0; c < Snapshot::laneClasses; ++c)
            out.classOffsets[r][c] = std::isfinite (snapshot->lanes.cutoffOffsets[r][c])
                                         ? limit (snapshot->lanes.cutoffOffsets[r][c], -8.0f, 8.0f)
                                         : 0.0f;
    out.env1Amount = modulation.tap.env1Amount;
    out.env2Amount = modulation.tap.env2Amount;
    out.env1Value = modulation.tap.env1Value;
    out.env2Value = modulation.tap.env2Value;

    // The voices' grain bus outputs of this block, when the grain job kept
    // them; the lanes' signal flags and per-voice envelope values are the
    // grain job's. Lanes are wanted only over buses the grain job filled: a
    // lane sum over buses nobody wrote would fade the track to silence.
    const auto& voiceLanes = track.modulation.lanes;
    const bool buses = voiceLanes.lanesOn && track.modulation.grainClock.perBusOutputs && chunkStart >= 0
                       && chunkStart + n <= track.grains.preparedBlockLength;
    // Filtering per grain needs the snapshot's wish and filled buses; with either missing the lane
    // pointers can't be relied on.
    out.perGrainFiltering = snapshot->lanes.filtering && buses;
    if (buses)
    {
        for (int l = 0; l < FilterLaneBank::usedLanes; ++l)
            for (int c = 0; c < 2; ++c)
            {
                const float* bus = getGrainBusChannel (track, l, c);
                out.lanes[l][c] = bus != nullptr ? bus + chunkStart : nullptr;
            }
        std::copy (std::begin (voiceLanes.laneFlags), std::end (voiceLanes.laneFlags), std::begin (out.laneSignal));
        // A null pointer tells the bank that this envelope doesn't run per voice; the single
        // values set above then stand for it.
        out.laneEnv1 = voiceLanes.perVoiceEnvelope[0] ? voiceLanes.laneEnvelopes[0] : nullptr;
        out.laneEnv2 = voiceLanes.perVoiceEnvelope[1] ? voiceLanes.laneEnvelopes[1] : nullptr;
    }

    lanes.tap = &modulation.tap;
    const auto& mod = track.modulation;
    lanes.laneStereoOffset[0] = mod.lfo[0].staggerInUse ? modulation.stereoOffset[0] : 0.0;
    lanes.laneStereoOffset[1] = mod.lfo[1].staggerInUse ? modulation.stereoOffset[1] : 0.0;
    lanes.bank = track.effects.laneBank.get();
    out.modulation = &lanes;
}

double grainFeedbackLoopMs (const core::Track& track) noexcept
{
    if (track.mirrorOn (slot::delayVintage) && ! track.mirrorOn (slot::delayTaps))
    {
        // Each head choice becomes a set of bits, one per tape head. Choice 3 gives mask 3, the
        // first two heads, and choice 5 gives mask 6, the last two.
        static constexpr int masks[7] = { 1, 2, 4, 3, 5, 6, 7 };
        const double r = limit (track.mirrorValue (slot::delayRepeatRate), 0.0f, 1.0f);
        const int mask = masks[std::clamp (track.mirrorIndex (slot::delayEchoHeads), 0, 6)];
        // The heads are tested from the farthest down, so the longest spacing in the set decides.
        // At a repeat rate of 0.5 that is 339 ms with the third head, else 234 ms with the second,
        // else 123 ms.
        if ((mask & 4) != 0)
            return 189.0 + 300.0 * r;
        if ((mask & 2) != 0)
            return 131.0 + 206.0 * r;
        return 69.0 + 108.0 * r;
    }
    return effectiveDelayTimeMs (track, track.timing.ownClock.tempo, track.sampleRate, track.sampleRate);
}

void processGrainHighPass (core::Track& track, const ChunkView& view, int n, int chunkStart) noexcept
{
    // the grain buses the grain job filled this block take the same filter,
    // or the lanes of per-grain filtering would carry what it takes out
    auto* bank = track.effects.laneBank.get();
    // The plain path also covers a chunk that would run past the prepared bus length, since the
    // bus pointers are offset by chunkStart below.
    if (bank == nullptr || ! track.modulation.grainClock.perBusOutputs || chunkStart < 0
        || chunkStart + n > track.grains.preparedBlockLength)
    {
        track.effects.grainHighPass.process (view, n, track.sampleRate);
        return;
    }
    GrainBusChunk buses;
    for (int bus = 0; bus < GrainBusChunk::busCount; ++bus)
        for (int c = 0; c < 2; ++c)
            if (float* channel = getGrainBusChannel (track, bus, c))
                buses.channels[bus][c] = channel + chunkStart;
    buses.busSignal = track.modulation.lanes.laneFlags;
    // The buses' filter history lives in the lane bank, which is why a null bank must take the
    // plain path above.
    buses.history = bank->grainHighPass;
    track.effects.grainHighPass.process (view, n, track.sampleRate, &buses);
}

void copyChunkToRecordRing (core::Track& track, const ChunkView& view, int ringOffset, int n) noexcept
{
    // the capture opened this block's stretch of the ring where it began
    auto& live = track.liveInput;
    // The caller's offset counts from the capture start of the block: a render offset of 256 and a
    // chunk at 64 write 320 samples after it.
    copyChunkToRing (live.returnRing, live.ringClear, view, live.ringWriteAtBlockStart + ringOffset, n);
    live.ringClearedRun = 0;
}

namespace
{
// Whether the chain has run long enough for its warm-up to end: the running
// count moves only in the first section's first chunk, so every section of a block
// reads the same answer.
bool chainWarm (const core::Track& track) noexcept
{
    // At 48000 Hz the count must pass 4800 samples. Blocks of 512 reach that in the tenth block,
    // because a block's length is added before its stages run.
    return track.effects.runningSamples > (int) (0.1 * track.sampleRate);
}

// The later sections may run while the first section works on the next chunk of the
// same buffer. Taking a write pointer marks the buffer as not cleared, and the
// first section already did that for every chunk before them, so they take the
// channel pointers without touching the buffer's flag.
ChunkView makeLaterView (const juce::AudioBuffer<float>& output, int chunkStart) noexcept
{
    ChunkView view;
    view.numChannels = std::min (output.getNumChannels(), ChunkView::maxChannels);
    for (int c = 0; c < view.numChannels; ++c)
        view.channels[c] = const_cast<float*> (output.getArrayOfReadPointers()[c]) + chunkStart;
    return view;
}

// The block start of the chain and the input side up to the DIFFUSER.
void renderInputSection (core::Track& track, juce::AudioBuffer<float>& output, int chunkStart, int n) noexcept
{
    auto& e = track.effects;
    const auto& snapshot = *track.snapshots[0];
    const double fs = track.sampleRate;
    if (chunkStart == 0)
    {
        // With the flags cleared, the loop below lets the holds run down instead of renewing them
        // from buffers that can't be read.
        if (! snapshot.effects.sendBuffersUsable)
            std::fill (std::begin (e.sendActive), std::end (e.sendActive), false);
        // An active send renews its hold to 12 seconds, 576000 samples at 48000 Hz; an idle one
        // loses a block length per block and stops at 0. The grain job sets the flags, so it has
        // to finish the block first.
        for (int k = 0; k < 3; ++k)
            e.sendHold[k] = e.sendActive[k] ? (int) (12.0 * fs) : std::max (0, e.sendHold[k] - snapshot.blockLength);
        // the delay stage's copy of its send hold, read by the tail length
        e.delay.remainingSamples = e.sendHold[TrackEffects::delaySend];
        e.delay.mix.setTarget (snapshot.effects.delayMix);
        e.reverb.mix.setTarget (snapshot.effects.reverbMix);
    }
    // Written only when it moves (a chain driven from a later chunk): the
    // later sections of the chunk before may be reading it meanwhile.
    if (e.chainBlockLength != snapshot.blockLength)
        e.chainBlockLength = snapshot.blockLength;
    if (chunkStart == 0)
    {
        BodyStage::trackNote (track);
        // Added in 64 bits and capped at 2 to the power of 30, so the count can't overflow an int
        // however long the track runs. It uses the chain block length updated just above.
        e.runningSamples = (int) std::min<std::int64_t> (1073741824, (std::int64_t) e.runningSamples
                                                                         + std::max (e.chainBlockLength, n));
    }

    const ChunkView view = makeView (output, chunkStart);
    checkStageFinite (view, n, grainsStage);
    processGrainHighPass (track, view, n, chunkStart);
    // The copy is taken after the grain high-pass but ahead of the feedback loop and the filter,
    // so the ring holds neither of their effects.
    if (track.mirrorIndex (slot::sourceMode) == 1)
        copyChunkToRecordRing (track, view, track.timing.renderOffset + chunkStart, n);

    GrainFeedbackLoop::Settings loop;
    loop.amount = track.mirrorValue (slot::grainFeedbackAmount);
    loop.loopMs = grainFeedbackLoopMs (track);
    loop.beatPeriodMs = beatPeriodMs (track.mirrorValue (slot::globalTempo), track.timing.ownClock.tempo,
                                      track.mirrorValue (slot::tempo));
    loop.holdOn = track.mirrorOn (slot::delayHold);
    loop.chainBlockLength = e.chainBlockLength;
    loop.sampleRate = fs;
    track.feedback.process (view, n, loop);

    processFilterStage (track, view, n, chunkStart);
    checkStageFinite (view, n, filterStage);

    e.diffuser.process (view.channels, view.numChannels, n, track.mirrorValue (slot::diffuseAmount), chainWarm (track));
    checkStageFinite (view, n, diffuserStage);
}

void renderBodySection (core::Track& track, const juce::AudioBuffer<float>& output, int chunkStart, int n) noexcept
{
    const ChunkView view = makeLaterView (output, chunkStart);
    processBodyStage (track, view, n, chunkStart);
    checkStageFinite (view, n, resonatorStage);
}

void renderTimeSection (core::Track& track, const juce::AudioBuffer<float>& output, int chunkStart, int n) noexcept
{
    auto& e = track.effects;
    const ChunkView view = makeLaterView (output, chunkStart);

    e.vibrato.process (view.channels, view.numChannels, n, vibratoSettings (track));
    checkStageFinite (view, n, vibratoStage);

    e.chorus.process (view.channels, view.numChannels, n, chorusSettings (track));
    checkStageFinite (view, n, chorusStage);

    e.flanger.process (view.channels, view.numChannels, n, flangerSettings (track));
    checkStageFinite (view, n, flangerStage);

    processDelayStage (track, view, n, chunkStart);
    checkStageFinite (view, n, delayStage);

    ReverbChunk chunk;
    chunk.channels = view.channels;
    chunk.numChannels = view.numChannels;
    chunk.n = n;
    chunk.chunkStart = chunkStart;
    chunk.chainEnd = std::max (e.chainBlockLength, chunkStart + n);
    chunk.trackWarm = chainWarm (track);
    chunk.sendLeft = e.sendBuffers[0].data();
    chunk.sendRight = e.sendBuffers[1].data();
    chunk.sendLength = (int) std::min (e.sendBuffers[0].size(), e.sendBuffers[1].size());
    chunk.sendHold = e.sendHold[TrackEffects::reverbSend];
    e.reverb.process (reverbSettings (track), chunk);
    checkStageFinite (view, n, reverbStage);
}

// Track volume: a first use after prepare or reset takes the gain at once,
// later changes ramp over 20 ms. Then the silence count, capped at the tail
// length. The buffer was written by the first section, so it is never marked
// cleared here and its samples are read and scaled directly.
void applyVolumeAndCountSilence (core::Track& track, const juce::AudioBuffer<float>& output, int startSample,
                                 int length) noexcept
{
    auto& e = track.effects;
    const auto& snapshot = *track.snapshots[0];
    const float gain = volumeGainFor (snapshot.level.volumeDb);
    if (e.volumeFirstUse)
    {
        e.volumeGain.setCurrentAndTargetValue (gain);
        e.volumeFirstUse = false;
    }
    else
        e.volumeGain.setTargetValue (gain);

    // An unset output channel count means all channels of the buffer. The clamp needs at least one
    // channel, which runChainSection checks before it gets here.
    const int channels = std::clamp (snapshot.outputChannels > 0 ? snapshot.outputChannels : output.getNumChannels(), 1,
                                     output.getNumChannels());
    const auto channel = [&output] (int c) { return const_cast<float*> (output.getArrayOfReadPointers()[c]); };
    if (e.volumeGain.isSmoothing())
    {
        for (int i = startSample; i < startSample + length; ++i)
        {
            // The ramp moves on with each call, so its value is fetched once per sample and shared
            // by the channels. Fetching it per channel would shorten the ramp and give left and
            // right different gains.
            const float g = e.volumeGain.getNextValue();
            for (int c = 0; c < channels; ++c)
                channel (c)[i] *= g;
        }
    }
    else if (gain == 0.0f)
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (channel (c) + startSample, length);
    else if (gain != 1.0f)
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::multiply (channel (c) + startSample, gain, length);

    const auto magnitude = [&] (int c)
    {
        const auto r = juce::FloatVectorOperations::findMinAndMax (channel (c) + startSample, length);
        return std::max ({ r.getStart(), -r.getStart(), r.getEnd(), -r.getEnd() });
    };
    float peak = magnitude (0);
    if (output.getNumChannels() >= 2)
        peak = std::max (peak, magnitude (1));
    // Measured after the volume, so a track turned fully down counts as silent. One sample above
    // about -114 dB restarts the count for the whole chunk; otherwise the chunk's length is added,
    // up to the tail length.
    if (peak > 0.000002f)
        e.silentSamples = 0;
    else
        e.silentSamples = std::min (tailLengthSamples (track), e.silentSamples + length);
}
} // namespace

// A section number outside the three does nothing.
void runChainSection (core::Track& track, juce::AudioBuffer<float>& output, int section, int startSample,
                      int length) noexcept
{
    // The sections dereference the snapshot and index the buffer without further checks, so this
    // guard must stay ahead of them. A chunk that fails it leaves the buffer and the track's state
    // as they were.
    if (length <= 0 || startSample < 0 || startSample + length > output.getNumSamples() || output.getNumChannels() < 1
        || track.snapshots[0] == nullptr)
        return;
    if (section == inputSection)
        renderInputSection (track, output, startSample, length);
    else if (section == bodySection)
        renderBodySection (track, output, startSample, length);
    else if (section == timeSection)
    {
        renderTimeSection (track, output, startSample, length);
        // The volume belongs to the last section because it must follow the reverb of the same
        // chunk, and the silence count must see the final signal.
        applyVolumeAndCountSilence (track, output, startSample, length);
    }
}

void runFxJob (core::Track& track, juce::AudioBuffer<float>& output, int startSample, int length) noexcept
{
    for (int section = 0; section < chainSectionCount; ++section)
        runChainSection (track, output, section, startSample, length);
}
} // namespace granular::fx
