/*
 * Keeps the engine's transport and the tracks' playheads in step, both worked out once per block.
 * The transport is an anchor, a position in sixteenths paired with an engine clock value, which
 * updateTransport renews from a followed clock or carries on from the elapsed samples, starting
 * and stopping with the sounding tracks. Playhead movement is relative to the state the previous
 * call left in the track's timing record, so updatePlayheadState gathers the parameters and
 * updatePlayheads compares them with that memory.
 */
#include "engine/Transport.h"

#include "engine/DisplayFeeds.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
// A shared analysis is enough for freezing, whereas isTrackSounding does not accept it for a track
// that is merely playing.
bool hasFreezeSource (const core::Track& track) noexcept
{
    return track.analysis.current() != nullptr || track.mirrorIndex (slot::sourceMode) == 1
           || track.analysis.shared() != nullptr;
}

// Position in sixteenths of a track's own step clock at `clock`, when it runs:
// the time line the track placed at its last turn, carried on from there.
bool ownClockPosition (const core::Track& track, double clock, double& position) noexcept
{
    const auto& line = track.snapshotState.clocks.live;
    // The negated comparison turns away NaN as well as zero before the division. On false,
    // position keeps the caller's value, which updateTransport relies on.
    if (! line.valid || ! (line.samplesPerSixteenth > 0.0))
        return false;
    // With position 8 placed at clock 48000 and 6000 samples per sixteenth, clock 60000 gives 8 +
    // 12000 / 6000 = 10.
    position = line.position + (clock - track.timing.ownClock.anchorClock) / line.samplesPerSixteenth;
    return true;
}
} // namespace

bool updatePlayheads (core::Track& track, double p, double low, double high, bool scanning, bool relative, bool morph,
                      std::uint64_t sampleId) noexcept
{
    auto& t = track.timing;
    const auto& gates = track.grains.noteActive;
    // A NaN fails the comparison and lands on low.
    const auto inRegion = [low, high] (double x) { return x >= low ? std::min (x, high) : low; };
    const double target = inRegion (p);
    const double before = t.playheads[0];
    bool moved = false;

    // Old positions mean nothing in another sample, so all four playheads are re-seated, gated or
    // not. A pending jump survives this and is applied on top further down.
    if (sampleId != t.sampleId || t.forceReset)
    {
        moved = true;
        t.sampleId = sampleId;
        std::fill (std::begin (t.playheads), std::end (t.playheads), target);
        std::fill (std::begin (t.directions), std::end (t.directions), 1.0);
        t.lastPosition = p;
        t.offset = 0.0;
        std::fill (std::begin (t.holdFlags), std::end (t.holdFlags), false);
    }
    else
    {
        const double delta = p - t.lastPosition;
        t.lastPosition = p;
        // The offset keeps a jumped playhead away from p while nothing scans. It ends when a scan
        // stops, or without morph as soon as p moves; with morph it travels along with p.
        if (! scanning && (t.previousScanning || (! morph && delta != 0.0)))
            t.offset = 0.0;

        const int highest = std::clamp (track.grains.highestNoteSlot, 0, TrackGrains::voices - 1);
        for (int i = 0; i <= highest; ++i)
        {
            if (i >= 1 && ! gates[i])
                continue;
            double& head = t.playheads[i];
            // While scanning, p going from 0.30 to 0.35 takes a head at 0.62 to 0.67 in relative
            // or morph mode and to 0.35 otherwise. An unchanged p leaves the head where the scan
            // brought it.
            if (! scanning)
                head = p + t.offset;
            else if (relative || morph)
                head += delta;
            else if (delta != 0.0)
                head = p;
            head = inRegion (head);
        }
        // Takes the region limit into the offset: p 0.5 with offset 0.4 and high 0.8 leaves 0.3,
        // so moving p back moves the head at once. A zero offset is left alone, or a p outside the
        // region would create one.
        if (! scanning && t.offset != 0.0)
            t.offset = t.playheads[0] - p;
        // Runs after the move above, so a newly opened voice starts from playhead 0's position for
        // this block.
        for (int i = 1; i <= highest; ++i)
            if (gates[i] && ! t.previousGates[i])
            {
                t.playheads[i] = t.playheads[0];
                t.directions[i] = t.directions[0];
            }
    }

    t.forceReset = false;
    // The request is used up even when its sample id differs, so a jump meant for another sample
    // cannot fire later.
    if (t.jumpPending)
    {
        t.jumpPending = false;
        if (t.jumpSampleId == sampleId)
        {
            moved = true;
            const double j = inRegion (t.jumpPosition);
            std::fill (std::begin (t.playheads), std::end (t.playheads), j);
            t.offset = ! scanning && morph ? j - p : 0.0;
            std::fill (std::begin (t.holdFlags), std::end (t.holdFlags), relative && scanning);
        }
    }

    // Copied after a re-seat too, so a note held across it does not count as newly opened in the
    // next call.
    std::copy (std::begin (gates), std::end (gates), t.previousGates);
    t.previousScanning = scanning;
    return moved || t.playheads[0] != before;
}

