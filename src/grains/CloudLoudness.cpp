#include "grains/CloudSpawner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace granular
{
namespace
{
int32_t floatBits(float v) noexcept
{
    int32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

int32_t rippleHash(const SpawnContext& c, const core::GrainParams& w) noexcept
{
    if (!w.ripple)
        return 0;
    const uint32_t k = 16777619u, add = (uint32_t) -1640531527;
    uint32_t h = (uint32_t) floatBits(c.ripple.amount) * k + add;
    const float rippleRate = c.ripple.rateMode != 0 ? c.ripple.rateNote : c.ripple.rate;
    for (const float v : { c.ripple.shape, rippleRate, (float) c.ripple.rateMode, (float) c.ripple.stepsIndex,
                           c.ripple.drift ? 1.0f : 0.0f })
        h = (h ^ (uint32_t) floatBits(v)) * k + add;
    return (int32_t) (h | 1u);
}

bool within2Percent(double now, double old) noexcept { return old != 0.0 && std::abs(now / old - 1.0) < 0.02; }

// The level-0 source at a fractional position, averaged over at most two channels.
float readSource(const juce::AudioBuffer<float>& b, int channels, double x, bool loops) noexcept
{
    const int n = b.getNumSamples();
    if (loops)
    {
        x = std::fmod(x, (double) n);
        if (x < 0.0)
            x += n;
    }
    else if (x < 0.0 || x > (double) (n - 2))
        return 0.0f;
    const int i = std::min((int) x, n - 1);
    const int j = i + 1 < n ? i + 1 : (loops ? 0 : i);
    const float f = (float) (x - i);
    float sum = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* d = b.getReadPointer(ch);
        sum += d[i] + f * (d[j] - d[i]);
    }
    return sum / (float) channels;
}
} // namespace

float estimateGrainLoudness(const SpawnContext& c, CloudSpawnerState& s, const LoudnessInput& in) noexcept
{
    auto& entry = s.voice[std::clamp(in.voice, 0, 3)].loudness[std::clamp(in.slot, 0, 9)][in.pairSecond ? 1 : 0];

    // 1. window inputs
    LoudnessCacheEntry key;
    key.pairPosition = in.pairPosition;
    key.period = in.period;
    key.length = in.length;
    key.reverse = in.reverse;
    key.source = in.source;
    key.sourceLength = in.sourceLength;
    if (in.window != nullptr)
    {
        key.windowChange = c.windowChange;
        key.kneeX = in.window->kneeX;
        key.attackKneeX = in.window->attackKneeX;
        key.signedLevel = in.varyOn ? -in.level : in.level;
        key.signedVary = in.varyOn ? (c.window.varyRound ? -c.window.vary : c.window.vary) : 0.0f;
        key.windowAttackMs = c.window.attackMs;
        key.rippleHash = rippleHash(c, *in.window);
    }

    // 2. cache
    const bool same = entry.pairPosition == key.pairPosition && entry.source == key.source
                      && entry.sourceLength == key.sourceLength && entry.reverse == key.reverse
                      && entry.windowChange == key.windowChange && entry.kneeX == key.kneeX
                      && entry.attackKneeX == key.attackKneeX && entry.signedLevel == key.signedLevel
                      && entry.signedVary == key.signedVary && entry.windowAttackMs == key.windowAttackMs
                      && entry.rippleHash == key.rippleHash && within2Percent(key.length, entry.length)
                      && within2Percent(key.period, entry.period);
    if (same)
        return entry.gain;
    entry = key;
    entry.gain = 1.0f;
    entry.levelFactor = 1.0f;

    // 3. sampling grid
    const juce::AudioBuffer<float>* buffer = in.source != nullptr ? in.source->levels[0] : nullptr;
    const int n = in.length;
    const double period = in.period;
    const int capacity = CloudSpawnerState::scratchSize;
    if (buffer == nullptr || buffer->getNumSamples() < 8 || in.sourceLength < 8 || n <= 3 || period < 2.0
        || buffer->getNumChannels() < 1)
        return 1.0f;
    const int channels = std::min(2, buffer->getNumChannels());
    int Q = std::max(1, (int) std::ceil(std::min(n, 2048) * period / n));
    int K = (int) std::ceil(Q * (double) n / period);
    if (K > capacity)
    {
        Q = std::max(1, (int) std::floor(capacity * period / n));
        K = std::min((int) std::ceil(Q * (double) n / period), capacity);
    }
    const double dt = period / Q;

    // With ripple and vary the estimate averages seven windows over the vary
    // range; a Drift ripple without vary four noise draws.
    constexpr uint32_t seeds[4] { 0x5c09e1u, 0x9e3779b9u, 0x2c1b3c6du, 0x7f4a7c15u };
    core::GrainParams windows[7];
    float powers[7] {};
    int windowCount = 0;
    if (in.window != nullptr && in.window->ripple && in.varyOn)
    {
        auto o = [](int k) { return (float) (2 * (k % 7) + 1) / 7.0f - 1.0f; };
        const double keepEnd = s.rippleEnd;
        for (int j = 0; j < 7; ++j)
        {
            core::GrainParams w = *in.window;
            setupGrainWindow(c, w, n, o(j), c.window.measure, false, 0.0f, true);
            RippleVariation variation;
            variation.values[0] = o(2 * j);
            variation.values[1] = o(3 * j);
            variation.values[2] = o(4 * j);
            variation.values[3] = o(5 * j);
            variation.phase = 0.137f * (float) j;
            variation.seed = (uint32_t) j + seeds[j % 4];
            setupWindowRipple(c, s, w, n, 0, variation, 1.0f, false);
            windows[j] = w;
            powers[j] = w.windowPower(n) / 7.0f;
        }
        s.rippleEnd = keepEnd;
        windowCount = 7;
    }
    else if (in.window != nullptr && in.window->ripple && in.window->rippleDrift)
    {
        for (int j = 0; j < 4; ++j)
        {
            windows[j] = *in.window;
            windows[j].ripplePhase = 3.7 * j;
            windows[j].noisePosition = 3.7 * j;
            windows[j].noiseSeed = seeds[j];
            powers[j] = 0.25f;
        }
        windowCount = 4;
    }

    // 4. rendered energy of the grain train (one grain per period)
    float* points = s.scratch;
    double sum = 0.0, energy = 0.0;
    for (int k = 0; k < K; ++k)
    {
        const double t = k * dt;
        float w = 0.0f;
        if (windowCount > 0)
            for (int j = 0; j < windowCount; ++j)
                w += powers[j] * windows[j].windowAt((int32_t) t, n);
        else if (in.window != nullptr)
            w = in.window->windowAt((int32_t) t, n);
        else
            w = (float) (0.5 - 0.5 * std::cos((2.0 * 3.141592653589793 * t + 3.141592653589793) / n));
        const float x = w * in.level * readSource(*buffer, channels, in.start + t * in.step, in.loops);
        points[k] = x;
        sum += x;
        energy += (double) x * x;
    }
    double cross = 0.0;
    for (int k = 0; k < K; ++k)
        for (int j = k + Q; j < K; j += Q)
            cross += (double) points[k] * points[j];
    const double rendered = dt * (2.0 * cross + energy) - (dt * sum) * (dt * sum) / period;

    // 5. reference energy: the source high-passed at half the note frequency
    const int span = std::max(n, 2048);
    const int h = std::max(1, span / 2048);
    const double w0 = 3.141592653589793 / period;
    const double alpha = std::sin(w0) / (2.0 * 0.7071);
    const double cw = std::cos(w0);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, b2 = b0;
    const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double filtered = 0.0, plainSum = 0.0, plainSquares = 0.0;
    int counted = 0;
    for (int x = -512; x < span; x += h)
    {
        const double v = readSource(*buffer, channels, in.start + x * in.step, in.loops);
        const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        if (x >= 0)
        {
            filtered += y * y;
            plainSum += v;
            plainSquares += v * v;
            ++counted;
        }
    }
    const double reference = counted > 0 ? filtered / counted : 0.0;
    if (reference > 1e-14)
    {
        const double mean = plainSum / counted;
        const double variance = std::max(0.0, plainSquares / counted - mean * mean);
        const double factor = std::sqrt(variance / reference);
        entry.levelFactor = (std::isfinite(factor) && factor >= 1.0) ? (float) std::min(factor, 2.0) : 1.0f;
    }

    // 6. gain
    if (rendered <= 1e-18 || reference <= 1e-18)
        return entry.gain;
    const double gain = std::sqrt(0.375 * reference * n / rendered);
    entry.gain = std::isfinite(gain) ? (float) std::clamp(gain, 0.25, 6.0) : 1.0f;
    return entry.gain;
}
} // namespace granular
