#pragma once

#include "dsp/LagrangeDelayLine.h"
#include "dsp/PhaseRotator.h"

#include <JuceHeader.h>

namespace granular::fx
{
using ModulatedDelayLine = LagrangeDelayLine;

// Sweep half-width in ms that makes a sine-swept delay bend the pitch by the
// given cents at its steepest point (held to 0..8 ms).
float vibratoDepthMs (float cents, float rateHz) noexcept;

// Pitch vibrato: a delay swept by a sine around 8 ms, output fully wet.
struct Vibrato
{
    static constexpr int maximumDelay = 4096;

    // The track's raw parameter values; the unit clamps them.
    struct Settings
    {
        float vibratoEnabled = 0.0f;
        float vibratoRateHz = 5.0f;
        float vibratoDepthMs = 0.0f; // held in cents
    };

    ModulatedDelayLine delayLine { maximumDelay };
    double phase = 0.0;
    PhaseRotator sine; // sin (phase); invalidated whenever phase is set
    double sampleRate = 44100.0;
    int preparedChannels = 1;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> swing;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> onOff;
    bool wasActive = false;
    int holdSamples = 0;

    void prepare (const juce::dsp::ProcessSpec& spec, const Settings& settings);
    void reset (const Settings& settings) noexcept;
    void process (float* const* channels, int numChannels, int numSamples, const Settings& settings) noexcept;
};

// Flanger: a delay swept up to twice its depth with soft-clipped feedback,
// blended with the dry signal.
struct Flanger
{
    static constexpr int maximumDelay = 4096;

    struct Settings
    {
        float flangerRateHz = 0.3f;
        float flangerDepthMs = 2.0f;
        float flangerFeedback = 0.0f;
        float flangerMix = 0.0f;
    };

    ModulatedDelayLine delayLine { maximumDelay };
    double phase = 0.0;
    PhaseRotator sine; // sin (phase); invalidated whenever phase is set
    double sampleRate = 44100.0;
    int preparedChannels = 1;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> depth;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> feedback;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> onOff;
    bool wasActive = false;
    int holdSamples = 0;

    void prepare (const juce::dsp::ProcessSpec& spec, const Settings& settings);
    void reset (const Settings& settings) noexcept;
    void process (float* const* channels, int numChannels, int numSamples, const Settings& settings) noexcept;
};
} // namespace granular::fx
