#include "engine/FxJob.h"

#include "dsp/DspPrimitives.h"
#include "effects/FxDiagnostics.h"
#include "engine/BodyNote.h"
#include "engine/BodyStrum.h"
#include "engine/TrackHarmonyBlock.h"
#include "engine/ParameterMirror.h"
#include "engine/SnapshotBuilder.h"
#include "engine/Track.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
ChunkView makeView (juce::AudioBuffer<float>& output, int chunkStart) noexcept
{
    ChunkView view;
    view.numChannels = std::min (output.getNumChannels(), ChunkView::maxChannels);
    for (int c = 0; c < view.numChannels; ++c)
        view.channels[c] = output.getWritePointer (c, chunkStart);
    return view;
}

float volumeGainFor (float dB) noexcept
{
    if (! std::isfinite (dB) || dB < -100.0f)
        return 0.0f;
    const float v = std::min (dB, 12.0f);
    return v <= -100.0f ? 0.0f : std::pow (10.0f, v / 20.0f);
}

// Stages whose own work is not built yet: the chunk passes unchanged.
void processFilterStage (GranularEngine::Track& track, const ChunkView& view, int n, int chunkStart) noexcept
{
    auto& filter = track.effects.filter;
    if (chunkStart == 0 && track.snapshots[0] != nullptr)
    {
        const auto& snapshot = *track.snapshots[0];
        const float cutoff = snapshot.filterCutoffTarget >= 0.0f ? snapshot.filterCutoffTarget
                                                                 : track.mirrorValue (slot::filterCutoffHz);
        const float resonance = snapshot.filterResonanceTarget >= 0.0f ? snapshot.filterResonanceTarget
                                                                       : track.mirrorValue (slot::filterResonance);
        filter.setTargets (cutoff, resonance, track.mirrorValue (slot::filterDrive), track.mirrorValue (slot::filterMix));
    }
    const CutoffModulation none;
    filter.process (filterSettings (track), none, view.channels, view.numChannels, chunkStart, n);
}

// The BODY stage and the Strike model behind it, in the same chain position.
void processBodyStage (GranularEngine::Track& track, const ChunkView& view, int n, int chunkStart) noexcept
{
    auto& e = track.effects;
    auto& body = e.bodyStage;
    const double fs = track.sampleRate;
    if (body.preparedRate != fs || body.latency != e.dryDelay)
        body.prepare (fs, e.dryDelay);

    const float* sums = track.modulation.destinationSums;
    const auto modulated = [&] (int parameter, int destination) {
        return applyDestinationModulation (track.mirrorValue (parameter), sums[destination]);
    };
    const auto finite = [] (float v) { return std::isfinite (v) ? v : 0.0f; };

    BodySettings s;
    s.sampleRate = fs;
    s.blockLength = e.chainBlockLength;
    s.trackWarm = e.runningSamples > (int) (0.1 * fs);
    s.stereo = view.numChannels > 1;
    s.enabled = track.mirrorValue (slot::ringsEnabled) > 0.5f;
    s.model = std::clamp (track.mirrorIndex (slot::ringsModel), 0, 5);
    s.frequencyHz = limit (track.mirrorValue (slot::ringsFrequencyHz), 20.0f, 20000.0f);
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
    if (chunkStart == 0)
        body.melodyEventRead = 0;
    if (s.melodyMode)
    {
        s.melodyEvents = melody.notes;
        s.melodyEventCount = (int) std::clamp<std::int64_t> (track.harmony.eventClock.collectedCount, 0,
                                                             harmony::maxMelodyNotes);
        s.melodyEventRead = &body.melodyEventRead;
    }
    if (track.snapshots[0] != nullptr)
    {
        s.beatPosition = track.snapshots[0]->beatPosition;
        s.beatsPerSample = track.snapshots[0]->beatsPerSample;
        s.blockStartSample = (std::int64_t) track.snapshots[0]->blockStartSample;
    }
    s.melodyNoteChange = melody.on && melody.notesPlayed != body.lastMelodyNote;
    body.lastMelodyNote = melody.notesPlayed;
    fillBodyFollow (track, s);
    if (track.grains.midiVoicesActive)
    {
        s.voiceGates = track.grains.noteActive;
        s.voicePitches = track.grains.noteOffset;
        s.voiceSlots = std::clamp (track.grains.highestNoteSlot + 1, 0, TrackGrains::voices);
    }
    if (track.snapshots[0] != nullptr && track.snapshots[0]->harmonyTrack != nullptr)
    {
        const auto& leader = *track.snapshots[0]->harmonyTrack;
        s.followChordSteady = harmony::chordAtSample (track, leader, chunkStart).stamp
                              == harmony::chordAtSample (track, leader, chunkStart + std::max (0, n - 1)).stamp;
    }

    if (e.sendHold[TrackEffects::bodySend] > 0)
    {
        s.sideBus[0] = e.sendBuffers[4].data();
        s.sideBus[1] = e.sendBuffers[5].data();
        s.sideBusLength = (int) std::min (e.sendBuffers[4].size(), e.sendBuffers[5].size());
    }

    s.strikeTune = track.mirrorValue (slot::strikeTune);
    s.strikeDecayMs = track.mirrorValue (slot::strikeDecay);
    s.strikeColor = modulated (slot::strikeColor, 15);
    s.strikeExcite = modulated (slot::strikeExcite, 16);
    s.strikePositions = e.strikePositions;
    s.strikeCount = &e.strikeCount;

    body.process (s, e.bodies, e.hitDetector, view.channels, view.numChannels, chunkStart, n);
    body.processStrike (s, e.strike, view.channels, view.numChannels, chunkStart, n);
}
void processDelayStage (GranularEngine::Track& track, const ChunkView& view, int n, int chunkStart) noexcept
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
    chunk.chainEnd = std::max (e.chainBlockLength, chunkStart + n);
    chunk.sendLeft = e.sendBuffers[2].data();
    chunk.sendRight = e.sendBuffers[3].data();
    chunk.sendLength = (int) std::min (e.sendBuffers[2].size(), e.sendBuffers[3].size());
    chunk.sendHold = e.sendHold[TrackEffects::delaySend];

    DelayUnits units { e.delay, e.mainDelay, e.resampler, e.tailResampler, track.snapshotState.effects.delayMix,
                       std::min (e.resampler.channels, e.tailResampler.channels) };
    renderDelayStage (units, settings, chunk);
}
} // namespace

