#include "grains/Grain.h"
#include "grains/GrainInterpolation.h"
#include "grains/GrainStep.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace granular
{
using Grain = core::Grain;
using Kernel = core::GrainInterpolation;

namespace
{
inline float readChannel(const Grain& g, const float* data, int i, float t) noexcept
{
    const int n = g.levelSamples;
    if (g.interpolation == Kernel::Sinc)
    {
        if (i - kSincCentreTap >= 0 && i + (kSincTaps - 1 - kSincCentreTap) < n)
            return sincInterpolate24(g.sincPhases, data + i - kSincCentreTap, t);
        float taps[kSincTaps];
        gatherSincTaps(data, n, i, g.loop, taps);
        return sincInterpolate24(g.sincPhases, taps, t);
    }

    int i0 = i - 1, i2 = i + 1, i3 = i + 2;
    if (g.loop)
    {
        i0 = wrapTap(i0, n);
        i2 = wrapTap(i2, n);
        i3 = wrapTap(i3, n);
    }
    else
    {
        // the grain keeps its position inside [1, n - 3]; the clamp only guards
        i0 = clampTap(i0, n);
        i2 = clampTap(i2, n);
        i3 = clampTap(i3, n);
    }
    const int i1 = clampTap(i, n);
    if (g.interpolation == Kernel::FixedCubic)
        return applyCubicWeights(g.weights, data[i0], data[i1], data[i2], data[i3]);
    return cubicInterpolate(data[i0], data[i1], data[i2], data[i3], t);
}

// Window value of the next sample; moves the ripple state on by one sample.
inline float referenceWindow(Grain& g, float warped) noexcept
{
    if (!g.ripple)
        return g.windowShapeAt(warped);
    if (g.rippleSteps == 0)
    {
        const double r = g.rippleDrift ? advanceDriftRipple(g.noiseFraction, g.noiseCell, g.noiseValue0,
                                                            g.noiseValue1, g.noiseStep, g.noiseSeed)
                                       : advanceSineRipple(g.rippleCos, g.rippleSin, g.rippleStepCos,
                                                           g.rippleStepSin);
        return g.windowShapeAt(warped) * rippleFactor(g, r);
    }
    if (g.age >= g.nextStepAge)
    {
        g.stepValue = g.rippleAt(g.age);
        g.nextStepAge = nextStepBoundary(g, g.age);
    }
    return g.stepFade(g.age) * g.stepValue;
}

// One output sample by the reference step; false once the grain has ended.
inline bool referenceStep(Grain& g, float& left, float& right) noexcept
{
    const float phase = g.phaseAt(g.age);
    const float w = referenceWindow(g, g.warpPhase(phase));
    const float gain = w * g.amplitude * g.fadeAt(g.age);

    float x = g.readSample();
    if (!g.filterBypass)
        x = g.filterState + (x - g.filterState) * g.filterCoeff;
    g.filterState = x;
    left += x * gain * g.gainLeft;
    right += x * gain * g.gainRight;

    if (g.glide)
    {
        double u = (double) phase;
        if (g.glideRate != 1.0)
            u = std::min(u * g.glideRate, 1.0);
        g.step = g.stepStart + u * (g.stepEnd - g.stepStart);
    }

    if (!g.ring)
    {
        g.position += g.step;
    }
    else
    {
        g.ringSin += g.ringCoeff * g.ringCos;
        g.ringCos -= g.ringCoeff * g.ringSin;
        g.position += g.step * (1.0 + (double) g.ringDepth * g.ringSin);
        g.ringDepth *= g.ringDecay;
        if (!g.loop)
            g.position = std::clamp(g.position, 1.0, std::max(g.levelLastSafe, 1.0));
    }
    g.readIndex += g.readIndexStep;

    if (g.loop)
    {
        if (g.position >= g.levelLength || g.position < 0.0)
        {
            g.position -= std::floor(g.position / g.levelLength) * g.levelLength;
            if (g.position >= g.levelLength)
                g.position -= g.levelLength;
            if (!(g.position >= 0.0))
                g.position = 0.0;
            g.readIndex = (int32_t) g.position;
        }
    }

    ++g.age;
    // written so that a position that is not a number ends the grain too
    if (g.age >= g.length || (!g.loop && !(g.position >= 1.0 && g.position <= g.levelLastSafe)))
    {
        g.active = false;
        return false;
    }
    return true;
}

inline void refreshSafeRun(Grain& g) noexcept
{
    g.safeRun = g.interpolation == Kernel::Sinc ? g.sincSafeRun(g.position, g.age)
                                                : g.cubicSafeRun(g.position, g.age);
}

enum class Window
{
    Plain,
    Knee,
    SineRipple,
    DriftRipple,
    SteppedRipple
};

inline __m128 select4(__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// warpPhase on four lanes, lane for lane the same operations
inline __m128 kneeWarp4(const Grain& g, __m128 phase) noexcept
{
    const __m128 kneeX = _mm_set1_ps(g.kneeX);
    __m128 low = _mm_mul_ps(phase, _mm_set1_ps(g.kneeLowSlope));
    if (g.attackKnee)
    {
        const __m128 attackX = _mm_set1_ps(g.attackKneeX);
        const __m128 below = _mm_mul_ps(phase, _mm_set1_ps(g.attackKneeSlope));
        const __m128 between = _mm_add_ps(_mm_set1_ps(g.attackKneeY),
                                          _mm_mul_ps(_mm_sub_ps(phase, attackX), _mm_set1_ps(g.kneeLowSlope)));
        low = select4(_mm_cmple_ps(phase, attackX), below, between);
    }
    // minps returns its second operand for a NaN, as the scalar form does
    const __m128 high = _mm_min_ps(
        _mm_add_ps(_mm_set1_ps(g.kneeY), _mm_mul_ps(_mm_sub_ps(phase, kneeX), _mm_set1_ps(g.kneeHighSlope))),
        _mm_set1_ps(1.0f));
    return select4(_mm_cmple_ps(phase, kneeX), low, high);
}

// windowTableValue on four lanes
inline __m128 windowTableValue4(const float* table, __m128 phase) noexcept
{
    const __m128 scaled = _mm_mul_ps(_mm_set1_ps(1024.0f), phase);
    // clamping before the truncation gives the index the scalar clamp gives
    const __m128i index = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(1023.0f)));
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    const __m128 a = _mm_setr_ps(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
    const __m128 b = _mm_setr_ps(table[i[0] + 1], table[i[1] + 1], table[i[2] + 1], table[i[3] + 1]);
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(scaled, _mm_cvtepi32_ps(index)), _mm_sub_ps(b, a)));
}

