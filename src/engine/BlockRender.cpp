#include "engine/BlockRender.h"

#include "engine/FxJob.h"
#include "engine/GrainJob.h"
#include "engine/MasterBusPrepare.h"
#include "engine/TrackHarmonyBlock.h"
#include "engine/ModulationSources.h"
#include "engine/ParameterMirror.h"
#include "engine/RenderJobs.h"
#include "engine/DisplayFeeds.h"
#include "engine/SnapshotBuilder.h"
#include "engine/Track.h"
#include "engine/Transport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace granular
{
namespace
{
using Track = core::Track;
constexpr int numTracks = GranularEngine::numTracks;

bool hasLoadedSample (const Track& track) noexcept { return track.analysis.current() != nullptr; }

bool isLiveMode (const Track& track) noexcept { return track.mirrorIndex (slot::sourceMode) == 1; }

// Play is on, the track neither waits for the bar nor for a stopped clock,
// and it has something to play.
bool canSound (const Track& track) noexcept
{
    return track.mirrorOn (slot::grainEnginePlaying) && ! track.timing.waitingForBar && ! track.timing.waitingForClock
           && (hasLoadedSample (track) || isLiveMode (track));
}

int walkLengthChoice (const Track& track) noexcept { return std::clamp (track.mirrorIndex (slot::walkLength), 0, 3); }

// The bar line's sample in this block for the beat clock at `quarters` beats
// and `bpm`, or -1 when it lies beyond the block.
int barOffsetFor (double beats, double bpm, double rate, int n) noexcept
{
    const double quarters = 4.0 * std::ceil (beats / 4.0 - 1e-9) - beats;
    const double samples = std::ceil ((60.0 / bpm) * rate * quarters - 1e-6);
    if (! (samples < (double) n))
        return -1;
    return (int) std::max (samples, 0.0);
}

void sizeTrackBuffer (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != n)
        buffer.setSize (channels, n, false, false, true);
}

// Adds `count` samples of the track buffer into the output from `offset`; the
// first addition into a clear output copies.
void addTrackIntoOutput (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& buffer, int offset,
                         int count) noexcept
{
    const int channels = std::min (output.getNumChannels(), buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
        output.addFrom (c, offset, buffer, c, 0, count);
}

void computeLinks (Track& track, int leader) noexcept
{
    auto& l = track.links;
    l.lfo1TriggerTrack = std::clamp (track.mirrorIndex (slot::lfoTrigSource), 0, 4) - 1;
    l.lfo2TriggerTrack = std::clamp (track.mirrorIndex (slot::lfo2TrigSource), 0, 4) - 1;
    l.randomRateChoice = std::clamp (track.mirrorIndex (slot::randomRate), 0, 26);
    l.randomHitTrack = l.randomRateChoice >= 9 && l.randomRateChoice <= 12 ? l.randomRateChoice - 9 : -1;
    const int steps = track.mirrorIndex (slot::stepsTrack);
    l.stepsFollowTrack = steps >= 1 && steps <= 4 ? steps - 1 : -1;
    l.cloudEnvSourceChoice[0] = std::clamp (track.mirrorIndex (slot::cloudEnvSource), 0, 5);
    l.cloudEnvTriggerChoice[0] = std::clamp (track.mirrorIndex (slot::cloudEnvTrigger), 0, 6);
    l.cloudEnvSourceChoice[1] = std::clamp (track.mirrorIndex (slot::cloudEnv2Source), 0, 5);
    l.cloudEnvTriggerChoice[1] = std::clamp (track.mirrorIndex (slot::cloudEnv2Trigger), 0, 6);
    l.walkLengthChoice = walkLengthChoice (track);
    l.walkFollowChoice = std::clamp (track.mirrorIndex (slot::walkFollow), 0, 4);
    l.followsLeader = track.index != leader && leader >= 0 && l.walkLengthChoice == 0 && l.walkFollowChoice >= 1;
}

// Whether some track triggers from each track's hits, enabled or not: every
// track's trigger choices read once for all four.
void markFollowedHits (GranularEngine& engine) noexcept
{
    bool followed[numTracks] {};
    for (int s = 0; s < numTracks; ++s)
    {
        const auto& other = engine.track (s);
        const int random = other.mirrorIndex (slot::randomRate);
        const int lfo1 = other.mirrorIndex (slot::lfoTrigSource) - 1;
        const int lfo2 = other.mirrorIndex (slot::lfo2TrigSource) - 1;
        for (int t = 0; t < numTracks; ++t)
            followed[t] = followed[t] || lfo1 == t || lfo2 == t || (random >= 9 && random <= 12 && random - 9 == t);
    }
    for (int t = 0; t < numTracks; ++t)
        engine.tracks[(size_t) t].links.hitsFollowed = followed[t];
}

// This block's data becomes the previous block's copy and the live arrays
// start empty.
void rollCrossTrackRecords (Track& track) noexcept
{
    auto& c = track.curves;
    std::swap (c.followCurves[0], c.followCurves[1]);
    c.followLengths[1] = c.followLengths[0];
    c.followLengths[0] = 0;
    std::swap (c.hitCurves[0], c.hitCurves[1]);
    c.hitCounts[1] = c.hitCounts[0];
    c.hitCounts[0] = 0;
    std::swap (c.shortEvents[0], c.shortEvents[1]);
    std::swap (c.eventSlots[0], c.eventSlots[1]);
    c.eventCounts[1] = c.eventCounts[0];
    c.eventCounts[0] = 0;
    track.snapshotState.clocks.published = track.snapshotState.clocks.live;
    auto& steps = track.grains.stepEvents;
    steps.lastEventOfPreviousBlock = steps.liveCount > 0 && steps.liveCount <= (int) steps.liveEvents.size()
                                         ? steps.liveEvents[(size_t) (steps.liveCount - 1)]
                                         : core::StepEvent {};
    std::swap (steps.liveEvents, steps.publishedEvents);
    steps.publishedCount = steps.liveCount;
    steps.liveCount = 0;
    auto& entries = track.grains.stepEntries;
    std::swap (entries.live, entries.published);
    entries.publishedCount = entries.liveCount;
    entries.liveCount = 0;
}

// The records the message thread posted since the last block: the markers,
// the track pattern and the style hits, each with its version moved on.
void takePostedRecords (Track& track) noexcept
{
    auto& posted = track.posted;
    MarkerPost markers;
    if (posted.markerPost.take (markers))
    {
        posted.markerCount = std::clamp ((int) markers.count, 0, 16);
        for (int i = 0; i < 16; ++i)
            posted.markers[i] = i < posted.markerCount ? (double) markers.positions[i] : 0.0;
        ++posted.markerGeneration;
    }
    if (posted.patternPost.take (posted.pattern))
        ++posted.patternVersion;
    StyleHitPost hits;
    if (posted.styleHitPost.take (hits))
    {
        std::copy (std::begin (hits.hits), std::end (hits.hits), std::begin (posted.styleHits));
        ++posted.styleHitVersion;
    }
}

void clearWaiting (GranularEngine& engine, bool& cleared) noexcept
{
    for (int t = 0; t < numTracks; ++t)
    {
        auto& timing = engine.track (t).timing;
        if (timing.waitingForBar)
        {
            timing.waitingForBar = false;
            cleared = true;
        }
    }
}
} // namespace

int tracksDepend (const GranularEngine& engine, int i, int k) noexcept
{
    if (i == k || i < 0 || i >= numTracks || k < 0 || k >= numTracks)
        return 0;
    const auto& track = engine.track (i);
    const auto& l = track.links;
    if (l.stepsFollowTrack == k)
        return 1;
    // the links first: they rule most pairs out without a mirror read
    if (l.lfo1TriggerTrack == k && track.mirrorOn (slot::lfoEnabled) && track.mirrorIndex (slot::lfoTrigMode) > 0)
        return 1;
    if (l.lfo2TriggerTrack == k && track.mirrorOn (slot::lfo2Enabled) && track.mirrorIndex (slot::lfo2TrigMode) > 0)
        return 1;
    if (l.randomHitTrack == k && track.mirrorOn (slot::randomEnabled))
        return 1;
    const int enabled[2] = { slot::cloudEnvEnabled, slot::cloudEnv2Enabled };
    for (int e = 0; e < 2; ++e)
        if ((l.cloudEnvSourceChoice[e] - 2 == k || l.cloudEnvTriggerChoice[e] - 1 == k) && track.mirrorOn (enabled[e]))
            return 1;
    if (l.followsLeader && engine.harmonyLeader.load (std::memory_order_relaxed) == k)
        return 1;
    return 0;
}

bool canSkipTrack (const Track& track) noexcept
{
    if (isLiveMode (track))
        return false;
    const bool clockHold = track.timing.waitingForClock;
    if (hasLoadedSample (track) || track.analysis.shared() != nullptr)
    {
        if (track.mirrorOn (slot::grainEnginePlaying) && ! track.timing.waitingForBar && ! clockHold
            && hasLoadedSample (track))
            return false;
        if (track.mirrorOn (slot::freeze) && ! clockHold)
            return false;
    }
    if (track.mirrorOn (slot::delayHold) || track.mirrorOn (slot::reverbHold))
        return false;
    if (track.feedback.active && track.feedback.releaseCountdown > 0)
        return false;
    if (track.effects.reverb.tailRunning)
        return false;
    // A one-shot envelope on Play runs its release out on a rendered track:
    // the idle path would leave it standing where the track stopped.
    const int enabled[2] = { slot::cloudEnvEnabled, slot::cloudEnv2Enabled };
    const int loops[2] = { slot::cloudEnvLoop, slot::cloudEnv2Loop };
    for (int e = 0; e < 2; ++e)
    {
        const auto& env = track.modulation.envelopes[e];
        if (track.mirrorOn (enabled[e]) && ! track.mirrorOn (loops[e]) && track.links.cloudEnvSourceChoice[e] == 0
            && (env.stage != 0 || env.previousGate))
            return false;
    }

    return track.effects.silentSamples >= tailLengthSamples (track);
}

void buildTrackSnapshot (Track& track, int channels, int n) noexcept
{
    const auto& live = track.liveInput;
    buildParameterSnapshot (track, channels, n, live.filling ? live.filledView : live.recordBuffer,
                            live.filling ? 0 : live.writePos, isLiveRecordReady (track.liveInput));
}

void renderIdleTrack (GranularEngine&, Track& track, int n) noexcept
{
    publishGrainVisuals (track);
    for (auto& value : track.display.blockValues)
        value.store (0.0f, std::memory_order_relaxed);
    updateModulationSources (track, n);
    harmony::beginHarmonyBlock (track, n);
    updatePlayheadState (track);

    auto& c = track.curves;
    c.followLengths[0] = 0;
    c.traceValue = 0.0f;
    c.currentStep = {};
    c.hitCounts[0] = 0;
    c.eventCounts[0] = 0;
    for (auto& envelope : track.modulation.envelopes)
        envelope.onsetResetPending = true;
    auto& line = track.snapshotState.clocks.live;
    line.valid = false;
    line.gridStep = 0.0;
    line.gridMode = 0;
    line.freeRunning = false;
    // an idle track offers nothing to follow
    track.snapshotState.hitsAvailable.store (false, std::memory_order_relaxed);
    track.snapshotState.stepsAvailable.store (false, std::memory_order_relaxed);
    auto& own = track.timing.ownClock;
    own.counters[0] = own.counters[1] = 0;
}

void renderTrackChunks (GranularEngine&, Track& track, juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (n > 0)
    {
        const int chunk = renderChunkSize (n);
        for (int start = 0; start < n; start += chunk)
            runGrainJob (track, buffer, start, std::min (chunk, n - start));
        for (int start = 0; start < n; start += chunk)
            fx::runFxJob (track, buffer, start, std::min (chunk, n - start));
    }
    finishTrackBlock (track);
}

void renderTrackSingleThreaded (GranularEngine& engine, Track& track, juce::AudioBuffer<float>& buffer, int n) noexcept
{
    buffer.clear();
    if (n <= 0)
        return;
    buildTrackSnapshot (track, buffer.getNumChannels(), n);
    renderTrackChunks (engine, track, buffer, n);
}

namespace
{
// What every step of one block render reads, worked out once at its start so
// the steps agree on the transport, the tempo and the bar line.
struct BlockRequest
{
    juce::AudioBuffer<float>& output;
    const GranularEngine::TransportInfo& info;
    int n = 0;
    int channels = 0;
    bool transportRunning = false;
    double position = 0.0;
    double bpm = 20.0;
    bool globalSync = false;
    int barOffset = -1;
    bool sendBusLargeEnough = false;
};

double nanosecondsSince (std::chrono::steady_clock::time_point started) noexcept
{
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - started)
        .count();
}

void copyTransport (GranularEngine& engine, BlockRequest& r) noexcept
{
    const auto& transport = engine.transport;
    const auto& info = r.info;
    r.transportRunning = transport.running;
    r.position = r.transportRunning && transport.lastSamplesPerSixteenth > 0.0
                     ? transport.anchorPosition
                           + (engine.engineClock - transport.anchorClock) / transport.lastSamplesPerSixteenth
                     : transport.anchorPosition;
    for (int t = 0; t < numTracks; ++t)
    {
        auto& timing = engine.tracks[(size_t) t].timing;
        timing.waitingForClock = info.tempoSync && info.following && ! info.clockRunning;
        timing.tempoSyncCopy = info.tempoSync;
        timing.transportRunningCopy = info.tempoSync && r.transportRunning;
        timing.transportPosition = r.position;
    }
}

// The first track's tempo drives the beat clock for all four.
void readBlockTempo (GranularEngine& engine, BlockRequest& r) noexcept
{
    const auto& first = engine.tracks[0];
    double bpm = first.mirrorValue (slot::globalTempo);
    if (! (bpm > 0.0))
        bpm = first.mirrorValue (slot::tempo);
    r.bpm = bpm >= 20.0 ? std::min (bpm, 300.0) : 20.0;
    r.globalSync = first.mirrorOn (slot::globalSyncEnabled);
}

bool anyTrackCanSound (const GranularEngine& engine) noexcept
{
    bool some = false;
    for (int t = 0; t < numTracks; ++t)
        some = some || canSound (engine.tracks[(size_t) t]);
    return some;
}

// Without tempo sync the engine keeps its own beat clock: a track pressed
// while others already play waits for the next bar, the first one starts it.
void runOwnBeatClock (GranularEngine& engine, const BlockRequest& r) noexcept
{
    bool& beatClockRunning = engine.clockFlags[0];
    bool& beatClockRestart = engine.clockFlags[1];
    bool* wasPlaying = engine.playEdges;
    if (beatClockRestart)
    {
        beatClockRunning = true;
        beatClockRestart = false;
        engine.beatAccumulator = 0.0;
    }
    bool anyRunning = false;
    for (int t = 0; t < numTracks; ++t)
        anyRunning = anyRunning || (canSound (engine.tracks[(size_t) t]) && wasPlaying[t]);

    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = engine.tracks[(size_t) t];
        const bool playing = track.mirrorOn (slot::grainEnginePlaying);
        const bool newly = playing && ! wasPlaying[t];
        wasPlaying[t] = playing;
        if (! playing || ! r.globalSync)
            track.timing.waitingForBar = false;
        if (newly)
        {
            if (r.globalSync && beatClockRunning && anyRunning)
                track.timing.waitingForBar = true;
            else if (! anyRunning && canSound (track))
            {
                engine.beatAccumulator = 0.0;
                beatClockRunning = true;
            }
        }
    }
    if (! beatClockRunning && anyTrackCanSound (engine))
    {
        engine.beatAccumulator = 0.0;
        beatClockRunning = true;
    }
}

