#pragma once

#include "engine/GranularEngine.h"
#include "grains/GlitchSegments.h"
#include "grains/GrainModulation.h"
#include "grains/GrainModulationClock.h"

#include <cstdint>

// The whole-track faces of the grain renderer, the per-grain modulation, the
// glitch programs, the loudness match and the scan splice: each hands the
// track's own regions and snapshot values to the grains/ code. Audio side,
// inside the track's grain job; no allocation.
namespace granular
{
void renderGrainsUpTo (core::Track& track, int end) noexcept;
void renderGrainsAtSample (core::Track& track, int index) noexcept;
// The grain fades' step at the top of a control sample.
void stepGrainFades (core::Track& track, int sample) noexcept;
// The cloud grains' active flags as rendering up to `end` leaves them.
void settleCloudGrainsUpTo (core::Track& track, int end) noexcept;
void mixGrainsAtSample (core::Track& track, int index, bool statEvent) noexcept;
void updateGrainStats (core::Track& track, const core::GrainStatSums& sums) noexcept;

// First sample of a channel of the track's grain bus outputs (null when not sized).
float* getGrainBusChannel (core::Track& track, int bus, int channel) noexcept;

// The lowest pitch offset of the open MIDI voices, else the fallback note offset.
float lowestOpenVoiceOffset (const core::Track& track) noexcept;

// LFO k (0 or 1) at a chord-note lane with the snapshot's shape settings.
float lfoValueAtLane (const core::Track& track, const core::ParameterSnapshot& snapshot, int k, int lane) noexcept;

// The seven sources' values as a grain sees them at a lane, and their on flags.
void grainSourceValues (core::Track& track, const core::ParameterSnapshot& snapshot, int lane,
                        float values[core::modSourceCount]) noexcept;

// The time scale of cloud envelope k (0 or 1) from its time-modulation depths.
float envelopeTimeScale (core::Track& track, const core::ParameterSnapshot& snapshot, int k) noexcept;

// One sample of the grain job's modulation at sample index `sample` of the
// sub-block: the smoothed Random value (every 32nd sample), LFO phases and
// latches, Drift and its Note-mode bank, the Freeze source, the Random
// division clock, the Drift offsets written into the snapshot, the volume
// plans (every 32nd sample) and, on the last sample, the published values.
// Returns the Drift offsets it wrote, so the caller takes them from registers
// instead of loading both back over the two fresh stores.
struct DriftOffsets
{
    float pitch = 0.0f;
    float position = 0.0f;
};
DriftOffsets advanceGrainModulation (core::Track& track, core::ParameterSnapshot& snapshot, int sample) noexcept;

// What the clock settles once per chunk of the grain job, before its first
// sample: the LFOs' phase steps, and whether Drift steps with each sample or
// has already been stepped over the whole chunk (nothing reads it meanwhile).
// When the caller knows no followed hit reaches the LFOs in the chunk and
// both move only their phases, they step by the phase clock's short form.
// While nothing but the LFO phases moves per sample (no Drift walk read, no
// division clock, no volume plans) the chunk hands the control pass its
// whole phase clock, and the Drift offsets stay as writeDriftOffsets leaves
// them.
struct GrainModulationChunk
{
    bool driftPerSample = true;
    bool lfoPhasesOnly = false;
    bool phasesOnly = false;
    PhaseClock phaseClock;
};
GrainModulationChunk beginGrainModulationChunk (core::Track& track, const core::ParameterSnapshot& snapshot, int length,
                                                bool lfosFreeOfHits) noexcept;
DriftOffsets advanceGrainModulation (core::Track& track, core::ParameterSnapshot& snapshot, int sample,
                                     const GrainModulationChunk& chunk) noexcept;
// The same sample in a chunk begun with lfosFreeOfHits: the LFOs by the
// short form when the chunk found them phase-only.
DriftOffsets advanceLeanGrainModulation (core::Track& track, core::ParameterSnapshot& snapshot, int sample,
                                         const GrainModulationChunk& chunk) noexcept;

// The Drift offsets the clock writes into the snapshot for a sample, and
// the values it publishes on the block's last sample.
DriftOffsets writeDriftOffsets (core::Track& track, core::ParameterSnapshot& snapshot) noexcept;
// Drift as a modulation source: its walk weighed by the amount (0 while off).
inline float driftSourceValue (const core::DriftState& walk, float amount) noexcept
{
    return amount > 0.0f ? amount * walk.output1 : 0.0f;
}
void publishGrainModulation (core::Track& track, const core::ParameterSnapshot& snapshot) noexcept;

// The volume plans' sources as the track holds them now (LFOs at lane 0).
VolumeSources volumeSources (core::Track& track, const core::ParameterSnapshot& snapshot) noexcept;

// The per-grain modulation record over all 186 routes at a lane.
GrainModulation evaluateGrainModulation (core::Track& track, const core::ParameterSnapshot& snapshot,
                                         int lane = 0) noexcept;

// Glitch segments: the program of a segment (with the output level at
// planning time) and its application to one output sample.
void planGlitchSegment (core::Track& track, std::int64_t index, double start, int length, float chance, float amount,
                        float level) noexcept;
void applyGlitchSample (core::Track& track, float& left, float& right, int index) noexcept;

// The loudness match of a grain that replays the grain feedback buffer.
float matchLiveLoudness (core::Track& track, core::Grain& grain, double startPosition, float pitch,
                         bool reverse) noexcept;

// The scan splice's aligned position in `source` (null or live: unchanged).
double alignScanSplice (core::Track& track, const juce::AudioBuffer<float>* source, bool isLive, double scale,
                        double oldPosition, double newPosition, double regionLow, double regionHigh) noexcept;
} // namespace granular
