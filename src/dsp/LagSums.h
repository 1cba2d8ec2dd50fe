#pragma once

namespace granular
{
// Eight neighbouring lag sums of a correlation scan: sums[k] is the sum over
// i < window of double (x[i]) * y[i - k], y being the signal at the first lag.
// Every lane adds its products in sample order, so each form gives the plain
// loop's bits. y[-7 .. window - 1] must be readable.
void eightLagSums (const float* x, const float* y, int window, double* sums) noexcept;

// The same sums in a chosen form, for pinning the forms to one another.
enum class LagSumForm
{
    plain,
    sse2,
    avx // falls back to sse2 where the processor lacks AVX
};
void eightLagSumsAs (LagSumForm form, const float* x, const float* y, int window, double* sums) noexcept;
} // namespace granular