double grainFeedbackLoopMs (const GranularEngine::Track& track) noexcept
{
    if (track.mirrorOn (slot::delayVintage) && ! track.mirrorOn (slot::delayTaps))
    {
        static constexpr int masks[7] = { 1, 2, 4, 3, 5, 6, 7 };
        const double r = limit (track.mirrorValue (slot::delayRepeatRate), 0.0f, 1.0f);
        const int mask = masks[std::clamp (track.mirrorIndex (slot::delayEchoHeads), 0, 6)];
        if ((mask & 4) != 0)
            return 189.0 + 300.0 * r;
        if ((mask & 2) != 0)
            return 131.0 + 206.0 * r;
        return 69.0 + 108.0 * r;
    }
    return effectiveDelayTimeMs (track, track.timing.ownClock.tempo, track.sampleRate, track.sampleRate);
}

void processGrainHighPass (GranularEngine::Track& track, const ChunkView& view, int n, int) noexcept
{
    track.effects.grainHighPass.process (view, n, track.sampleRate);
}

void copyChunkToRecordRing (GranularEngine::Track& track, const ChunkView& view, int ringOffset, int n) noexcept
{
    auto& live = track.liveInput;
    copyChunkToRing (live.returnRing, live.ringClear, view, track.effects.captureStart + ringOffset, n);
}

