/*
 * Picks markers by class, strength and purity, returning indices into the parallel marker vectors
 * and -1 for no choice. Two functions select among existing classes: one finds a marker for each
 * of classes 0 to 2, the other finds the longest marker of class 2. chooseMainMarker covers the
 * case where class 0 has no marker of positive strength. It ranks onsets by low-frequency energy
 * and uses the other two functions to check what relabelling an onset would do to the remaining
 * picks. It only returns an index and leaves the classes untouched.
 */
#include "analysis/AnalysisPasses.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace granular
{
void findStrongestMarkerPerClass (const std::vector<uint8_t>& classes, const std::vector<float>& strengths,
                                  const std::vector<float>& purities, int32_t out[3])
{
    out[0] = out[1] = out[2] = -1;
    if (strengths.size() != classes.size())
        return;
    const auto count = static_cast<int32_t> (classes.size());
    for (int32_t i = 0; i < count; ++i)
    {
        const int c = classes[static_cast<size_t> (i)];
        const float s = strengths[static_cast<size_t> (i)];
        // Written as a negated comparison so that a NaN strength is skipped too. The strict
        // comparison below keeps the earlier marker on a tie.
        if (c > 2 || ! (s > 0.0f))
            continue;
        if (out[c] < 0 || s > strengths[static_cast<size_t> (out[c])])
            out[c] = i;
    }
    // Without a matching purity vector the picks by strength stand.
    if (purities.size() != classes.size())
        return;

    int32_t pure[3] = { -1, -1, -1 }, purest[3] = { -1, -1, -1 };
    for (int32_t i = 0; i < count; ++i)
    {
        const int c = classes[static_cast<size_t> (i)];
        const float s = strengths[static_cast<size_t> (i)];
        const float p = purities[static_cast<size_t> (i)];
        if (c > 2 || ! (s >= 6.0f))
            continue;
        if (p >= 0.8f && (pure[c] < 0 || s > strengths[static_cast<size_t> (pure[c])]))
            pure[c] = i;
        if (purest[c] < 0)
        {
            purest[c] = i;
        }
        else
        {
            const float bestP = purities[static_cast<size_t> (purest[c])];
            if (p > bestP || (p == bestP && s > strengths[static_cast<size_t> (purest[c])]))
                purest[c] = i;
        }
    }
    // A class with no marker of strength 6 has neither candidate and keeps its pick from the first
    // pass.
    for (int c = 0; c < 3; ++c)
    {
        if (pure[c] >= 0)
            out[c] = pure[c];
        else if (purest[c] >= 0)
            out[c] = purest[c];
    }
}

// If at least one class 2 marker of positive strength reaches purity 0.8, only such markers
// compete on length. A marker of length 4000 and purity 0.9 then beats one of length 9000 and
// purity 0.5. Equal lengths keep the earlier marker.
int32_t chooseLongestHatMarker (const std::vector<uint8_t>& classes, const std::vector<float>& strengths,
                                const std::vector<float>& purities, const std::vector<int32_t>& lengths)
{
    if (lengths.size() != classes.size() || strengths.size() != classes.size())
        return -1;
    const size_t count = classes.size();
    bool preferPure = false;
    if (purities.size() == count)
        for (size_t i = 0; i < count; ++i)
            preferPure = preferPure || (classes[i] == 2 && strengths[i] > 0.0f && purities[i] >= 0.8f);

    int32_t best = -1;
    for (size_t i = 0; i < count; ++i)
    {
        // purities is indexed only when preferPure is set, which requires its size to match, so an
        // empty vector is acceptable.
        if (classes[i] != 2 || ! (strengths[i] > 0.0f) || (preferPure && ! (purities[i] >= 0.8f)))
            continue;
        if (best < 0 || lengths[i] > lengths[static_cast<size_t> (best)])
            best = static_cast<int32_t> (i);
    }
    return best;
}

int32_t chooseMainMarker (const juce::AudioBuffer<float>& buffer, double fs, const std::vector<int32_t>& onsets,
                          const std::vector<uint8_t>& classes, const std::vector<float>& strengths,
                          const std::vector<float>& purities, const std::vector<int32_t>& lengths)
{
    const int v = buffer.getNumSamples();
    if (onsets.empty() || classes.size() != onsets.size() || strengths.size() != onsets.size() || v < 1
        || buffer.getNumChannels() < 1 || ! (fs > 0.0))
        return -1;
    // A class 0 marker with positive strength already exists, so there is nothing to suggest.
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i] == 0 && strengths[i] > 0.0f)
            return -1;

    const int channels = buffer.getNumChannels();
    auto monoAt = [&] (int64_t p)
    {
        // Positions outside the buffer read as silence, which lets the window before an onset near
        // the start reach below zero.
        if (p < 0 || p >= v)
            return 0.0f;
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += buffer.getSample (c, static_cast<int> (p));
        return sum / static_cast<float> (channels);
    };

    // An FFT with its work buffer, built once per segment size and reused. Each energy call
    // overwrites data.
    struct Look
    {
        int order, n;
        std::unique_ptr<Fft> fft;
        std::vector<float> data;
    };
    auto makeLook = [] (int segment)
    {
        Look look;
        look.order = analysis_detail::orderAtLeast (segment);
        look.n = 1 << look.order;
        look.fft = std::make_unique<Fft> (look.order);
        look.data.assign (static_cast<size_t> (2 * look.n), 0.0f);
        return look;
    };
    // Sums squared magnitudes over bins from up to but excluding to, after a Hann window of n
    // samples padded with zeros. With a 2048-point transform at 48 kHz, 30 to 280 Hz covers bins 2
    // to 11, and the band above starts at bin 12, so no bin counts twice. Bin 0 is left out.
    auto energy = [&] (Look& look, int64_t p, int64_t n, double lo, double hi)
    {
        const int half = look.n / 2;
        const int from = std::clamp (static_cast<int> (std::ceil (look.n * lo / fs)), 1, half);
        const int to = std::clamp (static_cast<int> (std::ceil (look.n * hi / fs)), 1, half);
        if (from >= to || n <= 0)
            return 0.0;
        std::fill (look.data.begin(), look.data.end(), 0.0f);
        const int count = static_cast<int> (std::min<int64_t> (n, look.n));
        const float twoPi = 6.2831855f;
        for (int i = 0; i < count; ++i)
            look.data[static_cast<size_t> (i)] =
                monoAt (p + i) * (0.5f - 0.5f * std::cos (twoPi * static_cast<float> (i) / static_cast<float> (n)));
        look.fft->magnitudeSpectrum (look.data.data(), false);
        double e = 0.0;
        for (int k = from; k < to; ++k)
            e += static_cast<double> (look.data[static_cast<size_t> (k)]) * look.data[static_cast<size_t> (k)];
        return e;
    };

    const int s1 = std::max (64, static_cast<int> (analysis_detail::roundHalfAway (fs * 0.03)));
    const int s2 = std::max (64, static_cast<int> (analysis_detail::roundHalfAway (fs * 0.15)));
    Look shortLook = makeLook (s1);
    Look longLook = makeLook (s2);
    const double nyquist = fs / 2.0;

    const size_t count = onsets.size();
    std::vector<double> low (count), before (count);
    double top = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const int64_t p = onsets[i];
        low[i] = energy (shortLook, p, s1, 30.0, 280.0);
        before[i] = energy (shortLook, p - s1, s1, 30.0, 280.0);
        const double high = energy (shortLook, p, s1, 280.0, nyquist);
        top = std::max ({ top, low[i], high });
    }
    // The relative part sits 80 dB below the strongest energy found, so faint noise cannot show a
    // large rise. The constant keeps the ratio finite in silence.
    const double floor = top * 1.0e-8 + 1.0e-12;

    struct Candidate
    {
        int32_t index;
        double ratio;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < count; ++i)
    {
        if (! (strengths[i] > 0.0f))
            continue;
        // Compares the 30 ms after the onset with the 30 ms before it. A rise of 6 dB means about
        // four times the low-band energy.
        const double rise = 10.0 * std::log10 ((floor + low[i]) / (floor + before[i]));
        if (! (rise >= 6.0))
            continue;
        const int64_t p = onsets[i];
        const int64_t next = i + 1 < count ? onsets[i + 1] : v;
        // The longer look stops at the next onset, the buffer end or 150 ms, whichever comes
        // first, so a following hit does not leak in.
        const int64_t end = std::min<int64_t> ({ next, v, p + s2 });
        const int64_t n = end - p;
        if (p < 0 || n <= 15)
            continue;
        const double ratio = 10.0
                             * std::log10 ((energy (longLook, p, n, 30.0, 280.0) + 1.0e-20)
                                           / (energy (longLook, p, n, 280.0, nyquist) + 1.0e-20));
        if (ratio >= 6.0)
            candidates.push_back ({ static_cast<int32_t> (i), ratio });
    }
    if (candidates.empty())
        return -1;
    // Highest low-to-high ratio first, with ties left in onset order.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const Candidate& a, const Candidate& b) { return a.ratio > b.ratio; });

    int32_t ref[3];
    findStrongestMarkerPerClass (classes, strengths, purities, ref);
    const int32_t refHat = chooseLongestHatMarker (classes, strengths, purities, lengths);
    std::vector<uint8_t> trial;
    for (const auto& candidate : candidates)
    {
        trial = classes;
        trial[static_cast<size_t> (candidate.index)] = 0;
        int32_t out[3];
        findStrongestMarkerPerClass (trial, strengths, purities, out);
        // A candidate is accepted only if the picks for classes 1 and 2 and the longest class 2
        // marker survive its relabelling. One that is itself the current class 1 pick fails here,
        // and the next is tried.
        if (out[1] == ref[1] && out[2] == ref[2]
            && chooseLongestHatMarker (trial, strengths, purities, lengths) == refHat)
            return candidate.index;
    }
    // Each candidate would disturb another pick, so the one with the highest ratio is taken
    // anyway.
    return candidates.front().index;
}
} // namespace granular
