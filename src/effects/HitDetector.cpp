/*
 * Gathers samples into blocks and decides once per block whether a hit began. push fills the block
 * and calls evaluate on its last sample; evaluate levels the signal, splits it into three bands
 * and turns rises in their energy into an onset strength. Followers, statistics, threshold and
 * hold carry over from block to block, so samples must arrive in order and without gaps until
 * reset.
 */
#include "effects/HitDetector.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
void HitDetector::prepare (double sampleRate) noexcept
{
    const float b = static_cast<float> (sampleRate > 0.0 ? sampleRate : 48000.0);
    agcAttack = 24000.0f / b;
    agcRelease = 120.0f / b;
    // The cap keeps f below 1 at low rates, where the filter steps would otherwise grow too large;
    // at 48000 f is about 0.21.
    splitHigh.f = 6.2831855f * std::min (1600.0f / b, 0.158f);
    splitLow.f = 6.2831855f * std::min (160.0f / b, 0.158f);
    energyAttack = 160.0f / b;
    energyRelease = 2.0f / b;
    statisticsCoefficient = 120.0f / b;
    thresholdDecay = 2400.0f / b;
    // Counted in blocks, not samples: 48000 gives 20 blocks of 24, which is 480 samples or 10 ms.
    holdBlocks = static_cast<int> (b * 0.00041666668f);
    // A new rate starts a new signal: nothing of a block or a level heard
    // before carries over.
    reset();
}

void HitDetector::reset() noexcept
{
    blockFill = 0;
    agcEnvelope = 0.0f;
    splitHigh.lp = splitHigh.bp = splitLow.lp = splitLow.bp = 0.0f;
    lowEnergy = midEnergy = highEnergy = 0.0f;
    lowLevel = midLevel = highLevel = 0.0f;
    onset = onsetMean = onsetVariance = 0.0f;
    threshold = 0.0f;
    holdCountdown = 0;
}

bool HitDetector::push (float x) noexcept
{
    block[blockFill++] = x;
    if (blockFill < blockSize)
        return false;
    blockFill = 0;
    return evaluate();
}

bool HitDetector::evaluate() noexcept
{
    const auto follow = [this] (float& energy, float s)
    {
        const float e = s * s;
        energy += (e - energy) * (e > energy ? energyAttack : energyRelease);
        return energy;
    };

    float sumLow = 0.0f, sumMid = 0.0f, sumHigh = 0.0f;
    for (int i = 0; i < blockSize; ++i)
    {
        const float x = block[i];
        const float d = std::abs (x) - agcEnvelope;
        agcEnvelope += d * (d > 0.0f ? agcAttack : agcRelease);
        // The 0.025 limits the gain to 40 and avoids a division by zero in silence.
        const float n = x / (agcEnvelope + 0.025f);

        splitHigh.lp += splitHigh.f * splitHigh.bp;
        const float high = n - 2.0f * splitHigh.bp - splitHigh.lp;
        splitHigh.bp += splitHigh.f * high;

        const float lowIn = splitHigh.lp;
        splitLow.lp += splitLow.f * splitLow.bp;
        const float mid = lowIn - 2.0f * splitLow.bp - splitLow.lp;
        splitLow.bp += splitLow.f * mid;
        const float low = splitLow.lp;

        // Low is sampled 6 times per block, mid 12 and high 24. The energy coefficients apply per
        // sample taken, so the low follower moves four times slower than the high one.
        if ((i & 3) == 0)
            sumLow += follow (lowEnergy, low);
        if ((i & 1) == 0)
            sumMid += follow (midEnergy, mid);
        sumHigh += follow (highEnergy, high);
    }

    const float low = std::sqrt (sumLow);
    // Falling levels count as 0, so only growing energy feeds the onset.
    const float riseLow = 2.0f * std::max (0.0f, 4.0f * low - lowLevel);
    lowLevel = 4.0f * low;
    const float mid = 2.0f * std::sqrt (sumMid);
    const float riseMid = 2.0f * std::max (0.0f, mid - midLevel);
    midLevel = mid;
    const float high = std::sqrt (sumHigh);
    const float riseHigh = 2.0f * std::max (0.0f, high - highLevel);
    highLevel = high;

    onset += 0.05f * (riseHigh + riseLow + riseMid - onset);
    // Measured against the mean before this block moves it, though the variance compared below
    // already includes this block.
    const float deviation = onset - onsetMean;
    onsetMean += statisticsCoefficient * deviation;
    onsetVariance += statisticsCoefficient * (deviation * deviation - onsetVariance);

    if (deviation > std::sqrt (onsetVariance) && deviation > 0.01f)
    {
        const float level = high + 4.0f * low + mid;
        if (threshold <= level && holdCountdown == 0)
        {
            // A hit returns before the decay and countdown below. At 48000 the next 20 blocks are
            // held off while the threshold falls 5% each, from 1.5 to about 0.54 times the hit's
            // level.
            threshold = 1.5f * level;
            holdCountdown = holdBlocks;
            return true;
        }
    }

    threshold -= threshold * thresholdDecay;
    if (holdCountdown > 0)
        --holdCountdown;
    return false;
}
} // namespace granular::fx
