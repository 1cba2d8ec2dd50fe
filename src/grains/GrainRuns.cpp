/*
 * Reads runs of consecutive grain samples with a sinc, cubic or fixed-weight cubic kernel, filters
 * them if asked, and either stores them or adds them, windowed and panned, to two planes. The
 * entry points pack their inputs into RunArgs and the moving values into GrainRunState, pickRun
 * turns the run-time choices into one template instance, and that instance works in groups of
 * eight (AVX) or four (SSE2) with a scalar tail. Position, index, filter state and age leave a run
 * ready for the next one. Additions and products keep the scalar order throughout, because
 * regrouping them would change the rounding between groups and tails.
 */
#include "grains/GrainRuns.h"

#include "dsp/CpuFeatures.h"
#include "grains/GrainInterpolation.h"
#include "grains/GrainStep.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>

// Function-level target: the build itself stays at the x86-64 baseline, and
// these functions run only after the run-time check below.
#define VESMAR_AVX __attribute__ ((target ("avx")))
// The small pieces of a loop go into it whole: a call per group costs more
// than the group.
#define VESMAR_PIECE inline __attribute__ ((always_inline))

namespace granular
{
using Grain = core::Grain;

namespace
{
// Relaxed order is enough because the flag publishes no other data. It is shared by all threads,
// and a change takes effect at the next choice of a run, not within one.
std::atomic<bool> avxAllowed { true };

inline bool useAvx() noexcept { return cpu::hasAvx() && avxAllowed.load (std::memory_order_relaxed); }

// ---------------------------------------------------------------- shared pieces

// One sample's read from the scalar kernels (the tails of the runs).
template<int Channels>
VESMAR_PIECE float sincScalar (const float* block, const GrainRunSource& s, double p) noexcept
{
    // The fraction t picks the coefficients and i places them: the 24 taps start kSincCentreTap
    // samples before i, so the source must be readable that far around each position. A single
    // channel returns without channelGain; the gain applies to the sum of two channels only.
    float t;
    const int i = splitPosition (p, t);
    const float a = sincInterpolate24 (block, s.first + i - kSincCentreTap, t);
    if constexpr (Channels == 1)
        return a;
    else
        return ((0.0f + a) + sincInterpolate24 (block, s.second + i - kSincCentreTap, t)) * s.channelGain;
}

// Position 10.25 gives i = 10 and t = 0.25 and reads samples 9 to 12, so the source needs one
// readable sample before and two after each position.
template<int Channels>
VESMAR_PIECE float cubicScalar (const GrainRunSource& s, double p) noexcept
{
    float t;
    const int i = splitPosition (p, t);
    const float* d = s.first;
    const float a = cubicInterpolate (d[i - 1], d[i], d[i + 1], d[i + 2], t);
    if constexpr (Channels == 1)
        return a;
    else
    {
        const float* e = s.second;
        return ((0.0f + a) + cubicInterpolate (e[i - 1], e[i], e[i + 1], e[i + 2], t)) * s.channelGain;
    }
}

// Here the position moves by whole samples, so its fraction, and with it the four weights, stays
// the same for the whole run. The taps are index - 1 to index + 2.
template<int Channels>
VESMAR_PIECE float fixedCubicScalar (const GrainRunSource& s, const float* w, int32_t index) noexcept
{
    const float* p = s.first + index - 1;
    const float a = ((w[0] * p[0] + w[1] * p[1]) + w[2] * p[2]) + w[3] * p[3];
    if constexpr (Channels == 1)
        return a;
    else
    {
        const float* q = s.second + index - 1;
        const float b = ((w[0] * q[0] + w[1] * q[1]) + w[2] * q[2]) + w[3] * q[3];
        return ((0.0f + a) + b) * s.channelGain;
    }
}

// The anti-alias filter over four fresh reads, lane by lane from the register.
// It runs inside the read loops so that its recursion overlaps the next reads.
VESMAR_PIECE __m128 filterFour (__m128 x, float& state, float coeff) noexcept
{
    // Each output depends on the one before, so the lanes cannot be filtered in parallel. From
    // state 0 with coeff 0.5, four inputs of 1 give 0.5, 0.75, 0.875 and 0.9375, and the last one
    // stays in state for the next group.
    float y[4];
    for (int j = 0; j < 4; ++j)
    {
        const float v = _mm_cvtss_f32 (x);
        state = state + (v - state) * coeff;
        y[j] = state;
        // Rotates the register by one lane, which brings the next sample into lane 0, where
        // _mm_cvtss_f32 reads it.
        x = _mm_shuffle_ps (x, x, _MM_SHUFFLE (0, 3, 2, 1));
    }
    return _mm_setr_ps (y[0], y[1], y[2], y[3]);
}

// The same recursion, in the same form, as in filterFour: a tail goes on from the state a group
// left, so the two must change together.
VESMAR_PIECE float filterOne (float x, float& state, float coeff) noexcept
{
    state = state + (x - state) * coeff;
    return state;
}

// ---------------------------------------------------------------- SSE2

// Four int32 lanes as scalars, through general registers rather than memory.
VESMAR_PIECE void lanesOf (__m128i v, int32_t* out) noexcept
{
    // The cast to int32_t keeps the lower lane of each 64-bit half and the shift brings down the
    // upper one.
    const int64_t low = _mm_cvtsi128_si64 (v);
    const int64_t high = _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (v, v));
    out[0] = (int32_t) low;
    out[1] = (int32_t) (low >> 32);
    out[2] = (int32_t) high;
    out[3] = (int32_t) (high >> 32);
}

// Four sequential positions, each the previous one plus step as the reference
// adds them; p moves on by four steps.
struct FourPositions
{
    __m128d first, second; // positions 0, 1 and 2, 3
};

VESMAR_PIECE FourPositions nextFour (double& p, double step) noexcept
{
    // Computing p0 + 3 * step could round differently from three additions. Positions would then
    // depend on where a run is split and on which samples fall into the scalar tail.
    const double p0 = p, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step;
    p = p3 + step;
    // _mm_set_pd takes the high lane first, so the earlier position of each pair ends up in lane
    // 0.
    return { _mm_set_pd (p1, p0), _mm_set_pd (p3, p2) };
}

// Index and fraction of four positions, two at a time in packed doubles, by
// the conversions of splitPosition.
VESMAR_PIECE __m128 splitFour (const FourPositions& p, __m128i& index) noexcept
{
    // Truncation equals rounding down only for positions that are not negative, and the whole part
    // must fit an int32_t.
    const __m128i ia = _mm_cvttpd_epi32 (p.first), ib = _mm_cvttpd_epi32 (p.second);
    // The whole part comes off in double precision, before the narrowing. Near position 1000000.3
    // a float holds only sixteenths, so narrowing first would turn the fraction 0.3 into 0.3125.
    const __m128 ta = _mm_cvtpd_ps (_mm_sub_pd (p.first, _mm_cvtepi32_pd (ia)));
    const __m128 tb = _mm_cvtpd_ps (_mm_sub_pd (p.second, _mm_cvtepi32_pd (ib)));
    // Each conversion leaves its two integers in the low half of its register, so joining the low
    // halves gives the four indices in order.
    index = _mm_unpacklo_epi64 (ia, ib);
    return _mm_movelh_ps (ta, tb);
}

// Each lane of v across a whole register.
VESMAR_PIECE void splatLanes (__m128 v, __m128* out) noexcept
{
    out[0] = _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 0, 0, 0));
    out[1] = _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1));
    out[2] = _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 2, 2));
    out[3] = _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 3, 3));
}

