#pragma once

#include <cstdint>

namespace granular::fx
{
// A bank of up to 64 band-pass resonators tuned to a stretchable partial
// series. Fed one mono sample at a time; returns the sum of the even-numbered
// partials and the sum of the odd-numbered ones. The owner sets the rate and
// qScale (internal rate / 48000) and then calls reset().
struct ModalBank
{
    static constexpr int capacity = 64;

    int modeCount = 60;
    double sampleRate = 48000.0;
    float qScale = 1.0f;

    alignas (32) float g[capacity] {};
    alignas (32) float k[capacity];
    alignas (32) float a1[capacity];
    alignas (32) float s1[capacity] {};
    alignas (32) float s2[capacity] {};
    alignas (32) float out[capacity] {};
    alignas (32) float weight[capacity] {};
    std::uint8_t aboveNyquist[capacity] {};
    std::uint8_t retrigger[capacity] {};
    bool anyRetrigger = false;

    int activeCount = 0;
    float cachedPosition = -1.0f;
    int cachedCount = 0;
    float positionTarget = 0.5f;
    float positionSmoothed = 0.5f;

    float f0 = 0.0f;
    float structure = -1.0f;
    float brightnessSquared = -1.0f;
    float damping = -1.0f;
    bool initialised = false;

    struct Output
    {
        float even = 0.0f;
        float odd = 0.0f;
    };

    ModalBank() noexcept;

    // Rate and Q scale for an internal rate, then a reset.
    void prepare (double internalRate) noexcept;
    void reset() noexcept;
    void setParameters (float frequencyHz, float newStructure, float newBrightnessSquared, float newDamping,
                        float position) noexcept;
    Output process (float x) noexcept;

    void computeModes() noexcept;

private:
    void updateWeights (float p) noexcept;
};
} // namespace granular::fx
