#pragma once

namespace granular::eq
{
// One biquad normalised to a0 = 1:
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct Coefficients
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// The master EQ's three bands; the curve display draws from the same designs.
// Low shelf at 100 Hz and high shelf at 8 kHz (both at slope 1, each held below
// 0.45 fs), peak at the given frequency and Q.
Coefficients lowShelf (double sampleRate, double gainDb);
Coefficients highShelf (double sampleRate, double gainDb);
Coefficients peak (double sampleRate, double frequencyHz, double gainDb, double q);
} // namespace granular::eq
