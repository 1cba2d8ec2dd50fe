#include "dsp/DspPrimitives.h"
#include "dsp/Bessel.h"
#include "dsp/CpuFeatures.h"

#include <JuceHeader.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace granular::fx
{

void SvfCoefficients::setCutoff (float cutoffHz, double sampleRate) noexcept
{
    const float fs = static_cast<float> (sampleRate);
    const float fc = cutoffHz >= 1.0f ? std::min (cutoffHz, 0.49f * fs) : 1.0f;
    g = std::tan (fc * 3.1415927f / fs);
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

eq::Coefficients designHighPass (double fs, double fc, double q)
{
    const double f = fc >= 1.0 ? std::min (fc, 0.45 * fs) : 1.0;
    const double w = 2.0 * 3.141592653589793 * f / fs;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double norm = 1.0 + alpha;

    eq::Coefficients c;
    c.b0 = (1.0 + cw) / 2.0 / norm;
    c.b2 = c.b0;
    c.b1 = -(1.0 + cw) / norm;
    c.a1 = -2.0 * cw / norm;
    c.a2 = (1.0 - alpha) / norm;
    return c;
}

void OversamplingFir::design()
{
    double h[kernelLength];
    const double i0Beta = granular::dsp::besselI0 (7.0);
    double total = 0.0;
    for (int i = 0; i < kernelLength; ++i)
    {
        const double a = i - 32;
        const double s = a == 0.0 ? 1.0 : std::sin (0.6911503837897545 * a) * 1.4468631190172305 / a;
        const double w = granular::dsp::besselI0 (7.0 * std::sqrt (std::max (0.0, 1.0 - a * a / 1024.0))) / i0Beta;
        h[i] = w * s;
        total += h[i];
    }

    std::fill (std::begin (kernel), std::end (kernel), 0.0f);
    for (int i = 0; i < kernelLength; ++i)
        kernel[i] = static_cast<float> (h[i] / total);

    float* phases[3] = { phase1, phase2, phase3 };
    double worst = 1.0;
    for (int p = 1; p <= 3; ++p)
    {
        double sum = 0.0;
        for (int j = 0; j < phaseLength; ++j)
            sum += h[p + 4 * j];
        double absSum = 0.0;
        for (int j = 0; j < phaseLength; ++j)
        {
            phases[p - 1][j] = static_cast<float> (h[p + 4 * j] / sum);
            absSum += std::abs (phases[p - 1][j]);
        }
        worst = std::max (worst, absSum);
    }
    worstCaseGain = static_cast<float> (1.0001 * worst);
    clearHistories();
}

void OversamplingFir::clearHistories() noexcept
{
    std::fill (std::begin (upHistory), std::end (upHistory), 0.0f);
    std::fill (std::begin (downHistory), std::end (downHistory), 0.0f);
    upIndex = 0;
    downIndex = 0;
}

void OversamplingFir::upsample (float x, float* out4) noexcept
{
    push (x);
    subSamples (out4);
}

void OversamplingFir::push (float x) noexcept
{
    upIndex = upIndex == 0 ? phaseLength - 1 : upIndex - 1;
    upHistory[upIndex] = x;
    upHistory[upIndex + phaseLength] = x;
}

void OversamplingFir::subSamples (float* out4) const noexcept
{
    const float* newest = upHistory + upIndex; // newest[j] = x[n - j]

    float y1 = 0.0f, y2 = 0.0f, y3 = 0.0f;
    for (int j = 0; j < phaseLength; ++j)
    {
        y1 += phase1[j] * newest[j];
        y2 += phase2[j] * newest[j];
        y3 += phase3[j] * newest[j];
    }
    out4[0] = newest[8];
    out4[1] = y1;
    out4[2] = y2;
    out4[3] = y3;
}

void OversamplingFir::pushDown (const float* in4) noexcept
{
    for (int s = 0; s < 4; ++s)
    {
        downIndex = downIndex == 0 ? downLength - 1 : downIndex - 1;
        downHistory[downIndex] = in4[s];
        downHistory[downIndex + downLength] = in4[s];
    }
}

float OversamplingFir::downsample (const float* in4) noexcept
{
    pushDown (in4);
    // The kernel is centred on the first sub-sample of the newest four, the one
    // at the base-rate instant: the 68-entry history holds the three newer
    // ones besides the 65 taps, so an up- and down-sampled signal comes out
    // exactly 16 base-rate samples late and lines up with a 16-sample delay.
    const float* newest = downHistory + downIndex + 3;
    float y = 0.0f;
    for (int t = 0; t < kernelLength; ++t)
        y += kernel[t] * newest[t];
    return y;
}

void downsamplePair (OversamplingFir& a, OversamplingFir& b, const float* inA, const float* inB, float& ya,
                     float& yb) noexcept
{
    a.pushDown (inA);
    b.pushDown (inB);
    const float* na = a.downHistory + a.downIndex + 3;
    const float* nb = b.downHistory + b.downIndex + 3;
#if defined(__SSE2__)
    // The two sums side by side in the low lanes of one register, each still
    // taking its products one by one in tap order, so the bits are the plain
    // loop's; the pairing halves the adds and the lane shuffles.
    constexpr int wholeQuads = OversamplingFir::kernelLength / 4;
    __m128 sum = _mm_setzero_ps();
    for (int q = 0; q < wholeQuads; ++q)
    {
        const int t = 4 * q;
        const __m128 pa = _mm_mul_ps (_mm_load_ps (a.kernel + t), _mm_loadu_ps (na + t));
        const __m128 pb = _mm_mul_ps (_mm_load_ps (b.kernel + t), _mm_loadu_ps (nb + t));
        const __m128 early = _mm_unpacklo_ps (pa, pb); // a0 b0 a1 b1
        const __m128 late = _mm_unpackhi_ps (pa, pb); // a2 b2 a3 b3
        sum = _mm_add_ps (sum, early);
        sum = _mm_add_ps (sum, _mm_movehl_ps (early, early));
        sum = _mm_add_ps (sum, late);
        sum = _mm_add_ps (sum, _mm_movehl_ps (late, late));
    }
    for (int t = 4 * wholeQuads; t < OversamplingFir::kernelLength; ++t)
    {
        const __m128 pa = _mm_mul_ss (_mm_load_ss (a.kernel + t), _mm_load_ss (na + t));
        const __m128 pb = _mm_mul_ss (_mm_load_ss (b.kernel + t), _mm_load_ss (nb + t));
        sum = _mm_add_ps (sum, _mm_unpacklo_ps (pa, pb));
    }
    ya = _mm_cvtss_f32 (sum);
    yb = _mm_cvtss_f32 (_mm_shuffle_ps (sum, sum, _MM_SHUFFLE (1, 1, 1, 1)));
#else
    float sa = 0.0f, sb = 0.0f;
    for (int t = 0; t < OversamplingFir::kernelLength; ++t)
    {
        sa += a.kernel[t] * na[t];
        sb += b.kernel[t] * nb[t];
    }
    ya = sa;
    yb = sb;
#endif
}

double beatPeriodMs (double syncedTempo, double tempo, double bpm) noexcept
{
    double t = syncedTempo > 0.0 ? syncedTempo : (tempo > 0.0 ? tempo : bpm);
    t = std::isfinite (t) ? std::clamp (t, 20.0, 300.0) : 120.0;
    return 240000.0 / t;
}

namespace
{
void fillDesign (HalfBandResampler::Design& d, double transition, double stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
        static_cast<float> (transition), static_cast<float> (stopbandDb));

    auto firstOf = [] (const juce::dsp::IIR::Coefficients<float>* section)
    { return section != nullptr && section->coefficients.size() > 0 ? section->coefficients[0] : 0.0f; };

    d.coefficients.clear();
    for (int i = 0; i < structure.directPath.size(); ++i)
        d.coefficients.push_back (firstOf (structure.directPath.getObjectPointer (i)));
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        d.coefficients.push_back (firstOf (structure.delayedPath.getObjectPointer (i)));

    d.length = static_cast<int> (d.coefficients.size());
    d.directCount = d.length - d.length / 2;
    d.laneCoefficients.assign (static_cast<size_t> (4 * d.length), 0.0f);
    for (int i = 0; i < d.length; ++i)
        for (int lane = 0; lane < 4; ++lane)
            d.laneCoefficients[static_cast<size_t> (4 * i + lane)] = d.coefficients[static_cast<size_t> (i)];
    d.pairCoefficients.assign (static_cast<size_t> (4 * d.directCount), 0.0f);
    for (int k = 0; k < d.directCount; ++k)
    {
        const float direct = d.coefficients[static_cast<size_t> (k)];
        const int delayed = d.directCount + k;
        const float other = delayed < d.length ? d.coefficients[static_cast<size_t> (delayed)] : 0.0f;
        for (int pair = 0; pair < 2; ++pair)
        {
            d.pairCoefficients[static_cast<size_t> (4 * k + 2 * pair)] = direct;
            d.pairCoefficients[static_cast<size_t> (4 * k + 2 * pair + 1)] = other;
        }
    }
}
} // namespace

void HalfBandResampler::prepare (int channelCount)
{
    channels = std::max (1, channelCount);
    fillDesign (upDesign, 0.05, -90.0);
    fillDesign (downDesign, 0.06, -75.0);
    upState.assign (static_cast<size_t> (channels * upDesign.length), 0.0f);
    downState.assign (static_cast<size_t> (channels * downDesign.length), 0.0f);
    delayState.assign (static_cast<size_t> (channels), 0.0f);
    upWork.assign (static_cast<size_t> (4 * upDesign.length), 0.0f);
    downWork.assign (static_cast<size_t> (4 * downDesign.length), 0.0f);
    upPosition = 0;
    downPosition = 0;
}

void HalfBandResampler::reset() noexcept
{
    for (auto* v : { &upState, &downState, &delayState, &upWork, &downWork })
        std::fill (v->begin(), v->end(), 0.0f);
    upPosition = 0;
    downPosition = 0;
}

namespace
{
// A chain of first-order allpass sections: y = a x + s; s <- x - a y.
float allpassBranch (const float* a, float* s, int count, float x) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float y = a[k] * x + s[k];
        s[k] = x - a[k] * y;
        x = y;
    }
    return x;
}

