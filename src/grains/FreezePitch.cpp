/*
 * Works out the pitch of a freeze event and the playback ratios derived from it. freezeEventPitch
 * goes first: it finds the chord, adds voice offset, modulation and a melody or chord note, then
 * quantises, tunes and fine-tunes. freezeStepPitchRatio and freezePitchLockRatio later start from
 * the base, unquantised and quantised values it left in the event. Quantising comes before tuning
 * throughout, and fine cents come last so that neither step swallows them. Between events, state
 * is kept in the voice's FreezePitchVoice and in the melody state's freezeNotes.
 */
#include "grains/FreezePitch.h"

#include "grains/SpawnerHelpers.h"
#include "harmony/Melody.h"
#include "harmony/ScaleChords.h"
#include "harmony/TrackHarmony.h"
#include "harmony/Tuning.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
using harmony::ScaleType;

bool scaleSet (const SpawnContext& c) noexcept { return c.harmony.scale->type >= 1 && c.harmony.scale->type <= 15; }

// When this holds, pitches snap to the notes of the event's chord instead of the scale.
bool chordTonesFollowed (const SpawnContext& c, const FreezeEventPitch& e) noexcept
{
    return e.hasChord && (c.harmony.settings->linked || c.harmony.settings->walkFollowMode == 3);
}

// The clamp keeps the ratio between 1/256 and 256, eight octaves either way.
float ratioOf (float semitones) noexcept { return std::exp2 (std::clamp (semitones, -96.0f, 96.0f) / 12.0f); }

// The chord note the voice takes next in the chord order.
float chordNote (const SpawnContext& c, const harmony::Chord& chord, FreezePitchVoice& v,
                 XorShift128Plus* generator) noexcept
{
    const int n = std::clamp ((int) chord.count, 1, 5);
    XorShift128Plus unused;
    int index = v.chordNoteIndex;
    // Order 3 needs random numbers, so without a generator it falls back to order 0; the local
    // generator merely satisfies the reference parameter.
    const int tone = nextChordTone (c.chord.settings->order == 3 && generator == nullptr ? 0 : c.chord.settings->order, n,
                                    index, generator != nullptr ? *generator : unused);
    v.chordNoteIndex = index;
    return chord.notes[std::clamp (tone, 0, n - 1)];
}
} // namespace

float quantizeFreezePitch (const SpawnContext* c, const FreezeEventPitch& e, float pitch) noexcept
{
    if (c == nullptr || ! std::isfinite (pitch))
        return pitch;
    if (chordTonesFollowed (*c, e))
        return harmony::snapToPitchClassSet (pitch, harmony::chordPitchClasses (e.chord), e.base);
    return harmony::quantizePitch (pitch, (ScaleType) c->harmony.scale->type, c->harmony.scale->active,
                                   c->harmony.scale->root);
}

float tuneFreezePitch (const SpawnContext* c, const FreezeEventPitch& e, float pitch) noexcept
{
    if (c == nullptr || c->harmony.scale->tuning == nullptr || ! std::isfinite (pitch))
        return pitch;
    // Retuning takes a whole-semitone root, while quantizeFreezePitch passes the root on
    // unrounded.
    const int root = harmony::roundToInt (c->harmony.scale->root);
    return tuning::retunePitch (*c->harmony.scale->tuning, pitch, e.base, root);
}

