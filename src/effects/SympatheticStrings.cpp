#include "effects/SympatheticStrings.h"

#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    lanesLive = false;
    refreshFit();
    resetOscillators();
}

void SympatheticStrings::reset() noexcept
{
    for (auto& s : strings)
        s.reset();
    lanesLive = false;
    refreshFit();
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

    useStrings();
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
    refreshFit();
}

void SympatheticStrings::startGlide (int i, int samples) noexcept
{
    if (i < 0 || i >= stringCount)
        return;
    if (lanesLive)
        lanes.glideCountdown[i] = samples;
    else
        strings[i].glideCountdown = samples;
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
    useStrings();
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
    refreshFit();
}

SympatheticStrings::Output SympatheticStrings::processShared (float u) noexcept
{
    Output out;
    if (useLanes())
        return sharedLanes (u);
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
    useStrings();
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
    if (useLanes())
    {
        groupLanes (g, inputs, left, right);
        return;
    }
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
    useStrings();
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

void SympatheticStrings::refreshFit() noexcept
{
#if defined(__SSE2__)
    lanesFit = true;
    for (const auto& s : strings)
        if (! (s.rateRatio >= 1.0f && s.dispersion == 0.0f && s.dispersionTarget == 0.0f))
            lanesFit = false;
#else
    lanesFit = false;
#endif
}

void SympatheticStrings::useStrings() noexcept
{
    if (! lanesLive)
        return;
    lanesLive = false;
    auto& L = lanes;
    for (int i = 0; i < stringCount; ++i)
    {
        auto& s = strings[i];
        s.delay = L.delay[i];
        s.correction = L.correction[i];
        s.position = L.position[i];
        s.mix = L.mix[i];
        s.gain = L.gain[i];
        s.history1 = L.history1[i];
        s.history2 = L.history2[i];
        s.s1 = L.s1[i];
        s.s2 = L.s2[i];
        s.lastMain = L.lastMain[i];
        s.previousMain = L.previousMain[i];
        s.lastTap = L.lastTap[i];
        s.previousTap = L.previousTap[i];
        s.glideCountdown = L.glideCountdown[i];
        s.loopIndex = L.loopIndex[i];
    }
}

bool SympatheticStrings::useLanes() noexcept
{
    if (lanesLive || ! lanesFit)
        return lanesLive;
    lanesLive = true;
    auto& L = lanes;
    for (int i = 0; i < stringCount; ++i)
    {
        auto& s = strings[i];
        // The strings' own step leaves the guard behind; the lanes keep it.
        std::copy (s.loop, s.loop + StringVoice::loopGuard, s.loop + StringVoice::loopSize);
        L.delay[i] = s.delay;
        L.delayTarget[i] = s.delayTarget;
        L.correction[i] = s.correction;
        L.correctionTarget[i] = s.correctionTarget;
        L.position[i] = s.position;
        L.positionTarget[i] = s.positionTarget;
        L.mix[i] = s.mix;
        L.mixTarget[i] = s.mixTarget;
        L.gain[i] = s.gain;
        L.gainTarget[i] = s.gainTarget;
        L.history1[i] = s.history1;
        L.history2[i] = s.history2;
        L.g[i] = s.g;
        L.k[i] = s.k;
        L.a1[i] = s.a1;
        L.s1[i] = s.s1;
        L.s2[i] = s.s2;
        L.lastMain[i] = s.lastMain;
        L.previousMain[i] = s.previousMain;
        L.lastTap[i] = s.lastTap;
        L.previousTap[i] = s.previousTap;
        L.glideCountdown[i] = s.glideCountdown;
        L.loopIndex[i] = s.loopIndex;
    }
    return true;
}

#if defined(__SSE2__)
namespace
{
constexpr int loopMask = StringVoice::loopSize - 1;

__m128 blend (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

struct FourOut
{
    __m128 main;
    __m128 tap;
};

// The lane's four interpolation taps, each lane's read with one load (the
// loop's guard holds the slots past its end), turned into one vector a tap.
[[gnu::always_inline]] inline void readCubicTaps (StringVoice* strings, const int (&start)[4],
                                                  __m128 (&taps)[4]) noexcept
{
    __m128 rows[4];
    for (int l = 0; l < 4; ++l)
        rows[l] = _mm_loadu_ps (strings[l].loop + start[l]);
    _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
    for (int t = 0; t < 4; ++t)
        taps[t] = rows[t];
}

// Writes each lane's new sample (mirrored into the guard near the start)
// and reads its two pickup taps, the nearer one at start.
[[gnu::always_inline]] inline void writeAndReadPickup (StringVoice* strings, const int (&written)[4], __m128 y,
                                                       const int (&start)[4], __m128& near, __m128& far) noexcept
{
    alignas (16) float ys[4];
    _mm_store_ps (ys, y);
    __m128 pairs[4];
    for (int l = 0; l < 4; ++l)
    {
        float* loop = strings[l].loop;
        const int w = written[l];
        loop[w] = ys[l];
        loop[w < StringVoice::loopGuard ? w + StringVoice::loopSize : w] = ys[l];
        // Through __m64, which may alias the floats just stored (a double
        // load may not, and could be moved above the stores).
        pairs[l] = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (loop + start[l]));
    }
    const __m128 low = _mm_unpacklo_ps (pairs[0], pairs[1]);
    const __m128 high = _mm_unpacklo_ps (pairs[2], pairs[3]);
    near = _mm_movelh_ps (low, high);
    far = _mm_movehl_ps (high, low);
}

// Each lane repeats a string's own tick without dispersion operation for
// operation, so the lanes and the strings give the same bits.
[[gnu::always_inline]] inline FourOut stepFour (SympatheticStrings::Lanes& L, StringVoice* strings, int f,
                                                __m128 in) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 rate = _mm_set1_ps (0.002f);
    const __m128i mask = _mm_set1_epi32 (loopMask);

    __m128i countdown = _mm_load_si128 (reinterpret_cast<const __m128i*> (L.glideCountdown + f));
    const __m128i glidingInt = _mm_cmpgt_epi32 (countdown, _mm_setzero_si128());
    const __m128 gliding = _mm_castsi128_ps (glidingInt);
    const __m128 steps = blend (gliding, _mm_cvtepi32_ps (countdown), one);
    _mm_store_si128 (reinterpret_cast<__m128i*> (L.glideCountdown + f), _mm_add_epi32 (countdown, glidingInt));

    __m128 delay = _mm_load_ps (L.delay + f);
    const __m128 delayDiff = _mm_sub_ps (_mm_load_ps (L.delayTarget + f), delay);
    delay = _mm_add_ps (delay, blend (gliding, _mm_div_ps (delayDiff, steps), _mm_mul_ps (rate, delayDiff)));
    __m128 correction = _mm_load_ps (L.correction + f);
    const __m128 correctionDiff = _mm_sub_ps (_mm_load_ps (L.correctionTarget + f), correction);
    correction =
        _mm_add_ps (correction, blend (gliding, _mm_div_ps (correctionDiff, steps), _mm_mul_ps (rate, correctionDiff)));
    __m128 position = _mm_load_ps (L.position + f);
    position = _mm_add_ps (position, _mm_mul_ps (rate, _mm_sub_ps (_mm_load_ps (L.positionTarget + f), position)));
    _mm_store_ps (L.delay + f, delay);
    _mm_store_ps (L.correction + f, correction);
    _mm_store_ps (L.position + f, position);

    // max (one, x) keeps a NaN distance as the strings' std::max does.
    const __m128 tapDistance = _mm_max_ps (one, _mm_mul_ps (delay, position));
    const __m128 readDistance = _mm_sub_ps (_mm_mul_ps (correction, delay), one);
    const __m128 truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (readDistance));
    const __m128 whole = _mm_sub_ps (truncated, _mm_and_ps (_mm_cmpgt_ps (truncated, readDistance), one));
    const __m128 t = _mm_sub_ps (readDistance, whole);

    const __m128i index = _mm_load_si128 (reinterpret_cast<const __m128i*> (L.loopIndex + f));
    alignas (16) int readStart[4], prefetchAt[4];
    _mm_store_si128 (
        reinterpret_cast<__m128i*> (readStart),
        _mm_and_si128 (_mm_add_epi32 (index, _mm_sub_epi32 (_mm_cvttps_epi32 (whole), _mm_set1_epi32 (1))), mask));
    _mm_store_si128 (
        reinterpret_cast<__m128i*> (prefetchAt),
        _mm_and_si128 (_mm_add_epi32 (index, _mm_sub_epi32 (_mm_cvttps_epi32 (readDistance), _mm_set1_epi32 (17))),
                       mask));
    for (int l = 0; l < 4; ++l)
        __builtin_prefetch (strings[f + l].loop + prefetchAt[l]);
    __m128 taps[4];
    readCubicTaps (strings + f, readStart, taps);
    const __m128 a = taps[0], b = taps[1], c = taps[2], d = taps[3];
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 tt = _mm_mul_ps (t, t);
    const __m128 slope = _mm_mul_ps (_mm_mul_ps (t, _mm_sub_ps (c, a)), half);
    const __m128 curve =
        _mm_sub_ps (_mm_add_ps (_mm_sub_ps (a, _mm_mul_ps (_mm_set1_ps (2.5f), b)), _mm_mul_ps (_mm_set1_ps (2.0f), c)),
                    _mm_mul_ps (half, d));
    const __m128 cubic =
        _mm_add_ps (_mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (b, c)), _mm_mul_ps (_mm_sub_ps (d, a), half));
    __m128 r =
        _mm_add_ps (_mm_add_ps (_mm_add_ps (b, slope), _mm_mul_ps (tt, curve)), _mm_mul_ps (_mm_mul_ps (tt, t), cubic));
    r = _mm_add_ps (r, in);

    __m128 mix = _mm_load_ps (L.mix + f);
    mix = _mm_add_ps (mix, _mm_mul_ps (rate, _mm_sub_ps (_mm_load_ps (L.mixTarget + f), mix)));
    __m128 gain = _mm_load_ps (L.gain + f);
    gain = _mm_add_ps (gain, _mm_mul_ps (rate, _mm_sub_ps (_mm_load_ps (L.gainTarget + f), gain)));
    _mm_store_ps (L.mix + f, mix);
    _mm_store_ps (L.gain + f, gain);
    const __m128 history1 = _mm_load_ps (L.history1 + f);
    const __m128 history2 = _mm_load_ps (L.history2 + f);
    const __m128 filtered =
        _mm_add_ps (_mm_mul_ps (_mm_mul_ps (_mm_sub_ps (one, mix), _mm_set1_ps (0.25f)), _mm_add_ps (r, history2)),
                    _mm_mul_ps (_mm_add_ps (half, _mm_mul_ps (half, mix)), history1));
    _mm_store_ps (L.history2 + f, history1);
    _mm_store_ps (L.history1 + f, r);

    const __m128 g = _mm_load_ps (L.g + f);
    const __m128 s1 = _mm_load_ps (L.s1 + f);
    const __m128 s2 = _mm_load_ps (L.s2 + f);
    const __m128 hp = _mm_mul_ps (
        _mm_sub_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (gain, filtered), _mm_mul_ps (_mm_load_ps (L.k + f), s1)),
                                _mm_mul_ps (g, s1)),
                    s2),
        _mm_load_ps (L.a1 + f));
    const __m128 s1Next = _mm_add_ps (s1, _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (2.0f), g), hp));
    const __m128 y = _mm_add_ps (_mm_mul_ps (g, _mm_add_ps (_mm_mul_ps (g, hp), s1)), s2);
    _mm_store_ps (L.s2 + f, _mm_add_ps (s2, _mm_mul_ps (g, _mm_add_ps (s1, s1Next))));
    _mm_store_ps (L.s1 + f, s1Next);

    const __m128i tapWhole = _mm_cvttps_epi32 (tapDistance);
    alignas (16) int written[4], pickupStart[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (written), index);
    _mm_store_si128 (reinterpret_cast<__m128i*> (L.loopIndex + f),
                     _mm_and_si128 (_mm_sub_epi32 (index, _mm_set1_epi32 (1)), mask));
    _mm_store_si128 (reinterpret_cast<__m128i*> (pickupStart),
                     _mm_and_si128 (_mm_add_epi32 (index, _mm_sub_epi32 (tapWhole, _mm_set1_epi32 (1))), mask));
    __m128 near, far;
    writeAndReadPickup (strings + f, written, y, pickupStart, near, far);
    const __m128 tap =
        _mm_add_ps (near, _mm_mul_ps (_mm_sub_ps (tapDistance, _mm_cvtepi32_ps (tapWhole)), _mm_sub_ps (far, near)));

    _mm_store_ps (L.previousMain + f, _mm_load_ps (L.lastMain + f));
    _mm_store_ps (L.previousTap + f, _mm_load_ps (L.lastTap + f));
    _mm_store_ps (L.lastMain + f, y);
    _mm_store_ps (L.lastTap + f, tap);
    return { y, tap };
}
} // namespace

