/*
 * Turns pitch and tone controls into the coefficients of a recirculating string loop and clears
 * its state. Frequencies are held in cycles per sample, so after prepare changes the rate,
 * setParameters must run again for pitch and filter to match. It writes targets, which reset
 * copies into the running values, and ends by refreshing the dispersion scale, as
 * setPitchCompensation does on a change.
 */
#include "effects/StringVoice.h"

#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace granular::fx
{
namespace
{
constexpr float pi = 3.1415927f;
constexpr std::uint64_t seed0 = 0xd1b54a32d192bcd0ull;
constexpr std::uint64_t seed1 = 0x94d049bb1331b24dull;

float clampLoopLength (float x) noexcept { return std::clamp (x, 4.0f, 2044.0f); }
} // namespace

float structureToDispersion (float s) noexcept
{
    // Both slopes reach about 1 at the ends: 0 gives -1 and 1 gives +1, with a flat zero between
    // 0.24 and 0.26.
    if (s < 0.24f)
        return (s - 0.24f) * 4.166f;
    if (s > 0.26f)
        return (s - 0.26f) * 1.35135f;
    return 0.0f;
}

void StringVoice::prepare (double internalRate) noexcept
{
    sampleRate = internalRate > 0.0 ? internalRate : 48000.0;
    rateDiffers = std::abs (sampleRate - 48000.0) > 1.0;
    dcCoefficient = static_cast<float> (1.0 - 20.0 / std::max (sampleRate, 1.0));
    dcInput = 0.0f;
    reset();
}

void StringVoice::reset() noexcept
{
    glideCountdown = 0;
    std::fill (std::begin (loop), std::end (loop), 0.0f);
    std::fill (std::begin (dispersionRing), std::end (dispersionRing), 0.0f);
    loopIndex = 0;
    dispersionIndex = 0;
    mix = mixTarget;
    gain = gainTarget;
    history1 = history2 = s1 = s2 = dcInput = 0.0f;
    delay = f0 > 0.0f ? clampLoopLength (1.0f / f0) : 218.0f;
    position = positionTarget;
    dispersion = dispersionTarget;
    correction = correctionTarget;
    noiseState = 0.0f;
    random[0] = seed0;
    random[1] = seed1;
    ratePhase = 1.0f;
    lastMain = previousMain = lastTap = previousTap = 0.0f;
    tension = 0.0f;
}

void StringVoice::setParameters (float frequencyHz, float b, float c, float d, float e, float glide) noexcept
{
    const float fs = static_cast<float> (sampleRate);
    float target = frequencyHz / fs;
    // The comparison also turns NaN into 0; the floor on f0 below then keeps 1 / f0 finite.
    target = target > 0.0f ? std::min (target, 0.49f) : 0.0f;
    f0 = f0 + clamp01 (glide) * (target - f0);
    f0 = std::max (f0, 0.000001f);

    dispersionTarget = std::clamp (b, -1.0f, 1.0f);
    const float m = clamp01 (c);
    const float o = clamp01 (d);
    brightness = m;
    damping = o;
    positionTarget = 0.5f - 0.98f * std::abs (clamp01 (e) - 0.5f);

    const float length = clampLoopLength (1.0f / f0);
    delayTarget = length;
    // Stays 1 unless the period was clamped: 20 Hz at 48000 needs 2400 samples, gets 2044, and
    // yields about 0.85.
    rateRatio = f0 * length;
    if (rateRatio >= 0.9999f)
    {
        rateRatio = 1.0f;
        ratePhase = 1.0f;
    }

    const float decaySeconds = 0.07f * std::exp2 (8.0f * o * (2.0f - o));
    // Gain per pass for a 60 dB fall over decaySeconds, since -120 / 12 is ten halvings. At 220 Hz
    // and 0.07 s, u is about -7.8 and w about 0.64.
    const float u = -120.0f * length / (decaySeconds * fs * rateRatio);
    float w = std::exp2 (std::max (u, -127.0f) / 12.0f);

    noiseAmount = std::exp2 (4.0f * m - 4.0f);

    float mixB = m * m;
    float offset = std::min (24.0f + 48.0f * o * o + 24.0f * m * m, 84.0f);
    float cutoff = std::min (std::exp2 (offset / 12.0f) * f0, 0.499f);

    // q runs from 0 to 1 over the last twentieth, so the loss fades out without a step until w
    // reaches 1.
    if (o >= 0.95f)
    {
        const float q = 20.0f * (o - 0.95f);
        cutoff += q * (0.4999f - cutoff);
        offset += q * (128.0f - offset);
        mixB += q * (1.0f - m * m);
        w += q * (1.0f - w);
    }

    if (rateDiffers)
    {
        const float period48 = clampLoopLength (48000.0f / (f0 * fs));
        const float j = std::cos (2.0f * pi / length);
        if (j < 1.0f)
        {
            // Keeps the loss at the fundamental as it is at 48000 Hz. At 96000 the cosine ratio is
            // near 4, so a mix of 0.9 becomes about 0.6.
            const float loss = (1.0f - mixB) * (1.0f - std::cos (2.0f * pi / period48)) / (1.0f - j);
            mixB = loss > 1.0f ? 0.0f : std::min (1.0f - loss, 1.0f);
        }
    }

    const float z = cutoff * cutoff;
    // Polynomial approximation of tan(pi * cutoff), which needs cutoff below 0.5.
    g = cutoff * (pi + z * (10.335366f + z * (40.820698f + z * (161.2053f + z * (86.462036f + 2799.8835f * z)))));
    k = 2.0f;
    a1 = 1.0f / ((1.0f + g) * (1.0f + g));
    gainTarget = w;
    mixTarget = mixB;

    // Fraction of the period left after the lag of two poles; an offset of 24 gives about 0.92.
    correctionTarget = 1.0f - std::atan (std::exp2 (-offset / 12.0f)) / pi;
    updateDispersionCompensation();
}

void StringVoice::setPitchCompensation (bool shouldCompensate) noexcept
{
    if (shouldCompensate == pitchCompensation)
        return;
    pitchCompensation = shouldCompensate;
    updateDispersionCompensation();
}

void StringVoice::updateDispersionCompensation() noexcept
{
    dispersionScale = 1.0f;
    dispersionScaleActive = false;

    const float b = dispersionTarget;
    if (! pitchCompensation || ! (b > 0.0001f) || ! (b < 0.32f))
        return;

    const float length = delayTarget;
    // Full strength up to b = 0.19, fading to zero at 0.32.
    const float strength = std::min ((0.32f - b) * 7.692308f, 1.0f);
    const float f = b * (2.0f - b);
    const float h = std::max (length * correction - 1.0f, 4.0f);
    const float allpassLength = std::floor (0.475f * f * h);
    if (! (allpassLength >= 4.0f && h - 0.475f * f * h >= 4.0f))
        return;

    const float u = -0.618f * b / (std::abs (b) + 0.15f);
    const float omega = 2.0f * pi / length;
    const float phi = std::atan (u * std::sin (omega * allpassLength) / (1.0f - u * std::cos (omega * allpassLength)));
    // Share of h left once the allpass phase delay at the fundamental is taken out.
    const float a = 1.0f - (omega * allpassLength + 2.0f * phi) * length / (2.0f * pi * h);
    const float base = 1.0f - 0.475f * f;
    dispersionScale = base + strength * (std::max (a, 0.0f) - base);
    dispersionScaleActive = true;
}

} // namespace granular::fx
