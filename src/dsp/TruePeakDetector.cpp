#include "dsp/TruePeakDetector.h"

#include "dsp/Bessel.h"
#include "dsp/CpuFeatures.h"
#include "dsp/Silence.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define VESMAR_TRUE_PEAK_AVX 1
#endif

namespace granular
{
namespace
{
constexpr int past = TruePeakDetector::tapsPerPhase - 1;

#if defined(VESMAR_TRUE_PEAK_AVX)
__attribute__ ((target ("avx"))) unsigned loudBitsAvx (const float* x, float gain, float threshold) noexcept
{
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 scaled = _mm256_mul_ps (_mm256_and_ps (_mm256_loadu_ps (x), magnitude), _mm256_set1_ps (gain));
    const unsigned bits =
        (unsigned) _mm256_movemask_ps (_mm256_cmp_ps (scaled, _mm256_set1_ps (threshold), _CMP_GT_OQ));
    _mm256_zeroupper();
    return bits;
}

// Each coefficient copied into all eight lanes, tap by tap and phase by
// phase: the table is the same for every detector, the design being fixed.
using SpreadTable = std::array<float, 8 * (TruePeakDetector::numPhases - 1) * TruePeakDetector::tapsPerPhase>;

const SpreadTable& spreadTable (const float* byTap) noexcept
{
    alignas (32) static const SpreadTable table = [byTap]
    {
        SpreadTable t {};
        for (int j = 0; j < TruePeakDetector::tapsPerPhase; ++j)
            for (int m = 0; m < TruePeakDetector::numPhases - 1; ++m)
                for (int lane = 0; lane < 8; ++lane)
                    t[(size_t) (8 * (7 * j + m) + lane)] = byTap[8 * j + m];
        return t;
    }();
    return table;
}

// The true peaks of eight outputs in a row, one output per lane: each
// phase's sum takes the same products in the same order, newest sample
// first, as the phase-by-phase sums, so the bits match; a phase that is not
// a number never wins, as in a running std::max.
__attribute__ ((target ("avx"))) void rowPeaksAvx (const float* spread, const float* line, int first,
                                                   float* peaks) noexcept
{
    constexpr int phases = TruePeakDetector::numPhases - 1;
    __m256 acc[phases];
    for (auto& a : acc)
        a = _mm256_setzero_ps();
    for (int j = 0; j < TruePeakDetector::tapsPerPhase; ++j)
    {
        const __m256 x = _mm256_loadu_ps (line + first + past - j);
        const float* c = spread + 8 * phases * j;
        for (int m = 0; m < phases; ++m)
            acc[m] = _mm256_add_ps (acc[m], _mm256_mul_ps (_mm256_load_ps (c + 8 * m), x));
    }
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 r = _mm256_and_ps (_mm256_loadu_ps (line + first + past - TruePeakDetector::centreDelay), magnitude);
    for (int m = 0; m < phases; ++m)
        r = _mm256_max_ps (_mm256_and_ps (acc[m], magnitude), r);
    _mm256_storeu_ps (peaks, r);
    _mm256_zeroupper();
}
#endif
} // namespace

void TruePeakDetector::prepare (double) noexcept
{
    constexpr double beta = 10.0;
    // 0.49 of the input rate, expressed in radians per sample of the 8x rate.
    constexpr double omega = 0.38484510006474965;
    const double i0Beta = dsp::besselI0 (beta);

    std::array<double, numTaps> h {};
    for (int i = 0; i < numTaps; ++i)
    {
        const double c = (double) (i - 128);
        const double s = (i == 128) ? 1.0 : std::sin (c * omega) / (c * omega);
        const double w = dsp::besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - c * c / 16384.0))) / i0Beta;
        h[(size_t) i] = w * s;
    }

    double largestAbsSum = 1.0;
    for (int m = 1; m < numPhases; ++m)
    {
        double g = 0.0;
        for (int j = 0; j < tapsPerPhase; ++j)
            g += h[(size_t) (m + numPhases * j)];

        double absSum = 0.0;
        auto& phase = coefficients[(size_t) (m - 1)];
        for (int j = 0; j < tapsPerPhase; ++j)
        {
            phase[(size_t) j] = (float) (h[(size_t) (m + numPhases * j)] / g);
            absSum += std::abs ((double) phase[(size_t) j]);
        }
        largestAbsSum = std::max (largestAbsSum, absSum);
    }
    gain = (float) (1.0001 * largestAbsSum);

    byTap.fill (0.0f);
    for (int j = 0; j < tapsPerPhase; ++j)
        for (int m = 1; m < numPhases; ++m)
            byTap[(size_t) (8 * j + m - 1)] = coefficients[(size_t) (m - 1)][(size_t) j];
