/*
 * Fills two parts of a track's block snapshot from the parameter mirror: pitch with its harmony
 * and melody, and the grain window with its lookup tables. buildPitchAndHarmony settles the
 * harmony leader first, because scale, chord size, melody and pitch offset all follow from that
 * choice. buildWindow gathers one request, builds the main table, derives the freeze grains' snap
 * table from it, then fills the grain settings and the atomics that PublishedWindowView::read
 * loads for the display. A table is rebuilt when its inputs differ from those kept in the track's
 * snapshot state, and goes into a slot whose use count is zero, so slots still counted as in use
 * stay intact.
 */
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

namespace
{
// Window shape indices that get special treatment here. They are compared both with the mirror's
// windowShape and with the type a morph leads to, so the two must share this numbering.
constexpr int tukey = 1, decay = 3, ramp = 4, sinc = 5, bounce = 7;
// Ring models that rule out the melody body, compared with ringsModel below.
constexpr int modelFm = 3, modelStrike = 4;
} // namespace

// Takes whole octaves out of a pitch distance so the rest lies within -6 to 6 semitones. A
// distance of 19 gives k = 2 and returns -5.
float foldLeaderPitchOffset (float d) noexcept
{
    // A NaN or infinite distance would otherwise carry on into the melody's pitch, so it counts as
    // no offset.
    if (! std::isfinite (d))
        return 0.0f;
    // At exactly half an octave the sign flips: 6 gives k = 1 and returns -6, while -6 returns 6.
    const float k = std::round (d / 12.0f); // halves away from zero
    return d - 12.0f * k;
}

// Keeps the ramp's parameter at least 0.5 ms from the start of the grain and 2 ms from its end,
// both as fractions of the length. For 10 ms the range is 0.05 to 0.8, so 0.9 becomes 0.8.
float rampWindowParam (float parameter, float lengthMs) noexcept
{
    const float l = std::max (lengthMs, 0.001f);
    // At 2.5 ms both limits meet at 0.2; for anything shorter the lower one would pass the upper,
    // so the meeting point is returned.
    if (l <= 2.5f)
        return 0.2f;
    const float lo = 0.5f / l;
    const float hi = 1.0f - 2.0f / l;
    // Written as a negated comparison so that a NaN parameter also ends up at the lower limit.
    if (! (parameter >= lo))
        return lo;
    return std::min (parameter, hi);
}

// Adapts the shape parameter to the grain length. Tukey and ramp have limits that depend on the
// length; the other shapes keep the parameter as set.
float effectiveWindowParam (int shape, float parameter, float lengthMs, bool flat) noexcept
{
    // The floor is 6 ms as a share of the length, at most 1: a 100 ms grain gets at least 0.06,
    // and a grain of 6 ms or less gets 1. A flat window skips the floor, since it is meant to have
    // no taper.
    if (shape == tukey)
        return flat ? 0.0f : std::max (parameter, std::min (1.0f, 6.0f / lengthMs));
    if (shape == ramp)
        return rampWindowParam (parameter, lengthMs);
    return parameter;
}

// Gives decay and bounce windows a short fade of 0.5 ms, expressed as a fraction of the grain;
// other shapes get none.
float windowEdgeFade (bool decayOrBounce, float lengthMs) noexcept
{
    if (! decayOrBounce)
        return 0.0f;
    const float x = 0.5f / std::max (0.001f, lengthMs);
    // Fades of 0.03 or less are dropped, so grains from about 16.7 ms up have none. A 5 ms grain
    // gets 0.1, and one of 1 ms or less gets the cap of 0.5.
    return x > 0.03f ? std::min (0.5f, x) : 0.0f;
}

// Finds a table slot with a zero use count by walking round from the slot after start; start
// itself comes last, so a table just left is the last to be overwritten. An exclusion of -1
// matches no slot. Returns -1 when nothing is free, and the caller must then keep its old table.
// The slot count must not exceed the 16 use counts.
int allocateWindowTable (const int useCounts[16], int start, int excludedA, int excludedB) noexcept
{
    for (int k = 1; k <= WindowTableCache::slots; ++k)
    {
        // A negative start counts as 0, so the search then begins at slot 1 and tries slot 0 last.
        const int i = ((start < 0 ? 0 : start) + k) % WindowTableCache::slots;
        if (i != excludedA && i != excludedB && useCounts[i] == 0)
            return i;
    }
    return -1;
}

