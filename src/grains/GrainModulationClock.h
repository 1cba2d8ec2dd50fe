#pragma once

#include "core/ModulationState.h"
#include "dsp/LfoShapes.h"
#include "grains/GrainJobRecords.h"
#include "grains/GrainModulation.h"

#include <cstdint>

// The per-sample share of the modulation that the grain job's control pass
// advances: hit triggers of the LFOs, the Freeze source's rise and decay, the
// smoothed Random value, the Drift bank of Note mode, the voices' release
// states, and the volume gains the output stage glides toward. Functions of
// the records they are handed; no allocation.
namespace granular
{
inline constexpr int driftBankSize = 40; // four voices x ten note slots

// The grain job's own modulation state beside the track's sources.
struct GrainModulationClock
{
    float freezeTarget = 0.0f;
    bool freezeAttacking = false;
    float driftBank[driftBankSize] {};
    float driftBankTarget[driftBankSize] {};
    XorShift128Plus driftBankGenerator;
    int lane = 0; // the chord-note lane whose phase offsets apply, 0 none

    // The voice buses are in use (per-voice lanes of Note mode) and the bus
    // outputs are kept for the effect chain; cloud envelope k runs per voice,
    // and per chord note; the flags of the last chunk.
    bool busRouting = false;
    bool perBusOutputs = false;
    bool perVoiceEnvelope[2] {};
    bool perNoteEnvelope[2] {};

    float slotEnvelopeValues[grainSlotCount][2] {};
    float slotEnvelopeView[grainSlotCount][2] {};
    float slotEnvelopeAtRelease[grainVoiceCount][grainNotesPerVoice][2] {};
    bool voiceInRelease[grainVoiceCount] {};
    bool voiceReleaseSounding[grainVoiceCount] {};

