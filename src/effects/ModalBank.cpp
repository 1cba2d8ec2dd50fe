/*
 * Feeds one input to a bank of resonant band-pass filters, one per partial, and sums them into an
 * even and an odd output. setParameters has computeModes rebuild the coefficients when a tuning
 * value changes, while process runs the filters and glides the position, calling updateWeights
 * when the weights are out of date. prepare must come before setParameters, because frequencies
 * are stored relative to the rate. After a reset no partial sounds until setParameters runs again.
 */
#include "effects/ModalBank.h"

#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace granular::fx
{
ModalBank::ModalBank() noexcept
{
    std::fill (std::begin (k), std::end (k), 1.0f);
    std::fill (std::begin (a1), std::end (a1), 1.0f);
}

void ModalBank::prepare (double internalRate) noexcept
{
    sampleRate = internalRate > 0.0 ? internalRate : 48000.0;
    // The rate over 48000, so 1 at 48 kHz.
    qScale = static_cast<float> (sampleRate * 0.000020833333);
    reset();
}

void ModalBank::reset() noexcept
{
    std::fill (std::begin (s1), std::end (s1), 0.0f);
    std::fill (std::begin (s2), std::end (s2), 0.0f);
    std::fill (std::begin (aboveNyquist), std::end (aboveNyquist), std::uint8_t { 0 });
    std::fill (std::begin (retrigger), std::end (retrigger), std::uint8_t { 0 });
    anyRetrigger = false;
    positionSmoothed = positionTarget;
    activeCount = 0;
    // Makes the next setParameters rebuild the modes even if its values are unchanged.
    initialised = false;
}

void ModalBank::setParameters (float frequencyHz, float newStructure, float newBrightnessSquared, float newDamping,
                               float position) noexcept
{
    float f = static_cast<float> (frequencyHz / sampleRate);
    // A NaN fails the first test and becomes 0. At 48 kHz, 30000 Hz gives 0.625 and is held at
    // 0.49.
    f = f > 0.0f ? (f < 0.49f ? f : 0.49f) : 0.0f;
    const float s = clamp01 (newStructure);
    const float t = clamp01 (newBrightnessSquared);
    const float d = clamp01 (newDamping);
    // Set ahead of the early return, since a new position needs no new coefficients.
    positionTarget = clamp01 (position);

    if (initialised && f == f0 && s == structure && t == brightnessSquared && d == damping)
        return;

    f0 = f;
    structure = s;
    brightnessSquared = t;
    damping = d;
    computeModes();
    // Set after computeModes, which must not flag retriggers on the first build.
    initialised = true;
}

void ModalBank::computeModes() noexcept
{
    const float s = structure;
    const float t = brightnessSquared;
    const float d = damping;

    // e is the change in stretch from one partial to the next: negative squeezes them together, 0
    // keeps them harmonic. At s = 0, e is -0.0625 and the second partial lands at 2 * 0.9375 =
    // 1.875 times f0.
    float e;
    if (s < 0.25f)
        e = -0.25f * (0.25f - s);
    else if (s < 0.3f)
        e = 0.0f;
    else if (s < 0.9f)
        e = 0.01f * std::pow (10.0f, 3.3416667f * (s - 0.3f)) - 0.01f;
    else
        e = 1.5f - 0.5f * std::cos (314.15927f * (s - 0.9f) * (s - 0.9f));

    float c = 500.0f * std::pow (10.0f, 4.0f * d);
    const float a = 1.0f - 0.2f * std::pow (1.0f - s, 8.0f);
    const float ta = t * a;
    float decay = 0.15f + 0.85f * ta * (2.0f - ta);
    const float approach = 0.1f * s * (2.0f - s);
    float h = 1.0f;
    activeCount = 0;

    const int count = std::clamp (modeCount, 0, capacity);
    for (int i = 0; i < count; ++i)
    {
        float kk = static_cast<float> (i + 1) * f0 * h;
        if (kk >= 0.49f)
        {
            s1[i] = 0.0f;
            s2[i] = 0.0f;
            aboveNyquist[i] = 1;
            kk = 0.49f;
        }
        else
        {
            // One past the last partial below the limit, not a tally: with negative e a later
            // partial can fall back under it, leaving a clamped one inside the range.
            activeCount = i + 1;
            if (aboveNyquist[i] != 0 && initialised)
            {
                retrigger[i] = 1;
                anyRetrigger = true;
            }
            aboveNyquist[i] = 0;
        }

        const float k2 = kk * kk;
        g[i] = kk * (3.1415927f + k2 * (10.108047f + 55.787388f * k2));
        // qScale * kk is the frequency in Hz over 48000, so the resonance does not depend on the
        // rate. For 440 Hz and c = 500, q is about 5.58.
        const float q = std::max (1.0f + qScale * kk * c, 0.0001f);
        k[i] = 1.0f / q;
        a1[i] = 1.0f / (1.0f + g[i] / q + g[i] * g[i]);

        decay = decay + (1.0f - decay) * approach;
        c = c * decay;
        h = h + e;
        // The shrinking steps keep h positive: from -0.0625 they add up to less than 0.0625 / 0.07
        // = 0.893.
        e = e < 0.0f ? e * 0.93f : e * 0.98f;
    }
}

void ModalBank::updateWeights (float p) noexcept
{
    float c, sign;
    if (p < 0.25f)
    {
        c = 0.25f - p;
        sign = 4.0f;
    }
    else if (p > 0.75f)
    {
        c = p - 0.75f;
        sign = 4.0f;
    }
    else
    {
        c = p - 0.25f;
        sign = -4.0f;
    }

    // The recurrence yields weight[i] = 0.5 * cos(i * theta), with a parabola in place of cos(2 *
    // pi * p) for cos(theta). At p = 0 each weight is 0.5; at p = 0.5 they alternate between 0.5
    // and -0.5, which mutes the odd partials once process adds 0.5.
    const float twoCos = 4.0f * sign * c * (1.0f - 2.0f * c);
    float prev = sign * c * (1.0f - 2.0f * c);
    float cur = 0.5f;
    for (int i = 0; i < activeCount; ++i)
    {
        weight[i] = cur;
        const float next = twoCos * cur - prev;
        prev = cur;
        cur = next;
    }
    cachedPosition = p;
    cachedCount = activeCount;
}

ModalBank::Output ModalBank::process (float x) noexcept
{
    positionSmoothed += 0.02f * (positionTarget - positionSmoothed);
    if (positionSmoothed != cachedPosition || activeCount != cachedCount)
        updateWeights (positionSmoothed);

    const float u = x * 0.125f;
    if (anyRetrigger)
    {
        for (int i = 0; i < activeCount; ++i)
        {
            if (retrigger[i] != 0)
            {
                s1[i] = 0.0f;
                // With s2 equal to the input, hp and bp start at 0, so a returning partial enters
                // without a jump.
                s2[i] = u;
                retrigger[i] = 0;
            }
        }
        anyRetrigger = false;
    }

    const int n = activeCount;
    int i = 0;
    Output result;

#if defined(__SSE2__)
    // Four partials per step; lanes 0 and 2 hold even partials, 1 and 3 odd ones.
    __m128 acc = _mm_setzero_ps();
    const __m128 vu = _mm_set1_ps (u);
    const __m128 half = _mm_set1_ps (0.5f);
    for (; i + 4 <= n; i += 4)
    {
        // The aligned loads and stores need these arrays on 16-byte boundaries.
        const __m128 vg = _mm_load_ps (g + i);
        const __m128 vk = _mm_load_ps (k + i);
        const __m128 va = _mm_load_ps (a1 + i);
        const __m128 v1 = _mm_load_ps (s1 + i);
        const __m128 v2 = _mm_load_ps (s2 + i);
        const __m128 hp =
            _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_sub_ps (vu, _mm_mul_ps (vk, v1)), _mm_mul_ps (vg, v1)), v2), va);
        const __m128 ghp = _mm_mul_ps (vg, hp);
        const __m128 bp = _mm_add_ps (ghp, v1);
        _mm_store_ps (s1 + i, _mm_add_ps (v1, _mm_add_ps (ghp, ghp)));
        const __m128 gbp = _mm_mul_ps (vg, bp);
        _mm_store_ps (s2 + i, _mm_add_ps (v2, _mm_add_ps (gbp, gbp)));
        _mm_store_ps (out + i, bp);
        acc = _mm_add_ps (acc, _mm_mul_ps (_mm_add_ps (half, _mm_load_ps (weight + i)), bp));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, acc);
    result.even = lanes[0] + lanes[2];
    result.odd = lanes[1] + lanes[3];
#endif

    // Handles the up to three partials left over, or all of them without SSE2, with the same
    // arithmetic as the vector loop.
    for (; i < n; ++i)
    {
        const float hp = (u - k[i] * s1[i] - g[i] * s1[i] - s2[i]) * a1[i];
        const float bp = g[i] * hp + s1[i];
        s1[i] = s1[i] + 2.0f * g[i] * hp;
        s2[i] = s2[i] + 2.0f * g[i] * bp;
        out[i] = bp;
        const float w = (0.5f + weight[i]) * bp;
        if ((i & 1) == 0)
            result.even += w;
        else
            result.odd += w;
    }
    return result;
}
} // namespace granular::fx
