/*
 * Tunes eight string resonators to intervals around one, two or four voice frequencies, then steps
 * them once a sample and sums their main outputs to the left and their pickup outputs to the
 * right. The per-sample state has one owner at a time: the strings themselves, or the lane arrays
 * that vector code steps four or eight at once. lanesLive tells which, useLanes and useStrings
 * move the state across, and code that writes string parameters has to take it back first. The
 * melody paths also run slow oscillators that sweep the pickups. Call prepare, then tune, before
 * processing, and set melodyMode before tune.
 */
#include "effects/SympatheticStrings.h"

#include "dsp/CpuFeatures.h"
#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace granular::fx
{
namespace
{
// Entry 3 is the root at 0 semitones. The last value is doubled so that the read of entry j + 1
// stays inside the table and gives 24 at the top position.
constexpr float intervalTable[9] = {
    0.0f, -12.0f, -7.01954984664917f, 0.0f, 7.01954984664917f, 12.0f, 19.019550323486328f, 24.0f, 24.0f
};
// In semitones, so the first one is 1.3 cents: a copy of a 440 Hz string sits about 0.33 Hz higher
// and beats slowly against it.
constexpr float detunes[4] = { 0.013f, 0.011f, 0.007f, 0.017f };
// Each is 2 cos(w) for a step of w radians per update. The second gives w of about 0.00115, a
// cycle of about 5500 updates, or 2.7 seconds at one update each half millisecond. The last,
// exactly 2, gives w = 0 and a value that stands still.
constexpr float oscillatorCoefficients[8] = { 1.9999979734420776f, 1.999998688697815f,
                                              1.9999990463256836f, 1.9999995231628418f,
                                              1.9999996423721313f, 1.9999996423721313f,
                                              1.999999761581421f,  2.0f };

// Turns a linear position between two table entries into a steep step, so a string rests on an
// entry for most of the range and crosses quickly near the middle. At r = 0.25 the weight is about
// 0.000008, at 0.5 exactly one half, and at 0.75 almost 1.
float stepWeight (float r) noexcept
{
    if (r < 0.5f)
        return 0.5f * std::pow (2.0f * r, 16.0f);
    return 1.0f - 0.5f * std::pow (2.0f - 2.0f * r, 16.0f);
}
} // namespace

void sympatheticIntervals (float structure, int count, float* out) noexcept
{
    // A count that is not 8, 4 or 2 falls to the next lower of these, and anything below 4 gives
    // 2, so out needs room for at least two values.
    const int n = count >= 8 ? 8 : (count >= 4 ? 4 : 2);
    // Eight strings give 5 computed and 3 copied, four give 3 and 1, and two give 2 and none.
    const int computed = n - (n - 1) / 2;
    float a = clamp01 (structure);
    for (int i = 0; i < computed; ++i)
    {
        // Table position 3 is the 0 semitone entry, so the first string is the root whatever the
        // structure.
        float x = 3.0f;
        if (i >= 1)
        {
            // Each further string moves a fifth of the remaining way to 1, so the intervals climb
            // without leaving the table. With structure 0.5 the positions are 3.5, 4.2, 4.76 and
            // 5.208, which give about 3.51, 7.02, 12 and 12 semitones.
            x = 7.0f * a;
            a = a + 0.2f * (1.0f - a);
        }
        const int j = std::clamp (static_cast<int> (x), 0, 7);
        const float r = x - static_cast<float> (j);
        out[i] = intervalTable[j] + stepWeight (r) * (intervalTable[j + 1] - intervalTable[j]);
    }
    // The copies start from the root again. In the eight-string example above they land at about
    // 0.013, 3.521 and 7.027 semitones.
    for (int i = 0; computed + i < n; ++i)
        out[computed + i] = out[i] + detunes[i % 4];
}

void SympatheticStrings::prepare (double internalRate) noexcept
{
    // A zero, negative or NaN rate fails the comparison and falls back to 48000.
    sampleRate = internalRate > 0.0 ? internalRate : 48000.0;
    // Half a millisecond in samples, 24 at 48000 Hz. The floor of 1 keeps the oscillators updating
    // at very low rates.
    lfoPeriod = std::max (1, static_cast<int> (std::lround (0.0005 * sampleRate)));
    for (auto& s : strings)
        s.prepare (sampleRate);
    // Drops whatever the lanes held instead of copying it back. With the flag left set, the next
    // useStrings would write that old state over the strings just prepared.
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
        // The recurrence needs its previous value as well as the current one. With b at its peak
        // of 0.5, the step before it was 0.5 cos(w), which is c / 4, so the oscillator starts as a
        // cosine of amplitude 0.5.
        o.p = o.c / 4.0f;
    }
}