// Four fixed-weight reads at index, index + s, index + 2s, index + 3s.
inline __m128 fixedCubic4(const float* data, int32_t index, int32_t s, const __m128* w) noexcept
{
    __m128 taps[4];
    const float* base = data + index - 1;
    if (s == 1)
    {
        for (int m = 0; m < 4; ++m)
            taps[m] = _mm_loadu_ps(base + m);
    }
    else if (s == -1)
    {
        for (int m = 0; m < 4; ++m)
        {
            const __m128 v = _mm_loadu_ps(base + m - 3);
            taps[m] = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
        }
    }
    else
    {
        for (int m = 0; m < 4; ++m)
            taps[m] = _mm_setr_ps(base[m], base[m + s], base[m + 2 * s], base[m + 3 * s]);
    }
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(w[0], taps[0]), _mm_mul_ps(w[1], taps[1])),
                                 _mm_mul_ps(w[2], taps[2])),
                      _mm_mul_ps(w[3], taps[3]));
}

// A run of samples that need no tests: the taps stay inside the level and the
// grain cannot end. The grain's running state lives in locals, since the
// output buffers might otherwise alias it.
template <Kernel K, Window W, bool Filter>
void renderDirectRun(Grain& g, float* left, float* right, int32_t run) noexcept
{
    const float* data = g.channels[0];
    const float* table = g.windowTable;
    const float* phases = g.sincPhases;
    const float phaseStep = g.phaseStep, phaseStart = g.phaseStart;
    const float amplitude = g.amplitude, gainLeft = g.gainLeft, gainRight = g.gainRight;
    const float coeff = g.filterCoeff;
    const float rippleOffset = g.rippleOffset, rippleDepth = g.rippleDepth;
    const double step = g.step;
    const float w0 = g.weights[0], w1 = g.weights[1], w2 = g.weights[2], w3 = g.weights[3];
    const int32_t indexStep = g.readIndexStep;

    double position = g.position;
    int32_t age = g.age;
    int32_t index = g.readIndex;
    float state = g.filterState;
    double rippleCos = g.rippleCos, rippleSin = g.rippleSin;
    const double stepCos = g.rippleStepCos, stepSin = g.rippleStepSin;
    double noiseFraction = g.noiseFraction;
    int64_t noiseCell = g.noiseCell;
    float noise0 = g.noiseValue0, noise1 = g.noiseValue1;
    const double noiseStep = g.noiseStep;
    const uint32_t noiseSeed = g.noiseSeed;
    int32_t nextStepAge = g.nextStepAge;
    float stepValue = g.stepValue;

    int32_t k = 0;
    if constexpr (W == Window::Plain || W == Window::Knee)
    {
        // Four samples at a time: the window and output arithmetic runs on
        // four lanes with the scalar loop's operations, lane for lane.
        const __m128i laneAge = _mm_setr_epi32(0, 1, 2, 3);
        const __m128 vPhaseStep = _mm_set1_ps(phaseStep), vPhaseStart = _mm_set1_ps(phaseStart);
        const __m128 vAmplitude = _mm_set1_ps(amplitude);
        const __m128 vLeft = _mm_set1_ps(gainLeft), vRight = _mm_set1_ps(gainRight);
        const __m128 vWeights[4] { _mm_set1_ps(w0), _mm_set1_ps(w1), _mm_set1_ps(w2), _mm_set1_ps(w3) };
        for (; k + 4 <= run; k += 4)
        {
            const __m128 ages = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(age), laneAge));
            __m128 phase = _mm_add_ps(_mm_mul_ps(ages, vPhaseStep), vPhaseStart);
            if constexpr (W == Window::Knee)
                phase = kneeWarp4(g, phase);
            const __m128 gain = _mm_mul_ps(windowTableValue4(table, phase), vAmplitude);

            __m128 x;
            if constexpr (K == Kernel::FixedCubic && !Filter)
            {
                x = fixedCubic4(data, index, indexStep, vWeights);
                index += 4 * indexStep;
                state = _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 3)));
            }
            else
            {
                alignas(16) float xs[4];
                for (int j = 0; j < 4; ++j)
                {
                    float v;
                    if constexpr (K == Kernel::FixedCubic)
                    {
                        const float* p = data + index - 1;
                        v = ((w0 * p[0] + w1 * p[1]) + w2 * p[2]) + w3 * p[3];
                        index += indexStep;
                    }
                    else
                    {
                        float t;
                        const int i = splitPosition(position, t);
                        if constexpr (K == Kernel::Sinc)
                            v = sincInterpolate24(phases, data + i - kSincCentreTap, t);
                        else
                            v = cubicInterpolate(data[i - 1], data[i], data[i + 1], data[i + 2], t);
                        position += step;
                    }
                    if constexpr (Filter)
                        v = state + (v - state) * coeff;
                    state = v;
                    xs[j] = v;
                }
                x = _mm_load_ps(xs);
            }

            const __m128 xg = _mm_mul_ps(x, gain);
            _mm_storeu_ps(left + k, _mm_add_ps(_mm_loadu_ps(left + k), _mm_mul_ps(xg, vLeft)));
            _mm_storeu_ps(right + k, _mm_add_ps(_mm_loadu_ps(right + k), _mm_mul_ps(xg, vRight)));
            age += 4;
        }
    }

    for (; k < run; ++k)
    {
        const float phase = (float) age * phaseStep + phaseStart;
        float w;
        if constexpr (W == Window::Plain)
            w = windowTableValue(table, phase);
        else if constexpr (W == Window::Knee)
            w = windowTableValue(table, g.warpPhase(phase));
        else if constexpr (W == Window::SineRipple)
            w = windowTableValue(table, phase)
                * rippleFactor(rippleOffset, rippleDepth, advanceSineRipple(rippleCos, rippleSin, stepCos, stepSin));
        else if constexpr (W == Window::DriftRipple)
            w = windowTableValue(table, phase)
                * rippleFactor(rippleOffset, rippleDepth,
                               advanceDriftRipple(noiseFraction, noiseCell, noise0, noise1, noiseStep, noiseSeed));
        else
        {
            if (age >= nextStepAge)
            {
                stepValue = g.rippleAt(age);
                nextStepAge = nextStepBoundary(g, age);
            }
            w = g.stepFade(age) * stepValue;
        }
        const float gain = w * amplitude;

        float x;
        if constexpr (K == Kernel::FixedCubic)
        {
            const float* p = data + index - 1;
            x = ((w0 * p[0] + w1 * p[1]) + w2 * p[2]) + w3 * p[3];
            index += indexStep;
        }
        else
        {
            float t;
            const int i = splitPosition(position, t);
            if constexpr (K == Kernel::Sinc)
                x = sincInterpolate24(phases, data + i - kSincCentreTap, t);
            else
                x = cubicInterpolate(data[i - 1], data[i], data[i + 1], data[i + 2], t);
            position += step;
        }

        if constexpr (Filter)
            x = state + (x - state) * coeff;
        state = x;
        left[k] += x * gain * gainLeft;
        right[k] += x * gain * gainRight;
        ++age;
    }

    if constexpr (K == Kernel::FixedCubic)
        position += (double) run * step; // whole steps on a position with a float fraction: exact

    g.position = position;
    g.age = age;
    g.readIndex = index;
    g.filterState = state;
    g.rippleCos = rippleCos;
    g.rippleSin = rippleSin;
    g.noiseFraction = noiseFraction;
    g.noiseCell = noiseCell;
    g.noiseValue0 = noise0;
    g.noiseValue1 = noise1;
    g.nextStepAge = nextStepAge;
    g.stepValue = stepValue;
}

