/*
 * Each stereo input sample is mixed to mono, smeared through four stages of short signed delays
 * and fed into eight long delay lines that recirculate through a Hadamard matrix. prepare sizes
 * the rings for the largest room and must run before process, since the ring vectors start out
 * empty. setRoomLengths then picks the delay lengths, and setSizeDamping turns those lengths into
 * loop gains, so it has to run again after either of the other two. Both builds of process share
 * the rings and one write position; the vector build reads its settings from the lane copies, the
 * plain one from the structs.
 */
#include "effects/FdnReverb.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace granular::fx
{
namespace
{
struct RoomRow
{
    double shortestMs, longestMs, diffusionMs;
    float t60Min, t60Max, early, late;
};

// Indexed by room, so row order is part of the meaning. A row with a longest delay above 149 ms or
// a diffusion above 35 ms would outgrow the capacities computed in prepare.
constexpr RoomRow roomTable[3] = {
    { 13.3, 53.7, 12.0, 0.3f, 1.2f, 0.8824f, 0.8582f },
    { 21.0, 89.0, 20.0, 1.0f, 2.5f, 1.2857f, 0.7926f },
    { 35.0, 149.0, 35.0, 1.5f, 3.5f, 1.0938f, 1.2649f },
};

// The 8-point Walsh-Hadamard transform, butterflies at distances 1, 2 and 4,
// scaled by 1/sqrt(8). The vector form makes each output with the same adds
// in the same order (a - b is a + (-b) exactly), so both give the same bits.
inline void hadamard8 (float* v) noexcept
{
#if defined(__SSE2__)
    // _mm_set_epi32 takes the highest lane first, so this flips the signs of lanes 1 and 3. span1
    // then yields x0+x1, x0-x1, x2+x3, x2-x3.
    const __m128 negateOdd = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000u, 0, (int) 0x80000000u, 0));
    const __m128 negateHigh = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000u, (int) 0x80000000u, 0, 0));
    __m128 lo = _mm_loadu_ps (v);
    __m128 hi = _mm_loadu_ps (v + 4);
    const auto span1 = [&] (__m128 x)
    {
        return _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 2, 0, 0)),
                           _mm_xor_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 3, 1, 1)), negateOdd));
    };
    const auto span2 = [&] (__m128 x)
    {
        return _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 0, 1, 0)),
                           _mm_xor_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 2, 3, 2)), negateHigh));
    };
    lo = span2 (span1 (lo));
    hi = span2 (span1 (hi));
    const __m128 scale = _mm_set1_ps (0.35355339f);
    _mm_storeu_ps (v, _mm_mul_ps (_mm_add_ps (lo, hi), scale));
    _mm_storeu_ps (v + 4, _mm_mul_ps (_mm_sub_ps (lo, hi), scale));
#else
    for (int span = 1; span < 8; span <<= 1)
        for (int i = 0; i < 8; i += 2 * span)
            for (int j = i; j < i + span; ++j)
            {
                const float a = v[j];
                const float b = v[j + span];
                v[j] = a + b;
                v[j + span] = a - b;
            }
    // The scale keeps the energy unchanged, which the feedback loop depends on: an input of 1 in
    // one slot becomes 0.3536 in all eight, and 8 * 0.125 is 1 again.
    for (int i = 0; i < 8; ++i)
        v[i] *= 0.35355339f;
#endif
}

// Spans a power of two apart would put every line's write slot in one cache
// set, thrashing it each sample; a cache line of padding spreads them.
constexpr int spanPadding = 16;
inline size_t strideOf (int span) noexcept { return static_cast<size_t> (span + spanPadding); }

// The top 24 bits fit a float exactly, so the result lies in [0, 1) and cannot round up to 1.
inline float draw (std::uint32_t g) noexcept { return static_cast<float> (g >> 8) * (1.0f / 16777216.0f); }
} // namespace

// Returns n itself when it is prime, and 2 for anything smaller. From 638 it passes 639 (divisible
// by 3) and 640 and stops at 641.
int FdnReverb::nextPrime (int n) noexcept
{
    auto isPrime = [] (int v)
    {
        if (v < 2)
            return false;
        if (v % 2 == 0)
            return v == 2;
        for (int d = 3; d * d <= v; d += 2)
            if (v % d == 0)
                return false;
        return true;
    };
    int v = std::max (n, 2);
    while (! isPrime (v))
        ++v;
    return v;
}

