/*
 * Measures audio around markers and over fixed frames: band-filtered mono signals, the length of
 * each marker until it decays, the peak of a segment, and gains that even out loudness. The marker
 * length code works on the bands from filterMarkerBands, which a caller can compute once and pass
 * in, or leave to the shorter overload. Filters here carry state from sample to sample, so each
 * band and each frame starts with a fresh copy. Unusable buffers give empty results or a zero peak
 * instead of an error.
 */
#include "analysis/AnalysisPasses.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace granular
{
namespace
{
using analysis_detail::roundHalfAway;

// Second-order section in transposed direct form II, single precision.
struct FloatBiquad
{
    // The coefficients are already divided by a0. z1 and z2 carry the signal history and have to
    // start at zero for each independent run.
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;

    float process (float x)
    {
        const float y = b0 * x + z1;
        // z1 takes the old z2, so it has to be updated before z2.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Butterworth design by the bilinear transform, with tan placing the corner exactly at f. It needs
// 0 < f < fs / 2. Coefficients are worked out in double and rounded only when stored.
FloatBiquad highPass (double f, double fs)
{
    const double j = std::tan (juce::MathConstants<double>::pi * f / fs);
    const double a = j * j + std::sqrt (2.0) * j + 1.0;
    FloatBiquad q;
    q.b0 = q.b2 = static_cast<float> (1.0 / a);
    q.b1 = static_cast<float> (-2.0 / a);
    q.a1 = static_cast<float> (2.0 * (j * j - 1.0) / a);
    q.a2 = static_cast<float> ((j * j - std::sqrt (2.0) * j + 1.0) / a);
    return q;
}

// The low-pass counterpart, expressed through 1 / tan, so f must not be zero.
FloatBiquad lowPass (double f, double fs)
{
    const double l = std::tan (juce::MathConstants<double>::pi * f / fs);
    const double q2 = 1.0 / (l * l);
    const double a = std::sqrt (2.0) / l + 1.0 + q2;
    FloatBiquad q;
    q.b0 = q.b2 = static_cast<float> (1.0 / a);
    q.b1 = static_cast<float> (2.0 / a);
    q.a1 = static_cast<float> ((2.0 / a) * (1.0 - q2));
    q.a2 = static_cast<float> ((1.0 - std::sqrt (2.0) / l + q2) / a);
    return q;
}

// Second-order section in transposed direct form II, double precision.
struct DoubleBiquad
{
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    double process (double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};
} // namespace

// Averages the channels to mono and filters that into three bands. The band index equals the
// marker class it serves, and measureMarkerLengths relies on this and on each band having as many
// samples as the buffer.
MarkerBands filterMarkerBands (const juce::AudioBuffer<float>& buffer, double fs)
{
    MarkerBands bands;
    const int v = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (v < 2 || channels < 1 || ! (fs > 0.0))
        return bands;
    std::vector<float> mono (static_cast<size_t> (v), 0.0f);
    const float inv = 1.0f / static_cast<float> (channels);
    for (int c = 0; c < channels; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = 0; i < v; ++i)
            mono[static_cast<size_t> (i)] += x[i] * inv;
    }
    const double edges[3][2] = { { 30.0, 280.0 }, { 280.0, 2500.0 }, { 2700.0, 5500.0 } };
    for (int b = 0; b < 3; ++b)
    {
        // The 0.45 * fs cap keeps corners below Nyquist, where the tan design holds. At 8 kHz the
        // 5500 Hz edge becomes 3600 Hz, while at 44.1 kHz no edge changes.
        FloatBiquad hp = highPass (std::min (edges[b][0], 0.45 * fs), fs);
        FloatBiquad lp = lowPass (std::min (edges[b][1], 0.45 * fs), fs);
        auto& band = bands.band[static_cast<size_t> (b)];
        band.resize (static_cast<size_t> (v));
        for (int i = 0; i < v; ++i)
            band[static_cast<size_t> (i)] = lp.process (hp.process (mono[static_cast<size_t> (i)]));
    }
    return bands;
}

void measureMarkerLengths (const juce::AudioBuffer<float>& buffer, double fs, const std::vector<int32_t>& onsets,
                           const std::vector<uint8_t>& classes, std::vector<int32_t>& lengths)
{
    // Filtering is skipped when classes don't pair up with onsets, because the bands could not be
    // assigned. The empty bands then make the other overload use the raw channels.
    const bool useBands = classes.size() == onsets.size() && ! onsets.empty();
    measureMarkerLengths (buffer, fs, onsets, classes, useBands ? filterMarkerBands (buffer, fs) : MarkerBands(),
                          lengths);
}

// Writes one length per onset, in the same order. Each runs from the onset to the first window
// after the loudest one whose peak is 30 dB lower, or to the next onset if no window gets that
// quiet.
void measureMarkerLengths (const juce::AudioBuffer<float>& buffer, double fs, const std::vector<int32_t>& onsets,
                           const std::vector<uint8_t>& classes, const MarkerBands& bands, std::vector<int32_t>& lengths)
{
    lengths.clear();
    const int v = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (onsets.empty() || v < 2 || channels < 1 || ! (fs > 0.0))
        return;

    // Windows of 10 ms advance by 5 ms, so neighbours overlap by half. At 48 kHz that is 480 and
    // 240 samples.
    const int win = std::max (1, static_cast<int> (roundHalfAway (0.01 * fs)));
    const int hop = std::max (1, static_cast<int> (roundHalfAway (0.005 * fs)));
    const int minLen = std::max (1, static_cast<int> (roundHalfAway (0.01 * fs)));

    const bool useBands = classes.size() == onsets.size();

    lengths.reserve (onsets.size());
    for (size_t k = 0; k < onsets.size(); ++k)
    {
        const int64_t c = std::clamp<int64_t> (onsets[k], 0, v - 1);
        // The lower bound c + 1 keeps the segment at one sample or more even when onsets repeat or
        // run backwards.
        const int64_t end = k + 1 == onsets.size() ? v : std::clamp<int64_t> (onsets[k + 1], c + 1, v);
        const float* band = nullptr;
        // The class has to be checked before it indexes the band array. If a check fails, band
        // stays null and the raw channels are measured.
        if (useBands && classes[k] <= 2 && bands.band[classes[k]].size() == static_cast<size_t> (v))
            band = bands.band[classes[k]].data();

        auto windowPeak = [&] (int64_t from, int64_t to)
        {
            float g = 0.0f;
            if (band != nullptr)
            {
                for (int64_t i = from; i < to; ++i)
                    g = std::max (g, std::abs (band[i]));
            }
            else
            {
                // Without a band the loudest channel counts, not the mono mean.
                for (int ch = 0; ch < channels; ++ch)
                {
                    const float* x = buffer.getReadPointer (ch);
                    for (int64_t i = from; i < to; ++i)
                        g = std::max (g, std::abs (x[i]));
                }
            }
            return g;
        };

        float best = 0.0f;
        int64_t peakAt = c;
        for (int64_t h = c; h < end; h += hop)
        {
            const float g = windowPeak (h, std::min<int64_t> (h + win, end));
            // The strict comparison keeps the earliest of equally loud windows.
            if (g > best)
            {
                best = g;
                peakAt = h;
            }
        }

        // A silent segment keeps this value and so gets its full length.
        int64_t b = end;
        if (best > 0.0f)
        {
            // The factor is -30 dB, so a peak of 0.5 gives a floor of 0.0158. The search starts
            // after the peak, so a quiet, slow attack cannot end the marker early.
            const float floorLevel = best * 0.031622775f;
            for (b = peakAt + hop; b < end; b += hop)
                if (windowPeak (b, std::min<int64_t> (b + win, end)) < floorLevel)
                    break;
            // Stepping by hop can overshoot the segment.
            if (b > end)
                b = end;
        }
        // The 10 ms minimum applies even if the next onset is closer than that.
        lengths.push_back (static_cast<int32_t> (std::max<int64_t> (minLen, b - c)));
    }
}

// Peak of the mono mean, so channels of opposite sign cancel: 0.5 and -0.5 give 0. The range is
// clipped to the buffer, and an empty range returns 0.
float segmentPeak (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    const int channels = buffer.getNumChannels();
    if (channels < 1)
        return 0.0f;
    const int64_t from = std::max<int64_t> (start, 0);
    // The sum is formed in 64 bits so that a large start plus length cannot overflow.
    const int64_t to = std::min<int64_t> (static_cast<int64_t> (start) + length, buffer.getNumSamples());
    float peak = 0.0f;
    for (int64_t i = from; i < to; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += buffer.getSample (c, static_cast<int> (i));
        peak = std::max (peak, std::abs (sum / static_cast<float> (channels)));
    }
    return peak;
}

// Cuts the buffer into frames of the given duration and returns, from quietest to loudest, their
// start samples and the gain that moves each towards the mean weighted power. hop is set even when
// the buffer is empty and the lists stay empty.
void measureLoudnessCurves (const juce::AudioBuffer<float>& buffer, double fs, double seconds,
                            std::vector<int32_t>& frameStarts, int32_t& hop, std::vector<float>& gains)
{
    frameStarts.clear();
    gains.clear();
    hop = static_cast<int32_t> (
        std::clamp<int64_t> (roundHalfAway (fs * seconds), 1, std::numeric_limits<int32_t>::max()));
    const int v = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (v < 1 || channels < 1)
        return;

    // This fallback rate serves the filter design and warm-up only, as hop has already been
    // derived from fs.
    const double fsK = fs > 1.0 ? fs : 48000.0;
    // corners stay below 0.45 fs: the shelf near 1682 Hz lies above Nyquist
    // below about 3.4 kHz and its design would turn unstable there
    const double cornerLimit = 0.45 * 2.0 * juce::MathConstants<double>::pi;
    // A high shelf followed by a high-pass weights the signal before its power is measured. These
    // two serve as templates with cleared state and are copied for each frame.
    DoubleBiquad shelf, highPassK;
    {
        const double w0 = std::min (10568.129191116848 / fsK, cornerLimit);
        const double a = 1.2589109179631686;
        const double cw = std::cos (w0);
        const double twoSqrtAAlpha = std::sin (w0) * 1.5865554234490045;
        const double a0 = (a + 1.0) - (a - 1.0) * cw + twoSqrtAAlpha;
        shelf.b0 = a * ((a + 1.0) + (a - 1.0) * cw + twoSqrtAAlpha) / a0;
        shelf.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw) / a0;
        shelf.b2 = a * ((a + 1.0) + (a - 1.0) * cw - twoSqrtAAlpha) / a0;
        shelf.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw) / a0;
        shelf.a2 = ((a + 1.0) - (a - 1.0) * cw - twoSqrtAAlpha) / a0;
    }
    {
        const double w0 = std::min (239.6092716892935 / fsK, cornerLimit);
        const double cw = std::cos (w0);
        const double alpha = std::sin (w0) * 0.9994003597841296;
        const double a0 = 1.0 + alpha;
        highPassK.b0 = (1.0 + cw) / 2.0 / a0;
        highPassK.b1 = -(1.0 + cw) / a0;
        highPassK.b2 = (1.0 + cw) / 2.0 / a0;
        highPassK.a1 = -2.0 * cw / a0;
        highPassK.a2 = (1.0 - alpha) / a0;
    }

    // Only whole frames count: 100000 samples with a hop of 48000 give two frames and leave out
    // the last 4000. A buffer shorter than one hop becomes a single short frame.
    const int frames = std::max (1, v / hop);
    std::vector<double> pk (static_cast<size_t> (frames)), pr (static_cast<size_t> (frames));
    const int warmLimit = static_cast<int> (0.05 * fsK);
    auto meanAt = [&] (int i)
    {
        double s = 0.0;
        for (int c = 0; c < channels; ++c)
            s += buffer.getSample (c, i);
        return s / channels;
    };
    for (int f = 0; f < frames; ++f)
    {
        const int start = static_cast<int> (static_cast<int64_t> (f) * hop);
        const int len = std::min (v - start, static_cast<int> (hop));
        DoubleBiquad s1 = shelf, s2 = highPassK;
        s1.z1 = s1.z2 = s2.z1 = s2.z2 = 0.0;
        // Up to 50 ms from the frame's own start runs through the filters with the output
        // discarded, then the frame is measured from that same start. This keeps the filters'
        // settling out of the sum.
        const int warm = std::min (warmLimit, len);
        for (int i = 0; i < warm; ++i)
            s2.process (s1.process (meanAt (start + i)));
        double sumK = 0.0, sumRaw = 0.0;
        for (int i = 0; i < len; ++i)
        {
            const double y = s2.process (s1.process (meanAt (start + i)));
            // The weighted power uses the channel mean, while the raw power sums each channel, so
            // opposite channels still count as sound in the gate below.
            sumK += y * y;
            for (int c = 0; c < channels; ++c)
            {
                const double x = buffer.getSample (c, start + i);
                sumRaw += x * x;
            }
        }
        pk[static_cast<size_t> (f)] = sumK / std::max (1, len);
        pr[static_cast<size_t> (f)] = sumRaw / std::max<int64_t> (1, static_cast<int64_t> (channels) * len);
    }

    std::vector<int> counted;
    // The gate drops frames with a raw mean square below 1e-7, or -70 dB. If none passes, all
    // frames are used so the result is not empty.
    for (int f = 0; f < frames; ++f)
        if (pr[static_cast<size_t> (f)] >= 1.0e-7)
            counted.push_back (f);
    if (counted.empty())
    {
        counted.resize (static_cast<size_t> (frames));
        std::iota (counted.begin(), counted.end(), 0);
    }
    // Orders frames by weighted power, so frameStarts does not follow time. Equal frames stay in
    // time order.
    std::stable_sort (counted.begin(), counted.end(),
                      [&] (int x, int y) { return pk[static_cast<size_t> (x)] < pk[static_cast<size_t> (y)]; });

    double mean = 0.0;
    for (int f : counted)
        mean += pk[static_cast<size_t> (f)];
    mean /= static_cast<double> (counted.size());

    frameStarts.reserve (counted.size());
    gains.reserve (counted.size());
    for (int f : counted)
    {
        frameStarts.push_back (static_cast<int32_t> (static_cast<int64_t> (f) * hop));
        // The square root turns a power ratio into an amplitude gain. Powers 0.01 and 0.04 have
        // mean 0.025 and get gains of 1.58 and 0.79. The tiny lower bound prevents division by
        // zero, and the clamp limits the change to about 12 dB either way.
        const float g = static_cast<float> (std::sqrt (mean / std::max (pk[static_cast<size_t> (f)], 1.0e-20)));
        gains.push_back (std::clamp (g, 0.25f, 4.0f));
    }
}
} // namespace granular
