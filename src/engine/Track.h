#pragma once

#include "analysis/FreezePattern.h"
#include "analysis/TrackAnalysis.h"
#include "effects/TrackEffects.h"
#include "engine/GranularEngine.h"
#include "engine/ParameterMirror.h"
#include "core/ParameterSnapshot.h"
#include "engine/SnapshotState.h"
#include "engine/SourceState.h"
#include "engine/TrackState.h"
#include "grains/FreezeScheduling.h"
#include "grains/TrackGrains.h"
#include "harmony/TrackHarmony.h"

#include <atomic>
#include <memory>

namespace granular
{
// One of the engine's four track blocks: every piece of per-track state the
// audio path touches, composed of the subsystems' own records. Large: never
// build one on the stack, never copy it.
struct core::Track
{
    static constexpr double fallbackSampleRate = 44100.0;

    explicit Track (int trackIndex);
    ~Track();

    GranularEngine::SourceState liveInput;
    TrackTiming timing;
    TrackCurves curves;
    TrackLinks links;
    std::array<Track*, numTracks> tracks {};
    std::unique_ptr<ParameterSnapshot> snapshots[2];

    // Identity
    int index = 0;
    const tuning::TuningBlock* tuning = nullptr;

    TrackAnalysis analysis;
    // The freeze rhythm pattern (built off the hot path by the scheduler's
    // upkeep) and the scheduler's clocks, repeats and delayed grains.
    TrackFreezeRhythm freezeRhythm;
    TrackFreezeSchedule freezeSchedule;

    GranularEngine::ParameterMirror mirror;

    TrackGrains grains;
    core::SpectralSmear smear; // the spectral smear ("Haze")
    double sampleRate = fallbackSampleRate;
    TrackHarmony harmony;
    TrackWindows windows;
    TrackModulation modulation;
    TrackPosted posted;
    fx::TrackEffects effects;
    TrackDisplay display;
    fx::GrainFeedbackLoop feedback;

    // What the snapshot builder keeps across blocks.
    TrackSnapshotState snapshotState;

    // Clamped mirror reads: a value, a choice index and a switch.
    float mirrorValue (int slot) const noexcept { return mirror.readFloat (slot); }
    int mirrorIndex (int slot) const noexcept { return mirror.readInt (slot); }
    bool mirrorOn (int slot) const noexcept { return mirror.readFlag (slot); }

    JUCE_DECLARE_NON_COPYABLE (Track)
};

// Message thread, engine lock held, helpers stopped: sizes every buffer of the
// track for the rate (44100 when not positive), block size and channel count,
// snaps the smoothers to the mirror and clears the running state. Buffers
// whose size holds are kept.
void prepareTrack (core::Track& track, double sampleRate, int maximumBlockSize, int channels);

// Back to silence without changing a size: no allocation, no lock.
void resetTrack (core::Track& track) noexcept;

// The track's timing state back to a fresh start when the transport starts;
// the sample, analyses, mirror, modulation, effects and playheads stay.
void resetTrackOnTransportStart (core::Track& track) noexcept;

// The chord order starts over: every voice, cloud and freeze, takes the
// order's first tone at its next chord step.
void restartChordOrder (core::Track& track) noexcept;

// The grain job's bus bookkeeping back to its start values.
void clearGrainBusState (core::Track& track) noexcept;

// The effect chain's reads of the mirror, and the tail a track keeps
// rendering after its last sound: the base tail, or the delay time plus 0.3 s
// while the delay can still sound.
fx::FilterSettings filterSettings (const core::Track& track) noexcept;
fx::Vibrato::Settings vibratoSettings (const core::Track& track) noexcept;
fx::Flanger::Settings flangerSettings (const core::Track& track) noexcept;
fx::Chorus::Settings chorusSettings (const core::Track& track) noexcept;
fx::ReverbSettings reverbSettings (const core::Track& track) noexcept;
int tailLengthSamples (const core::Track& track) noexcept;
// Delay time in ms from the mirror, limited to what the main delay line holds
// at `trackRate`.
float effectiveDelayTimeMs (const core::Track& track, float tempo, double fs, double trackRate) noexcept;
} // namespace granular