// With tempo sync the transport is the beat clock; a start realigns every
// track, so nobody waits across it.
void followTransportClock (GranularEngine& engine, const BlockRequest& r) noexcept
{
    const auto& transport = engine.transport;
    engine.clockFlags[1] = false;
    engine.clockFlags[0] = r.transportRunning;
    engine.beatAccumulator = r.transportRunning ? r.position / 4.0 : 0.0;
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = engine.tracks[(size_t) t];
        const bool playing = track.mirrorOn (slot::grainEnginePlaying);
        const bool newly = playing && ! engine.playEdges[t];
        engine.playEdges[t] = playing;
        if (! playing || ! r.globalSync || transport.startedThisBlock)
            track.timing.waitingForBar = false;
        if (newly && r.globalSync && r.transportRunning && ! transport.startedThisBlock)
            track.timing.waitingForBar = true;
    }
}

void placeBarLine (GranularEngine& engine, BlockRequest& r) noexcept
{
    if (! r.info.tempoSync)
        runOwnBeatClock (engine, r);
    else
        followTransportClock (engine, r);
    r.barOffset = -1;
    if (engine.clockFlags[0])
        r.barOffset = barOffsetFor (engine.beatAccumulator, r.bpm, engine.sampleRate, r.n);
    engine.lastBarOffset = r.barOffset;
}

