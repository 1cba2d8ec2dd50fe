/*
 * Feeds a pitch-shifted copy of the reverb's wet output back into its input. For each sample
 * feedInput adds the last shifted pair, scaled by a ramped amount; process then writes the
 * engine's output into two rings, reads them through two crossfaded heads, and filters and limits
 * the result for the next feedInput. Alongside, analyse collects a decimated mono history, scans
 * its autocorrelation one lag per sample and lets evaluate propose a splice period, which
 * restartWindow turns into a head's next sweep. prepare has to come first, since it sizes the
 * buffers the other methods index.
 */
#include "effects/ShimmerShifter.h"
#include "dsp/LagSums.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
constexpr double pi = 3.141592653589793;

// Linear up to 0.8, then a tanh knee that starts with slope 0.2 * 5 = 1 and never passes 1, which
// bounds what goes round the loop. An input of 1.0 gives 0.8 + 0.2 * tanh (1) = 0.952.
inline float softLimit (float v) noexcept
{
    const float a = std::abs (v);
    if (a <= 0.8f)
        return v;
    const float limited = 0.8f + 0.2f * std::tanh (5.0f * (a - 0.8f));
    return v < 0.0f ? -limited : limited;
}

} // namespace

void ShimmerShifter::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 48000.0;
    N = std::max (64, static_cast<int> (std::lround (0.0613 * sampleRate)));
    ringLength = static_cast<int> (std::ceil (1.4 * N)) + 4;
    for (auto& r : rings)
        r.assign (static_cast<size_t> (ringLength), 0.0f);

    decimation = std::max (1, static_cast<int> (std::lround (sampleRate * 0.00008333333333333333)));
    // Two of these poles run at the full rate before decimation, each with its cutoff at a quarter
    // of the decimated rate: 3 kHz when 48 kHz is decimated to 12 kHz.
    lowPassCoefficient = static_cast<float> (std::exp (-(pi / 2.0) / decimation));
    window = std::max (32, static_cast<int> (std::lround (0.04 * sampleRate / decimation)));
    minLag = std::max (2, static_cast<int> (std::floor (0.35 * N / decimation)));
    maxLag = static_cast<int> (std::ceil (0.65 * N / decimation));
    interval = static_cast<int> (std::lround (0.02 * sampleRate));

    // The newest window is compared with windows up to maxLag earlier; the two extra samples give
    // the eight-lane sum room for lag maxLag + 1.
    const int copyLength = maxLag + window + 2;
    history.assign (static_cast<size_t> (2 * copyLength), 0.0f);
    linearCopy.assign (static_cast<size_t> (copyLength), 0.0f);
    prefixSquares.assign (static_cast<size_t> (copyLength + 1), 0.0);
    newCurve.assign (static_cast<size_t> (maxLag - minLag + 1), 0.0);
    smoothCurve.assign (static_cast<size_t> (maxLag - minLag + 1), 0.0);

    // One-pole coefficients for 3500 Hz, used twice in series, and for 250 Hz.
    lowPassC = static_cast<float> (std::exp (-21991.14857512855 / sampleRate));
    highPassC = static_cast<float> (std::exp (-1570.7963267948965 / sampleRate));
    amountStep = static_cast<float> (50.0 / sampleRate);
    reset();
}

// Keeps the ratio, the shift index and the target. The heads start half a window apart, so their
// sine-squared gains add up to 1.
void ShimmerShifter::reset() noexcept
{
    for (auto& r : rings)
        std::fill (r.begin(), r.end(), 0.0f);
    std::fill (history.begin(), history.end(), 0.0f);
    historyWrite = 0;
    writeIndex = 0;

    // At ratio 2 a sweep lasts N samples and the delay falls from N + 1 to 1; at ratio 0.5 it
    // lasts 2 N samples and the delay rises from 1 to N + 1.
    const double L = N / std::abs (1.0 - ratio);
    headA = { ratio > 1.0 ? N + 1.0 : 1.0, 0.0, L };
    headB = { ratio > 1.0 ? N + 1.0 : 1.0, L / 2.0, L };
    windowA.invalidate();
    windowB.invalidate();

    state = 0;
    sampleCounter = 0;
    decimationCounter = 0;
    analysisState1 = analysisState2 = 0.0f;
    curveValid = false;
    changeCount = 0;
    period = N / 2.0;

    for (int c = 0; c < 2; ++c)
        low1[c] = low2[c] = high[c] = 0.0f;
    shiftedLeft = shiftedRight = 0.0f;
    amount = 0.0f;
}