template <Kernel K, Window W, bool Filter>
int32_t renderFast(Grain& g, float* left, float* right, int32_t count) noexcept
{
    int32_t j = 0;
    while (j < count)
    {
        const int32_t run = std::min(g.safeRun, count - j);
        if (run > 0)
        {
            renderDirectRun<K, W, Filter>(g, left + j, right + j, run);
            g.safeRun -= run;
            j += run;
            if (j >= count)
                break;
        }
        if (!referenceStep(g, left[j], right[j]))
            return j;
        refreshSafeRun(g);
        ++j;
    }
    return count;
}

template <Window W>
int32_t renderFastKernel(Grain& g, float* left, float* right, int32_t count) noexcept
{
    const bool filter = !g.filterBypass;
    switch (g.interpolation)
    {
        case Kernel::Sinc:
            return filter ? renderFast<Kernel::Sinc, W, true>(g, left, right, count)
                          : renderFast<Kernel::Sinc, W, false>(g, left, right, count);
        case Kernel::FixedCubic:
            return filter ? renderFast<Kernel::FixedCubic, W, true>(g, left, right, count)
                          : renderFast<Kernel::FixedCubic, W, false>(g, left, right, count);
        case Kernel::Cubic:
        default:
            return filter ? renderFast<Kernel::Cubic, W, true>(g, left, right, count)
                          : renderFast<Kernel::Cubic, W, false>(g, left, right, count);
    }
}