void renderTrackEffects (GranularEngine::Track& track, juce::AudioBuffer<float>& output, int chunkStart, int n) noexcept
{
    auto& e = track.effects;
    const double fs = track.sampleRate;
    const ChunkView view = makeView (output, chunkStart);
    const int chainEnd = std::max (e.chainBlockLength, chunkStart + n);

    if (chunkStart == 0)
        e.runningSamples = (int) std::min<std::int64_t> (1073741824,
                                                         (std::int64_t) e.runningSamples + std::max (e.chainBlockLength, n));
    const bool trackWarm = e.runningSamples > (int) (0.1 * fs);

    checkStageFinite (view, n, grainsStage);
    processGrainHighPass (track, view, n, chunkStart);
    if (track.mirrorIndex (slot::sourceMode) == 1)
        copyChunkToRecordRing (track, view, track.snapshots[0]->blockOffset + chunkStart, n);

    GrainFeedbackLoop::Settings loop;
    loop.amount = track.mirrorValue (slot::grainFeedbackAmount);
    loop.loopMs = grainFeedbackLoopMs (track);
    loop.beatPeriodMs = beatPeriodMs (track.mirrorValue (slot::globalTempo), track.timing.ownClock.tempo,
                                      track.mirrorValue (slot::tempo));
    loop.holdOn = track.mirrorOn (slot::delayHold);
    loop.chainBlockLength = e.chainBlockLength;
    loop.sampleRate = fs;
    if (track.feedback.process (view, n, loop))
        resetFeedbackReplayState (track);

    processFilterStage (track, view, n, chunkStart);
    checkStageFinite (view, n, filterStage);

    e.diffuser.process (view.channels, view.numChannels, n, track.mirrorValue (slot::diffuseAmount), trackWarm);
    checkStageFinite (view, n, diffuserStage);

    processBodyStage (track, view, n, chunkStart);
    checkStageFinite (view, n, resonatorStage);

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
    chunk.chainEnd = chainEnd;
    chunk.trackWarm = trackWarm;
    chunk.sendLeft = e.sendBuffers[0].data();
    chunk.sendRight = e.sendBuffers[1].data();
    chunk.sendLength = (int) std::min (e.sendBuffers[0].size(), e.sendBuffers[1].size());
    chunk.sendHold = e.sendHold[TrackEffects::reverbSend];
    e.reverb.process (reverbSettings (track), chunk);
    checkStageFinite (view, n, reverbStage);
}

void runFxJob (GranularEngine::Track& track, juce::AudioBuffer<float>& output, int startSample, int length) noexcept
{
    if (length <= 0 || startSample < 0 || startSample + length > output.getNumSamples() || output.getNumChannels() < 1
        || track.snapshots[0] == nullptr)
        return;
    auto& e = track.effects;
    const auto& snapshot = *track.snapshots[0];
    const double fs = track.sampleRate;

    if (startSample == 0)
    {
        if (! snapshot.sendBuffersUsable)
            std::fill (std::begin (e.sendActive), std::end (e.sendActive), false);
        for (int k = 0; k < 3; ++k)
            e.sendHold[k] = e.sendActive[k] ? (int) (12.0 * fs) : std::max (0, e.sendHold[k] - snapshot.blockLength);
        // the delay stage's copy of its send hold, read by the tail length
        e.delay.remainingSamples = e.sendHold[TrackEffects::delaySend];
        e.reverb.mix.setTarget (snapshot.reverbMixTarget);
    }
    e.chainBlockLength = snapshot.blockLength;
    if (startSample == 0)
        BodyStage::trackNote (track);

    renderTrackEffects (track, output, startSample, length);

    // Track volume: a first use after prepare or reset takes the gain at once,
    // later changes ramp over 20 ms.
    const float gain = volumeGainFor (snapshot.volumeDb);
    if (e.volumeFirstUse)
    {
        e.volumeGain.setCurrentAndTargetValue (gain);
        e.volumeFirstUse = false;
    }
    else
        e.volumeGain.setTargetValue (gain);

    const int channels = std::clamp (snapshot.outputChannels > 0 ? snapshot.outputChannels : output.getNumChannels(), 1,
                                     output.getNumChannels());
    if (e.volumeGain.isSmoothing())
    {
        float* const* ch = output.getArrayOfWritePointers();
        for (int i = startSample; i < startSample + length; ++i)
        {
            const float g = e.volumeGain.getNextValue();
            for (int c = 0; c < channels; ++c)
                ch[c][i] *= g;
        }
    }
    else if (gain != 1.0f)
        for (int c = 0; c < channels; ++c)
            output.applyGain (c, startSample, length, gain);

    // Silence count, capped at the tail length.
    float peak = 0.0f;
    if (! output.hasBeenCleared())
    {
        peak = output.getMagnitude (0, startSample, length);
        if (output.getNumChannels() >= 2)
            peak = std::max (peak, output.getMagnitude (1, startSample, length));
    }
    if (peak > 0.000002f)
        e.silentSamples = 0;
    else
        e.silentSamples = std::min (tailLengthSamples (track), e.silentSamples + length);
}
} // namespace granular::fx
