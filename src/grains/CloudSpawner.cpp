/*
 * Starts the grains of one spawn and sets the voice's countdown to the next. spawnGrain builds a
 * Spawn that carries the inputs and decisions through fixed steps: mode, modulation, grain budget,
 * chord and melody, then the start and the timing. startGrains does the same on a smaller scale
 * with a GrainDraft, which passes through pitch, level, pan, source, position and length before
 * notes are started or queued for a strum. Later steps read what earlier ones stored, and many
 * draw from the voice's one random generator, so reordering them changes the results. Counters,
 * held positions and slice state live in CloudSpawnerState and its voices between spawns.
 */
#include "grains/CloudSpawner.h"

#include "harmony/Melody.h"
#include "harmony/ScaleChords.h"
#include "harmony/TrackHarmony.h"
#include "harmony/Tuning.h"
#include "params/ModulationRoutes.h"

using granular::modulation::modulateAboveFloor;
using granular::modulation::modulateUnit;

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
constexpr double twoPi = 6.283185307179586;
using harmony::Chord;
using harmony::ScaleType;

float round1 (float v) noexcept { return (float) harmony::roundToInt (v); }
double wrap01 (double v) noexcept { return v - std::floor (v); }
// A value of 0.5 doubles the size and -0.5 halves it. Zero skips the exponential.
float sizeScale (float x) noexcept { return x != 0.0f ? std::exp2 (2.0f * x) : 1.0f; }
// Levels at or below -100 dB become exact silence instead of a tiny gain.
float dbToGain (float db) noexcept { return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f; }

// The chord tone and grain pitch rules of one spawn (set up once per spawn).
struct PitchRules
{
    // Held by reference, so the context has to outlive the rules.
    const SpawnContext& c;
    const Chord* walk = nullptr; // walk chord, null for none
    bool stack = false;
    bool melody = false;
    bool colour = false;
    int colourVariant = 0;
    // When one of these is set, toneOffset bends the thirds of the chosen chord set to match the
    // quality of the leader's chord.
    bool minor = false, major = false;
    float scaleNotes[5] {};
    int scaleCount = 0;
    bool scaleSeventh = false;
    // Two snapping targets built from the walk chord. pitchFor uses slotSet for coloured tones of
    // the own walk and chordSet for the others.
    harmony::PitchClassSet chordSet {}, slotSet {};
    bool chordTones = false; // the walk chord's pitch classes are on
    float spread = 0.0f;
    // base includes the random spread and baseNoSpread leaves it out, so chord snapping can work
    // from a centre that the spread has not moved.
    float base = 0.0f, baseNoSpread = 0.0f, rootReference = 0.0f;
    // Chooses the tuning path at the end of pitchFor: relative to the chord's reference note when
    // true, note by note when false.
    bool retune = false;
    float modulation = 0.0f; // x of the grain pitch rule
    bool focus = false;
    // reported by the last evaluation
    float beforeTuning = 0.0f;
    float reference = 0.0f;

    explicit PitchRules (const SpawnContext& context) noexcept
        : c (context)
    {
    }

    // The own walk's chord decides first, then a chord built from the scale, then the plain chord
    // setting. pickTone and the last tone test in pitchFor rely on this count.
    int chordCount() const noexcept
    {
        if (c.harmony.settings->walkOwn && walk != nullptr)
            return walk->count;
        return scaleCount > 0 ? scaleCount : c.chord.toneCount();
    }

    // Gives tone i relative to base, since requestedPitch adds base afterwards. With the own walk
    // on but no chord present it returns 0, leaving the base pitch.
    float toneOffset (int i) const noexcept
    {
        if (c.harmony.settings->walkOwn)
        {
            if (walk == nullptr)
                return 0.0f;
            const int n = std::max (1, walk->count);
            // Colour swaps in an extension of the chord. In a stack this applies to the top tone
            // alone, so the lower tones still state the chord.
            if (colour && (! stack || i == n - 1))
                return walk->extensions[std::clamp (colourVariant, 0, 2)];
            if (c.harmony.walkLengthOn && c.chord.settings->set == 0)
                return walk->rootOffset;
            return i < 0 ? walk->notes[0] : walk->notes[std::min (i, std::min (n, 5) - 1)];
        }
        if (scaleCount > 0)
        {
            const int k = std::max (0, i);
            // scaleNotes already contain base, so it is taken out here and added back by
            // requestedPitch. Tones past the chord's end continue an octave up: notes 2, 5, 9 with
            // base 2 and i = 4 give 12 + 5 - 2 = 15, which sounds at 17.
            return 12.0f * (float) (k / scaleCount) + scaleNotes[k % scaleCount] - base;
        }
        if (c.chord.settings->intervals == nullptr || c.chord.toneCount() <= 0)
            return 0.0f;
        const int k = c.chord.settings->intervals[std::clamp (i, 0, c.chord.toneCount() - 1)];
        if (minor || major)
        {
            // Works on the interval within its octave, so extended chords are bent too: 16 has
            // remainder 4 and becomes 15 in minor. A minor chord also lowers remainder 11 by one.
            const int d = harmony::floorMod (k, 12);
            if (d == 3 || d == 4)
                return (float) (k - d + (minor ? 3 : 4));
            if (minor && d == 11)
                return (float) (k - 1);
        }
        return (float) k;
    }

    float quantise (float p) const noexcept
    {
        return harmony::quantizePitch (p, (ScaleType) c.harmony.scale->type, c.harmony.scale->active,
                                       c.harmony.scale->root);
    }

    // Moves the requested pitch a by the modulation plus a glide step e, and snaps it by the first
    // rule that applies: chord tones, an unmoved scale chord, a seventh chord, a rebuilt scale
    // chord, or plain scale or focus snapping. Tuning and fine detune follow. Evaluating a pitch
    // overwrites beforeTuning and reference, so callers that probe extra pitches save and restore
    // them.
    float pitchFor (float a, int i, float e) noexcept
    {
        // f includes the glide step and g does not. The scale chord is rebuilt from g, and the
        // difference is applied afterwards, so a glide does not change which chord is being
        // played.
        const float f = modulation + e;
        const float g = round1 (modulation), gf = round1 (f);
        const bool last = i == chordCount() - 1;
        float pitch = a;
        reference = rootReference;
        // A focus pitch that rounds to zero leaves the normal scale rules in charge.
        const bool focusMod = focus && focusPitch != 0.0f;
        if (chordTones && ! melody
            && ! (c.harmony.settings->walkFollowMode == 3 && i < 1 && gf == 0.0f && spread == 0.0f))
        {
            const bool useSlot = colour && c.harmony.settings->walkOwn && i >= 0 && (! stack || last);
            pitch = harmony::snapToPitchClassSet (a + gf, useSlot ? slotSet : chordSet, baseNoSpread);
        }
        else if (scaleCount > 0 && ! melody && gf == 0.0f && g == 0.0f)
            pitch = a;
        else if (scaleSeventh && ! melody && ! focusMod)
        {
            // Seventh chords move as a block. The lowest note is quantised after modulation and
            // the other tones shift by the same amount, which keeps the chord's shape at the cost
            // of some tones possibly leaving the scale.
            const float note0 = scaleNotes[0];
            const float q = quantise (gf + note0);
            pitch = a + (q - note0);
            reference = q;
        }
        else if (scaleCount > 0 && i >= 0 && g != 0.0f && ! melody && ! focusMod)
        {
            // Here the chord is rebuilt on the moved base, so its intervals adapt to the scale
            // degree it lands on. If no notes come back, the pitch stays at a.
            float notes[5] {};
            const int n = harmony::scaleChord ((ScaleType) c.harmony.scale->type, c.harmony.scale->root, base + g,
                                               (harmony::ChordType) c.chord.settings->set, notes, stack);
            if (n >= 1)
            {
                pitch = 12.0f * (float) (i / n) + notes[i % n];
                reference = notes[0];
                if (e != 0.0f)
                {
                    // The glide step is added to the rebuilt note and quantised again, so a glide
                    // target also lands on the scale.
                    pitch = quantise (pitch + gf - g);
                    reference = quantise (reference + gf - g);
                }
            }
        }
        else
        {
            auto snap = [&] (float p) {
                return focusMod ? harmony::snapToPitchClassSet (p, c.harmony.randomFocusSet, c.harmony.scale->root)
                                : quantise (p);
            };
            // Fallback: each tone is snapped by itself, to the focus set if focus modulation is
            // active and to the scale otherwise.
            pitch = snap (a + gf);
            if (! (walk != nullptr && chordTones))
                reference = snap (rootReference + gf);
        }
        // Recorded in untuned semitones, because glideTarget compares notes and a tuning could
        // distort the distance between them.
        beforeTuning = pitch;
        if (c.harmony.scale->tuning != nullptr)
        {
            const int root = harmony::roundToInt (c.harmony.scale->root);
            if (retune)
                pitch = tuning::retunePitch (*c.harmony.scale->tuning, pitch, reference, root);
            else
            {
                // Only the whole note is looked up in the tuning and the fraction is carried over,
                // so 7.3 becomes the tuned 7 plus 0.3.
                const float r = round1 (pitch);
                pitch = tuning::tunedPitch (*c.harmony.scale->tuning, (int) r, root) + (pitch - r);
            }
        }
        // Fine detune is added last, otherwise snapping would remove it.
        return pitch + 0.01f * c.pitch.settings->fineCents;
    }

    // The glide target of a request (the unglided pitch when none is found).
    float glideTarget (float a, int i, float unglided) noexcept
    {
        // The search below calls pitchFor repeatedly, so the values reported for the grain's own
        // pitch are kept and put back before returning.
        const float keepBefore = beforeTuning, keepReference = reference;
        pitchFor (a, i, 0.0f);
        const float p0 = beforeTuning;
        float target = unglided;
        const int glide = c.pitch.glide();
        // Small steps can snap back to the same note, so up to 13 growing steps are tried until
        // the untuned pitch has moved more than half a semitone in the glide's direction. With
        // glide 1 and the next allowed note two semitones up, the first step may stay put and the
        // second find it.
        for (int k = 0; k <= 12; ++k)
        {
            const float e = (float) (glide > 0 ? glide + k : glide - k);
            const float p = pitchFor (a, i, e);
            if ((glide > 0 && beforeTuning > p0 + 0.5f) || (glide < 0 && beforeTuning < p0 - 0.5f))
            {
                target = p;
                break;
            }
        }
        beforeTuning = keepBefore;
        reference = keepReference;
        return target;
    }

    float focusPitch = 0.0f;
};

// The material one grain reads, either the voice's source or the feedback ring. length and head
// are in samples, and rate is the material's own sample rate. loops makes positions wrap around
// the ring.
struct SourceChoice
{
    const core::SourceLevels* levels = nullptr;
    double length = 0.0;
    int head = 0;
    double rate = 48000.0;
    bool loops = false;
    bool feedback = false;
};

// Writes the bounds of slice k, or of the slice containing position when k is negative, and
// returns the index used. Out-of-range indices are clamped and at least one slice is assumed, so a
// count of zero still yields index 0.
int sliceAt (const SpawnContext& c, double position, double& start, double& end, int k) noexcept
{
    const int count = std::max (1, c.slices.count());
    auto startOf = [&] (int i)
    {
        if (c.slices.settings->fromMarkers)
            return c.slices.settings->markers[std::clamp (i, 0, count - 1)];
        return c.source.region->start + (double) i * c.slices.settings->length;
    };
    if (k < 0)
    {
        k = 0;
        // The last start at or below position wins, which relies on starts in ascending order. A
        // position before the first start gives slice 0.
        for (int i = 1; i < count; ++i)
            if (position >= startOf (i))
                k = i;
    }
    k = std::clamp (k, 0, count - 1);
    start = startOf (k);
    // A slice ends where the next begins, and the last one ends at the configured end.
    end = k + 1 < count ? startOf (k + 1) : c.slices.settings->end;
    return k;
}

// Keeps the voice's grain indices ascending and free of duplicates: inserting 5 into 1, 4, 7 gives
// 1, 4, 5, 7. When the array is full, neither the list nor highestIndex changes.
void insertActiveIndex (SpawnerVoiceState& v, int index) noexcept
{
    int i = 0;
    while (i < v.activeCount && v.activeIndices[i] < index)
        ++i;
    if (i < v.activeCount && v.activeIndices[i] == index)
        return;
    if (v.activeCount >= (int) (sizeof (v.activeIndices) / sizeof (v.activeIndices[0])))
        return;
    // Shifts from the back so that no entry is overwritten before it has been copied.
    for (int j = v.activeCount; j > i; --j)
        v.activeIndices[j] = v.activeIndices[j - 1];
    v.activeIndices[i] = index;
    ++v.activeCount;
    v.highestIndex = std::max (v.highestIndex, index);
}
} // namespace

