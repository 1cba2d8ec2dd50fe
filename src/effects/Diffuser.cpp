/*
 * Runs up to two channels, each through its own four allpass rings in series, and blends the
 * result with the dry signal under one smoothed amount. Call prepare first: it allocates the rings
 * that process and reset then reuse. Once the amount settles near zero, process leaves the audio
 * untouched and clears the rings once, so a restart begins from silence.
 */
#include "effects/Diffuser.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
void AllpassStage::prepare (int length)
{
    buffer.assign (static_cast<size_t> (std::max (4, length)), 0.0f);
    index = 0;
}

void AllpassStage::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    index = 0;
}

int Diffuser::ringLength (double fs, int referenceLength) noexcept
{
    // Scales a 32 kHz length to the running rate: 126 becomes 189 at 48 kHz.
    return std::max (4, static_cast<int> (std::lround (fs * referenceLength / 32000.0)));
}

void Diffuser::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    for (int chain = 0; chain < 2; ++chain)
        for (int s = 0; s < stagesPerChain; ++s)
            stages[chain * stagesPerChain + s].prepare (ringLength (sampleRate, referenceLengths[chain][s]));
    amount.reset (static_cast<int> (std::floor (0.02 * sampleRate)));
    amount.setCurrentAndTargetValue (amount.getTargetValue());
    fadeGain = 1.0f;
    fadeStep = 1.0f / static_cast<float> (std::max (1.0, 0.03 * sampleRate));
}

void Diffuser::reset() noexcept
{
    for (auto& s : stages)
        s.reset();
    fadeGain = 1.0f;
    fadeStep = 1.0f / static_cast<float> (std::max (1.0, 0.03 * sampleRate));
}

void Diffuser::process (float* const* channels, int numChannels, int n, float diffuseAmount, bool trackWarm) noexcept
{
    const float target = std::clamp (diffuseAmount, 0.0f, 1.0f); // NaN is caught below
    // NaN passes through std::clamp but is unequal to itself, so it becomes 0.
    amount.setTargetValue (target == target ? target : 0.0f);

    // Checking the current value too lets a ramp down to zero finish before the bypass.
    const bool active = amount.getTargetValue() > 0.0001f || amount.getCurrentValue() > 0.0001f;
    if (! active)
    {
        amount.skip (n);
        if (wasActive)
            for (auto& s : stages)
                s.reset();
        wasActive = false;
        return;
    }

    const int used = std::min (numChannels, 2);
    if (! wasActive && n >= 1 && trackWarm)
    {
        float peak = 0.0f;
        for (int c = 0; c < used; ++c)
            for (int i = 0; i < std::min (4, n); ++i)
                peak = std::max (peak, std::abs (channels[c][i]));
        // Sound already present would hit the empty rings as a step, so their input fades in over
        // 30 ms.
        fadeGain = peak > 0.0001f ? 0.0f : 1.0f;
    }
    wasActive = true;

    for (int i = 0; i < n; ++i)
    {
        const float a = amount.getNextValue();
        const float f = fadeGain;
        if (f < 1.0f)
            fadeGain = std::min (1.0f, f + fadeStep);
        // Gain is 1 at both ends and peaks at a = 0.5: 1 + 0.52 - 0.26 = 1.26.
        const float g = 1.0f + 1.04f * a - 1.04f * a * a;

        for (int c = 0; c < used; ++c)
        {
            const float x = channels[c][i];
            const float xf = f >= 1.0f ? x : f * x;
            float y = xf;
            for (int s = 0; s < stagesPerChain; ++s)
                y = stages[c * stagesPerChain + s].process (y);
            // Subtracting xf rather than x keeps the dry signal whole while the ring input fades
            // in.
            channels[c][i] = g * (x + a * (y - xf));
        }
    }
}
} // namespace granular::fx
