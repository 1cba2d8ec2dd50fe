#pragma once

#include "dsp/DspPrimitives.h"

#include <vector>

namespace granular::fx
{
// Eight-line feedback delay network behind the Room, Chamber and Hall types:
// four Hadamard diffuser stages feed eight damped main lines mixed by an
// orthonormal Hadamard matrix. The rooms differ only in their table row.
struct FdnReverb
{
    static constexpr int lineCount = 8;
    static constexpr int diffuserStages = 4;

    struct Line
    {
        int length = 4;
        float decayGain = 0.0f;
        float damping = 0.0f;
    };

    struct DiffuserLine
    {
        int length = 1;
        float sign = 1.0f;
    };

    double sampleRate = 44100.0;
    bool hold = false;
    float holdAmount = 0.0f;
    float holdStep = 1.0f / 441.0f;
    Line lines[lineCount];
    DiffuserLine diffusers[diffuserStages][lineCount];
    // The lines' damping states, and the lines' and diffusers' settings laid
    // out lane by lane for the vector step; the lane copies are refreshed
    // wherever the settings above are written.
    alignas (16) float lineStates[lineCount] {};
    alignas (16) float decayLanes[lineCount] {};
    alignas (16) float dampingLanes[lineCount] {};
    alignas (16) int lengthLanes[lineCount] {};
    alignas (16) int diffuserLengthLanes[diffuserStages][lineCount] {};
    alignas (16) float diffuserSignLanes[diffuserStages][lineCount] {};
    // The longest delay each kind of line may take, fixed at prepare.
    int lineCapacity = 0;
    int diffuserCapacity = 0;
    // Every line's ring is a power-of-two span of one buffer, all written at
    // the one shared position, so a read needs no per-line index to step and
    // wrap: line l reads span l at (position - length) & mask.
    std::vector<float> lineRings; // lineCount spans of lineSpan
    std::vector<float> diffuserRings; // diffuserStages * lineCount spans of diffuserSpan
    int lineSpan = 1;
    int diffuserSpan = 1;
    int position = 0;
    int room = 2; // 0 Room, 1 Chamber, 2 Hall
    float t60Min = 1.5f;
    float t60Max = 3.5f;
    float earlyGain = 1.0938f;
    float lateGain = 1.2649f;

    void prepare (double fs);
    void reset() noexcept;
    // Rebuilds the line lengths for `room` inside the capacity reserved at
    // prepare, so a type switch on the audio thread allocates nothing.
    void setRoomLengths() noexcept;
    void setSizeDamping (float size, float damping) noexcept;
    bool isActive() const noexcept { return hold || holdAmount > 0.0f; }
    StereoFrame process (float left, float right) noexcept;

    static int nextPrime (int n) noexcept;
};
} // namespace granular::fx