void maybeListStrike (CloudSpawnerState& state, float chance, int32_t centre) noexcept
{
    // The capacity test comes first, so a full list uses no random draw. Writing the comparison as
    // a negated less-than also turns away a chance that is not a number.
    if (state.strikeCount >= CloudSpawnerState::maxStrikes || ! (state.strikeGenerator.nextFloat() < chance))
        return;
    state.addStrike (centre);
}

// Returns the per-voice and display state to its starting values, including queued strum notes and
// held positions. The random generators and the startedGrains counter are left running.
void resetCloudSpawner (CloudSpawnerState& s) noexcept
{
    for (auto& v : s.voice)
        v = SpawnerVoiceState {};
    s.fadeCount = 0;
    s.strikeCount = 0;
    s.hits.count = 0;
    s.hits.hitCounter = 0;
    // A time far in the past means no real hit can appear to follow a previous one closely.
    s.hits.lastHitTime = -1.0e300;
    s.stepShare = StepShareState {};
    s.spawnLogCount = 0;
    s.trackedBodyNote = 0.0f;
    s.currentNoteIndex = 0;
    s.rippleEnd = 0.0;
    s.varyCounter = 0;
    s.rippleCounter = 0;
    std::fill (std::begin (s.positionHistogram), std::end (s.positionHistogram), 0);
    // The ranges start inverted, low at 1 and high at 0, so the min and max of the first grain
    // within 0 to 1 replace both ends.
    s.positionRange[0] = s.spreadRange[0] = 1.0;
    s.positionRange[1] = s.spreadRange[1] = 0.0;
}

// Copies the hits into the caller's buffer and points the melody input at it, so the buffer must
// hold the clamped count and stay alive while the input is used. Without a buffer the input is set
// to no hits.
void copyHitsForMelody (const TrackHitList& list, harmony::MelodyHit* copy, harmony::MelodyCollectInput& in) noexcept
{
    const int n = std::clamp (list.count, 0, TrackHitList::kCapacity);
    if (copy == nullptr)
    {
        in.hits = nullptr;
        in.hitCount = 0;
        return;
    }
    for (int k = 0; k < n; ++k)
        copy[k] = { list.entries[k].sampleOffset, list.entries[k].hitNumber, list.entries[k].accent };
    in.hits = copy;
    in.hitCount = n;
}

namespace
{
// One spawn on its way through the steps: the spawn's inputs, then what each
// step decided for the steps after it.
struct Spawn
{
    // The voice index is clamped first because v and gen are bound with it. Members initialise in
    // declaration order, so voice must stay declared above them. A missing output rate falls back
    // to 48000.
    Spawn (TrackGrains& g, const SpawnContext& context, const VoiceSpawnValues& spawnValues, int voiceIndex, int offset,
           int slot) noexcept
        : grains (g)
        , c (context)
        , values (spawnValues)
        , voice (std::clamp (voiceIndex, 0, TrackGrains::voices - 1))
        , sampleOffset (offset)
        , noteSlot (slot)
        , state (g.cloud)
        , v (g.cloud.voice[voice])
        , gen (g.spawnerGenerators[voice])
        , rate (context.frame.outputRate > 0.0 ? context.frame.outputRate : 48000.0)
    {
    }
    Spawn (const Spawn&) = delete; // walkChord may point at moved
    Spawn& operator= (const Spawn&) = delete;

    TrackGrains& grains;
    const SpawnContext& c;
    const VoiceSpawnValues& values;
    const int voice;
    const int sampleOffset;
    const int noteSlot;
    CloudSpawnerState& state;
    SpawnerVoiceState& v;
    XorShift128Plus& gen;
    const double rate;

    // the mode
    bool noteMode = false;
    // A note slot combines both indices: slot = noteIndex * copies + copyIndex.
    int copies = 1, noteIndex = 0, copyIndex = 0;
    int P = 1; // notes per spawn
    bool stack = false, isDuo = false, isGlitch = false, isTimbre = false;
    // the per-grain LFO, Random and modulation
    float lfo1 = 0.0f, lfoSize = 1.0f, randomOutput = 0.0f;
    GrainModulation m {};
    float modSize = 1.0f;
    // the budget
    int reserve = 0, capOrP = 0, freeGrains = 0, cloudCount = 0, allCount = 0;
    // True while there is room for all P notes. rescueBudget may raise it later, and timeNextSpawn
    // reads it to tell a started spawn from a refused one.
    bool allowed = false;
    // the chord, its step and the melody
    harmony::StampedChord walk {};
    // Storage for a transposed chord. walkChord points here after placeVoicePitch has moved the
    // chord, and at the feed's chord otherwise.
    Chord moved {};
    const Chord* walkChord = nullptr;
    float vOffset = 0.0f;
    bool quantised = false;
    double beats = 0.0;
    bool counterKnown = false;
    int64_t t = -1; // the chord step, negative none
    // Strong-beat flag, passed on to the melody with the step or hit.
    bool snap = true;
    bool rest = false, melodyNote = false;
    float melodyOffset = 0.0f;
    bool overflow = false;
    // what the start leaves for the clock
    bool started = false, glitchAdvanced = false;
    // Length in samples of the last grain started, 0 if none. timeNextSpawn spaces capped spawns
    // by it.
    int lastLength = 0;
    // Grain size in ms without the Duo or ghost factor, used for the density link and the budget
    // cap.
    float nominalMs = 0.0f;
};

// Splits the slot number into note and copy, so slot 5 with 2 copies is note 2, copy 1. Note mode
// plays one note per slot and turns off stacking and the Duo, Glitch and Timbre orders.
// currentNoteIndex becomes the modulation lane that drawModulation reads.
void chooseMode (Spawn& q) noexcept
{
    const auto& c = q.c;
    q.noteMode = q.noteSlot >= 0 && c.density.settings->noteMode;
    q.copies = std::max (1, c.noteMode.copies());
    q.noteIndex = q.noteMode ? q.noteSlot / q.copies : 0;
    q.copyIndex = q.noteMode ? q.noteSlot % q.copies : 0;
    q.P = q.noteMode ? 1 : std::max (1, c.chord.notesPerSpawn);
    q.stack = ! q.noteMode && c.chord.settings->stack && q.P > 1;
    q.isDuo = c.scatter.order->duo && ! q.noteMode;
    q.isGlitch = c.scatter.order->glitch && ! q.noteMode;
    q.isTimbre = c.scatter.order->timbre && ! q.noteMode;
    q.state.currentNoteIndex = q.noteMode ? std::clamp (q.noteIndex, 0, 4) : 0;
}

// The grain's LFO 1 value, Random step and modulation; a lane with a phase
// offset takes the density, layer and rotation of lane 0.
void drawModulation (Spawn& q) noexcept
{
    const auto& c = q.c;
    const auto& mod = c.modulation;
    const auto& values = q.values;
    auto& state = q.state;
    const int lane = state.currentNoteIndex;
    q.lfo1 = values.lfo1Value != nullptr ? values.lfo1Value (values.user, lane) : 0.0f;
    q.lfoSize = sizeScale (q.lfo1 * mod.lfo1Amount[SpawnModulation::lfoGrainSize]);
    q.randomOutput = mod.randomOutput;
    // With per-grain Random the modulator is stepped for the spawn and replaces the shared value.
    // Note mode keeps the shared one.
    if (mod.randomPerGrain && ! q.noteMode && mod.stepRandomModulator != nullptr)
        q.randomOutput = mod.stepRandomModulator (mod.randomUser, mod.randomDejaVu, mod.randomLength, mod.randomSpread);

    auto& m = q.m;
    m = values.modulation != nullptr ? values.modulation (values.user, lane) : GrainModulation {};
    if (lane >= 1 && mod.lanePhaseOffset[lane])
    {
        // The shared note index reads 0 while the lane 0 callbacks run and is put back afterwards,
        // since later steps still work on the original lane.
        state.currentNoteIndex = 0;
        q.lfo1 = values.lfo1Value != nullptr ? values.lfo1Value (values.user, 0) : 0.0f;
        const GrainModulation second = values.modulation != nullptr ? values.modulation (values.user, 0) : m;
        m.values[GrainModulation::density] = second[GrainModulation::density];
        m.values[GrainModulation::layer] = second[GrainModulation::layer];
        m.values[GrainModulation::rotate] = second[GrainModulation::rotate];
        state.currentNoteIndex = lane;
    }
    q.modSize = sizeScale (m[GrainModulation::grainSize]);
    // Limits the modulated size to about 4000 ms. A 100 ms grain may grow 40 times; if LFO and
    // modulation together ask for more, modSize absorbs the cut and lfoSize stays as drawn.
    const float ceiling = std::max (1.0f, 4000.0f / std::max (q.noteMode ? 0.0f : c.size.sizeMs, 1.0f));
    if (q.lfoSize * q.modSize > ceiling)
        q.modSize = ceiling / q.lfoSize;
}

// Compares the P new notes with two limits: this cloud's grains against the cap less the reserve,
// and all grains in use against the cap. With cap 32, reserve 4 and P = 3, 25 cloud grains still
// fit and 26 do not. Absent hooks count as zero.
void checkBudget (Spawn& q) noexcept
{
    const auto& c = q.c;
    const auto& hooks = c.hooks;
    q.reserve = hooks.grainReserve != nullptr ? hooks.grainReserve (hooks.jobUser) : 0;
    // The limit is never below P, so with no reserve a chord larger than the cap can still start
    // once nothing else sounds.
    q.capOrP = std::max (c.density.grainCap, q.P);
    q.freeGrains = q.reserve < 1 ? q.capOrP : c.density.grainCap - q.reserve;
    // The count is requested up to one past the limit, since it is enough to know that the limit
    // is exceeded.
    q.cloudCount = hooks.countCloudGrains != nullptr ? hooks.countCloudGrains (hooks.jobUser, q.freeGrains + 1) : 0;
    q.allCount = hooks.countGrainsInUse != nullptr ? hooks.countGrainsInUse (hooks.jobUser, q.capOrP + 1) : 0;
    q.allowed = q.freeGrains >= q.P + q.cloudCount && q.capOrP >= q.P + q.allCount;
}

// The harmony track's chord: the own walk's, or the leader's in every follow
// mode (Root, Tones and Pedal read it as Chord does, without taking its size).
void readWalkChord (Spawn& q) noexcept
{
    const auto& h = q.c.harmony;
    if (h.harmonyFeed != nullptr)
    {
        q.walk = harmony::chordInFeed (*h.harmonyFeed, q.c.frame.subBlockOffset + q.sampleOffset);
        // An empty chord is turned into no chord, so later steps need only a null test before
        // using its notes.
        if (q.walk.chord != nullptr && q.walk.chord->count <= 0)
            q.walk.chord = nullptr;
    }
    q.walkChord = q.walk.chord;
}

// A MIDI voice's offset snapped into the scale, carrying the walk chord along.
void placeVoicePitch (Spawn& q) noexcept
{
    const auto& c = q.c;
    const auto& h = c.harmony;
    q.vOffset = q.values.voicePitchOffset;
    // The sum of offset and b is what must land on the scale, so the offset is quantised with b
    // added and b is then taken away. With b = 2 and offset 3, the sum 5 snapping to 4 leaves an
    // offset of 2.
    const float b = c.pitch.settings->semitones + h.settings->leaderPitchOffset;
    if (! (q.vOffset != 0.0f && h.scale->active > 0.0f && h.scale->type != 0
           && (q.walkChord != nullptr || c.harmony.settings->melodyRunning)))
        return;
    q.vOffset = harmony::quantizePitch (q.vOffset + b, (ScaleType) h.scale->type, h.scale->active, h.scale->root) - b;
    q.quantised = true;
    if (q.walkChord != nullptr)
    {
        const int type = h.harmonyFeed != nullptr ? h.harmonyFeed->chordType : 0;
        const bool plain = h.harmonyFeed != nullptr && h.harmonyFeed->keepTriadsPlain;
        // The chord moves through the scale from b to the voice's new pitch and is kept in
        // q.moved, so the feed's own chord is untouched for other readers.
        q.moved = harmony::transposeChordInScale (*q.walkChord, (ScaleType) h.scale->type, h.scale->root, b,
                                                  q.vOffset + b, (harmony::ChordType) type, plain);
        q.walkChord = &q.moved;
    }
}

// The chord step the grain falls in, and whether it lands on a strong beat.
void findChordStep (Spawn& q) noexcept
{
    const auto& c = q.c;
    const auto& frame = c.frame;
    const bool follow = c.steps.following;
    // Beat position of this very sample, not of the block start, so a spawn late in a block can
    // fall in the next step.
    q.beats = frame.beatsAtStart + (double) q.sampleOffset * frame.beatsPerSample;
    q.counterKnown = follow && frame.stepCounter >= 0;
    q.t = -1;
    q.snap = true;
    // Sixteenths per chord step for each rate. The zeros belong to rates 0, 1 and 4, which have
    // their own cases and do not divide by this table.
    static constexpr int sixteenthsPerStep[8] { 0, 0, 4, 16, 0, 1, 2, 8 };
    switch (c.chord.settings->rate)
    {
        case 0: q.t = -1; break;
        case 1:
            q.t = follow ? frame.followedStepCount : -1;
            q.snap = ! (follow && frame.stepCounter >= 0 && frame.stepCounter % 8 != 0);
            break;
        case 4:
            // A fed chord uses its own stamp as the step, so the tone changes together with the
            // chord. Otherwise a step lasts 16 counter steps, or four beats.
            if (q.walkChord != nullptr && c.harmony.harmonyFeed != nullptr)
                q.t = q.walk.stamp;
            else
                q.t = q.counterKnown ? frame.stepCounter / 16 : (int64_t) std::floor (0.25 * q.beats + 1e-9);
            break;
        default:
        {
            const int S = sixteenthsPerStep[std::clamp (c.chord.settings->rate, 0, 7)];
            // The small addition stops a beat value just under a line from rounding down to the
            // previous step. With S = 4, beat 3.2 falls in step 3; 4 * 3 is not a multiple of 8,
            // so it is not a strong beat, whereas step 2 is.
            q.t = q.counterKnown ? frame.stepCounter / S : (int64_t) std::floor (q.beats * 4.0 / S + 1e-9);
            q.snap = ((int64_t) S * q.t) % 8 == 0;
            break;
        }
    }
}

// The melody playing the body from collected events: the spawn is a hit.
bool melodyNoteFromEvents (Spawn& q, float rootShift) noexcept
{
    const auto& c = q.c;
    const auto& mel = c.melody;
    auto& state = q.state;
    if (! mel.melodyFollowsSteps)
    {
        // A refused spawn is not a hit, and in Note mode only the first note records one, so the
        // notes of a chord do not count several times.
        if (q.allowed && (! q.noteMode || q.noteIndex == 0))
        {
            HitClock clock { c.frame.trackClock, 0.0, c.frame.beatsPerSample, c.frame.tempoBpm, q.rate };
            recordTrackHit (state.hits, clock, q.sampleOffset);
        }
    }
    else
    {
        const int64_t h = std::max<int64_t> (0, c.frame.followedStepCount - 1);
        auto& hl = state.hits;
        // Several grains can fall in one followed step, so a hit is added only when its number
        // differs from the last one. A full list keeps what it has.
        if (hl.count < TrackHitList::kCapacity && (hl.count == 0 || hl.entries[hl.count - 1].hitNumber != h))
            hl.entries[hl.count++] = { q.sampleOffset, 0, h, q.snap };
    }
    // The order matters here: the new hit is in the list before the copy, and the copy is in place
    // before the notes are collected and one is chosen for this event.
    copyHitsForMelody (state.hits, mel.melodyHits, *mel.melodyCollect);
    harmony::collectMelodyNotes (*mel.melodyState, *mel.melodyClock, *mel.melodyPitch, *mel.melodyCollect,
                                 q.sampleOffset, true);
    return harmony::melodyNoteForEvent (*mel.melodyState, *mel.melodyClock, mel.melodyEventSource, q.walkChord,
                                        rootShift, q.vOffset, q.quantised, q.melodyOffset);
}

// The melody stepping on the chord rate's clock.
bool melodyNoteFromSteps (Spawn& q, float rootShift) noexcept
{
    const auto& c = q.c;
    // w is the step number and code tells which clock supplied it. They go to the melody as code +
    // 8 * rate; codes stay below 8, so rate 3 with code 2 gives 26 and no other pair shares that
    // value.
    int64_t w = q.t;
    int code = 0;
    switch (c.chord.settings->rate)
    {
        case 0: break;
        case 1:
            if (c.steps.following)
            {
                w = std::max<int64_t> (0, c.frame.followedStepCount - 1);
                code = 1;
            }
            break;
        case 4:
            if (q.walkChord != nullptr)
                code = 4;
            else
            {
                w = q.counterKnown ? c.frame.stepCounter / 16 : (int64_t) std::floor (0.25 * q.beats + 1e-9);
                code = q.counterKnown ? 2 : 3;
                q.snap = true;
            }
            break;
        default: code = q.counterKnown ? 2 : 3; break;
    }
    // Note mode with no step of its own falls back to whole beats and treats the even ones as
    // strong.
    if (q.noteMode && w < 0)
    {
        w = (int64_t) std::floor (q.beats + 1e-9);
        q.snap = w % 2 == 0;
        code = 5;
    }
    if (w < 0)
    {
        // With no clock left, the open voices share a step count, and every fourth step is treated
        // as strong.
        w = sharedVoiceStepIndex (q.state.stepShare, c.frame.openGates, q.voice);
        q.snap = w % 4 == 0;
    }
    return harmony::nextMelodyNote (*c.melody.melodyState, c.frame.trackIndex, w, code + 8 * c.chord.settings->rate,
                                    q.snap, q.walkChord, rootShift, q.vOffset, q.quantised, q.voice, q.melodyOffset);
}

void pickMelodyNote (Spawn& q) noexcept
{
    const auto& mel = q.c.melody;
    if (! (q.c.harmony.settings->melodyRunning && mel.melodyState != nullptr))
        return;
    // Only follow mode 1 moves the melody with the chord's root; in the other modes the melody
    // keeps its own root.
    const float rootShift =
        (q.walkChord != nullptr && q.c.harmony.settings->walkFollowMode == 1) ? q.walkChord->rootOffset : 0.0f;
    // Event-driven notes need the clock, pitch and collect structures together. If one is absent,
    // the step clock is used instead.
    const bool fromEvents =
        mel.melodyBody && mel.melodyClock != nullptr && mel.melodyPitch != nullptr && mel.melodyCollect != nullptr;
    const bool ok = fromEvents ? melodyNoteFromEvents (q, rootShift) : melodyNoteFromSteps (q, rootShift);
    // A melody that yields no note makes this spawn a rest: no grain starts, but the next spawn is
    // still timed.
    q.rest = ! ok;
    q.melodyNote = ok;
}

// The quietest sounding cloud grain not already fading out.
core::Grain* quietestGrain (TrackGrains& grains, const CloudSpawnerState& state) noexcept
{
    core::Grain* quietest = nullptr;
    float lowest = 3.4e38f;
    for (auto& pool : grains.cloudPools)
        for (auto& g : pool)
        {
            if (! g.active)
                continue;
            // Grains already in the fade list are passed over, otherwise the same grain could be
            // chosen twice and free only one place.
            bool listed = false;
            for (int f = 0; f < state.fadeCount && ! listed; ++f)
                listed = state.grainFades[f].grain == &g;
            if (listed)
                continue;
            // Loudness is judged by the window's level at the grain's current age, without its
            // amplitude, so grains near their beginning or end go first. Null is returned when
            // nothing is eligible.
            const float w = g.windowAt (g.age);
            if (w < lowest)
            {
                lowest = w;
                quietest = &g;
            }
        }
    return quietest;
}

// A followed step's burst that finds the budget full fades out the quietest
// grains to make room.
void rescueBudget (Spawn& q) noexcept
{
    const auto& c = q.c;
    auto& state = q.state;
    // Applies to the first grain of a step's burst, while burstGrains still equals the full count.
    // Later grains of the burst do not push others out.
    if (! (! q.allowed && ! q.rest && c.steps.following && q.v.burstGrains == c.steps.grains()))
        return;
    // Takes the larger shortfall of the two budget tests and subtracts the fades already running,
    // whose places are about to come free. With 28 free places, 28 cloud grains and P = 1, one
    // grain has to go.
    int needed = std::max (q.P + q.cloudCount - q.freeGrains, q.allCount + q.P - q.capOrP) - state.fadeCount;
    while (needed >= 1)
    {
        core::Grain* quietest = quietestGrain (q.grains, state);
        if (quietest == nullptr)
            break;
        // With no fade entry left, the grain is stopped at once instead of being ramped down.
        if (state.fadeCount >= CloudSpawnerState::maxFades)
            quietest->stop();
        else
        {
            // A fade lasts 3 ms, 144 samples at 48 kHz. The new grain may start meanwhile, so the
            // cloud can briefly exceed its budget.
            const int fade = std::max (1, (int) std::lround (0.003 * q.rate));
            state.grainFades[state.fadeCount++] = { quietest, quietest->getAmplitude(), fade, fade,
                                                    quietest->altBus ? 1 : 0 };
        }
        --needed;
    }
    q.allowed = needed <= 0;
}

// One grain (or stacked chord) on its way to starting: what each step of the
// start decided for the steps after it.
struct GrainDraft
{
    explicit GrainDraft (const SpawnContext& c) noexcept
        : rules (c)
    {
    }

