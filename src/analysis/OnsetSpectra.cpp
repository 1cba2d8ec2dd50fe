/*
 * Describes onsets already found in a buffer, through three separate passes that share only the
 * helpers at the top. The first pass gives a level and a brightness, the second a band class and a
 * strength, and the third a purity that judges the class handed to it, so classification has to
 * run before purity. The passes take a Hann-weighted stretch of the channel mean near the onset,
 * transform it in place and sum over bins. Results are parallel to the onset list, or empty when
 * the input cannot be measured.
 */
#include "analysis/AnalysisPasses.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
using analysis_detail::roundHalfAway;

// Writing the rate test as a negated comparison also turns away a NaN rate, which fs <= 0.0 would
// let through.
bool unusable (const juce::AudioBuffer<float>& buffer, double fs, const std::vector<int32_t>& onsets, int minLength)
{
    return onsets.empty() || buffer.getNumSamples() < minLength || buffer.getNumChannels() < 1 || ! (fs > 0.0);
}

// Mean of the channels at p; 0 outside the buffer.
float monoAt (const juce::AudioBuffer<float>& buffer, int64_t p)
{
    // Reading silence outside the buffer lets classifyOnsetBands place a window before the first
    // sample or past the last one without checks of its own.
    if (p < 0 || p >= buffer.getNumSamples())
        return 0.0f;
    float sum = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        sum += buffer.getSample (c, static_cast<int> (p));
    return sum / static_cast<float> (buffer.getNumChannels());
}

constexpr float twoPi = 6.2831855f;

struct Band
{
    double lo, hi;
};
// Frequencies in Hz. Energy from 2500 to 2700 Hz belongs to no band and so cannot influence the
// class.
constexpr Band classBands[3] = { { 30.0, 280.0 }, { 280.0, 2500.0 }, { 2700.0, 5500.0 } };
} // namespace

// The level is the segment's peak on a logarithmic scale relative to the buffer's peak; the
// brightness is the spectral centroid on a logarithmic frequency scale. Both are clamped to 0..1.
void measureSpectrum (const juce::AudioBuffer<float>& buffer, double fs, const std::vector<int32_t>& onsets,
                      std::vector<float>& levels, std::vector<float>& brightness)
{
    levels.clear();
    brightness.clear();
    if (unusable (buffer, fs, onsets, 2))
        return;
    const int v = buffer.getNumSamples();

    double peak = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, static_cast<double> (buffer.getMagnitude (c, 0, v)));
    // A silent buffer still gets one zero per onset, so the lists stay parallel, and the division
    // by peak further down never sees zero.
    if (! (peak > 0.0))
    {
        levels.assign (onsets.size(), 0.0f);
        brightness.assign (onsets.size(), 0.0f);
        return;
    }

    // Must equal 2 to the order given to the Fft below: 2^12 = 4096. It also caps the segment, so
    // at 192000 Hz the 30 ms of 5760 samples are cut to 4096.
    constexpr int size = 4096;
    const int segment = std::max (8, static_cast<int> (0.03 * fs));
    Fft fft (12);
    std::vector<float> data (2 * size);
    levels.reserve (onsets.size());
    brightness.reserve (onsets.size());
    for (size_t k = 0; k < onsets.size(); ++k)
    {
        // Clamping keeps the start inside the buffer, so at least one sample is left to read.
        const int64_t a = std::clamp<int64_t> (onsets[k], 0, v - 1);
        int64_t end = std::min<int64_t> (a + segment, v);
        // The segment stops at the next onset but keeps at least 8 samples if the buffer has them.
        // With onsets at 1000 and 1003 it ends at 1008, not 1003.
        if (k + 1 < onsets.size())
            end = std::min<int64_t> (end, std::max<int64_t> (onsets[k + 1], a + 8));
        if (end <= a + 1)
            end = std::min<int64_t> (a + 8, v);
        const int n = static_cast<int> (std::min<int64_t> (end - a, size));

        std::fill (data.begin(), data.end(), 0.0f);
        float f = 0.0f;
        // Dividing by n - 1 brings the window to zero at both ends; the lower bound of 1 avoids a
        // division by zero for a single sample.
        const float denom = static_cast<float> (std::max (1, n - 1));
        for (int j = 0; j < n; ++j)
        {
            const float m = monoAt (buffer, a + j);
            // The peak is taken before windowing, so an attack right at the onset, where the
            // window is near zero, still counts in full.
            f = std::max (f, std::abs (m));
            data[static_cast<size_t> (j)] = (0.5f - 0.5f * std::cos (twoPi * static_cast<float> (j) / denom)) * m;
        }
        // A segment peak equal to the buffer peak gives 1, a tenth of it 0.5, and a hundredth or
        // less 0. The floor of 1.0e-4 keeps the logarithm finite for a silent segment.
        const double level = 0.5 * std::log10 (std::max (static_cast<double> (f), 1.0e-4 * peak) / peak) + 1.0;
        levels.push_back (static_cast<float> (std::clamp (level, 0.0, 1.0)));

        fft.magnitudeSpectrum (data.data(), false);
        double weighted = 0.0, totalMag = 0.0;
        // DC and the Nyquist bin are left out, so a constant offset has no bin of its own in the
        // centroid.
        for (int bin = 1; bin <= size / 2 - 1; ++bin)
        {
            weighted += (bin * fs / size) * data[static_cast<size_t> (bin)];
            totalMag += data[static_cast<size_t> (bin)];
        }
        const double centroid = totalMag > 0.0 ? weighted / totalMag : 0.0;
        // The scale runs from 0 at 50 Hz to 1 at about 12000 Hz. A centroid of 600 Hz gives
        // log2(12) * 0.1265, about 0.45.
        const double bright = std::log2 (std::max (centroid, 50.0) * 0.02) * 0.12647196618040968;
        brightness.push_back (static_cast<float> (std::clamp (bright, 0.0, 1.0)));
    }
}

