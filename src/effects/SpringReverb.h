#pragma once

#include "dsp/DspPrimitives.h"

#include <vector>

namespace granular::fx
{
// A delay ring followed by 80 first-order allpasses (the dispersion that makes
// the echo chirp like a spring), a damping low-pass and a 90 Hz low cut.
struct SpringAllpassChain
{
    static constexpr int sectionCount = 80;

    std::vector<float> delay;
    int index = 0;
    float coefficients[sectionCount] {};
    float states[sectionCount] {};
    float lowState = 0.0f;
    float highState = 0.0f;
    float feedback = 0.0f;

    void prepare (int length, float coefficient);
    void reset() noexcept;
    float process (float x, float loopGain, float dampingCoefficient, float lowCut, float cutDepth) noexcept;
};

struct SpringReverb
{
    double sampleRate = 44100.0;
    float feedbackGain = 0.958f;
    float dampingCoefficient = 0.85f;
    float lowCutCoefficient = 0.0f;
    bool hold = false;
    float holdAmount = 0.0f;
    float holdStep = 1.0f / 441.0f;
    SpringAllpassChain chain1, chain2;

    void prepare (double fs);
    void reset() noexcept;
    void setSizeDamping (float size, float damping) noexcept;
    bool isActive() const noexcept { return hold || holdAmount > 0.0f; }
    StereoFrame process (float left, float right) noexcept;
};
} // namespace granular::fx
