#pragma once

#include "dsp/RandomDrift.h"
#include "engine/GranularEngine.h"

// The engine side of the modulation sources: reading their settings from a
// track's mirror, the block-rate matrix, the LFO block steps, the cloud
// envelope settings, the Random and Drift block updates, and the update that
// keeps an idle track's sources moving. Everything here runs on the thread
// that currently owns the track and allocates nothing, except the envelope
// preparation.
namespace granular
{
// An LFO's settings, read from the mirror and clamped.
struct LfoSettings
{
    bool enabled = false;
    float rateHz = 1.0f;
    bool synced = false;
    int division = 4;
    double startPhase = 0.0; // 0..1
    int trigMode = 0; // 0 Free, 1 Trig, 2 Hold
    int every = 1;
    int shape = 0;
    int steps = 1;
    float smooth = 0.0f;
    float tilt = 0.0f;
    double stereoOffset = 0.0; // 0..0.5
    float stagger = 0.0f;
};
LfoSettings readLfoSettings (const core::Track& track, int lfo) noexcept;

// The tempo the track syncs to: the global tempo when set, else the leader's,
// else the track's bpm, in 20..300.
float syncTempo (const core::Track& track) noexcept;
float syncedRateHz (const core::Track& track, float hz, bool synced, int division) noexcept;

// The word in which a source (0 LFO 1 .. 6 Cloud Env 2) publishes its value at
// the end of each block; displays and the processor's scene morph read it.
std::atomic<float>& publishedSourceWord (core::Track& track, int source) noexcept;
const std::atomic<float>& publishedSourceWord (const core::Track& track, int source) noexcept;

// The block's source values and on-flags, before any source advances.
void fillModSourceValues (const core::Track& track, core::ModSourceValues& values, bool freezeEngaged) noexcept;

// The 186-route matrix into the 29 destination sums and the side tables;
// each route's via source as read also into routeVia when given.
void evaluateModulationMatrix (core::Track& track, const core::ModSourceValues& values,
                               int* routeVia = nullptr) noexcept;

// What the snapshot builder knows of the block for the LFO steps.
struct LfoBlockInputs
{
    bool transportRunning = false; // the host transport is present and running
    double positionSixteenths = 0.0;
    int offsetSamples = 0;
    bool plays = false;
    bool freezeEngaged = false;
    bool followsLeader = false; // the track follows a leader's transport
    bool leaderRunning = false; // and that transport runs
    bool globalTempoSet = false;
    int sampleCount = 0;
    // both LFOs' settings when the caller has read them this block, else
    // they are read here
    const LfoSettings* settings = nullptr;
};

// The snapshot's LFO steps of a block: start phase, clock lock, play and
// freeze starts, division changes, effective rates, holds, published values
// and beat counters. Phases are not advanced.
void updateLfosForBlock (core::Track& track, const LfoBlockInputs& in) noexcept;

// The LFO stagger rows for `voices` note-following voices (after the matrix).
// `settings`: both LFOs' settings of this block, or nullptr to read them.
void updateLfoStagger (core::Track& track, int voices, bool densityFollowsNotes,
                       const LfoSettings* settings = nullptr) noexcept;

// A cloud envelope's block settings from the mirror; `tempo` is the sync
// tempo. Group-1 amounts come from the caller (after via).
void buildCloudEnvelopeSettings (const core::Track& track, core::CloudEnvelopeSettings& out, int envelope,
                                 float densityAmount, float sizeAmount, float sprayAmount, float positionAmount,
                                 float tempo) noexcept;
// Both envelopes with their group-1 amounts as the matrix read them this
// block, its via multipliers, and the mutual-trigger flag.
void buildCloudEnvelopePair (const core::Track& track, core::CloudEnvelopeSettings& first,
                             core::CloudEnvelopeSettings& second) noexcept;

// Random
modulation::RandomStepSettings randomStepSettings (const core::Track& track) noexcept;
// `count` Random steps with the settings as they stand; the settings are read
// only when a step is due.
void takeRandomSteps (core::Track& track, int count) noexcept;
void takePostedRandomLoop (core::Track& track) noexcept;
void applyPendingRandomReset (core::Track& track) noexcept;
void clockRandomModulator (core::Track& track, int sampleCount) noexcept;
void publishRandomModulator (core::Track& track, bool enabled) noexcept;
void restartRandomForPlay (core::Track& track) noexcept;

// Drift: n sample steps and the published value.
void updateDrift (core::Track& track, int sampleCount) noexcept;

// The display copies of latch rows 0 and 1 of both LFOs, and the block-start
// copies of all six rows of both that the effect chain reads.
void publishStepLatchViews (core::Track& track) noexcept;

// The block update of a track that does not render: its sources advance by
// `sampleCount` samples.
void updateModulationSources (core::Track& track, int sampleCount) noexcept;

// Cloud envelope preparation (message thread, may allocate) and reset.
void prepareCloudEnvelopes (core::Track& track, double sampleRate);
void resetCloudEnvelopes (core::Track& track) noexcept;
} // namespace granular