template <Window W>
void renderOneDirect(Grain& g, float& left, float& right) noexcept
{
    const bool filter = !g.filterBypass;
    switch (g.interpolation)
    {
        case Kernel::Sinc:
            return filter ? renderDirectRun<Kernel::Sinc, W, true>(g, &left, &right, 1)
                          : renderDirectRun<Kernel::Sinc, W, false>(g, &left, &right, 1);
        case Kernel::FixedCubic:
            return filter ? renderDirectRun<Kernel::FixedCubic, W, true>(g, &left, &right, 1)
                          : renderDirectRun<Kernel::FixedCubic, W, false>(g, &left, &right, 1);
        case Kernel::Cubic:
        default:
            return filter ? renderDirectRun<Kernel::Cubic, W, true>(g, &left, &right, 1)
                          : renderDirectRun<Kernel::Cubic, W, false>(g, &left, &right, 1);
    }
}
} // namespace

float Grain::readSample() const noexcept
{
    float t;
    const int i = splitPosition(position, t);
    if (numChannels == 1)
        return readChannel(*this, channels[0], i, t);
    float sum = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        sum += readChannel(*this, channels[c], i, t);
    return sum * channelGain;
}

namespace
{
inline int32_t safeRunFrom(const Grain& g, double p, int32_t a, double lower, double upper) noexcept
{
    const int32_t e = g.length - a;
    if (e <= 1 || p < lower || p > upper || !std::isfinite(g.step))
        return 0;
    const double m = (double) (e - 1);
    double f;
    if (g.step > 0.0)
        f = std::floor((upper - p) / g.step);
    else if (g.step < 0.0)
        f = std::floor((lower - p) / g.step);
    else
        f = m;
    const double r = std::min(m, f);
    if (!(r >= 0.0))
        return 0;
    return (int32_t) std::min(r, 1073741824.0);
}
} // namespace

