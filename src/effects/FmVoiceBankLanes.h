// The per-sample step of FmVoiceBank, written once and compiled once per
// vector form: FmVoiceBank.cpp includes it inside each form's namespace, after
// that form's double-lane operations (WideLanes, widen, mul, add,
// modulatorBend, positionSpread, saturate32). No include guard on purpose.

template<bool partial>
void stepLanes (FmVoiceBank& b, const float* in, LaneStore<partial> store, float* left, float* right) noexcept
{
    // Aligned loads rely on the alignas (16) of the bank's arrays; in, left and right use the
    // unaligned forms, but four floats are read or written there whatever the voice count.
    const auto ld = [] (const float* p) { return _mm_load_ps (p); };
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 half = _mm_set1_ps (0.5f);

    const __m128 x = _mm_loadu_ps (in);
    const __m128 hc = ld (b.highCoefficient);
    const __m128 lc = ld (b.lowCoefficient);
    // Two state-variable sections in a row: the first splits x into hp1 and lp1, the second splits
    // lp1 into hp2 and lp2. Each lp moves with the old bp and bp moves last with the new hp, so
    // the order of these steps is part of the result.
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
    // Low energy counts nothing, mid half and high in full: envelopes of 0.1, 0.2 and 0.1 give 0.2
    // / 0.401, about 0.5. The 0.001 keeps silence from dividing by zero.
    const __m128 share =
        _mm_div_ps (_mm_add_ps (_mm_mul_ps (half, envMid), envHigh), _mm_add_ps (total, _mm_set1_ps (0.001f)));
    const __m128 track = approach (ld (b.brightnessTrack), share, _mm_set1_ps (0.05f), _mm_set1_ps (0.001f));
    const __m128 level = approach (ld (b.level), total, _mm_set1_ps (0.05f), ld (b.levelRelease));
    // Zero in silence, largest (2 * track) at a total of 1, and falling again above that.
    const __m128 indexTarget = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (track, _mm_sub_ps (two, total)), two), total);
    const __m128 indexEnvelope = approach (ld (b.indexEnvelope), indexTarget, _mm_set1_ps (0.01f), ld (b.indexRelease));
    store.put (b.brightnessTrack, track);
    store.put (b.level, level);
    store.put (b.indexEnvelope, indexEnvelope);

    const __m128 e = _mm_add_ps (ld (b.brightnessRamp), ld (b.brightnessStep));
    store.put (b.brightnessRamp, e);
    const __m128 e2 = _mm_mul_ps (e, e);
    const __m128 releaseEnable = ld (b.releaseEnable);
    // releaseEnable 1 passes the envelope through; 0 holds shaped at 0.5, so the input no longer
    // moves the index.
    const __m128 shaped = _mm_add_ps (half, _mm_mul_ps (releaseEnable, _mm_sub_ps (indexEnvelope, half)));
    const __m128 bright = _mm_cmpge_ps (e2, half);
    const __m128 four = _mm_set1_ps (4.0f);
    // Both branches equal 2 * shaped at e2 = 0.5, and both rates below equal 0.02 there, so
    // crossing over makes no jump.
    const __m128 target =
        select (bright, _mm_sub_ps (_mm_add_ps (_mm_mul_ps (two, shaped), _mm_mul_ps (four, e2)), two),
                _mm_mul_ps (_mm_mul_ps (four, e2), shaped));
    const __m128 rate =
        select (bright, _mm_set1_ps (0.02f), _mm_add_ps (_mm_set1_ps (0.005f), _mm_mul_ps (_mm_set1_ps (0.03f), e2)));
    // The index moves by at most rate per sample and lands on the target: from 1.0 towards 1.01 at
    // 0.02, min (1.02, 1.01) gives 1.01.
    const __m128 oldIndex = ld (b.index);
    // As std::min (target, index + rate) and std::max (target, index - rate),
    // operand order included.
    const __m128 index = select (_mm_cmpgt_ps (target, oldIndex), _mm_min_ps (_mm_add_ps (oldIndex, rate), target),
                                 _mm_max_ps (_mm_sub_ps (oldIndex, rate), target));
    store.put (b.index, index);

    // Read before this step overwrites it, so the carrier reaches its own modulator one sample
    // late.
    const __m128 oldFeedback = ld (b.feedback);
    const WideLanes feedbackWide = widen (oldFeedback);
    const __m128 modulatorRate = _mm_add_ps (ld (b.modulatorRate), ld (b.modulatorStep));
    store.put (b.modulatorRate, modulatorRate);
    const WideLanes bend = modulatorBend (feedbackWide, widen (ld (b.positionTarget)));
    // Rates are in cycles per sample and a full cycle is 2^32, so 0.25 adds 1073741824 and the
    // integer add wraps by itself.
    const __m128i modulatorPhase = _mm_add_epi32 (_mm_load_si128 (reinterpret_cast<const __m128i*> (b.modulatorPhase)),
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
    // The 2^31 bias makes negative offsets fit an unsigned conversion, and the shift by 3 pushes
    // it out again, since 2^31 * 8 is a multiple of 2^32. With index * v = 0.25 the product is
    // 2^27, which the shift turns into 2^30, a quarter cycle.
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
    // With releaseEnable 0 the goal is a constant 1; with 1 it is the followed level.
    const __m128 goal = _mm_add_ps (_mm_sub_ps (high, releaseEnable), _mm_mul_ps (releaseEnable, level));
    const __m128 amplitude = _mm_add_ps (oldAmplitude, _mm_mul_ps (amplitudeRate, _mm_sub_ps (goal, oldAmplitude)));
    store.put (b.amplitude, amplitude);

    // Left gets the carrier plus half the modulator, right the half modulator alone.
    const __m128 halfV = _mm_mul_ps (half, v);
    _mm_storeu_ps (left, _mm_mul_ps (_mm_add_ps (y, halfV), amplitude));
    _mm_storeu_ps (right, _mm_mul_ps (halfV, amplitude));
}