#if defined(VESMAR_TRUE_PEAK_AVX)
    spread = spreadTable (byTap.data()).data();
#endif
    reset();
}

void TruePeakDetector::reset() noexcept { line.fill (0.0f); }

TruePeakDetector::History TruePeakDetector::getHistory() const noexcept
{
    History h;
    std::copy (line.begin(), line.begin() + past, h.begin());
    return h;
}

void TruePeakDetector::setHistory (const History& history) noexcept
{
    std::copy (history.begin(), history.end(), line.begin());
}

bool TruePeakDetector::historyIsSilent() const noexcept { return allPositiveZero (line.data(), past); }

// Bit k: whether line[k] is loud, |x| times the gain bound above the
// threshold; a sample that is not a number is not loud.
TruePeakDetector::Mask TruePeakDetector::loudSamples (int length, float threshold) const noexcept
{
    Mask loud {};
    int k = 0;
#if defined(VESMAR_TRUE_PEAK_AVX)
    if (cpu::hasAvx())
        for (; k + 8 <= length; k += 8)
            loud |= (Mask) loudBitsAvx (line.data() + k, gain, threshold) << k;
#endif
    for (; k < length; ++k)
        if (std::abs (line[(size_t) k]) * gain > threshold)
            loud |= Mask { 1 } << k;
    return loud;
}

// Bit i: whether some sample of output i's window, bits i .. i + past, is
// loud, by doubling the reach of each bit five times.
TruePeakDetector::Mask TruePeakDetector::neededOutputs (Mask loud) noexcept
{
    static_assert (past == 31, "five doublings reach 32 samples");
    for (int reach = 1; reach < 32; reach *= 2)
        loud |= loud >> reach;
    return loud;
}

