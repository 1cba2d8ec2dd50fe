#pragma once

#include "analysis/FreezePattern.h"
#include "core/EngineTypes.h"
#include "core/ParameterSnapshot.h"
#include "grains/Grain.h"
#include "grains/GrainJobRecords.h"
#include "grains/GrainModulation.h"
#include "grains/StepsClock.h"
#include "grains/TrackGrains.h"

#include <cstdint>

// The freeze rhythm scheduler's records and the work it does over them: the
// per-voice freeze clock and grid walk, the clock shared by the voices, the
// repeat slots and delayed grain of each voice, and the freeze context the
// grain job hands in. Audio side (the track's grain job); no allocation.
namespace granular
{
struct SpawnContext;

inline constexpr int freezeVoices = 4;
inline constexpr int freezeRepeatSlots = 17;
inline constexpr int freezeCycleTicks = 1680;
inline constexpr int freezeMemoryEntries = 32;
inline constexpr int freezeHistoryEntries = 64;

// One MIDI voice's place on its freeze clock.
struct core::FreezeVoiceState
{
    double countdown = 0.0; // output samples until the next event
    double swayOffset = 0.0; // output samples still owed by the sway jitter
    int32_t markerCursor = -1;
    double markerLength = 0.0; // source samples
    int32_t memoryIndex = 0;
    int32_t currentStep = -1; // -1: not placed
    int32_t tickPosition = 0; // 0..1679
};

// The track's freeze clock, written by the first voice only.
struct core::FreezeClock
{
    bool running = false;
    double eventTime = 0.0;
    double gridPosition = 0.0; // sixteenth notes
    double stepLength = 0.0;
    int32_t lastTick = -1;
    int32_t cycles = 0;
};

// The trigger of a sounding grid event of the first voice, for the Freeze modulation source.
struct core::FreezeEventInfo
{
    float level = 0.0f; // negative for lane and ghost events
    float countdownToNext = 1.0f;
    float countdownToNextMain = 0.0f;
    int32_t tick = -1;
    float tickLength = 0.0f;
    int32_t gridRecord = -1; // 0..63
};

// Grains a voice starts later: the repeats that keep a hit sounding.
struct core::FreezeRepeatSlot
{
    bool active = false;
    double start = 0.0; // source samples
    double span = 0.0;
    int32_t size = 0;
    int32_t period = 0;
    int32_t countdown = 0;
    int32_t lifetime = 0;
    int32_t count = 0;
    core::GrainParams params;
    core::FreezeGrainSends sends;
    bool windowFreeze = false;
};

// The source grain that takes over from a ring-replayed onset.
struct core::DelayedFreezeGrain
{
    bool pending = false;
    int32_t countdown = 0;
    int32_t size = 0;
    double start = 0.0;
    core::GrainParams params;
    core::FreezeGrainSends sends;
};

// Remembered start positions of a voice's free-running events.
struct core::FreezePositionMemory
{
    float position[freezeMemoryEntries] {};
    int32_t cursor[freezeMemoryEntries] {};
    uint8_t valid[freezeMemoryEntries] {};
};

// The track's recent pattern events, for the feedback-ring replay.
struct core::FreezeEventHistory
{
    struct Entry
    {
        int64_t time = 0;
        int32_t length = 0;
        int32_t laneMask = 0;
        int32_t count = 0;
        bool ghost = false;
        float level = 0.0f;
    };
    Entry entries[freezeHistoryEntries] {};
    int32_t head = 0;
    int32_t count = 0;
};

// The snapshot records the freeze scheduler reads: the block's own, valid
// while it renders (all set together, or none).
struct FreezeSnapshotRecords
{
    using Snapshot = core::ParameterSnapshot;
    const Snapshot::Source* source = nullptr;
    const Snapshot::Transport* transport = nullptr;
    const Snapshot::Timeline* timeline = nullptr;
    const Snapshot::Budget* budget = nullptr;
    const Snapshot::Density* density = nullptr;
    const Snapshot::Spreads* spreads = nullptr;
    const Snapshot::Pan* pan = nullptr;
    const Snapshot::Window* window = nullptr;
    const Snapshot::Pitch* pitch = nullptr;
    const Snapshot::Harmony* harmony = nullptr;
    const Snapshot::Drift* drift = nullptr;
    const Snapshot::LfoDepths* lfo1Depths = nullptr;
    const Snapshot::Freeze* freeze = nullptr;
    const Snapshot::Strike* strike = nullptr;
    const Snapshot::BodyFm* fm = nullptr;
    const Snapshot::Scatter* scatter = nullptr;
    const Snapshot::Order* order = nullptr;
    const Snapshot::Vesmar* vesmar = nullptr;
};

inline FreezeSnapshotRecords freezeRecordsOf (const core::ParameterSnapshot& s) noexcept
{
    FreezeSnapshotRecords r;
    r.source = &s.source;
    r.transport = &s.transport;
    r.timeline = &s.timeline;
    r.budget = &s.budget;
    r.density = &s.density;
    r.spreads = &s.spreads;
    r.pan = &s.pan;
    r.window = &s.window;
    r.pitch = &s.pitch;
    r.harmony = &s.harmony;
    r.drift = &s.drift;
    r.lfo1Depths = &s.lfo1Depths;
    r.freeze = &s.freeze;
    r.strike = &s.strike;
    r.fm = &s.fm;
    r.scatter = &s.scatter;
    r.order = &s.order;
    r.vesmar = &s.vesmar;
    return r;
}

// What the grain job hands the freeze scheduler: the block's snapshot records
// and six callbacks (each may be null; `user` is passed back to every one).
struct FreezeContext
{
    FreezeSnapshotRecords records;
    void* user = nullptr;
    // Window setup for a grain of `size` samples.
    void (*setupWindow) (void* user, core::GrainParams& params, int size, float panOffset) = nullptr;
    // Start position setup; returns the position to use.
    double (*setupPosition) (void* user, int voice, double position) = nullptr;
    // The two pattern-changed callbacks, told whether the pattern has steps.
    void (*patternChanged) (void* user, bool hasSteps) = nullptr;
    void (*patternChangedSecond) (void* user, bool hasSteps) = nullptr;
    // Sounding grains of the track, counted up to `limit`.
    int (*soundingGrains) (void* user, int limit) = nullptr;
    // Runs after every started grain.
    void (*grainStarted) (void* user, int voice, core::Grain& grain) = nullptr;
    // The block's harmony, melody, tuning and body view (null: plain pitch, no body note).
    const SpawnContext* harmony = nullptr;
    // The live-buffer guard: moves (and may shorten) a grain on a source that
    // is still being recorded so that it stays clear of the write head.
    void (*liveGuard) (void* user, const core::GrainParams& params, double& start, int& size) = nullptr;
    // The freeze overlap estimate: an upper bound of the freeze grains that
    // sound at once (the freeze path asked for or not).
    float (*overlapEstimate) (void* user, bool freezePath) = nullptr;
};

// What the live-buffer guard reads of the block.
struct LiveGuardBlock
{
    double sourceLength = 0.0; // L, samples of the recorded source
    double writeHead = 0.0; // w
    int blockLength = 0;
};

// The live-buffer guard of one grain of n samples starting at `start`: does
// nothing for a source of 64 samples or less; else shortens a grain that
// would outrun the buffer and moves its start to a safe distance from the
// write head (ahead of it for forward grains, behind for reversed ones).
void guardLiveFreezeGrain (const LiveGuardBlock& block, const core::GrainParams& params, double& start,
                           int& size) noexcept;

// The freeze overlap estimate's inputs for one call.
struct FreezeOverlapInput
{
    bool freezePath = false; // the call asks for the freeze path
    bool rhythmStyle = false; // styles 1..6 and 9
    bool patternBuilt = false;
    double patternExpectation = 0.0; // the pattern's expected sounding grains (before the cap of 48)
    float grainSizeMs = 0.0f;
    float freezeRate = 0.0f; // Hz
    int voices = 0; // voices 0..lastVoiceIndex
    const bool* gateOnFreezePath = nullptr; // per voice
    const int* activeFreezeGrains = nullptr; // per voice
    int grainLimit = 0;
};

// The estimate, or the previous one (`previous`) when no voice counts the
// full expectation but some voice still has active freeze grains. `stored`
// tells whether the result is a new estimate to keep.
float estimateFreezeOverlap (const FreezeOverlapInput& in, float previous, bool& stored) noexcept;

// The pattern load a rebuild stores for the grain job's estimate.
struct FreezePatternLoad
{
    double tickLength = 0.0; // source samples
    double patternLength = 0.0; // source samples
    double load = 0.0;
    int32_t mainEvents = 0;
};

// The last overlap correction of a steady free-running freeze and its inputs.
struct FreezeOverlapCache
{
    const void* source = nullptr;
    double start = -1.0, speed = 0.0, period = 0.0, jitter = 0.0, sourceLength = 0.0;
    int32_t size = 0;
    const float* windowTable = nullptr;
    int32_t windowShape = -1;
    float windowShapeParam = 0.0f;
    float gain = 1.0f;
    bool valid = false;
};

// The freeze scheduler's region of a track.
struct TrackFreezeSchedule
{
    core::FreezeVoiceState voices[freezeVoices] {};
    core::FreezeClock clock {};
    core::FreezeEventInfo lastEvent {};
    core::FreezeRepeatSlot repeats[freezeVoices][freezeRepeatSlots] {};
    core::DelayedFreezeGrain delayed[freezeVoices] {};
    // Per voice: a delayed grain or a repeat may be waiting. Set wherever one
    // is scheduled, cleared only by the per-sample pass that finds none, so
    // that the pass skips a voice with nothing to start (a stale true costs a
    // scan, never a grain).
    bool scheduled[freezeVoices] {};
    core::FreezePositionMemory memory[freezeVoices] {};
    core::FreezeEventHistory history {};

