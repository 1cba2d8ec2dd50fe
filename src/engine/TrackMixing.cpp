/*
 * Ends a track's block and adds two signals into shared buffers: the track's output goes to the
 * send bus under a smoothed gain, and a preview of the chosen track's sample goes to the output
 * under its own fade. The block's end publishes last-sample curve values, follower values and
 * gains. Preview requests and the playing flag are atomics, while position and fade persist
 * between calls in the engine's preview state.
 */
#include "engine/BlockRender.h"
#include "core/DisplayWords.h"
#include "engine/DisplayFeeds.h"

#include "engine/ParameterMirror.h"
#include "engine/SnapshotStages.h"
#include "engine/Track.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
// The preview's gain ramp, stepped like a linear juce::SmoothedValue.
struct PreviewRamp
{
    GranularEngine::SamplePreview& p;

    // Setting the current target again leaves a running ramp alone. From gain 0 to target 1 with a
    // length of 4, the step is 0.25.
    void setTarget (float value) noexcept
    {
        if (value == p.gainTarget)
            return;
        if (p.gainRampLength <= 0)
        {
            p.gain = p.gainTarget = value;
            p.gainRemaining = 0;
            return;
        }
        p.gainTarget = value;
        p.gainRemaining = p.gainRampLength;
        p.gainStep = (p.gainTarget - p.gain) / (float) p.gainRemaining;
    }

    float next() noexcept
    {
        if (p.gainRemaining <= 0)
            return p.gainTarget;
        --p.gainRemaining;
        // The last step takes the target itself, so rounding in the additions can't leave the gain
        // slightly off.
        p.gain = p.gainRemaining > 0 ? p.gain + p.gainStep : p.gainTarget;
        return p.gain;
    }

    void stop() noexcept
    {
        p.gain = p.gainTarget = 0.0f;
        p.gainRemaining = 0;
    }
};
} // namespace

void mixTrackOutput (GranularEngine& engine, int t, const juce::AudioBuffer<float>& buffer, int offset, int count,
                     int channels, int blockLength, bool sendBusLargeEnough) noexcept
{
    if (! sendBusLargeEnough || t < 0 || t >= GranularEngine::numTracks)
        return;
    auto& bus = engine.masterBus;
    auto& send = bus.sendGains[t];

    const float dB = engine.readMirror (0, slot::busSend1Db + t);
    // At -59.99 dB and below the gain is exactly 0, which the silence tests below rely on; -6 dB
    // gives about 0.501. A NaN fails the comparison and also gives 0.
    const float gain = dB > -59.99f && dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
    send.setTargetValue (gain);

    if (offset == 0 && count == blockLength && send.getTargetValue() == 0.0f && send.getCurrentValue() == 0.0f)
        return;

    const float start = send.getCurrentValue();
    // Moves the smoother on by the whole stretch. From 0 to 1 over 4 samples the loop applies 0,
    // 0.25, 0.5 and 0.75, leaving 1 for the next call's first sample.
    const float end = count > 0 ? send.skip (count) : start;
    if (start == 0.0f && end == 0.0f)
        return;

    bus.sendCarriesSignal = true;
    const int used = std::min ({ channels, 2, buffer.getNumChannels(), bus.sendBus.getNumChannels() });
    // The offset applies to the bus alone: the track's buffer is read from its sample 0.
    if (count <= 0 || offset + count > bus.sendBus.getNumSamples() || count > buffer.getNumSamples())
        return;
    const float step = (end - start) / (float) count;
    for (int c = 0; c < used; ++c)
    {
        const float* in = buffer.getReadPointer (c);
        float* out = bus.sendBus.getWritePointer (c, offset);
        for (int i = 0; i < count; ++i)
            out[i] += (start + (float) i * step) * in[i];
    }
}

void finishTrackBlock (core::Track& track) noexcept
{
    auto& c = track.curves;
    const auto& snapshot = *track.snapshots[0];
    const int blockLength = snapshot.blockLength;
    // Curve entries count from the rendered block's start: offset 64 plus 64 samples gives 128, so
    // entry 127 is the latest. A count of 0 makes the reads below use their defaults.
    const int count = snapshot.traceBuffersFit ? track.timing.renderOffset + blockLength : 0;
    c.followLengths[0] = count;

    const auto& trace = c.followCurves[2];
    c.traceValue = count >= 1 && count <= (int) trace.size() ? trace[(size_t) (count - 1)] : 0.0f;
    const auto& steps = c.eventSlots[0];
    c.currentStep = count >= 1 && count <= (int) steps.size() ? steps[(size_t) (count - 1)] : TrackCurves::EventSlot {};

    auto& mod = track.modulation;
    for (auto& lfo : mod.lfo)
        core::publishWord (lfo.holdUi, lfo.hold);
    const bool followers[2] { snapshot.env1.follower, snapshot.env2.follower };
    for (int e = 0; e < 2; ++e)
        mod.envelopes[e].publishedFollowed.store (followers[e] ? mod.envelopes[e].followedValue : 0.0f,
                                                  std::memory_order_relaxed);
    const float volumeGain = track.grains.job.cloudGain;
    mod.volumeGainPublished.store (volumeGain, std::memory_order_relaxed);
    mod.hazeAmountPublished.store (track.grains.hazeAmount, std::memory_order_relaxed);
    // Published as a distance from unity: a gain of 1.25 is stored as 0.25.
    mod.destinationSumsUi[(size_t) granular::snapshot::dest::volume].store (volumeGain - 1.0f,
                                                                            std::memory_order_relaxed);

    collectAndPublishGrainVisuals (track);
}

