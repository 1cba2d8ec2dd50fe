/*
 * Turns a track's mirrored parameters, links and modulation state into the parameter snapshot for
 * one block. buildParameterSnapshot sets up a Build, which refers to the track and a work record,
 * and passes it through a fixed sequence of stages. Later stages read what earlier ones left in
 * the Build or the record, such as the scatter order, tempo, note mode and modulation sums, so the
 * sequence matters. The stages also change the track itself: grain clocks restart on mode changes,
 * LFOs advance, and display values are published. With two snapshot slots, the finished work
 * record is copied into the first at the end.
 */
#include "engine/SnapshotBuilder.h"

#include "engine/ModulationSources.h"
#include "engine/SnapshotStages.h"
#include "params/ModulationRoutes.h"

namespace granular
{
using snapshot::Build;
using snapshot::clampValue;
using snapshot::mirrorChoice;
using snapshot::mirrorRange;

// Returns the track that `self` follows directly, not the far end of the chain; the walk only
// looks for a loop back to `self`. If 0 follows 1 and 1 follows 0, track 0 gets -1 and keeps its
// own tempo.
int findTempoLeader (const std::array<int, GranularEngine::numTracks>& follows,
                     const std::array<bool, GranularEngine::numTracks>& exists, int self) noexcept
{
    if (self < 0 || self >= GranularEngine::numTracks)
        return -1;
    const int f = follows[(size_t) self];
    if (f < 0 || f >= GranularEngine::numTracks || f == self || ! exists[(size_t) f])
        return -1;
    int k = f;
    // The bound ends the walk even in a loop that never meets `self` or `f`. A chain that ends, or
    // comes back to `f` without passing `self`, still leaves `f` as a valid leader.
    for (int step = 0; step < 4; ++step)
    {
        const int next = follows[(size_t) k];
        if (next < 0 || next >= GranularEngine::numTracks || ! exists[(size_t) next] || next == f)
            return f;
        if (next == self)
            return -1;
        k = next;
    }
    return f;
}

// The rate grows with the overlap and falls with the grain size: overlap 2 at 130 ms gives 2 *
// 2600 / 130 = 40. A size of zero or less returns the given density, which avoids the division.
float densityLinkRate (float overlap, float sizeMs, float density) noexcept
{
    return sizeMs > 0.0f ? overlap * 2600.0f / sizeMs : density;
}

namespace snapshot
{
// A missing route counts as depth 0. The via multiplier applies only when the route's via choice
// is non-zero, so an amount of 0.5 with a multiplier of 0.4 gives 0.2.
float routeWithVia (const core::Track& track, int source, int destination) noexcept
{
    const int r = modulation::findRoute (source, destination);
    if (r < 0)
        return 0.0f;
    // the matrix has read this block's routes already
    const auto& routes = track.modulation.routeReads;
    const float a = routes.amount[r];
    return routes.via[r] != 0 ? a * track.modulation.matrix.viaMultipliers[r] : a;
}

namespace
{
double trackRate (const core::Track& track) noexcept
{
    return track.sampleRate > 0.0 && std::isfinite (track.sampleRate) ? track.sampleRate
                                                                      : core::Track::fallbackSampleRate;
}

// Splits the single order choice into a placement, a timing and flags. Orders 0 to 4 are
// placements with timing 0; order 6 sets both timing 2 and placement 4; orders 8 and 9 set only
// their flags. Timing is cleared first because the record still holds the previous block's value.
void applyScatterOrder (Build& b) noexcept
{
    auto& s = b.s;
    const int o = b.order;
    s.transport.timing = 0;
    s.order.placement = o <= 4 ? o : 0;
    if (o == 5)
        s.transport.timing = 1;
    else if (o == 6)
    {
        s.transport.timing = 2;
        s.order.placement = 4;
    }
    else if (o == 7)
        s.transport.timing = 3;
    else if (o == 10)
        s.transport.timing = 4;
    s.order.ratchetOrGlitch = o == 7 || o == 10;
    s.order.timbre = o == 8;
    s.order.duo = o == 9;
    s.order.glitch = o == 10;
    s.order.plain = o == 0;
}

void buildTempo (Build& b) noexcept
{
    auto& track = b.track;
    std::array<int, GranularEngine::numTracks> follows {};
    std::array<bool, GranularEngine::numTracks> exists {};
    for (int k = 0; k < GranularEngine::numTracks; ++k)
    {
        // The track's own entry uses `track` itself, so it counts as existing whatever its slot in
        // the table holds.
        const core::Track* other = k == track.index ? &track : track.tracks[(size_t) k];
        exists[(size_t) k] = other != nullptr;
        follows[(size_t) k] = other != nullptr ? other->links.stepsFollowTrack : -1;
    }
    const int leader = findTempoLeader (follows, exists, track.index);
    b.tempoLeader = leader >= 0 ? (leader == track.index ? &track : track.tracks[(size_t) leader]) : nullptr;

    float tempo = b.bpm;
    float leaderTempo = 0.0f;
    // The global tempo wins over a leader, and a leader over the track's own tempo. An override of
    // 400 becomes 300. With an override set, leaderTempo stays 0 even though b.tempoLeader may
    // still be set.
    if (b.tempoOverride > 0.0f)
        tempo = clampValue (b.tempoOverride, 20.0f, 300.0f);
    else if (b.tempoLeader != nullptr)
    {
        const auto& view = readTrackTimeline (track, *b.tempoLeader);
        tempo = clampValue (view.tempo, 20.0f, 300.0f);
        leaderTempo = tempo;
    }
    track.modulation.leaderTempo = leaderTempo;
    track.snapshotState.leaderTempoShown.store (leaderTempo, std::memory_order_relaxed);
    track.timing.ownClock.tempo = tempo;
    b.s.transport.tempo = tempo;
}

// Following steps on or off: every voice waits for the next step, or starts at once.
void resetGrainClocks (Build& b, bool following) noexcept
{
    for (auto& voice : b.track.grains.cloud.voice)
    {
        // Burst grains and a pending retrigger are dropped as well, so that nothing queued under
        // the old mode fires under the new one.
        voice.grainCountdown = following ? 1.0 : 0.0;
        voice.burstGrains = 0;
        voice.retriggerPending = false;
    }
}

// Note mode on or off: the note clocks restart from the playhead, every slot
// and the cloud clock fire at once, the slot periods start at middle C.
void resetNoteClocks (Build& b) noexcept
{
    auto& g = b.track.grains;
    // At 48000 Hz this is about 183.47 samples.
    const double period = b.fs * 0.0038222557747929885;
    for (int v = 0; v < TrackGrains::voices; ++v)
    {
        auto& voice = g.cloud.voice[v];
        g.job.voices[v].notePhase = -1.0;
        std::fill (std::begin (voice.slotCountdowns), std::end (voice.slotCountdowns), 0.0);
        std::fill (std::begin (voice.slotPeriods), std::end (voice.slotPeriods), period);
        voice.grainCountdown = 0.0;
        voice.retriggerPending = false;
    }
}

// Settles which clock starts the grains (note, followed steps, sync division or free rate), then
// derives grain size, step spacing and rate from it. It needs the tempo from buildTempo and the
// timing from applyScatterOrder, so both must run first.
void buildDensity (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& st = track.snapshotState;
    const double fs = b.fs;
    const float tempo = s.transport.tempo;

    const bool globalSync = track.mirrorOn (slot::globalSyncEnabled);
    b.densitySynced = globalSync || track.mirrorOn (slot::densitySyncEnabled);
    b.syncChoice = track.mirrorIndex (slot::densitySyncDivision);
    // Global sync counts here too: with it on, choice 20 selects note mode even when the track's
    // own density sync is off.
    s.density.noteMode = b.densitySynced && b.syncChoice == 20;

    const int f = track.links.stepsFollowTrack;
    // Note mode takes precedence over following steps, and following steps takes precedence over
    // the sync division, so at most one of the three is on.
    const bool following = f >= 0 && f < GranularEngine::numTracks && ! s.density.noteMode;
    s.transport.followingSteps = following;
    if (b.densitySynced && ! s.density.noteMode && ! following)
    {
        s.density.divisionSync = true;
        // Only choices 0 to 15 pass as they are: 17 becomes division 4, and -1 becomes 0.
        b.division = b.syncChoice < 16 ? std::max (b.syncChoice, 0) : 4;
        s.steps.followed = nullptr;
    }
    else
    {
        s.density.divisionSync = false;
        b.division = divisionOrDefault (b.syncChoice);
        // A track that follows its own steps also gets null here, so test
        // transport.followingSteps, not this pointer, to learn whether steps are followed.
        s.steps.followed = following && f != track.index ? track.tracks[(size_t) f] : nullptr;
    }

    // Steps
    s.steps.grains = stepsGrainsCount (track.mirrorIndex (slot::stepsGrains));
    const int ghosts = mirrorChoice (track, slot::stepsGhosts, 0, 2);
    s.steps.hitsAndGhosts = ghosts == 1;
    s.steps.followSteps = ghosts == 2;
    // The limits 0 and 8 in the lookup below match the nine entries; index 8 gives 16, not 9. A
    // change to the table's size needs the same change to that limit.
    static constexpr int everyCounts[9] { 1, 2, 3, 4, 5, 6, 7, 8, 16 };
    s.steps.every = everyCounts[mirrorChoice (track, slot::stepsEvery, 0, 8)];
    const int mode = mirrorChoice (track, slot::stepsMode, 0, 2);
    s.steps.spaced = mode == 0;
    s.steps.burst = mode == 2;

    // The clocks restart only when the mode changes. Resetting them each block would keep pushing
    // the countdowns back to their starting value.
    if (following != st.followingSteps)
    {
        resetGrainClocks (b, following);
        st.followingSteps = following;
    }

    // Note clock
    if (s.density.noteMode != st.noteMode)
    {
        resetNoteClocks (b);
        st.noteMode = s.density.noteMode;
    }

    // Grain size sync and division length
    float size = mirrorRange (track, slot::grainSizeMs);
    if (track.mirrorOn (slot::grainSizeSyncEnabled))
        size = syncDivisionMs (track.mirrorIndex (slot::grainSizeSyncDivision), tempo);
    s.density.grainSizeMs = size;
    // The period is in seconds: half a beat at 120 BPM is 0.5 * 60 / 120 = 0.25. The tempo has a
    // floor of 20, so the division cannot be by zero.
    b.period = syncDivisionBeats (b.division) * 60.0 / tempo;

    // Step spacing: the step length is the followed steps' interval as the
    // grain job's steps clock last smoothed it.
    b.stepLength = following ? std::max (0.0, track.grains.job.steps.smoothedStepLength) : 0.0;
    s.steps.spacing = 0.0;
    if (following && s.steps.spaced && s.steps.grains >= 2)
    {
        // Spacing is in samples and at least 1: a step of 12000 samples with 4 grains gives 3000.
        // While the step length is still 0, the sync division's period is used instead. Fewer than
        // two grains leave the spacing at 0.
        if (s.steps.followSteps && b.stepLength > 0.0)
            s.steps.spacing = std::max (1.0, b.stepLength / s.steps.grains);
        else if (b.period > 0.0)
            s.steps.spacing = std::max (1.0, b.period * fs);
    }

    // Division-synced density
    float d = b.density;
    bool skipBaseClamp = false;
    s.density.divisionMultiGrain = false;
    if (s.density.divisionSync && b.period > 0.0)
    {
        const bool walk = sliceWalkActive (
            (int) track.mirrorValue (slot::sliceCount), std::abs (track.mirrorValue (slot::sliceStep)) > 0.001f,
            track.mirrorOn (slot::sliceMarkers), track.mirrorIndex (slot::sourceMode) == 1, b.order);
        // One grain per period, unless a slice walk is active and the density asks for more. With
        // a period of 0.25 s, one grain gives a rate of 4 and four grains give 16.
        const int grains = walk ? grainsPerSyncPeriod (d, b.period) : 1;
        if (walk && grains >= 2)
        {
            s.density.divisionMultiGrain = true;
            d = clampValue ((float) (grains / b.period), 0.05f, 500.0f);
            skipBaseClamp = true;
        }
        else
            d = clampValue ((float) (1.0 / b.period), 0.05f, 500.0f);
    }
    juce::ignoreUnused (skipBaseClamp);

    // Density link
    const float overlap = mirrorRange (track, slot::densityLinkOverlap);
    s.density.linkOverlap = overlap;
    const float linkRate = densityLinkRate (overlap, size, d);
    s.density.linked = false;
    // The link can only raise the rate: density 10 with a link rate of 40 plays at 40, while
    // density 60 stays at 60 and still counts as linked. It is left out when sync, followed steps
    // or a scatter timing sets the starts.
    if (track.mirrorOn (slot::densityLinkEnabled) && ! b.densitySynced && ! following && s.transport.timing == 0)
    {
        d = std::max (d, linkRate);
        s.density.linked = true;
    }
    // Division sync has the lower floor because long periods need slow rates: 8 s per grain is
    // 0.125, which a floor of 0.5 would speed up.
    d = s.density.divisionSync ? clampValue (d, 0.05f, 500.0f) : clampValue (d, 0.5f, 500.0f);
    s.density.rate = d;
    s.density.divisionSamples = s.density.divisionSync ? b.period * fs : 0.0;

    auto& published = track.display.blockValues;
    published[2].store (d, std::memory_order_relaxed);
    published[3].store (s.density.linked ? std::min (500.0f, linkRate) : 0.0f, std::memory_order_relaxed);
    published[4].store (size, std::memory_order_relaxed);
}
} // namespace

void buildFrameAndDensity (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;

    // Basic settings
    b.positionSpread = mirrorRange (track, slot::positionSpread);
    s.vesmar.enabled = track.mirrorOn (slot::vesmarEnabled);
    s.vesmar.layer = mirrorRange (track, slot::vesmarLayer);
    s.vesmar.layerWidth = mirrorRange (track, slot::vesmarLayerWidth);
    s.scatter.rotation = track.mirrorValue (slot::scatterRotation);
    b.order = mirrorChoice (track, slot::scatterOrder, 0, 10);
    applyScatterOrder (b);
    s.scatter.bias = mirrorRange (track, slot::scatterBias);
    // Each unit of bias scales by three: bias 1 gives 1/3 and bias -1 gives 3.
    s.scatter.biasScale = s.scatter.bias == 0.0f ? 1.0f : std::pow (3.0f, -s.scatter.bias);
    s.region.speed = track.mirrorValue (slot::scanSpeed);
    s.region.pingPong = track.mirrorOn (slot::scanPingPong);

    const float a = mirrorRange (track, slot::regionStart);
    const float c = mirrorRange (track, slot::regionEnd);
    // The two ends may arrive in either order: 0.7 and 0.2 give a region from 0.2 to 0.7. The
    // width has a small floor, while the span keeps the true difference and is 0 when the ends
    // meet.
    s.region.start = std::min (a, c);
    s.region.end = std::max (a, c);
    s.region.width = std::max (0.0001f, s.region.end - s.region.start);
    s.region.span = (double) s.region.end - (double) s.region.start;

    // Freeze is held back only by the wait for the clock. Playing, below, is also held back by the
    // wait for a bar, so a frozen track can be engaged before it plays.
    s.transport.freezeEngaged = track.mirrorOn (slot::freeze) && ! track.timing.waitingForClock;
    s.transport.freezeSource = s.transport.freezeEngaged;
    b.sizeSpread = mirrorRange (track, slot::grainSizeSpread);
    b.density = mirrorRange (track, slot::densityHz, 0.5f, 500.0f);
    b.bpm = mirrorRange (track, slot::tempo, 20.0f, 300.0f);
    // A value that is not finite becomes 0, which the later tests read as no override.
    b.tempoOverride = snapshot::finiteOr (track.mirrorValue (slot::globalTempo), 0.0f);
    b.playing =
        track.mirrorOn (slot::grainEnginePlaying) && ! track.timing.waitingForBar && ! track.timing.waitingForClock;
    s.transport.playing = b.playing;
    s.transport.hostRunning = track.timing.tempoSyncCopy && track.timing.transportRunningCopy;
    b.resyncPending = track.timing.resyncPending;

    // Tempo comes first: the synced grain size and the division period in buildDensity are
    // computed from it.
    buildTempo (b);
    buildDensity (b);
}

void buildModulation (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& mod = track.modulation;

    // LFO settings
    const LfoSettings lfoSettings[2] { readLfoSettings (track, 0), readLfoSettings (track, 1) };
    const LfoSettings& lfo1 = lfoSettings[0];
    const LfoSettings& lfo2 = lfoSettings[1];
    s.lfo1.enabled = lfo1.enabled;
    s.lfo1.shape = lfo1.shape;
    s.lfo1.smooth = lfo1.smooth;
    s.lfo1.startPhase = lfo1.startPhase;
    s.lfo1.steps = lfo1.steps;
    s.lfo1.stereoPhase = lfo1.stereoOffset;
    s.lfo1.tilt = lfo1.tilt;
    s.lfo1.trigMode = lfo1.trigMode;
    s.lfo1.trigEveryCount = lfo1.every;
    s.lfo2.enabled = lfo2.enabled;
    s.lfo2.shape = lfo2.shape;
    s.lfo2.smooth = lfo2.smooth;
    s.lfo2.startPhase = lfo2.startPhase;
    s.lfo2.steps = lfo2.steps;
    s.lfo2.stereoPhase = lfo2.stereoOffset;
    s.lfo2.tilt = lfo2.tilt;
    s.lfo2.trigMode = lfo2.trigMode;
    s.lfo2.trigEveryCount = lfo2.every;
    // Resolves a link to a track, giving null for an index out of range. The result can also be
    // null for a track that does not exist.
    const auto trackAt = [&] (int k) -> const core::Track*
    {
        if (k < 0 || k >= GranularEngine::numTracks)
            return nullptr;
        return k == track.index ? &track : track.tracks[(size_t) k];
    };
    // Trigger tracks are connected only while the track plays or is frozen; otherwise the pointers
    // are null.
    s.lfo1.trigTrack = b.playing || s.transport.freezeEngaged ? trackAt (track.links.lfo1TriggerTrack) : nullptr;
    s.lfo2.trigTrack = b.playing || s.transport.freezeEngaged ? trackAt (track.links.lfo2TriggerTrack) : nullptr;
    // LFO 2 stepped by a track's hits on a scale: its pitch route lands on the quantised pitch.
    s.pitch.lfo2Quantised = s.scale.active > 0.0f && lfo2.trigMode != 0 && track.links.lfo2TriggerTrack >= 0;

    // Random: the posted loop and the pending reset are taken every block, as
    // an idle track's update takes them.
    takePostedRandomLoop (track);
    applyPendingRandomReset (track);
    s.random.enabled = track.mirrorOn (slot::randomEnabled);
    s.random.spread = mirrorRange (track, slot::randomSpread);
    s.random.dejaVu = mirrorRange (track, slot::randomDejaVu);
    s.random.everyCount = core::everyCount (track.mirrorIndex (slot::randomEvery));
    s.random.loopLength = randomLoopLength (track.mirrorIndex (slot::randomLength));
    const int rate = track.links.randomRateChoice;
    const bool hits = isTrackHitsRate (rate);
    const int randomDivision = randomRateDivision (rate);
    s.random.divisionClocked = randomDivision >= 0;
    // Track choices start at 9, so rate 11 means track 2.
    s.random.clockTrack = hits ? trackAt (rate - 9) : nullptr;
    s.random.perGrain = s.random.enabled && ! s.random.divisionClocked && ! hits;
    // The division clock's phase step, as an idle track's clock takes it.
    s.random.ratePerSample =
        s.random.divisionClocked ? (double) syncedRateHz (track, 0.0f, true, randomDivision) / b.fs : 0.0;

    // Source values, LFO block steps and the matrix
    fillModSourceValues (track, b.values, s.transport.freezeEngaged);
    LfoBlockInputs in;
    in.transportRunning = track.timing.tempoSyncCopy && track.timing.transportRunningCopy;
    in.positionSixteenths = track.timing.transportPosition;
    in.offsetSamples = b.offset;
    in.plays = b.playing;
    in.freezeEngaged = s.transport.freezeEngaged;
    in.followsLeader = b.tempoLeader != nullptr;
    in.leaderRunning = b.tempoLeader != nullptr && readTrackTimeline (track, *b.tempoLeader).valid;
    in.globalTempoSet = b.tempoOverride > 0.0f;
    in.sampleCount = b.n;
    in.settings = lfoSettings;
    // The LFOs must advance before their rates are copied into the record below.
    updateLfosForBlock (track, in);
    s.lfo1.rateHz = mod.lfo[0].rateHz;
    s.lfo2.rateHz = mod.lfo[1].rateHz;
    // Fills the matrix results and destination sums that the rest of this function reads, so the
    // depths, drift, haze and envelope steps must stay after it.
    evaluateModulationMatrix (track, b.values, s.routes.via);
    int gated = 0;
    for (int v = 0; v < TrackGrains::voices; ++v)
        gated += snapshot::voiceGate (track, v) ? 1 : 0;
    updateLfoStagger (track, gated, s.density.noteMode, lfoSettings);
    publishStepLatchViews (track);
    // A sum that is not finite counts as no modulation, so later stages can use b.sums without
    // checking again.
    for (int d = 0; d < core::modDestinationCount; ++d)
        b.sums[d] = snapshot::finiteOr (mod.destinationSums[d], 0.0f);

    const auto& m = mod.matrix;
    std::copy (std::begin (m.groupZeroAmounts), std::end (m.groupZeroAmounts), std::begin (s.routes.amounts));
    s.routes.anyActive = m.anyGroupZero;
    for (int k = 0; k < core::modSourceCount; ++k)
    {
        s.env1.timeAmounts[k] = m.envTimeAmounts[0][k];
        s.env2.timeAmounts[k] = m.envTimeAmounts[1][k];
    }

    // LFO 1 depths
    const auto depth = [&] (int destination)
    { return s.lfo1.enabled ? snapshot::routeWithVia (track, 0, destination) : 0.0f; };
    s.lfo1Depths.density = depth (snapshot::dest::density);
    s.lfo1Depths.grainSize = depth (snapshot::dest::grainSize);
    s.lfo1Depths.center = depth (snapshot::dest::center);
    s.lfo1Depths.pitch = depth (snapshot::dest::pitch);
    s.lfo1Depths.position = depth (snapshot::dest::position);
    s.lfo1Depths.rotate = depth (snapshot::dest::rotate);
    s.lfo1Depths.layer = depth (snapshot::dest::layer);

    // Drift and haze
    s.drift.amount = mirrorRange (track, slot::driftAmount);
    s.drift.enabled = s.drift.amount > 0.0f;
    const double driftRate = mirrorRange (track, slot::driftRate);
    // Applied once per sample, this factor closes about 95 percent of a gap in one drift cycle,
    // since 1 - exp(-3) is 0.95. A rate of 0 gives 0, so nothing moves.
    s.drift.glide = (float) (1.0 - std::exp (-3.0 * driftRate / b.fs));
    s.drift.rateStep = driftRate / b.fs;
    s.drift.pitchRange = 12.0f * snapshot::routeWithVia (track, 2, snapshot::dest::pitch);
    s.drift.positionRange = 0.5f * snapshot::routeWithVia (track, 2, snapshot::dest::position);
    {
        float haze = snapshot::finiteOr (mirrorRange (track, slot::smear), 0.0f);
        const float sum = b.sums[snapshot::dest::haze];
        if (sum != 0.0f)
            haze = modulation::modulateAboveFloor (haze, sum, 0.0f);
        // The comparison is false for NaN, so a bad modulation result ends as 0 rather than
        // passing through std::min. Note mode then forces haze to 0 whatever the amount.
        haze = haze > 0.0f ? std::min (haze, 1.0f) : 0.0f;
        s.cloud.haze = s.density.noteMode ? 0.0f : haze;
    }
    s.cloud.position = track.mirrorValue (slot::position);

    // Cloud envelopes (the beat clock is added with the time lines)
    buildCloudEnvelopePair (track, s.env1.settings, s.env2.settings);
    s.env1.enabled = s.env1.settings.enabled;
    s.env2.enabled = s.env2.settings.enabled;
    s.env1.follower = s.env1.settings.enabled && s.env1.settings.following;
    s.env2.follower = s.env2.settings.enabled && s.env2.settings.following;
    // Time routes are ignored for an envelope whose settings are synced, in either its ADSR or its
    // follow form.
    s.env1.timeRouted = m.envTimeRouted[0] && ! (s.env1.settings.syncedAdsr || s.env1.settings.syncedFollow);
    s.env2.timeRouted = m.envTimeRouted[1] && ! (s.env2.settings.syncedAdsr || s.env2.settings.syncedFollow);
    // the time scales and offsets of the envelopes' per-voice copies
    modulation::updateEnvelopeStagger (mod.envelopeStagger[0], track.mirrorValue (slot::cloudEnvStagger),
                                       s.density.noteMode, s.env1.settings.enabled, s.env1.settings.following);
    modulation::updateEnvelopeStagger (mod.envelopeStagger[1], track.mirrorValue (slot::cloudEnv2Stagger),
                                       s.density.noteMode, s.env2.settings.enabled, s.env2.settings.following);

    // The Random pitch quantiser and the body's tracked note
    const int randomPitch = modulation::findRoute (4, snapshot::dest::pitch);
    // The check that randomPitch is not negative must stay ahead of the array access, because a
    // missing route gives a negative index.
    s.random.quantisePitch = s.scale.active > 0.0f && s.scale.focus.count > 0
                             && track.mirrorIndex (slot::randomFocus) != 0 && randomPitch >= 0
                             && s.routes.amounts[randomPitch] != 0.0f;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The finite check comes first
    // because std::lround has no defined result for NaN or infinity.
    const auto roundAway = [] (float v) { return std::isfinite (v) ? (float) std::lround (v) : 0.0f; };
    s.routes.pitchRounded = roundAway (b.sums[snapshot::dest::pitch]);
    s.random.pitchRounded = roundAway (mod.randomPitchSemitones);
}
} // namespace snapshot

// Without a first slot nothing happens at all: no samples are counted, no generation is taken and
// no modulation advances.
void buildParameterSnapshot (core::Track& track, int outputChannels, int blockLength,
                             const juce::AudioBuffer<float>& liveView, int liveWriteIndex, bool liveReady) noexcept
{
    if (track.snapshots[0] == nullptr)
        return;
    auto& record = *track.snapshots[0];
    record.outputChannels = outputChannels;
    record.blockLength = blockLength;

    // Source hand-over: count the block, then take the retire generation
    // before any record is read, so that a block seeing a new generation also
    // sees the record published before it (sequentially consistent, like the
    // message thread's side).
    auto& state = track.analysis.state;
    // A negative length adds 0; cast directly to unsigned, it would add a huge count.
    state.samplesStarted.fetch_add ((std::uint64_t) std::max (blockLength, 0));
    state.blockGeneration.store (state.retireGeneration.load());

    // The work record: the second slot when it exists, else the first.
    auto& work = track.snapshots[1] != nullptr ? *track.snapshots[1] : record;
    // Starting from the previous block's values means a field that no stage writes keeps its old
    // value. A stage must therefore also write the off state of whatever it switches on.
    if (&work != &record)
        work = record;
    Build b { track, work, liveView };
    b.liveWriteIndex = liveWriteIndex;
    b.liveReady = liveReady;
    b.fs = snapshot::trackRate (track);
    // Stages should take the length from b.n, which is never negative; the record's blockLength
    // keeps the argument as given.
    b.n = std::max (blockLength, 0);
    b.offset = std::max (track.timing.renderOffset, 0);
    work.outputChannels = outputChannels;
    work.blockLength = blockLength;

    // This stage sets the order, density, playing state and tempo leader in `b`, and the note mode
    // in the record. buildModulation depends on them, so it cannot move ahead.
    snapshot::buildFrameAndDensity (b);
    snapshot::buildPitchAndHarmony (b);
    snapshot::buildModulation (b);
    snapshot::buildSpreadsAndFreeze (b);
    snapshot::buildWindow (b);
    snapshot::buildEffectTargets (b);
    snapshot::buildFreezeBlock (b);
    snapshot::buildSourcesAndBudget (b);
    snapshot::buildVoiceLanes (b);
    snapshot::buildTimeLines (b);
    snapshot::buildBookkeeping (b);
    snapshot::buildSlices (b);
    snapshot::buildLastValues (b);
    snapshot::buildFollowOffers (b);

    // Until this copy, the first slot keeps the previous block's values, apart from the channel
    // count and block length set above. With a single slot the stages have written into it
    // directly and there is nothing to copy.
    if (&work != &record)
        record = work;
}
} // namespace granular