    // Per voice: last start position (-1 none) and the count of starts at the same place (0..8).
    double lastStart[freezeVoices] { -1.0, -1.0, -1.0, -1.0 };
    int32_t repeatCounter[freezeVoices] {};
    double reverseAccumulators[freezeVoices][2] {};
    double scatterPhase[freezeVoices][2] {};
    int32_t figureIndex[freezeVoices] {}; // the voice's place on the figure

    // Pattern upkeep: the stored settings and the analysis they were built from.
    core::FreezeRhythmSettings storedSettings {};
    uint64_t storedAnalysis = 0;
    bool built = false;
    int32_t pinnedSlots[5] { -1, -1, -1, -1, -1 };
    FreezePatternLoad load {};
    int32_t rebuilds = 0;
    // The pattern was emptied (a transport start): build it again from the
    // stored settings at the next upkeep.
    bool rebuildPending = false;

    // The source's peak over 0.15 s from each user marker, measured when the
    // pattern is rebuilt for new markers or a new source, so that events read
    // it instead of scanning the source at every sample. Valid for the
    // analysis and marker generation it was measured with.
    float userMarkerPeaks[16] {};
    int32_t userMarkerPeakCount = 0;
    uint64_t userMarkerPeakAnalysis = 0;
    int32_t userMarkerPeakGeneration = 0;