    bool hold = false; // a Glitch ghost: held in the centre on the other bus
    core::GrainParams request {};
    PitchRules rules;
    int tone = 0;
    int n = 0; // tones in the chord
    float pitch = 0.0f, pitchBeforeTuning = 0.0f, glideTarget = 0.0f;
    double notePeriod = 0.0;
    float periods = 0.0f;
    float amplitude = 0.0f;
    float sx = 0.0f, sy = 0.0f; // the scatter point
    float W = 0.0f; // the position spread
    SourceChoice src;
    double offset = 0.0; // the spread offset
    double scan = 0.0; // the scan position within the region
    double position = 0.0;
    bool sliced = false;
    double sliceStart = 0.0, sliceSpan = 0.0, slicePhase = 0.0;
    float duoFactor = 1.0f;
    int grainLength = 0;
    float windowMs = 0.0f;
    double start = 0.0;
    float ratioLow = 0.0f, ratioHigh = 0.0f;
    // Five entries per array, so the loops over stacked notes stop at min(P, 5).
    float stackPitches[5] {};
    float stackGlides[5] {};
    float stackBefore[5] {};
    float stackReference[5] {};
};

// The common entry to the pitch rules. A running melody's note replaces the chord tone, while base
// is added in both cases.
float requestedPitch (const Spawn& q, const GrainDraft& d, int i) noexcept
{
    return d.rules.base + (q.melodyNote ? q.melodyOffset : d.rules.toneOffset (i));
}

void holdAndRequest (Spawn& q, GrainDraft& d) noexcept
{
    // Every fourth grain of the Glitch order becomes a ghost, at counter values 3, 7, 11 and so
    // on.
    if (q.isGlitch)
        d.hold = (q.v.ghostCounter++ % 4) == 3;
    const auto& w = q.c.window;
    d.request.windowShape = w.shape;
    d.request.windowShapeParam = w.shapeParam;
    d.request.windowTable = w.table;
    d.request.windowModifiers = w.modifiers;
    d.request.altBus = d.hold;
}

// The spread, colour and chord shape of the spawn, and the scale or chord
// tones its pitch snaps to.
void setUpPitchRules (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    const auto& h = c.harmony;
    const Chord* walkChord = q.walkChord;
    auto& rules = d.rules;
    auto& gen = q.gen;
    rules.walk = walkChord;
    rules.stack = q.stack;
    rules.melody = c.harmony.settings->melodyRunning;
    // Pitch spread is rounded to whole semitones before snapping. Nothing is drawn in Note mode or
    // at zero spread.
    rules.spread =
        (! q.noteMode && c.pitch.spreads->pitch > 0.0f) ? round1 (randomSymmetric (gen, c.pitch.spreads->pitch)) : 0.0f;
    if (! q.noteMode && c.chord.settings->colour > 0.0f && walkChord != nullptr)
    {
        const float u = gen.nextFloat();
        if (u < c.chord.settings->colour)
        {
            rules.colour = true;
            // Three times a draw below 1 truncates to 0, 1 or 2, and the clamp covers rounding up
            // to 3.
            rules.colourVariant = std::clamp ((int) (3.0f * gen.nextFloat()), 0, 2);
        }
    }
    // Matching the leader's quality is left to the case where the scale is off and the chord set
    // is not a fixed shape or a seventh. With the scale on, the scale itself decides the thirds.
    if (walkChord != nullptr && ! h.settings->walkOwn && h.settings->walkFollowMode == 1 && h.scale->active == 0.0f
        && c.chord.settings->set > 0)
    {
        const auto info = harmony::chordSize ((harmony::ChordType) c.chord.settings->set);
        if (! info.fixedShape && ! harmony::isSeventhChordType (c.chord.settings->set))
        {
            rules.minor = walkChord->quality == harmony::toInt (harmony::ChordQuality::minor);
            rules.major = walkChord->quality == harmony::toInt (harmony::ChordQuality::major);
        }
    }
    // base gathers what moves the whole chord: spread, voice offset and the pitch setting, then
    // the leader's offset and, in follow mode 1, its root. It must be complete before scaleChord
    // below builds notes on it.
    rules.base = rules.spread + q.vOffset + c.pitch.settings->semitones;
    if (walkChord != nullptr)
        rules.base += h.settings->leaderPitchOffset + (h.settings->walkFollowMode == 1 ? walkChord->rootOffset : 0.0f);
    rules.baseNoSpread = q.vOffset + c.pitch.settings->semitones + h.settings->leaderPitchOffset;
    if (! h.settings->walkOwn && c.chord.toneCount() > 0 && c.chord.settings->set > 0 && h.scale->active > 0.0f)
    {
        rules.scaleCount = harmony::scaleChord ((ScaleType) h.scale->type, h.scale->root, rules.base,
                                                (harmony::ChordType) c.chord.settings->set, rules.scaleNotes, q.stack);
        rules.scaleSeventh = rules.scaleCount >= 1 && harmony::isSeventhChordType (c.chord.settings->set);
    }
    rules.chordTones = h.settings->linked && walkChord != nullptr;
    if (rules.chordTones)
    {
        rules.chordSet = harmony::chordPitchClasses (*walkChord);
        rules.slotSet = harmony::slotPitchClasses (*walkChord);
    }
    // The reference for relative tuning is the walk chord's root when that chord governs the
    // pitch, else the lowest note of the scale chord, else the rounded base.
    if (walkChord != nullptr && (h.settings->walkOwn || h.settings->linked))
        rules.rootReference = (float) walkChord->rootPitchClass + rules.baseNoSpread;
    else if (rules.scaleCount == 0)
        rules.rootReference = round1 (rules.base);
    else
        rules.rootReference = rules.scaleNotes[0];
    rules.retune = h.scale->tuning != nullptr && ! c.harmony.settings->melodyRunning
                   && (rules.chordTones || c.chord.toneCount() > 0 || rules.scaleCount > 0);
    const auto& m = q.m;
    // Sum of the pitch modulations in semitones. The LFO's amount counts in octaves, so an LFO
    // value of 0.5 at amount 1 adds 6.
    rules.modulation = 12.0f * q.lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoPitch]
                       + m[GrainModulation::quantisedPitch] + c.pitch.drift->pitchOffset + m[GrainModulation::pitch];
    rules.focus = h.randomFocusActive;
    rules.focusPitch = round1 (m[GrainModulation::randomPitch]);
}

