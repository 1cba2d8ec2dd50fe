/*
 * Changes the sample rate of whole buffers, channel by channel, with windowed-sinc filters whose
 * coefficients are computed afresh on each call. The general resampler tabulates one filter row
 * per fractional position, then forms each output as a dot product of a row with the input around
 * that position. The decimator uses one fixed filter and steps two input samples per output. Both
 * repeat the first or last sample where a filter reaches past the buffer, and both scale their
 * filters to unit sum so that a constant signal keeps its level.
 */
#include "analysis/AnalysisPasses.h"

#include "dsp/Bessel.h"

#include <cmath>

namespace granular
{
namespace analysis_detail
{
int orderAtLeast (int n)
{
    // The cap at 30 keeps the shift inside a positive int, so for n above 2^30 the result is
    // smaller than n. n = 100 gives 7, that is 128.
    int order = 6;
    while ((1 << order) < n && order < 30)
        ++order;
    return order;
}
} // namespace analysis_detail

namespace
{
// Binary GCD using only shifts and subtractions. For 48000 and 44100 it returns 300, which reduces
// the ratio to 160 / 147. A zero argument returns the other one, so the result is zero only when
// both are.
uint64_t binaryGcd (uint64_t u, uint64_t v)
{
    if (u == 0)
        return v;
    if (v == 0)
        return u;
    // Twos shared by both numbers belong to the divisor; they are counted here and shifted back in
    // at the end.
    int shift = 0;
    while (((u | v) & 1u) == 0)
    {
        u >>= 1;
        v >>= 1;
        ++shift;
    }
    while ((u & 1u) == 0)
        u >>= 1;
    // u stays odd and v is non-zero on entry to each round, so the inner loop ends. The difference
    // of two odd numbers is even, so v shrinks by at least one halving per round.
    do
    {
        while ((v & 1u) == 0)
            v >>= 1;
        if (u > v)
            std::swap (u, v);
        v -= u;
    } while (v != 0);
    return u << shift;
}

// The bound lies just under 2^53, so a rate that passes converts to an integer without loss.
bool isWhole (double r) { return std::floor (r) == r && r < 9.0e15; }

// Four partial sums: the order of single-precision additions within one output
// sample is free, only the precision is fixed.
inline float dot (const float* taps, const float* x, int n)
{
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        s0 += taps[k] * x[k];
        s1 += taps[k + 1] * x[k + 1];
        s2 += taps[k + 2] * x[k + 2];
        s3 += taps[k + 3] * x[k + 3];
    }
    for (; k < n; ++k)
        s0 += taps[k] * x[k];
    return (s0 + s1) + (s2 + s3);
}

// Blends two neighbouring phase rows linearly while summing: u = 0 uses row0 alone, and u near 1
// almost row1.
inline float dotInterpolated (const float* row0, const float* row1, float u, const float* x, int n)
{
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        s0 += (row0[k] + u * (row1[k] - row0[k])) * x[k];
        s1 += (row0[k + 1] + u * (row1[k + 1] - row0[k + 1])) * x[k + 1];
        s2 += (row0[k + 2] + u * (row1[k + 2] - row0[k + 2])) * x[k + 2];
        s3 += (row0[k + 3] + u * (row1[k + 3] - row0[k + 3])) * x[k + 3];
    }
    for (; k < n; ++k)
        s0 += (row0[k] + u * (row1[k] - row0[k])) * x[k];
    return (s0 + s1) + (s2 + s3);
}
} // namespace