// Compares band energy in the 30 ms from the onset with the 30 ms just before it. The class is the
// band that rose the most, and the strength is that rise in decibels.
void classifyOnsetBands (const juce::AudioBuffer<float>& buffer, double fs, const std::vector<int32_t>& onsets,
                         std::vector<uint8_t>& classes, std::vector<float>& strengths)
{
    classes.clear();
    strengths.clear();
    if (unusable (buffer, fs, onsets, 1))
        return;

    const int segment = std::max (64, static_cast<int> (roundHalfAway (0.03 * fs)));
    const int order = analysis_detail::orderAtLeast (segment);
    const int n = 1 << order;
    std::vector<float> window (static_cast<size_t> (segment));
    for (int i = 0; i < segment; ++i)
        window[static_cast<size_t> (i)] =
            0.5f - 0.5f * std::cos (twoPi * static_cast<float> (i) / static_cast<float> (segment));

    Fft fft (order);
    std::vector<float> data (static_cast<size_t> (2 * n));
    int lo[3], hi[3];
    for (int b = 0; b < 3; ++b)
    {
        // Each band covers bins lo to hi - 1. With n = 2048 at 48000 Hz, 30 to 280 Hz becomes bins
        // 2 to 11. At low rates the cap at n / 2 can leave a band empty, and its energy is then 0.
        lo[b] = static_cast<int> (std::ceil (classBands[b].lo * n / fs));
        hi[b] = std::min (static_cast<int> (std::ceil (classBands[b].hi * n / fs)), n / 2);
    }
    auto bandEnergies = [&] (int64_t p, double out[3])
    {
        std::fill (data.begin(), data.end(), 0.0f);
        for (int i = 0; i < segment; ++i)
            data[static_cast<size_t> (i)] = monoAt (buffer, p + i) * window[static_cast<size_t> (i)];
        fft.magnitudeSpectrum (data.data(), false);
        for (int b = 0; b < 3; ++b)
        {
            double e = 0.0;
            for (int k = std::max (lo[b], 0); k < hi[b]; ++k)
                e += static_cast<double> (data[static_cast<size_t> (k)]) * data[static_cast<size_t> (k)];
            out[b] = e;
        }
    };

    // Energies at the onsets are gathered first because the floor depends on the largest one in
    // the whole sample.
    std::vector<std::array<double, 3>> at (onsets.size());
    double top = 0.0;
    for (size_t k = 0; k < onsets.size(); ++k)
    {
        bandEnergies (onsets[k], at[k].data());
        for (double e : at[k])
            top = std::max (top, e);
    }
    // The floor lies 80 dB below the loudest band energy, so faint noise after silence does not
    // read as a huge rise. The constant term keeps the ratio defined when everything is silent.
    const double floor = top * 1.0e-8 + 1.0e-12;

    classes.reserve (onsets.size());
    strengths.reserve (onsets.size());
    for (size_t k = 0; k < onsets.size(); ++k)
    {
        double pre[3];
        bandEnergies (static_cast<int64_t> (onsets[k]) - segment, pre);
        double rise[3];
        // A band that loses energy counts as 0, not as a negative rise; a hundredfold gain gives
        // 20 dB.
        for (int b = 0; b < 3; ++b)
            rise[b] = std::max (0.0, 10.0 * std::log10 ((floor + at[k][static_cast<size_t> (b)]) / (floor + pre[b])));
        // Both tests are strict, so ties go to the lower class, and an onset without any rise is
        // class 0.
        uint8_t cls = 0;
        if (rise[2] > std::max (rise[0], rise[1]))
            cls = 2;
        else if (rise[1] > rise[0])
            cls = 1;
        const double r = std::max ({ rise[0], rise[1], rise[2] });
        classes.push_back (cls);
        // Rises under 3 dB are reported as strength 0 although the class is still stored; larger
        // ones are capped at 60.
        strengths.push_back (r >= 3.0 ? static_cast<float> (std::min (r, 60.0)) : 0.0f);
    }
}