void FdnReverb::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    // One hold ramp takes 10 ms: 480 steps of 1/480 at 48 kHz.
    holdStep = 1.0f / static_cast<float> (std::max (1.0, 0.01 * sampleRate));
    // 149 ms is the longest delay in the table, and the 64 spare samples leave room for the prime
    // search. At 48 kHz the last Hall line asks for 7152 samples and gets 7159.
    lineCapacity = static_cast<int> (std::ceil (0.149 * sampleRate) + 64);
    // The largest diffusion, 35 ms, times 0.5333 gives 18.67 ms, the upper end of the first and
    // longest stage.
    diffuserCapacity = static_cast<int> (std::ceil (0.018666666666666668 * sampleRate) + 8);
    // The spans share one position, so the shorter span must divide the
    // longer: both are powers of two and the main lines are always longer.
    lineSpan = static_cast<int> (std::bit_ceil (static_cast<unsigned> (lineCapacity)));
    diffuserSpan = static_cast<int> (std::bit_ceil (static_cast<unsigned> (diffuserCapacity)));
    lineRings.assign (static_cast<size_t> (lineCount) * strideOf (lineSpan), 0.0f);
    diffuserRings.assign (static_cast<size_t> (diffuserStages * lineCount) * strideOf (diffuserSpan), 0.0f);
    setRoomLengths();
    reset();
}

void FdnReverb::setRoomLengths() noexcept
{
    const auto& row = roomTable[std::clamp (room, 0, 2)];
    t60Min = row.t60Min;
    t60Max = row.t60Max;
    earlyGain = row.early;
    lateGain = row.late;

    int previous = 0;
    for (int i = 0; i < lineCount; ++i)
    {
        auto& line = lines[i];
        const double n =
            std::nearbyint (std::pow (row.longestMs / row.shortestMs, i / 7.0) * row.shortestMs * 0.001 * sampleRate);
        // Starting above the previous length keeps the primes distinct even when rounding at a low
        // sample rate gives two lines the same value. Lengths without common factors keep the
        // echoes from piling up on the same samples.
        const int candidate = std::max (previous + 1, static_cast<int> (n));
        line.length = std::clamp (nextPrime (std::max (4, candidate)), 1, std::max (1, lineCapacity));
        previous = line.length;
    }

    // The seed is fixed, so a room gets the same pattern of draws every time it is set.
    std::uint32_t g = 2654435769u;
    double h = row.diffusionMs * 0.5333333333333333;
    for (int s = 0; s < diffuserStages; ++s, h *= 0.5)
    {
        for (int l = 0; l < lineCount; ++l)
        {
            auto& d = diffusers[s][l];
            const double u = draw (g * 1664525u + 1013904223u);
            const int length = std::max (1, static_cast<int> (std::nearbyint ((u + l) * h * 0.000125 * sampleRate)));
            d.length = std::min (length, std::max (1, diffuserCapacity));
            // Two steps of the generator used for u, folded into one (1664525 squared is 389569705
            // modulo 2^32). The length takes the odd draws and the sign the even ones.
            g = g * 389569705u + 1196435762u;
            d.sign = draw (g) < 0.5f ? -1.0f : 1.0f;
            diffuserLengthLanes[s][l] = d.length;
            diffuserSignLanes[s][l] = d.sign;
        }
    }
    for (int i = 0; i < lineCount; ++i)
        lengthLanes[i] = lines[i].length;
    // The rings still hold sound laid down for the old lengths. Filling them in place allocates
    // nothing.
    std::fill (lineRings.begin(), lineRings.end(), 0.0f);
    std::fill (diffuserRings.begin(), diffuserRings.end(), 0.0f);
    position = 0;
}

// Silences the network but keeps the lengths, gains and holdAmount, so a hold ramp carries on from
// where it was.
void FdnReverb::reset() noexcept
{
    std::fill (lineRings.begin(), lineRings.end(), 0.0f);
    std::fill (diffuserRings.begin(), diffuserRings.end(), 0.0f);
    std::fill (std::begin (lineStates), std::end (lineStates), 0.0f);
    position = 0;
}