juce::AudioBuffer<float> resampleForAnalysis (const juce::AudioBuffer<float>& buffer, double a, double b)
{
    const int channels = buffer.getNumChannels();
    const int v = buffer.getNumSamples();
    if (v < 2 || channels < 1 || ! (a > 0.0) || ! (b > 0.0) || ! std::isfinite (a) || ! std::isfinite (b))
        return juce::AudioBuffer<float> (buffer);

    // When the rate goes down, the cutoff drops to the new Nyquist frequency and the kernel widens
    // to match. From 48000 to 24000 the cutoff is 0.5, the half length 64 and each row has 128
    // taps.
    const double cutoff = std::min (b / a, 1.0);
    const int halfLength = static_cast<int> (std::ceil (32.0 / cutoff));
    const int taps = 2 * halfLength;
    // Counts the output positions that do not pass the last input sample. 100 samples at half the
    // rate give floor (99 / 2) + 1 = 50.
    const int64_t outLength64 = std::max<int64_t> (1, static_cast<int64_t> (std::floor ((v - 1) * b / a)) + 1);
    const int outLength = static_cast<int> (std::min<int64_t> (outLength64, std::numeric_limits<int>::max()));

    bool exact = false;
    int64_t upL = 0, downM = 0;
    if (isWhole (a) && isWhole (b))
    {
        const auto ia = static_cast<uint64_t> (a);
        const auto ib = static_cast<uint64_t> (b);
        const uint64_t g = binaryGcd (ia, ib);
        // The limit bounds the table, as the reduced target rate is its number of phases. Ratios
        // beyond it use 2048 phases with interpolation.
        if (g > 0 && ib / g <= 4096)
        {
            exact = true;
            upL = static_cast<int64_t> (ib / g);
            downM = static_cast<int64_t> (ia / g);
        }
    }
    const int phases = exact ? static_cast<int> (upL) : 2048;

    // The extra row at the end gives the last phase a right-hand neighbour, which interpolation
    // reads at r0 + taps.
    std::vector<float> table (static_cast<size_t> (phases + 1) * static_cast<size_t> (taps));
    const double i0Beta = granular::dsp::besselI0 (10.0);
    const double pi = juce::MathConstants<double>::pi;
    std::vector<double> row (static_cast<size_t> (taps));
    for (int m = 0; m <= phases; ++m)
    {
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            // Tap k is applied to the input sample k - halfLength + 1 places from the base sample,
            // and m / phases is the fraction of the output position past that base. The gathering
            // code below must use the same offset.
            const double x = static_cast<double> (k - halfLength + 1) - static_cast<double> (m) / phases;
            const double s = std::abs (x) < 1.0e-12 ? cutoff : std::sin (pi * cutoff * x) / (pi * x);
            const double r = x / halfLength;
            const double w =
                std::abs (r) >= 1.0 ? 0.0 : granular::dsp::besselI0 (10.0 * std::sqrt (1.0 - r * r)) / i0Beta;
            row[static_cast<size_t> (k)] = s * w;
            sum += s * w;
        }
        // Dividing by each row's own sum keeps the gain at zero frequency equal across phases;
        // otherwise a constant input would ripple with the phase.
        float* dst = table.data() + static_cast<size_t> (m) * static_cast<size_t> (taps);
        for (int k = 0; k < taps; ++k)
            dst[k] = static_cast<float> (row[static_cast<size_t> (k)] / sum);
    }

    juce::AudioBuffer<float> out (channels, outLength);
    std::vector<float> gather (static_cast<size_t> (taps));
    const double step = a / b;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        float* y = out.getWritePointer (c);
        for (int n = 0; n < outLength; ++n)
        {
            int64_t base;
            int e;
            float u = 0.0f;
            if (exact)
            {
                // Integer positions do not drift over a long sample. From 48000 to 44100, output 1
                // is at 160 / 147: base 1, row 13.
                const int64_t pos = static_cast<int64_t> (n) * downM;
                base = pos / upL;
                e = static_cast<int> (pos % upL);
            }
            else
            {
                const double p = n * step;
                const double fl = std::floor (p);
                base = static_cast<int64_t> (fl);
                const double f = p - fl;
                // The clamp keeps row e + 1 inside the table; u is what remains between the two
                // rows.
                e = std::min (static_cast<int> (f * 2048.0), 2047);
                u = static_cast<float> (f * 2048.0 - e);
            }
            const int64_t first = base - halfLength + 1;
            const float* src;
            if (first >= 0 && first + taps <= v)
            {
                src = x + first;
            }
            else
            {
                for (int k = 0; k < taps; ++k)
                    gather[static_cast<size_t> (k)] = x[std::clamp<int64_t> (first + k, 0, v - 1)];
                src = gather.data();
            }
            const float* r0 = table.data() + static_cast<size_t> (e) * static_cast<size_t> (taps);
            y[n] = exact ? dot (r0, src, taps) : dotInterpolated (r0, r0 + taps, u, src, taps);
        }
    }
    return out;
}

juce::AudioBuffer<float> decimateByTwo (const juce::AudioBuffer<float>& level)
{
    const int channels = level.getNumChannels();
    const int n = level.getNumSamples();
    double h[33];
    double sum = 0.0;
    const double pi = juce::MathConstants<double>::pi;
    // Blackman-windowed sinc with its cutoff at 0.45 of the input Nyquist frequency, a little
    // under the 0.5 that becomes the new Nyquist, which leaves room for the filter's slope.
    for (int i = -16; i <= 16; ++i)
    {
        const double sinc = i == 0 ? 0.45 : std::sin (0.45 * pi * i) / (pi * i);
        const double w =
            0.42 - 0.5 * std::cos (2.0 * pi * (i + 16) / 32.0) + 0.08 * std::cos (4.0 * pi * (i + 16) / 32.0);
        h[i + 16] = sinc * w;
        sum += h[i + 16];
    }
    for (double& t : h)
        t /= sum;

    const int outLength = std::max (1, n / 2);
    juce::AudioBuffer<float> out (std::max (channels, 0), outLength);
    // An empty input still yields one silent sample per channel, and returning here keeps the
    // clamp below from getting an upper bound of -1.
    if (n < 1)
    {
        out.clear();
        return out;
    }
    for (int c = 0; c < channels; ++c)
    {
        const float* x = level.getReadPointer (c);
        float* y = out.getWritePointer (c);
        auto edgeOutput = [&] (int d)
        {
            double acc = 0.0;
            for (int i = -16; i <= 16; ++i)
                acc += h[i + 16] * x[std::clamp (2 * d + i, 0, n - 1)];
            y[d] = static_cast<float> (acc);
        };
        // inside, where no tap is clamped, four outputs run side by side; each
        // sums its taps in the same order as at the edges
        const int first = std::min (8, outLength);
        // Output d reads inputs 2d - 16 to 2d + 16, so d = 8 is the first that needs no clamping
        // and (n - 17) / 2 the last. With n = 100 that is 41, which reads up to input 98. Short
        // buffers make last equal first and skip the fast loop.
        const int last = std::max (first, std::min (outLength, (n - 17) / 2 + 1));
        int d = 0;
        for (; d < first; ++d)
            edgeOutput (d);
        for (; d + 4 <= last; d += 4)
        {
            const float* p = x + 2 * d - 16;
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            for (int i = 0; i < 33; ++i)
            {
                a0 += h[i] * p[i];
                a1 += h[i] * p[i + 2];
                a2 += h[i] * p[i + 4];
                a3 += h[i] * p[i + 6];
            }
            y[d] = static_cast<float> (a0);
            y[d + 1] = static_cast<float> (a1);
            y[d + 2] = static_cast<float> (a2);
            y[d + 3] = static_cast<float> (a3);
        }
        // Takes the up to three unclamped outputs left over from the groups of four as well as
        // those at the end.
        for (; d < outLength; ++d)
            edgeOutput (d);
    }
    return out;
}
} // namespace granular
