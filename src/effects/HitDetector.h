#pragma once

namespace granular::fx
{
// Finds transients in blocks of 24 samples: a fast automatic gain, a
// three-band split with energy followers, and an onset strength that must
// stand out from its own recent spread and pass a decaying threshold; after a
// hit it holds off for about 10 ms.
struct HitDetector
{
    static constexpr int blockSize = 24;

    struct Split
    {
        float f = 0.0f;
        float lp = 0.0f;
        float bp = 0.0f;
    };

    float block[blockSize] {};
    int blockFill = 0;

    float agcEnvelope = 0.0f;
    float agcAttack = 0.5f;
    float agcRelease = 0.0025f;

    Split splitHigh;
    Split splitLow;

    float energyAttack = 0.0033333334f;
    float energyRelease = 0.000041666666f;
    float lowEnergy = 0.0f, midEnergy = 0.0f, highEnergy = 0.0f;
    float lowLevel = 0.0f, midLevel = 0.0f, highLevel = 0.0f;

    float onset = 0.0f;
    float onsetMean = 0.0f;
    float onsetVariance = 0.0f;
    float statisticsCoefficient = 0.0025f;
    float threshold = 0.0f;
    float thresholdDecay = 0.05f;
    int holdBlocks = 20;
    int holdCountdown = 0;

    // Coefficients for the track rate, and the running state cleared.
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    // True when the block this sample completes holds a hit.
    bool push (float x) noexcept;

private:
    bool evaluate() noexcept;
};
} // namespace granular::fx
