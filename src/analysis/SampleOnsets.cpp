/*
 * Turns an audio buffer into an ascending list of onset positions, in samples of that buffer.
 * Three detectors walk a mono mix at the same time; their candidates are sorted, thinned to
 * separate hits and then moved to where each sound begins. The order matters: thinning compares
 * neighbours and needs sorted input, and the last stage uses neighbouring onsets as limits. The
 * result is empty or holds at least two onsets.
 */
#include "analysis/AnalysisPasses.h"
#include "analysis/OnsetDetector.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace granular
{
namespace
{
using analysis_detail::roundHalfAway;

// Second-order Butterworth section in direct form I, double precision.
struct Biquad
{
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Corners stay below 0.45 fs so that a low sample rate cannot turn the
// bilinear design unstable.
double clampCorner (double f, double fs) { return std::min (f, 0.45 * fs); }

// The tangent warps the corner so that the bilinear transform puts it at f. Both the b terms and 1
// + a1 + a2 sum to 4 / d, a gain of 1 at 0 Hz.
Biquad butterworthLowPass (double f, double fs)
{
    const double k = std::tan (juce::MathConstants<double>::pi * clampCorner (f, fs) / fs);
    const double d = 1.0 + std::sqrt (2.0) / k + 1.0 / (k * k);
    Biquad q;
    q.b0 = q.b2 = 1.0 / d;
    q.b1 = 2.0 / d;
    q.a1 = 2.0 * (1.0 - 1.0 / (k * k)) / d;
    q.a2 = (1.0 - std::sqrt (2.0) / k + 1.0 / (k * k)) / d;
    return q;
}

// The b terms sum to 0, so a constant offset is blocked. At fs 1000 the clamp turns a 600 Hz
// corner into 450 Hz.
Biquad butterworthHighPass (double f, double fs)
{
    const double k = std::tan (juce::MathConstants<double>::pi * clampCorner (f, fs) / fs);
    const double d = k * k + std::sqrt (2.0) * k + 1.0;
    Biquad q;
    q.b0 = q.b2 = 1.0 / d;
    q.b1 = -2.0 / d;
    q.a1 = 2.0 * (k * k - 1.0) / d;
    q.a2 = (k * k - std::sqrt (2.0) * k + 1.0) / d;
    return q;
}
} // namespace

namespace
{
// The mono mix the detectors hear, unless the channels largely cancel; then
// the first channel alone.
std::vector<float> mixForDetection (const juce::AudioBuffer<float>& buffer)
{
    const int v = buffer.getNumSamples();
    const int channels = std::max (1, buffer.getNumChannels());
    std::vector<float> mono (static_cast<size_t> (v), 0.0f);
    const float inv = 1.0f / static_cast<float> (channels);
    double channelEnergy = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = 0; i < v; ++i)
        {
            mono[static_cast<size_t> (i)] += x[i] * inv;
            channelEnergy += static_cast<double> (x[i]) * x[i];
        }
    }
    channelEnergy /= channels;
    double monoEnergy = 0.0;
    for (float m : mono)
        monoEnergy += static_cast<double> (m) * m;
    // Equal channels give a mono energy of 1.0 times channelEnergy, two with one silent 0.5,
    // opposite ones 0. Silence compares 0 with 0 and keeps the mix.
    if (channels >= 2 && monoEnergy < 0.25 * channelEnergy)
    {
        const float* x = buffer.getReadPointer (0);
        std::copy (x, x + v, mono.begin());
    }
    return mono;
}

// One detector's walk over the mix: the last 0.3 s first, to settle it, then
// the whole sample. The three detectors share nothing but the mix, so each
// walks on its own thread; their candidates are sorted together afterwards,
// so the order they are found in does not matter.
struct DetectorWalk
{
    const std::vector<float>& mono;
    double fs = 44100.0;
    int preRoll = 0;
    int earliest = 0;

    int64_t total() const { return static_cast<int64_t> (preRoll) + static_cast<int64_t> (mono.size()); }

    // With 44100 samples and a pre-roll of 13230, index 0 reads sample 30870 and index 13230 reads
    // sample 0, so the start follows the end as in a loop.
    float sampleAt (int64_t i) const
    {
        const auto v = static_cast<int64_t> (mono.size());
        return i < preRoll ? mono[static_cast<size_t> (v - preRoll + i)] : mono[static_cast<size_t> (i - preRoll)];
    }

    static void settle (OnsetDetector& d)
    {
        d.samplesSinceOnset = OnsetDetector::maxSinceOnset;
        d.energyHoldoff = 0;
    }

    void keep (std::vector<int32_t>& candidates, int64_t pos) const
    {
        // Drops pre-roll hits but pulls those just before the start to 0: with earliest at -441,
        // -88 becomes 0 and -600 is dropped.
        if (pos >= earliest)
            candidates.push_back (static_cast<int32_t> (std::max<int64_t> (pos, 0)));
    }

    // The low band: a hit counts where the band carries a tenth of the power
    // within a few milliseconds of it.
    std::vector<int32_t> lowBand (OnsetDetector& detector) const
    {
        Biquad low = butterworthLowPass (160.0, fs);
        // Smoothing with a time constant of 8 ms, shared by both powers so that their ratio
        // compares the same stretch of time.
        const double follow = std::exp (-125.0 / fs);
        const int lowLead = static_cast<int> (roundHalfAway (0.002 * fs));
        const int lowWindow = static_cast<int> (roundHalfAway (0.008 * fs));
        double lowPower = 0.0, fullPower = 0.0;
        bool pending = false;
        int64_t pendingPos = 0, pendingEnd = 0;
        double pendingBest = 0.0;
        std::vector<int32_t> candidates;
        for (int64_t i = 0, n = total(); i < n; ++i)
        {
            if (i == preRoll)
                settle (detector);
            const float s = sampleAt (i);
            const double lp = low.process (s);
            lowPower += (1.0 - follow) * (lp * lp - lowPower);
            fullPower += (1.0 - follow) * (static_cast<double> (s) * s - fullPower);
            if (detector.processSample (static_cast<float> (lp)))
            {
                // A trigger alone does not count: its position, less 2 ms, waits 8 ms (353 samples
                // at 44.1 kHz) for the ratio. A new trigger in that window replaces the waiting
                // one.
                pending = true;
                pendingPos = i - preRoll - lowLead;
                pendingEnd = i + lowWindow;
                pendingBest = 0.0;
            }
            if (pending)
            {
                const double ratio = fullPower > 0.0 ? lowPower / fullPower : 0.0;
                pendingBest = std::max (pendingBest, ratio);
                if (i >= pendingEnd)
                {
                    if (pendingBest >= 0.1)
                        keep (candidates, pendingPos);
                    pending = false;
                }
            }
        }
        return candidates;
    }

    // The high band or the whole mix: a hit counts at the detector's frame
    // latency before it.
    std::vector<int32_t> delayedBand (OnsetDetector& detector, bool highPassed, int frameLatency) const
    {
        Biquad high = butterworthHighPass (600.0, fs);
        std::vector<int32_t> candidates;
        for (int64_t i = 0, n = total(); i < n; ++i)
        {
            if (i == preRoll)
                settle (detector);
            const float s = sampleAt (i);
            const float x = highPassed ? static_cast<float> (high.process (s)) : s;
            if (detector.processSample (x))
                keep (candidates, i - preRoll + frameLatency);
        }
        return candidates;
    }
};

std::vector<int32_t> findCandidates (const std::vector<float>& mono, double fs)
{
    const int v = static_cast<int> (mono.size());
    OnsetDetector full, lowBand, highBand;
    prepareOnsetDetector (full, fs, false);
    prepareOnsetDetector (lowBand, fs, false);
    prepareOnsetDetector (highBand, fs, false);
    lowBand.mode = 1;
    lowBand.threshold = 0.15f;
    lowBand.reset();

    // The pre-roll cannot exceed the sample: 0.3 s is 13230 samples at 44.1 kHz, so a sample of
    // 4000 is walked twice in full.
    const DetectorWalk walk { mono, fs, static_cast<int> (std::min<int64_t> (roundHalfAway (0.3 * fs), v)),
                              -static_cast<int> (roundHalfAway (0.01 * fs)) };
    const int frameLatency = static_cast<int> (roundHalfAway (0.00235 * fs)) - full.frameSize / 2 - full.hop + 1;

    // The futures are declared after the walk and detectors they refer to, and a std::async future
    // waits for its task when destroyed, so no task outlives them.
    auto low = std::async (std::launch::async, [&] { return walk.lowBand (lowBand); });
    auto high = std::async (std::launch::async, [&] { return walk.delayedBand (highBand, true, frameLatency); });
    auto candidates = walk.delayedBand (full, false, frameLatency);
    for (auto* band : { &low, &high })
    {
        const auto found = band->get();
        candidates.insert (candidates.end(), found.begin(), found.end());
    }
    std::sort (candidates.begin(), candidates.end());
    return candidates;
}

// Candidates closer than 20 ms to the one kept before them are the same hit;
// a hit at the very start and one at the very end are the loop's seam.
void keepSeparateHits (const std::vector<int32_t>& candidates, double fs, int v, std::vector<int32_t>& onsets)
{
    // 882 samples at 44.1 kHz. Of candidates at 1000, 1500 and 1900, the third stays because it is
    // compared with 1000, not with the dropped 1500.
    const int gap = std::max (1, static_cast<int> (0.02 * fs));
    for (int32_t c : candidates)
        if (onsets.empty() || c > onsets.back() + gap)
            onsets.push_back (c);

    // With 44100 samples, hits at 100 and 43500 meet across the seam and the later one goes.
    if (onsets.size() >= 2 && onsets.front() < gap && onsets.back() > v - gap)
        onsets.pop_back();
}

// Moves each onset to where its sound starts: just before the level first
// rises to a tenth of the hit's peak.
void moveToSoundStarts (const juce::AudioBuffer<float>& buffer, double fs, std::vector<int32_t>& onsets)
{
    const int v = buffer.getNumSamples();
    const int channels = std::max (1, buffer.getNumChannels());
    const int win = std::max (1, static_cast<int> (roundHalfAway (0.001 * fs)));
    const int early = static_cast<int> (roundHalfAway (0.0015 * fs));
    const int back = static_cast<int> (roundHalfAway (0.003 * fs));
    const int ahead = static_cast<int> (roundHalfAway (0.05 * fs));
    const int late = static_cast<int> (roundHalfAway (0.001 * fs));
    // Taken over the channels, not the mono mix, so channels that cancel each other still show
    // their level.
    auto power = [&] (int p)
    {
        double e = 0.0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const double x = buffer.getSample (c, p);
            e += x * x;
        }
        return e / channels;
    };
    std::vector<double> env;
    int64_t prev = -1;
    for (size_t k = 0; k < onsets.size(); ++k)
    {
        const int64_t onset = onsets[k];
        // As prev starts at -1, the search begins neither before sample 0 nor at the previous
        // result.
        const int64_t start = std::max (prev + 1, onset - back);
        const int64_t next = k + 1 < onsets.size() ? onsets[k + 1] : v;
        const int64_t end = std::min ({ next, onset + ahead, static_cast<int64_t> (v) });
        int64_t candidate = onset - early;
        if (end - start >= win + 2)
        {
            env.assign (static_cast<size_t> (end - start), 0.0);
            double running = 0.0;
            // Fills the window with what precedes start; from an empty one the envelope would show
            // a false rise.
            for (int64_t j = std::max<int64_t> (0, start - win); j < start; ++j)
                running += power (static_cast<int> (j));
            for (int64_t j = start; j < end; ++j)
            {
                running += power (static_cast<int> (j));
                if (j - win >= 0)
                    running -= power (static_cast<int> (j - win));
                // Rounding can leave the running sum slightly negative, and its square root would
                // be NaN.
                env[static_cast<size_t> (j - start)] = std::sqrt (std::max (0.0, running) / win);
            }
            const auto peakIt = std::max_element (env.begin(), env.end());
            const double peak = *peakIt;
            // Walks back from the peak to the nearest value below a tenth of it; idx ends at -1 if
            // there is none, as in an envelope of zeros.
            int64_t idx = peakIt - env.begin();
            while (idx >= 0 && env[static_cast<size_t> (idx)] >= 0.1 * peak)
                --idx;
            // Allows a move of at most 1 ms later. At 44.1 kHz, onset 10000 and start 9868, idx
            // 100 gives 9868 + 100 - 66 = 9902, while idx 400 gives 10202, held at 10044.
            if (idx >= 0 && peak > 0.0)
                candidate = std::min (onset + late, start + idx - early);
        }
        // Keeps positions strictly ascending and below v. A first onset at 0 with the candidate
        // -66 stays at 0.
        const int64_t refined = candidate >= prev + 1 ? std::min<int64_t> (candidate, v - 1) : prev + 1;
        onsets[k] = static_cast<int32_t> (refined);
        prev = refined;
    }
}
} // namespace

void detectSampleOnsets (const juce::AudioBuffer<float>& buffer, double fs, std::vector<int32_t>& onsets)
{
    onsets.clear();
    // The negated test lets NaN take the default rate too.
    if (! (fs > 0.0))
        fs = 44100.0;
    const int v = buffer.getNumSamples();
    if (v < 2048 || buffer.getNumChannels() < 1)
        return;

    keepSeparateHits (findCandidates (mixForDetection (buffer), fs), fs, v, onsets);
    moveToSoundStarts (buffer, fs, onsets);
    if (onsets.size() == 1)
        onsets.clear();
}
} // namespace granular