void clearSendBus (GranularEngine& engine, BlockRequest& r) noexcept
{
    auto& sendBus = engine.masterBus.sendBus;
    engine.masterBus.sendCarriesSignal = false;
    r.sendBusLargeEnough = r.n <= sendBus.getNumSamples();
    if (r.sendBusLargeEnough)
        for (int c = 0; c < sendBus.getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (sendBus.getWritePointer (c), r.n);
}

// A playing walker leads before a silent one, so followers hear the walk
// that sounds.
void chooseHarmonyLeader (GranularEngine& engine) noexcept
{
    auto& tracks = engine.tracks;
    int leader = -1;
    for (int t = 0; t < numTracks && leader < 0; ++t)
        if (walkLengthChoice (tracks[(size_t) t]) > 0 && tracks[(size_t) t].mirrorOn (slot::grainEnginePlaying))
            leader = t;
    for (int t = 0; t < numTracks && leader < 0; ++t)
        if (walkLengthChoice (tracks[(size_t) t]) > 0)
            leader = t;
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[(size_t) t];
        track.links.harmonyLeader = leader;
        // what followers read of this track's walk until it renders
        harmony::refreshHarmonyFeed (track.harmony.walk, walkLengthChoice (track) > 0);
    }
    engine.harmonyLeader.store (leader, std::memory_order_relaxed);

    for (int t = 0; t < numTracks; ++t)
        computeLinks (tracks[(size_t) t], leader);
}

