#include "effects/FmVoiceBank.h"

#include <emmintrin.h>

namespace granular::fx
{
namespace
{
struct WideLanes
{
    __m128d low;
    __m128d high;
};

inline WideLanes widen (__m128 x) noexcept { return { _mm_cvtps_pd (x), _mm_cvtps_pd (_mm_movehl_ps (x, x)) }; }

inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

inline __m128d select (__m128d mask, __m128d a, __m128d b) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
}

inline __m128i select (__m128i mask, __m128i a, __m128i b) noexcept
{
    return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b));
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
    return { select (_mm_cmplt_pd (target.low, zero), bent.low, one),
             select (_mm_cmplt_pd (target.high, zero), bent.high, one) };
}

// p^2 x 2^27 where the position ramp is above zero, else 0.
inline WideLanes positionSpread (WideLanes p) noexcept
{
    const WideLanes spread = mul (mul (p, p), 134217728.0);
    const __m128d zero = _mm_setzero_pd();
    return { _mm_and_pd (_mm_cmpgt_pd (p.low, zero), spread.low), _mm_and_pd (_mm_cmpgt_pd (p.high, zero), spread.high) };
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
template <bool partial>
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

template <bool partial>
void stepLanes (FmVoiceBank& b, const float* in, LaneStore<partial> store, float* left, float* right) noexcept
{
    const auto ld = [] (const float* p) { return _mm_load_ps (p); };
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 half = _mm_set1_ps (0.5f);

    const __m128 x = _mm_loadu_ps (in);
    const __m128 hc = ld (b.highCoefficient);
    const __m128 lc = ld (b.lowCoefficient);
    __m128 bp1 = ld (b.bp1), bp2 = ld (b.bp2);
    const __m128 lp1 = _mm_add_ps (ld (b.lp1), _mm_mul_ps (bp1, hc));
    const __m128 hp1 = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (two, bp1)), lp1);
    bp1 = _mm_add_ps (bp1, _mm_mul_ps (hp1, hc));
    const __m128 lp2 = _mm_add_ps (ld (b.lp2), _mm_mul_ps (bp2, lc));
    const __m128 hp2 = _mm_sub_ps (_mm_sub_ps (lp1, _mm_mul_ps (two, bp2)), lp2);
    bp2 = _mm_add_ps (bp2, _mm_mul_ps (hp2, lc));
    store.put (b.lp1, lp1);
    store.put (b.bp1, bp1);
    store.put (b.lp2, lp2);
    store.put (b.bp2, bp2);

    const __m128 envLow = follow (ld (b.envLow), lp2, ld (b.lowAttack), ld (b.lowRelease));
    const __m128 envMid = follow (ld (b.envMid), hp2, ld (b.midAttack), ld (b.midRelease));
    const __m128 envHigh = follow (ld (b.envHigh), hp1, ld (b.highAttack), ld (b.highRelease));
    store.put (b.envLow, envLow);
    store.put (b.envMid, envMid);
    store.put (b.envHigh, envHigh);

    const __m128 total = _mm_add_ps (_mm_add_ps (envLow, envMid), envHigh);
    const __m128 share = _mm_div_ps (_mm_add_ps (_mm_mul_ps (half, envMid), envHigh),
                                     _mm_add_ps (total, _mm_set1_ps (0.001f)));
    const __m128 track = approach (ld (b.brightnessTrack), share, _mm_set1_ps (0.05f), _mm_set1_ps (0.001f));
    const __m128 level = approach (ld (b.level), total, _mm_set1_ps (0.05f), ld (b.levelRelease));
    const __m128 indexTarget = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (track, _mm_sub_ps (two, total)), two), total);
    const __m128 indexEnvelope = approach (ld (b.indexEnvelope), indexTarget, _mm_set1_ps (0.01f), ld (b.indexRelease));
    store.put (b.brightnessTrack, track);
    store.put (b.level, level);
    store.put (b.indexEnvelope, indexEnvelope);

    const __m128 e = _mm_add_ps (ld (b.brightnessRamp), ld (b.brightnessStep));
    store.put (b.brightnessRamp, e);
    const __m128 e2 = _mm_mul_ps (e, e);
    const __m128 releaseEnable = ld (b.releaseEnable);
    const __m128 shaped = _mm_add_ps (half, _mm_mul_ps (releaseEnable, _mm_sub_ps (indexEnvelope, half)));
    const __m128 bright = _mm_cmpge_ps (e2, half);
    const __m128 four = _mm_set1_ps (4.0f);
    const __m128 target =
        select (bright, _mm_sub_ps (_mm_add_ps (_mm_mul_ps (two, shaped), _mm_mul_ps (four, e2)), two),
                _mm_mul_ps (_mm_mul_ps (four, e2), shaped));
    const __m128 rate =
        select (bright, _mm_set1_ps (0.02f), _mm_add_ps (_mm_set1_ps (0.005f), _mm_mul_ps (_mm_set1_ps (0.03f), e2)));
    const __m128 oldIndex = ld (b.index);
    // As std::min (target, index + rate) and std::max (target, index - rate),
    // operand order included.
    const __m128 index = select (_mm_cmpgt_ps (target, oldIndex), _mm_min_ps (_mm_add_ps (oldIndex, rate), target),
                                 _mm_max_ps (_mm_sub_ps (oldIndex, rate), target));
    store.put (b.index, index);

    const __m128 oldFeedback = ld (b.feedback);
    const WideLanes feedbackWide = widen (oldFeedback);
    const __m128 modulatorRate = _mm_add_ps (ld (b.modulatorRate), ld (b.modulatorStep));
    store.put (b.modulatorRate, modulatorRate);
    const WideLanes bend = modulatorBend (feedbackWide, widen (ld (b.positionTarget)));
    const __m128i modulatorPhase = _mm_add_epi32 (
        _mm_load_si128 (reinterpret_cast<const __m128i*> (b.modulatorPhase)),
        saturate32 (mul (mul (widen (modulatorRate), bend), 4294967296.0)));
    store.put (b.modulatorPhase, modulatorPhase);

    const __m128 carrierRate = _mm_add_ps (ld (b.carrierRate), ld (b.carrierStep));
    store.put (b.carrierRate, carrierRate);
    const __m128i carrierPhase = _mm_add_epi32 (_mm_load_si128 (reinterpret_cast<const __m128i*> (b.carrierPhase)),
                                                saturate32 (mul (widen (carrierRate), 4294967296.0)));
    store.put (b.carrierPhase, carrierPhase);

    const __m128 p = _mm_add_ps (ld (b.positionRamp), ld (b.positionStep));
    store.put (b.positionRamp, p);
    const __m128i offset =
        _mm_slli_epi32 (saturate32 (add (mul (feedbackWide, positionSpread (widen (p))), 2147483648.0)), 3);
    const __m128 v = readTable (b.sine, _mm_add_epi32 (modulatorPhase, offset));
    const __m128i carrierOffset =
        _mm_slli_epi32 (saturate32 (add (mul (mul (widen (index), widen (v)), 536870912.0), 2147483648.0)), 3);
    const __m128 y = readTable (b.sine, _mm_add_epi32 (carrierPhase, carrierOffset));

    store.put (b.feedback, _mm_add_ps (oldFeedback, _mm_mul_ps (_mm_set1_ps (0.1f), _mm_sub_ps (y, oldFeedback))));
    // As std::clamp, which keeps a NaN.
    const __m128 low = _mm_set1_ps (0.005f);
    const __m128 high = _mm_set1_ps (1.0f);
    const __m128 rawRate = _mm_add_ps (low, _mm_mul_ps (_mm_set1_ps (0.045f), index));
    const __m128 amplitudeRate =
        select (_mm_cmplt_ps (rawRate, low), low, select (_mm_cmplt_ps (high, rawRate), high, rawRate));
    const __m128 oldAmplitude = ld (b.amplitude);
    const __m128 goal = _mm_add_ps (_mm_sub_ps (high, releaseEnable), _mm_mul_ps (releaseEnable, level));
    const __m128 amplitude = _mm_add_ps (oldAmplitude, _mm_mul_ps (amplitudeRate, _mm_sub_ps (goal, oldAmplitude)));
    store.put (b.amplitude, amplitude);

    const __m128 halfV = _mm_mul_ps (half, v);
    _mm_storeu_ps (left, _mm_mul_ps (_mm_add_ps (y, halfV), amplitude));
    _mm_storeu_ps (right, _mm_mul_ps (halfV, amplitude));
}
} // namespace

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
    if (n == size)
    {
        stepLanes (*this, in, LaneStore<false> { _mm_setzero_ps() }, left, right);
        return;
    }
    const __m128i lane = _mm_setr_epi32 (0, 1, 2, 3);
    const __m128 active = _mm_castsi128_ps (_mm_cmplt_epi32 (lane, _mm_set1_epi32 (n)));
    stepLanes (*this, in, LaneStore<true> { active }, left, right);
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
