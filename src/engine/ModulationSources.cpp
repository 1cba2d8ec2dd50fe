/*
 * Runs a track's modulation sources block by block and turns their routes into destination sums.
 * LFOs, drift, the random modulator and the cloud envelopes each publish one atomic word, which
 * the matrix pass reads and multiplies by the route amounts. The LFO update then takes its rate
 * modulation from the latest sums, and the envelope settings take their amounts from the same
 * route reads, so the matrix must have run before the envelope pair is built. A track that does
 * not render goes through a shorter update that keeps the sources moving without the routes.
 */
#include "engine/ModulationSources.h"

#include "analysis/CloudEnvelope.h"
#include "core/DisplayWords.h"
#include "dsp/LfoShapes.h"
#include "dsp/RandomDrift.h"
#include "engine/Track.h"
#include "params/ModulationRoutes.h"
#include "params/RowLookup.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace granular
{
namespace
{
using Track = core::Track;
using modulation::routeTable;

// Positions in the route table, not mirror slots. updateLfoStagger looks up effect amounts by
// them, so they have to change with the table's order.
constexpr int lfo1VolumeRoute = 17;
constexpr int lfo2VolumeRoute = 38;

// The mirror slots of one LFO's settings, so that one reader serves both LFOs. The rows below are
// filled by position: a field added or moved here must be added or moved in both.
struct LfoSlots
{
    int enabled, shape, rate, sync, division, startPhase, trigMode, every, steps, smooth, stereo, tilt, stagger;
};
constexpr LfoSlots lfoSlots[2] = {
    { slot::lfoEnabled, slot::lfoShape, slot::lfoRateHz, slot::lfoSyncEnabled, slot::lfoSyncDivision,
      slot::lfoStartPhase, slot::lfoTrigMode, slot::lfoTrigEvery, slot::lfoSteps, slot::lfoSmooth, slot::lfoStereoPhase,
      slot::lfoTilt, slot::lfoStagger },
    { slot::lfo2Enabled, slot::lfo2Shape, slot::lfo2RateHz, slot::lfo2SyncEnabled, slot::lfo2SyncDivision,
      slot::lfo2StartPhase, slot::lfo2TrigMode, slot::lfo2TrigEvery, slot::lfo2Steps, slot::lfo2Smooth,
      slot::lfo2StereoPhase, slot::lfo2Tilt, slot::lfo2Stagger },
};

// The same for the cloud envelopes, also filled by position.
struct EnvelopeSlots
{
    int enabled, loop, attack, decay, sustain, release, curve, stagger, source, band, trigger, retrigger, time, sync,
        division, follow, follow2;
    // These four index the routes, not the mirror: buildCloudEnvelopePair uses them for the route
    // amounts and via multipliers.
    int positionRoute, sizeRoute, densityRoute, sprayRoute;
};
constexpr EnvelopeSlots envelopeSlots[2] = {
    { slot::cloudEnvEnabled,
      slot::cloudEnvLoop,
      slot::cloudEnvAttackMs,
      slot::cloudEnvDecayMs,
      slot::cloudEnvSustain,
      slot::cloudEnvReleaseMs,
      slot::cloudEnvCurve,
      slot::cloudEnvStagger,
      slot::cloudEnvSource,
      slot::cloudEnvBand,
      slot::cloudEnvTrigger,
      slot::cloudEnvRetrigger,
      slot::cloudEnvTime,
      slot::cloudEnvSync,
      slot::cloudEnvSyncDivision,
      slot::cloudEnvFollow,
      slot::cloudEnvFollow2,
      63,
      64,
      65,
      74 },
    { slot::cloudEnv2Enabled,
      slot::cloudEnv2Loop,
      slot::cloudEnv2AttackMs,
      slot::cloudEnv2DecayMs,
      slot::cloudEnv2Sustain,
      slot::cloudEnv2ReleaseMs,
      slot::cloudEnv2Curve,
      slot::cloudEnv2Stagger,
      slot::cloudEnv2Source,
      slot::cloudEnv2Band,
      slot::cloudEnv2Trigger,
      slot::cloudEnv2Retrigger,
      slot::cloudEnv2Time,
      slot::cloudEnv2Sync,
      slot::cloudEnv2SyncDivision,
      slot::cloudEnv2Follow,
      slot::cloudEnv2Follow2,
      120,
      121,
      122,
      131 },
};

// NaN fails the first comparison and comes out as lo, where std::clamp would let it pass. With
// finite bounds the result is therefore finite for every input.
float clampTo (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }

// The part of a phase within one cycle, from 0 up to but not including 1: -0.25 gives 0.75.
double frac (double x) noexcept
{
    if (! std::isfinite (x))
        return 0.0;
    const double f = x - std::floor (x);
    // A tiny negative such as -1e-20 has a floor of -1, and the difference rounds to exactly 1.0;
    // that is the same point as 0.
    return f < 1.0 ? f : 0.0;
}

// The result is used as a divisor throughout, so a rate that is not set or not finite is replaced
// here.
double trackRate (const Track& track) noexcept
{
    return track.sampleRate > 0.0 && std::isfinite (track.sampleRate) ? track.sampleRate : Track::fallbackSampleRate;
}

float readRange (const Track& track, int s, float lo, float hi) noexcept
{
    return clampTo (track.mirrorValue (s), lo, hi);
}

// The on-test of a route's source for its amount: cloud envelopes always count.
bool sourceOn (const core::ModSourceValues& values, int source) noexcept
{
    if (source == 3 || source == 6)
        return true;
    // The bounds are tested before the lookup, so an unknown source counts as off instead of
    // reading outside the array.
    return source >= 0 && source < core::modSourceCount && values.active[source];
}

// What a full amount from a source at 1 adds to the destination: 0.5 for kind 0, 12 for kind 2,
// otherwise 1. The index is not checked here.
float destinationScale (int d) noexcept
{
    const int kind = modulation::destinationTable[(size_t) d].kind;
    return kind == 0 ? 0.5f : (kind == 2 ? 12.0f : 1.0f);
}

// Choice 0 has no clock, 1 to 8 and 13 to 26 are note divisions, and 9 to 12 listen to the hits of
// tracks 0 to 3.
int rateIndex (const Track& track) noexcept { return std::clamp (track.mirrorIndex (slot::randomRate), 0, 26); }

// Expects an index already clamped by rateIndex, since it sets no upper bound of its own. 1 gives
// division 0, 8 gives 7, 13 gives 8 and 26 gives 21; the rest give -1.
int randomDivision (int r) noexcept { return r >= 1 && r <= 8 ? r - 1 : (r >= 13 ? r - 5 : -1); }

float currentLfoOutput (core::LfoState& lfo, const LfoSettings& s) noexcept
{
    return lfo::lfoRowValue (lfo, s.shape, s.steps, s.smooth, s.tilt);
}

// Takes the value at the present phase. publishLfoValues then shows that value, whatever the phase
// does, until releaseHolds drops the flag.
void sampleHold (core::LfoState& lfo, const LfoSettings& s) noexcept
{
    lfo.holdValue = currentLfoOutput (lfo, s);
    lfo.hold = true;
}
} // namespace

// Reads one LFO's settings with each number brought into its range, so the code that uses them
// checks nothing again. Any index other than 1 reads the first LFO, and a NaN takes the low end of
// its range.
LfoSettings readLfoSettings (const Track& track, int lfo) noexcept
{
    const auto& k = lfoSlots[lfo == 1 ? 1 : 0];
    LfoSettings s;
    s.enabled = track.mirrorOn (k.enabled);
    s.rateHz = readRange (track, k.rate, 0.01f, 20.0f);
    // The global switch syncs both LFOs, even one whose own sync is off.
    s.synced = track.mirrorOn (k.sync) || track.mirrorOn (slot::globalSyncEnabled);
    s.division = std::clamp (track.mirrorIndex (k.division), 0, core::noteDivisionCount - 1);
    // Degrees become a part of a cycle: 90 gives 0.25. 360 would give 1, which lies outside the
    // phase range, so it wraps to 0.
    s.startPhase = readRange (track, k.startPhase, 0.0f, 360.0f) / 360.0;
    if (s.startPhase >= 1.0)
        s.startPhase = 0.0;
    s.trigMode = std::clamp (track.mirrorIndex (k.trigMode), 0, 2);
    s.every = core::everyCount (track.mirrorIndex (k.every));
    s.shape = std::clamp (track.mirrorIndex (k.shape), 0, 4);
    s.steps = std::clamp (track.mirrorIndex (k.steps), 1, 32);
    s.smooth = readRange (track, k.smooth, 0.0f, 1.0f);
    s.tilt = readRange (track, k.tilt, -1.0f, 1.0f);
    s.stereoOffset = readRange (track, k.stereo, 0.0f, 180.0f) / 360.0;
    s.stagger = readRange (track, k.stagger, 0.0f, 1.0f);
    return s;
}

// Picks the first tempo that is set: the global one, then the leader's, then the track's own, each
// held to 20..300. Zero means not set, so a global tempo of 10 is used as 20, while 0 passes the
// choice on to the leader.
float syncTempo (const Track& track) noexcept
{
    const float global = track.mirrorValue (slot::globalTempo);
    if (global > 0.0f)
        return clampTo (global, 20.0f, 300.0f);
    const float leader = track.modulation.leaderTempo;
    if (leader > 0.0f && std::isfinite (leader))
        return clampTo (leader, 20.0f, 300.0f);
    return clampTo (track.mirrorValue (slot::tempo), 20.0f, 300.0f);
}

float syncedRateHz (const Track& track, float hz, bool synced, int division) noexcept
{
    return lfo::syncedRateHz (syncTempo (track), hz, synced, division);
}

namespace
{
float baseRateOf (const Track& track, const LfoSettings& s) noexcept
{
    return syncedRateHz (track, s.rateHz, s.synced, s.division);
}
} // namespace

namespace
{
// Track or const Track: the word keeps the track's constness.
template<typename T>
auto& sourceWord (T& track, int source) noexcept
{
    auto& mod = track.modulation;
    switch (source)
    {
        case 0: return mod.lfo[0].published;
        case 1: return mod.lfo[1].published;
        case 2: return mod.driftValue;
        case 3: return mod.envelopes[0].publishedLevel;
        case 4: return mod.random.published;
        case 5: return mod.freezeValue;
        // Source 6, but also any index outside 0..5, so a wrong index would reach the second
        // envelope's level.
        default: return mod.envelopes[1].publishedLevel;
    }
}
} // namespace

std::atomic<float>& publishedSourceWord (Track& track, int source) noexcept { return sourceWord (track, source); }

const std::atomic<float>& publishedSourceWord (const Track& track, int source) noexcept
{
    return sourceWord (track, source);
}

// Takes the published values and the on flags as they are at the time of the call. Drift has no
// switch and counts as on while its amount is above 0; the freeze state comes from the caller. The
// loads are relaxed because each word is used by itself and none guards another.
void fillModSourceValues (const Track& track, core::ModSourceValues& values, bool freezeEngaged) noexcept
{
    core::clearModSourceValues (values);
    for (int s = 0; s < core::modSourceCount; ++s)
        values.value[s] = publishedSourceWord (track, s).load (std::memory_order_relaxed);
    values.active[0] = track.mirrorOn (slot::lfoEnabled);
    values.active[1] = track.mirrorOn (slot::lfo2Enabled);
    values.active[2] = readRange (track, slot::driftAmount, 0.0f, 1.0f) > 0.0f;
    values.active[3] = track.mirrorOn (slot::cloudEnvEnabled);
    values.active[4] = track.mirrorOn (slot::randomEnabled);
    values.active[5] = freezeEngaged;
    values.active[6] = track.mirrorOn (slot::cloudEnv2Enabled);
}

namespace
{
// A route's block amount: its amount when its source is on, as its group
// takes it, times its via multiplier.
float routeBlockAmount (const modulation::RouteRow& row, float whenOn, int via, float viaMultiplier) noexcept
{
    float a = 0.0f;
    switch (row.group)
    {
        case 0: a = whenOn; break;
        case 1:
            // LFO 1 and Drift: their on-test is the amount's
            if (row.source == 0 || row.source == 2)
                a = whenOn;
            break;
        case 2:
        case 4:
        case 5: a = whenOn; break;
        // Any other group adds nothing here. Group 6's amounts for destinations 27 and 28 are
        // written by the matrix pass itself.
        default: break;
    }
    if (via != 0)
        a *= viaMultiplier;
    return a;
}
} // namespace

namespace
{
// A route with no via source and an amount of +0 adds nothing and gives the
// same side-table entries, whatever its source does.
bool quietRoute (const core::RouteReads& reads, int r) noexcept
{
    // The bits are compared because -0 equals +0 as a float. A route at -0 stays live, as its
    // side-table entries could come out as -0.
    return reads.via[r] == 0 && std::bit_cast<std::uint32_t> (reads.amount[r]) == 0u;
}

// True when the routes were read again. The count is taken before the slots:
// a change landing during the read moves it past the remembered count, and
// the next block reads again.
bool refreshRoutes (const Track& track, core::RouteReads& reads) noexcept
{
    const auto& mirror = track.mirror;
    const auto writes = mirror.writeCount();
    // The valid flag forces the first read, when no count has been remembered yet.
    if (reads.valid && reads.mirrorWrites == writes)
        return false;
    reads.liveCount = 0;
    for (int r = 0; r < core::modRouteCount; ++r)
    {
        reads.via[r] = mirror.viaSource (r);
        reads.amount[r] = mirror.modAmount (r);
        // The list grows in rising route order. The matrix adds in that order, and float sums
        // depend on it.
        if (! quietRoute (reads, r))
            reads.live[reads.liveCount++] = (std::int16_t) r;
    }
    reads.mirrorWrites = writes;
    reads.valid = true;
    return true;
}

// What the matrix pass below would give each quiet route.
void writeQuietRoutes (const core::RouteReads& reads, core::MatrixResults& m) noexcept
{
    for (int r = 0; r < core::modRouteCount; ++r)
    {
        // Needed only after a new read: a route can become or stop being quiet in no other way,
        // and the pass over the live routes leaves these entries alone.
        if (! quietRoute (reads, r))
            continue;
        m.viaMultipliers[r] = 1.0f;
        m.groupZeroAmounts[r] = 0.0f;
        m.routeEffectAmounts[r] = 0.0f;
    }
}
} // namespace

// Works out the block's destination sums and per-route side tables. The on flags and via
// multipliers come from values, while the source values that are multiplied are read from the
// published words again, so the two can differ when a source has been updated in between.
// routeVia, if not null, must have room for every route.
void evaluateModulationMatrix (Track& track, const core::ModSourceValues& values, int* routeVia) noexcept
{
    auto& mod = track.modulation;
    auto& m = mod.matrix;
    const auto& routes = mod.routeReads;
    if (refreshRoutes (track, mod.routeReads))
        writeQuietRoutes (routes, m);
    if (routeVia != nullptr)
        std::copy (std::begin (routes.via), std::end (routes.via), routeVia);

    // The current source values, after this block's updates.
    float current[core::modSourceCount];
    for (int s = 0; s < core::modSourceCount; ++s)
    {
        current[s] = publishedSourceWord (track, s).load (std::memory_order_relaxed);
        const bool unipolar = modulation::sourceTable[(size_t) s].unipolar;
        // A source that is not finite counts as 0, so one bad value cannot spoil every destination
        // it feeds. Unipolar sources are held to 0..1, the others to -1..1.
        current[s] = std::isfinite (current[s]) ? clampTo (current[s], unipolar ? 0.0f : -1.0f, 1.0f) : 0.0f;
    }

    m.anyGroupZero = false;
    // Cleared in each block because only live routes write here; a route that has just gone quiet
    // would otherwise leave its last amount behind.
    for (auto& row : m.envTimeAmounts)
        std::fill (std::begin (row), std::end (row), 0.0f);
    m.envTimeRouted[0] = m.envTimeRouted[1] = false;
    float sums[core::modDestinationCount] {};
    float randomPitch = 0.0f;
    bool delayRouted = false;

    // One pass over the live routes: each one's side tables written, and the
    // destination sums in route order. A route without amount adds nothing,
    // so it stops at its side tables.
    for (int k = 0; k < routes.liveCount; ++k)
    {
        const int r = routes.live[k];
        const auto& row = routeTable[(size_t) r];
        const int via = routes.via[r];
        const float viaMultiplier = via != 0 ? modulation::sourceUnitValue (values, via) : 1.0f;
        m.viaMultipliers[r] = viaMultiplier;
        const float whenOn = sourceOn (values, row.source) ? routes.amount[r] : 0.0f;
        m.groupZeroAmounts[r] = row.group == 0 ? whenOn : 0.0f;
        if (row.group == 0 && whenOn != 0.0f)
            m.anyGroupZero = true;
        if (row.group == 6 && (row.destination == 27 || row.destination == 28))
        {
            const float e = whenOn * viaMultiplier;
            const int line = row.destination - 27;
            m.envTimeAmounts[line][row.source] = e;
            if (e != 0.0f)
                m.envTimeRouted[line] = true;
        }

        const bool effect = row.group == 4 || row.group == 5;
        if (whenOn == 0.0f && via == 0)
        {
            m.routeEffectAmounts[r] = effect ? whenOn : 0.0f;
            continue;
        }
        const float a = routeBlockAmount (row, whenOn, via, viaMultiplier);
        m.routeEffectAmounts[r] = effect ? a : 0.0f;
        if (row.group == 4 && a != 0.0f && row.destination == 19)
            delayRouted = true;
        // Group 5 takes effect through its side-table entry alone, so it leaves before the sums.
        if (a == 0.0f || row.group == 5)
            continue;
        const int d = row.destination;
        // An amount of 0.5 with the source at 0.8 gives 0.4, which adds 0.2 to a destination of
        // kind 0 and 4.8 to one of kind 2.
        const float p = a * current[row.source];
        sums[d] = std::fma (destinationScale (d), p, sums[d]);
        // The random source's share of destination 10 is also kept apart, in semitones: an amount
        // of 0.5 at full value gives 6.
        if (row.source == 4 && d == 10)
            randomPitch = 12.0f * p;
    }

    for (int d = 0; d < core::modDestinationCount; ++d)
    {
        // The atomic copy is for display and the plain one for the engine. They can differ later
        // in the block, since applyRateRoutes sets the shown sum of a locked LFO to 0.
        mod.destinationSumsUi[(size_t) d].store (sums[d], std::memory_order_relaxed);
        mod.destinationSums[d] = sums[d];
    }
    mod.randomPitchSemitones = randomPitch;
    mod.delayMixRouted = delayRouted;
}

namespace
{
// One block's LFO update: its inputs, both LFOs' settings, and the starts it finds.
struct LfoBlock
{
    // Held by reference: the caller's inputs must outlive this struct.
    const LfoBlockInputs& in;
    double fs = 0.0;
    float T = 0.0f; // the sync tempo
    LfoSettings settings[2];
    float baseRates[2] {}; // the rates before their routes, synced to the tempo where the LFO syncs
    bool plays = false;
    // Playing or frozen. The two start flags below are true only in the block where that state
    // begins, and freezeStart only when the track is not playing.
    bool active = false;
    bool playStart = false;
    bool freezeStart = false;
};

// A moved Start Phase moves the running phase by the same amount, keeping its distance from the start.
void followStartPhases (TrackModulation& mod, const LfoBlock& b) noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        auto& lfo = mod.lfo[i];
        const auto& s = b.settings[i];
        // Stored in the first step because the clock lock, the division change and the rate routes
        // all read it.
        lfo.baseRate = b.baseRates[i];
        if (s.startPhase != lfo.origin)
        {
            // With the phase at 0.9, a start moved from 0.25 to 0.5 gives 1.15, so 0.15: still
            // 0.65 of a cycle after the start.
            lfo.phase = frac (lfo.phase + s.startPhase - lfo.origin);
            lfo.origin = s.startPhase;
        }
    }
}

