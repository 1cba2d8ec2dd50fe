/*
 * Resolves the held MIDI voice, the melody, a followed chord or the scale into one pitch for the
 * body stage, then turns that state into body settings. trackNote stores the held voice, the
 * tracked note and the chord root in the track's bodyStage. fillBodyFollow reads the held voice
 * and chord root back, so it has to run after trackNote to see the current block's notes. Both
 * take their inputs from snapshots[0], which may be null; pitch inputs then come from the
 * parameter mirror, and the harmony inputs drop to neutral values. Non-finite values are replaced
 * at many steps, so that a bad input does not stick in the stored notes.
 */
#include "engine/BodyNote.h"

#include "engine/ParameterMirror.h"
#include "engine/SnapshotBuilder.h"
#include "engine/Track.h"
#include "engine/TrackHarmonyBlock.h"
#include "harmony/BodyChords.h"
#include "harmony/ScaleChords.h"
#include "harmony/Tuning.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
using Track = core::Track;

float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. Non-finite input returns 0 first,
// because std::lround has no defined result for it.
float roundHalfAway (float v) noexcept { return std::isfinite (v) ? (float) std::lround (v) : 0.0f; }

// The chord the track follows (its own walk or the leader's), when it sounds.
const harmony::Chord* followedChord (const Track& track) noexcept
{
    // Null means there is no chord to follow, and callers then fall back to the scale. The result
    // points into the harmony state and is not a copy, so code that revoices the chord has to copy
    // it first.
    const auto* snapshot = track.snapshots[0].get();
    if (snapshot == nullptr || snapshot->harmony.track == nullptr || ! snapshot->harmony.active)
        return nullptr;
    const auto& feed =
        harmony::harmonyStateFor (track.harmony, snapshot->harmony.track->harmony, snapshot->harmony.track->index);
    if (! feed.chordAvailable || feed.currentChord.count <= 0)
        return nullptr;
    return &feed.currentChord;
}

// Unlike followedChord, this needs neither an active harmony nor a sounding chord, so it can
// return a type while followedChord returns null. 0 stands in when no source track is known.
int followChordType (const Track& track) noexcept
{
    const auto* snapshot = track.snapshots[0].get();
    if (snapshot == nullptr || snapshot->harmony.track == nullptr)
        return 0;
    return harmony::harmonyStateFor (track.harmony, snapshot->harmony.track->harmony, snapshot->harmony.track->index)
        .chordType;
}

bool keepTriadsPlain (const Track& track) noexcept
{
    const auto* snapshot = track.snapshots[0].get();
    return snapshot != nullptr && snapshot->harmony.track != nullptr
           && harmony::harmonyStateFor (track.harmony, snapshot->harmony.track->harmony, snapshot->harmony.track->index)
                  .keepTriadsPlain;
}

// Whether the melody's per-voice notes are in use: it runs and has played
// a note since it was switched on.
bool melodyVoiceOffsetsInUse (const harmony::MelodyState& melody,
                              const core::ParameterSnapshot::Harmony& harmony) noexcept
{
    return harmony.melodyRunning && melody.on && melody.noteProduced;
}

// The melody's pitch for a MIDI voice: its reference pitch plus the voice's
// last note (its transposition included), moved by the chord root and
// requantised when the melody follows the chord's root.
float melodyVoicePitch (const harmony::MelodyState& melody, int voice) noexcept
{
    // With source pitch 2, voice note 7 and root shift 5 the sum 14 is quantised to the source's
    // scale. With shift 0 the 9 is returned as it is, without another quantising pass. Scale type
    // 0 passes strength 0 to the quantiser.
    const auto& source = melody.source;
    float p = finiteOr (source.pitch, 0.0f) + finiteOr (melody.voiceNotes[std::clamp (voice, 0, 3)], 0.0f);
    const float shift = finiteOr (melody.rootShift, 0.0f);
    if (shift != 0.0f)
        p = harmony::quantizePitch (p + shift, (harmony::ScaleType) std::clamp (source.scaleType, 0, 15),
                                    source.scaleType != 0 ? 1.0f : 0.0f, finiteOr (source.root, 0.0f));
    return p;
}

void addOffset (float* values, int n, float offset) noexcept
{
    if (offset != 0.0f)
        for (int k = 0; k < n; ++k)
            values[k] += offset;
}
} // namespace

