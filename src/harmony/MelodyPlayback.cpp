/*
 * Turns a stored melody loop into pitches during playback. At the start of a scan updateChordRate
 * resets the cursors and chooses the event source; collectMelodyNotes then looks for new event
 * numbers and sends each through melodyPitchAt, nextMelodyNote and melodyNoteAt. MelodyState keeps
 * the loop, its position and its random state between calls, and MelodyEventClock keeps the last
 * event and the next sample to scan, so updateChordRate has to come before the first
 * collectMelodyNotes. When nextMelodyNote enters a new cycle, the loop may be regenerated, mutated
 * or shifted by octaves. melodyNoteAtStep and melodyNoteForEvent read the same state without
 * advancing it.
 */
#include "harmony/Melody.h"
#include "harmony/ScaleChords.h"
#include "harmony/TrackHarmony.h"
#include "harmony/Tuning.h"
#include "harmony/WalkGenerator.h"

#include <algorithm>
#include <cmath>

namespace granular::harmony
{
namespace
{
// Relaxed stores order no other data, so a reader cannot assume that the published index and the
// published note belong to the same step.
constexpr auto relaxed = std::memory_order_relaxed;
constexpr int homeRange = toInt (MelodyRange::home);

// Advances the caller's state in place, so one extra or missing draw changes every later one. The
// state goes through seedOrGolden first because a xorshift generator cannot leave zero.
float uniform (std::uint32_t& rng) noexcept
{
    rng = seedOrGolden (rng);
    return uniformOf (xorshift32 (rng));
}

bool chordUsable (const Chord* chord) noexcept { return chord != nullptr && chord->count > 0; }

// Largest octave shift, up or down, that the drift in beginNewCycle may reach. 0 turns the drift
// off for that range.
int maxShiftFor (int range) noexcept
{
    if (range == toInt (MelodyRange::plusMinusTwo))
        return 2;
    return (range == toInt (MelodyRange::plusMinusOne) || range == homeRange) ? 1 : 0;
}

// Bounds for chord snapping in whole scale lengths: -kLo * n up to kHi * n. With 7 degrees, range
// 0 gives 0..7, range 2 gives -14..21 and the others -7..14.
void snapMultipliers (int range, int& kLo, int& kHi) noexcept
{
    kLo = range == 0 ? 0 : (range == 2 ? 2 : 1);
    kHi = range == 0 ? 1 : (range == 2 ? 3 : 2);
}

// Works on a copy so that the stored source keeps its own pitch while the scale is rebuilt around
// the transposed one.
MelodySource transposedSource (const MelodySource& source, float transpose, bool transposed) noexcept
{
    MelodySource s = source;
    if (transposed)
        s.pitch += transpose;
    return s;
}

// Steps store their degree in an int8, so every degree passes through here before the narrowing
// cast.
int clampDegree (int v) noexcept { return std::clamp (v, -127, 127); }

// The degree nearest to `r` among 0..size - 1 on the scale of `n` degrees.
int degreeInSize (int d, int n, int size) noexcept
{
    // Without a usable size the mapping becomes the identity.
    if (size < 1)
        size = n;
    // Floor division keeps the octave and the remainder apart for negative degrees too. From 7
    // degrees to 5, degree 5 becomes 4, and degree -2 (octave -1, remainder 5) becomes -5 + 4 =
    // -1. On a tie the lower t stays, as only a smaller distance replaces it.
    const int o = floorDiv (d, n), r = floorMod (d, n);
    int best = 0, bestDistance = -1;
    for (int t = 0; t < size; ++t)
    {
        const int distance = std::abs (t * n / size - r);
        if (bestDistance < 0 || distance < bestDistance)
        {
            best = t;
            bestDistance = distance;
        }
    }
    return clampDegree (o * size + best);
}

// One step of the loop changes (Walk Mutate's melody counterpart).
bool mutateOneStep (MelodyState& m, const MelodyScale& scale) noexcept
{
    const int length = std::clamp (m.playing.length, 1, maxMelodySteps);
    // The modulo keeps k below length should the product round up to it.
    const int k = static_cast<int> (uniform (m.rng) * static_cast<float> (length)) % length;
    const bool home = m.playing.home;
    const int n = scale.count;
    // A home loop uses only the degrees -1, 0 and 1 and can be mutated without a scale; other
    // loops need at least one scale degree.
    if (n < 1 && ! home)
        return false;

    // The retries below draw from a separate generator, so however many are needed, m.rng has
    // advanced by just the one draw above. The XOR gives zero for one seed, which is replaced by a
    // fixed nonzero value.
    std::uint32_t local = m.rng ^ 0x5a5a5a5au;
    if (m.rng == 0x5a5a5a5au)
        local = 0x9e3779b9u;

    int lo = -1, hi = 1;
    if (! home)
        melodyRangeBounds (m.range, n, lo, hi);
    const bool calmLimit = m.mood == toInt (WalkMood::calm) && ! home;
    int limitLo = -127, limitHi = 127;
    if (calmLimit)
    {
        // In the calm mood the new degree may lie at most n degrees from both the lowest and the
        // highest of the other steps. With n = 7 and the others at 0..4 the window is -3..7. If
        // the others span more than 2 * n the window is empty and the degree stays as it is. All
        // slots are scanned, including those past the current length.
        int lowest = 127, highest = -127;
        for (int i = 0; i < maxMelodySteps; ++i)
            if (i != k)
            {
                lowest = std::min<int> (lowest, m.playing.steps[i].degree);
                highest = std::max<int> (highest, m.playing.steps[i].degree);
            }
        limitLo = std::max (-127, highest - n);
        limitHi = std::min (127, lowest + n);
    }

    const int old = m.playing.steps[k].degree;
    const bool oldRest = m.playing.steps[k].rest;
    int written = old;
    bool done = false;
    int candidate = old;
    // Up to eight draws look for a degree that differs from the old one. Outside the calm mood,
    // eight repeats of the old degree leave the step unchanged.
    for (int attempt = 0; attempt < 8 && ! done; ++attempt)
    {
        if (home)
        {
            const float u = uniform (local);
            // Degree 0 has a chance of 60 percent, +1 and -1 have 20 percent each.
            candidate = u < 0.6f ? 0 : (u < 0.8f ? 1 : -1);
        }
        else
            candidate = pickMelodyDegree (local, scale, m.range);
        candidate = std::clamp (candidate, lo, hi);
        if (! calmLimit)
        {
            if (candidate != old)
            {
                written = candidate;
                done = true;
            }
            continue;
        }
        // Move the candidate by whole scale lengths into the window, with the smallest move
        // winning. With n = 7, candidate 9 and window -3..7, only 2 fits. The extra 1000 outweighs
        // the moves, so a degree outside lo..hi is taken only when none inside fits.
        int best = old, bestCost = -1;
        for (int s = -8; s <= 8; ++s)
        {
            const int v = candidate + s * n;
            if (v < limitLo || v > limitHi)
                continue;
            const int cost = std::abs (s * n) + ((v < lo || v > hi) ? 1000 : 0);
            if (bestCost < 0 || cost < bestCost)
            {
                best = v;
                bestCost = cost;
            }
        }
        if (bestCost >= 0 && best != old)
        {
            written = best;
            done = true;
        }
    }
    // All draws failed, so take the degree in the window that is nearest to the last candidate and
    // differs from the old one, again preferring lo..hi.
    if (calmLimit && ! done)
    {
        int bestCost = -1;
        for (int v = limitLo; v <= limitHi; ++v)
        {
            if (v == old)
                continue;
            const int cost = std::abs (v - candidate) + ((v < lo || v > hi) ? 1000 : 0);
            if (bestCost < 0 || cost < bestCost)
            {
                written = v;
                bestCost = cost;
            }
        }
    }
    m.playing.steps[k].degree = static_cast<std::int8_t> (clampDegree (written));

    if (length > 1)
    {
        // Draw from length - 1 values and skip over k, so that r is always another step: with
        // length 4 and k = 1, the draws 0, 1, 2 become 0, 2, 3.
        const int r0 = static_cast<int> (uniform (local) * static_cast<float> (length - 1)) % (length - 1);
        const int r = r0 < k ? r0 : r0 + 1;
        auto* order = m.playing.restOrder;
        auto* a = std::find (order, order + maxMelodySteps, static_cast<std::uint8_t> (k));
        auto* b = std::find (order, order + maxMelodySteps, static_cast<std::uint8_t> (r));
        // Exchanging the two entries keeps restOrder a permutation; if either step is absent the
        // order stays untouched.
        if (a != order + maxMelodySteps && b != order + maxMelodySteps)
            std::iter_swap (a, b);
        // The rest flags follow from restOrder, so they must be placed again after the swap and
        // before the comparison below.
        placeMelodyRests (m.playing, length, m.rest);
    }

    const bool changed = m.playing.steps[k].degree != old || m.playing.steps[k].rest != oldRest;
    if (changed)
    {
        // The current loop holds its degrees in the scale size it was generated for, while playing
        // uses the present scale. With 7 degrees now and generationSize 5, degree 5 is stored as
        // 4. Home degrees are octaves and need no conversion.
        int d = m.playing.steps[k].degree;
        if (! home && m.generationSize != n && n > 0)
            d = degreeInSize (d, n, m.generationSize);
        m.current.steps[k].degree = static_cast<std::int8_t> (clampDegree (d));
        std::copy (std::begin (m.playing.restOrder), std::end (m.playing.restOrder), m.current.restOrder);
    }
    return changed;
}

// Runs once on entering a cycle. Regeneration is decided first and ends the function, since
// mutation and octave drift would only act on a loop that has just been replaced.
void beginNewCycle (MelodyState& m, int trackIndex) noexcept
{
    ++m.cyclesSinceNew;
    if (uniform (m.rng) < patienceExpired (m.patience, m.cyclesSinceNew))
    {
        regenerateMelody (m, trackIndex);
        return;
    }
    const MelodyScale scale = buildMelodyScale (m.source);
    bool changed = false;
    // A mutate amount of zero short-circuits before the draw, so it does not advance the random
    // state here.
    if (m.mutate > 0.0f && uniform (m.rng) < m.mutate)
        changed = mutateOneStep (m, scale);

    // Taken before the refit, so that a shift corrected by the refit alone also counts as a change
    // and gets published.
    const int before = m.degreeShift;
    // The mutation may have moved a step to where the present shift no longer fits, so the shift
    // is fitted again before it can drift.
    m.degreeShift = fitMelodyShift (m.playing, scale, m.range, m.degreeShift);
    const int maxShift = maxShiftFor (m.range);
    if (m.octave > 0.0f && maxShift > 0 && uniform (m.rng) < m.octave)
    {
        // Try the drawn direction, then the opposite one, otherwise stay. With a maximum of 1 and
        // a shift of 1, a draw of +1 is refused and 0 is tried instead.
        const int dir = uniform (m.rng) < 0.5f ? -1 : 1;
        auto allowed = [&] (int s)
        { return std::abs (s) <= maxShift && patternFitsShift (m.playing, scale, m.range, s); };
        if (allowed (m.degreeShift + dir))
            m.degreeShift += dir;
        else if (allowed (m.degreeShift - dir))
            m.degreeShift -= dir;
    }
    if (changed || m.degreeShift != before)
        publishMelody (m);
}
} // namespace

// Length of one melody event in sixteenths. Rates outside 0..7 are clamped to the ends of the
// table.
int chordRateSixteenths (int chordRate) noexcept
{
    constexpr int table[8] = { 1, 1, 4, 16, 16, 1, 2, 8 };
    return table[std::clamp (chordRate, 0, 7)];
}

// The degree counts from the scale root, without scale.degreeOffset, and the result is relative to
// source.pitch. Negative degrees go down by octaves: with 7 notes, -1 is notes[6] - 12. An empty
// scale gives 0.
int melodyDegreePitchClass (const MelodyScale& scale, const MelodySource& source, int degree) noexcept
{
    const int n = scale.count;
    if (n <= 0)
        return 0;
    const auto note = static_cast<float> (scale.notes[floorMod (degree, n)] + 12 * floorDiv (degree, n));
    return pitchClass (static_cast<float> (roundToInt (note + source.root - source.pitch)));
}

// Returns semitones relative to source.pitch, to which melodyPitchAt adds the pitch itself. An
// inactive or empty pattern gives 0, which a caller cannot tell from a real note, so callers check
// for it first.
float melodyNoteAt (const MelodyPattern& pattern, int index, const MelodySource& source, int range, int shift,
                    bool snap, const Chord* chord, float rootShift) noexcept
{
    if (! pattern.active || pattern.length < 1)
        return 0.0f;
    const int length = std::min (pattern.length, maxMelodySteps);
    // The second modulo wraps negative indices: -1 in a loop of 8 becomes 7.
    const int i = ((index % length) + length) % length;
    int d = pattern.steps[i].degree;
    const MelodyScale scale = buildMelodyScale (source);
    const int n = scale.count;

    // Home degrees are octave jumps: degree 1 with shift 1 gives 24 semitones, plus the pitch of
    // degree 0 if there is a scale. Chord snapping does not apply to them.
    if (pattern.home)
    {
        const int o = std::clamp (d, -1, 1) + shift;
        return 12.0f * static_cast<float> (o) + (scale.isScale ? melodyScalePitch (scale, source, 0) : 0.0f);
    }

    // The octave shift is added after folding, because folding the sum could bring the note back
    // into the range and cancel the shift.
    d = foldMelodyDegree (scale, range, d) + shift * n;
    const float v = melodyScalePitch (scale, source, d);
    if (! snap || ! chordUsable (chord))
        return v;

    const PitchClassSet all = chordPitchClasses (*chord);
    PitchClassSet p;
    // Keep only the chord tones that are also in the scale. Chord tones are relative to
    // source.pitch and scale notes to source.root, hence the offset. If none is left, the whole
    // chord is used.
    if (scale.isScale)
    {
        const int offset = roundToInt (source.pitch - source.root);
        for (int k = 0; k < all.count; ++k)
        {
            const int inScale = floorMod (all.members[k] + offset, 12);
            if (std::find (scale.notes, scale.notes + n, inScale) != scale.notes + n)
                p.members[p.count++] = all.members[k];
        }
    }
    if (p.count == 0)
        p = all;

    int kLo = 0, kHi = 0;
    snapMultipliers (range, kLo, kHi);
    // Widened to include d, since the octave shift may already have carried it past the normal
    // bounds.
    const int lo = std::min (-kLo * n, d), hi = std::max (kHi * n, d);
    auto inP = [&] (int pc) { return std::find (p.members, p.members + p.count, pc) != p.members + p.count; };

    // When the chord tones all lie on scale degrees and no root shift applies, the search can run
    // on degrees and its result stays on the scale.
    if (scale.isScale && rootShift == 0.0f && p.count > 0)
    {
        bool allOnDegrees = true;
        for (int k = 0; k < p.count && allOnDegrees; ++k)
        {
            bool found = false;
            for (int j = 0; j < n && ! found; ++j)
                found = melodyDegreePitchClass (scale, source, j) == p.members[k];
            allOnDegrees = found;
        }
        if (allOnDegrees)
        {
            // Looks one scale length to either side. In C major, degree 3 (F) over C E G has E and
            // G both one degree away; the scan rises and needs a smaller distance to replace a
            // hit, so E wins. With no hit inside lo..hi the original degree is kept.
            const int c = scale.degreeOffset + d;
            int best = c, bestDistance = -1;
            for (int j = c - n; j <= c + n; ++j)
            {
                const int rel = j - scale.degreeOffset;
                if (rel < lo || rel > hi || ! inP (melodyDegreePitchClass (scale, source, j)))
                    continue;
                const int distance = std::abs (j - c);
                if (bestDistance < 0 || distance < bestDistance)
                {
                    best = j;
                    bestDistance = distance;
                }
            }
            const auto note = static_cast<float> (scale.notes[floorMod (best, n)] + 12 * floorDiv (best, n));
            return note + source.root - source.pitch;
        }
    }

    // The chord tones are in the frame of the shifted root, so the shift is added for the snap and
    // removed afterwards. The margin of 0.001 absorbs rounding at the bounds.
    const float w = snapToPitchClassSet (v + rootShift, p, 0.0f) - rootShift;
    const float low = melodyScalePitch (scale, source, lo) - 0.001f,
                high = melodyScalePitch (scale, source, hi) + 0.001f;
    if (w >= low && w <= high)
        return w;
    // The nearest chord tone lies outside the bounds, so look through the octaves for the nearest
    // one inside; if there is none, v stays unsnapped.
    float best = v, bestDistance = -1.0f;
    for (int k = 0; k < p.count; ++k)
        for (int octave = -6; octave <= 6; ++octave)
        {
            const float c = static_cast<float> (p.members[k] + 12 * octave) - rootShift;
            if (c < low || c > high)
                continue;
            const float distance = std::abs (c - v);
            if (bestDistance < 0.0f || distance < bestDistance)
            {
                best = c;
                bestDistance = distance;
            }
        }
    return best;
}

// Repeated calls with the same step do not advance the loop. A false return means no note, either
// because the melody is off or because the step is a rest; a rest still moves the position on.
bool nextMelodyNote (MelodyState& m, int trackIndex, std::int64_t step, std::int32_t gridId, bool snap,
                     const Chord* chord, float rootShift, float transpose, bool transposed, int voice,
                     float& note) noexcept
{
    if (! m.on || ! m.playing.active || m.playing.length < 1)
        return false;
    const int length = std::min (m.playing.length, maxMelodySteps);
    const bool newStep = step != m.lastStep;
    if (newStep)
    {
        // On the same grid the offset survives until the step runs backwards or the length
        // changes. On a new grid it may continue the loop: with lastPosition 5 and step 40 the
        // offset is -34, so this step plays position 6. In the other cases the position is the
        // step itself.
        if (gridId == m.lastGridId)
        {
            if (step < m.lastStep || length != m.lastLength)
                m.positionOffset = 0;
        }
        else if (gridId < 4096 || m.lastStep < 0 || length != m.lastLength)
            m.positionOffset = 0;
        else
            m.positionOffset = m.lastPosition - step + 1;
    }
    const std::int64_t position = step + m.positionOffset;
    // Division rounded down, so the index stays within 0..length - 1 for negative positions: with
    // length 8, position -1 lies in cycle -1 at index 7.
    const std::int64_t cycle = position >= 0 ? position / length : -((-position + length - 1) / length);
    const int index = static_cast<int> (position - cycle * length);

    if (newStep)
    {
        // A cycle counts as finished only when the step moved forward on the same grid and length,
        // so jumps and source changes do not alter the loop. This must run before the last values
        // are overwritten, and before the rest test, which has to see the altered pattern.
        if (m.lastStep >= 0 && gridId == m.lastGridId && length == m.lastLength && step > m.lastStep
            && cycle != m.lastCycle && m.lock == toInt (WalkLock::off))
            beginNewCycle (m, trackIndex);
        m.lastPosition = position;
        m.lastGridId = gridId;
        m.lastStep = step;
        m.lastCycle = cycle;
        m.lastLength = length;
        m.lastIndex = index;
        m.publishedIndex.store (index, relaxed);
        m.lastSnap = snap;
        if (! m.playing.steps[index].rest)
            ++m.notesPlayed;
    }

    if (m.playing.steps[std::clamp (index, 0, maxMelodySteps - 1)].rest)
        return false;
    m.rootShift = rootShift;
    // A captured note replaces the computed one but keeps the loop's rhythm, since position and
    // rests were handled above. The last, published and per-voice notes are not updated.
    if (m.captured)
    {
        note = m.capturedNote;
        return true;
    }
    note = melodyNoteAt (m.playing, index, transposedSource (m.source, transpose, transposed), m.range, m.degreeShift,
                         snap, chord, rootShift);
    m.lastNote = note;
    m.lastNoteTransposed = transpose + note;
    m.publishedNote.store (m.lastNoteTransposed, relaxed);
    if (voice >= 0 && voice < 4)
        m.voiceNotes[voice] = transpose + note;
    m.noteProduced = true;
    return true;
}

bool melodyNoteAtStep (const MelodyState& m, const Chord* chord, float rootShift, float transpose, bool transposed,
                       float& note) noexcept
{
    if (! m.on || ! m.playing.active || m.playing.length < 1)
        return false;
    // The length may have shrunk since the index was stored, so it is clamped again. Snapping
    // repeats the choice made for that step.
    const int index = std::clamp (m.lastIndex, 0, std::min (m.playing.length, maxMelodySteps) - 1);
    if (m.playing.steps[index].rest)
        return false;
    if (m.captured)
    {
        note = m.capturedNote;
        return true;
    }
    note = melodyNoteAt (m.playing, index, transposedSource (m.source, transpose, transposed), m.range, m.degreeShift,
                         m.lastSnap, chord, rootShift);
    return true;
}

bool melodyNoteForEvent (const MelodyState& m, const MelodyEventClock& clock, bool eventSource, const Chord* chord,
                         float rootShift, float transpose, bool transposed, float& note) noexcept
{
    // Once a step has been played, that step decides. Before that, the index is worked out from
    // the clock's last event.
    if (m.lastStep >= 0)
        return melodyNoteAtStep (m, chord, rootShift, transpose, transposed, note);
    if (! m.on || ! m.playing.active || m.playing.length < 1)
        return false;
    const std::int64_t c = clock.lastEvent;
    // Without a usable event number the result is 0, the source pitch itself, and counts as a
    // note.
    if (c < 0 || eventSource)
    {
        note = 0.0f;
        return true;
    }
    const int length = std::min (m.playing.length, maxMelodySteps);
    const int index = static_cast<int> (((c % length) + length) % length);
    if (m.playing.steps[index].rest)
        return false;
    if (m.captured)
    {
        note = m.capturedNote;
        return true;
    }
    // Snap on multiples of 8 sixteenths: at a rate of 4 these are the events 0, 2, 4 and so on.
    // Events that follow the harmony all snap.
    const bool snap = clock.followsHarmony || (c * clock.rateSixteenths) % 8 == 0;
    note = melodyNoteAt (m.playing, index, transposedSource (m.source, transpose, transposed), m.range, m.degreeShift,
                         snap, chord, rootShift);
    return true;
}

// Returns false and leaves pitch untouched when the step has no note. The order matters: the chord
// is transposed before it supplies the root shift, and tuning comes last because the earlier steps
// work in untuned semitones.
bool melodyPitchAt (MelodyState& m, const MelodyEventClock& clock, const MelodyPitchContext& ctx, std::int64_t step,
                    bool snap, int sampleOffset, float& pitch) noexcept
{
    Chord chord;
    bool haveChord = false;
    if (ctx.feed != nullptr)
    {
        const auto stamped = chordInFeed (*ctx.feed, ctx.subBlockOffset + sampleOffset);
        if (stamped.chord != nullptr && stamped.chord->count > 0)
        {
            chord = *stamped.chord;
            haveChord = true;
        }
    }
    const MelodySource& source = m.source;
    const bool scaled = source.scaleType >= 1 && source.scaleType <= 15;
    const auto scaleType = static_cast<ScaleType> (std::clamp (source.scaleType, 0, numScaleTypes - 1));
    float t = clock.lowestPitch;
    bool transposed = false;
    if (t != 0.0f && scaled)
    {
        // Quantized as an absolute pitch and then turned back into an offset, so that the
        // transposed source pitch lies on the scale; the chord follows the same move.
        t = quantizePitch (t + source.pitch, scaleType, 1.0f, source.root) - source.pitch;
        transposed = true;
        if (haveChord)
            chord =
                transposeChordInScale (chord, scaleType, source.root, source.pitch, source.pitch + t,
                                       static_cast<ChordType> (std::clamp (ctx.feed->chordType, 0, numChordTypes - 1)),
                                       ctx.feed->keepTriadsPlain);
    }
    const float rootShift = (ctx.followMode == 1 && haveChord) ? chord.rootOffset : 0.0f;

    float note = 0.0f;
    const bool ok = nextMelodyNote (m, ctx.trackIndex, step, clock.sourceKey, snap, haveChord ? &chord : nullptr,
                                    rootShift, t, transposed, clock.lowestVoice, note);
    if (! ok)
        return false;
    float p = t + source.pitch + note;
    // Adding the chord root's offset can leave the scale, so the sum is quantized again, with
    // amount 0 when no scale is set.
    if (rootShift != 0.0f)
        p = quantizePitch (p + rootShift, scaleType, source.scaleType != 0 ? 1.0f : 0.0f, source.root);
    if (ctx.tuning != nullptr)
    {
        // Tune the nearest whole semitone and add the remaining fraction back: 60.25 becomes the
        // tuned 60 plus 0.25.
        const int n = roundToInt (p);
        p = tuning::tunedPitch (*ctx.tuning, n, roundToInt (source.root)) + (p - static_cast<float> (n));
    }
    pitch = p;
    return true;
}

// Handles samples up to and including upTo. It can be called several times with a growing upTo,
// since hitCursor and scanFrom remember where the last call ended.
void collectMelodyNotes (MelodyState& m, MelodyEventClock& clock, const MelodyPitchContext& ctx,
                         const MelodyCollectInput& in, int upTo, bool atPosition) noexcept
{
    if (! in.melodyBody)
        return;
    auto append = [&] (int sample, float pitch)
    {
        // Notes beyond the capacity are dropped, although the melody has already advanced for
        // them.
        if (clock.collectedCount < maxMelodyNotes)
            m.notes[clock.collectedCount++] = { sample, pitch };
    };

    if (in.hitMode)
    {
        // Stops at the first hit after upTo, so the hits must be sorted by sample.
        while (m.hitCursor < in.hitCount && in.hits != nullptr && in.hits[m.hitCursor].sample <= upTo)
        {
            const MelodyHit hit = in.hits[m.hitCursor++];
            if (m.hitCursor < in.hitCount && in.hits[m.hitCursor].sample == hit.sample)
                continue; // only the last hit at a sample counts
            if (hit.count < 0 || hit.count == clock.lastEvent)
                continue;
            // Stored before the pitch is requested, so a step that rests uses up its event as
            // well.
            clock.lastEvent = hit.count;
            float pitch = 0.0f;
            if (melodyPitchAt (m, clock, ctx, hit.count, hit.accent, hit.sample, pitch))
                append (hit.sample, pitch);
        }
        clock.restart = false;
    }
    else
    {
        const int c = std::max (1, clock.rateSixteenths);
        for (std::int64_t i = clock.scanFrom; i <= upTo; ++i)
        {
            std::int64_t b = 0;
            bool snap = true;
            if (clock.followsHarmony)
            {
                // The chord feed is looked at every 24 samples, and also at upTo when atPosition
                // is set, so a change may be noticed up to 23 samples late.
                if (! (i % 24 == 0 || (atPosition && i == upTo)) || ctx.feed == nullptr)
                    continue;
                const auto& f = *ctx.feed;
                if (i + ctx.subBlockOffset < f.firstChangeOffset && f.blockStartChord.count > 0)
                    b = f.blockStartChangeCount;
                else if (f.currentChord.count > 0)
                    b = f.changeCount;
                else
                    continue;
                if (clock.restart)
                {
                    // After a restart the chord already sounding is only noted; the first melody
                    // note comes with the next change.
                    clock.lastEvent = b;
                    clock.restart = false;
                    continue;
                }
            }
            else
            {
                const double e = in.clockStart + static_cast<double> (i) * in.clockRate;
                // Clock value times 4 gives sixteenths, and dividing by c gives events: 2.5 with c
                // = 4 is position 2.5, event 2. The small addition keeps a value just under a
                // whole number from falling into the previous event.
                const double position = e * 4.0 / c + 1e-9;
                const double whole = std::floor (position);
                if (! std::isfinite (whole))
                    continue;
                // Clamped because converting a double outside the integer's range is undefined.
                b = static_cast<std::int64_t> (std::clamp (whole, -9.0e15, 9.0e15));
                snap = (static_cast<std::int64_t> (c) * b) % 8 == 0;
                if (clock.restart)
                {
                    clock.restart = false;
                    // Samples since the event began. If it began at least one sample ago, it is
                    // adopted silently and the melody waits for the next one.
                    const double sinceStart = in.clockRate > 0.0 ? (position - whole) * (c / 4.0) / in.clockRate : 0.0;
                    if (sinceStart >= 1.0)
                    {
                        clock.lastEvent = b;
                        continue;
                    }
                }
                // Small backward moves of the clock are ignored. With c = 4 the limit is 210
                // events: 209 back stays silent, 210 back is taken as a jump and plays.
                if (b < clock.lastEvent && static_cast<double> (clock.lastEvent - b) < 1680.0 / (2.0 * c))
                    continue;
            }
            if (b == clock.lastEvent)
                continue;
            clock.lastEvent = b;
            float pitch = 0.0f;
            if (melodyPitchAt (m, clock, ctx, b, snap, static_cast<int> (i), pitch))
                append (static_cast<int> (i), pitch);
        }
    }
    // The maximum prevents a smaller upTo from rewinding the scan and visiting samples twice.
    clock.scanFrom = std::max<std::int64_t> (clock.scanFrom, static_cast<std::int64_t> (upTo) + 1);
}

void updateChordRate (MelodyEventClock& clock, MelodyState& m, const ChordRateInput& in) noexcept
{
    clock.roomFlag = in.roomFlag;
    clock.collectedCount = 0;
    clock.scanFrom = 0;
    m.hitCursor = 0;
    const int chordRate = std::clamp (in.chordRate, 0, 7);
    clock.rateSixteenths = chordRateSixteenths (chordRate);
    clock.followsHarmony = chordRate == 4 && in.harmonySource;

    int mode = 0, index = 0;
    if (in.eventSources[0])
        mode = 1;
    else if (in.eventSources[1])
        mode = 2;
    else
    {
        mode = clock.followsHarmony ? 3 : 4;
        if (in.eventSources[2])
            mode = 5;
        index = in.eventSourceIndex;
    }
    // The mode starts at 1, so with a non-negative index keys begin at 100000. That is above the
    // 4096 tested in nextMelodyNote, which lets the loop continue across a change of source. Mode
    // 5, rate 2 and index 7 give 500207; an index of 100 or more would run into the rate digits.
    const std::int32_t key = (mode * 1000 + chordRate) * 100 + index;
    if (in.melodyBodyActive)
    {
        // Event numbers of the previous source mean nothing for this one, so the old number is
        // discarded, which also triggers the restart below.
        if (mode == 5 && key != clock.sourceKey)
            clock.lastEvent = -1;
        if (key != clock.sourceKey || clock.lastEvent < 0)
            clock.restart = true;
        clock.sourceKey = key;
    }
    else
    {
        // No real key is -1, so the next activation is seen as a change of source and restarts.
        clock.sourceKey = -1;
        clock.restart = false;
    }

    bool anyOpen = false;
    // Finds the open voice with the lowest offset, the lower index winning a tie. anyOpen keeps
    // the first open voice from being compared with the value left by the previous call.
    for (int v = 0;
         v <= std::clamp (in.lastVoiceIndex, 0, 3) && in.voiceGates != nullptr && in.voicePitchOffsets != nullptr; ++v)
        if (in.voiceGates[v] && (! anyOpen || in.voicePitchOffsets[v] < clock.lowestPitch))
        {
            anyOpen = true;
            clock.lowestPitch = in.voicePitchOffsets[v];
            clock.lowestVoice = v;
        }
    if (! anyOpen)
    {
        clock.lowestPitch = in.heldLowestPitch;
        clock.lowestVoice = in.heldLowestVoice;
    }
    clock.lowestVoiceNote = m.voiceNotes[std::clamp (clock.lowestVoice, 0, 3)];
}
} // namespace granular::harmony
