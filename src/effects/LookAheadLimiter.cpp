/*
 * Turns both channels down by one shared gain so that a true peak above the ceiling is already
 * reduced when it leaves the delay. Each sample's wanted gain goes through a sliding minimum, a
 * release and a moving average, and the result multiplies audio from n + 16 samples earlier.
 * prepare sizes the rings and has to run before any audio. The single-sample and block entries
 * share step, while restsOnSilence and passSilence let a caller replace a silent block by moving
 * counters.
 */
#include "effects/LookAheadLimiter.h"

#include "dsp/Silence.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
void LookAheadLimiter::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 48000.0;
    // 2 ms of look-ahead: 96 samples at 48 kHz, which gives delays of 112, a gain ring of 97 and
    // an average ring of 96.
    n = std::max (1, static_cast<int> (std::lround (0.002 * sampleRate)));
    delayL.assign (static_cast<size_t> (n + 16), 0.0f);
    delayR.assign (static_cast<size_t> (n + 16), 0.0f);
    delayIndex = 0;
    gainRing.assign (static_cast<size_t> (n + 1), 1.0f);
    gainIndex = 0;
    averageRing.assign (static_cast<size_t> (n), 1.0f);
    averageIndex = 0;
    // Has to equal the sum of averageRing, here n ones, because step only adds differences to it.
    averageSum = n;
    detectorL.prepare (sampleRate);
    detectorR.prepare (sampleRate);
    runMin = 1.0f;
    runMinAge = 0;
    // Per-sample coefficients for time constants of 20 ms and 300 ms.
    fastRelease = static_cast<float> (1.0 - std::exp (-50.0 / sampleRate));
    slowRelease = static_cast<float> (1.0 - std::exp (-3.3333333333333335 / sampleRate));
    holdLength = std::max (1, static_cast<int> (std::lround (0.03 * sampleRate)));
    recoverLength = std::max (1, static_cast<int> (std::lround (0.025 * sampleRate)));
    reducingCount = 0;
    // Any start value above recoverLength counts as a long clear stretch.
    clearCount = 1048576;
    gain = 1.0f;
    blockMinGain = 1.0f;
}

void LookAheadLimiter::process (float& left, float& right) noexcept
{
    const float tL = detectorL.processSample (left, ceiling);
    const float tR = detectorR.processSample (right, ceiling);
    step (left, right, tL, tR);
}

void LookAheadLimiter::processBlock (float* left, float* right, int count) noexcept
{
    constexpr int chunk = TruePeakDetector::chunkLength;
    for (int done = 0; done < count; done += chunk)
    {
        const int k = std::min (chunk, count - done);
        float* l = left + done;
        float* r = right != nullptr ? right + done : nullptr;
        // The peaks of the whole chunk are taken first, because step then overwrites the same
        // samples with delayed output.
        detectorL.processBlock (l, k, ceiling, peaksL.data());
        detectorR.processBlock (r != nullptr ? r : silence.data(), k, ceiling, peaksR.data());
        for (int i = 0; i < k; ++i)
        {
            float quiet = 0.0f;
            step (l[i], r != nullptr ? r[i] : quiet, peaksL[(size_t) i], peaksR[(size_t) i]);
        }
    }
}

float LookAheadLimiter::releaseRate() const noexcept
{
    // Slides from the fast to the slow rate as reducingCount climbs to holdLength: at 48 kHz, 720
    // of 1440 reducing samples give the midpoint.
    return fastRelease
           + (slowRelease - fastRelease) * static_cast<float> (reducingCount) / static_cast<float> (holdLength);
}

float LookAheadLimiter::recoveredGain (float wanted) const noexcept
{
    // A lower wanted gain takes effect at once, while a higher one is approached by a fraction of
    // the distance to 1.
    return std::min (gain + releaseRate() * (1.0f - gain), wanted);
}

// Only whether the count passed recoverLength is read, so it stops just past
// it: counting on through hours of clear signal would overflow the int.
void LookAheadLimiter::countClear() noexcept
{
    clearCount = std::min (clearCount, recoverLength) + 1;
    if (clearCount > recoverLength)
        reducingCount = 0;
}

