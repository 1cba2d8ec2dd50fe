#include "engine/BodyNote.h"

#include "engine/ParameterMirror.h"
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
using Track = GranularEngine::Track;

float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
float roundHalfAway (float v) noexcept { return std::isfinite (v) ? (float) std::lround (v) : 0.0f; }

// The chord the track follows (its own walk or the leader's), when it sounds.
const harmony::Chord* followedChord (const Track& track) noexcept
{
    const auto* snapshot = track.snapshots[0].get();
    if (snapshot == nullptr || snapshot->harmonyTrack == nullptr || ! snapshot->harmonyActive)
        return nullptr;
    const auto& feed = harmony::harmonyStateFor (track, *snapshot->harmonyTrack);
    if (! feed.chordAvailable || feed.currentChord.count <= 0)
        return nullptr;
    return &feed.currentChord;
}

int followChordType (const Track& track) noexcept
{
    const auto* snapshot = track.snapshots[0].get();
    if (snapshot == nullptr || snapshot->harmonyTrack == nullptr)
        return 0;
    return harmony::harmonyStateFor (track, *snapshot->harmonyTrack).chordType;
}

bool keepTriadsPlain (const Track& track) noexcept
{
    const auto* snapshot = track.snapshots[0].get();
    return snapshot != nullptr && snapshot->harmonyTrack != nullptr
           && harmony::harmonyStateFor (track, *snapshot->harmonyTrack).keepTriadsPlain;
}

void addOffset (float* values, int n, float offset) noexcept
{
    if (offset != 0.0f)
        for (int k = 0; k < n; ++k)
            values[k] += offset;
}
} // namespace

