#include "grains/GrainRuns.h"

#include "grains/GrainInterpolation.h"
#include "grains/GrainStep.h"

#include <immintrin.h>

#include <atomic>

// Function-level target: the build itself stays at the x86-64 baseline, and
// these functions run only after the run-time check below.
#define VESMAR_AVX __attribute__((target("avx")))

namespace granular
{
using Grain = core::Grain;

namespace
{
std::atomic<bool> avxAllowed { true };

bool detectAvx() noexcept
{
    __builtin_cpu_init();
    // true only when the system also saves the 256-bit registers
    return __builtin_cpu_supports("avx") != 0;
}

inline bool useAvx() noexcept
{
    static const bool available = detectAvx();
    return available && avxAllowed.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------- shared pieces

// Sequential positions: each the previous one plus step, as the reference adds them.
template <int N>
inline void nextPositions(double& p, double step, double* out) noexcept
{
    for (int j = 0; j < N; ++j)
    {
        out[j] = p;
        p += step;
    }
}

// One sample's read from the scalar kernels (the tails of the runs).
template <int Channels>
inline float sincScalar(const float* block, const GrainRunSource& s, double p) noexcept
{
    float t;
    const int i = splitPosition(p, t);
    const float a = sincInterpolate24(block, s.first + i - kSincCentreTap, t);
    if constexpr (Channels == 1)
        return a;
    else
        return ((0.0f + a) + sincInterpolate24(block, s.second + i - kSincCentreTap, t)) * s.channelGain;
}

template <int Channels>
inline float cubicScalar(const GrainRunSource& s, double p) noexcept
{
    float t;
    const int i = splitPosition(p, t);
    const float* d = s.first;
    const float a = cubicInterpolate(d[i - 1], d[i], d[i + 1], d[i + 2], t);
    if constexpr (Channels == 1)
        return a;
    else
    {
        const float* e = s.second;
        return ((0.0f + a) + cubicInterpolate(e[i - 1], e[i], e[i + 1], e[i + 2], t)) * s.channelGain;
    }
}

template <int Channels>
inline float fixedCubicScalar(const GrainRunSource& s, const float* w, int32_t index) noexcept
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

// ---------------------------------------------------------------- SSE2

// Index and fraction of four positions, two at a time in packed doubles, by
// the conversions of splitPosition.
inline __m128 splitFour(const double* p, int32_t* index) noexcept
{
    const __m128d a = _mm_loadu_pd(p), b = _mm_loadu_pd(p + 2);
    const __m128i ia = _mm_cvttpd_epi32(a), ib = _mm_cvttpd_epi32(b);
    const __m128 ta = _mm_cvtpd_ps(_mm_sub_pd(a, _mm_cvtepi32_pd(ia)));
    const __m128 tb = _mm_cvtpd_ps(_mm_sub_pd(b, _mm_cvtepi32_pd(ib)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index), _mm_unpacklo_epi64(ia, ib));
    return _mm_movelh_ps(ta, tb);
}

// sincRow on four lanes: the row of each fraction and the blend towards the next.
inline __m128 sincRowsFour(__m128 t, int32_t* row) noexcept
{
    const __m128 scaled = _mm_mul_ps(_mm_set1_ps(128.0f), t);
    // clamping before the truncation gives the row the scalar clamp gives
    const __m128i a = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(127.0f)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), a);
    return _mm_sub_ps(scaled, _mm_cvtepi32_ps(a));
}

// The sums of sincInterpolate24 before its last two folds: lane l holds the
// taps l, l + 4, ..., l + 20 added in its order.
inline __m128 sincPartial(const __m128* coef, const float* taps) noexcept
{
    __m128 lo = _mm_mul_ps(coef[0], _mm_loadu_ps(taps));
    __m128 hi = _mm_mul_ps(coef[1], _mm_loadu_ps(taps + 4));
    lo = _mm_add_ps(lo, _mm_mul_ps(coef[2], _mm_loadu_ps(taps + 8)));
    hi = _mm_add_ps(hi, _mm_mul_ps(coef[3], _mm_loadu_ps(taps + 12)));
    lo = _mm_add_ps(lo, _mm_mul_ps(coef[4], _mm_loadu_ps(taps + 16)));
    hi = _mm_add_ps(hi, _mm_mul_ps(coef[5], _mm_loadu_ps(taps + 20)));
    return _mm_add_ps(lo, hi);
}

// The last folds of four samples at once: sample j's four partial sums are
// lane j of the columns; (f0 + f2) + (f1 + f3) as the scalar fold adds them.
inline __m128 foldFour(__m128 f0, __m128 f1, __m128 f2, __m128 f3) noexcept
{
    _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
    return _mm_add_ps(_mm_add_ps(f0, f2), _mm_add_ps(f1, f3));
}

inline __m128 combineChannels(__m128 a, __m128 b, float gain) noexcept
{
    return _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_setzero_ps(), a), b), _mm_set1_ps(gain));
}