// A track renders after the tracks it reads from; a cycle is broken at the
// lowest unplaced track.
void orderTracks (GranularEngine& engine) noexcept
{
    bool placed[numTracks] {};
    for (int pick = 0; pick < numTracks; ++pick)
    {
        int chosen = -1;
        for (int i = 0; i < numTracks && chosen < 0; ++i)
        {
            if (placed[i])
                continue;
            bool free = true;
            for (int k = 0; k < numTracks && free; ++k)
                if (! placed[k] && k != i && tracksDepend (engine, i, k) == 1)
                    free = false;
            if (free)
                chosen = i;
        }
        for (int i = 0; i < numTracks && chosen < 0; ++i)
            if (! placed[i])
                chosen = i;
        placed[chosen] = true;
        engine.blockOrder[pick] = chosen;
    }
    int orderPosition[numTracks] {};
    for (int p = 0; p < numTracks; ++p)
        orderPosition[engine.blockOrder[p]] = p;

    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = engine.tracks[(size_t) t];
        rollCrossTrackRecords (track);
        for (int k = 0; k < numTracks; ++k)
        {
            track.links.rendersBefore[k] = orderPosition[k] < orderPosition[t];
            track.harmony.renderedThisBlock[k] = track.links.rendersBefore[k];
        }
    }
}