// Collects the values publishWindowView stores. Every field is loaded by itself in relaxed order,
// so a view read during a store can hold fields from two neighbouring blocks; use it for drawing,
// not for decisions that need a matching set.
core::WindowView PublishedWindowView::read() const noexcept
{
    constexpr auto r = std::memory_order_relaxed;
    core::WindowView v;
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
// Looks up a track by index and gives null when the index is out of range, so a link of -1 needs
// no test beforehand. The track's own index gives the track itself without using the table.
const core::Track* trackAt (const core::Track& track, int k) noexcept
{
    if (k < 0 || k >= GranularEngine::numTracks)
        return nullptr;
    return k == track.index ? &track : track.tracks[(size_t) k];
}

// Reads a 0 to 1 setting, with 0 in place of a value that is not finite.
float fraction (const core::Track& t, int slot) noexcept { return finiteOr (mirrorRange (t, slot, 0.0f, 1.0f), 0.0f); }

// The body melody's events from another track: on a track that follows
// another's steps, at chord rate Grain or Step, one chord per step: it takes
// the followed track's hits, which the spawner lists with the followed step
// count, and the followed track is the events' source. The track's own event
// sources come with the time lines, which also arm the hit list; the list
// starts every block empty. Without the body melody the collector forgets its
// last event.
void chooseMelodyEvents (core::Track& track, int chordRate, bool followingSteps) noexcept
{
    auto& h = track.harmony;
    const bool body = h.melodyBodyActive;
    const bool chordPerStep = body && followingSteps && (chordRate == 0 || chordRate == 1);
    // Chord rates 0 and 1 are the Grain and Step rates; other rates leave the flag false even when
    // steps are followed.
    h.melodyEventSources[2] = chordPerStep;
    // Clamped because the link is used as a track index; without a chord per step it rests at 0.
    h.melodyEventSourceIndex =
        chordPerStep ? std::clamp (track.links.stepsFollowTrack, 0, GranularEngine::numTracks - 1) : 0;
    track.grains.cloud.hits.count = 0;
    if (! body)
        h.eventClock.lastEvent = -1;
}
} // namespace