// sincRow on four lanes: the row of each fraction and the blend towards the next.
VESMAR_PIECE __m128 sincRowsFour (__m128 t, int32_t* row) noexcept
{
    // A fraction of 0.3 scales to 38.4, which is row 38 and blend 0.4. A fraction just below 1 can
    // round up to 1.0f when narrowed; it scales to 128 and becomes row 127 with blend 1, so the
    // row number never passes 127.
    const __m128 scaled = _mm_mul_ps (_mm_set1_ps (128.0f), t);
    // clamping before the truncation gives the row the scalar clamp gives
    const __m128i a = _mm_cvttps_epi32 (_mm_min_ps (_mm_max_ps (scaled, _mm_setzero_ps()), _mm_set1_ps (127.0f)));
    lanesOf (a, row);
    return _mm_sub_ps (scaled, _mm_cvtepi32_ps (a));
}

// The sums of sincInterpolate24 before its last two folds: lane l holds the
// taps l, l + 4, ..., l + 20 added in its order.
VESMAR_PIECE __m128 sincPartial (const __m128* coef, const float* taps) noexcept
{
    // lo collects taps 0-3, 8-11 and 16-19, and hi collects taps 4-7, 12-15 and 20-23. One running
    // sum over all six blocks would be mathematically equal but would round differently.
    __m128 lo = _mm_mul_ps (coef[0], _mm_loadu_ps (taps));
    __m128 hi = _mm_mul_ps (coef[1], _mm_loadu_ps (taps + 4));
    lo = _mm_add_ps (lo, _mm_mul_ps (coef[2], _mm_loadu_ps (taps + 8)));
    hi = _mm_add_ps (hi, _mm_mul_ps (coef[3], _mm_loadu_ps (taps + 12)));
    lo = _mm_add_ps (lo, _mm_mul_ps (coef[4], _mm_loadu_ps (taps + 16)));
    hi = _mm_add_ps (hi, _mm_mul_ps (coef[5], _mm_loadu_ps (taps + 20)));
    return _mm_add_ps (lo, hi);
}

// The last folds of four samples at once: sample j's four partial sums are
// lane j of the columns; (f0 + f2) + (f1 + f3) as the scalar fold adds them.
VESMAR_PIECE __m128 foldFour (__m128 f0, __m128 f1, __m128 f2, __m128 f3) noexcept
{
    // The transpose lets one set of additions finish four samples, where folding each alone would
    // need shuffles per sample. If sample 0 has the partial sums 1, 2, 3 and 4, lane 0 becomes (1
    // + 3) + (2 + 4) = 10.
    _MM_TRANSPOSE4_PS (f0, f1, f2, f3);
    return _mm_add_ps (_mm_add_ps (f0, f2), _mm_add_ps (f1, f3));
}

// The two-channel sum of the scalar kernels on four lanes. Starting from zero looks redundant but
// decides the sign of a zero result: two inputs of -0.0 add up to +0.0 here, while a + b alone
// would give -0.0.
VESMAR_PIECE __m128 combineChannels (__m128 a, __m128 b, float gain) noexcept
{
    return _mm_mul_ps (_mm_add_ps (_mm_add_ps (_mm_setzero_ps(), a), b), _mm_set1_ps (gain));
}

// Four sinc reads from four sequential positions; p moves on by four steps.
template<int Channels>
VESMAR_PIECE __m128 sincGroupSse2 (const float* block, const GrainRunSource& s, double& p, double step) noexcept
{
    __m128i indexLanes;
    int32_t index[4], row[4];
    __m128 blend[4];
    // nextFour advances p by four steps here, once per group. Both channels then use the same
    // indices and coefficients.
    const __m128 t = splitFour (nextFour (p, step), indexLanes);
    lanesOf (indexLanes, index);
    splatLanes (sincRowsFour (t, row), blend);
    __m128 fa[4], fb[4];
    for (int j = 0; j < 4; ++j)
    {
        // Each of the four samples has a row of its own, since its fraction differs from its
        // neighbours'.
        const float* r = block + row[j] * kSincRowFloats;
        __m128 coef[6];
        // The second kSincTaps floats of a row are scaled by the blend and added to the first, so
        // they serve as the differences towards the next row. _mm_load_ps needs 16-byte alignment,
        // so block must be aligned that way and kSincRowFloats must keep each row so.
        for (int m = 0; m < 6; ++m)
            coef[m] = _mm_add_ps (_mm_load_ps (r + 4 * m), _mm_mul_ps (blend[j], _mm_load_ps (r + kSincTaps + 4 * m)));
        fa[j] = sincPartial (coef, s.first + index[j] - kSincCentreTap);
        if constexpr (Channels == 2)
            fb[j] = sincPartial (coef, s.second + index[j] - kSincCentreTap);
    }
    __m128 x = foldFour (fa[0], fa[1], fa[2], fa[3]);
    if constexpr (Channels == 2)
        x = combineChannels (x, foldFour (fb[0], fb[1], fb[2], fb[3]), s.channelGain);
    return x;
}

// Evaluates b + t * (s1 + t * (s2 + t * s3)), which passes through b at t = 0 and through c at t =
// 1. For the taps 0, 1, 3, 4 and t = 0.5 the terms are s1 = 1.5, s2 = 1.5 and s3 = -1, and the
// result is 2.
VESMAR_PIECE __m128 catmullRomFour (__m128 a, __m128 b, __m128 c, __m128 d, __m128 t) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f), oneHalf = _mm_set1_ps (1.5f);
    const __m128 s1 = _mm_sub_ps (_mm_mul_ps (half, c), _mm_mul_ps (half, a));
    const __m128 s2 =
        _mm_sub_ps (_mm_add_ps (_mm_sub_ps (a, _mm_mul_ps (_mm_set1_ps (2.5f), b)), _mm_mul_ps (_mm_set1_ps (2.0f), c)),
                    _mm_mul_ps (half, d));
    const __m128 s3 =
        _mm_sub_ps (_mm_add_ps (_mm_sub_ps (_mm_mul_ps (half, d), _mm_mul_ps (oneHalf, c)), _mm_mul_ps (oneHalf, b)),
                    _mm_mul_ps (half, a));
    return _mm_add_ps (b, _mm_mul_ps (t, _mm_add_ps (s1, _mm_mul_ps (t, _mm_add_ps (s2, _mm_mul_ps (t, s3))))));
}

