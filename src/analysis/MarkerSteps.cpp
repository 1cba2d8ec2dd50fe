#include "analysis/AnalysisPasses.h"

#include <algorithm>
#include <cmath>

namespace granular
{
void buildMarkerSteps (const std::vector<int32_t>& onsets, const std::vector<uint8_t>& classes,
                       const std::vector<float>& strengths, double fs, int64_t length, core::StepPattern& pattern)
{
    using analysis_detail::roundHalfAway;
    pattern.clear();
    if (! (fs > 0.0) || length < 1 || onsets.size() < 6 || classes.size() != onsets.size()
        || strengths.size() != onsets.size())
        return;

    std::vector<size_t> strong;
    for (size_t k = 0; k < onsets.size(); ++k)
        if (strengths[k] > 0.0f)
            strong.push_back (k);
    if (strong.size() < 6)
        return;

    const double dur = static_cast<double> (length) / fs;
    const double framesExact = 250.0 * dur;
    if (! (framesExact < 1.0e7))
        return;
    const int frames = 1 + static_cast<int> (framesExact);
    if (frames < 200)
        return;

    static constexpr float bump[11] = { 0.1353f, 0.278f,  0.4868f, 0.7261f, 0.9231f, 1.0f,
                                        0.9231f, 0.7261f, 0.4868f, 0.278f,  0.1353f };
    std::vector<uint8_t> pulse (static_cast<size_t> (frames), 0);
    for (size_t k : strong)
    {
        const double f = static_cast<double> (onsets[k]) / fs * 250.0;
        const int frame = static_cast<int> (std::clamp<double> (std::trunc (f), 0.0, frames - 1));
        pulse[static_cast<size_t> (frame)] = 1;
    }
    std::vector<float> s (static_cast<size_t> (frames), 0.0f);
    for (int m = 0; m < frames; ++m)
    {
        if (pulse[static_cast<size_t> (m)] == 0)
            continue;
        for (int d = -5; d <= 5; ++d)
            if (m + d >= 0 && m + d < frames)
                s[static_cast<size_t> (m + d)] += bump[d + 5];
    }

    double energy = 0.0;
    for (float x : s)
        energy += static_cast<double> (x) * x;
    if (! (energy > 0.0))
        return;
    const int maxLag = std::min (frames - 1, 2000);
    if (maxLag < 201)
        return;

    auto lagProduct = [&] (int lag)
    {
        double sum = 0.0;
        for (int i = lag; i < frames; ++i)
            sum += static_cast<double> (s[static_cast<size_t> (i - lag)]) * s[static_cast<size_t> (i)];
        return sum;
    };
    std::vector<double> ac (static_cast<size_t> (maxLag + 1), 0.0);
    for (int m = 198; m <= maxLag; ++m)
        ac[static_cast<size_t> (m)] = lagProduct (m) / energy;

    struct Peak
    {
        int lag;
        double value;
    };
    std::vector<Peak> peaks;
    for (int lag = 200; lag <= maxLag - 1; ++lag)
    {
        const double a = ac[static_cast<size_t> (lag)];
        if (! (a >= 0.15 && a > ac[static_cast<size_t> (lag - 1)] && a >= ac[static_cast<size_t> (lag + 1)]))
            continue;
        if (peaks.empty() || lag > peaks.back().lag + 4)
            peaks.push_back ({ lag, a });
        else if (a > peaks.back().value)
            peaks.back() = { lag, a };
    }
    if (peaks.empty())
        return;
    double top = 0.0;
    for (const auto& p : peaks)
        top = std::max (top, p.value);
    if (top < 0.3)
        return;

    auto isWholeLag = [&] (double lag)
    {
        const double cycles = dur * 250.0 / lag;
        return std::abs (cycles - std::round (cycles)) < 0.08 && cycles >= 1.0;
    };
    int lag = -1;
    double bestScore = -1.0;
    for (const auto& p : peaks)
    {
        if (! (p.value >= 0.85 * top))
            continue;
        const double score = p.value * (isWholeLag (p.lag) ? 1.0 : 0.9);
        if (lag < 0 || score > bestScore + 1.0e-9)
        {
            lag = p.lag;
            bestScore = score;
        }
        else if (std::abs (score - bestScore) <= 1.0e-9 && p.lag > lag)
        {
            lag = p.lag;
            bestScore = std::max (bestScore, score);
        }
    }
    if (lag < 0)
        return;

    // doubling check on the normalised correlation near a lag
    std::vector<double> cum (static_cast<size_t> (frames));
    double run = 0.0;
    for (int j = 0; j < frames; ++j)
    {
        run += static_cast<double> (s[static_cast<size_t> (j)]) * s[static_cast<size_t> (j)];
        cum[static_cast<size_t> (j)] = run;
    }
    auto normalised = [&] (int centre, int width)
    {
        double best = 0.0;
        bool any = false;
        for (int i = centre - width; i <= centre + width; ++i)
        {
            if (! (i > 0 && i < frames - 1))
                continue;
            const double e1 = cum[static_cast<size_t> (frames - 1 - i)];
            const double e2 = cum[static_cast<size_t> (frames - 1)] - cum[static_cast<size_t> (i - 1)];
            const double value = (e1 > 0.0 && e2 > 0.0) ? lagProduct (i) / std::sqrt (e1 * e2) : 0.0;
            if (! any || value > best)
                best = value;
            any = true;
        }
        return best;
    };
    const int doubled = 2 * lag;
    if (doubled * 0.004 <= 8.0 && doubled <= frames / 2 && normalised (doubled, 4) > normalised (lag, 2) + 0.05)
        lag = doubled;

    const double cycle =
        isWholeLag (lag) ? static_cast<double> (length) / std::round (dur * 250.0 / lag) : lag * 0.004 * fs;

    static constexpr int counts[7] = { 8, 12, 16, 24, 32, 48, 64 };
    double scores[7];
    double best = -1.0;
    for (int c = 0; c < 7; ++c)
    {
        const double step = cycle / counts[c];
        if (step < 0.04 * fs)
        {
            scores[c] = -1.0;
        }
        else
        {
            const double tol = std::max (0.006 * fs, 0.12 * step);
            int hits = 0;
            for (size_t k : strong)
            {
                const double x = std::fmod (static_cast<double> (onsets[k]), cycle);
                if (std::abs (x / step - std::round (x / step)) * step <= tol)
                    ++hits;
            }
            scores[c] = static_cast<double> (hits) / static_cast<double> (strong.size());
        }
        best = std::max (best, scores[c]);
    }
    int n = 0;
    for (int c = 0; c < 7; ++c)
        if (scores[c] >= best - 0.03)
        {
            n = counts[c];
            break;
        }
    if (! (best >= 0.45) || n == 0)
        return;

    const double step = cycle / n;
    float bestStrength[64];
    std::fill (std::begin (bestStrength), std::end (bestStrength), -1.0f);
    for (size_t k : strong)
    {
        const double x = std::fmod (static_cast<double> (onsets[k]), cycle);
        const int index = static_cast<int> (((roundHalfAway (x / step) % n) + n) % n);
        if (strengths[k] > bestStrength[index])
        {
            bestStrength[index] = strengths[k];
            pattern.markerRef[index] = static_cast<int32_t> (k);
            pattern.role[index] = classes[k];
            pattern.startTime[index] = x;
        }
    }
    int filled = 0;
    for (int i = 0; i < n; ++i)
        filled += pattern.markerRef[i] >= 0 ? 1 : 0;
    if (filled < 3)
    {
        pattern.clear();
        return;
    }
    pattern.stepCount = n;
    pattern.totalLength = cycle;
    pattern.stepLength = step;
    pattern.level = static_cast<float> (top);
}
} // namespace granular
