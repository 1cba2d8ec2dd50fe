#pragma once

#include <JuceHeader.h>

#include <vector>

namespace granular::fx
{
// One Schroeder allpass (coefficient 0.625) on a ring.
struct AllpassStage
{
    std::vector<float> buffer;
    int index = 0;

    void prepare (int length);
    void reset() noexcept;

    inline float process (float x) noexcept
    {
        const float b = buffer[static_cast<size_t> (index)];
        const float v = x + 0.625f * b;
        buffer[static_cast<size_t> (index)] = v;
        if (++index >= static_cast<int> (buffer.size()))
            index = 0;
        return b - 0.625f * v;
    }
};

// Smears transients through four short allpasses per channel, blended with the
// dry signal under one amount. Serves one or two channels (chain c for channel c).
struct Diffuser
{
    static constexpr int stagesPerChain = 4;
    // ring lengths at 32 kHz: chain 0 then chain 1
    static constexpr int referenceLengths[2][stagesPerChain] = { { 126, 180, 269, 444 }, { 151, 205, 245, 405 } };

    AllpassStage stages[2 * stagesPerChain];
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount;
    float fadeGain = 1.0f;
    float fadeStep = 1.0f;
    bool wasActive = false;
    double sampleRate = 44100.0;

    static int ringLength (double sampleRate, int referenceLength) noexcept;

    void prepare (double fs);
    void reset() noexcept;
    // diffuseAmount is the raw parameter value; trackWarm once the track has run
    // for more than 0.1 s since its last reset.
    void process (float* const* channels, int numChannels, int numSamples, float diffuseAmount,
                  bool trackWarm) noexcept;
};
} // namespace granular::fx
