/*
 * Sizes and resets a track's grain work planes and provides the small helpers its grain job runs
 * per sample: stepping fades, keeping the active list sorted, mapping a position into a ring
 * buffer, auto gain and release hold. The auto gain can be entered one sample at a time or by a
 * run, and both ways must give the same gains. Each copies the job state into a local follower,
 * advances it and stores it back at the end. In the follower, a check every 16 samples picks a
 * target, the gain glides toward it, and two slow power averages cancel any lasting change of
 * level.
 */
#include "grains/GrainJobRecords.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace granular
{
namespace
{
// assign overwrites each element as well as resizing, so no old contents survive even when the
// length is unchanged.
template<typename T>
void sizePlane (std::vector<T>& plane, std::size_t n, const T& value = T {})
{
    plane.assign (n, value);
}
} // namespace

void core::VoiceBuses::resize (int length)
{
    // At least one sample keeps the planes non-empty. The size must be set first, because
    // gainPlanLength and beginChunk read it below.
    size = std::max (1, length);
    const auto n = (std::size_t) size;
    for (auto* plane : { &mainLeft,           &mainRight,         &glitchLeft,
                         &glitchRight,        &freezeLeft,        &freezeRight,
                         &freezeDrivenLeft,   &freezeDrivenRight, &freezeSendALeft,
                         &freezeSendARight,   &freezeSendBLeft,   &freezeSendBRight,
                         &freezeSendCLeft,    &freezeSendCRight,  &discardLeft,
                         &discardRight,       &otherEnergy,       &matchedNormEnergy,
                         &matchedSourceLevel, &allEnergy,         &otherLeft,
                         &otherRight,         &allLeft,           &allRight })
        sizePlane (*plane, n);
    // Two planes per bus, laid out as getBus expects: with size 512, the right channel of bus 3
    // starts at (2 * 3 + 1) * 512 = 3584.
    sizePlane (buses, (std::size_t) (2 * grainBusCount) * n);
    sizePlane (levelProbe, n);
    sizePlane (probeMarks, n);
    sizePlane (statMarks, n);
    sizePlane (splitIndices, n);
    sizePlane (otherCount, n);
    sizePlane (matchedCount, n);
    sizePlane (controls, n);
    // Size 512 gives 512 / 32 + 2 = 18 entries. The plans start at 1 rather than 0, so an entry
    // not yet written means unity gain, not silence.
    const auto plan = (std::size_t) gainPlanLength();
    sizePlane (trackGainPlan, plan, 1.0f);
    sizePlane (freezeGainPlan, plan, 1.0f);
    sizePlane (busGainPlan, (std::size_t) grainBusCount * plan, 1.0f);
    // Chunk indices from a longer earlier size would lie outside the new planes, so they are reset
    // here too.
    beginChunk (0, 0);
}

void core::VoiceBuses::beginChunk (int start, int end) noexcept
{
    // The end is clamped against the clamped start, so reversed or outlying bounds give an empty
    // chunk: size 512 with start 600 and end 700 gives [512, 512).
    chunkStart = std::clamp (start, 0, size);
    chunkEnd = std::clamp (end, chunkStart, size);
    renderedUpTo = chunkStart;
    // With the end equal to renderedUpTo, no sample waits in the fade rings, so their stale
    // contents need no clearing.
    fadesAhead.end = chunkStart;
    fadesAhead.count = 0;
    cloudSoundsUntil = -1;
    mainWritten = false;
    freezeWritten = false;
    sendsWritten = false;
    statMarked = false;
}

void advanceGrainFades (GrainFadeList& fades) noexcept { advanceGrainFades (fades.entries, fades.count); }

// The gain is worked out afresh from startGain, so the fade is a straight line whatever the
// amplitude was: a startGain of 0.8 over 4 samples gives 0.6, 0.4, 0.2, and the fourth call stops
// the grain. The order of the entries is not kept.
void advanceGrainFades (GrainFade* entries, int& count) noexcept
{
    int i = 0;
    while (i < count)
    {
        GrainFade& f = entries[i];
        bool done = f.grain == nullptr || ! f.grain->active;
        if (! done)
        {
            f.remaining -= 1;
            if (f.remaining > 0)
                f.grain->amplitude = (float) f.remaining * f.startGain / (float) std::max (1, f.total);
            else
                done = true;
        }
        if (done)
        {
            if (f.grain != nullptr)
                f.grain->stop();
            // The last entry is copied before it is cleared, which also holds when it is the
            // finished one itself. Each pass either lowers the count or moves the index on, so the
            // loop ends.
            entries[i] = entries[count - 1];
            entries[count - 1] = GrainFade {};
            count -= 1;
            continue; // the moved entry is examined at the same index
        }
        ++i;
    }
}

// A binary search finds the first entry not below the index: 7 into {2, 5, 9} stops at 9 and gives
// {2, 5, 7, 9}. The list must already be ascending and have room for one more entry, as no
// capacity is passed in.
void insertActiveGrainIndex (std::uint16_t* list, std::int32_t& count, std::uint16_t index) noexcept
{
    int lo = 0, hi = count;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (list[mid] < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count && list[lo] == index)
        return;
    // Shifting starts at the end so that no entry is overwritten before it has been copied.
    for (int k = count; k > lo; --k)
        list[k] = list[k - 1];
    list[lo] = index;
    count += 1;
}

// The position is reflected into 0..1 instead of wrapped (1.25 reads as 0.75, -0.25 as 0.25), then
// counted from the write head round the ring. With length 1000, write head 900, x 0.5 and lag 100,
// that is 500 - 100 + 900 = 1300, which wraps to 300.
double liveBufferPosition (double x, int writeHead, int length, double lag) noexcept
{
    if (length <= 0)
        return 0.0;
    const double f = std::fmod (std::abs (x), 2.0);
    double u = f > 1.0 ? 2.0 - f : f;
    // An infinite or NaN x comes out of fmod as NaN, which would otherwise pass through the clamp.
    if (! std::isfinite (u))
        u = 0.0;
    const double L = (double) length;
    // The limit of L - 1 keeps u = 1 on the last sample of the span; L itself would wrap round to
    // the same place as u = 0.
    double p = std::clamp (L * u - (std::isfinite (lag) ? lag : 0.0), 0.0, L - 1.0) + (double) writeHead;
    p = std::fmod (p, L);
    if (p < 0.0)
        p += L;
    return p;
}

// Assigning a fresh record also wipes the three constants that prepareGrainJobState derived, so
// they are saved and put back.
void resetGrainJobState (GrainJobState& state) noexcept
{
    const float smoothing = state.gainSmoothing, decay = state.glitchPeakDecay;
    const double power = state.powerCoefficient;
    state = GrainJobState {};
    state.powerCoefficient = power;
    state.gainSmoothing = smoothing;
    state.glitchPeakDecay = decay;
}

void prepareGrainJobState (GrainJobState& state, double sampleRate) noexcept
{
    const double fs = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    // One-pole coefficients with time constants of 3 ms for the gain smoothing, 200 ms for the
    // peak decay and 1 s for the powers. At 48 kHz the first is about 0.0069.
    state.gainSmoothing = (float) (1.0 - std::exp (-333.3333333333333 / fs));
    state.glitchPeakDecay = (float) std::exp (-5.0 / fs);
    state.powerCoefficient = 1.0 - std::exp (-1.0 / fs);
    resetGrainJobState (state);
}

namespace
{
// The auto gain's own fields, copied out of the job state so that a run of
// samples keeps them in registers instead of storing them after each sample.
struct AutoGainFollower
{
    float autoGain, autoGainTarget;
    double autoGainRatio, autoGainWeight, probeSmoothed;
    int stableSamples, lastVoiceCount, autoGainCountdown;
    double inputPower, outputPower, probeWindowSeen, probeGlide, powerCoefficient;

    explicit AutoGainFollower (const GrainJobState& s) noexcept
        : autoGain (s.autoGain)
        , autoGainTarget (s.autoGainTarget)
        , autoGainRatio (s.autoGainRatio)
        , autoGainWeight (s.autoGainWeight)
        , probeSmoothed (s.probeSmoothed)
        , stableSamples (s.stableSamples)
        , lastVoiceCount (s.lastVoiceCount)
        , autoGainCountdown (s.autoGainCountdown)
        , inputPower (s.inputPower)
        , outputPower (s.outputPower)
        , probeWindowSeen (s.probeWindowSeen)
        , probeGlide (s.probeGlide)
        , powerCoefficient (s.powerCoefficient)
    {
    }

    // The power coefficient is not written back because no step changes it.
    void storeTo (GrainJobState& s) const noexcept
    {
        s.autoGain = autoGain;
        s.autoGainTarget = autoGainTarget;
        s.autoGainRatio = autoGainRatio;
        s.autoGainWeight = autoGainWeight;
        s.probeSmoothed = probeSmoothed;
        s.stableSamples = stableSamples;
        s.lastVoiceCount = lastVoiceCount;
        s.autoGainCountdown = autoGainCountdown;
        s.inputPower = inputPower;
        s.outputPower = outputPower;
        s.probeWindowSeen = probeWindowSeen;
        s.probeGlide = probeGlide;
    }
};

// The 16-sample check: the weight, the smoothed probe and the target.
void checkAutoGain (AutoGainFollower& st, const AutoGainCheck& in, double fs) noexcept
{
    st.autoGainCountdown = 16;
    const int n = in.openVoices;
    const bool probing = in.probing;
    // The floor of 64 bounds the divisions by W below and so the weight's step per check.
    const double W = std::max (64.0, in.window);
    // Counts how long the voice count has held still while probing. It has to compare before
    // lastVoiceCount is overwritten, and the ceiling keeps the counter from overflowing.
    if (probing && n == st.lastVoiceCount)
    {
        if (st.stableSamples < (1 << 30))
            st.stableSamples += 16;
    }
    else
        st.stableSamples = 0;
    st.lastVoiceCount = n;
    const double x = n > 0 ? std::clamp (in.excessOverlap, 0.0, 1.0) : 0.0;
    bool update = false;
    // The weight rises only after a full window of unchanged voices, by 16 / W per check, so from
    // 0 to 1 takes W further samples; x caps it at once. Otherwise it falls by 320 / fs per check,
    // from 1 to 0 in about 50 ms.
    if (probing && st.stableSamples >= W)
    {
        st.autoGainWeight = std::min (x, st.autoGainWeight + 16.0 / W);
        update = true;
    }
    else
        st.autoGainWeight = std::max (0.0, st.autoGainWeight - 320.0 / fs);
    // While the weight is 0 and the voice count has just changed, the smoothed probe jumps to the
    // current one, so the average starts from the new level. The ratio compares average and
    // present level: 0.4 against 0.1 gives 4^0.6, about 2.3, limited to 2.
    if (probing)
    {
        const double p = in.probe;
        if (st.autoGainWeight > 0.0 || st.stableSamples != 0)
        {
            if (W != st.probeWindowSeen)
            {
                st.probeWindowSeen = W;
                st.probeGlide = 1.0 - std::exp (-16.0 / W);
            }
            st.probeSmoothed += (p - st.probeSmoothed) * st.probeGlide;
        }
        else
            st.probeSmoothed = p;
        // without weight the ratio is 1 below, so the power is not needed
        if (update && st.autoGainWeight > 0.0 && p > 1e-6 && st.probeSmoothed > 1e-6)
            st.autoGainRatio = std::clamp (std::pow (st.probeSmoothed / p, 0.6), 0.5, 2.0);
    }
    if (! (st.autoGainWeight > 0.0))
        st.autoGainRatio = 1.0;
    // A weight of 0.5 and a ratio of 1.6 give 1.3. Without weight the target is exactly 1, which
    // the equality tests on it depend on.
    st.autoGainTarget = (float) (1.0 + st.autoGainWeight * (st.autoGainRatio - 1.0));
}

inline float stepAutoGain (AutoGainFollower& st, const AutoGainCheck& in, double power, double fs) noexcept
{
    st.autoGainCountdown -= 1;
    if (st.autoGainCountdown < 1)
        checkAutoGain (st, in, fs);
    // The gain covers 2 % of the remaining distance per sample. Near 1 it is set to exactly 1,
    // since the glide alone might never land there and the shortcuts for a resting gain compare
    // with 1.
    st.autoGain += (st.autoGainTarget - st.autoGain) * 0.02f;
    if (st.autoGainTarget == 1.0f && std::abs (st.autoGain - 1.0f) < 1e-5f)
        st.autoGain = 1.0f;

    // The power averages let short corrections through but cancel lasting ones: if the gain stays
    // at 1.5, the output power settles at 2.25 times the input, k becomes 1 / 1.5 and the applied
    // gain returns to 1 over a second or so.
    const double a = st.powerCoefficient > 0.0 ? st.powerCoefficient : 1.0 - std::exp (-1.0 / fs);
    const double g = (double) st.autoGain;
    st.inputPower += (power - st.inputPower) * a;
    st.outputPower += (power * g * g - st.outputPower) * a;
    double k = 1.0;
    // equal powers (the gain at rest) give exactly 1 without the root
    if (st.inputPower > 1e-20 && st.outputPower > 1e-20 && st.inputPower != st.outputPower)
        k = std::clamp (std::sqrt (st.inputPower / st.outputPower), 0.5, 2.0);
    return (float) (k * g);
}
} // namespace

float autoGainSample (GrainJobState& state, const AutoGainCheck& in, double power, double sampleRate) noexcept
{
    AutoGainFollower st (state);
    const float m = stepAutoGain (st, in, power, sampleRate > 0.0 ? sampleRate : 44100.0);
    st.storeTo (state);
    return m;
}

namespace
{
// the checks come 16 samples apart
constexpr int autoGainStretchMost = 16;

// The gains of a run whose follower state is already worked out: the root of
// each sample's power ratio is independent of the others, so they are taken
// two at a time (the same correctly rounded root and quotient as one by one).
void autoGainRatios (const double* inPower, const double* outPower, const float* g, int n, float* gains) noexcept
{
    // The index carries on into the plain loop, which takes the odd last sample, or all of them
    // without SSE2. Both must use the same thresholds and limits.
    int i = 0;
#if defined(__SSE2__)
    const __m128d floor = _mm_set1_pd (1e-20), half = _mm_set1_pd (0.5), two = _mm_set1_pd (2.0);
    const __m128d one = _mm_set1_pd (1.0);
    for (; i + 2 <= n; i += 2)
    {
        const __m128d in = _mm_loadu_pd (inPower + i);
        const __m128d out = _mm_loadu_pd (outPower + i);
        const __m128d use =
            _mm_and_pd (_mm_and_pd (_mm_cmpgt_pd (in, floor), _mm_cmpgt_pd (out, floor)), _mm_cmpneq_pd (in, out));
        // the operand order keeps std::clamp's answer for a quotient that is not a number
        const __m128d root = _mm_max_pd (half, _mm_min_pd (two, _mm_sqrt_pd (_mm_div_pd (in, out))));
        // Picks the root where the mask is set and 1 elsewhere, so a meaningless quotient such as
        // 0 / 0 in an unused lane is dropped.
        const __m128d k = _mm_or_pd (_mm_and_pd (use, root), _mm_andnot_pd (use, one));
        const __m128d gain = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) (g + i))));
        _mm_storel_pi ((__m64*) (gains + i), _mm_cvtpd_ps (_mm_mul_pd (k, gain)));
    }