void updatePlayheadState (core::Track& track) noexcept
{
    const auto* analysis = track.analysis.current();
    if (track.mirrorIndex (slot::sourceMode) != 0 || analysis == nullptr)
        return;
    const double a = std::clamp ((double) track.mirrorValue (slot::regionStart), 0.0, 1.0);
    const double b = std::clamp ((double) track.mirrorValue (slot::regionEnd), 0.0, 1.0);
    const bool scanning =
        std::abs (track.mirrorValue (slot::scanSpeed)) > 0.000001f || track.mirrorValue (slot::scanSync) > 0.0f;
    // The region ends may be set in either order. With relative off, a moved position parameter
    // takes over a running scan directly unless morph is on.
    updatePlayheads (track, track.mirrorValue (slot::position), std::min (a, b), std::max (a, b), scanning, false,
                     track.mirrorOn (slot::morphOn), analysis->analysisId);
    track.display.publishedPlayhead = track.timing.playheads[0];
    updateModulatedPlayhead (track);
}

bool isTrackSounding (const core::Track& track) noexcept
{
    const bool hasSource = track.analysis.current() != nullptr || track.mirrorIndex (slot::sourceMode) == 1;
    return (track.mirrorOn (slot::grainEnginePlaying) && hasSource)
           || (track.mirrorOn (slot::freeze) && hasFreezeSource (track));
}

void GranularEngine::updateTransport (TransportResult& result, const TransportInfo& info) noexcept
{
    *lastTransport = info;
    transport.startedThisBlock = false;
    result = {};

    // Nothing is reported as stopped here, but clearing the running flag makes the next
    // synchronised block that runs count as a start.
    if (! info.tempoSync)
    {
        transport.running = false;
        transport.lastStartId = -1;
        return;
    }

    result.active = true;
    result.following = info.following;

    // At 48000 Hz and 120 BPM a beat has 24000 samples and a sixteenth 6000. Tempos are held to
    // 20..300, and NaN becomes 20.
    const double bpm = info.tempo > 20.0f ? std::min ((double) info.tempo, 300.0) : 20.0;
    const double samplesPerSixteenth = 0.25 * (sampleRate * 60.0 / bpm);
    const bool wasRunning = transport.running;

    if (info.following)
    {
        transport.running = info.clockRunning;
        bool started = false;
        // A changed counter marks a restart even when the clock was never seen to stop.
        if (info.clockRunning && (info.startCount != transport.lastStartId || ! wasRunning))
        {
            started = true;
            transport.startedThisBlock = true;
            ++transport.startCounter;
            transport.lastStartId = info.startCount;
            result.started = true;
        }
        result.stopped = wasRunning && ! info.clockRunning;
        transport.anchorPosition = info.clockPosition;
        transport.anchorClock = engineClock;
        // A start already tells the tracks to begin anew, so the resync flag is kept for position
        // corrections in mid-run.
        if (info.reanchored && info.clockRunning && ! started)
            for (int t = 0; t < numTracks; ++t)
                tracks[(size_t) t].timing.resyncPending = true;
    }
    else
    {
        transport.lastStartId = -1;
        bool anySounding = false;
        bool canStart = false;
        for (int t = 0; t < numTracks; ++t)
        {
            const auto& track = tracks[(size_t) t];
            if (! isTrackSounding (track))
                continue;
            anySounding = true;
            // A track waiting for its bar cannot carry the transport by itself, unless it is
            // frozen with something to freeze.
            if (! track.timing.waitingForBar || (track.mirrorOn (slot::freeze) && hasFreezeSource (track)))
                canStart = true;
        }

        if (! anySounding)
        {
            if (transport.running)
            {
                transport.running = false;
                result.stopped = true;
            }
        }
        else if (canStart && transport.running)
        {
            // The elapsed samples were played at the previous block's tempo, so that value
            // converts them: 1500 samples at 6000 per sixteenth add 0.25. A new tempo counts from
            // this anchor on.
            if (transport.lastSamplesPerSixteenth > 0.0)
            {
                transport.anchorPosition += (engineClock - transport.anchorClock) / transport.lastSamplesPerSixteenth;
                transport.anchorClock = engineClock;
            }
        }
        else
        {
            double position = 0.0;
            const int edited = std::clamp (clockTrack.load (std::memory_order_relaxed), 0, numTracks - 1);
            // Reached from a standstill, or when every sounding track still waits, which puts the
            // position back to 0. Otherwise the clockTrack track's own clock is taken up first,
            // then the first running one in index order, so the transport joins a rhythm already
            // under way.
            if (canStart && ! ownClockPosition (tracks[(size_t) edited], engineClock, position))
                for (int t = 0; t < numTracks; ++t)
                    if (ownClockPosition (tracks[(size_t) t], engineClock, position))
                        break;
            transport.anchorPosition = std::max (position, 0.0);
            transport.anchorClock = engineClock;
            transport.running = true;
            // Joining a running track clock at, say, 10.5 reports a start but leaves the counter
            // as it was; a start from 0 advances it.
            if (! (position > 0.0))
                ++transport.startCounter;
            result.started = true;
            transport.startedThisBlock = true;
        }
    }

    result.running = transport.running;
    result.positionSixteenths = transport.anchorPosition;
    result.samplesPerSixteenth = samplesPerSixteenth;
    result.startCounter = transport.startCounter;
    // Stored last, because the carry-on step above needs the previous block's value.
    transport.lastSamplesPerSixteenth = samplesPerSixteenth;
}
} // namespace granular