// A synced LFO on a running transport takes its phase from the song position.
void lockToClock (TrackModulation& mod, const LfoBlock& b) noexcept
{
    const auto& in = b.in;
    // The block's place in the song in sixteenths. At 48000 Hz and 120 BPM a beat lasts 24000
    // samples, so an offset of 6000 adds one sixteenth.
    const double q = in.positionSixteenths + in.offsetSamples * 4.0 / (b.fs * 60.0 / b.T);
    if (in.transportRunning && std::isfinite (q) && q >= 0.0)
    {
        mod.beatPosition = q / 4.0;
        for (int i = 0; i < 2; ++i)
        {
            auto& lfo = mod.lfo[i];
            const auto& s = b.settings[i];
            // Trigger mode 1 stays off the clock, because its phase is counted from the retrigger.
            lfo.clockLocked = s.synced && lfo.baseRate > 0.0f && s.trigMode != 1;
            // A sixteenth lasts 15 / T seconds. At 120 BPM, 8 sixteenths take 1 s, in which an LFO
            // at 2 Hz makes two whole cycles and is back at its start phase.
            if (lfo.clockLocked)
                lfo.phase = frac (s.startPhase + lfo.baseRate * q * 15.0 / b.T);
        }
    }
    else
    {
        // A stopped transport, or a position that is negative or not finite, has no usable beat;
        // -1 marks that.
        mod.beatPosition = -1.0;
        mod.lfo[0].clockLocked = mod.lfo[1].clockLocked = false;
    }
}

