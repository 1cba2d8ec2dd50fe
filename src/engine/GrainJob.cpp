#include "engine/GrainJob.h"

#include "analysis/CloudEnvelope.h"
#include "analysis/StepPattern.h"
#include "core/DisplayWords.h"
#include "engine/BodyStrum.h"
#include "dsp/DspPrimitives.h"
#include "engine/FreezeScheduler.h"
#include "engine/ModulationMaths.h"
#include "engine/ModulationSources.h"
#include "engine/ParameterMirror.h"
#include "engine/SnapshotBuilder.h"
#include "engine/TrackHarmonyBlock.h"
#include "engine/Track.h"
#include "engine/TrackGrainRendering.h"
#include "params/ModulationRoutes.h"
#include "params/RowLookup.h"
#include "grains/CloudSpawner.h"
#include "grains/GrainRendering.h"
#include "grains/QueuedGrainRetune.h"
#include "grains/StepsClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

namespace granular
{
namespace
{
using Snapshot = core::ParameterSnapshot;
using Track = core::Track;

constexpr int poolSize = TrackGrains::poolSize;

// Everything one call of the job works with; the spawner's hooks point here.
struct Job
{
    Track& track;
    Snapshot& s;
    TrackGrains& g;
    double fs = 48000.0;
    int lastVoice = 0;
    bool midiVoices = false;
    bool anyGate = false;
    bool cloudRunning = false;
    bool autoGainOn = false;
    bool hazeActive = false;
    // Grains per strum of the body (1, 2, 4 or 8; 0 off): the body's strum
    // period, set by the snapshot builder each block.
    int strumGrainCount = 0;
    int sourceLength = 0;
    SpawnContext spawn;
    VoiceSpawnValues values;
    FreezeContext freeze;
    // The regions of the track the freeze scheduler works on, for the chunk;
    // filled with the freeze context while the freeze is engaged.
    std::optional<FreezeTrackView> freezeView;
    harmony::MelodyPitchContext melodyPitch;
    harmony::MelodyCollectInput melodyCollect;
    harmony::MelodyHit melodyHits[TrackHitList::kCapacity] {};
    float routeEnv1Volume = 0.0f;
    float routeEnv2Volume = 0.0f;
    // Steps clock of the block, and where the step events come from and go
    bool stepsOn = false;
    StepsClockBlock stepsBlock;
    const core::StepEventLists* followedSteps = nullptr; // null: the track's own
    bool followedRendered = false;
    bool publishSteps = false; // some track follows this one's steps
    const TrackGrains::StepEntry* stepList = nullptr; // the followed free cloud's grain starts
    int stepListCount = 0;
    bool perSampleSegments = false; // a feature reads the track's own hits or output
    // Deferred spawns: with the melody playing the body from collected events
    // the voices due at a sample spawn after the freeze path, in order.
    bool deferSpawns = false;
    int deferred[TrackGrains::voices] {};
    int deferredCount = 0;
    // the playhead of the scan phase a spawn would read, while not yet worked out
    double scanPlayhead = 0.0;
    bool scanPhaseHeld = false;
    GrainModulationChunk modulationChunk;

