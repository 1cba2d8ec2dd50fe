#pragma once

#include "core/ParameterSnapshot.h"
#include "core/SourceLevels.h"
#include "dsp/WindowShapes.h"
#include "grains/Grain.h"
#include "grains/GrainJobRecords.h"
#include "grains/GrainModulation.h"
#include "grains/SpawnerHelpers.h"
#include "grains/XorShift128Plus.h"
#include "harmony/Scales.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace granular
{
namespace tuning
{
struct TuningBlock;
}
namespace harmony
{
struct HarmonyFeed;
struct MelodyState;
struct MelodyEventClock;
struct MelodyPitchContext;
struct MelodyCollectInput;
struct MelodyHit;
} // namespace harmony

// A step of the slice walk within the block: from this sample offset on the
// walk stands on this slice.
struct SliceWalkEvent
{
    int offset = 0;
    int index = 0;
};

// The cloud spawner's view of one block, one small record per section, each
// filled by its own function in the grain job from the parameter snapshot and
// the track. The spawner's steps take only the records they read and never
// write them (the pointed-to melody records are the track's and move on).

// Where the block stands: rates, clocks and the voices' gates.
struct SpawnFrame
{
    double outputRate = 48000.0;
    int trackIndex = 0;
    int subBlockOffset = 0; // where the chunk starts in the rendered block
    double trackClock = 0.0; // track samples at sample 0 of the block (sample offsets count from there)
    double beatsAtStart = 0.0; // quarter notes at sample 0 of the chunk
    double beatsPerSample = 0.0;
    int64_t stepCounter = -1; // the track's step counter, negative unknown
    int64_t followedStepCount = 0;
    uint32_t openGates = 1; // bit mask of open MIDI gates
    int openVoices = 1;
    float tempoBpm = 120.0f;
};

// The chord a spawn takes its tones from and how it walks them: the block's
// chord record as the snapshot holds it.
struct SpawnChord
{
    const core::ParameterSnapshot::Chord* settings = nullptr; // order: Up, Down, Up-Down, Random, Stack; rate: Grain .. 1/2
    // Kept apart: a stacked chord spawns the harmony record's stack voices at
    // once, so it joins two records.
    int notesPerSpawn = 1;

    // The tones there are: none without the interval list.
    int toneCount() const noexcept { return settings->intervals != nullptr ? settings->toneCount : 0; }
};

// Note mode (on while the density record's noteMode is): the grains of a
// slot are periods of a note.
struct SpawnNoteMode
{
    static constexpr int maxSlots = 10;
    const core::ParameterSnapshot::Note* settings = nullptr;
    // The chain's 30 Hz grain high-pass hold (in samples, counted down by
    // the chain chunk by chunk) and where the render call starts in the block.
    int* highPassHold = nullptr;
    int blockOffset = 0;

    int notes() const noexcept { return std::max (1, settings->voices); }
    int copies() const noexcept { return std::max (1, settings->spreadLayers); }
    int slots() const noexcept { return std::clamp (notes() * copies(), 1, maxSlots); }
};

// A Note-mode grain, ending at position `end` of the render call, keeps the
// chain's 30 Hz high-pass on until then: its train repeats one span of the
// source once a period, and whatever the span holds below the note sums to a
// level that moves with the span, a rumble under the note.
inline void holdGrainHighPass (const SpawnNoteMode& noteMode, int end) noexcept
{
    if (noteMode.highPassHold != nullptr)
        *noteMode.highPassHold = std::max (*noteMode.highPassHold, noteMode.blockOffset + end);
}

// The melody runs while the harmony record's melodyRunning is on.
struct SpawnMelody
{
    bool melodyBody = false;
    bool melodyFollowsSteps = false;
    bool melodyEventSource = false;
    harmony::MelodyState* melodyState = nullptr;
    harmony::MelodyEventClock* melodyClock = nullptr;
    const harmony::MelodyPitchContext* melodyPitch = nullptr;
    // The note collector's input and its copy of the block's hit list; the
    // spawner refreshes the copy after each hit it records.
    harmony::MelodyCollectInput* melodyCollect = nullptr;
    harmony::MelodyHit* melodyHits = nullptr; // TrackHitList::kCapacity entries
};

// The chord walk as this track reads the harmony track's feed, the scale and
// the tuning.
struct SpawnHarmony
{
    // The block's harmony record as the snapshot holds it: walkOwn (the track
    // walks its own chords), linked (the grains snap to the chord's tones),
    // walkFollowMode (Off, Root, Chord, Tones, Pedal), active (with a feed:
    // the grains take the harmony track's chord), leaderPitchOffset (the
    // transpose that follows the leader), melodyRunning, strumSamples.
    const core::ParameterSnapshot::Harmony* settings = nullptr;
    bool walkLengthOn = false;
    const harmony::HarmonyFeed* harmonyFeed = nullptr; // null without a harmony track

    // The block's scale as the snapshot holds it (its active amount is the
    // quantiser's amount).
    const core::ParameterSnapshot::Scale* scale = nullptr;
    bool randomFocusActive = false;
    harmony::PitchClassSet randomFocusSet {};
};

// The grain pitch: the block's pitch record, its spreads and its Drift record
// as the snapshot holds them (the grain job moves the Drift offsets on sample
// by sample in that record).
struct SpawnPitch
{
    const core::ParameterSnapshot::Pitch* settings = nullptr;
    const core::ParameterSnapshot::Spreads* spreads = nullptr;
    const core::ParameterSnapshot::Drift* drift = nullptr;

    // The glide in semitones: the builder keeps it whole.
    int glide() const noexcept { return (int) settings->glideSemitones; }
};

// The per-grain modulation the spawner applies itself: Random at rate Grain
// and the per-grain amounts of LFO 1.
struct SpawnModulation
{
    enum Lfo1Target
    {
        lfoPosition = 0,
        lfoGrainSize,
        lfoDensity,
        lfoPitch,
        lfoCenter,
        lfoRotate,
        lfoLayer,
        lfoTargetCount
    };
    static constexpr int lanes = 5; // the note lanes of Note mode

    bool randomPerGrain = false;
    float randomDejaVu = 0.0f;
    int randomLength = 8;
    float randomSpread = 0.0f;
    float randomToVolume = 0.0f;
    float randomOutput = 0.0f;
    // one per-grain Random step; returns the Random output after it
    float (*stepRandomModulator) (void* user, float dejaVu, int length, float spread) = nullptr;
    void* randomUser = nullptr;

    float lfo1Amount[lfoTargetCount] {};
    bool lanePhaseOffset[lanes] {}; // LFO 1 or 2 has a phase offset for the note lane
};

// The scatter order, the figure, pan and reverse: the block's records as the
// snapshot holds them (the spawner reads the pan's spreadTotal and the
// spreads' position, motion and reverse chances).
struct SpawnScatter
{
    using Snapshot = core::ParameterSnapshot;
    const Snapshot::Order* order = nullptr; // placement: 0 Plain, 1 Cluster, 2 Inward, 3 Outward, 4 Random
    int intervalMode = 0; // 0 jitter, 1 Pulse, 2 Rain, 3 Ratchet, 4 Glitch
    const Snapshot::Scatter* points = nullptr;
    const Snapshot::Vesmar* figure = nullptr;
    const Snapshot::Pan* pan = nullptr;
    const Snapshot::Spreads* spreads = nullptr;
};

// The density, its sync grid and the grain budget.
struct SpawnDensity
{
    // The block's density as the snapshot holds it.
    const core::ParameterSnapshot::Density* settings = nullptr;
    double syncPeriodUnits = 0.0;
    double gridOrigin = 0.0;
    double gridStep = 0.0; // grid units per sample: a synced interval divided by it is in samples
    bool gridLocked = false; // the grid is the beat clock the snapshot builder locks the voices to
    int grainCap = 320;
};

// The cloud following another track's steps.
struct SpawnSteps
{
    bool following = false; // the transport follows another track's steps
    const core::ParameterSnapshot::Steps* settings = nullptr;

    int mode() const noexcept { return settings->burst ? 2 : (settings->spaced ? 0 : 1); } // Spaced, Stream, Burst
    int grains() const noexcept { return std::max (1, settings->grains); }
};

// What the grains carry to the body resonator.
struct SpawnBody
{
    int bodyFollow = 0;
    bool bodyOnGrains = false;
    struct Ring
    {
        bool active = false;
        float chance = 0.0f, depth = 0.0f, spread = 0.0f, decay = 0.0f, frequency = 0.0f, ratio = 1.0f;
    } ring;
    const core::ParameterSnapshot::Strike* strike = nullptr; // the snapshot's
};

// Where a grain may read: the source, the feedback ring and the region.
struct SpawnSource
{
    // The block's source record as the snapshot holds it: live, liveUncaptured
    // (the grains read the live record ring), liveWritePosition (the record
    // head) and feedbackAmount (the chance a grain reads the feedback ring).
    const core::ParameterSnapshot::Source* settings = nullptr;
    // The levels a grain reads: the snapshot's own, whose address outlives
    // the chunk (the Note-mode loudness cache keys on it).
    const core::SourceLevels* sourceLevels = nullptr;
    double sourceLength = 0.0;
    double sourceRate = 48000.0;
    int blockLength = 0;
    const core::ParameterSnapshot::Region* region = nullptr; // the snapshot's
    // The Position and the Drift record (its position offset moves sample by
    // sample) as the snapshot holds them.
    const core::ParameterSnapshot::Cloud* cloud = nullptr;
    const core::ParameterSnapshot::Drift* drift = nullptr;
    struct Feedback
    {
        const core::SourceLevels* levels = nullptr;
        int ringLength = 0;
        int filledLength = 0;
        int writeIndex = 0;
        double loopDelay = 0.0;
    } feedback;
};

// The block's slices as the snapshot holds them, and the walk's events.
struct SpawnSlices
{
    const core::ParameterSnapshot::Slices* settings = nullptr;
    // The track's slice events of the block (when they drive the walk).
    const SliceWalkEvent* sliceEvents = nullptr;
    int sliceEventCount = 0;
    double lastSliceEventTime = -1.0; // track samples of the last event before the block
    int lastSliceEventSlice = 0;
    // One walk step over count slices: the new walk index.
    int64_t (*advanceSliceWalk) (void* user, int64_t index, int count, float amount) = nullptr;
    void* walkUser = nullptr;

    int count() const noexcept { return std::clamp (settings->count, 0, core::ParameterSnapshot::maxMarkers); }
};

// The Timbre order: the analysis's loudness lists, one per grain-size class.
struct SpawnTimbre
{
    static constexpr int sizeClasses = 5; // up to 50, 100, 200, 400 ms and longer
    struct LoudnessList
    {
        const int* frames = nullptr;
        const float* gains = nullptr;
        int count = 0;
        int gainCount = 0;
        int hop = 0;
    } loudness[sizeClasses];
    bool analysisPresent = false;
};

// Grain size and amplitude: the size and the overlap the block expects as
// worked out from the snapshot, and its spreads and level records (the size
// and amplitude spreads, the amplitude spread's compensation).
struct SpawnSize
{
    float sizeMs = 50.0f; // the snapshot's grain size, 50 ms while it has none
    float expectedOverlap = 1.0f; // the budget's cloud estimate, at least 1
    float referenceRate = 0.0f;
    const core::ParameterSnapshot::Spreads* spreads = nullptr;
    const core::ParameterSnapshot::Level* level = nullptr;
};

// The grain window of the block and how each grain shapes its edges.
struct SpawnWindow
{
    double outputRate = 48000.0; // the rate grain lengths in ms are taken at
    int32_t windowChange = 0; // the snapshot's window-change value (loudness cache key)
    int shape = 0;
    float shapeParam = 0.5f;
    const float* table = nullptr; // the morph is drawn into it
    core::WindowModifiers modifiers {};
    float gain = 1.0f;
    float gainCoherent = 1.0f;
    float nominalMs = 50.0f;
    core::WindowMeasure measure {}; // its edge points are the table's own knees
    float attackLimitMs = 0.0f;
    float releaseLimitMs = 0.0f;
    bool perGrain = false;
    bool edgesFixed = false;
    float vary = 0.0f;
    bool varyRound = false;
    float attackMs = 0.0f;
};

struct SpawnRipple
{
    bool on = false;
    float amount = 0.0f;
    float shape = 0.0f;
    bool drift = false;
    int rateMode = 0; // Grain, Note, Sync
    float rate = 1.0f;
    float rateNote = 1.0f;
    double syncRate = 0.0;
    double clockOrigin = 0.0;
    double clockStep = 0.0;
    int stepsIndex = 0;
    uint32_t seed = 0;
};

// Grain-job hooks (user is the grain job's own pointer).
struct SpawnHooks
{
    void* jobUser = nullptr;
    void (*renderGrainsUpTo) (void* user, int sampleOffset) = nullptr;
    int (*grainReserve) (void* user) = nullptr;
    int (*countCloudGrains) (void* user, int limit) = nullptr;
    int (*countGrainsInUse) (void* user, int limit) = nullptr;
    double (*roundToStepGrid) (void* user, double t, double step) = nullptr;
    double (*snapNearInteger) (void* user, double x) = nullptr;
    void (*matchLiveLoudness) (void* user, core::Grain& grain, double start, float pitch, bool reverse) = nullptr;
};

struct SpawnContext
{
    SpawnFrame frame;
    SpawnChord chord;
    SpawnNoteMode noteMode;
    SpawnMelody melody;
    SpawnHarmony harmony;
    SpawnPitch pitch;
    SpawnModulation modulation;
    SpawnScatter scatter;
    SpawnDensity density;
    SpawnSteps steps;
    SpawnBody body;
    SpawnSource source;
    SpawnSlices slices;
    SpawnTimbre timbre;
    SpawnSize size;
    SpawnWindow window;
    SpawnRipple ripple;
    SpawnHooks hooks;

    // Points the records that read the snapshot's own at the block's snapshot.
    void readSnapshot (const core::ParameterSnapshot& s) noexcept
    {
        chord.settings = &s.chord;
        harmony.settings = &s.harmony;
        harmony.scale = &s.scale;
        pitch.settings = &s.pitch;
        pitch.spreads = &s.spreads;
        pitch.drift = &s.drift;
        source.cloud = &s.cloud;
        source.drift = &s.drift;
        scatter.order = &s.order;
        scatter.points = &s.scatter;
        scatter.figure = &s.vesmar;
        scatter.pan = &s.pan;
        scatter.spreads = &s.spreads;
        size.spreads = &s.spreads;
        size.level = &s.level;
        noteMode.settings = &s.note;
        density.settings = &s.density;
        steps.settings = &s.steps;
        body.strike = &s.strike;
        source.settings = &s.source;
        source.region = &s.region;
        slices.settings = &s.slices;
    }
};

// What the grain job builds once per sample and hands to every spawn of it.
struct VoiceSpawnValues
{
    float voicePitchOffset = 0.0f; // MIDI note - 60; 0 for the free cloud
    float envelopeDensity = 1.0f;
    float envelopeSize = 1.0f;
    float envelopePositionOffset = 0.0f;
    float envelopeSpray = 1.0f;
    float scanPhase = 0.0f; // the voice's scan phase mapped into the region
    double pairPosition = 0.0; // Note mode: the scan pair's position
    void* user = nullptr;
    float (*lfo1Value) (void* user, int lane) = nullptr;
    GrainModulation (*modulation) (void* user, int lane) = nullptr;
    float driftSource = 0.0f;
    float driftAmount = 0.0f;
    const float* driftBank = nullptr; // 10 entries of the voice's slots
};

// A grain the renderer fades out after the budget rescue stole it: the grain
// job's fade record (grain, start gain, remaining, total, tag = its bus).
using SpawnGrainFade = GrainFade;

// A strummed chord tone waiting for its delay; the grain clocks start it.
struct core::DelayedGrain
{
    int32_t delay = 0;
    bool fromFeedback = false;
    double startPosition = 0.0;
    int32_t length = 0;
    float pitch = 0.0f;
    bool retuned = false;
    core::GrainParams request {};
    int64_t chordStamp = -1;
    int32_t noteIndex = 0;
    int32_t extensionIndex = -1;
    float tonePitch = 0.0f;
    float accumulatedShift = 0.0f;
    float tuningReference = 0.0f;
    int32_t tuningMode = 0;
    float bodyNote = 0.0f;
    bool bodyNoteFromChord = false;
    bool keepTone = false;
};

// One cached Note-mode loudness estimate (per voice, slot and scan-pair member).
struct LoudnessCacheEntry
{
    double pairPosition = 0.0;
    double period = 0.0;
    int32_t length = 0;
    bool reverse = false;
    float gain = 1.0f;
    float levelFactor = 1.0f;
    const core::SourceLevels* source = nullptr;
    int32_t sourceLength = 0;
    int32_t windowChange = 0;
    float kneeX = -1.0f;
    float attackKneeX = -1.0f;
    float signedLevel = 0.0f;
    float signedVary = 0.0f;
    float windowAttackMs = 0.0f;
    int32_t rippleHash = 0;
    // The line a grain of this entry takes off its reads (offset + slope x
    // age, GrainParams): its span's level and tilt under its window.
    float sourceOffset = 0.0f;
    float sourceSlope = 0.0f;
};

// One MIDI voice's spawner state and clock.
struct SpawnerVoiceState
{
    static constexpr int maxSlots = SpawnNoteMode::maxSlots;
    static constexpr int maxDelayed = 32;

    // Clock
    double grainCountdown = 0.0;
    bool retriggerPending = false;
    int burstGrains = 0;
    float burstLevel = 1.0f;
    double burstSpacing = 0.0;
    bool burstIndex = false;
    double slotPeriods[maxSlots] {};
    double slotCountdowns[maxSlots] {};
    float slotSmoothed[maxSlots] {};
    float pairGain = 1.0f;
    bool pairSecond = false;
    double pendingDelay = 0.0;
    // Grid lock, set by the voice's last grain on the locked beat grid: the
    // division it was timed on and the line it aims at, in beats. The snapshot
    // builder re-times the countdown from them every block.
    double gridDivision = 0.0; // 0: no locked grain yet
    double gridNextLine = 0.0;
    double gridLastGrainBeat = -1.0;

    // Chord order
    int chordNoteIndex = 0;
    int64_t lastChordStep = -1;
    int lastChordNote = 0;

    // Scatter and figure
    double scatterPhaseX = 0.0, scatterPhaseY = 0.0;
    int clusterRemaining = 0;
    double clusterCenterX = 0.0, clusterCenterY = 0.0;
    double clusterWeylA = 0.0, clusterWeylB = 0.0;
    int clusterLengthCounter = 0;
    int glitchStep = 0;
    int glitchPoint = 0;
    float glitchX = 0.0f, glitchY = 0.0f;
    int glitchRepeats = 0;
    int figureIndex = 0;
    int ratchetCounter = 0;
    int ghostCounter = 0;
    double reverseRateAccumulator = 0.0, reverseCountAccumulator = 0.0;

    // Position
    int sliceIndex = -1;
    double lastSliceStart = -1.0;
    double lastSliceTime = 0.0;
    int64_t sliceWalkIndex = 0;
    int64_t sliceWalkLastStep = -1;
    double heldRatchetPosition = 0.0;
    double heldStepPosition = 0.0;

    // Grains started from this voice
    int activeIndices[320] {};
    int activeCount = 0;
    int highestIndex = -1;
    core::DelayedGrain delayed[maxDelayed] {};
    int delayedCount = 0;

    LoudnessCacheEntry loudness[maxSlots][2] {};
};

// The spawner's per-track state: per voice, and the lists it fills for the
// renderer, the body and the displays. Fixed capacity throughout.
struct CloudSpawnerState
{
    static constexpr int voices = 4;
    static constexpr int maxFades = 16;
    static constexpr int maxStrikes = 32;
    static constexpr int logCapacity = 256;

    SpawnerVoiceState voice[voices] {};
    XorShift128Plus strikeGenerator; // decides the strike chance; seeded with the track

    SpawnGrainFade grainFades[maxFades] {};
    int fadeCount = 0;
    int32_t strikeTimes[maxStrikes] {};
    int strikeCount = 0;
    // The block's pending strikes of the Strike exciter, cloud and freeze
    // grains alike, kept ascending; beyond the list's capacity they are dropped.
    void addStrike (int32_t centre) noexcept
    {
        if (strikeCount < 0 || strikeCount >= maxStrikes)
            return;
        int k = strikeCount++;
        while (k > 0 && strikeTimes[k - 1] > centre)
        {
            strikeTimes[k] = strikeTimes[k - 1];
            --k;
        }
        strikeTimes[k] = centre;
    }
    TrackHitList hits;
    StepShareState stepShare;

    struct LogEntry
    {
        double time = 0.0;
        double interval = 0.0;
    };
    LogEntry spawnLog[logCapacity] {};
    int spawnLogCount = 0;

    // Grains started, counted on the audio thread and read by the displays.
    // Copying the state (a test snapshots a track's grains) copies the count.
    struct Counter
    {
        std::atomic<int64_t> value { 0 };
        Counter() = default;
        Counter (const Counter& other) noexcept
            : value (other.value.load (std::memory_order_relaxed))
        {
        }
        Counter& operator= (const Counter& other) noexcept
        {
            value.store (other.value.load (std::memory_order_relaxed), std::memory_order_relaxed);
            return *this;
        }
    };
    Counter startedGrains;
    float trackedBodyNote = 0.0f;
    int currentNoteIndex = 0;
    double rippleEnd = 0.0;
    int varyCounter = 0;
    // The track's 48-bit generator (window vary, Note-mode spray); it starts
    // here when the track is built and runs on from there for the session.
    uint64_t varyState = 0x5eed7a11ull;
    int rippleCounter = 0;

    int positionHistogram[16] {};
    double positionRange[2] { 1.0, 0.0 };
    double spreadRange[2] { 1.0, 0.0 };

    static constexpr int scratchSize = 2048;
    float scratch[scratchSize] {};
    float scratchWindow[scratchSize] {}; // the Note-mode loudness estimate's window values
};
} // namespace granular