FreezeEventPitch freezeEventPitch (const SpawnContext* c, float b, float followOffset, float fineCents,
                                   float modulation, float voiceOffset, int sample, int voice, FreezePitchVoice& state,
                                   XorShift128Plus* generator) noexcept
{
    FreezeEventPitch e;
    // Modulation moves the pitch in whole semitones: 1.4 adds 1.
    const float x = std::isfinite (modulation) ? std::round (modulation) : 0.0f;
    float o = std::isfinite (voiceOffset) ? voiceOffset : 0.0f;
    if (c == nullptr)
    {
        e.base = b + o;
        e.unquantised = e.quantised = x + o + b;
        e.pitch = e.quantised + fineCents / 100.0f;
        e.ratio = ratioOf (e.pitch);
        return e;
    }
    const float f = std::isfinite (followOffset) ? std::clamp (followOffset, -6.0f, 6.0f) : 0.0f;

    // the harmony leader's walk chord in force at the event's sample
    const harmony::Chord* chord = nullptr;
    harmony::StampedChord walk {};
    if (c->harmony.harmonyFeed != nullptr)
    {
        // Looked up at the event's own position in the block, so a chord change within the block
        // affects just the events after it.
        walk = harmony::chordInFeed (*c->harmony.harmonyFeed, c->frame.subBlockOffset + sample);
        if (walk.chord != nullptr && walk.chord->count > 0)
            chord = walk.chord;
    }

    // the voice offset pulled into the scale; the chord voiced around it
    bool quantisedOffset = false;
    // Declared outside the branch because chord may point at it until the end of the function.
    harmony::Chord voiced {};
    if (o != 0.0f && scaleSet (*c) && (chord != nullptr || c->harmony.settings->melodyRunning))
    {
        const float root = c->harmony.scale->root;
        // The snap is done on the absolute pitch b + o, and the offset is then recovered by taking
        // b off again. So b + o lies in the scale even when b alone does not.
        const float snapped = harmony::quantizeToScale (b + o - root, (ScaleType) c->harmony.scale->type) + root;
        o = snapped - b;
        quantisedOffset = true;
        if (chord != nullptr)
        {
            const int type = c->harmony.harmonyFeed != nullptr ? c->harmony.harmonyFeed->chordType : 0;
            const bool plain = c->harmony.harmonyFeed != nullptr && c->harmony.harmonyFeed->keepTriadsPlain;
            // Moves the chord along with the voice, from b to b + o, using the offset that has
            // just been snapped.
            voiced = harmony::transposeChordInScale (*chord, (ScaleType) c->harmony.scale->type, root, b, b + o,
                                                     (harmony::ChordType) type, plain);
            chord = &voiced;
        }
    }
    if (chord != nullptr)
    {
        e.hasChord = true;
        e.chord = *chord;
    }
    e.base = b + o + f;

    // The follow offset f is left out here although e.base has it; it joins p only in the chord
    // branch below, not with a melody or without a chord.
    float p = x + o + b;
    const float rootShift = chord != nullptr && c->harmony.settings->walkFollowMode == 1 ? chord->rootOffset : 0.0f;
    if (c->harmony.settings->melodyRunning && c->melody.melodyState != nullptr)
    {
        float note = 0.0f;
        bool ok = false;
        // The zeros belong to rates 0, 1 and 4, which have branches of their own, so the division
        // below never meets one.
        static constexpr int sixteenthsPerStep[8] { 0, 0, 4, 16, 0, 1, 2, 8 };
        const int rate = std::clamp (c->chord.settings->rate, 0, 7);
        int64_t index = -1;
        int code = 0;
        bool snap = true; // whether the step falls on a half-bar line of eighths
        if (rate == 0)
        {
            // Counts this voice's own events. The counter goes up after use, so the first event
            // gets index 0.
            index = state.triggers;
            snap = index % 4 == 0;
        }
        else if (rate == 1)
        {
            index = c->frame.stepCounter >= 0 ? c->frame.stepCounter : -1;
            snap = index % 8 == 0;
            code = 1;
        }
        else if (rate == 4)
        {
            // The chord's stamp serves as the index. Without a chord it is -1, which leads to
            // melodyNoteAtStep below.
            index = chord != nullptr ? walk.stamp : -1;
            code = 4;
        }
        else
        {
            const double beats = c->frame.beatsAtStart + (double) sample * c->frame.beatsPerSample;
            // At beat 2.5, rate 2 (four sixteenths) gives 10 / 4, so index 2, and 4 * 2 divides by
            // 8, so snap is true. Rate 6 gives index 5 and 10, so false. The tiny addend keeps a
            // beat just short of a line from falling into the previous step.
            index = (int64_t) std::floor (beats * 4.0 / sixteenthsPerStep[rate] + 1e-9);
            snap = ((int64_t) sixteenthsPerStep[rate] * index) % 8 == 0;
            code = 3;
        }
        // A melody body with its own clock takes precedence over the index worked out above.
        // Otherwise code + 8 * rate gives each source and rate a distinct key, as code stays below
        // 8: rate 2 gives 3 + 16 = 19.
        if (c->melody.melodyBody && c->melody.melodyClock != nullptr)
            ok = harmony::melodyNoteForEvent (*c->melody.melodyState, *c->melody.melodyClock,
                                              c->melody.melodyEventSource, chord, rootShift, o, quantisedOffset, note);
        else if (index >= 0)
            ok = harmony::nextMelodyNote (*c->melody.melodyState, c->frame.trackIndex, index, code + 8 * rate, snap,
                                          chord, rootShift, o, quantisedOffset, voice, note);
        else
            ok = harmony::melodyNoteAtStep (*c->melody.melodyState, chord, rootShift, o, quantisedOffset, note);
        // If no usable note comes back, the event still plays, at the pitch reached so far.
        if (ok && std::isfinite (note))
        {
            p += note;
            // the voice's melody note, kept for the next event
            if (voice >= 0 && voice < 4)
                c->melody.melodyState->freezeNotes[voice] = note;
        }
    }
    else if (chord != nullptr)
    {
        // Order 4 adds no chord note, but the chord still counts for the quantise.
        if (c->chord.settings->order != 4)
            p += chordNote (*c, *chord, state, generator);
        p += f;
    }
    ++state.triggers;

    e.unquantised = p;
    // Reads hasChord, chord and base from e, so those must be filled in by now.
    e.quantised = quantizeFreezePitch (c, e, p);
    e.pitch = tuneFreezePitch (c, e, e.quantised) + fineCents / 100.0f;
    e.ratio = ratioOf (e.pitch);
    return e;
}