// Settles pitch, scale, chord, harmony, melody and focus notes for the block. The order matters:
// the leader decides the scale, the harmony update gives the chord size, and the melody needs the
// leader's offset. It reads s.transport.followingSteps, so that has to be set before the call.
void buildPitchAndHarmony (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& h = track.harmony;
    auto& st = track.snapshotState;

    // Pitch
    s.pitch.semitones = track.mirrorValue (slot::pitchSemitones);
    s.pitch.fineCents = track.mirrorValue (slot::pitchFineCents);
    // Rounds to whole semitones with halves going up: 2.5 becomes 3 and -2.5 becomes -2.
    s.pitch.glideSemitones = std::floor (0.5f + mirrorRange (track, slot::pitchGlide));
    s.scale.tuning = track.tuning;

    // Harmony source
    const int walkLength = track.links.walkLengthChoice;
    const int followChoice = track.links.walkFollowChoice;
    // A walk of the track's own takes precedence: with it on, no leader is looked for.
    s.harmony.walkOwn = walkLength >= 1;
    const core::Track* leader = nullptr;
    if (! s.harmony.walkOwn && followChoice >= 1)
    {
        const core::Track* other = trackAt (track, track.links.harmonyLeader);
        // A leader counts when it exists, is another track and has a chord available. Otherwise
        // the pointer stays null and the track falls back on its own scale.
        if (other != nullptr && other != &track
            && harmony::harmonyStateFor (track.harmony, other->harmony, other->index).chordAvailable)
            leader = other;
    }
    b.harmonyLeader = leader;
    // The mode is non-zero only together with a leader, so later code that finds a mode set also
    // has a leader to read.
    s.harmony.walkFollowMode = leader != nullptr ? followChoice : 0;

    // Scale type and root come from the leader if there is one; chord set, order and rate below
    // stay the track's own.
    const core::Track& source = leader != nullptr ? *leader : track;
    s.scale.type = source.mirror.readInt (slot::pitchScaleType, 0, 15);
    s.scale.active = s.scale.type != 0 ? 1.0f : 0.0f;
    // Without a scale the root is held at 0, whatever the parameter says.
    s.scale.root = s.scale.active > 0.0f ? (float) source.mirror.readInt (slot::pitchScaleRoot, 0, 11) : 0.0f;
    s.chord.set = mirrorChoice (track, slot::chordNumber, 0, 22);
    s.chord.order = mirrorChoice (track, slot::chordOrder, 0, 4);
    s.chord.rate = mirrorChoice (track, slot::chordRate, 0, 7);

    const int mood = mirrorChoice (track, slot::walkMood, 0, 2);
    const int lock = mirrorChoice (track, slot::walkLock, 0, 2);
    const float patience = fraction (track, slot::walkPatience);
    const float mutate = fraction (track, slot::walkMutate);

    int chordSize = 0;
    // The beat clock is started before the harmony is updated and advanced after it; keep both
    // calls on their sides of the branch.
    startWalkBeatClock (b);
    if (! s.harmony.walkOwn)
    {
        // Ends the track's own walk once after it is switched off; the active flag keeps the call
        // from repeating every block.
        if (h.walk.active)
            harmony::deactivateTrackHarmony (h.walk, true);
        if (leader != nullptr && s.harmony.walkFollowMode == 2)
        {
            s.harmony.active = true;
            // Mode 2 plays the leader's current chord. An empty chord counts as one tone, so the
            // tone count taken from it below is at least 1.
            chordSize = std::max (
                1, (int) harmony::harmonyStateFor (track.harmony, leader->harmony, leader->index).currentChord.count);
            s.harmony.linked = true;
        }
        else
        {
            s.harmony.active = false;
            // Modes 3 and 4 link to the leader without taking over its chord size. Mode 1 leaves
            // both flags off, yet still uses the leader's scale and pitch offset.
            s.harmony.linked = leader != nullptr && (s.harmony.walkFollowMode == 3 || s.harmony.walkFollowMode == 4);
        }
    }
    else
    {
        const auto settings = harmony::harmonySettingsFromMirror (track);
        harmony::updateTrackHarmony (track, settings, walkLength, mood, lock, patience, mutate, b.n);
        s.harmony.active = s.harmony.linked = true;
        // With chord set 0 the walk moves a single tone; otherwise the chord it has just fed
        // decides, again with at least one tone.
        chordSize = s.chord.set != 0 ? std::max (1, (int) h.walk.feed.currentChord.count) : 1;
    }
    advanceWalkBeatClock (b);

    s.harmony.leaderPitchOffset = 0.0f;
    // The offset is folded to the nearest octave: a leader at 14 semitones over an own pitch of 0
    // gives 2, not 14.
    if (leader != nullptr)
        s.harmony.leaderPitchOffset = foldLeaderPitchOffset (
            harmony::harmonyStateFor (track.harmony, leader->harmony, leader->index).pitch - s.pitch.semitones);

    // Melody
    harmony::takePostedMelody (h.melody, mood, b.fs);
    // The hold runs down by one block per call and stops at zero.
    h.melody.holdSamples = std::max (0.0, h.melody.holdSamples - (double) b.n);
    harmony::MelodySource melodySource;
    melodySource.scaleType = s.scale.type;
    melodySource.root = s.scale.root;
    // The melody starts from the track's pitch moved by the folded leader offset, so the offset
    // must be known by now.
    melodySource.pitch = s.pitch.semitones + s.harmony.leaderPitchOffset;
    melodySource.chordType = s.chord.set;
    // Remembered before the update, because h.melody.on may change there and the switch-on is
    // detected by comparing the two.
    const bool melodyWasOn = h.melody.on;
    harmony::updateMelody (h.melody, std::clamp (track.index, 0, GranularEngine::numTracks - 1), b.fs, melodySource,
                           track.mirrorIndex (slot::melodyOn) >= 1,
                           std::clamp (track.mirrorIndex (slot::melodySteps), 1, 32),
                           mirrorChoice (track, slot::melodyRange, 0, 3), fraction (track, slot::melodyRest), mood,
                           lock, patience, mutate, fraction (track, slot::melodyOctave), b.n);
    const bool melodyRuns = h.melody.on;
    // A melody switched on hands out its shared steps from the first again.
    if (melodyRuns && ! melodyWasOn)
    {
        auto& share = track.grains.cloud.stepShare;
        share.stepShareCounter = 0;
        share.stepShareTakers = 0;
    }
    const int model = track.mirrorIndex (slot::ringsModel);
    // The body needs a running melody, its own switch, the rings enabled and a model other than
    // the two named at the top.
    st.melodyBody = melodyRuns && track.mirrorIndex (slot::melodyBody) >= 1 && track.mirrorOn (slot::ringsEnabled)
                    && model != modelFm && model != modelStrike;
    // The atomic copy serves readers on other threads; the plain one above is for code in step
    // with the build.
    st.melodyBodyPublished.store (st.melodyBody, std::memory_order_relaxed);
    // chooseMelodyEvents reads this copy, so it must be set before the call below.
    h.melodyBodyActive = st.melodyBody;
    chooseMelodyEvents (track, s.chord.rate, s.transport.followingSteps);
    s.harmony.melodyRunning = melodyRuns;

    // Colour needs an active harmony and no melody. An own walk with chord set 0 has one tone and
    // therefore gets no colour.
    s.chord.colour = s.harmony.active && ! melodyRuns && (! s.harmony.walkOwn || s.chord.set != 0)
                         ? fraction (track, slot::walkColour)
                         : 0.0f;
    // The setting is in milliseconds: 30 at a rate of 48000 becomes 1440 samples.
    s.harmony.strumSamples = (int) std::round (mirrorRange (track, slot::walkStrum) * 0.001 * b.fs);
    // Null when the track neither walks nor follows; harmonySourceTrack below then says the same
    // with -1.
    s.harmony.track = s.harmony.walkOwn ? &track : leader;
    h.harmonySourceTrack = s.harmony.walkOwn ? track.index : (leader != nullptr ? leader->index : -1);
    h.followMode = s.harmony.walkFollowMode;

    // A change of set, order or rate restarts the chord from its first note; otherwise a note
    // index counted in the old chord would run on in the new one.
    if (s.chord.set != st.keptChordSet || s.chord.order != st.keptChordOrder || s.chord.rate != st.keptChordRate)
    {
        st.keptChordSet = s.chord.set;
        st.keptChordOrder = s.chord.order;
        st.keptChordRate = s.chord.rate;
        restartChordOrder (track);
    }

    const auto intervals = harmony::chordIntervals ((harmony::ChordType) s.chord.set);
    s.chord.intervals = intervals.intervals;
    // An active harmony brings its own tone count; otherwise the chord table's count applies.
    s.chord.toneCount = s.harmony.active ? chordSize : intervals.count;
    b.chordSize = chordSize;
    // Order 4 stacks the tones, one voice for each. A running melody rules stacking out, and
    // stackVoices is then 1.
    s.chord.stack = s.chord.toneCount >= 1 && s.chord.order == 4 && ! melodyRuns;
    s.harmony.stackVoices = s.chord.stack ? s.chord.toneCount : 1;

    // Focus notes for the Random pitch quantiser
    const int focus = mirrorChoice (track, slot::randomFocus, 0, 4);
    const auto notes = harmony::focusNotes ((harmony::ScaleType) s.scale.type, focus);
    // The count is limited before the loop uses it, which keeps reads inside the fixed array.
    // Entries beyond it are set to 0, so nothing stays from an earlier, longer focus.
    s.scale.focus.count = std::clamp (notes.count, 0, FocusNotes::maxNotes);
    for (int i = 0; i < FocusNotes::maxNotes; ++i)
        s.scale.focus.notes[i] = i < s.scale.focus.count ? notes.members[i] : 0;

    b.ampSpread = mirrorRange (track, slot::ampSpreadDb);
    s.pitch.midiPlay = track.grains.midiVoicesActive;
}

