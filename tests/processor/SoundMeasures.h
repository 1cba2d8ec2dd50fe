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
// The left output of `blocks` blocks of `processor`, with no MIDI, as a host
// drives it.
inline std::vector<float> renderLeft (juce::AudioProcessor& processor, int blocks, int blockSize)
{
    std::vector<float> left;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return left;
}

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

// Directional measures of a stereo render, each one number whose sign of
// change says which way a control moved the sound. The signal is kept as its
// channels and its mid (L + R) / 2.
struct StereoSignal
{
    std::vector<float> left, right, mid;
    double rate = 48000.0;

    // From interleaved left-right samples, the frames from `firstFrame` on.
    static StereoSignal fromInterleaved (const std::vector<float>& samples, size_t firstFrame, double rate)
    {
        StereoSignal s;
        s.rate = rate;
        for (size_t i = 2 * firstFrame; i + 1 < samples.size(); i += 2)
        {
            s.left.push_back (samples[i]);
            s.right.push_back (samples[i + 1]);
            s.mid.push_back (0.5f * (samples[i] + samples[i + 1]));
        }
        return s;
    }
};

inline double sumOfSquares (const std::vector<float>& x)
{
    double e = 0.0;
    for (float v : x)
        e += (double) v * v;
    return e;
}

// The mean power of both channels, in dB.
inline double levelDb (const StereoSignal& s)
{
    const double n = (double) std::max<size_t> (1, s.left.size());
    return decibels ((sumOfSquares (s.left) + sumOfSquares (s.right)) / (2.0 * n));
}

// The right channel's energy against the left's, in dB: up is to the right.
inline double rightOverLeftDb (const StereoSignal& s)
{
    return decibels (sumOfSquares (s.right) / std::max (sumOfSquares (s.left), 1e-30));
}

// The side (L - R) energy against the mid (L + R) energy, in dB: up is wider.
inline double sideOverMidDb (const StereoSignal& s)
{
    double side = 0.0, mid = 0.0;
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        const double l = s.left[i], r = s.right[i];
        side += (l - r) * (l - r);
        mid += (l + r) * (l + r);
    }
    return decibels (side / std::max (mid, 1e-30));
}

// The mid's power-weighted mean and spread of log2 frequency over 20 Hz ..
// 20 kHz: the centroid as a frequency (brightness, pitch) and the spread in
// octaves (a cloud of many pitches against one).
struct SpectralShape
{
    double centroidHz = 0.0;
    double spreadOctaves = 0.0;
};

inline SpectralShape spectralShape (const StereoSignal& s)
{
    const size_t size = 4096;
    const auto power = powerSpectrum (s.mid, 0, s.mid.size(), size);
    const double binHz = s.rate / (double) size;
    double e = 0.0, m1 = 0.0, m2 = 0.0;
    for (size_t k = 1; k < power.size(); ++k)
        if (const double f = (double) k * binHz; f >= 20.0 && f <= 20000.0)
        {
            const double o = std::log2 (f);
            e += power[k];
            m1 += power[k] * o;
            m2 += power[k] * o * o;
        }
    SpectralShape shape;
    if (e <= 0.0)
        return shape;
    const double mean = m1 / e;
    shape.centroidHz = std::exp2 (mean);
    shape.spreadOctaves = std::sqrt (std::max (0.0, m2 / e - mean * mean));
    return shape;
}

inline double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    const size_t k = std::min (values.size() - 1, (size_t) (p * (double) (values.size() - 1) + 0.5));
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) k, values.end());
    return values[k];
}

// The centroid (as in `spectralShape`) of the mid's quieter half: Hann frames
// of 1024 samples whose level lies below the median frame's. In a sparse
// cloud those are the gaps between grains, so this is the colour of what
// fills them (a reverb's tail).
inline double quietCentroidHz (const StereoSignal& s)
{
    const size_t size = 1024;
    std::vector<size_t> starts;
    std::vector<double> levels;
    for (size_t start = 0; start + size <= s.mid.size(); start += size / 2)
    {
        double e = 0.0;
        for (size_t i = start; i < start + size; ++i)
            e += (double) s.mid[i] * s.mid[i];
        starts.push_back (start);
        levels.push_back (e);
    }
    const double median = percentile (levels, 0.5);
    std::vector<double> power (size / 2 + 1, 0.0);
    for (size_t f = 0; f < starts.size(); ++f)
        if (levels[f] < median)
        {
            const auto p = powerSpectrum (s.mid, starts[f], starts[f] + size, size);
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += p[k];
        }
    const double binHz = s.rate / (double) size;
    double e = 0.0, m1 = 0.0;
    for (size_t k = 1; k < power.size(); ++k)
        if (const double f = (double) k * binHz; f >= 20.0 && f <= 20000.0)
        {
            e += power[k];
            m1 += power[k] * std::log2 (f);
        }
    return e > 0.0 ? std::exp2 (m1 / e) : 0.0;
}

