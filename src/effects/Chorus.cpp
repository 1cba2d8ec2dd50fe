#include "effects/Chorus.h"

#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
inline float depthTarget (const Chorus::Settings& s) noexcept { return limit (s.chorusDepthMs, 0.0f, 10.0f); }
inline float mixTarget (const Chorus::Settings& s) noexcept { return limit (s.chorusMix, 0.0f, 1.0f); }
inline float toneTarget (const Chorus::Settings& s) noexcept { return limit (s.chorusToneHz, 20.0f, 2000.0f); }
inline int voicesOf (const Chorus::Settings& s) noexcept { return std::clamp (s.chorusVoices, 1, 4); }
} // namespace

float Chorus::centreDelayMs (const Settings& s) noexcept
{
    // leaves the shortest voice (factor 0.85) at least 1 ms for a swing of 1.1 x depth
    return std::max (limit (s.chorusDelayMs, 5.0f, 40.0f), 1.1764705f + 1.2941176f * depthTarget (s));
}

float Chorus::panEntry (int voices, int voice) noexcept
{
    static constexpr float table[4][voiceCount] = {
        { 0.0f, 0.0f, 0.0f, 0.0f },
        { -1.0f, 1.0f, 0.0f, 0.0f },
        { -1.0f, 1.0f, 0.0f, 0.0f },
        { -1.0f, 1.0f, -1.0f / 3.0f, 1.0f / 3.0f },
    };
    return table[std::clamp (voices, 1, 4) - 1][std::clamp (voice, 0, voiceCount - 1)];
}

void Chorus::setToneFilters (float toneHz) noexcept
{
    wetHighPass.setCutoff (toneHz, sampleRate);
    bandHighPass.setCutoff (0.461f * toneHz, sampleRate);
}

void Chorus::clearFilters() noexcept
{
    for (int c = 0; c < maxChannels; ++c)
    {
        wetHighPassState[c].clear();
        wetLowPassState[c].clear();
        bandHighPassState[c].clear();
        bandLowPassState[c].clear();
    }
}

void Chorus::prepare (const juce::dsp::ProcessSpec& rawSpec, const Settings& settings)
{
    auto spec = rawSpec;
    spec.sampleRate = rawSpec.sampleRate > 0.0 ? rawSpec.sampleRate : 44100.0;
    spec.maximumBlockSize = std::max<juce::uint32> (1, rawSpec.maximumBlockSize);
    spec.numChannels = std::max<juce::uint32> (1, rawSpec.numChannels);
    sampleRate = spec.sampleRate;
    delayLine.setMaximumDelayInSamples (static_cast<int> (std::ceil (0.065 * sampleRate)) + 16);
    delayLine.prepare (spec);
    preparedChannels = static_cast<int> (spec.numChannels);

    const int ramp = static_cast<int> (std::floor (0.02 * sampleRate));
    for (auto* s : { &depth, &mix, &onOff, &tone })
        s->reset (ramp);
    baseDelay.reset (static_cast<int> (std::floor (0.08 * sampleRate)));
    depth.setCurrentAndTargetValue (depthTarget (settings));
    baseDelay.setCurrentAndTargetValue (centreDelayMs (settings));
    mix.setCurrentAndTargetValue (mixTarget (settings));
    onOff.setCurrentAndTargetValue (settings.chorusMix > 0.001f ? 1.0f : 0.0f);
    tone.setCurrentAndTargetValue (toneTarget (settings));
    for (int i = 0; i < voiceCount; ++i)
    {
        voiceGain[i].reset (ramp);
        voicePan[i].reset (ramp);
        voiceGain[i].setCurrentAndTargetValue (i < voicesOf (settings) ? 1.0f : 0.0f);
        voicePan[i].setCurrentAndTargetValue (0.0f);
    }

    wetHighPass.k = 1.4142135f;
    wetLowPass.k = 1.4142135f;
    bandHighPass.k = 2.2f;
    bandLowPass.k = 1.8f;
    setToneFilters (tone.getCurrentValue());
    wetLowPass.setCutoff (9000.0f, sampleRate);
    bandLowPass.setCutoff (14286.6f, sampleRate);
    clearFilters();
    lfoPhase = wobblePhase = 0.0;
    wobbleSine.invalidate();
    pansReady = false;
    wasActive = false;
}

