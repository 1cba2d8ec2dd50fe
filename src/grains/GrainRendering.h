#pragma once

#include "grains/GrainJobRecords.h"
#include "grains/TrackGrains.h"

#include <cstdint>

// Incremental rendering of all of a track's grains into the work planes of its
// grain region: every call renders from where the last one stopped, routes
// each grain to its destination, applies grain sends and keeps the level
// statistics of cloud grains. Any split of a span gives the same planes and
// statistics. No locks, no atomics, no allocation.
namespace granular
{
// One cloud grain's span with the marks that cut it.
struct core::GrainSpan
{
    std::int32_t start = 0;
    std::int32_t end = 0;
    const std::int32_t* splitIndices = nullptr;
    std::int32_t splitCount = 0;
    bool statEventsPresent = false;
    bool probeMarksPresent = false;
    core::VoiceBuses* buses = nullptr;
};

// The number of slots visited in pool p (0 when the pool is beyond the last voice).
int poolVisitCount (const TrackGrains& grains, int pool) noexcept;

// Renders every grain over [renderedUpTo, end) and moves renderedUpTo to end;
// end is kept within the chunk. Nothing happens when end <= renderedUpTo.
void renderGrainsUpTo (TrackGrains& grains, std::int32_t end) noexcept;

// The grain fades' step at a sample of the control pass: what rendering
// every grain up to the sample and then advancing the fade list gives, with
// only the fading grains rendered sample by sample and the others left to
// render in spans.
void stepGrainFades (TrackGrains& grains, std::int32_t sample) noexcept;

// Leaves every cloud grain's active flag as rendering up to `end` would: the
// render runs only when a cloud grain could end or stop before `end`, so a
// count of sounding cloud grains may be taken each sample without making
// every grain render one sample at a time.
void settleCloudGrainsUpTo (TrackGrains& grains, std::int32_t end) noexcept;

// One cloud grain over a span that holds marks; left and right are the bases
// of the grain's destination planes (absolute indices).
void renderGrainSpan (const core::GrainSpan& span, core::Grain& grain, float* left, float* right) noexcept;

// All grains at one index, and the cloud grains at one index off the fast branch.
void renderGrainsAtSample (TrackGrains& grains, std::int32_t index) noexcept;
void mixGrainsAtSample (TrackGrains& grains, std::int32_t index, bool statEvent) noexcept;

// One cloud grain, one sample, into two accumulators, and into the sums at a stat event.
void renderGrainSampleInto (bool statEvent, core::GrainStatSums& sums, core::Grain& grain, float& left,
                            float& right) noexcept;

// Folds one stat event into the statistics.
void updateGrainStats (core::GrainLevelStats& stats, const core::GrainStatSums& sums) noexcept;

// The visit lists of the pools of voices 0..highestNoteSlot rebuilt from the
// grains' active flags, with the list-or-range choice per pool; also sets
// `freezeSendsPresent` from the active freeze grains' records.
void rebuildActiveLists (TrackGrains& grains) noexcept;

// Raises the high-water mark of the pool holding a newly started grain.
void noteGrainStarted (TrackGrains& grains, int pool, int slot) noexcept;

// Preparation (message thread, may allocate) and reset of the render region:
// planes sized for a block, visit lists empty, sends records reset, the
// statistics' decays from the rate and their sums zeroed.
void prepareGrainRendering (TrackGrains& grains, int maximumBlockSize, double sampleRate);
void resetGrainRendering (TrackGrains& grains) noexcept;
} // namespace granular