template <int Channels>
void sincRunSse2(const float* block, const GrainRunSource& s, double& position, double step, int32_t n,
                 float* out) noexcept
{
    double p = position;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        alignas(16) double ps[4];
        alignas(16) int32_t index[4], row[4];
        alignas(16) float blend[4];
        nextPositions<4>(p, step, ps);
        _mm_store_ps(blend, sincRowsFour(splitFour(ps, index), row));
        __m128 fa[4], fb[4];
        for (int j = 0; j < 4; ++j)
        {
            const float* r = block + row[j] * kSincRowFloats;
            const __m128 u = _mm_set1_ps(blend[j]);
            __m128 coef[6];
            for (int m = 0; m < 6; ++m)
                coef[m] = _mm_add_ps(_mm_load_ps(r + 4 * m), _mm_mul_ps(u, _mm_load_ps(r + kSincTaps + 4 * m)));
            fa[j] = sincPartial(coef, s.first + index[j] - kSincCentreTap);
            if constexpr (Channels == 2)
                fb[j] = sincPartial(coef, s.second + index[j] - kSincCentreTap);
        }
        __m128 x = foldFour(fa[0], fa[1], fa[2], fa[3]);
        if constexpr (Channels == 2)
            x = combineChannels(x, foldFour(fb[0], fb[1], fb[2], fb[3]), s.channelGain);
        _mm_storeu_ps(out + k, x);
    }
    for (; k < n; ++k)
    {
        out[k] = sincScalar<Channels>(block, s, p);
        p += step;
    }
    position = p;
}

inline __m128 catmullRomFour(__m128 a, __m128 b, __m128 c, __m128 d, __m128 t) noexcept
{
    const __m128 half = _mm_set1_ps(0.5f), oneHalf = _mm_set1_ps(1.5f);
    const __m128 s1 = _mm_sub_ps(_mm_mul_ps(half, c), _mm_mul_ps(half, a));
    const __m128 s2 = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(a, _mm_mul_ps(_mm_set1_ps(2.5f), b)),
                                            _mm_mul_ps(_mm_set1_ps(2.0f), c)),
                                 _mm_mul_ps(half, d));
    const __m128 s3 = _mm_sub_ps(
        _mm_add_ps(_mm_sub_ps(_mm_mul_ps(half, d), _mm_mul_ps(oneHalf, c)), _mm_mul_ps(oneHalf, b)),
        _mm_mul_ps(half, a));
    return _mm_add_ps(b, _mm_mul_ps(t, _mm_add_ps(s1, _mm_mul_ps(t, _mm_add_ps(s2, _mm_mul_ps(t, s3))))));
}

// The four taps of four reads, one read per lane.
inline void cubicTapsFour(const float* data, const int32_t* index, __m128* taps) noexcept
{
    __m128 v0 = _mm_loadu_ps(data + index[0] - 1), v1 = _mm_loadu_ps(data + index[1] - 1);
    __m128 v2 = _mm_loadu_ps(data + index[2] - 1), v3 = _mm_loadu_ps(data + index[3] - 1);
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    taps[0] = v0;
    taps[1] = v1;
    taps[2] = v2;
    taps[3] = v3;
}