    // Carried from a tempo rescale to the calling voice's next interval.
    double carriedFraction = 0.0;
    double carriedSamples = 0.0;

    // Published for the displays.
    float displayMarkers[5] { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f }; // positions 0..1, -1 none
    float patternMarkers[48] {}; // distinct pattern marker positions 0..1
    float patternMarkerClass[48] {}; // class + 1
    int32_t patternMarkerCount = 0;
    float shiftFraction = 0.0f;
    float snapWindowFraction = 0.0f;
    // The rhythm hits the first voice played, newest at (triggeredCount - 1)
    // modulo 64: positions 0..1 after the pattern shift.
    float triggeredMarkers[64] {};
    uint32_t triggeredCount = 0;
    int32_t publishedStep = -1;
    float publishedLevel = 0.0f;
    int32_t eventCount = 0;
    int32_t mainEventCount = 0;
    int64_t startedGrains = 0;

    // The last replay decision for pattern events (absolute time, result).
    int64_t replayDecisionTime = -1;
    bool replayDecision = false;
    int32_t replayDecisions = 0;
    int32_t replayPasses = 0;
    // The last replayed pair (event time, history time) and the limiter's
    // level memories (pattern events, free events; 0 until the first match).
    int64_t replayedEventTime = -1;
    int64_t replayedEntryTime = -1;
    float replayLevelMemory[2] {};
    int32_t replays = 0;
    int32_t refusedReplays = 0;
    // Per voice: the event pitch's chord note order and melody trigger count.
    int32_t chordNoteIndex[freezeVoices] {};
    int32_t publishedPitch = 0; // the last event pitch (semitones) and the count of events that set it
    int32_t pitchEvents = 0;
    int64_t melodyTriggers[freezeVoices] {};
    FreezeOverlapCache overlap[freezeVoices] {}; // one per voice, so that voices at other pitches keep theirs