void flushTiny (float* s, int count) noexcept
{
    // Written back either way, so the compiler can select instead of branch
    // on values that hover around the threshold.
    for (int k = 0; k < count; ++k)
        s[k] = std::abs (s[k]) <= 1.0e-8f ? 0.0f : s[k];
}

} // namespace

float saturateHalf (float x) noexcept
{
    if (x != x)
        return x;
    return (float) (2.0 * std::tanh (std::clamp (0.5 * (double) x, -10.0, 10.0)));
}

#if defined(__SSE2__)
namespace
{
// tanh of two values in [0, 10] to within a few units of the last double
// place: (e^2a - 1) / (e^2a + 1), with e^2a - 1 = 2^k (1 + p(r)) - 1 for
// 2a = k ln 2 + r, |r| <= ln 2 / 2, and p the Taylor series of e^r - 1 to
// r^13 (its remainder is below 1e-17 of p).
__m128d tanhNear (__m128d a) noexcept
{
    const __m128d z = _mm_add_pd (a, a);
    const __m128d shifter = _mm_set1_pd (6755399441055744.0); // 1.5 x 2^52: rounds to an integer
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (z, _mm_set1_pd (1.4426950408889634)), shifter);
    const __m128d k = _mm_sub_pd (shifted, shifter);
    // ln 2 in two parts; k ln2Hi is exact for the k up to 29 met here
    const __m128d r = _mm_sub_pd (_mm_sub_pd (z, _mm_mul_pd (k, _mm_set1_pd (6.93147180369123816490e-01))),
                                  _mm_mul_pd (k, _mm_set1_pd (1.90821492927058770002e-10)));
    static constexpr double inverseFactorials[] = { 1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0,
                                                    1.0 / 3628800.0,    1.0 / 362880.0,    1.0 / 40320.0,
                                                    1.0 / 5040.0,       1.0 / 720.0,       1.0 / 120.0,
                                                    1.0 / 24.0,         1.0 / 6.0,         0.5 };
    __m128d q = _mm_set1_pd (inverseFactorials[0]);
    for (int i = 1; i < 12; ++i)
        q = _mm_add_pd (_mm_mul_pd (q, r), _mm_set1_pd (inverseFactorials[i]));
    const __m128d p = _mm_add_pd (_mm_mul_pd (_mm_mul_pd (q, r), r), r); // e^r - 1
    // 2^k from the shifted value's low bits
    const __m128i bits = _mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted), _mm_set1_epi64x (1023)), 52);
    const __m128d scale = _mm_castsi128_pd (bits);
    const __m128d one = _mm_set1_pd (1.0);
    // k = 0 keeps p itself, without the cancellation of 2^0 (1 + p) - 1
    const __m128d whole = _mm_add_pd (_mm_mul_pd (scale, p), _mm_sub_pd (scale, one));
    const __m128d em1 = _mm_or_pd (_mm_and_pd (_mm_cmpeq_pd (k, _mm_setzero_pd()), p),
                                   _mm_andnot_pd (_mm_cmpeq_pd (k, _mm_setzero_pd()), whole));
    return _mm_div_pd (em1, _mm_add_pd (em1, _mm_set1_pd (2.0)));
}

