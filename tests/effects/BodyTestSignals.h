#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Signal helpers shared by the body resonator tests.
namespace bodytest
{
// Magnitude of the Hann-windowed DFT of x at frequency f (Goertzel recursion).
inline double magnitudeAt (const std::vector<float>& x, double fs, double f)
{
    const double w = 2.0 * 3.141592653589793 * f / fs;
    const double coefficient = 2.0 * std::cos (w);
    const double n = static_cast<double> (x.size());
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * static_cast<double> (i) / n);
        const double s = x[i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2));
}

// The frequency between lo and hi where the spectrum of x peaks, found by a
// coarse scan and a fine one around the best coarse bin.
inline double peakFrequency (const std::vector<float>& x, double fs, double lo, double hi)
{
    const auto scan = [&] (double a, double b, int steps)
    {
        double best = a, bestMagnitude = -1.0;
        for (int i = 0; i <= steps; ++i)
        {
            const double f = a + (b - a) * i / steps;
            const double m = magnitudeAt (x, fs, f);
            if (m > bestMagnitude)
            {
                bestMagnitude = m;
                best = f;
            }
        }
        return best;
    };
    const double coarse = scan (lo, hi, 200);
    const double step = (hi - lo) / 200.0;
    return scan (coarse - step, coarse + step, 100);
}

// Frequency from the rising zero crossings of x (linearly interpolated).
inline double zeroCrossingFrequency (const std::vector<float>& x, double fs)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = static_cast<double> (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    return crossings > 0 ? fs * crossings / (last - first) : 0.0;
}

inline double energy (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return sum;
}

// Deterministic white noise in -1..1.
struct Noise
{
    std::uint64_t state = 0x2545f4914f6cdd1dull;
    float next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<float> (static_cast<double> (state >> 11) * 0x1.0p-52 - 1.0);
    }
};
} // namespace bodytest