// Only stores values derived for the melody strings; tune and updateOscillators pass them on to
// the strings.
void SympatheticStrings::configure (int groupCount, float brightness, float damping, float newPosition) noexcept
{
    groups = groupCount;
    const float d = clamp01 (brightness);
    const float f = d * (2.0f - d);
    // Two rounds of the same curve lift the low end: a brightness of 0.5 becomes 0.75, then
    // 0.9375.
    melodyBrightness = f * (2.0f - f);
    melodyDamping = 0.7f + 0.27f * clamp01 (damping);
    position = clamp01 (newPosition);
    // The oscillator output runs from 0 to 1, so the sweep goes upward from position, and this
    // depth keeps it within 0 to 1. Position 0.5 gives 0.45, a sweep from 0.5 to 0.95; at either
    // end the depth is 0 and the pickup stays put.
    positionDepth = 0.9f * (0.5f - std::abs (0.5f - position));
    // Runs from 0.125 at brightness 0 to 1 at brightness 1.
    melodyGlide = std::exp2 (3.0f * (f * (2.0f - f) - 1.0f));
}

void SympatheticStrings::updateOscillators() noexcept
{
    // Called for every sample, but the work below runs on one call in lfoPeriod, beginning with
    // the first call after a reset.
    const bool due = lfoCounter == 0;
    lfoCounter = lfoCounter + 1 >= lfoPeriod ? 0 : lfoCounter + 1;
    if (! due)
        return;

    // The loop writes to the strings, and lanes left live would neither see the new targets nor
    // give up their newer state.
    useStrings();
    const float rate = static_cast<float> (sampleRate);
    // The first string of each group is the struck one and is left out, so its pickup and tuning
    // stay as tune set them.
    for (int i = std::max (groups, 0); i < stringCount; ++i)
    {
        auto& o = oscillator[i];
        const float oldB = o.b;
        // Next cosine value from the last two, with no trigonometry. The output is the value
        // before the step, shifted from -0.5..0.5 to 0..1.
        o.b = o.c * o.b - o.p;
        o.p = oldB;
        o.output = oldB + 0.5f;

        const float q = position + positionDepth * o.output;
        const float target = std::clamp (stringFrequency[i] / rate, 0.0f, 0.49f);
        auto& s = strings[i];
        // A string still off its stored frequency by more than one part in 100000, about 0.0044 Hz
        // at 440 Hz, gets its parameters set again with the glide. Once it is close enough, only
        // the pickup target moves, which is far less work.
        if (std::abs (s.f0 - target) > 0.00001f * target)
            s.setParameters (stringFrequency[i], 0.0f, melodyBrightness,
                             melodyDamping + (0.95f - melodyDamping) * stringFraction[i], q, melodyGlide);
        else
            s.positionTarget = 0.5f - 0.98f * std::abs (clamp01 (q) - 0.5f);
    }
    // setParameters may have changed what the lane test looks at, so the result is worked out
    // again.
    refreshFit();
}

