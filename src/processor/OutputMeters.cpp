/*
 * Turns blocks of audio into loudness readings and held true peaks. Each channel runs through a
 * shelf and a high-pass filter, and the squared outputs add up until 100 ms have gathered. Each
 * closed block then enters a ring of 30, whose mean gives the short-term reading. Once four blocks
 * are in, their mean also enters a histogram, from which the gated integrated reading is worked
 * out. Peaks travel separately, through holds that the reader empties by swapping in 0. The
 * filters get their coefficients in prepare, so it has to run before the first block.
 */
#include "processor/OutputMeters.h"

#include "dsp/Silence.h"

#include <algorithm>
#include <cmath>

namespace granular
{
//==============================================================================
LoudnessMeter::LoudnessMeter() noexcept = default;

void LoudnessMeter::prepare (double rate) noexcept
{
    sampleRate = std::max (rate, 1.0);
    // 44100 Hz gives 4410 samples. The floor of one sample matters because updateReadings divides
    // by this length.
    blockLength = std::max (1, (int) std::lround (sampleRate * 0.1));

    Biquad shelf;
    {
        // K carries the sample rate, so the coefficients must be worked out again whenever the
        // rate changes. The result passes the lowest frequencies at gain 1 and the highest at
        // 1.585, about +4 dB. Dividing by a0 here lets Biquad::process do without that term.
        const double K = std::tan (5284.078578647628 / sampleRate);
        const double a0 = K * K + K * 1.414076664088621 + 1.0;
        shelf.b0 = (K * K + K * 1.7799278940417869 + 1.5848647011308556) / a0;
        shelf.b1 = (2.0 * K * K - 3.1697294022617113) / a0;
        shelf.b2 = (K * K - K * 1.7799278940417869 + 1.5848647011308556) / a0;
        shelf.a1 = (2.0 * K * K - 2.0) / a0;
        shelf.a2 = (K * K - K * 1.414076664088621 + 1.0) / a0;
    }
    Biquad highPass;
    {
        const double K = std::tan (119.8061151453059 / sampleRate);
        const double a0 = K * K + K * 1.9986927057725021 + 1.0;
        // The numerator is left unnormalised: BS.1770 states it that way and
        // the reference readings depend on it.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = (2.0 * K * K - 2.0) / a0;
        highPass.a2 = (K * K - K * 1.9986927057725021 + 1.0) / a0;
    }
    // Whole filters are copied, so the histories are replaced together with the coefficients.
    weightingLeft.shelf = weightingRight.shelf = shelf;
    weightingLeft.highPass = weightingRight.highPass = highPass;

    detectorLeft.prepare (sampleRate);
    detectorRight.prepare (sampleRate);

    count = 0;
    sum = 0.0;
    ring.fill (0.0);
    ringIndex = 0;
    ringFill = 0;
    clearHistogram();
    shortTerm.store (noReading);
    integrated.store (noReading);
}

// The ring is left alone, so a requested reset restarts the integrated reading without disturbing
// the short-term one.
void LoudnessMeter::clearHistogram() noexcept
{
    histogramCounts.fill (0);
    histogramEnergies.fill (0.0);
}

void LoudnessMeter::raiseHold (std::atomic<float>& hold, float value) noexcept
{
    float stored = hold.load (std::memory_order_relaxed);
    // A failed exchange reloads stored, so the test runs again on the fresh value. A NaN compares
    // false and is never stored.
    while (value > stored && ! hold.compare_exchange_weak (stored, value))
    {
    }
}

// Raises the hold to value unless the reader took it since it stood at seen:
// then false, and nothing is stored.
bool LoudnessMeter::raiseHoldSince (std::atomic<float>& hold, float value, float seen) noexcept
{
    float stored = hold.load (std::memory_order_relaxed);
    for (;;)
    {
        // Only the reader lowers a hold, by setting it to 0, so a value below seen proves a take.
        // With seen at 0 a take makes no difference.
        if (stored < seen)
            return false;
        if (! (value > stored) || hold.compare_exchange_weak (stored, value))
            return true;
    }
}

void LoudnessMeter::processBlock (const float* left, const float* right, int numSamples) noexcept
{
    // The exchange reads and clears the request in one step, so a request made just afterwards
    // waits for the next block. It comes before the early return, so even an empty block carries
    // out the reset.
    if (resetRequest.exchange (false))
    {
        clearHistogram();
        integrated.store (noReading);
    }

    if (left == nullptr || numSamples <= 0)
        return;

    // The true peaks: a window whose plain peak cannot beat what the hold
    // already has since the reader last took it is not interpolated. Should
    // the reader take the hold during the block, those windows count again,
    // so the block is measured afresh from its starting history.
    const float seenLeft = truePeakHoldLeft.load (std::memory_order_relaxed);
    // A mono peak goes to both holds, so the lower one sets the threshold. With holds of 0.9 and
    // 0.4, a peak of 0.6 must still raise the right one.
    const float seenRight = right != nullptr ? truePeakHoldRight.load (std::memory_order_relaxed)
                                             : std::min (seenLeft, truePeakHoldRight.load (std::memory_order_relaxed));
    // Copied before measuring, because the detectors move their histories on and a second pass
    // needs the starting ones.
    const auto historyLeft = detectorLeft.getHistory();
    const auto historyRight = detectorRight.getHistory();
    const bool silent = restsOnSilence (left, right, numSamples);
    const auto peakOf = [silent, numSamples] (TruePeakDetector& detector, const float* x, float threshold)
    { return silent ? 0.0f : detector.processBlockPeak (x, numSamples, threshold); };
    float peakLeft = peakOf (detectorLeft, left, right != nullptr ? seenLeft : seenRight);
    float peakRight = right != nullptr ? peakOf (detectorRight, right, seenRight) : peakLeft;

    if (silent)
        countSilence (numSamples);
    else
        weigh (left, right, numSamples);

    // A non-finite sample would otherwise stay in the recursive filters and
    // silence the meter until the next prepare.
    const auto finiteState = [] (const KWeighting& k)
    {
        // The outputs are enough to test: a non-finite input makes the output of the same step
        // non-finite too.
        return std::isfinite (k.shelf.y1) && std::isfinite (k.shelf.y2) && std::isfinite (k.highPass.y1)
               && std::isfinite (k.highPass.y2);
    };
    if (! std::isfinite (sum) || ! finiteState (weightingLeft) || ! finiteState (weightingRight))
    {
        for (auto* k : { &weightingLeft, &weightingRight })
        {
            k->shelf.clear();
            k->highPass.clear();
        }
        // The count is kept, so the running 100 ms block still closes on time, but without the
        // energy gathered so far.
        sum = 0.0;
    }

    const bool keptLeft = raiseHoldSince (truePeakHoldLeft, peakLeft, right != nullptr ? seenLeft : seenRight);
    const bool keptRight = raiseHoldSince (truePeakHoldRight, peakRight, seenRight);
    if (! keptLeft || ! keptRight)
    {
        // A threshold of 0 makes the second pass independent of the old holds, so a plain raise is
        // enough afterwards.
        detectorLeft.setHistory (historyLeft);
        peakLeft = peakOf (detectorLeft, left, 0.0f);
        if (right != nullptr)
        {
            detectorRight.setHistory (historyRight);
            peakRight = peakOf (detectorRight, right, 0.0f);
        }
        else
            peakRight = peakLeft;
        raiseHold (truePeakHoldLeft, peakLeft);
        raiseHold (truePeakHoldRight, peakRight);
    }
}

// Digital silence into a meter at rest: the weighting filters hold +0.0, so
// each sample adds +0.0 to the sum and leaves them so, and the true-peak
// histories hold +0.0, so the peaks are 0 and the histories stay.
bool LoudnessMeter::restsOnSilence (const float* left, const float* right, int numSamples) const noexcept
{
    const auto restingWeighting = [] (const KWeighting& k)
    { return k.shelf.restsAtZero() && k.highPass.restsAtZero(); };
    // The few state tests come first, so the samples are scanned only when the meter is at rest.
    if (! restingWeighting (weightingLeft) || ! detectorLeft.historyIsSilent())
        return false;
    if (right != nullptr && (! restingWeighting (weightingRight) || ! detectorRight.historyIsSilent()))
        return false;
    return allPositiveZero (left, numSamples) && (right == nullptr || allPositiveZero (right, numSamples));
}

void LoudnessMeter::weigh (const float* left, const float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const double yl = weightingLeft.process ((double) left[i]);
        // The channels' energies add without averaging, so two equal channels read about 3 dB
        // above the same signal in mono.
        double e = yl * yl;
        if (right != nullptr)
        {
            const double yr = weightingRight.process ((double) right[i]);
            e += yr * yr;
        }
        sum += e;
        if (++count >= blockLength)
            updateReadings();
    }
}