// The chord tone of the spawn: the note slot's in Note mode, else the chord
// order's next one (held through a chord step).
void pickTone (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    auto& v = q.v;
    d.tone = 0;
    d.n = d.rules.chordCount();
    const int n = d.n;
    const bool haveChord = (q.walkChord != nullptr && c.harmony.settings->walkOwn) || n > 0;
    if (q.noteMode)
        d.tone = q.noteIndex;
    else if (! q.stack && ! c.harmony.settings->melodyRunning && haveChord && n > 0)
    {
        // Within one chord step the tone is held and the order does not advance. A negative step
        // means no clock, and then each such spawn takes the next tone.
        if (q.t < 0 || q.t != v.lastChordStep)
        {
            d.tone = nextChordTone (c.chord.settings->order, n, v.chordNoteIndex, q.gen);
            if (q.t >= 0)
            {
                v.lastChordStep = q.t;
                v.lastChordNote = d.tone;
            }
        }
        else
            d.tone = std::clamp (v.lastChordNote, 0, n - 1);
    }
}

// Note mode: the slot's note period from its pitch and density.
double noteModePeriod (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    const auto& values = q.values;
    const auto& m = q.m;
    // With several copies, copy 0 is detuned down by the spread width and the others up, in
    // semitones.
    const float dt =
        q.copies > 1 ? (q.copyIndex == 0 ? -c.noteMode.settings->spreadWidth : c.noteMode.settings->spreadWidth) : 0.0f;
    float D = values.envelopeDensity * std::exp2 (q.lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoDensity])
              * (m[GrainModulation::density] != 0.0f ? std::exp2 (m[GrainModulation::density]) : 1.0f);
    if (m[GrainModulation::driftDensity] != 0.0f && values.driftBank != nullptr)
        D *= std::exp2 (m[GrainModulation::driftDensity]
                        * (values.driftAmount * values.driftBank[std::clamp (q.noteSlot, 0, 9)] - values.driftSource));
    // Pitch 0 is middle C, about 261.63 Hz, and the result is kept between C0 and C7. Pitch 12
    // with D = 1 gives 523.25 Hz, a period of about 91.7 samples at 48 kHz.
    const double f = std::clamp (261.6256103515625 * std::exp2 ((double) (dt + d.pitch) / 12.0) * D, 16.351600646972656,
                                 2093.0048828125);
    // Stores the frequency as a ratio to middle C, so 523.25 Hz becomes 2. endNoteSlot sets it
    // back to 0.
    q.state.trackedBodyNote = (float) (f * 0.0038222557747929885);
    return q.rate / f;
}

void setGrainPitch (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    auto& request = d.request;
    // A stack uses tone 0 here to set the shared values; ratiosOverNotes works out the individual
    // notes later.
    const int i = q.stack ? 0 : d.tone;
    d.pitch = d.rules.pitchFor (requestedPitch (q, d, i), i, 0.0f);
    d.pitchBeforeTuning = d.rules.beforeTuning;
    d.glideTarget = d.pitch;
    if (c.pitch.glide() != 0)
        d.glideTarget = d.rules.glideTarget (requestedPitch (q, d, i), i, d.pitch);
    d.notePeriod = 0.0;
    d.periods = c.noteMode.settings->periods;
    if (q.noteMode)
    {
        d.notePeriod = noteModePeriod (q, d);
        q.v.slotPeriods[std::clamp (q.noteSlot, 0, 9)] = d.notePeriod;
        // In Note mode the repetition of grains makes the pitch, so the material is read at its
        // own speed. The glide ratio is therefore relative to the note, unlike the absolute ratio
        // set in the other branch.
        request.pitchRatio = 1.0f;
        request.glideRatio = c.pitch.glide() != 0 ? std::exp2 ((d.glideTarget - d.pitch) / 12.0f) : 0.0f;
        d.periods = std::clamp (d.periods * q.values.envelopeSize * q.lfoSize * q.modSize, 0.25f,
                                std::max (0.25f, c.noteMode.settings->headroom));
        // The slot's countdown has run below zero by a part of a sample. Handing that part to the
        // grain keeps the note period exact between samples: -0.3 starts it 0.3 of a sample in.
        request.startFraction = (float) std::clamp (-q.v.slotCountdowns[std::clamp (q.noteSlot, 0, 9)], 0.0, 1.0);
    }
    else
    {
        request.pitchRatio = std::exp2 (d.pitch / 12.0f);
        if (c.pitch.glide() != 0)
        {
            request.glideRatio = std::exp2 (d.glideTarget / 12.0f);
            request.glideFraction = 0.25f;
        }
    }
}

// The window's gain, leaning to its coherent gain where grains read alike.
float windowGainFor (const Spawn& q, const core::GrainParams& request) noexcept
{
    const auto& c = q.c;
    float w = c.window.gain;
    if (! q.noteMode && c.window.gainCoherent != w && c.source.sourceRate > 0.0 && w > 0.0f)
    {
        // dd grows with the difference in read speed and s is the position spread in seconds. When
        // both are near zero the grains overlap almost in phase and add up more strongly than
        // unrelated ones.
        const double dd = c.size.sizeMs * std::abs (c.size.referenceRate - request.rateFactor * request.pitchRatio);
        const double s = c.scatter.spreads->position * c.source.sourceLength / c.source.sourceRate;
        const double k = 0.25 * dd * dd + 250000.0 * s * s;
        if (k < 30.0)
        {
            // The pull toward the coherent gain reaches 0.7 for grains of 80 ms or more with k = 0
            // and vanishes at 20 ms. A 2 ms spread alone gives k = 1 and lowers 0.7 to about 0.26.
            // The power blends the two gains geometrically.
            const double a = 0.7 * std::clamp ((c.size.sizeMs - 20.0) / 60.0, 0.0, 1.0) * std::exp (-k);
            if (a > 1e-4)
                w = (float) (w * std::pow ((double) c.window.gainCoherent / w, a));
        }
    }
    return w;
}

void setAmplitude (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    auto& v = q.v;
    float db = 0.0f;
    // Random level in dB around a compensation value. Note mode takes no draw and stays at 0 dB.
    if (! q.noteMode && c.size.spreads->amp > 0.0f)
        db = c.size.level->ampCompensationDb + randomSymmetric (q.gen, 0.5f * c.size.spreads->amp);
    const float w = windowGainFor (q, d.request);
    float amplitude = w * dbToGain (db);
    if (c.modulation.randomPerGrain && c.modulation.randomToVolume != 0.0f)
        amplitude *= std::max (0.0f, 1.0f + c.modulation.randomToVolume * q.randomOutput);
    // Cancels the random level for metering, so a grain drawn 6 dB lower does not read as a
    // quieter source.
    d.request.meterScale = db != 0.0f ? 1.0f / dbToGain (db) : 1.0f;
    if (c.steps.following)
    {
        amplitude *= v.burstLevel;
        // In step mode 2 the burst's grains follow one sample apart, so their level is divided by
        // the root of the count: four grains play at half level each.
        if (c.steps.mode() == 2 && c.steps.grains() >= 2)
            amplitude /= std::sqrt ((float) c.steps.grains());
    }
    if (q.noteMode)
        amplitude = v.pairGain * dbToGain (2.0f * db) * overlapGain (c.size.expectedOverlap) * 2.0f
                    * std::sqrt (2.0f / d.periods) * amplitude;
    else
    {
        const auto& hooks = c.hooks;
        // Uses the larger of expected and actual overlap, so a cloud denser than its settings
        // suggest is still turned down.
        const int sounding = hooks.countCloudGrains != nullptr ? hooks.countCloudGrains (hooks.jobUser, 320) : 0;
        amplitude = 2.0f * overlapGain (std::max (c.size.expectedOverlap, (float) sounding)) * amplitude;
    }
    d.amplitude = amplitude;
}

// Note mode spreads the slots (or the open voices) across the stereo field.
float notePanPoint (const Spawn& q) noexcept
{
    // Slots are spaced evenly from -1 to 1: four slots sit at -1, -0.33, 0.33 and 1. With fewer
    // than two slots, the voice's rank among the open voices takes that role, and a lone voice
    // stays in the centre.
    const int slots = q.c.noteMode.slots();
    if (slots >= 2)
        return (float) q.noteSlot * 2.0f / (float) (slots - 1) - 1.0f;
    int below = 0, open = 0;
    for (int k = 0; k < TrackGrains::voices; ++k)
        if ((q.c.frame.openGates >> k) & 1u)
        {
            ++open;
            below += k < q.voice ? 1 : 0;
        }
    return open >= 2 ? 2.0f * (float) below / (float) (open - 1) - 1.0f : 0.0f;
}

void scatterPanReverse (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    const auto& sc = c.scatter;
    const auto& mod = c.modulation;
    const auto& m = q.m;
    auto& v = q.v;
    auto& request = d.request;
    const float layerValue =
        modulateUnit (std::clamp (sc.figure->layer, 0.0f, 1.0f),
                      q.lfo1 * mod.lfo1Amount[SpawnModulation::lfoLayer] + m[GrainModulation::layer]);
    if (! q.noteMode)
    {
        ScatterInput in { q.lfo1 * mod.lfo1Amount[SpawnModulation::lfoRotate], m, layerValue, c.size.sizeMs };
        scatterPoint (sc, c.density, c.frame, v, q.gen, q.voice, in, d.sx, d.sy, q.glitchAdvanced);
    }
    // Centring comes after the scatter call, so a ghost still moves the glitch and sequence state
    // forward.
    if (d.hold)
        d.sx = d.sy = 0.0f;
    const float panSpread = modulateUnit (sc.pan->spreadTotal, m[GrainModulation::panVary]);
    const float centre = modulateAboveFloor (
        sc.pan->center, q.lfo1 * mod.lfo1Amount[SpawnModulation::lfoCenter] + m[GrainModulation::centre], -1.0f);
    if (q.noteMode)
    {
        // Note mode uses no random draws here. Pan follows the slot, and reverse is a plain switch
        // at probability 0.5.
        request.pan = std::clamp (notePanPoint (q) * panSpread + centre, -1.0f, 1.0f);
        request.reverse = sc.spreads->reverseProbability >= 0.5f;
        return;
    }
    float offset = d.sx * panSpread;
    // Ratchet repeats alternate between the two edges of the spread, replacing the scatter point
    // for pan.
    if (sc.intervalMode == 3)
        offset = (v.ratchetCounter % 2 == 0) ? -panSpread : panSpread;
    request.pan = std::clamp (offset + centre, -1.0f, 1.0f);
    const bool flip = randomChance (q.gen, sc.spreads->reverseProbability);
    request.reverse = reverseDecision (flip, sc.spreads->reverseProbability, sc.spreads->reverseAlternate,
                                       v.reverseRateAccumulator, v.reverseCountAccumulator);
}

