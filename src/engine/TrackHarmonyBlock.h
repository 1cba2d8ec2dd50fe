#pragma once

#include "engine/GranularEngine.h"
#include "harmony/TrackHarmony.h"

// The harmony operations of a track block: those that read the track's
// mirror and identity hand plain values to harmony/; the feed and melody
// reads take only the harmony regions they read.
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

// O's feed as R must read it: live when O is R or has rendered this block
// (R's region lists which tracks have); `otherIndex` is O's track index.
const HarmonyFeed& harmonyStateFor (const TrackHarmony& reader, const TrackHarmony& other, int otherIndex) noexcept;

// O's chord in force at t (counted from the rendered block's start) and its
// change stamp.
StampedChord chordAtSample (const TrackHarmony& reader, const TrackHarmony& other, int otherIndex,
                            std::int32_t t) noexcept;

// The harmony region of the track this track's melody follows (possibly its
// own), null without one.
const TrackHarmony* harmonySourceOf (const core::Track& track) noexcept;

// The melody pitch inputs of a track from its harmony region, index, the
// sub-block offset and tuning, and its harmony source's region (null none):
// the source's feed as this track must read it and the follow mode.
MelodyPitchContext melodyPitchContext (const TrackHarmony& own, int ownIndex, int subBlockOffset,
                                       const TrackHarmony* source, const tuning::TuningBlock* tuning) noexcept;

// The melody note of a step as an absolute pitch; false for a rest or no melody.
bool melodyPitchAt (core::Track& track, std::int64_t step, bool snap, int sampleOffset, float& pitch) noexcept;
} // namespace granular::harmony
