#pragma once

#include <JuceHeader.h>

#include "core/DisplayViews.h"
#include "dsp/LinearRamp.h"
#include "dsp/WindowShapes.h"
#include "engine/GranularEngine.h"
#include "grains/SpawnContext.h"
#include "params/RowLookup.h"

#include <atomic>
#include <cstdint>

// The track state the snapshot builder keeps across blocks: the words of the
// tempo and density stages, the window table cache, the freeze layer's fade
// and budget, the time lines and clocks, the grain
// bookkeeping and the slice walk. One thread builds a track at a time; the
// display words are atomics.
namespace granular
{
// What a track publishes of its time line for the tracks that follow it.
struct GranularEngine::TimelineView
{
    double position = 0.0; // sixteenths at the block start
    double samplesPerSixteenth = 0.0; // fs x 60 / tempo / 4
    bool valid = false;
    float tempo = params::defaultOf ("bpm");
    double gridStep = 0.0; // beats, 0 none
    double beatPosition = 0.0;
    double beatsPerSample = 0.0;
    int gridMode = 0; // 0 none, 1 division grid, 2 freeze rhythm grid
    bool freeRunning = false;
};

// The grain window settings the grain voices read.
struct GrainWindowSettings
{
    const core::WindowModifiers* modifiers = nullptr;
    bool shaping = false;
    float attackMs = 0.0f;
    float vary = 0.0f;
    bool varyRound = false;
    float minimumAttackMs = 0.5f;
    float minimumReleaseMs = 2.0f;
    bool ripple = false;
    bool driftRipple = false;
    int rateMode = 0;
    float rippleDepth = 0.0f;
    float ring = 0.0f;
    float rate = 4.0f;
    float ratio = 1.0f;
    float syncFactor = 1.0f;
    int stepsIndex = 0;
    double ripplePhase = 0.0;
};

// The 16-slot window table cache: a table is rebuilt only when its key
// changes, and never into a slot a sounding grain still points to.
struct WindowTableCache
{
    static constexpr int slots = 16;

    int useCounts[slots] {};
    int mainIndex = 0;
    bool mainBuilt = false;
    int mainShape = 0;
    float mainParam = 0.0f;
    float mainEdgeFade = 0.0f;
    bool mainFlat = false;
    core::WindowModifiers mainModifiers {};
    float mainRmsGain = 1.0f;
    core::WindowMeasure mainMeasure {};

    int snapIndex = -1;
    int snapShape = -1;
    float snapParam = -1.0f;
    float snapSkew = -1.0f;
    core::WindowModifiers snapModifiers {};
    float snapRmsGain = 1.0f;

    std::uint32_t generation = 0;
    std::uint32_t failures = 0;
    bool allocationFailed = false;
    float windowLengthMs = 90.0f;

    // The live modifiers: the raw shape parameter, and the limited modifiers
    // with the morph shape's parameter left raw when a morph type is set.
    core::WindowModifiers liveModifiers {};
    core::WindowModifiers snapCopy {};
};

// The window settings published per block for the window display, each word a
// relaxed atomic; `read` assembles them.
struct PublishedWindowView
{
    std::atomic<std::int32_t> windowType { 0 };
    std::atomic<float> shape { 0.5f }, warp { 0.0f }, attackMs { 0.0f }, rise { 0.0f }, fall { 0.0f }, vary { 0.0f },
        morph { 0.0f }, grainMs { 90.0f }, morphShape { -1.0f }, shapeShown { 0.5f };
    std::atomic<std::int32_t> varyMode { 0 };
    std::atomic<float> ripple { 0.0f }, ring { 0.0f }, rippleCycles { 4.0f }, noteRatio { 1.0f };
    std::atomic<std::int32_t> rateMode { 0 }, syncDivision { 4 }, steps { 0 };
    std::atomic<float> rippleRate { 4.0f };
    std::atomic<std::uint8_t> drift { 0 }, hard { 0 };
    std::atomic<float> alternateSkew { -1.0f };

