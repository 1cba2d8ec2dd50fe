#pragma once

#include <array>
#include <cstddef>

namespace granular
{
// Estimates the inter-sample peak of one channel with an 8x polyphase
// low-pass (257-tap Kaiser-windowed sinc, beta 10). Phase 0 of the
// oversampled signal is the input itself delayed by the filter's group delay,
// so only phases 1..7 are stored and computed.
class TruePeakDetector
{
public:
    static constexpr int numTaps = 257;
    static constexpr int numPhases = 8;
    static constexpr int tapsPerPhase = 32;
    static constexpr int centreDelay = 16;

    // The design does not depend on the sample rate: the cutoff is a fixed
    // fraction (0.49) of the input rate. The argument is kept so callers can
    // prepare every unit alike.
    void prepare(double sampleRate = 0.0) noexcept;
    void reset() noexcept;

    // Pushes x and returns its true-peak magnitude. runningMax is the largest
    // value the caller has seen so far: when the window's plain peak scaled by
    // the interpolation gain bound cannot exceed it, the interpolated phases
    // are skipped and |delayed sample| is returned.
    float processSample(float x, float runningMax) noexcept;

    float getGainBound() const noexcept { return gain; }
    // Coefficient j (0 = newest sample) of phase m (1..7).
    float getCoefficient(int phase, int tap) const noexcept { return coefficients[(size_t) (phase - 1)][(size_t) tap]; }

private:
    float gain = 1.0f;
    std::array<std::array<float, tapsPerPhase>, numPhases - 1> coefficients {};
    std::array<float, 2 * tapsPerPhase> history {};
    int writePosition = 0;
};
} // namespace granular