// Play and freeze starts retrigger the LFOs their trigger mode asks for, and sample the held ones.
void retriggerOnStart (Track& track, const LfoBlock& b) noexcept
{
    auto& mod = track.modulation;
    const auto& in = b.in;
    if (b.playStart)
    {
        for (int i = 0; i < 2; ++i)
        {
            auto& lfo = mod.lfo[i];
            const auto& s = b.settings[i];
            // Mode 1 restarts on each start. Otherwise only a synced LFO without a clock restarts,
            // since a locked one has just been given its phase; mode 2 is left out because it
            // holds a value instead.
            if ((s.synced && ! lfo.clockLocked && s.trigMode != 2) || s.trigMode == 1)
            {
                // Read before the retrigger moves the phase: it is the sample-and-hold value
                // sounding up to now.
                const float v = s.shape == lfo::sampleAndHold ? currentLfoOutput (lfo, s) : 0.0f;
                const bool suppress = in.followsLeader && ! in.globalTempoSet && s.trigMode != 1;
                lfo::retriggerLfo (lfo, s.startPhase, suppress ? -1 : s.shape, v);
            }
            lfo.hitCounter = 0;
            // Sampled after any phase change above, so the hold keeps the value of the block's
            // start.
            if (s.trigMode == 2)
                sampleHold (lfo, s);
        }
        // Only a play start restarts the random modulator; a freeze leaves it where it is.
        restartRandomForPlay (track);
    }
    else if (b.freezeStart)
    {
        for (int i = 0; i < 2; ++i)
        {
            auto& lfo = mod.lfo[i];
            const auto& s = b.settings[i];
            // Unlike on a play start, a synced LFO of a track that follows a leader keeps its
            // phase here, unless mode 1 asks for the restart.
            if ((s.synced && ! lfo.clockLocked && ! in.followsLeader && s.trigMode != 2) || s.trigMode == 1)
            {
                const float v = s.shape == lfo::sampleAndHold ? currentLfoOutput (lfo, s) : 0.0f;
                lfo::retriggerLfo (lfo, s.startPhase, s.shape, v);
            }
            if (s.trigMode == 2)
                sampleHold (lfo, s);
        }
    }
    // followDivisionChange measures from this point, so the count restarts whether or not an LFO
    // was retriggered.
    if (b.playStart || b.freezeStart)
        mod.beatsSinceActive = 0.0;
}

