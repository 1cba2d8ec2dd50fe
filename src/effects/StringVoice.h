#pragma once

#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <cmath>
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
    // Slots past the loop's end that mirror its first ones while the strings
    // step as lanes: a lane then reads its four interpolation taps (or its two
    // pickup taps) with one load even where they wrap round the end.
    static constexpr int loopGuard = 8;
    static constexpr int dispersionSize = 1024;

    struct Output
    {
        float main = 0.0f;
        float tap = 0.0f;
    };

    double sampleRate = 48000.0;

    alignas (32) float loop[loopSize + loopGuard] {};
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
// Inline: a bank's strings are ticked one after another for every sample, and
// their independent chains only overlap when the compiler sees them together.
inline float StringVoice::nextNoise() noexcept
{
    std::uint64_t a = random[0];
    const std::uint64_t b = random[1];
    random[0] = b;
    a ^= a << 23;
    random[1] = a ^ b ^ (a >> 17) ^ (b >> 26);
    const std::uint64_t output = random[1] + b;
    return static_cast<float> (static_cast<double> (output >> 11) * 0x1.0p-52 - 1.0);
}

inline StringVoice::Output StringVoice::tick (float x) noexcept
{
    if (glideCountdown > 0)
    {
        const float steps = static_cast<float> (glideCountdown);
        delay += (delayTarget - delay) / steps;
        correction += (correctionTarget - correction) / steps;
        --glideCountdown;
    }
    else
    {
        delay += 0.002f * (delayTarget - delay);
        correction += 0.002f * (correctionTarget - correction);
    }

    position += 0.002f * (positionTarget - position);
    dispersion += 0.002f * (dispersionTarget - dispersion);
    // A pickup closer than one sample would read the slot about to be
    // overwritten, which holds the oldest sample in the loop.
    const float tapDistance = std::max (delay * position, 1.0f);
    const float readDistance = correction * delay - 1.0f;
    // The read point walks down the loop one slot a sample, over memory last
    // written a whole period ago that other tracks' work has pushed out of
    // the cache by now: fetching the line it reaches a cache line later hides
    // the wait. A hint only, so the result is the same either way.
    __builtin_prefetch (&loop[(loopIndex + static_cast<int> (readDistance) - 17) & (loopSize - 1)]);

    float r;
    if (std::abs (dispersion) > 0.0001f)
    {
        const float h = dispersion;
        const float v = nextNoise();
        const float a = noiseAmount;
        noiseState += a * (v / (a + 0.2f) - noiseState);

        float allpassShare = 0.0f, noiseShare = 0.0f, blend = 0.0f, tensionShare = 0.0f;
        if (h > 0.0f)
        {
            allpassShare = 0.475f * h * (2.0f - h);
            noiseShare = h > 0.75f ? 0.4f * (h - 0.75f) * (h - 0.75f) : 0.0f;
        }
        else
        {
            blend = -h;
            tensionShare = h * h;
        }

        const float len =
            std::max (4.0f, (1.0f + noiseShare * noiseState - 0.01f * tensionShare * tension) * readDistance);
        const float allpassPart = allpassShare * len;
        const float mainPart = dispersionScaleActive ? len * dispersionScale : len - allpassPart;

        if (allpassPart >= 4.0f && mainPart >= 4.0f && allpassPart < 1020.0f)
        {
            const float delayed =
                dispersionRing[(dispersionIndex + static_cast<int> (allpassPart)) & (dispersionSize - 1)];
            const float y = readRingCubic (loop, loopIndex, mainPart);
            const float coefficient = -0.618f * h / (std::abs (h) + 0.15f);
            const float w = y + coefficient * delayed;
            dispersionRing[dispersionIndex] = w;
            dispersionIndex = (dispersionIndex - 1) & (dispersionSize - 1);
            r = delayed - coefficient * w;
        }
        else
        {
            r = readRingCubic (loop, loopIndex, len);
        }

        const float q = dcCoefficient * dcOutput + r - dcInput;
        dcOutput = q;
        dcInput = r;
        r = r + blend * (q - r);

        tension = 2.0f * std::max (std::abs (r) - 0.025f, 0.0f) * (r > 0.0f ? 1.0f : -1.5f);
    }
    else
    {
        r = readRingCubic (loop, loopIndex, readDistance);
    }

    r = r + x;
    mix += 0.002f * (mixTarget - mix);
    gain += 0.002f * (gainTarget - gain);
    const float filtered = (1.0f - mix) * 0.25f * (r + history2) + (0.5f + 0.5f * mix) * history1;
    history2 = history1;
    history1 = r;

    const float hp = (gain * filtered - k * s1 - g * s1 - s2) * a1;
    const float s1Next = s1 + 2.0f * g * hp;
    const float y = g * (g * hp + s1) + s2;
    s2 = s2 + g * (s1 + s1Next);
    s1 = s1Next;

    loop[loopIndex] = y;
    const int written = loopIndex;
    loopIndex = (loopIndex - 1) & (loopSize - 1);

    const int whole = static_cast<int> (tapDistance);
    const float nearer = loop[(written + whole - 1) & (loopSize - 1)];
    const float further = loop[(written + whole) & (loopSize - 1)];
    const float tap = nearer + (tapDistance - static_cast<float> (whole)) * (further - nearer);
    return { y, tap };
}

inline StringVoice::Output StringVoice::process (float x) noexcept
{
    if (rateRatio >= 1.0f)
    {
        const Output o = tick (x);
        previousMain = lastMain;
        previousTap = lastTap;
        lastMain = o.main;
        lastTap = o.tap;
        return o;
    }

    ratePhase += rateRatio;
    if (ratePhase >= 1.0f)
    {
        ratePhase -= 1.0f;
        const Output o = tick (x);
        previousMain = lastMain;
        previousTap = lastTap;
        lastMain = o.main;
        lastTap = o.tap;
    }
    return { previousMain + ratePhase * (lastMain - previousMain), previousTap + ratePhase * (lastTap - previousTap) };
}
} // namespace granular::fx