void FdnReverb::setSizeDamping (float size, float damping) noexcept
{
    const double s = std::clamp (static_cast<double> (size), 0.0, 1.0);
    const double d = std::clamp (static_cast<double> (damping), 0.0, 1.0);
    const double t60 = t60Min + s * (t60Max - t60Min);
    // For any t60 above a millisecond this is 0.9 - 0.7 * d: the high-frequency decay time as a
    // share of t60, from 0.9 undamped down to 0.2.
    const double ratio = std::clamp ((0.9 - 0.7 * d) * t60 / std::max (t60, 0.001), 0.05, 0.98);
    const double fs = sampleRate;

    for (auto& line : lines)
    {
        // The gain per pass that makes the loop fall by 60 dB in t60 seconds whatever the line's
        // length. A 1693-sample line at 48 kHz with a t60 of 3.5 s gets about 0.933.
        const double t = std::pow (10.0, -3.0 * line.length / (fs * t60));
        // The one-pole coefficient that shortens the treble decay to ratio * t60. Both log10 (t)
        // and the bracket are negative, so u is positive: the same 1693-sample line at full
        // damping gives about 0.418.
        const double u = 0.5756462732485115 * std::log10 (t) * (1.0 - 1.0 / (ratio * ratio));
        double v = u < 0.0 ? 0.0 : std::min (u, 0.92);

        if (v > 0.0 && fs != 48000.0)
        {
            // match the power gain at 10 kHz that the coefficient has at 48 kHz
            const double C = (1.0 - v) * (1.0 - v) / (1.0 - 0.5176380902050415 * v + v * v);
            // With C this close to 1 the filter is flat at 10 kHz, and the divisions by 1 - C
            // below would blow up.
            if (C > 0.999999999999)
            {
                v = 0.0;
            }
            else
            {
                // The cap keeps the matching frequency under half the sample rate; it takes effect
                // below about 22.2 kHz.
                const double w = 2.0 * 3.141592653589793 * std::min (0.45 * fs, 10000.0) / fs;
                const double E = 2.0 * (1.0 - C * std::cos (w));
                const double root = std::sqrt (std::max (0.0, E * E - 4.0 * (1.0 - C) * (1.0 - C)));
                // Setting the one-pole's power gain at w equal to C gives a quadratic in v whose
                // roots multiply to 1. The smaller root is therefore the stable pole, below 1.
                const double rMinus = (E - root) / (2.0 * (1.0 - C));
                const double rPlus = (E + root) / (2.0 * (1.0 - C));
                if (rMinus >= 0.0 && rMinus < 1.0)
                    v = std::min (rMinus, 0.999);
                else if (rPlus >= 0.0)
                    v = std::min (rPlus, 0.999);
                else
                    v = 0.0;
            }
        }
        line.decayGain = static_cast<float> (t);
        line.damping = static_cast<float> (v);
    }
    for (int i = 0; i < lineCount; ++i)
    {
        // The vector process reads just these copies and the plain one just the structs, so a
        // change to one without the other would make the builds sound different.
        decayLanes[i] = lines[i].decayGain;
        dampingLanes[i] = lines[i].damping;
    }
}

#if defined(__SSE2__)
namespace
{
struct Halves
{
    __m128 lo, hi;
};

// hadamard8 on values held in registers.
inline Halves hadamard8 (Halves v) noexcept
{
    const __m128 negateOdd = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000u, 0, (int) 0x80000000u, 0));
    const __m128 negateHigh = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000u, (int) 0x80000000u, 0, 0));
    const auto span1 = [&] (__m128 x)
    {
        return _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 2, 0, 0)),
                           _mm_xor_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 3, 1, 1)), negateOdd));
    };
    const auto span2 = [&] (__m128 x)
    {
        return _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 0, 1, 0)),
                           _mm_xor_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 2, 3, 2)), negateHigh));
    };
    const __m128 lo = span2 (span1 (v.lo));
    const __m128 hi = span2 (span1 (v.hi));
    const __m128 scale = _mm_set1_ps (0.35355339f);
    return { _mm_mul_ps (_mm_add_ps (lo, hi), scale), _mm_mul_ps (_mm_sub_ps (lo, hi), scale) };
}

