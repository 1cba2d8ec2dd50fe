#pragma once

#include "dsp/CutoffTangent.h"

#include <cmath>

namespace granular::fx
{
// A one-channel topology-preserving state-variable filter whose sums and
// roundings match juce::dsp::StateVariableTPTFilter step for step (stored
// sounds and tests were made with that one), but which takes the cutoff and
// the resonance together: the JUCE setters each recompute the tangent, and a
// modulated cutoff sets both every sample on each channel.
struct TptFilter
{
    enum class Type
    {
        lowpass,
        bandpass,
        highpass
    };

    double sampleRate = 44100.0;
    float cutoff = 1000.0f;
    float resonance = static_cast<float> (1.0 / std::sqrt (2.0));
    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
    Type type = Type::lowpass;

    void prepare (double fs) noexcept
    {
        sampleRate = fs;
        reset();
        update();
    }

    void reset() noexcept { s1 = s2 = 0.0f; }
    void setType (Type t) noexcept { type = t; }
    Type getType() const noexcept { return type; }

    void setCutoffAndResonance (float cutoffHz, float q) noexcept
    {
        cutoff = cutoffHz;
        resonance = q;
        update();
    }

    // The same with the cutoff's tangent taken beforehand: (float) std::tan
    // (angleOf (cutoffHz)) bit for bit, as a moving cutoff's tangents are
    // taken a run at a time (cutoffTangents).
    void setCutoffAndResonance (float cutoffHz, float q, float tangent) noexcept
    {
        cutoff = cutoffHz;
        resonance = q;
        setGains (tangent);
    }

    double angleOf (float cutoffHz) const noexcept { return cutoffAngle (cutoffHz, sampleRate); }

    // Takes another filter's coefficients (same rate, cutoff and resonance)
    // without its state, sparing the tangent when both channels agree.
    void copyCoefficients (const TptFilter& other) noexcept
    {
        cutoff = other.cutoff;
        resonance = other.resonance;
        g = other.g;
        h = other.h;
        R2 = other.R2;
    }

    float processSample (float x) noexcept
    {
        const float yHP = h * (x - s1 * (g + R2) - s2);
        const float yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const float yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return type == Type::lowpass ? yLP : (type == Type::bandpass ? yBP : yHP);
    }

private:
    void update() noexcept { setGains (static_cast<float> (std::tan (angleOf (cutoff)))); }

    void setGains (float tangent) noexcept
    {
        g = tangent;
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
    }
};
} // namespace granular::fx
