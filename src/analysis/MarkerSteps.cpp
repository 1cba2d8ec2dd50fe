#include "analysis/AnalysisPasses.h"

#include <algorithm>
#include <cmath>

// The marker step grid: the strong onsets become a train of bumps on 4 ms
// frames, the train's strongest repeat is the cycle, and the step count is the
// coarsest one that lands (nearly) as many onsets on whole steps as the best.
namespace granular
{
namespace
{
constexpr double framesPerSecond = 250.0;
constexpr double frameSeconds = 0.004;
constexpr int minStrongOnsets = 6;
constexpr int minFrames = 200;
constexpr int shortestLag = 200, longestLag = 2000; // 0.8 s to 8 s

// One build of the grid: its inputs, and what each step leaves for the next.
struct GridRequest
{
    const std::vector<int32_t>& onsets;
    const std::vector<uint8_t>& classes;
    const std::vector<float>& strengths;
    double fs = 0.0;
    int64_t length = 0;

    std::vector<size_t> strong; // the onsets with a strength above zero
    double dur = 0.0; // seconds
    int frames = 0;
    std::vector<float> train; // a bump at the frame of each strong onset
    double energy = 0.0; // of the train
    int maxLag = 0;
    double top = 0.0; // the highest correlation peak
    int lag = -1; // the cycle in frames
    double cycle = 0.0; // the cycle in samples
    int steps = 0;
};

struct Peak
{
    int lag;
    double value;
};

bool inputsFit (const GridRequest& r)
{
    const size_t count = r.onsets.size();
    return r.fs > 0.0 && r.length >= 1 && count >= minStrongOnsets && r.classes.size() == count
           && r.strengths.size() == count;
}

bool collectStrong (GridRequest& r)
{
    for (size_t k = 0; k < r.onsets.size(); ++k)
        if (r.strengths[k] > 0.0f)
            r.strong.push_back (k);
    return r.strong.size() >= minStrongOnsets;
}

// Refuses samples too short for the shortest cycle and too long to count in frames.
bool countFrames (GridRequest& r)
{
    r.dur = static_cast<double> (r.length) / r.fs;
    const double framesExact = framesPerSecond * r.dur;
    if (! (framesExact < 1.0e7))
        return false;
    r.frames = 1 + static_cast<int> (framesExact);
    return r.frames >= minFrames;
}

bool buildTrain (GridRequest& r)
{
    static constexpr float bump[11] = { 0.1353f, 0.278f,  0.4868f, 0.7261f, 0.9231f, 1.0f,
                                        0.9231f, 0.7261f, 0.4868f, 0.278f,  0.1353f };
    const int frames = r.frames;
    std::vector<uint8_t> pulse (static_cast<size_t> (frames), 0);
    for (size_t k : r.strong)
    {
        const double f = static_cast<double> (r.onsets[k]) / r.fs * framesPerSecond;
        const int frame = static_cast<int> (std::clamp<double> (std::trunc (f), 0.0, frames - 1));
        pulse[static_cast<size_t> (frame)] = 1;
    }
    r.train.assign (static_cast<size_t> (frames), 0.0f);
    for (int m = 0; m < frames; ++m)
    {
        if (pulse[static_cast<size_t> (m)] == 0)
            continue;
        for (int d = -5; d <= 5; ++d)
            if (m + d >= 0 && m + d < frames)
                r.train[static_cast<size_t> (m + d)] += bump[d + 5];
    }

    for (float x : r.train)
        r.energy += static_cast<double> (x) * x;
    r.maxLag = std::min (frames - 1, longestLag);
    return r.energy > 0.0 && r.maxLag > shortestLag;
}

double lagProduct (const GridRequest& r, int lag)
{
    double sum = 0.0;
    for (int i = lag; i < r.frames; ++i)
        sum += static_cast<double> (r.train[static_cast<size_t> (i - lag)]) * r.train[static_cast<size_t> (i)];
    return sum;
}

// The local maxima of the normalised autocorrelation from 0.15 up, those
// closer than five frames merged into the higher.
std::vector<Peak> findPeaks (const GridRequest& r)
{
    std::vector<double> ac (static_cast<size_t> (r.maxLag + 1), 0.0);
    for (int m = shortestLag - 1; m <= r.maxLag; ++m)
        ac[static_cast<size_t> (m)] = lagProduct (r, m) / r.energy;

    std::vector<Peak> peaks;
    for (int lag = shortestLag; lag <= r.maxLag - 1; ++lag)
    {
        const double a = ac[static_cast<size_t> (lag)];
        if (! (a >= 0.15 && a > ac[static_cast<size_t> (lag - 1)] && a >= ac[static_cast<size_t> (lag + 1)]))
            continue;
        if (peaks.empty() || lag > peaks.back().lag + 4)
            peaks.push_back ({ lag, a });
        else if (a > peaks.back().value)
            peaks.back() = { lag, a };
    }
    return peaks;
}

// Whether the sample holds a whole number of cycles of this lag.
bool isWholeLag (const GridRequest& r, double lag)
{
    const double cycles = r.dur * framesPerSecond / lag;
    return std::abs (cycles - std::round (cycles)) < 0.08 && cycles >= 1.0;
}

// Among the peaks near the top, the highest once a lag that does not divide
// the sample is marked down; of equal scores the longer lag.
bool chooseLag (GridRequest& r, const std::vector<Peak>& peaks)
{
    if (peaks.empty())
        return false;
    for (const auto& p : peaks)
        r.top = std::max (r.top, p.value);
    if (r.top < 0.3)
        return false;

    double bestScore = -1.0;
    for (const auto& p : peaks)
    {
        if (! (p.value >= 0.85 * r.top))
            continue;
        const double score = p.value * (isWholeLag (r, p.lag) ? 1.0 : 0.9);
        if (r.lag < 0 || score > bestScore + 1.0e-9)
        {
            r.lag = p.lag;
            bestScore = score;
        }
        else if (std::abs (score - bestScore) <= 1.0e-9 && p.lag > r.lag)
        {
            r.lag = p.lag;
            bestScore = std::max (bestScore, score);
        }
    }
    return r.lag >= 0;
}

// The best correlation within `width` frames of a lag, normalised by the
// energies of the two overlapping parts; `cum` holds the train's running energy.
double normalisedNear (const GridRequest& r, const std::vector<double>& cum, int centre, int width)
{
    const int frames = r.frames;
    double best = 0.0;
    bool any = false;
    for (int i = centre - width; i <= centre + width; ++i)
    {
        if (! (i > 0 && i < frames - 1))
            continue;
        const double e1 = cum[static_cast<size_t> (frames - 1 - i)];
        const double e2 = cum[static_cast<size_t> (frames - 1)] - cum[static_cast<size_t> (i - 1)];
        const double value = (e1 > 0.0 && e2 > 0.0) ? lagProduct (r, i) / std::sqrt (e1 * e2) : 0.0;
        if (! any || value > best)
            best = value;
        any = true;
    }
    return best;
}

// A rhythm that repeats only every second cycle takes the doubled lag.
void preferDoubledLag (GridRequest& r)
{
    std::vector<double> cum (static_cast<size_t> (r.frames));
    double run = 0.0;
    for (int j = 0; j < r.frames; ++j)
    {
        run += static_cast<double> (r.train[static_cast<size_t> (j)]) * r.train[static_cast<size_t> (j)];
        cum[static_cast<size_t> (j)] = run;
    }
    const int doubled = 2 * r.lag;
    if (doubled * frameSeconds <= 8.0 && doubled <= r.frames / 2
        && normalisedNear (r, cum, doubled, 4) > normalisedNear (r, cum, r.lag, 2) + 0.05)
        r.lag = doubled;
}

// The cycle in samples: the sample split evenly when it holds whole cycles.
void measureCycle (GridRequest& r)
{
    r.cycle = isWholeLag (r, r.lag) ? static_cast<double> (r.length) / std::round (r.dur * framesPerSecond / r.lag)
                                    : r.lag * frameSeconds * r.fs;
}

// The share of strong onsets within tolerance of a whole step of the cycle;
// -1 for steps shorter than 40 ms.
double stepCountScore (const GridRequest& r, int count)
{
    const double step = r.cycle / count;
    if (step < 0.04 * r.fs)
        return -1.0;
    const double tol = std::max (0.006 * r.fs, 0.12 * step);
    int hits = 0;
    for (size_t k : r.strong)
    {
        const double x = std::fmod (static_cast<double> (r.onsets[k]), r.cycle);
        if (std::abs (x / step - std::round (x / step)) * step <= tol)
            ++hits;
    }
    return static_cast<double> (hits) / static_cast<double> (r.strong.size());
}

bool chooseStepCount (GridRequest& r)
{
    static constexpr int counts[7] = { 8, 12, 16, 24, 32, 48, 64 };
    double scores[7];
    double best = -1.0;
    for (int c = 0; c < 7; ++c)
    {
        scores[c] = stepCountScore (r, counts[c]);
        best = std::max (best, scores[c]);
    }
    for (int c = 0; c < 7; ++c)
        if (scores[c] >= best - 0.03)
        {
            r.steps = counts[c];
            break;
        }
    return best >= 0.45 && r.steps != 0;
}

// Each step takes its strongest onset; false when fewer than three steps fill.
bool fillSteps (const GridRequest& r, core::StepPattern& pattern)
{
    const int n = r.steps;
    const double step = r.cycle / n;
    float bestStrength[64];
    std::fill (std::begin (bestStrength), std::end (bestStrength), -1.0f);
    for (size_t k : r.strong)
    {
        const double x = std::fmod (static_cast<double> (r.onsets[k]), r.cycle);
        const int index = static_cast<int> (((analysis_detail::roundHalfAway (x / step) % n) + n) % n);
        if (r.strengths[k] > bestStrength[index])
        {
            bestStrength[index] = r.strengths[k];
            pattern.markerRef[index] = static_cast<int32_t> (k);
            pattern.role[index] = r.classes[k];
            pattern.startTime[index] = x;
        }
    }
    int filled = 0;
    for (int i = 0; i < n; ++i)
        filled += pattern.markerRef[i] >= 0 ? 1 : 0;
    return filled >= 3;
}
} // namespace

void buildMarkerSteps (const std::vector<int32_t>& onsets, const std::vector<uint8_t>& classes,
                       const std::vector<float>& strengths, double fs, int64_t length, core::StepPattern& pattern)
{
    pattern.clear();
    GridRequest r { onsets, classes, strengths, fs, length };
    if (! inputsFit (r) || ! collectStrong (r) || ! countFrames (r) || ! buildTrain (r)
        || ! chooseLag (r, findPeaks (r)))
        return;
    preferDoubledLag (r);
    measureCycle (r);
    if (! chooseStepCount (r))
        return;
    if (! fillSteps (r, pattern))
    {
        pattern.clear();
        return;
    }
    pattern.stepCount = r.steps;
    pattern.totalLength = r.cycle;
    pattern.stepLength = r.cycle / r.steps;
    pattern.level = static_cast<float> (r.top);
}
} // namespace granular
