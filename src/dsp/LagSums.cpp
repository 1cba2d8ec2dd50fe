#include "dsp/LagSums.h"

#include "dsp/CpuFeatures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace granular
{
namespace
{
void eightLagSumsPlain (const float* x, const float* y, int window, double* sums) noexcept
{
    for (int k = 0; k < 8; ++k)
    {
        double sum = 0.0;
        for (int i = 0; i < window; ++i)
            sum += double (x[i]) * y[i - k];
        sums[k] = sum;
    }
}

#if defined(__SSE2__)
void eightLagSumsSse2 (const float* x, const float* y, int window, double* sums) noexcept
{
    // lane 0 of pair k holds lag 2k + 1, lane 1 lag 2k: one load of two
    // neighbouring floats feeds both
    __m128d pairs[4] = { _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd() };
    const float* from = y - 1;
    for (int i = 0; i < window; ++i)
    {
        const __m128d xi = _mm_set1_pd (static_cast<double> (x[i]));
        for (int k = 0; k < 4; ++k)
        {
            const __m128 pair =
                _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (from + i - 2 * k)));
            pairs[k] = _mm_add_pd (pairs[k], _mm_mul_pd (xi, _mm_cvtps_pd (pair)));
        }
    }
    for (int k = 0; k < 4; ++k)
    {
        double lanes[2];
        _mm_storeu_pd (lanes, pairs[k]);
        sums[2 * k] = lanes[1];
        sums[2 * k + 1] = lanes[0];
    }
}

// Function-level target: the build stays at the x86-64 baseline and this
// runs only after the run-time check below. Lane j of quad k holds lag
// 4k + 3 - j, so one load of four neighbouring floats feeds four lags.
__attribute__ ((target ("avx"))) void eightLagSumsAvx (const float* x, const float* y, int window,
                                                       double* sums) noexcept
{
    __m256d quads[2] = { _mm256_setzero_pd(), _mm256_setzero_pd() };
    const float* from = y - 3;
    for (int i = 0; i < window; ++i)
    {
        const __m256d xi = _mm256_set1_pd (static_cast<double> (x[i]));
        for (int k = 0; k < 2; ++k)
            quads[k] = _mm256_add_pd (quads[k], _mm256_mul_pd (xi, _mm256_cvtps_pd (_mm_loadu_ps (from + i - 4 * k))));
    }
    for (int k = 0; k < 2; ++k)
    {
        double lanes[4];
        _mm256_storeu_pd (lanes, quads[k]);
        for (int j = 0; j < 4; ++j)
            sums[4 * k + 3 - j] = lanes[j];
    }
}

// Decided while the program loads, so the audio thread reads a plain constant.
const bool avxAvailable = cpu::hasAvx();
#endif
} // namespace

void eightLagSumsAs (LagSumForm form, const float* x, const float* y, int window, double* sums) noexcept
{
#if defined(__SSE2__)
    if (form == LagSumForm::avx && avxAvailable)
        eightLagSumsAvx (x, y, window, sums);
    else if (form != LagSumForm::plain)
        eightLagSumsSse2 (x, y, window, sums);
    else
#endif
        eightLagSumsPlain (x, y, window, sums);
}

void eightLagSums (const float* x, const float* y, int window, double* sums) noexcept
{
    eightLagSumsAs (LagSumForm::avx, x, y, window, sums);
}
} // namespace granular
