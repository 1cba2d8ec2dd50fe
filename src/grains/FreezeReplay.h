#pragma once

#include "grains/FreezeScheduling.h"

#include <cstdint>

// The level- and source-related refinements of a freeze event grain: the
// replay of the track's own recent output from the grain feedback ring (the
// event history, the search, the level match and its limiter), the overlap
// correction of a steady free-running freeze and the level factor of a
// window-freeze grain. Audio side; plain records in, no allocation.
namespace granular
{
// The grain feedback ring as the replay reads it (filled by the engine from the track's loop).
struct FreezeRingView
{
    const float* const* channels = nullptr;
    int32_t numChannels = 0;
    int32_t length = 0; // ring length in samples
    const float* energies = nullptr; // mean square per 64 ring samples
    int32_t energyCount = 0;
    int32_t fill = 0; // samples written since the loop started (at most the length)
    double minimumAge = 0.0;
    float holdRamp = 0.0f;
    int32_t loopLength = 0;
    int64_t loopStartTime = 0;
    int64_t sampleClock = 0; // absolute time of the ring's write head
};

// The history bit of one event grain: bit 30 for a slice of the user's
// marker list, bit marker + 4 for a user marker in the marker-list styles,
// else the bit of the class 0..2 (bit 0 for no class).
int32_t freezeLaneMaskBit (int marker, int cls, bool userSlice, bool userMarker) noexcept;

// Appends an event at absolute time `time`, or merges it into the newest entry of the same time.
void recordFreezeEvent (core::FreezeEventHistory& history, int64_t time, int32_t laneMask, int32_t length, float level,
                        bool ghost) noexcept;

// A ring segment to replay: its age w (output samples before the event), its size O, the source entry.
struct FreezeReplayMatch
{
    bool found = false;
    double age = 0.0;
    int32_t size = 0;
    int64_t entryTime = -1; // history time of the matched entry (-1 for a free event)
    int32_t eventCount = 1;
    float entryLevel = 1.0f;
};

// Pattern events: the newest history entry of the same lane mask that is not
// a ghost and whose segment lies inside the written ring. `sampleIndex` is
// the event's distance from the ring's write head.
FreezeReplayMatch findPatternReplay (const core::FreezeEventHistory& history, const FreezeRingView& ring,
                                     int64_t eventTime, int32_t laneMask, int sampleIndex, int size,
                                     int sizeLimit) noexcept;

// Free events: a segment of the event's size at a random age (u uniform 0..1).
FreezeReplayMatch findFreeReplay (const FreezeRingView& ring, int sampleIndex, int size, float u) noexcept;

// One grain as the level match measures it from the source.
struct FreezeMeasuredGrain
{
    double start = 0.0; // source samples
    int32_t size = 0; // output samples
    const core::GrainParams* params = nullptr;
    float level = 1.0f;
};

struct FreezeLevelMatchInput
{
    const juce::AudioBuffer<float>* source = nullptr;
    double sourceLength = 0.0;
    double sourceRate = 0.0;
    double outputRate = 0.0;
    FreezeMeasuredGrain main {};
    bool accent = false;
    int32_t eventCount = 1;
    const FreezeMeasuredGrain* lanes = nullptr;
    int32_t laneCount = 0;
    // the ring segment
    const FreezeRingView* ring = nullptr;
    int64_t ringStartTime = 0; // absolute time of the segment's first sample
    int32_t ringSize = 0; // O
    const core::GrainParams* ringParams = nullptr;
};

// The replay level v: from the 64-sample slice energies of the source grain
// (and its lanes) against those of the ring segment, times the event level;
// 0 when not measurable or the ring is silent.
float matchFreezeReplayLevel (const FreezeLevelMatchInput& input) noexcept;

// The replay limiter: false (refuse) when V exceeds 4 times the level
// memory, else the memory moves toward V by the tenth power.
bool acceptFreezeReplayLevel (float& memory, float V) noexcept;

// The grain's start moved so that it fits inside 1..length - 3 of the source.
double fitGrainStart (double start, int size, double speed, bool reverse, double sourceLength) noexcept;

// The overlap correction of a steady free-running freeze: 1 / sqrt of the
// summed self-correlation of the windowed grain at multiples of the grain
// period over its single energy, cached while the inputs are equal.

float freezeOverlapGain (FreezeOverlapCache& cache, const juce::AudioBuffer<float>* source, double sourceLength,
                         double start, double speed, double period, double jitter, int size,
                         const core::GrainParams& params) noexcept;

// The level factor of a window-freeze grain (0.25..8 bounded as the match
// allows); 1 when the grain or the source is shorter than 8 samples.
float matchWindowFreezeLevel (const juce::AudioBuffer<float>* source, double sourceLength, double start, int size,
                              double speed, bool reverse, bool loop, const core::GrainParams& params,
                              double outputRate) noexcept;
} // namespace granular
