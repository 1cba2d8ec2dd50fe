#pragma once

namespace granular::fx
{
// One-pole coefficient for a time constant in ms (1 when the product is not positive).
float releaseCoefficient (double sampleRate, double ms) noexcept;

// The master bus's glue compressor: a side-chain high-pass, a 6 dB soft knee and
// an automatic make-up gain that keeps the mean power of the input, all set by
// one glue amount plus the release time. The on/off blend lets the bus switch
// it in and out without a step.
struct GlueCompressor
{
    static constexpr double makeupFloor = 0.0012610058; // about -58 dBFS

    double sampleRate = 48000.0;
    double thresholdDb = 6.0206;
    double ratio = 1.0;
    double slope = 0.0;
    double makeupDb = 0.0;
    double blockMaxReductionDb = 0.0;
    double reductionDb = 0.0;
    float attack = 0.0f;
    float release = 0.0f;
    float meanCoefficient = 0.0f;
    float meanIn = 0.0f, meanOut = 0.0f;
    float sumIn = 0.0f, sumOut = 0.0f;
    int count = 0;
    int warmup = 0;
    int warmupLength = 0;
    float envelope = 0.0f;

    // side-chain high-pass at 40 Hz, direct form I per channel
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1[2] {}, x2[2] {}, y1[2] {}, y2[2] {};

    // switching on the bus
    bool compActive = false;
    float compTarget = 0.0f;
    float compBlend = 0.0f;
    float compBlendStep = 1.0f;

    void prepare (double fs);
    void setControls (float glue, float releaseMs) noexcept;
    void reset() noexcept;
    // Gain for this stereo sample (make-up included).
    float process (float left, float right) noexcept;

    // Once per sub-block: glueTarget is the glue smoother's target and
    // glueGliding whether it still moves.
    void updateOnOff (float glueTarget, bool glueGliding) noexcept;
    // Applies the blended gain to both channels while the compressor is on.
    void applyInChain (float& left, float& right) noexcept;
};
} // namespace granular::fx
