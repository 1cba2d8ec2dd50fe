#pragma once

#include "dsp/DspPrimitives.h"
#include "dsp/PhaseRotator.h"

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

    void prepare (double fs);
    void reset() noexcept;
    void setSizeDamping (float size, float dampingAmount) noexcept;
    bool isActive() const noexcept { return hold || holdAmount > 0.0f; }
    StereoFrame process (float left, float right) noexcept;

    // Length at the reference rate scaled to the prepared rate (at least 4).
    static int scaledLength (float scale, int referenceLength) noexcept;
};
} // namespace granular::fx
