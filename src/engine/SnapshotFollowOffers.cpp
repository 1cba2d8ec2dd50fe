#include "engine/SnapshotStages.h"

namespace granular
{
namespace
{
constexpr int styleMarkers = 7, styleSequence = 8;

// Whether the track's freeze walks a rhythm pattern this block, under the
// conditions the freeze scheduler plays one: each step it plays is a hit in
// the step events a track following its hits counts. Those step events are
// all a follower of Hits steps on; the onsets detected in a track's output
// trigger LFOs and the Random clock, never the steps follow, so a track that
// only plays offers no hits.
bool freezeWalksPattern (const snapshot::Build& b) noexcept
{
    const auto& s = b.s;
    const auto* analysis = s.source.analysis;
    if (! s.transport.freezeEngaged || s.source.buffer == nullptr || s.source.buffer->getNumSamples() <= 4
        || analysis == nullptr || ! (s.source.effectiveRate > 0.0))
        return false;
    const int style = s.freeze.style;
    const bool markerList = style == styleMarkers || style == styleSequence;
    if (style == 0 && ! (s.freeze.variationDepth > 0.0f && analysis->markerSteps.stepCount > 0))
        return false;
    if (markerList ? s.source.markerCount <= 0
                   : style != 0 && analysis->onsets.empty() && analysis->sourceOnsets.empty())
        return false;
    return b.track.freezeRhythm.pattern.stepCount > 0;
}
} // namespace

namespace snapshot
{
void buildFollowOffers (Build& b) noexcept
{
    auto& shown = b.track.snapshotState;
    shown.hitsAvailable.store (freezeWalksPattern (b), std::memory_order_relaxed);
    // a follower in Steps mode steps on this track's time line while it is valid
    shown.stepsAvailable.store (shown.clocks.live.valid, std::memory_order_relaxed);
}
} // namespace snapshot
} // namespace granular
