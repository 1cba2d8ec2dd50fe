#pragma once

// Measures of a rendered signal shared by the sound tests: an averaged power
// spectrum in double precision, band energies from it, the largest sample
// step, and a rendering helper that writes a source as a WAV file.
#include <JuceHeader.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace vesmar::test
{
constexpr double soundPi = 3.14159265358979323846;

// In-place radix-2 transform of a power-of-two length.
inline void fftInPlace (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * soundPi / (double) len;
        const std::complex<double> w (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> t (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                t *= w;
            }
        }
    }
}

// Welch power spectrum of x[from, to): Hann frames of `size` samples (a power
// of two) overlapping by half, averaged. Bin k lies at k * rate / size; the
// sum over bins is proportional to the signal's energy per frame.
inline std::vector<double> powerSpectrum (const std::vector<float>& x, size_t from, size_t to, size_t size)
{
    std::vector<double> power (size / 2 + 1, 0.0);
    to = std::min (to, x.size());
    if (to < from + size)
        return power;
    std::vector<std::complex<double>> frame (size);
    int frames = 0;
    for (size_t start = from; start + size <= to; start += size / 2, ++frames)
    {
        for (size_t i = 0; i < size; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * soundPi * (double) i / (double) size);
            frame[i] = { w * (double) x[start + i], 0.0 };
        }
        fftInPlace (frame);
        for (size_t k = 0; k <= size / 2; ++k)
            power[k] += std::norm (frame[k]) * (k == 0 || k == size / 2 ? 1.0 : 2.0);
    }
    for (double& p : power)
        p /= (double) std::max (1, frames);
    return power;
}

// The energy of the bins whose frequency lies in [lo, hi] Hz.
inline double spectrumBand (const std::vector<double>& power, double rate, double lo, double hi)
{
    const double binHz = rate / (2.0 * (double) (power.size() - 1));
    double e = 0.0;
    for (size_t k = 0; k < power.size(); ++k)
        if (const double f = (double) k * binHz; f >= lo && f <= hi)
            e += power[k];
    return e;
}

inline double spectrumTotal (const std::vector<double>& power)
{
    double e = 0.0;
    for (double p : power)
        e += p;
    return e;
}

inline double decibels (double ratio) { return 10.0 * std::log10 (std::max (ratio, 1e-30)); }

inline float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

inline float peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

// A buffer written as a 24-bit WAV file.
inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        new juce::FileOutputStream (file), rate, (unsigned int) buffer.getNumChannels(), 24, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace vesmar::test
