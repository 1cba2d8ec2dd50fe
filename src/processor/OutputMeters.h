#pragma once

#include <array>
#include <atomic>

namespace granular
{
namespace dsp
{
// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x) noexcept;
} // namespace dsp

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

// ITU-R BS.1770 output meter: short-term (3 s) and gated integrated loudness
// of a stereo or mono signal, and the true-peak maximum of each channel since
// the reader last took it. Written on the audio thread only; the readings are
// atomics the message thread reads.
class LoudnessMeter
{
public:
    static constexpr float noReading = -200.0f;
    static constexpr int ringSize = 30;
    static constexpr int histogramBins = 800;

    LoudnessMeter() noexcept;

    // Message thread (while no block runs). Keeps the true-peak holds.
    void prepare(double sampleRate) noexcept;

    // Audio thread. right may be null for a mono signal.
    void processBlock(const float* left, const float* right, int numSamples) noexcept;

    // Closes the current 100 ms block; called from processBlock.
    void updateReadings() noexcept;

    // Message thread readers.
    float takeTruePeakLeft() noexcept { return truePeakHoldLeft.exchange(0.0f); }
    float takeTruePeakRight() noexcept { return truePeakHoldRight.exchange(0.0f); }
    float getShortTermLufs() const noexcept { return shortTerm.load(std::memory_order_relaxed); }
    float getIntegratedLufs() const noexcept { return integrated.load(std::memory_order_relaxed); }
    // Restarts the integrated measurement at the next audio block.
    void requestReset() noexcept { resetRequest.store(true); }

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockLength() const noexcept { return blockLength; }

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process(double x) noexcept
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
        void clearState() noexcept { x1 = x2 = y1 = y2 = 0.0; }
    };

    struct KWeighting
    {
        Biquad shelf, highPass;
        double process(double x) noexcept { return highPass.process(shelf.process(x)); }
    };

    static void raiseHold(std::atomic<float>& hold, float value) noexcept;
    void clearHistogram() noexcept;

    double sampleRate = 48000.0;
    int blockLength = 4800;
    int count = 0;
    double sum = 0.0;
    std::array<double, ringSize> ring {};
    int ringIndex = 0;
    int ringFill = 0;
    std::array<int, histogramBins> histogramCounts {};
    std::array<double, histogramBins> histogramEnergies {};
    KWeighting weightingLeft, weightingRight;
    TruePeakDetector detectorLeft, detectorRight;

    std::atomic<float> truePeakHoldLeft { 0.0f };
    std::atomic<float> truePeakHoldRight { 0.0f };
    std::atomic<float> shortTerm { noReading };
    std::atomic<float> integrated { noReading };
    std::atomic<bool> resetRequest { false };
};
} // namespace granular