// The mid's energy in [lo, hi] Hz against all of it, in dB.
inline double bandShareDb (const StereoSignal& s, double lo, double hi)
{
    const auto power = powerSpectrum (s.mid, 0, s.mid.size(), 4096);
    return decibels (spectrumBand (power, s.rate, lo, hi) / std::max (spectrumTotal (power), 1e-30));
}

// The mid's RMS in consecutive frames of `frameSeconds`.
inline std::vector<double> frameLevels (const StereoSignal& s, double frameSeconds)
{
    const size_t frame = std::max<size_t> (1, (size_t) std::lround (frameSeconds * s.rate));
    std::vector<double> levels;
    for (size_t start = 0; start + frame <= s.mid.size(); start += frame)
    {
        double e = 0.0;
        for (size_t i = start; i < start + frame; ++i)
            e += (double) s.mid[i] * s.mid[i];
        levels.push_back (std::sqrt (e / (double) frame));
    }
    return levels;
}

// The share of 2.5 ms frames louder than a tenth of the loud frames' level:
// in a sparse cloud, how much of the time a grain sounds (longer grains, more).
inline double occupancy (const StereoSignal& s)
{
    const auto levels = frameLevels (s, 0.0025);
    const double floor = 0.1 * percentile (levels, 0.95);
    if (levels.empty() || floor <= 0.0)
        return 0.0;
    return (double) std::count_if (levels.begin(), levels.end(), [floor] (double v) { return v > floor; })
           / (double) levels.size();
}

// Onsets per second in the 2.5 ms frame levels: rises above 30 % of the loud
// frames' level after a fall below 10 % of it (in a sparse cloud, grains).
inline double onsetsPerSecond (const StereoSignal& s)
{
    const auto levels = frameLevels (s, 0.0025);
    const double loud = percentile (levels, 0.95);
    int onsets = 0;
    bool low = true;
    for (double v : levels)
        if (low && v > 0.3 * loud)
        {
            ++onsets;
            low = false;
        }
        else if (! low && v < 0.1 * loud)
            low = true;
    return (double) onsets / std::max (1e-9, (double) s.mid.size() / s.rate);
}

// The level of the quiet 10 ms frames (the 10th percentile), in dB: in a
// sparse cloud, what fills the gaps between grains (a tail, an echo, a
// wash); a longer or louder tail raises it.
inline double quietLevelDb (const StereoSignal& s)
{
    return 20.0 * std::log10 (std::max (percentile (frameLevels (s, 0.01), 0.1), 1e-20));
}

// The lag in ms (80 .. 1000) at which the 10 ms frame levels best repeat
// themselves (normalised autocorrelation): an echo's time, a loop's cycle.
inline double repeatMs (const StereoSignal& s)
{
    auto levels = frameLevels (s, 0.01);
    const size_t n = levels.size();
    double mean = 0.0;
    for (double v : levels)
        mean += v / (double) std::max<size_t> (1, n);
    for (double& v : levels)
        v -= mean;
    double best = -2.0;
    size_t bestLag = 0;
    for (size_t lag = 8; lag <= 100 && lag + 8 < n; ++lag)
    {
        double c = 0.0, ea = 0.0, eb = 0.0;
        for (size_t i = 0; i + lag < n; ++i)
        {
            c += levels[i] * levels[i + lag];
            ea += levels[i] * levels[i];
            eb += levels[i + lag] * levels[i + lag];
        }
        const double r = c / std::sqrt (std::max (ea * eb, 1e-60));
        if (r > best)
        {
            best = r;
            bestLag = lag;
        }
    }
    return 10.0 * (double) bestLag;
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
