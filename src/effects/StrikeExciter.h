#pragma once

#include "analysis/Fft.h"
#include "core/XorShift128Plus.h"

#include <cstdint>
#include <vector>

namespace granular::fx
{
// One wood hit of the strike library: class 0 bright, 1 middle, 2 dark; its
// place in the generated 16-bit, 44100 Hz sample table and the frequency it
// sounds at.
struct StrikeMaterial
{
    const char* name;
    int materialClass;
    int offset;
    int length;
    float referenceHz;
};

inline constexpr int strikeMaterialCount = 26;
inline constexpr int strikeMaterialTableLength = 374491;

const StrikeMaterial& strikeMaterial (int index) noexcept;
// The sample table, synthesised once on first use (a prepare path) and kept
// until exit: every material a short decaying wood-like hit at its reference
// frequency, back to back in table order.
const std::vector<std::int16_t>& strikeMaterialSamples();

// Uniformly partitioned zero-latency convolution of two channels with up to
// 256 partitions of 256 taps, in two response slots so that a new response
// can be crossfaded in over one block. Partition 0 is a direct FIR.
struct StrikeConvolver
{
    static constexpr int blockSize = 256;
    static constexpr int maxPartitions = 256;
    static constexpr int bins = blockSize + 1;
    static constexpr int transformsPerCall = 4;

    StrikeConvolver();

    void reset() noexcept;
    // Points the slot being built at the two responses (length taps, at most
    // 65536; the buffers must stay unchanged until transformed) and transforms
    // the first partitions. intoSpare builds the other slot and crossfades.
    void load (const float* left, const float* right, int length, bool intoSpare) noexcept;
    void transformPartitions() noexcept;
    float convolve (int channel, float v) noexcept;

    const float* response[2] {};
    int responseLength = 256;

    std::vector<float> kernel[2][2]; // [slot][channel], reversed first 256 taps
    std::vector<float> spectraRe[2][2], spectraIm[2][2]; // [slot][channel], maxPartitions x bins
    std::vector<float> lineRe[2], lineIm[2]; // [channel], 256 input spectra
    std::vector<float> history[2]; // 512: the last 256 inputs twice
    std::vector<float> inputBlock[2]; // 256
    std::vector<float> blockOut[2][2], tail[2][2]; // [slot][channel], 256
    std::vector<float> work; // 1024: one full spectrum
    std::vector<float> accRe, accIm; // bins

    int currentSlot = 0;
    int buildSlot = 0;
    int partitionsActive = 1;
    int partitionsReady = 1;
    int partitionsPending = 0;
    int nextPartition = 1;
    bool crossfadePending = false;
    bool crossfadeReady = false;
    int historyIndex = 0;
    int lineIndex = 0;
    int blockPosition = 0;

    Fft fft { 9 };

private:
    void blockStep() noexcept;
    void accumulate (int slot, int channel, int partitions) noexcept;
};

// The Strike model: a short burst gates the track signal and drives a
// convolution with a wood-hit response re-pitched to the tune, reshaped to
// the decay and chosen by the colour.
struct StrikeExciter
{
    static constexpr int maxResponse = 65536;

    StrikeExciter();

    void reset() noexcept;
    void configure (double rate, int blockLength, float tuneHz, float decaySeconds, float newColor,
                    float newExcite) noexcept;
    void trigger (double rate, float excite) noexcept;
    struct Output
    {
        float left = 0.0f;
        float right = 0.0f;
    };
    Output process (float a, float b) noexcept;

    // Builds one response at frequency F into out; returns its length.
    int buildResponse (float frequency, float* out) noexcept;
    static float measureDecay (const float* x, int n, double fs) noexcept;

    double sampleRate = 48000.0;
    float tune = 220.0f;
    float decay = 0.3f;
    float color = 0.3f;
    float excite = 0.64f;
    float builtTune = 0.0f;
    float builtDecay = 0.0f;
    float builtColor = -1.0f;
    bool dirty = true;
    int samplesSinceBuild = 0;
    int materialA = -1;
    int materialB = -1;

    bool active = false;
    int burstLength = 0;
    int burstAttack = 1;
    int burstPosition = 0;
    float burstGain = 0.0f;
    float sustainRamp = 0.0f;
    float limiterRelease = 0.0f;
    float limiterAttack = 0.0f;
    float limiterEnvelope = 0.0f;
    float outputPeak = 0.0f;
    int quietSamples = 0;

    XorShift128Plus random;

    std::vector<float> responses[2];
    std::vector<float> scratch;
    std::vector<float> materialBuffers[2];
    std::vector<float> filtered;
    int responseLength = 256;

    StrikeConvolver convolver;

private:
    void chooseMaterials() noexcept;
    int pick (int materialClass, int previous) noexcept;
    void rebuild() noexcept;
    int renderMaterial (int index, float frequency, float* out) noexcept;
};
} // namespace granular::fx