// A free-running synced LFO that changes division lands where the new division would have been since the start.
void followDivisionChange (TrackModulation& mod, const LfoBlock& b) noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        auto& lfo = mod.lfo[i];
        const auto& s = b.settings[i];
        // A previous division below 0 means none has been seen yet, so the first block is not
        // taken for a change.
        if (b.active && s.synced && ! lfo.clockLocked && ! b.in.followsLeader && s.trigMode == 0 && lfo.baseRate > 0.0f
            && lfo.previousDivision >= 0 && s.division != lfo.previousDivision)
        {
            // Three beats after the start, a change to a division of two beats gives 1.5 cycles,
            // so the LFO lands half a cycle past its start phase.
            lfo.phase = frac (s.startPhase + mod.beatsSinceActive / core::noteDivisionBeats[s.division]);
            lfo.origin = s.startPhase;
        }
        // Remembered even when the change was not acted on. A change made while locked or at rest
        // would otherwise move the phase later, out of nowhere.
        lfo.previousDivision = s.division;
    }
}

// Rate routes scale a free LFO's rate; a clock-locked one keeps the tempo's.
void applyRateRoutes (TrackModulation& mod, const LfoBlock& b) noexcept
{
    const auto& in = b.in;
    // A running leader counts as a clock too, unless a global tempo is set.
    const bool clockRuns = in.transportRunning || (in.followsLeader && in.leaderRunning && ! in.globalTempoSet);
    for (int i = 0; i < 2; ++i)
    {
        auto& lfo = mod.lfo[i];
        const auto& s = b.settings[i];
        const float r = lfo.baseRate;
        const bool locked = lfo.clockLocked || (clockRuns && s.synced && r > 0.0f && s.trigMode != 1);
        // Destinations 25 and 26 are the rates of the two LFOs. The sums must come from a matrix
        // pass already made.
        const int destination = 25 + i;
        const float m = std::isfinite (mod.destinationSums[destination]) ? mod.destinationSums[destination] : 0.0f;
        float effective = r;
        // A sum of 0.5 doubles the rate and -0.5 halves it. The ceiling is 20 Hz, or the base rate
        // where that is higher, so a base of 8 Hz with a sum of 1 stops at 20 instead of 32, and a
        // synced rate above 20 is not pulled down by the ceiling.
        if (! locked && r > 0.0f && m != 0.0f)
            effective = std::min (r * std::pow (2.0f, 2.0f * clampTo (m, -64.0f, 64.0f)), std::max (r, 20.0f));
        lfo.rateHz = effective;
        // The ratio is taken only for a positive base rate, which avoids a division by zero; a
        // standing LFO reports 1.
        core::publishWord (lfo.rateMultiplier, r > 0.0f ? effective / r : 1.0f);
        // The route does not move a locked LFO, so the display shows no modulation. The engine's
        // own sum stays as it was.
        if (locked)
            mod.destinationSumsUi[(size_t) destination].store (0.0f, std::memory_order_relaxed);
    }
}