namespace
{
// The block's grain window as the mirror asks for it, with the values its
// tables are built from.
struct WindowRequest
{
    int shape = 0;
    float raw = 0.0f; // the shape parameter as set
    float warp = 0.0f, rise = 0.0f, fall = 0.0f, attack = 0.0f, vary = 0.0f, morph = 0.0f;
    int varyMode = 0;
    // Morph parameter, skew limit and edge stretch are settled in readWindowRequest, before the
    // builders compare the whole set with the cached one.
    core::WindowModifiers mods {};
    float ripple = 0.0f, ring = 0.0f;
    int stepsIndex = 0, rateMode = 0, syncDivision = 0;
    // A Tukey with practically no taper and no attack; its table is filled with ones if no
    // modifier is active.
    bool flat = false;
    float length = 0.0f; // ms the shape is measured against
    float p = 0.0f; // the effective shape parameter
    float q = 0.0f; // the parameter the main table is built with
    float e = 0.0f; // the edge fade
    // Shortest attack and release in milliseconds, used for the skew limit and passed on to the
    // grains.
    float minAttack = 0.0f, minRelease = 0.0f;
};

// Reads the window's parameters and works out the values the tables depend on. Besides returning
// the request it writes the effective parameter to the snapshot and the live modifiers to the
// cache. It needs s.density to be filled.
WindowRequest readWindowRequest (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& cache = track.snapshotState.windows;
    WindowRequest w;
    const int shape = w.shape = track.mirrorIndex (slot::windowShape);
    const float raw = w.raw = track.mirrorValue (slot::windowShapeParam);
    w.warp = mirrorRange (track, slot::windowWarp);
    w.rise = mirrorRange (track, slot::windowRise);
    w.fall = mirrorRange (track, slot::windowFall);
    w.attack = mirrorRange (track, slot::windowAttackMs);
    w.vary = mirrorRange (track, slot::windowVary);
    w.morph = mirrorRange (track, slot::windowMorph);
    w.varyMode = track.mirrorIndex (slot::windowVaryMode);
    auto& mods = w.mods;
    mods = makeWindowModifiers (shape, w.warp, w.attack > 0.0f, w.rise, w.fall, w.morph);

    w.ripple = rippleDepthCurve (track.mirrorValue (slot::windowRipple));
    w.ring = mirrorRange (track, slot::windowRing);
    w.stepsIndex = mirrorChoice (track, slot::windowSteps, 0, 9);
    w.rateMode = mirrorChoice (track, slot::windowRateMode, 0, 2);
    w.syncDivision = track.mirrorIndex (slot::windowSyncDiv);
    // A morph type with an amount of zero does not count as morphing, so its shape brings no extra
    // limits or fades.
    const bool morphing = mods.morphType >= 0 && w.morph > 0.0f;
    // The ring enters the modifiers when sinc takes part, as the shape itself or as the morph's
    // target. w.ring keeps the setting for grains and display either way.
    if (w.ring > 0.0f && (shape == sinc || (morphing && mods.morphType == sinc)))
        mods.ring = w.ring;

    // Parameters up to 0.0015 count as no taper. An attack above zero prevents a flat window,
    // since it needs a slope to shape.
    w.flat = shape == tukey && raw <= 0.0015f && ! (w.attack > 0.0f);
    const float periods = mirrorRange (track, slot::grainSizePeriods);
    // In note mode each period counts as 48 ms, so 4 periods give 192 ms. The effective parameter
    // and the edge fade then do not move with grainSizeMs.
    const float length = w.length = s.density.noteMode ? periods * 48.0f : s.density.grainSizeMs;
    const float p = w.p = effectiveWindowParam (shape, raw, length, w.flat);
    s.window.paramEffective = p;
    s.window.shape = shape;
    s.window.shapeParam = raw;
    // The morph's target gets the same length limits as a main shape of that type.
    if (mods.morphType >= 0)
        mods.morphParam = mods.morphType == tukey ? std::max (raw, std::min (1.0f, 6.0f / length))
                                                  : (mods.morphType == ramp ? rampWindowParam (raw, length) : raw);

    const bool tukeyInvolved = shape == tukey || (morphing && mods.morphType == tukey);
    // A Tukey on either side of the morph asks for 3 ms at both ends; without one, 0.5 ms of
    // attack and 2 ms of release are enough.
    w.minAttack = tukeyInvolved ? 3.0f : 0.5f;
    w.minRelease = tukeyInvolved ? 3.0f : 2.0f;
    // Both calls take the actual grain size instead of w.length, which in note mode is counted in
    // periods.
    mods.limitSkew (shape, p, s.density.grainSizeMs, w.minAttack, w.minRelease);
    mods.computeEdgeStretch (shape, p, s.density.grainSizeMs, w.minAttack, w.minRelease);

    // Copied before the table floor below is applied, and given the morph parameter as set, so the
    // live modifiers do not carry limits meant for the table.
    cache.liveModifiers = mods;
    if (mods.morphType >= 0)
        cache.liveModifiers.morphParam = raw;

    // The table is built with a Tukey parameter of at least 1/32: an effective 0.01 becomes
    // 0.03125. p stays as it is, for the snapshot and the display.
    w.q = shape == tukey && ! w.flat ? std::max (p, 1.0f / 32.0f) : p;
    if (mods.morphType == tukey)
        mods.morphParam = std::max (mods.morphParam, 1.0f / 32.0f);
    const bool decayLike =
        shape == decay || shape == bounce || (morphing && (mods.morphType == decay || mods.morphType == bounce));
    w.e = windowEdgeFade (decayLike, length);
    return w;
}

// Unlike a plain inequality this is false when either value is NaN, so a NaN does not cause a
// rebuild in every block.
bool differs (float x, float y) noexcept { return x < y || x > y; }

// Rebuilds the main table when the window changed, into a free table slot.
void buildMainTable (Build& b, const WindowRequest& w) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& cache = track.snapshotState.windows;
    auto& tables = track.windows.tables;
    const auto& mods = w.mods;
    // Cleared before either builder runs its allocation, so after both the flag tells whether this
    // block missed a table.
    cache.windowLengthMs = w.length;
    cache.allocationFailed = false;
    if (! cache.mainBuilt || w.shape != cache.mainShape || differs (w.q, cache.mainParam)
        || differs (w.e, cache.mainEdgeFade) || w.flat != cache.mainFlat || ! mods.sameAs (cache.mainModifiers))
    {
        // The current main and snap slots are excluded even if their use counts are zero, because
        // the snapshot may still point at them.
        const int slot = allocateWindowTable (cache.useCounts, cache.mainIndex, cache.mainIndex, cache.snapIndex);
        if (slot < 0)
        {
            // The cached keys stay unchanged here, so the old table plays on and the next block
            // tries again.
            cache.allocationFailed = true;
            ++cache.failures;
        }
        else
        {
            float* table = tables[slot];
            // Filled without an edge fade first, because the gain below is measured on this
            // version.
            fillWindowTable (table, w.shape, w.q, mods, 0.0f);
            cache.mainBuilt = true;
            cache.mainIndex = slot;
            cache.mainShape = w.shape;
            cache.mainParam = w.q;
            cache.mainEdgeFade = w.e;
            cache.mainFlat = w.flat;
            cache.mainModifiers = mods;
            ++cache.generation;
            // Must be taken before the table is overwritten with ones or with the faded shape.
            cache.mainRmsGain = windowRmsGain (table);
            if (w.flat && ! mods.isActive())
                std::fill (table, table + TrackWindows::tableSize, 1.0f);
            else if (w.e > 0.0f)
                fillWindowTable (table, w.shape, w.q, mods, w.e);
            // Measured last, on the contents the grains will really read.
            measureWindowTable (cache.mainMeasure, table, windowEdgePoints (w.shape, w.q, w.e, mods));
        }
    }
    // Until a first build succeeds, the Hann table with a gain of 1 serves instead.
    const float* mainTable = cache.mainBuilt ? tables[cache.mainIndex] : track.windows.hann;
    s.window.table = mainTable;
    // The freeze grains start out with the main table; buildSnapTable replaces it afterwards if
    // there is a snap table.
    s.window.freezeTable = mainTable;
    s.window.freezeGain = cache.mainBuilt ? cache.mainRmsGain : 1.0f;
    s.window.freezeEvents = track.mirrorOn (slot::windowFreezeStyle);
}

