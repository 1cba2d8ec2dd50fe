/*
 * Sums the series by multiplying the previous term by (x / 2 / k) squared, so no factorials are
 * needed.
 */
#include "dsp/Bessel.h"

namespace granular::dsp
{
double besselI0 (double x) noexcept
{
    double term = 1.0, sum = 1.0;
    const double half = 0.5 * x;
    for (int k = 1; k <= 63; ++k)
    {
        const double f = half / k;
        term *= f * f;
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}
} // namespace granular::dsp