// A hold lasts while the track is active and the LFO stays in trigger mode 2. This must run before
// the values are published, or an LFO that has just left the mode would show its held value for
// one more block.
void releaseHolds (TrackModulation& mod, const LfoBlock& b) noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        auto& lfo = mod.lfo[i];
        if (! b.active)
        {
            lfo.hitCounter = 0;
            lfo.hold = false;
        }
        else if (b.settings[i].trigMode != 2)
            lfo.hold = false;
        core::publishWord (lfo.holdUi, lfo.hold);
    }
}

// Only an enabled LFO is heard, a held one at its held value.
void publishLfoValues (TrackModulation& mod, const LfoBlock& b) noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        auto& lfo = mod.lfo[i];
        const auto& s = b.settings[i];
        float v = 0.0f;
        if (s.enabled || i == 1)
        {
            const float row = currentLfoOutput (lfo, s);
            if (s.enabled)
                v = lfo.hold ? lfo.holdValue : row;
        }
        lfo.published.store (v, std::memory_order_relaxed);
        // The state at the block's start, kept because the phase moves on with the samples.
        // updateLfoStagger builds its offsets on this phase.
        lfo.blockPhase = lfo.phase;
        lfo.blockHeld = lfo.held;
        lfo.blockHeldPrevious = lfo.heldPrevious;
        core::publishWord (lfo.phaseUi, (float) lfo.phase);
    }
}

void countBeats (TrackModulation& mod, const LfoBlock& b) noexcept
{
    // 480 samples at 48000 Hz and 120 BPM are 0.02 beats. A negative count adds nothing.
    const double beats = std::max (0, b.in.sampleCount) * (double) b.T / 60.0 / b.fs;
    if (mod.beatPosition < 0.0)
        mod.beatPosition = -1.0;
    // Counted at the end of the update, so in the block of a start followDivisionChange still sees
    // 0 beats.
    if (b.active)
        mod.beatsSinceActive += beats;
}
} // namespace

// Moves both LFOs to the start of the block and publishes them. The order of the steps matters:
// the clock lock decides who is retriggered, a retrigger resets the beat count before a division
// change uses it, and the rates and holds are settled before the values go out. The per-sample
// advance is not done here. A caller that has already read the settings passes both in an array;
// null has them read here.
void updateLfosForBlock (Track& track, const LfoBlockInputs& in) noexcept
{
    auto& mod = track.modulation;
    LfoBlock b { in,
                 trackRate (track),
                 syncTempo (track),
                 { in.settings != nullptr ? in.settings[0] : readLfoSettings (track, 0),
                   in.settings != nullptr ? in.settings[1] : readLfoSettings (track, 1) } };
    for (int i = 0; i < 2; ++i)
        b.baseRates[i] = baseRateOf (track, b.settings[i]);
    b.plays = in.plays;
    b.active = b.plays || in.freezeEngaged;
    // Both starts are found by comparing with the block before, so the flags may be stored only
    // after these lines.
    b.playStart = b.plays && ! mod.previousPlaying;
    b.freezeStart = b.active && ! mod.previousActive && ! b.plays;

    followStartPhases (mod, b);
    lockToClock (mod, b);
    retriggerOnStart (track, b);
    followDivisionChange (mod, b);
    applyRateRoutes (mod, b);
    releaseHolds (mod, b);
    publishLfoValues (mod, b);
    countBeats (mod, b);

    // updateModulationSources clears both flags, so a track that comes back while playing or
    // frozen counts as starting anew.
    mod.previousPlaying = b.plays;
    mod.previousActive = b.active;
}

// Spreads copies of each LFO over the voices. Four voices at full stagger get offsets of 0, 0.25,
// 0.5 and 0.75 of a cycle; at half stagger the steps are 0.125. It reads the block phase, the hold
// flag and the route effects, so the LFO update and the matrix have to run first.
void updateLfoStagger (Track& track, int voices, bool densityFollowsNotes, const LfoSettings* settings) noexcept
{
    auto& mod = track.modulation;
    const int v = std::clamp (voices, 1, 5);
    for (int i = 0; i < 2; ++i)
    {
        auto& lfo = mod.lfo[i];
        const auto s = settings != nullptr ? settings[i] : readLfoSettings (track, i);
        // Sample and hold and a held LFO are left out, so for them every voice takes the same
        // value.
        lfo.staggerInUse =
            densityFollowsNotes && v > 1 && s.stagger > 0.0f && s.shape != lfo::sampleAndHold && ! lfo.hold;
        lfo.staggerOffsets[0] = 0.0;
        for (int k = 1; k <= 4; ++k)
        {
            const double d = lfo.staggerInUse && v > k ? (double) k * s.stagger / v : 0.0;
            lfo.staggerOffsets[k] = d;
            // Rows 0 and 1 belong to the LFO itself and its stereo side, so voice k uses row k +
            // 1. A row without an offset has its step set to -1, so that no old step stays in it.
            auto& row = lfo.latches[k + 1];
            if (d != 0.0)
                lfo::updateStepLatch (row, frac (lfo.blockPhase + d), s.shape, s.steps, s.tilt);
            else
                row.step = -1;
        }
        const int volumeRoute = i == 0 ? lfo1VolumeRoute : lfo2VolumeRoute;
        lfo.staggerVolume = lfo.staggerInUse && mod.matrix.routeEffectAmounts[volumeRoute] != 0.0f;
    }
}

