#pragma once

#include "effects/ChainInput.h"
#include "effects/ChainModulation.h"
#include "effects/FilterLaneBank.h"
#include "engine/GranularEngine.h"

namespace granular::fx
{
// The effect job of one chunk of a track's output buffer: the chain in place,
// then the track volume and the silence count. Called once per chunk in
// chunk order, after the track's grain job for that chunk, never concurrently
// for one track.
void runFxJob (core::Track& track, juce::AudioBuffer<float>& output, int startSample, int length) noexcept;

// The chain in its fixed order: the grain high-pass, the live feedback copy
// and the grain feedback loop on the input, then FILTER, DIFFUSER, BODY,
// VIBRATO, CHORUS, FLANGER, DELAY and REVERB, with a non-finite check after
// the input and after every stage; then the track volume and the silence
// count. It is cut in three sections that share no state within a block apart
// from the buffer they pass on, so section p of chunk c may run beside section p + 1
// of chunk c - 1 on another thread: the input up to the DIFFUSER (with the
// block start of the chain in its first chunk), the BODY, and the rest.
enum ChainSection
{
    inputSection = 0,
    bodySection = 1,
    timeSection = 2,
    chainSectionCount = 3
};

// One section of the effect job of one chunk. For one track, section p runs its
// chunks in order, after section p - 1 of the same chunk (section 0 after the whole
// grain phase); the serial path runs every section of a chunk in turn.
void runChainSection (core::Track& track, juce::AudioBuffer<float>& output, int section, int startSample,
                      int length) noexcept;

void processGrainHighPass (core::Track& track, const ChunkView& view, int n, int chunkStart) noexcept;
// In Live Input mode: the chain input into the live feedback ring, from the
// block's capture start plus `ringOffset`.
void copyChunkToRecordRing (core::Track& track, const ChunkView& view, int ringOffset, int n) noexcept;
// The chain's cutoff modulation of one chunk from the track's mirror, its
// modulation state and the block's snapshot: the six sources' route amounts
// toward the Cutoff (gated by their sources, VIA-scaled) and the LFO tap.
void buildFilterModulation (const core::Track& track, FilterModulationChunk& out) noexcept;
// The lane bank's chunk: the per-grain filtering flag and class offsets of the
// snapshot, the grain buses of the block with their signal flags and the LFO
// stagger of the lanes (`lanes` refers to `modulation`, both live for the chunk).
void buildFilterLanes (core::Track& track, const FilterModulationChunk& modulation, LaneModulation& lanes,
                       FilterLaneChunk& out, int chunkStart, int n) noexcept;
// The grain feedback loop's length in ms: the tape heads' spacing in tape mode
// without taps, else the effective delay time.
double grainFeedbackLoopMs (const core::Track& track) noexcept;
} // namespace granular::fx