void SympatheticStrings::startGlide (int i, int samples) noexcept
{
    // An index outside the bank is ignored.
    if (i < 0 || i >= stringCount)
        return;
    // The countdown has to go to the side that owns the state: the other side's copy is
    // overwritten at the next handover. While it runs, the delay moves in equal steps, so 100 to
    // 112 in 4 samples goes 103, 106, 109, 112.
    if (lanesLive)
        lanes.glideCountdown[i] = samples;
    else
        strings[i].glideCountdown = samples;
}

void SympatheticStrings::tune (int groupCount, const float* voiceFrequencies, const float* intervalSet, float structure,
                               float brightness, float damping, float newPosition) noexcept
{
    // Other group counts round down to 4, 2 or 1, so every group gets the same number of strings:
    // 2, 4 or 8.
    const int g = groupCount >= 4 ? 4 : (groupCount >= 2 ? 2 : 1);
    const int perGroup = stringCount / g;
    float derived[stringCount];
    if (intervalSet == nullptr)
    {
        sympatheticIntervals (structure, perGroup, derived);
        intervalSet = derived;
    }
    // Has to come before the strings change. New targets reach the lanes only when useLanes copies
    // a string in, which it skips while the lanes are live.
    useStrings();
    configure (g, brightness, damping, newPosition);

    for (int voice = 0; voice < g; ++voice)
    {
        const float f = voiceFrequencies[voice];
        for (int j = 0; j < perGroup; ++j)
        {
            // Voices are interleaved: with two groups, voice 1 owns strings 1, 3, 5 and 7. The
            // group paths rely on this to find a string's voice from the low bits of its index.
            const int i = voice + j * g;
            const float frequency = f * std::exp2 (intervalSet[j] / 12.0f);
            // Higher strings move toward a damping of 0.95 without reaching it. With four strings
            // a group and damping 0.5, they get 0.5, 0.6125, 0.725 and 0.8375.
            const float r = static_cast<float> (j) / static_cast<float> (perGroup);
            if (melodyMode && j > 0)
            {
                // Kept because updateOscillators goes on steering the string toward this frequency
                // and damping after the call ends.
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
    // Adds up all eight strings either way; the lanes are used whenever every string fits them.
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
    // The struck string runs first because its output of this same sample drives the others.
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
    // The outputs are cleared before the inputs are read, so inputs must not overlap left or
    // right.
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
    // The drive is shared out over the strings of a group: 0.025 with eight, 0.05 with four and
    // 0.1 with two. The first equals the factor in processMelodyShared.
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
    // One string that does not fit keeps the whole bank off the lanes. The fields tested have no
    // lane copy, so the strings' values are current. Callers end lane mode first, because useLanes
    // looks at this flag only when the lanes are not live.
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
    // Only what a step changes is copied back. Targets and filter coefficients travel the other
    // way only, and the loop samples are already in the strings, since the lanes write there
    // directly; just the loop index has to follow.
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
    // Returns true if the lanes already hold the state and false if they do not fit; in both cases
    // nothing is copied.
    if (lanesLive || ! lanesFit)
        return lanesLive;
    lanesLive = true;
    auto& L = lanes;
    for (int i = 0; i < stringCount; ++i)
    {
        auto& s = strings[i];
        // The strings' own step leaves the guard behind; the lanes keep it.
        std::copy (s.loop, s.loop + StringVoice::loopGuard, s.loop + StringVoice::loopSize);
        // Targets and coefficients are copied here and not again until the next handover, so a
        // change made to a string while the lanes are live would go unheard.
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
// Eight strings' results as two halves of four, whatever width stepped them.
struct Halves
{
    // The low vectors hold strings 0 to 3 and the high ones strings 4 to 7, in index order.
    __m128 lowMain, highMain, lowTap, highTap;
};

namespace sse2
{
// The names in this namespace are repeated in avx2, because the lane header is included inside
// both and picks up the types and helpers around it. An include guard there would leave avx2
// without its stepLanes.
constexpr int width = 4;
using F = __m128;
using I = __m128i;

inline F set1 (float x) noexcept { return _mm_set1_ps (x); }
inline I set1i (int x) noexcept { return _mm_set1_epi32 (x); }
// Needs a 16-byte aligned address. The lane arrays are aligned to 32 bytes, so offsets 0 and 4
// both qualify.
inline F load (const float* p) noexcept { return _mm_load_ps (p); }
inline void store (float* p, F x) noexcept { _mm_store_ps (p, x); }
inline I loadi (const int* p) noexcept { return _mm_load_si128 (reinterpret_cast<const __m128i*> (p)); }
inline void storei (int* p, I x) noexcept { _mm_store_si128 (reinterpret_cast<__m128i*> (p), x); }
inline F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
inline F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
inline F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
inline F div (F a, F b) noexcept { return _mm_div_ps (a, b); }
inline F max (F a, F b) noexcept { return _mm_max_ps (a, b); }
inline F bitAnd (F a, F b) noexcept { return _mm_and_ps (a, b); }
inline F greater (F a, F b) noexcept { return _mm_cmpgt_ps (a, b); }
// Takes a where the mask is set and b elsewhere. The mask must be all ones or all zeros in a lane,
// as the comparisons deliver it.
inline F blend (F mask, F a, F b) noexcept { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }
// Rounds toward zero, like the casts to int in StringVoice::tick.
inline I truncate (F x) noexcept { return _mm_cvttps_epi32 (x); }
inline F toFloat (I x) noexcept { return _mm_cvtepi32_ps (x); }
inline F asFloat (I x) noexcept { return _mm_castsi128_ps (x); }
inline I cmpgti (I a, I b) noexcept { return _mm_cmpgt_epi32 (a, b); }
inline I addi (I a, I b) noexcept { return _mm_add_epi32 (a, b); }
inline I subi (I a, I b) noexcept { return _mm_sub_epi32 (a, b); }
inline I andi (I a, I b) noexcept { return _mm_and_si128 (a, b); }

// Four lanes' four interpolation taps, each lane's read with one load (the
// loop's guard holds the slots past its end), turned into one vector a tap.
[[gnu::always_inline]] inline void readCubicTaps (StringVoice* strings, const int* start, __m128 (&taps)[4]) noexcept
{
    // Each load covers start to start + 3. From slot 2047 it reads on to 2050, within the eight
    // guard slots.
    __m128 rows[4];
    for (int l = 0; l < 4; ++l)
        rows[l] = _mm_loadu_ps (strings[l].loop + start[l]);
    // Before this a row is one string's four neighbouring samples; after it, a row is the same tap
    // of four strings.
    _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
    for (int t = 0; t < 4; ++t)
        taps[t] = rows[t];
}

// Writes four lanes' new samples (mirrored into the guard near the start)
// and reads their two pickup taps, the nearer one at start.
[[gnu::always_inline]] inline void writeAndReadPickup (StringVoice* strings, const int* written, __m128 y,
                                                       const int* start, __m128& near, __m128& far) noexcept
{
    alignas (16) float ys[4];
    _mm_store_ps (ys, y);
    __m128 pairs[4];
    for (int l = 0; l < 4; ++l)
    {
        float* loop = strings[l].loop;
        const int w = written[l];
        loop[w] = ys[l];
        // Slot 3 is also written to 2051, while slot 100 is simply written twice, which spares a
        // branch in each lane.
        loop[w < StringVoice::loopGuard ? w + StringVoice::loopSize : w] = ys[l];
        // Through __m64, which may alias the floats just stored (a double
        // load may not, and could be moved above the stores).
        pairs[l] = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (loop + start[l]));
    }
    // Sorts four near and far pairs into one vector of each, in lane order. The swapped arguments
    // of the last move are needed: its second operand supplies the lower two lanes.
    const __m128 low = _mm_unpacklo_ps (pairs[0], pairs[1]);
    const __m128 high = _mm_unpacklo_ps (pairs[2], pairs[3]);
    near = _mm_movelh_ps (low, high);
    far = _mm_movehl_ps (high, low);
}

#include "effects/SympatheticStringsLanes.h"

// Both halves get the same input vector, so strings i and i + 4 hear the same voice. That holds
// for one, two and four voices.
Halves stepStrings (SympatheticStrings::Lanes& L, StringVoice* strings, __m128 in) noexcept
{
    const LaneOut low = stepLanes (L, strings, 0, in);
    const LaneOut high = stepLanes (L, strings, 4, in);
    return { low.main, high.main, low.tap, high.tap };
}
} // namespace sse2

// Function-level target: the build stays at the x86-64 baseline and this form
// runs only after the run-time check below.
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2
{
// The same operations eight lanes to a register, each lane in the SSE2
// form's order, so the two forms give the same bits.
constexpr int width = 8;
using F = __m256;
using I = __m256i;

inline F set1 (float x) noexcept { return _mm256_set1_ps (x); }
inline I set1i (int x) noexcept { return _mm256_set1_epi32 (x); }
inline F load (const float* p) noexcept { return _mm256_loadu_ps (p); }
inline void store (float* p, F x) noexcept { _mm256_storeu_ps (p, x); }
inline I loadi (const int* p) noexcept { return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)); }
inline void storei (int* p, I x) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), x); }
inline F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
inline F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
// Keep this apart from add: a fused multiply-add rounds once instead of twice, and its last bits
// would differ from the SSE2 form.
inline F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
inline F div (F a, F b) noexcept { return _mm256_div_ps (a, b); }
inline F max (F a, F b) noexcept { return _mm256_max_ps (a, b); }
inline F bitAnd (F a, F b) noexcept { return _mm256_and_ps (a, b); }
// Ordered and signalling, as the SSE2 compare is.
inline F greater (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GT_OS); }
inline F blend (F mask, F a, F b) noexcept
{
    return _mm256_or_ps (_mm256_and_ps (mask, a), _mm256_andnot_ps (mask, b));
}
inline I truncate (F x) noexcept { return _mm256_cvttps_epi32 (x); }
inline F toFloat (I x) noexcept { return _mm256_cvtepi32_ps (x); }
inline F asFloat (I x) noexcept { return _mm256_castsi256_ps (x); }
inline I cmpgti (I a, I b) noexcept { return _mm256_cmpgt_epi32 (a, b); }
inline I addi (I a, I b) noexcept { return _mm256_add_epi32 (a, b); }
inline I subi (I a, I b) noexcept { return _mm256_sub_epi32 (a, b); }
inline I andi (I a, I b) noexcept { return _mm256_and_si256 (a, b); }

