#include "effects/FmVoiceBank.h"

#include "dsp/CpuFeatures.h"

#include <immintrin.h>

namespace granular::fx
{
namespace
{
inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

inline __m128i select (__m128i mask, __m128i a, __m128i b) noexcept
{
    return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b));
}

// The phase's top 12 bits pick the entry, its other 20 the fraction, which
// converts exactly (at most 20 significant bits) as the voice's does.
inline __m128 readTable (const float* sine, __m128i phase) noexcept
{
    const __m128i mantissa = _mm_and_si128 (phase, _mm_set1_epi32 (0xfffff));
    const __m128 f =
        _mm_mul_ps (_mm_mul_ps (_mm_cvtepi32_ps (mantissa), _mm_set1_ps (4096.0f)), _mm_set1_ps (2.3283064e-10f));
    alignas (16) std::uint32_t at[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (at), _mm_srli_epi32 (phase, 20));
    const __m128 a = _mm_setr_ps (sine[at[0]], sine[at[1]], sine[at[2]], sine[at[3]]);
    const __m128 b = _mm_setr_ps (sine[at[0] + 1], sine[at[1] + 1], sine[at[2] + 1], sine[at[3] + 1]);
    return _mm_add_ps (a, _mm_mul_ps (f, _mm_sub_ps (b, a)));
}

inline __m128 follow (__m128 env, __m128 band, __m128 attack, __m128 release) noexcept
{
    const __m128 d = _mm_sub_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), band), env);
    return _mm_add_ps (env, _mm_mul_ps (d, select (_mm_cmpgt_ps (d, _mm_setzero_ps()), attack, release)));
}

// env moves toward target, at up while below it and at down otherwise.
inline __m128 approach (__m128 env, __m128 target, __m128 up, __m128 down) noexcept
{
    return _mm_add_ps (env, _mm_mul_ps (_mm_sub_ps (target, env), select (_mm_cmpgt_ps (target, env), up, down)));
}

// Lanes at or past count keep their stored values.
template<bool partial>
struct LaneStore
{
    __m128 active;

    void put (float* p, __m128 v) const noexcept
    {
        _mm_store_ps (p, partial ? select (active, v, _mm_load_ps (p)) : v);
    }
    void put (std::uint32_t* p, __m128i v) const noexcept
    {
        auto* at = reinterpret_cast<__m128i*> (p);
        _mm_store_si128 (at, partial ? select (_mm_castps_si128 (active), v, _mm_load_si128 (at)) : v);
    }
};

namespace sse2
{
struct WideLanes
{
    __m128d low;
    __m128d high;
};

inline WideLanes widen (__m128 x) noexcept { return { _mm_cvtps_pd (x), _mm_cvtps_pd (_mm_movehl_ps (x, x)) }; }

inline __m128d pick (__m128d mask, __m128d a, __m128d b) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
}

// fmvoice::saturate32 on two lanes. SSE2 converts doubles to signed 32 bits
// only, so the upper half of the unsigned range is shifted down by 2^31
// (exactly) and its top bit put back after the truncation.
inline __m128i saturateHalf (__m128d x) noexcept
{
    __m128d t = _mm_and_pd (x, _mm_cmpgt_pd (x, _mm_setzero_pd()));
    t = _mm_min_pd (t, _mm_set1_pd (4294967295.0));
    const __m128d half = _mm_set1_pd (2147483648.0);
    const __m128d upper = _mm_cmpge_pd (t, half);
    const __m128i truncated = _mm_cvttpd_epi32 (_mm_sub_pd (t, _mm_and_pd (upper, half)));
    const __m128i upperBits = _mm_shuffle_epi32 (_mm_castpd_si128 (upper), _MM_SHUFFLE (3, 3, 2, 0));
    return _mm_xor_si128 (truncated, _mm_and_si128 (upperBits, _mm_set1_epi32 (static_cast<int> (0x80000000u))));
}

// A phase step of 2^32 or more saturates exactly as a sum of 2^32 - 1 does,
// so one saturation serves fmvoice::toPhaseStep and fmvoice::saturate32.
inline __m128i saturate32 (WideLanes x) noexcept
{
    return _mm_unpacklo_epi64 (saturateHalf (x.low), saturateHalf (x.high));
}