// The four taps of four reads, one read per lane.
VESMAR_PIECE void cubicTapsFour (const float* data, const int32_t* index, __m128* taps) noexcept
{
    // Each load takes the four neighbouring taps of one read, and the transpose turns them so that
    // taps[m] holds tap m of all four reads. The indices may lie any distance apart, or repeat.
    __m128 v0 = _mm_loadu_ps (data + index[0] - 1), v1 = _mm_loadu_ps (data + index[1] - 1);
    __m128 v2 = _mm_loadu_ps (data + index[2] - 1), v3 = _mm_loadu_ps (data + index[3] - 1);
    _MM_TRANSPOSE4_PS (v0, v1, v2, v3);
    taps[0] = v0;
    taps[1] = v1;
    taps[2] = v2;
    taps[3] = v3;
}

template<int Channels>
VESMAR_PIECE __m128 cubicGroupSse2 (const GrainRunSource& s, double& p, double step) noexcept
{
    __m128i indexLanes;
    int32_t index[4];
    const __m128 t = splitFour (nextFour (p, step), indexLanes);
    lanesOf (indexLanes, index);
    __m128 v[4];
    cubicTapsFour (s.first, index, v);
    __m128 x = catmullRomFour (v[0], v[1], v[2], v[3], t);
    if constexpr (Channels == 2)
    {
        // The second channel reuses the indices and fractions of the first; splitting again would
        // advance p twice in one group.
        cubicTapsFour (s.second, index, v);
        x = combineChannels (x, catmullRomFour (v[0], v[1], v[2], v[3], t), s.channelGain);
    }
    return x;
}

// Four fixed-weight reads at index, index + s, index + 2s, index + 3s.
VESMAR_PIECE __m128 fixedCubicFour (const float* data, int32_t index, int32_t s, const __m128* w) noexcept
{
    __m128 taps[4];
    // base points at the first tap of the first read. A step of 1 or -1 makes tap m of the four
    // reads four adjacent samples, which one load can fetch; other steps pick the samples one by
    // one.
    const float* base = data + index - 1;
    if (s == 1)
    {
        for (int m = 0; m < 4; ++m)
            taps[m] = _mm_loadu_ps (base + m);
    }
    else if (s == -1)
    {
        for (int m = 0; m < 4; ++m)
        {
            // For index 100 and m = 0 this loads samples 96 to 99 and reverses them to 99, 98, 97,
            // 96: the first taps of the reads at 100, 99, 98 and 97.
            const __m128 v = _mm_loadu_ps (base + m - 3);
            taps[m] = _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3));
        }
    }
    else
    {
        for (int m = 0; m < 4; ++m)
            taps[m] = _mm_setr_ps (base[m], base[m + s], base[m + 2 * s], base[m + 3 * s]);
    }
    // Adds the products from left to right, as fixedCubicScalar does.
    return _mm_add_ps (
        _mm_add_ps (_mm_add_ps (_mm_mul_ps (w[0], taps[0]), _mm_mul_ps (w[1], taps[1])), _mm_mul_ps (w[2], taps[2])),
        _mm_mul_ps (w[3], taps[3]));
}

template<int Channels>
VESMAR_PIECE __m128 fixedGroupSse2 (const GrainRunSource& s, const __m128* w, int32_t& i, int32_t indexStep) noexcept
{
    __m128 x = fixedCubicFour (s.first, i, indexStep, w);
    if constexpr (Channels == 2)
        x = combineChannels (x, fixedCubicFour (s.second, i, indexStep, w), s.channelGain);
    // The index moves only after both channels have been read; moving it earlier would take the
    // second channel four steps further on.
    i += 4 * indexStep;
    return x;
}

// Takes a where the mask is set and b elsewhere. The mask lanes must be all ones or all zeros, as
// the compare instructions make them, since the choice is made bit by bit. The baseline SSE2 set
// has no blend instruction for this.
VESMAR_PIECE __m128 select4 (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

// warpPhase on four lanes, lane for lane the same operations
VESMAR_PIECE __m128 kneeWarpFour (const Grain& g, __m128 phase) noexcept
{
    // With no attack knee, kneeX = 0.5, kneeY = 0.8, a low slope of 1.6 and a high slope of 0.4,
    // phase 0.25 becomes 0.4 and phase 0.75 becomes 0.9. All segments are computed for all lanes,
    // and the masks then choose one per lane.
    const __m128 kneeX = _mm_set1_ps (g.kneeX);
    __m128 low = _mm_mul_ps (phase, _mm_set1_ps (g.kneeLowSlope));
    if (g.attackKnee)
    {
        const __m128 attackX = _mm_set1_ps (g.attackKneeX);
        const __m128 below = _mm_mul_ps (phase, _mm_set1_ps (g.attackKneeSlope));
        // With an attack knee, kneeLowSlope applies to the distance from attackKneeX, not to the
        // distance from 0, so it has to be the slope between the two knees.
        const __m128 between = _mm_add_ps (_mm_set1_ps (g.attackKneeY),
                                           _mm_mul_ps (_mm_sub_ps (phase, attackX), _mm_set1_ps (g.kneeLowSlope)));
        low = select4 (_mm_cmple_ps (phase, attackX), below, between);
    }
    // minps returns its second operand for a NaN, as the scalar form does
    const __m128 high = _mm_min_ps (
        _mm_add_ps (_mm_set1_ps (g.kneeY), _mm_mul_ps (_mm_sub_ps (phase, kneeX), _mm_set1_ps (g.kneeHighSlope))),
        _mm_set1_ps (1.0f));
    return select4 (_mm_cmple_ps (phase, kneeX), low, high);
}

// Entries i and i + 1 of a window table in one 64-bit load.
VESMAR_PIECE __m128i tablePair (const float* table, int32_t i) noexcept
{
    // Reads exactly two floats and needs no alignment. Index 1023 therefore reaches entry 1024, so
    // a table must hold 1025 entries.
    return _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (table + i));
}

// windowTableValue on four lanes
VESMAR_PIECE __m128 windowTableFour (const float* table, __m128 phase) noexcept
{
    // Phase 0.3 scales to 307.2 and blends entries 307 and 308 by 0.2. Phase 1 scales to 1024,
    // which gives index 1023 and a blend of 1, that is entry 1024 itself. The blend uses the
    // unclamped value, so a phase outside 0 to 1 continues the line of the end pair.
    const __m128 scaled = _mm_mul_ps (_mm_set1_ps (1024.0f), phase);
    // clamping before the truncation gives the index the scalar clamp gives
    const __m128i index = _mm_cvttps_epi32 (_mm_min_ps (_mm_max_ps (scaled, _mm_setzero_ps()), _mm_set1_ps (1023.0f)));
    int32_t i[4];
    lanesOf (index, i);
    const __m128 p01 = _mm_castsi128_ps (_mm_unpacklo_epi64 (tablePair (table, i[0]), tablePair (table, i[1])));
    const __m128 p23 = _mm_castsi128_ps (_mm_unpacklo_epi64 (tablePair (table, i[2]), tablePair (table, i[3])));
    // p01 and p23 hold entry i and entry i + 1 in turn, so the even lanes make up a and the odd
    // lanes make up b.
    const __m128 a = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1));
    return _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (scaled, _mm_cvtepi32_ps (index)), _mm_sub_ps (b, a)));
}

