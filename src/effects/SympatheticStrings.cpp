#include "effects/SympatheticStrings.h"

#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace granular::fx
{
namespace
{
constexpr float intervalTable[9] = {
    0.0f, -12.0f, -7.01954984664917f, 0.0f, 7.01954984664917f, 12.0f, 19.019550323486328f, 24.0f, 24.0f
};
constexpr float detunes[4] = { 0.013f, 0.011f, 0.007f, 0.017f };
constexpr float oscillatorCoefficients[8] = { 1.9999979734420776f, 1.999998688697815f,
                                              1.9999990463256836f, 1.9999995231628418f,
                                              1.9999996423721313f, 1.9999996423721313f,
                                              1.999999761581421f,  2.0f };

float stepWeight (float r) noexcept
{
    if (r < 0.5f)
        return 0.5f * std::pow (2.0f * r, 16.0f);
    return 1.0f - 0.5f * std::pow (2.0f - 2.0f * r, 16.0f);
}
} // namespace

void sympatheticIntervals (float structure, int count, float* out) noexcept
{
    const int n = count >= 8 ? 8 : (count >= 4 ? 4 : 2);
    const int computed = n - (n - 1) / 2;
    float a = clamp01 (structure);
    for (int i = 0; i < computed; ++i)
    {
        float x = 3.0f;
        if (i >= 1)
        {
            x = 7.0f * a;
            a = a + 0.2f * (1.0f - a);
        }
        const int j = std::clamp (static_cast<int> (x), 0, 7);
        const float r = x - static_cast<float> (j);
        out[i] = intervalTable[j] + stepWeight (r) * (intervalTable[j + 1] - intervalTable[j]);
    }
    for (int i = 0; computed + i < n; ++i)
        out[computed + i] = out[i] + detunes[i % 4];
}

void SympatheticStrings::prepare (double internalRate) noexcept
{
    sampleRate = internalRate > 0.0 ? internalRate : 48000.0;
    lfoPeriod = std::max (1, static_cast<int> (std::lround (0.0005 * sampleRate)));
    for (auto& s : strings)
        s.prepare (sampleRate);
    resetOscillators();
}

void SympatheticStrings::reset() noexcept
{
    for (auto& s : strings)
        s.reset();
    lfoCounter = 0;
    resetOscillators();
}

void SympatheticStrings::resetOscillators() noexcept
{
    for (int i = 0; i < stringCount; ++i)
    {
        auto& o = oscillator[i];
        o.b = 0.5f;
        o.output = 1.0f;
        o.c = oscillatorCoefficients[i];
        o.p = o.c / 4.0f;
    }
}

void SympatheticStrings::configure (int groupCount, float brightness, float damping, float newPosition) noexcept
{
    groups = groupCount;
    const float d = clamp01 (brightness);
    const float f = d * (2.0f - d);
    melodyBrightness = f * (2.0f - f);
    melodyDamping = 0.7f + 0.27f * clamp01 (damping);
    position = clamp01 (newPosition);
    positionDepth = 0.9f * (0.5f - std::abs (0.5f - position));
    melodyGlide = std::exp2 (3.0f * (f * (2.0f - f) - 1.0f));
}

void SympatheticStrings::updateOscillators() noexcept
{
    const bool due = lfoCounter == 0;
    lfoCounter = lfoCounter + 1 >= lfoPeriod ? 0 : lfoCounter + 1;
    if (! due)
        return;

    const float rate = static_cast<float> (sampleRate);
    for (int i = std::max (groups, 0); i < stringCount; ++i)
    {
        auto& o = oscillator[i];
        const float oldB = o.b;
        o.b = o.c * o.b - o.p;
        o.p = oldB;
        o.output = oldB + 0.5f;

        const float q = position + positionDepth * o.output;
        const float target = std::clamp (stringFrequency[i] / rate, 0.0f, 0.49f);
        auto& s = strings[i];
        if (std::abs (s.f0 - target) > 0.00001f * target)
            s.setParameters (stringFrequency[i], 0.0f, melodyBrightness,
                             melodyDamping + (0.95f - melodyDamping) * stringFraction[i], q, melodyGlide);
        else
            s.positionTarget = 0.5f - 0.98f * std::abs (clamp01 (q) - 0.5f);
    }
}

void SympatheticStrings::tune (int groupCount, const float* voiceFrequencies, const float* intervalSet, float structure,
                               float brightness, float damping, float newPosition) noexcept
{
    const int g = groupCount >= 4 ? 4 : (groupCount >= 2 ? 2 : 1);
    const int perGroup = stringCount / g;
    float derived[stringCount];
    if (intervalSet == nullptr)
    {
        sympatheticIntervals (structure, perGroup, derived);
        intervalSet = derived;
    }
    configure (g, brightness, damping, newPosition);

    for (int voice = 0; voice < g; ++voice)
    {
        const float f = voiceFrequencies[voice];
        for (int j = 0; j < perGroup; ++j)
        {
            const int i = voice + j * g;
            const float frequency = f * std::exp2 (intervalSet[j] / 12.0f);
            const float r = static_cast<float> (j) / static_cast<float> (perGroup);
            if (melodyMode && j > 0)
            {
                stringFrequency[i] = frequency;
                stringFraction[i] = r;
                strings[i].setParameters (frequency, 0.0f, melodyBrightness,
                                          melodyDamping + (0.95f - melodyDamping) * r,
                                          position + positionDepth * oscillator[i].output, melodyGlide);
            }
            else
            {
                strings[i].setParameters (frequency, 0.0f, brightness, damping + r * (0.95f - damping), newPosition,
                                          1.0f);
            }
        }
    }
}

SympatheticStrings::Output SympatheticStrings::processShared (float u) noexcept
{
    Output out;
    for (auto& s : strings)
    {
        const auto o = s.process (u);
        out.left += o.main;
        out.right += o.tap;
    }
    return out;
}

SympatheticStrings::Output SympatheticStrings::processMelodyShared (float u) noexcept
{
    updateOscillators();
    const auto first = strings[0].process (u);
    Output out { first.main, first.tap };
    const float v = 0.025f * (first.main - first.tap);
    for (int i = 1; i < stringCount; ++i)
    {
        const auto o = strings[i].process (v);
        out.left += o.main;
        out.right += o.tap;
    }
    return out;
}

void SympatheticStrings::processGroups (const float* inputs, float* left, float* right) noexcept
{
    const int g = groups >= 4 ? 4 : (groups >= 2 ? 2 : 1);
    for (int v = 0; v < g; ++v)
        left[v] = right[v] = 0.0f;
    // g is 1, 2 or 4, so the mask is the remainder without a division.
    for (int i = 0; i < stringCount; ++i)
    {
        const int v = i & (g - 1);
        const auto o = strings[i].process (inputs[v]);
        left[v] += o.main;
        right[v] += o.tap;
    }
}

void SympatheticStrings::processMelodyGroups (const float* inputs, float* left, float* right) noexcept
{
    updateOscillators();
    const int g = groups >= 4 ? 4 : (groups >= 2 ? 2 : 1);
    const float drive = 0.2f / static_cast<float> (stringCount / g);
    for (int v = 0; v < g; ++v)
    {
        const auto first = strings[v].process (inputs[v]);
        float sumLeft = first.main, sumRight = first.tap;
        const float rest = drive * (first.main - first.tap);
        for (int i = v + g; i < stringCount; i += g)
        {
            const auto o = strings[i].process (rest);
            sumLeft += o.main;
            sumRight += o.tap;
        }
        left[v] = sumLeft;
        right[v] = sumRight;
    }
}
} // namespace granular::fx
