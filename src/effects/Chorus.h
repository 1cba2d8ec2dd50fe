#pragma once

#include "dsp/DspPrimitives.h"
#include "dsp/LagrangeDelayLine.h"
#include "dsp/PhaseRotator.h"

#include <JuceHeader.h>

#include <emmintrin.h>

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

    // Off, the voices are read one after another: the plain form the
    // side-by-side form must match bit for bit.
    bool voicesSideBySide = true;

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
        // once no voice gain or pan moves, the rest of the block repeats them
        bool voicesSettled = false;
    };
    // One sample's voice read positions, gains and wet amount: taps for the
    // plain form, lanes (voice i in lane i) for the side-by-side form.
    struct Frame
    {
        LagrangeDelayLine::Tap taps[voiceCount];
        float gains[voiceCount];
        float wet = 0.0f;
        alignas (16) int offsets[voiceCount] = {};
        __m128 frac, c1, c2, c3, c4;
        __m128 gainLanes, heard;
        __m128 panLanes[maxChannels];
    };
    // The part of a sample's voice step both forms share.
    struct Sweep
    {
        float D = 0.0f;
        float dp = 0.0f;
        PhaseRotator::Pair wobble;
        bool toneMoved = false;
    };
    struct FilterLanes;

    bool skipWhenSilent (int numSamples) noexcept;
    void beginBlock (const Settings& settings) noexcept;
    float nextWet() noexcept;
    Sweep nextSweep (Frame& f, const Block& b) noexcept;
    void nextVoices (Frame& f, const Block& b, int numChannels) noexcept;
    bool nextVoiceLanes (Frame& f, Block& b, int numChannels) noexcept;
    void nextTapLanes (Frame& f, const Block& b, const Sweep& sw) const noexcept;
    void nextGainsAndPans (Frame& f, Block& b, int numChannels) noexcept;
    void nextVoicePan (int voice, int numChannels) noexcept;
    void updateNorms (float sumLeft, float sumRight) noexcept;
    float plainWet (int channel, const Frame& f) const noexcept;
    float laneWet (int channel, const Frame& f) const noexcept;
    float mixChannel (int channel, float x, float wet, const Frame& f) noexcept;
    void runStereoLanes (float* const* channels, int numChannels, int numSamples, Block& b) noexcept;
    void loadFilterLanes (FilterLanes& lanes) const noexcept;
    void storeFilterLanes (const FilterLanes& lanes) noexcept;
    void advancePhases (const Block& b) noexcept;
    void clearFilters() noexcept;
    void setToneFilters (float toneHz) noexcept;
};
} // namespace granular::fx
