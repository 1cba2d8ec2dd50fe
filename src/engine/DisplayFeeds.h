#pragma once

#include "core/DisplayViews.h"
#include "dsp/LfoShapes.h"
#include "engine/GranularEngine.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// What the engine publishes for the displays and how the message thread reads
// it: the grain-visual triple buffer, the modulated playhead with the swept
// position range, and a few plain accessors. No lock on either side.
namespace granular
{
// Writers: the thread that renders the track.

// Collects every sounding grain of the track's pools (set 0 of voices 0 ..
// highest, then set 1) and publishes them; the end of a rendered block.
void collectAndPublishGrainVisuals (core::Track& track) noexcept;
// The idle path's publication: one empty set after a rendered block, then
// nothing until the track renders again.
void publishGrainVisuals (core::Track& track) noexcept;
// The playhead shown with the position modulation, and this block's swept
// range merged into the range the display has not taken yet.
void updateModulatedPlayhead (core::Track& track) noexcept;

// Readers: the message thread.

// Copies up to `capacity` records of the track's newest publication; 0 when
// nothing is published or the writer won four races in a row.
int readGrainVisuals (const core::Track& track, core::GrainVisualInfo* destination, int capacity) noexcept;
int readGrainVisuals (const GranularEngine& engine, int t, core::GrainVisualInfo* destination, int capacity) noexcept;
double getModulatedPlayhead (const GranularEngine& engine, int t) noexcept;
// The published range (NaN, NaN when none); the next block starts a fresh union.
std::pair<double, double> takePlayheadRange (GranularEngine& engine, int t) noexcept;
float getDestinationModulation (const GranularEngine& engine, int t, int d) noexcept;
float getModulationScale (const GranularEngine& engine, int t, int i) noexcept;
const juce::AudioBuffer<float>* getTrackSampleBuffer (const GranularEngine& engine, int t) noexcept;
core::WindowView readWindowView (const GranularEngine& engine, int t) noexcept;
// The rates of the last block (all 0 while the track idles) and what each
// cloud envelope did to position, size, density and spray.
core::PublishedRates readPublishedRates (const GranularEngine& engine, int t) noexcept;
std::array<core::EnvelopeEffectView, 2> readEnvelopeEffectViews (const GranularEngine& engine, int t) noexcept;

// The modulation sources of track t (clamped to 0..3) as the scopes show them,
// each a word the rendering thread published at its last block. LFO n is 0
// or 1 (clamped): its output, phase 0..1, rate factor (modulated rate / set
// rate) and whether it holds a latched value.
float readLfoValue (const GranularEngine& engine, int t, int n) noexcept;
float readLfoPhase (const GranularEngine& engine, int t, int n) noexcept;
float readLfoRateFactor (const GranularEngine& engine, int t, int n) noexcept;
bool readLfoHeld (const GranularEngine& engine, int t, int n) noexcept;
// View 0..3 (clamped): LFO 1 left, LFO 1 right, LFO 2 left, LFO 2 right;
// copied one field at a time, so it may mix two consecutive blocks.
lfo::StepLatchView readStepLatchView (const GranularEngine& engine, int t, int view) noexcept;
// The Random source: its output, the value of the step now playing, loop
// entry i (clamped to 0..31) with its valid flag, and the loop index.
float readRandomValue (const GranularEngine& engine, int t) noexcept;
float readRandomRawValue (const GranularEngine& engine, int t) noexcept;
float readRandomLoopValue (const GranularEngine& engine, int t, int i, bool& valid) noexcept;
int readRandomLoopIndex (const GranularEngine& engine, int t) noexcept;
// Cloud envelope e (0 or 1, clamped): its current level.
float readCloudEnvelopeLevel (const GranularEngine& engine, int t, int e) noexcept;
// The shared sync tempo the processor writes into the track's mirror each
// block (0 while Global Sync is off).
float readSyncTempo (const GranularEngine& engine, int t) noexcept;
// Whether LFO n (0 or 1, clamped) of track t ran clock-locked in its last block.
bool readLfoClockLocked (const GranularEngine& engine, int t, int n) noexcept;
// What the editor's rules read of track t (clamped to 0..3), as its last
// block left it: whether it offers hits or steps to a track that follows it,
// whether its freeze style is locked (the rhythm has nothing to play from),
// and whether its grain engine waits for its synced start.
bool readHitsAvailable (const GranularEngine& engine, int t) noexcept;
bool readStepsAvailable (const GranularEngine& engine, int t) noexcept;
bool readFreezeStyleLocked (const GranularEngine& engine, int t) noexcept;
bool readWaitingForBar (const GranularEngine& engine, int t) noexcept;
// The freeze step the track's rhythm scheduler last played (Markers and
// Sequence styles); -1 while the track is not frozen, in another style, or no
// step has played yet.
int getFreezeStepCounter (const GranularEngine& engine, int t) noexcept;
// The master bus's largest limiter and total gain reduction (dB) since the
// last take; each take exchanges the maximum with 0.
float takeLimiterReductionMax (GranularEngine& engine) noexcept;
float takeTotalReductionMax (GranularEngine& engine) noexcept;

// What a track display shows of track t (clamped to 0..3). The sample and its
// analysis belong to the message thread that installed them, so these read
// the message thread's own records.
// The track whose analysed sample t plays as its freeze source, -1 for its own.
int readSharedSourceTrack (const GranularEngine& engine, int t) noexcept;
// The loaded sample's own rate (0 without a sample) and analysis identity (0).
double readSampleRate (const GranularEngine& engine, int t) noexcept;
std::uint64_t readSampleAnalysisId (const GranularEngine& engine, int t) noexcept;
// The sample's onsets as fractions of its length, ascending; empty without one.
std::vector<float> readOnsetPositions (const GranularEngine& engine, int t);

// Words the rendering thread publishes for a track display.
// The grains of the newest publication (0 while the track idles).
int readSoundingGrainCount (const GranularEngine& engine, int t) noexcept;
// The ring of the last 64 rhythm hits played (positions 0..1), copied into
// ring64; returns the running count of hits written.
std::uint32_t readHitTrail (const GranularEngine& engine, int t, float* ring64) noexcept;
// The five automatic rhythm-hit positions (-1: slot not in use), the pattern
// shift and the snap window, as fractions of the sample.
std::array<float, 5> readAutoHitPositions (const GranularEngine& engine, int t) noexcept;
float readHitOffset (const GranularEngine& engine, int t) noexcept;
float readHitSnapTolerance (const GranularEngine& engine, int t) noexcept;
// The pattern's other markers (at most 48): positions 0..1 and kinds 1..3.
int readOnsetHits (const GranularEngine& engine, int t, float* positions, int* kinds, int capacity) noexcept;

// The live-input capture of track t: its rate, capacity, filled length (the
// capacity once it wraps), write position, first-fill flag and peak level;
// the 1024-column minimum and maximum summary is copied into the two tables
// when they are given.
struct LiveCaptureView
{
    double sampleRate = 0.0;
    std::int64_t capacity = 0;
    std::int64_t filled = 0;
    std::int64_t writePosition = 0;
    bool firstFill = true;
    float level = 0.0f;
};
inline constexpr int liveCaptureColumns = 1024;
LiveCaptureView readLiveCapture (const GranularEngine& engine, int t, float* minima, float* maxima) noexcept;
} // namespace granular
