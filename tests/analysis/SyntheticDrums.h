/*
 * Mixes short decaying test sounds into an audio buffer at given times. A test makes an empty
 * buffer with silence() and then calls addHit() once per sound; hits add up, so overlapping ones
 * and their order need no special care. Noise is seeded from the hit time, which makes every run
 * produce the same samples.
 */
#pragma once

#include <JuceHeader.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Small synthetic drum sounds for the analysis tests.
namespace analysis_test
{
enum class Hit
{
    kick, // 55 Hz body with a falling pitch, 200 ms
    snare, // noise band with a 330 Hz tone, 120 ms
    hat, // differentiated noise, 40 ms
    thump // plain 100 Hz sine, 150 ms
};

// A 32-bit xorshift generator. The state must never be zero, because shifts and xors would then
// keep it at zero.
struct Noise
{
    uint32_t state = 0x1234567u;
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The top 24 bits fit a float exactly and are scaled to the range from -1 up to just below
        // 1.
        return static_cast<float> (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
};

inline void addHit (juce::AudioBuffer<float>& buffer, double fs, double seconds, Hit hit, float gain = 0.8f)
{
    Noise noise;
    // Hits at different milliseconds get different noise, and the same time gives the same noise
    // again.
    noise.state += static_cast<uint32_t> (seconds * 1000.0) * 7919u;
    const int start = static_cast<int> (std::lround (seconds * fs));
    const double length = hit == Hit::kick ? 0.2 : hit == Hit::snare ? 0.12 : hit == Hit::hat ? 0.04 : 0.15;
    const int n = static_cast<int> (length * fs);
    double phase = 0.0;
    float previous = 0.0f, previous2 = 0.0f;
    // A hit that runs past the end of the buffer is cut off there.
    for (int i = 0; i < n && start + i < buffer.getNumSamples(); ++i)
    {
        const double t = i / fs;
        // Falls from 1 to exp(-5), about 0.007, at the end of the hit, so the stop makes no
        // audible click.
        const float env = static_cast<float> (std::exp (-5.0 * t / length));
        float v = 0.0f;
        switch (hit)
        {
            case Hit::kick:
                // The pitch slides from 115 Hz towards 55 Hz, so phase is summed sample by sample;
                // multiplying the current frequency by t would give the wrong pitch.
                phase += 2.0 * juce::MathConstants<double>::pi * (55.0 + 60.0 * std::exp (-t * 40.0)) / fs;
                v = static_cast<float> (std::sin (phase));
                break;
            case Hit::thump:
                v = static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * t));
                break;
            case Hit::snare:
            {
                const float w = noise.next();
                // Subtracting the sample two back removes both the lowest and the highest
                // frequencies, which leaves a band in the middle.
                v = 0.6f * (w - previous2)
                    + 0.4f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t));
                previous2 = previous;
                previous = w;
                break;
            }
            case Hit::hat:
            {
                const float w = noise.next();
                // Subtracting the previous sample weakens low frequencies. The difference can
                // reach almost 2, so peaks may exceed the gain.
                v = w - previous;
                previous = w;
                break;
            }
        }
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.addSample (c, start + i, gain * env * v);
    }
}

inline juce::AudioBuffer<float> silence (int channels, double fs, double seconds)
{
    juce::AudioBuffer<float> b (channels, static_cast<int> (std::lround (seconds * fs)));
    // The buffer constructor does not zero its samples, and addHit() adds to what is there.
    b.clear();
    return b;
}
} // namespace analysis_test
