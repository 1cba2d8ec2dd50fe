#include "engine/GrainJob.h"

#include "engine/ParameterMirror.h"
#include "engine/Track.h"

#include <algorithm>
#include <cmath>

namespace granular
{
// Placeholder until the grain generation lands: a playing track (Play on, not
// waiting for the bar or a stopped clock, with a sample or the live input) writes a
// deterministic tone of its own (a pitch per track, phase from the engine
// clock) plus half of the follow curve of the track whose steps it follows,
// so the render order and the cross-track reads are observable. It fills its
// own follow curve, second trace and one hit entry per chunk.
void runGrainJob (GranularEngine::Track& track, juce::AudioBuffer<float>& output, int startSample, int length) noexcept
{
    if (length <= 0 || startSample < 0 || startSample + length > output.getNumSamples())
        return;
    const auto& snapshot = *track.snapshots[0];
    auto& curves = track.curves;
    const int offset = track.timing.renderOffset;
    const bool hasSource = track.analysis.current() != nullptr || track.mirrorIndex (slot::sourceMode) == 1;
    const bool playing = track.mirrorOn (slot::grainEnginePlaying) && ! track.timing.waitingForBar
                         && ! track.timing.waitingForClock && hasSource;
    const int followed = track.links.stepsFollowTrack;
    const bool reads = followed >= 0 && followed < GranularEngine::numTracks && followed != track.index;

    const double frequency = 110.0 * (track.index + 1);
    const double phaseStep = 2.0 * juce::MathConstants<double>::pi * frequency / track.sampleRate;
    const double clock = track.timing.ownClock.anchorClock + offset + startSample;
    const float level = 0.25f;

    const int channels = output.getNumChannels();
    float peak = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        const int index = offset + startSample + i;
        float value = playing ? level * (float) std::sin (phaseStep * (clock + i)) : 0.0f;
        if (reads)
            value += 0.5f * readFollowCurve (track, followed, index);
        for (int c = 0; c < channels; ++c)
            output.getWritePointer (c, startSample)[i] += value;
        if (snapshot.traceBuffersFit)
        {
            curves.followCurves[0][(size_t) index] = value;
            curves.followCurves[2][(size_t) index] = std::abs (value);
        }
        peak = std::max (peak, std::abs (value));
    }

    auto& hits = curves.hitCurves[0];
    if (curves.hitCounts[0] < (int) hits.size())
        hits[(size_t) curves.hitCounts[0]++] = peak;
}

float readFollowCurve (const GranularEngine::Track& reader, int source, int index) noexcept
{
    if (source < 0 || source >= GranularEngine::numTracks || reader.tracks[(size_t) source] == nullptr)
        return 0.0f;
    const auto& owner = *reader.tracks[(size_t) source];
    const bool live = source == reader.index || reader.links.rendersBefore[source];
    const auto& curve = owner.curves.followCurves[live ? 0 : 1];
    if (curve.empty())
        return 0.0f;
    const int size = (int) curve.size();
    return curve[(size_t) (((index % size) + size) % size)];
}
} // namespace granular
