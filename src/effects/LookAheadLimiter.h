#pragma once

#include "dsp/TruePeakDetector.h"

#include <algorithm>
#include <array>
#include <vector>

namespace granular::fx
{
// Look-ahead true-peak limiter with a ceiling of -1 dBFS: instant attack on a
// sliding minimum of the wanted gain, smoothed by a moving average as long as
// the look-ahead, a release that slows after sustained reduction, and a final
// clamp that only catches rounding.
struct LookAheadLimiter
{
    static constexpr float ceiling = 0.89125097f;

    double sampleRate = 48000.0;
    int n = 96;
    std::vector<float> delayL, delayR; // n + 16
    int delayIndex = 0;
    std::vector<float> gainRing; // n + 1
    int gainIndex = 0;
    std::vector<float> averageRing; // n
    int averageIndex = 0;
    double averageSum = 96.0;
    TruePeakDetector detectorL, detectorR;
    float runMin = 1.0f;
    int runMinAge = 0;
    float fastRelease = 0.0f;
    float slowRelease = 0.0f;
    int holdLength = 1;
    int recoverLength = 1;
    int reducingCount = 0;
    int clearCount = 1048576;
    float gain = 1.0f;
    float blockMinGain = 1.0f;

    // One sample after its two true peaks are known.
    void step (float& left, float& right, float truePeakLeft, float truePeakRight) noexcept;

    std::array<float, TruePeakDetector::chunkLength> peaksL {}, peaksR {}, silence {};

private:
    float releaseRate() const noexcept;
    float recoveredGain (float wanted) const noexcept;
    void countClear() noexcept;

public:
    void prepare (double fs);
    void process (float& left, float& right) noexcept;
    // process over n samples in place; right may be null (a silent channel).
    void processBlock (float* left, float* right, int n) noexcept;
    // Whether a block of +0.0 would leave every state as it is, but for the
    // ring positions and counters, and write +0.0: the delays and the
    // detectors' histories hold +0.0, no reduction is wanted or held, and the
    // gain and its average stand where the release no longer moves them.
    bool restsOnSilence() const noexcept;
    // What count samples of +0.0 do to a limiter that rests on silence.
    void passSilence (int count) noexcept;
    // The moving-average gain the last sample was multiplied by.
    float appliedGain() const noexcept { return static_cast<float> (std::min (1.0, averageSum / n)); }
};
} // namespace granular::fx