// The position spread, and whether the grain reads the feedback ring or the source.
void chooseSource (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    const auto& source = c.source;
    const auto& fb = source.feedback;
    const double rate = q.rate;
    float spreadBase = c.scatter.spreads->position;
    if (q.noteMode)
    {
        // In Note mode the spread is measured against the note period, so it blurs the waveform
        // without reaching far into the source. Up to s = 0.7 it is zero, at 0.85 about 0.36 of a
        // period and at 1 a full one.
        const float s = c.scatter.spreads->position;
        spreadBase = (source.sourceLength > 0.0 && rate > 0.0)
                         ? (float) (source.sourceRate / rate * d.notePeriod * std::clamp ((s - 0.7) / 0.3, 0.0, 1.0) * s
                                    * s / source.sourceLength)
                         : 0.0f;
    }
    d.W = modulateUnit (spreadBase * q.values.envelopeSpray, q.m[GrainModulation::spray]);
    // The random chance is the last condition, so no draw is used while feedback is off or its
    // ring is empty.
    if (source.settings->feedbackAmount > 0.0f && ! q.noteMode && fb.levels != nullptr && fb.filledLength > 0
        && fb.ringLength > 0 && randomChance (q.gen, source.settings->feedbackAmount))
    {
        // The feedback ring is read at the output rate and wraps.
        d.src = { fb.levels, (double) fb.ringLength, fb.writeIndex, rate, true, true };
        d.request.feedbackSource = true;
    }
    else
        d.src = { source.sourceLevels,
                  source.sourceLength,
                  source.settings->liveWritePosition,
                  source.sourceRate,
                  source.settings->liveUncaptured,
                  false };
    d.request.loop = d.src.loops;
    // Tag 0 means no route. Otherwise voice and note give a distinct number from 1 to 20, so voice
    // 2 with note 3 gives 14.
    d.request.routeTag =
        (q.noteMode && ! d.src.feedback) ? std::clamp (q.voice, 0, 3) * 5 + 1 + std::clamp (q.noteIndex, 0, 4) : 0;
}

// The spread offset: the scatter point, a random draw or a mix of the two.
void drawSpreadOffset (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    const float W = d.W;
    d.offset = 0.0;
    if (W > 0.0f && ! d.hold)
    {
        const double a = (double) W * d.sy;
        // Drawn even when the chosen branch ignores it, and the held case below draws and discards
        // one as well, so the generator advances by the same amount either way.
        const double nDraw = randomSymmetric (q.gen, W);
        if (q.noteMode)
            d.offset = nDraw;
        else if (c.scatter.order->placement == 1)
            d.offset = a;
        else if (d.src.loops && ! d.src.feedback && ! c.scatter.figure->enabled && ! c.source.settings->live)
            d.offset = nDraw;
        else
        {
            const double mix = c.scatter.spreads->motion;
            // Blends the scatter point with the random draw and restores the width as for a
            // cluster centre. At mix 0.5 the offset can reach about 1.41 W.
            d.offset = a + mix * (nDraw - a);
            if (mix > 0.0 && mix < 1.0)
                d.offset /= std::sqrt (mix * mix + (1.0 - mix) * (1.0 - mix));
        }
        // Counts offsets from -W to W in 16 bins for the histogram: offset 0 falls in bin 8, and
        // values at or past W in bin 15.
        const int bin = std::clamp ((int) (16.0 * std::clamp (0.5 * d.offset / W + 0.5, 0.0, 0.999999)), 0, 15);
        ++q.state.positionHistogram[bin];
    }
    else if (W > 0.0f)
        randomSymmetric (q.gen, W);
}

// Where a feedback grain reads: far enough behind the ring's write head.
double feedbackPosition (const Spawn& q, double offset) noexcept
{
    const auto& fb = q.c.source.feedback;
    const double filled = std::min (fb.filledLength, fb.ringLength);
    const double far = std::max (16.0, filled - 1.0);
    // d is the distance behind the write head in samples. It is mirrored at 0 and at the far end,
    // so with far = 1000 a distance of 1100 becomes 900.
    double d = fb.loopDelay - offset * fb.ringLength;
    if (d < 0.0)
        d = -d;
    if (d > far)
        d = 2.0 * far - d;
    // Stays at least 40 samples plus the offset into the block behind the head, as long as the
    // ring is filled that far. The returned position may lie outside 0 to 1; ringPosition wraps
    // it.
    d = std::clamp (d, std::min (far, (double) q.sampleOffset + 40.0), far);
    return ((double) fb.writeIndex + q.sampleOffset - d) / (double) fb.ringLength;
}

// A looping source (the live ring): the position behind the record head,
// kept off the block the head is writing.
double ringPosition (const Spawn& q, const GrainDraft& d, double position) noexcept
{
    const double length = d.src.length;
    const int m8 = q.c.source.blockLength;
    if (! d.src.feedback && ! q.noteMode)
    {
        // The position is measured forward from the head, so 0 is at the head and values near 1
        // lie just behind it. The clamp comes before the head is added so the result cannot run
        // past the head by itself.
        double p = foldUnit (position) * length;
        p -= q.c.source.settings->live ? 0.0 : (double) (m8 - q.sampleOffset);
        p = std::clamp (p, 0.0, length - 1.0) + (double) d.src.head;
        p = std::fmod (p, length);
        if (p < 0.0)
            p += length;
        position = p / length;
    }
    position = wrap01 (position);
    if (length > 2.0 * m8 + 16.0)
    {
        double r = position - (double) d.src.head / length;
        // Turns the distance into the shortest signed way around the ring, from -0.5 to 0.5, so
        // the tests below also hold where the ring wraps.
        r -= std::floor (r + 0.5);
        // Positions in the block about to be written are moved just past it. With a block of 512,
        // a position 100 samples ahead of the head goes to 520 ahead. Positions less than 8
        // samples behind move back to 8.
        if (r >= 0.0 && r < ((double) m8 + 8.0) / length)
            position = wrap01 (((double) d.src.head + m8 + 8.0) / length);
        else if (r > -8.0 / length && r < 0.0)
            position = wrap01 (((double) d.src.head - 8.0) / length);
    }
    return position;
}

// The scan position plus the spread, folded into the region or the ring.
void placeOnSource (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    const auto& values = q.values;
    auto& state = q.state;
    const double lo = c.source.region->start, hi = c.source.region->end;
    // Phase, LFO, envelope, drift and modulation are added as fractions of the region and then
    // scaled to it: region 0.2 to 0.6 at phase 0.5 gives 0.4. Note mode uses the pair's position,
    // so both grains of a pair share it.
    d.scan = q.noteMode ? values.pairPosition
                        : lo
                              + (hi - lo)
                                    * ((double) values.scanPhase
                                       + 0.5 * q.lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoPosition]
                                       + values.envelopePositionOffset + c.source.drift->positionOffset
                                       + q.m[GrainModulation::position]);
    const double s = d.scan;
    // Records how far the spread may reach, apart from feedback grains and Note mode on a ring,
    // whose positions do not follow the scan in that way.
    if (! d.src.feedback && ! (q.noteMode && d.src.loops))
    {
        state.spreadRange[0] = std::min (state.spreadRange[0], s - d.W);
        state.spreadRange[1] = std::max (state.spreadRange[1], s + d.W);
    }
    d.position = d.src.feedback ? feedbackPosition (q, d.offset) : s + d.offset;
    if (d.src.loops && d.src.length > 0.0)
        d.position = ringPosition (q, d, d.position);
    else if (! d.src.loops)
    {
        const double width = hi - lo;
        // An empty region pins the grain to its start and avoids dividing by zero.
        if (width <= 1e-9)
            d.position = lo;
        else if (d.position < lo || d.position > hi)
            d.position = std::clamp (lo + width * foldUnit ((d.position - lo) / width), lo, hi);
    }
}

// A slice of the scan position, keeping the voice's slice while the scan
// stays within a quarter slice of it.
int sliceByScan (Spawn& q, double scan, double& sStart, double& sEnd) noexcept
{
    const auto& c = q.c;
    const auto& v = q.v;
    // First finds the slice the scan lies in, then prefers the voice's current one if the scan is
    // still near it. Without this margin a scan wavering on a border would switch slices from
    // grain to grain.
    int k = sliceAt (c, scan, sStart, sEnd, -1);
    if (v.sliceIndex >= 0 && v.sliceIndex < c.slices.count() && k != v.sliceIndex)
    {
        double cs = 0.0, ce = 0.0;
        sliceAt (c, scan, cs, ce, v.sliceIndex);
        const double quarter = 0.25 * (ce - cs);
        // The outer side of the first and last slice has no limit. For a middle slice from 0.2 to
        // 0.3 the voice stays until the scan drops below 0.175 or reaches 0.325.
        const bool first = v.sliceIndex == 0, last = v.sliceIndex == c.slices.count() - 1;
        if ((first || scan >= cs - quarter) && (last || scan < ce + quarter))
            k = sliceAt (c, scan, sStart, sEnd, v.sliceIndex);
    }
    return k;
}

// The walk driven by the track's slice events: the slice of the last event
// before the grain and how far into it the grain falls.
int sliceByEvents (Spawn& q, double scan, double now, double& sStart, double& sEnd, double& phase) noexcept
{
    const auto& c = q.c;
    const auto& sl = c.slices;
    // Starts from the last known event and lets this block's events up to the grain's sample
    // replace it. Later entries win, so the events need to be in time order.
    int slice = sl.lastSliceEventSlice;
    double eventTime = sl.lastSliceEventTime;
    for (int e = 0; e < sl.sliceEventCount; ++e)
        if (sl.sliceEvents[e].offset <= q.sampleOffset)
        {
            slice = sl.sliceEvents[e].index;
            eventTime = c.frame.trackClock + sl.sliceEvents[e].offset;
        }
    // Event indices beyond the slice count wrap around.
    const int k = sliceAt (c, scan, sStart, sEnd, harmony::floorMod (slice, sl.count()));
    const double span = std::max (0.0, sEnd - sStart);
    const double duration =
        std::max (0.005, span * c.source.sourceLength / std::max (1.0, c.source.sourceRate)) * q.rate;
    // Progress stops just short of 1 and does not wrap, so after a slice has run its length the
    // grains stay near its end until the next event. The duration has a floor of 5 ms.
    phase = std::clamp ((now - eventTime) / duration, 0.0, 0.999999);
    return k;
}

// The synced walk: one step per slice length (or per followed step).
int sliceByWalkClock (Spawn& q, double scan, double now, double& sStart, double& sEnd, double& phase) noexcept
{
    const auto& c = q.c;
    const auto& sl = c.slices;
    auto& v = q.v;
    const double sliceSamples =
        std::max (1.0, sl.settings->length * c.source.sourceLength / std::max (1.0, c.source.sourceRate) * q.rate);
    const int64_t clockIndex =
        c.steps.following ? c.frame.followedStepCount - 1 : (int64_t) std::floor (now / sliceSamples + 1e-6);
    // A negative last step means the walk has not begun, so it starts at slice 0 without
    // advancing. A clock that runs backwards, as after a jump in the song, also restarts it.
    if (v.sliceWalkLastStep < 0 && clockIndex >= 0)
        v.sliceWalkIndex = 0; // the walk starts here
    else if (clockIndex > v.sliceWalkLastStep)
    {
        // Missed steps are replayed one by one, because each move may depend on the index before
        // it. The limit of 4096 bounds the work after a long gap.
        const int64_t moves = std::min<int64_t> (clockIndex - v.sliceWalkLastStep, 4096);
        for (int64_t e = 0; e < moves; ++e)
            v.sliceWalkIndex = sl.advanceSliceWalk != nullptr
                                   ? sl.advanceSliceWalk (sl.walkUser, v.sliceWalkIndex, sl.count(), sl.settings->walk)
                                   : v.sliceWalkIndex + 1;
    }
    else if (clockIndex < v.sliceWalkLastStep)
        v.sliceWalkIndex = 0;
    v.sliceWalkLastStep = clockIndex;
    // The modulo is taken before the cast to int, so a large walk index does not lose its high
    // bits, and floorMod then handles a negative remainder.
    const int k =
        sliceAt (c, scan, sStart, sEnd, (int) harmony::floorMod ((int) (v.sliceWalkIndex % sl.count()), sl.count()));
    phase = std::clamp (now / sliceSamples - std::floor (now / sliceSamples), 0.0, 0.999999);
    return k;
}

