/*
 * Connects a whole track to routines that work on narrower records: most functions here pick the
 * needed fields from the track and the parameter snapshot and pass them to an overload of the same
 * name. The rest is the per-sample modulation clock. A chunk begins with
 * beginGrainModulationChunk, which settles what can be done once, then one of the advance
 * functions runs per sample and steps the LFOs, random glide, drift and freeze level in the
 * track's modulation state. The per-grain readers and the volume plans sample that same state, so
 * what they return depends on how far the clock has run.
 */
#include "engine/TrackGrainRendering.h"

#include "engine/ModulationSources.h"
#include "engine/Track.h"
#include "dsp/LfoShapes.h"
#include "dsp/RandomDrift.h"
#include "params/ModulationRoutes.h"
#include "grains/GrainRendering.h"

#include <algorithm>

namespace granular
{
// The argument type selects the overload: passing track.grains reaches the routine on the grain
// record instead of calling this function again. The forwarders below rely on the same rule.
void renderGrainsUpTo (core::Track& track, int end) noexcept { renderGrainsUpTo (track.grains, end); }

void renderGrainsAtSample (core::Track& track, int index) noexcept { renderGrainsAtSample (track.grains, index); }

void stepGrainFades (core::Track& track, int sample) noexcept { stepGrainFades (track.grains, sample); }

void settleCloudGrainsUpTo (core::Track& track, int end) noexcept { settleCloudGrainsUpTo (track.grains, end); }

void mixGrainsAtSample (core::Track& track, int index, bool statEvent) noexcept
{
    mixGrainsAtSample (track.grains, index, statEvent);
}

void updateGrainStats (core::Track& track, const core::GrainStatSums& sums) noexcept
{
    updateGrainStats (track.grains.grainLevelStats, sums);
}

// The bus table is one flat array with two rows per bus, left then right, each preparedBlockLength
// samples long. Bus and channel are clamped into range, so a null result means the table is
// unprepared or too small, not that the bus number was wrong. The pointer goes into the table's
// own storage and lasts until that is resized.
float* getGrainBusChannel (core::Track& track, int bus, int channel) noexcept
{
    auto& g = track.grains;
    const auto stride = (std::size_t) std::max (0, g.preparedBlockLength);
    const auto c = (std::size_t) (2 * std::clamp (bus, 0, grainBusCount - 1) + std::clamp (channel, 0, 1));
    // The table must hold the whole row, not just its start: bus 3, channel 1 is row 7, so with a
    // stride of 512 it starts at 3584 and needs 4096 entries.
    if (stride == 0 || g.busTable.size() < (c + 1) * stride)
        return nullptr;
    return g.busTable.data() + c * stride;
}

// Scans the slots up to and including highestNoteSlot for the smallest offset among active notes;
// offsets 3, -5 and 7 give -5. With no active note the fallback offset is returned.
float lowestOpenVoiceOffset (const core::Track& track) noexcept
{
    const auto& g = track.grains;
    const int last = std::clamp (g.highestNoteSlot, 0, TrackGrains::voices - 1);
    // The flag lets the first active note set the minimum whatever its sign; comparing against the
    // initial 0 alone would lose a lowest offset of 3.
    bool any = false;
    float lowest = 0.0f;
    for (int v = 0; v <= last; ++v)
        if (g.noteActive[v] && (! any || g.noteOffset[v] < lowest))
        {
            lowest = g.noteOffset[v];
            any = true;
        }
    return any ? lowest : g.fallbackNoteOffset;
}

// A k of 1 reads the second LFO and any other value the first. The phase comes from the track
// while the shape comes from the snapshot, so a shape change shows at the next read.
float lfoValueAtLane (const core::Track& track, const core::ParameterSnapshot& s, int k, int lane) noexcept
{
    const bool second = k == 1;
    const LfoLaneShape shape { second ? s.lfo2.shape : s.lfo1.shape, second ? s.lfo2.steps : s.lfo1.steps,
                               second ? s.lfo2.smooth : s.lfo1.smooth, second ? s.lfo2.tilt : s.lfo1.tilt };
    return lfoValueAtLane (track.modulation.lfo[second ? 1 : 0], lane, shape);
}

// The array order is a contract: evaluateGrainModulation lists its on tests in the same order, and
// route amounts are matched to sources by position. Reordering one list without the other would
// pair a source with another's switch. Just the two LFOs differ by lane.
void grainSourceValues (core::Track& track, const core::ParameterSnapshot& s, int lane,
                        float values[core::modSourceCount]) noexcept
{
    const auto& mod = track.modulation;
    values[0] = lfoValueAtLane (track, s, 0, lane);
    values[1] = lfoValueAtLane (track, s, 1, lane);
    values[2] = driftSourceValue (track.modulation.drift, s.drift.amount);
    values[3] = mod.envelopes[0].levelOutput;
    values[4] = mod.random.output;
    values[5] = mod.freezeEnvelopeLevel;
    values[6] = mod.envelopes[1].levelOutput;
}

// Reads the sources at lane 0 as they stand now, the envelopes' own current outputs included, and
// weighs them by the time amounts of the envelope chosen by k.
float envelopeTimeScale (core::Track& track, const core::ParameterSnapshot& s, int k) noexcept
{
    float values[core::modSourceCount];
    grainSourceValues (track, s, 0, values);
    return envelopeTimeScale (k == 1 ? s.env2.timeAmounts : s.env1.timeAmounts, values);
}

GrainModulation evaluateGrainModulation (core::Track& track, const core::ParameterSnapshot& s, int lane) noexcept
{
    GrainModulationInputs in;
    in.perGrainRoutes = s.routes.anyActive;
    // Without an active per-grain route the default result is returned before any source is read,
    // which spares the LFO evaluations for each grain.
    if (! in.perGrainRoutes)
        return {};
    in.routeAmounts = s.routes.amounts;
    in.viaSources = s.routes.via;
    in.randomPitchQuantised = s.scale.active > 0.0f;
    in.lfo2PitchQuantised = s.pitch.lfo2Quantised;
    // the VIA sources' on tests: LFO 1, LFO 2, Drift, Cloud Env 1, Random,
    // Freeze, Cloud Env 2
    const bool sourceOn[core::modSourceCount] { s.lfo1.enabled, s.lfo2.enabled,   s.drift.enabled,
                                                s.env1.enabled, s.random.enabled, s.transport.freezeSource,
                                                s.env2.enabled };
    std::copy (std::begin (sourceOn), std::end (sourceOn), std::begin (in.sourceOn));
    grainSourceValues (track, s, lane, in.sourceValues);
    return evaluateGrainModulation (in);
}

namespace
{
// True for an envelope that is neither looping, following nor hit-triggered. The volume plans
// apply their release fall to this kind alone.
bool plainOneShot (const core::CloudEnvelopeSettings& e) noexcept
{
    return e.enabled && ! e.loop && ! e.following && ! e.hitTriggered;
}
} // namespace

// Gathers the sources as the volume gains want them, which differs from grainSourceValues: the
// random value is the glided one, and the envelopes give their curved level with a separate fade
// value as scale. The LFOs are read at lane 0; callers needing other lanes overwrite them in a
// copy.
VolumeSources volumeSources (core::Track& track, const core::ParameterSnapshot& s) noexcept
{
    auto& mod = track.modulation;
    VolumeSources v;
    v.lfo1 = lfoValueAtLane (track, s, 0, 0);
    v.lfo2 = lfoValueAtLane (track, s, 1, 0);
    v.drift = driftSourceValue (track.modulation.drift, s.drift.amount);
    v.randomSmoothed = mod.random.grainValue;
    v.freeze = mod.freezeEnvelopeLevel;
    for (int k = 0; k < 2; ++k)
    {
        v.level[k] = mod.envelopes[k].curved;
        v.scale[k] = mod.envelopes[k].fadeValue;
    }
    v.plainOneShot[0] = plainOneShot (s.env1.settings);
    v.plainOneShot[1] = plainOneShot (s.env2.settings);
    return v;
}

namespace
{
// Every 32nd sample while a Volume route is on: the track, freeze and bus gain
// plans of the next 32 samples. Kept out of line so the per-sample clock stays
// a small leaf.
[[gnu::noinline]] void writeVolumePlans (core::Track& track, core::ParameterSnapshot& s, int sample) noexcept
{
    auto& mod = track.modulation;
    auto& clock = mod.grainClock;
    auto& vb = track.grains.voiceBuses;
    // Plan entries cover 32 samples each, so sample 96 writes entry 3. A sample past the end of
    // the plan writes nothing.
    if (sample / 32 < vb.gainPlanLength())
    {
        const VolumeModulation a { s.volumeMod.lfo1,   s.volumeMod.lfo2, s.volumeMod.drift, s.volumeMod.random,
                                   s.volumeMod.freeze, s.volumeMod.env1, s.volumeMod.env2 };
        const VolumeSources v = volumeSources (track, s);
        const auto block = (std::size_t) (sample / 32);
        const bool laneVolumes = mod.lfo[0].staggerVolume || mod.lfo[1].staggerVolume;
        vb.trackGainPlan[block] = cloudVolumeGain (a, v, s.random.perGrain, laneVolumes, vb.busRouting);
        vb.freezeGainPlan[block] = freezeVolumeGain (a, v);
        if (vb.busRouting)
        {
            // lane gains with the LFOs read at each lane; the envelopes as the
            // track-wide ones (per-voice envelopes are the grain job's)
            float lanes[grainNotesPerVoice] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
            if (laneVolumes)
                for (int lane = 0; lane < grainNotesPerVoice; ++lane)
                {
                    // A copy per lane, so that just the two LFO readings change and the drift,
                    // random, freeze and envelope values stay those of the track-wide gains.
                    VolumeSources at = v;
                    at.lfo1 = lfoValueAtLane (track, s, 0, lane);
                    at.lfo2 = lfoValueAtLane (track, s, 1, lane);
                    lanes[lane] = laneVolumeGain (a, at, s.random.perGrain);
                }
            // the envelopes: a voice bus follows its voice's own copy of an
            // envelope that runs per voice (and, after its key is up, falls
            // from its level at release); the free cloud and the other
            // envelopes follow the track-wide ones
            const float depth[2] { a.env1, a.env2 };
            const auto planLength = (std::size_t) vb.gainPlanLength();
            const bool midi = track.grains.midiVoicesActive;
            for (int j = 0; j < grainBusCount; ++j)
            {
                // Bus 0 is the free cloud; the others run voice by voice, note by note. With five
                // notes per voice, bus 8 is voice 1, note 2, and takes the gain of lane 2.
                const int lane = j == 0 ? 0 : (j - 1) % grainNotesPerVoice;
                float G = laneVolumes ? lanes[lane] : 1.0f;
                for (int k = 0; k < 2; ++k)
                {
                    if (depth[k] == 0.0f)
                        continue;
                    const float x = v.scale[k];
                    if (j >= 1 && clock.perVoiceEnvelope[k])
                    {
                        const float h = clock.slotEnvelopeValues[j][k];
                        const float gain = volumeRouteGain (h, depth[k], x);
                        G *= gain;
                        const int voice = (j - 1) / grainNotesPerVoice, note = (j - 1) % grainNotesPerVoice;
                        // From key-up the bus should fall to silence from the gain it had at
                        // release, even where a partial depth would leave the route gain above
                        // zero at a zero envelope.
                        if (midi && v.plainOneShot[k] && clock.voiceInRelease[voice]
                            && ! (depth[k] == 1.0f && x == 1.0f))
                        {
                            const float h0 = clock.slotEnvelopeAtRelease[voice][note][k];
                            // The release gain scaled by how far the envelope has fallen since
                            // key-up. With h0 0.8, h 0.4 and a route gain of 0.9 at release, q is
                            // 0.5 * 0.9 = 0.45. A release level of practically zero gives 0 and
                            // avoids the division.
                            const float q =
                                h0 > 1e-6f ? std::clamp (h / h0, 0.0f, 1.0f) * volumeRouteGain (h0, depth[k], x) : 0.0f;
                            // G already contains gain, so multiplying by q / gain replaces it with
                            // q: for a gain of 0.7 and q of 0.45 the net factor is 0.45. The cap
                            // at 1 means this step can lower the gain but not raise it.
                            G *= gain > 1e-6f ? std::min (1.0f, q / gain) : 0.0f;
                        }
                    }
                    else
                        G *= volumeRouteGain (v.level[k], depth[k], x);
                }
                // Entries are grouped by bus, each bus holding its blocks in a row: with a plan
                // length of 16, bus 2, block 3 is entry 35.
                vb.busGainPlan[(std::size_t) j * planLength + block] = G;
            }
        }
    }
}

// Keeps the phase step per sample of both LFOs, dividing again just when the rate or sample rate
// differs from the one cached. A 2 Hz LFO at 48000 Hz steps by about 0.0000417 cycles.
void refreshLfoSteps (core::Track& track, const core::ParameterSnapshot& s) noexcept
{
    auto& clock = track.modulation.grainClock;
    const double fs = track.sampleRate > 0.0 ? track.sampleRate : core::Track::fallbackSampleRate;
    const float rates[2] { s.lfo1.rateHz, s.lfo2.rateHz };
    for (int k = 0; k < 2; ++k)
        if (! (rates[k] == clock.lfoStepRate[k]) || fs != clock.lfoStepSampleRate[k])
        {
            clock.lfoStepRate[k] = rates[k];
            clock.lfoStepSampleRate[k] = fs;
            clock.lfoPhaseStep[k] = (double) rates[k] / fs;
        }
}

modulation::DriftStep driftStepOf (const core::ParameterSnapshot& s) noexcept
{
    // the step takes the walk's per-sample decay, the snapshot holds its glide
    return { s.drift.rateStep, 1.0f - s.drift.glide };
}
} // namespace

// Call once before the samples of a chunk and hand the result to the advance calls. With the drift
// amount at 0 this already moves the walk by the whole length, so a second call for the same
// samples would move it twice. The chunk may hold pointers into the track's modulation state and
// must not outlive it.
GrainModulationChunk beginGrainModulationChunk (core::Track& track, const core::ParameterSnapshot& s, int length,
                                                bool lfosFreeOfHits) noexcept
{
    refreshLfoSteps (track, s);
    GrainModulationChunk chunk;
    // Every reader of the walk (offsets, sources, the Note-mode bank, the
    // freeze sway) weighs it by an amount above 0, so while the amount is 0
    // nothing sees it between chunk ends: the same steps run here in one go.
    chunk.driftPerSample = s.drift.amount > 0.0f;
    if (! chunk.driftPerSample)
        modulation::driftSampleSteps (track.modulation.drift, driftStepOf (s), std::max (0, length));

    auto& mod = track.modulation;
    auto& clock = mod.grainClock;
    // Tested after refreshLfoSteps because the check uses the new phase steps. Both LFOs must
    // pass, and the caller must vouch that no hit reaches them within the chunk.
    chunk.lfoPhasesOnly = lfosFreeOfHits
                          && lfoMovesOnlyPhase (mod.lfo[0], clock.lfoPhaseStep[0], s.lfo1.shape, s.lfo1.steps)
                          && lfoMovesOnlyPhase (mod.lfo[1], clock.lfoPhaseStep[1], s.lfo2.shape, s.lfo2.steps);
    // Stricter than lfoPhasesOnly: per-sample drift, a division-clocked random source or active
    // volume routes each need work that the phase clock does not carry.
    chunk.phasesOnly =
        chunk.lfoPhasesOnly && ! chunk.driftPerSample && ! s.random.divisionClocked && ! s.volumeMod.active;
    if (chunk.lfoPhasesOnly)
    {
        // Filled just for chunks that take the short form. The levels and LFOs are pointers to
        // live state, while glides, steps and shapes are values fixed for the chunk.
        auto& pc = chunk.phaseClock;
        pc.lfo[0] = { &mod.lfo[0], clock.lfoPhaseStep[0], s.lfo1.stereoPhase, s.lfo1.shape, s.lfo1.steps, s.lfo1.tilt };
        pc.lfo[1] = { &mod.lfo[1], clock.lfoPhaseStep[1], s.lfo2.stereoPhase, s.lfo2.shape, s.lfo2.steps, s.lfo2.tilt };
        pc.randomSmoothed = &mod.random.grainValue;
        pc.randomValue = &mod.random.output;
        pc.randomGlide = mod.random.grainGlide;
        pc.randomPerGrain = s.random.perGrain;
        pc.freezeLevel = &mod.freezeEnvelopeLevel;
        pc.clock = &clock;
        pc.freezeAttackStep = s.freeze.attackStep;
        pc.freezeReleaseCoefficient = s.freeze.releaseCoef;
    }
    return chunk;
}

// For callers without a prepared chunk: it refreshes the LFO steps itself, which
// beginGrainModulationChunk otherwise does, and takes the full LFO pass with a default chunk.
DriftOffsets advanceGrainModulation (core::Track& track, core::ParameterSnapshot& s, int sample) noexcept
{
    refreshLfoSteps (track, s);
    return advanceGrainModulation (track, s, sample, GrainModulationChunk {});
}

namespace
{
// One sample of the clock; the short LFO form only where the caller knows
// the chunk allows it, so the full pass keeps its own code free of the test.
template<bool lfoPhasesOnly>
DriftOffsets stepGrainModulation (core::Track& track, core::ParameterSnapshot& s, int sample,
                                  const GrainModulationChunk& chunk) noexcept
{
    auto& mod = track.modulation;
    auto& clock = mod.grainClock;
    // The random glide moves once per 32 samples, and before the volume plans of the same sample
    // are written, so those see the new value.
    if (sample % 32 == 0)
        smoothRandomValue (mod.random.grainValue, mod.random.output, mod.random.grainGlide, s.random.perGrain);

    if constexpr (lfoPhasesOnly)
        stepLfoPhases (chunk.phaseClock);
    else
    {
        advanceLfoSample (mod.lfo[0], clock.lfoPhaseStep[0], s.lfo1.stereoPhase, s.lfo1.shape, s.lfo1.steps,
                          s.lfo1.tilt);
        advanceLfoSample (mod.lfo[1], clock.lfoPhaseStep[1], s.lfo2.stereoPhase, s.lfo2.shape, s.lfo2.steps,
                          s.lfo2.tilt);
    }

    if (chunk.driftPerSample)
    {
        // A phase lower than before the step means the walk wrapped, as from 0.98 to 0.01, and the
        // Note-mode bank is told so.
        const double before = mod.drift.phase;
        modulation::driftSampleStep (mod.drift, driftStepOf (s));
        if (s.density.noteMode && s.drift.amount > 0.0f)
            advanceDriftBank (clock, mod.drift.phase < before, s.drift.glide);
    }

    // a settled source at rest has nothing to step
    if (clock.freezeAttacking || mod.freezeEnvelopeLevel != 0.0f)
        advanceFreezeSource (mod.freezeEnvelopeLevel, clock, s.freeze.attackStep, s.freeze.releaseCoef);

    if (s.random.divisionClocked)
        takeRandomSteps (track, modulation::advanceRandomClock (mod.random, s.random.ratePerSample));

    // Comes after the drift step, so the offsets belong to this sample and not the one before.
    const DriftOffsets offsets = writeDriftOffsets (track, s);

    if (sample % 32 == 0 && s.volumeMod.active)
        writeVolumePlans (track, s, sample);

    // The display values go out once, on the block's last sample, when the sources have reached
    // their end-of-block state.
    if (sample + 1 == s.blockLength)
        publishGrainModulation (track, s);
    return offsets;
}
} // namespace

DriftOffsets advanceGrainModulation (core::Track& track, core::ParameterSnapshot& s, int sample,
                                     const GrainModulationChunk& chunk) noexcept
{
    return stepGrainModulation<false> (track, s, sample, chunk);
}

// Can be given any chunk: where the short LFO form is not allowed it runs the same full pass as
// advanceGrainModulation.
DriftOffsets advanceLeanGrainModulation (core::Track& track, core::ParameterSnapshot& s, int sample,
                                         const GrainModulationChunk& chunk) noexcept
{
    return chunk.lfoPhasesOnly ? stepGrainModulation<true> (track, s, sample, chunk)
                               : stepGrainModulation<false> (track, s, sample, chunk);
}

DriftOffsets writeDriftOffsets (core::Track& track, core::ParameterSnapshot& s) noexcept
{
    // Drift > Position and Drift > Pitch are block-rate routes, so their
    // amounts are not among the per-grain ones: the snapshot's Drift depths
    // carry them.
    const auto& drift = track.modulation.drift;
    const float source = driftSourceValue (track.modulation.drift, s.drift.amount);
    // Pitch uses the walk's second output and position its source value. An amount of 0.5, an
    // output2 of 0.4 and a range of 2 give a pitch offset of 0.4. Both offsets are returned and
    // also stored in the snapshot for later readers.
    const DriftOffsets offsets { s.drift.amount > 0.0f ? s.drift.amount * drift.output2 * s.drift.pitchRange : 0.0f,
                                 source * s.drift.positionRange };
    s.drift.positionOffset = offsets.position;
    s.drift.pitchOffset = offsets.pitch;
    return offsets;
}

void publishGrainModulation (core::Track& track, const core::ParameterSnapshot& s) noexcept
{
    auto& mod = track.modulation;
    const float drift = driftSourceValue (track.modulation.drift, s.drift.amount);
    // A non-finite drift is published as 0. Relaxed order makes each store atomic but promises a
    // reader no order between the values.
    mod.driftValue.store (fx::isFiniteFloat (drift) ? drift : 0.0f, std::memory_order_relaxed);
    mod.freezeValue.store (mod.freezeEnvelopeLevel, std::memory_order_relaxed);
    publishRandomModulator (track, s.random.enabled);
}

namespace
{
GlitchCapture glitchCapture (core::Track& track) noexcept
{
    auto& scratch = track.modulation.scratch;
    GlitchCapture c;
    if (scratch.getNumChannels() >= 2)
    {
        c.channels[0] = scratch.getWritePointer (0);
        c.channels[1] = scratch.getWritePointer (1);
        // The smaller of the two lengths bounds the capture. With fewer than two channels the
        // default capture is returned instead.
        c.capacity = std::min (track.modulation.scratchLength, scratch.getNumSamples());
    }
    return c;
}
} // namespace

void planGlitchSegment (core::Track& track, std::int64_t index, double start, int length, float chance, float amount,
                        float level) noexcept
{
    // Planning takes its capacity from the same capture that applyGlitchSample uses, so both work
    // to one limit.
    planGlitchSegment (track.modulation.glitch, index, start, length, chance, amount, track.sampleRate, level,
                       glitchCapture (track).capacity);
}

void applyGlitchSample (core::Track& track, float& left, float& right, int index) noexcept
{
    applyGlitchSample (track.modulation.glitch, glitchCapture (track), left, right, index);
}

float matchLiveLoudness (core::Track& track, core::Grain& grain, double startPosition, float pitch,
                         bool reverse) noexcept
{
    const auto& fb = track.feedback;
    FeedbackEnergies ring;
    ring.blockEnergies = fb.levels.data();
    ring.blockCount = (int) fb.levels.size();
    ring.ringLength = fb.length;
    // The energies and write position describe the feedback loop's ring at the time of the call;
    // the record borrows the level data without copying it.
    ring.writeIndex = fb.writePosition;
    // the loop's ring counts as filled once it has been written
    ring.filledLength = fb.clear ? 0 : fb.length;
    return matchLiveLoudness (track.grains.grainLevelStats, ring, grain, startPosition, pitch, reverse,
                              track.sampleRate);
}

double alignScanSplice (core::Track& /*track*/, const juce::AudioBuffer<float>* source, bool isLive, double scale,
                        double oldPosition, double newPosition, double regionLow, double regionHigh) noexcept
{
    SpliceSource s;
    // A null source leaves the splice record at its defaults. Otherwise at most the first two
    // channels are lent as read pointers, valid while the buffer keeps its storage.
    if (source != nullptr)
    {
        s.numChannels = std::min (2, source->getNumChannels());
        s.length = source->getNumSamples();
        for (int c = 0; c < s.numChannels; ++c)
            s.channels[c] = source->getReadPointer (c);
    }
    return alignScanSplice (s, isLive, scale, oldPosition, newPosition, regionLow, regionHigh);
}
} // namespace granular