bool LookAheadLimiter::restsOnSilence() const noexcept
{
    // The release can stall just below 1 once its increment rounds away, so the test is for a gain
    // that no longer moves, not for 1.
    if (runMin != 1.0f || reducingCount != 0 || recoveredGain (1.0f) != gain)
        return false;
    // the output, +0.0 times the average, stays +0.0
    if (! (appliedGain() > 0.0f))
        return false;
    if (! detectorL.historyIsSilent() || ! detectorR.historyIsSilent())
        return false;
    const auto holds = [] (const std::vector<float>& ring, float value)
    { return std::all_of (ring.begin(), ring.end(), [value] (float v) { return v == value; }); };
    return holds (gainRing, 1.0f) && holds (averageRing, gain) && allPositiveZero (delayL.data(), (int) delayL.size())
           && allPositiveZero (delayR.data(), (int) delayR.size());
}

// Each sample would write 1 into the gain ring, the unchanged gain into the
// average ring and +0.0 into the delays, all of which they hold already, and
// add gain - gain to the sum: only the positions and the counters move.
void LookAheadLimiter::passSilence (int count) noexcept
{
    if (count <= 0)
        return;
    runMinAge = 0;
    // Capped before and after the addition, which ends where count calls of countClear would.
    clearCount = std::min (std::min (clearCount, recoverLength + 1) + count, recoverLength + 1);
    blockMinGain = std::min (blockMinGain, gain);
    gainIndex = (gainIndex + count) % (n + 1);
    averageIndex = (averageIndex + count) % n;
    delayIndex = (delayIndex + count) % (n + 16);
}

void LookAheadLimiter::step (float& left, float& right, float tL, float tR) noexcept
{
    const float t = std::max (tL, tR);
    // A true peak of 1.7825 asks for a gain of 0.5; at or under the ceiling the wish is 1.
    float c = t > ceiling ? ceiling / t : 1.0f;

    // sliding minimum over the last n + 1 wanted gains
    const int ringSize = n + 1;
    gainRing[static_cast<size_t> (gainIndex)] = c;
    const int newest = gainIndex;
    gainIndex = gainIndex + 1 >= ringSize ? 0 : gainIndex + 1;
    // An equal value also renews the age, so a constant signal doesn't trigger the rescan below.
    if (c <= runMin)
    {
        runMin = c;
        runMinAge = 0;
    }
    else if (++runMinAge > n)
    {
        float best = gainRing[static_cast<size_t> (newest)];
        int bestAge = 0;
        for (int age = 1; age < ringSize; ++age)
        {
            int i = newest - age;
            if (i < 0)
                i += ringSize;
            // The strict comparison keeps the youngest of equal minima, which puts off the next
            // rescan the longest.
            if (gainRing[static_cast<size_t> (i)] < best)
            {
                best = gainRing[static_cast<size_t> (i)];
                bestAge = age;
            }
        }
        runMin = best;
        runMinAge = bestAge;
    }
    c = runMin;

    // Less than about 0.5 dB of reduction counts as clear.
    if (c >= 0.944f)
        countClear();
    else
    {
        clearCount = 0;
        reducingCount = std::min (holdLength, reducingCount + 1);
    }
    gain = recoveredGain (c);
    blockMinGain = std::min (blockMinGain, gain);

    averageSum += gain - averageRing[static_cast<size_t> (averageIndex)];
    averageRing[static_cast<size_t> (averageIndex)] = gain;
    averageIndex = averageIndex + 1 >= n ? 0 : averageIndex + 1;
    // Rounding can carry the running sum slightly above n, hence the cap at 1.
    const float a = static_cast<float> (std::min (1.0, averageSum / n));

    // Reading the slot before overwriting it gives the full delay of n + 16 samples.
    const float outL = delayL[static_cast<size_t> (delayIndex)];
    const float outR = delayR[static_cast<size_t> (delayIndex)];
    delayL[static_cast<size_t> (delayIndex)] = left;
    delayR[static_cast<size_t> (delayIndex)] = right;
    delayIndex = delayIndex + 1 >= n + 16 ? 0 : delayIndex + 1;

    left = std::clamp (outL * a, -ceiling, ceiling);
    right = std::clamp (outR * a, -ceiling, ceiling);
}
} // namespace granular::fx
