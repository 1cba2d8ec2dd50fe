/*
 * Sets up an FM voice and refreshes its controls once every 24 samples; the per-sample audio path
 * is inline in the header. Preparing stores the sine table, the band coefficients and the starting
 * controls, then clears the running state. After that, process asks for new ramps whenever its
 * counter is at zero, and the settings become start values and steps. FmVoiceBank takes its bands
 * and ramps from the same functions, so a change here alters both.
 */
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
    -12.0f,    -12.0f,    -12.0f,    -11.84f,   -11.84f,   -11.84f,   -11.11f,   -10.38f,   -9.65f,     -8.92f,
    -8.19f,    -7.46f,    -6.73f,    -6.0f,     -6.0f,     -6.0f,     -5.54551f, -5.09102f, -4.63653f,  -4.18205f,
    -4.18205f, -4.18205f, -3.65929f, -3.13653f, -2.61378f, -2.09102f, -1.56827f, -1.04551f, -0.522756f, 0.0f,
    0.0f,      0.0f,      0.16f,     0.16f,     0.16f,     0.89f,     1.62f,     2.35f,     3.08f,      3.81f,
    4.54f,     5.27f,     6.0f,      6.0f,      6.0f,      6.45449f,  6.90898f,  7.36347f,  7.81795f,   7.81795f,
    7.81795f,  8.28553f,  8.75311f,  9.22068f,  9.68826f,  9.68826f,  9.68826f,  10.2662f,  10.8441f,   11.4221f,
    12.0f,     12.0f,     12.0f,     12.16f,    12.16f,    12.16f,    12.6298f,  13.0996f,  13.5693f,   14.0391f,
    14.0391f,  14.0391f,  14.9076f,  15.7761f,  16.6447f,  17.5132f,  17.5132f,  17.5132f,  18.0f,      18.0f,
    18.0f,     18.5098f,  19.0196f,  19.0196f,  19.0196f,  19.818f,   19.818f,   19.818f,   20.6639f,   21.5098f,
    21.5098f,  21.5098f,  22.1323f,  22.7549f,  23.3774f,  24.0f,     24.0f,     24.0f,     24.5098f,   25.0196f,
    25.0196f,  25.0196f,  25.474f,   25.9285f,  26.383f,   26.8375f,  26.8375f,  26.8375f,  27.3503f,   27.8631f,
    27.8631f,  27.8631f,  28.3974f,  28.9316f,  29.4658f,  30.0f,     30.0f,     30.0f,     30.75f,     31.5f,
    32.25f,    33.0f,     33.75f,    34.5f,     35.25f,    36.0f,     36.0f,     36.0f,     36.0f
};

} // namespace