// Eight ring slots, one per line: line l's at its span's offset plus `index`
// lane l.
inline Halves gatherLines (const float* ring, size_t stride, const int* index) noexcept
{
    // _mm_set_ps lists the highest lane first, hence the descending order.
    return { _mm_set_ps (ring[3 * stride + (size_t) index[3]], ring[2 * stride + (size_t) index[2]],
                         ring[stride + (size_t) index[1]], ring[(size_t) index[0]]),
             _mm_set_ps (ring[7 * stride + (size_t) index[7]], ring[6 * stride + (size_t) index[6]],
                         ring[5 * stride + (size_t) index[5]], ring[4 * stride + (size_t) index[4]]) };
}

// (at - length) & mask, lane by lane.
inline void readIndices (const int* lengths, int at, int mask, int* out) noexcept
{
    // Masking also wraps negative differences: at 3, length 10 and mask 15 give -7 & 15 = 9. The
    // loads and the stores are aligned, so both arrays must be 16-byte aligned.
    const __m128i position = _mm_set1_epi32 (at);
    const __m128i masks = _mm_set1_epi32 (mask);
    const auto* in = reinterpret_cast<const __m128i*> (lengths);
    auto* to = reinterpret_cast<__m128i*> (out);
    _mm_store_si128 (to, _mm_and_si128 (_mm_sub_epi32 (position, _mm_load_si128 (in)), masks));
    _mm_store_si128 (to + 1, _mm_and_si128 (_mm_sub_epi32 (position, _mm_load_si128 (in + 1)), masks));
}

inline void scatterLines (float* ring, size_t stride, size_t at, Halves v) noexcept
{
    alignas (16) float lanes[FdnReverb::lineCount];
    _mm_store_ps (lanes, v.lo);
    _mm_store_ps (lanes + 4, v.hi);
    for (int l = 0; l < FdnReverb::lineCount; ++l)
        ring[(size_t) l * stride + at] = lanes[l];
}
} // namespace