// Picks one pitch source in a fixed order: running melody under MIDI play, then followed chord,
// then held voice plus track pitch. Tuning and fine pitch are applied on top, and the chord root
// is worked out separately at the end.
void BodyStage::trackNote (core::Track& track) noexcept
{
    auto& body = track.effects.bodyStage;
    auto& g = track.grains;
    const auto* snapshot = track.snapshots[0].get();

    // 1. The lowest held MIDI voice; the previous one when none is held.
    if (g.midiVoicesActive)
    {
        const int last = std::clamp (g.highestNoteSlot, 0, TrackGrains::voices - 1);
        // The flag lets the first held voice replace the stored pitch even when it is higher;
        // later voices must be strictly lower. Held 7, 4, 4 in slots 0 to 2 ends with pitch 4 in
        // slot 1. With no voice held nothing is written, so the last note stays in force after
        // release.
        bool any = false;
        for (int v = 0; v <= last; ++v)
            if (g.noteActive[v] && std::isfinite (g.noteOffset[v]) && (! any || g.noteOffset[v] < body.lowestHeldPitch))
            {
                body.lowestHeldPitch = g.noteOffset[v];
                body.lowestHeldSlot = v;
                any = true;
            }
    }
    g.fallbackNoteOffset = body.lowestHeldPitch;

    // The snapshot's values are used without a range check, while the raw mirror values are
    // limited here to 48 semitones and 100 cents either way.
    const float pitch = snapshot != nullptr
                            ? finiteOr (snapshot->pitch.semitones, 0.0f)
                            : std::clamp (finiteOr (track.mirrorValue (slot::pitchSemitones), 0.0f), -48.0f, 48.0f);
    const float fine = snapshot != nullptr
                           ? finiteOr (snapshot->pitch.fineCents, 0.0f)
                           : std::clamp (finiteOr (track.mirrorValue (slot::pitchFineCents), 0.0f), -100.0f, 100.0f);
    const float followOffset = snapshot != nullptr ? finiteOr (snapshot->harmony.leaderPitchOffset, 0.0f) : 0.0f;
    const auto scale = (harmony::ScaleType) (snapshot != nullptr ? std::clamp (snapshot->scale.type, 0, 15) : 0);
    const float amount = snapshot != nullptr ? std::clamp (finiteOr (snapshot->scale.active, 0.0f), 0.0f, 1.0f) : 0.0f;
    const float root = snapshot != nullptr ? std::clamp (finiteOr (snapshot->scale.root, 0.0f), 0.0f, 11.0f) : 0.0f;
    const int tuningRoot = (int) roundHalfAway (root);
    const auto* tuning = snapshot != nullptr ? snapshot->scale.tuning : nullptr;
    const bool pedal = snapshot != nullptr && snapshot->harmony.walkFollowMode == 4;
    // The chord's tones are followed while the track walks, follows a
    // leader's chord, or follows its tones or its pedal.
    const bool snapToChord = snapshot != nullptr && snapshot->harmony.linked;
    const float modulation = snapshot != nullptr ? roundHalfAway (snapshot->routes.pitchRounded) : 0.0f;
    const auto chordType = (harmony::ChordType) followChordType (track);
    const bool plain = keepTriadsPlain (track);
    const harmony::Chord* chord = followedChord (track);
    const auto& melody = track.harmony.melody;

    float p = 0.0f;
    // Set once the chord branch has snapped and retuned the pitch, so that step 4 does not tune it
    // a second time.
    bool chordSnapped = false;
    if (snapshot != nullptr && snapshot->pitch.midiPlay && melodyVoiceOffsetsInUse (melody, snapshot->harmony))
    {
        // 2. MIDI play over a running melody: the melody's note for the
        // lowest held voice.
        p = melodyVoicePitch (melody, body.lowestHeldSlot);
    }
    else if (chord != nullptr)
    {
        // 3. The followed chord, voiced around the held voice's scale note;
        // its root added unless the pedal is followed; snapped to its tones.
        const float base = pitch + followOffset;
        // The chord is revoiced only with a valid scale, a non-zero amount and a held pitch other
        // than 0. Otherwise the chord keeps its own voicing and the target stays unquantised.
        float target = base + body.lowestHeldPitch;
        harmony::Chord voiced = *chord;
        if (harmony::isValidScale (scale) && amount > 0.0f && body.lowestHeldPitch != 0.0f)
        {
            target = harmony::quantizePitch (target, scale, amount, root);
            voiced = harmony::transposeChordInScale (*chord, scale, root, base, target, chordType, plain);
        }
        // With modulation 0, target 4 and root offset 5 this gives 9; following the pedal it stays
        // at 4.
        p = modulation + target + (pedal ? 0.0f : voiced.rootOffset);
        if (snapToChord)
        {
            p = harmony::snapToPitchClassSet (p, harmony::chordPitchClasses (voiced), target);
            chordSnapped = true;
            if (tuning != nullptr && std::isfinite (p))
                p = tuning::retunePitch (*tuning, p, (float) voiced.rootPitchClass + target, tuningRoot);
        }
        else
            p = harmony::quantizePitch (p, scale, amount, root);
    }
    else
    {
        // 3. The held voice over the track pitch, quantised to the Random
        // focus notes while Random moves the pitch, else to the scale.
        p = modulation + body.lowestHeldPitch + pitch + followOffset;
        // The share is rounded before the test, so 0.4 counts as no random movement and the scale
        // is used.
        const float randomShare = roundHalfAway (snapshot != nullptr ? snapshot->random.pitchRounded : 0.0f);
        if (snapshot != nullptr && snapshot->random.quantisePitch && randomShare != 0.0f)
            p = harmony::snapToPitchClassSet (p, randomFocusSet (snapshot->scale.focus), root);
        else
            p = harmony::quantizePitch (p, scale, amount, root);
    }

    // 4. Tuning.
    if (tuning != nullptr && ! chordSnapped && std::isfinite (p))
    {
        // Only the whole semitone goes through the tuning and the remainder is added back: 7.25
        // becomes the tuned pitch of 7 plus 0.25.
        const float n = roundHalfAway (p);
        p = tuning::tunedPitch (*tuning, (int) n, tuningRoot) + (p - n);
    }

    // 5. The tracked note and the followed chord's root; following the
    // pedal, the delta from the root to the pedal note.
    body.trackedNote = finiteOr (p, 0.0f) + 0.01f * fine;
    track.effects.bodyTrackedNote = body.trackedNote;
    // Cleared on each call so that a root from an earlier chord is not taken as current.
    // chordRootPitch itself keeps its old value, so readers must check chordRootValid.
    body.chordRootValid = false;
    body.chordRootDelta = 0.0f;
    if (chord != nullptr)
    {
        const float r = harmony::chordNoteForGrain (*chord, pitch, body.lowestHeldPitch, scale, amount, root,
                                                    snapToChord, chordType, plain, tuning, false, &body.voicedChord);
        if (std::isfinite (r))
        {
            body.chordRootPitch = r;
            body.chordRootValid = true;
            if (pedal)
            {
                // The same call with the pedal flag set, so both notes go through equal scaling
                // and tuning. It passes null for the voiced chord to keep the one stored by the
                // root call. A root of 5 and a pedal note of 0 give a delta of -5.
                const float pedalNote =
                    harmony::chordNoteForGrain (*chord, pitch, body.lowestHeldPitch, scale, amount, root, snapToChord,
                                                chordType, plain, tuning, true, nullptr);
                body.chordRootDelta = std::isfinite (pedalNote) ? pedalNote - r : 0.0f;
            }
        }
    }
}

