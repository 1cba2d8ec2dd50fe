/*
 * Turns a stream of single samples into yes-or-no onset decisions, by one of two methods. With
 * mode 1 a smoothed power level is compared with its own recent decibel history. Otherwise a
 * short-frame spectral flux detector runs on each sample beside an optional long-frame one, and
 * both share one count of samples since the last onset, so that they don't report the same event
 * twice. The prepare function has to run first: it sizes the buffers, turns times in seconds into
 * samples and hops, and ends with a reset, which clears the running state but keeps those sizes.
 */
#include "analysis/OnsetDetector.h"

#include "analysis/Log1pFloats.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace granular
{
namespace
{
// Needs n of at least 2, since the divisor is n - 1; both ends of the window come out at about
// zero.
void fillHann (std::vector<float>& w, int n)
{
    w.assign (static_cast<size_t> (n), 0.0f);
    const float denom = static_cast<float> (n - 1);
    for (int i = 0; i < n; ++i)
        w[static_cast<size_t> (i)] = 0.5f - 0.5f * std::cos (6.2831855f * static_cast<float> (i) / denom);
}

// Bin count including DC, capped at the n / 2 + 1 bins a real transform has. At 48 kHz and n = 512
// a bin is 93.75 Hz wide, giving 256 + 1 = 257; at 96 kHz and n = 1024 it is still 257, of 513.
int binsUpTo24k (double fs, int n) { return std::min (static_cast<int> (std::floor (24000.0 / (fs / n))), n / 2) + 1; }

// The median of the sorted first `count` values; even counts take the mean of
// the two middle values when `meanOfMiddle` is set, else the upper middle.
float sortedMedian (const std::vector<float>& sorted, int count, bool meanOfMiddle)
{
    if (count <= 0)
        return 0.0f;
    // For 1, 2, 3, 4 this is index 2, the value 3; with the mean of the middle two the result is
    // 2.5.
    const float upper = sorted[static_cast<size_t> (count / 2)];
    if (! meanOfMiddle || (count % 2) != 0)
        return upper;
    const float lower = sorted[static_cast<size_t> (count / 2 - 1)];
    return 0.5f * (lower + upper);
}

// Keeps `sorted` (the first `count` entries) the sorted copy of a history ring
// when `value` is written over `old` (`full`: the ring held `count` values and
// `old` leaves) or appended.
void replaceSorted (std::vector<float>& sorted, int count, bool full, float old, float value)
{
    // Replacing 3 by 6 in 1, 3, 5 first closes the gap to 1, 5 and then inserts, giving 1, 5, 6.
    // The sorted copy thus stays current without sorting the whole history for each frame.
    float* begin = sorted.data();
    float* end = begin + count;
    if (full)
    {
        // The old value has to be the exact float stored earlier, so callers read it from the ring
        // slot before overwriting that slot.
        float* leaving = std::lower_bound (begin, end, old);
        if (leaving != end)
        {
            std::copy (leaving + 1, end, leaving);
            --end;
        }
    }
    float* at = std::upper_bound (begin, end, value);
    // Writes one place past the current end, so when the ring is not yet full the vector must have
    // room for count + 1 values. Both callers size it to the full median length.
    std::copy_backward (at, end, end + 1);
    *at = value;
}

// Sum of squares of `length` ring samples starting `fromOldest` samples after
// the oldest one.
double ringEnergy (const std::vector<float>& ring, int writePos, int fromOldest, int length)
{
    const int n = static_cast<int> (ring.size());
    double sum = 0.0;
    // Once the ring is full, the write position is the oldest sample, so an offset of n - length
    // selects the newest ones.
    int idx = (writePos + fromOldest) % n;
    for (int i = 0; i < length; ++i)
    {
        const double v = ring[static_cast<size_t> (idx)];
        sum += v * v;
        if (++idx == n)
            idx = 0;
    }
    return sum;
}

// Windows the ring (oldest first) into the frame with RMS normalisation and
// returns the ring's RMS.
float windowRing (const std::vector<float>& ring, int writePos, const std::vector<float>& window,
                  std::vector<float>& frame, float decay, float& follower)
{
    const int n = static_cast<int> (ring.size());
    double sum = 0.0;
    for (float v : ring)
        sum += static_cast<double> (v) * v;
    const float r = static_cast<float> (std::sqrt (sum / n));
    // The gain comes from the level before this frame, decayed by one hop, and the follower takes
    // in the new RMS only afterwards. A sudden loud frame is therefore scaled by the quiet that
    // preceded it and stands out; using its own RMS would flatten the attack. With a decayed level
    // of 0.1 the factor is 1.
    const float b = decay * follower;
    const float factor = 0.1f / std::max (b, 1.0e-6f);
    follower = r >= b ? std::max (r, 1.0e-6f) : std::max (b, 1.0e-6f);

    // oldest first: the ring from the write position to its end, then its start
    const int tail = n - writePos;
    const float* older = ring.data() + writePos;
    const float* w = window.data();
    float* out = frame.data();
    for (int j = 0; j < tail; ++j)
        out[j] = older[j] * w[j] * factor;
    for (int j = tail; j < n; ++j)
        out[j] = ring[static_cast<size_t> (j - tail)] * w[j] * factor;
    // Has to be cleared for each frame, because processMain leaves its per-bin maxima in the upper
    // half.
    std::fill (frame.begin() + n, frame.end(), 0.0f);
    return r;
}

// An RMS of about -70 dB; its square is the 1e-7 power floor used by the other level tests.
constexpr float silentRms = 3.1623e-4f;
} // namespace

void prepareOnsetDetector (OnsetDetector& d, double fs, bool fine)
{
    // Written as a negation so that NaN is caught along with zero and negative rates.
    if (! (fs > 0.0))
        fs = 48000.0;
    d.sampleRate = fs;
    // The power of two nearest to 10.7 ms on a log scale: at 48 kHz 513.6 samples give order 9, a
    // frame of 512 and a hop of 64. The clamp keeps frames between 256 and 8192 samples.
    d.order = juce::jlimit (8, 13, static_cast<int> (std::lround (std::log2 (std::max (0.0107 * fs, 1.0)))));
    const int n = 1 << d.order;
    d.frameSize = n;
    d.hop = n / 8;
    d.numBins = binsUpTo24k (fs, n);

    d.fft = std::make_unique<Fft> (d.order);
    d.ring.assign (static_cast<size_t> (n), 0.0f);
    fillHann (d.window, n);
    d.frame.assign (static_cast<size_t> (2 * n), 0.0f);
    d.history.assign (static_cast<size_t> (OnsetDetector::historyRows * d.numBins), 0.0f);

    // Number of hops in 100 ms, 75 at 48 kHz.
    d.medianLength = std::max (1, static_cast<int> (0.1 * fs / d.hop));
    d.fluxHistory.assign (static_cast<size_t> (d.medianLength), 0.0f);
    d.medianScratch.assign (static_cast<size_t> (d.medianLength), 0.0f);
    d.minGap = static_cast<int> (0.05 * fs);
    // A one-second time constant, applied once per hop rather than once per sample.
    d.rmsDecay = static_cast<float> (std::exp (-d.hop / fs));
    // Scales magnitudes to those of a 512-point frame, so that the log compression and the
    // threshold act alike at other frame sizes; n = 1024 gives 0.5.
    d.magScale = 512.0f / static_cast<float> (n);

    d.energyStep = std::max (1, static_cast<int> (std::lround (0.001 * fs)));
    d.dbHistory.assign (OnsetDetector::dbSlots, 1.0e9f);
    // An 8 ms time constant for the smoothed power; the peak below decays over one second.
    d.energyCoeff = static_cast<float> (1.0 - std::exp (-125.0 / fs));
    d.peakDecay = static_cast<float> (std::exp (-1.0 / fs));

    d.fineEnabled = fine;
    if (fine)
    {
        d.fineOrder = std::min (d.order + 2, 15);
        const int m = 1 << d.fineOrder;
        d.fineSize = m;
        d.fineHop = m / 8;
        d.fineBins = binsUpTo24k (fs, m);
        d.fineFft = std::make_unique<Fft> (d.fineOrder);
        d.fineRing.assign (static_cast<size_t> (m), 0.0f);
        fillHann (d.fineWindow, m);
        d.fineFrame.assign (static_cast<size_t> (2 * m), 0.0f);
        // Reference frames lie about 20 to 60 ms back. At 48 kHz the fine hop is 256, so 3.75 and
        // 11.25 hops round to lags 4 and 11.
        d.lagMin = std::max (1, static_cast<int> (std::lround (0.02 * fs / d.fineHop)));
        d.lagMax = std::max (d.lagMin + 1, static_cast<int> (std::lround (0.06 * fs / d.fineHop)));
        // One row more than the longest lag, so that the row about to be overwritten is not among
        // those read.
        d.fineHistoryLength = d.lagMax + 1;
        d.fineHistory.assign (static_cast<size_t> (d.fineHistoryLength * d.fineBins), 0.0f);
        d.fineMedianLength = std::max (3, static_cast<int> (0.3 * fs / d.fineHop));
        d.fineFluxHistory.assign (static_cast<size_t> (d.fineMedianLength), 0.0f);
        d.fineScratch.assign (static_cast<size_t> (d.fineMedianLength), 0.0f);
        d.fineRmsDecay = static_cast<float> (std::exp (-d.fineHop / fs));
        d.fineMagScale = 512.0f / static_cast<float> (m);
        d.fineMinGap = std::max (d.minGap, static_cast<int> (0.07 * fs));
    }
    else
    {
        // The null pointer is what processSample tests to skip the fine detector.
        d.fineFft.reset();
        d.fineOrder = d.fineSize = d.fineHop = d.fineBins = 0;
        d.fineRing.clear();
        d.fineWindow.clear();
        d.fineFrame.clear();
        d.fineHistory.clear();
        d.fineFluxHistory.clear();
        d.fineScratch.clear();
        d.fineHistoryLength = 0;
    }

    // Has to come last, as the reset derives the energy counter from the step set above.
    d.reset();
}

void OnsetDetector::reset()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (fluxHistory.begin(), fluxHistory.end(), 0.0f);
    historyIndex = writePos = filled = hopCounter = frameCount = 0;
    // With the counts at zero the sorted scratch arrays need no clearing, since only their first
    // count entries are read.
    fluxCount = fluxWritePos = 0;
    lastFlux = prevFlux = 0.0f;
    rmsFollower = 1.0e-6f;
    // Starts at the cap, so the minimum gap does not hold back the first onset.
    samplesSinceOnset = maxSinceOnset;

    // The huge value marks a slot as empty; processEnergy counts only slots below 1e8.
    std::fill (dbHistory.begin(), dbHistory.end(), 1.0e9f);
    energy = 0.0f;
    peak = 1.0e-12f;
    dbWritePos = 0;
    // One short of the step, so the very first sample already triggers an evaluation.
    energyCounter = energyStep - 1;
    energyHoldoff = 0;

    std::fill (fineRing.begin(), fineRing.end(), 0.0f);
    std::fill (fineHistory.begin(), fineHistory.end(), 0.0f);
    std::fill (fineFluxHistory.begin(), fineFluxHistory.end(), 0.0f);
    fineWritePos = fineFilled = fineHopCounter = fineFrameCount = fineHistoryIndex = 0;
    fineFluxCount = fineFluxWritePos = 0;
    fineLastFlux = finePrevFlux = 0.0f;
    fineRmsFollower = 1.0e-6f;
}

