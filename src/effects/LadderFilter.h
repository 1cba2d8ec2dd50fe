#pragma once

#include "dsp/DspPrimitives.h"

namespace granular::fx
{
// Resonance compensation of the ladder against its sample rate: entry i belongs
// to the frequency i * fs / 256. One per distinct rate, never freed.
struct LadderTuningTable
{
    double sampleRate = 0.0;
    float indexScale = 0.0f;
    float compensation[129] {};
};

// Cutoff and feedback corrections of a ladder run at four times the base rate,
// so that it resonates where and as strongly as the base-rate ladder.
struct OversampledLadderTables
{
    double sampleRate = 0.0;
    float indexScale = 0.0f;
    float cutoffRatio[129] {};
    float feedbackRatio[129] {};
};

// Process-wide caches, built on the first request for a rate under their own
// mutex; only prepare paths ask for them.
const LadderTuningTable* ladderTuningTable (double sampleRate);
const OversampledLadderTables* oversampledLadderTables (double baseRate);

// Loop gain at the resonance frequency of a ladder with this coefficient cutoff.
double ladderPeakGain (double sampleRate, double coefficientCutoff) noexcept;
// Resonance frequency in Hz; stores the loop gain there.
double ladderPeakFrequency (double coefficientCutoff, double sampleRate, double& peakGain) noexcept;

// The 1025-entry tanh lookup (-5..5), built once per process.
const float* tanhTable() noexcept;

inline float fastTanhWith (const float* table, float x) noexcept
{
    if (x != x)
        return x;
    float t = x * 102.4f + 512.0f;
    t = t > 0.0f ? (t < 1023.9999f ? t : 1023.9999f) : 0.0f;
    const int i = (int) t;
    return table[i] + (t - (float) i) * (table[i + 1] - table[i]);
}

float fastTanh (float x) noexcept;
inline float softSaturate (float x) noexcept { return 2.0f * fastTanh (0.5f * x); }
// Resonance parameter 0.1..10 (as the SVF takes it) to ladder resonance 0..1.
float ladderResonance (float q) noexcept;

// The products of a ladder's coefficients one sample's step takes.
template<typename V>
struct LadderGains
{
    V halfInputGain, feedbackSaturationGain, inputLevel, fourFeedback, feedbackLevel, compensatedInput;
    V a0, a1, pole, outputGain;
};

// One sample of the ladder on a float or on lanes of ladders side by side,
// so every form takes the same operations in the same order.
template<typename V, typename Saturate>
inline V ladderStep (V x, V (&state)[5], const V (&tap)[5], const LadderGains<V>& g, Saturate saturate) noexcept
{
    const V in = saturate (g.halfInputGain * x);
    const V f = saturate (state[4] * g.feedbackSaturationGain);
    const V u = g.inputLevel * in - g.fourFeedback * (g.feedbackLevel * f - g.compensatedInput * in);
    const V s1 = g.a0 * u + g.a1 * state[0] + g.pole * state[1];
    const V s2 = g.a0 * s1 + g.a1 * state[1] + g.pole * state[2];
    const V s3 = g.a0 * s2 + g.a1 * state[2] + g.pole * state[3];
    const V s4 = g.a0 * s3 + g.a1 * state[3] + g.pole * state[4];
    state[0] = u;
    state[1] = s1;
    state[2] = s2;
    state[3] = s3;
    state[4] = s4;
    return (tap[0] * u + tap[1] * s1 + tap[2] * s2 + tap[3] * s3 + tap[4] * s4) * 2.0f * g.outputGain;
}

// Four one-pole stages with global feedback, tanh at the input and in the
// feedback path, and a five-tap output mix for six responses.
struct LadderFilter
{
    double sampleRate = 48000.0;
    float omegaScale = 0.0f;
    float cutoff = 1000.0f;
    float appliedCutoff = -1.0f;
    float pole = 0.0f;
    float a0 = 0.0f;
    float a1 = 0.0f;
    float feedback = 0.1f;
    float passbandCompensation = 0.5f;
    float feedbackBase = 0.1f;
    float oversampledFeedbackRatio = 1.0f;
    const LadderTuningTable* tuningTable = nullptr;
    float resonanceCompensation = 1.0f;
    float modeCutoffFactor = 1.395f;
    float resonance = 0.0f;
    float cutoffFactorBase = -1.0f;
    float cutoffFactorResonance = -1.0f;
    float cutoffFactorPower = 1.0f;
    bool oversampled = false;
    float oversampledIndexScale = 0.0f;
    float cutoffRatio[129] {};
    float feedbackRatio[129] {};
    float inputGain = 1.0f;
    float feedbackSaturationGain = 1.0f;
    float inputLevel = 1.0f;
    float feedbackLevel = 1.0f;
    float outputGain = 1.0f;
    float tapWeights[5] { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    float state[5] {};
    int type = 3;
    bool typeApplied = false;
    const float* tanh = tanhTable();

    void prepare (double rate);
    void prepareOversampled (const OversampledLadderTables& tables);
    void setCutoff (float c) noexcept;
    void setResonance (float x) noexcept;
    void setMode (int t) noexcept;
    void setDrive (float d) noexcept;
    void copyState (const LadderFilter& other) noexcept;
    void clearState() noexcept;

    LadderGains<float> gains() const noexcept
    {
        return { 0.5f * inputGain,
                 feedbackSaturationGain,
                 inputLevel,
                 4.0f * feedback,
                 feedbackLevel,
                 passbandCompensation * inputLevel,
                 a0,
                 a1,
                 pole,
                 outputGain };
    }

    inline float process (float x) noexcept
    {
        return ladderStep (x, state, tapWeights, gains(), [this] (float v) { return fastTanhWith (tanh, v); });
    }

private:
    void recompute() noexcept;
};

// A LadderFilter at four times the base rate between the 4x FIR pair, with a
// 33-sample input history so it can start mid-signal; doubles as the 4x soft
// saturator of the state-variable model's drive.
struct OversampledLadder
{
    OversamplingFir fir;
    LadderFilter ladder;
    // The up-sampler's three interpolation phases interleaved per tap (the
    // fourth lane zero), so one vector sum gives a channel's three new
    // sub-samples.
    alignas (16) float upPhases[OversamplingFir::phaseLength][4] {};
    float history[33] {};
    int historyIndex = 0;
    int historyCount = 0;

    void prepare (double rate);
    void reset() noexcept;

    void pushHistory (float x) noexcept
    {
        historyIndex = historyIndex + 1 >= 33 ? 0 : historyIndex + 1;
        history[historyIndex] = x;
        historyCount = historyCount < 33 ? historyCount + 1 : 33;
    }
    bool historyFull() const noexcept { return historyCount > 32; }
    float delayedInput() const noexcept { return history[(historyIndex - 16 + 33) % 33]; }

    float processLadder (float x) noexcept;
    float processSaturation (float x, float drive, float gain) noexcept;
    // A stereo pair at once, each channel as its single call would leave it:
    // the two channels' dependent chains overlap instead of queueing.
    static void processLadderPair (OversampledLadder& a, OversampledLadder& b, float xa, float xb, float& ya,
                                   float& yb) noexcept;
    static void processSaturationPair (OversampledLadder& a, OversampledLadder& b, float xa, float xb, float drive,
                                       float gain, float& ya, float& yb) noexcept;
    void prime (bool useLadder, float drive, float gain, const LadderFilter* from) noexcept;
};
} // namespace granular::fx