inline WideLanes mul (WideLanes a, WideLanes b) noexcept
{
    return { _mm_mul_pd (a.low, b.low), _mm_mul_pd (a.high, b.high) };
}

inline WideLanes mul (WideLanes a, double b) noexcept
{
    const __m128d s = _mm_set1_pd (b);
    return { _mm_mul_pd (a.low, s), _mm_mul_pd (a.high, s) };
}

inline WideLanes add (WideLanes a, double b) noexcept
{
    const __m128d s = _mm_set1_pd (b);
    return { _mm_add_pd (a.low, s), _mm_add_pd (a.high, s) };
}

// 1 + feedback x 0.5 x target^2 where the position target is negative, else 1.
inline WideLanes modulatorBend (WideLanes feedback, WideLanes target) noexcept
{
    const WideLanes bent = add (mul (mul (mul (feedback, 0.5), target), target), 1.0);
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d zero = _mm_setzero_pd();
    return { pick (_mm_cmplt_pd (target.low, zero), bent.low, one),
             pick (_mm_cmplt_pd (target.high, zero), bent.high, one) };
}

// p^2 x 2^27 where the position ramp is above zero, else 0.
inline WideLanes positionSpread (WideLanes p) noexcept
{
    const WideLanes spread = mul (mul (p, p), 134217728.0);
    const __m128d zero = _mm_setzero_pd();
    return { _mm_and_pd (_mm_cmpgt_pd (p.low, zero), spread.low),
             _mm_and_pd (_mm_cmpgt_pd (p.high, zero), spread.high) };
}

#include "effects/FmVoiceBankLanes.h"
} // namespace sse2

// Function-level target: the build stays at the x86-64 baseline and this form
// runs only after the run-time check below.
#pragma GCC push_options
#pragma GCC target("avx")
namespace avx
{
// The same operations four lanes to a register. Each lane does what the SSE2
// form does to it, in its order: the same compares, the same emulated
// unsigned truncation, so the two forms give the same bits.
struct WideLanes
{
    __m256d v;
};

inline WideLanes widen (__m128 x) noexcept { return { _mm256_cvtps_pd (x) }; }

inline __m256d pick (__m256d mask, __m256d a, __m256d b) noexcept
{
    return _mm256_or_pd (_mm256_and_pd (mask, a), _mm256_andnot_pd (mask, b));
}

inline __m128i saturate32 (WideLanes x) noexcept
{
    const __m256d zero = _mm256_setzero_pd();
    __m256d t = _mm256_and_pd (x.v, _mm256_cmp_pd (x.v, zero, _CMP_GT_OS));
    t = _mm256_min_pd (t, _mm256_set1_pd (4294967295.0));
    const __m256d half = _mm256_set1_pd (2147483648.0);
    const __m256d upper = _mm256_cmp_pd (t, half, _CMP_GE_OS);
    const __m128i truncated = _mm256_cvttpd_epi32 (_mm256_sub_pd (t, _mm256_and_pd (upper, half)));
    // one 32-bit flag per 64-bit mask lane
    const __m256 flags = _mm256_castpd_ps (upper);
    const __m128i upperBits = _mm_castps_si128 (
        _mm_shuffle_ps (_mm256_castps256_ps128 (flags), _mm256_extractf128_ps (flags, 1), _MM_SHUFFLE (2, 0, 2, 0)));
    return _mm_xor_si128 (truncated, _mm_and_si128 (upperBits, _mm_set1_epi32 (static_cast<int> (0x80000000u))));
}

inline WideLanes mul (WideLanes a, WideLanes b) noexcept { return { _mm256_mul_pd (a.v, b.v) }; }
inline WideLanes mul (WideLanes a, double b) noexcept { return { _mm256_mul_pd (a.v, _mm256_set1_pd (b)) }; }
inline WideLanes add (WideLanes a, double b) noexcept { return { _mm256_add_pd (a.v, _mm256_set1_pd (b)) }; }

inline WideLanes modulatorBend (WideLanes feedback, WideLanes target) noexcept
{
    const WideLanes bent = add (mul (mul (mul (feedback, 0.5), target), target), 1.0);
    return { pick (_mm256_cmp_pd (target.v, _mm256_setzero_pd(), _CMP_LT_OS), bent.v, _mm256_set1_pd (1.0)) };
}

inline WideLanes positionSpread (WideLanes p) noexcept
{
    const WideLanes spread = mul (mul (p, p), 134217728.0);
    return { _mm256_and_pd (_mm256_cmp_pd (p.v, _mm256_setzero_pd(), _CMP_GT_OS), spread.v) };
}

#include "effects/FmVoiceBankLanes.h"
} // namespace avx
#pragma GCC pop_options

