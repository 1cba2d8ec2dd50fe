#include "engine/SourceState.h"

#include "core/DisplayWords.h"
#include "engine/Track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace granular
{
namespace
{
constexpr int clearSlice = 16384;
constexpr int holdCapacity = 256;
constexpr int overviewBins = 1024;
// The soft knee approaches 1.0 and reaches it in single precision: the
// written signal stays just below full scale.
constexpr float belowFullScale = 0.99999994f;

float softKnee (float y) noexcept
{
    const float a = std::abs (y);
    if (! (a > 0.9f))
        return y;
    const float shaped = std::min (0.9f + 0.10000002f * std::tanh ((a - 0.9f) * 9.999998f), belowFullScale);
    return y < 0.0f ? -shaped : shaped;
}

float saturate (float u) noexcept
{
    if (u < -3.0f)
        return -1.0f;
    if (u > 3.0f)
        return 1.0f;
    return u * (27.0f + u * u) / (27.0f + 9.0f * u * u);
}

void storeBin (GranularEngine::SourceState& s) noexcept
{
    if (s.markerA >= 0 && s.markerA < overviewBins)
    {
        core::publishWord (s.workTable[(size_t) s.markerA], s.binMin);
        core::publishWord (s.workTable2[(size_t) s.markerA], s.binMax);
    }
}

// The overview's per-sample step at the write position.
void trackOverview (GranularEngine::SourceState& s, float y0, float y1) noexcept
{
    if (s.writePos == s.markerB + 1 && s.writePos < s.binEnd)
    {
        s.markerB = s.writePos;
    }
    else
    {
        const int bin = (int) ((std::int64_t) s.writePos * overviewBins / s.recordLength);
        s.binEnd = (int) (((std::int64_t) (bin + 1) * s.recordLength + overviewBins - 1) / overviewBins);
        s.markerB = s.writePos;
        if (bin != s.markerA)
        {
            storeBin (s);
            s.markerA = bin;
            s.binMin = s.binMax = 0.0f;
        }
    }
    s.binMin = std::min ({ s.binMin, y0, y1 });
    s.binMax = std::max ({ s.binMax, y0, y1 });
}

bool allPositiveZero (const float* x, int n) noexcept
{
    std::uint32_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t b;
        std::memcpy (&b, x + i, sizeof b);
        bits |= b;
    }
    return bits == 0;
}

// Digital silence into a capture at rest: the envelopes are at 0, the gain
// does not move, no feedback and no hold run. Every sample would then only
// write a zero, so the block does just that. level is the level the gain
// follows this block (the settle phase holds 0.5).
bool restsOnSilence (const GranularEngine::SourceState& s, const float* in0, const float* in1, int n, float level,
                     bool autoGain, float gain, bool liveMode, bool feedbackRunning, bool frozenLive) noexcept
{
    if (frozenLive || feedbackRunning || s.freezeHold || s.holdCount != 0 || s.envFast != 0.0f || s.envSlow != 0.0f)
        return false;
    if (liveMode && (s.limitFast != 0.0f || s.limitSlow != 0.0f))
        return false;
    const float target = autoGain ? std::min (0.9f / std::min (level, 0.9f), 40.0f) : gain;
    const bool unity = ! autoGain && gain == 1.0f && s.smoothedGain == 1.0f;
    if (! unity && s.smoothedGain + (target - s.smoothedGain) * s.smoothing != s.smoothedGain)
        return false;
    if (! unity && ! autoGain && gain == 1.0f && std::abs (s.smoothedGain - 1.0f) < 1e-6f)
        return false; // the gain snaps to unity first
    return allPositiveZero (in0, n) && allPositiveZero (in1, n);
}

// Zeros written from the write head on, in runs: a sample the ordinary way
// (which opens a new overview bin where the head crosses one), then the rest
// of that bin at once, where every sample would only move the bin's end and
// fold a zero into its range, which folding once gives the same.
void writeSilence (GranularEngine::SourceState& s, float* rec0, float* rec1, int n) noexcept
{
    int left = n;
    while (left > 0)
    {
        rec0[s.writePos] = 0.0f;
        if (rec1 != nullptr)
            rec1[s.writePos] = 0.0f;
        trackOverview (s, 0.0f, 0.0f);
        if (++s.writePos >= s.recordLength)
            s.writePos = 0;
        --left;
        if (left == 0 || s.writePos != s.markerB + 1)
            continue;
        const int run = std::min ({ left, s.binEnd - s.writePos, s.recordLength - s.writePos });
        if (run <= 0)
            continue;
        std::fill (rec0 + s.writePos, rec0 + s.writePos + run, 0.0f);
        if (rec1 != nullptr)
            std::fill (rec1 + s.writePos, rec1 + s.writePos + run, 0.0f);
        s.binMin = std::min ({ s.binMin, 0.0f, 0.0f });
        s.binMax = std::max ({ s.binMax, 0.0f, 0.0f });
        s.writePos += run;
        s.markerB = s.writePos - 1;
        if (s.writePos >= s.recordLength)
            s.writePos = 0;
        left -= run;
    }
    s.recorded = std::min (s.recorded + n, s.recordLength);
}
} // namespace

