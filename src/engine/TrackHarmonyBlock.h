#pragma once

#include "engine/GranularEngine.h"
#include "harmony/TrackHarmony.h"

// The harmony operations that take a whole track block: they read the
// track's mirror and identity and hand plain values to harmony/.
namespace granular::harmony
{
// The block's harmony settings from the track's own mirror, each clamped.
HarmonySettings harmonySettingsFromMirror (const core::Track& track) noexcept;

// A skipped track's harmony block start: takes the posted melody, counts its
// hold down, and runs the walk update when the Chord Walk is on.
void beginHarmonyBlock (core::Track& track, int sampleCount) noexcept;

void updateTrackHarmony (core::Track& track, const HarmonySettings& s, int walkLength, int mood, int lock,
                         float patience, float mutate, int sampleCount) noexcept;

// One sample of the track's walk clock.
void advanceHarmony (core::Track& track, int sample, bool followSteps, int tick, bool clockRunning) noexcept;

// O's feed as R must read it: live when O is R or has rendered this block.
const HarmonyFeed& harmonyStateFor (const core::Track& reader, const core::Track& other) noexcept;

// O's chord in force at t (counted from the rendered block's start) and its
// change stamp.
StampedChord chordAtSample (const core::Track& reader, const core::Track& other, std::int32_t t) noexcept;
// The melody pitch inputs of a track: its harmony source's feed as this track
// must read it, its sub-block offset, follow mode, tuning and index.
MelodyPitchContext melodyPitchContext (const core::Track& track) noexcept;

// The melody note of a step as an absolute pitch; false for a rest or no melody.
bool melodyPitchAt (core::Track& track, std::int64_t step, bool snap, int sampleOffset, float& pitch) noexcept;
} // namespace granular::harmony