// Two lanes of saturateHalf as floats in the low half, and whether the
// fast value is certain to round to the float the library's tanh gives:
// both lie within 2^-45 of the true value (the library's within 2 units of
// the last place), so when the whole interval rounds to one float, that
// float is saturateHalf's.
__m128 saturateHalfPair (__m128 x, __m128& certain) noexcept
{
    const __m128d signMask = _mm_set1_pd (-0.0);
    const __m128d y = _mm_mul_pd (_mm_cvtps_pd (x), _mm_set1_pd (0.5));
    // min gives its second operand for a NaN, so NaN stays NaN here
    const __m128d a = _mm_min_pd (_mm_set1_pd (10.0), _mm_andnot_pd (signMask, y));
    const __m128d t = tanhNear (a);
    const __m128d twice = _mm_or_pd (_mm_add_pd (t, t), _mm_and_pd (signMask, y));
    const __m128d slack = _mm_mul_pd (_mm_andnot_pd (signMask, twice), _mm_set1_pd (0x1p-45));
    const __m128 low = _mm_cvtpd_ps (_mm_sub_pd (twice, slack));
    const __m128 high = _mm_cvtpd_ps (_mm_add_pd (twice, slack));
    certain = _mm_cmpeq_ps (low, high); // false for NaN, which the library path passes on
    return _mm_cvtpd_ps (twice);
}
} // namespace

