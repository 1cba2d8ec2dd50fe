#pragma once

#include "grains/SpawnContext.h"
#include "grains/XorShift128Plus.h"
#include "harmony/Scales.h"

#include <cstdint>

// The pitch of a freeze event grain: the voice offset pulled into the scale,
// the harmony leader's walk chord voiced around it, the melody note, the
// chord-tone or scale quantise and the tuning, all through the harmony code
// and the track's harmony state as the grain job hands them in (the spawn
// context of the block). Audio side; no allocation.
namespace granular
{
struct FreezeEventPitch
{
    float pitch = 0.0f; // semitones, quantised, tuned and fine-tuned
    float unquantised = 0.0f; // before the quantise (for the pitch lock)
    float quantised = 0.0f; // after the quantise, before the tuning
    float base = 0.0f; // b + o + f: where the step pitch codes start
    float ratio = 1.0f;
    bool hasChord = false;
    harmony::Chord chord {}; // the event's chord (voiced), when hasChord
};

// The per-voice state the event pitch keeps (chord note order, melody triggers).
struct FreezePitchVoice
{
    int32_t chordNoteIndex = 0;
    int64_t triggers = 0;
};

// The event pitch. `followOffset` is the harmony leader's root relative to
// this track's (-6..6), `modulation` lfo x depth x 12 + the pitch modulation
// sums (rounded here), `voiceOffset` the MIDI note - 60, `sample` the
// event's offset in the chunk's block; the generator draws the chord note of
// the Random order only. A null harmony gives the plain pitch b + o + x + fine.
FreezeEventPitch freezeEventPitch (const SpawnContext* harmony, float pitchSemitones, float followOffset,
                                   float pitchFineCents, float modulation, float voiceOffset, int sample, int voice,
                                   FreezePitchVoice& state, XorShift128Plus* generator) noexcept;

// Quantise (chord tones, else the scale by its amount) and tuning of a pitch
// in semitones, without the fine tune.
float quantizeFreezePitch (const SpawnContext* harmony, const FreezeEventPitch& event, float pitch) noexcept;
float tuneFreezePitch (const SpawnContext* harmony, const FreezeEventPitch& event, float pitch) noexcept;

// A step's pitch code c > 0: the degree {0,1,2,3,4,3,2,1}[(c-1) mod 8] of the
// scale's note list (the minor pentatonic without a scale) added to the
// event's base, quantised and tuned; the ratio with the fine tune.
float freezeStepPitchRatio (const SpawnContext* harmony, const FreezeEventPitch& event, int code,
                            float pitchFineCents) noexcept;

// A cell's pitch lock L (semitones) applied to the event pitch's ratio.
float freezePitchLockRatio (const SpawnContext* harmony, const FreezeEventPitch& event, float ratio, int lock,
                            float pitchFineCents) noexcept;
} // namespace granular
