#include "engine/SourceState.h"

#include "core/DisplayWords.h"
#include "dsp/Silence.h"
#include "engine/Track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

bool isLiveRecordReady (const GranularEngine::SourceState& s) noexcept
{
    if (s.clearedLength < s.recordLength)
        return false;
    return s.filling ? s.recorded >= s.minFill : s.hasData;
}

void resetLiveCapture (GranularEngine::SourceState& s) noexcept
{
    clearOverview (s);
    s.markerA = -1;
    s.markerB = -2;
    s.binEnd = 0;
    s.binMin = s.binMax = 0.0f;
}

namespace
{
// One block's capture settings, worked out once before the per-sample loop so
// the loop reads plain values.
struct CaptureRequest
{
    int n = 0;
    int channels = 0;
    float gain = -1.0f;
    bool autoGain = false;
    float fb = 0.0f;
    bool feedbackRunning = false;
    bool frozenLive = false;
    bool liveMode = false;
    int ringLength = 0;
    int ringChannels = 0;
    int readIndex = 0;
    float fastRelease = 0.0f;
    float learnRise = 0.0f;
    float learnFall = 0.0f;
    float followRise = 0.0f;
    float followFallFast = 0.0f;
    float followFallSlow = 0.0f;
    float limitRelease = 0.0f;
    int learnStart = 0;
    int learnEnd = 0;
    const float* in0 = nullptr;
    const float* in1 = nullptr;
    float* rec0 = nullptr;
    float* rec1 = nullptr;
    const float* ring0 = nullptr;
    const float* ring1 = nullptr;
    float blockPeak = 0.0f;
};

// A newly sized buffer is cleared a slice per block so no block pays for all of it.
void clearNextSlice (GranularEngine::SourceState& s, int channels) noexcept
{
    if (s.clearedLength >= s.recordLength)
        return;
    const int k = std::min (s.recordLength - s.clearedLength, clearSlice);
    if (! s.recordClear)
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (s.recordBuffer.getWritePointer (c, s.clearedLength), k);
    s.clearedLength += k;
}

void takeResetRequest (GranularEngine::SourceState& s) noexcept
{
    if (s.resetRequest.exchange (0) == 0)
        return;
    s.writePos = 0;
    s.recorded = 0;
    s.filling = true;
    s.holdCount = s.holdLength = 0;
    s.freezeHold = false;
    resetLiveCapture (s);
}

// A gain below -0.5 dB asks for the automatic gain; turning it on, or going
// live with it, learns the input's level afresh.
void chooseGain (GranularEngine::SourceState& s, CaptureRequest& r, float gainDb, float feedback) noexcept
{
    if (gainDb > -0.5f)
        r.gain = gainDb < 0.0f ? 1.0f : std::pow (10.0f, std::min (gainDb, 32.0f) * 0.05f);
    r.autoGain = r.gain < 0.0f;

    if (((r.autoGain && ! s.wasAuto) || (r.liveMode && ! s.wasLive && r.autoGain)) && s.activeCount > s.learnStart)
    {
        s.activeCount = (int) s.learnStart;
        s.peakMax = 0.0f;
    }
    s.wasAuto = r.autoGain;
    s.wasLive = r.liveMode;

    r.fb = r.liveMode && feedback > 0.0f ? std::min (feedback, 1.0f) : 0.0f;
    r.feedbackRunning = r.fb > 0.0f || s.smoothedFeedback > 0.0f;
}

// The effect chain adds this block's output into the ring from the block
// start, so the stretch it will write is cleared first.
void openReturnRing (GranularEngine::SourceState& s, CaptureRequest& r) noexcept
{
    s.ringWriteAtBlockStart = s.ringWritePos;
    r.ringLength = s.ringLength;
    r.ringChannels = std::min (s.ringChannels, s.returnRing.getNumChannels());
    // A ring that holds +0.0 throughout needs no clearing. The chain's write
    // marks it otherwise; the stretches cleared at the block starts follow on
    // from each other, so once they cover the ring without a write between,
    // it holds +0.0 again.
    if (r.ringLength > 0 && ! s.ringClear)
    {
        const int todo = std::min (r.n, r.ringLength);
        for (int c = 0; c < r.ringChannels; ++c)
        {
            float* ring = s.returnRing.getWritePointer (c);
            int index = s.ringWritePos;
            for (int i = 0; i < todo;)
            {
                const int run = std::min (todo - i, r.ringLength - index);
                juce::FloatVectorOperations::clear (ring + index, run);
                i += run;
                index = 0;
            }
        }
        s.ringClearedRun = std::min (s.ringClearedRun + todo, r.ringLength);
        s.ringClear = r.ringChannels == s.returnRing.getNumChannels() && s.ringClearedRun >= r.ringLength;
    }
    r.readIndex = 0;
    if (r.ringLength > 0)
        r.readIndex = ((s.ringWritePos - s.ringDelay) % r.ringLength + r.ringLength) % r.ringLength;
}

void pointAtSignals (GranularEngine::SourceState& s, CaptureRequest& r, const juce::AudioBuffer<float>& input,
                     int inputChannels) noexcept
{
    const float fs = (float) s.sampleRate;
    r.fastRelease = 2.0f / fs;
    r.learnRise = 10.0f / fs;
    r.learnFall = 2.0f / fs;
    r.followRise = 5.0f / fs;
    r.followFallFast = 0.5f / fs;
    r.followFallSlow = 0.01f / fs;
    r.limitRelease = 1.0f / fs;
    r.learnStart = (int) s.learnStart;
    r.learnEnd = (int) s.learnEnd;

    r.in0 = input.getReadPointer (0);
    r.in1 = input.getReadPointer (std::min (1, inputChannels - 1));
    r.rec0 = s.recordBuffer.getWritePointer (0);
    r.rec1 = r.channels >= 2 ? s.recordBuffer.getWritePointer (1) : nullptr;
    r.ring0 = r.ringChannels >= 1 ? s.returnRing.getReadPointer (0) : nullptr;
    r.ring1 = r.ringChannels >= 2 ? s.returnRing.getReadPointer (1) : r.ring0;
    s.recordClear = s.recordClear && r.frozenLive;
}

// The level the automatic gain aims at: held at 0.5 while settling, learnt
// from the peaks, then followed slowly so a quiet passage is not pumped up.
inline void followInputLevel (GranularEngine::SourceState& s, const CaptureRequest& r, float peak) noexcept
{
    s.envFast += (peak - s.envFast) * (s.envFast < peak ? 0.1f : r.fastRelease);
    s.envSlow += (peak - s.envSlow) * (s.envSlow < peak ? 1.0f : s.envSlowRelease);
    const bool active = s.envSlow > 0.002f;
    if (active && s.activeCount < r.learnEnd)
        s.peakMax = std::max (s.peakMax, peak);
    if (s.activeCount < r.learnStart)
    {
        s.level = 0.5f;
        if (active)
            s.activeCount = std::min (s.activeCount + 1, r.learnEnd);
    }
    else if (active)
    {
        if (s.activeCount < r.learnEnd)
        {
            s.level += (s.peakMax - s.level) * (s.level < s.peakMax ? r.learnRise : r.learnFall);
            s.heldLevel = s.level;
        }
        else
        {
            const float rate =
                s.level < s.envFast ? r.followRise : (s.heldLevel < s.envFast ? r.followFallFast : r.followFallSlow);
            s.level += (s.envFast - s.level) * rate;
        }
        s.activeCount = std::min (s.activeCount + 1, r.learnEnd);
    }
}

// A gain settled on unity passes the input untouched, so a clean input is
// recorded bit for bit.
inline void applyInputGain (GranularEngine::SourceState& s, const CaptureRequest& r, float x0, float x1, float peak,
                            float& y0, float& y1, float& blockPeak) noexcept
{
    bool apply = true;
    if (r.autoGain)
    {
        const float target = std::min (0.9f / std::min (s.level, 0.9f), 40.0f);
        s.smoothedGain += (target - s.smoothedGain) * s.smoothing;
    }
    else
    {
        s.smoothedGain += (r.gain - s.smoothedGain) * s.smoothing;
        if (r.gain == 1.0f && std::abs (s.smoothedGain - 1.0f) < 1e-6f)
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
}

// The return is band-limited before it goes back in, so the loop cannot build
// up at either end of the spectrum.
inline void addFeedback (GranularEngine::SourceState& s, const CaptureRequest& r, int readIndex, float& y0,
                         float& y1) noexcept
{
    s.smoothedFeedback += (r.fb - s.smoothedFeedback) * s.smoothing;
    if (r.fb == 0.0f && s.smoothedFeedback < 1e-5f)
        s.smoothedFeedback = 0.0f;
    float* ys[2] = { &y0, &y1 };
    const float* rings[2] = { r.ring0, r.ring1 };
    for (int j = 0; j < r.channels; ++j)
    {
        const float ring = rings[j][readIndex];
        float& ic1 = s.hpState[j][0];
        float& ic2 = s.hpState[j][1];
        const float d = ring - ic2;
        const float band = s.hpA1 * ic1 + s.hpA2 * d;
        const float low = ic2 + s.hpA2 * ic1 + s.hpA3 * d;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        const float high = ring - s.filterDamping * band - low;
        s.lowPassState[j] += s.lowPassCoefficient * (high - s.lowPassState[j]);
        *ys[j] += s.lowPassState[j] * s.smoothedFeedback * 2.3076923f;
    }
    if (r.channels < 2)
        y1 = y0;
}

// The saturator's drive eases as the followed level passes 0.95, so a loud
// feedback loop is tamed before it can run away rather than clipped hard.
inline void limitLiveSignal (GranularEngine::SourceState& s, const CaptureRequest& r, float& y0, float& y1) noexcept
{
    const float m = std::min (std::max (std::abs (y0), std::abs (y1)), 40.0f);
    s.limitFast += (m - s.limitFast) * (s.limitFast < m ? 0.1f : r.limitRelease);
    s.limitSlow += (s.limitFast - s.limitSlow) * (s.limitSlow < s.limitFast ? 0.5f : r.limitRelease);
    if (r.feedbackRunning && s.smoothedFeedback > 0.0f)
    {
        const float pre = s.limitSlow > 0.95f ? 0.95f / s.limitSlow : 1.0f;
        y0 += s.smoothedFeedback * (saturate (1.3f * pre * y0) - y0);
        y1 += s.smoothedFeedback * (saturate (1.3f * pre * y1) - y1);
    }
}

// While frozen the input is kept in the hold table instead of the record;
// after the freeze the held samples fade into the fresh input so the seam
// does not click.
inline void writeOrHold (GranularEngine::SourceState& s, const CaptureRequest& r, float y0, float y1) noexcept
{
    if (! r.frozenLive)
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

        r.rec0[s.writePos] = y0;
        if (r.rec1 != nullptr)
            r.rec1[s.writePos] = y1;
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
    s.freezeHold = r.frozenLive;
}

void captureSamples (GranularEngine::SourceState& s, CaptureRequest& r) noexcept
{
    // kept in locals so the loop holds them in registers
    float blockPeak = r.blockPeak;
    int readIndex = r.readIndex;
    for (int i = 0; i < r.n; ++i)
    {
        const float x0 = r.in0[i];
        const float x1 = r.channels >= 2 ? r.in1[i] : x0;
        const float peak = std::max (std::abs (x0), std::abs (x1));
        followInputLevel (s, r, peak);

        float y0 = x0;
        float y1 = x1;
        applyInputGain (s, r, x0, x1, peak, y0, y1, blockPeak);
        if (r.feedbackRunning && r.ring0 != nullptr)
            addFeedback (s, r, readIndex, y0, y1);
        if (r.liveMode || r.feedbackRunning)
            limitLiveSignal (s, r, y0, y1);
        writeOrHold (s, r, y0, y1);
        if (r.ringLength > 0 && ++readIndex >= r.ringLength)
            readIndex = 0;
    }
    r.blockPeak = blockPeak;
    r.readIndex = readIndex;
}

// Digital silence into a capture at rest skips the per-sample work.
void captureBlock (GranularEngine::SourceState& s, CaptureRequest& r) noexcept
{
    const bool settling = s.activeCount < r.learnStart;
    const bool silent = restsOnSilence (s, r.in0, r.in1, r.n, settling ? 0.5f : s.level, r.autoGain, r.gain, r.liveMode,
                                        r.feedbackRunning, r.frozenLive);
    if (! silent)
    {
        captureSamples (s, r);
        return;
    }
    if (settling)
        s.level = 0.5f;
    writeSilence (s, r.rec0, r.rec1, r.n);
}

void publishCapture (GranularEngine::SourceState& s, const CaptureRequest& r) noexcept
{
    const int n = r.n;
    s.ringTotal += n;
    if (r.ringLength > 0)
        s.ringWritePos = (s.ringWritePos + n) % r.ringLength;
    s.hasData = true;

    if (s.filling && s.recorded >= s.recordLength)
        s.filling = false;
    if (s.filling)
        s.filledView.setDataToReferTo (s.recordBuffer.getArrayOfWritePointers(), r.channels, 0,
                                       std::max (s.recorded, 1));

    // the decay is a power of a number in 0..1, finite and not negative, so
    // a level at 0 stays as it is and needs no pow
    const double decayed = s.meterLevel == 0.0 ? s.meterLevel : s.meterLevel * std::pow (s.meterDecay, (double) n);
    s.meterLevel = std::max (decayed, (double) r.blockPeak);
    s.publishedInputLevel.store ((float) s.meterLevel, std::memory_order_relaxed);

    storeBin (s);
    s.validLength.store (s.filling ? std::max (s.recorded, 1) : s.recordLength, std::memory_order_relaxed);
    s.writePosCopy.store (s.writePos, std::memory_order_relaxed);
    s.fillingCopy.store (s.filling, std::memory_order_relaxed);
}
} // namespace

void captureLiveInput (core::Track& track, const juce::AudioBuffer<float>& input, int n, int inputChannels,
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

    CaptureRequest request;
    request.n = n;
    request.channels = channels;
    request.frozenLive = frozenLive;
    request.liveMode = liveMode;

    clearNextSlice (s, channels);
    takeResetRequest (s);
    chooseGain (s, request, gainDb, feedback);
    openReturnRing (s, request);
    pointAtSignals (s, request, input, inputChannels);
    captureBlock (s, request);
    publishCapture (s, request);
}
} // namespace granular