    Job (Track& t, Snapshot& snapshot) noexcept
        : track (t)
        , s (snapshot)
        , g (t.grains)
    {
    }
};

int countPool (TrackGrains& g, int pool, int limit, int count) noexcept
{
    const int n = poolVisitCount (g, pool);
    const core::Grain* grains = g.pool (pool);
    for (int k = 0; k < n && count < limit; ++k)
    {
        const int index = g.useActiveList[pool] ? (int) g.activeList[pool][k] : k;
        if (index < poolSize && grains[index].active)
            ++count;
    }
    return count;
}

int countCloud (Job& j, int limit) noexcept
{
    int count = 0;
    for (int v = 0; v <= j.lastVoice && count < limit; ++v)
        count = countPool (j.g, v, limit, count);
    return count;
}

int countFreeze (Job& j, int limit) noexcept
{
    int count = 0;
    for (int v = 0; v <= j.lastVoice && count < limit; ++v)
        count = countPool (j.g, TrackGrains::voices + v, limit, count);
    return count;
}

// Hooks handed to the spawner.
void hookRender (void* user, int sample) noexcept { renderGrainsUpTo (static_cast<Job*> (user)->track, sample); }
int hookCountCloud (void* user, int limit) noexcept { return countCloud (*static_cast<Job*> (user), limit); }
int hookCountInUse (void* user, int limit) noexcept
{
    auto& j = *static_cast<Job*> (user);
    const int freeze = countFreeze (j, limit);
    return freeze >= limit ? freeze : freeze + countCloud (j, limit - freeze);
}
// Hooks handed to the freeze rhythm scheduler.
void hookFreezeWindow (void* user, core::GrainParams& params, int size, float) noexcept
{
    auto& j = *static_cast<Job*> (user);
    if (! j.spawn.window.perGrain)
        applyWindowEdges (j.spawn.window, params, (float) (size * 1000.0 / j.fs), false, false);
}
void hookLiveGuard (void* user, const core::GrainParams& params, double& start, int& size) noexcept
{
    const auto& s = static_cast<Job*> (user)->s;
    if (! s.source.liveUncaptured || s.source.liveWritePosition < 0)
        return; // the freeze source is not the buffer being recorded
    LiveGuardBlock block;
    block.sourceLength = (double) s.source.length;
    block.writeHead = (double) s.source.liveWritePosition;
    block.blockLength = s.blockLength;
    guardLiveFreezeGrain (block, params, start, size);
}
// A freeze on the live record ring reads it from its oldest sample
// (position 0, at the write head) to its newest (position 1, just behind it).
double hookFreezePosition (void* user, int, double position) noexcept
{
    const auto& s = static_cast<Job*> (user)->s;
    const int length = (int) s.source.length;
    if (! s.source.liveUncaptured || s.source.liveWritePosition < 0 || length < 1)
        return position; // a sample keeps its own positions
    return liveBufferPosition (position / (double) length, s.source.liveWritePosition, length, 0.0);
}
float hookFreezeOverlap (void* user, bool freezePath) noexcept
{
    auto& j = *static_cast<Job*> (user);
    const auto& s = j.s;
    auto& fs = j.track.freezeSchedule;
    bool gates[TrackGrains::voices] {};
    int active[TrackGrains::voices] {};
    for (int v = 0; v <= j.lastVoice; ++v)
    {
        gates[v] = freezePath && j.g.noteActive[v];
        active[v] = activeFreezeGrains (j.g, v);
    }
    FreezeOverlapInput in;
    in.freezePath = freezePath;
    in.rhythmStyle = isRhythmFreezeStyle (s.freeze.style);
    in.patternBuilt = fs.built && j.track.freezeRhythm.pattern.stepCount > 0;
    if (in.patternBuilt)
    {
        const double e = s.freeze.style == 0 ? std::max (0.0f, s.freeze.densityOverlap) / 3.0 : 1.0;
        in.patternExpectation =
            expectedFreezeGrains (fs.load, s.density.grainSizeMs * 0.001 * s.source.effectiveRate, e);
    }
    in.grainSizeMs = s.density.grainSizeMs;
    in.freezeRate = s.freeze.grainRate;
    in.voices = j.lastVoice + 1;
    in.gateOnFreezePath = gates;
    in.activeFreezeGrains = active;
    in.grainLimit = s.budget.maxGrains;
    bool stored = false;
    const float estimate = estimateFreezeOverlap (in, fs.overlapEstimate, stored);
    if (stored)
        fs.overlapEstimate = estimate;
    return estimate;
}
int hookCountFreeze (void* user, int limit) noexcept { return countFreeze (*static_cast<Job*> (user), limit); }
void hookFreezeGrainStarted (void* user, int voice, core::Grain& grain) noexcept
{
    auto& g = static_cast<Job*> (user)->g;
    const int v = std::clamp (voice, 0, TrackGrains::voices - 1);
    const auto index = &grain - g.freezePools[v].data();
    if (index >= 0 && index < (std::ptrdiff_t) g.freezePools[v].size())
        noteGrainStarted (g, TrackGrains::voices + v, (int) index);
    // the window's peak rises with every freeze grain that starts
    auto& j = *static_cast<Job*> (user);
    auto& peak = j.track.snapshotState.freeze.peakCurrent;
    peak = std::max (peak, countFreeze (j, poolSize));
}

// The grains kept for the freeze: the peak count of freeze grains in this
// half-second window or the last one (kept by the snapshot builder), or the
// snapshot's expected freeze grains when more.
int hookReserve (void* user) noexcept
{
    auto& j = *static_cast<Job*> (user);
    const auto& peaks = j.track.snapshotState.freeze;
    const float expected = std::isfinite (j.s.budget.freezeEstimate)
                               ? std::clamp (j.s.budget.freezeEstimate, 0.0f, (float) poolSize)
                               : 0.0f;
    return std::clamp (std::max ({ peaks.peakCurrent, peaks.peakPrevious, (int) std::ceil (expected) }), 0, poolSize);
}
double hookRoundToGrid (void*, double a, double b) noexcept { return b > 0.0 ? std::ceil (a / b - 1e-9) * b : a; }
double hookSnapNearInteger (void* user, double x) noexcept
{
    const double unit = static_cast<Job*> (user)->spawn.density.gridStep;
    const double q = unit > 0.0 ? x / unit : x;
    const double r = std::round (q);
    return std::abs (q - r) <= 1e-4 ? r : q;
}
void hookMatchLoudness (void* user, core::Grain& grain, double start, float pitch, bool reverse) noexcept
{
    matchLiveLoudness (static_cast<Job*> (user)->track, grain, start, pitch, reverse);
}
float hookRandomStep (void* user, float dejaVu, int length, float spread) noexcept
{
    auto& track = static_cast<Job*> (user)->track;
    auto settings = randomStepSettings (track);
    settings.dejaVu = dejaVu;
    settings.length = std::max (1, length);
    settings.spread = spread;
    modulation::stepRandomModulator (track.modulation.random, settings);
    return track.modulation.random.output;
}
std::int64_t hookAdvanceSliceWalk (void* user, std::int64_t index, int count, float amount) noexcept
{
    auto& walk = static_cast<Job*> (user)->track.snapshotState.slices;
    const int n = std::max (1, count);
    return stepSliceWalk (walk.walkState, (int) (((index % n) + n) % n), n, amount);
}
float hookLfo1 (void* user, int lane) noexcept
{
    auto& j = *static_cast<Job*> (user);
    return lfoValueAtLane (j.track, j.s, 0, lane);
}
GrainModulation hookModulation (void* user, int lane) noexcept
{
    auto& j = *static_cast<Job*> (user);
    return evaluateGrainModulation (j.track, j.s, lane);
}

bool plainOneShot (const core::CloudEnvelopeSettings& e) noexcept
{
    return e.enabled && ! e.loop && ! e.following && ! e.hitTriggered;
}

// Followed-track hit readers: the source's list of this block when it is the
// reader or has rendered, else its previous block's.
int followedHitCount (const Track& reader, const Track& other) noexcept
{
    const bool live = &reader == &other || reader.links.rendersBefore[other.index];
    const int count = other.curves.hitCounts[live ? 0 : 1];
    return std::clamp (count, 0, (int) other.curves.hitCurves[live ? 0 : 1].size());
}

int followedHitTime (const Track& reader, const Track& other, int i) noexcept
{
    const bool live = &reader == &other || reader.links.rendersBefore[other.index];
    return (int) other.curves.hitCurves[live ? 0 : 1][(size_t) i];
}

// The hits of `other` up to the sample, consumed through the reader's index;
// returns how many were consumed.
int consumeHits (const Track& reader, const Track* other, int& index, int time) noexcept
{
    if (other == nullptr)
        return 0;
    int consumed = 0;
    const int count = followedHitCount (reader, *other);
    while (index < count && followedHitTime (reader, *other, index) <= time)
    {
        ++index;
        ++consumed;
    }
    return consumed;
}

// LFO triggers and the Random clock from followed hits at one sample.
void followedHitTriggers (Job& j, int sample) noexcept
{
    auto& track = j.track;
    const auto& s = j.s;
    auto& st = j.g.job;
    const int time = track.timing.renderOffset + sample;
    const Track* sources[2] { s.lfo1.trigTrack, s.lfo2.trigTrack };
    if (sources[0] == nullptr && sources[1] == nullptr && s.random.clockTrack == nullptr)
        return;
    for (int k = 0; k < 2; ++k)
    {
        const int hits = consumeHits (track, sources[k], st.consumedHits[k], time);
        const bool second = k == 1;
        const LfoLaneShape shape { second ? s.lfo2.shape : s.lfo1.shape, second ? s.lfo2.steps : s.lfo1.steps,
                                   second ? s.lfo2.smooth : s.lfo1.smooth, second ? s.lfo2.tilt : s.lfo1.tilt };
        for (int h = 0; h < hits; ++h)
            lfoTriggerHit (track.modulation.lfo[k], second ? s.lfo2.trigMode : s.lfo1.trigMode,
                           std::max (1, second ? s.lfo2.trigEveryCount : s.lfo1.trigEveryCount),
                           second ? s.lfo2.startPhase : s.lfo1.startPhase, shape);
    }
    const int hits = consumeHits (track, s.random.clockTrack, st.consumedHits[2], time);
    const int every = std::max (1, s.random.everyCount);
    for (int h = 0; h < hits; ++h)
    {
        if (st.randomTriggerCounter >= every)
            st.randomTriggerCounter = 0;
        if (st.randomTriggerCounter == 0)
            modulation::stepRandomModulator (track.modulation.random, randomStepSettings (track));
        st.randomTriggerCounter = (st.randomTriggerCounter + 1) % every;
    }
}

// The note collector's input of the block, shared by the spawner's
// collections at its hits and the chunk-end collection.
void setUpMelodyCollect (Job& j) noexcept
{
    const auto& h = j.track.harmony;
    auto& in = j.melodyCollect;
    in.melodyBody = h.melodyBodyActive;
    in.hitMode = h.melodyEventSources[0] || h.melodyEventSources[1] || h.melodyEventSources[2];
    in.clockStart = j.s.timeline.beatPosition;
    in.clockRate = j.s.timeline.beatsPerSample;
    copyHitsForMelody (j.g.cloud.hits, j.melodyHits, in);
}

// The spawner's view of the block, from the snapshot and the track: one
// function per record of SpawnContext. Every field is written here (tests
// fill the context over two byte patterns and find any byte left as it was).

// Whether the steps clock runs in this block.
bool stepsClockRuns (const Snapshot& s) noexcept
{
    return s.transport.followingSteps && s.transport.playing && s.follow.timelineValid;
}

void fillFrame (Job& j) noexcept
{
    auto& c = j.spawn.frame;
    const auto& s = j.s;
    c.outputRate = j.fs;
    c.trackIndex = j.track.index;
    c.subBlockOffset = j.track.timing.renderOffset;
    c.trackClock = s.timeline.blockStartSample; // the spawner adds the sample index within the block
    c.beatsAtStart = s.timeline.beatPosition;
    c.beatsPerSample = s.timeline.beatsPerSample;
    // the steps clock moves these on at every step
    const bool steps = stepsClockRuns (s);
    c.stepCounter = steps ? j.g.job.steps.stepCounter : -1;
    c.followedStepCount = steps ? j.g.job.steps.stepCounter : 0;
    std::uint32_t gates = 0;
    int open = 0;
    for (int v = 0; v < TrackGrains::voices; ++v)
        if (j.g.noteActive[v])
        {
            gates |= 1u << v;
            ++open;
        }
    c.openGates = gates;
    c.openVoices = std::max (1, open);
    c.tempoBpm = s.transport.tempo > 0.0f ? s.transport.tempo : params::defaultOf ("bpm");
}

void fillChord (Job& j) noexcept
{
    auto& c = j.spawn.chord;
    const auto& s = j.s;
    c.notesPerSpawn = std::max (1, s.chord.stack ? s.harmony.stackVoices : 1);
}

void fillNoteMode (Job& j) noexcept
{
    auto& c = j.spawn.noteMode;
    c.highPassHold = &j.track.effects.grainHighPass.hold;
    c.blockOffset = j.track.timing.renderOffset;
}

void fillMelody (Job& j) noexcept
{
    auto& c = j.spawn.melody;
    auto& track = j.track;
    const auto& h = track.harmony;
    c.melodyBody = h.melodyBodyActive;
    c.melodyFollowsSteps = h.melodyEventSources[2]; // one chord per followed step
    c.melodyEventSource = h.melodyEventSources[0] || h.melodyEventSources[1] || h.melodyEventSources[2];
    c.melodyState = &track.harmony.melody;
    c.melodyClock = &track.harmony.eventClock;
    j.melodyPitch = harmony::melodyPitchContext (track.harmony, track.index, track.timing.renderOffset,
                                                 harmony::harmonySourceOf (track), track.tuning);
    c.melodyPitch = &j.melodyPitch;
    setUpMelodyCollect (j);
    c.melodyCollect = &j.melodyCollect;
    c.melodyHits = j.melodyHits;
}

void fillHarmony (Job& j) noexcept
{
    auto& c = j.spawn.harmony;
    const auto& s = j.s;
    auto& track = j.track;
    c.walkLengthOn = track.links.walkLengthChoice > 0;
    c.harmonyFeed = s.harmony.track != nullptr
                        ? &harmony::harmonyStateFor (track.harmony, s.harmony.track->harmony, s.harmony.track->index)
                        : nullptr;

    // The grains' Random pitch quantiser: a Random-to-Pitch route with an
    // amount, a scale, and a focus other than the whole scale.
    c.randomFocusActive = s.random.quantisePitch;
    c.randomFocusSet = randomFocusSet (s.scale.focus);
}

void fillModulation (Job& j) noexcept
{
    auto& c = j.spawn.modulation;
    const auto& s = j.s;
    auto& track = j.track;
    c.randomPerGrain = s.random.perGrain;
    c.randomDejaVu = s.random.dejaVu;
    c.randomLength = std::max (1, s.random.loopLength);
    c.randomSpread = s.random.spread;
    c.randomToVolume = s.volumeMod.random;
    c.randomOutput = track.modulation.random.output;
    c.stepRandomModulator = hookRandomStep;
    c.randomUser = &j;

    c.lfo1Amount[SpawnModulation::lfoPosition] = s.lfo1Depths.position;
    c.lfo1Amount[SpawnModulation::lfoGrainSize] = s.lfo1Depths.grainSize;
    c.lfo1Amount[SpawnModulation::lfoDensity] = s.lfo1Depths.density;
    c.lfo1Amount[SpawnModulation::lfoPitch] = s.lfo1Depths.pitch;
    c.lfo1Amount[SpawnModulation::lfoCenter] = s.lfo1Depths.center;
    c.lfo1Amount[SpawnModulation::lfoRotate] = s.lfo1Depths.rotate;
    c.lfo1Amount[SpawnModulation::lfoLayer] = s.lfo1Depths.layer;
    c.lanePhaseOffset[0] = false; // lane 0 never takes an offset
    for (int lane = 1; lane < SpawnModulation::lanes; ++lane)
        c.lanePhaseOffset[lane] =
            track.modulation.lfo[0].staggerOffsets[lane] != 0.0 || track.modulation.lfo[1].staggerOffsets[lane] != 0.0;
}

void fillScatter (Job& j) noexcept
{
    j.spawn.scatter.intervalMode = j.s.transport.timing;
}

// Density, its sync grid and the budget.
void fillDensity (Job& j) noexcept
{
    auto& c = j.spawn.density;
    const auto& s = j.s;
    // The sync grid runs on the block's beat clock, so synced grains land on
    // the beat lines; without a running beat clock it counts track samples.
    const bool beats = s.timeline.beatsPerSample > 0.0 && s.timeline.divisionBeats > 0.0;
    c.syncPeriodUnits = beats ? s.timeline.divisionBeats : s.density.divisionSamples;
    c.gridOrigin = beats ? s.timeline.beatPosition : s.timeline.blockStartSample;
    c.gridStep = beats ? s.timeline.beatsPerSample : 1.0;
    c.gridLocked = beats && s.timeline.gridLocked;
    c.grainCap = std::clamp (s.budget.maxGrains > 0 ? s.budget.maxGrains : poolSize, 1, poolSize);
}

void fillSteps (Job& j) noexcept
{
    auto& c = j.spawn.steps;
    const auto& s = j.s;
    c.following = s.transport.followingSteps;
}

void fillBody (Job& j) noexcept
{
    auto& c = j.spawn.body;
    const auto& s = j.s;
    auto& track = j.track;
    // The grains carry their notes to the body when it follows them.
    c.bodyFollow = std::clamp (track.mirrorIndex (slot::bodyFollow), 0, 2);
    c.bodyOnGrains = track.mirrorOn (slot::ringsEnabled) && c.bodyFollow != 0 && j.strumGrainCount != 0;
    // No parameter sets the grains' rate vibrato: it stays off.
    c.ring.active = false;
    c.ring.chance = 0.0f;
    c.ring.depth = 0.0f;
    c.ring.spread = 0.0f;
    c.ring.decay = 0.0f;
    c.ring.frequency = 0.0f;
    c.ring.ratio = 1.0f;
}

// Where a grain may read: the source, the feedback ring and the region.
void fillSource (Job& j) noexcept
{
    auto& c = j.spawn.source;
    const auto& s = j.s;
    const auto& loop = j.track.feedback;
    c.sourceLevels = &s.source.effectiveLevels;
    c.sourceLength = j.sourceLength;
    c.sourceRate = s.source.effectiveRate > 0.0 ? s.source.effectiveRate : j.fs;
    c.blockLength = s.blockLength;
    c.feedback.levels = &s.source.feedbackLevels;
    c.feedback.ringLength = loop.length;
    c.feedback.filledLength = loop.ready ? std::clamp (loop.fill, 0, loop.length) : 0;
    c.feedback.writeIndex = loop.writePosition;
    c.feedback.loopDelay = loop.minimumAge;
}

void fillSlices (Job& j) noexcept
{
    auto& c = j.spawn.slices;
    const auto& s = j.s;
    const auto& walk = j.track.snapshotState.slices;
    // A free-running walk is stepped by the snapshot builder, which lists
    // the block's slice changes; the synced walks step in the spawner.
    const bool events = s.slices.walkActive && walk.clockMode == 0;
    c.sliceEvents = walk.events;
    c.sliceEventCount = events ? std::clamp (walk.eventCount, 0, (int) std::size (walk.events)) : 0;
    c.lastSliceEventTime = events ? std::max (0.0, s.timeline.blockStartSample - walk.timeIntoSliceAtBlockStart) : -1.0;
    c.lastSliceEventSlice = walk.indexAtBlockStart;
    c.advanceSliceWalk = hookAdvanceSliceWalk;
    c.walkUser = &j;
}

// The Timbre order's loudness lists.
void fillTimbre (Job& j) noexcept
{
    auto& c = j.spawn.timbre;
    const auto* a = j.s.source.analysis;
    c.analysisPresent = a != nullptr;
    for (int k = 0; k < SpawnTimbre::sizeClasses; ++k)
    {
        auto& list = c.loudness[k];
        list.frames = a != nullptr ? a->loudnessFrames[(size_t) k].data() : nullptr;
        list.gains = a != nullptr ? a->loudnessGains[(size_t) k].data() : nullptr;
        list.count = a != nullptr ? (int) a->loudnessFrames[(size_t) k].size() : 0;
        list.gainCount = a != nullptr ? (int) a->loudnessGains[(size_t) k].size() : 0;
        list.hop = a != nullptr ? a->loudnessHops[(size_t) k] : 0;
    }
}

// The rate at which the grains' start moves through the source, relative to
// playing it (1 = as fast as a grain at pitch 0 reads it): grains that read
// at that rate read the same samples and sum coherently.
float referenceRate (const Snapshot& s, double fs) noexcept
{
    if (s.source.live)
        return 1.0f; // the start follows the record head
    if (s.scan.synced && s.scan.cycleSamples > 0.0 && s.source.rate > 0.0)
        return (float) ((s.region.pingPong ? 2.0 : 1.0) * s.region.span * s.source.ownLength * fs
                        / (s.scan.cycleSamples * s.source.rate));
    return std::abs (s.region.speed) > 1e-6f ? s.scan.speedModulated : 0.0f;
}

float spawnSizeMs (const Snapshot& s) noexcept { return s.density.grainSizeMs > 0.0f ? s.density.grainSizeMs : 50.0f; }

void fillSize (Job& j) noexcept
{
    auto& c = j.spawn.size;
    const auto& s = j.s;
    c.sizeMs = spawnSizeMs (s);
    c.expectedOverlap = std::max (1.0f, s.budget.cloudEstimate);
    c.referenceRate = referenceRate (s, j.fs);
}

void fillWindow (Job& j) noexcept
{
    auto& w = j.spawn.window;
    const auto& s = j.s;
    auto& track = j.track;
    const auto& cache = track.snapshotState.windows;
    const auto& gw = track.snapshotState.grainWindow;
    w.outputRate = j.fs;
    w.windowChange = (std::int32_t) cache.generation; // a new main table
    w.shape = s.window.shape;
    w.shapeParam = s.window.paramEffective;
    w.table = s.window.table;
    w.modifiers = track.windows.currentModifiers != nullptr ? *track.windows.currentModifiers : cache.mainModifiers;
    w.gain = track.windows.gains[0];
    w.gainCoherent = track.windows.gains[1];
    w.nominalMs = cache.windowLengthMs > 0.0f ? cache.windowLengthMs : spawnSizeMs (s);
    w.measure = cache.mainMeasure;
    w.attackLimitMs = gw.minimumAttackMs;
    w.releaseLimitMs = gw.minimumReleaseMs;
    w.perGrain = gw.shaping;
    // A flat window, or a table that could not be rebuilt, keeps its edges.
    w.edgesFixed = cache.mainFlat || cache.allocationFailed;
    w.vary = gw.vary;
    w.varyRound = gw.varyRound;
    w.attackMs = gw.attackMs;
}

void fillRipple (Job& j) noexcept
{
    auto& r = j.spawn.ripple;
    const auto& s = j.s;
    const auto& gw = j.track.snapshotState.grainWindow;
    r.on = gw.ripple;
    r.amount = gw.rippleDepth;
    r.shape = gw.ring; // Ring shapes the ripple's swing, as the window scope draws it
    r.drift = gw.driftRipple;
    r.rateMode = gw.rateMode;
    r.rate = gw.rate;
    r.rateNote = gw.ratio;
    // Sync rate: cycles per beat on the block's beat clock (or on the tempo
    // from the track clock while that clock stands).
    r.syncRate = gw.syncFactor;
    const float tempo = s.transport.tempo > 0.0f ? s.transport.tempo : params::defaultOf ("bpm");
    r.clockStep = s.timeline.beatsPerSample > 0.0 ? s.timeline.beatsPerSample : tempo / 60.0 / j.fs;
    r.clockOrigin =
        s.timeline.beatsPerSample > 0.0 ? s.timeline.beatPosition : s.timeline.blockStartSample * r.clockStep;
    r.stepsIndex = gw.stepsIndex;
    r.seed = j.track.windows.seed;
}

void fillHooks (Job& j) noexcept
{
    auto& c = j.spawn.hooks;
    c.jobUser = &j;
    c.renderGrainsUpTo = hookRender;
    c.grainReserve = hookReserve;
    c.countCloudGrains = hookCountCloud;
    c.countGrainsInUse = hookCountInUse;
    c.roundToStepGrid = hookRoundToGrid;
    c.snapNearInteger = hookSnapNearInteger;
    c.matchLiveLoudness = hookMatchLoudness;

    j.values.user = &j;
    j.values.lfo1Value = hookLfo1;
    j.values.modulation = hookModulation;
}

// What the job reads of the track for the whole chunk.
void setUpJob (Job& j) noexcept
{
    auto& track = j.track;
    const auto& s = j.s;
    const auto& g = j.g;
    j.fs = track.sampleRate > 0.0 ? track.sampleRate : core::Track::fallbackSampleRate;
    j.lastVoice = std::clamp (g.highestNoteSlot, 0, TrackGrains::voices - 1);
    j.midiVoices = g.midiVoicesActive;
    for (bool gate : g.noteActive)
        j.anyGate = j.anyGate || gate;
    j.cloudRunning = s.transport.playing && ! (j.midiVoices && ! j.anyGate);
    const auto* source = s.source.buffer;
    j.sourceLength = source != nullptr ? source->getNumSamples() : 0;
    if (s.source.effectiveLevels.count < 1 || s.source.effectiveLevels.levels[0] == nullptr)
        j.sourceLength = 0;
    j.routeEnv1Volume = s.volumeMod.env1;
    j.routeEnv2Volume = s.volumeMod.env2;
    j.strumGrainCount = std::max (0, track.effects.strum.strumPeriod);
}

// The freeze rhythm scheduler's view of the chunk.
void fillFreezeContext (Job& j) noexcept
{
    auto& f = j.freeze;
    f.records = freezeRecordsOf (j.s);
    f.user = &j;
    f.setupWindow = hookFreezeWindow;
    f.setupPosition = hookFreezePosition;
    f.patternChanged = nullptr; // nothing here waits for a new pattern
    f.patternChangedSecond = nullptr;
    f.soundingGrains = hookCountFreeze;
    f.grainStarted = hookFreezeGrainStarted;
    f.harmony = &j.spawn;
    f.liveGuard = hookLiveGuard;
    f.overlapEstimate = hookFreezeOverlap;
    if (j.s.transport.freezeEngaged)
        j.freezeView.emplace (freezeTrackViewOf (j.track));
}

void fillSpawnContext (Job& j) noexcept
{
    j.spawn.readSnapshot (j.s);
    fillFrame (j);
    fillChord (j);
    fillNoteMode (j);
    fillMelody (j);
    fillHarmony (j);
    fillModulation (j);
    fillScatter (j);
    fillDensity (j);
    fillSteps (j);
    fillBody (j);
    fillSource (j);
    fillSlices (j);
    fillTimbre (j);
    fillSize (j);
    fillWindow (j);
    fillRipple (j);
    fillHooks (j);
}

float routeAmount (const Snapshot& s, int source, int destination) noexcept
{
    const int r = modulation::findRoute (source, destination);
    return r >= 0 ? s.routes.amounts[r] : 0.0f;
}

// Per-voice lanes of Note mode as the snapshot settled them: whether the
// voices play on their own buses, and which cloud envelopes run per voice
// (and per chord note, with a stagger).
void setUpVoiceLanes (Job& j) noexcept
{
    auto& track = j.track;
    const auto& lanes = track.modulation.lanes;
    auto& mc = track.modulation.grainClock;
    const int staggerSlots[2] { slot::cloudEnvStagger, slot::cloudEnv2Stagger };
    for (int k = 0; k < 2; ++k)
    {
        mc.perVoiceEnvelope[k] = lanes.perVoiceEnvelope[k];
        mc.perNoteEnvelope[k] = lanes.perVoiceEnvelope[k] && track.mirrorValue (staggerSlots[k]) > 0.0f;
    }
    mc.busRouting = lanes.lanesOn;
    mc.perBusOutputs = mc.busRouting;
}

// One sample of the per-voice cloud envelopes: each voice (and chord note)
// runs its own copy, gated by Play and its key; the values go to the slots.
void runVoiceEnvelopes (Job& j, int time) noexcept
{
    auto& track = j.track;
    const auto& s = j.s;
    auto& mod = track.modulation;
    auto& mc = mod.grainClock;
    for (int k = 0; k < 2; ++k)
    {
        if (! mc.perVoiceEnvelope[k])
            continue;
        const auto& settings = k == 0 ? s.env1.settings : s.env2.settings;
        const bool oneShot = plainOneShot (settings);
        const bool timed = k == 0 ? s.env1.timeRouted : s.env2.timeRouted;
        const float speed = timed ? envelopeTimeScale (track, s, k) : 1.0f;
        const int notes = mc.perNoteEnvelope[k] ? grainNotesPerVoice : 1;
        for (int v = 0; v <= j.lastVoice; ++v)
        {
            const bool gate = s.transport.playing && (! j.midiVoices || j.g.noteActive[v]);
            for (int n = 0; n < notes; ++n)
            {
                auto& copy = mod.voiceEnvelopes[k][v * grainNotesPerVoice + n];
                const auto& other = mc.perVoiceEnvelope[1 - k] ? mod.voiceEnvelopes[1 - k][v * grainNotesPerVoice + n]
                                                               : mod.envelopes[1 - k];
                copy.triggered = false;
                copy.peakEvent = copy.endEvent = false;
                float value;
                if (! oneShot || gate || copy.stage != 0 || copy.level.isSmoothing())
                    value = modulation::advanceEnvelope (copy, other, settings, time, gate, false, timed, speed,
                                                         mc.perNoteEnvelope[k] ? mod.envelopeStagger[k].timeScales[n]
                                                                               : 1.0);
                else
                    value = modulation::applyEnvelopeCurve (copy, settings, copy.level.getCurrentValue());
                mc.slotEnvelopeValues[voiceSlotIndex (v, n)][k] = value;
            }
            for (int n = notes; n < grainNotesPerVoice; ++n)
                mc.slotEnvelopeValues[voiceSlotIndex (v, n)][k] = mc.slotEnvelopeValues[voiceSlotIndex (v, 0)][k];
        }
    }
}

// Which voices' own envelope release still sounds; true when a non-looping
// per-voice copy releases audibly (it keeps the cloud alive).
bool voiceReleaseStates (Job& j) noexcept
{
    auto& mod = j.track.modulation;
    auto& mc = mod.grainClock;
    const float volume[2] { j.routeEnv1Volume, j.routeEnv2Volume };
    bool keepAlive = false;
    for (int v = 0; v <= j.lastVoice; ++v)
    {
        bool sounding = false;
        for (int k = 0; k < 2; ++k)
        {
            if (! mc.perVoiceEnvelope[k])
                continue;
            const auto& settings = k == 0 ? j.s.env1.settings : j.s.env2.settings;
            const int notes = mc.perNoteEnvelope[k] ? grainNotesPerVoice : 1;
            for (int n = 0; n < notes; ++n)
            {
                const auto& copy = mod.voiceEnvelopes[k][v * grainNotesPerVoice + n];
                const bool audible = copy.stage == 4 && volume[k] != 0.0f && copy.curved > 0.0f;
                if (audible && ! settings.loop)
                    keepAlive = true;
                if (audible && plainOneShot (settings))
                    sounding = true;
            }
        }
        mc.voiceReleaseSounding[v] = j.midiVoices && mc.voiceInRelease[v] && sounding;
    }
    return keepAlive;
}

// The steps clock's block values, where the followed events come from, and
// whether followers read this track's step events.
void setUpStepsClock (Job& j) noexcept
{
    auto& track = j.track;
    const auto& s = j.s;
    auto& st = j.g.job;
    const Track* followed = s.steps.followed != nullptr ? s.steps.followed : &track;
    j.stepsOn = stepsClockRuns (s);
    if (j.stepsOn && (! st.stepsClockWasRunning || st.stepsFollowedIndex != followed->index))
        ++st.stepsGeneration;
    st.stepsClockWasRunning = j.stepsOn;
    st.stepsFollowedIndex = followed->index;

    auto& b = j.stepsBlock;
    b.generation = st.stepsGeneration;
    b.steps = s.steps.followSteps;
    b.hits = ! s.steps.followSteps;
    b.ghosts = s.steps.hitsAndGhosts;
    b.every = std::max (1, s.steps.every);
    b.stepsGrains = std::max (1, s.steps.grains);
    b.tickPosition = s.timeline.gridPosition;
    b.samplesPerTick = std::max (1.0, s.timeline.samplesPerSixteenth);
    b.gridMode = s.follow.gridMode;
    b.stepLength = s.follow.gridMode > 0 ? s.follow.gridBeats : 0.0;
    b.positionBase = s.follow.beatPosition;
    b.positionIncrement = s.follow.beatsPerSample;
    b.intervals = &followed->freezeSchedule.eventIntervalTable;
    j.followedSteps = s.steps.followed != nullptr ? &s.steps.followed->grains.stepEvents : nullptr;
    j.followedRendered = s.steps.followed != nullptr && track.links.rendersBefore[s.steps.followed->index];
    j.stepList = nullptr;
    j.stepListCount = 0;
    if (j.stepsOn && s.steps.followSteps && s.follow.freeRunning)
    {
        const bool live = s.steps.followed == nullptr || j.followedRendered;
        const auto& entries = followed->grains.stepEntries;
        const auto& list = live ? entries.live : entries.published;
        j.stepList = list.data();
        j.stepListCount =
            std::clamp (live ? core::acquireCount (entries.liveCount) : entries.publishedCount, 0, (int) list.size());
    }

    j.publishSteps = false;
    for (const Track* other : track.tracks)
        if (other != nullptr && other->links.stepsFollowTrack == track.index)
            j.publishSteps = true;
}

// The spawner's and the renderer's active lists of voice v's cloud pool
// merged, so that every grain the spawner started is visited.
void syncVisitList (TrackGrains& g, int v) noexcept
{
    auto& state = g.cloud.voice[v];
    const auto* pool = g.cloudPools[v].data();
    std::uint16_t merged[poolSize];
    int n = 0, a = 0, b = 0;
    const auto* list = g.activeList[v];
    const int count = g.activeCount[v];
    while ((a < count || b < state.activeCount) && n < poolSize)
    {
        const int x = a < count ? (int) list[a] : poolSize + 1;
        const int y = b < state.activeCount ? state.activeIndices[b] : poolSize + 1;
        if (y < 0 || y >= poolSize || ! pool[y].active)
        {
            if (b < state.activeCount && (y < 0 || y >= poolSize || ! pool[y].active))
            {
                ++b;
                continue;
            }
        }
        if (x <= y)
        {
            merged[n++] = (std::uint16_t) x;
            ++a;
            if (x == y)
                ++b;
        }
        else
        {
            merged[n++] = (std::uint16_t) y;
            g.highWater[v] = std::max (g.highWater[v], y);
            ++b;
        }
    }
    std::copy (merged, merged + n, g.activeList[v]);
    g.activeCount[v] = n;
    if (n > 0)
        g.highWater[v] = std::max (g.highWater[v], (int) merged[n - 1]);
}

// The spawner's own lists without the grains that ended.
void pruneSpawnerLists (TrackGrains& g) noexcept
{
    for (int v = 0; v < TrackGrains::voices; ++v)
    {
        auto& state = g.cloud.voice[v];
        const auto* pool = g.cloudPools[v].data();
        int n = 0;
        for (int k = 0; k < state.activeCount; ++k)
        {
            const int index = state.activeIndices[k];
            if (index >= 0 && index < poolSize && pool[index].active)
                state.activeIndices[n++] = index;
        }
        state.activeCount = n;
    }
}

// Only a spawn reads the scan phase, and most samples spawn nothing: the
// playhead it comes from is kept and the division made when a spawn needs it.
void holdScanPhase (Job& j, double playhead) noexcept
{
    j.scanPlayhead = playhead;
    j.scanPhaseHeld = true;
}

void spawn (Job& j, int v, int sample, int slot) noexcept
{
    if (j.scanPhaseHeld)
    {
        const double B = j.s.region.start, E = j.s.region.end;
        j.values.scanPhase = E - B > 0.0 ? (float) ((j.scanPlayhead - B) / (E - B)) : 0.0f;
        j.scanPhaseHeld = false;
    }
    auto& cloud = j.g.cloud;
    const auto before = cloud.startedGrains.value.load (std::memory_order_relaxed);
    const int logged = cloud.spawnLogCount;
    spawnGrain (j.g, j.spawn, j.values, v, sample, slot);
    if (cloud.startedGrains.value.load (std::memory_order_relaxed) != before)
        syncVisitList (j.g, v);
    // a logged start is a step entry for the tracks that follow this one's steps
    auto& entries = j.g.stepEntries;
    if (j.publishSteps && cloud.spawnLogCount > logged && entries.liveCount < (int) entries.live.size())
    {
        entries.live[(size_t) entries.liveCount] = { j.track.timing.renderOffset + sample,
                                                     (float) cloud.spawnLog[cloud.spawnLogCount - 1].interval };
        core::releaseCount (entries.liveCount, entries.liveCount + 1);
    }
}

void insertSpawnerIndex (SpawnerVoiceState& v, int index) noexcept
{
    int i = 0;
    while (i < v.activeCount && v.activeIndices[i] < index)
        ++i;
    if (i < v.activeCount && v.activeIndices[i] == index)
        return;
    if (v.activeCount >= poolSize)
        return;
    for (int k = v.activeCount; k > i; --k)
        v.activeIndices[k] = v.activeIndices[k - 1];
    v.activeIndices[i] = index;
    ++v.activeCount;
    v.highestIndex = std::max (v.highestIndex, index);
}

// What the retuning of a queued grain of voice v reads at the sample (every
// field written: tests fill it over two byte patterns).
void fillQueuedRetuneInput (QueuedRetuneInput& in, Job& j, int v, int sample) noexcept
{
    const auto& c = j.spawn;
    const auto stamped = harmony::chordInFeed (*c.harmony.harmonyFeed, c.frame.subBlockOffset + sample);
    in.chord = stamped.chord;
    in.stamp = stamped.stamp;
    in.chordType = c.harmony.harmonyFeed->chordType;
    in.keepTriadsPlain = c.harmony.harmonyFeed->keepTriadsPlain;
    in.voiceOffset = j.midiVoices ? j.g.noteOffset[v] : 0.0f;
    in.pitchBase = c.pitch.settings->semitones + c.harmony.settings->leaderPitchOffset;
    in.scaleType = c.harmony.scale->type;
    in.quantizeAmount = c.harmony.scale->active;
    in.scaleRoot = c.harmony.scale->root;
    in.harmonyOn = j.s.harmony.active;
    in.chordSet = c.chord.settings->set;
    in.chordSnap = c.harmony.settings->linked;
    in.melodyActive = c.harmony.settings->melodyRunning;
    in.tuning = c.harmony.scale->tuning;
    in.bodyStrums = j.strumGrainCount != 0;
    in.noteRateRipple = c.ripple.rateMode == 1;
    in.lowestOpenOffset = lowestOpenVoiceOffset (j.track);
    in.pitchFineCents = c.pitch.settings->fineCents;
    in.pedal = c.harmony.settings->walkFollowMode == 4;
}

// Queued (strummed) grains of voice v: each due one starts at the sample.
void runDelayedGrains (Job& j, int v, int sample) noexcept
{
    auto& state = j.g.cloud.voice[v];
    int i = 0;
    while (i < state.delayedCount)
    {
        auto& d = state.delayed[i];
        d.delay -= 1;
        if (d.delay >= 1)
        {
            ++i;
            continue;
        }
        if (j.spawn.harmony.harmonyFeed != nullptr)
        {
            QueuedRetuneInput in;
            fillQueuedRetuneInput (in, j, v, sample);
            retuneQueuedGrain (d, in);
        }
        renderGrainsUpTo (j.track, sample);
        auto& pool = j.g.cloudPools[v];
        if (core::Grain* grain = findFreeGrain (pool.data(), (int) pool.size()))
        {
            const int index = (int) (grain - pool.data());
            noteGrainStarted (j.g, v, index);
            insertSpawnerIndex (state, index);
            const core::SourceLevels& levels = d.fromFeedback ? j.s.source.feedbackLevels : j.s.source.effectiveLevels;
            const double rate = d.fromFeedback ? j.fs : j.spawn.source.sourceRate;
            startGrain (*grain, levels, rate, j.fs, d.startPosition, d.length, d.request);
            if (d.fromFeedback)
                matchLiveLoudness (j.track, *grain, d.startPosition, d.request.pitchRatio, d.request.reverse);
            auto& cloud = j.g.cloud;
            cloud.startedGrains.value.fetch_add (1, std::memory_order_relaxed);
            if (j.spawn.body.strike->active)
                maybeListStrike (cloud, j.spawn.body.strike->chance, d.length / 2 + sample);
        }
        state.delayed[i] = state.delayed[state.delayedCount - 1];
        state.delayedCount -= 1;
    }
}

struct SyncedScan
{
    double position = 0.0;
    double direction = 1.0;
};

// The synced scan's playhead and direction at cycle position x.
SyncedScan syncedScanPosition (double x, double regionStart, double span, bool pingPong) noexcept
{
    x -= std::floor (x);
    SyncedScan out;
    out.direction = pingPong && x >= 0.5 ? -1.0 : 1.0;
    out.position = regionStart + span * (pingPong ? (x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x) : x);
    return out;
}

// A sample source's scan over its region, without the synced clock: what a
// playhead's step reads, the same on every sample of a chunk.
struct SampleScan
{
    double start = 0.0, end = 0.0;
    double step = 0.0;
    float width = 0.0f;
    float position = 0.0f;
    bool moving = false;
    bool pingPong = false;
};

SampleScan sampleScanOf (const Snapshot& s) noexcept
{
    SampleScan r;
    r.start = s.region.start;
    r.end = s.region.end;
    r.step = s.scan.step;
    r.width = s.region.width;
    r.position = s.cloud.position;
    r.moving = std::abs (s.region.speed) > 1e-6f;
    r.pingPong = s.region.pingPong;
    return r;
}

// One sample of that scan: the playhead moves by the step, wrapped or
// folded into the region, or rests at the position while the scan stands.
inline void stepSampleScan (const SampleScan& r, double& p, double& direction) noexcept
{
    const double B = r.start, E = r.end;
    if (r.moving)
    {
        if (r.pingPong)
        {
            p += direction * std::abs (r.step);
            if (p > E)
            {
                p = 2.0 * E - p;
                direction = -1.0;
            }
            if (p < B)
            {
                p = 2.0 * B - p;
                direction = 1.0;
            }
            p = std::clamp (p, B, std::max (B, E));
        }
        else
        {
            p += r.step;
            const double length = r.width > 0.0f ? (double) r.width : E - B;
            if (length >= 0.0001)
                p = B + length * ((p - B) / length - std::floor ((p - B) / length));
            else if (E - B > 0.0)
                p = B + (E - B) * ((p - B) / (E - B) - std::floor ((p - B) / (E - B)));
            else
                p = B;
        }
    }
    else
        p = std::clamp ((double) r.position, B, std::max (B, E));
}

// The voice's scan playhead for this sample (sample sources; live sources
// follow the position).
void advancePlayhead (Job& j, int v, bool active, bool jumped) noexcept
{
    auto& t = j.track.timing;
    auto& clock = j.g.job.voices[v];
    const auto& s = j.s;
    double& p = t.playheads[v];
    if (s.source.live)
    {
        const double position = s.cloud.position;
        if (std::abs (s.region.speed) <= 1e-6f || clock.lastPositionParam < 0.0)
            p = position;
        else
        {
            p += (position - clock.lastPositionParam) + s.scan.step;
            p -= std::floor (p);
        }
        clock.lastPositionParam = position;
        return;
    }
    clock.lastPositionParam = -1.0;
    if (! (v == 0 || (active && ! jumped)))
        return;
    if (s.scan.synced && s.scan.cycleSamples > 0.0)
    {
        // Synced scan: the track's scan clock before this sample over the
        // period, from the phase offset the snapshot builder keeps.
        const auto& c = j.track.snapshotState.clocks;
        const SyncedScan scan = syncedScanPosition ((c.scanAnchor - c.scanOffset) / s.scan.cycleSamples + c.scanPhase,
                                                    s.region.start, s.region.span, s.region.pingPong);
        p = scan.position;
        t.directions[v] = scan.direction;
    }
    else
        stepSampleScan (sampleScanOf (s), p, t.directions[v]);
}

// The Note-mode read position after the playhead: spray, then folded into the region.
double nextNotePosition (Job& j, int v) noexcept
{
    const auto& s = j.s;
    double x = j.track.timing.playheads[v];
    const double b = std::clamp ((double) (j.values.envelopeSpray * s.spreads.position), 0.0, 1.0);
    const double c = std::clamp ((b - 0.05) * 1.0526316, 0.0, 1.0);
    const double d = std::clamp ((b - 0.7) * 3.3333333, 0.0, 1.0);
    const double e = c * c * (1.0 - d);
    const double offset = j.values.envelopePositionOffset + s.drift.positionOffset;
    if (s.lfo1Depths.position != 0.0f || offset != 0.0 || s.routes.anyActive)
    {
        const float lfo = s.lfo1Depths.position != 0.0f ? lfoValueAtLane (j.track, s, 0, 0) : 0.0f;
        const GrainModulation m = evaluateGrainModulation (j.track, s, 0);
        x = applyModulationDepth (x, 0.5 * lfo * s.lfo1Depths.position + offset + m[GrainModulation::position],
                                  s.region.start, s.region.end, s.source.live);
    }
    else if (! (e > 0.0))
        return x;
    if (e > 0.0)
    {
        auto& gen = j.g.cloud.varyState;
        gen = (gen * 25214903917ull + 11ull) & ((1ull << 48) - 1ull);
        const double u = std::min (0.9999999, (double) (gen >> 16) / 4294967296.0);
        x += e * (2.0 * u - 1.0);
    }
    if (s.source.live)
        return x;
    const double B = s.region.start, E = s.region.end;
    if (! (E - B > 1e-9))
        return B;
    if (x >= B && x <= E)
        return x;
    const double f = std::fmod (std::abs (x - B) / (E - B), 2.0);
    return std::clamp (B + (E - B) * (f > 1.0 ? 2.0 - f : f), B, E);
}

void runNoteClock (Job& j, int v, int sample, bool running) noexcept
{
    auto& clock = j.g.job.voices[v];
    auto& state = j.g.cloud.voice[v];
    bool restart = ! (running && clock.notePhase >= 0.0);
    if (restart)
    {
        clock.notePosition = clock.notePreviousPosition = j.track.timing.playheads[v];
        clock.noteRecompute = true;
        std::fill (std::begin (state.slotSmoothed), std::end (state.slotSmoothed), 0.0f);
        clock.notePhase = std::fmod (0.137 * j.track.index + 0.291 * v, 1.0);
    }
    if (running && clock.noteRecompute)
    {
        clock.notePosition = clock.notePreviousPosition = nextNotePosition (j, v);
        clock.noteRecompute = false;
    }
    const double increment = 1.0 / std::max (1.0, 0.05 * j.fs);
    clock.notePhase += increment;
    if (clock.notePhase >= 1.0)
    {
        clock.notePhase -= std::floor (clock.notePhase);
        clock.notePreviousPosition = clock.notePosition;
        clock.notePosition =
            alignScanSplice (j.track, j.s.source.effectiveLevels.levels[0], j.s.source.live, (double) j.sourceLength,
                             clock.notePreviousPosition, nextNotePosition (j, v), j.s.region.start, j.s.region.end);
        for (int k = 0; k < SpawnerVoiceState::maxSlots; ++k)
        {
            state.loudness[k][0] = state.loudness[k][1];
            if (state.slotSmoothed[k] >= 1.0f)
                state.slotSmoothed[k] += 0.05f * (state.loudness[k][1].levelFactor - state.slotSmoothed[k]);
        }
    }
    if (v == 0 && j.s.random.perGrain)
    {
        auto& phase = j.g.job.randomNotePhase;
        phase += increment;
        if (phase >= 1.0)
        {
            phase -= std::floor (phase);
            modulation::stepRandomModulator (j.track.modulation.random, randomStepSettings (j.track));
        }
    }
    const int slots = std::min (j.spawn.noteMode.slots(), SpawnerVoiceState::maxSlots);
    for (int k = 0; k < slots; ++k)
    {
        const double c = state.slotCountdowns[k];
        state.slotCountdowns[k] = c - 1.0;
        if (! running && c < 1.0)
            state.slotCountdowns[k] = 0.0;
        if (running && c <= 1.0 && j.sourceLength > 4)
        {
            const double w = clock.notePhase * juce::MathConstants<double>::halfPi;
            if (clock.notePosition != clock.notePreviousPosition)
            {
                j.values.pairPosition = clock.notePreviousPosition;
                state.pairGain = (float) std::cos (w);
                state.pairSecond = false;
                spawn (j, v, sample, k);
                j.values.pairPosition = clock.notePosition;
                state.pairGain = (float) std::sin (w);
            }
            else
            {
                j.values.pairPosition = clock.notePosition;
                state.pairGain = 1.0f;
            }
            state.pairSecond = true;
            spawn (j, v, sample, k);
        }
    }
}

void runHazeSample (Job& j, int sample, core::SampleControl& control) noexcept;

// What the spawner adds to voice 0's playhead at the end of the block, for
// the modulated playhead the displays show: the cloud scans at the playhead
// plus the region times the position modulation; Note mode moves the
// playhead itself by the modulation depth.
void publishSpawnedPosition (Job& j) noexcept
{
    auto& track = j.track;
    const auto& s = j.s;
    auto& d = track.display;
    const double lo = s.region.start, hi = s.region.end;
    double m = (double) j.values.envelopePositionOffset + s.drift.positionOffset;
    if (s.lfo1Depths.position != 0.0f)
        m += 0.5 * lfoValueAtLane (track, s, 0, 0) * s.lfo1Depths.position;
    if (s.routes.anyActive)
        m += evaluateGrainModulation (track, s, 0)[GrainModulation::position];
    const double p = track.timing.playheads[0];
    const double offset = s.density.noteMode ? applyModulationDepth (p, m, lo, hi, s.source.live) - p : (hi - lo) * m;
    d.positionOffset = std::isfinite (offset) ? offset : 0.0;
    d.regionLow = lo;
    d.regionHigh = hi;
    d.pingPong = s.region.pingPong;
    d.shownVoice = 0;
}

// What an envelope hears of its own track: the trace of the sample before,
// taken ahead of the Volume routes (an envelope that shuts its track must
// still hear it to open it again); the first sample of a block takes the
// last one of the block before.
float ownTraceBefore (const Track& track, int index) noexcept
{
    const auto& trace = track.curves.followCurves[2];
    if (index <= 0)
        return track.curves.traceValue;
    return index <= (int) trace.size() ? trace[(size_t) (index - 1)] : 0.0f;
}

// Both cloud envelopes step once per sample, then their product becomes the
// sample's size, density and spray factors. Returns whether one of them just
// fired at a slowed density (the voices then spawn at once instead of waiting
// out the slow countdown).
static inline bool advanceCloudEnvelopes (Job& j, int sample, int offset) noexcept
{
    auto& track = j.track;
    auto& s = j.s;
    auto& mod = track.modulation;
    bool triggeredSlow = false;
    for (int k = 0; k < 2; ++k)
    {
        auto& env = mod.envelopes[k];
        const auto& settings = k == 0 ? s.env1.settings : s.env2.settings;
        if (! settings.enabled)
            continue;
        const int source = settings.following ? settings.sourceTrack : settings.triggerTrack;
        const float input = source == track.index ? ownTraceBefore (track, offset + sample)
                            : source >= 0         ? readFollowCurve (track, source, offset + sample)
                                                  : 0.0f;
        const bool timed = k == 0 ? s.env1.timeRouted : s.env2.timeRouted;
        const float speed = timed ? envelopeTimeScale (track, s, k) : 1.0f;
        modulation::processCloudEnvelope (env, mod.envelopes[1 - k], settings, offset + sample, j.cloudRunning, input,
                                          s.traceBuffersFit, timed, speed);
        if (env.triggered && env.densityMultiplier < 1.0f)
            triggeredSlow = true;
        env.triggered = false;
    }
    const auto& e1 = mod.envelopes[0];
    const auto& e2 = mod.envelopes[1];
    const bool on1 = s.env1.settings.enabled, on2 = s.env2.settings.enabled;
    j.values.envelopeDensity =
        std::max (0.02f, (on1 ? e1.densityMultiplier : 1.0f) * (on2 ? e2.densityMultiplier : 1.0f));
    j.values.envelopeSize = (on1 ? e1.sizeMultiplier : 1.0f) * (on2 ? e2.sizeMultiplier : 1.0f);
    j.values.envelopeSpray = (on1 ? e1.sprayMultiplier : 1.0f) * (on2 ? e2.sprayMultiplier : 1.0f);
    j.values.envelopePositionOffset = (on1 ? e1.positionOffset : 0.0f) + (on2 ? e2.positionOffset : 0.0f);
    j.values.driftAmount = s.drift.amount;
    j.values.driftSource = driftSourceValue (track.modulation.drift, s.drift.amount);
    if (sample + 1 == s.blockLength)
    {
        for (int k = 0; k < 2; ++k)
            modulation::publishCloudEnvelope (mod.envelopes[k]);
        publishSpawnedPosition (j);
    }
    return triggeredSlow;
}

// The per-voice envelopes and the voices' release states. Returns whether a
// releasing voice still sounds, which keeps the track alive after its stop.
static inline bool advanceVoiceEnvelopes (Job& j, int sample, int offset) noexcept
{
    auto& s = j.s;
    auto& g = j.g;
    auto& mod = j.track.modulation;
    auto& mc = mod.grainClock;
    const bool voiceLanes = mc.busRouting && (mc.perVoiceEnvelope[0] || mc.perVoiceEnvelope[1]);
    if (voiceLanes)
        runVoiceEnvelopes (j, offset + sample);
    updateVoiceReleaseStates (mc, g.noteActive, g.noteReleaseAge, j.lastVoice);
    bool voiceKeepsAlive = false;
    if (voiceLanes)
        voiceKeepsAlive = voiceReleaseStates (j);
    // the views are read by the display and the lanes once per block, so
    // only the block's last value matters
    if (mc.busRouting && sample + 1 == s.blockLength)
        for (int slotIndex = 0; slotIndex < grainSlotCount; ++slotIndex)
            for (int k = 0; k < 2; ++k)
            {
                const auto& env = mod.envelopes[k];
                mc.slotEnvelopeView[slotIndex][k] = slotIndex >= 1 && mc.perVoiceEnvelope[k]
                                                        ? mc.slotEnvelopeValues[slotIndex][k] * env.fadeValue
                                                        : env.curved;
                mod.lanes.laneEnvelopes[k][slotIndex] = mc.slotEnvelopeView[slotIndex][k];
            }
    return voiceKeepsAlive;
}

static inline bool envelopeReleases (const core::CloudEnvelopeSettings& settings,
                                     const core::CloudEnvelopeFollower& env, float depth) noexcept
{
    return plainOneShot (settings) && env.stage == 4 && depth != 0.0f && env.curved > 0.0f;
}

// What the output pass needs to hold or release the sound of this sample
// while envelopes fade out after the notes have gone.
static inline void fillReleaseControl (Job& j, core::SampleControl& control, bool voiceKeepsAlive) noexcept
{
    const auto& s = j.s;
    const auto& mod = j.track.modulation;
    const auto& mc = mod.grainClock;
    const auto& e1 = mod.envelopes[0];
    const auto& e2 = mod.envelopes[1];
    const bool on1 = s.env1.settings.enabled, on2 = s.env2.settings.enabled;
    control.release1 = envelopeReleases (s.env1.settings, e1, j.routeEnv1Volume);
    control.release2 = envelopeReleases (s.env2.settings, e2, j.routeEnv2Volume);
    control.keepAlive =
        (on1 && ! s.env1.settings.loop && e1.stage == 4 && e1.curved > 0.0f && j.routeEnv1Volume != 0.0f)
        || (on2 && ! s.env2.settings.loop && e2.stage == 4 && e2.curved > 0.0f && j.routeEnv2Volume != 0.0f)
        || voiceKeepsAlive;
    bool releaseSounding = false;
    for (int v = 0; v <= j.lastVoice; ++v)
        releaseSounding = releaseSounding || mc.voiceReleaseSounding[v];
    control.releaseHold = j.midiVoices && ! j.anyGate && (control.release1 || control.release2 || releaseSounding);
    if (j.midiVoices)
    {
        control.envelopeLevel1 = e1.curved;
        control.envelopeLevel2 = e2.curved;
        control.envelopeScale1 = e1.fadeValue;
        control.envelopeScale2 = e2.fadeValue;
    }
}

static inline StepsClockEvent advanceSteps (Job& j, int sample, int offset) noexcept
{
    auto& g = j.g;
    StepsClockEvent step;
    if (! j.stepsOn)
        return step;
    const auto followed = stepEventAt (g.stepEvents, offset, j.followedSteps, j.followedRendered, sample);
    // the followed track's step entries up to this sample
    int consumed = 0;
    float value = 0.0f;
    if (j.stepList != nullptr)
        while (g.job.consumedSteps < j.stepListCount && j.stepList[g.job.consumedSteps].time <= offset + sample)
        {
            value = j.stepList[g.job.consumedSteps++].value;
            ++consumed;
        }
    step = advanceStepsClock (g.job.steps, j.stepsBlock, sample, followed, j.stepList != nullptr, consumed, value);
    if (step.generationChanged)
        g.cloud.stepShare = StepShareState {};
    j.spawn.frame.stepCounter = g.job.steps.stepCounter;
    j.spawn.frame.followedStepCount = g.job.steps.stepCounter;
    return step;
}

// Whether a voice's due density clock may start a grain: a steps follower
// only within a burst, and only from a source long enough to read.
static inline bool densityClockMaySpawn (const Job& j, const SpawnerVoiceState& state) noexcept
{
    return (! j.s.transport.followingSteps || state.burstGrains >= 1) && j.sourceLength > 4;
}

// One voice's playhead, retrigger, burst and grain clock for this sample.
static inline void runVoice (Job& j, int v, int sample, const core::SampleControl& control, const StepsClockEvent& step,
                             bool triggeredSlow, bool alive) noexcept
{
    auto& track = j.track;
    auto& s = j.s;
    auto& g = j.g;
    auto& mod = track.modulation;
    auto& mc = mod.grainClock;
    auto& state = g.cloud.voice[v];
    const bool active = g.noteActive[v] || (control.releaseHold && g.noteQuickRelease[v])
                        || (mc.busRouting && mc.voiceReleaseSounding[v]);
    const bool jumped = track.timing.holdFlags[v];
    track.timing.holdFlags[v] = false;
    if (j.sourceLength > 0 && alive)
        advancePlayhead (j, v, active, jumped);

    if (state.retriggerPending)
    {
        settleCloudGrainsUpTo (track, sample);
        const int limit = j.spawn.density.grainCap;
        if (countCloud (j, limit - hookReserve (&j)) < limit - hookReserve (&j) && countCloud (j, limit) < limit)
        {
            state.retriggerPending = false;
            state.grainCountdown = 1.0;
        }
    }
    if (triggeredSlow && ! s.transport.followingSteps)
        state.grainCountdown = std::min (state.grainCountdown, 1.0);
    if (step.level > 0.0f && active)
    {
        state.burstGrains = std::max (1, s.steps.grains);
        state.burstLevel = step.level;
        state.burstSpacing = step.burstSpacing;
        state.burstIndex = false;
        state.grainCountdown = 1.0;
        state.retriggerPending = false;
    }

    if (state.delayedCount > 0)
        runDelayedGrains (j, v, sample);

    j.values.voicePitchOffset = j.midiVoices ? g.noteOffset[v] : 0.0f;
    j.values.driftBank = mod.grainClock.driftBank + v * SpawnerVoiceState::maxSlots;
    holdScanPhase (j, track.timing.playheads[v]);

    if (s.density.noteMode)
        runNoteClock (j, v, sample, active && alive);
    else
    {
        state.grainCountdown -= 1.0;
        if (! alive && state.grainCountdown < 0.0)
            state.grainCountdown = 0.0;
        if (active && alive && state.grainCountdown <= 0.0 && ! state.retriggerPending
            && densityClockMaySpawn (j, state))
        {
            if (j.deferSpawns)
                j.deferred[j.deferredCount++] = v;
            else
                spawn (j, v, sample, -1);
        }
    }
}

static inline void runFreezePath (Job& j, int sample, core::StepEvent& event) noexcept
{
    auto& track = j.track;
    auto& s = j.s;
    auto& g = j.g;
    if (! (s.transport.freezeEngaged && ! s.freeze.rhythmFallback && s.source.buffer != nullptr
           && s.source.buffer->getNumSamples() > 4))
        return;
    int first = -1;
    for (int v = 0; v <= j.lastVoice; ++v)
    {
        if (! g.noteActive[v])
            continue;
        // the rhythm step adds the time to the voice's next event here
        auto& countdown = track.freezeSchedule.voices[v].countdown;
        countdown -= 1.0;
        if (first < 0)
            first = v;
        if (countdown <= 0.0)
        {
            const float lfo = lfoValueAtLane (track, s, 0, 0);
            const GrainModulation m = evaluateGrainModulation (track, s, 0);
            runFreezeRhythmStep (*j.freezeView, j.freeze, v, sample, first, lfo, m, event);
        }
    }
    for (int v = 0; v <= j.lastVoice; ++v)
        if (g.noteActive[v])
            runScheduledFreezeGrains (*j.freezeView, j.freeze, v, sample);
}

// Deferred spawns, in the order the voices came due
static inline void runDeferredSpawns (Job& j, int sample) noexcept
{
    auto& g = j.g;
    auto& track = j.track;
    for (int k = 0; k < j.deferredCount; ++k)
    {
        const int v = j.deferred[k];
        j.values.voicePitchOffset = j.midiVoices ? g.noteOffset[v] : 0.0f;
        holdScanPhase (j, track.timing.playheads[v]);
        j.values.driftBank = track.modulation.grainClock.driftBank + v * SpawnerVoiceState::maxSlots;
        spawn (j, v, sample, -1);
    }
    j.deferredCount = 0;
}

static inline void publishStepEvent (Job& j, int at, const core::StepEvent& event) noexcept
{
    auto& lists = j.g.stepEvents;
    if (at >= 0 && at < (int) lists.liveEvents.size())
    {
        lists.liveEvents[(size_t) at] = event;
        core::releaseCount (lists.liveCount, std::max (lists.liveCount, at + 1));
    }
}

// The control pass of one sample: modulation, envelopes, voices, freeze and
// the sample's control record.
void controlSample (Job& j, int sample) noexcept
{
    auto& track = j.track;
    auto& s = j.s;
    auto& g = j.g;
    auto& mod = track.modulation;
    auto& control = g.voiceBuses.controls[(size_t) sample];
    control = core::SampleControl {};
    const int offset = track.timing.renderOffset;
    core::StepEvent event;
    // only the freeze path writes the event and only a follower reads it
    if (s.transport.freezeEngaged || j.publishSteps)
        initEventSlot (event);

    if (g.cloud.fadeCount > 0)
        stepGrainFades (track, sample);

    followedHitTriggers (j, sample);
    advanceGrainModulation (track, s, sample, j.modulationChunk);
    j.spawn.modulation.randomOutput = mod.random.output;

    const bool triggeredSlow = advanceCloudEnvelopes (j, sample, offset);
    const bool voiceKeepsAlive = advanceVoiceEnvelopes (j, sample, offset);
    fillReleaseControl (j, control, voiceKeepsAlive);
    const bool alive = s.transport.playing || control.keepAlive;

    const StepsClockEvent step = advanceSteps (j, sample, offset);
    if (s.harmony.active)
        harmony::advanceHarmony (track, sample, s.transport.followingSteps, step.level > 0.0f ? step.tick : -1,
                                 s.timeline.freeClockRunning);

    for (int v = 0; v <= j.lastVoice; ++v)
        runVoice (j, v, sample, control, step, triggeredSlow, alive);
    if (s.scan.synced && alive)
        track.snapshotState.clocks.scanAnchor += s.scan.rateScale;

    runFreezePath (j, sample, event);
    runDeferredSpawns (j, sample);
    if (j.publishSteps)
        publishStepEvent (j, offset + sample, event);
    if (j.hazeActive)
        runHazeSample (j, sample, control);
}

// A chunk in which the control pass of a sample is only the modulation clock
// and the voices: no followed hits, no cloud or voice envelopes, no note
// voices or voice buses, no step clock, harmony, freeze path, deferred
// spawns, published steps or haze. Everything the full pass would work out
// besides then holds still over the chunk, or is the same on every sample.
bool leanChunk (const Job& j) noexcept
{
    const auto& s = j.s;
    return s.lfo1.trigTrack == nullptr && s.lfo2.trigTrack == nullptr && s.random.clockTrack == nullptr
           && ! s.env1.settings.enabled && ! s.env2.settings.enabled && ! j.track.modulation.grainClock.busRouting
           && ! j.midiVoices && ! j.stepsOn && ! s.harmony.active && ! s.transport.freezeEngaged && ! j.deferSpawns
           && ! j.publishSteps && ! j.hazeActive;
}

// The Drift source a spawn reads, as the modulation clock left it (the
// offsets it reads are the snapshot's Drift record's).
static inline void takeDriftSource (Job& j) noexcept
{
    j.values.driftSource = driftSourceValue (j.track.modulation.drift, j.s.drift.amount);
}

// The values a lean chunk's samples share, as the full pass would write them
// on each: the envelope factors with both envelopes off, the Drift offsets
// (the resting ones unless Drift walks per sample) and the voices' release
// states (their gates and release ages hold over the chunk). Nothing between
// the chunk's segments writes them, so once per chunk.
void beginLeanSamples (Job& j) noexcept
{
    auto& s = j.s;
    auto& g = j.g;
    j.values.envelopeDensity = 1.0f;
    j.values.envelopeSize = 1.0f;
    j.values.envelopeSpray = 1.0f;
    j.values.envelopePositionOffset = 0.0f;
    j.values.driftAmount = s.drift.amount;
    writeDriftOffsets (j.track, s);
    takeDriftSource (j);
    updateVoiceReleaseStates (j.track.modulation.grainClock, g.noteActive, g.noteReleaseAge, j.lastVoice);
}

// Whether the samples of a phase-only lean chunk may run as quiet samples
// from here: no grain fades out, no voice waits on a retrigger, a delayed
// grain or a jump, the Freeze source rests, the grains come by the density
// clock and every playhead by a sample source's own scan.
static inline bool quietSamplesMayRun (const Job& j) noexcept
{
    const auto& s = j.s;
    const auto& g = j.g;
    const auto& mod = j.track.modulation;
    if (s.density.noteMode || s.scan.synced || s.source.live || g.cloud.fadeCount > 0
        || mod.grainClock.freezeAttacking || mod.freezeEnvelopeLevel != 0.0f)
        return false;
    for (int v = 0; v <= j.lastVoice; ++v)
        if (j.track.timing.holdFlags[v] || g.cloud.voice[v].retriggerPending || g.cloud.voice[v].delayedCount > 0)
            return false;
    return true;
}

// A voice over a run of quiet samples.
struct QuietVoice
{
    double playhead = 0.0;
    double direction = 1.0;
    double countdown = 0.0;
    bool scans = false; // the playhead moves (voice 0 always, the others while their gates are open)
    bool spawns = false; // a due countdown starts a grain
};

// The clocks a run of quiet samples steps.
struct QuietRun
{
    const PhaseClock* clock = nullptr; // for the Random smoothing
    double phase[2] {};
    double increment[2] {};
    SampleScan scan;
    bool alive = false;
    QuietVoice voices[TrackGrains::voices];
};

// The run's samples from `from` up to the first that is not quiet (or
// `limit`), for a known number of voices so their clocks stay in registers.
template<int count>
int stepQuietRun (QuietRun& run, int from, int limit) noexcept
{
    double phase0 = run.phase[0], phase1 = run.phase[1];
    const double increment0 = run.increment[0], increment1 = run.increment[1];
    QuietVoice voices[count];
#pragma GCC unroll 4
    for (int v = 0; v < count; ++v)
        voices[v] = run.voices[v];
    const SampleScan scan = run.scan;
    // a standing scan puts the playhead on the same place every sample
    double resting = 0.0, direction = 1.0;
    if (! scan.moving)
        stepSampleScan (scan, resting, direction);
    const bool alive = run.alive;
    int sample = from;
    for (; sample < limit; ++sample)
    {
        const double next0 = phase0 + increment0, next1 = phase1 + increment1;
        if (! (next0 < 1.0) || ! (next1 < 1.0))
            break;
        bool due = false;
#pragma GCC unroll 4
        for (int v = 0; v < count; ++v)
            due = due || (voices[v].spawns && voices[v].countdown - 1.0 <= 0.0);
        if (due)
            break;
        if (sample % 32 == 0)
        {
            const auto& c = *run.clock;
            smoothRandomValue (*c.randomSmoothed, *c.randomValue, c.randomGlide, c.randomPerGrain);
        }
        phase0 = next0;
        phase1 = next1;
#pragma GCC unroll 4
        for (int v = 0; v < count; ++v)
        {
            auto& q = voices[v];
            if (q.scans && scan.moving)
                stepSampleScan (scan, q.playhead, q.direction);
            else if (q.scans)
                q.playhead = resting;
            q.countdown -= 1.0;
            if (! alive && q.countdown < 0.0)
                q.countdown = 0.0;
        }
    }
    run.phase[0] = phase0;
    run.phase[1] = phase1;
#pragma GCC unroll 4
    for (int v = 0; v < count; ++v)
        run.voices[v] = voices[v];
    return sample;
}

// Quiet samples of a phase-only lean chunk, from `from` on: those on which
// the LFOs only move their phases (no wrap), no voice's countdown comes due,
// and that are not the block's last. On them the lean pass only counts and
// smooths the Random value every 32nd sample, so the run steps the clocks
// alone, each value by the same sums in the same order as runLeanSamples,
// and writes what the pass would have left after them.
// Returns the first sample that is not quiet (or `to`).
static inline int runQuietSamples (Job& j, int from, int to) noexcept
{
    auto& s = j.s;
    const int limit = std::min (to, s.blockLength - 1);
    if (limit <= from || ! quietSamplesMayRun (j))
        return from;
    auto& track = j.track;
    auto& g = j.g;
    const auto& lfo = j.modulationChunk.phaseClock.lfo;
    QuietRun run;
    run.clock = &j.modulationChunk.phaseClock;
    run.alive = s.transport.playing;
    run.scan = sampleScanOf (s);
    const int count = j.lastVoice + 1;
    for (int v = 0; v < count; ++v)
    {
        const auto& state = g.cloud.voice[v];
        const bool active = g.noteActive[v];
        auto& q = run.voices[v];
        q.playhead = track.timing.playheads[v];
        q.direction = track.timing.directions[v];
        q.countdown = state.grainCountdown;
        q.scans = j.sourceLength > 0 && run.alive && (v == 0 || active);
        q.spawns = active && run.alive && densityClockMaySpawn (j, state);
    }
    for (int k = 0; k < 2; ++k)
    {
        run.phase[k] = lfo[k].state->phase;
        run.increment[k] = lfo[k].increment;
    }
    static_assert (TrackGrains::voices == 4);
    const int sample = count == 1   ? stepQuietRun<1> (run, from, limit)
                       : count == 2 ? stepQuietRun<2> (run, from, limit)
                       : count == 3 ? stepQuietRun<3> (run, from, limit)
                                    : stepQuietRun<4> (run, from, limit);
    if (sample == from)
        return from;

    for (int k = 0; k < 2; ++k)
        lfo[k].state->phase = run.phase[k];
    for (int v = 0; v < count; ++v)
    {
        const auto& q = run.voices[v];
        track.timing.playheads[v] = q.playhead;
        track.timing.directions[v] = q.direction;
        g.cloud.voice[v].grainCountdown = q.countdown;
        if (j.sourceLength > 0 && run.alive)
            g.job.voices[v].lastPositionParam = -1.0;
    }
    std::fill (g.voiceBuses.controls.begin() + from, g.voiceBuses.controls.begin() + sample, core::SampleControl {});
    // what the last voice of the last sample left for a spawn
    j.spawn.modulation.randomOutput = track.modulation.random.output;
    j.values.voicePitchOffset = 0.0f;
    j.values.driftBank = track.modulation.grainClock.driftBank + j.lastVoice * SpawnerVoiceState::maxSlots;
    holdScanPhase (j, track.timing.playheads[j.lastVoice]);
    return sample;
}

// The samples [from, to) of a lean chunk. While only the phases move the
// phase clock alone steps; else the whole clock, whose Drift offsets the
// spawns then read afresh. Inlined, so a short segment costs no call.
template<bool phasesOnly>
inline __attribute__ ((always_inline)) void runLeanSamples (Job& j, int from, int to) noexcept
{
    auto& track = j.track;
    auto& s = j.s;
    auto& g = j.g;
    auto& mod = track.modulation;
    const auto& chunk = j.modulationChunk;
    const bool alive = s.transport.playing;
    for (int sample = from; sample < to; ++sample)
    {
        if constexpr (phasesOnly)
        {
            sample = runQuietSamples (j, sample, to);
            if (sample == to)
                break;
        }
        auto& control = g.voiceBuses.controls[(size_t) sample];
        control = core::SampleControl {};
        if (g.cloud.fadeCount > 0)
            stepGrainFades (track, sample);
        const bool last = sample + 1 == s.blockLength;
        if constexpr (phasesOnly)
        {
            stepPhaseClock (chunk.phaseClock, sample);
            if (last)
                publishGrainModulation (track, s);
        }
        else
        {
            advanceLeanGrainModulation (track, s, sample, chunk);
            takeDriftSource (j);
        }
        // a spawn may step the Random source
        j.spawn.modulation.randomOutput = mod.random.output;
        if (last)
        {
            for (int k = 0; k < 2; ++k)
                modulation::publishCloudEnvelope (mod.envelopes[k]);
            publishSpawnedPosition (j);
        }
        for (int v = 0; v <= j.lastVoice; ++v)
            runVoice (j, v, sample, control, StepsClockEvent {}, false, alive);
        if (s.scan.synced && alive)
            track.snapshotState.clocks.scanAnchor += s.scan.rateScale;
    }
}

// The samples [from, to) of a lean chunk begun by beginLeanSamples, to the
// bit what controlSample does for them.
void leanControlSamples (Job& j, int from, int to) noexcept
{
    if (j.modulationChunk.phasesOnly)
        runLeanSamples<true> (j, from, to);
    else
        runLeanSamples<false> (j, from, to);
}

// Where the smear reads: the source around voice 0's playhead with the
// position offsets, the spray as jitter and the pitch as a spectral stretch.
core::SmearSource hazeSourceAt (Job& j, int sample) noexcept
{
    const auto& s = j.s;
    core::SmearSource d;
    const auto& levels = s.source.effectiveLevels;
    const auto* buffer = levels.count > 0 ? levels.levels[0] : nullptr;
    if (buffer == nullptr || buffer->getNumSamples() <= 0 || buffer->getNumChannels() < 1)
        return d;
    d.channel0 = buffer->getReadPointer (0);
    d.channel1 = buffer->getNumChannels() > 1 ? buffer->getReadPointer (1) : nullptr;
    d.length = buffer->getNumSamples();
    d.writeHead = s.source.live ? s.source.liveWritePosition : -1;
    const GrainModulation m = evaluateGrainModulation (j.track, s, 0);
    const float c =
        (s.lfo1Depths.position != 0.0f || s.lfo1Depths.pitch != 0.0f) ? lfoValueAtLane (j.track, s, 0, 0) : 0.0f;
    double x = applyModulationDepth (j.track.timing.playheads[0],
                                     0.5 * c * s.lfo1Depths.position + j.values.envelopePositionOffset
                                         + s.drift.positionOffset + m[GrainModulation::position],
                                     s.region.start, s.region.end, s.source.live);
    if (s.source.live)
        x = liveBufferPosition (x, d.writeHead, d.length,
                                j.spawn.source.settings->live ? 0.0 : (double) (s.blockLength - sample))
            / d.length;
    else
    {
        const double B = s.region.start, E = s.region.end;
        if (! (E - B > 1e-9))
            x = B;
        else if (x < B || x > E)
        {
            const double f = std::fmod (std::abs (x - B) / (E - B), 2.0);
            x = std::clamp (B + (E - B) * (f > 1.0 ? 2.0 - f : f), B, E);
        }
    }
    d.position = d.length * x;
    d.regionStart = d.length * (double) s.region.start;
    d.regionEnd = d.length * (double) s.region.end;
    d.wrap = s.source.live;
    d.jitter = d.length * (double) (j.values.envelopeSpray * s.spreads.position);
    float p = 12.0f * c * s.lfo1Depths.pitch + m[GrainModulation::quantisedPitch] + s.drift.pitchOffset
              + m[GrainModulation::pitch];
    p = std::round (p) + lowestOpenVoiceOffset (j.track) + s.pitch.semitones + s.pitch.fineCents / 100.0f;
    const double sourceRate = s.source.effectiveRate;
    d.ratio = (float) (std::exp2 (p / 12.0) * (! s.source.live && sourceRate > 0.0 ? sourceRate / j.fs : 1.0));
    return d;
}

// One control-pass sample of the smear: its wet pair and gains into the
// sample's control record.
void runHazeSample (Job& j, int sample, core::SampleControl& control) noexcept
{
    auto& g = j.g;
    auto& smear = j.track.smear;
    const bool due = ! smear.primed || smear.outputCount == smear.nextStepAt;
    if (! g.hazeRunning || (smear.isSetUp() && due))
        g.hazeSource = hazeSourceAt (j, sample);
    control.hazeValid = false;
    const float target = (j.s.transport.playing || control.keepAlive) ? j.s.cloud.haze : 0.0f;
    if (target == 0.0f && g.hazeAmount == 0.0f)
        return;
    g.hazeAmount += (target - g.hazeAmount) * g.hazeSmoothing;
    if (std::abs (target - g.hazeAmount) < 1e-6f)
        g.hazeAmount = target;
    if (! g.hazeRunning)
    {
        smear.reset();
        g.hazeRunning = true;
    }
    if (g.hazeAmount != g.hazeAmountSeen)
    {
        g.hazeAmountSeen = g.hazeAmount;
        const HazeGains gains = hazeGains (g.hazeAmount);
        g.hazeDry = gains.dry;
        g.hazeWet = gains.wet;
    }
    float l = 0.0f, r = 0.0f;
    smear.processSample (l, r, g.hazeSource);
    control.hazeValid = true;
    control.hazeLeft = l;
    control.hazeRight = r;
    control.dryGain = g.hazeDry;
    control.wetGain = g.hazeWet;
    if (g.hazeAmount == 0.0f)
        g.hazeRunning = false;
}

float nextRampValue (LinearRamp& ramp) noexcept
{
    if (ramp.remaining > 0)
    {
        ramp.current += ramp.step;
        if (--ramp.remaining == 0)
            ramp.current = ramp.target;
    }
    return ramp.current;
}

// The release gate of one sample: G.
float releaseGateSample (Job& j, const core::SampleControl& c) noexcept
{
    auto& st = j.g.job;
    auto& gate = j.g.noteLevel; // the track's note level ramp, its length set when the track is prepared
    if (! j.midiVoices && gate.remaining == 0 && gate.current == 1.0f)
        return 1.0f;
    if (! c.releaseHold && st.holdActive)
    {
        st.holdActive = false;
        if (j.midiVoices)
        {
            if (j.anyGate && st.holdGain < 1.0f)
            {
                double t = 1.0;
                if (plainOneShot (j.s.env1.settings))
                    t = std::max (t, (double) j.s.env1.settings.attackMs);
                if (plainOneShot (j.s.env2.settings))
                    t = std::max (t, (double) j.s.env2.settings.attackMs);
                st.recoveryGain = st.holdGain;
                st.recoveryStep = (float) ((1.0 - st.recoveryGain) / std::max (1.0, t * 0.001 * j.fs));
            }
            else if (! j.anyGate)
            {
                gate.current *= st.holdGain;
                gate.target = gate.current;
                gate.remaining = 0;
            }
        }
    }
    const float target = (j.midiVoices && ! j.anyGate && ! c.releaseHold) ? 0.0f : 1.0f;
    if (target != gate.target)
    {
        gate.target = target;
        gate.remaining = std::max (1, gate.length);
        gate.step = (target - gate.current) / (float) gate.remaining;
    }
    const float g0 = nextRampValue (gate);
    if (c.releaseHold)
    {
        if (! st.holdActive)
        {
            st.holdActive = true;
            st.holdLevel1 = c.envelopeLevel1;
            st.holdLevel2 = c.envelopeLevel2;
            st.holdGainAtStart = st.recoveryGain;
            st.recoveryGain = 1.0f;
        }
        float h = st.holdGainAtStart;
        if (c.release1)
            h *= releaseHoldGain (c.envelopeLevel1, st.holdLevel1, c.envelopeScale1, j.routeEnv1Volume);
        if (c.release2)
            h *= releaseHoldGain (c.envelopeLevel2, st.holdLevel2, c.envelopeScale2, j.routeEnv2Volume);
        st.holdGain = h;
        return h * g0;
    }
    if (st.recoveryGain < 1.0f)
    {
        const float gain = st.recoveryGain * g0;
        st.recoveryGain = std::min (1.0f, st.recoveryGain + st.recoveryStep);
        return gain;
    }
    return g0;
}

void glide (float& value, float target, float coefficient) noexcept
{
    // A step too small to move the value in single precision would leave it
    // short of the target for good: it lands there instead.
    const float next = value + (target - value) * coefficient;
    value = next == value || std::abs (target - next) < 1e-6f ? target : next;
}

// What stays the same over one output pass.
struct OutputPass
{
    int channels = 1;
    float* out0 = nullptr;
    float* out1 = nullptr;
    int offset = 0;
    bool glitch = false;
    int planLength = 0;
    bool taps = false;
    bool perBus = false;
    float* busOut[grainBusCount][2] {};
    int busStride = 0;
    // what the auto gain checks against, the same for the whole pass
    AutoGainCheck check;
};

// One sample on its way out: the cloud, glitch and freeze pairs and the gains
// applied to them, kept apart because the buses, sends and traces each take a
// different mix of them.
struct OutputFrame
{
    float L = 0.0f, R = 0.0f; // the cloud
    float gL = 0.0f, gR = 0.0f; // the glitch layer
    float fL = 0.0f, fR = 0.0f; // the freeze grains
    float L0 = 0.0f, R0 = 0.0f; // the cloud ahead of the volume routes
    float m = 1.0f; // auto gain
    float G = 1.0f; // release gate
    float F = 1.0f; // freeze gain
};

static inline void setUpOutputPass (Job& j, juce::AudioBuffer<float>& output, OutputPass& p) noexcept
{
    auto& track = j.track;
    auto& s = j.s;
    auto& g = j.g;
    p.channels = std::min (output.getNumChannels(), s.outputChannels >= 2 ? 2 : 1);
    p.out0 = output.getWritePointer (0);
    p.out1 = p.channels >= 2 ? output.getWritePointer (1) : nullptr;
    p.offset = track.timing.renderOffset;
    p.glitch = s.order.glitch;
    p.planLength = g.voiceBuses.gainPlanLength();
    p.taps = s.traceBuffersFit;
    p.perBus = track.modulation.grainClock.perBusOutputs;
    if (p.perBus)
        for (int bus = 0; bus < grainBusCount; ++bus)
            for (int c = 0; c < 2; ++c)
                p.busOut[bus][c] = getGrainBusChannel (track, bus, c);
    p.busStride = g.preparedBlockLength;
    auto& check = p.check;
    for (int v = 0; v <= j.lastVoice; ++v)
        check.openVoices += g.noteActive[v] ? 1 : 0;
    check.probing = j.autoGainOn && s.transport.playing && check.openVoices >= 1;
    check.window = std::max (64.0, (double) s.density.grainSizeMs * 0.002 * j.fs);
    check.excessOverlap = check.openVoices > 0 ? (double) s.budget.cloudEstimate / check.openVoices - 1.0 : 0.0;
}

// The main and glitch buffers, with the grain buses folded in at their
// gliding gains.
static inline void mixCloud (Job& j, const OutputPass& p, int i, OutputFrame& f) noexcept
{
    auto& vb = j.g.voiceBuses;
    auto& st = j.g.job;
    const auto idx = (size_t) i;
    if (i == 0 && vb.busRouting && j.track.modulation.lfo[0].staggerVolume != st.laneVolumesSeen)
        st.laneVolumesSeen = ! st.laneVolumesSeen;

    f.L = vb.mainWritten ? vb.mainLeft[idx] : 0.0f;
    f.R = vb.mainWritten ? vb.mainRight[idx] : 0.0f;
    f.gL = p.glitch && vb.mainWritten ? vb.glitchLeft[idx] : 0.0f;
    f.gR = p.glitch && vb.mainWritten ? vb.glitchRight[idx] : 0.0f;

    if (! vb.busRouting)
        return;
    if (i % 32 == 0 && i / 32 < p.planLength)
        for (int b = 0; b < grainBusCount; ++b)
            st.busGainTargets[b] = vb.busGainPlan[(size_t) (b * p.planLength + i / 32)];
    for (int b = 0; b < grainBusCount; ++b)
    {
        glide (st.busGains[b], st.busGainTargets[b], st.gainSmoothing);
        if (vb.mainWritten)
        {
            f.L += vb.getBus (b, 0)[idx] * st.busGains[b];
            f.R += vb.getBus (b, 1)[idx] * st.busGains[b];
        }
    }
}

static inline void applyAutoGain (Job& j, OutputPass& p, int i, OutputFrame& f) noexcept
{
    auto& vb = j.g.voiceBuses;
    auto& st = j.g.job;
    f.m = 1.0f;
    if (! (j.autoGainOn || st.autoGain != 1.0f))
        return;
    p.check.probe = vb.probeEnabled ? vb.levelProbe[(size_t) i] : 0.0;
    f.m = autoGainSample (st, p.check, (double) f.L * f.L + (double) f.R * f.R, j.fs);
    f.L *= f.m;
    f.R *= f.m;
}

// The freeze grains, then the haze blended over the cloud; the cloud is
// kept ahead of the volume routes for the envelope trace.
static inline void mixFreezeAndHaze (Job& j, int i, const core::SampleControl& c, OutputFrame& f) noexcept
{
    auto& vb = j.g.voiceBuses;
    const auto idx = (size_t) i;
    f.fL = vb.freezeWritten ? vb.freezeLeft[idx] : 0.0f;
    f.fR = vb.freezeWritten ? vb.freezeRight[idx] : 0.0f;
    if (vb.freezeDrive && vb.freezeWritten && (vb.freezeDrivenLeft[idx] != 0.0f || vb.freezeDrivenRight[idx] != 0.0f))
    {
        f.fL += std::tanh (3.0f * vb.freezeDrivenLeft[idx]) * 0.53333336f;
        f.fR += std::tanh (3.0f * vb.freezeDrivenRight[idx]) * 0.53333336f;
    }

    if (j.hazeActive && c.hazeValid)
    {
        f.L = c.wetGain * c.hazeLeft + c.dryGain * f.L;
        f.R = c.wetGain * c.hazeRight + c.dryGain * f.R;
        f.gL *= c.dryGain;
        f.gR *= c.dryGain;
    }
    f.L0 = f.L;
    f.R0 = f.R;
}

static inline void applyVolumeRoutes (Job& j, const OutputPass& p, int i, OutputFrame& f) noexcept
{
    auto& vb = j.g.voiceBuses;
    auto& st = j.g.job;
    if (! j.s.volumeMod.active)
        return;
    if (i % 32 == 0 && i / 32 < p.planLength)
    {
        st.cloudGainTarget = vb.trackGainPlan[(size_t) (i / 32)];
        st.freezeGainTarget = vb.freezeGainPlan[(size_t) (i / 32)];
    }
    glide (st.cloudGain, st.cloudGainTarget, st.gainSmoothing);
    glide (st.freezeGain, st.freezeGainTarget, st.gainSmoothing);
    f.L *= st.cloudGain;
    f.R *= st.cloudGain;
    f.gL *= st.cloudGain;
    f.gR *= st.cloudGain;
}

static inline void applyGlitch (Job& j, int i, OutputFrame& f) noexcept
{
    auto& track = j.track;
    auto& s = j.s;
    auto& st = j.g.job;
    st.glitchPeak = std::max ({ st.glitchPeakDecay * st.glitchPeak, std::abs (f.gL), std::abs (f.gR) });
    if (s.transport.playing)
    {
        // segments run on the track's sample time line, so they go
        // on across blocks instead of restarting at each block
        const int n = std::max (1, s.glitch.repeatSamples);
        const double o = s.timeline.blockStartSample;
        const auto index = (std::int64_t) std::floor ((i + o) / n);
        auto& program = track.modulation.glitch.program;
        if (index != program.segmentIndex || n != program.segmentLength)
            planGlitchSegment (track, index, (double) index * n, n, s.glitch.motion, s.glitch.sizeSpread,
                               st.glitchPeak);
        if (program.active)
            applyGlitchSample (track, f.gL, f.gR, (int) (i + o - program.segmentStart));
    }
    f.L += f.gL;
    f.R += f.gR;
}

static inline void applyReleaseGate (Job& j, const core::SampleControl& c, OutputFrame& f) noexcept
{
    f.G = releaseGateSample (j, c);
    f.F = (j.s.volumeMod.active ? j.g.job.freezeGain : 1.0f) * nextRampValue (j.g.freezeSmoother);
    if (f.G != 1.0f)
    {
        f.L *= f.G;
        f.R *= f.G;
        f.L0 *= f.G;
        f.R0 *= f.G;
    }
}

static inline void writeMainOutput (const OutputPass& p, int i, const OutputFrame& f) noexcept
{
    if (p.out1 != nullptr)
    {
        p.out0[i] += f.L + f.G * f.F * f.fL;
        p.out1[i] += f.R + f.G * f.F * f.fR;
    }
    else
        p.out0[i] += 0.5f * (f.L + f.R + f.G * f.F * (f.fL + f.fR));
}

// Each grain bus on its own output, with the glitch and freeze layers on the
// first one so that the buses still add up to the main output.
static inline void writeBusOutputs (Job& j, const OutputPass& p, int i, const OutputFrame& f) noexcept
{
    auto& track = j.track;
    auto& vb = j.g.voiceBuses;
    auto& st = j.g.job;
    const auto idx = (size_t) i;
    const int offset = p.offset;
    const float b = f.G * f.m * (j.s.volumeMod.active ? st.cloudGain : 1.0f);
    for (int bus = 0; bus < grainBusCount; ++bus)
    {
        const float a = b * st.busGains[bus];
        float bl = vb.mainWritten ? a * vb.getBus (bus, 0)[idx] : 0.0f;
        float br = vb.mainWritten ? a * vb.getBus (bus, 1)[idx] : 0.0f;
        if (bus == 0)
        {
            if (p.glitch)
            {
                bl += f.G * f.gL;
                br += f.G * f.gR;
            }
            bl += f.G * f.F * f.fL;
            br += f.G * f.F * f.fR;
        }
        float* c0 = p.busOut[bus][0];
        float* c1 = p.busOut[bus][1];
        if (c0 == nullptr || c1 == nullptr || offset + i >= p.busStride)
            continue;
        if (p.out1 != nullptr)
        {
            c0[offset + i] = bl;
            c1[offset + i] = br;
        }
        else
        {
            c0[offset + i] = (bl + br) * 0.5f;
            c1[offset + i] = 0.0f;
        }
        if (bl != 0.0f || br != 0.0f)
            st.busHasSignal[bus] = track.modulation.lanes.laneFlags[bus] = true;
    }
}

static inline void writeFreezeSends (Job& j, const OutputPass& p, int i, const OutputFrame& f) noexcept
{
    auto& track = j.track;
    auto& vb = j.g.voiceBuses;
    const auto idx = (size_t) i;
    const int offset = p.offset;
    if (vb.freezeSends)
    {
        const float e = f.F * f.G;
        const float* planes[6] { vb.freezeSendALeft.data(),  vb.freezeSendARight.data(), vb.freezeSendBLeft.data(),
                                 vb.freezeSendBRight.data(), vb.freezeSendCLeft.data(),  vb.freezeSendCRight.data() };
        auto& sends = track.effects.sendBuffers;
        for (int pair = 0; pair < 3; ++pair)
        {
            auto& left = sends[2 * pair];
            auto& right = sends[2 * pair + 1];
            if (offset + i >= (int) std::min (left.size(), right.size()))
                continue;
            const float l = vb.freezeWritten ? planes[2 * pair][idx] : 0.0f;
            const float r = vb.freezeWritten ? planes[2 * pair + 1][idx] : 0.0f;
            if (p.out1 != nullptr)
            {
                left[(size_t) (offset + i)] = e * l;
                right[(size_t) (offset + i)] = e * r;
            }
            else
                left[(size_t) (offset + i)] = right[(size_t) (offset + i)] = e * (l + r) * 0.5f;
        }
    }
    else
        for (int pair = 0; pair < 3; ++pair)
        {
            // a send lane the chain still runs hears silence
            auto& left = track.effects.sendBuffers[2 * pair];
            auto& right = track.effects.sendBuffers[2 * pair + 1];
            if (track.effects.sendHold[pair] > 0 && offset + i < (int) std::min (left.size(), right.size()))
                left[(size_t) (offset + i)] = right[(size_t) (offset + i)] = 0.0f;
        }
}

// The traces other tracks follow and the hits they trigger on, both taken
// from what this track finally plays.
static inline void writeTracesAndHits (Job& j, const OutputPass& p, int i, const OutputFrame& f) noexcept
{
    auto& track = j.track;
    auto& g = j.g;
    auto& st = g.job;
    auto& curves = track.curves;
    const int offset = p.offset;
    const float M = f.L + f.R + f.G * f.F * (f.fL + f.fR);
    if (p.taps)
    {
        curves.followCurves[0][(size_t) (offset + i)] = 0.5f * M;
        curves.followCurves[2][(size_t) (offset + i)] =
            0.5f * (f.L0 + f.R0 + f.G * (f.fL + f.fR) * g.freezeSmoother.current);
    }
    if (! track.links.hitsFollowed)
    {
        st.detectorResetPending = true;
        return;
    }
    auto& detector = track.analysis.onsetDetector;
    if (st.detectorResetPending)
    {
        detector.reset();
        st.detectorResetPending = false;
    }
    if (detector.processSample (0.25f * M))
    {
        auto& hits = curves.hitCurves[0];
        if (curves.hitCounts[0] < (int) hits.size())
            hits[(size_t) curves.hitCounts[0]++] = (float) (offset + i);
    }
}

// Without the voice buses the auto gain hears only the main pair, which the
// grains have finished by now, so a piece's gains are worked out in one run.
static inline bool autoGainAhead (Job& j, const OutputPass& p, int from, int to, float* gains) noexcept
{
    auto& vb = j.g.voiceBuses;
    if (vb.busRouting || to - from < 8)
        return false;
    AutoGainRun run;
    run.check = p.check;
    run.left = vb.mainWritten ? vb.mainLeft.data() + from : nullptr;
    run.right = vb.mainWritten ? vb.mainRight.data() + from : nullptr;
    run.probes = vb.probeEnabled ? vb.levelProbe.data() + from : nullptr;
    run.length = to - from;
    run.on = j.autoGainOn;
    run.sampleRate = j.fs;
    autoGainRun (j.g.job, run, gains);
    return true;
}

// Whether a piece's samples take only the cloud, its auto gain worked out
// ahead and the main output and traces: no grain buses, freeze grains, haze,
// volume routes, glitch, moving release gate or freeze ramp, per-bus outputs,
// sends or followed hits. The default track's pass, every sample alike.
static inline bool plainPiece (const Job& j, const OutputPass& p) noexcept
{
    const auto& vb = j.g.voiceBuses;
    const auto& gate = j.g.noteLevel;
    const auto& sendHold = j.track.effects.sendHold;
    return ! vb.busRouting && ! vb.freezeWritten && ! j.hazeActive && ! j.s.volumeMod.active && ! p.glitch
           && ! j.midiVoices && gate.remaining == 0 && gate.current == 1.0f && j.g.freezeSmoother.remaining == 0
           && ! p.perBus && ! vb.freezeSends && sendHold[0] <= 0 && sendHold[1] <= 0 && sendHold[2] <= 0
           && ! j.track.links.hitsFollowed;
}

// outputPiece for a plain piece: the same sums in the same order as the
// stages give them there (release gate G = 1, freeze gain F the resting
// ramp's, freeze pair 0), without the stages' per-sample tests.
static inline void outputPlainPiece (Job& j, const OutputPass& p, int from, int to, const float* gains) noexcept
{
    auto& vb = j.g.voiceBuses;
    auto& curves = j.track.curves;
    const float G = 1.0f;
    const float F = 1.0f * j.g.freezeSmoother.current;
    const float fL = 0.0f, fR = 0.0f;
    const float smoother = j.g.freezeSmoother.current;
    const float* left = vb.mainWritten ? vb.mainLeft.data() : nullptr;
    const float* right = vb.mainWritten ? vb.mainRight.data() : nullptr;
    float* follow0 = p.taps ? curves.followCurves[0].data() + p.offset : nullptr;
    float* follow2 = p.taps ? curves.followCurves[2].data() + p.offset : nullptr;
    for (int i = from; i < to; ++i)
    {
        const float m = gains[i - from];
        const float L = (left != nullptr ? left[i] : 0.0f) * m;
        const float R = (right != nullptr ? right[i] : 0.0f) * m;
        if (p.out1 != nullptr)
        {
            p.out0[i] += L + G * F * fL;
            p.out1[i] += R + G * F * fR;
        }
        else
            p.out0[i] += 0.5f * (L + R + G * F * (fL + fR));
        if (follow0 != nullptr)
        {
            follow0[i] = 0.5f * (L + R + G * F * (fL + fR));
            follow2[i] = 0.5f * (L + R + G * (fL + fR) * smoother);
        }
    }
    j.g.job.detectorResetPending = true;
}

// The output pass over one piece of at most 256 samples.
static inline void outputPiece (Job& j, OutputPass& p, int from, int to, float* gains) noexcept
{
    auto& vb = j.g.voiceBuses;
    const bool ahead = autoGainAhead (j, p, from, to, gains);
    if (ahead && plainPiece (j, p))
    {
        outputPlainPiece (j, p, from, to, gains);
        return;
    }
    for (int i = from; i < to; ++i)
    {
        const auto& c = vb.controls[(size_t) i];
        OutputFrame f;
        mixCloud (j, p, i, f);
        if (ahead)
        {
            f.m = gains[i - from];
            f.L *= f.m;
            f.R *= f.m;
        }
        else
            applyAutoGain (j, p, i, f);
        mixFreezeAndHaze (j, i, c, f);
        applyVolumeRoutes (j, p, i, f);
        if (p.glitch)
            applyGlitch (j, i, f);
        applyReleaseGate (j, c, f);
        writeMainOutput (p, i, f);
        if (p.perBus)
            writeBusOutputs (j, p, i, f);
        writeFreezeSends (j, p, i, f);
        writeTracesAndHits (j, p, i, f);
    }
}

// The output pass over [from, to).
void outputSamples (Job& j, juce::AudioBuffer<float>& output, int from, int to) noexcept
{
    OutputPass p;
    setUpOutputPass (j, output, p);
    constexpr int piece = 256;
    float gains[piece];
    for (int start = from; start < to; start += piece)
        outputPiece (j, p, start, std::min (to, start + piece), gains);
}

// The strum's weight of the freeze grains against the cloud grains: the
// ratio of their volume gains while the volume is modulated.
float secondaryStrumGain (const Job& j) noexcept
{
    const auto& st = j.g.job;
    if (! j.s.volumeMod.active || ! (st.cloudGain > 1e-6f))
        return 1.0f;
    const float h = st.freezeGain / st.cloudGain;
    return std::isfinite (h) ? h : 1.0f;
}

// The block start of the strike list: strikes whose grain middle lay beyond
// the previous block's end are still pending; they move to this block's
// positions (less the previous block's length) and the new ones join them.
// The stat events of the chunk, every eighth sample while grain feedback is
// on: nothing in the control pass moves the countdown, so the marks are laid
// before it, and a grain rendered ahead of its sample already meets them.
void markStatEvents (TrackGrains& g, int from, int to) noexcept
{
    auto& vb = g.voiceBuses;
    int countdown = g.job.statCountdown;
    for (int i = from; i < to; ++i)
    {
        if (--countdown >= 1)
            continue;
        countdown = 8;
        if (! vb.statEvents)
            continue;
        const auto k = (std::size_t) i;
        vb.statMarks[k] = 1;
        vb.statMarked = true;
        vb.otherEnergy[k] = vb.matchedNormEnergy[k] = vb.matchedSourceLevel[k] = vb.allEnergy[k] = 0.0f;
        vb.otherLeft[k] = vb.otherRight[k] = vb.allLeft[k] = vb.allRight[k] = 0.0f;
        vb.otherCount[k] = vb.matchedCount[k] = 0;
    }
    g.job.statCountdown = countdown;
}

void carryStrikesOver (Job& j) noexcept
{
    auto& e = j.track.effects;
    auto& cloud = j.g.cloud;
    const int previous = std::max (0, e.chainBlockLength);
    const int pending =
        std::clamp (e.strikeCount, 0, std::min<int> (CloudSpawnerState::maxStrikes, fx::TrackEffects::maxStrikes));
    int kept = 0;
    for (int k = 0; k < pending; ++k)
    {
        const int position = e.strikePositions[k] - previous;
        if (position >= 0)
            cloud.strikeTimes[kept++] = position;
    }
    cloud.strikeCount = kept;
    e.strikeCount = kept;
}

// The strikes the spawner drew this block (block positions of the struck
// grains' middles, ascending) become the strike stage's pending list; more
// than the list holds are dropped.
void postStrikes (Job& j) noexcept
{
    auto& e = j.track.effects;
    const auto& cloud = j.g.cloud;
    const int n =
        std::clamp (cloud.strikeCount, 0, std::min<int> (CloudSpawnerState::maxStrikes, fx::TrackEffects::maxStrikes));
    std::copy (cloud.strikeTimes, cloud.strikeTimes + n, e.strikePositions);
    e.strikeCount = n;
}
// The melody notes of the chunk for the body: with an event source from the
// block's hit list, else from the beat clock, up to the chunk's last sample.
void collectChunkMelodyNotes (Job& j, int upTo) noexcept
{
    auto& h = j.track.harmony;
    auto& in = j.melodyCollect;
    setUpMelodyCollect (j);
    if (! in.melodyBody)
        return;
    // The spawner's collections at its hits moved the hit cursor and the
    // scan on, so this one takes only the notes after them.
    copyHitsForMelody (j.g.cloud.hits, j.melodyHits, in);
    harmony::collectMelodyNotes (h.melody, h.eventClock, j.melodyPitch, in, upTo, false);
}
} // namespace

int runGrainJob (core::Track& track, juce::AudioBuffer<float>& output, int startSample, int length) noexcept
{
    if (length <= 0 || startSample < 0 || startSample + length > output.getNumSamples() || output.getNumChannels() < 1)
        return 0;
    auto& snapshot = *track.snapshots[0];
    Job j (track, snapshot);
    auto& g = track.grains;
    auto& vb = g.voiceBuses;
    if (vb.size < startSample + length)
        return 0; // sized at prepare; the block render never exceeds it
    setUpJob (j);
    fillFreezeContext (j);

    // Chunk set-up
    if (startSample == 0 && track.timing.renderOffset == 0)
    {
        std::fill (std::begin (g.job.consumedHits), std::end (g.job.consumedHits), 0);
        g.job.consumedSteps = 0;
        g.cloud.spawnLogCount = 0; // the log holds the block's starts
    }
    vb.beginChunk (startSample, startSample + length);
    if (startSample == 0 && track.timing.renderOffset == 0)
        std::fill (std::begin (track.effects.sendActive), std::end (track.effects.sendActive), false);
    setUpVoiceLanes (j);
    std::fill (std::begin (g.job.busHasSignal), std::end (g.job.busHasSignal), false);
    vb.busRouting = track.modulation.grainClock.busRouting;
    vb.glitchPair = snapshot.order.glitch;
    vb.outputMode = 0;
    vb.freezeDrive = false;
    vb.freezeSends = g.freezeSendsPresent && snapshot.effects.sendBuffersUsable;
    vb.statEvents = snapshot.source.feedbackAmount > 0.0f && ! vb.busRouting;
    if (vb.statEvents)
        std::fill (vb.statMarks.begin() + startSample, vb.statMarks.begin() + startSample + length, (std::uint8_t) 0);
    if (snapshot.source.feedbackAmount > 0.0f)
        markStatEvents (g, startSample, startSample + length);
    j.autoGainOn = snapshot.order.plain && ! snapshot.transport.followingSteps && ! snapshot.density.noteMode;
    vb.probeEnabled = false;
    if (j.autoGainOn && snapshot.transport.playing)
    {
        bool open = false;
        for (int v = 0; v <= j.lastVoice; ++v)
            open = open || g.noteActive[v];
        if (open)
        {
            vb.probeEnabled = true;
            int countdown = g.job.autoGainCountdown;
            for (int i = startSample; i < startSample + length; ++i)
            {
                vb.probeMarks[(size_t) i] = countdown <= 1 ? 1 : 0;
                vb.levelProbe[(size_t) i] = 0.0;
                countdown = countdown <= 1 ? 16 : countdown - 1;
            }
        }
    }
    setUpStepsClock (j);
    {
        const auto& h = track.harmony;
        j.deferSpawns =
            h.melodyBodyActive && (h.melodyEventSources[0] || h.melodyEventSources[1] || h.melodyEventSources[2]);
    }
    {
        // features that read this track's own hits or output, which exist only
        // after the output pass of the sample before
        bool own = false;
        for (const auto* env : { &snapshot.env1.settings, &snapshot.env2.settings })
        {
            const int from = env->following ? env->sourceTrack : (env->hitTriggered ? env->triggerTrack : -2);
            own = own || (env->enabled && (env->following || env->hitTriggered) && (from < 0 || from == track.index));
        }
        own = own || snapshot.lfo1.trigTrack == &track || snapshot.lfo2.trigTrack == &track
              || snapshot.random.clockTrack == &track
              || (snapshot.transport.followingSteps && snapshot.steps.followed == nullptr);
        j.perSampleSegments = own;
    }
    j.hazeActive = g.hazeRunning || snapshot.cloud.haze != 0.0f || g.hazeAmount != 0.0f;
    if (startSample == 0 && track.timing.renderOffset == 0)
        carryStrikesOver (j);
    pruneSpawnerLists (g);
    rebuildActiveLists (g);
    fillSpawnContext (j);
    // only the full pass takes followed hits, which may latch the LFOs
    const bool lean = leanChunk (j);
    j.modulationChunk = beginGrainModulationChunk (track, snapshot, length, lean);
    if (lean)
        beginLeanSamples (j);

    // Segments: the whole chunk, or cut after every multiple of 16 while the
    // body strums on grains.
    const int end = startSample + length;
    int i = startSample;
    while (i < end)
    {
        int segmentEnd = end;
        if (j.perSampleSegments)
            segmentEnd = i + 1;
        else if (j.strumGrainCount != 0)
            segmentEnd = std::min (end, ((i + 15) / 16) * 16 + 1);
        if (lean)
            leanControlSamples (j, i, segmentEnd);
        else
            for (int sample = i; sample < segmentEnd; ++sample)
                controlSample (j, sample);
        if (j.strumGrainCount != 0 && (segmentEnd - 1) % 16 == 0)
            fx::assignStrumGroups (track, segmentEnd - 1, secondaryStrumGain (j));
        renderGrainsUpTo (track, segmentEnd);
        outputSamples (j, output, i, segmentEnd);
        i = segmentEnd;
    }

    // the send lanes used in this chunk keep the chain's freeze sends running
    for (int k = 0; k < 3; ++k)
        if (g.freezeSendUsed[k] && vb.freezeSends)
            track.effects.sendActive[k] = true;
    std::fill (std::begin (g.freezeSendUsed), std::end (g.freezeSendUsed), false);

    postStrikes (j);
    collectChunkMelodyNotes (j, end - 1);
    for (auto& age : g.noteReleaseAge)
        if (age >= 0 && age < (1 << 28) - 1)
            age += length;
    return length;
}

bool writeGrainJobContexts (core::Track& track, SpawnContext& spawn, FreezeContext& freeze,
                            QueuedRetuneInput& retune) noexcept
{
    static_assert (std::is_trivially_copyable_v<SpawnContext> && std::is_trivially_copyable_v<FreezeContext>);
    Job j (track, *track.snapshots[0]);
    std::memcpy (&j.spawn, &spawn, sizeof spawn);
    std::memcpy (&j.freeze, &freeze, sizeof freeze);
    setUpJob (j);
    fillFreezeContext (j);
    fillSpawnContext (j);
    const bool harmony = j.spawn.harmony.harmonyFeed != nullptr;
    if (harmony)
        fillQueuedRetuneInput (retune, j, 0, 0);
    std::memcpy (&spawn, &j.spawn, sizeof spawn);
    std::memcpy (&freeze, &j.freeze, sizeof freeze);
    return harmony;
}

float readFollowCurve (const core::Track& reader, int source, int index) noexcept
{
    if (source < 0 || source >= GranularEngine::numTracks || reader.tracks[(size_t) source] == nullptr)
        return 0.0f;
    const auto& owner = *reader.tracks[(size_t) source];
    const bool live = source == reader.index || reader.links.rendersBefore[source];
    const auto& curve = owner.curves.followCurves[live ? 0 : 1];
    if (curve.empty())
        return 0.0f;
    const int size = (int) curve.size();
    return curve[(size_t) (((index % size) + size) % size)];
}
} // namespace granular