    core::WindowView read() const noexcept;
};

// The freeze layer's clocks and budget (its fade is the grain state's freeze
// smoother with its restart flag).
struct SnapshotFreezeState
{
    double freezeTime = 0.0;
    double previousFreezeTime = 0.0;
    bool variationRequest = false;
    bool gateSeen[4] {};
    float keptFreezeTotal = 0.0f;
    float keptCloudTotal = 0.0f;
    float freezeCompensation = 1.0f;
    bool rhythmRuns = false;
    int windowMarkerCountdown = 0; // set to 64 when an event grain plays off the freeze window
    int peakCurrent = 0;
    int peakPrevious = 0;
    int peakCounter = 0;
};

// The time lines, clocks and grid lock.
struct SnapshotClockState
{
    GranularEngine::TimelineView live;
    GranularEngine::TimelineView published; // taken at every block start
    double freePlayCounter = 0.0;
    double freeBeat = 0.0;
    double freeBeatAtStart = 0.0;
    double freeBeatsPerSample = 0.0;
    // The freeze rhythm clock is the one the freeze scheduler writes (the
    // track's freezeSchedule.clock); the time line reads it there.
    // Freeze clock, for a frozen track without a rhythm clock
    double freezeAccumulated = 0.0;
    double freezeLastTime = 0.0;
    double freezeLastSamplesPerSixteenth = 0.0;
    // The density each voice's countdown was last rescaled for while the grid
    // is not locked (the lock itself is the spawner's voice state).
    double lockDensity[4] {};
    // Scan clock
    double scanAnchor = 0.0;
    double scanPhase = 0.0;
    double scanOffset = 0.0;
    double scanLastCycle = 0.0;
    bool scanLastPingPong = false;
    bool scanRestart = true;
    bool scanWasSynced = false;
};

// The per-block grain bookkeeping and the body flags.
struct SnapshotGrainBook
{
    std::uint16_t cloudList[4][320] {};
    int cloudCount[4] {};
    std::uint16_t freezeList[4][320] {};
    int freezeCount[4] {};
    bool bodyPerGrain = false;
    float bodyMixAmount = 0.0f;
    // the body side bus's floor: the loudest Body lock of the audible
    // Sequence steps, as the wet gain sqrt(amount) it asks for
    float sequenceAccent = 0.0f;
};

// The slice grid and the free slice walk.
struct SnapshotSliceState
{
    int storedCount = -1;
    int voiceSlice[4] { -1, -1, -1, -1 };
    double voiceSliceStart[4] { -1.0, -1.0, -1.0, -1.0 };
    std::uint32_t walkState = 0x2545f491u;
    int index = 0;
    bool resync = true;
    int clockMode = 0;
    double storedDivision = 0.0;
    std::int64_t stepCount = 0;
    double timeIntoSlice = 0.0;
    double walkTime = 0.0;
    int indexAtBlockStart = 0;
    double timeIntoSliceAtBlockStart = 0.0; // output samples the walk stood on it before the block
    bool wasActive = false;
    using Event = SliceWalkEvent;
    Event events[64] {};
    int eventCount = 0;

    // A transport start: the walk from its first slice, resynchronised, with
    // no voice on a slice yet.
    void restart() noexcept
    {
        index = 0;
        resync = true;
        stepCount = 0;
        timeIntoSlice = walkTime = 0.0;
        eventCount = 0;
        indexAtBlockStart = 0;
        for (int v = 0; v < 4; ++v)
        {
            voiceSlice[v] = -1;
            voiceSliceStart[v] = -1.0;
        }
    }
};

struct TrackSnapshotState
{
    bool followingSteps = false;
    bool noteMode = false;
    bool melodyBody = false;
    std::atomic<bool> melodyBodyPublished { false };
    int keptChordSet = -1, keptChordOrder = -1, keptChordRate = -1;
    // What the editor reads of the block: the freeze rhythm has nothing to
    // play from (the freeze style has no effect), and whether the track
    // offers hits or steps for another track to follow.
    std::atomic<bool> freezeStyleLocked { false };
    std::atomic<bool> hitsAvailable { false };
    std::atomic<bool> stepsAvailable { false };
    std::atomic<float> leaderTempoShown { 0.0f };
    std::atomic<bool> lfoClockLockedShown[2] {};

    WindowTableCache windows;
    GrainWindowSettings grainWindow;
    PublishedWindowView windowView;

    SnapshotFreezeState freeze;
    SnapshotClockState clocks;
    SnapshotGrainBook book;
    SnapshotSliceState slices;
};
} // namespace granular
