#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace granular::fx
{
// Modulator ratio of the FM voice in semitones for a structure value
// (plateaus at musical ratios, linear between the table's entries).
float fmRatioSemitones (float structure) noexcept;

// The ramps of the per-sample controls over the next 24 samples.
struct FmVoiceRamps
{
    float carrierRate = 0.0f, carrierStep = 0.0f;
    float modulatorRate = 0.0f, modulatorStep = 0.0f;
    float brightnessRamp = 0.0f, brightnessStep = 0.0f;
    float positionRamp = 0.0f, positionStep = 0.0f;
    float positionTarget = 0.0f;
};

// The settings of one FM voice and the control-rate state derived from them,
// apart from the per-sample state so that a bank can keep that in lanes.
struct FmVoiceControls
{
    float sampleRate = 48000.0f;
    float f0 = 0.0f;
    float structure = 0.5f;
    float brightness = 0.5f;
    float damping = 0.5f;
    float position = 0.0f;

    float lastCarrier = 0.0f, lastModulator = 0.0f, lastBrightness = 0.0f, lastPosition = 0.0f;

    float releaseEnable = 1.0f;
    float levelRelease = 0.0f;
    float indexRelease = 0.0f;
    // The inputs the releases and the ratio were last computed from: the
    // powers are redone only when one of them changes (NaN forces it).
    float releasesFor = -1.0f;
    float releasesRate = -1.0f;
    float ratioFor = -1.0f;
    float ratio = 1.0f;

    void prepareControls (float rate) noexcept;
    // Recomputes the releases and the ratio and starts the next ramps.
    FmVoiceRamps nextRamps() noexcept;
};

// The band splitter and envelope follower coefficients at a rate.
struct FmVoiceBands
{
    float lowCoefficient = 0.0f;
    float highCoefficient = 0.0f;
    float lowAttack = 0.0f, lowRelease = 0.0f;
    float midAttack = 0.0f, midRelease = 0.0f;
    float highAttack = 0.0f, highRelease = 0.0f;

    static FmVoiceBands forRate (float rate) noexcept;
};

// sin (2 pi i / 4096), i = 0..4096: one table for every voice, made on the
// first call (a voice's own copy would be 16 KB of cache apiece).
const float* fmSineTable() noexcept;

// Two-operator phase-modulation voice played by its input: three band
// envelopes of the input set its level, modulation index and brightness.
// The owner writes f0 (fraction of the rate), structure, brightness, damping
// and position directly; controls ramp over blocks of 24 samples.
struct FmVoice : FmVoiceControls, FmVoiceBands
{
    static constexpr int tableSize = 4096;
    static const float* silentTable() noexcept;

    struct Output
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // All zeros until the first prepare.
    const float* sine = silentTable();

    float lp1 = 0.0f, bp1 = 0.0f, lp2 = 0.0f, bp2 = 0.0f;

    float envLow = 0.0f, envMid = 0.0f, envHigh = 0.0f;
    float brightnessTrack = 0.0f;

    float carrierRate = 0.0f, carrierStep = 0.0f;
    float modulatorRate = 0.0f, modulatorStep = 0.0f;
    float brightnessRamp = 0.0f, brightnessStep = 0.0f;
    float positionRamp = 0.0f, positionStep = 0.0f;
    float positionTarget = 0.0f;

    float level = 0.0f;
    float indexEnvelope = 0.0f;
    float amplitude = 0.0f;
    float index = 0.0f;
    float feedback = 0.0f;

    std::uint32_t carrierPhase = 0;
    std::uint32_t modulatorPhase = 0;
    int controlCounter = 0;

    void prepare (double rate) noexcept;
    void reset() noexcept;
    // A melody note: opens the level and index envelopes at once.
    void strike() noexcept;
    void updateControls() noexcept;
    Output process (float x) noexcept;

private:
    float readTable (std::uint32_t phase) const noexcept;
};

// Inline: the voices of a bank are rendered side by side, and each call is a
// long chain of dependent steps that only overlap when the compiler sees them
// together.
namespace fmvoice
{
// Phase increment of a rate (cycles per sample) as an unsigned 32-bit step.
inline std::uint32_t toPhaseStep (double cyclesPerSample) noexcept
{
    const double step = cyclesPerSample * 4294967296.0;
    if (! (step > 0.0))
        return 0;
    if (step >= 4294967296.0)
        return 0xffffffffu;
    return static_cast<std::uint32_t> (step);
}

inline std::uint32_t saturate32 (double x) noexcept
{
    if (! (x > 0.0))
        return 0;
    if (x >= 4294967295.0)
        return 0xffffffffu;
    return static_cast<std::uint32_t> (x);
}
} // namespace fmvoice

inline float FmVoice::readTable (std::uint32_t phase) const noexcept
{
    const std::uint32_t i = phase >> 20;
    const float f = static_cast<float> (static_cast<std::uint32_t> (phase << 12)) * 2.3283064e-10f;
    return sine[i] + f * (sine[i + 1] - sine[i]);
}

inline FmVoice::Output FmVoice::process (float x) noexcept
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

    const auto follow = [] (float& env, float band, float attack, float release)
    {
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
    modulatorPhase += fmvoice::toPhaseStep (static_cast<double> (modulatorRate) * bend);

    carrierRate += carrierStep;
    carrierPhase += fmvoice::toPhaseStep (carrierRate);

    positionRamp += positionStep;
    const float p = positionRamp;
    const double spread = p > 0.0f ? static_cast<double> (p) * p * 134217728.0 : 0.0;
    const std::uint32_t offset = 8u * fmvoice::saturate32 (feedback * spread + 2147483648.0);

    const float v = readTable (modulatorPhase + offset);
    const std::uint32_t carrierOffset =
        8u * fmvoice::saturate32 (static_cast<double> (index) * v * 536870912.0 + 2147483648.0);
    const float y = readTable (carrierPhase + carrierOffset);

    feedback += 0.1f * (y - feedback);
    // A loud input drives the index envelope negative; an amplitude rate
    // outside 0..1 would make the follower overshoot and diverge.
    const float amplitudeRate = std::clamp (0.005f + 0.045f * index, 0.005f, 1.0f);
    amplitude += amplitudeRate * (1.0f - releaseEnable + releaseEnable * level - amplitude);

    return { (y + 0.5f * v) * amplitude, 0.5f * v * amplitude };
}
} // namespace granular::fx
