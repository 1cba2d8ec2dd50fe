#pragma once

#include "dsp/BiquadHistory.h"
#include "dsp/TruePeakDetector.h"

#include <array>
#include <atomic>

namespace granular
{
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
    void prepare (double sampleRate) noexcept;

    // Audio thread. right may be null for a mono signal.
    void processBlock (const float* left, const float* right, int numSamples) noexcept;

    // Closes the current 100 ms block; called from processBlock.
    void updateReadings() noexcept;

    // Message thread readers.
    float takeTruePeakLeft() noexcept { return truePeakHoldLeft.exchange (0.0f); }
    float takeTruePeakRight() noexcept { return truePeakHoldRight.exchange (0.0f); }
    float getShortTermLufs() const noexcept { return shortTerm.load (std::memory_order_relaxed); }
    float getIntegratedLufs() const noexcept { return integrated.load (std::memory_order_relaxed); }
    // Restarts the integrated measurement at the next audio block.
    void requestReset() noexcept { resetRequest.store (true); }

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockLength() const noexcept { return blockLength; }

private:
    struct Biquad : BiquadHistory
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    struct KWeighting
    {
        Biquad shelf, highPass;
        double process (double x) noexcept { return highPass.process (shelf.process (x)); }
    };

    bool restsOnSilence (const float* left, const float* right, int numSamples) const noexcept;
    void weigh (const float* left, const float* right, int numSamples) noexcept;
    void countSilence (int numSamples) noexcept;
    static void raiseHold (std::atomic<float>& hold, float value) noexcept;
    static bool raiseHoldSince (std::atomic<float>& hold, float value, float seen) noexcept;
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