template <int Channels>
void cubicRunSse2(const GrainRunSource& s, double& position, double step, int32_t n, float* out) noexcept
{
    double p = position;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        alignas(16) double ps[4];
        alignas(16) int32_t index[4];
        nextPositions<4>(p, step, ps);
        const __m128 t = splitFour(ps, index);
        __m128 v[4];
        cubicTapsFour(s.first, index, v);
        __m128 x = catmullRomFour(v[0], v[1], v[2], v[3], t);
        if constexpr (Channels == 2)
        {
            cubicTapsFour(s.second, index, v);
            x = combineChannels(x, catmullRomFour(v[0], v[1], v[2], v[3], t), s.channelGain);
        }
        _mm_storeu_ps(out + k, x);
    }
    for (; k < n; ++k)
    {
        out[k] = cubicScalar<Channels>(s, p);
        p += step;
    }
    position = p;
}

// Four fixed-weight reads at index, index + s, index + 2s, index + 3s.
inline __m128 fixedCubicFour(const float* data, int32_t index, int32_t s, const __m128* w) noexcept
{
    __m128 taps[4];
    const float* base = data + index - 1;
    if (s == 1)
    {
        for (int m = 0; m < 4; ++m)
            taps[m] = _mm_loadu_ps(base + m);
    }
    else if (s == -1)
    {
        for (int m = 0; m < 4; ++m)
        {
            const __m128 v = _mm_loadu_ps(base + m - 3);
            taps[m] = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
        }
    }
    else
    {
        for (int m = 0; m < 4; ++m)
            taps[m] = _mm_setr_ps(base[m], base[m + s], base[m + 2 * s], base[m + 3 * s]);
    }
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(w[0], taps[0]), _mm_mul_ps(w[1], taps[1])),
                                 _mm_mul_ps(w[2], taps[2])),
                      _mm_mul_ps(w[3], taps[3]));
}

template <int Channels>
void fixedCubicRunSse2(const GrainRunSource& s, const float* weights, int32_t& index, int32_t indexStep, int32_t n,
                       float* out) noexcept
{
    const __m128 w[4] { _mm_set1_ps(weights[0]), _mm_set1_ps(weights[1]), _mm_set1_ps(weights[2]),
                        _mm_set1_ps(weights[3]) };
    int32_t i = index;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        __m128 x = fixedCubicFour(s.first, i, indexStep, w);
        if constexpr (Channels == 2)
            x = combineChannels(x, fixedCubicFour(s.second, i, indexStep, w), s.channelGain);
        _mm_storeu_ps(out + k, x);
        i += 4 * indexStep;
    }
    for (; k < n; ++k)
    {
        out[k] = fixedCubicScalar<Channels>(s, weights, i);
        i += indexStep;
    }
    index = i;
}

inline __m128 select4(__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// warpPhase on four lanes, lane for lane the same operations
inline __m128 kneeWarpFour(const Grain& g, __m128 phase) noexcept
{
    const __m128 kneeX = _mm_set1_ps(g.kneeX);
    __m128 low = _mm_mul_ps(phase, _mm_set1_ps(g.kneeLowSlope));
    if (g.attackKnee)
    {
        const __m128 attackX = _mm_set1_ps(g.attackKneeX);
        const __m128 below = _mm_mul_ps(phase, _mm_set1_ps(g.attackKneeSlope));
        const __m128 between = _mm_add_ps(_mm_set1_ps(g.attackKneeY),
                                          _mm_mul_ps(_mm_sub_ps(phase, attackX), _mm_set1_ps(g.kneeLowSlope)));
        low = select4(_mm_cmple_ps(phase, attackX), below, between);
    }
    // minps returns its second operand for a NaN, as the scalar form does
    const __m128 high = _mm_min_ps(
        _mm_add_ps(_mm_set1_ps(g.kneeY), _mm_mul_ps(_mm_sub_ps(phase, kneeX), _mm_set1_ps(g.kneeHighSlope))),
        _mm_set1_ps(1.0f));
    return select4(_mm_cmple_ps(phase, kneeX), low, high);
}

// Entries i and i + 1 of a window table in one 64-bit load.
inline __m128i tablePair(const float* table, int32_t i) noexcept
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i));
}