#if defined(__x86_64__) || defined(__i386__)
namespace
{
// tanhNear on four lanes (the 2^k step in two halves: AVX has no 256-bit
// integer shifts).
__attribute__ ((target ("avx"))) __m256d tanhNearAvx (__m256d a) noexcept
{
    const __m256d z = _mm256_add_pd (a, a);
    const __m256d shifter = _mm256_set1_pd (6755399441055744.0);
    const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (z, _mm256_set1_pd (1.4426950408889634)), shifter);
    const __m256d k = _mm256_sub_pd (shifted, shifter);
    const __m256d r =
        _mm256_sub_pd (_mm256_sub_pd (z, _mm256_mul_pd (k, _mm256_set1_pd (6.93147180369123816490e-01))),
                       _mm256_mul_pd (k, _mm256_set1_pd (1.90821492927058770002e-10)));
    __m256d q = _mm256_set1_pd (1.0 / 6227020800.0);
    q = _mm256_add_pd (_mm256_mul_pd (q, r), _mm256_set1_pd (1.0 / 479001600.0));
    q = _mm256_add_pd (_mm256_mul_pd (q, r), _mm256_set1_pd (1.0 / 39916800.0));
    q = _mm256_add_pd (_mm256_mul_pd (q, r), _mm256_set1_pd (1.0 / 3628800.0));
    q = _mm256_add_pd (_mm256_mul_pd (q, r), _mm256_set1_pd (1.0 / 362880.0));
    q = _mm256_add_pd (_mm256_mul_pd (q, r), _mm256_set1_pd (1.0 / 40320.0));
    q = _mm256_add_pd (_mm256_mul_pd (q, r), _mm256_set1_pd (1.0 / 5040.0));
    q = _mm256_add_pd (_mm256_mul_pd (q, r), _mm256_set1_pd (1.0 / 720.0));
    q = _mm256_add_pd (_mm256_mul_pd (q, r), _mm256_set1_pd (1.0 / 120.0));
    q = _mm256_add_pd (_mm256_mul_pd (q, r), _mm256_set1_pd (1.0 / 24.0));
    q = _mm256_add_pd (_mm256_mul_pd (q, r), _mm256_set1_pd (1.0 / 6.0));
    q = _mm256_add_pd (_mm256_mul_pd (q, r), _mm256_set1_pd (0.5));
    const __m256d p = _mm256_add_pd (_mm256_mul_pd (_mm256_mul_pd (q, r), r), r);
    const __m128i bias = _mm_set1_epi64x (1023);
    const __m128i lowBits = _mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (_mm256_castpd256_pd128 (shifted)), bias), 52);
    const __m128i highBits =
        _mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (_mm256_extractf128_pd (shifted, 1)), bias), 52);
    const __m256d scale =
        _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_castsi128_pd (lowBits)), _mm_castsi128_pd (highBits), 1);
    const __m256d whole = _mm256_add_pd (_mm256_mul_pd (scale, p), _mm256_sub_pd (scale, _mm256_set1_pd (1.0)));
    const __m256d em1 = _mm256_blendv_pd (whole, p, _mm256_cmp_pd (k, _mm256_setzero_pd(), _CMP_EQ_OQ));
    return _mm256_div_pd (em1, _mm256_add_pd (em1, _mm256_set1_pd (2.0)));
}

