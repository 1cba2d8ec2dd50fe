#pragma once

#include "engine/GranularEngine.h"

namespace granular
{
// 1 when track i must render after track k in this block (it reads k's steps,
// hits, follow curve or chord), else 0; 0 for i = k or an index outside 0..3.
// Reads the links the block render worked out at the block start.
int tracksDepend (const GranularEngine& engine, int i, int k) noexcept;

// A track that produces no sound this block and whose tail has run out.
bool canSkipTrack (const core::Track& track) noexcept;

// Keeps a skipped track's published state consistent without rendering.
void renderIdleTrack (GranularEngine& engine, core::Track& track, int n) noexcept;
// Clears the buffer, builds the snapshot and renders the chunks.
void renderTrackSingleThreaded (GranularEngine& engine, core::Track& track, juce::AudioBuffer<float>& buffer,
                                int n) noexcept;
// Every grain chunk, then every effect chunk, then the end of the track's block.
void renderTrackChunks (GranularEngine& engine, core::Track& track, juce::AudioBuffer<float>& buffer, int n) noexcept;
// The snapshot with the arguments the block render always passes: the buffer's
// channel count and n, the live record view, its write position and readiness.
void buildTrackSnapshot (core::Track& track, int channels, int n) noexcept;

// Feeds track t's output to the send bus at the track's send level, ramped
// over 20 ms; `offset` is where the buffer's first sample lies in the block.
void mixTrackOutput (GranularEngine& engine, int t, const juce::AudioBuffer<float>& buffer, int offset, int count,
                     int channels, int blockLength, bool sendBusLargeEnough) noexcept;
// Closes a rendered track's block after its last effect chunk.
void finishTrackBlock (core::Track& track) noexcept;
// Plays the current track's loaded sample into the output while the preview runs.
void renderSamplePreview (GranularEngine& engine, juce::AudioBuffer<float>& output, int n) noexcept;
} // namespace granular