// windowTableValue on four lanes
inline __m128 windowTableFour(const float* table, __m128 phase) noexcept
{
    const __m128 scaled = _mm_mul_ps(_mm_set1_ps(1024.0f), phase);
    // clamping before the truncation gives the index the scalar clamp gives
    const __m128i index = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(1023.0f)));
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(tablePair(table, i[0]), tablePair(table, i[1])));
    const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(tablePair(table, i[2]), tablePair(table, i[3])));
    const __m128 a = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(scaled, _mm_cvtepi32_ps(index)), _mm_sub_ps(b, a)));
}

// The tail of a windowed run, one sample at a time.
inline void addWindowedTail(const Grain& g, bool warp, int32_t age, int32_t from, int32_t n, const float* x,
                            float* left, float* right) noexcept
{
    for (int32_t k = from; k < n; ++k)
    {
        const float phase = (float) (age + k) * g.phaseStep + g.phaseStart;
        const float gain = windowTableValue(g.windowTable, warp ? g.warpPhase(phase) : phase) * g.amplitude;
        left[k] += x[k] * gain * g.gainLeft;
        right[k] += x[k] * gain * g.gainRight;
    }
}

template <bool Warp>
void windowedRunSse2(const Grain& g, int32_t age, int32_t n, const float* x, float* left, float* right) noexcept
{
    const float* table = g.windowTable;
    const __m128 phaseStep = _mm_set1_ps(g.phaseStep), phaseStart = _mm_set1_ps(g.phaseStart);
    const __m128 amplitude = _mm_set1_ps(g.amplitude);
    const __m128 gainLeft = _mm_set1_ps(g.gainLeft), gainRight = _mm_set1_ps(g.gainRight);
    const __m128i laneAge = _mm_setr_epi32(0, 1, 2, 3);
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const __m128 ages = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(age + k), laneAge));
        __m128 phase = _mm_add_ps(_mm_mul_ps(ages, phaseStep), phaseStart);
        if constexpr (Warp)
            phase = kneeWarpFour(g, phase);
        const __m128 gain = _mm_mul_ps(windowTableFour(table, phase), amplitude);
        const __m128 xg = _mm_mul_ps(_mm_loadu_ps(x + k), gain);
        _mm_storeu_ps(left + k, _mm_add_ps(_mm_loadu_ps(left + k), _mm_mul_ps(xg, gainLeft)));
        _mm_storeu_ps(right + k, _mm_add_ps(_mm_loadu_ps(right + k), _mm_mul_ps(xg, gainRight)));
    }
    addWindowedTail(g, Warp, age, k, n, x, left, right);
}

// ---------------------------------------------------------------- AVX

VESMAR_AVX inline __m256 combine(__m128 low, __m128 high) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// Index and fraction of four positions in packed doubles.
VESMAR_AVX inline __m128 splitFourAvx(const double* p, int32_t* index) noexcept
{
    const __m256d v = _mm256_loadu_pd(p);
    const __m128i i = _mm256_cvttpd_epi32(v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index), i);
    return _mm256_cvtpd_ps(_mm256_sub_pd(v, _mm256_cvtepi32_pd(i)));
}

// The 24 taps as three 8-lane blocks: lanes 0..3 and 4..7 add up exactly as
// the two SSE2 accumulators do, and their sum is the same four partial sums.
VESMAR_AVX inline __m128 sincPartialAvx(const __m256* coef, const float* taps) noexcept
{
    __m256 acc = _mm256_mul_ps(coef[0], _mm256_loadu_ps(taps));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(coef[1], _mm256_loadu_ps(taps + 8)));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(coef[2], _mm256_loadu_ps(taps + 16)));
    return _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
}