// The freeze grains' snap table: the main window skewed by Freeze Snap.
void buildSnapTable (Build& b, const WindowRequest& w) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& cache = track.snapshotState.windows;
    auto& tables = track.windows.tables;
    const float snap = mirrorRange (track, slot::freezeSnap);
    s.window.snap = snap;
    // Index -1 ends the slot's exclusion from allocation, so its use count alone then decides when
    // it is filled again. The negated comparison treats a NaN like zero.
    if (! (snap > 0.0f))
    {
        cache.snapIndex = -1;
        cache.snapParam = -1.0f;
        cache.snapSkew = -1.0f;
        return;
    }
    auto copy = cache.mainModifiers;
    // More snap moves the skew towards the start: 0 would be the neutral 0.5, 0.5 gives 0.26 and 1
    // gives 0.02.
    const float skew = std::clamp (0.5f - 0.48f * snap, 0.001f, 0.999f);
    copy.skew = skew;
    // Morph, rise and fall need the general fill; a window that has none of them goes through the
    // simpler skewed fill.
    const bool modified = copy.morphAmount > 0.0f || copy.rise != 0.0f || copy.fall != 0.0f;
    if (cache.snapIndex < 0 || w.shape != cache.snapShape || differs (w.q, cache.snapParam)
        || differs (skew, cache.snapSkew) || ! copy.sameAs (cache.snapModifiers))
    {
        // The search goes on from the last snap slot, or from the main slot when there is none
        // yet.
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
                fillWindowTable (table, w.shape, w.q, copy, 0.0f);
            else
                fillSkewedWindowTable (table, w.shape, w.q, skew);
            cache.snapIndex = slot;
            cache.snapShape = w.shape;
            cache.snapParam = w.q;
            cache.snapSkew = skew;
            cache.snapModifiers = copy;
            cache.snapRmsGain = windowRmsGain (table);
        }
    }
    // After a failed allocation this still uses the previous snap table. If there was none, the
    // main table set by buildMainTable stays.
    if (cache.snapIndex >= 0)
    {
        cache.snapCopy = cache.snapModifiers;
        s.window.freezeTable = tables[cache.snapIndex];
        s.window.freezeGain = cache.snapRmsGain;
    }
}