// The intrinsic takes the high half first; this order keeps strings 0 to 3 in the low lanes.
inline __m256 join (__m128 low, __m128 high) noexcept { return _mm256_set_m128 (high, low); }

[[gnu::always_inline]] inline void readCubicTaps (StringVoice* strings, const int* start, __m256 (&taps)[4]) noexcept
{
    // The loops are separate memory blocks, so each half is fetched by the SSE2 helper and only
    // the results are joined.
    __m128 low[4], high[4];
    sse2::readCubicTaps (strings, start, low);
    sse2::readCubicTaps (strings + 4, start + 4, high);
    for (int t = 0; t < 4; ++t)
        taps[t] = join (low[t], high[t]);
}

[[gnu::always_inline]] inline void writeAndReadPickup (StringVoice* strings, const int* written, __m256 y,
                                                       const int* start, __m256& near, __m256& far) noexcept
{
    __m128 nearLow, farLow, nearHigh, farHigh;
    sse2::writeAndReadPickup (strings, written, _mm256_castps256_ps128 (y), start, nearLow, farLow);
    sse2::writeAndReadPickup (strings + 4, written + 4, _mm256_extractf128_ps (y, 1), start + 4, nearHigh, farHigh);
    near = join (nearLow, nearHigh);
    far = join (farLow, farHigh);
}