SympatheticStrings::Output SympatheticStrings::sharedLanes (float u) noexcept
{
    const __m128 in = _mm_set1_ps (u);
    const FourOut low = stepFour (lanes, strings, 0, in);
    const FourOut high = stepFour (lanes, strings, 4, in);
    alignas (16) float m[stringCount], t[stringCount];
    _mm_store_ps (m, low.main);
    _mm_store_ps (m + 4, high.main);
    _mm_store_ps (t, low.tap);
    _mm_store_ps (t + 4, high.tap);
    Output out;
    for (int i = 0; i < stringCount; ++i)
    {
        out.left += m[i];
        out.right += t[i];
    }
    return out;
}

// The sums run in string order from zero, as the strings' own loop adds
// them: with four voices each lane adds its two strings, with two the upper
// half of each vector folds onto the lower.
void SympatheticStrings::groupLanes (int g, const float* inputs, float* left, float* right) noexcept
{
    if (g == 1)
    {
        const auto o = sharedLanes (inputs[0]);
        left[0] = o.left;
        right[0] = o.right;
        return;
    }
    const __m128 in = g == 4 ? _mm_loadu_ps (inputs) : _mm_setr_ps (inputs[0], inputs[1], inputs[0], inputs[1]);
    const FourOut low = stepFour (lanes, strings, 0, in);
    const FourOut high = stepFour (lanes, strings, 4, in);
    __m128 sumLeft = _mm_add_ps (_mm_setzero_ps(), low.main);
    __m128 sumRight = _mm_add_ps (_mm_setzero_ps(), low.tap);
    if (g == 4)
    {
        _mm_storeu_ps (left, _mm_add_ps (sumLeft, high.main));
        _mm_storeu_ps (right, _mm_add_ps (sumRight, high.tap));
        return;
    }
    sumLeft = _mm_add_ps (_mm_add_ps (_mm_add_ps (sumLeft, _mm_movehl_ps (low.main, low.main)), high.main),
                          _mm_movehl_ps (high.main, high.main));
    sumRight = _mm_add_ps (_mm_add_ps (_mm_add_ps (sumRight, _mm_movehl_ps (low.tap, low.tap)), high.tap),
                           _mm_movehl_ps (high.tap, high.tap));
    _mm_storel_pi (reinterpret_cast<__m64*> (left), sumLeft);
    _mm_storel_pi (reinterpret_cast<__m64*> (right), sumRight);
}
#else
SympatheticStrings::Output SympatheticStrings::sharedLanes (float) noexcept { return {}; }
void SympatheticStrings::groupLanes (int, const float*, float*, float*) noexcept {}
#endif
} // namespace granular::fx
