/*
 * Designs two shelving biquads and one peaking biquad in double precision, each from a sample rate
 * and a gain in dB. Every function divides by its own a0, so callers get normalised coefficients.
 * No state is kept, so the calls are independent of one another.
 */
#include "dsp/EqCoefficients.h"

#include <algorithm>
#include <cmath>

namespace granular::eq
{
namespace
{
constexpr double sqrt2 = 1.414213562373095;
constexpr double twoPi = 6.283185307179586;
} // namespace

Coefficients lowShelf (double fs, double gainDb)
{
    // A is the square root of the linear gain: +12 dB gives A of about 1.995 and a shelf gain of
    // about 3.98. At 0 dB A is 1, so numerator and denominator match and the signal passes
    // unchanged.
    const double A = std::pow (10.0, gainDb * 0.025);
    const double f = std::min (100.0, 0.45 * fs);
    const double w = twoPi * f / fs;
    const double c = std::cos (w);
    const double s = std::sqrt (A) * std::sin (w);
    const double r = (A - 1.0) * c;

    const double a0 = A + 1.0 + r + sqrt2 * s;
    Coefficients k;
    k.b0 = A * (A + 1.0 - r + sqrt2 * s) / a0;
    k.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0;
    k.b2 = A * (A + 1.0 - r - sqrt2 * s) / a0;
    k.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c) / a0;
    k.a2 = (A + 1.0 + r - sqrt2 * s) / a0;
    return k;
}

Coefficients highShelf (double fs, double gainDb)
{
    const double A = std::pow (10.0, gainDb * 0.025);
    const double A2 = std::pow (10.0, gainDb * 0.05);
    // At a 16 kHz sample rate the corner drops from 8000 to 7200 Hz, which keeps it below Nyquist.
    const double f = std::min (8000.0, 0.45 * fs);
    const double w = twoPi * f / fs;
    const double c = std::cos (w);
    const double s = std::sqrt (A) * std::sin (w);
    const double r = (A - 1.0) * c;

    const double a0 = A + 1.0 - r + sqrt2 * s;
    Coefficients k;
    k.b0 = A * (A + 1.0 + r + sqrt2 * s) / a0;
    k.b1 = -2.0 * ((A2 - A) + (A2 + A) * c) / a0;
    k.b2 = A * (A + 1.0 + r - sqrt2 * s) / a0;
    k.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0;
    k.a2 = (A + 1.0 - r - sqrt2 * s) / a0;
    return k;
}

Coefficients peak (double fs, double frequencyHz, double gainDb, double q)
{
    // NaN fails the comparison and lands on 1 Hz, like anything below 1 Hz
    const double f = frequencyHz >= 1.0 ? std::min (frequencyHz, 0.45 * fs) : 1.0;
    const double A = std::pow (10.0, gainDb * 0.025);
    const double w = twoPi * f / fs;
    const double alpha = std::sin (w) / (2.0 * q);

    const double a0 = 1.0 + alpha / A;
    Coefficients k;
    // The numerator takes alpha times A and the denominator alpha over A, so the gain at f is A
    // squared.
    k.b0 = (1.0 + alpha * A) / a0;
    k.b1 = -2.0 * std::cos (w) / a0;
    k.a1 = k.b1;
    k.b2 = (1.0 - alpha * A) / a0;
    k.a2 = (1.0 - alpha / A) / a0;
    return k;
}
} // namespace granular::eq