// ---------------------------------------------------------------- AVX

VESMAR_AVX VESMAR_PIECE __m256 combine (__m128 low, __m128 high) noexcept
{
    // The cast leaves the upper half undefined and the insert then fills it. The low half holds
    // the earlier four samples throughout the AVX code.
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
}

// Index and fraction of four positions in packed doubles.
VESMAR_AVX VESMAR_PIECE __m128 splitFourAvx (double& p, double step, int32_t* index) noexcept
{
    // The same chain of additions as in nextFour, so both instruction sets visit the same
    // positions.
    const double p0 = p, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step;
    p = p3 + step;
    const __m256d v = _mm256_set_pd (p3, p2, p1, p0);
    const __m128i i = _mm256_cvttpd_epi32 (v);
    lanesOf (i, index);
    return _mm256_cvtpd_ps (_mm256_sub_pd (v, _mm256_cvtepi32_pd (i)));
}

VESMAR_AVX VESMAR_PIECE __m256 splat256 (__m128 v) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (v), v, 1);
}

// The 24 taps as three 8-lane blocks: lanes 0..3 and 4..7 add up exactly as
// the two SSE2 accumulators do, and their sum is the same four partial sums.
VESMAR_AVX VESMAR_PIECE __m128 sincPartialAvx (const __m256* coef, const float* taps) noexcept
{
    // The function's target names avx but not fma, so each product is rounded before it is added,
    // as in the SSE2 code. Allowing fused multiply-adds would change the low bits of the result.
    __m256 acc = _mm256_mul_ps (coef[0], _mm256_loadu_ps (taps));
    acc = _mm256_add_ps (acc, _mm256_mul_ps (coef[1], _mm256_loadu_ps (taps + 8)));
    acc = _mm256_add_ps (acc, _mm256_mul_ps (coef[2], _mm256_loadu_ps (taps + 16)));
    return _mm_add_ps (_mm256_castps256_ps128 (acc), _mm256_extractf128_ps (acc, 1));
}

// Four sinc reads with the coefficients blended on eight lanes.
template<int Channels>
VESMAR_AVX VESMAR_PIECE __m128 sincFourAvx (const float* block, const GrainRunSource& s, double& p,
                                            double step) noexcept
{
    int32_t index[4], row[4];
    __m128 blend[4];
    splatLanes (sincRowsFour (splitFourAvx (p, step, index), row), blend);
    __m128 fa[4], fb[4];
    for (int j = 0; j < 4; ++j)
    {
        // The eight lanes run across the taps of one sample, not across samples, so a group of
        // eight takes two passes of four. Unaligned loads are used because the rows need only be
        // 16-byte aligned for the SSE2 path.
        const float* r = block + row[j] * kSincRowFloats;
        const __m256 u = splat256 (blend[j]);
        __m256 coef[3];
        for (int m = 0; m < 3; ++m)
            coef[m] =
                _mm256_add_ps (_mm256_loadu_ps (r + 8 * m), _mm256_mul_ps (u, _mm256_loadu_ps (r + kSincTaps + 8 * m)));
        fa[j] = sincPartialAvx (coef, s.first + index[j] - kSincCentreTap);
        if constexpr (Channels == 2)
            fb[j] = sincPartialAvx (coef, s.second + index[j] - kSincCentreTap);
    }
    __m128 x = foldFour (fa[0], fa[1], fa[2], fa[3]);
    if constexpr (Channels == 2)
        x = combineChannels (x, foldFour (fb[0], fb[1], fb[2], fb[3]), s.channelGain);
    return x;
}

template<int Channels>
VESMAR_AVX VESMAR_PIECE __m256 sincGroupAvx (const float* block, const GrainRunSource& s, double& p,
                                             double step) noexcept
{
    // The first four reads need a statement of their own. Both calls advance p, and C++ does not
    // fix the order in which arguments are evaluated, so nesting both in combine could swap the
    // halves.
    const __m128 low = sincFourAvx<Channels> (block, s, p, step);
    return combine (low, sincFourAvx<Channels> (block, s, p, step));
}

// Operation for operation the formula of catmullRomFour. A change to one belongs in the other too,
// or the output would depend on the processor.
VESMAR_AVX VESMAR_PIECE __m256 catmullRomEight (__m256 a, __m256 b, __m256 c, __m256 d, __m256 t) noexcept
{
    const __m256 half = _mm256_set1_ps (0.5f), oneHalf = _mm256_set1_ps (1.5f);
    const __m256 s1 = _mm256_sub_ps (_mm256_mul_ps (half, c), _mm256_mul_ps (half, a));
    const __m256 s2 = _mm256_sub_ps (_mm256_add_ps (_mm256_sub_ps (a, _mm256_mul_ps (_mm256_set1_ps (2.5f), b)),
                                                    _mm256_mul_ps (_mm256_set1_ps (2.0f), c)),
                                     _mm256_mul_ps (half, d));
    const __m256 s3 = _mm256_sub_ps (
        _mm256_add_ps (_mm256_sub_ps (_mm256_mul_ps (half, d), _mm256_mul_ps (oneHalf, c)), _mm256_mul_ps (oneHalf, b)),
        _mm256_mul_ps (half, a));
    return _mm256_add_ps (
        b, _mm256_mul_ps (t, _mm256_add_ps (s1, _mm256_mul_ps (t, _mm256_add_ps (s2, _mm256_mul_ps (t, s3))))));
}

VESMAR_AVX VESMAR_PIECE void cubicTapsEight (const float* data, const int32_t* index, __m256* taps) noexcept
{
    __m128 lo[4], hi[4];
    // Two transposes of four reads each, joined half by half, fill eight lanes without an 8 x 8
    // transpose.
    cubicTapsFour (data, index, lo);
    cubicTapsFour (data, index + 4, hi);
    for (int m = 0; m < 4; ++m)
        taps[m] = combine (lo[m], hi[m]);
}

VESMAR_AVX VESMAR_PIECE __m256 combineChannelsAvx (__m256 a, __m256 b, float gain) noexcept
{
    return _mm256_mul_ps (_mm256_add_ps (_mm256_add_ps (_mm256_setzero_ps(), a), b), _mm256_set1_ps (gain));
}