// Changes the ratio in mid-sweep without a jump: phase and length are solved anew for the new
// slope while the span in samples stays. No interval is 0 semitones, so 1 - ratio is never 0 in
// the divisions.
void ShimmerShifter::setShift (int index) noexcept
{
    if (index == shiftIndex)
        return;
    const double r0 = ratio;
    const double r1 = std::exp2 (intervals[std::clamp (index, 0, 3)] / 12.0);
    for (auto* h : { &headA, &headB })
    {
        // each head keeps the delay it has now
        const double d = h->base + h->phase * (1.0 - r0);
        // Example from ratio 2 to 1.498 with length 2942, phase 1000 and base 2943: d is 1943 and
        // s is 2943. The new length is 2942 / 0.498 = 5904 and the new phase 1000 / 0.498 = 2007,
        // which gives a delay of 1943 again.
        const double s = h->length * std::abs (1.0 - r0) + 1.0;
        const double g = d >= 1.0 ? std::min (s, d) : 1.0;
        const double newLength = h->length * std::abs (1.0 - r0) / std::abs (1.0 - r1);
        if (r1 <= 1.0)
        {
            h->base = 1.0;
            h->phase = (g - 1.0) / (1.0 - r1);
        }
        else
        {
            h->base = s;
            h->phase = (s - g) / (r1 - 1.0);
        }
        h->length = newLength;
        h->phase = std::clamp (h->phase, 0.0, newLength);
    }
    ratio = r1;
    shiftIndex = std::clamp (index, 0, 3);
    windowA.invalidate();
    windowB.invalidate();
}

// A NaN fails the comparison and becomes 0.
void ShimmerShifter::setTarget (float x) noexcept { target = x >= 0.0f ? std::min (x, 1.0f) : 0.0f; }

void ShimmerShifter::feedInput (float& left, float& right) noexcept
{
    // the tolerance keeps float rounding from adding a step to the 20 ms ramp
    if (std::abs (target - amount) <= amountStep * 1.05f)
        amount = target;
    else
        amount += amount < target ? amountStep : -amountStep;
    left += amount * shiftedLeft;
    right += amount * shiftedRight;
}

// Starts a new sweep for a head whose window has just closed. The span is one period plus the
// delay the other head still has to cover. Shifting up, the head therefore starts one period
// behind the other; shifting down, the next splice falls one period apart. With the other head
// half way through, the span settles at two periods, so a period of N / 2 gives N.
void ShimmerShifter::restartWindow (Head& head, const Head& other) noexcept
{
    head.phase = std::clamp (head.phase - head.length, 0.0, 1.0);
    const double slope = std::abs (1.0 - ratio);
    double span = period + slope * other.length * (1.0 - std::clamp (other.phase / other.length, 0.0, 1.0));
    // The upper limit keeps the longest delay, span + 1, inside the rings.
    span = span >= 0.6 * N ? std::min (1.4 * N, span) : 0.6 * N;
    head.base = ratio > 1.0 ? span + 1.0 : 1.0;
    head.length = std::max (2.0, span / slope);
}

