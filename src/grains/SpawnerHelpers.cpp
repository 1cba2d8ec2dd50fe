/*
 * Makes the random, ordering, timing and shaping choices for single grains. No function keeps
 * state of its own: running indices, phases, accumulators and hit lists are passed by reference
 * and moved in place, so results depend on the order of calls. recordTrackHit thins hits by tempo
 * and passes the rest to appendTrackHit, which numbers and stores them.
 */
#include "grains/SpawnerHelpers.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
// The 53-bit integer is rounded to float before scaling, so the highest draws land on exactly 1.
inline float unitDraw (XorShift128Plus& generator) noexcept { return (float) (generator.next() >> 11) * 0x1p-53f; }
} // namespace

bool randomChance (XorShift128Plus& generator, float p) noexcept { return p > unitDraw (generator); }

float randomSymmetric (XorShift128Plus& generator, float w) noexcept
{
    return w * (2.0f * unitDraw (generator) - 1.0f);
}

int nextChordTone (int order, int n, int& index, XorShift128Plus& generator) noexcept
{
    n = std::max (1, n);
    switch (order)
    {
        case 1:
        {
            const int i = index < n && index >= 0 ? index : 0;
            index = (i + 1) % n;
            return n - 1 - i;
        }
        case 2:
        {
            // A full pass up and down without repeating either end: n = 4 gives period 6 and tones
            // 0 1 2 3 2 1. For n = 1 the max avoids a modulo by 0.
            const int period = std::max (1, 2 * n - 2);
            const int i = index < period && index >= 0 ? index : 0;
            index = (i + 1) % period;
            return i < n ? i : period - i;
        }
        case 3: return std::clamp ((int) (generator.nextFloat() * (float) n), 0, n - 1);
        default:
        {
            const int i = index < n && index >= 0 ? index : 0;
            index = (i + 1) % n;
            return i;
        }
    }
}

int64_t sharedVoiceStepIndex (StepShareState& share, uint32_t openGates, int voice) noexcept
{
    const uint32_t m = 1u << (voice & 31);
    const int64_t c = share.stepShareCounter;
    if (c > 0 && (share.stepShareTakers & m) != 0)
    {
        // A voice may take the current index twice while a gated taker of the previous one has yet
        // to arrive. With voices 0 and 1 held and both past index 0, three calls by voice 0 return
        // 1, 1, 2.
        if ((share.stepShareSecond & m) == 0 && (share.stepSharePrevious & ~share.stepShareTakers & openGates) != 0)
        {
            share.stepShareTakers |= m;
            share.stepShareSecond |= m;
            return c - 1;
        }
    }
    else if (c > 0 && (share.stepShareTakers & ~m & openGates) != 0)
    {
        share.stepShareTakers |= m;
        return c - 1;
    }
    share.stepSharePrevious = c > 0 ? share.stepShareTakers : 0;
    share.stepShareTakers = m;
    share.stepShareSecond = 0;
    share.stepShareCounter = c + 1;
    return c;
}

void recordTrackHit (TrackHitList& hits, const HitClock& clock, int32_t sampleOffset) noexcept
{
    if (! hits.enabled || hits.count >= TrackHitList::kCapacity)
        return;
    double beatsPerSample = clock.beatsPerSample;
    if (! (beatsPerSample > 0.0))
        beatsPerSample = (clock.bpm > 0.0 && clock.outputRate > 0.0)
                             ? std::clamp (clock.bpm, 20.0, 300.0) / 60.0 / clock.outputRate
                             : 0.0;
    // An eighth of a beat: 120 BPM at 48000 Hz gives 3000 samples. With the tolerance of 2 below,
    // a hit 2998 samples after the last accepted one still passes.
    const double minGap = beatsPerSample > 0.0 ? 0.125 / beatsPerSample : 0.0;
    const double t = (double) sampleOffset + clock.blockStart + clock.fractionalClock;
    if (t - hits.lastHitTime < minGap - 2.0)
        return;
    hits.lastHitTime = t;
    appendTrackHit (hits, sampleOffset, hits.hitCounter % 4 == 0);
}

void appendTrackHit (TrackHitList& hits, int32_t sampleOffset, bool accent) noexcept
{
    if (! hits.enabled || hits.count >= TrackHitList::kCapacity)
        return;
    TrackHit& entry = hits.entries[hits.count++];
    entry.sampleOffset = sampleOffset;
    entry.unused = 0;
    entry.hitNumber = hits.hitCounter;
    entry.accent = accent;
    ++hits.hitCounter;
}

bool reverseDecision (bool flip, float probability, float alternate, double& rateAccumulator,
                      double& countAccumulator) noexcept
{
    if (alternate <= 0.0f)
        return flip;
    // Running sums spread the turns evenly. From zero, with alternate and probability both 0.5,
    // calls 1 and 3 return flip, call 2 false and call 4 true.
    rateAccumulator += (double) alternate;
    if (rateAccumulator < 0.999999999)
        return flip;
    rateAccumulator -= 1.0;
    countAccumulator += (double) std::clamp (probability, 0.0f, 1.0f);
    if (countAccumulator >= 0.999999999)
    {
        countAccumulator -= 1.0;
        return true;
    }
    return false;
}

double foldUnit (double v) noexcept
{
    const double t = std::fmod (std::abs (v), 2.0);
    return t > 1.0 ? 2.0 - t : t;
}

float signedPower (float x, float p) noexcept
{
    // Zero returns early because a negative p would make pow infinite. The sign is put back
    // afterwards, as a negative base with a fractional exponent gives NaN.
    if (p == 1.0f || x == 0.0f)
        return x;
    return std::copysign (std::pow (std::abs (x), p), x);
}

float ringShape (float x, float layer, float width) noexcept
{
    const float sign = x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
    // width blends from the fixed distance 1 - layer at 0 to plain x at 1: x = -0.5, layer 0.2,
    // width 0.5 gives -0.65.
    return sign * (width * std::abs (x) + (1.0f - width) * (1.0f - layer));
}

float nextScatterValue (double& phase, int pattern, XorShift128Plus& generator, double step) noexcept
{
    auto wrap = [] (double v) { return v - std::floor (v); };
    if (pattern == 2 || pattern == 3)
    {
        phase = wrap (phase + 1.0 / 24.0);
        // Rounding recovers the step number despite drift in phase, and its parity alternates the
        // sign. From phase 0, pattern 3 gives 1/24, then -2/24; pattern 2 gives 23/24, then
        // -22/24.
        const long k = std::lround (24.0 * phase);
        const double v = pattern == 3 ? phase : 1.0 - phase;
        return (float) ((k % 2 == 0) ? -v : v);
    }
    phase = wrap (phase + step);
    if (pattern == 4)
        return (float) (2.0 * ((double) (generator.next() >> 11) * 0x1p-53) - 1.0);
    return (float) (2.0 * phase - 1.0);
}

void rotatePoint (float& x, float& y, float turns) noexcept
{
    if (turns == 0.0f)
        return;
    const double a = 6.283185307179586 * (double) turns;
    const double c = std::cos (a), s = std::sin (a);
    // Both results need the old x and y, so neither is written back early.
    const double nx = (double) x * c - (double) y * s;
    const double ny = (double) y * c + (double) x * s;
    x = (float) nx;
    y = (float) ny;
}

float readFollowCurve (const float* curve, int32_t length, int64_t step) noexcept
{
    if (curve == nullptr || length <= 0)
        return 0.0f;
    int64_t i = step % length;
    // The remainder takes the sign of step: -1 with length 4 stays -1 and becomes 3 here.
    if (i < 0)
        i += length;
    return curve[i];
}
} // namespace granular
