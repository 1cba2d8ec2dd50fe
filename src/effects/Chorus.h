#pragma once

#include "dsp/DspPrimitives.h"
#include "dsp/LagrangeDelayLine.h"
#include "dsp/PhaseRotator.h"

#include <JuceHeader.h>

namespace granular::fx
{
// Up to four voices read from one delay line, power-normalised, band-limited
// and blended in with an equal-power law over 60 degrees. Only the band of the
// dry signal that the wet signal replaces is turned down.
struct Chorus
{
    static constexpr int voiceCount = 4;
    static constexpr int maxChannels = 2;
    static constexpr double voiceOffsets[voiceCount] = { 0.0, 0.5, 0.25, 0.75 };
    static constexpr float voiceFactors[voiceCount] = { 1.0f, 1.15f, 0.85f, 1.3f };

    // The track's raw parameter values; the unit clamps them.
    struct Settings
    {
        float chorusRateHz = 0.8f;
        float chorusDepthMs = 2.0f;
        float chorusDelayMs = 20.0f;
        int chorusVoices = 2;
        float chorusSpread = 1.0f;
        float chorusToneHz = 120.0f;
        float chorusMix = 0.0f;
    };

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    LagrangeDelayLine delayLine { 4096 };
    double sampleRate = 44100.0;
    int preparedChannels = 1;
    Smoother depth, baseDelay, mix, onOff, tone;
    Smoother voiceGain[voiceCount];
    Smoother voicePan[voiceCount];

    SvfCoefficients wetHighPass, wetLowPass, bandHighPass, bandLowPass;
    SvfState wetHighPassState[maxChannels], wetLowPassState[maxChannels];
    SvfState bandHighPassState[maxChannels], bandLowPassState[maxChannels];

    double lfoPhase = 0.0;
    double wobblePhase = 0.0;
    PhaseRotator wobbleSine; // at 2 pi x wobblePhase; invalidated whenever the phase is set
    float panLeft[voiceCount] = { 0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f };
    float panRight[voiceCount] = { 0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f };
    bool pansReady = false;
    float lastWet = -1.0f, cosWet = 1.0f, sinWet = 0.0f;
    float lastSumLeft = -1.0f, lastSumRight = -1.0f, normLeft = 0.0f, normRight = 0.0f;
    bool wasActive = false;
    int holdSamples = 0;

    // Centre delay target (ms) for the given settings.
    static float centreDelayMs (const Settings& s) noexcept;
    static float panEntry (int voices, int voice) noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec, const Settings& settings);
    void reset (const Settings& settings) noexcept;
    void process (float* const* channels, int numChannels, int numSamples, const Settings& settings) noexcept;

private:
    // The block's steps and limits.
    struct Block
    {
        double lfoStep = 0.0;
        double wobbleStep = 0.0;
        float msToSamples = 0.0f;
        float maxDelay = 0.0f;
    };
    // One sample's voice read positions, gains and wet amount.
    struct Frame
    {
        LagrangeDelayLine::Tap taps[voiceCount];
        float gains[voiceCount];
        float wet = 0.0f;
    };

    bool skipWhenSilent (int numSamples) noexcept;
    void beginBlock (const Settings& settings) noexcept;
    float nextWet() noexcept;
    void nextVoices (Frame& f, const Block& b, int numChannels) noexcept;
    float mixChannel (int channel, float x, const Frame& f) noexcept;
    void clearFilters() noexcept;
    void setToneFilters (float toneHz) noexcept;
};
} // namespace granular::fx