// Cross-track triggers, the send bus, the harmony leader, the links and the
// order all settle before any track renders.
void prepareTracks (GranularEngine& engine, BlockRequest& r) noexcept
{
    for (int t = 0; t < numTracks; ++t)
        takePostedRecords (engine.tracks[(size_t) t]);
    markFollowedHits (engine);
    clearSendBus (engine, r);
    chooseHarmonyLeader (engine);
    orderTracks (engine);
}

bool anyTrackWaitsForBar (const GranularEngine& engine) noexcept
{
    bool anyWaiting = false;
    for (int t = 0; t < numTracks; ++t)
        anyWaiting = anyWaiting || engine.tracks[(size_t) t].timing.waitingForBar;
    return anyWaiting;
}

void mixIntoBlock (GranularEngine& engine, const BlockRequest& r, int t, juce::AudioBuffer<float>& buffer, int offset,
                   int count) noexcept
{
    addTrackIntoOutput (r.output, buffer, offset, count);
    mixTrackOutput (engine, t, buffer, offset, count, r.channels, r.n, r.sendBusLargeEnough);
}

// An idle track only steps its clocks; any other gets its cleared buffer for
// the whole block and counts as rendered.
juce::AudioBuffer<float>* beginTrackBlock (GranularEngine& engine, const BlockRequest& r, int t) noexcept
{
    auto& track = engine.tracks[(size_t) t];
    if (canSkipTrack (track))
    {
        renderIdleTrack (engine, track, r.n);
        return nullptr;
    }
    auto& buffer = engine.trackOutputs[(size_t) t];
    sizeTrackBuffer (buffer, r.channels, r.n);
    buffer.clear();
    track.timing.renderOffset = 0;
    engine.trackRendered[t] = true;
    return &buffer;
}