// Turns one envelope's parameters into the coefficients and flags its processing needs. Any index
// other than 1 builds the first envelope. The route amounts arrive already multiplied, and
// mutualTrigger is left false because it depends on both envelopes.
void buildCloudEnvelopeSettings (const Track& track, core::CloudEnvelopeSettings& out, int envelope,
                                 float densityAmount, float sizeAmount, float sprayAmount, float positionAmount,
                                 float tempo) noexcept
{
    const auto& k = envelopeSlots[envelope == 1 ? 1 : 0];
    const double fs = trackRate (track);
    constexpr const auto& bpm = params::rowFor ("bpm");
    const float T = std::isfinite (tempo) ? clampTo (tempo, bpm.minimum, bpm.maximum) : bpm.defaultValue;
    // Starts from the defaults: the cycle and slew fields below are filled only in the synced
    // cases and must not keep values from an earlier build.
    out = {};
    out.enabled = track.mirrorOn (k.enabled);
    out.loop = track.mirrorOn (k.loop);
    out.attackMs = readRange (track, k.attack, 10.0f, 8000.0f);
    out.decayMs = readRange (track, k.decay, 10.0f, 8000.0f);
    out.sustain = readRange (track, k.sustain, 0.0f, 1.0f);
    out.releaseMs = readRange (track, k.release, 10.0f, 8000.0f);
    out.curveExponent = modulation::envelopeCurveExponent (track.mirrorValue (k.curve));

    out.sourceChoice = track.mirrorIndex (k.source);
    const int source = std::clamp (out.sourceChoice, 0, 5);
    // Choice 0 follows nothing, 1 follows this track itself, and 2 to 5 follow tracks 0 to 3.
    out.sourceTrack = source == 0 ? -1 : (source == 1 ? track.index : source - 2);
    out.following = out.enabled && out.sourceTrack >= 0;
    const int trigger = std::clamp (track.mirrorIndex (k.trigger), 0, 6);
    // Triggers 1 to 4 are the hits of tracks 0 to 3; 5 and 6 become otherTrigger 1 and 2. An
    // envelope that follows a signal takes neither.
    out.hitTriggered = out.enabled && ! out.following && trigger >= 1 && trigger <= 4;
    out.triggerTrack = out.hitTriggered ? trigger - 1 : -1;
    out.otherTrigger = out.enabled && ! out.following && trigger >= 5 ? trigger - 4 : 0;
    out.mutualTrigger = false;
    out.retriggerAtPeak = track.mirrorIndex (k.retrigger) == 1;
    out.timeTarget = std::clamp (track.mirrorIndex (k.time), 0, 3);
    const bool sync = track.mirrorValue (k.sync) != 0.0f;
    out.syncedAdsr = out.enabled && ! out.following && sync;
    out.syncedFollow = out.following && sync;
    if (out.syncedFollow)
    {
        // The attack time plus 20 ms: 100 ms at 48000 Hz gives 5760 samples.
        out.followCaptureSamples = (out.attackMs * 0.001 + 0.02) * fs;
        // A step per sample that covers a range of 1 in 5 ms.
        out.followSlew = (float) (200.0 / fs);
    }
    if (out.syncedAdsr || out.syncedFollow)
    {
        const int division = std::clamp (track.mirrorIndex (k.division), 0, core::noteDivisionCount - 1);
        const double beats = core::noteDivisionBeats[division];
        out.cycleBeats = beats;
        // One beat at 120 BPM and 48000 Hz makes a cycle of 24000 samples.
        out.samplesPerCycle = beats * fs * 60.0 / T;
        out.beatsPerSample = T / 60.0 / fs;
        if (out.syncedAdsr)
        {
            // Each time is at least 10 ms, so the total cannot be 0. Synced, the times count only
            // as shares of the cycle: 100, 300 and 600 ms give 0.1, 0.3 and 0.6.
            const double total = (double) out.attackMs + out.decayMs + out.releaseMs;
            out.attackFraction = out.attackMs / total;
            out.decayFraction = out.decayMs / total;
            // Taken as the remainder, so that the three shares fill the cycle without a rounding
            // gap.
            out.releaseFraction = 1.0 - out.attackFraction - out.decayFraction;
        }
    }
    out.clockBeatPosition = 0.0;
    out.clockBeatsPerSample = 0.0;
    out.clockSynced = false;

    // Follower
    out.followMode = std::clamp (track.mirrorIndex (k.follow), 0, 4);
    // Choice 0 becomes -1, which matches no mode, so the second mode is off; 1 to 5 stand for
    // modes 0 to 4.
    out.followMode2 = std::clamp (track.mirrorIndex (k.follow2), 0, 5) - 1;
    auto uses = [&] (int mode) { return out.followMode == mode || out.followMode2 == mode; };
    // The spectrum and the onsets are asked for only when one of the two modes uses them.
    out.spectrumNeeded = out.following && (uses (2) || uses (4));
    out.onsetsNeeded = out.following && uses (1);
    // One-pole coefficients, written as 1 - exp (-rate / fs): a rate of 100 is a time constant of
    // 10 ms, and the 6.67 below is 150 ms.
    out.mediumRiseCoef = (float) (1.0 - std::exp (-100.0 / fs));
    out.mediumFallCoef = (float) (1.0 - std::exp (-6.6666665 / fs));
    // While following, sustain sets the sensitivity: 0 gives a threshold of 0.2, 1 gives 0.02.
    out.onsetThreshold = out.following ? (float) (0.2 * std::pow (10.0, -(double) out.sustain)) : 0.1f;
    // At least one sample, because the next line divides by it. Its coefficient covers about 98
    // percent of the way within the hold.
    out.holdSamples = std::max (1, (int) (out.attackMs * 0.001 * fs));
    out.holdRiseCoef = (float) (1.0 - std::exp (-4.0 / out.holdSamples));
    const int band = std::clamp (track.mirrorIndex (k.band), 0, 3);
    out.band = band;
    if (out.following || out.hitTriggered)
        modulation::setFollowerBand (out, band, fs);
    // Time constants of 20 ms and 30 ms.
    out.fast20Coef = (float) (1.0 - std::exp (-50.0 / fs));
    out.slow30Coef = (float) (1.0 - std::exp (-33.333336 / fs));
    // Attack and release act as time constants here: after that time about 63 percent of the way
    // is done.
    out.attackCoef = (float) (1.0 - std::exp (-1.0 / (out.attackMs * 0.001 * fs)));
    out.releaseCoef = (float) (1.0 - std::exp (-1.0 / (out.releaseMs * 0.001 * fs)));
    // Sustain again, now as gain: 0 leaves the level as it is and 1 multiplies it by about 31.6.
    out.followGain = (float) std::pow (10.0, 1.5 * out.sustain);

    out.densityAmount = std::isfinite (densityAmount) ? densityAmount : 0.0f;
    out.sizeAmount = std::isfinite (sizeAmount) ? sizeAmount : 0.0f;
    out.sprayAmount = std::isfinite (sprayAmount) ? sprayAmount : 0.0f;
    out.positionAmount = std::isfinite (positionAmount) ? positionAmount : 0.0f;
}

