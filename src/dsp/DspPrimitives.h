#pragma once

#include "dsp/EqCoefficients.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace granular::fx
{
// True unless the float's exponent field is all ones (NaN or an infinity).
// Works on the bits, so it stays correct whatever the compiler assumes about NaN.
inline bool isFiniteFloat (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// Limits a control value to lo..hi. NaN falls to lo, so a broken value never
// reaches a coefficient or a delay time.
inline float limit (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }
inline float clamp01 (float v) noexcept { return limit (v, 0.0f, 1.0f); }

// One stereo sample pair, as the reverb engines return their wet output.
struct StereoFrame
{
    float left = 0.0f;
    float right = 0.0f;
};

// Coefficients of one topology-preserving state-variable section; the states
// belong to whoever runs it. `k` is set by the owner and kept by setCutoff.
struct SvfCoefficients
{
    float g = 0.0f;
    float k = 1.4142135f;
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;

    void setCutoff (float cutoffHz, double sampleRate) noexcept;
};

// Two integrator states of one state-variable section, with the step that
// runs it. Returns the low-pass; band-pass and high-pass are derived.
struct SvfState
{
    float s1 = 0.0f;
    float s2 = 0.0f;

    void clear() noexcept { s1 = s2 = 0.0f; }

    // Runs one sample; bp receives the band-pass output, the result is the low-pass.
    inline float tick (const SvfCoefficients& c, float x, float& bp) noexcept
    {
        const float e = x - s2;
        bp = c.a1 * s1 + c.a2 * e;
        const float lp = s2 + c.a2 * s1 + c.a3 * e;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        return lp;
    }

    inline float lowPass (const SvfCoefficients& c, float x) noexcept
    {
        float bp;
        return tick (c, x, bp);
    }

    inline float highPass (const SvfCoefficients& c, float x) noexcept
    {
        float bp;
        const float lp = tick (c, x, bp);
        return x - c.k * bp - lp;
    }
};

// Cookbook biquad high-pass, designed in double precision at min(fc, 0.45 fs)
// (1 Hz for anything below 1 Hz or NaN).
eq::Coefficients designHighPass (double sampleRate, double cutoffHz, double q);

// 4x oversampling low-pass pair: a 65-tap Kaiser-windowed sinc (cutoff 0.11 of
// the oversampled rate) split into polyphase interpolation phases for the
// up-sampler and used whole by the down-sampler. Up then down delays a signal
// by 16 base-rate samples. Each user keeps its own instance with its histories.
struct OversamplingFir
{
    static constexpr int kernelLength = 65;
    static constexpr int phaseLength = 16;
    static constexpr int downLength = 68;

    float worstCaseGain = 1.0001f;
    alignas (32) float phase1[phaseLength] {};
    alignas (32) float phase2[phaseLength] {};
    alignas (32) float phase3[phaseLength] {};
    alignas (32) float kernel[72] {}; // 65 taps, zero-padded to a multiple of eight

    // Histories are stored twice so every dot product reads contiguous memory;
    // write indices step downwards.
    alignas (32) float upHistory[2 * phaseLength] {};
    int upIndex = 0;
    alignas (32) float downHistory[2 * downLength] {};
    int downIndex = 0;

    void design();
    void clearHistories() noexcept;

    // One base-rate sample in, four sub-samples out in time order.
    void upsample (float x, float* out4) noexcept;
    // The two halves of upsample: the sample into the history, and the four
    // sub-samples of the history as it stands.
    void push (float x) noexcept;
    void subSamples (float* out4) const noexcept;
    // Four sub-samples in time order, one base-rate sample out.
    float downsample (const float* in4) noexcept;
    // Only the history step of downsample.
    void pushDown (const float* in4) noexcept;
};

// The two channels of a stereo pair through their own down-sampling FIRs at
// once. Each sum keeps the order of downsample, so the results are its; the
// sums are chains of dependent adds, and two side by side run in the time of one.
void downsamplePair (OversamplingFir& a, OversamplingFir& b, const float* inA, const float* inB, float& ya,
                     float& yb) noexcept;

// Catmull-Rom read of a 2048-float ring written at decreasing indices
// ((index - 1) & 2047): distance D reads the sample written D steps before the
// one at the write index, interpolating toward older samples.
inline float readRingCubic (const float* ring, int writeIndex, float distance) noexcept
{
    const float whole = std::floor (distance);
    const int i = writeIndex + static_cast<int> (whole);
    const float t = distance - whole;
    const float xm1 = ring[(i - 1) & 2047];
    const float x0 = ring[i & 2047];
    const float x1 = ring[(i + 1) & 2047];
    const float x2 = ring[(i + 2) & 2047];
    return x0 + t * (x1 - xm1) * 0.5f + t * t * (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2)
           + t * t * t * (1.5f * (x0 - x1) + (x2 - xm1) * 0.5f);
}

// One bar of four beats in ms. The tempo is the synced tempo when positive,
// else the given tempo when positive, else the track's bpm value, held to 20..300.
double beatPeriodMs (double syncedTempo, double tempo, double bpm) noexcept;

// 2 tanh(x / 2), in double and rounded to float (NaN passed on): the delay
// feedback's saturation.
float saturateHalf (float x) noexcept;
#if defined(__SSE2__)
// saturateHalf of four values in place, bit for bit, without a library call
// for all but the rare value that lies too close to the middle of two floats.
void saturateHalf4 (float* values) noexcept;
// saturateHalf4 of `count` groups of four values in a row, on four double
// lanes where the processor has AVX.
void saturateHalfGroups (float* values, int count) noexcept;
#endif

// Polyphase half-band allpass resampler pair (up-sampler design A, down-sampler
// design B). Only the design and the storage live here; the delay stage's
// feedback saturator runs it.
struct HalfBandResampler
{
    struct Design
    {
        // Direct-path coefficients, then the delayed path's without its leading
        // pure delay.
        std::vector<float> coefficients;
        std::vector<float> laneCoefficients; // every coefficient four times
        // Per section, the lanes of a channel pair: channel 0's direct and
        // delayed path, then channel 1's (0 where the delayed path is shorter).
        std::vector<float> pairCoefficients;
        int length = 0;
        int directCount = 0;
    };

    int channels = 1;
    Design upDesign; // A: transition 0.05, -90 dB
    Design downDesign; // B: transition 0.06, -75 dB

    std::vector<float> upState; // channels x upDesign.length
    std::vector<float> downState; // channels x downDesign.length
    std::vector<float> delayState; // one per channel
    // The first two channels' section states, lane by lane as in
    // pairCoefficients (the states of further channels are in upState and
    // downState).
    std::vector<float> upWork; // 4 x upDesign.length
    std::vector<float> downWork; // 4 x downDesign.length
    int upPosition = 0;
    int downPosition = 0;

    void prepare (int channelCount);
    void reset() noexcept;

    // The delay stage's feedback saturator, once per sample: `values` holds one
    // feedback value per channel (already times the gain g) and receives its
    // 2x oversampled 2 tanh(x / 2). After 64 samples of g = 0 the unit clears
    // itself and passes values through until g returns.
    void process (int channelCount, int& idleCountdown, float gain, float* values) noexcept;

    // process for `count` samples in a row, at most two channels: sample i's
    // values are pairs[2 i] and pairs[2 i + 1] (the second unused for one
    // channel) and its gain gains[i]. The results are process's, bit for bit;
    // each filter runs over many samples at a time with its state held close.
    void processRun (int channelCount, int& idleCountdown, const float* gains, float* pairs, int count) noexcept;
};
} // namespace granular::fx