void Chorus::reset (const Settings& settings) noexcept
{
    delayLine.reset();
    lfoPhase = wobblePhase = 0.0;
    wobbleSine.invalidate();
    clearFilters();
    onOff.setCurrentAndTargetValue (settings.chorusMix > 0.001f ? 1.0f : 0.0f);
    wasActive = false;
}

bool Chorus::skipWhenSilent (int n) noexcept
{
    const bool active = onOff.getTargetValue() == 1.0f || onOff.getCurrentValue() > 0.0001f;
    if (active)
        return false;
    depth.skip (n);
    baseDelay.skip (n);
    mix.skip (n);
    if (tone.isSmoothing())
    {
        tone.skip (n);
        setToneFilters (tone.getCurrentValue());
    }
    for (int i = 0; i < voiceCount; ++i)
    {
        voiceGain[i].skip (n);
        voicePan[i].skip (n);
    }
    if (wasActive)
    {
        delayLine.reset();
        clearFilters();
    }
    wasActive = false;
    return true;
}

void Chorus::beginBlock (const Settings& settings) noexcept
{
    if (! wasActive)
    {
        holdSamples = static_cast<int> (std::ceil (0.065 * sampleRate));
        mix.setCurrentAndTargetValue (0.0f);
        mix.setTargetValue (mixTarget (settings));
        onOff.setCurrentAndTargetValue (1.0f);
    }
    wasActive = true;

    const int voices = voicesOf (settings);
    const float spread = limit (settings.chorusSpread, 0.0f, 1.0f);
    for (int i = 0; i < voiceCount; ++i)
    {
        voiceGain[i].setTargetValue (i < voices ? 1.0f : 0.0f);
        voicePan[i].setTargetValue (spread * panEntry (voices, i));
    }
    tone.setTargetValue (toneTarget (settings));
}

float Chorus::nextWet() noexcept
{
    float w;
    if (holdSamples > 0)
    {
        --holdSamples;
        w = 0.0f;
    }
    else
    {
        const float m = mix.getNextValue();
        w = std::clamp (m * onOff.getNextValue(), 0.0f, 1.0f);
    }
    if (w != lastWet)
    {
        cosWet = std::cos (w * 1.0471976f);
        sinWet = std::sin (w * 1.0471976f);
        lastWet = w;
    }
    return w;
}

