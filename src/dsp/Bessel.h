#pragma once

namespace granular::dsp
{
// Modified Bessel function of the first kind, order 0, by its power series,
// summed until a term no longer changes the double result. Every Kaiser window
// in the program (sinc table, analysis resampler, true-peak and oversampling
// designs, body exciter) is built from this one series.
double besselI0 (double x) noexcept;
} // namespace granular::dsp
