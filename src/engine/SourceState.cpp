/*
 * Sizes and empties a track's live-input capture. prepare allocates the record buffer and return
 * ring when their length or channel count changes, derives the per-sample coefficients and then
 * calls reset. reset puts the running state back to its start without allocating and leaves the
 * recorded samples alone, so prepare clears those itself afterwards.
 */
#include "engine/SourceState.h"

#include <cmath>

namespace granular
{
void GranularEngine::SourceState::prepare (double newSampleRate, int maximumBlockSize, int channelCount)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    const int wantedChannels = channelCount < 2 ? 1 : 2;
    // Sixteen seconds of input, 768000 samples at 48000.
    const int wantedLength = std::max (1024, (int) (16.0 * sampleRate));
    if (wantedLength != recordLength || wantedChannels != recordChannels)
    {
        recordBuffer.setSize (wantedChannels, wantedLength);
        recordLength = wantedLength;
        recordChannels = wantedChannels;
        recordClear = false;
    }
    channels = wantedChannels;

    ringDelay = std::max (1, maximumBlockSize);
    // Room for two blocks of the largest size plus 64 samples.
    const int wantedRing = 2 * ringDelay + 64;
    if (wantedRing != ringLength || wantedChannels != ringChannels)
    {
        returnRing.setSize (wantedChannels, wantedRing);
        ringLength = wantedRing;
        ringChannels = wantedChannels;
        ringClear = false;
    }

    envSlowRelease = (float) (20.0 / sampleRate);
    minFill = std::max (64, (int) (0.05 * sampleRate));
    learnStart = (std::int64_t) sampleRate;
    learnEnd = (std::int64_t) (6.0 * sampleRate);
    // Coefficients of the feedback path's 40 Hz high-pass; the constant is pi times 40.
    const double g = std::tan (125.66370614359172 / sampleRate);
    const double k = 2.0;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    hpA1 = (float) a1;
    hpA2 = (float) (g * a1);
    hpA3 = (float) (g * g * a1);
    lowPassCoefficient = (float) (1.0 - std::exp (-73682.91409729501 / sampleRate));
    // Multiplied in at every sample, this brings the meter down to a tenth in one second.
    meterDecay = std::pow (10.0, -1.0 / sampleRate);
    smoothing = (float) (1.0 - std::exp (-100.0 / sampleRate));

    // reset lowers recordClear and sets clearedLength to 0, so clearing the buffer and storing its
    // length must come after it.
    reset();

    if (! recordClear)
    {
        recordBuffer.clear();
        recordClear = true;
    }
    clearedLength = recordLength;
}

void GranularEngine::SourceState::reset() noexcept
{
    clearedLength = 0;
    if (! ringClear)
    {
        returnRing.clear();
        ringClear = true;
    }

    writePos = 0;
    recorded = 0;
    hasData = false;
    filling = recordLength > 0;
    if (recordLength > 0)
    {
        // The samples stay in place, so the buffer no longer counts as clear.
        recordClear = false;
        // A one-sample view of the record buffer's channels: refers, never owns.
        filledView.setDataToReferTo (recordBuffer.getArrayOfWritePointers(), recordBuffer.getNumChannels(), 0, 1);
    }

    resetRequest.store (0, std::memory_order_relaxed);
    freezeHold = false;
    ringWritePos = 0;
    ringWriteAtBlockStart = 0;
    ringTotal = 0;
    heldTable.fill (0.0f);
    heldTable2.fill (0.0f);
    holdCount = 0;
    holdLength = 0;
    envFast = 0.0f;
    envSlow = 0.0f;
    activeCount = 0;
    peakMax = 0.0f;
    smoothedFeedback = 0.0f;
    for (auto& channel : hpState)
        channel[0] = channel[1] = 0.0f;
    lowPassState[0] = lowPassState[1] = 0.0f;
    meterLevel = 0.0;
    publishedInputLevel.store (0.0f, std::memory_order_relaxed);
    clearOverview (*this);
    markerA = -1;
    markerB = -2;
    binEnd = 0;
    binMin = binMax = 0.0f;
    level = heldLevel = 0.5f;
    smoothedGain = 1.0f;
    wasAuto = wasLive = false;
    limitFast = limitSlow = 0.5f;

    // While filling, at least 1 is published even though nothing is recorded yet, so a prepared
    // capture does not show a length of zero.
    validLength.store (filling ? std::max (1, recorded) : recordLength, std::memory_order_relaxed);
    writePosCopy.store (writePos, std::memory_order_relaxed);
    fillingCopy.store (filling, std::memory_order_relaxed);
}
} // namespace granular
