#pragma once

#include "grains/XorShift128Plus.h"

#include <cstdint>

namespace granular
{
// Per-grain decisions shared by the cloud spawner and the freeze rhythm
// scheduler. The track-side state they move is passed in; they allocate nothing.

// p > a uniform draw: p <= 0 is never true, and the generator always advances.
bool randomChance (XorShift128Plus& generator, float p) noexcept;

// A uniform draw in [-w, w].
float randomSymmetric (XorShift128Plus& generator, float w) noexcept;

// The chord tone 0..n-1 the next grain takes in the chord order (1 Down,
// 2 Up-Down, 3 Random, else Up), stepping the voice's running index; the
// generator is drawn only for Random.
int nextChordTone (int order, int n, int& index, XorShift128Plus& generator) noexcept;

// The track's step sharing state: voices played together take the same index.
struct StepShareState
{
    int64_t stepShareCounter = 0; // the next index to hand out
    uint32_t stepShareTakers = 0; // voices that took the current index
    uint32_t stepShareSecond = 0; // voices that took it a second time
    uint32_t stepSharePrevious = 0; // takers of the index before
};

// openGates: bit mask of the voices whose MIDI gate is open.
int64_t sharedVoiceStepIndex (StepShareState& share, uint32_t openGates, int voice) noexcept;

// The track's hits of one block.
struct TrackHit
{
    int32_t sampleOffset = 0;
    int32_t unused = 0;
    int64_t hitNumber = 0;
    bool accent = false;
};

struct TrackHitList
{
    static constexpr int kCapacity = 32;
    TrackHit entries[kCapacity] {};
    bool enabled = false;
    int32_t count = 0;
    int64_t hitCounter = 0;
    double lastHitTime = -1.0e300; // track samples
};

// The tempo enters as beats per sample when that is above 0, else as BPM at the output rate.
struct HitClock
{
    double blockStart = 0.0; // the track's block start, in track samples
    double fractionalClock = 0.0; // the track's fractional clock
    double beatsPerSample = 0.0;
    double bpm = 0.0;
    double outputRate = 0.0;
};

void recordTrackHit (TrackHitList& hits, const HitClock& clock, int32_t sampleOffset) noexcept;
// Appends one hit, numbered by the list's counter, while the list is armed and has room.
void appendTrackHit (TrackHitList& hits, int32_t sampleOffset, bool accent) noexcept;

// An evenly spread share `alternate` of the grains reverses exactly the
// fraction `probability`; the rest keep the random flip.
bool reverseDecision (bool flip, float probability, float alternate, double& rateAccumulator,
                      double& countAccumulator) noexcept;

float signedPower (float x, float p) noexcept;
// |v| mirrored over 0..1..0 with period 2: a position pushed past an edge
// comes back inside instead of sticking to it.
double foldUnit (double v) noexcept;
float ringShape (float x, float layer, float width) noexcept;

// Scatter patterns: 2 Inward, 3 Outward, 4 Random; others a Weyl sequence.
float nextScatterValue (double& phase, int pattern, XorShift128Plus& generator, double step) noexcept;

void rotatePoint (float& x, float& y, float turns) noexcept;

// A follow curve at a step, wrapping; an empty curve reads 0.
float readFollowCurve (const float* curve, int32_t length, int64_t step) noexcept;
} // namespace granular
