#pragma once

#include "grains/SpawnContext.h"
#include "harmony/Scales.h"

#include <cstdint>

// A queued (strummed) grain, due to start, retuned to the chord in force:
// its tone moves to the same tone of the new chord, its glide is re-aimed at
// the nearest chord tone, and a body note taken from the chord follows it.
namespace granular
{
struct QueuedRetuneInput
{
    const harmony::Chord* chord = nullptr; // the chord in force; null without a harmony track
    std::int64_t stamp = -1; // its change stamp
    int chordType = 0; // the harmony state's chord type (voicing)
    bool keepTriadsPlain = false; // and its spread
    float voiceOffset = 0.0f; // the voice's pitch offset (MIDI note - 60)
    float pitchBase = 0.0f; // pitchSemitones + the follow transpose
    int scaleType = 0;
    float quantizeAmount = 0.0f;
    float scaleRoot = 0.0f;
    bool harmonyOn = false; // the chord walk is not Off
    int chordSet = 0; // 0 Off
    bool chordSnap = false; // grains snap to the chord tones
    bool melodyActive = false;
    const tuning::TuningBlock* tuning = nullptr;
    bool bodyStrums = false; // the body strums on grains
    bool noteRateRipple = false; // the ripple runs at the note's rate
    float lowestOpenOffset = 0.0f; // the lowest open voice's offset
    float pitchFineCents = 0.0f;
    bool pedal = false; // walkFollow is Pedal
};

// Retunes the grain in place: a grain queued from a chord (stamp 0 or more)
// moves when the chord changed since; a body note taken from the chord is
// refreshed either way.
void retuneQueuedGrain (core::DelayedGrain& grain, const QueuedRetuneInput& in) noexcept;
} // namespace granular