#endif
    for (; i < n; ++i)
    {
        double k = 1.0;
        if (inPower[i] > 1e-20 && outPower[i] > 1e-20 && inPower[i] != outPower[i])
            k = std::clamp (std::sqrt (inPower[i] / outPower[i]), 0.5, 2.0);
        gains[i] = (float) (k * (double) g[i]);
    }
}

// A channel's share of each sample's power, added to what is there.
void addPower (const float* x, int n, double* power) noexcept
{
    if (x == nullptr)
        return;
    for (int i = 0; i < n; ++i)
        power[i] += (double) x[i] * x[i];
}

// The glide toward the target and the two powers, sample by sample; with
// Snap the target is 1 and a gain close enough lands on it.
template<bool Snap>
void autoGainFollow (AutoGainFollower& st, const double* power, int n, double a, double* inPower, double* outPower,
                     float* g) noexcept
{
    // Each sample builds on the one before, so this part stays sequential. Its arithmetic must
    // match stepAutoGain, or runs and single samples would drift apart.
    for (int i = 0; i < n; ++i)
    {
        st.autoGain += (st.autoGainTarget - st.autoGain) * 0.02f;
        if (Snap && std::abs (st.autoGain - 1.0f) < 1e-5f)
            st.autoGain = 1.0f;
        const double gain = (double) st.autoGain;
        st.inputPower += (power[i] - st.inputPower) * a;
        st.outputPower += (power[i] * gain * gain - st.outputPower) * a;
        inPower[i] = st.inputPower;
        outPower[i] = st.outputPower;
        g[i] = st.autoGain;
    }
}

