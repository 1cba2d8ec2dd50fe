#pragma once

#include <JuceHeader.h>

namespace granular
{
class GranularEngine;
}

namespace granular::fx
{
// The master section's state inside the engine. Silent stand-in: it sizes the
// send bus and reports no look-ahead.
struct MasterBus
{
    juce::AudioBuffer<float> sendBus;
    double sampleRate = 48000.0;
    int lookAheadSamples = 0; // the limiter's look-ahead, part of the reported latency

    // Master gain, ramped linearly over `stepsToTarget` samples.
    struct GainRamp
    {
        float current = 1.0f;
        float target = 1.0f;
        int countdown = 0;
        float step = 0.0f;
        int stepsToTarget = 0;
    };
    GainRamp masterGain;

    // Master low cut: two high-pass biquad sections per channel, four history
    // values each.
    double lowCutHistory[2][2][4] {};

    // Values the bus carries from one block to the next.
    double carried[2] {};

    // The tracks' send gains into the send bus (linear, 20 ms) and whether a
    // track fed it in this block.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> sendGains[4];
    bool sendCarriesSignal = false;

    static void prepareEq(GranularEngine& engine, double sampleRate);
    // Sizes the send bus to `size` samples; a size that did not change reuses it.
    static void prepareBusReverb(GranularEngine& engine, double sampleRate, int size);
    static void prepareDynamics(GranularEngine& engine, double sampleRate);

    // Processes the main output in place; the last step of the block render.
    static void process(GranularEngine& engine, juce::AudioBuffer<float>& output, int n) noexcept;
};
} // namespace granular::fx