bool OnsetDetector::processSample (float x)
{
    if (fft == nullptr)
        return false;
    // A single NaN or infinity would otherwise stay in the recursive power and peak followers.
    if (! std::isfinite (x))
        x = 0.0f;

    if (mode == 1)
        return processEnergy (x);

    // Runs before the main detector and regardless of its result, so the fine ring receives each
    // sample even when the main one fires. The main one then takes precedence: it advances the
    // shared count, and a fine hit on the same sample is dropped.
    const bool fineFired = fineFft != nullptr && processFine (x);
    if (processMain (x))
        return true;
    if (fineFired && samplesSinceOnset > fineMinGap)
    {
        // Also holds back the main detector, which checks the same count.
        samplesSinceOnset = 0;
        return true;
    }
    return false;
}

bool OnsetDetector::processEnergy (float x)
{
    energy += (x * x - energy) * energyCoeff;
    peak = std::max (peak * peakDecay, energy);
    if (energyHoldoff > 0)
        --energyHoldoff;

    // The followers and the holdoff advance on each sample, but the decision is made only about
    // once per millisecond.
    if (++energyCounter < energyStep)
        return false;
    energyCounter = 0;
    const float d = 10.0f * std::log10 (std::max (energy, 1.0e-14f));

    int valid = 0;
    float dmax = -1.0e30f;
    double powerSum = 0.0;
    for (float slot : dbHistory)
    {
        if (slot < 1.0e8f)
        {
            ++valid;
            dmax = std::max (dmax, slot);
            powerSum += std::pow (10.0, slot / 10.0);
        }
    }
    // The mean and maximum are taken before the new level is stored, so that the level is not
    // compared with itself.
    const double meanPower = valid > 0 ? powerSum / valid : 0.0;
    dbHistory[static_cast<size_t> (dbWritePos)] = d;
    dbWritePos = (dbWritePos + 1) % dbSlots;

    // Fires only with some history, outside the holdoff, above about -70 dB and within 30 dB of
    // the decaying peak. The level must also exceed the mean of the history by 60 times the
    // threshold in dB, 12 dB for a threshold of 0.2, and its loudest slot by 1 dB.
    const bool fires = valid > 0 && energyHoldoff <= 0 && energy >= 1.0000141e-7f && energy > 0.001f * peak
                       && d - 10.0 * std::log10 (std::max (meanPower, 1.0e-14)) >= 60.0 * threshold && d >= dmax + 1.0f;
    if (! fires)
        return false;
    energyHoldoff = minGap;
    // Makes the level at the onset the new baseline, so a sound that merely holds its level does
    // not fire again when the holdoff ends.
    std::fill (dbHistory.begin(), dbHistory.end(), d);
    return true;
}