// The grain window settings the grains read; returns the ripple's cycles per
// grain for the display.
float setGrainWindow (Build& b, const WindowRequest& w) noexcept
{
    auto& track = b.track;
    const auto& s = b.s;
    const auto& cache = track.snapshotState.windows;
    auto& gw = track.snapshotState.grainWindow;
    const bool snapExists = cache.snapIndex >= 0;
    // Both sets are copied into the track, so the pointer handed to the grains stays valid after
    // the build. It points at the snap set whenever a snap table exists.
    track.windows.modifiers[0] = cache.mainModifiers;
    track.windows.modifiers[1] = cache.snapCopy;
    track.windows.currentModifiers = snapExists ? &track.windows.modifiers[1] : &track.windows.modifiers[0];
    gw.modifiers = track.windows.currentModifiers;
    gw.attackMs = w.attack;
    gw.vary = w.vary;
    gw.varyRound = w.varyMode == 1;
    // True if attack, vary or a skew away from 0.5 asks for shaping.
    gw.shaping = w.attack > 0.0f || w.vary > 0.0f || differs (cache.mainModifiers.skew, 0.5f);
    gw.minimumAttackMs = w.minAttack;
    gw.minimumReleaseMs = w.minRelease;
    gw.rippleDepth = w.ripple;
    gw.ring = w.ring;
    gw.stepsIndex = w.stepsIndex;
    // Synchronised steps switch the ripple path on even at a depth of zero.
    gw.ripple = w.ripple > 0.0f || windowSyncSteps (w.stepsIndex) >= 1;
    gw.driftRipple = track.mirrorIndex (slot::windowRippleShape) == 1;
    gw.rateMode = w.rateMode;
    gw.rate = mirrorRange (track, slot::windowRate);
    gw.ratio = windowRatioValue (track.mirrorIndex (slot::windowRatio));
    // Cycles per beat for the ten sync divisions; the clamp keeps the index inside the table.
    static constexpr float syncFactors[10] { 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 24.0f };
    gw.syncFactor = syncFactors[std::clamp (w.syncDivision, 0, 9)];
    // Rate mode 0 takes the rate directly as cycles per grain. In mode 1 a ratio of 2 over 100 ms
    // gives about 52.3 cycles; in mode 2 a factor of 4 at tempo 120 over 250 ms gives 2.
    float cycles = gw.rate;
    if (w.rateMode == 1)
        cycles = gw.ratio * 261.6256f * s.density.grainSizeMs * 0.001f;
    else if (w.rateMode == 2)
        cycles = gw.syncFactor * s.transport.tempo / 60.0f * s.density.grainSizeMs * 0.001f;
    // The phase survives from block to block only in rate mode 1 with some ripple; in every other
    // case it starts from zero.
    if (! (w.rateMode == 1 && w.ripple > 0.0f))
        gw.ripplePhase = 0.0;
    return cycles;
}