template<int Channels>
VESMAR_AVX VESMAR_PIECE __m256 cubicGroupAvx (const GrainRunSource& s, double& p, double step) noexcept
{
    int32_t index[8];
    // A separate statement for the same reason as in sincGroupAvx: the low half must advance p
    // before the high half reads it.
    const __m128 low = splitFourAvx (p, step, index);
    const __m256 t = combine (low, splitFourAvx (p, step, index + 4));
    __m256 v[4];
    cubicTapsEight (s.first, index, v);
    __m256 x = catmullRomEight (v[0], v[1], v[2], v[3], t);
    if constexpr (Channels == 2)
    {
        cubicTapsEight (s.second, index, v);
        x = combineChannelsAvx (x, catmullRomEight (v[0], v[1], v[2], v[3], t), s.channelGain);
    }
    return x;
}

// Eight fixed-weight reads at index, index + s, ..., index + 7s.
VESMAR_AVX VESMAR_PIECE __m256 fixedCubicEight (const float* data, int32_t index, int32_t s, const __m256* w) noexcept
{
    __m256 taps[4];
    // The cases match those of fixedCubicFour. Each load covers only samples that the eight reads
    // need themselves, so the wider group asks for no extra margin around the source.
    const float* base = data + index - 1;
    if (s == 1)
    {
        for (int m = 0; m < 4; ++m)
            taps[m] = _mm256_loadu_ps (base + m);
    }
    else if (s == -1)
    {
        for (int m = 0; m < 4; ++m)
        {
            const __m256 v = _mm256_loadu_ps (base + m - 7);
            // AVX shuffles stay within 128-bit halves, so a full reversal takes two steps:
            // swapping the halves turns lanes 0-7 into 4-7, 0-3, and reversing each half then
            // gives 7 down to 0.
            taps[m] = _mm256_permute_ps (_mm256_permute2f128_ps (v, v, 1), _MM_SHUFFLE (0, 1, 2, 3));
        }
    }
    else
    {
        for (int m = 0; m < 4; ++m)
            taps[m] = _mm256_setr_ps (base[m], base[m + s], base[m + 2 * s], base[m + 3 * s], base[m + 4 * s],
                                      base[m + 5 * s], base[m + 6 * s], base[m + 7 * s]);
    }
    return _mm256_add_ps (_mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (w[0], taps[0]), _mm256_mul_ps (w[1], taps[1])),
                                         _mm256_mul_ps (w[2], taps[2])),
                          _mm256_mul_ps (w[3], taps[3]));
}

template<int Channels>
VESMAR_AVX VESMAR_PIECE __m256 fixedGroupAvx (const GrainRunSource& s, const __m256* w, int32_t& i,
                                              int32_t indexStep) noexcept
{
    __m256 x = fixedCubicEight (s.first, i, indexStep, w);
    if constexpr (Channels == 2)
        x = combineChannelsAvx (x, fixedCubicEight (s.second, i, indexStep, w), s.channelGain);
    i += 8 * indexStep;
    return x;
}

// kneeWarpFour on eight lanes, with the same segments and the same slopes.
VESMAR_AVX VESMAR_PIECE __m256 kneeWarpEight (const Grain& g, __m256 phase) noexcept
{
    const __m256 kneeX = _mm256_set1_ps (g.kneeX);
    __m256 low = _mm256_mul_ps (phase, _mm256_set1_ps (g.kneeLowSlope));
    if (g.attackKnee)
    {
        const __m256 attackX = _mm256_set1_ps (g.attackKneeX);
        const __m256 below = _mm256_mul_ps (phase, _mm256_set1_ps (g.attackKneeSlope));
        const __m256 between =
            _mm256_add_ps (_mm256_set1_ps (g.attackKneeY),
                           _mm256_mul_ps (_mm256_sub_ps (phase, attackX), _mm256_set1_ps (g.kneeLowSlope)));
        // _mm256_blendv_ps takes its second argument where the mask is set, the opposite of
        // select4's argument order.
        low = _mm256_blendv_ps (between, below, _mm256_cmp_ps (phase, attackX, _CMP_LE_OS));
    }
    const __m256 high =
        _mm256_min_ps (_mm256_add_ps (_mm256_set1_ps (g.kneeY),
                                      _mm256_mul_ps (_mm256_sub_ps (phase, kneeX), _mm256_set1_ps (g.kneeHighSlope))),
                       _mm256_set1_ps (1.0f));
    // A phase exactly on the knee belongs to the low segment. A NaN fails the comparison and takes
    // the high one, where the minimum has already turned it into 1.
    return _mm256_blendv_ps (high, low, _mm256_cmp_ps (phase, kneeX, _CMP_LE_OS));
}

VESMAR_AVX VESMAR_PIECE __m256 windowTableEight (const float* table, __m256 phase) noexcept
{
    const __m256 scaled = _mm256_mul_ps (_mm256_set1_ps (1024.0f), phase);
    const __m256i index =
        _mm256_cvttps_epi32 (_mm256_min_ps (_mm256_max_ps (scaled, _mm256_setzero_ps()), _mm256_set1_ps (1023.0f)));
    // Whole numbers up to 1023 are exact in a float, so the offsets below can be compared and
    // converted without error.
    const __m256 whole = _mm256_cvtepi32_ps (index);
    __m256 a, b;

    // A window moves slowly: the entries that four neighbouring samples read
    // usually lie within four table entries. Then each half loads those four
    // once (from no later than entry 1021, so that the load stays inside the
    // table) and picks every lane's pair from them; otherwise the pairs are
    // loaded one by one. Both give the same entries.
    const __m256 first = _mm256_min_ps (_mm256_permute_ps (whole, _MM_SHUFFLE (0, 0, 0, 0)), _mm256_set1_ps (1021.0f));
    const __m256 offset = _mm256_sub_ps (whole, first);
    // An offset may be 0, 1 or 2, because b also needs the entry at offset + 1 and only four
    // entries are loaded. Indices 300, 300, 301, 302 give offsets 0, 0, 1, 2 and pass; a phase
    // that falls within the half gives a negative offset and fails.
    const __m256 outside = _mm256_or_ps (_mm256_cmp_ps (offset, _mm256_setzero_ps(), _CMP_LT_OQ),
                                         _mm256_cmp_ps (offset, _mm256_set1_ps (2.0f), _CMP_GT_OQ));
    if (_mm256_movemask_ps (outside) == 0)
    {
        // Must repeat the cap used for first above, or the offsets would point into a different
        // set of entries. Index 1023 then loads from 1021 with offset 2, and its pair is entries
        // 1023 and 1024.
        const int32_t low = std::min (_mm_cvtsi128_si32 (_mm256_castsi256_si128 (index)), 1021);
        const int32_t high = std::min (_mm_cvtsi128_si32 (_mm256_extractf128_si256 (index, 1)), 1021);
        const __m256 entries = combine (_mm_loadu_ps (table + low), _mm_loadu_ps (table + high));
        const __m256i pick = _mm256_cvttps_epi32 (offset);
        // The permute picks within each 128-bit half by the low two bits of each lane, which is
        // why each half carries its own four entries and offsets.
        a = _mm256_permutevar_ps (entries, pick);
        b = _mm256_permutevar_ps (entries, _mm256_cvttps_epi32 (_mm256_add_ps (offset, _mm256_set1_ps (1.0f))));
    }
    else
    {
        int32_t i[8];
        lanesOf (_mm256_castsi256_si128 (index), i);
        lanesOf (_mm256_extractf128_si256 (index, 1), i + 4);
        // Pairs 0, 1 and 4, 5 share one register so that the shuffles below, which work inside
        // each half, give lanes 0 to 7 in order. Joining the pairs in 128-bit pieces keeps this to
        // plain AVX, since the 256-bit integer unpack belongs to AVX2.
        const __m256 p0145 = _mm256_castsi256_ps (_mm256_insertf128_si256 (
            _mm256_castsi128_si256 (_mm_unpacklo_epi64 (tablePair (table, i[0]), tablePair (table, i[1]))),
            _mm_unpacklo_epi64 (tablePair (table, i[4]), tablePair (table, i[5])), 1));
        const __m256 p2367 = _mm256_castsi256_ps (_mm256_insertf128_si256 (
            _mm256_castsi128_si256 (_mm_unpacklo_epi64 (tablePair (table, i[2]), tablePair (table, i[3]))),
            _mm_unpacklo_epi64 (tablePair (table, i[6]), tablePair (table, i[7])), 1));
        a = _mm256_shuffle_ps (p0145, p2367, _MM_SHUFFLE (2, 0, 2, 0));
        b = _mm256_shuffle_ps (p0145, p2367, _MM_SHUFFLE (3, 1, 3, 1));
    }
    return _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (scaled, whole), _mm256_sub_ps (b, a)));
}