// saturateHalf4 over `count` groups of four values, on four double lanes.
__attribute__ ((target ("avx"))) void saturateHalfGroupsAvx (float* values, int count) noexcept
{
    const __m256d signMask = _mm256_set1_pd (-0.0);
    for (int i = 0; i < count; ++i)
    {
        float* group = values + 4 * i;
        const __m256d y = _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (group)), _mm256_set1_pd (0.5));
        const __m256d a = _mm256_min_pd (_mm256_set1_pd (10.0), _mm256_andnot_pd (signMask, y));
        const __m256d t = tanhNearAvx (a);
        const __m256d twice = _mm256_or_pd (_mm256_add_pd (t, t), _mm256_and_pd (signMask, y));
        const __m256d slack = _mm256_mul_pd (_mm256_andnot_pd (signMask, twice), _mm256_set1_pd (0x1p-45));
        const __m128 low = _mm256_cvtpd_ps (_mm256_sub_pd (twice, slack));
        const __m128 high = _mm256_cvtpd_ps (_mm256_add_pd (twice, slack));
        const int certain = _mm_movemask_ps (_mm_cmpeq_ps (low, high));
        if (certain == 15)
        {
            _mm_storeu_ps (group, _mm256_cvtpd_ps (twice));
            continue;
        }
        alignas (16) float fast[4];
        _mm_store_ps (fast, _mm256_cvtpd_ps (twice));
        for (int lane = 0; lane < 4; ++lane)
            group[lane] = (certain & (1 << lane)) != 0 ? fast[lane] : saturateHalf (group[lane]);
    }
}
} // namespace
#endif

void saturateHalfGroups (float* values, int count) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (cpu::hasAvx())
    {
        saturateHalfGroupsAvx (values, count);
        return;
    }
#endif
    for (int i = 0; i < count; ++i)
        saturateHalf4 (values + 4 * i);
}

void saturateHalf4 (float* values) noexcept
{
    const __m128 x = _mm_loadu_ps (values);
    __m128 certainLow, certainHigh;
    const __m128 low = saturateHalfPair (x, certainLow);
    const __m128 high = saturateHalfPair (_mm_movehl_ps (x, x), certainHigh);
    const __m128 result = _mm_movelh_ps (low, high);
    const int certain = (_mm_movemask_ps (certainLow) & 3) | ((_mm_movemask_ps (certainHigh) & 3) << 2);
    alignas (16) float fast[4];
    _mm_store_ps (fast, result);
    for (int lane = 0; lane < 4; ++lane)
        values[lane] = (certain & (1 << lane)) != 0 ? fast[lane] : saturateHalf (values[lane]);
}
#endif