// The phases are summed tap by tap in one order for every phase, newest
// sample first, exactly as a plain dot product per phase would; four-wide
// lanes hold four phases, so the sums keep their bits. The window's plain
// peak decides, as in processSample, which samples need them at all.
template<typename Sink>
void TruePeakDetector::run (const float* x, int n, float threshold, Sink&& sink) noexcept
{
    // A threshold that is not a number or negative never lets a window pass.
    const bool every = ! (threshold >= 0.0f);
#if defined(VESMAR_TRUE_PEAK_AVX)
    const bool avx = cpu::hasAvx();
#endif

    for (int done = 0; done < n;)
    {
        const int count = std::min (chunkLength, n - done);
        std::memcpy (line.data() + past, x + done, sizeof (float) * (size_t) count);

        // Output i reads the window line[i .. i + past]; it needs the phases
        // when some sample of that window is loud.
        const Mask needs = every ? ~Mask {} : neededOutputs (loudSamples (past + count, threshold));
#if defined(VESMAR_TRUE_PEAK_AVX)
        if (avx && spread != nullptr)
        {
            runRows (done, count, needs, sink);
            std::memmove (line.data(), line.data() + count, sizeof (float) * (size_t) past);
            done += count;
            continue;
        }
#endif
        int candidates[4];
        int waiting = 0;
        const auto flush = [&] (int used)
        {
            for (int s = used; s < 4; ++s)
                candidates[s] = candidates[used - 1];
#if defined(__SSE2__)
            __m128 a[4], b[4];
            for (int s = 0; s < 4; ++s)
                a[s] = b[s] = _mm_setzero_ps();
            for (int j = 0; j < tapsPerPhase; ++j)
            {
                const __m128 ca = _mm_load_ps (byTap.data() + 8 * j);
                const __m128 cb = _mm_load_ps (byTap.data() + 8 * j + 4);
                for (int s = 0; s < 4; ++s)
                {
                    const __m128 v = _mm_set1_ps (line[(size_t) (candidates[s] + past - j)]);
                    a[s] = _mm_add_ps (a[s], _mm_mul_ps (ca, v));
                    b[s] = _mm_add_ps (b[s], _mm_mul_ps (cb, v));
                }
            }
            const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            for (int s = 0; s < used; ++s)
            {
                const int i = candidates[s];
                // (y > r) ? y : r lane by lane, so a phase that is not a
                // number never wins, as in a running std::max
                __m128 r = _mm_set1_ps (std::abs (line[(size_t) (i + past - centreDelay)]));
                r = _mm_max_ps (_mm_and_ps (a[s], magnitude), r);
                r = _mm_max_ps (_mm_and_ps (b[s], magnitude), r);
                r = _mm_max_ps (r, _mm_shuffle_ps (r, r, _MM_SHUFFLE (1, 0, 3, 2)));
                r = _mm_max_ps (r, _mm_shuffle_ps (r, r, _MM_SHUFFLE (2, 3, 0, 1)));
                sink (done + i, _mm_cvtss_f32 (r));
            }
#else
            for (int s = 0; s < used; ++s)
            {
                const int i = candidates[s];
                const float* newest = line.data() + i + past;
                float result = std::abs (newest[-centreDelay]);
                for (const auto& phase : coefficients)
                {
                    float y = 0.0f;
                    for (int j = 0; j < tapsPerPhase; ++j)
                        y += phase[(size_t) j] * newest[-j];
                    result = std::max (result, std::abs (y));
                }
                sink (done + i, result);
            }
#endif
        };

        for (int i = 0; i < count; ++i)
        {
            if (((needs >> i) & 1u) != 0)
            {
                candidates[waiting++] = i;
                if (waiting == 4)
                {
                    flush (4);
                    waiting = 0;
                }
            }
            else
            {
                sink (done + i, std::abs (line[(size_t) (i + past - centreDelay)]));
            }
        }
        if (waiting > 0)
            flush (waiting);

        std::memmove (line.data(), line.data() + count, sizeof (float) * (size_t) past);
        done += count;
    }
}

#if defined(VESMAR_TRUE_PEAK_AVX)
// The chunk in rows of eight outputs: a row with no output that needs the
// phases is not summed, and in a summed row an output that does not need
// them still takes its delayed sample, as one by one.
template<typename Sink>
void TruePeakDetector::runRows (int done, int count, Mask needs, Sink& sink) noexcept
{
    for (int first = 0; first < count; first += 8)
    {
        const int last = std::min (count, first + 8);
        const unsigned row = (unsigned) (needs >> first) & 0xffu;
        if (row == 0)
        {
            for (int i = first; i < last; ++i)
                sink (done + i, std::abs (line[(size_t) (i + past - centreDelay)]));
            continue;
        }
        float peaks[8];
        rowPeaksAvx (spread, line.data(), first, peaks);
        for (int i = first; i < last; ++i)
            sink (done + i, ((row >> (i - first)) & 1u) != 0 ? peaks[i - first]
                                                             : std::abs (line[(size_t) (i + past - centreDelay)]));
    }
}
#endif

float TruePeakDetector::processSample (float x, float runningMax) noexcept
{
    float result = 0.0f;
    run (&x, 1, runningMax, [&result] (int, float v) { result = v; });
    return result;
}

void TruePeakDetector::processBlock (const float* x, int n, float threshold, float* out) noexcept
{
    run (x, n, threshold, [out] (int i, float v) { out[i] = v; });
}

float TruePeakDetector::processBlockPeak (const float* x, int n, float threshold) noexcept
{
    float peak = 0.0f;
    run (x, n, threshold, [&peak] (int, float v) { peak = std::max (peak, v); });
    return peak;
}
} // namespace granular
