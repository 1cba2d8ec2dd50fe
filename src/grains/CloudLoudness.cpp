/*
 * Estimates the gain that brings a train of grains, one per note period, to the loudness of the
 * source it reads. estimateGrainLoudness looks up an entry by voice, note slot and pair half, and
 * on a miss samples one grain on a grid, sums the energy of its overlapping copies and compares it
 * with the high-passed source. The same pass leaves a straight line and a level factor in the
 * entry; applySourceLine then hands the line to a grain request, so the estimate has to come
 * first. The working arrays belong to the spawner state, so two estimates must not run on one
 * state at the same time.
 */
#include "grains/CloudSpawner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace granular
{
namespace
{
int32_t floatBits (float v) noexcept
{
    int32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// Stands for the ripple settings in the cache key. 0 means no ripple, and the final OR with 1
// keeps a rippled window from ever hashing to 0.
int32_t rippleHash (const SpawnRipple& r, const core::GrainParams& w) noexcept
{
    if (! w.ripple)
        return 0;
    const uint32_t k = 16777619u, add = (uint32_t) -1640531527;
    uint32_t h = (uint32_t) floatBits (r.amount) * k + add;
    // Just the rate in force is hashed, so moving the idle one does not throw away a cached
    // estimate.
    const float rippleRate = r.rateMode != 0 ? r.rateNote : r.rate;
    for (const float v : { r.shape, rippleRate, (float) r.rateMode, (float) r.stepsIndex, r.drift ? 1.0f : 0.0f })
        h = (h ^ (uint32_t) floatBits (v)) * k + add;
    return (int32_t) (h | 1u);
}

// The line m + k (t - c) that leaves a grain's reads under its window w with
// neither a level nor a tilt: the sums of w and w (t - c) times the remainder
// both 0, with c the grain's centre. What is left of the span is what the
// note's train can carry without a DC level or a swell below the note.
struct SpanMoments
{
    // Sums of the window times 1, u and u squared, and of the window times the read, plain and
    // times u: all that a weighted least-squares line needs, with no second pass over the reads.
    double w = 0.0, wu = 0.0, wuu = 0.0, ws = 0.0, wus = 0.0;
    double magnitude = 0.0; // sum of |w|
    double largest = 0.0; // largest |read|

    void add (double window, double u, double read) noexcept
    {
        w += window;
        wu += window * u;
        wuu += window * u * u;
        ws += window * read;
        wus += window * u * read;
        magnitude += std::abs (window);
        largest = std::max (largest, std::abs (read));
    }
};

// Sets the entry's line (offset and slope per output sample, from age 0); none
// when the window's sum is too small against its magnitude (a ringing window)
// or the line would leave the range of the reads anywhere in the grain.
void setSourceLine (LoudnessCacheEntry& entry, const SpanMoments& m, double centre) noexcept
{
    entry.sourceOffset = entry.sourceSlope = 0.0f;
    // Signed window values can nearly cancel, which would make the divisions by their sum blow up.
    // Written as negations, the tests also reject NaN.
    if (! (m.magnitude > 1e-9) || ! (std::abs (m.w) > 0.25 * m.magnitude))
        return;
    // Starts with the weighted mean as a flat line. The tilt is solved for only if the window's
    // weight is spread widely enough in time to determine one.
    double level = m.ws / m.w, tilt = 0.0;
    const double det = m.w * m.wuu - m.wu * m.wu;
    if (det > 1e-9 * m.w * m.wuu)
    {
        level = (m.ws * m.wuu - m.wu * m.wus) / det;
        tilt = (m.w * m.wus - m.wu * m.ws) / det;
    }
    // The tilt adds its most at the two ends of the grain, centre samples from the middle. With a
    // largest read of 0.5, level 0.3 and tilt 0.001 at centre 1000 reach 1.3, above the limit of
    // 1.0, so the flat mean is used instead.
    const double reach = std::abs (tilt) * centre;
    if (! std::isfinite (level) || ! std::isfinite (tilt) || std::abs (level) + reach > 2.0 * m.largest)
    {
        level = std::clamp (m.ws / m.w, -m.largest, m.largest);
        tilt = 0.0;
    }
    // Moves the line's origin from the centre to age 0: level 0.2 with tilt 0.0001 and centre 1000
    // gives offset 0.1.
    entry.sourceOffset = std::isfinite (level) ? (float) (level - tilt * centre) : 0.0f;
    entry.sourceSlope = std::isfinite (level) ? (float) tilt : 0.0f;
}

// An old value of 0 never matches. The comparison is with the stored entry, which a hit does not
// refresh, so a slow glide adds up until it passes the limit: against 1000, 1019 hits and 1021
// misses.
bool within2Percent (double now, double old) noexcept { return old != 0.0 && std::abs (now / old - 1.0) < 0.02; }

// The level-0 source at a fractional position, averaged over at most two channels.
float readSource (const juce::AudioBuffer<float>& b, int channels, double x, bool loops) noexcept
{
    const int n = b.getNumSamples();
    if (loops)
    {
        // fmod keeps the sign, so -3 in a loop of 100 first gives -3 and then 97.
        x = std::fmod (x, (double) n);
        if (x < 0.0)
            x += n;
    }
    else if (x < 0.0 || x > (double) (n - 2))
        return 0.0f;
    // Adding n to a tiny negative x can round to n itself. The index then stays at the last sample
    // with a fraction of 1, which reads sample 0 through the wrapped neighbour.
    const int i = std::min ((int) x, n - 1);
    const int j = i + 1 < n ? i + 1 : (loops ? 0 : i);
    const float f = (float) (x - i);
    float sum = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* d = b.getReadPointer (ch);
        sum += d[i] + f * (d[j] - d[i]);
    }
    return sum / (float) channels;
}
} // namespace

void applySourceLine (core::GrainParams& request, const LoudnessCacheEntry& entry) noexcept
{
    const float lead = request.startFraction > 0.0f ? std::min (request.startFraction, 1.0f) : 0.0f;
    // The grain's first output sample sits at age lead, not 0, so the offset moves along the
    // slope: 0.1 with slope 0.002 and lead 0.5 becomes 0.101.
    request.sourceOffset = entry.sourceOffset + entry.sourceSlope * lead;
    request.sourceSlope = entry.sourceSlope;
}

namespace
{
LoudnessCacheEntry loudnessKey (const SpawnWindow& w, const SpawnRipple& r, const LoudnessInput& in) noexcept
{
    LoudnessCacheEntry key;
    key.pairPosition = in.pairPosition;
    key.period = in.period;
    key.length = in.length;
    key.reverse = in.reverse;
    key.source = in.source;
    key.sourceLength = in.sourceLength;
    if (in.window != nullptr)
    {
        key.windowChange = w.windowChange;
        key.kneeX = in.window->kneeX;
        key.attackKneeX = in.window->attackKneeX;
        // The sign carries the vary switch, so level 0.8 is stored as -0.8 with vary on. The next
        // field packs varyRound the same way.
        key.signedLevel = in.varyOn ? -in.level : in.level;
        key.signedVary = in.varyOn ? (w.varyRound ? -w.vary : w.vary) : 0.0f;
        key.windowAttackMs = w.attackMs;
        key.rippleHash = rippleHash (r, *in.window);
    }
    return key;
}

// Settings must match exactly, as each can change the window's shape, while length and period may
// wander slightly so that small pitch changes do not force a new estimate.
bool sameKey (const LoudnessCacheEntry& entry, const LoudnessCacheEntry& key) noexcept
{
    return entry.pairPosition == key.pairPosition && entry.source == key.source
           && entry.sourceLength == key.sourceLength && entry.reverse == key.reverse
           && entry.windowChange == key.windowChange && entry.kneeX == key.kneeX && entry.attackKneeX == key.attackKneeX
           && entry.signedLevel == key.signedLevel && entry.signedVary == key.signedVary
           && entry.windowAttackMs == key.windowAttackMs && entry.rippleHash == key.rippleHash
           && within2Percent (key.length, entry.length) && within2Percent (key.period, entry.period);
}

// The windows the estimate averages: with ripple and vary seven windows over
// the vary range, a Drift ripple without vary four noise draws, else the
// request's own window (or the Hann curve without a request).
struct TrainWindows
{
    core::GrainParams windows[7];
    float powers[7] {};
    int count = 0;

    // Adds up the weighted windows at one age, cut to a whole sample. The Hann fallback is taken
    // at sample middles, so n = 4 and t = 0 give about 0.146 instead of 0.
    float at (const core::GrainParams* request, double t, int n) const noexcept
    {
        float w = 0.0f;
        if (count > 0)
            for (int j = 0; j < count; ++j)
                w += powers[j] * windows[j].windowAt ((int32_t) t, n);
        else if (request != nullptr)
            w = request->windowAt ((int32_t) t, n);
        else
            w = (float) (0.5 - 0.5 * std::cos ((2.0 * 3.141592653589793 * t + 3.141592653589793) / n));
        return w;
    }
};

// Fills the set with fixed draws, so equal inputs give equal estimates. For any other request
// count stays 0, and TrainWindows::at falls back to the request's window or the Hann curve.
void setUpTrainWindows (TrainWindows& out, const SpawnWindow& window, const SpawnRipple& ripple, CloudSpawnerState& s,
                        const LoudnessInput& in, int n) noexcept
{
    constexpr uint32_t seeds[4] { 0x5c09e1u, 0x9e3779b9u, 0x2c1b3c6du, 0x7f4a7c15u };
    if (in.window != nullptr && in.window->ripple && in.varyOn)
    {
        // Seven even steps across the vary range: k = 0 gives -6/7, 3 gives 0 and 6 gives 6/7. The
        // multipliers 2 to 5 below share no factor with 7, so each variation value visits every
        // step once, in its own order.
        auto o = [] (int k) { return (float) (2 * (k % 7) + 1) / 7.0f - 1.0f; };
        const double keepEnd = s.rippleEnd;
        for (int j = 0; j < 7; ++j)
        {
            core::GrainParams w = *in.window;
            setupGrainWindow (window, w, n, o (j), window.measure, false, 0.0f, true);
            RippleVariation variation;
            variation.values[0] = o (2 * j);
            variation.values[1] = o (3 * j);
            variation.values[2] = o (4 * j);
            variation.values[3] = o (5 * j);
            variation.phase = 0.137f * (float) j;
            variation.seed = (uint32_t) j + seeds[j % 4];
            setupWindowRipple (window, ripple, s, w, n, 0, variation, 1.0f, false);
            out.windows[j] = w;
            out.powers[j] = w.windowPower (n) / 7.0f;
        }
        // Puts back the value saved before the trial set-ups, so an estimate leaves no mark on the
        // state real grains use.
        s.rippleEnd = keepEnd;
        out.count = 7;
    }
    else if (in.window != nullptr && in.window->ripple && in.window->rippleDrift)
    {
        for (int j = 0; j < 4; ++j)
        {
            out.windows[j] = *in.window;
            out.windows[j].ripplePhase = 3.7 * j;
            out.windows[j].noisePosition = 3.7 * j;
            out.windows[j].noiseSeed = seeds[j];
            // Equal shares that add up to 1, so the result is the plain average of the four draws.
            out.powers[j] = 0.25f;
        }
        out.count = 4;
    }
}

// Where the estimate samples the grain: Q points per period, K in all.
struct TrainGrid
{
    int Q = 1;
    int K = 0;
    double dt = 1.0;
};

// Chooses a whole number of points per period, so that points of neighbouring grains coincide
// exactly in trainEnergy. A length of 4800 and a period of 100 give Q = 43, K = 2064 and a step of
// about 2.33 samples, given room for them.
TrainGrid trainGrid (int n, double period, int capacity) noexcept
{
    TrainGrid g;
    g.Q = std::max (1, (int) std::ceil (std::min (n, 2048) * period / n));
    g.K = (int) std::ceil (g.Q * (double) n / period);
    if (g.K > capacity)
    {
        // Rounds down this time so that K fits the arrays. The last limit matters when Q is
        // already 1 and cannot shrink, and then the end of the grain goes unsampled.
        g.Q = std::max (1, (int) std::floor (capacity * period / n));
        g.K = std::min ((int) std::ceil (g.Q * (double) n / period), capacity);
    }
    g.dt = period / g.Q;
    return g;
}

// The energy of the train as it renders, one grain per period, each grain
// with the line of its span taken off its reads (which the entry keeps).
double trainEnergy (LoudnessCacheEntry& entry, CloudSpawnerState& s, const LoudnessInput& in,
                    const TrainWindows& windows, const TrainGrid& grid, const juce::AudioBuffer<float>& buffer,
                    int channels) noexcept
{
    const int n = in.length;
    const double centre = 0.5 * (n - 1);
    float* reads = s.scratch;
    float* weights = s.scratchWindow;
    SpanMoments moments;
    for (int k = 0; k < grid.K; ++k)
    {
        const double t = k * grid.dt;
        weights[k] = windows.at (in.window, t, n);
        reads[k] = readSource (buffer, channels, in.start + t * in.step, in.loops);
        moments.add (weights[k], t - centre, reads[k]);
    }
    // The line depends on every read, so it has to be settled before the second loop takes it off.
    setSourceLine (entry, moments, centre);

    // Shares the array with the reads; each read is used just before its slot is overwritten.
    float* points = reads;
    double sum = 0.0, energy = 0.0;
    for (int k = 0; k < grid.K; ++k)
    {
        const float line = entry.sourceOffset + entry.sourceSlope * (float) (k * grid.dt);
        const float x = weights[k] * in.level * (reads[k] - line);
        points[k] = x;
        sum += x;
        energy += (double) x * x;
    }
    // Later grains count as copies of this one, shifted by whole periods. With Q = 4 and K = 10,
    // point 0 meets points 4 and 8, and each such pair enters the energy twice.
    double cross = 0.0;
    for (int k = 0; k < grid.K; ++k)
        for (int j = k + grid.Q; j < grid.K; j += grid.Q)
            cross += (double) points[k] * points[j];
    // The energy of one period of the overlapped train, less that of its mean level: the mean is
    // dt * sum / period, and its square times the period is the part taken off.
    return grid.dt * (2.0 * cross + energy) - (grid.dt * sum) * (grid.dt * sum) / in.period;
}

// The reference: the source high-passed at half the note frequency, from
// 512 samples before the start; sets the entry's level factor.
double referenceEnergy (LoudnessCacheEntry& entry, const LoudnessInput& in, const juce::AudioBuffer<float>& buffer,
                        int channels) noexcept
{
    const int span = std::max (in.length, 2048);
    const int h = std::max (1, span / 2048);
    // Half the note frequency is one cycle in two periods, hence pi / period: a period of 100
    // samples puts the corner at a 200-sample cycle. The 0.7071 keeps the filter from peaking
    // there.
    const double w0 = 3.141592653589793 / in.period;
    const double alpha = std::sin (w0) / (2.0 * 0.7071);
    const double cw = std::cos (w0);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, b2 = b0;
    const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double filtered = 0.0, plainSum = 0.0, plainSquares = 0.0;
    int counted = 0;
    for (int x = -512; x < span; x += h)
    {
        const double v = readSource (buffer, channels, in.start + x * in.step, in.loops);
        const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        // Samples before the start just let the filter settle, so its switch-on transient stays
        // out of the averages.
        if (x >= 0)
        {
            filtered += y * y;
            plainSum += v;
            plainSquares += v * v;
            ++counted;
        }
    }
    const double reference = counted > 0 ? filtered / counted : 0.0;
    if (reference > 1e-14)
    {
        const double mean = plainSum / counted;
        // Rounding can push the difference slightly below 0 for a constant source, which would
        // make the square root below NaN.
        const double variance = std::max (0.0, plainSquares / counted - mean * mean);
        const double factor = std::sqrt (variance / reference);
        // Tells how much louder the source is without its mean than after the high-pass: variance
        // 0.0225 against 0.01 gives 1.5. It is held to 1..2, and a near-silent reference leaves
        // the caller's 1.
        entry.levelFactor = (std::isfinite (factor) && factor >= 1.0) ? (float) std::min (factor, 2.0) : 1.0f;
    }
    return reference;
}
} // namespace

float estimateGrainLoudness (const SpawnWindow& window, const SpawnRipple& ripple, CloudSpawnerState& s,
                             const LoudnessInput& in) noexcept
{
    auto& entry = s.voice[std::clamp (in.voice, 0, 3)].loudness[std::clamp (in.slot, 0, 9)][in.pairSecond ? 1 : 0];

    // 1. window inputs; 2. cache
    const LoudnessCacheEntry key = loudnessKey (window, ripple, in);
    // A hit also leaves the line and level factor of the earlier estimate in place for
    // applySourceLine.
    if (sameKey (entry, key))
        return entry.gain;
    // Stored before the checks below, so an unusable source is remembered with gain 1 and not
    // tried again until the key changes.
    entry = key;
    entry.gain = 1.0f;
    entry.levelFactor = 1.0f;

    // 3. sampling grid
    const juce::AudioBuffer<float>* buffer = in.source != nullptr ? in.source->levels[0] : nullptr;
    const int n = in.length;
    if (buffer == nullptr || buffer->getNumSamples() < 8 || in.sourceLength < 8 || n <= 3 || in.period < 2.0
        || buffer->getNumChannels() < 1)
        return 1.0f;
    const int channels = std::min (2, buffer->getNumChannels());
    const TrainGrid grid = trainGrid (n, in.period, CloudSpawnerState::scratchSize);
    TrainWindows windows;
    setUpTrainWindows (windows, window, ripple, s, in, n);

    // 4. rendered energy; 5. reference energy
    const double rendered = trainEnergy (entry, s, in, windows, grid, *buffer, channels);
    // Both energies are computed before the silence test, so the line and level factor are set
    // even when the gain stays 1.
    const double reference = referenceEnergy (entry, in, *buffer, channels);

    // 6. gain
    if (rendered <= 1e-18 || reference <= 1e-18)
        return entry.gain;
    // The target is the reference's mean square over n samples, scaled by 0.375, which is also the
    // mean square of a Hann curve. Reference 0.01 with n 4800 gives 18; a rendered energy of 72
    // then yields the square root of 0.25, a gain of 0.5.
    const double gain = std::sqrt (0.375 * reference * n / rendered);
    // Bounds the correction, so a train that nearly cancels itself is not boosted more than
    // sixfold.
    entry.gain = std::isfinite (gain) ? (float) std::clamp (gain, 0.25, 6.0) : 1.0f;
    return entry.gain;
}
} // namespace granular
