#pragma once

#include "dsp/LfoShapes.h"
#include "engine/GranularEngine.h"

#include <array>
#include <utility>

// What the engine publishes for the displays and how the message thread reads
// it: the grain-visual triple buffer, the modulated playhead with the swept
// position range, and a few plain accessors. No lock on either side.
namespace granular
{
// Writers: the thread that renders the track.

// Collects every sounding grain of the track's pools (set 0 of voices 0 ..
// highest, then set 1) and publishes them; the end of a rendered block.
void collectAndPublishGrainVisuals (GranularEngine::Track& track) noexcept;
// The idle path's publication: one empty set after a rendered block, then
// nothing until the track renders again.
void publishGrainVisuals (GranularEngine::Track& track) noexcept;
// The playhead shown with the position modulation, and this block's swept
// range merged into the range the display has not taken yet.
void updateModulatedPlayhead (GranularEngine::Track& track) noexcept;

// Readers: the message thread.

// Copies up to `capacity` records of the track's newest publication; 0 when
// nothing is published or the writer won four races in a row.
int readGrainVisuals (const GranularEngine::Track& track, GranularEngine::GrainVisualInfo* destination,
                      int capacity) noexcept;
int readGrainVisuals (const GranularEngine& engine, int t, GranularEngine::GrainVisualInfo* destination,
                      int capacity) noexcept;
double getModulatedPlayhead (const GranularEngine& engine, int t) noexcept;
// The published range (NaN, NaN when none); the next block starts a fresh union.
std::pair<double, double> takePlayheadRange (GranularEngine& engine, int t) noexcept;
float getDestinationModulation (const GranularEngine& engine, int t, int d) noexcept;
float getModulationScale (const GranularEngine& engine, int t, int i) noexcept;
const juce::AudioBuffer<float>* getTrackSampleBuffer (const GranularEngine& engine, int t) noexcept;
GranularEngine::WindowView readWindowView (const GranularEngine& engine, int t) noexcept;
// The rates of the last block (all 0 while the track idles) and what each
// cloud envelope did to position, size, density and spray.
GranularEngine::PublishedRates readPublishedRates (const GranularEngine& engine, int t) noexcept;
std::array<GranularEngine::EnvelopeEffectView, 2> readEnvelopeEffectViews (const GranularEngine& engine, int t) noexcept;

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
// The freeze step the track's rhythm scheduler last played (Markers and
// Sequence styles); -1 while the track is not frozen, in another style, or no
// step has played yet.
int getFreezeStepCounter (const GranularEngine& engine, int t) noexcept;
// The master bus's largest limiter and total gain reduction (dB) since the
// last take; each take exchanges the maximum with 0.
float takeLimiterReductionMax (GranularEngine& engine) noexcept;
float takeTotalReductionMax (GranularEngine& engine) noexcept;
} // namespace granular