// Builds both envelopes from the routes the matrix has read, then links them. Called before
// evaluateModulationMatrix, it would use the amounts and via multipliers of an earlier block.
void buildCloudEnvelopePair (const Track& track, core::CloudEnvelopeSettings& first,
                             core::CloudEnvelopeSettings& second) noexcept
{
    const auto& m = track.modulation.matrix;
    const auto& routes = track.modulation.routeReads; // read by the matrix this block
    const float T = syncTempo (track);
    core::CloudEnvelopeSettings* outs[2] = { &first, &second };
    for (int e = 0; e < 2; ++e)
    {
        const auto& k = envelopeSlots[e];
        // The amount is clamped before the via multiplier is applied. Density, size and spray take
        // no negative amounts; only position may go down to -1.
        auto amount = [&] (int route, float lo)
        { return clampTo (routes.amount[route], lo, 1.0f) * m.viaMultipliers[route]; };
        buildCloudEnvelopeSettings (track, *outs[e], e, amount (k.densityRoute, 0.0f), amount (k.sizeRoute, 0.0f),
                                    amount (k.sprayRoute, 0.0f), amount (k.positionRoute, -1.0f), T);
    }
    // Known only once both are built: each envelope then has a trigger other than a track's hits.
    const bool mutual = first.otherTrigger != 0 && second.otherTrigger != 0;
    first.mutualTrigger = second.mutualTrigger = mutual;
}

modulation::RandomStepSettings randomStepSettings (const Track& track) noexcept
{
    modulation::RandomStepSettings s;
    s.dejaVu = readRange (track, slot::randomDejaVu, 0.0f, 1.0f);
    s.length = modulation::randomLoopLength (track.mirrorIndex (slot::randomLength));
    s.spread = readRange (track, slot::randomSpread, 0.0f, 1.0f);
    s.bias = readRange (track, slot::randomBias, -1.0f, 1.0f);
    s.maxStep = readRange (track, slot::randomMaxStep, 0.0f, 1.0f);
    return s;
}

// The settings are read once, so all steps of one call share them.
void takeRandomSteps (Track& track, int count) noexcept
{
    if (count <= 0)
        return;
    const auto settings = randomStepSettings (track);
    for (int i = 0; i < count; ++i)
        modulation::stepRandomModulator (track.modulation.random, settings);
}

// Takes over a loop handed in from outside, if one is waiting, and starts it from its first step.
// Values are clamped to -1..1 and a bad one becomes 0, so the loop holds only usable numbers.
void takePostedRandomLoop (Track& track) noexcept
{
    auto& random = track.modulation.random;
    RandomLoopPost loop;
    if (track.posted.randomLoopPost.take (loop))
    {
        for (int i = 0; i < core::randomLoopSize; ++i)
        {
            const float v = loop.values[i];
            random.loopValues[i] = std::isfinite (v) ? clampTo (v, -1.0f, 1.0f) : 0.0f;
            random.loopValid[i] = loop.valid[i] != 0;
        }
        random.nextIndex = random.lastIndex = 0;
    }
    // Handled after the posted loop, so when both arrive in the same block the request for a new
    // sequence wins. The exchange consumes it, and only the valid flags are cleared.
    if (random.newSequenceRequest.exchange (false, std::memory_order_acq_rel))
        std::fill (std::begin (random.loopValid), std::end (random.loopValid), false);
}

// Does its work once per request, since the exchange clears the flag as it reads it. The LFOs
// forget their latched steps, and the random modulator takes one step at once instead of waiting
// for its clock.
void applyPendingRandomReset (Track& track) noexcept
{
    auto& mod = track.modulation;
    if (! mod.pendingReset.exchange (false, std::memory_order_acq_rel))
        return;
    for (auto& lfo : mod.lfo)
        lfo::clearStepLatches (lfo);
    modulation::stepRandomModulator (mod.random, randomStepSettings (track));
}

// Advances the random modulator over n samples by whichever clock its rate choice names: a note
// division sample by sample, or another track's hits once per block. Choice 0 has no clock, so
// nothing happens here.
void clockRandomModulator (Track& track, int n) noexcept
{
    if (n <= 0)
        return;
    auto& mod = track.modulation;
    const int r = rateIndex (track);
    const auto settings = randomStepSettings (track);
    const int division = randomDivision (r);
    if (division >= 0)
    {
        // Cycles per sample: a division that comes out at 2 Hz advances by 1 / 24000 at 48000 Hz.
        // The rate of 0 passed in stands for no free rate, as the sync is forced on.
        const double increment = syncedRateHz (track, 0.0f, true, division) / trackRate (track);
        for (int i = 0; i < n; ++i)
            modulation::clockRandomSample (mod.random, increment, settings);
    }
    else if (r >= 9 && r <= 12)
    {
        // The idle update may come before the listened-to track renders in
        // this block (the normal path readies every track first): it takes
        // that track's hits of the last block, so each block's hits count once.
        int hits = 0;
        // Choices 9 to 12 name tracks 0 to 3. A missing track gives no hits, and the count is held
        // to the size of the hit curve.
        if (const auto* other = track.tracks[(size_t) (r - 9)])
            hits = std::clamp (other->curves.hitCounts[1], 0, (int) other->curves.hitCurves[1].size());
        const int every = core::everyCount (track.mirrorIndex (slot::randomEvery));
        // The counter lives in the track and carries on between blocks, so every third hit is
        // found even when the hits fall in different blocks.
        for (int h = 0; h < hits; ++h)
            if (lfo::countEveryHit (mod.randomHitCounter, every))
                modulation::stepRandomModulator (mod.random, settings);
    }
}

void publishRandomModulator (Track& track, bool enabled) noexcept
{
    auto& random = track.modulation.random;
    // With rate choice 0 the shown value is the grains' own; with any other it is the clocked
    // output. Off publishes 0, yet the output and the loop are still published below.
    const float v = ! enabled ? 0.0f : (rateIndex (track) >= 1 ? random.output : random.grainValue);
    random.published.store (std::isfinite (v) ? clampTo (v, -1.0f, 1.0f) : 0.0f, std::memory_order_relaxed);
    core::publishWord (random.publishedOutput, random.output);
    for (int i = 0; i < core::randomLoopSize; ++i)
    {
        core::publishWord (random.publishedLoop[i], random.loopValues[i]);
        core::publishWord (random.publishedValid[i], random.loopValid[i]);
    }
    core::publishWord (random.publishedLastIndex, random.lastIndex);
}

