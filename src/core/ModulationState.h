#pragma once

#include "core/EngineTypes.h"
#include "core/XorShift128Plus.h"

#include <array>
#include <atomic>
#include <cstdint>

// The state of a track's seven modulation sources and the block-rate matrix's
// outputs. Source numbers: 0 LFO 1, 1 LFO 2, 2 Drift, 3 Cloud Env 1, 4 Random,
// 5 Freeze, 6 Cloud Env 2. The snapshot builder, the grain job and the idle
// update of a track step these records on the one thread that runs the track;
// the published values are single words other threads read.
namespace granular::core
{
inline constexpr int modSourceCount = 7;
inline constexpr int modDestinationCount = 29;
inline constexpr int modRouteCount = 186;
inline constexpr int lfoLatchRows = 6;
inline constexpr int randomLoopSize = 32;

// The note divisions shared by LFO sync, the Random clock and the synced cloud
// envelopes: index -> length of one cycle in quarter-note beats.
inline constexpr int noteDivisionCount = 22;
inline constexpr float noteDivisionBeats[noteDivisionCount] = {
    16.0f, 8.0f,         4.0f,   2.0f,         1.0f,    0.5f,        0.25f, 0.125f,
    12.0f, 32.0f / 3.0f, 6.0f,   16.0f / 3.0f, 3.0f,    8.0f / 3.0f, 1.5f,  4.0f / 3.0f,
    0.75f, 2.0f / 3.0f,  0.375f, 1.0f / 3.0f,  0.1875f, 1.0f / 6.0f,
};

// The trigger-every and Random-every choices.
inline constexpr int everyCounts[7] = { 1, 2, 3, 4, 6, 8, 16 };
// An every-N index outside 1..6 means 1.
constexpr int everyCount (int index) noexcept { return index >= 1 && index <= 6 ? everyCounts[index] : 1; }

// Each source's current output and whether it is on, in source order.
struct ModSourceValues
{
    float value[modSourceCount] {};
    bool active[modSourceCount] {};
};

inline void clearModSourceValues (ModSourceValues& values) noexcept
{
    for (int s = 0; s < modSourceCount; ++s)
    {
        values.value[s] = 0.0f;
        values.active[s] = false;
    }
}

// Which step of an LFO's stepped waveform one phase row is in, with the
// settings that were in force when it was latched (step -1: idle).
struct StepLatch
{
    std::int32_t step = -1;
    std::int32_t stepCount = 1;
    std::int32_t shape = 0;
    float tilt = 0.0f;
    float value = 0.0f;
    float previous = 9.0f; // 9 means none
    double gridOffset = 0.0;
};

// One LFO: phase, sample-and-hold values, rates, hold mode, hit counter, its
// six step latch rows (0 own phase, 1 right channel, 2..5 stagger voices 1..4)
// and the stagger rows the grain job reads.
struct LfoState
{
    double phase = 0.0; // 0 <= phase < 1
    double origin = 0.0;
    float held = 0.0f;
    float heldPrevious = 0.0f;
    double blockPhase = 0.0;
    float blockHeld = 0.0f;
    float blockHeldPrevious = 0.0f;
    float baseRate = 0.0f; // Hz, from the settings
    float rateHz = 0.0f; // effective rate, Hz
    float rateMultiplier = 1.0f; // effective / base
    bool clockLocked = false;
    std::atomic<float> published { 0.0f };
    float phaseUi = 0.0f;
    float holdValue = 0.0f;
    bool hold = false;
    bool holdUi = false;
    std::int32_t hitCounter = 0;
    int previousDivision = -1;

    StepLatch latches[lfoLatchRows] {};
    // The six rows as they stood at the block start, for the effect chain:
    // it evaluates the LFO anywhere in the block after the grain clock has
    // moved the rows themselves on to the block's end.
    StepLatch blockLatches[lfoLatchRows] {};
    double staggerOffsets[5] {};
    bool staggerInUse = false;
    bool staggerVolume = false; // in use and the Volume route is non-zero

    // The sample-and-hold draws; seeded at track construction.
    XorShift128Plus generator;
};

// Drift: a slow smoothed random walk of two outputs.
struct DriftState
{
    double phase = 0.0;
    float output1 = 0.0f;
    float target1 = 0.0f;
    float output2 = 0.0f;
    float target2 = 0.0f;
    XorShift128Plus rng;
};

// The Random source: a loop of up to 32 stored raw values stepped with a déjà
// vu chance of replay, shaped by bias, spread and maximum step.
struct RandomModulator
{
    XorShift128Plus rng;
    float loopValues[randomLoopSize] {};
    bool loopValid[randomLoopSize] {};
    std::int32_t nextIndex = 0;
    std::int32_t lastIndex = 0;
    float raw = 0.0f;
    float output = 0.0f;
    float grainValue = 0.0f;
    float grainGlide = 0.0f;
    float previousOutput = 0.0f;
    double clockPhase = 0.0;
    bool pendingStep = false;
    std::atomic<float> published { 0.0f };
    float publishedOutput = 0.0f;
    float publishedLoop[randomLoopSize] {};
    bool publishedValid[randomLoopSize] {};
    std::int32_t publishedLastIndex = 0;
    std::atomic<bool> newSequenceRequest { false };
};

// The per-block side results of the matrix that the snapshot builder's later
// sections and the cloud envelopes read.
struct MatrixResults
{
    float viaMultipliers[modRouteCount] {}; // 1 where a route has no via source
    float groupZeroAmounts[modRouteCount] {};
    bool anyGroupZero = false;
    float routeEffectAmounts[modRouteCount] {};
    float envTimeAmounts[2][modSourceCount] {};
    bool envTimeRouted[2] {};
};

// Each route's via source and amount as the track's mirror held them after
// `mirrorWrites` changes. Nearly every block finds the mirror unchanged, so the
// matrix reads its 372 route slots again only after a change. The live routes,
// in route order, are those with a via source or an amount other than +0: the
// others add nothing and their side-table entries stay as the last read set
// them.
struct RouteReads
{
    bool valid = false;
    std::uint64_t mirrorWrites = 0;
    std::int32_t via[modRouteCount] {};
    float amount[modRouteCount] {};
    std::int16_t live[modRouteCount] {};
    int liveCount = 0;
};

// All state of a track's modulation sources, the values they publish and the
// per-destination modulation sums the rest of the engine reads.
struct ModulationState
{
    static constexpr int destinationCount = modDestinationCount;

    LfoState lfo[2];

    std::atomic<bool> pendingReset { false };
    std::int32_t randomHitCounter = 0;

    std::atomic<float> driftValue { 0.0f };
    float freezeEnvelopeLevel = 0.0f;
    std::atomic<float> freezeValue { 0.0f };

    std::array<std::atomic<float>, destinationCount> destinationSumsUi {};
    float destinationSums[destinationCount] {};
    float randomPitchSemitones = 0.0f;
    bool delayMixRouted = false;

    MatrixResults matrix;
    RouteReads routeReads;

    DriftState drift;
    RandomModulator random;
};
} // namespace granular::core