// One stretch of a run between two checks while the gain is on.
void autoGainStretch (AutoGainFollower& st, const AutoGainRun& run, int from, int n, double a, float* gains) noexcept
{
    // Only the power array needs zeroing, because addPower accumulates into it; the others are
    // written before they are read. The caller keeps n within the array length.
    double power[autoGainStretchMost] {}, inPower[autoGainStretchMost], outPower[autoGainStretchMost];
    float g[autoGainStretchMost];
    // silence on the left is 0 + R^2, as the pair's sum adds it
    addPower (run.left != nullptr ? run.left + from : nullptr, n, power);
    addPower (run.right != nullptr ? run.right + from : nullptr, n, power);
    if (st.autoGain == 1.0f && st.autoGainTarget == 1.0f && st.inputPower == st.outputPower)
    {
        // At rest the gain stays at 1 and both powers take the same steps, so
        // they stay equal and every sample's gain is exactly 1.
        for (int i = 0; i < n; ++i)
            st.inputPower += (power[i] - st.inputPower) * a;
        st.outputPower = st.inputPower;
        std::fill (gains + from, gains + from + n, 1.0f);
        return;
    }
    // The target changes only at a check, so one choice holds for the whole stretch.
    if (st.autoGainTarget == 1.0f)
        autoGainFollow<true> (st, power, n, a, inPower, outPower, g);
    else
        autoGainFollow<false> (st, power, n, a, inPower, outPower, g);
    autoGainRatios (inPower, outPower, g, n, gains + from);
}
} // namespace