// Purity is the share of spectral power that does not lie in the two other classes' bands,
// measured over up to 150 ms from the onset.
void measureBandPurity (const juce::AudioBuffer<float>& buffer, double fs, const std::vector<int32_t>& onsets,
                        const std::vector<uint8_t>& classes, std::vector<float>& purities)
{
    purities.clear();
    if (unusable (buffer, fs, onsets, 1) || classes.size() != onsets.size())
        return;
    purities.assign (onsets.size(), 0.0f);

    const int v = buffer.getNumSamples();
    const int segment = std::max (64, static_cast<int> (roundHalfAway (0.15 * fs)));
    const int order = analysis_detail::orderAtLeast (segment);
    const int n = 1 << order;
    // Power between the first two edges, or between the last two, belongs to no band: it adds to
    // the total but does not count against any class.
    const double edgeFreq[4] = { 106.06601717798212, 212.13203435596427, 2121.3203435596424, 4242.640687119286 };
    int edge[4];
    for (int i = 0; i < 4; ++i)
        edge[i] = static_cast<int> (std::ceil (edgeFreq[i] * n / fs));

    Fft fft (order);
    std::vector<float> data (static_cast<size_t> (2 * n));
    for (size_t k = 0; k < onsets.size(); ++k)
    {
        const int64_t d = onsets[k];
        const bool hasNext = k + 1 < onsets.size() && onsets[k + 1] < v;
        const int64_t end =
            hasNext ? std::min<int64_t> (d + segment, onsets[k + 1]) : std::min<int64_t> (d + segment, v);
        const int64_t len = end - d;
        // Segments under 16 samples, including those of duplicate onsets, keep the purity of 0
        // assigned above.
        if (d < 0 || len < 16)
            continue;

        std::fill (data.begin(), data.end(), 0.0f);
        const int count = static_cast<int> (std::min<int64_t> (len, n));
        for (int l = 0; l < count; ++l)
            data[static_cast<size_t> (l)] =
                monoAt (buffer, d + l)
                * (0.5f - 0.5f * std::cos (twoPi * static_cast<float> (l) / static_cast<float> (len)));
        fft.magnitudeSpectrum (data.data(), false);

        double total = 0.0, bands[3] = { 0.0, 0.0, 0.0 };
        for (int bin = 1; bin <= n / 2 - 1; ++bin)
        {
            const double p = static_cast<double> (data[static_cast<size_t> (bin)]) * data[static_cast<size_t> (bin)];
            total += p;
            if (bin < edge[0])
                bands[0] += p;
            if (bin >= edge[1] && bin < edge[2])
                bands[1] += p;
            if (bin >= edge[3])
                bands[2] += p;
        }
        const int cls = std::min<int> (classes[k], 2);
        // With a total of 10, bands of 6, 2 and 1 and class 0, the result is 1 - 3 / 10 = 0.7; the
        // remaining 1 lies in a gap.
        purities[k] =
            total > 0.0 ? static_cast<float> (1.0 - (bands[0] + bands[1] + bands[2] - bands[cls]) / total) : 0.0f;
    }
}
} // namespace granular