#include "effects/SympatheticStringsLanes.h"

Halves stepStrings (SympatheticStrings::Lanes& L, StringVoice* strings, __m128 in) noexcept
{
    const LaneOut o = stepLanes (L, strings, 0, join (in, in));
    return { _mm256_castps256_ps128 (o.main), _mm256_extractf128_ps (o.main, 1), _mm256_castps256_ps128 (o.tap),
             _mm256_extractf128_ps (o.tap, 1) };
}
} // namespace avx2
#pragma GCC pop_options

// Decided while the program loads, so the audio thread reads a plain constant.
const bool avx2Available = cpu::hasAvx2();

Halves stepStrings (SympatheticStrings& bank, __m128 in) noexcept
{
    // Needs both the bank's own switch and the processor's support. Both forms work on the same
    // lane arrays, which must be live here.
    if (bank.wideLanes && avx2Available)
        return avx2::stepStrings (bank.lanes, bank.strings, in);
    return sse2::stepStrings (bank.lanes, bank.strings, in);
}
} // namespace

bool SympatheticStrings::wideLanesAvailable() noexcept { return avx2Available; }

SympatheticStrings::Output SympatheticStrings::sharedLanes (float u) noexcept
{
    const Halves h = stepStrings (*this, _mm_set1_ps (u));
    // Stored and added one at a time in string order, because float addition depends on order and
    // the result should match the plain loop.
    alignas (16) float m[stringCount], t[stringCount];
    _mm_store_ps (m, h.lowMain);
    _mm_store_ps (m + 4, h.highMain);
    _mm_store_ps (t, h.lowTap);
    _mm_store_ps (t + 4, h.highTap);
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
    // Two voices are laid out as 0, 1, 0, 1, matching the interleaved strings. Only the four-voice
    // case may read four inputs.
    const __m128 in = g == 4 ? _mm_loadu_ps (inputs) : _mm_setr_ps (inputs[0], inputs[1], inputs[0], inputs[1]);
    const Halves h = stepStrings (*this, in);
    // Adding to zero looks idle but turns a sum of -0.0 into 0.0, as the plain loop does.
    __m128 sumLeft = _mm_add_ps (_mm_setzero_ps(), h.lowMain);
    __m128 sumRight = _mm_add_ps (_mm_setzero_ps(), h.lowTap);
    if (g == 4)
    {
        _mm_storeu_ps (left, _mm_add_ps (sumLeft, h.highMain));
        _mm_storeu_ps (right, _mm_add_ps (sumRight, h.highTap));
        return;
    }
    // For voice 0 this adds strings 0, 2, 4 and 6 in that order. Only the lower two lanes hold
    // voice sums; the upper two are leftovers.
    sumLeft = _mm_add_ps (_mm_add_ps (_mm_add_ps (sumLeft, _mm_movehl_ps (h.lowMain, h.lowMain)), h.highMain),
                          _mm_movehl_ps (h.highMain, h.highMain));
    sumRight = _mm_add_ps (_mm_add_ps (_mm_add_ps (sumRight, _mm_movehl_ps (h.lowTap, h.lowTap)), h.highTap),
                           _mm_movehl_ps (h.highTap, h.highTap));
    // Writes just two floats to each output, so arrays of two are enough.
    _mm_storel_pi (reinterpret_cast<__m64*> (left), sumLeft);
    _mm_storel_pi (reinterpret_cast<__m64*> (right), sumRight);
}
#else
// Without SSE2, refreshFit leaves lanesFit false and the lanes never go live, so the two lane
// functions below exist only to complete the struct.
bool SympatheticStrings::wideLanesAvailable() noexcept { return false; }
SympatheticStrings::Output SympatheticStrings::sharedLanes (float) noexcept { return {}; }
void SympatheticStrings::groupLanes (int, const float*, float*, float*) noexcept {}
#endif
} // namespace granular::fx