void autoGainRun (GrainJobState& state, const AutoGainRun& run, float* gains) noexcept
{
    AutoGainFollower st (state);
    const double fs = run.sampleRate > 0.0 ? run.sampleRate : 44100.0;
    AutoGainCheck in = run.check;
    if (! run.on)
    {
        // off: the gain glides home and then leaves the state alone
        for (int i = 0; i < run.length; ++i)
        {
            gains[i] = 1.0f;
            if (st.autoGain == 1.0f)
                continue;
            // The checks go on during the glide home, and they bring the target back to 1: with
            // probing false, the weight runs down to 0.
            const float L = run.left != nullptr ? run.left[i] : 0.0f;
            const float R = run.right != nullptr ? run.right[i] : 0.0f;
            in.probe = run.probes != nullptr ? run.probes[i] : 0.0;
            gains[i] = stepAutoGain (st, in, (double) L * L + (double) R * R, fs);
        }
        st.storeTo (state);
        return;
    }
    const double a = st.powerCoefficient > 0.0 ? st.powerCoefficient : 1.0 - std::exp (-1.0 / fs);
    for (int i = 0; i < run.length;)
    {
        // From a countdown of 16, the first pass takes 15 samples and leaves 1; the next pass
        // reaches 0, checks, and takes 16. The check thus falls on the 16th sample, as in the
        // single-sample path, and a run cut short leaves the same countdown.
        st.autoGainCountdown -= 1;
        if (st.autoGainCountdown < 1)
        {
            in.probe = run.probes != nullptr ? run.probes[i] : 0.0;
            checkAutoGain (st, in, fs);
        }
        // the samples up to the next check, this one included
        const int n = std::min ({ st.autoGainCountdown, run.length - i, autoGainStretchMost });
        st.autoGainCountdown -= n - 1;
        autoGainStretch (st, run, i, n, a, gains);
        i += n;
    }
    st.storeTo (state);
}

float releaseHoldGain (float level, float startLevel, float scale, float depth) noexcept
{
    // Here e and f both equal the level while it is at or below its start, so the factor is 1.
    // Returning early also keeps it at 1 for a level of 0, where the last line would give 0.
    if (depth == 1.0f && scale == 1.0f)
        return 1.0f;
    const float e = std::max (0.0f, 1.0f + depth * (scale * level - scale));
    const float f = startLevel > 1e-6f ? std::clamp (level / startLevel, 0.0f, 1.0f)
                                             * std::max (0.0f, 1.0f + depth * (scale * startLevel - scale))
                                       : 0.0f;
    // The cap means the hold can only lower the gain, and a vanishing e gives 0 instead of a
    // division by almost nothing.
    return e > 1e-6f ? std::min (f / e, 1.0f) : 0.0f;
}
} // namespace granular
