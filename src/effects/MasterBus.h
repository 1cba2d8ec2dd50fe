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

    static void prepareEq(GranularEngine& engine, double sampleRate);
    // Sizes the send bus to `size` samples; a size that did not change reuses it.
    static void prepareBusReverb(GranularEngine& engine, double sampleRate, int size);
    static void prepareDynamics(GranularEngine& engine, double sampleRate);
};
} // namespace granular::fx
