/*
 * Turns a track's mirrored parameters and the block's destination sums into the effect, strike and
 * FM targets of the snapshot, and refreshes the grain lists, slices and slice walk that go with
 * them. The stages take one Build: they read the track and earlier results such as region, source,
 * transport, timeline and freeze style, which must be filled before they run, and write into the
 * snapshot `s`. What has to survive from block to block, such as the walk position or the grain
 * peaks, lives in `track.snapshotState`. The slice stage moves the walk itself only when it runs
 * free in time; with a step or beat clock it just keeps the clock's starting count.
 */
#include "engine/SnapshotStages.h"

#include "engine/BodyStrum.h"
#include "params/ModulationRoutes.h"

namespace granular
{
using snapshot::Build;
using snapshot::clampValue;
using snapshot::mirrorChoice;
using snapshot::mirrorRange;

namespace
{
// Compared with the index of the ringsModel choice, so they have to follow the order of that list;
// the style constants below follow the freeze style's list in the same way.
constexpr int modelFm = 3, modelStrike = 4;
constexpr int styleMarkers = 7, styleSequence = 8;
} // namespace

float applyDestinationModulation (float parameter, float sum) noexcept
{
    const float c = clampValue (snapshot::finiteOr (parameter, 0.0f), 0.0f, 1.0f);
    if (! std::isfinite (sum) || sum == 0.0f)
        return c;
    const float d = clampValue (sum, -1.0f, 1.0f);
    return d > 0.0f ? c + d * (1.0f - c) : c * (1.0f + d);
}

// The grain's dry path and its share of the common body mix are both scaled by the dry gain, and
// the send makes up the difference to the lock. Lock 0.75 at mix 0.5: dry gain 0.5 / 0.707 =
// 0.707, send 0.866 - 0.707 x 0.707 = 0.366, so the body gets 0.5 + 0.366 = 0.866, the root of
// 0.75.
float computeEqualPowerBlend (core::Track& track, core::FreezeGrainSends& sends, float x) noexcept
{
    const float a = sends.wet;
    // Written as a negated comparison so that a NaN lock takes this branch too, like a negative
    // one. The grain then simply follows the common mix.
    if (! (a >= 0.0f) || ! track.snapshotState.book.bodyPerGrain)
    {
        sends.dryGain = 1.0f;
        sends.sendC = 0.0f;
        return 1.0f;
    }
    const float b = clampValue (snapshot::finiteOr (x, 0.0f), 0.0f, 1.0f);
    const float c = std::sqrt (1.0f - b);
    const float a1 = std::min (a, 1.0f);
    // At full mix c is 0 and the division has no meaning, so the gain falls back to 1. The dry
    // gain is also held to at most 1: a lock below the mix leaves the grain's dry level alone and
    // gets a negative send, for example lock 0.25 at mix 0.75 gives 0.5 - 0.866 = -0.366.
    const float d = c > 1e-6f ? std::sqrt (1.0f - a1) / c : 1.0f;
    sends.dryGain = c > 1e-6f && d < 1.0f ? d : 1.0f;
    sends.sendC = std::sqrt (a1) - std::sqrt (b) * sends.dryGain;
    return sends.sendC;
}

namespace snapshot
{
namespace
{
float sumOf (const Build& b, int d) noexcept { return b.sums[d]; }

// The fallback is returned as it is, without the clamp, so callers must pass one that lies inside
// lo..hi.
float clampedTarget (float v, float lo, float hi, float fallback) noexcept
{
    return std::isfinite (v) ? clampValue (v, lo, hi) : fallback;
}

// One xorshift32 step as a uniform draw in 0..1.
float nextDraw (std::uint32_t& x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The upper 24 bits fit a float exactly, so the draw can reach 0 but stays below 1. A state of
    // 0 would stay 0 through the shifts above, so the seed must not be 0.
    return (float) (x >> 8) * (1.0f / 16777216.0f);
}

void advanceSliceWalk (SnapshotSliceState& w, int n, float walk) noexcept
{
    w.index = stepSliceWalk (w.walkState, w.index, n, walk);
}

// Finds a grain's window slot from its table pointer alone: the tables lie one after another, so
// the distance from the first one divided by the table size is the slot. A pointer outside that
// storage gives -1 and is counted for no slot.
int tableOf (const core::Track& track, const float* table) noexcept
{
    const float* first = &track.windows.tables[0][0];
    if (table < first || table >= first + WindowTableCache::slots * TrackWindows::tableSize)
        return -1;
    return (int) ((table - first) / TrackWindows::tableSize);
}
} // namespace

// Only targets are written here, each held to its range again after modulation because a scale
// factor can push it out. A destination sum of 0 leaves the parameter as set.
void buildEffectTargets (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& fx = track.effects;
    const bool rings = track.mirrorOn (slot::ringsEnabled);
    const int model = track.mirrorIndex (slot::ringsModel);

    // Body strum: grains per group for this block; the block's events and
    // group frames start empty.
    fx.strum.beginBlock (
        fx::strumPeriodFor (rings, model, track.mirrorIndex (slot::bodyVoices), track.mirrorIndex (slot::bodyStrum)));

    // Strike
    s.strike.model = rings && model == modelStrike;
    s.strike.active = false;
    s.strike.chance = 0.0f;
    if (s.strike.model)
    {
        const float chance = track.mirrorValue (slot::strikeChance);
        // The modulation is applied only inside this branch, so it can raise or lower a chance
        // that is set but cannot start strikes when the parameter stands at 0.
        if (chance > 0.0f)
        {
            s.strike.active = true;
            s.strike.chance = clampValue (chance, 0.0f, 1.0f);
            if (sumOf (b, dest::bodyPos) != 0.0f)
                s.strike.chance = modulation::modulateUnit (s.strike.chance, sumOf (b, dest::bodyPos));
        }
    }

    // FM body
    s.fm.damping = s.fm.brightness = s.fm.mix = s.fm.frequencyHz = s.fm.position = 0.0f;
    s.fm.ratio = 1.0f;
    s.fm.active = s.fm.audible = false;
    if (rings && model == modelFm)
    {
        float f = clampedTarget (track.mirrorValue (slot::ringsFrequencyHz), 20.0f, 4000.0f, 440.0f);
        if (sumOf (b, dest::frequency) != 0.0f)
            f = clampValue (f * bipolarToScale (sumOf (b, dest::frequency)), 20.0f, 4000.0f);
        s.fm.frequencyHz = f;
        static constexpr float ratios[6] { 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f };
        const float structure =
            applyDestinationModulation (track.mirrorValue (slot::ringsStructure), sumOf (b, dest::structure));
        // The factor 5.999 instead of 6 keeps a structure of 1.0 in the last entry (5.999 becomes
        // 5, ratio 4) and makes the six steps about equally wide. A structure of 0.5 gives 2.9995,
        // so index 2 and ratio 1.5.
        s.fm.ratio = ratios[std::clamp ((int) (structure * 5.999f), 0, 5)];
        const float brightnessScale = mirrorRange (track, slot::reserved490, 0.0f, 4.0f);
        s.fm.brightness =
            brightnessScale
            * applyDestinationModulation (track.mirrorValue (slot::ringsBrightness), sumOf (b, dest::brightness));
        s.fm.damping = applyDestinationModulation (track.mirrorValue (slot::ringsDamping), sumOf (b, dest::damping));
        s.fm.position = applyDestinationModulation (track.mirrorValue (slot::ringsPosition), sumOf (b, dest::bodyPos));
        s.fm.mix = applyDestinationModulation (track.mirrorValue (slot::ringsMix), sumOf (b, dest::bodyMix));
        // Active depends on brightness alone and audible on the mix as well, so at mix 0 the FM
        // body can be active without being heard.
        s.fm.active = s.fm.brightness > 0.0f;
        s.fm.audible = s.fm.active && s.fm.mix > 0.0f;
    }

    // Volume routes
    const auto& effect = track.modulation.matrix.routeEffectAmounts;
    const auto volume = [&] (int source)
    {
        const int r = modulation::findRoute (source, dest::volume);
        return r >= 0 ? finiteOr (effect[r], 0.0f) : 0.0f;
    };
    s.volumeMod.drift = volume (2);
    s.volumeMod.env1 = volume (3);
    s.volumeMod.env2 = volume (6);
    s.volumeMod.freeze = volume (5);
    s.volumeMod.lfo1 = volume (0);
    s.volumeMod.lfo2 = volume (1);
    s.volumeMod.random = volume (4);
    // The two smoothed volume gains are the grain job's: while either is away
    // from 1 the job keeps gliding it back.
    const auto& gains = track.grains.job;
    // The gains are compared with exactly 1, so the stage stays active after the last route is
    // gone until both have landed on 1 itself, not just near it.
    s.volumeMod.active = s.volumeMod.drift != 0.0f || s.volumeMod.env1 != 0.0f || s.volumeMod.env2 != 0.0f
                         || s.volumeMod.freeze != 0.0f || s.volumeMod.lfo1 != 0.0f || s.volumeMod.lfo2 != 0.0f
                         || s.volumeMod.random != 0.0f || gains.cloudGain != 1.0f || gains.freezeGain != 1.0f;

    // Filter targets: the stage glides and ramps to them itself.
    s.effects.filterCutoff =
        clampedTarget (track.mirrorValue (slot::filterCutoffHz), 20.0f, (float) (0.45 * b.fs), 1000.0f);
    float resonance = clampedTarget (track.mirrorValue (slot::filterResonance), 0.1f, 10.0f, 0.707f);
    if (sumOf (b, dest::resonance) != 0.0f)
        resonance = clampValue (resonance * bipolarToScale (sumOf (b, dest::resonance)), 0.1f, 10.0f);
    s.effects.filterResonance = resonance;
    s.effects.filterDrive = mirrorRange (track, slot::filterDrive);
    s.effects.filterMix = mirrorRange (track, slot::filterMix);

    // Delay and reverb mix
    float delayMix = clampedTarget (track.mirrorValue (slot::delayMix), 0.0f, 1.0f, 0.0f);
    if (sumOf (b, dest::delayMix) != 0.0f)
        delayMix = modulation::modulateUnit (delayMix, sumOf (b, dest::delayMix));
    s.effects.delayMix = delayMix;
    float reverbMix = clampedTarget (track.mirrorValue (slot::reverbMix), 0.0f, 1.0f, 0.0f);
    if (sumOf (b, dest::reverbMix) != 0.0f)
        reverbMix = modulation::modulateUnit (reverbMix, sumOf (b, dest::reverbMix));
    s.effects.reverbMix = reverbMix;

    // The freeze grains' send buffers: used this block only when all six
    // hold it, and then they start silent.
    auto& sends = track.effects.sendBuffers;
    const auto end = (size_t) (b.offset + b.n);
    // It is all or nothing: one buffer that is too short rules out the set for this block, and
    // then none of them is touched. Otherwise only the block's own span is cleared and samples
    // before b.offset stay as they are.
    bool fit = true;
    for (const auto& buffer : sends)
        fit = fit && buffer.size() >= end;
    s.effects.sendBuffersUsable = fit;
    if (fit)
        for (auto& buffer : sends)
            std::fill (buffer.begin() + b.offset, buffer.begin() + (std::ptrdiff_t) end, 0.0f);
}

// The grain lists and table counts are recounted from the pools in each block instead of being
// kept up to date grain by grain. The order matters: the body flag and the body mix must be set
// before the pools are walked, because the blend of each freeze grain's sends reads both.
void buildBookkeeping (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& book = track.snapshotState.book;
    auto& cache = track.snapshotState.windows;
    auto& fz = track.snapshotState.freeze;
    const int model = track.mirrorIndex (slot::ringsModel);
    const bool rings = track.mirrorOn (slot::ringsEnabled);

    // Body flags
    book.bodyPerGrain = rings && model != modelFm && ! track.snapshotState.melodyBody;
    // the mix the BODY stage (or the strike) blends with now
    const auto& stage = track.effects.bodyStage;
    book.bodyMixAmount = clampValue (model == modelStrike ? stage.strikeMix.getCurrentValue()
                                                          : stage.mixSmoother.getCurrentValue(),
                                     0.0f, 1.0f);
    // Ends as the strongest accent among the steps that can sound, as an amplitude: a velocity of
    // 64 percent gives the root of 0.64, which is 0.8. It stays 0 when body blending per grain is
    // off, freeze is off or the style is not the sequence.
    book.sequenceAccent = 0.0f;
    if (book.bodyPerGrain && track.mirrorOn (slot::freeze) && s.freeze.style == styleSequence)
    {
        const auto& pattern = track.posted.pattern;
        bool anySolo = false;
        for (bool solo : pattern.rowSolo)
            anySolo = anySolo || solo;
        for (int row = 0; row < 16; ++row)
        {
            // Mute wins over solo: a row with both set is skipped. Once any row is soloed, the
            // rows without solo are skipped as well.
            if (pattern.rowMute[row] || (anySolo && ! pattern.rowSolo[row]))
                continue;
            for (int step = 0; step < 16; ++step)
            {
                const int velocity = sequenceVelocityPercent (pattern.bodyLock[row][step]);
                if (pattern.hitLength[row][step] > 0 && velocity > 0)
                    book.sequenceAccent = std::max (book.sequenceAccent, std::sqrt (0.01f * (float) velocity));
            }
        }
    }

    // Active grain lists and window table use
    std::fill (std::begin (cache.useCounts), std::end (cache.useCounts), 0);
    int total = 0;
    int frozenGrains = 0;
    for (int v = 0; v < TrackGrains::voices; ++v)
    {
        // Cleared before the voice check, so that a voice above the highest one in use shows empty
        // lists instead of those of an earlier block.
        book.cloudCount[v] = book.freezeCount[v] = 0;
        if (v > b.highestVoice)
            continue;
        const auto walk = [&] (const std::vector<core::Grain>& pool, int last, std::uint16_t* list, int& count)
        {
            // The high water mark is the index of the last grain to look at, not a count. It is
            // limited to the pool, and an empty pool gives -1, so the loop does not run.
            last = std::min (last, (int) pool.size() - 1);
            for (int i = 0; i <= last; ++i)
            {
                const auto& g = pool[(size_t) i];
                if (! g.active)
                    continue;
                list[count++] = (std::uint16_t) i;
                const int table = tableOf (track, g.windowTable);
                if (table >= 0)
                    ++cache.useCounts[table];
            }
        };
        // The high water marks of both pools share one array: cloud marks come first, one per
        // voice, and the freeze marks follow after them.
        walk (track.grains.cloudPools[v], track.grains.highWater[v], book.cloudList[v], book.cloudCount[v]);
        walk (track.grains.freezePools[v], track.grains.highWater[TrackGrains::voices + v], book.freezeList[v],
              book.freezeCount[v]);
        // the grains' own sends records carry their blends: the renderer
        // reads the dry gain and the body send they get here
        auto& records = track.grains.freezeGrainSends[v];
        for (int k = 0; k < book.freezeCount[v]; ++k)
        {
            const auto slot = (std::size_t) book.freezeList[v][k];
            if (slot < records.size() && grainSendsInUse (records[slot]))
                computeEqualPowerBlend (track, records[slot], book.bodyMixAmount);
        }
        total += book.cloudCount[v];
        frozenGrains += book.freezeCount[v];
    }

    // Freeze grain peak per half second
    if (s.transport.freezeEngaged)
    {
        // The half second is counted in whole blocks and restarts from 0 without carrying the
        // remainder: at 48000 Hz and 512 samples it ends with the 47th block (24064 samples). That
        // block's grains already count for the new period, while the finished peak stays in
        // peakPrevious.
        fz.peakCounter += b.n;
        if (fz.peakCounter >= (int) std::floor (0.5 * b.fs))
        {
            fz.peakCounter = 0;
            fz.peakPrevious = fz.peakCurrent;
            fz.peakCurrent = 0;
        }
        fz.peakCurrent = std::max (fz.peakCurrent, std::min (frozenGrains, 320));
    }
    else
        fz.peakCurrent = fz.peakPrevious = fz.peakCounter = 0;

    track.links.freezeRhythmWaiting = fz.rhythmRuns;

    // only Note-mode grains hold the grain high-pass: out of Note mode it lets go
    if (! s.density.noteMode)
        track.effects.grainHighPass.hold = 0;
}

// Slices come from one of three sources: markers inside the region, which win over the count; k =
// 1..64 equal parts of the region; or k = 65..70, a length in beats. Positions and lengths are
// fractions of the source's own length, not samples.
void buildSlices (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& w = track.snapshotState.slices;

    // Marker slices
    s.slices.fromMarkers = false;
    int appended = 0;
    if (track.mirrorOn (slot::sliceMarkers))
    {
        const int count = std::clamp (track.posted.markerCount, 0, core::ParameterSnapshot::maxMarkers);
        for (int i = 0; i < count; ++i)
        {
            const double m = track.posted.markers[i];
            // The region end is exclusive, so a marker on it does not open an empty slice. The
            // posted order is kept, and slice lengths are taken from neighbouring entries, so the
            // markers have to be posted in ascending order.
            if (m >= s.region.start && m < s.region.end)
                s.slices.markers[appended++] = m;
        }
        s.slices.fromMarkers = appended > 0;
    }

    const int k = std::clamp ((int) snapshot::finiteOr (track.mirrorValue (slot::sliceCount), 0.0f), 0, 70);
    s.slices.length = 0.0;
    s.slices.end = s.region.end;
    s.slices.count = 0;
    if (s.slices.fromMarkers)
        s.slices.count = appended;
    else if (k >= 1 && k < 65)
    {
        s.slices.count = k;
        s.slices.length = std::max (1e-9, s.region.span) / k;
    }
    else if (k >= 65 && s.source.ownLength > 0.0 && s.source.rate > 0.0)
    {
        static constexpr double beats[6] { 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
        // One slice as a fraction of the source. With k = 67 (half a beat) at tempo 120, rate
        // 48000 and a length of 480000 samples it is 12000 / 480000 = 0.025, so a span of 1 holds
        // 40 slices.
        const double h = s.source.rate * beats[k - 65] * 60.0 / s.transport.tempo / s.source.ownLength;
        if (h > 0.0 && s.region.span > 1e-9)
        {
            // The small offset keeps a quotient like 39.9999999999 from losing its last slice. A
            // remainder too short for a whole slice is left out by moving the end forward, and a
            // region shorter than one slice still gets one, cut to the span.
            s.slices.count = (int) std::max (1.0, std::floor (1e-9 + s.region.span / h));
            s.slices.length = std::min (h, s.region.span);
            s.slices.end = std::min ((double) s.region.end, s.region.start + h * s.slices.count);
        }
    }

    s.slices.walk = clampValue (snapshot::finiteOr (track.mirrorValue (slot::sliceStep), 0.0f), -1.0f, 1.0f);
    // Under a new count the old slice numbers mean other places, so the voices forget theirs. A
    // negative stored count means there was none before, and with markers the count has no effect
    // on the slices.
    if (! s.slices.fromMarkers && k != w.storedCount && w.storedCount >= 0)
        for (int v = 0; v < TrackGrains::voices; ++v)
        {
            w.voiceSlice[v] = -1;
            w.voiceSliceStart[v] = -1.0;
        }
    w.storedCount = k;
    s.slices.active = s.slices.count >= 1;
    s.slices.walkActive = s.slices.active && std::abs (s.slices.walk) > 0.001f;

    // Walk clock
    const int mode =
        s.transport.followingSteps ? 2 : (s.timeline.divisionBeats > 0.0 && s.timeline.beatsPerSample > 0.0 ? 1 : 0);
    // Mode 2 follows steps, mode 1 the beat divisions and mode 0 plain time. A changed clock or
    // division restarts the counting but keeps the current slice; only a walk that was off goes
    // back to slice 0.
    if (s.slices.walkActive)
    {
        bool resync = ! w.wasActive;
        if (resync)
            w.index = 0;
        if (mode != w.clockMode || (mode == 1 && s.timeline.divisionBeats != w.storedDivision))
            resync = true;
        // On the beat clock the count starts from the song position, so beat 7.5 with a division
        // of 0.5 gives 15. The small offset stops a beat that lands a rounding error below its
        // line from counting as the one before.
        if (resync)
        {
            w.resync = true;
            if (mode == 2)
            {
                w.stepCount = 0;
            }
            else if (mode == 0)
                w.timeIntoSlice = 0.0;
            else
                w.stepCount = (std::int64_t) std::floor (s.timeline.beatPosition / s.timeline.divisionBeats + 1e-6);
        }
        w.clockMode = mode;
        w.storedDivision = s.timeline.divisionBeats;
    }
    if (s.slices.walkActive != w.wasActive)
        for (auto& start : w.voiceSliceStart)
            start = -1.0;
    w.wasActive = s.slices.walkActive;

    // Free walk
    if (s.slices.walkActive && mode == 0)
    {
        w.eventCount = 0;
        if (b.playing)
            w.walkTime += b.n;
        // Kept before the loop moves the walk: the events tell only what follows a boundary, so
        // the samples up to the first event need this slice and the time already spent in it.
        w.indexAtBlockStart = w.index;
        w.timeIntoSliceAtBlockStart = w.timeIntoSlice;
        if (b.playing && s.source.rate > 0.0 && b.fs > 0.0)
        {
            const int n = s.slices.count;
            double running = 0.0;
            // The limit bounds the work in one block however short the slices are.
            for (int step = 0; step < 256; ++step)
            {
                // Brings the index into 0..n-1 here, because the slice count may have shrunk since
                // the last step and stepSliceWalk hands back the index unchanged when it does not
                // move.
                const int i = ((w.index % n) + n) % n;
                double fraction = s.slices.length;
                if (s.slices.fromMarkers)
                    fraction = (i + 1 < n ? s.slices.markers[i + 1] : (double) s.region.end) - s.slices.markers[i];
                // No slice lasts less than 5 ms, which also covers markers that sit on the same
                // spot.
                const double seconds = std::max (0.005, fraction * s.source.ownLength / s.source.rate);
                const double length = seconds * b.fs;
                // With a slice of 1000 samples, 800 of them spent and a block of 512, the boundary
                // comes after 200 samples and 312 are spent in the next slice at block end. The
                // rest is negative if the slice became shorter than the time already spent; the
                // walk then steps on at once.
                const double d = length - w.timeIntoSlice;
                if (running + d > b.n)
                {
                    w.timeIntoSlice += b.n - running;
                    break;
                }
                w.timeIntoSlice = 0.0;
                running += std::max (0.0, d);
                advanceSliceWalk (w, n, s.slices.walk);
                // Past 64 events the walk still moves on, so its position stays right and only the
                // entries are dropped. An event is stored at each boundary, even if the draw left
                // the walk on the same slice, and its offset can equal the block length.
                if (w.eventCount < 64)
                    w.events[w.eventCount++] = { (int) std::ceil (running - 1e-9), w.index };
            }
        }
    }
}

// The values for display go out through relaxed atomics: each one can be read whole, but nothing
// orders them against each other or against the rest of the snapshot.
void buildLastValues (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& mod = track.modulation;

    track.display.blockValues[0].store (mod.lfo[0].baseRate, std::memory_order_relaxed);
    track.display.blockValues[1].store (mod.lfo[1].baseRate, std::memory_order_relaxed);
    for (int i = 0; i < 2; ++i)
        track.snapshotState.lfoClockLockedShown[i].store (mod.lfo[i].clockLocked, std::memory_order_relaxed);

    // Chord rate
    auto& h = track.harmony;
    harmony::ChordRateInput in;
    in.roomFlag = s.traceBuffersFit;
    in.chordRate = s.chord.rate;
    in.harmonySource = h.harmonySourceTrack >= 0;
    std::copy (std::begin (h.melodyEventSources), std::end (h.melodyEventSources), std::begin (in.eventSources));
    in.eventSourceIndex = h.melodyEventSourceIndex;
    in.melodyBodyActive = h.melodyBodyActive;
    in.voiceGates = track.grains.noteActive;
    in.voicePitchOffsets = track.grains.noteOffset;
    in.lastVoiceIndex = b.highestVoice;
    // The body's note tracking keeps the last held voice once every key is up.
    in.heldLowestPitch = track.effects.bodyStage.lowestHeldPitch;
    in.heldLowestVoice = track.effects.bodyStage.lowestHeldSlot;
    harmony::updateChordRate (h.eventClock, h.melody, in);

    // Freeze rhythm fallback
    const int style = s.freeze.style;
    const auto* analysis = s.source.analysis;
    const bool usable = analysis != nullptr && s.source.effectiveRate > 0.0 && ! s.source.liveUncaptured;
    // Stays false for style 0 and when there is no usable analysis; a fallback is reported only
    // where the source could be judged.
    bool fallback = false;
    if (style != 0 && usable)
    {
        if (style == styleSequence || style == styleMarkers)
        {
            if (s.source.markerCount <= 0)
                fallback = true;
            else if (style == styleSequence)
            {
                // Assumes an empty pattern until a hit is found. Only rows that have a marker
                // count: with 3 markers, hits in row 3 and above do not prevent the fallback. Mute
                // and solo are not looked at here.
                fallback = true;
                const auto& pattern = track.posted.pattern;
                for (int row = 0; row < std::min (16, s.source.markerCount) && fallback; ++row)
                    for (int step = 0; step < 16; ++step)
                        if (pattern.hitLength[row][step] != 0)
                        {
                            fallback = false;
                            break;
                        }
            }
        }
        else
            fallback = analysis->onsets.empty();
    }
    s.freeze.rhythmFallback = fallback;
    track.snapshotState.freezeStyleLocked.store (fallback, std::memory_order_relaxed);
}
} // namespace snapshot

// The first draw decides whether the walk moves at all, with the size of `walk` as the chance:
// 0.25 moves about one time in four. The number of draws depends on the path taken (one to three),
// so a change to any branch shifts the random sequence of later calls.
int stepSliceWalk (std::uint32_t& state, int index, int n, float walk) noexcept
{
    const float u = snapshot::nextDraw (state);
    if (u >= std::abs (walk) || n < 2)
        return index;
    if (walk > 0.0f)
        return (index % n + 1) % n;
    // A jump may land on the slice it started from, since the current index is not left out.
    if (std::abs (walk) >= 0.999f)
        return std::clamp ((int) (snapshot::nextDraw (state) * (float) n), 0, n - 1);
    // The reach grows with the square of the walk: -0.5 over 16 slices gives 0.25 x 16 x 0.5 = 2,
    // so steps of 1 or 2 either way. It is at least 1, so a step that was drawn does move.
    const int range = std::clamp ((int) std::round (walk * walk * (float) n * 0.5f), 1, std::max (1, n - 1));
    const int g = std::min ((int) (snapshot::nextDraw (state) * (float) range), range - 1);
    const int step = snapshot::nextDraw (state) >= 0.5f ? g + 1 : -(g + 1);
    // The remainder of a negative number is negative in C++, so n is added before the last one:
    // from index 0 a step of -1 over 8 slices gives (8 - 1) % 8 = 7.
    return (n + (index % n + step) % n) % n;
}
} // namespace granular
