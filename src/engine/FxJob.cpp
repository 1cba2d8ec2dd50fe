#include "engine/FxJob.h"

#include "engine/BlockRender.h"
#include "engine/Track.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
// Placeholder until the effect chain lands: the signal passes unchanged while
// the counters the skip test reads are kept.
void runFxJob (GranularEngine::Track& track, juce::AudioBuffer<float>& output, int startSample, int length) noexcept
{
    if (length <= 0 || startSample < 0 || startSample + length > output.getNumSamples())
        return;
    auto& e = track.effects;

    if (startSample == 0)
    {
        auto& delay = e.delay;
        const int blockLength = track.snapshots[0]->blockLength;
        delay.remainingSamples = delay.fed ? (int) (12.0 * track.sampleRate) : std::max (0, delay.remainingSamples - blockLength);
        delay.fed = false;
    }

    auto& loop = track.feedback;
    if (loop.active)
    {
        loop.releaseCountdown -= length;
        if (loop.releaseCountdown < 1)
            loop.active = false;
    }

    float peak = 0.0f;
    for (int c = 0; c < output.getNumChannels(); ++c)
        peak = std::max (peak, output.getMagnitude (c, startSample, length));
    e.silentSamples = peak <= 0.000002f ? std::min (e.silentSamples + length, std::max (tailLengthSamples (track), 1)) : 0;
}
} // namespace granular::fx
