#pragma once

// The source the factory presets are rendered from: a chord of soft saw-like
// tones over a kick, snare and hat loop, deterministic.
#include <JuceHeader.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vesmar::test
{
// At 120 BPM: an A minor chord of soft saw-like tones over a
// kick, snare and hat loop. Deterministic.
inline juce::AudioBuffer<float> makeChordAndDrumsSource (double rate, double playSeconds)
{
    constexpr double pi = 3.14159265358979323846;
    const int n = (int) (playSeconds * rate);
    juce::AudioBuffer<float> source (2, n);
    source.clear();
    std::uint32_t noise = 0x1234567u;
    auto white = [&noise]
    {
        noise = noise * 1664525u + 1013904223u;
        return (float) ((double) (noise >> 8) / 8388608.0 - 1.0);
    };
    const double chord[] = { 220.0, 261.6256, 329.6276, 440.0 };
    const double beat = 0.5; // seconds
    float hatState = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        double tone = 0.0;
        for (double f : chord)
            for (int h = 1; h <= 6; ++h)
                tone += std::sin (2.0 * pi * f * h * t + 0.3 * h) / (double) (h * h);
        tone *= 0.09;

        const double inBeat = std::fmod (t, beat);
        const int beatIndex = (int) (t / beat);
        const double kick = 0.6
                            * std::sin (2.0 * pi * (50.0 * inBeat + 60.0 * (1.0 - std::exp (-inBeat * 30.0)) / 30.0))
                            * std::exp (-inBeat * 9.0);
        double snare = 0.0;
        if (beatIndex % 2 == 1)
            snare = (0.35 * white() + 0.2 * std::sin (2.0 * pi * 185.0 * inBeat)) * std::exp (-inBeat * 22.0);
        const double inEighth = std::fmod (t, beat / 2.0);
        const float w = white();
        const float hat = w - hatState; // a first difference: the noise tilted up
        hatState = w;
        const double hats = 0.12 * hat * std::exp (-inEighth * 70.0);

        const double left = tone + kick + snare + hats;
        const double right = tone * 0.95 + kick + snare * 0.9 + hats * 1.1;
        source.setSample (0, i, (float) left);
        source.setSample (1, i, (float) right);
    }
    source.applyGain (0.8f / std::max (0.001f, source.getMagnitude (0, n)));
    return source;
}

} // namespace vesmar::test
