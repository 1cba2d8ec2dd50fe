#include "dsp/TruePeakDetector.h"

#include "dsp/Bessel.h"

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
bool avxAvailable() noexcept
{
    static const bool available = []
    {
        __builtin_cpu_init();
        // true only when the system also saves the 256-bit registers
        return __builtin_cpu_supports ("avx") != 0;
    }();
    return available;
}

// All seven phases of four windows in one eight-wide lane set per window: the
// same products and sums in the same order as the four-wide pair, so the bits
// match; the final maxima stay four-wide, as the pair's.
__attribute__ ((target ("avx"))) void phasePeaksAvx (const float* byTap, const float* line, const int* candidates,
                                                     int used, float* peaks) noexcept
{
    __m256 acc[4];
    for (auto& a : acc)
        a = _mm256_setzero_ps();
    for (int j = 0; j < TruePeakDetector::tapsPerPhase; ++j)
    {
        const __m256 c = _mm256_loadu_ps (byTap + 8 * j);
        for (int s = 0; s < 4; ++s)
            acc[s] = _mm256_add_ps (acc[s], _mm256_mul_ps (c, _mm256_set1_ps (line[candidates[s] + past - j])));
    }
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (int s = 0; s < used; ++s)
    {
        const int i = candidates[s];
        __m128 r = _mm_set1_ps (std::abs (line[i + past - TruePeakDetector::centreDelay]));
        r = _mm_max_ps (_mm_and_ps (_mm256_castps256_ps128 (acc[s]), magnitude), r);
        r = _mm_max_ps (_mm_and_ps (_mm256_extractf128_ps (acc[s], 1), magnitude), r);
        r = _mm_max_ps (r, _mm_shuffle_ps (r, r, _MM_SHUFFLE (1, 0, 3, 2)));
        r = _mm_max_ps (r, _mm_shuffle_ps (r, r, _MM_SHUFFLE (2, 3, 0, 1)));
        peaks[s] = _mm_cvtss_f32 (r);
    }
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

// The phases are summed tap by tap in one order for every phase, newest
// sample first, exactly as a plain dot product per phase would; four-wide
// lanes hold four phases, so the sums keep their bits. The window's plain
// peak decides, as in processSample, which samples need them at all.
template<typename Sink>
void TruePeakDetector::run (const float* x, int n, float threshold, Sink&& sink) noexcept
{
    // A threshold that is not a number or negative never lets a window pass.
    const bool every = ! (threshold >= 0.0f);
    const auto loud = [this, threshold] (float v) { return std::abs (v) * gain > threshold; };
#if defined(VESMAR_TRUE_PEAK_AVX)
    const bool avx = avxAvailable();
#endif

    for (int done = 0; done < n;)
    {
        const int count = std::min (chunkLength, n - done);
        std::memcpy (line.data() + past, x + done, sizeof (float) * (size_t) count);

        // Output i reads the window line[i .. i + past]; it needs the phases
        // when some sample of that window is loud.
        int lastLoud = -1;
        for (int k = 0; k < past; ++k)
            if (loud (line[(size_t) k]))
                lastLoud = k;
        int candidates[4];
        int waiting = 0;
        const auto flush = [&] (int used)
        {
            for (int s = used; s < 4; ++s)
                candidates[s] = candidates[used - 1];
#if defined(VESMAR_TRUE_PEAK_AVX)
            if (avx)
            {
                float peaks[4];
                phasePeaksAvx (byTap.data(), line.data(), candidates, used, peaks);
                for (int s = 0; s < used; ++s)
                    sink (done + candidates[s], peaks[s]);
                return;
            }
#endif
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
            if (loud (line[(size_t) (i + past)]))
                lastLoud = i + past;
            if (every || lastLoud >= i)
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