template <int Channels>
VESMAR_AVX void sincRunAvx(const float* block, const GrainRunSource& s, double& position, double step, int32_t n,
                           float* out) noexcept
{
    double p = position;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        alignas(32) double ps[4];
        alignas(16) int32_t index[4], row[4];
        alignas(16) float blend[4];
        nextPositions<4>(p, step, ps);
        _mm_store_ps(blend, sincRowsFour(splitFourAvx(ps, index), row));
        __m128 fa[4], fb[4];
        for (int j = 0; j < 4; ++j)
        {
            const float* r = block + row[j] * kSincRowFloats;
            const __m256 u = _mm256_set1_ps(blend[j]);
            __m256 coef[3];
            for (int m = 0; m < 3; ++m)
                coef[m] = _mm256_add_ps(_mm256_loadu_ps(r + 8 * m),
                                        _mm256_mul_ps(u, _mm256_loadu_ps(r + kSincTaps + 8 * m)));
            fa[j] = sincPartialAvx(coef, s.first + index[j] - kSincCentreTap);
            if constexpr (Channels == 2)
                fb[j] = sincPartialAvx(coef, s.second + index[j] - kSincCentreTap);
        }
        __m128 x = foldFour(fa[0], fa[1], fa[2], fa[3]);
        if constexpr (Channels == 2)
            x = combineChannels(x, foldFour(fb[0], fb[1], fb[2], fb[3]), s.channelGain);
        _mm_storeu_ps(out + k, x);
    }
    for (; k < n; ++k)
    {
        out[k] = sincScalar<Channels>(block, s, p);
        p += step;
    }
    position = p;
}

VESMAR_AVX inline __m256 catmullRomEight(__m256 a, __m256 b, __m256 c, __m256 d, __m256 t) noexcept
{
    const __m256 half = _mm256_set1_ps(0.5f), oneHalf = _mm256_set1_ps(1.5f);
    const __m256 s1 = _mm256_sub_ps(_mm256_mul_ps(half, c), _mm256_mul_ps(half, a));
    const __m256 s2 = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(a, _mm256_mul_ps(_mm256_set1_ps(2.5f), b)),
                                                  _mm256_mul_ps(_mm256_set1_ps(2.0f), c)),
                                    _mm256_mul_ps(half, d));
    const __m256 s3 = _mm256_sub_ps(
        _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(half, d), _mm256_mul_ps(oneHalf, c)), _mm256_mul_ps(oneHalf, b)),
        _mm256_mul_ps(half, a));
    return _mm256_add_ps(
        b, _mm256_mul_ps(t, _mm256_add_ps(s1, _mm256_mul_ps(t, _mm256_add_ps(s2, _mm256_mul_ps(t, s3))))));
}

VESMAR_AVX inline void cubicTapsEight(const float* data, const int32_t* index, __m256* taps) noexcept
{
    __m128 lo[4], hi[4];
    cubicTapsFour(data, index, lo);
    cubicTapsFour(data, index + 4, hi);
    for (int m = 0; m < 4; ++m)
        taps[m] = combine(lo[m], hi[m]);
}

VESMAR_AVX inline __m256 combineChannelsAvx(__m256 a, __m256 b, float gain) noexcept
{
    return _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_setzero_ps(), a), b), _mm256_set1_ps(gain));
}

template <int Channels>
VESMAR_AVX void cubicRunAvx(const GrainRunSource& s, double& position, double step, int32_t n, float* out) noexcept
{
    double p = position;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8)
    {
        alignas(32) double ps[8];
        alignas(32) int32_t index[8];
        nextPositions<8>(p, step, ps);
        const __m256 t = combine(splitFourAvx(ps, index), splitFourAvx(ps + 4, index + 4));
        __m256 v[4];
        cubicTapsEight(s.first, index, v);
        __m256 x = catmullRomEight(v[0], v[1], v[2], v[3], t);
        if constexpr (Channels == 2)
        {
            cubicTapsEight(s.second, index, v);
            x = combineChannelsAvx(x, catmullRomEight(v[0], v[1], v[2], v[3], t), s.channelGain);
        }
        _mm256_storeu_ps(out + k, x);
    }
    for (; k < n; ++k)
    {
        out[k] = cubicScalar<Channels>(s, p);
        p += step;
    }
    position = p;
}

