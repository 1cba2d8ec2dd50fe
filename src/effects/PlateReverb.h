#pragma once

#include "dsp/DspPrimitives.h"
#include "dsp/PhaseRotator.h"

#include <algorithm>
#include <vector>

namespace granular::fx
{
// Figure-of-eight plate: a mono input is band-limited, pre-delayed and diffused,
// then circulates in two cross-coupled tanks; seven taps per side form the
// stereo output. Lengths are given at 29761 Hz and scaled to the rate.
struct PlateReverb
{
    struct Ring
    {
        std::vector<float> data;
        int index = 0;

        void setLength (int length);
        void clear() noexcept;
        int length() const noexcept { return static_cast<int> (data.size()); }

        // Returns the oldest sample and writes x in its place.
        inline float delay (float x) noexcept
        {
            const float out = data[static_cast<size_t> (index)];
            data[static_cast<size_t> (index)] = x;
            if (++index >= length())
                index = 0;
            return out;
        }

        // The sample written n steps before the newest one.
        inline float tap (int n) const noexcept
        {
            int i = index - 1 - n;
            while (i < 0)
                i += length();
            return data[static_cast<size_t> (i)];
        }

        // What the next n calls of delay would return, without writing;
        // n <= length, so none of them reads a slot another one writes.
        void peekRun (int n, float* out) const noexcept;
        // The writes of those n calls.
        void pushRun (const float* x, int n) noexcept;
        // n calls of delay, in place.
        void delayRun (float* x, int n) noexcept;
        // tap (t) as it was after each of the last n writes, oldest first.
        void tapRun (int t, int n, float* out) const noexcept;
    };

    struct Allpass
    {
        Ring ring;
        float coefficient = 0.5f;

        inline float process (float x) noexcept
        {
            const float b = ring.data[static_cast<size_t> (ring.index)];
            const float v = x + coefficient * b;
            ring.data[static_cast<size_t> (ring.index)] = v;
            if (++ring.index >= ring.length())
                ring.index = 0;
            return b - coefficient * v;
        }

        void processRun (float* x, int n) noexcept
        {
            for (int i = 0; i < n; ++i)
                x[i] = process (x[i]);
        }
    };

    struct ModulatedAllpass
    {
        std::vector<float> ring;
        int writeIndex = 0;
        float baseDelay = 8.0f;
        float excursion = 8.0f;
        double phase = 0.0;
        double startPhase = 0.0;
        double increment = 0.0;
        PhaseRotator sine; // sin (phase); invalidated whenever phase is set

        float process (float x, float freeze) noexcept;
        void processRun (float* x, const float* freeze, int n) noexcept;
    };

    double sampleRate = 44100.0;
    float decay = 0.12f;
    float damping = 0.9995f;
    bool hold = false;
    float holdAmount = 0.0f;
    float holdStep = 1.0f / 441.0f;
    bool inputFilterOn = true;

    SvfCoefficients inputHighPass;
    SvfState inputHighPassState[2];
    Ring preDelay;

    float bandwidthState = 0.0f;
    float dampState1 = 0.0f;
    float dampState2 = 0.0f;
    float tankOut1 = 0.0f;
    float tankOut2 = 0.0f;

    Allpass inputDiffusers[4];
    ModulatedAllpass modAllpass1, modAllpass2;
    Ring delay1a, delay1b, delay2a, delay2b;
    Allpass decayAllpass1, decayAllpass2;
    int taps[14] {};

    // The ahead form: an input reaches the tank a whole pre-delay later, so
    // the output of the next samples is known before their inputs are. Each
    // stage then runs over a run of samples at a time, in the order a sample
    // would take it, which gives the same bits as `process` sample by sample.
    static constexpr int maxAheadSpan = 256;
    int aheadSpan = 0; // the longest run renderAhead may take; 0 where too short
    int pendingAhead = 0; // samples rendered ahead whose inputs are still due

    void prepare (double fs);
    void reset() noexcept;
    void setSizeDamping (float size, float dampingAmount) noexcept;
    bool isActive() const noexcept { return hold || holdAmount > 0.0f; }
    // One sample's step of the hold fade.
    float stepHoldAmount() noexcept
    {
        holdAmount = hold ? std::min (1.0f, holdAmount + holdStep) : std::max (0.0f, holdAmount - holdStep);
        return holdAmount;
    }
    StereoFrame process (float left, float right) noexcept;

    // The input filter on only. The outputs of the next n samples; the runs
    // rendered before the next absorbInputs may total at most aheadSpan.
    void renderAhead (int n, float* left, float* right) noexcept;
    // The inputs of every sample rendered ahead (n == pendingAhead).
    void absorbInputs (const float* left, const float* right, int n) noexcept;

    // Length at the reference rate scaled to the prepared rate (at least 4).
    static int scaledLength (float scale, int referenceLength) noexcept;

private:
    struct HoldRun
    {
        float h[maxAheadSpan], D[maxAheadSpan], K[maxAheadSpan];
    };
    int longestAheadSpan() const noexcept;
    void stepHold (int n, HoldRun& run) noexcept;
    void renderInputSide (int n, const HoldRun& run, float* u) noexcept;
    void renderTank (int n, const HoldRun& run, const float* u) noexcept;
    void readTaps (int n, float* left, float* right) const noexcept;
};
} // namespace granular::fx