namespace
{
#if defined(__SSE2__)
// Both paths of both channels of a pair side by side: the same single-precision
// products and sums as allpassBranch and flushTiny lane by lane. A lane whose
// channel is not processed, or whose path has no such section, keeps its state
// and passes its value on.
__m128 allpassLanes (const HalfBandResampler::Design& d, float* state, __m128 x, __m128 used) noexcept
{
    const int delayedCount = d.length - d.directCount;
    const __m128 tiny = _mm_set1_ps (1.0e-8f);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 directLanes = _mm_castsi128_ps (_mm_set_epi32 (0, -1, 0, -1));
    for (int k = 0; k < d.directCount; ++k)
    {
        const __m128 a = _mm_loadu_ps (d.pairCoefficients.data() + 4 * k);
        const __m128 s = _mm_loadu_ps (state + 4 * k);
        const __m128 y = _mm_add_ps (_mm_mul_ps (a, x), s);
        __m128 next = _mm_sub_ps (x, _mm_mul_ps (a, y));
        next = _mm_andnot_ps (_mm_cmple_ps (_mm_and_ps (next, magnitude), tiny), next);
        const __m128 live = k < delayedCount ? used : _mm_and_ps (used, directLanes);
        _mm_storeu_ps (state + 4 * k, _mm_or_ps (_mm_and_ps (live, next), _mm_andnot_ps (live, s)));
        x = _mm_or_ps (_mm_and_ps (live, y), _mm_andnot_ps (live, x));
    }
    return x;
}

// The first channel pair: up-sample, saturate, down-sample.
void processPair (HalfBandResampler& r, int n, float* values) noexcept
{
    alignas (16) float lanes[4] = { values[0], values[0], n > 1 ? values[1] : 0.0f, n > 1 ? values[1] : 0.0f };
    const __m128 used = _mm_castsi128_ps (n > 1 ? _mm_set1_epi32 (-1) : _mm_set_epi32 (0, 0, -1, -1));
    _mm_store_ps (lanes, allpassLanes (r.upDesign, r.upWork.data(), _mm_load_ps (lanes), used));
    for (int lane = 0; lane < 2 * n; ++lane)
        lanes[lane] = saturateHalf (lanes[lane]);
    _mm_store_ps (lanes, allpassLanes (r.downDesign, r.downWork.data(), _mm_load_ps (lanes), used));
    for (int c = 0; c < n; ++c)
    {
        values[c] = 0.5f * (lanes[2 * c] + r.delayState[(size_t) c]);
        r.delayState[(size_t) c] = lanes[2 * c + 1];
    }
}

// allpassLanes over `count` samples of four lanes each, in place, with the
// sections' states kept in registers for the whole run. The first `Whole`
// sections process every lane and skip the select, which would return its
// first operand.
template<int Sections, int Whole>
void allpassLaneRun (const HalfBandResampler::Design& d, float* state, float* lanes, int count, __m128 used) noexcept
{
    const int delayedCount = d.length - d.directCount;
    const __m128 tiny = _mm_set1_ps (1.0e-8f);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 directLanes = _mm_castsi128_ps (_mm_set_epi32 (0, -1, 0, -1));
    __m128 a[Sections], s[Sections], live[Sections];
    for (int k = 0; k < Sections; ++k)
    {
        a[k] = _mm_loadu_ps (d.pairCoefficients.data() + 4 * k);
        s[k] = _mm_loadu_ps (state + 4 * k);
        live[k] = k < delayedCount ? used : _mm_and_ps (used, directLanes);
    }
    for (int i = 0; i < count; ++i)
    {
        __m128 x = _mm_load_ps (lanes + 4 * i);
        for (int k = 0; k < Sections; ++k)
        {
            const __m128 y = _mm_add_ps (_mm_mul_ps (a[k], x), s[k]);
            __m128 next = _mm_sub_ps (x, _mm_mul_ps (a[k], y));
            next = _mm_andnot_ps (_mm_cmple_ps (_mm_and_ps (next, magnitude), tiny), next);
            if (k < Whole)
            {
                s[k] = next;
                x = y;
            }
            else
            {
                s[k] = _mm_or_ps (_mm_and_ps (live[k], next), _mm_andnot_ps (live[k], s[k]));
                x = _mm_or_ps (_mm_and_ps (live[k], y), _mm_andnot_ps (live[k], x));
            }
        }
        _mm_store_ps (lanes + 4 * i, x);
    }
    for (int k = 0; k < Sections; ++k)
        _mm_storeu_ps (state + 4 * k, s[k]);
}

// The sections that process every lane: all that both paths have, when both
// channels are used.
void allpassRun (const HalfBandResampler::Design& d, float* state, float* lanes, int count, __m128 used) noexcept
{
    const bool everyLane = _mm_movemask_ps (used) == 15;
    const int whole = everyLane ? std::min (d.directCount, d.length - d.directCount) : 0;
    switch (d.directCount * 8 + whole)
    {
        case 3 * 8 + 3: allpassLaneRun<3, 3> (d, state, lanes, count, used); return;
        case 4 * 8 + 3: allpassLaneRun<4, 3> (d, state, lanes, count, used); return;
        case 4 * 8 + 4: allpassLaneRun<4, 4> (d, state, lanes, count, used); return;
        case 3 * 8: allpassLaneRun<3, 0> (d, state, lanes, count, used); return;
        case 4 * 8: allpassLaneRun<4, 0> (d, state, lanes, count, used); return;
        default:
            for (int i = 0; i < count; ++i)
                _mm_store_ps (lanes + 4 * i, allpassLanes (d, state, _mm_load_ps (lanes + 4 * i), used));
    }
}

// processPair over up to runLength samples: the up-sampler over all of them,
// then the saturator, then the down-sampler and the delayed path's join.
constexpr int runLength = 64;

void processPairRun (HalfBandResampler& r, int n, float* pairs, int count) noexcept
{
    alignas (16) float lanes[4 * runLength];
    for (int i = 0; i < count; ++i)
    {
        const float first = pairs[2 * i], second = n > 1 ? pairs[2 * i + 1] : 0.0f;
        lanes[4 * i] = lanes[4 * i + 1] = first;
        lanes[4 * i + 2] = lanes[4 * i + 3] = second;
    }
    const __m128 used = _mm_castsi128_ps (n > 1 ? _mm_set1_epi32 (-1) : _mm_set_epi32 (0, 0, -1, -1));
    allpassRun (r.upDesign, r.upWork.data(), lanes, count, used);
    // A mono run's second pair holds the zeros it was given, passed on by the
    // allpass unchanged, and 2 tanh(0 / 2) is that same zero.
    saturateHalfGroups (lanes, count);
    allpassRun (r.downDesign, r.downWork.data(), lanes, count, used);
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < n; ++c)
        {
            pairs[2 * i + c] = 0.5f * (lanes[4 * i + 2 * c] + r.delayState[(size_t) c]);
            r.delayState[(size_t) c] = lanes[4 * i + 2 * c + 1];
        }
}
#endif
} // namespace