// The same arithmetic as the plain form below, lane by lane, kept in
// registers between the lines and the matrices: eight single stores read
// back as one vector stall the pipeline on every stage. Each stage's reads
// come before its writes, as in the plain form: a read slot is never the
// write slot, since every length is shorter than its span.
StereoFrame FdnReverb::process (float left, float right) noexcept
{
    holdAmount = hold ? std::min (1.0f, holdAmount + holdStep) : std::max (0.0f, holdAmount - holdStep);
    const float z = holdAmount;
    // The factor is half of 1/sqrt(8): the channel mean spread over eight lines at equal energy.
    // New input fades out as the hold comes in, so a held tail does not build up.
    const float x = (left + right) * 0.17677669f * (1.0f - z);

    const int at = position;
    const size_t dStride = strideOf (diffuserSpan);
    const int dMask = diffuserSpan - 1;
    float* stageRing = diffuserRings.data();
    alignas (16) int index[lineCount];
    Halves v { _mm_set1_ps (x), _mm_set1_ps (x) };
    for (int s = 0; s < diffuserStages; ++s)
    {
        readIndices (diffuserLengthLanes[s], at, dMask, index);
        const Halves o = gatherLines (stageRing, dStride, index);
        // The shared position runs over the longer line span, so it is masked down to the diffuser
        // span here.
        scatterLines (stageRing, dStride, static_cast<size_t> (at & dMask), v);
        stageRing += dStride * lineCount;
        v = hadamard8 ({ _mm_mul_ps (_mm_load_ps (diffuserSignLanes[s]), o.lo),
                         _mm_mul_ps (_mm_load_ps (diffuserSignLanes[s] + 4), o.hi) });
    }
    alignas (16) float d[lineCount];
    _mm_store_ps (d, v.lo);
    _mm_store_ps (d + 4, v.hi);

    const size_t stride = strideOf (lineSpan);
    const int mask = lineSpan - 1;
    float* ring = lineRings.data();
    readIndices (lengthLanes, at, mask, index);
    const Halves read = gatherLines (ring, stride, index);
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 held = _mm_set1_ps (z);
    const __m128 open = _mm_sub_ps (one, held);
    Halves y;
    // A one-pole lowpass whose gain at DC is the line's decay, so damping shortens just the highs.
    // At full hold w is 0 and B is 1, so the state equals the input; with the energy-preserving
    // matrix the tail then circulates without loss.
    const auto lineStep = [&] (int from, __m128 in)
    {
        const __m128 decay = _mm_load_ps (decayLanes + from);
        const __m128 w = _mm_mul_ps (_mm_load_ps (dampingLanes + from), open);
        const __m128 B = _mm_add_ps (decay, _mm_mul_ps (held, _mm_sub_ps (one, decay)));
        const __m128 state = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (B, _mm_sub_ps (one, w)), in),
                                         _mm_mul_ps (w, _mm_load_ps (lineStates + from)));
        _mm_store_ps (lineStates + from, state);
        return state;
    };
    y.lo = lineStep (0, read.lo);
    y.hi = lineStep (4, read.hi);

    const Halves m = hadamard8 (y);
    const __m128 early = _mm_set1_ps (0.65f);
    // Stored at the slot index `at` after the reads, so a sample comes back exactly `length` calls
    // later.
    scatterLines (ring, stride, static_cast<size_t> (at),
                  { _mm_add_ps (m.lo, _mm_mul_ps (early, v.lo)), _mm_add_ps (m.hi, _mm_mul_ps (early, v.hi)) });
    position = (at + 1) & mask;

    const float* yl = lineStates;
    StereoFrame out;
    // The left and right sign patterns are orthogonal in both the late and the early sums (four
    // products are +1, four are -1), which keeps the two outputs decorrelated.
    out.left = lateGain * (yl[0] + yl[1] + yl[2] - yl[3] + yl[4] + yl[5] + yl[6] - yl[7])
               + earlyGain * (d[0] + d[1] + d[2] + d[3] - d[4] + d[5] + d[6] + d[7]);
    out.right = lateGain * (yl[0] - yl[1] + yl[2] + yl[3] + yl[4] + yl[5] - yl[6] + yl[7])
                + earlyGain * (-d[0] - d[1] - d[2] + d[3] - d[4] + d[5] + d[6] - d[7]);
    return out;
}
#else
// Must stay in step with the vector form above: a change to the arithmetic or its order in one
// needs the same change in the other.
StereoFrame FdnReverb::process (float left, float right) noexcept
{
    holdAmount = hold ? std::min (1.0f, holdAmount + holdStep) : std::max (0.0f, holdAmount - holdStep);
    const float z = holdAmount;
    const float x = (left + right) * 0.17677669f * (1.0f - z);

    const int at = position;
    const size_t dStride = strideOf (diffuserSpan);
    const int dMask = diffuserSpan - 1;
    float* stageRing = diffuserRings.data();
    float d[lineCount];
    for (float& v : d)
        v = x;
    for (auto& stage : diffusers)
    {
        float* ring = stageRing;
        for (int l = 0; l < lineCount; ++l, ring += dStride)
        {
            // Read before the write on the next line. The write takes this stage's input, which is
            // still in d[l] until it is replaced by the delayed value.
            const float out = stage[l].sign * ring[(at - stage[l].length) & dMask];
            ring[at & dMask] = d[l];
            d[l] = out;
        }
        stageRing += dStride * lineCount;
        hadamard8 (d);
    }

    const size_t stride = strideOf (lineSpan);
    const int mask = lineSpan - 1;
    float* ring = lineRings.data();
    float y[lineCount];
    for (int i = 0; i < lineCount; ++i)
    {
        auto& line = lines[i];
        const float w = line.damping * (1.0f - z);
        const float B = line.decayGain + z * (1.0f - line.decayGain);
        y[i] = B * (1.0f - w) * ring[stride * static_cast<size_t> (i) + static_cast<size_t> ((at - line.length) & mask)]
               + w * lineStates[i];
        lineStates[i] = y[i];
    }

    float m[lineCount];
    // The matrix runs on a copy because the output sums below need the unmixed line values.
    std::copy (std::begin (y), std::end (y), std::begin (m));
    hadamard8 (m);
    for (int i = 0; i < lineCount; ++i)
        ring[stride * static_cast<size_t> (i) + static_cast<size_t> (at)] = m[i] + 0.65f * d[i];
    position = (at + 1) & mask;

    StereoFrame out;
    out.left = lateGain * (y[0] + y[1] + y[2] - y[3] + y[4] + y[5] + y[6] - y[7])
               + earlyGain * (d[0] + d[1] + d[2] + d[3] - d[4] + d[5] + d[6] + d[7]);
    out.right = lateGain * (y[0] - y[1] + y[2] + y[3] + y[4] + y[5] - y[6] + y[7])
                + earlyGain * (-d[0] - d[1] - d[2] + d[3] - d[4] + d[5] + d[6] - d[7]);
    return out;
}
#endif
} // namespace granular::fx