int32_t Grain::cubicSafeRun(double p, int32_t a) const noexcept
{
    return safeRunFrom(*this, p, a, 3.0, levelLastSafe - 2.0);
}

int32_t Grain::sincSafeRun(double p, int32_t a) const noexcept
{
    return safeRunFrom(*this, p, a, 13.0, std::min((double) levelSamples - 13.0, levelLastSafe) - 2.0);
}

int32_t renderGrainReference(Grain& g, float* left, float* right, int32_t count) noexcept
{
    if (!g.active)
        return 0;
    for (int32_t j = 0; j < count; ++j)
        if (!referenceStep(g, left[j], right[j]))
            return j;
    return count;
}

int32_t renderGrainMono(Grain& g, float* left, float* right, int32_t count) noexcept
{
    if (!g.active)
        return 0;
    if (!g.kneeFastPath)
        return renderGrain(g, left, right, count);
    return renderFastKernel<Window::Knee>(g, left, right, count);
}

int32_t renderGrain(Grain& g, float* left, float* right, int32_t count) noexcept
{
    if (!g.active)
        return 0;
    if (g.kneeFastPath)
        return renderFastKernel<Window::Knee>(g, left, right, count);
    if (g.monoFastPath)
        return renderFastKernel<Window::Plain>(g, left, right, count);
    if (g.rippleFastPath)
    {
        if (g.rippleSteps > 0)
            return renderFastKernel<Window::SteppedRipple>(g, left, right, count);
        if (g.rippleDrift)
            return renderFastKernel<Window::DriftRipple>(g, left, right, count);
        return renderFastKernel<Window::SineRipple>(g, left, right, count);
    }
    return renderGrainReference(g, left, right, count);
}

void Grain::renderSample(float& left, float& right) noexcept
{
    if (!active)
        return;
    if ((monoFastPath || kneeFastPath) && safeRun >= 1)
    {
        if (kneeFastPath)
            renderOneDirect<Window::Knee>(*this, left, right);
        else
            renderOneDirect<Window::Plain>(*this, left, right);
        --safeRun;
        return;
    }
    if (referenceStep(*this, left, right) && (monoFastPath || kneeFastPath || rippleFastPath))
        refreshSafeRun(*this);
}
} // namespace granular
