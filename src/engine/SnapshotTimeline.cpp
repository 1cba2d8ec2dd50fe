#include "engine/SnapshotStages.h"

#include "engine/Transport.h"

namespace granular
{
using snapshot::Build;

const GranularEngine::TimelineView& readTrackTimeline (const core::Track& reader, const core::Track& other) noexcept
{
    const int k = other.index;
    if (&reader == &other || (k >= 0 && k < GranularEngine::numTracks && reader.links.rendersBefore[k]))
        return other.snapshotState.clocks.live;
    return other.snapshotState.clocks.published;
}

double gridLockCountdown (double a, double& storedDivision, double& nextLine, double beat, double lastGrainBeat,
                          double r) noexcept
{
    if (a != storedDivision)
    {
        nextLine = a * std::ceil (std::max (beat, 0.5 * a + lastGrainBeat) / a - 1e-9);
        storedDivision = a;
    }
    double f = (nextLine - beat) / r;
    if (std::abs (f - std::round (f)) < 0.0001)
        f = std::round (f);
    return 1.0 + std::max (0.0, f);
}

double scanCycleLength (int scanSync, double tempo, double fs, bool pingPong) noexcept
{
    static constexpr double beats[17] { 0.0, 0.25, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0,  1.5, 4.0 / 3.0,
                                        2.0, 3.0,  4.0,       8.0, 12.0, 16.0,      24.0, 32.0 };
    if (scanSync < 1 || scanSync > 16 || ! (tempo > 0.0))
        return 0.0;
    const double samples = beats[scanSync] * 60.0 / tempo * fs;
    return pingPong ? 2.0 * samples : samples;
}

double scanRateScaleFor (float sum) noexcept
{
    if (! std::isfinite (sum) || sum == 0.0f)
        return 1.0;
    return sum >= -1.0f ? std::min (1.0 + (double) sum, 2.0) : 0.0;
}

namespace snapshot
{
double pullOntoHostBar (double beat, double hostSixteenths) noexcept
{
    const double h = std::fmod (hostSixteenths, 16.0) * 0.25;
    double d = h - std::fmod (beat, 4.0);
    if (d > 2.0)
        d -= 4.0;
    else if (d < -2.0)
        d += 4.0;
    return std::max (0.0, beat + d);
}

void startWalkBeatClock (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& h = track.harmony;
    const bool frozen = s.transport.freezeEngaged;
    s.timeline.freeClockRunning = b.playing || (frozen && s.harmony.walkOwn);
    // The play start as the LFOs see it (they take theirs later in the build);
    // a freeze starts a stopped walking track in its first frozen block.
    const bool playStart = b.playing && ! track.modulation.previousPlaying;
    const bool freezeStart = s.harmony.walkOwn && frozen && ! b.playing && track.grains.freezeSmoother.target < 0.5f;
    if (playStart || freezeStart)
        harmony::restartWalkClock (h);
    const double rate = s.transport.tempo / 60.0 / b.fs;
    if (s.transport.hostRunning)
        h.walkBeatPosition =
            pullOntoHostBar (h.walkBeatPosition, b.offset * rate * 4.0 + track.timing.transportPosition);
    h.blockStartBeat = h.walkBeatPosition;
    h.beatsPerSample = rate;
}

void advanceWalkBeatClock (Build& b) noexcept
{
    auto& h = b.track.harmony;
    if (b.s.timeline.freeClockRunning)
        h.walkBeatPosition += b.n * h.beatsPerSample;
}

namespace
{
// Where the block sits on the track's sixteenth grid, handed from step to step.
struct TimeLine
{
    double S = 0.0; // samples per sixteenth at the track's tempo
    double position = 0.0; // sixteenths at the block's start
    bool valid = false;
    double beat = 0.0; // the beat clock at the block's start
    double rate = 0.0; // beats per sample, 0 without a clock
    double divisionBeats = 0.0; // the density division's beats while it is synced
};

// The freeze rhythm clock's state, then the live time line's position from the
// host, the tempo leader, the rhythm, the free counter or the freeze's own time.
void placeLiveTimeline (Build& b, TimeLine& t) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& c = track.snapshotState.clocks;
    auto& timing = track.timing;
    const bool frozen = s.transport.freezeEngaged;
    const int style = s.freeze.style;
    const double S = t.S;

    const GranularEngine::TimelineView* leaderView =
        b.tempoLeader != nullptr ? &readTrackTimeline (track, *b.tempoLeader) : nullptr;
    const bool leaderRuns = leaderView != nullptr && leaderView->valid;
    s.timeline.gridRunning = s.transport.hostRunning || (leaderRuns && ! (b.tempoOverride > 0.0f));