// The samples of a silent block, each adding nothing: the 100 ms blocks
// still close where they fall.
void LoudnessMeter::countSilence (int numSamples) noexcept
{
    while (numSamples > 0)
    {
        // With 4700 of 4800 samples counted, a silent block of 512 first takes 100, closes the
        // block, then counts the other 412.
        const int step = std::min (numSamples, std::max (1, blockLength - count));
        count += step;
        numSamples -= step;
        if (count >= blockLength)
            updateReadings();
    }
}

void LoudnessMeter::updateReadings() noexcept
{
    double ms = sum / (double) blockLength;
    // A non-finite mean would spoil the ring for 30 blocks and the histogram until it is next
    // cleared.
    if (! std::isfinite (ms))
        ms = 0.0;
    sum = 0.0;
    count = 0;
    ring[(size_t) ringIndex] = ms;
    ringIndex = (ringIndex + 1) % ringSize;
    ringFill = std::min (ringFill + 1, ringSize);

    double total = 0.0;
    for (int i = 0; i < ringFill; ++i)
        total += ring[(size_t) i];
    // Until the ring is full the mean covers just the blocks present, so a reading appears from
    // the first one.
    const double mean = total / (double) ringFill;
    shortTerm.store (mean > 1e-30 ? (float) (10.0 * std::log10 (mean) - 0.691) : noReading);

    if (ringFill >= 4)
    {
        double m = 0.0;
        // ringIndex has already moved on, so back = 1 is the newest block. At ringIndex 2 the
        // slots read are 1, 0, 29 and 28.
        for (int back = 1; back <= 4; ++back)
            m += ring[(size_t) ((ringIndex - back + ringSize) % ringSize)];
        m *= 0.25;
        if (m > 1e-30)
        {
            const double level = 10.0 * std::log10 (m) - 0.691;
            if (level > -70.0)
            {
                // Bins are 0.1 wide from -70: a level of -22.95 falls in bin 470, and levels of 10
                // or more share the last bin. The energy is added unrounded, so the bin width
                // affects only the gate.
                const int bin = std::clamp ((int) std::floor ((level + 70.0) * 10.0), 0, histogramBins - 1);
                histogramCounts[(size_t) bin] += 1;
                histogramEnergies[(size_t) bin] += m;
            }
        }
    }

    long long blocks = 0;
    double energy = 0.0;
    for (int j = 0; j < histogramBins; ++j)
    {
        blocks += histogramCounts[(size_t) j];
        energy += histogramEnergies[(size_t) j];
    }
    if (blocks == 0)
    {
        integrated.store (noReading);
        return;
    }

    // The -10.691 is the usual -0.691 offset with the gate's distance of 10 below the mean
    // included.
    const double relativeGate = 10.0 * std::log10 (energy / (double) blocks) - 10.691;
    long long gatedBlocks = 0;
    double gatedEnergy = 0.0;
    for (int j = 0; j < histogramBins; ++j)
    {
        // Each bin is judged by its centre, -22.95 for bin 470, and passes or fails as a whole.
        if (-69.95 + 0.1 * (double) j > relativeGate)
        {
            gatedBlocks += histogramCounts[(size_t) j];
            gatedEnergy += histogramEnergies[(size_t) j];
        }
    }
    const double gatedMean = gatedBlocks > 0 ? gatedEnergy / (double) gatedBlocks : 0.0;
    integrated.store (gatedBlocks > 0 && gatedMean > 1e-30 ? (float) (10.0 * std::log10 (gatedMean) - 0.691)
                                                           : noReading);
}
} // namespace granular