void startTrackBuffers (GranularEngine& engine, const BlockRequest& r) noexcept
{
    for (int p = 0; p < numTracks; ++p)
    {
        const int t = engine.blockOrder[p];
        auto& track = engine.tracks[(size_t) t];
        track.timing.ownClock.anchorClock = engine.engineClock;
        engine.trackRendered[t] = false;
        engine.trackLate[t] = false;
        beginTrackBlock (engine, r, t);
    }
}

// Whether the track shares a same-block dependency with another rendered
// track, either way round: its snapshot then reads a source's, or its own is
// read by a follower, in this block, so the builds keep the block order.
bool sharesBlockDependency (const GranularEngine& engine, int t) noexcept
{
    for (int k = 0; k < numTracks; ++k)
    {
        if (k == t || ! engine.trackRendered[k])
            continue;
        if (engine.tracks[(size_t) t].links.rendersBefore[k] && tracksDepend (engine, t, k) == 1)
            return true;
        if (engine.tracks[(size_t) k].links.rendersBefore[t] && tracksDepend (engine, k, t) == 1)
            return true;
    }
    return false;
}

// A track that waits for a late track, or for a frozen rhythm it follows,
// builds its snapshot inside its first grain job instead. With `inJob`, so
// does every track outside all same-block dependencies: its build touches
// only its own records and those of the previous block, so it runs on
// whichever thread renders the track.
void buildOnTimeSnapshots (GranularEngine& engine, const BlockRequest& r, bool snapshotInJob[numTracks],
                           bool inJob, double spent[numTracks]) noexcept
{
    for (int t = 0; t < numTracks; ++t)
        snapshotInJob[t] = inJob && engine.trackRendered[t] && ! sharesBlockDependency (engine, t);
    for (int p = 0; p < numTracks; ++p)
    {
        const int t = engine.blockOrder[p];
        if (! engine.trackRendered[t])
            continue;
        auto& track = engine.tracks[(size_t) t];
        bool late = false;
        for (int q = 0; q < p && ! late; ++q)
        {
            const int k = engine.blockOrder[q];
            if (engine.trackRendered[k] && tracksDepend (engine, t, k) == 1
                && (engine.trackLate[k]
                    || (track.links.stepsFollowTrack == k && engine.tracks[(size_t) k].links.freezeRhythmWaiting)))
                late = true;
        }
        engine.trackLate[t] = late;
        snapshotInJob[t] = snapshotInJob[t] || late;
        if (! snapshotInJob[t])
        {
            const auto started = std::chrono::steady_clock::now();
            buildTrackSnapshot (track, r.channels, r.n);
            spent[t] += nanosecondsSince (started);
        }
    }
}