// ---------------------------------------------------------------- the loops

// What a run needs besides its running state.
struct RunArgs
{
    GrainRunSource source;
    // Used by the sinc kernel alone, as weights is by the fixed cubic kernel; the entry points
    // leave the one they do not need at null.
    const float* block = nullptr;
    const float* weights = nullptr;
    // The advance per sample for the sinc and cubic kernels. The fixed cubic kernel ignores it and
    // moves the index by indexStep.
    double step = 0.0;
    int32_t indexStep = 0;
    // Takes effect only in the instances with the filter.
    float coeff = 1.0f;
    const Grain* grain = nullptr; // the window, except when the reads are only stored
};

// A template argument, not a run-time value, so the loops carry no branch on it. Store overwrites
// its output and ignores right and the age; the two window modes add to what the planes already
// hold.
enum Mode
{
    Store, // out[k] = the read
    Window, // left/right[k] += read x window gain x pan gain
    WarpedWindow // the same with the knee-warped window phase
};

using Kernel = core::GrainInterpolation;

// One sample from the scalar kernels, for the tails of the runs. With Line
// the grain's source line comes off the read (a Note-mode grain's; other
// grains take the loops without it).
template<Kernel K, int Channels, bool Filter, int M, bool Line>
VESMAR_PIECE void scalarSample (const RunArgs& a, double& p, int32_t& i, float& state, int32_t age, float* out,
                                float* right) noexcept
{
    float x;
    if constexpr (K == Kernel::Sinc)
    {
        x = sincScalar<Channels> (a.block, a.source, p);
        p += a.step;
    }
    else if constexpr (K == Kernel::Cubic)
    {
        x = cubicScalar<Channels> (a.source, p);
        p += a.step;
    }
    else
    {
        x = fixedCubicScalar<Channels> (a.source, a.weights, i);
        i += a.indexStep;
    }
    // Without the filter the state still follows the last read, so a filtered run that later
    // continues from this state starts at the current signal level instead of at an old one.
    if constexpr (Filter)
        x = filterOne (x, state, a.coeff);
    else
        state = x;
    if constexpr (M == Store)
    {
        *out = x;
    }
    else
    {
        const Grain& g = *a.grain;
        // The phase is worked out from the age each time, not added up, so no rounding error
        // builds up and a split run gives the same phases.
        const float phase = (float) age * g.phaseStep + g.phaseStart;
        const float gain =
            windowTableValue (g.windowTable, M == WarpedWindow ? g.warpPhase (phase) : phase) * g.amplitude;
        // The source line comes off after the filter and before the gain; the vector loops keep
        // this order.
        if constexpr (Line)
            x -= g.sourceLineAt (age);
        *out += x * gain * g.gainLeft;
        *right += x * gain * g.gainRight;
    }
}

// With n = 10 the loop takes samples 0-3 and 4-7 as groups, and the scalar tail takes 8 and 9. The
// running state lives in locals and is written back at the end. With n = 0 nothing is written and
// the state stays as it was.
template<Kernel K, int Channels, bool Filter, int M, bool Line>
void runSse2 (const RunArgs& a, GrainRunState& st, int32_t n, float* out, float* right) noexcept
{
    const GrainRunSource s = a.source;
    const double step = a.step;
    const int32_t indexStep = a.indexStep;
    const float coeff = a.coeff;
    __m128 w[4] {};
    if constexpr (K == Kernel::FixedCubic)
        for (int m = 0; m < 4; ++m)
            w[m] = _mm_set1_ps (a.weights[m]);
    const float* table = nullptr;
    __m128 phaseStep {}, phaseStart {}, amplitude {}, gainLeft {}, gainRight {}, offset {}, slope {};
    // The grain pointer is null when reads are only stored, so its fields may be touched only
    // inside this branch.
    if constexpr (M != Store)
    {
        table = a.grain->windowTable;
        offset = _mm_set1_ps (a.grain->sourceOffset);
        slope = _mm_set1_ps (a.grain->sourceSlope);
        phaseStep = _mm_set1_ps (a.grain->phaseStep);
        phaseStart = _mm_set1_ps (a.grain->phaseStart);
        amplitude = _mm_set1_ps (a.grain->amplitude);
        gainLeft = _mm_set1_ps (a.grain->gainLeft);
        gainRight = _mm_set1_ps (a.grain->gainRight);
    }

    double p = st.position;
    int32_t i = st.index;
    float state = st.filterState;
    const int32_t age = st.age;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        __m128 x;
        if constexpr (K == Kernel::Sinc)
            x = sincGroupSse2<Channels> (a.block, s, p, step);
        else if constexpr (K == Kernel::Cubic)
            x = cubicGroupSse2<Channels> (s, p, step);
        else
            x = fixedGroupSse2<Channels> (s, w, i, indexStep);
        if constexpr (Filter)
            x = filterFour (x, state, coeff);
        else
            state = _mm_cvtss_f32 (_mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 3, 3, 3)));

        if constexpr (M == Store)
        {
            _mm_storeu_ps (out + k, x);
        }
        else
        {
            // The ages are added up as integers and converted afterwards, so each lane gets the
            // float that the scalar code's conversion of age gives, even where large ages no
            // longer fit a float exactly.
            const __m128 ages = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (age + k), _mm_setr_epi32 (0, 1, 2, 3)));
            __m128 phase = _mm_add_ps (_mm_mul_ps (ages, phaseStep), phaseStart);
            if constexpr (M == WarpedWindow)
                phase = kneeWarpFour (*a.grain, phase);
            const __m128 gain = _mm_mul_ps (windowTableFour (table, phase), amplitude);
            if constexpr (Line)
                x = _mm_sub_ps (x, _mm_add_ps (offset, _mm_mul_ps (slope, ages)));
            // The scalar expression x * gain * gainLeft multiplies from left to right, so the
            // product with the gain comes first and both sides can share it.
            const __m128 xg = _mm_mul_ps (x, gain);
            _mm_storeu_ps (out + k, _mm_add_ps (_mm_loadu_ps (out + k), _mm_mul_ps (xg, gainLeft)));
            _mm_storeu_ps (right + k, _mm_add_ps (_mm_loadu_ps (right + k), _mm_mul_ps (xg, gainRight)));
        }
    }
    // Takes the remaining zero to three samples, going on from the p, i and state that the groups
    // left behind.
    for (; k < n; ++k)
        scalarSample<K, Channels, Filter, M, Line> (a, p, i, state, age + k, out + k, right + k);

    st.position = p;
    st.index = i;
    st.filterState = state;
    st.age = age + n;
}