// Decided while the program loads, so the audio thread reads a plain constant.
const bool avxAvailable = cpu::hasAvx();
} // namespace

FmVoiceBank::Lanes FmVoiceBank::widestLanes() noexcept { return avxAvailable ? Lanes::avx : Lanes::sse2; }

void FmVoiceBank::prepare (double rate) noexcept
{
    const float fs = static_cast<float> (rate > 0.0 ? rate : 48000.0);
    sine = fmSineTable();
    const auto bands = FmVoiceBands::forRate (fs);
    for (int v = 0; v < size; ++v)
    {
        lowCoefficient[v] = bands.lowCoefficient;
        highCoefficient[v] = bands.highCoefficient;
        lowAttack[v] = bands.lowAttack;
        lowRelease[v] = bands.lowRelease;
        midAttack[v] = bands.midAttack;
        midRelease[v] = bands.midRelease;
        highAttack[v] = bands.highAttack;
        highRelease[v] = bands.highRelease;
        controls[v].prepareControls (fs);
    }
    reset();
}

void FmVoiceBank::reset() noexcept
{
    for (int v = 0; v < size; ++v)
        resetVoice (v);
}

void FmVoiceBank::resetVoice (int v) noexcept
{
    level[v] = indexEnvelope[v] = amplitude[v] = index[v] = feedback[v] = 0.0f;
    carrierPhase[v] = modulatorPhase[v] = 0;
    lp1[v] = bp1[v] = lp2[v] = bp2[v] = 0.0f;
    envLow[v] = envMid[v] = envHigh[v] = 0.0f;
    brightnessTrack[v] = 0.0f;
    controlCounter[v] = 0;
}

void FmVoiceBank::strike (int v) noexcept
{
    level[v] = 1.0f;
    indexEnvelope[v] = 1.0f;
}

void FmVoiceBank::updateControls (int v) noexcept
{
    auto& c = controls[v];
    const auto r = c.nextRamps();
    carrierRate[v] = r.carrierRate;
    carrierStep[v] = r.carrierStep;
    modulatorRate[v] = r.modulatorRate;
    modulatorStep[v] = r.modulatorStep;
    brightnessRamp[v] = r.brightnessRamp;
    brightnessStep[v] = r.brightnessStep;
    positionRamp[v] = r.positionRamp;
    positionStep[v] = r.positionStep;
    positionTarget[v] = r.positionTarget;
    releaseEnable[v] = c.releaseEnable;
    levelRelease[v] = c.levelRelease;
    indexRelease[v] = c.indexRelease;
}

void FmVoiceBank::process (const float* in, int count, float* left, float* right) noexcept
{
    const int n = count < 1 ? 1 : (count > size ? size : count);
    for (int v = 0; v < n; ++v)
    {
        if (controlCounter[v] == 0)
            updateControls (v);
        controlCounter[v] = (controlCounter[v] + 1) % 24;
    }
    const bool wide = lanes == Lanes::avx && avxAvailable;
    if (n == size)
    {
        const LaneStore<false> store { _mm_setzero_ps() };
        wide ? avx::stepLanes (*this, in, store, left, right) : sse2::stepLanes (*this, in, store, left, right);
        return;
    }
    const __m128i lane = _mm_setr_epi32 (0, 1, 2, 3);
    const LaneStore<true> store { _mm_castsi128_ps (_mm_cmplt_epi32 (lane, _mm_set1_epi32 (n))) };
    wide ? avx::stepLanes (*this, in, store, left, right) : sse2::stepLanes (*this, in, store, left, right);
}

FmVoice::Output FmVoiceBank::processFirst (float x) noexcept
{
    const float in[size] { x, 0.0f, 0.0f, 0.0f };
    alignas (16) float left[size];
    alignas (16) float right[size];
    process (in, 1, left, right);
    return { left[0], right[0] };
}
} // namespace granular::fx
