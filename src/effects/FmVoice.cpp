#include "effects/FmVoice.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Semitones, 129 entries over structure 0..1 (index = 128 x structure).
constexpr float ratioTable[129] = {
    -12.0f, -12.0f, -12.0f, -11.84f, -11.84f, -11.84f, -11.11f, -10.38f, -9.65f, -8.92f, -8.19f, -7.46f, -6.73f,
    -6.0f, -6.0f, -6.0f, -5.54551f, -5.09102f, -4.63653f, -4.18205f, -4.18205f, -4.18205f, -3.65929f, -3.13653f,
    -2.61378f, -2.09102f, -1.56827f, -1.04551f, -0.522756f, 0.0f, 0.0f, 0.0f, 0.16f, 0.16f, 0.16f, 0.89f, 1.62f,
    2.35f, 3.08f, 3.81f, 4.54f, 5.27f, 6.0f, 6.0f, 6.0f, 6.45449f, 6.90898f, 7.36347f, 7.81795f, 7.81795f, 7.81795f,
    8.28553f, 8.75311f, 9.22068f, 9.68826f, 9.68826f, 9.68826f, 10.2662f, 10.8441f, 11.4221f, 12.0f, 12.0f, 12.0f,
    12.16f, 12.16f, 12.16f, 12.6298f, 13.0996f, 13.5693f, 14.0391f, 14.0391f, 14.0391f, 14.9076f, 15.7761f,
    16.6447f, 17.5132f, 17.5132f, 17.5132f, 18.0f, 18.0f, 18.0f, 18.5098f, 19.0196f, 19.0196f, 19.0196f, 19.818f,
    19.818f, 19.818f, 20.6639f, 21.5098f, 21.5098f, 21.5098f, 22.1323f, 22.7549f, 23.3774f, 24.0f, 24.0f, 24.0f,
    24.5098f, 25.0196f, 25.0196f, 25.0196f, 25.474f, 25.9285f, 26.383f, 26.8375f, 26.8375f, 26.8375f, 27.3503f,
    27.8631f, 27.8631f, 27.8631f, 28.3974f, 28.9316f, 29.4658f, 30.0f, 30.0f, 30.0f, 30.75f, 31.5f, 32.25f, 33.0f,
    33.75f, 34.5f, 35.25f, 36.0f, 36.0f, 36.0f, 36.0f
};

// Phase increment of a rate (cycles per sample) as an unsigned 32-bit step.
std::uint32_t toPhaseStep (double cyclesPerSample) noexcept
{
    const double step = cyclesPerSample * 4294967296.0;
    if (! (step > 0.0))
        return 0;
    if (step >= 4294967296.0)
        return 0xffffffffu;
    return static_cast<std::uint32_t> (step);
}

std::uint32_t saturate32 (double x) noexcept
{
    if (! (x > 0.0))
        return 0;
    if (x >= 4294967295.0)
        return 0xffffffffu;
    return static_cast<std::uint32_t> (x);
}

const float* sineTable() noexcept
{
    struct Table
    {
        float values[FmVoice::tableSize + 1];
        Table() noexcept
        {
            for (int i = 0; i <= FmVoice::tableSize; ++i)
                values[i] = static_cast<float> (std::sin (twoPi * i / FmVoice::tableSize));
        }
    };
    static const Table table; // built once, thread-safe, on the first prepare
    return table.values;
}

float decayCoefficient (float seconds, float rate) noexcept
{
    return 1.0f - std::pow (0.001f, 1.0f / (seconds * rate));
}
} // namespace

const float* FmVoice::silentTable() noexcept
{
    static constexpr float zeros[tableSize + 1] {};
    return zeros;
}

float fmRatioSemitones (float structure) noexcept
{
    const float s = std::clamp (structure, 0.0f, 0.99999f);
    const float scaled = 128.0f * s;
    const int h = std::clamp (static_cast<int> (scaled), 0, 127);
    return ratioTable[h] + (scaled - static_cast<float> (h)) * (ratioTable[h + 1] - ratioTable[h]);
}

void FmVoice::prepare (double rate) noexcept
{
    sampleRate = static_cast<float> (rate > 0.0 ? rate : 48000.0);
    sine = sineTable();

    const float fs = sampleRate;
    lowCoefficient = static_cast<float> (twoPi * std::min (160.0f / fs, 0.158f));
    highCoefficient = static_cast<float> (twoPi * std::min (1600.0f / fs, 0.158f));
    lowAttack = 160.0f / fs;
    lowRelease = std::sqrt (8.0f / fs * 160.0f / fs);
    midAttack = std::sqrt (160.0f / fs * 1600.0f / fs);
    midRelease = 160.0f / fs;
    highAttack = std::sqrt (800.0f / fs);
    highRelease = std::sqrt (160.0f / fs * 1600.0f / fs);

    lp1 = bp1 = lp2 = bp2 = 0.0f;
    envLow = envMid = envHigh = 0.0f;
    brightnessTrack = 0.0f;
    f0 = lastCarrier = lastModulator = 220.0f / fs;
    structure = brightness = damping = lastBrightness = 0.5f;
    position = lastPosition = 0.0f;
    reset();
}

void FmVoice::reset() noexcept
{
    level = indexEnvelope = amplitude = index = feedback = 0.0f;
    carrierPhase = modulatorPhase = 0;
    lp1 = bp1 = lp2 = bp2 = 0.0f;
    envLow = envMid = envHigh = 0.0f;
    brightnessTrack = 0.0f;
    controlCounter = 0;
}