bool OnsetDetector::processMain (float x)
{
    const int n = frameSize;
    ring[static_cast<size_t> (writePos)] = x;
    if (++writePos == n)
        writePos = 0;
    filled = std::min (filled + 1, n);
    // The cap keeps the count from overflowing during long stretches without an onset.
    samplesSinceOnset = std::min (samplesSinceOnset + 1, maxSinceOnset);
    if (++hopCounter < hop)
        return false;
    hopCounter = 0;
    // No frame is analysed until the ring is full, which also makes the write position the oldest
    // sample.
    if (filled < n)
        return false;

    const float r = windowRing (ring, writePos, window, frame, rmsDecay, rmsFollower);
    fft->magnitudeSpectrum (frame.data(), true);

    // compressed magnitudes in the frame's first bins; the frame's upper half
    // (zero after the transform, refilled by the next windowing) holds each
    // bin's maximum over the history rows
    float* compressed = frame.data();
    float* ref = frame.data() + n;
    for (int k = 0; k < numBins; ++k)
        compressed[k] = compressed[k] * magScale * 100.0f;
    log1pFloats (compressed, numBins);
    std::fill (ref, ref + numBins, 0.0f);
    for (int h = 0; h < historyRows; ++h)
    {
        const float* past = history.data() + static_cast<size_t> (h) * static_cast<size_t> (numBins);
        int k = 0;
#if defined(__SSE2__)
        // every value is a finite log1p of a non-negative number (never -0 or
        // NaN), so the vector maximum picks exactly what std::max picks
        for (; k + 4 <= numBins; k += 4)
            _mm_storeu_ps (ref + k, _mm_max_ps (_mm_loadu_ps (ref + k), _mm_loadu_ps (past + k)));
#endif
        for (; k < numBins; ++k)
            ref[k] = std::max (ref[k], past[k]);
    }
    float flux = 0.0f;
    float* row = history.data() + static_cast<size_t> (historyIndex) * static_cast<size_t> (numBins);
    for (int k = 0; k < numBins; ++k)
    {
        // Only bins that rise above their maximum over the history rows add flux, so decays and
        // steady tones add little. The row is overwritten after the maxima were taken, so the
        // frame is not measured against itself.
        flux += std::max (compressed[k] - ref[k], 0.0f);
        row[k] = compressed[k];
    }
    historyIndex = (historyIndex + 1) % historyRows;

    // Near silence the normalising gain can be very large, so noise would otherwise produce flux.
    const float d = r < silentRms ? 0.0f : flux / static_cast<float> (numBins);

    ++frameCount;
    // The first frame is measured against an all-zero history, so its flux is dropped, though its
    // spectrum is already kept as a reference.
    if (frameCount < 2)
        return false;

    bool fired = false;
    if (frameCount >= 4)
    {
        const float m = sortedMedian (medianScratch, fluxCount, true);
        // The candidate is the previous frame: it can only be called a peak once the current flux
        // is known not to exceed it. The decision thus comes one hop late, hence the hop
        // subtracted from the count here and the count restarted at hop rather than zero.
        if (lastFlux > m + threshold && lastFlux >= prevFlux && lastFlux >= d && samplesSinceOnset - hop > minGap)
        {
            const int l = n / 4;
            const double s2 = ringEnergy (ring, writePos, n - hop, hop);
            const double s1 = ringEnergy (ring, writePos, n - hop - l, l);
            const double s0 = ringEnergy (ring, writePos, n - hop - 2 * l, l);
            // Rejects flux caused by a sound stopping. With n = 512 the newest 64 samples are s2,
            // the 128 before them s1 and the 128 before those s0. s1 must keep a quarter of the
            // energy of s0, and the mean power of s2 must reach 1% of that of s1.
            if (s1 >= 0.25 * s0 && s2 / hop >= (0.01 / l) * s1)
            {
                fired = true;
                samplesSinceOnset = hop;
            }
        }
    }

    // Must precede the write to the history slot, which still holds the value that leaves the
    // sorted copy.
    replaceSorted (medianScratch, fluxCount, fluxCount == medianLength, fluxHistory[static_cast<size_t> (fluxWritePos)],
                   d);
    fluxHistory[static_cast<size_t> (fluxWritePos)] = d;
    fluxWritePos = (fluxWritePos + 1) % medianLength;
    fluxCount = std::min (fluxCount + 1, medianLength);
    prevFlux = lastFlux;
    lastFlux = d;
    return fired;
}

