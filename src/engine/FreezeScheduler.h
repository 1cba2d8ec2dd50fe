#pragma once

#include "core/EngineTypes.h"
#include "grains/FreezeScheduling.h"
#include "grains/GrainModulation.h"

// The freeze rhythm scheduler's entries: the per-voice freeze clock step
// with its pattern upkeep and event grains, and the per-sample pass that
// starts a voice's repeats and delayed grain. Called by the grain job on the
// audio thread or a render helper; no locks, no allocation.
namespace granular
{
struct TrackPosted;
struct GrainModulationClock;
namespace core
{
struct DriftState;
}
namespace fx
{
struct GrainFeedbackLoop;
}

// The regions of one track block the freeze scheduler reads and writes, so
// that it never sees the rest of the block. Filled once per chunk (the
// regions stay put while the chunk renders); the values are the chunk's.
struct FreezeTrackView
{
    // The grain pools the freeze grains start in, with the freeze voices'
    // generators and noise, the note offsets, the voice buses' chunk start
    // and the cloud's pending strikes.
    TrackGrains& grains;
    // The voices' clocks, repeats and delayed grains, the pattern upkeep's
    // stored settings and load, and what the displays read.
    TrackFreezeSchedule& schedule;
    // The freeze pattern, rebuilt by the upkeep and varied by the first voice.
    TrackFreezeRhythm& rhythm;
    // The step pattern the upkeep builds for the marker, sequence and rhythm
    // styles; its bar length paces the first voice's variations.
    core::StepPattern& stepPattern;
    // The sequence cells and style hits posted by the message thread, and
    // their versions.
    const TrackPosted& posted;
    // The grain feedback ring the replay reads; the last pattern event's time
    // is written back for the ring.
    fx::GrainFeedbackLoop& feedback;
    // The Drift source, whose output shares the sway's deviation.
    const core::DriftState& drift;
    // The grain job's modulation clock: the Freeze source rises toward each
    // event's level.
    GrainModulationClock& modulationClock;
    // The window scope's freeze-marker countdown, restarted when an event
    // grain plays a snap-shaped window.
    int& windowMarkerCountdown;
    // The Hann table a repeat of a window-freeze grain fades with.
    const float* hannTable = nullptr;
    // The track's own snapshot: its records stand in when the context
    // carries none (null: no snapshot, the entries do nothing).
    const core::ParameterSnapshot* ownSnapshot = nullptr;
    // The output rate (not positive: the track's fallback rate for events).
    double sampleRate = 0.0;
    // The track's clock (output samples) at the first sample of the render
    // call: the freeze clock stamps its events on it, and the time line
    // counts from them on the same clock.
    double clockAtStart = 0.0;
    // The track's index: the analysis source unless a capture names another.
    int trackIndex = 0;
};

// The view of a track block: its own regions, its rate and index.
FreezeTrackView freezeTrackViewOf (core::Track& track) noexcept;

// One freeze event of a gated voice whose countdown ran out: keeps the
// pattern up to date, walks the voice one event on, starts the event's grains,
// publishes the clock, fills the sample's step event when the event sounds and
// adds the time to the next event to the voice's countdown.
void runFreezeRhythmStep (const FreezeTrackView& view, FreezeContext& freezeContext, int voice, int sample,
                          int firstGatedVoice, float lfo1Value, const GrainModulation& grainModulation,
                          core::StepEvent& stepEvent) noexcept;

// Starts the voice's delayed grain and repeats that are due at the sample.
void runScheduledFreezeGrains (const FreezeTrackView& view, FreezeContext& freezeContext, int voice,
                               int sample) noexcept;

// Checks the track's freeze pattern against the snapshot and the freeze
// source's analysis and rebuilds it when they differ; true when a playable
// pattern exists.
bool updateFreezePattern (const FreezeTrackView& view, const FreezeContext& freezeContext) noexcept;

// Stores in `load` the tick and pattern length of the step pattern in use,
// and the load and main-event count of the freeze pattern.
void estimateFreezePatternLoad (FreezePatternLoad& load, const core::FreezePattern& pattern,
                                const core::StepPattern& stepPattern, bool sequence, int userMarkerCount,
                                double sourceLength, double sourceRate) noexcept;

// The expected number of sounding freeze grains from the stored load: (main
// events x grain size + load x tick length) x e / pattern length, at most 48.
double expectedFreezeGrains (const FreezePatternLoad& load, double grainSizeSource, double e) noexcept;
} // namespace granular