const float* fmSineTable() noexcept
{
    struct Table
    {
        // The extra entry closes the cycle: readTable interpolates toward entry i + 1, and i
        // reaches 4095.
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

namespace
{
float decayCoefficient (float seconds, float rate) noexcept
{
    // The remaining distance shrinks to 0.001 after seconds x rate steps: 0.1 s at 48000 Hz is
    // 4800 samples, giving about 0.00144 per sample.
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
    // The upper limit keeps h + 1 inside the table. Structure 0.27 scales to 34.56, so entries 34
    // and 35 give 0.16 + 0.56 x 0.73, about 0.57 semitones.
    const float s = std::clamp (structure, 0.0f, 0.99999f);
    const float scaled = 128.0f * s;
    const int h = std::clamp (static_cast<int> (scaled), 0, 127);
    return ratioTable[h] + (scaled - static_cast<float> (h)) * (ratioTable[h + 1] - ratioTable[h]);
}

FmVoiceBands FmVoiceBands::forRate (float fs) noexcept
{
    FmVoiceBands b;
    // The cap holds both splitter coefficients just under 1 (2 pi x 0.158 = 0.993) at very low
    // rates; the high one meets it below about 10.1 kHz.
    b.lowCoefficient = static_cast<float> (twoPi * std::min (160.0f / fs, 0.158f));
    b.highCoefficient = static_cast<float> (twoPi * std::min (1600.0f / fs, 0.158f));
    b.lowAttack = 160.0f / fs;
    b.lowRelease = std::sqrt (8.0f / fs * 160.0f / fs);
    b.midAttack = std::sqrt (160.0f / fs * 1600.0f / fs);
    b.midRelease = 160.0f / fs;
    b.highAttack = std::sqrt (800.0f / fs);
    b.highRelease = std::sqrt (160.0f / fs * 1600.0f / fs);
    return b;
}

void FmVoiceControls::prepareControls (float rate) noexcept
{
    sampleRate = rate;
    f0 = lastCarrier = lastModulator = 220.0f / rate;
    structure = brightness = damping = lastBrightness = 0.5f;
    position = lastPosition = 0.0f;
}

void FmVoice::prepare (double rate) noexcept
{
    // A zero, negative or NaN rate falls back to 48000.
    const float fs = static_cast<float> (rate > 0.0 ? rate : 48000.0);
    sine = fmSineTable();
    static_cast<FmVoiceBands&> (*this) = FmVoiceBands::forRate (fs);
    // Overwrites pitch, structure, brightness, damping and position, so the owner's values must be
    // written after prepare.
    prepareControls (fs);
    reset();
}

void FmVoice::reset() noexcept
{
    level = indexEnvelope = amplitude = index = feedback = 0.0f;
    carrierPhase = modulatorPhase = 0;
    lp1 = bp1 = lp2 = bp2 = 0.0f;
    envLow = envMid = envHigh = 0.0f;
    brightnessTrack = 0.0f;
    // Makes the next process call compute fresh ramps; the owner's settings survive a reset.
    controlCounter = 0;
}

void FmVoice::strike() noexcept
{
    // The amplitude is left alone and still follows at its own rate, so a strike does not step the
    // output.
    level = 1.0f;
    indexEnvelope = 1.0f;
}

FmVoiceRamps FmVoiceControls::nextRamps() noexcept
{
    const float d = std::clamp (damping, 0.0f, 1.0f);
    // From 0.9 up the envelopes lose their hold: damping 0.95 gives 0.5, and at 1 the amplitude
    // heads for 1 whatever the level.
    releaseEnable = d >= 0.9f ? 10.0f - 10.0f * d : 1.0f;
    if (! (d == releasesFor && sampleRate == releasesRate))
    {
        // Damping 0.5 gives 1.6 s for the level and about 1.13 s for the index.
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
    // Held to half a cycle per sample, the Nyquist limit.
    const float modulatorTarget = std::min (f0 * ratio, 0.5f);
    const float positionValue = 2.0f * position - 1.0f;
    constexpr float inverseSteps = 1.0f / 24.0f;

    FmVoiceRamps r;
    r.carrierRate = lastCarrier;
    r.carrierStep = (f0 - lastCarrier) * inverseSteps;
    r.modulatorRate = lastModulator;
    r.modulatorStep = (modulatorTarget - lastModulator) * inverseSteps;
    r.brightnessRamp = lastBrightness;
    r.brightnessStep = (brightness - lastBrightness) * inverseSteps;
    r.positionRamp = lastPosition;
    r.positionStep = (positionValue - lastPosition) * inverseSteps;
    r.positionTarget = positionValue;

    // Keeping the targets, not the summed ramps, stops rounding from building up across blocks.
    lastCarrier = f0;
    lastModulator = modulatorTarget;
    lastBrightness = brightness;
    lastPosition = positionValue;
    return r;
}

void FmVoice::updateControls() noexcept
{
    const auto r = nextRamps();
    carrierRate = r.carrierRate;
    carrierStep = r.carrierStep;
    modulatorRate = r.modulatorRate;
    modulatorStep = r.modulatorStep;
    brightnessRamp = r.brightnessRamp;
    brightnessStep = r.brightnessStep;
    positionRamp = r.positionRamp;
    positionStep = r.positionStep;
    positionTarget = r.positionTarget;
}

} // namespace granular::fx