// The loop of runSse2 on eight lanes, with two additions: filtered reads run one group ahead, and
// ages are counted in floats where that is exact. Up to seven samples are left for the scalar
// tail, and a run shorter than eight is scalar altogether.
template<Kernel K, int Channels, bool Filter, int M, bool Line>
VESMAR_AVX void runAvx (const RunArgs& a, GrainRunState& st, int32_t n, float* out, float* right) noexcept
{
    const GrainRunSource s = a.source;
    const double step = a.step;
    const int32_t indexStep = a.indexStep;
    const float coeff = a.coeff;
    __m256 w[4] {};
    if constexpr (K == Kernel::FixedCubic)
        for (int m = 0; m < 4; ++m)
            w[m] = _mm256_set1_ps (a.weights[m]);
    const float* table = nullptr;
    __m256 phaseStep {}, phaseStart {}, amplitude {}, gainLeft {}, gainRight {}, offset {}, slope {};
    if constexpr (M != Store)
    {
        table = a.grain->windowTable;
        offset = _mm256_set1_ps (a.grain->sourceOffset);
        slope = _mm256_set1_ps (a.grain->sourceSlope);
        phaseStep = _mm256_set1_ps (a.grain->phaseStep);
        phaseStart = _mm256_set1_ps (a.grain->phaseStart);
        amplitude = _mm256_set1_ps (a.grain->amplitude);
        gainLeft = _mm256_set1_ps (a.grain->gainLeft);
        gainRight = _mm256_set1_ps (a.grain->gainRight);
    }

    double p = st.position;
    int32_t i = st.index;
    float state = st.filterState;
    const int32_t age = st.age;
    int32_t k = 0;
    // A float holds every integer up to 2^24 = 16777216, so below that limit adding 8.0f is exact.
    // The sum is widened to 64 bits so that a large age plus n cannot overflow.
    const bool exactAges = age >= 0 && (int64_t) age + n <= (int64_t) 1 << 24;
    __m256 countedAges = _mm256_cvtepi32_ps (_mm256_insertf128_si256 (
        _mm256_castsi128_si256 (_mm_add_epi32 (_mm_set1_epi32 (age), _mm_setr_epi32 (0, 1, 2, 3))),
        _mm_add_epi32 (_mm_set1_epi32 (age), _mm_setr_epi32 (4, 5, 6, 7)), 1));
    // Each call advances p or i by eight samples, so the calls must come in sample order, one per
    // group that is used.
    auto read = [&]() VESMAR_AVX __attribute__ ((always_inline))
    {
        if constexpr (K == Kernel::Sinc)
            return sincGroupAvx<Channels> (a.block, s, p, step);
        else if constexpr (K == Kernel::Cubic)
            return cubicGroupAvx<Channels> (s, p, step);
        else
            return fixedGroupAvx<Channels> (s, w, i, indexStep);
    };
    // With the filter the reads run one group ahead, so that the next group
    // is read while the filter's recursion works through this one.
    __m256 ahead = _mm256_setzero_ps();
    // A first read is made only if a whole group exists. Otherwise p or i would already have moved
    // past the samples that the scalar tail has to read.
    if (Filter && n >= 8)
        ahead = read();
    for (; k + 8 <= n; k += 8)
    {
        __m256 x;
        if constexpr (Filter)
        {
            x = ahead;
            // Reads ahead only when another whole group follows. With n = 20 the pass at k = 0
            // reads samples 8-15, the pass at k = 8 reads nothing, and the tail finds the position
            // at sample 16.
            if (k + 16 <= n)
                ahead = read();
        }
        else
        {
            x = read();
        }
        if constexpr (Filter)
        {
            // The low half is filtered in its own statement because the high half goes on from the
            // state it leaves.
            const __m128 low = filterFour (_mm256_castps256_ps128 (x), state, coeff);
            x = combine (low, filterFour (_mm256_extractf128_ps (x, 1), state, coeff));
        }
        else
        {
            const __m128 high = _mm256_extractf128_ps (x, 1);
            // Lane 3 of the upper half is sample 7, the last one of the group.
            state = _mm_cvtss_f32 (_mm_shuffle_ps (high, high, _MM_SHUFFLE (3, 3, 3, 3)));
        }

        if constexpr (M == Store)
        {
            _mm256_storeu_ps (out + k, x);
        }
        else
        {
            // the float of age + j, as the scalar phase takes it: counted on
            // in floats while every age is exact there, else from integers
            __m256 ages;
            if (exactAges)
            {
                ages = countedAges;
                countedAges = _mm256_add_ps (countedAges, _mm256_set1_ps (8.0f));
            }
            else
            {
                // Converted from integers lane by lane, so that beyond the exact range each age
                // rounds by itself, as in the scalar code, and no error is carried from group to
                // group.
                const __m128i first = _mm_add_epi32 (_mm_set1_epi32 (age + k), _mm_setr_epi32 (0, 1, 2, 3));
                const __m128i second = _mm_add_epi32 (first, _mm_set1_epi32 (4));
                ages = _mm256_cvtepi32_ps (_mm256_insertf128_si256 (_mm256_castsi128_si256 (first), second, 1));
            }
            __m256 phase = _mm256_add_ps (_mm256_mul_ps (ages, phaseStep), phaseStart);
            if constexpr (M == WarpedWindow)
                phase = kneeWarpEight (*a.grain, phase);
            const __m256 gain = _mm256_mul_ps (windowTableEight (table, phase), amplitude);
            if constexpr (Line)
                x = _mm256_sub_ps (x, _mm256_add_ps (offset, _mm256_mul_ps (slope, ages)));
            // The same order of products as in runSse2; the planes are read, added to and written
            // back, so earlier contributions stay.
            const __m256 xg = _mm256_mul_ps (x, gain);
            _mm256_storeu_ps (out + k, _mm256_add_ps (_mm256_loadu_ps (out + k), _mm256_mul_ps (xg, gainLeft)));
            _mm256_storeu_ps (right + k, _mm256_add_ps (_mm256_loadu_ps (right + k), _mm256_mul_ps (xg, gainRight)));
        }
    }
    for (; k < n; ++k)
        scalarSample<K, Channels, Filter, M, Line> (a, p, i, state, age + k, out + k, right + k);

    // Written back only after the tail, so the state covers all n samples, whichever loop handled
    // them.
    st.position = p;
    st.index = i;
    st.filterState = state;
    st.age = age + n;
    // Leave the upper register halves clean on every path: with them dirty,
    // the SSE2 code that runs next (the reference step, other units) was
    // measured at twice its time.
    _mm256_zeroupper();
}