// Slices: the grain reads within its slice, moving through it with time.
void placeInSlice (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    const auto& sl = c.slices;
    auto& v = q.v;
    // Slices apply to plain sources only. The Timbre order chooses its own positions in
    // placeByTimbre.
    if (! (sl.settings->active && ! d.src.loops && sl.count() > 0 && ! q.isTimbre))
        return;
    const double lo = c.source.region->start, hi = c.source.region->end;
    const double s = d.scan;
    double sStart = 0.0, sEnd = 0.0;
    const double width = hi - lo;
    const double scan = width <= 1e-9 ? lo : std::clamp (lo + width * foldUnit ((s - lo) / width), lo, hi);
    const double now = c.frame.trackClock + q.sampleOffset;
    double slicePhase = 0.0;
    int k;
    // Without a walk the scan picks the slice. With one, slice events have priority, and the
    // free-running clock serves until an event has been seen.
    if (! sl.settings->walkActive)
        k = sliceByScan (q, scan, sStart, sEnd);
    else if (sl.sliceEventCount > 0 || sl.lastSliceEventTime >= 0.0)
        k = sliceByEvents (q, scan, now, sStart, sEnd, slicePhase);
    else
        k = sliceByWalkClock (q, scan, now, sStart, sEnd, slicePhase);
    const double sliceSpan = std::max (0.0, sEnd - sStart);
    if (! sl.settings->walkActive)
    {
        // The slice clock restarts when the start changes or time moves backwards. Afterwards the
        // phase loops: with a duration of 4800 samples, a grain 6000 samples in has phase 0.25.
        if (sStart != v.lastSliceStart || now < v.lastSliceTime)
        {
            v.lastSliceStart = sStart;
            v.lastSliceTime = now;
        }
        const double duration =
            std::max (0.005, sliceSpan * c.source.sourceLength / std::max (1.0, c.source.sourceRate)) * q.rate;
        slicePhase = wrap01 ((now - v.lastSliceTime) / duration);
    }
    else if (sliceSpan > 0.0)
        slicePhase = wrap01 (slicePhase + (s - std::clamp ((double) c.source.cloud->position, lo, hi)) / sliceSpan);
    // Remembered for the margin test in sliceByScan at the next spawn.
    v.sliceIndex = k;
    d.sliceStart = sStart;
    d.sliceSpan = sliceSpan;
    d.slicePhase = slicePhase;
    // Markers and Note mode begin at the slice's start and let the spread move the grain inward.
    // In the other case the grain follows the phase, and the spread counts half.
    if (q.noteMode || sl.settings->fromMarkers)
        d.position = sStart + sliceSpan * foldUnit (std::abs (d.offset));
    else
        d.position = sStart + sliceSpan * foldUnit (std::abs (slicePhase + 0.5 * d.offset));
    d.sliced = true;
}

// Ratchet repeats and a followed step's burst hold the first grain's position.
void holdPosition (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    auto& v = q.v;
    if (! d.src.loops && c.scatter.intervalMode == 3 && ! c.steps.following)
    {
        // The first of four ratchet grains stores its position and the next three reuse it. The
        // counter moves later, in timeNextSpawn, so it still reads 0 for the first.
        if (v.ratchetCounter % 4 == 0)
            v.heldRatchetPosition = d.position;
        else
            d.position = v.heldRatchetPosition;
    }
    else if (! d.src.loops && c.steps.following)
    {
        // While burstIndex is false no grain of this burst has stored a position. The first one
        // stores it and sets the flag; the others read it.
        if (! v.burstIndex)
        {
            v.heldStepPosition = d.position;
            v.burstIndex = true;
        }
        else
            d.position = v.heldStepPosition;
    }
}

void sizeGrain (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    const auto& v = q.v;
    const double rate = q.rate;
    // The exponential of a symmetric draw makes growing and shrinking by the same factor equally
    // likely.
    const float spreadFactor = (c.size.spreads->size > 0.0f && ! q.isGlitch && ! q.noteMode)
                                   ? std::exp (randomSymmetric (q.gen, c.size.spreads->size))
                                   : 1.0f;
    d.duoFactor = 1.0f;
    // Duo mixes three quarters of short grains at a quarter of the size with one quarter at double
    // size. A ghost lasts four times as long.
    if (q.isDuo)
        d.duoFactor = q.gen.nextFloat() < 0.75f ? 0.25f : 2.0f;
    else if (d.hold)
        d.duoFactor = 4.0f;
    float sizeMs =
        std::max (2.0f, spreadFactor * q.values.envelopeSize * c.size.sizeMs * (q.lfoSize * (d.duoFactor * q.modSize)));
    double stepLimit = 0.0;
    // Grains are not longer than the step spacing: 4800 samples at 48 kHz limit the size to 100
    // ms. A measured burst spacing has priority over the configured one when steps are followed.
    if (c.steps.settings->spacing > 0.0)
        stepLimit = (c.steps.settings->followSteps && v.burstSpacing > 0.0) ? v.burstSpacing : c.steps.settings->spacing;
    if (stepLimit > 0.0)
        sizeMs = std::min (sizeMs, (float) (stepLimit * 1000.0 / rate));
    // Takes the Duo or ghost factor out again, so the density does not jump between short and long
    // grains.
    q.nominalMs = sizeMs / d.duoFactor;
    if (q.noteMode)
    {
        // A Note mode grain spans a number of periods instead of a time, so its length follows the
        // pitch.
        d.grainLength = std::max (4, (int) std::ceil (d.periods * d.notePeriod));
        d.windowMs = 48.0f * d.periods;
    }
    else
    {
        d.grainLength = std::max (8, (int) std::lround (sizeMs * rate * 0.001));
        d.windowMs = sizeMs;
    }
    // Edges are set here when they are common to the grains; with perGrain set this step is
    // skipped.
    if (! c.window.perGrain)
        applyWindowEdges (c.window, d.request, d.windowMs, q.noteMode, true);
}

// The Timbre order: the grain reads at the analysis frame its position picks
// among the frames of the region, at that frame's loudness gain.
void placeByTimbre (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    const double length = d.src.length;
    if (! (q.isTimbre && ! d.src.loops && ! c.slices.settings->fromMarkers && c.timbre.analysisPresent && length > 0.0))
        return;
    const double lo = c.source.region->start, hi = c.source.region->end;
    const float nominal = std::max (2.0f, q.values.envelopeSize * c.size.sizeMs * q.lfoSize * q.modSize * d.duoFactor);
    // Picks the analysis list for the grain's size: up to 50, 100, 200 or 400 ms, and a fifth list
    // above that.
    const int cls = nominal <= 50.0f ? 0 : nominal <= 100.0f ? 1 : nominal <= 200.0f ? 2 : nominal <= 400.0f ? 3 : 4;
    const auto& list = c.timbre.loudness[cls];
    if (! (list.frames != nullptr && list.count > 0))
        return;
    // Frames inside the region are counted first and the chosen one is found in a second pass,
    // which needs no extra memory. An empty region leaves the position from the scan.
    int count = 0;
    for (int i = 0; i < list.count; ++i)
        if (list.frames[i] >= lo * length && list.frames[i] < hi * length)
            ++count;
    if (count < 1)
        return;
    const double f = std::clamp ((d.position - lo) / std::max (1e-9, hi - lo), 0.0, 1.0);
    // The position becomes an index into the region's frames: with 10 frames, 0.37 selects frame
    // 3, and the remaining 0.7 is used to move within it.
    const int j = std::clamp ((int) std::floor (f * count), 0, count - 1);
    const double fr = std::clamp (f * count - j, 0.0, 1.0);
    int seen = -1;
    for (int i = 0; i < list.count; ++i)
        if (list.frames[i] >= lo * length && list.frames[i] < hi * length && ++seen == j)
        {
            // The grain may shift only by what is left of the hop after its length, and a grain
            // longer than the hop starts exactly at the frame.
            const double room = std::max (0.0, (double) list.hop - std::trunc ((double) d.grainLength));
            d.position = ((double) list.frames[i] + fr * room) / length;
            if (list.gains != nullptr && i < list.gainCount)
                d.amplitude *= list.gains[i];
            break;
        }
    d.sliced = false;
}

void startSample (Spawn& q, GrainDraft& d) noexcept
{
    const double length = d.src.length;
    d.start = d.position * length;
    // Keeps the start at least 2 samples from the front and 4 from the end. The length test makes
    // sure the lower limit stays below the upper one.
    if (! d.src.loops && length > 8.0)
        d.start = std::clamp (d.start, 2.0, length - 4.0);
    // Sliced grains are left out because fitSlice may still move them and records the final
    // position itself.
    if (! d.sliced)
    {
        q.state.positionRange[0] = std::min (q.state.positionRange[0], d.position);
        q.state.positionRange[1] = std::max (q.state.positionRange[1], d.position);
    }
}

void widenRatios (GrainDraft& d, float r) noexcept
{
    // A ratio of 0 means no glide was set, and letting it in would pull the lowest ratio down to
    // 0.
    if (r > 0.0f)
    {
        d.ratioLow = std::min (d.ratioLow, r);
        d.ratioHigh = std::max (d.ratioHigh, r);
    }
}

// The stacked chord's pitches, and the lowest and highest read rate over
// the grain's notes and glides.
void ratiosOverNotes (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    auto& rules = d.rules;
    d.ratioLow = d.request.pitchRatio;
    d.ratioHigh = d.request.pitchRatio;
    widenRatios (d, d.request.glideRatio);
    if (! q.stack)
        return;
    // Each note's untuned pitch and reference are saved right after pitchFor, since the next note
    // overwrites them. The lowest and highest ratios then cover the whole stack, so one start and
    // length suit all its notes.
    for (int i = 0; i < std::min (q.P, 5); ++i)
    {
        d.stackPitches[i] = rules.pitchFor (requestedPitch (q, d, i), i, 0.0f);
        d.stackBefore[i] = rules.beforeTuning;
        d.stackReference[i] = rules.reference;
        d.stackGlides[i] = c.pitch.glide() != 0 ? rules.glideTarget (requestedPitch (q, d, i), i, d.stackPitches[i])
                                                   : d.stackPitches[i];
        widenRatios (d, std::exp2 (d.stackPitches[i] / 12.0f));
        if (c.pitch.glide() != 0)
            widenRatios (d, std::exp2 (d.stackGlides[i] / 12.0f));
    }
}

// A sliced grain starts where its whole read stays inside the slice.
void fitSlice (Spawn& q, GrainDraft& d) noexcept
{
    const double length = d.src.length;
    if (! (d.sliced && length > 8.0))
        return;
    const auto& c = q.c;
    const double sliceSpan = d.sliceSpan;
    // Share of the source the grain reads at its highest ratio: 4800 samples of a 48000 sample
    // source at ratio 1 and equal rates is 0.1.
    const double g = (d.src.rate / q.rate) * d.ratioHigh * d.grainLength / length;
    // Room is the stretch in which the grain can start. A span of 0.3 with g = 0.1 leaves 0.2.
    // When the grain is as long as the slice, the second term still leaves a little, 0.025 for a
    // span and g of 0.1, so starts do not collapse to one point.
    const double room = std::max (sliceSpan - g, sliceSpan * 0.5 * sliceSpan / (g + sliceSpan));
    double inside = std::abs (0.5 * d.offset * sliceSpan + std::min (d.slicePhase * sliceSpan, room));
    if (room > 0.0)
    {
        // Reflects the start between 0 and room, so with room 0.2 a value of 0.25 comes back to
        // 0.15.
        inside = std::fmod (inside, 2.0 * room);
        if (inside > room)
            inside = 2.0 * room - inside;
    }
    else
        inside = 0.0;
    // A reversed grain is measured from the slice's end, because it reads towards the start.
    const double p = d.request.reverse ? d.sliceStart + sliceSpan - inside : d.sliceStart + inside;
    d.start = std::clamp (p * length, 2.0, length - 4.0);
    // holdPosition stored the position before this adjustment, so the first ratchet grain replaces
    // it with the start actually used.
    if (c.scatter.intervalMode == 3 && ! c.steps.following && q.v.ratchetCounter % 4 == 0)
        q.v.heldRatchetPosition = d.start / length;
    q.state.positionRange[0] = std::min (q.state.positionRange[0], d.start / length);
    q.state.positionRange[1] = std::max (q.state.positionRange[1], d.start / length);
}

