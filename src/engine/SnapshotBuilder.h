#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/GranularEngine.h"
#include "harmony/Scales.h"

#include <array>

namespace granular
{
// Fills the track's parameter snapshot for a block of `blockLength` samples;
// `liveView` is the filled part of the live record buffer and `liveWriteIndex`
// its write position (0 during the first pass). Never two builds of one track
// at once. Allocates nothing and takes no lock.
void buildParameterSnapshot (core::Track& track, int outputChannels, int blockLength,
                             const juce::AudioBuffer<float>& liveView, int liveWriteIndex, bool liveReady) noexcept;

// Track `other`'s time line as `reader` must read it: the live fields when it
// is the reader or renders before it in this block, else the copy taken at the
// block start.
const GranularEngine::TimelineView& readTrackTimeline (const core::Track& reader, const core::Track& other) noexcept;

// The pieces of the build that stand on their own.

// The track whose tempo track `self` follows through the chain of
// `stepsFollowTrack` words (`follows[k]`, -1 none): -1 when there is none or
// the chain comes back to `self`.
int findTempoLeader (const std::array<int, GranularEngine::numTracks>& follows,
                     const std::array<bool, GranularEngine::numTracks>& exists, int self) noexcept;

// The density link's rate: overlap x 2600 / size, or `density` for no size.
float densityLinkRate (float overlap, float sizeMs, float density) noexcept;

// A pitch difference folded by whole octaves into -6..6 (ties away from zero).
float foldLeaderPitchOffset (float difference) noexcept;

// The ramp window's parameter limited so the peak lies at least 0.5 ms after
// the start and 2 ms before the end of an L ms window.
float rampWindowParam (float parameter, float lengthMs) noexcept;
// The window parameter actually used for a window of L ms.
float effectiveWindowParam (int shape, float parameter, float lengthMs, bool flat) noexcept;
// The edge fade of the Decay and Bounce windows for an L ms window.
float windowEdgeFade (bool decayOrBounce, float lengthMs) noexcept;

// The first of the 16 window slots after `start` (counting around) that is
// neither excluded nor in use by a grain; -1 when none is free.
int allocateWindowTable (const int useCounts[16], int start, int excludedA, int excludedB) noexcept;

// How note mode fits its voices into the grain budget.
struct NoteBudget
{
    int voices = 1;
    int layers = 1;
    int grainsPerTrigger = 1;
    float spreadWidth = 0.0f;
    float headroom = 16.0f;
    float ratio = 0.0f;
};
NoteBudget noteModeBudget (int chordTones, bool melodyRunning, float pitchSpread, int maxGrains, float freezeEstimate,
                           int gatedVoices, int grainsPerStart) noexcept;

// Grid lock of one voice: with its stored division and next line updated, the
// countdown to its next grain in samples (1 + samples to the next line).
double gridLockCountdown (double divisionBeats, double& storedDivision, double& nextLine, double beat,
                          double lastGrainBeat, double beatsPerSample) noexcept;

// Samples of one synced scan pass (`scanSync` 1..16), doubled with ping-pong;
// 0 for Off.
double scanCycleLength (int scanSync, double tempo, double fs, bool pingPong) noexcept;
// The scan rate scale from the block sum of destination Scan.
double scanRateScaleFor (float sum) noexcept;

// One step of the slice walk over n slices from `index` (forward, a random
// jump or a random step, by the sign and size of `walk`), drawing from `state`.
int stepSliceWalk (std::uint32_t& state, int index, int n, float walk) noexcept;

// The compensation of a total amplitude spread of `a` dB.
float ampCompensationDb (float a) noexcept;

// The body's equal-power blend of a grain's sends record at body mix x: from
// the record's Body lock (`wet`, negative none) its dry gain and its send into
// the body side bus, so that the grain reaches the body at the lock's amount
// whatever the mix. Returns the send.
float computeEqualPowerBlend (core::Track& track, core::FreezeGrainSends& sends, float x) noexcept;

// The destination sum d applied to a 0..1 parameter.
float applyDestinationModulation (float parameter, float sum) noexcept;

// The block's Random focus notes as a pitch-class set (for the grains' and
// the body's Random pitch quantiser).
harmony::PitchClassSet randomFocusSet (const FocusNotes& focus) noexcept;
} // namespace granular
