#pragma once

#include <cstdint>

namespace granular::fx
{
// Dispersion amount of the String model for a structure value: negative below
// 0.24, zero on the 0.24..0.26 plateau, positive above.
float structureToDispersion (float structure) noexcept;

// Plucked-string resonator: a delay loop with a three-tap brightness filter,
// a decay-time loop gain, a two-pole loop low-pass, an optional dispersion
// allpass with noise and tension, and a pickup tap. Periods longer than the
// loop run on a slower clock and are interpolated back to the rate.
struct StringVoice
{
    static constexpr int loopSize = 2048;
    static constexpr int dispersionSize = 1024;

    struct Output
    {
        float main = 0.0f;
        float tap = 0.0f;
    };

    double sampleRate = 48000.0;

    alignas (32) float loop[loopSize] {};
    int loopIndex = 0;
    alignas (32) float dispersionRing[dispersionSize] {};
    int dispersionIndex = 0;

    float f0 = 220.0f / 48000.0f;
    float delayTarget = 218.0f;
    float delay = 218.0f;
    float correctionTarget = 1.0f;
    float correction = 1.0f;
    int glideCountdown = 0;
    float dispersionTarget = 0.0f;
    float dispersion = 0.0f;
    float positionTarget = 0.5f;
    float position = 0.5f;
    float brightness = 0.5f;
    float damping = 0.5f;

    float noiseAmount = 0.0f;
    float noiseState = 0.0f;
    std::uint64_t random[2] { 0xd1b54a32d192bcd0ull, 0x94d049bb1331b24dull };
    float tension = 0.0f;

    bool pitchCompensation = false;
    bool rateDiffers = false;
    bool dispersionScaleActive = false;
    float dispersionScale = 1.0f;

    float dcCoefficient = 0.9995833f;
    float dcInput = 0.0f;
    float dcOutput = 0.0f;

    float mixTarget = 0.0f;
    float mix = 0.0f;
    float gainTarget = 1.0f;
    float gain = 1.0f;
    float history1 = 0.0f;
    float history2 = 0.0f;
    float g = 0.0f;
    float k = 1.0f;
    float a1 = 1.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    float rateRatio = 1.0f;
    float ratePhase = 1.0f;
    float lastMain = 0.0f;
    float previousMain = 0.0f;
    float lastTap = 0.0f;
    float previousTap = 0.0f;

    void prepare (double internalRate) noexcept;
    void reset() noexcept;
    void setParameters (float frequencyHz, float newDispersion, float newBrightness, float newDamping,
                        float newPosition, float glide) noexcept;
    // Follow mode: keeps the pitch on the note while the dispersion allpass adds delay.
    void setPitchCompensation (bool shouldCompensate) noexcept;

    Output tick (float x) noexcept;
    Output process (float x) noexcept;

private:
    void updateDispersionCompensation() noexcept;
    float nextNoise() noexcept;
};
} // namespace granular::fx