// Eight fixed-weight reads at index, index + s, ..., index + 7s.
VESMAR_AVX inline __m256 fixedCubicEight(const float* data, int32_t index, int32_t s, const __m256* w) noexcept
{
    __m256 taps[4];
    const float* base = data + index - 1;
    if (s == 1)
    {
        for (int m = 0; m < 4; ++m)
            taps[m] = _mm256_loadu_ps(base + m);
    }
    else if (s == -1)
    {
        for (int m = 0; m < 4; ++m)
        {
            const __m256 v = _mm256_loadu_ps(base + m - 7);
            taps[m] = _mm256_permute_ps(_mm256_permute2f128_ps(v, v, 1), _MM_SHUFFLE(0, 1, 2, 3));
        }
    }
    else
    {
        for (int m = 0; m < 4; ++m)
            taps[m] = _mm256_setr_ps(base[m], base[m + s], base[m + 2 * s], base[m + 3 * s], base[m + 4 * s],
                                     base[m + 5 * s], base[m + 6 * s], base[m + 7 * s]);
    }
    return _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w[0], taps[0]), _mm256_mul_ps(w[1], taps[1])),
                      _mm256_mul_ps(w[2], taps[2])),
        _mm256_mul_ps(w[3], taps[3]));
}

template <int Channels>
VESMAR_AVX void fixedCubicRunAvx(const GrainRunSource& s, const float* weights, int32_t& index, int32_t indexStep,
                                 int32_t n, float* out) noexcept
{
    const __m256 w[4] { _mm256_set1_ps(weights[0]), _mm256_set1_ps(weights[1]), _mm256_set1_ps(weights[2]),
                        _mm256_set1_ps(weights[3]) };
    int32_t i = index;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8)
    {
        __m256 x = fixedCubicEight(s.first, i, indexStep, w);
        if constexpr (Channels == 2)
            x = combineChannelsAvx(x, fixedCubicEight(s.second, i, indexStep, w), s.channelGain);
        _mm256_storeu_ps(out + k, x);
        i += 8 * indexStep;
    }
    for (; k < n; ++k)
    {
        out[k] = fixedCubicScalar<Channels>(s, weights, i);
        i += indexStep;
    }
    index = i;
}

VESMAR_AVX inline __m256 kneeWarpEight(const Grain& g, __m256 phase) noexcept
{
    const __m256 kneeX = _mm256_set1_ps(g.kneeX);
    __m256 low = _mm256_mul_ps(phase, _mm256_set1_ps(g.kneeLowSlope));
    if (g.attackKnee)
    {
        const __m256 attackX = _mm256_set1_ps(g.attackKneeX);
        const __m256 below = _mm256_mul_ps(phase, _mm256_set1_ps(g.attackKneeSlope));
        const __m256 between = _mm256_add_ps(
            _mm256_set1_ps(g.attackKneeY), _mm256_mul_ps(_mm256_sub_ps(phase, attackX), _mm256_set1_ps(g.kneeLowSlope)));
        low = _mm256_blendv_ps(between, below, _mm256_cmp_ps(phase, attackX, _CMP_LE_OS));
    }
    const __m256 high = _mm256_min_ps(_mm256_add_ps(_mm256_set1_ps(g.kneeY), _mm256_mul_ps(_mm256_sub_ps(phase, kneeX),
                                                                                         _mm256_set1_ps(g.kneeHighSlope))),
                                      _mm256_set1_ps(1.0f));
    return _mm256_blendv_ps(high, low, _mm256_cmp_ps(phase, kneeX, _CMP_LE_OS));
}

VESMAR_AVX inline __m256 windowTableEight(const float* table, __m256 phase) noexcept
{
    const __m256 scaled = _mm256_mul_ps(_mm256_set1_ps(1024.0f), phase);
    const __m256i index =
        _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(scaled, _mm256_setzero_ps()), _mm256_set1_ps(1023.0f)));
    alignas(32) int32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    const __m256 p0145 = _mm256_castsi256_ps(_mm256_insertf128_si256(
        _mm256_castsi128_si256(_mm_unpacklo_epi64(tablePair(table, i[0]), tablePair(table, i[1]))),
        _mm_unpacklo_epi64(tablePair(table, i[4]), tablePair(table, i[5])), 1));
    const __m256 p2367 = _mm256_castsi256_ps(_mm256_insertf128_si256(
        _mm256_castsi128_si256(_mm_unpacklo_epi64(tablePair(table, i[2]), tablePair(table, i[3]))),
        _mm_unpacklo_epi64(tablePair(table, i[6]), tablePair(table, i[7])), 1));
    const __m256 a = _mm256_shuffle_ps(p0145, p2367, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 b = _mm256_shuffle_ps(p0145, p2367, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(scaled, _mm256_cvtepi32_ps(index)), _mm256_sub_ps(b, a)));
}