void BodyStage::trackNote (core::Track& track) noexcept
{
    auto& body = track.effects.bodyStage;
    auto& g = track.grains;
    const auto* snapshot = track.snapshots[0].get();

    // 1. The lowest held MIDI voice; the previous one when none is held.
    if (g.midiVoicesActive)
    {
        const int last = std::clamp (g.highestNoteSlot, 0, TrackGrains::voices - 1);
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

    const float pitch = snapshot != nullptr ? finiteOr (snapshot->pitchSemitones, 0.0f)
                                            : std::clamp (finiteOr (track.mirrorValue (slot::pitchSemitones), 0.0f), -48.0f, 48.0f);
    const float fine = snapshot != nullptr ? finiteOr (snapshot->pitchFineCents, 0.0f)
                                           : std::clamp (finiteOr (track.mirrorValue (slot::pitchFineCents), 0.0f), -100.0f, 100.0f);
    const float followOffset = snapshot != nullptr ? finiteOr (snapshot->leaderPitchOffset, 0.0f) : 0.0f;
    const auto scale = (harmony::ScaleType) (snapshot != nullptr ? std::clamp (snapshot->scaleType, 0, 15) : 0);
    const float amount = snapshot != nullptr ? std::clamp (finiteOr (snapshot->scaleActive, 0.0f), 0.0f, 1.0f) : 0.0f;
    const float root = snapshot != nullptr ? std::clamp (finiteOr (snapshot->scaleRoot, 0.0f), 0.0f, 11.0f) : 0.0f;
    const auto* tuning = snapshot != nullptr ? snapshot->tuning : nullptr;
    const int chordMode = snapshot != nullptr ? snapshot->walkFollowMode : 0;
    const bool snapToChord = false; // the chord tones are followed by the grains' own snapping only
    const auto chordType = (harmony::ChordType) followChordType (track);
    const bool plain = keepTriadsPlain (track);

    // 2.-4. The note: the held voice over the track pitch, voiced and
    // transposed with a followed chord, quantised to the scale and tuned.
    const harmony::Chord* chord = followedChord (track);
    float p = body.lowestHeldPitch + pitch + followOffset;
    if (chord != nullptr)
        p = harmony::chordNoteForGrain (*chord, pitch + followOffset, body.lowestHeldPitch, scale, amount, root,
                                        snapToChord, chordType, plain, tuning, chordMode == 4, nullptr);
    else
    {
        p = harmony::quantizePitch (p, scale, amount, root);
        if (tuning != nullptr && std::isfinite (p))
        {
            const float n = roundHalfAway (p);
            p = tuning::tunedPitch (*tuning, (int) n, (int) roundHalfAway (root)) + (p - n);
        }
    }

    // 5. The tracked note and the followed chord's root.
    body.trackedNote = finiteOr (p, 0.0f) + 0.01f * fine;
    track.effects.bodyTrackedNote = body.trackedNote;
    body.chordRootValid = false;
    body.chordRootDelta = 0.0f;
    if (chord != nullptr)
    {
        const float r = harmony::chordNoteForGrain (*chord, pitch, body.lowestHeldPitch, scale, amount, root, snapToChord,
                                                    chordType, plain, tuning, false, &body.voicedChord);
        if (std::isfinite (r))
        {
            body.chordRootPitch = r;
            body.chordRootValid = true;
        }
    }
}

void fillBodyFollow (GranularEngine::Track& track, BodySettings& s) noexcept
{
    auto& body = track.effects.bodyStage;
    const auto* snapshot = track.snapshots[0].get();
    s.scalePitch = 0.0f;
    s.chordRootMode = false;
    s.chordRootPitch = body.chordRootPitch;
    s.chordSet8 = s.chordSet4 = s.chordSet2 = nullptr;
    if (s.follow != 2 && ! s.melodyMode)
        return;

    const Track& source = snapshot != nullptr && snapshot->harmonyTrack != nullptr ? *snapshot->harmonyTrack : track;
    const int scaleType = std::clamp (source.mirrorIndex (slot::pitchScaleType), 0, 15);
    const int root = scaleType == 0 ? 0 : std::clamp (source.mirrorIndex (slot::pitchScaleRoot), 0, 11);
    const auto* tuning = snapshot != nullptr ? snapshot->tuning : nullptr;

    // The pitch the body sits on: the followed chord's root, else the scale root.
    float p = (float) root;
    float delta = 0.0f;
    const bool chordMode1 = snapshot != nullptr && snapshot->walkFollowMode == 1;
    if (body.chordRootValid)
    {
        p = body.chordRootPitch;
        delta = body.chordRootDelta;
        s.chordRootMode = true;
    }
    else if (tuning != nullptr)
        p = tuning::tunedPitchFraction (*tuning, p, root);
    // Melody mode: the melody's notes set the frequency over the base.
    s.scalePitch = s.melodyMode ? 0.0f : finiteOr (p, 0.0f);
    if (s.melodyMode)
        s.chordRootMode = false;

    // Chord tunings: Sympathetic only.
    const int model = s.model == 5 ? 3 : std::clamp (s.model, 0, 2);
    body.chordSetsValid[0] = body.chordSetsValid[1] = body.chordSetsValid[2] = false;
    if (model != 2)
        return;
    const auto scale = (harmony::ScaleType) scaleType;
    const int chordSet = std::clamp (track.mirrorIndex (slot::chordNumber), 0, 22);
    const auto chordType = (harmony::ChordType) chordSet;
    const bool several = s.voices >= 1;
    const auto* chord = followedChord (track);
    if (chord == nullptr || chordMode1)
    {
        int notes[5] {};
        float offset = 0.0f;
        int count = 0;
        if (scaleType != 0)
        {
            const float pitch = snapshot != nullptr ? snapshot->pitchSemitones : track.mirrorValue (slot::pitchSemitones);
            const float x = finiteOr (pitch, 0.0f) + body.lowestHeldPitch - (float) root;
            count = harmony::scaleChordIntervalsFromRoot (scale, x, chordType, notes, offset);
            if (count <= 0)
            {
                offset = 0.0f;
                count = harmony::scaleChordIntervals (scale, chordType, notes);
            }
        }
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
        addOffset (body.chordSet8, 8, delta);
        if (several)
        {
            body.chordSetsValid[1] = harmony::pickIntervals (chord->intervals, count, 4, body.chordSet4);
            body.chordSetsValid[2] = harmony::pickIntervals (chord->intervals, count, 2, body.chordSet2);
            if (s.strumGrains < 1)
            {
                addOffset (body.chordSet4, 4, delta);
                addOffset (body.chordSet2, 2, delta);
            }
        }
    }
    if (s.melodyMode)
    {
        if (body.chordSetsValid[0])
            rootFirst (body.chordSet8, 8);
        if (body.chordSetsValid[1])
            rootFirst (body.chordSet4, 4);
        if (body.chordSetsValid[2])
            rootFirst (body.chordSet2, 2);
    }
    s.chordSet8 = body.chordSetsValid[0] ? body.chordSet8 : nullptr;
    s.chordSet4 = body.chordSetsValid[1] ? body.chordSet4 : nullptr;
    s.chordSet2 = body.chordSetsValid[2] ? body.chordSet2 : nullptr;
}
} // namespace granular::fx