// Resets the follow fields first, so the early return below leaves neutral values and no chord
// sets. Past that point it chooses the pitch, then builds the interval sets for one model only.
void fillBodyFollow (core::Track& track, BodySettings& s) noexcept
{
    auto& body = track.effects.bodyStage;
    const auto* snapshot = track.snapshots[0].get();
    s.scalePitch = 0.0f;
    s.chordRootMode = false;
    s.chordRootPitch = body.chordRootPitch;
    s.chordSet8 = s.chordSet4 = s.chordSet2 = nullptr;
    if (s.follow != 2 && ! s.melodyMode)
        return;

    // Scale type and root come from the track whose harmony is followed, falling back to this
    // track; the chord number further down is always this track's own.
    const Track& source = snapshot != nullptr && snapshot->harmony.track != nullptr ? *snapshot->harmony.track : track;
    const int scaleType = std::clamp (source.mirrorIndex (slot::pitchScaleType), 0, 15);
    const int root = scaleType == 0 ? 0 : std::clamp (source.mirrorIndex (slot::pitchScaleRoot), 0, 11);
    const auto* tuning = snapshot != nullptr ? snapshot->scale.tuning : nullptr;

    // The pitch the body sits on: the melody's note for the lowest held voice
    // while the melody plays the grains, else the followed chord's root,
    // else the scale root.
    float p = (float) root;
    float delta = 0.0f;
    const bool chordMode1 = snapshot != nullptr && snapshot->harmony.walkFollowMode == 1;
    // The melody takes precedence over a valid chord root, and chordRootMode then stays false.
    const bool fromMelody = ! s.melodyMode && s.melodyActive && snapshot != nullptr
                            && melodyVoiceOffsetsInUse (track.harmony.melody, snapshot->harmony);
    if (fromMelody)
        p = melodyVoicePitch (track.harmony.melody, body.lowestHeldSlot);
    else if (body.chordRootValid)
    {
        p = body.chordRootPitch;
        delta = body.chordRootDelta;
        s.chordRootMode = true;
    }
    // The chord root was already worked out with the tuning in trackNote, so only the melody note
    // or scale root is tuned here.
    if (! s.chordRootMode && tuning != nullptr)
        p = tuning::tunedPitchFraction (*tuning, p, root);
    // Melody mode: the melody's notes set the frequency over the base.
    s.scalePitch = s.melodyMode ? 0.0f : finiteOr (p, 0.0f);
    // Cleared only now because the tuning test above still needs to know where the pitch came
    // from.
    if (s.melodyMode)
        s.chordRootMode = false;

    // Chord tunings: Sympathetic only.
    const int model = s.model == 5 ? 3 : std::clamp (s.model, 0, 2);
    // Invalidated before the model check, so sets from an earlier call do not stay marked as
    // usable when the model changes.
    body.chordSetsValid[0] = body.chordSetsValid[1] = body.chordSetsValid[2] = false;
    // Model 5 was mapped to 3 and leaves here, while any other value above 2 was clamped to 2 and
    // carries on.
    if (model != 2)
        return;
    const auto scale = (harmony::ScaleType) scaleType;
    const int chordSet = std::clamp (track.mirrorIndex (slot::chordNumber), 0, 22);
    const auto chordType = (harmony::ChordType) chordSet;
    const bool several = s.voices >= 1;
    const auto* chord = followedChord (track);
    // Follow mode 1 builds the sets from the scale and this track's chord number even while a
    // followed chord sounds.
    if (chord == nullptr || chordMode1)
    {
        int notes[5] {};
        float offset = 0.0f;
        int count = 0;
        if (scaleType != 0)
        {
            const float pitch =
                snapshot != nullptr ? snapshot->pitch.semitones : track.mirrorValue (slot::pitchSemitones);
            // The held note measured from the scale root: pitch 2, held 7 and root 2 give 7.
            const float x = finiteOr (pitch, 0.0f) + body.lowestHeldPitch - (float) root;
            // The melody's note is the chord's root: no root from the held pitch.
            if (! fromMelody)
                count = harmony::scaleChordIntervalsFromRoot (scale, x, chordType, notes, offset);
            // Reached when the melody supplies the note or no chord was found on the held pitch.
            // The offset is zeroed because the failed call may have written it, and the plain
            // scale chord needs no shift.
            if (count <= 0)
            {
                offset = 0.0f;
                count = harmony::scaleChordIntervals (scale, chordType, notes);
            }
        }
        // Without a count, as with scale type 0, the set is derived from the chord type instead of
        // the notes.
        body.chordSetsValid[0] = count > 0 ? harmony::uniqueSortedIntervals (notes, count, body.chordSet8)
                                           : harmony::bodyChordSet (scale, chordType, body.chordSet8);
        addOffset (body.chordSet8, 8, finiteOr (offset, 0.0f));
        if (several)
        {
            body.chordSetsValid[1] = count > 0 ? harmony::pickIntervals (notes, count, 4, body.chordSet4)
                                               : harmony::chordTypeIntervals (scale, chordType, 4, body.chordSet4);
            body.chordSetsValid[2] = count > 0 ? harmony::pickIntervals (notes, count, 2, body.chordSet2)
                                               : harmony::chordTypeIntervals (scale, chordType, 2, body.chordSet2);
            addOffset (body.chordSet4, 4, finiteOr (offset, 0.0f));
            addOffset (body.chordSet2, 2, finiteOr (offset, 0.0f));
        }
    }
    else
    {
        const int count = std::clamp ((int) chord->count, 0, 5);
        body.chordSetsValid[0] = harmony::uniqueSortedIntervals (chord->intervals, count, body.chordSet8);
        // Moves the set from the chord root to the pedal note; the delta is 0 unless the pedal is
        // followed and the chord root supplied the pitch.
        addOffset (body.chordSet8, 8, delta);
        if (several)
        {
            body.chordSetsValid[1] = harmony::pickIntervals (chord->intervals, count, 4, body.chordSet4);
            body.chordSetsValid[2] = harmony::pickIntervals (chord->intervals, count, 2, body.chordSet2);
            // With strumming on, the four- and two-note sets stay relative to the chord root; the
            // eight-note set is shifted either way.
            if (s.strumGrains < 1)
            {
                addOffset (body.chordSet4, 4, delta);
                addOffset (body.chordSet2, 2, delta);
            }
        }
    }
    // Done after the shifts, so the reordering works on the final intervals.
    if (s.melodyMode)
    {
        if (body.chordSetsValid[0])
            rootFirst (body.chordSet8, 8);
        if (body.chordSetsValid[1])
            rootFirst (body.chordSet4, 4);
        if (body.chordSetsValid[2])
            rootFirst (body.chordSet2, 2);
    }
    // The settings borrow arrays owned by the track's bodyStage. The next call rewrites them, so
    // the pointers must not be kept beyond it; null means that no set is available.
    s.chordSet8 = body.chordSetsValid[0] ? body.chordSet8 : nullptr;
    s.chordSet4 = body.chordSetsValid[1] ? body.chordSet4 : nullptr;
    s.chordSet2 = body.chordSetsValid[2] ? body.chordSet2 : nullptr;
}
} // namespace granular::fx
