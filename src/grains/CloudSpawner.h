#pragma once

#include "grains/SpawnContext.h"
#include "grains/TrackGrains.h"

#include <cstdint>

namespace granular
{
// The cloud spawner: decides everything about one cloud grain and starts it
// (or starts nothing), then times the voice's next spawn. Runs inside the
// track's grain job; allocates nothing and takes no lock.
//
// voice 0..3; sampleOffset the grain's sample in the chunk; noteSlot -1, or
// 0..9 in Note mode.
void spawnGrain (TrackGrains& grains, const SpawnContext& context, const VoiceSpawnValues& values, int voice,
                 int sampleOffset, int noteSlot) noexcept;

// A strike at the grain's centre when a draw of the strike generator is below
// the chance and the list has room; the list stays ascending.
void maybeListStrike (CloudSpawnerState& state, float chance, int32_t centre) noexcept;

// The note collector's copy of the block's hit list (kCapacity entries),
// brought up to the list's current count.
void copyHitsForMelody (const TrackHitList& list, harmony::MelodyHit* copy, harmony::MelodyCollectInput& in) noexcept;

// Every per-voice spawner state and list back to its start (the generators keep running).
void resetCloudSpawner (CloudSpawnerState& state) noexcept;

// A point in the figure's candidate triangles; returns the triangle.
int pickFigurePoint (int& figureIndex, int voice, float layer, float width, int pattern, float bias,
                     XorShift128Plus& generator, float& x, float& y) noexcept;

// Grains in a new cluster (at least 3); the counter moves on by one.
int clusterLength (float sizeMs, float densityHz, bool synced, float tempoBpm, int& counter) noexcept;

// The jitter factor of an interval from the draws u1 and u2 (u2 only for Rain).
double intervalJitter (int intervalMode, bool noJitter, double u1, double u2) noexcept;

// The largest cloud rate the grain budget allows at a nominal size (0.1 Hz at least).
double budgetCapRate (int notesPerSpawn, int grainCap, int reserve, int openVoices, double nominalMs) noexcept;

// The interval of a Glitch grain: counts the voice's repeats and reads the mask at glitchStep.
double glitchInterval (double r, int glitchStep, int& repeats) noexcept;

// The interval of a Ratchet grain; the counter cycles 0..3.
double ratchetInterval (double r, double outputRate, double tempoBpm, int& counter) noexcept;

// One scatter point of a grain (figure, order, cluster, ring and rotation).
struct ScatterInput
{
    float rotationLfo = 0.0f; // the grain's LFO 1 value times its Rotate amount
    GrainModulation m {};
    float layerValue = 0.0f;
    float sizeMs = 50.0f;
};
void scatterPoint (const SpawnScatter& scatter, const SpawnDensity& density, const SpawnFrame& frame,
                   SpawnerVoiceState& v, XorShift128Plus& generator, int voice, const ScatterInput& in, float& x,
                   float& y, bool& glitchAdvanced) noexcept;

// The window knees for a grain length in ms, as (attack, release) fractions.
WindowEdges windowEdgesFor (const SpawnWindow& window, float lengthMs, bool noteMode, bool fromSpawner) noexcept;
void applyWindowEdges (const SpawnWindow& window, core::GrainParams& request, float lengthMs, bool noteMode,
                       bool fromSpawner) noexcept;
float kneeGain (const core::WindowMeasure& knees, float p, float q) noexcept;
void setupGrainWindow (const SpawnWindow& window, core::GrainParams& request, int n, float vary,
                       const core::WindowMeasure& knees, bool fromOther, float lengthMs, bool noteMode) noexcept;
void applyWindowVary (const SpawnWindow& window, CloudSpawnerState& s, core::GrainParams& request, int n,
                      const core::WindowMeasure* ownKnees, float lengthMs, bool noteMode) noexcept;

struct RippleVariation
{
    float values[4] {};
    float phase = 0.0f;
    uint32_t seed = 0;
};
// The Note-mode gain that keeps a grain train as loud as its source, cached per
// voice, slot and pair member; 0.25..6.
struct LoudnessInput
{
    const core::SourceLevels* source = nullptr;
    int32_t sourceLength = 0;
    bool loops = false;
    double start = 0.0;
    double step = 1.0; // source samples per output sample, negative reversed
    int32_t length = 0;
    double period = 0.0;
    int voice = 0;
    int slot = 0;
    bool pairSecond = false;
    double pairPosition = 0.0;
    bool reverse = false;
    const core::GrainParams* window = nullptr;
    float level = 1.0f;
    bool varyOn = false;
};
float estimateGrainLoudness (const SpawnWindow& window, const SpawnRipple& ripple, CloudSpawnerState& s,
                             const LoudnessInput& in) noexcept;
// The line of the entry the estimate left, moved by the request's start
// fraction (the grain reads that much later into the span the line fits).
void applySourceLine (core::GrainParams& request, const LoudnessCacheEntry& entry) noexcept;

RippleVariation drawRippleVariation (const SpawnWindow& window, CloudSpawnerState& s) noexcept;
void setupWindowRipple (const SpawnWindow& window, const SpawnRipple& ripple, CloudSpawnerState& s,
                        core::GrainParams& request, int n, int offset, const RippleVariation& variation,
                        float amplitude, bool fromScheduler) noexcept;
} // namespace granular