void renderSamplePreview (GranularEngine& engine, juce::AudioBuffer<float>& output, int n) noexcept
{
    auto& p = engine.preview;
    PreviewRamp ramp { p };
    // Start is handled before stop, so with both pending the target ends at 0. The exchange clears
    // the request as it reads it.
    if (p.startRequest.exchange (0) != 0)
    {
        p.position = 0.0;
        p.lastLeft = p.lastRight = 0.0f;
        // Zeroes the target as well; on a restart, setTarget would otherwise find 1 already set
        // and skip the fade-in.
        ramp.stop();
        ramp.setTarget (1.0f);
    }
    if (p.stopRequest.exchange (0) != 0)
        ramp.setTarget (0.0f);

    const int edited = engine.clockTrack.load (std::memory_order_relaxed);
    const auto& track = engine.track (std::clamp (edited, 0, GranularEngine::numTracks - 1));
    const auto* analysis = track.analysis.current();
    const juce::AudioBuffer<float>* source = nullptr;
    double sourceRate = 0.0;
    if (analysis != nullptr)
    {
        const auto& second = analysis->resampledBuffer;
        if (second != nullptr && second->getNumSamples() > 1 && analysis->resampledRate > 0.0)
        {
            source = second.get();
            sourceRate = analysis->resampledRate;
        }
        else
        {
            source = &analysis->sourceBuffer;
            sourceRate = analysis->sourceRate;
        }
    }

    if (source != nullptr && source->getNumSamples() >= 2 && source->getNumChannels() >= 1)
    {
        const int mainLength = analysis->sourceBuffer.getNumSamples();
        // A changed source rate with an unchanged main length is taken as the same sample, so the
        // position is rescaled to keep its time: 44100 at 44.1 kHz becomes 48000 at 48 kHz.
        if (p.sourceRate > 0.0 && sourceRate > 0.0 && p.sourceRate != sourceRate && mainLength == p.sourceLength)
            p.position *= sourceRate / p.sourceRate;
        p.sourceRate = sourceRate;
        p.sourceLength = mainLength;
        const double step = sourceRate > 0.0 && engine.sampleRate > 0.0 ? sourceRate / engine.sampleRate : 1.0;

        const int last = source->getNumSamples() - 1;
        const float* s0 = source->getReadPointer (0);
        const float* s1 = source->getNumChannels() >= 2 ? source->getReadPointer (1) : nullptr;
        const int outputs = output.getNumChannels();
        float* out0 = outputs >= 1 ? output.getWritePointer (0) : nullptr;
        float* out1 = outputs >= 2 ? output.getWritePointer (1) : nullptr;
        for (int i = 0; i < n && out0 != nullptr; ++i)
        {
            // Past the end the last interpolated pair is held while the gain ramps down, so the
            // sound doesn't break off with a jump.
            const bool atEnd = p.position >= (double) last;
            if (atEnd && p.gainTarget > 0.0f)
                ramp.setTarget (0.0f);
            const float g = ramp.next();
            if (! atEnd)
            {
                const int j = (int) p.position;
                const float f = (float) (p.position - (double) j);
                const int k = std::min (j + 1, last);
                p.lastLeft = s0[j] + f * (s0[k] - s0[j]);
                p.lastRight = s1 != nullptr ? s1[j] + f * (s1[k] - s1[j]) : p.lastLeft;
                p.position += step;
            }
            if (out1 != nullptr)
            {
                out0[i] += g * p.lastLeft;
                out1[i] += g * p.lastRight;
            }
            else
            {
                out0[i] += g * 0.5f * (p.lastLeft + p.lastRight);
            }
        }
    }
    else
    {
        p.playing.store (false, std::memory_order_release);
        ramp.stop();
        return;
    }

    // Playing stays set through the fade-out and is cleared after the ramp has run its steps.
    if (! (p.gainTarget > 0.0f) && p.gainRemaining <= 0)
        p.playing.store (false, std::memory_order_release);
}
} // namespace granular