void clearOverview (GranularEngine::SourceState& s) noexcept
{
    for (size_t i = 0; i < s.workTable.size(); ++i)
    {
        core::publishWord (s.workTable[i], 0.0f);
        core::publishWord (s.workTable2[i], 0.0f);
    }
}

bool isLiveRecordReady (const GranularEngine::Track& track) noexcept
{
    const auto& s = track.liveInput;
    if (s.clearedLength < s.recordLength)
        return false;
    return s.filling ? s.recorded >= s.minFill : s.hasData;
}

void resetLiveCapture (GranularEngine::Track& track) noexcept
{
    auto& s = track.liveInput;
    clearOverview (s);
    s.markerA = -1;
    s.markerB = -2;
    s.binEnd = 0;
    s.binMin = s.binMax = 0.0f;
}

void captureLiveInput (GranularEngine::Track& track, const juce::AudioBuffer<float>& input, int n, int inputChannels,
                       float gainDb, float feedback, bool frozenLive, bool liveMode) noexcept
{
    auto& s = track.liveInput;
    if (s.recordLength < 1 || n < 1)
        return;
    n = std::min (n, input.getNumSamples());
    const int viewChannels = input.getNumChannels();
    if (inputChannels < 1 || inputChannels > viewChannels)
        inputChannels = viewChannels;
    if (viewChannels < 1 || n < 1)
        return;

    const int channels = std::min (s.recordChannels, s.recordBuffer.getNumChannels());
    if (channels < 1)
        return;

    // Clear a newly sized buffer in slices.
    if (s.clearedLength < s.recordLength)
    {
        const int k = std::min (s.recordLength - s.clearedLength, clearSlice);
        if (! s.recordClear)
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::clear (s.recordBuffer.getWritePointer (c, s.clearedLength), k);
        s.clearedLength += k;
    }

    if (s.resetRequest.exchange (0) != 0)
    {
        s.writePos = 0;
        s.recorded = 0;
        s.filling = true;
        s.holdCount = s.holdLength = 0;
        s.freezeHold = false;
        resetLiveCapture (track);
    }

    float gain = -1.0f;
    if (gainDb > -0.5f)
        gain = gainDb < 0.0f ? 1.0f : std::pow (10.0f, std::min (gainDb, 32.0f) * 0.05f);
    const bool autoGain = gain < 0.0f;

    if (((autoGain && ! s.wasAuto) || (liveMode && ! s.wasLive && autoGain)) && s.activeCount > s.learnStart)
    {
        s.activeCount = (int) s.learnStart;
        s.peakMax = 0.0f;
    }
    s.wasAuto = autoGain;
    s.wasLive = liveMode;

    const float fb = liveMode && feedback > 0.0f ? std::min (feedback, 1.0f) : 0.0f;
    const bool feedbackRunning = fb > 0.0f || s.smoothedFeedback > 0.0f;

    // The effect chain adds this block's output into the ring from here.
    s.ringTotalAtBlockStart = s.ringTotal;
    s.ringWriteAtBlockStart = s.ringWritePos;
    const int ringLength = s.ringLength;
    const int ringChannels = std::min (s.ringChannels, s.returnRing.getNumChannels());
    if (ringLength > 0)
    {
        s.ringClear = false;
        for (int c = 0; c < ringChannels; ++c)
        {
            float* ring = s.returnRing.getWritePointer (c);
            int index = s.ringWritePos;
            for (int i = 0, todo = std::min (n, ringLength); i < todo;)
            {
                const int run = std::min (todo - i, ringLength - index);
                juce::FloatVectorOperations::clear (ring + index, run);
                i += run;
                index = 0;
            }
        }
    }
    int readIndex = 0;
    if (ringLength > 0)
        readIndex = ((s.ringWritePos - s.ringDelay) % ringLength + ringLength) % ringLength;

    const float fs = (float) s.sampleRate;
    const float fastRelease = 2.0f / fs;
    const float learnRise = 10.0f / fs;
    const float learnFall = 2.0f / fs;
    const float followRise = 5.0f / fs;
    const float followFallFast = 0.5f / fs;
    const float followFallSlow = 0.01f / fs;
    const float limitRelease = 1.0f / fs;
    const int learnStart = (int) s.learnStart;
    const int learnEnd = (int) s.learnEnd;

    const float* in0 = input.getReadPointer (0);
    const float* in1 = input.getReadPointer (std::min (1, inputChannels - 1));
    float* rec0 = s.recordBuffer.getWritePointer (0);
    float* rec1 = channels >= 2 ? s.recordBuffer.getWritePointer (1) : nullptr;
    const float* ring0 = ringChannels >= 1 ? s.returnRing.getReadPointer (0) : nullptr;
    const float* ring1 = ringChannels >= 2 ? s.returnRing.getReadPointer (1) : ring0;
    s.recordClear = s.recordClear && frozenLive;

    float blockPeak = 0.0f;
    const bool settling = s.activeCount < learnStart;
    const bool silent = restsOnSilence (s, in0, in1, n, settling ? 0.5f : s.level, autoGain, gain, liveMode,
                                        feedbackRunning, frozenLive);
    if (silent)
    {
        if (settling)
            s.level = 0.5f;
        writeSilence (s, rec0, rec1, n);
    }
    for (int i = 0; i < (silent ? 0 : n); ++i)
    {
        const float x0 = in0[i];
        const float x1 = channels >= 2 ? in1[i] : x0;

        const float peak = std::max (std::abs (x0), std::abs (x1));
        s.envFast += (peak - s.envFast) * (s.envFast < peak ? 0.1f : fastRelease);
        s.envSlow += (peak - s.envSlow) * (s.envSlow < peak ? 1.0f : s.envSlowRelease);
        const bool active = s.envSlow > 0.002f;
        if (active && s.activeCount < learnEnd)
            s.peakMax = std::max (s.peakMax, peak);
        if (s.activeCount < learnStart)
        {
            s.level = 0.5f;
            if (active)
                s.activeCount = std::min (s.activeCount + 1, learnEnd);
        }
        else if (active)
        {
            if (s.activeCount < learnEnd)
            {
                s.level += (s.peakMax - s.level) * (s.level < s.peakMax ? learnRise : learnFall);
                s.heldLevel = s.level;
            }
            else
            {
                const float rate = s.level < s.envFast ? followRise : (s.heldLevel < s.envFast ? followFallFast : followFallSlow);
                s.level += (s.envFast - s.level) * rate;
            }
            s.activeCount = std::min (s.activeCount + 1, learnEnd);
        }

        float y0 = x0;
        float y1 = x1;
        bool apply = true;
        if (autoGain)
        {
            const float target = std::min (0.9f / std::min (s.level, 0.9f), 40.0f);
            s.smoothedGain += (target - s.smoothedGain) * s.smoothing;
        }
        else
        {
            s.smoothedGain += (gain - s.smoothedGain) * s.smoothing;
            if (gain == 1.0f && std::abs (s.smoothedGain - 1.0f) < 1e-6f)
            {
                s.smoothedGain = 1.0f;
                apply = false;
                blockPeak = std::max (blockPeak, peak);
            }
        }
        if (apply)
        {
            y0 = softKnee (s.smoothedGain * x0);
            y1 = softKnee (s.smoothedGain * x1);
            blockPeak = std::max ({ blockPeak, std::abs (s.smoothedGain * x0), std::abs (s.smoothedGain * x1) });
        }

        if (feedbackRunning && ring0 != nullptr)
        {
            s.smoothedFeedback += (fb - s.smoothedFeedback) * s.smoothing;
            if (fb == 0.0f && s.smoothedFeedback < 1e-5f)
                s.smoothedFeedback = 0.0f;
            float* ys[2] = { &y0, &y1 };
            const float* rings[2] = { ring0, ring1 };
            for (int j = 0; j < channels; ++j)
            {
                const float r = rings[j][readIndex];
                float& ic1 = s.hpState[j][0];
                float& ic2 = s.hpState[j][1];
                const float d = r - ic2;
                const float band = s.hpA1 * ic1 + s.hpA2 * d;
                const float low = ic2 + s.hpA2 * ic1 + s.hpA3 * d;
                ic1 = 2.0f * band - ic1;
                ic2 = 2.0f * low - ic2;
                const float high = r - s.filterDamping * band - low;
                s.lowPassState[j] += s.lowPassCoefficient * (high - s.lowPassState[j]);
                *ys[j] += s.lowPassState[j] * s.smoothedFeedback * 2.3076923f;
            }
            if (channels < 2)
                y1 = y0;
        }
        if (liveMode || feedbackRunning)
        {
            const float m = std::min (std::max (std::abs (y0), std::abs (y1)), 40.0f);
            s.limitFast += (m - s.limitFast) * (s.limitFast < m ? 0.1f : limitRelease);
            s.limitSlow += (s.limitFast - s.limitSlow) * (s.limitSlow < s.limitFast ? 0.5f : limitRelease);
            if (feedbackRunning && s.smoothedFeedback > 0.0f)
            {
                const float pre = s.limitSlow > 0.95f ? 0.95f / s.limitSlow : 1.0f;
                y0 += s.smoothedFeedback * (saturate (1.3f * pre * y0) - y0);
                y1 += s.smoothedFeedback * (saturate (1.3f * pre * y1) - y1);
            }
        }

        if (! frozenLive)
        {
            if (s.freezeHold && s.holdCount > 0)
                s.holdLength = s.holdCount;
            if (s.holdCount > 0 && s.holdLength > 0)
            {
                const float t = (float) s.holdCount / (float) s.holdLength;
                const float w = (3.0f - 2.0f * t) * t * t;
                const auto h = (size_t) (s.holdLength - s.holdCount);
                y0 += w * (s.heldTable[h] - y0);
                y1 += w * (s.heldTable2[h] - y1);
                --s.holdCount;
            }

            rec0[s.writePos] = y0;
            if (rec1 != nullptr)
                rec1[s.writePos] = y1;
            trackOverview (s, y0, y1);

            if (++s.writePos >= s.recordLength)
                s.writePos = 0;
            s.recorded = std::min (s.recorded + 1, s.recordLength);
        }
        else
        {
            if (! s.freezeHold)
                s.holdCount = 0;
            if (s.holdCount < holdCapacity)
            {
                s.heldTable[(size_t) s.holdCount] = y0;
                s.heldTable2[(size_t) s.holdCount] = y1;
                ++s.holdCount;
            }
        }
        s.freezeHold = frozenLive;
        if (ringLength > 0 && ++readIndex >= ringLength)
            readIndex = 0;
    }

    s.ringTotal += n;
    if (ringLength > 0)
        s.ringWritePos = (s.ringWritePos + n) % ringLength;
    s.hasData = true;

    if (s.filling && s.recorded >= s.recordLength)
        s.filling = false;
    if (s.filling)
        s.filledView.setDataToReferTo (s.recordBuffer.getArrayOfWritePointers(), channels, 0, std::max (s.recorded, 1));

    s.meterLevel = std::max (s.meterLevel * std::pow (s.meterDecay, (double) n), (double) blockPeak);
    s.publishedInputLevel.store ((float) s.meterLevel, std::memory_order_relaxed);

    storeBin (s);
    s.validLength.store (s.filling ? std::max (s.recorded, 1) : s.recordLength, std::memory_order_relaxed);
    s.writePosCopy.store (s.writePos, std::memory_order_relaxed);
    s.fillingCopy.store (s.filling, std::memory_order_relaxed);
}
} // namespace granular
