#pragma once

#include <cstdint>

namespace granular::fx
{
// Modulator ratio of the FM voice in semitones for a structure value
// (plateaus at musical ratios, linear between the table's entries).
float fmRatioSemitones (float structure) noexcept;

// Two-operator phase-modulation voice played by its input: three band
// envelopes of the input set its level, modulation index and brightness.
// The owner writes f0 (fraction of the rate), structure, brightness, damping
// and position directly; controls ramp over blocks of 24 samples.
struct FmVoice
{
    static constexpr int tableSize = 4096;
    static const float* silentTable() noexcept;

    struct Output
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    float sampleRate = 48000.0f;
    // sin (2 pi i / 4096), i = 0..4096: one table for every voice, made on
    // the first prepare (a voice's own copy would be 16 KB of cache apiece);
    // all zeros until then.
    const float* sine = silentTable();

    float lowCoefficient = 0.0f;
    float highCoefficient = 0.0f;
    float lp1 = 0.0f, bp1 = 0.0f, lp2 = 0.0f, bp2 = 0.0f;

    float envLow = 0.0f, envMid = 0.0f, envHigh = 0.0f;
    float lowAttack = 0.0f, lowRelease = 0.0f;
    float midAttack = 0.0f, midRelease = 0.0f;
    float highAttack = 0.0f, highRelease = 0.0f;
    float brightnessTrack = 0.0f;

    float f0 = 0.0f;
    float structure = 0.5f;
    float brightness = 0.5f;
    float damping = 0.5f;
    float position = 0.0f;

    float carrierRate = 0.0f, carrierStep = 0.0f;
    float modulatorRate = 0.0f, modulatorStep = 0.0f;
    float brightnessRamp = 0.0f, brightnessStep = 0.0f;
    float positionRamp = 0.0f, positionStep = 0.0f;
    float lastCarrier = 0.0f, lastModulator = 0.0f, lastBrightness = 0.0f, lastPosition = 0.0f;
    float positionTarget = 0.0f;

    float releaseEnable = 1.0f;
    float levelRelease = 0.0f;
    float indexRelease = 0.0f;
    // The inputs the releases and the ratio were last computed from: the
    // powers are redone only when one of them changes (NaN forces it).
    float releasesFor = -1.0f;
    float releasesRate = -1.0f;
    float ratioFor = -1.0f;
    float ratio = 1.0f;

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
} // namespace granular::fx