// A grain of the live ring never reads across the record head: it is
// shortened to fit the ring and starts where its read stays behind the head.
void fitLiveRing (Spawn& q, GrainDraft& d) noexcept
{
    const double length = d.src.length;
    if (! (d.src.loops && length > 64.0))
        return;
    const int m8 = q.c.source.blockLength;
    const float ratioLow = d.ratioLow, ratioHigh = d.ratioHigh;
    const bool reverse = d.request.reverse;
    const bool anyRatio = ratioLow != 1.0f || ratioHigh != 1.0f || q.c.body.ring.active;
    // The margins around the head widen as soon as a grain reads at a ratio other than 1 or the
    // ring vibrato may bend it.
    const double before = anyRatio ? 20.0 : 8.0, after = anyRatio ? 40.0 : 16.0;
    // While the grain plays, the head advances one sample per sample. Reading backwards closes the
    // gap at ratio + 1, and a slow forward read is caught up at 1 - ratio: 4800 samples at ratio
    // 0.5 need 2400 samples of lead.
    const double lead = reverse ? ratioHigh + 1.0 : std::max (0.0, 1.0 - ratioLow);
    const double trail = reverse ? 0.0 : ratioHigh;
    const double freeRoom = length - before - (after + m8);
    // Sets aside one more block's worth of reading, but only if at least 64 samples of room remain
    // afterwards.
    const double reserveRoom =
        (freeRoom - m8 * std::max (1.0f, ratioHigh) >= 64.0) ? m8 * std::max (1.0f, ratioHigh) : 0.0;
    // If lead and trail together do not fit in the room, the grain is shortened until they do,
    // though not below 8 samples. This has to come before the start is tested, which uses the
    // final length.
    if (lead + trail > 0.0 && d.grainLength * (lead + trail) > freeRoom - reserveRoom)
        d.grainLength = std::max (8, (int) ((freeRoom - reserveRoom) / (lead + trail)));
    const double nLen = d.grainLength;
    const double head = d.src.head;
    double r = std::fmod (d.start - head, length);
    if (r < 0.0)
        r += length;
    const double reserveFwd = reverse ? 0.0 : reserveRoom;
    // r is the start's distance ahead of the head. A start too close in front moves forward to the
    // lead limit, and one whose read would reach the head again moves back to the trail limit.
    if (r < lead * nLen + before + m8)
        d.start = head + lead * nLen + before + m8;
    else if (r > length - (reserveFwd + trail * nLen + before))
        d.start = head - (reserveFwd + trail * nLen + before);
    d.start = std::fmod (d.start, length);
    if (d.start < 0.0)
        d.start += length;
}

// The window's variation, then in Note mode the slot's loudness estimate.
void applyLoudness (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    auto& v = q.v;
    auto& request = d.request;
    applyWindowVary (c.window, q.state, request, d.grainLength, nullptr, d.windowMs, q.noteMode);
    // The amplitude is multiplied into whatever the window variation left in the request, then
    // copied back so the draft and the request agree.
    request.amplitude *= d.amplitude;
    d.amplitude = request.amplitude;
    if (! q.noteMode || d.src.levels == nullptr)
        return;
    const int slot = std::clamp (q.noteSlot, 0, 9);
    LoudnessInput li;
    li.source = d.src.levels;
    li.sourceLength = (int32_t) d.src.length;
    li.loops = d.src.loops;
    li.start = d.start;
    // Source samples per output sample, negative for a reversed grain.
    li.step = (request.reverse ? -1.0 : 1.0) * d.src.rate / q.rate * request.rateFactor * request.pitchRatio;
    li.length = d.grainLength;
    li.period = d.notePeriod;
    li.voice = q.voice;
    li.slot = slot;
    li.pairSecond = v.pairSecond;
    li.pairPosition = q.values.pairPosition;
    li.reverse = request.reverse;
    li.window = &request;
    li.varyOn = c.window.vary > 0.0f;
    d.amplitude *= estimateGrainLoudness (c.window, c.ripple, q.state, li);
    // A reference into the voice's state, so the value set here lasts beyond this grain. Below 1
    // it takes on the slot's stored level factor, which is looked up after the estimate has run on
    // the same state.
    float& smoothed = v.slotSmoothed[slot];
    if (smoothed < 1.0f)
        smoothed = v.loudness[slot][v.pairSecond ? 1 : 0].levelFactor;
    d.amplitude *= smoothed;
    applySourceLine (request, v.loudness[slot][v.pairSecond ? 1 : 0]);
}

// The note the body resonator hears from a grain: the walk chord's note when
// the body follows the chord, else the grain's own rule without the spread.
float bodyNoteOf (Spawn& q, GrainDraft& d, int toneIndex, bool& fromChord) noexcept
{
    const auto& c = q.c;
    const auto& h = c.harmony;
    auto& rules = d.rules;
    fromChord = false;
    if (c.body.bodyFollow == 2 && q.walkChord != nullptr && ! c.harmony.settings->melodyRunning && ! c.melody.melodyBody)
    {
        const int type = h.harmonyFeed != nullptr ? h.harmonyFeed->chordType : 0;
        const bool plain = h.harmonyFeed != nullptr && h.harmonyFeed->keepTriadsPlain;
        fromChord = true;
        return harmony::chordNoteForGrain (*q.walkChord, rules.baseNoSpread, rules.toneOffset (toneIndex),
                                           (ScaleType) h.scale->type, h.scale->active, h.scale->root, h.settings->linked,
                                           (harmony::ChordType) type, plain, h.scale->tuning, false, nullptr)
               + 0.01f * c.pitch.settings->fineCents;
    }
    // The spread is taken out of the rules for one evaluation. All four values are restored
    // because the remaining notes of the stack and queueStrummedNote still read these rules.
    const float keepBase = rules.base, keepSpread = rules.spread;
    const float keepBefore = rules.beforeTuning, keepReference = rules.reference;
    rules.base -= rules.spread;
    rules.spread = 0.0f;
    const float p0 = rules.pitchFor (requestedPitch (q, d, toneIndex), toneIndex, 0.0f);
    rules.base = keepBase;
    rules.spread = keepSpread;
    rules.beforeTuning = keepBefore;
    rules.reference = keepReference;
    return p0;
}

// The grain's rate vibrato, when it rings.
void drawRing (Spawn& q, core::GrainParams& note) noexcept
{
    const auto& ring = q.c.body.ring;
    const double rate = q.rate;
    // All three draws are made before the chance is tested, so a grain uses the same amount of
    // randomness whether it rings or not.
    const float u1 = q.gen.nextFloat(), u2 = q.gen.nextFloat(), u3 = q.gen.nextFloat();
    if (u1 < ring.chance)
    {
        // The random part can only reduce the depth: with spread 0.5 it lies between half and full
        // depth.
        note.ringDepth = (1.0f - u2 * ring.spread) * ring.depth;
        note.ringDecay = ring.decay;
        // Phase step in radians per output sample. The ring frequency follows the note's pitch and
        // is held to a quarter of the output rate.
        note.ringPhaseStep =
            (float) (twoPi * std::min ((double) ring.ratio * ring.frequency * note.pitchRatio, 0.25 * rate) / rate);
        note.ringPhase = (float) (twoPi * u3);
    }
    else
        note.ringDepth = 0.0f;
}

// One note of the spawn: its pitch, body note, ripple, pitch event and ring.
void shapeNote (Spawn& q, GrainDraft& d, int i, core::GrainParams& note, float& notePitch, float& noteBefore,
                float& noteReference) noexcept
{
    const auto& c = q.c;
    auto& state = q.state;
    notePitch = d.pitch;
    noteBefore = d.pitchBeforeTuning;
    noteReference = d.rules.reference;
    // The draft's own pitch belongs to tone 0, so stacked notes take theirs from the arrays that
    // ratiosOverNotes filled.
    if (q.stack)
    {
        notePitch = d.stackPitches[i];
        noteBefore = d.stackBefore[i];
        noteReference = d.stackReference[i];
        note.pitchRatio = std::exp2 (notePitch / 12.0f);
        if (c.pitch.glide() != 0)
            note.glideRatio = std::exp2 (d.stackGlides[i] / 12.0f);
    }
    const float noteGlide = q.stack ? d.stackGlides[i] : d.glideTarget;
    if (c.body.bodyOnGrains)
    {
        bool fromChord = false;
        const float p0 = bodyNoteOf (q, d, q.stack ? i : d.tone, fromChord);
        note.hasPitchInfo = true;
        // With a glide the body is given the pitch the grain ends on, not the one it starts from.
        note.pitchSemitones = c.pitch.glide() != 0 ? noteGlide : notePitch;
        note.pitchOffsetSemitones = notePitch - p0;
        note.noteSemitones = p0;
        note.chordNote = fromChord;
    }
    // With ripple on, the amplitude is handed to the ripple setup; otherwise it is written to the
    // note directly.
    if (c.ripple.on)
        setupWindowRipple (c.window, c.ripple, state, note, d.grainLength, q.sampleOffset,
                           drawRippleVariation (c.window, state), d.amplitude, false);
    else
        note.amplitude = d.amplitude;
    if (c.body.ring.active)
        drawRing (q, note);
}

// A strummed chord tone waits for its delay; the grain clocks start it and
// retune it to the chord sounding then.
void queueStrummedNote (Spawn& q, GrainDraft& d, int i, const core::GrainParams& note, float notePitch,
                        float noteBefore, float noteReference) noexcept
{
    const auto& c = q.c;
    const auto& h = c.harmony;
    auto& v = q.v;
    auto& rules = d.rules;
    // Uses the next queue entry without a test, since startNotes has already checked that one is
    // free. The entry is reset first because it may hold an earlier note's data.
    auto& dg = v.delayed[v.delayedCount++];
    dg = core::DelayedGrain {};
    // Tones enter one strum step apart: at 480 samples per step, tone 2 waits 960.
    dg.delay = i * c.harmony.settings->strumSamples;
    dg.fromFeedback = d.src.feedback;
    dg.startPosition = d.start;
    dg.length = d.grainLength;
    // The fine detune is left out of the stored pitch, although the request copied below still
    // contains it in its ratio.
    dg.pitch = notePitch - 0.01f * c.pitch.settings->fineCents;
    dg.request = note;
    // In rate mode 2 the ripple and noise positions are moved ahead by the delay, so the late note
    // joins the ripple where its companions already are. In mode 1 the end of the ripple is
    // extended to cover the late note.
    if (note.ripple && c.ripple.rateMode == 2)
    {
        dg.request.ripplePhase += dg.delay * note.ripplePhaseStep;
        dg.request.noisePosition += dg.delay * note.noiseStep;
    }
    else if (note.ripple && c.ripple.rateMode == 1 && note.rippleDepth != 0.0f)
        q.state.rippleEnd = std::max (q.state.rippleEnd, (double) (q.sampleOffset + d.grainLength + dg.delay));
    const Chord* walkChord = q.walkChord;
    dg.keepTone = ! h.settings->walkOwn && walkChord != nullptr && h.settings->linked
                  && ! c.harmony.settings->melodyRunning
                  && (h.settings->walkFollowMode == 3 || h.settings->walkFollowMode == 4);
    // A stamp of -1 marks a note that is not tied to a walk chord. Otherwise the stamp tells which
    // chord the note was chosen from.
    dg.chordStamp = (walkChord != nullptr && (h.settings->walkOwn || dg.keepTone)) ? q.walk.stamp : -1;
    dg.noteIndex = i;
    // Remembers the colour only for the top tone of a stamped chord, and -1 elsewhere.
    dg.extensionIndex =
        (dg.chordStamp >= 0 && ! dg.keepTone && rules.colour && i == d.n - 1) ? rules.colourVariant : -1;
    dg.tonePitch = rules.toneOffset (i);
    dg.accumulatedShift = noteBefore;
    dg.tuningReference = noteReference;
    // 0 is no tuning, 1 tunes note by note and 2 tunes against the reference, matching the two
    // paths in pitchFor.
    dg.tuningMode = h.scale->tuning == nullptr ? 0 : (rules.retune ? 2 : 1);
    dg.bodyNote = note.noteSemitones;
    dg.bodyNoteFromChord = note.chordNote;
}

// Starts one note in a free grain of the voice's pool; false when the pool is full.
bool startNote (Spawn& q, GrainDraft& d, const core::GrainParams& note) noexcept
{
    const auto& c = q.c;
    auto& pool = q.grains.cloudPools[q.voice];
    core::Grain* g = findFreeGrain (pool.data(), (int) pool.size());
    if (g == nullptr)
        return false;
    // The grain's distance from the start of the pool is its index, which keeps the active list in
    // pool order.
    insertActiveIndex (q.v, (int) (g - pool.data()));
    const core::SourceLevels empty {};
    startGrain (*g, d.src.levels != nullptr ? *d.src.levels : empty, d.src.rate, q.rate, d.start, d.grainLength, note);
    if (d.src.feedback && c.hooks.matchLiveLoudness != nullptr)
        c.hooks.matchLiveLoudness (c.hooks.jobUser, *g, d.start, note.pitchRatio, note.reverse);
    if (q.noteMode)
        holdGrainHighPass (c.noteMode, q.sampleOffset + d.grainLength);
    // A plain counter that orders no other data, so relaxed atomic access is enough.
    q.state.startedGrains.value.fetch_add (1, std::memory_order_relaxed);
    q.started = true;
    q.lastLength = d.grainLength;
    if (c.body.strike->active)
        maybeListStrike (q.state, c.body.strike->chance, d.grainLength / 2 + q.sampleOffset);
    return true;
}

