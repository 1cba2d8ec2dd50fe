#include "engine/SnapshotBuilder.h"

#include "engine/Track.h"

namespace granular
{
// Placeholder until the snapshot builder lands: the block frame only.
void buildParameterSnapshot (GranularEngine::Track& track, int outputChannels, int blockLength,
                             const juce::AudioBuffer<float>&, int liveWriteIndex, bool) noexcept
{
    auto& snapshot = *track.snapshots[0];
    snapshot.outputChannels = outputChannels;
    snapshot.blockLength = blockLength;
    snapshot.liveWriteIndex = liveWriteIndex;

    const auto& curves = track.curves;
    const auto needed = (size_t) (track.timing.renderOffset + blockLength);
    snapshot.traceBuffersFit = curves.followCurves[0].size() >= needed && curves.followCurves[2].size() >= needed;
    track.links.freezeRhythmWaiting = false;
}
} // namespace granular
