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
    // Samples a block call works through at a time.
    static constexpr int chunkLength = 64;

    // The design does not depend on the sample rate: the cutoff is a fixed
    // fraction (0.49) of the input rate. The argument is kept so callers can
    // prepare every unit alike.
    void prepare (double sampleRate = 0.0) noexcept;
    void reset() noexcept;

    // Pushes x and returns its true-peak magnitude. runningMax is the largest
    // value the caller has seen so far: when the window's plain peak scaled by
    // the interpolation gain bound cannot exceed it, the interpolated phases
    // are skipped and |delayed sample| is returned.
    float processSample (float x, float runningMax) noexcept;

    // Pushes n samples and writes to out[i] what processSample(x[i], threshold)
    // would return, sample after sample, with the same threshold for all.
    void processBlock (const float* x, int n, float threshold, float* out) noexcept;
    // Pushes n samples and returns the largest of those values. Every true
    // peak above threshold is exact; the result never exceeds the true peak.
    float processBlockPeak (const float* x, int n, float threshold) noexcept;

    // The samples the next window reads from the past, oldest first: a caller
    // that may have to work a block again keeps them from before it.
    using History = std::array<float, tapsPerPhase - 1>;
    History getHistory() const noexcept;
    void setHistory (const History& history) noexcept;

    // Whether the window's past holds only +0.0: a block of +0.0 then yields
    // peaks of 0 and leaves the history as it was.
    bool historyIsSilent() const noexcept;

    float getGainBound() const noexcept { return gain; }
    // Coefficient j (0 = newest sample) of phase m (1..7).
    float getCoefficient (int phase, int tap) const noexcept
    {
        return coefficients[(size_t) (phase - 1)][(size_t) tap];
    }

private:
    template<typename Sink>
    void run (const float* x, int n, float threshold, Sink&& sink) noexcept;
    // One bit per sample of the line or output of a chunk.
    using Mask = unsigned __int128;
    static_assert (tapsPerPhase - 1 + chunkLength <= 128);
    Mask loudSamples (int length, float threshold) const noexcept;
    static Mask neededOutputs (Mask loud) noexcept;
    template<typename Sink>
    void runRows (int done, int count, Mask needs, Sink& sink) noexcept;

    float gain = 1.0f;
    std::array<std::array<float, tapsPerPhase>, numPhases - 1> coefficients {};
    // The same coefficients tap by tap, phases 1..4 then 5..7 and a zero, for
    // the four-wide products.
    alignas (16) std::array<float, 8 * tapsPerPhase> byTap {};
    // The last tapsPerPhase - 1 samples, oldest first, then the chunk being
    // worked on.
    alignas (16) std::array<float, tapsPerPhase - 1 + chunkLength> line {};
    // The coefficients lane-spread for the eight-wide rows, shared by all
    // detectors; null where the rows are not used.
    const float* spread = nullptr;
};
} // namespace granular
