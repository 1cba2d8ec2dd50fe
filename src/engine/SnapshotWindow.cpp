#include "engine/SnapshotStages.h"

#include "engine/TrackHarmonyBlock.h"
#include "grains/WindowTables.h"
#include "params/ModulationRoutes.h"

namespace granular
{
using snapshot::Build;
using snapshot::clampValue;
using snapshot::mirrorChoice;
using snapshot::mirrorRange;
using Track = GranularEngine::Track;

namespace
{
constexpr int tukey = 1, decay = 3, ramp = 4, sinc = 5, bounce = 7;
constexpr int modelFm = 3, modelStrike = 4;
}

float foldLeaderPitchOffset (float d) noexcept
{
    if (! std::isfinite (d))
        return 0.0f;
    const float k = std::round (d / 12.0f); // halves away from zero
    return d - 12.0f * k;
}

float rampWindowParam (float parameter, float lengthMs) noexcept
{
    const float l = std::max (lengthMs, 0.001f);
    if (l <= 2.5f)
        return 0.2f;
    const float lo = 0.5f / l;
    const float hi = 1.0f - 2.0f / l;
    if (! (parameter >= lo))
        return lo;
    return std::min (parameter, hi);
}

float effectiveWindowParam (int shape, float parameter, float lengthMs, bool flat) noexcept
{
    if (shape == tukey)
        return flat ? 0.0f : std::max (parameter, std::min (1.0f, 6.0f / lengthMs));
    if (shape == ramp)
        return rampWindowParam (parameter, lengthMs);
    return parameter;
}

float windowEdgeFade (bool decayOrBounce, float lengthMs) noexcept
{
    if (! decayOrBounce)
        return 0.0f;
    const float x = 0.5f / std::max (0.001f, lengthMs);
    return x > 0.03f ? std::min (0.5f, x) : 0.0f;
}

int allocateWindowTable (const int useCounts[16], int start, int excludedA, int excludedB) noexcept
{
    for (int k = 1; k <= WindowTableCache::slots; ++k)
    {
        const int i = ((start < 0 ? 0 : start) + k) % WindowTableCache::slots;
        if (i != excludedA && i != excludedB && useCounts[i] == 0)
            return i;
    }
    return -1;
}

GranularEngine::WindowView PublishedWindowView::read() const noexcept
{
    constexpr auto r = std::memory_order_relaxed;
    GranularEngine::WindowView v;
    v.windowType = windowType.load (r);
    v.shape = shape.load (r);
    v.warp = warp.load (r);
    v.attackMs = attackMs.load (r);
    v.rise = rise.load (r);
    v.fall = fall.load (r);
    v.vary = vary.load (r);
    v.morph = morph.load (r);
    v.grainMs = grainMs.load (r);
    v.morphShape = morphShape.load (r);
    v.shapeShown = shapeShown.load (r);
    v.varyMode = varyMode.load (r);
    v.ripple = ripple.load (r);
    v.ring = ring.load (r);
    v.rippleCycles = rippleCycles.load (r);
    v.noteRatio = noteRatio.load (r);
    v.rateMode = rateMode.load (r);
    v.syncDivision = syncDivision.load (r);
    v.steps = steps.load (r);
    v.rippleRate = rippleRate.load (r);
    v.drift = drift.load (r);
    v.hard = hard.load (r);
    v.alternateSkew = alternateSkew.load (r);
    return v;
}

namespace snapshot
{
namespace
{
const Track* trackAt (const Track& track, int k) noexcept
{
    if (k < 0 || k >= GranularEngine::numTracks)
        return nullptr;
    return k == track.index ? &track : track.tracks[(size_t) k];
}

float fraction (const Track& t, int slot) noexcept { return finiteOr (mirrorRange (t, slot, 0.0f, 1.0f), 0.0f); }

// Where the body melody takes its note events from this block: at chord rate
// Grain it steps on the track's own grain hits, at Step on its steps (both
// through the track's hit list, which is armed only then and starts every
// block empty); otherwise it runs on its clock. Without the body melody the
// collector forgets its last event.
void chooseMelodyEvents (Track& track, int chordRate) noexcept
{
    auto& h = track.harmony;
    const bool body = h.melodyBodyActive;
    h.melodyEventSources[0] = body && chordRate == 0;
    h.melodyEventSources[1] = body && chordRate == 1;
    h.melodyEventSources[2] = false;
    h.melodyEventSourceIndex = 0;
    auto& hits = track.grains.cloud.hits;
    hits.enabled = h.melodyEventSources[0] || h.melodyEventSources[1];
    hits.count = 0;
    if (! body)
        h.eventClock.lastEvent = -1;
}
} // namespace

void buildPitchAndHarmony (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& h = track.harmony;
    auto& st = track.snapshotState;

    // Pitch
    s.pitchSemitones = track.mirrorValue (slot::pitchSemitones);
    s.pitchFineCents = track.mirrorValue (slot::pitchFineCents);
    s.pitchSpread = mirrorRange (track, slot::pitchSpread, 0.0f, 12.0f);
    s.glideSemitones = std::floor (0.5f + mirrorRange (track, slot::pitchGlide, -12.0f, 12.0f));
    s.tuning = track.tuning;

    // Harmony source
    const int walkLength = track.links.walkLengthChoice;
    const int followChoice = track.links.walkFollowChoice;
    s.walkOwn = walkLength >= 1;
    const Track* leader = nullptr;
    if (! s.walkOwn && followChoice >= 1)
    {
        const Track* other = trackAt (track, track.links.harmonyLeader);
        if (other != nullptr && other != &track && harmony::harmonyStateFor (track, *other).chordAvailable)
            leader = other;
    }
    b.harmonyLeader = leader;
    s.walkFollowMode = leader != nullptr ? followChoice : 0;

    const Track& source = leader != nullptr ? *leader : track;
    s.scaleType = source.mirror.readInt (slot::pitchScaleType, 0, 15);
    s.scaleActive = s.scaleType != 0 ? 1.0f : 0.0f;
    s.scaleRoot = s.scaleActive > 0.0f ? (float) source.mirror.readInt (slot::pitchScaleRoot, 0, 11) : 0.0f;
    s.chordSet = mirrorChoice (track, slot::chordNumber, 0, 22);
    s.chordOrder = mirrorChoice (track, slot::chordOrder, 0, 4);
    s.chordRate = mirrorChoice (track, slot::chordRate, 0, 7);

    const int mood = mirrorChoice (track, slot::walkMood, 0, 2);
    const int lock = mirrorChoice (track, slot::walkLock, 0, 2);
    const float patience = fraction (track, slot::walkPatience);
    const float mutate = fraction (track, slot::walkMutate);

    int chordSize = 0;
    if (! s.walkOwn)
    {
        if (h.walk.active)
            harmony::deactivateTrackHarmony (h.walk, true);
        if (leader != nullptr && s.walkFollowMode == 2)
        {
            s.harmonyActive = true;
            chordSize = std::max (1, (int) harmony::harmonyStateFor (track, *leader).currentChord.count);
            s.harmonyLinked = true;
        }
        else
        {
            s.harmonyActive = false;
            s.harmonyLinked = leader != nullptr && (s.walkFollowMode == 3 || s.walkFollowMode == 4);
        }
    }
    else
    {
        const auto settings = harmony::harmonySettingsFromMirror (track);
        harmony::updateTrackHarmony (track, settings, walkLength, mood, lock, patience, mutate, b.n);
        s.harmonyActive = s.harmonyLinked = true;
        chordSize = s.chordSet != 0 ? std::max (1, (int) h.walk.feed.currentChord.count) : 1;
    }

    s.leaderPitchOffset = 0.0f;
    if (leader != nullptr)
        s.leaderPitchOffset = foldLeaderPitchOffset (harmony::harmonyStateFor (track, *leader).pitch - s.pitchSemitones);

    // Melody
    harmony::takePostedMelody (h.melody, mood, b.fs);
    h.melody.holdSamples = std::max (0.0, h.melody.holdSamples - (double) b.n);
    harmony::MelodySource melodySource;
    melodySource.scaleType = s.scaleType;
    melodySource.root = s.scaleRoot;
    melodySource.pitch = s.pitchSemitones + s.leaderPitchOffset;
    melodySource.chordType = s.chordSet;
    harmony::updateMelody (h.melody, std::clamp (track.index, 0, GranularEngine::numTracks - 1), b.fs, melodySource,
                           track.mirrorIndex (slot::melodyOn) >= 1, std::clamp (track.mirrorIndex (slot::melodySteps), 1, 32),
                           mirrorChoice (track, slot::melodyRange, 0, 3), fraction (track, slot::melodyRest), mood, lock,
                           patience, mutate, fraction (track, slot::melodyOctave), b.n);
    const bool melodyRuns = h.melody.on;
    const int model = track.mirrorIndex (slot::ringsModel);
    st.melodyBody = melodyRuns && track.mirrorIndex (slot::melodyBody) >= 1 && track.mirrorOn (slot::ringsEnabled)
                    && model != modelFm && model != modelStrike;
    st.melodyBodyPublished.store (st.melodyBody, std::memory_order_relaxed);
    h.melodyBodyActive = st.melodyBody;
    chooseMelodyEvents (track, s.chordRate);
    s.melodyRunning = melodyRuns;

    s.chordColour = s.harmonyActive && ! melodyRuns && (! s.walkOwn || s.chordSet != 0)
                        ? fraction (track, slot::walkColour)
                        : 0.0f;
    s.strumSamples = (int) std::round (mirrorRange (track, slot::walkStrum, 0.0f, 50.0f) * 0.001 * b.fs);
    s.harmonyTrack = s.walkOwn ? &track : leader;
    h.harmonySourceTrack = s.walkOwn ? track.index : (leader != nullptr ? leader->index : -1);
    h.followMode = s.walkFollowMode;

    if (s.chordSet != st.keptChordSet || s.chordOrder != st.keptChordOrder || s.chordRate != st.keptChordRate)
    {
        st.keptChordSet = s.chordSet;
        st.keptChordOrder = s.chordOrder;
        st.keptChordRate = s.chordRate;
        st.chordOrderCounters[0] = st.chordOrderCounters[1] = 0;
        st.chordOrderLastTone = -1;
    }

    const auto intervals = harmony::chordIntervals ((harmony::ChordType) s.chordSet);
    s.chordIntervals = intervals.intervals;
    s.chordToneCount = s.harmonyActive ? chordSize : intervals.count;
    b.chordSize = chordSize;
    s.chordStack = s.chordToneCount >= 1 && s.chordOrder == 4 && ! melodyRuns;
    s.stackVoices = s.chordStack ? s.chordToneCount : 1;

    // Focus notes for the Random pitch quantiser
    const int focus = mirrorChoice (track, slot::randomFocus, 0, 4);
    const auto notes = harmony::focusNotes ((harmony::ScaleType) s.scaleType, focus);
    s.focusNotes.count = std::clamp (notes.count, 0, FocusNotes::maxNotes);
    for (int i = 0; i < FocusNotes::maxNotes; ++i)
        s.focusNotes.notes[i] = i < s.focusNotes.count ? notes.members[i] : 0;

    // Pan, amplitude and reverse
    s.panSpread = mirrorRange (track, slot::panSpread, 0.0f, 1.0f);
    s.panCenter = mirrorRange (track, slot::panCenter, -1.0f, 1.0f);
    b.ampSpread = mirrorRange (track, slot::ampSpreadDb, 0.0f, 24.0f);
    s.reverseProbability = mirrorRange (track, slot::reverseProbability, 0.0f, 1.0f);
    s.reverseAlternate = mirrorRange (track, slot::reverseAlternate, 0.0f, 1.0f);
}

void buildWindow (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& cache = track.snapshotState.windows;
    auto& gw = track.snapshotState.grainWindow;
    auto& tables = track.windows.tables;

    const int shape = track.mirrorIndex (slot::windowShape);
    const float raw = track.mirrorValue (slot::windowShapeParam);
    const float warp = mirrorRange (track, slot::windowWarp, -1.0f, 1.0f);
    const float rise = mirrorRange (track, slot::windowRise, -1.0f, 1.0f);
    const float fall = mirrorRange (track, slot::windowFall, -1.0f, 1.0f);
    const float attack = mirrorRange (track, slot::windowAttackMs, 0.0f, 50.0f);
    const float vary = mirrorRange (track, slot::windowVary, 0.0f, 1.0f);
    const float morph = mirrorRange (track, slot::windowMorph, 0.0f, 1.0f);
    const int varyMode = track.mirrorIndex (slot::windowVaryMode);
    auto mods = makeWindowModifiers (shape, warp, attack > 0.0f, rise, fall, morph);

    const float ripple = rippleDepthCurve (track.mirrorValue (slot::windowRipple));
    const float ring = mirrorRange (track, slot::windowRing, 0.0f, 1.0f);
    const int stepsIndex = mirrorChoice (track, slot::windowSteps, 0, 9);
    const int rateMode = mirrorChoice (track, slot::windowRateMode, 0, 2);
    const bool morphing = mods.morphType >= 0 && morph > 0.0f;
    if (ring > 0.0f && (shape == sinc || (morphing && mods.morphType == sinc)))
        mods.ring = ring;

    const bool flat = shape == tukey && raw <= 0.0015f && ! (attack > 0.0f);
    const float periods = mirrorRange (track, slot::grainSizePeriods, 0.25f, 16.0f);
    const float length = s.noteMode ? periods * 48.0f : s.grainSizeMs;
    const float p = effectiveWindowParam (shape, raw, length, flat);
    s.windowParamEffective = p;
    s.windowShape = shape;
    s.windowShapeParam = raw;
    if (mods.morphType >= 0)
        mods.morphParam = mods.morphType == tukey ? std::max (raw, std::min (1.0f, 6.0f / length))
                                                  : (mods.morphType == ramp ? rampWindowParam (raw, length) : raw);

    const bool tukeyInvolved = shape == tukey || (morphing && mods.morphType == tukey);
    const float minAttack = tukeyInvolved ? 3.0f : 0.5f;
    const float minRelease = tukeyInvolved ? 3.0f : 2.0f;
    mods.limitSkew (shape, p, s.grainSizeMs, minAttack, minRelease);
    mods.computeEdgeStretch (shape, p, s.grainSizeMs, minAttack, minRelease);

    cache.liveShapeParam = raw;
    cache.liveModifiers = mods;
    if (mods.morphType >= 0)
        cache.liveModifiers.morphParam = raw;

    const float q = shape == tukey && ! flat ? std::max (p, 1.0f / 32.0f) : p;
    if (mods.morphType == tukey)
        mods.morphParam = std::max (mods.morphParam, 1.0f / 32.0f);
    const bool decayLike = shape == decay || shape == bounce || (morphing && (mods.morphType == decay || mods.morphType == bounce));
    const float e = windowEdgeFade (decayLike, length);

    // The main table
    const auto differs = [] (float x, float y) { return x < y || x > y; };
    cache.windowLengthMs = length;
    cache.allocationFailed = false;
    if (! cache.mainBuilt || shape != cache.mainShape || differs (q, cache.mainParam) || differs (e, cache.mainEdgeFade)
        || flat != cache.mainFlat || ! mods.sameAs (cache.mainModifiers))
    {
        const int slot = allocateWindowTable (cache.useCounts, cache.mainIndex, cache.mainIndex, cache.snapIndex);
        if (slot < 0)
        {
            cache.allocationFailed = true;
            ++cache.failures;
        }
        else
        {
            float* table = tables[slot];
            fillWindowTable (table, shape, q, mods, 0.0f);
            cache.mainBuilt = true;
            cache.mainIndex = slot;
            cache.mainShape = shape;
            cache.mainParam = q;
            cache.mainEdgeFade = e;
            cache.mainFlat = flat;
            cache.mainModifiers = mods;
            ++cache.generation;
            cache.mainRmsGain = windowRmsGain (table);
            cache.mainMeanGain = windowMeanGain (table);
            if (flat && ! mods.isActive())
                std::fill (table, table + TrackWindows::tableSize, 1.0f);
            else if (e > 0.0f)
                fillWindowTable (table, shape, q, mods, e);
            measureWindowTable (cache.mainMeasure, table, windowEdgePoints (shape, q, e, mods));
        }
    }
    const float* mainTable = cache.mainBuilt ? tables[cache.mainIndex] : track.windows.hann;
    s.windowTable = mainTable;
    s.freezeWindowTable = mainTable;
    s.freezeWindowGain = cache.mainBuilt ? cache.mainRmsGain : 1.0f;
    s.windowFreezeStyle = track.mirrorOn (slot::windowFreezeStyle);

    // The snap table for the freeze grains
    const float snap = mirrorRange (track, slot::freezeSnap, 0.0f, 1.0f);
    s.freezeSnap = snap;
    if (snap > 0.0f)
    {
        auto copy = cache.mainModifiers;
        const float skew = std::clamp (0.5f - 0.48f * snap, 0.001f, 0.999f);
        copy.skew = skew;
        const bool modified = copy.morphAmount > 0.0f || copy.rise != 0.0f || copy.fall != 0.0f;
        if (cache.snapIndex < 0 || shape != cache.snapShape || differs (q, cache.snapParam) || differs (skew, cache.snapSkew)
            || ! copy.sameAs (cache.snapModifiers))
        {
            const int start = cache.snapIndex >= 0 ? cache.snapIndex : cache.mainIndex;
            const int slot = allocateWindowTable (cache.useCounts, start, cache.mainIndex, cache.snapIndex);
            if (slot < 0)
            {
                cache.allocationFailed = true;
                ++cache.failures;
            }
            else
            {
                float* table = tables[slot];
                if (modified)
                    fillWindowTable (table, shape, q, copy, 0.0f);
                else
                    fillSkewedWindowTable (table, shape, q, skew);
                cache.snapIndex = slot;
                cache.snapShape = shape;
                cache.snapParam = q;
                cache.snapSkew = skew;
                cache.snapModifiers = copy;
                cache.snapRmsGain = windowRmsGain (table);
                measureWindowTable (cache.snapMeasure, table, windowEdgePoints (shape, q, 0.0f, copy));
            }
        }
        if (cache.snapIndex >= 0)
        {
            cache.snapCopy = cache.snapModifiers;
            s.freezeWindowTable = tables[cache.snapIndex];
            s.freezeWindowGain = cache.snapRmsGain;
        }
    }
    else
    {
        cache.snapIndex = -1;
        cache.snapParam = -1.0f;
        cache.snapSkew = -1.0f;
    }

    // The grain window settings
    const bool snapExists = cache.snapIndex >= 0;
    track.windows.modifiers[0] = cache.mainModifiers;
    track.windows.modifiers[1] = cache.snapCopy;
    track.windows.currentModifiers = snapExists ? &track.windows.modifiers[1] : &track.windows.modifiers[0];
    gw.modifiers = track.windows.currentModifiers;
    gw.attackMs = attack;
    gw.vary = gw.varyAgain = vary;
    gw.varyRound = gw.varyRoundAgain = varyMode == 1;
    gw.shaping = attack > 0.0f || vary > 0.0f || differs (cache.mainModifiers.skew, 0.5f);
    gw.minimumAttackMs = minAttack;
    gw.minimumReleaseMs = minRelease;
    gw.rippleDepth = ripple;
    gw.ring = ring;
    gw.stepsIndex = stepsIndex;
    gw.ripple = ripple > 0.0f || windowSyncSteps (stepsIndex) >= 1;
    gw.driftRipple = track.mirrorIndex (slot::windowRippleShape) == 1;
    gw.rateMode = rateMode;
    gw.rate = mirrorRange (track, slot::windowRate, 1.0f, 64.0f);
    gw.ratio = windowRatioValue (track.mirrorIndex (slot::windowRatio));
    static constexpr float syncFactors[10] { 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 24.0f };
    const int syncDivision = track.mirrorIndex (slot::windowSyncDiv);
    gw.syncFactor = syncFactors[std::clamp (syncDivision, 0, 9)];
    float cycles = gw.rate;
    if (rateMode == 1)
        cycles = gw.ratio * 261.6256f * s.grainSizeMs * 0.001f;
    else if (rateMode == 2)
        cycles = gw.syncFactor * s.tempo / 60.0f * s.grainSizeMs * 0.001f;
    if (! (rateMode == 1 && ripple > 0.0f))
        gw.ripplePhase = 0.0;

    // The window view for the display
    auto& stats = track.snapshotState.freeze.stats;
    float marker = -1.0f;
    if (s.freezeEngaged && snapExists && cache.snapIndex != cache.mainIndex && stats.windowMarkerCountdown >= 1)
        marker = cache.snapSkew;
    if (stats.windowMarkerCountdown >= 1)
        --stats.windowMarkerCountdown;

    auto& v = track.snapshotState.windowView;
    constexpr auto r = std::memory_order_relaxed;
    v.ripple.store (ripple, r);
    v.ring.store (ring, r);
    v.rippleCycles.store (cycles, r);
    v.noteRatio.store (gw.ratio, r);
    v.rippleRate.store (gw.rate, r);
    v.rateMode.store (rateMode, r);
    v.syncDivision.store (syncDivision, r);
    v.steps.store (windowSyncSteps (stepsIndex), r);
    v.drift.store (gw.driftRipple ? 1 : 0, r);
    v.hard.store (flat ? 1 : 0, r);
    v.alternateSkew.store (marker, r);
    v.windowType.store (shape, r);
    v.shape.store (p, r);
    v.morphShape.store (mods.morphType >= 0 ? mods.morphParam : -1.0f, r);
    v.shapeShown.store (raw, r);
    v.warp.store (warp, r);
    v.attackMs.store (attack, r);
    v.rise.store (rise, r);
    v.fall.store (fall, r);
    v.vary.store (vary, r);
    v.varyMode.store (varyMode, r);
    v.morph.store (morph, r);
    v.grainMs.store (s.grainSizeMs, r);
}
} // namespace snapshot
harmony::PitchClassSet randomFocusSet (const core::ParameterSnapshot& snapshot) noexcept
{
    harmony::PitchClassSet set;
    set.count = std::clamp (snapshot.focusNotes.count, 0, FocusNotes::maxNotes);
    for (int i = 0; i < set.count; ++i)
        set.members[i] = snapshot.focusNotes.notes[i];
    return set;
}
} // namespace granular
