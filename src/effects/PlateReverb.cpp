#include "effects/PlateReverb.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr int referenceTaps[14] = { 266, 2974, 2111, 1913, 335, 1996, 121, 1990, 353, 3627, 187, 1228, 1066, 2673 };
} // namespace

void PlateReverb::Ring::setLength (int length)
{
    data.assign (static_cast<size_t> (std::max (1, length)), 0.0f);
    index = 0;
}

void PlateReverb::Ring::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
    index = 0;
}

float PlateReverb::ModulatedAllpass::process (float x, float freeze) noexcept
{
    const float e = static_cast<float> (sine.next (phase, increment).sin) * excursion * (1.0f - freeze);
    phase += increment;
    if (phase >= twoPi)
        phase -= twoPi;

    const int length = static_cast<int> (ring.size());
    float r = static_cast<float> (writeIndex) - (baseDelay + e);
    while (r < 0.0f)
        r += static_cast<float> (length);
    int i = static_cast<int> (r);
    const float f = r - static_cast<float> (i);
    if (i >= length)
        i -= length;
    const int next = i + 1 >= length ? 0 : i + 1;
    const float g =
        ring[static_cast<size_t> (i)] + f * (ring[static_cast<size_t> (next)] - ring[static_cast<size_t> (i)]);

    const float v = x + 0.7f * g;
    ring[static_cast<size_t> (writeIndex)] = v;
    if (++writeIndex >= length)
        writeIndex = 0;
    return g - 0.7f * v;
}

int PlateReverb::scaledLength (float scale, int referenceLength) noexcept
{
    // nearbyint rounds halves to even under the default rounding mode
    return std::max (4, static_cast<int> (std::nearbyint (scale * static_cast<float> (referenceLength))));
}

void PlateReverb::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    const float a = static_cast<float> (sampleRate) * 0.00003360102147105272f;

    holdStep = 1.0f / static_cast<float> (std::max (1.0, 0.01 * sampleRate));

    inputHighPass.k = 1.4142135f;
    inputHighPass.g = static_cast<float> (std::tan (376.99111843077515 / std::max (1.0, sampleRate)));
    inputHighPass.a1 = 1.0f / (1.0f + inputHighPass.g * (inputHighPass.g + inputHighPass.k));
    inputHighPass.a2 = inputHighPass.g * inputHighPass.a1;
    inputHighPass.a3 = inputHighPass.g * inputHighPass.a2;

    preDelay.setLength (std::max (1, static_cast<int> (std::lround (0.02 * sampleRate))));

    const int diffuserLengths[4] = { 142, 107, 379, 277 };
    const float diffuserCoefficients[4] = { 0.75f, 0.75f, 0.625f, 0.625f };
    for (int i = 0; i < 4; ++i)
    {
        inputDiffusers[i].ring.setLength (scaledLength (a, diffuserLengths[i]));
        inputDiffusers[i].coefficient = diffuserCoefficients[i];
    }

    auto setUpModulated = [&] (ModulatedAllpass& m, int reference, double increment, double start)
    {
        const int base = std::max (8, scaledLength (a, reference));
        m.baseDelay = static_cast<float> (base);
        m.excursion = 8.0f * a;
        m.ring.assign (static_cast<size_t> (static_cast<int> (std::ceil (8.0f * a)) + base + 4), 0.0f);
        m.writeIndex = 0;
        m.increment = increment;
        m.startPhase = start;
        m.phase = start;
        m.sine.invalidate();
    };
    setUpModulated (modAllpass1, 672, 5.340707511102648 / sampleRate, 0.0);
    setUpModulated (modAllpass2, 908, 7.225663103256523 / sampleRate, 3.141592653589793);

    delay1a.setLength (scaledLength (a, 4453));
    delay1b.setLength (scaledLength (a, 3720));
    delay2a.setLength (scaledLength (a, 4217));
    delay2b.setLength (scaledLength (a, 3163));
    decayAllpass1.ring.setLength (scaledLength (a, 1800));
    decayAllpass1.coefficient = 0.7f;
    decayAllpass2.ring.setLength (scaledLength (a, 2656)); // its coefficient follows the size

    for (int i = 0; i < 14; ++i)
        taps[i] = scaledLength (a, referenceTaps[i]);

    reset();
}

void PlateReverb::reset() noexcept
{
    for (auto& s : inputHighPassState)
        s.clear();
    preDelay.clear();
    for (auto& d : inputDiffusers)
        d.ring.clear();
    for (auto* m : { &modAllpass1, &modAllpass2 })
    {
        std::fill (m->ring.begin(), m->ring.end(), 0.0f);
        m->writeIndex = 0;
        m->phase = m->startPhase;
        m->sine.invalidate();
    }
    for (auto* r : { &delay1a, &delay1b, &delay2a, &delay2b, &decayAllpass1.ring, &decayAllpass2.ring })
        r->clear();
    bandwidthState = dampState1 = dampState2 = tankOut1 = tankOut2 = 0.0f;
}

void PlateReverb::setSizeDamping (float size, float dampingAmount) noexcept
{
    const float s = std::clamp (size, 0.0f, 1.0f);
    const float d = std::clamp (dampingAmount, 0.0f, 1.0f);
    decay = 0.12f + 0.55f * s;
    decayAllpass2.coefficient = std::clamp (0.27f + 0.55f * s, 0.25f, 0.5f);
    damping = 0.9995f - 0.9495f * d;
}

StereoFrame PlateReverb::process (float left, float right) noexcept
{
    holdAmount = hold ? std::min (1.0f, holdAmount + holdStep) : std::max (0.0f, holdAmount - holdStep);
    const float h = holdAmount;
    const float D = decay + h * (1.0f - decay);
    const float K = damping + h * (1.0f - damping);

    float x = (left + right) * 0.5f;
    if (inputFilterOn)
    {
        x = inputHighPassState[0].highPass (inputHighPass, x);
        x = inputHighPassState[1].highPass (inputHighPass, x);
        x = preDelay.delay (x);
    }

    bandwidthState += 0.9995f * (x * (1.0f - h) - bandwidthState);
    float u = bandwidthState;
    for (auto& d : inputDiffusers)
        u = d.process (u);

    const float t1 = u + tankOut2;
    const float t2 = u + tankOut1;

    const float o1 = delay1a.delay (modAllpass1.process (t1, h));
    dampState1 += K * (o1 - dampState1);
    tankOut1 = delay1b.delay (decayAllpass1.process (dampState1 * D));

    const float o2 = delay2a.delay (modAllpass2.process (t2, h));
    dampState2 += K * (o2 - dampState2);
    tankOut2 = delay2b.delay (decayAllpass2.process (dampState2 * D));

    StereoFrame out;
    out.left =
        0.6f
        * (delay2a.tap (taps[0]) + delay2a.tap (taps[1]) - decayAllpass2.ring.tap (taps[3]) + delay2b.tap (taps[5])
           - delay1a.tap (taps[7]) - decayAllpass1.ring.tap (taps[10]) - delay1b.tap (taps[12]));
    out.right =
        0.6f
        * (delay1a.tap (taps[8]) + delay1a.tap (taps[9]) - decayAllpass1.ring.tap (taps[11]) + delay1b.tap (taps[13])
           - delay2a.tap (taps[2]) - decayAllpass2.ring.tap (taps[4]) - delay2b.tap (taps[6]));
    return out;
}
} // namespace granular::fx