void startNotes (Spawn& q, GrainDraft& d) noexcept
{
    const auto& c = q.c;
    const int notes = q.stack ? std::min (q.P, 5) : 1;
    for (int i = 0; i < notes; ++i)
    {
        core::GrainParams note = d.request;
        float notePitch = 0.0f, noteBefore = 0.0f, noteReference = 0.0f;
        shapeNote (q, d, i, note, notePitch, noteBefore, noteReference);
        // The first tone starts at once and only later tones of a stack wait. On a looping source,
        // or with the queue full, they start together with the first.
        if (q.stack && i > 0 && c.harmony.settings->strumSamples >= 1 && ! d.src.loops
            && q.v.delayedCount < SpawnerVoiceState::maxDelayed)
        {
            queueStrummedNote (q, d, i, note, notePitch, noteBefore, noteReference);
            continue;
        }
        // A full pool ends the chord here, as the following notes would find no grain either.
        if (! startNote (q, d, note))
            break;
    }
}

// Everything about the grain, then its start (or its strummed notes' queue).
void startGrains (Spawn& q) noexcept
{
    // The order carries dependencies. The pitch sets the note period that chooseSource needs, the
    // ratios must cover all notes before fitSlice and fitLiveRing, and the length must be final
    // before the loudness estimate.
    GrainDraft d (q.c);
    holdAndRequest (q, d);
    setUpPitchRules (q, d);
    pickTone (q, d);
    setGrainPitch (q, d);
    setAmplitude (q, d);
    scatterPanReverse (q, d);
    chooseSource (q, d);
    drawSpreadOffset (q, d);
    placeOnSource (q, d);
    placeInSlice (q, d);
    holdPosition (q, d);
    sizeGrain (q, d); // the Timbre frame needs the length first
    placeByTimbre (q, d);
    startSample (q, d);
    ratiosOverNotes (q, d);
    fitSlice (q, d);
    fitLiveRing (q, d);
    applyLoudness (q, d);
    startNotes (q, d);
}

void endNoteSlot (Spawn& q) noexcept
{
    auto& v = q.v;
    const int slot = std::clamp (q.noteSlot, 0, 9);
    // The slot's countdown moves on by one period after the second grain of a pair; the first
    // leaves it, so both belong to the same period.
    if (v.pairSecond)
        v.slotCountdowns[slot] += v.slotPeriods[slot];
    q.state.trackedBodyNote = 0.0f;
    q.state.currentNoteIndex = 0;
}

// How the voice's countdown moves on after the spawn.
struct NextSpawn
{
    double interval = 1.0;
    // When false, the countdown is left alone and something else has to trigger the next spawn.
    bool addTime = true;
    bool replace = false; // the countdown is set, not added to
};

// The cloud rate: Density under its modulation, the density link and the budget cap.
double cloudRate (const Spawn& q, bool& capped) noexcept
{
    const auto& c = q.c;
    const auto& m = q.m;
    double Q = c.density.settings->rate * std::exp2 (q.lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoDensity])
               * q.values.envelopeDensity
               * (m[GrainModulation::density] != 0.0f ? std::exp2 (m[GrainModulation::density]) : 1.0f);
    const double L = q.nominalMs;
    // The link can only raise the rate, up to 500 a second. With an overlap of 4 and 100 ms grains
    // it asks for 104 spawns a second.
    if (c.density.settings->linked && L > 0.0)
        Q = std::max (Q, std::min ((double) c.density.settings->linkOverlap * 2600.0 / L, 500.0));
    capped = false;
    if (L > 0.0)
    {
        // The cap uses the nominal size, so it limits the rate by how long grains last on average
        // and not by the one just started.
        const double cap = budgetCapRate (q.P, c.density.grainCap, q.reserve, c.frame.openVoices, L);
        if (Q > cap)
        {
            Q = cap;
            capped = true;
        }
    }
    return Q;
}

// Within a followed step's burst: the spacing of its grains.
void followedStepInterval (Spawn& q, double Q, NextSpawn& next) noexcept
{
    const auto& st = q.c.steps;
    auto& v = q.v;
    // Counts this grain off the burst. After the last one no time is added, because the next
    // followed step starts the next burst.
    v.burstGrains -= 1;
    if (v.burstGrains <= 0)
    {
        v.burstGrains = 0;
        next.addTime = false;
        return;
    }
    double interval;
    // Mode 2 places the grains one sample apart. Mode 1 spreads them over the step, so a spacing
    // of 12000 samples with 4 grains gives 3000, unless a measured spacing is present.
    if (st.mode() == 2)
        interval = 1.0;
    else if (st.mode() == 1)
        interval = v.burstSpacing > 0.0        ? v.burstSpacing
                   : st.settings->spacing > 0.0 ? st.settings->spacing / std::max (1, st.grains())
                                               : q.rate / std::max (0.05, Q);
    else
    {
        const double limit = (st.settings->followSteps && v.burstSpacing > 0.0) ? v.burstSpacing : st.settings->spacing;
        interval = limit > 0.0 ? limit : 1.0;
    }
    next.interval = std::max (1.0, interval);
}

// The sync grid: the next grid line at the rate's nearest division.
void syncedInterval (Spawn& q, double Q, NextSpawn& next) noexcept
{
    const auto& c = q.c;
    const auto& dn = c.density;
    const auto& hooks = c.hooks;
    // Spawns per division at the present rate. For V = 5.5, multi-grain rounds to 6 per division,
    // while the other case rounds on a log scale to the power of two 4.
    const double V = std::max (1e-9, Q * dn.settings->divisionSamples / q.rate);
    const double k =
        dn.settings->divisionMultiGrain ? std::max (1.0, std::round (V)) : std::exp2 (std::round (std::log2 (V)));
    const double period = dn.syncPeriodUnits / k;
    const double now = dn.gridOrigin + q.sampleOffset * dn.gridStep;
    // Searching from half a period ahead keeps a grain that lands slightly late from being given
    // the same line again. With period 1, a grain at 0.1 aims for 1 and one at 0.9 for 2.
    const double line = hooks.roundToStepGrid != nullptr
                            ? hooks.roundToStepGrid (hooks.jobUser, now + 0.5 * period, period)
                            : std::ceil ((now + 0.5 * period) / period - 1e-9) * period;
    double delta = line - now;
    if (hooks.snapNearInteger != nullptr)
        delta = hooks.snapNearInteger (hooks.jobUser, delta);
    else if (dn.gridStep > 0.0)
    {
        // Converts grid units to samples and removes rounding noise close to a whole sample, so
        // grid spawns do not slip by one.
        delta /= dn.gridStep;
        if (std::abs (delta - std::round (delta)) < 1e-4)
            delta = std::round (delta);
    }
    next.interval = std::max (1.0, delta);
    next.replace = true;
    // Keeps the line and this grain's place on the grid, so a locked countdown can be worked out
    // again later.
    if (dn.gridLocked)
    {
        q.v.gridDivision = dn.syncPeriodUnits;
        q.v.gridNextLine = line;
        q.v.gridLastGrainBeat = now;
    }
}

void timeNextSpawn (Spawn& q) noexcept
{
    const auto& c = q.c;
    const auto& sc = c.scatter;
    auto& v = q.v;
    const double rate = q.rate;
    bool capped = false;
    const double Q = cloudRate (q, capped);
    const double R = rate / std::max (Q, 1e-9);
    // Drawn in each interval mode, even where the result is unused, so switching modes does not
    // shift the generator at this point.
    const double u1 = q.gen.nextFloat();
    const double u2 = (sc.intervalMode == 2 && ! sc.order->ratchetOrGlitch) ? (double) q.gen.nextFloat() : 0.0;
    const double j = intervalJitter (sc.intervalMode, sc.order->ratchetOrGlitch, u1, u2);
    double I;
    if (sc.intervalMode == 3)
        I = ratchetInterval (R, rate, c.frame.tempoBpm, v.ratchetCounter);
    else if (sc.intervalMode == 4)
    {
        // scatterPoint moves the glitch step only when it ran its glitch branch. In the other
        // cases, such as a refused spawn or the figure, the step moves here, so it advances once
        // per spawn.
        if (! q.glitchAdvanced)
            v.glitchStep = (v.glitchStep + 1) % 16;
        I = glitchInterval (R, v.glitchStep, v.glitchRepeats);
    }
    else
        I = R * j;

    NextSpawn next;
    if (c.steps.following)
        followedStepInterval (q, Q, next);
    else if (capped && ! sc.order->ratchetOrGlitch)
    {
        if (q.allowed)
        {
            // At the cap, spacing follows the real length of the last grain: 4800 samples with one
            // note and a cap of 32 gives 150. Jitter is kept only for at least two grains and a
            // rate of 20 or more.
            double i = q.lastLength > 0 ? (double) q.lastLength * q.P / std::max (1, c.density.grainCap) : R;
            if (c.density.grainCap >= 2 && Q >= 20.0)
                i *= j;
            next.interval = std::max (1.0, i);
        }
        else
        {
            // A refused spawn sets no new time but asks to be triggered again, so it can start
            // when a place comes free.
            v.retriggerPending = true;
            next.addTime = false;
        }
    }
    else if (c.density.settings->divisionSync && c.density.settings->divisionSamples > 0.0
             && c.density.syncPeriodUnits > 0.0)
        syncedInterval (q, Q, next);
    else
        next.interval = std::max (1.0, I);

    if (! next.replace)
        v.gridDivision = 0.0; // the lock re-times only a countdown the grid set
    if (next.replace)
        v.grainCountdown = next.interval;
    else if (next.addTime)
        v.grainCountdown += next.interval;
    // A pending delay is used once. On the grid it is dropped, since adding it would move the
    // grain off its line.
    if (v.pendingDelay > 0.0 && ! next.replace)
        v.grainCountdown += v.pendingDelay;
    v.pendingDelay = 0.0;
}

// The displays' log of started spawns: the lowest open voice's, in time order.
void logSpawn (Spawn& q) noexcept
{
    if (! q.started)
        return;
    const auto& c = q.c;
    auto& state = q.state;
    const auto& v = q.v;
    bool lowerOpen = false;
    // Only the lowest open voice writes to the log, so a chord held on several voices does not
    // interleave their times.
    for (int k = 0; k < q.voice; ++k)
        lowerOpen = lowerOpen || ((c.frame.openGates >> k) & 1u) != 0;
    const double time = c.frame.trackClock + q.sampleOffset;
    const bool later = state.spawnLogCount == 0 || time > state.spawnLog[state.spawnLogCount - 1].time;
    if (! lowerOpen && later && state.spawnLogCount < CloudSpawnerState::logCapacity)
    {
        double logged = v.grainCountdown;
        // A wait that is not known yet, or has already passed, is logged as 0.
        if (v.retriggerPending || (c.steps.following && v.burstGrains <= 0) || logged < 0.0)
            logged = 0.0;
        state.spawnLog[state.spawnLogCount++] = { time, logged };
    }
}
} // namespace

void spawnGrain (TrackGrains& grains, const SpawnContext& c, const VoiceSpawnValues& values, int voice,
                 int sampleOffset, int noteSlot) noexcept
{
    Spawn q (grains, c, values, voice, sampleOffset, noteSlot);
    if (c.hooks.renderGrainsUpTo != nullptr)
        c.hooks.renderGrainsUpTo (c.hooks.jobUser, sampleOffset); // the sounding grains catch up first
    chooseMode (q);
    drawModulation (q);
    checkBudget (q);
    readWalkChord (q);
    placeVoicePitch (q);
    findChordStep (q);
    pickMelodyNote (q);
    rescueBudget (q);
    // Slots beyond the configured notes stay silent, and so do all but the first note while a
    // melody plays, because the melody supplies a single line.
    q.overflow =
        q.noteMode && (q.noteIndex >= c.noteMode.notes() || (q.noteIndex > 0 && c.harmony.settings->melodyRunning));
    // Set before any grain starts, so timeNextSpawn has a size to work with even if the spawn is
    // refused. sizeGrain replaces it otherwise.
    q.nominalMs = std::max (2.0f, values.envelopeSize * c.size.sizeMs * q.lfoSize * q.modSize);
    if (q.allowed && ! q.rest && ! q.overflow)
        startGrains (q);
    // Note mode slots keep their own countdowns, so the cloud's timing and log are skipped.
    if (q.noteMode)
    {
        endNoteSlot (q);
        return;
    }
    timeNextSpawn (q);
    logSpawn (q);
}
} // namespace granular