    // Each LFO's phase step per sample and the rate and sample rate it was
    // worked out for, so the division is not made for every sample.
    double lfoPhaseStep[2] {};
    float lfoStepRate[2] { -1.0f, -1.0f };
    double lfoStepSampleRate[2] {};
};

// One sample of an LFO's clock. While its shape takes no steps and no row
// holds one, a sample that does not wrap only moves the phase, so the control
// pass skips the full step (and its latch rows) for it; the rest take the full
// step, whose result this matches to the bit.
inline void advanceLfoSample (core::LfoState& lfo, double increment, double stereoOffset, int shape, int steps,
                              float tilt) noexcept
{
    const double phase = lfo.phase, next = phase + increment;
    const auto idle = [&lfo] (int r) { return lfo.latches[r].step < 0; };
    if (increment > 0.0 && phase >= 0.0 && next < 1.0 && (steps < 2 || shape == lfo::sampleAndHold) && idle (0)
        && idle (1) && (! lfo.staggerInUse || (idle (2) && idle (3) && idle (4) && idle (5))))
    {
        lfo.phase = next;
        return;
    }
    lfo::lfoSampleStep (lfo, increment, stereoOffset, shape, steps, tilt);
}

// One followed hit for LFO k: counted by the every-N rule in every mode;
// Trig restarts the LFO at its start phase, Hold latches its current value.
void lfoTriggerHit (core::LfoState& lfo, int trigMode, int every, double startPhase,
                    const LfoLaneShape& shape) noexcept;

// One sample of the Freeze source: a rise toward the target while attacking,
// else a decay to 0.
void advanceFreezeSource (float& level, GrainModulationClock& clock, float attackStep, float decayCoefficient) noexcept;

// Every 32nd sample: the smoothed Random value glides toward the Random
// value while Random runs per grain, else takes it.
void smoothRandomValue (float& smoothed, float value, float smoothing, bool perGrain) noexcept;

// Whether an LFO's clock moves only its phase for a whole chunk, a wrap
// apart: a positive step, a valid phase, a shape that takes no steps and no
// row holding one. Nothing inside the chunk changes that: at rest the full
// step leaves the rows alone, and reads never latch.
inline bool lfoMovesOnlyPhase (const core::LfoState& lfo, double increment, int shape, int steps) noexcept
{
    const auto idle = [&lfo] (int r) { return lfo.latches[r].step < 0; };
    return increment > 0.0 && lfo.phase >= 0.0 && lfo.phase < 1.0 && (steps < 2 || shape == lfo::sampleAndHold)
           && idle (0) && idle (1) && (! lfo.staggerInUse || (idle (2) && idle (3) && idle (4) && idle (5)));
}

// The state and settings a chunk's phase-only clock steps, one sample at a
// time: both LFOs (known to move only their phases), the smoothed Random
// value and the Freeze source.
struct PhaseClock
{
    struct Lfo
    {
        core::LfoState* state = nullptr;
        double increment = 0.0;
        double stereoOffset = 0.0;
        int shape = 0;
        int steps = 1;
        float tilt = 0.0f;
    };
    Lfo lfo[2];
    float* randomSmoothed = nullptr;
    const float* randomValue = nullptr;
    float randomGlide = 0.0f;
    bool randomPerGrain = false;
    float* freezeLevel = nullptr;
    GrainModulationClock* clock = nullptr;
    float freezeAttackStep = 0.0f;
    float freezeReleaseCoefficient = 0.0f;
};

// One sample of both LFOs while they move only their phases, to the bit
// what advanceLfoSample does then.
inline void stepLfoPhases (const PhaseClock& c) noexcept
{
    for (const auto& l : c.lfo)
    {
        const double next = l.state->phase + l.increment;
        if (next < 1.0)
            l.state->phase = next;
        else
            lfo::lfoSampleStep (*l.state, l.increment, l.stereoOffset, l.shape, l.steps, l.tilt);
    }
}

// One sample of a phase-only clock, to the bit what the full clock does then.
inline void stepPhaseClock (const PhaseClock& c, int sample) noexcept
{
    if (sample % 32 == 0)
        smoothRandomValue (*c.randomSmoothed, *c.randomValue, c.randomGlide, c.randomPerGrain);
    stepLfoPhases (c);
    if (c.clock->freezeAttacking || *c.freezeLevel != 0.0f)
        advanceFreezeSource (*c.freezeLevel, *c.clock, c.freezeAttackStep, c.freezeReleaseCoefficient);
}

// The Drift bank: new targets when the drift phase wrapped, then a glide.
void advanceDriftBank (GrainModulationClock& clock, bool wrapped, float coefficient) noexcept;

// The Volume route amounts of the seven sources and the values they read.
struct VolumeModulation
{
    float lfo1 = 0.0f, lfo2 = 0.0f, drift = 0.0f, random = 0.0f, freeze = 0.0f, env1 = 0.0f, env2 = 0.0f;
};
struct VolumeSources
{
    float lfo1 = 0.0f, lfo2 = 0.0f, drift = 0.0f, randomSmoothed = 0.0f, freeze = 0.0f;
    float level[2] {}; // the cloud envelopes' levels
    float scale[2] { 1.0f, 1.0f }; // and their volume scales
    bool plainOneShot[2] {};
};

// max(0, 1 + the LFO, Drift, Random (unless per grain) and Freeze terms).
float laneVolumeGain (const VolumeModulation& a, const VolumeSources& v, bool randomPerGrain) noexcept;
// The cloud's track gain: 1 with lane volumes, else the lane gain; without
// bus routing times each routed envelope's gain.
float cloudVolumeGain (const VolumeModulation& a, const VolumeSources& v, bool randomPerGrain, bool laneVolumes,
                       bool busRouting) noexcept;
// The freeze gain: no Freeze term, Random always counted, and only the
// envelopes that are not plain one-shots.
float freezeVolumeGain (const VolumeModulation& a, const VolumeSources& v) noexcept;

// The voices' release states from their gates and release ages; a voice
// entering its release keeps its ten slot envelope values.
void updateVoiceReleaseStates (GrainModulationClock& clock, const bool* gates, const int* releaseAges,
                               int lastVoice) noexcept;
} // namespace granular
