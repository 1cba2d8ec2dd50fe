/*
 * Sends the mono sum of the input through two dispersive delay loops of different length and mixes
 * them crosswise into stereo. SpringReverb::process works on the members of both chains directly
 * and repeats the arithmetic of SpringAllpassChain::process, so a change to one has to be made in
 * the other. prepare sizes the loops for the sample rate, and setSizeDamping sets the loop gain
 * and low-pass that hold then overrides.
 */
#include "effects/SpringReverb.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
void SpringAllpassChain::prepare (int length, float coefficient)
{
    delay.assign (static_cast<size_t> (std::max (1, length)), 0.0f);
    index = 0;
    std::fill (std::begin (coefficients), std::end (coefficients), coefficient);
    reset();
}

void SpringAllpassChain::reset() noexcept
{
    std::fill (delay.begin(), delay.end(), 0.0f);
    index = 0;
    std::fill (std::begin (states), std::end (states), 0.0f);
    lowState = highState = feedback = 0.0f;
}

// The allpass sections change only the phase, so the loop loses level through G, the low-pass and
// the low cut alone. feedback enters the ring on the next call.
float SpringAllpassChain::process (float x, float G, float C, float lowCut, float depth) noexcept
{
    float e = delay[static_cast<size_t> (index)];
    delay[static_cast<size_t> (index)] = x + feedback;
    if (++index >= static_cast<int> (delay.size()))
        index = 0;

    for (int i = 0; i < sectionCount; ++i)
    {
        const float v = states[i] - coefficients[i] * e;
        states[i] = coefficients[i] * v + e;
        e = v;
    }

    lowState += C * (e - lowState);
    float y = lowState;
    highState += lowCut * (y - highState);
    y -= depth * highState;
    feedback = y * G;
    return y;
}

void SpringReverb::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    holdStep = 1.0f / static_cast<float> (std::max (1.0, 0.01 * sampleRate));
    lowCutCoefficient = static_cast<float> (1.0 - std::exp (-565.4866776461628 / sampleRate));
    // The lengths below are counted at 44.1 kHz; at 48 kHz 900 becomes 980 and 760 becomes 827.
    const float scale = static_cast<float> (sampleRate) * 2.2675736961451248e-05f;
    chain1.prepare (std::max (4, static_cast<int> (std::nearbyint (900.0f * scale))), 0.63f);
    chain2.prepare (std::max (4, static_cast<int> (std::nearbyint (760.0f * scale))), 0.6f);
}

void SpringReverb::reset() noexcept
{
    chain1.reset();
    chain2.reset();
}

// More damping lowers the low-pass coefficient from 0.85 to 0.05 and darkens the loop. Size raises
// the gain from 0.958 to 0.992, which stays below 1 so that the tail dies away.
void SpringReverb::setSizeDamping (float size, float damping) noexcept
{
    dampingCoefficient = 0.85f - 0.8f * std::clamp (damping, 0.0f, 1.0f);
    feedbackGain = 0.958f + 0.03399998f * std::clamp (size, 0.0f, 1.0f);
}

StereoFrame SpringReverb::process (float left, float right) noexcept
{
    // Hold fades over 10 ms. At h = 1 the input is muted, G and C are 1 and the low cut is gone,
    // so the loop recirculates its content without loss.
    holdAmount = hold ? std::min (1.0f, holdAmount + holdStep) : std::max (0.0f, holdAmount - holdStep);
    const float h = holdAmount;
    const float x = (left + right) * 0.5f * (1.0f - h);
    const float G = feedbackGain + h * (1.0f - feedbackGain);
    const float C = dampingCoefficient + h * (1.0f - dampingCoefficient);

    // the same arithmetic as two chain steps, with the two allpass cascades
    // interleaved so their dependency chains overlap
    SpringAllpassChain* chains[2] = { &chain1, &chain2 };
    float e[2];
    for (int k = 0; k < 2; ++k)
    {
        auto& ch = *chains[k];
        e[k] = ch.delay[static_cast<size_t> (ch.index)];
        ch.delay[static_cast<size_t> (ch.index)] = x + ch.feedback;
        if (++ch.index >= static_cast<int> (ch.delay.size()))
            ch.index = 0;
    }
    float e1 = e[0], e2 = e[1];
    for (int i = 0; i < SpringAllpassChain::sectionCount; ++i)
    {
        const float v1 = chain1.states[i] - chain1.coefficients[i] * e1;
        const float v2 = chain2.states[i] - chain2.coefficients[i] * e2;
        chain1.states[i] = chain1.coefficients[i] * v1 + e1;
        chain2.states[i] = chain2.coefficients[i] * v2 + e2;
        e1 = v1;
        e2 = v2;
    }
    e[0] = e1;
    e[1] = e2;
    float y[2];
    for (int k = 0; k < 2; ++k)
    {
        auto& ch = *chains[k];
        ch.lowState += C * (e[k] - ch.lowState);
        float v = ch.lowState;
        ch.highState += lowCutCoefficient * (v - ch.highState);
        v -= (1.0f - h) * ch.highState;
        ch.feedback = v * G;
        y[k] = v;
    }
    return { y[0] + 0.35f * y[1], y[1] + 0.35f * y[0] };
}
} // namespace granular::fx