float freezeStepPitchRatio (const SpawnContext* c, const FreezeEventPitch& e, int code, float fineCents) noexcept
{
    static constexpr int degrees[8] = { 0, 1, 2, 3, 4, 3, 2, 1 };
    static constexpr int pentatonic[5] = { 0, 3, 5, 7, 10 };
    // Codes climb to the fifth note and back, repeating every eight: code 4 and code 6 both give
    // degree 3, which is 7 semitones in the pentatonic list, and code 9 starts over at degree 0.
    const int degree = degrees[(std::max (1, code) - 1) % 8];
    int interval = pentatonic[degree % 5];
    if (c != nullptr && scaleSet (*c))
    {
        const auto scale = harmony::scaleIntervals ((ScaleType) c->harmony.scale->type);
        // A scale with fewer than five notes wraps to its start without adding an octave: degree 4
        // of three notes takes entry 1.
        if (scale.intervals != nullptr && scale.count > 0)
            interval = scale.intervals[degree % scale.count];
    }
    const float pitch = tuneFreezePitch (c, e, quantizeFreezePitch (c, e, e.base + (float) interval));
    return std::exp2 (std::clamp (pitch, -96.0f, 96.0f) / 12.0f + fineCents / 1200.0f);
}

float freezePitchLockRatio (const SpawnContext* c, const FreezeEventPitch& e, float ratio, int lock,
                            float fineCents) noexcept
{
    if (lock == 0)
        return ratio;
    const float L = (float) std::clamp (lock, -24, 24);
    // Starts from the unquantised pitch, so the shifted note is quantised once rather than on top
    // of an earlier snap.
    const float f = quantizeFreezePitch (c, e, e.unquantised + L);
    if (c != nullptr && c->harmony.scale->tuning != nullptr)
        return std::exp2 (std::clamp (tuneFreezePitch (c, e, f), -96.0f, 96.0f) / 12.0f + fineCents / 1200.0f);
    // The quantise moved the shifted pitch by a different amount than the original, so the ratio
    // has to be rebuilt from f. When both moved alike, scaling the given ratio is enough: a lock
    // of 12 doubles it.
    if (f != L + e.quantised)
        return std::exp2 (std::clamp (f, -96.0f, 96.0f) / 12.0f + fineCents / 1200.0f);
    return ratio * std::exp2 (L / 12.0f);
}
} // namespace granular
