#pragma once

#include "core/ModulationState.h"
#include "engine/ModulationMaths.h"
#include "engine/SnapshotBuilder.h"
#include "engine/Track.h"

#include <algorithm>
#include <cmath>

// The stages of the snapshot build and the values they hand on. Every stage
// writes into the build's work record; the entry copies it into the track's
// first snapshot slot in one go at the end.
namespace granular::snapshot
{
// Destinations of the modulation matrix the stages read.
namespace dest
{
inline constexpr int position = 0, scan = 1, grainSize = 2, density = 3, spray = 4, rotate = 5, layer = 6, haze = 7,
                     center = 9, pitch = 10, cutoff = 11, resonance = 12, frequency = 13, structure = 14,
                     brightness = 15, damping = 16, bodyPos = 17, bodyMix = 18, delayMix = 19, reverbMix = 20,
                     volume = 21;
}

struct Build
{
    core::Track& track;
    core::ParameterSnapshot& s;
    const juce::AudioBuffer<float>& liveView;
    int liveWriteIndex = 0;
    bool liveReady = false;
    double fs = 44100.0;
    int n = 0;
    int offset = 0; // sub-block offset in the rendered block

    // Stage 1 to 3
    int order = 0;
    float motion = 0.0f;
    float sizeSpread = 0.0f;
    float positionSpread = 0.0f;
    float density = 0.0f;
    float bpm = 120.0f;
    float tempoOverride = 0.0f;
    const core::Track* tempoLeader = nullptr;
    int division = 4; // the density division index
    int syncChoice = 0; // densitySyncDivision as read
    bool densitySynced = false;
    double period = 0.0; // P, seconds of one division
    double stepLength = 0.0; // samples of one followed step, 0 none
    bool playing = false;
    bool resyncPending = false; // the track's flag as the build found it

    // Stage 4
    const core::Track* harmonyLeader = nullptr;
    int chordSize = 0;
    float ampSpread = 0.0f;

    // Stages 5 to 7
    core::ModSourceValues values {};
    float sums[core::modDestinationCount] {};

    // Stage 8
    bool freezeStarting = false; // the first frozen block

    // Stage 9
    int gatedVoices = 1;
    int highestVoice = 0;
    float expectedCloud = 0.0f;
};

inline float clampValue (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }
inline float mirrorRange (const core::Track& t, int slot, float lo, float hi) noexcept
{
    return clampValue (t.mirrorValue (slot), lo, hi);
}
// A slot's value within its parameter's catalogue range. The mirror's read
// already keeps it there; this clamp only turns a negative zero at a lower
// bound of zero into the bound, as the builder's reads always have.
inline float mirrorRange (const core::Track& t, int slot) noexcept
{
    const auto& info = GranularEngine::ParameterMirror::slotInfo (slot);
    return clampValue (t.mirrorValue (slot), info.minimum, info.maximum);
}
inline int mirrorChoice (const core::Track& t, int slot, int lo, int hi) noexcept
{
    return t.mirror.readInt (slot, lo, hi);
}
// A linear ramp's target: a new value restarts the ramp over its length (or
// jumps without one); an equal value changes nothing.
inline void rampTo (LinearRamp& ramp, float target) noexcept
{
    if (target == ramp.target)
        return;
    ramp.target = target;
    if (ramp.length <= 0)
    {
        ramp.current = target;
        ramp.remaining = 0;
        ramp.step = 0.0f;
        return;
    }
    ramp.remaining = ramp.length;
    ramp.step = (target - ramp.current) / (float) ramp.length;
}
inline float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }

// The route amount (source, destination) with its via factor, from the
// matrix's tables; 0 when no route joins the pair.
float routeWithVia (const core::Track& track, int source, int destination) noexcept;
// The voice gate (note voices 0..3).
inline bool voiceGate (const core::Track& track, int v) noexcept { return track.grains.noteActive[v]; }

// Stage 1 to 3 (frame, tempo, density) and the modulation stages 5 and 7.
void buildFrameAndDensity (Build& b) noexcept;
void buildModulation (Build& b) noexcept;
// Stage 4 (pitch, harmony, pan) and the window family of stage 4 and 6.
void buildPitchAndHarmony (Build& b) noexcept;
void buildWindow (Build& b) noexcept;
// Stage 6, 8 and 9 (spreads, freeze, sources, budget).
void buildSpreadsAndFreeze (Build& b) noexcept;
void buildFreezeBlock (Build& b) noexcept;
void buildSourcesAndBudget (Build& b) noexcept;
// Stage 9, per-voice lanes: per-voice envelopes, lanes on and off, the
// FILTER stage's per-grain filtering. envelopeVolumeGain is the product of the
// routed cloud envelopes' volume gains (1 without a route).
void buildVoiceLanes (Build& b) noexcept;
float envelopeVolumeGain (const core::Track& track, const core::ParameterSnapshot::VolumeModulation& volume) noexcept;
// Stage 10 (time lines, grid lock, scan).
void buildTimeLines (Build& b) noexcept;
// The walk's beat clock, around the walk's update in stage 4: it starts over
// when the track starts playing (or a freeze starts a stopped walking track),
// keeps to the host's bar while the host runs, and hands the block's start
// to the walk clock; then it moves on by the block while it runs.
void startWalkBeatClock (Build& b) noexcept;
void advanceWalkBeatClock (Build& b) noexcept;
// The beat moved onto the host's position within its bar, by less than half a bar.
double pullOntoHostBar (double beat, double hostSixteenths) noexcept;
// Stage 8, 11 and 12 (effect targets, bookkeeping, slices, last values).
void buildEffectTargets (Build& b) noexcept;
void buildBookkeeping (Build& b) noexcept;
void buildSlices (Build& b) noexcept;
void buildLastValues (Build& b) noexcept;
// What the track offers a track that follows it (read by the editor): hits
// while its freeze walks a rhythm pattern, steps while its time line is valid.
void buildFollowOffers (Build& b) noexcept;
} // namespace granular::snapshot