// writeIndex has already moved past the newest sample, so a delay of 1 reads that sample; less
// would interpolate towards the oldest one.
StereoFrame ShimmerShifter::readHead (const Head& head) const noexcept
{
    const double delay = std::min (std::max (1.0, headDelay (head)), static_cast<double> (ringLength - 1));
    double p = writeIndex - delay;
    while (p < 0.0)
        p += ringLength;
    int i = static_cast<int> (p);
    const float f = static_cast<float> (p - i);
    // A tiny negative p plus ringLength can round to ringLength itself.
    if (i >= ringLength)
        i -= ringLength;
    const int next = i + 1 >= ringLength ? 0 : i + 1;
    const auto at = [&] (const std::vector<float>& ring)
    { return ring[static_cast<size_t> (i)] + f * (ring[static_cast<size_t> (next)] - ring[static_cast<size_t> (i)]); };
    return { at (rings[0]), at (rings[1]) };
}

void ShimmerShifter::process (float a, float b) noexcept
{
    rings[0][static_cast<size_t> (writeIndex)] = a;
    rings[1][static_cast<size_t> (writeIndex)] = b;
    if (++writeIndex >= ringLength)
        writeIndex = 0;

    analyse (a + b);

    headA.phase += 1.0;
    if (headA.phase >= headA.length)
    {
        restartWindow (headA, headB);
        windowA.invalidate();
    }
    const double sA = windowA.next (pi * headA.phase / headA.length, pi / headA.length).sin;
    const float wA = static_cast<float> (sA * sA);

    headB.phase += 1.0;
    if (headB.phase >= headB.length)
    {
        restartWindow (headB, headA);
        windowB.invalidate();
    }
    const double sB = windowB.next (pi * headB.phase / headB.length, pi / headB.length).sin;
    const float wB = static_cast<float> (sB * sB);

    const StereoFrame readA = readHead (headA);
    const StereoFrame readB = readHead (headB);
    const float mixed[2] = { wA * readA.left + wB * readB.left, wA * readA.right + wB * readB.right };
    float out[2];
    for (int c = 0; c < 2; ++c)
    {
        const float x = mixed[c];
        low1[c] = x + lowPassC * (low1[c] - x);
        low2[c] = low1[c] + lowPassC * (low2[c] - low1[c]);
        const float y = low2[c];
        // hp equals y minus the new value of high, so high follows the slow part and the output
        // keeps the rest.
        const float hp = highPassC * (y - high[c]);
        high[c] = y + highPassC * (high[c] - y);
        out[c] = softLimit (hp);
    }
    shiftedLeft = out[0];
    shiftedRight = out[1];

    // After the fade-out nothing old stays in the rings or filters, so the next fade-in starts
    // from silence.
    if (amount <= 0.0f && target <= 0.0f)
        reset();
}

// sampleCounter goes on counting during a scan, so the interval runs from start to start. At 48
// kHz a scan takes 223 of the 960 samples.
void ShimmerShifter::analyse (float s) noexcept
{
    const float m = lowPassCoefficient;
    analysisState1 = s + m * (analysisState1 - s);
    analysisState2 = analysisState1 + m * (analysisState2 - analysisState1);
    if (++decimationCounter >= decimation)
    {
        decimationCounter = 0;
        history[static_cast<size_t> (historyWrite)] = analysisState2;
        if (++historyWrite >= static_cast<int> (history.size()))
            historyWrite = 0;
    }

    // one analysis every interval; the scan of one takes far less
    if (++sampleCounter >= interval && state == 0)
    {
        sampleCounter = 0;
        startAnalysis();
    }
    else if (state == 1)
    {
        scanOneLag();
    }
}

