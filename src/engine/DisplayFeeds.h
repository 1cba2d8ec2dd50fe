#pragma once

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
} // namespace granular