using RunFn = void (*) (const RunArgs&, GrainRunState&, int32_t, float*, float*) noexcept;

// The last of three layers that turn run-time flags into template arguments. The choice costs one
// indirect call per run, and the loops themselves then hold no tests for kernel, channels, filter,
// mode or source line.
template<int M, Kernel K, int Channels, bool Filter, bool Line>
RunFn pickRun (bool avx) noexcept
{
    return avx ? &runAvx<K, Channels, Filter, M, Line> : &runSse2<K, Channels, Filter, M, Line>;
}

// Fixes the channel count and the filter; two stands for a source with a second channel.
template<int M, Kernel K, bool Line>
RunFn pickRun (bool avx, bool two, bool filter) noexcept
{
    if (two)
        return filter ? pickRun<M, K, 2, true, Line> (avx) : pickRun<M, K, 2, false, Line> (avx);
    return filter ? pickRun<M, K, 1, true, Line> (avx) : pickRun<M, K, 1, false, Line> (avx);
}

template<int M, bool Line = false>
RunFn pickRun (Kernel kernel, bool two, bool filter) noexcept
{
    // Asked once per run, so a run ends with the instruction set it began with even if the switch
    // changes meanwhile.
    const bool avx = useAvx();
    switch (kernel)
    {
        case Kernel::Sinc: return pickRun<M, Kernel::Sinc, Line> (avx, two, filter);
        case Kernel::FixedCubic: return pickRun<M, Kernel::FixedCubic, Line> (avx, two, filter);
        // A value outside the enumeration is read as cubic, so the returned pointer is never null.
        case Kernel::Cubic:
        default: return pickRun<M, Kernel::Cubic, Line> (avx, two, filter);
    }
}
} // namespace

// Reports the processor alone; allowAvxGrainRuns does not affect it.
bool cpuSupportsAvx() noexcept { return cpu::hasAvx(); }

void allowAvxGrainRuns (bool allow) noexcept { avxAllowed.store (allow, std::memory_order_relaxed); }

// True only when the processor has AVX and the switch allows it, which is the test that pickRun
// makes.
bool avxGrainRunsActive() noexcept { return useAvx(); }

// Overwrites out with n samples and leaves position n steps further on, advanced one addition at a
// time, so the next call can go on from it. A null second channel selects the single-channel read,
// which ignores channelGain.
void readSincRun (const float* block, const GrainRunSource& source, double& position, double step, int32_t n,
                  float* out) noexcept
{
    RunArgs a;
    a.source = source;
    a.block = block;
    a.step = step;
    GrainRunState st;
    st.position = position;
    pickRun<Store> (Kernel::Sinc, source.second != nullptr, false) (a, st, n, out, nullptr);
    position = st.position;
}

// The filterState pointer does two jobs: null turns the filter off, and otherwise it supplies the
// starting state and receives the final one. Passing the same variable to successive calls makes
// them filter as one unbroken run.
void readCubicRun (const GrainRunSource& source, double& position, double step, int32_t n, float* out,
                   float* filterState, float filterCoeff) noexcept
{
    RunArgs a;
    a.source = source;
    a.step = step;
    a.coeff = filterCoeff;
    GrainRunState st;
    st.position = position;
    st.filterState = filterState != nullptr ? *filterState : 0.0f;
    pickRun<Store> (Kernel::Cubic, source.second != nullptr, filterState != nullptr) (a, st, n, out, nullptr);
    position = st.position;
    if (filterState != nullptr)
        *filterState = st.filterState;
}

// The caller provides four weights for the fraction shared by all the reads. The index moves by n
// * indexStep: from 100 with a step of -1, six samples leave it at 94.
void readFixedCubicRun (const GrainRunSource& source, const float* weights, int32_t& index, int32_t indexStep,
                        int32_t n, float* out) noexcept
{
    RunArgs a;
    a.source = source;
    a.weights = weights;
    a.indexStep = indexStep;
    GrainRunState st;
    st.index = index;
    pickRun<Store> (Kernel::FixedCubic, source.second != nullptr, false) (a, st, n, out, nullptr);
    index = st.index;
}

GrainRunSource runSourceOf (const Grain& g) noexcept
{
    GrainRunSource s;
    s.first = g.channels[0];
    // Only a count of exactly 2 sets the second channel, and this pointer is what the callers test
    // to choose the two-channel loops.
    s.second = g.numChannels == 2 ? g.channels[1] : nullptr;
    s.channelGain = g.channelGain;
    return s;
}

// Adds n samples of the grain to left and right and moves state on by n, so a span may be rendered
// in several calls. The grain itself is not changed. The fields for all three kernels are copied,
// but the loop chosen by g.interpolation uses only its own. The caller decides through warp
// whether the knees bend the window phase.
void renderWindowedRun (const Grain& g, bool warp, GrainRunState& state, int32_t n, float* left, float* right) noexcept
{
    RunArgs a;
    a.source = runSourceOf (g);
    a.block = g.sincPhases;
    a.weights = g.weights;
    a.step = g.step;
    a.indexStep = g.readIndexStep;
    a.coeff = g.filterCoeff;
    a.grain = &g;
    const bool two = a.source.second != nullptr, filter = ! g.filterBypass;
    // Either value alone is enough to need the line; when both are zero there is nothing to
    // subtract, and the loops without it save the work.
    const bool line = g.sourceOffset != 0.0f || g.sourceSlope != 0.0f;
    RunFn run;
    if (line)
        run = warp ? pickRun<WarpedWindow, true> (g.interpolation, two, filter)
                   : pickRun<Window, true> (g.interpolation, two, filter);
    else
        run = warp ? pickRun<WarpedWindow> (g.interpolation, two, filter)
                   : pickRun<Window> (g.interpolation, two, filter);
    run (a, state, n, left, right);
}
} // namespace granular