void renderInOrder (GranularEngine& engine, const BlockRequest& r, double spent[numTracks]) noexcept
{
    for (int p = 0; p < numTracks; ++p)
    {
        const int t = engine.blockOrder[p];
        if (! engine.trackRendered[t])
            continue;
        auto& track = engine.tracks[(size_t) t];
        auto& buffer = engine.trackOutputs[(size_t) t];
        const auto started = std::chrono::steady_clock::now();
        if (engine.trackLate[t])
            buildTrackSnapshot (track, r.channels, r.n);
        renderTrackChunks (engine, track, buffer, r.n);
        spent[t] += nanosecondsSince (started);
        mixIntoBlock (engine, r, t, buffer, 0, r.n);
    }
}

// No start falls inside this block: the whole block renders at once, shared
// with as many helpers as the tracks' measured work pays for, when helpers
// run and the block is long enough to share.
void renderWholeBlock (GranularEngine& engine, const BlockRequest& r) noexcept
{
    startTrackBuffers (engine, r);
    const int running = engine.runningHelperCount.load (std::memory_order_acquire);
    const int helpers = r.n >= GranularEngine::minimumParallelBlock
                            ? helpersThatPay (engine, engine.trackRendered, r.n, running,
                                              helpersSleptLong (engine, std::chrono::steady_clock::now()))
                            : 0;
    bool snapshotInJob[numTracks] {};
    double spent[numTracks] {};
    buildOnTimeSnapshots (engine, r, snapshotInJob, helpers >= 1, spent);
    if (helpers < 1)
        renderInOrder (engine, r, spent);
    else
        renderBlockParallel (engine, r.output, r.n, r.channels, engine.blockOrder, engine.trackRendered, snapshotInJob,
                             helpers);
    auto& table = *engine.jobTable;
    for (int t = 0; t < numTracks; ++t)
        if (engine.trackRendered[t])
            noteTrackCost (table, t, spent[t] + (helpers >= 1 ? jobCost (table, t) : 0.0));
    noteRenderEnd (engine);
}

// A waiting track with nothing to sound before the bar line still moves its
// modulation and leaves silent cross-track curves for its followers.
void idleUntilBarLine (Track& track, int o) noexcept
{
    updateModulationSources (track, o);
    harmony::beginHarmonyBlock (track, o);
    updatePlayheadState (track);
    auto& c = track.curves;
    const int followed = std::min (o, (int) c.followCurves[0].size());
    std::fill_n (c.followCurves[0].begin(), followed, 0.0f);
    const int steps = std::min (o, (int) c.eventSlots[0].size());
    std::fill_n (c.eventSlots[0].begin(), steps, TrackCurves::EventSlot {});
    c.followLengths[0] = o;
}