// The window view the display reads, as relaxed atomics.
void publishWindowView (Build& b, const WindowRequest& w, float cycles) noexcept
{
    auto& track = b.track;
    const auto& s = b.s;
    const auto& cache = track.snapshotState.windows;
    const auto& gw = track.snapshotState.grainWindow;
    auto& countdown = track.snapshotState.freeze.windowMarkerCountdown;
    // A marker of -1 means that there is none to draw.
    float marker = -1.0f;
    // Tested before the countdown is lowered, so a count of 1 still shows the marker in this
    // block.
    if (s.transport.freezeEngaged && cache.snapIndex >= 0 && cache.snapIndex != cache.mainIndex && countdown >= 1)
        marker = cache.snapSkew;
    if (countdown >= 1)
        --countdown;

    auto& v = track.snapshotState.windowView;
    constexpr auto r = std::memory_order_relaxed;
    v.ripple.store (w.ripple, r);
    v.ring.store (w.ring, r);
    v.rippleCycles.store (cycles, r);
    v.noteRatio.store (gw.ratio, r);
    v.rippleRate.store (gw.rate, r);
    v.rateMode.store (w.rateMode, r);
    v.syncDivision.store (w.syncDivision, r);
    v.steps.store (windowSyncSteps (w.stepsIndex), r);
    v.drift.store (gw.driftRipple ? 1 : 0, r);
    v.hard.store (w.flat ? 1 : 0, r);
    v.alternateSkew.store (marker, r);
    v.windowType.store (w.shape, r);
    v.shape.store (w.p, r);
    // -1 tells the display that no morph target is set.
    v.morphShape.store (w.mods.morphType >= 0 ? w.mods.morphParam : -1.0f, r);
    v.shapeShown.store (w.raw, r);
    v.warp.store (w.warp, r);
    v.attackMs.store (w.attack, r);
    v.rise.store (w.rise, r);
    v.fall.store (w.fall, r);
    v.vary.store (w.vary, r);
    v.varyMode.store (w.varyMode, r);
    v.morph.store (w.morph, r);
    v.grainMs.store (s.density.grainSizeMs, r);
}
} // namespace

// Runs the window stages in the order they depend on each other: snap uses the cached main
// modifiers, and setGrainWindow needs both table indices. As an argument it finishes before
// publishWindowView starts, which reads the settings it has just filled. Grain size and tempo must
// already be in the snapshot.
void buildWindow (Build& b) noexcept
{
    const WindowRequest w = readWindowRequest (b);
    buildMainTable (b, w);
    buildSnapTable (b, w);
    publishWindowView (b, w, setGrainWindow (b, w));
}
} // namespace snapshot
// Turns the snapshot's focus notes back into a pitch class set. The count is clamped again, so
// both arrays are indexed within maxNotes whatever the caller passes.
harmony::PitchClassSet randomFocusSet (const FocusNotes& focus) noexcept
{
    harmony::PitchClassSet set;
    set.count = std::clamp (focus.count, 0, FocusNotes::maxNotes);
    for (int i = 0; i < set.count; ++i)
        set.members[i] = focus.notes[i];
    return set;
}
} // namespace granular