bool OnsetDetector::processFine (float x)
{
    const int m = fineSize;
    fineRing[static_cast<size_t> (fineWritePos)] = x;
    if (++fineWritePos == m)
        fineWritePos = 0;
    fineFilled = std::min (fineFilled + 1, m);
    if (++fineHopCounter < fineHop)
        return false;
    fineHopCounter = 0;
    if (fineFilled < m)
        return false;

    const float r = windowRing (fineRing, fineWritePos, fineWindow, fineFrame, fineRmsDecay, fineRmsFollower);
    fineFft->magnitudeSpectrum (fineFrame.data(), true);

    // compressed magnitudes, kept in place in the frame's first bins
    for (int k = 0; k < fineBins; ++k)
        fineFrame[static_cast<size_t> (k)] = fineFrame[static_cast<size_t> (k)] * fineMagScale * 100.0f;
    log1pFloats (fineFrame.data(), fineBins);

    float flux = 0.0f, total = 0.0f;
    for (int k = 0; k < fineBins; ++k)
    {
        const float c = fineFrame[static_cast<size_t> (k)];
        float ref = 0.0f;
        for (int lag = lagMin; lag <= lagMax; ++lag)
        {
            // Adding the length before the second remainder keeps the index non-negative: index 2,
            // lag 4 and 12 rows give -2, then row 10.
            const int rowIndex = ((fineHistoryIndex - lag) % fineHistoryLength + fineHistoryLength) % fineHistoryLength;
            ref = std::max (ref, fineHistory[static_cast<size_t> (rowIndex * fineBins + k)]);
        }
        flux += std::max (c - ref, 0.0f);
        total += c;
    }
    float* row = fineHistory.data() + static_cast<size_t> (fineHistoryIndex) * static_cast<size_t> (fineBins);
    for (int k = 0; k < fineBins; ++k)
    {
        float v = fineFrame[static_cast<size_t> (k)];
        if (k > 0)
            v = std::max (v, fineFrame[static_cast<size_t> (k - 1)]);
        if (k + 1 < fineBins)
            v = std::max (v, fineFrame[static_cast<size_t> (k + 1)]);
        // Each stored bin is the maximum of itself and its neighbours, so a partial drifting by
        // one bin still finds its reference and adds little flux.
        row[k] = v;
    }
    fineHistoryIndex = (fineHistoryIndex + 1) % fineHistoryLength;

    // The share of the spectrum that is new, from 0 to 1, unlike the per-bin mean of the main
    // detector; hence the separately scaled threshold below.
    float e = total > 1.0e-6f ? flux / total : 0.0f;
    if (r < silentRms)
        e = 0.0f;

    bool fired = false;
    ++fineFrameCount;
    // Waits until the two previous flux values were both measured with each reference row filled.
    if (fineFrameCount > fineHistoryLength + 2)
    {
        const float med = sortedMedian (fineScratch, fineFluxCount, false);
        if (fineLastFlux > med + 0.79999995f * threshold && fineLastFlux >= finePrevFlux && fineLastFlux >= e)
        {
            const int l = std::min (m / 4, frameSize);
            const double newest = ringEnergy (fineRing, fineWritePos, m - l, l);
            const double before = ringEnergy (fineRing, fineWritePos, m - 2 * l, l);
            // The newest stretch must keep a quarter of the energy before it and exceed a mean
            // power of about -70 dB. The gap since the last onset is left to processSample.
            fired = newest >= 0.25 * before && newest > l * 1.0000141171987809e-7;
        }
    }

    replaceSorted (fineScratch, fineFluxCount, fineFluxCount == fineMedianLength,
                   fineFluxHistory[static_cast<size_t> (fineFluxWritePos)], e);
    fineFluxHistory[static_cast<size_t> (fineFluxWritePos)] = e;
    fineFluxWritePos = (fineFluxWritePos + 1) % fineMedianLength;
    fineFluxCount = std::min (fineFluxCount + 1, fineMedianLength);
    finePrevFlux = fineLastFlux;
    fineLastFlux = e;
    return fired;
}
} // namespace granular