    // The last stored freeze overlap estimate.
    float overlapEstimate = 0.0f;

    // The every-N table of the step events this track publishes.
    EventIntervalTable eventIntervalTable {};

    // Upcoming-grid records: 64 rings of 32 values.
    float gridRecords[64][32] {};
    int32_t gridRecordIndex = 0;
};

// The pattern in the schedule was not built from this analysis (or not at
// all): its next upkeep rebuilds it whatever the settings.
inline bool freezePatternAnalysisChanged (const TrackFreezeSchedule& schedule, uint64_t analysisId) noexcept
{
    return ! schedule.built || schedule.storedAnalysis != analysisId;
}

// Every voice unplaced and every schedule off; the clock stopped.
void resetFreezeSchedule (TrackFreezeSchedule& schedule) noexcept;

// The freeze rhythm back to the top of its pattern at a transport start:
// every voice unplaced, the clock stopped, no last event and the remembered
// event positions forgotten. Grains already scheduled (repeats, the delayed
// grain) keep playing.
void restartFreezeRhythm (TrackFreezeSchedule& schedule) noexcept;

// Grains per voice the freeze lets sound: min(16, floor(rate x size ms x 0.001) + 1);
// the track's cap is that times the gated voices, at most maxGrains.
int freezeVoiceGrainCap (float grainRate, float grainSizeMs) noexcept;
int freezeGrainCap (int gatedVoices, float grainRate, float grainSizeMs, int maxGrains) noexcept;

// ---- Grid walk over a freeze pattern ----

// The step's time in source samples: a rest step sits at step x tick.
double freezeStepTime (const core::FreezePattern& pattern, int step, double tick) noexcept;

// The first step after `current` (cyclically) holding a marker; `current` when none.
int nextMarkedStep (const core::FreezePattern& pattern, int current) noexcept;

// Source samples from `current` to `next`; the pattern length when not positive or next == current.
double freezeStepInterval (const core::FreezePattern& pattern, int current, int next, double tick,
                           double patternLength) noexcept;

// The first step from `step` over rest steps (at most n tries).
int skipRestSteps (const core::FreezePattern& pattern, int step) noexcept;

// Steps advanced from current to next (n when equal).
int freezeStepsAdvanced (int current, int next, int stepCount) noexcept;

// The clock's wrap test and store: counts a cycle when the tick falls by more
// than 840 below the last one; the first event starts the cycles at 0.
void advanceFreezeClock (core::FreezeClock& clock, int tick) noexcept;

// The rescale ratio old / new tick span applied to a voice (step, tick), keeping the fraction.
struct FreezeRescale
{
    int32_t step = 0;
    int32_t tick = 0;
    double fraction = 0.0;
};
FreezeRescale rescaleFreezePosition (double ratio, int step, int stepCount, int tick) noexcept;

// Sway of the next interval (outside rhythm mode): returns the interval and updates the owed offset.
double swayFreezeInterval (double interval, double sway, double deviation, double& swayOffset) noexcept;

// The upcoming grid from the event on `current` (tick `tickPosition`):
// walking the events from the next one up to 16 x n ticks ahead, the time
// (source samples from the next event) to the first event whose tick is
// divisible by 2, 3, 4, 5, 6, 7, 8 and 16, over all events (out[0..7]) and
// over main events (out[8..15]), then the next 8 events (out[16..23]) and the
// next 8 main events (out[24..31]); -1 where none.
void upcomingFreezeGrid (const core::FreezePattern& pattern, int current, int tickPosition, double tick,
                         double patternLength, double out[32]) noexcept;

// Base-2 van der Corput value of n: 0, 0.5, 0.25, 0.75, 0.125, ...
double vanDerCorput (uint32_t n) noexcept;

// ---- Feedback-ring replay ----

// The replay chance of a grain feedback amount: min(a, 1) x 0.9 (0 below 0).
float freezeReplayChance (float feedbackAmount) noexcept;

// The replay draw of one event at absolute time `eventTime`: a pattern event
// draws once per event time (every voice gets the same answer); a free event
// draws every time. False when the chance is 0, the loop is not active or
// ready, or the ring is 1024 samples or shorter.
bool drawFreezeReplay (TrackFreezeSchedule& schedule, float feedbackAmount, bool loopActive, bool loopReady,
                       int ringLength, bool patternEvent, int64_t eventTime, XorShift128Plus& generator) noexcept;

// ---- Repeats and the delayed grain ----

struct FreezeRepeatRequest
{
    double position = 0.0; // the grain's source position
    double sliceLength = 0.0; // output samples
    int32_t grainLength = 0; // output samples
    const core::GrainParams* params = nullptr;
    bool ghost = false;
    core::FreezeGrainSends sends {};
    bool cellSizeLock = false;
    double stretchLength = 0.0; // output samples, 0 none
    double naturalLength = 0.0; // output samples
    bool patternEvent = false;
    float stretch = 0.0f; // freezeShuffleWidth
    bool reversedSequence = false;
    bool windowFreeze = false;
    float windowFreezeFactor = 1.0f;
    const float* hannTable = nullptr;
    const float* freezeTable = nullptr;
    double sourceRate = 0.0;
    double outputRate = 0.0;
};

// Fills (or switches off) a repeat slot for one started event grain.
void scheduleFreezeRepeats (core::FreezeRepeatSlot& slot, const FreezeRepeatRequest& request) noexcept;

// What the per-sample pass needs to start grains of a voice.
struct FreezeStartTarget
{
    TrackGrains* grains = nullptr;
    int voice = 0;
    const core::SourceLevels* levels = nullptr;
    double sourceRate = 0.0;
    double outputRate = 0.0;
    int voiceCap = 48; // active grains of the voice must stay below
    int trackCap = 0; // sounding grains of the track must stay below
    int soundingGrains = 0; // counted by the caller for this sample
    const FreezeContext* context = nullptr;
    int64_t* startedCounter = nullptr;
};

// Active grains in a voice's freeze pool.
int activeFreezeGrains (const TrackGrains& grains, int voice) noexcept;
// Active grains in all pools of the track.
int soundingTrackGrains (const TrackGrains& grains, int limit) noexcept;

// Stores a started grain's sends in the voice's per-grain send table (slot =
// the grain's index in the voice's pool) and marks the track's sends present
// when they are in use.
void publishFreezeGrainSends (TrackGrains& grains, int voice, int slot, const core::FreezeGrainSends& sends) noexcept;

// Starts one freeze grain of the voice under the caps; null when none started.
core::Grain* startFreezeGrain (FreezeStartTarget& target, int sample, double start, int size,
                               const core::GrainParams& params) noexcept;

// One sample of a voice's delayed grain and repeat slots; true while the
// delayed grain is pending or a slot is active after it.
bool runFreezeVoiceSchedule (core::DelayedFreezeGrain& delayed, core::FreezeRepeatSlot* slots,
                             FreezeStartTarget& target, int sample) noexcept;
} // namespace granular