void HalfBandResampler::processRun (int channelCount, int& idleCountdown, const float* gains, float* pairs,
                                    int count) noexcept
{
    const int n = std::min ({ channelCount, channels, 2 });
#if defined(__SSE2__)
    const bool designed = upDesign.length > 0 && downDesign.length > 0;
    int runStart = -1;
    const auto finishRun = [&] (int end)
    {
        for (int start = runStart; runStart >= 0 && start < end; start += runLength)
            processPairRun (*this, n, pairs + 2 * start, std::min (runLength, end - start));
        runStart = -1;
    };
    for (int i = 0; i < count; ++i)
    {
        if (gains[i] != 0.0f)
            idleCountdown = 64;
        else
        {
            if (idleCountdown > 0 && --idleCountdown == 0)
            {
                finishRun (i);
                reset();
            }
            if (idleCountdown == 0)
            {
                finishRun (i);
                continue;
            }
        }
        if (designed && n >= 1 && runStart < 0)
            runStart = i;
    }
    finishRun (count);
#else
    for (int i = 0; i < count; ++i)
        process (n, idleCountdown, gains[i], pairs + 2 * i);
#endif
}

void HalfBandResampler::process (int channelCount, int& idleCountdown, float gain, float* values) noexcept
{
    if (gain != 0.0f)
        idleCountdown = 64;
    else
    {
        if (idleCountdown > 0 && --idleCountdown == 0)
            reset();
        if (idleCountdown == 0)
            return;
    }
    if (upDesign.length == 0 || downDesign.length == 0)
        return;
    const int n = std::min (channelCount, channels);
    const float* a = upDesign.coefficients.data();
    const float* b = downDesign.coefficients.data();
    const int aDirect = upDesign.directCount, aRest = upDesign.length - aDirect;
    const int bDirect = downDesign.directCount, bRest = downDesign.length - bDirect;
    int c = 0;
#if defined(__SSE2__)
    if (n >= 1)
    {
        processPair (*this, std::min (n, 2), values);
        c = std::min (n, 2);
    }
#endif
    for (; c < n; ++c)
    {
        float* sa = upState.data() + (size_t) (c * upDesign.length);
        float* sb = downState.data() + (size_t) (c * downDesign.length);
        const float v = values[c];
        const float e = allpassBranch (a, sa, aDirect, v);
        const float d = allpassBranch (a + aDirect, sa + aDirect, aRest, v);
        flushTiny (sa, upDesign.length);
        const float p = saturateHalf (e);
        const float q = saturateHalf (d);
        const float r = allpassBranch (b, sb, bDirect, p);
        const float t = allpassBranch (b + bDirect, sb + bDirect, bRest, q);
        values[c] = 0.5f * (r + delayState[(size_t) c]);
        delayState[(size_t) c] = t;
        flushTiny (sb, downDesign.length);
    }
}
} // namespace granular::fx