// Copies the newest history so that samples arriving during the scan cannot change it.
// prefixSquares[i] is the energy of the first i samples, which makes the energy of a window at any
// lag a single subtraction.
void ShimmerShifter::startAnalysis() noexcept
{
    const int copyLength = static_cast<int> (linearCopy.size());
    const int size = static_cast<int> (history.size());
    int read = historyWrite - copyLength;
    while (read < 0)
        read += size;
    prefixSquares[0] = 0.0;
    for (int i = 0; i < copyLength; ++i)
    {
        const float v = history[static_cast<size_t> (read)];
        linearCopy[static_cast<size_t> (i)] = v;
        prefixSquares[static_cast<size_t> (i + 1)] = prefixSquares[static_cast<size_t> (i)] + double (v) * v;
        if (++read >= size)
            read = 0;
    }
    referenceEnergy =
        prefixSquares[static_cast<size_t> (copyLength)] - prefixSquares[static_cast<size_t> (copyLength - window)];
    // Near silence, or a NaN, returns to N / 2 at once without the hysteresis, and the next curve
    // is taken unblended.
    if (! (referenceEnergy >= 1e-9))
    {
        period = N / 2.0;
        curveValid = false;
        return;
    }
    state = 1;
    scanLag = minLag;
    summedUpTo = minLag;
}

// The scan keeps its pace of one lag per sample, but the lags are summed
// eight at a time: the copy and its energies stay as they are for the whole
// scan, and each lag's sum runs in its own order, so the curve is the same.
void ShimmerShifter::scanOneLag() noexcept
{
    // Starting from lag 257, this call sums 257 to 264 and the next seven only advance scanLag.
    if (scanLag >= summedUpTo)
    {
        summedUpTo = std::min (scanLag + 8, maxLag + 1);
        sumLags (scanLag, summedUpTo);
    }
    if (++scanLag > maxLag)
    {
        state = 0;
        evaluate();
    }
}

// Dividing by the energies of both windows makes the result independent of level, near 1 where the
// signal repeats. A window with hardly any energy counts as 0.
double ShimmerShifter::lagCorrelation (int lag, double sum) const noexcept
{
    const int i0 = static_cast<int> (linearCopy.size()) - window;
    const double eLag =
        prefixSquares[static_cast<size_t> (i0 - lag + window)] - prefixSquares[static_cast<size_t> (i0 - lag)];
    if (referenceEnergy > 1e-12 && eLag > 1e-12)
        return sum / std::sqrt (referenceEnergy * eLag);
    return 0.0;
}

void ShimmerShifter::sumLags (int firstLag, int endLag) noexcept
{
    const int i0 = static_cast<int> (linearCopy.size()) - window;
    const float* x = linearCopy.data() + i0;
    int lag = firstLag;
    // Eight lags at once where the scan has them; lanes past endLag are
    // dropped, and they may read one lag past maxLag, which the copy holds.
    if (endLag - lag <= 8 && lag + 7 <= maxLag + 1)
    {
        double sums[8];
        eightLagSums (x, linearCopy.data() + i0 - lag, window, sums);
        for (int k = 0; k < 8 && lag + k < endLag; ++k)
            newCurve[static_cast<size_t> (lag + k - minLag)] = lagCorrelation (lag + k, sums[k]);
        lag = endLag;
    }
    for (; lag < endLag; ++lag)
    {
        const float* y = linearCopy.data() + i0 - lag;
        double sum = 0.0;
        for (int i = 0; i < window; ++i)
            sum += double (x[i]) * y[i];
        newCurve[static_cast<size_t> (lag - minLag)] = lagCorrelation (lag, sum);
    }
}

// Catmull-Rom cubic between whole lags, with neighbours outside the curve replaced by its end
// values.
double ShimmerShifter::curveAt (double lag) const noexcept
{
    auto at = [this] (int l) { return smoothCurve[static_cast<size_t> (std::clamp (l, minLag, maxLag) - minLag)]; };
    const double whole = std::floor (lag);
    const int j = static_cast<int> (whole);
    const double t = lag - whole;
    const double xm1 = at (j - 1), x0 = at (j), x1 = at (j + 1), x2 = at (j + 2);
    return x0 + t * (x1 - xm1) * 0.5 + t * t * (xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2)
           + t * t * t * (1.5 * (x0 - x1) + (x2 - xm1) * 0.5);
}