void Chorus::nextVoices (Frame& f, const Block& b, int numChannels) noexcept
{
    const float D = baseDelay.getNextValue();
    const float dp = std::min (depth.getNextValue(), 0.77272725f * D - 0.9090909f);
    const float w = nextWet();
    f.wet = w;

    if (tone.isSmoothing())
        setToneFilters (tone.getNextValue());

    // A voice whose gain is 0 is not heard, so its read position is not
    // needed; the line still advances once per channel.
    // The voices' wobbles are a quarter turn apart: sin, -sin, cos, -cos.
    constexpr double twoPi = 6.283185307179586;
    const auto wobble = wobbleSine.next (twoPi * wobblePhase, twoPi * b.wobbleStep);
    const double wobbles[voiceCount] = { wobble.sin, -wobble.sin, wobble.cos, -wobble.cos };
    float sumL = 0.0f, sumR = 0.0f;
    for (int i = 0; i < voiceCount; ++i)
    {
        f.gains[i] = voiceGain[i].getNextValue();
        if (f.gains[i] > 0.0f)
        {
            double p = voiceOffsets[i] + lfoPhase;
            if (p >= 1.0)
                p -= 1.0;
            const float tri = static_cast<float> (4.0 * std::abs (p - 0.5) - 1.0);
            const float di = std::max (1.0f, D * voiceFactors[i] + dp * (tri + 0.1f * static_cast<float> (wobbles[i])));
            f.taps[i] = delayLine.tapAt (std::clamp (di * b.msToSamples, 0.0f, b.maxDelay));
        }

        const bool panMoving = voicePan[i].isSmoothing();
        const float P = voicePan[i].getNextValue();
        if (panMoving || ! pansReady)
        {
            if (numChannels < 2)
            {
                panLeft[i] = panRight[i] = 1.0f;
            }
            else
            {
                panLeft[i] = std::sqrt (0.5f - 0.5f * P);
                panRight[i] = std::sqrt (0.5f + 0.5f * P);
            }
        }
        sumL += f.gains[i] * f.gains[i] * panLeft[i] * panLeft[i];
        sumR += f.gains[i] * f.gains[i] * panRight[i] * panRight[i];
    }
    pansReady = true;

    if (sumL != lastSumLeft)
    {
        normLeft = sumL > 0.000001f ? 1.0f / std::sqrt (sumL) : 0.0f;
        lastSumLeft = sumL;
    }
    if (sumR != lastSumRight)
    {
        normRight = sumR > 0.000001f ? 1.0f / std::sqrt (sumR) : 0.0f;
        lastSumRight = sumR;
    }
}

float Chorus::mixChannel (int c, float x, const Frame& f) noexcept
{
    const float* pan = c == 0 ? panLeft : panRight;
    const float norm = c == 0 ? normLeft : normRight;

    float wet = 0.0f;
    for (int i = 0; i < voiceCount; ++i)
        if (f.gains[i] > 0.0f)
            wet += f.gains[i] * delayLine.read (c, f.taps[i]) * pan[i];
    delayLine.push (c, x);

    const float wf = wetLowPassState[c].lowPass (wetLowPass, wetHighPassState[c].highPass (wetHighPass, wet * norm));
    const float band = bandLowPassState[c].lowPass (bandLowPass, bandHighPassState[c].highPass (bandHighPass, x));
    return f.wet > 0.0f ? x - (1.0f - cosWet) * band + sinWet * wf : x;
}

void Chorus::process (float* const* channels, int numChannels, int n, const Settings& settings) noexcept
{
    const float dc = depthTarget (settings);
    depth.setTargetValue (dc);
    baseDelay.setTargetValue (centreDelayMs (settings));
    mix.setTargetValue (mixTarget (settings));
    onOff.setTargetValue (mix.getTargetValue() > 0.001f ? 1.0f : 0.0f);
    if (skipWhenSilent (n))
        return;
    beginBlock (settings);

    const float rate = limit (settings.chorusRateHz, 0.05f, 5.0f);
    Block b;
    b.lfoStep = rate / sampleRate;
    b.wobbleStep = 8.726114649681529 * rate > 7.0 ? 7.0 / sampleRate : 8.726114649681529 * rate / sampleRate;
    b.msToSamples = static_cast<float> (0.001 * sampleRate);
    b.maxDelay = static_cast<float> (delayLine.getMaximumDelayInSamples());
    const int used = std::min ({ numChannels, preparedChannels, maxChannels });

    // One frame for the chunk: a sample reads only the taps it wrote, and
    // building the frame anew cleared them with a string store every sample.
    Frame f;
    for (int s = 0; s < n; ++s)
    {
        nextVoices (f, b, numChannels);
        for (int c = 0; c < used; ++c)
            channels[c][s] = mixChannel (c, channels[c][s], f);

        lfoPhase += b.lfoStep;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
        wobblePhase += b.wobbleStep;
        if (wobblePhase >= 1.0)
            wobblePhase -= 1.0;
    }
}
} // namespace granular::fx