// A waiting track plays its tail up to the bar line and starts exactly on it.
void renderWaitingTrack (GranularEngine& engine, const BlockRequest& r, int t) noexcept
{
    const int o = r.barOffset;
    const int n = r.n;
    auto& track = engine.tracks[(size_t) t];
    auto& buffer = engine.trackOutputs[(size_t) t];
    track.timing.renderOffset = 0;
    if (o > 0)
    {
        if (! canSkipTrack (track))
        {
            sizeTrackBuffer (buffer, r.channels, o);
            renderTrackSingleThreaded (engine, track, buffer, o);
            mixIntoBlock (engine, r, t, buffer, 0, o);
        }
        else
            idleUntilBarLine (track, o);
    }
    track.timing.waitingForBar = false;
    if (n - o > 0)
    {
        track.timing.renderOffset = o;
        sizeTrackBuffer (buffer, r.channels, n - o);
        engine.trackRendered[t] = true;
        renderTrackSingleThreaded (engine, track, buffer, n - o);
        track.timing.renderOffset = 0;
        mixIntoBlock (engine, r, t, buffer, o, n - o);
    }
}

// The bar line lies in this block: the tracks render one by one so that the
// waiting ones can split their block at it.
void renderAroundBarLine (GranularEngine& engine, const BlockRequest& r) noexcept
{
    for (int p = 0; p < numTracks; ++p)
    {
        const int t = engine.blockOrder[p];
        auto& track = engine.tracks[(size_t) t];
        track.timing.ownClock.anchorClock = engine.engineClock;
        engine.trackRendered[t] = engine.trackLate[t] = false;
        if (track.timing.waitingForBar)
        {
            renderWaitingTrack (engine, r, t);
            continue;
        }
        auto* buffer = beginTrackBlock (engine, r, t);
        if (buffer == nullptr)
            continue;
        renderTrackSingleThreaded (engine, track, *buffer, r.n);
        mixIntoBlock (engine, r, t, *buffer, 0, r.n);
    }
}

// The own beat clock stops once no track can sound, and restarts at the bar's
// start if it stopped while a track still waited for a bar.
void advanceClocks (GranularEngine& engine, const BlockRequest& r) noexcept
{
    for (int t = 0; t < numTracks; ++t)
    {
        auto& timing = engine.tracks[(size_t) t].timing;
        timing.forceReset = false;
        timing.jumpPending = false;
    }

    engine.engineClock += r.n;
    engine.transport.startedThisBlock = false;

    if (engine.clockFlags[0] && ! r.info.tempoSync)
    {
        engine.beatAccumulator += r.n * r.bpm / 60.0 / engine.sampleRate;
        if (! anyTrackCanSound (engine))
        {
            bool cleared = false;
            clearWaiting (engine, cleared);
            engine.clockFlags[0] = false;
            engine.beatAccumulator = 0.0;
            engine.clockFlags[1] = cleared;
        }
    }
}
} // namespace

void GranularEngine::renderEngineBlock (juce::AudioBuffer<float>& output, int n) noexcept
{
    output.clear();
    if (n < 1)
        return;
    n = std::min (n, output.getNumSamples());

    BlockRequest request { output, *lastTransport };
    request.n = n;
    request.channels = output.getNumChannels();

    copyTransport (*this, request);
    readBlockTempo (*this, request);
    placeBarLine (*this, request);
    prepareTracks (*this, request);
    if (! (anyTrackWaitsForBar (*this) && request.barOffset >= 0))
        renderWholeBlock (*this, request);
    else
        renderAroundBarLine (*this, request);
    advanceClocks (*this, request);

    if (preview.playing.load (std::memory_order_acquire))
        renderSamplePreview (*this, output, n);

    if (masterBusInPath)
        fx::processMasterBus (*this, output, n);
}
} // namespace granular