    // the freeze scheduler's clock, stopped while it walks no pattern so that
    // its next first event starts the cycles again
    auto& rhythm = track.freezeSchedule.clock;
    if (! frozen || style < 1 || style > 9 || track.freezeRhythm.pattern.stepCount == 0
        || s.source.analysis == nullptr)
    {
        rhythm.running = false;
        rhythm.lastTick = -1;
    }

    auto& live = c.live;
    double position = 0.0;
    bool valid = false;
    if (s.transport.hostRunning)
    {
        position = b.offset / S + timing.transportPosition;
        valid = b.playing || frozen;
    }
    else if (leaderRuns)
    {
        position = leaderView->position;
        valid = true;
    }
    else if (rhythm.running)
    {
        position = (timing.ownClock.anchorClock + b.offset - rhythm.eventTime) / S + rhythm.gridPosition;
        valid = true;
    }
    else if (b.playing)
    {
        position = c.freePlayCounter / S;
        valid = true;
    }
    else if (frozen)
    {
        const double time = track.snapshotState.freeze.previousFreezeTime;
        if (c.freezeLastTime > time || c.freezeLastSamplesPerSixteenth <= 0.0)
        {
            c.freezeAccumulated = 0.0;
            c.freezeLastTime = 0.0;
            c.freezeLastSamplesPerSixteenth = S;
        }
        if (c.freezeLastSamplesPerSixteenth != S)
        {
            c.freezeAccumulated += (time - c.freezeLastTime) / c.freezeLastSamplesPerSixteenth;
            c.freezeLastTime = time;
            c.freezeLastSamplesPerSixteenth = S;
        }
        position = (time - c.freezeLastTime) / S + c.freezeAccumulated;
        valid = true;
    }
    if (! std::isfinite (position))
    {
        position = 0.0;
        valid = false;
    }
    live.position = position;
    live.samplesPerSixteenth = S;
    live.valid = valid;
    live.tempo = s.transport.tempo;
    t.position = position;
    t.valid = valid;
}

// The time line of the track whose steps this one follows.
void readFollowedTimeline (Build& b) noexcept
{
    auto& s = b.s;
    const core::Track& followed = s.steps.followed != nullptr ? *s.steps.followed : b.track;
    const auto& view = readTrackTimeline (b.track, followed);
    s.follow.timelineValid = s.transport.followingSteps && view.valid;
    s.timeline.samplesPerSixteenth = view.samplesPerSixteenth > 1.0 ? view.samplesPerSixteenth : 1.0;
    s.timeline.gridPosition = b.offset / s.timeline.samplesPerSixteenth + view.position;
    s.follow.beatPosition = s.follow.gridBeats = s.follow.beatsPerSample = 0.0;
    s.follow.gridMode = 0;
    s.follow.freeRunning = false;
    if (s.transport.followingSteps && s.steps.followSteps && view.gridStep > 0.0 && view.beatsPerSample > 0.0)
    {
        s.follow.beatPosition = b.offset * view.beatsPerSample + view.beatPosition;
        s.follow.gridMode = view.gridMode < 2 ? 1 : view.gridMode;
        s.follow.gridBeats = view.gridStep;
        s.follow.beatsPerSample = view.beatsPerSample;
    }
    else if (s.transport.followingSteps && s.steps.followSteps && s.steps.followed != nullptr)
        s.follow.freeRunning = view.freeRunning;
}

// The block's first sample on the grain clock, and the free play counter.
void placeBlockStart (Build& b, const TimeLine& t) noexcept
{
    auto& s = b.s;
    auto& c = b.track.snapshotState.clocks;
    if (s.timeline.gridRunning)
    {
        s.timeline.blockStartSample = t.S * t.position;
        c.freePlayCounter = s.timeline.blockStartSample + b.n;
    }
    else
    {
        s.timeline.blockStartSample = c.freePlayCounter;
        if (b.playing)
            c.freePlayCounter += b.n;
    }
    if (! (s.source.ownLength > 4.0))
        for (auto& voice : b.track.grains.cloud.voice)
            voice.grainCountdown = std::max (voice.grainCountdown, 0.0);
}

// The free beat clock, pulled onto the host's bar once after a resync. It
// runs when the walk's beat clock does (startWalkBeatClock decided that).
void advanceFreeBeatClock (Build& b) noexcept
{
    auto& s = b.s;
    auto& c = b.track.snapshotState.clocks;
    c.freeBeatsPerSample = s.transport.tempo / 60.0 / b.fs;
    if (b.resyncPending && s.transport.hostRunning && s.timeline.freeClockRunning)
        c.freeBeat = pullOntoHostBar (c.freeBeat, b.track.timing.transportPosition);
    c.freeBeatAtStart = c.freeBeat;
    if (s.timeline.freeClockRunning)
        c.freeBeat += b.n * c.freeBeatsPerSample;
}

// The beat clock the envelopes and the harmony follow.
void publishBeatClock (Build& b, TimeLine& t) noexcept
{
    auto& s = b.s;
    const auto& c = b.track.snapshotState.clocks;
    double beat = 0.0, rate = 0.0;
    bool on = false;
    if (s.timeline.gridRunning)
    {
        beat = 0.25 * t.position;
        rate = 0.25 / std::max (1.0, t.S);
        on = true;
    }
    else if (s.timeline.freeClockRunning)
    {
        beat = c.freeBeatAtStart;
        rate = c.freeBeatsPerSample;
        on = true;
    }
    else if (t.valid && t.S > 0.0)
    {
        beat = 0.25 * t.position;
        rate = 0.25 / t.S;
        on = true;
    }
    for (auto* env : { &s.env1.settings, &s.env2.settings })
    {
        env->clockSynced = on && rate > 0.0;
        env->clockBeatPosition = beat;
        env->clockBeatsPerSample = rate;
    }
    s.timeline.beatPosition = beat;
    s.timeline.beatsPerSample = rate;
    t.beat = beat;
    t.rate = rate;
}

// The body melody's own events: while the track freezes a rhythm style (from
// its first frozen block on, before the pattern is built) the body follows the
// freeze rhythm's hits at chord rate Grain or Step; otherwise at Grain it
// sounds on the track's grain hits, and at every other rate it runs on its
// clock. The hit list is armed only while some source lists hits into it.
void chooseBodyEvents (Build& b) noexcept
{
    auto& track = b.track;
    const auto& s = b.s;
    auto& h = track.harmony;
    const bool body = h.melodyBodyActive && ! h.melodyEventSources[2];
    const int style = s.freeze.style;
    const bool rhythm = s.transport.freezeEngaged && style >= 1 && style <= 9
                        && (track.freezeRhythm.pattern.stepCount > 0 || b.freezeStarting);
    h.melodyEventSources[1] = body && (s.chord.rate == 0 || s.chord.rate == 1) && rhythm;
    h.melodyEventSources[0] = body && ! h.melodyEventSources[1] && s.chord.rate == 0;
    track.grains.cloud.hits.enabled = h.melodyEventSources[0] || h.melodyEventSources[1] || h.melodyEventSources[2];
}

// Locks the voices' countdowns to the synced density division's lines, or
// rescales them when the density moved.
void lockGrid (Build& b, TimeLine& t) noexcept
{
    auto& s = b.s;
    auto& c = b.track.snapshotState.clocks;
    const double a = s.density.divisionSync ? syncDivisionBeats (b.division) : 0.0;
    const double R = s.density.divisionSync && b.period > 0.0 ? b.period * b.fs : 0.0;
    s.timeline.divisionBeats = a;
    s.timeline.gridLocked = s.density.divisionSync && b.playing && (s.transport.timing == 0 || s.transport.timing == 1)
                            && t.rate > 0.0 && a > 0.0 && R > 0.0;
    for (int v = 0; v <= b.highestVoice; ++v)
    {
        auto& voice = b.track.grains.cloud.voice[v];
        if (! (voice.grainCountdown > 0.0))
            continue;
        if (s.timeline.gridLocked && voice.gridDivision > 0.0)
            voice.grainCountdown = gridLockCountdown (a, voice.gridDivision, voice.gridNextLine, t.beat,
                                                      voice.gridLastGrainBeat, t.rate);
        else if (! s.timeline.gridLocked)
        {
            if (c.lockDensity[v] > 0.0 && c.lockDensity[v] != s.density.rate && s.density.rate > 0.0f)
                voice.grainCountdown *= c.lockDensity[v] / s.density.rate;
            c.lockDensity[v] = s.density.rate;
        }
    }
    t.divisionBeats = a;
}

// The grid other tracks follow: the density division, or the freeze rhythm's
// grid while the track only plays its freeze.
void publishGrid (Build& b, const TimeLine& t) noexcept
{
    const auto& s = b.s;
    auto& c = b.track.snapshotState.clocks;
    auto& live = c.live;
    const double a = t.divisionBeats;
    const double voiceDivision = b.track.grains.cloud.voice[0].gridDivision;
    live.gridMode = 0;
    live.beatPosition = t.beat;
    live.beatsPerSample = t.rate;
    if (s.density.divisionSync && b.playing && a > 0.0 && t.rate > 0.0)
    {
        live.gridStep =
            s.timeline.gridLocked && voiceDivision > 0.0 && ! s.density.divisionMultiGrain ? voiceDivision : a;
        live.gridMode = 1;
    }
    else
    {
        live.gridStep = 0.0;
        const auto& rhythm = b.track.freezeSchedule.clock;
        if (! b.playing && rhythm.running && t.valid && rhythm.stepLength > 0.0 && t.S > 0.0)
        {
            live.gridStep = 0.25 * rhythm.stepLength;
            live.beatPosition = 0.25 * t.position;
            live.beatsPerSample = 0.25 / t.S;
            live.gridMode = 2;
        }
    }
    live.freeRunning = b.playing && live.gridMode == 0 && ! s.density.noteMode && ! s.transport.followingSteps;
}

// A one-shot envelope in its release, or about to enter it (its gate was on
// at the last sample and the track no longer plays): the cloud still sounds,
// so the playheads follow the position as while playing.
bool envelopeReleasing (const core::Track& track, const core::CloudEnvelopeSettings& settings, int k) noexcept
{
    const auto& env = track.modulation.envelopes[(size_t) k];
    return settings.enabled && ! settings.loop && (env.stage == 4 || env.previousGate);
}

// The scan's step and synced cycle, the playheads, and the synced scan's phase.
void buildScan (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& c = track.snapshotState.clocks;
    auto& timing = track.timing;
    const double fs = b.fs;
    s.scan.rateScale = scanRateScaleFor (b.sums[dest::scan]);
    const double seconds = s.source.rate > 0.0 ? s.source.ownLength / s.source.rate : 0.0;
    s.scan.step = seconds > 0.0 ? s.scan.rateScale * s.region.speed / (seconds * fs) : 0.0;
    const int scanSync = track.mirrorIndex (slot::scanSync);
    s.scan.synced = scanSync >= 1 && scanSync <= 16 && ! s.source.live && s.source.ownBuffer != nullptr
                    && s.source.ownAnalysis != nullptr;
    s.scan.cycleSamples = s.scan.synced ? scanCycleLength (scanSync, s.transport.tempo, fs, s.region.pingPong) : 0.0;
    if (s.timeline.gridRunning && s.scan.synced)
        c.scanAnchor = std::max (0.0, s.timeline.blockStartSample);

    bool playheadMoved = false;
    if (s.source.ownAnalysis != nullptr && ! s.source.live && s.source.ownBuffer != nullptr)
    {
        const bool scanning = std::abs (s.region.speed) > 1e-6f || s.scan.synced;
        const bool relative = b.playing || envelopeReleasing (track, s.env1.settings, 0)
                              || envelopeReleasing (track, s.env2.settings, 1);
        playheadMoved = updatePlayheads (track, s.cloud.position, s.region.start, s.region.end, scanning, relative,
                                         track.mirrorOn (slot::morphOn), s.source.ownAnalysis->analysisId);
    }

    if (s.scan.synced)
    {
        if (c.scanRestart)
        {
            c.scanPhase = 0.0;
            c.scanOffset = 0.0;
            for (int v = 0; v < TrackGrains::voices; ++v)
            {
                timing.directions[v] = 1.0;
                timing.playheads[v] = s.region.start;
                timing.holdFlags[v] = false;
            }
        }
        else if (s.scan.cycleSamples != c.scanLastCycle || s.region.pingPong != c.scanLastPingPong || ! c.scanWasSynced
                 || playheadMoved)
        {
            double u = s.region.span > 0.0
                           ? std::clamp ((timing.playheads[0] - s.region.start) / s.region.span, 0.0, 1.0)
                           : 0.0;
            if (s.region.pingPong)
                u = timing.directions[0] < 0.0 ? 1.0 - u / 2.0 : u / 2.0;
            const double x = u - (c.scanAnchor - c.scanOffset) / s.scan.cycleSamples;
            c.scanPhase = x - std::floor (x);
        }
        c.scanLastCycle = s.scan.cycleSamples;
        c.scanLastPingPong = s.region.pingPong;
        c.scanRestart = false;
    }
    c.scanWasSynced = s.scan.synced;
    if (s.scan.rateScale != 1.0)
        s.scan.speedModulated = (float) (s.region.speed * s.scan.rateScale);
    else
        s.scan.speedModulated = s.region.speed;
}
} // namespace

void buildTimeLines (Build& b) noexcept
{
    TimeLine t;
    t.S = b.fs * 60.0 / b.s.transport.tempo * 0.25;
    placeLiveTimeline (b, t);
    readFollowedTimeline (b);
    placeBlockStart (b, t);
    advanceFreeBeatClock (b);
    publishBeatClock (b, t);
    chooseBodyEvents (b);
    lockGrid (b, t);
    publishGrid (b, t);
    buildScan (b);
}
} // namespace snapshot
} // namespace granular
