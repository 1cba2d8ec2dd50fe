#pragma once

#include <JuceHeader.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace granular::fx
{
// A multi-channel delay line read with third-order Lagrange interpolation. It
// computes exactly what juce::dsp::DelayLine<float, Lagrange3rd> computes
// (the same ring size, the same index arithmetic, the same coefficient
// formulas in the same order, so the same bits), with the per-read work
// taken apart: a read position is turned into a `Tap` once and then read from
// any channel, and the ring keeps a copy of its first three samples past its
// end, so four neighbouring samples are read without a modulo.
//
// The units that use it always read, then advance by one push per channel and
// sample, so the read and write positions of a channel are one position.
class LagrangeDelayLine
{
public:
    // A read position: the ring offset of the first of the four samples and
    // their weights.
    struct Tap
    {
        int offset = 0;
        float frac = 0.0f;
        float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f;
    };

    LagrangeDelayLine()
        : LagrangeDelayLine (0)
    {
    }
    explicit LagrangeDelayLine (int maximumDelayInSamples) { setMaximumDelayInSamples (maximumDelayInSamples); }

    // Both allocate: message thread only.
    void setMaximumDelayInSamples (int maximumDelayInSamples)
    {
        totalSize = std::max (4, maximumDelayInSamples + 1);
        allocate();
    }
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        channels = std::max (0, static_cast<int> (spec.numChannels));
        allocate();
    }

    void reset() noexcept
    {
        std::fill (data.begin(), data.end(), 0.0f);
        std::fill (positions.begin(), positions.end(), 0);
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }
    int getNumChannels() const noexcept { return channels; }

    // The read position of a delay in samples, limited to 0 .. the maximum.
    Tap tapAt (float delayInSamples) const noexcept
    {
        const float upperLimit = static_cast<float> (totalSize - 1);
        const float delay = juce::jlimit (0.0f, upperLimit, delayInSamples);
        int whole = static_cast<int> (std::floor (delay));
        float frac = delay - static_cast<float> (whole);
        // the four samples straddle the read point: start one sample earlier
        if (whole >= 1)
        {
            frac++;
            whole--;
        }
        Tap t;
        t.offset = whole;
        t.frac = frac;
        const float d1 = frac - 1.f;
        const float d2 = frac - 2.f;
        const float d3 = frac - 3.f;
        t.c1 = -d1 * d2 * d3 / 6.f;
        t.c2 = d2 * d3 * 0.5f;
        t.c3 = -d1 * d3 * 0.5f;
        t.c4 = d1 * d2 / 6.f;
        return t;
    }

    float read (int channel, const Tap& t) const noexcept
    {
        const float* s = window (channel, t.offset);
        return s[0] * t.c1 + t.frac * (s[1] * t.c2 + s[2] * t.c3 + s[3] * t.c4);
    }

    // The four neighbouring samples a read at a tap's offset weighs, for
    // callers that weigh several taps side by side.
    const float* window (int channel, int offset) const noexcept
    {
        int index = positions[static_cast<size_t> (channel)] + offset;
        if (index >= totalSize)
            index -= totalSize;
        return data.data() + static_cast<size_t> (channel) * static_cast<size_t> (stride) + index;
    }

    // Writes the channel's next sample and moves its position on.
    void push (int channel, float x) noexcept
    {
        int& p = positions[static_cast<size_t> (channel)];
        float* ring = data.data() + static_cast<size_t> (channel) * static_cast<size_t> (stride);
        ring[p] = x;
        if (p < mirrored)
            ring[p + totalSize] = x;
        p = p == 0 ? totalSize - 1 : p - 1;
    }

private:
    static constexpr int mirrored = 3;

    void allocate()
    {
        stride = totalSize + mirrored;
        data.assign (static_cast<size_t> (channels) * static_cast<size_t> (stride), 0.0f);
        positions.assign (static_cast<size_t> (channels), 0);
    }

    int totalSize = 4;
    int stride = 7;
    int channels = 0;
    std::vector<float> data;
    std::vector<int> positions;
};
} // namespace granular::fx