template <bool Warp>
VESMAR_AVX void windowedRunAvx(const Grain& g, int32_t age, int32_t n, const float* x, float* left,
                               float* right) noexcept
{
    const float* table = g.windowTable;
    const __m256 phaseStep = _mm256_set1_ps(g.phaseStep), phaseStart = _mm256_set1_ps(g.phaseStart);
    const __m256 amplitude = _mm256_set1_ps(g.amplitude);
    const __m256 gainLeft = _mm256_set1_ps(g.gainLeft), gainRight = _mm256_set1_ps(g.gainRight);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8)
    {
        // ages as integers first: float of age + j, as the scalar phase takes it
        const __m128i first = _mm_add_epi32(_mm_set1_epi32(age + k), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i second = _mm_add_epi32(first, _mm_set1_epi32(4));
        const __m256 ages = _mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(first), second, 1));
        __m256 phase = _mm256_add_ps(_mm256_mul_ps(ages, phaseStep), phaseStart);
        if constexpr (Warp)
            phase = kneeWarpEight(g, phase);
        const __m256 gain = _mm256_mul_ps(windowTableEight(table, phase), amplitude);
        const __m256 xg = _mm256_mul_ps(_mm256_loadu_ps(x + k), gain);
        _mm256_storeu_ps(left + k, _mm256_add_ps(_mm256_loadu_ps(left + k), _mm256_mul_ps(xg, gainLeft)));
        _mm256_storeu_ps(right + k, _mm256_add_ps(_mm256_loadu_ps(right + k), _mm256_mul_ps(xg, gainRight)));
    }
    addWindowedTail(g, Warp, age, k, n, x, left, right);
}
} // namespace

bool cpuSupportsAvx() noexcept
{
    static const bool available = detectAvx();
    return available;
}

void allowAvxGrainRuns(bool allow) noexcept { avxAllowed.store(allow, std::memory_order_relaxed); }

bool avxGrainRunsActive() noexcept { return useAvx(); }

void readSincRun(const float* block, const GrainRunSource& source, double& position, double step, int32_t n,
                 float* out) noexcept
{
    const bool two = source.second != nullptr;
    if (useAvx())
        return two ? sincRunAvx<2>(block, source, position, step, n, out)
                   : sincRunAvx<1>(block, source, position, step, n, out);
    return two ? sincRunSse2<2>(block, source, position, step, n, out)
               : sincRunSse2<1>(block, source, position, step, n, out);
}

void readCubicRun(const GrainRunSource& source, double& position, double step, int32_t n, float* out) noexcept
{
    const bool two = source.second != nullptr;
    if (useAvx())
        return two ? cubicRunAvx<2>(source, position, step, n, out) : cubicRunAvx<1>(source, position, step, n, out);
    return two ? cubicRunSse2<2>(source, position, step, n, out) : cubicRunSse2<1>(source, position, step, n, out);
}

void readFixedCubicRun(const GrainRunSource& source, const float* weights, int32_t& index, int32_t indexStep,
                       int32_t n, float* out) noexcept
{
    const bool two = source.second != nullptr;
    if (useAvx())
        return two ? fixedCubicRunAvx<2>(source, weights, index, indexStep, n, out)
                   : fixedCubicRunAvx<1>(source, weights, index, indexStep, n, out);
    return two ? fixedCubicRunSse2<2>(source, weights, index, indexStep, n, out)
               : fixedCubicRunSse2<1>(source, weights, index, indexStep, n, out);
}

void addWindowedRun(const Grain& grain, bool warp, int32_t age, int32_t n, const float* x, float* left,
                    float* right) noexcept
{
    if (useAvx())
        return warp ? windowedRunAvx<true>(grain, age, n, x, left, right)
                    : windowedRunAvx<false>(grain, age, n, x, left, right);
    return warp ? windowedRunSse2<true>(grain, age, n, x, left, right)
                : windowedRunSse2<false>(grain, age, n, x, left, right);
}
} // namespace granular