void restartRandomForPlay (Track& track) noexcept
{
    auto& mod = track.modulation;
    mod.random.nextIndex = 0;
    mod.random.clockPhase = 0.0;
    mod.randomHitCounter = 0;
    // Only a note division owes a step on the start itself; with hits as the clock the first step
    // waits for one.
    mod.random.pendingStep = randomDivision (rateIndex (track)) >= 0;
}

void updateDrift (Track& track, int n) noexcept
{
    auto& mod = track.modulation;
    const auto step = modulation::driftStepFor (track.mirrorValue (slot::driftRate), trackRate (track));
    // The drift moves on even at an amount of 0, so turning the amount up joins a movement already
    // under way.
    modulation::driftSampleSteps (mod.drift, step, n);
    const float amount = readRange (track, slot::driftAmount, 0.0f, 1.0f);
    const float value = amount > 0.0f ? amount * mod.drift.output1 : 0.0f;
    mod.driftValue.store (std::isfinite (value) ? clampTo (value, -1.0f, 1.0f) : 0.0f, std::memory_order_relaxed);
}

void publishStepLatchViews (Track& track) noexcept
{
    auto& mod = track.modulation;
    for (int i = 0; i < 2; ++i)
    {
        // The copies of the own and stereo rows are brought to the block's
        // start phase, which a clock lock may have moved since the last sample.
        auto& lfo = mod.lfo[i];
        // Only the copies are moved to the start phase; the live latches keep their state for the
        // samples to come.
        std::copy (std::begin (lfo.latches), std::end (lfo.latches), std::begin (lfo.blockLatches));
        const auto s = readLfoSettings (track, i);
        lfo::updateStepLatch (lfo.blockLatches[0], lfo.phase, s.shape, s.steps, s.tilt);
        lfo::updateStepLatch (lfo.blockLatches[1], frac (lfo.phase + s.stereoOffset), s.shape, s.steps, s.tilt);
    }
    for (int i = 0; i < 2; ++i)
        for (int row = 0; row < 2; ++row)
        {
            const auto view = lfo::stepLatchView (mod.lfo[i].latches[row]);
            // Views 0 and 1 are the first LFO's own and stereo rows, 2 and 3 the second's.
            auto& shown = mod.stepLatchViews[2 * i + row];
            core::publishWord (shown.active, view.active);
            core::publishWord (shown.shape, view.shape);
            core::publishWord (shown.stepCount, view.stepCount);
            core::publishWord (shown.tilt, view.tilt);
            core::publishWord (shown.previous, view.previous);
            core::publishWord (shown.gridOffset, view.gridOffset);
        }
}

// Keeps the sources of a track that does not render in motion: no retrigger, clock lock, hold or
// route, only the base rates. The values shown are those at the block's start; the samples are
// stepped over after that.
void updateModulationSources (Track& track, int n) noexcept
{
    if (n <= 0)
        return;
    auto& mod = track.modulation;
    // Forgotten here so that the next rendered block finds a start.
    mod.previousPlaying = mod.previousActive = false;
    for (auto& lfo : mod.lfo)
    {
        lfo.hold = false;
        core::publishWord (lfo.holdUi, false);
    }

    applyPendingRandomReset (track);

    const LfoSettings settings[2] = { readLfoSettings (track, 0), readLfoSettings (track, 1) };
    for (int i = 0; i < 2; ++i)
    {
        auto& lfo = mod.lfo[i];
        lfo.baseRate = lfo.rateHz = baseRateOf (track, settings[i]);
        core::publishWord (lfo.rateMultiplier, 1.0f);
    }

    // Done before the loop below moves the phases, since it shows the block's start.
    publishStepLatchViews (track);

    const double fs = trackRate (track);
    for (int i = 0; i < 2; ++i)
    {
        auto& lfo = mod.lfo[i];
        const auto& s = settings[i];
        const float v = s.enabled ? currentLfoOutput (lfo, s) : 0.0f;
        lfo.published.store (v, std::memory_order_relaxed);
        lfo.blockPhase = lfo.phase;
        lfo.blockHeld = lfo.held;
        lfo.blockHeldPrevious = lfo.heldPrevious;
        core::publishWord (lfo.phaseUi, (float) lfo.phase);
        const double increment = lfo.rateHz / fs;
        // Comes last in the loop: the published value and the block copies above must hold the
        // phase from before the advance.
        lfo::lfoSampleSteps (lfo, increment, n, s.stereoOffset, s.shape, s.steps, s.tilt);
    }

    updateDrift (track, n);
    // The loop is taken in before the clock runs, so this block's steps already use it, and the
    // result is published last.
    takePostedRandomLoop (track);
    clockRandomModulator (track, n);
    publishRandomModulator (track, track.mirrorOn (slot::randomEnabled));
}

// Sets up both envelopes and their per-voice copies for a sample rate. Use it when the rate
// changes; resetCloudEnvelopes is the lighter restart.
void prepareCloudEnvelopes (Track& track, double sampleRate)
{
    const double fs = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : trackRate (track);
    for (int e = 0; e < 2; ++e)
    {
        auto& env = track.modulation.envelopes[e];
        env.allocate (sampleRate);
        // The level ramp lasts 1 ms, 48 samples at 48000 Hz.
        env.level.reset ((int) std::floor (0.001 * fs));
        env.prepare (fs, 0.02, track.mirrorOn (envelopeSlots[e].enabled));
        for (auto& voice : track.modulation.voiceEnvelopes[e])
        {
            voice.level.reset ((int) std::floor (0.001 * fs));
            voice.prepare (fs, 0.02, track.mirrorOn (envelopeSlots[e].enabled));
        }
    }
}

// Prepares every envelope again at the track's present rate, with 0.0 where the full preparation
// passes 0.02. It allocates no buffers and leaves the ramp lengths to prepareCloudEnvelopes, which
// must have run before.
void resetCloudEnvelopes (Track& track) noexcept
{
    for (int e = 0; e < 2; ++e)
    {
        track.modulation.envelopes[e].prepare (trackRate (track), 0.0, track.mirrorOn (envelopeSlots[e].enabled));
        for (auto& voice : track.modulation.voiceEnvelopes[e])
            voice.prepare (trackRate (track), 0.0, track.mirrorOn (envelopeSlots[e].enabled));
    }
}
} // namespace granular