// Prefers the candidate that moves the heads least: N / 2 if the curve supports it, then the
// current period, then the strong peak nearest N / 2. If none qualifies, P stays N / 2.
void ShimmerShifter::evaluate() noexcept
{
    const size_t count = newCurve.size();
    bool blend = false;
    if (curveValid)
    {
        double meanN = 0.0, meanS = 0.0;
        for (size_t i = 0; i < count; ++i)
        {
            meanN += newCurve[i];
            meanS += smoothCurve[i];
        }
        meanN /= double (count);
        meanS /= double (count);
        double varN = 0.0, varS = 0.0, cov = 0.0;
        for (size_t i = 0; i < count; ++i)
        {
            const double dn = newCurve[i] - meanN, ds = smoothCurve[i] - meanS;
            varN += dn * dn;
            varS += ds * ds;
            cov += dn * ds;
        }
        varN /= double (count);
        varS /= double (count);
        cov /= double (count);
        // Curves that correlate by 0.7 or more are averaged, the new one counting 30 %. Otherwise
        // the signal has changed and the new curve replaces the old, so stale peaks do not linger.
        blend = varN > 1e-12 && varS > 1e-12 && cov / std::sqrt (varN * varS) >= 0.7;
    }
    for (size_t i = 0; i < count; ++i)
        smoothCurve[i] = blend ? smoothCurve[i] + 0.3 * (newCurve[i] - smoothCurve[i]) : newCurve[i];
    curveValid = true;

    double lo = 2.0, hi = -2.0;
    for (double v : smoothCurve)
    {
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }

    const double half = N / 2.0;
    const double halfLag = half / decimation;
    double P = half;
    // Below 0.3 there is no clear period. The other thresholds follow the curve's range: with lo =
    // -0.2 and hi = 0.8, N / 2 needs 0.3 and the other candidates need T = 0.55.
    if (hi >= 0.3)
    {
        if (curveAt (halfLag) >= lo + 0.5 * (hi - lo))
        {
            P = half;
        }
        else
        {
            const double T = lo + 0.75 * (hi - lo);
            if (period >= 0.35 * N && period <= 0.65 * N && curveAt (period / decimation) >= T)
            {
                P = period;
            }
            else
            {
                int best = -1;
                double bestDistance = 0.0;
                for (int lag = minLag + 1; lag <= maxLag - 1; ++lag)
                {
                    const double v = smoothCurve[static_cast<size_t> (lag - minLag)];
                    const double left = smoothCurve[static_cast<size_t> (lag - 1 - minLag)];
                    const double right = smoothCurve[static_cast<size_t> (lag + 1 - minLag)];
                    if (v >= T && v >= left && v >= right)
                    {
                        const double distance = std::abs (lag - halfLag);
                        if (best < 0 || distance < bestDistance)
                        {
                            best = lag;
                            bestDistance = distance;
                        }
                    }
                }
                if (best >= 0)
                {
                    const double left = smoothCurve[static_cast<size_t> (best - 1 - minLag)];
                    const double peak = smoothCurve[static_cast<size_t> (best - minLag)];
                    const double right = smoothCurve[static_cast<size_t> (best + 1 - minLag)];
                    const double q = left - 2.0 * peak + right;
                    // A parabola through three points places the peak between lags: 0.8, 1.0 and
                    // 0.9 give q = -0.3 and K = -0.05 / -0.3 = 0.17, towards the higher neighbour.
                    // A flat top gives 0.
                    const double K = q >= -1e-12 ? 0.0 : std::clamp ((left - right) * 0.5 / q, -0.5, 0.5);
                    P = (best + K) * decimation;
                }
            }
        }
    }

    acceptCandidate (P);
}

void ShimmerShifter::acceptCandidate (double P) noexcept
{
    // The three candidates need not agree with each other; the third one is taken. One that lies
    // within half a sample of the period restarts the count.
    if (std::abs (P - period) >= 0.5)
    {
        if (++changeCount >= 3)
        {
            period = P;
            changeCount = 0;
        }
    }
    else
    {
        changeCount = 0;
    }
}
} // namespace granular::fx