void FmVoice::strike() noexcept
{
    level = 1.0f;
    indexEnvelope = 1.0f;
}

void FmVoice::updateControls() noexcept
{
    const float d = std::clamp (damping, 0.0f, 1.0f);
    releaseEnable = d >= 0.9f ? 10.0f - 10.0f * d : 1.0f;
    if (! (d == releasesFor && sampleRate == releasesRate))
    {
        levelRelease = decayCoefficient (0.1f * std::exp2 (8.0f * d), sampleRate);
        indexRelease = decayCoefficient (0.1f * std::exp2 (7.0f * d), sampleRate);
        releasesFor = d;
        releasesRate = sampleRate;
    }
    if (! (structure == ratioFor))
    {
        ratio = std::exp2 (fmRatioSemitones (structure) / 12.0f);
        ratioFor = structure;
    }
    const float modulatorTarget = std::min (f0 * ratio, 0.5f);
    const float positionValue = 2.0f * position - 1.0f;
    constexpr float inverseSteps = 1.0f / 24.0f;

    carrierRate = lastCarrier;
    carrierStep = (f0 - lastCarrier) * inverseSteps;
    modulatorRate = lastModulator;
    modulatorStep = (modulatorTarget - lastModulator) * inverseSteps;
    brightnessRamp = lastBrightness;
    brightnessStep = (brightness - lastBrightness) * inverseSteps;
    positionRamp = lastPosition;
    positionStep = (positionValue - lastPosition) * inverseSteps;
    positionTarget = positionValue;

    lastCarrier = f0;
    lastModulator = modulatorTarget;
    lastBrightness = brightness;
    lastPosition = positionValue;
}

float FmVoice::readTable (std::uint32_t phase) const noexcept
{
    const std::uint32_t i = phase >> 20;
    const float f = static_cast<float> (static_cast<std::uint32_t> (phase << 12)) * 2.3283064e-10f;
    return sine[i] + f * (sine[i + 1] - sine[i]);
}

FmVoice::Output FmVoice::process (float x) noexcept
{
    if (controlCounter == 0)
        updateControls();
    controlCounter = (controlCounter + 1) % 24;

    lp1 += bp1 * highCoefficient;
    const float hp1 = x - 2.0f * bp1 - lp1;
    bp1 += hp1 * highCoefficient;
    lp2 += bp2 * lowCoefficient;
    const float hp2 = lp1 - 2.0f * bp2 - lp2;
    bp2 += hp2 * lowCoefficient;

    const auto follow = [] (float& env, float band, float attack, float release) {
        const float d = std::abs (band) - env;
        env += d * (d > 0.0f ? attack : release);
    };
    follow (envLow, lp2, lowAttack, lowRelease);
    follow (envMid, hp2, midAttack, midRelease);
    follow (envHigh, hp1, highAttack, highRelease);

    const float total = envLow + envMid + envHigh;
    const float share = (0.5f * envMid + envHigh) / (total + 0.001f);
    brightnessTrack += (share - brightnessTrack) * (share > brightnessTrack ? 0.05f : 0.001f);

    level += (total - level) * (total > level ? 0.05f : levelRelease);

    const float indexTarget = brightnessTrack * (2.0f - total) * 2.0f * total;
    indexEnvelope += (indexTarget - indexEnvelope) * (indexTarget > indexEnvelope ? 0.01f : indexRelease);

    brightnessRamp += brightnessStep;
    const float e = brightnessRamp;
    const float e2 = e * e;
    const float shaped = 0.5f + releaseEnable * (indexEnvelope - 0.5f);
    float target, upRate, downRate;
    if (e2 >= 0.5f)
    {
        target = 2.0f * shaped + 4.0f * e2 - 2.0f;
        upRate = 0.02f;
        downRate = 0.02f;
    }
    else
    {
        target = 4.0f * e2 * shaped;
        upRate = 0.005f + 0.03f * e2;
        downRate = upRate;
    }
    if (target > index)
        index = std::min (target, index + upRate);
    else
        index = std::max (target, index - downRate);

    modulatorRate += modulatorStep;
    const double bend = positionTarget < 0.0f ? 1.0 + feedback * 0.5 * positionTarget * positionTarget : 1.0;
    modulatorPhase += toPhaseStep (static_cast<double> (modulatorRate) * bend);

    carrierRate += carrierStep;
    carrierPhase += toPhaseStep (carrierRate);

    positionRamp += positionStep;
    const float p = positionRamp;
    const double spread = p > 0.0f ? static_cast<double> (p) * p * 134217728.0 : 0.0;
    const std::uint32_t offset = 8u * saturate32 (feedback * spread + 2147483648.0);

    const float v = readTable (modulatorPhase + offset);
    const std::uint32_t carrierOffset = 8u * saturate32 (static_cast<double> (index) * v * 536870912.0 + 2147483648.0);
    const float y = readTable (carrierPhase + carrierOffset);

    feedback += 0.1f * (y - feedback);
    // A loud input drives the index envelope negative; an amplitude rate
    // outside 0..1 would make the follower overshoot and diverge.
    const float amplitudeRate = std::clamp (0.005f + 0.045f * index, 0.005f, 1.0f);
    amplitude += amplitudeRate * (1.0f - releaseEnable + releaseEnable * level - amplitude);

    return { (y + 0.5f * v) * amplitude, 0.5f * v * amplitude };
}
} // namespace granular::fx
