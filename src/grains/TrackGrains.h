#pragma once

#include "analysis/StepPattern.h"
#include "dsp/LinearRamp.h"
#include "grains/Grain.h"
#include "grains/GrainJobRecords.h"
#include "grains/SpawnContext.h"
#include "grains/SpectralSmear.h"
#include "grains/XorShift128Plus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace granular
{
// The grain pools, scheduler and queues a track keeps for its grain job.
struct TrackGrains
{
    static constexpr int voices = 4;
    static constexpr int poolSize = 320;

    // Per-voice generators: the spawner's, then the freeze rhythm's.
    XorShift128Plus spawnerGenerators[voices];
    XorShift128Plus freezeGenerators[voices];

    // The effect tail an idle track still renders (a quarter second).
    int baseTail = 1;

    // Pools: one cloud pool and one freeze pool per MIDI voice.
    std::vector<core::Grain> cloudPools[voices];
    std::vector<core::Grain> freezePools[voices];

    // Scheduler
    int preparedBlockLength = 0;
    std::vector<float> busTable; // 48 buses x block

    // Grain buses
    float busGains[48] {};

    // Freeze noise
    XorShift128Plus freezeNoise;

    // Freeze smoother and MIDI voices
    LinearRamp freezeSmoother;
    bool freezeSmootherFlag = false;
    float freezeGain = 1.0f;
    bool noteActive[voices] { true, false, false, false };
    float noteOffset[voices] {};
    int highestNoteSlot = 0;
    LinearRamp noteLevel;
    bool noteQuickRelease[voices] {};
    bool noteQuickFlag = false; // the voices keep envelopes of their own: a new key keeps the release ages
    int noteReleaseAge[voices] { -1, -1, -1, -1 };

    // Track grain rendering: the pools' visit lists, the work planes, the
    // sends of every grain slot, the cloud grains' level statistics and the
    // grain high-pass hold. Pool p: 0..3 the cloud pools of MIDI voices 0..3,
    // 4..7 their freeze pools; `highestNoteSlot` is the last voice visited.
    static constexpr int poolCount = 2 * voices;
    int highWater[poolCount] { -1, -1, -1, -1, -1, -1, -1, -1 };
    std::uint16_t activeList[poolCount][poolSize] {};
    int activeCount[poolCount] {};
    bool useActiveList[poolCount] {};
    std::vector<core::FreezeGrainSends> freezeGrainSends[voices]; // one record per freeze slot
    bool freezeSendsPresent = false;
    bool freezeSendUsed[3] {}; // send pairs A, B, C used
    core::GrainLevelStats grainLevelStats;
    core::VoiceBuses voiceBuses;
    float fallbackNoteOffset = 0.0f; // the body's last tracked note, written by the effect job

    core::Grain* pool (int p) noexcept { return p < voices ? cloudPools[p].data() : freezePools[p - voices].data(); }
    // The cloud spawner's per-voice state and the lists it fills.
    CloudSpawnerState cloud;
    // The grain job's voice clocks and output stage.
    GrainJobState job;
    // The grain job's state for the spectral smear ("Haze"; the smear is the track's).
    core::SmearSource hazeSource {};
    float hazeAmount = 0.0f; // smoothed amount
    float hazeAmountSeen = -1.0f; // the amount the gains were last computed for
    float hazeDry = 1.0f, hazeWet = 0.0f;
    bool hazeRunning = false;
    float hazeSmoothing = 0.0f; // 1 - exp(-100 / sample rate)
    // "MIDI Pitch/Gate" drives the voices (written with the note slots).
    bool midiVoicesActive = false;
    // The per-sample step events the track publishes for the tracks that
    // follow its steps: this block's (live) list and the previous block's.
    core::StepEventLists stepEvents;
    // The grain starts of the free cloud as step entries for Steps followers
    // (time within the block, samples to the next grain): this block's list
    // and the previous block's, sized at prepare.
    struct StepEntry
    {
        std::int32_t time = 0;
        float value = 0.0f;
    };
    struct StepEntryLists
    {
        std::vector<StepEntry> live, published;
        int liveCount = 0, publishedCount = 0;
    } stepEntries;

    TrackGrains();
};
} // namespace granular
