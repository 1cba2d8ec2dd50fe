/*
 * Plans and plays per-segment glitches, matches the loudness of grains that replay a feedback
 * ring, and moves a scan jump to where the source continues well. Planning takes its random
 * choices from a hash of the segment index, so the same index and settings give the same program,
 * and it resets the noise and hold state that the per-sample call advances. That call must
 * therefore follow the plan and run once per sample in rising order. The loudness match and the
 * splice search keep no state of their own and work on what the caller passes in.
 */
#include "grains/GlitchSegments.h"

#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
// Each constant is added to the scaled index before mixing, so one index yields a separate draw
// per constant. Where one constant serves two choices, those choices are tied to each other.
constexpr std::uint64_t fireDraw = 0xf6fb3ec420ffca20ull;
constexpr std::uint64_t repeatDraw = 0xc8b088f6f292b723ull;
constexpr std::uint64_t repeatSizeDraw = 0x9a65d329c425a426ull; // also the mute length
constexpr std::uint64_t repeatSpanDraw = 0x6c1b1d5c95b89129ull; // also the fold
constexpr std::uint64_t clickCountDraw = 0x3dd0678f674b7e2cull;
constexpr std::uint64_t noiseDraw = 0x0f85b1c238de6b2full;
constexpr std::uint64_t noiseLengthDraw = 0xb2f04627dc044535ull; // also the hold
constexpr std::uint64_t noiseSeedDraw = 0x84a5905aad973238ull; // also the hold factor
constexpr std::uint64_t muteDraw = 0x565ada8d7f2a1f3bull;
constexpr std::uint64_t noisePositionDraw = 0xe13afbf50a715832ull;
constexpr std::uint64_t mutePositionDraw = 0x281024c050bd0c3eull;

// The product wraps as unsigned arithmetic. With j below 8, the bases 100 and 200 keep position
// draws and sign draws apart.
constexpr std::uint64_t clickDraw (int j, int base) noexcept
{
    return 0x2545f4914f6cdd1dull - (std::uint64_t) (j + base) * 0x2e4ab5cd2e6d12fdull;
}

int roundToInt (double x) noexcept
{
    if (! std::isfinite (x))
        return 0;
    return (int) std::clamp (std::lround (x), -2147483647L, 2147483647L);
}

// A state of 0 would stay 0 for good, which is why the planner sets the lowest bit of the seed.
std::uint32_t xorshift32 (std::uint32_t& x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
} // namespace

std::uint32_t glitchHashValue (std::int64_t segmentIndex, std::uint64_t k) noexcept
{
    // unsigned throughout: every index gives a defined draw
    std::uint64_t z = (std::uint64_t) segmentIndex * 0x9e3779b97f4a7c15ull + k;
    z ^= z >> 31;
    z *= 0xbf58476d1ce4e5b9ull;
    // Only 24 bits are kept because a float holds any integer of that size exactly.
    return (std::uint32_t) ((z ^ (z >> 29)) & 0xFFFFFFull);
}

float glitchDraw (std::int64_t segmentIndex, std::uint64_t k) noexcept
{
    // The largest hash, 2^24 - 1, lands just under 1, so a chance of 1 beats any draw.
    return (float) glitchHashValue (segmentIndex, k) * 0x1p-24f;
}

void planGlitchSegment (GlitchState& state, std::int64_t index, double start, int length, float chance, float amount,
                        double outputRate, float level, int captureCapacity) noexcept
{
    const double rate = std::isfinite (outputRate) && outputRate > 0.0 ? outputRate : 44100.0;
    const float a = fx::limit (amount, 0.0f, 1.0f);
    const int L = std::max (0, length);
    const auto u = [index] (std::uint64_t k) { return glitchDraw (index, k); };

    GlitchProgram p;
    p.segmentIndex = index;
    p.segmentStart = start;
    p.segmentLength = L;
    p.level = fx::isFiniteFloat (level) ? level : 0.0f;
    p.active = chance > 0.0f && a > 0.0f && chance > u (fireDraw);
    if (p.active)
    {
        if (u (repeatDraw) < 0.8f * a)
        {
            // The exponent spreads the length over four octaves, from 0.5 ms to just under 8 ms:
            // at 48000 Hz a draw of 0.5 gives 4 * 24 = 96 samples.
            const int size = roundToInt (std::exp2 (4.0 * (double) u (repeatSizeDraw)) * rate * 0.0005);
            // The floor of 8 ignores the capacity; applyGlitchSample skips a repeat that is longer
            // than the capture.
            p.repeatLength = size > 7 ? std::min (std::max (1, captureCapacity), size) : 8;
            p.repeatSpan = std::max (
                p.repeatLength, roundToInt ((0.25 + 0.75 * (double) a * (double) u (repeatSpanDraw)) * (double) L));
        }
        // An amount of 0.5 and a draw of 0.5 give 2 clicks; the upper bound matches the size of
        // the click arrays.
        p.clickCount = std::min (roundToInt (8.0 * (double) a * (double) u (clickCountDraw)), 8);
        for (int j = 0; j < p.clickCount; ++j)
        {
            // A click covers two samples, so in a segment longer than 2 the range stops early
            // enough for the second one to fit.
            p.clickPositions[j] = (int) ((double) u (clickDraw (j, 100)) * (double) (L - 2));
            p.clickSigns[j] = u (clickDraw (j, 200)) < 0.5f ? 1.0f : -1.0f;
        }
        p.clickAmplitude = 0.5f + 0.5f * a;
        if (u (noiseDraw) < 0.7f * a)
        {
            p.noiseStart = (int) (0.8 * (double) u (noisePositionDraw) * (double) L);
            // 1 to just under 15 ms at full amount. The length is not trimmed to the segment; the
            // next plan simply replaces the program.
            p.noiseLength =
                std::max (8, roundToInt ((1.0 + 14.0 * (double) a * (double) u (noiseLengthDraw)) * rate / 1000.0));
            p.noiseSeed = (256u * glitchHashValue (index, noiseSeedDraw)) | 1u;
            p.noiseGain = 0.4f + 0.6f * a;
        }
        if (u (muteDraw) < 0.5f * a)
        {
            p.muteStart = (int) (0.7 * (double) u (mutePositionDraw) * (double) L);
            p.muteLength = std::max (8, roundToInt ((2.0 + 18.0 * (double) u (repeatSizeDraw)) * rate / 1000.0));
        }
        // This draw also sets the repeat span, so a folded segment has a shorter repeat: at full
        // amount the fold needs a draw below 0.5, which keeps the span under 0.625 of the segment,
        // unless one repeat length is longer.
        if (u (repeatSpanDraw) < 0.5f * a)
            p.foldAmount = 1.0f + 6.0f * a;
        // Tied to the noise length in the same way. An amount of 0.5 and a size draw of 0.5 give 2
        // + 3 = 5.
        if (u (noiseLengthDraw) < 0.2f * a)
            p.holdFactor = 2 + (int) (14.0f * a * u (noiseSeedDraw));
    }
    state.program = p;
    state.noiseState = p.noiseSeed;
    // Zero makes the first sample of the segment load the held pair, so nothing held in the
    // previous segment carries over.
    state.holdCounter = 0;
    if (p.active)
    {
        state.lastFired = p;
        state.firedCount.fetch_add (1, std::memory_order_relaxed);
    }
}

// The stages run in a fixed order and each works on what the one before left: capture, repeat,
// clicks, noise, mute, fold, hold. Capture comes first so that it stores the input and not the
// glitched output.
void applyGlitchSample (GlitchState& state, const GlitchCapture& capture, float& left, float& right, int index) noexcept
{
    const GlitchProgram& p = state.program;
    if (! p.active || index < 0)
        return;
    if (index < capture.capacity && capture.channels[0] != nullptr && capture.channels[1] != nullptr)
    {
        capture.channels[0][index] = left;
        capture.channels[1][index] = right;
    }
    const int d = p.repeatLength;
    // The repeat starts once its d samples are captured. With d = 100 and a span of 250, samples
    // 100 to 349 play slots 0 to 99 two and a half times.
    if (d >= 1 && d <= capture.capacity && index >= d && index < d + p.repeatSpan && capture.channels[0] != nullptr
        && capture.channels[1] != nullptr)
    {
        left = capture.channels[0][index % d];
        right = capture.channels[1][index % d];
    }
    for (int j = 0; j < p.clickCount; ++j)
    {
        const float s = p.clickSigns[j] * p.level;
        if (index == p.clickPositions[j])
            left = right = s * p.clickAmplitude;
        else if (index == p.clickPositions[j] + 1)
            left = right = s * -0.3f;
    }
    if (p.noiseStart >= 0 && index >= p.noiseStart && index - p.noiseStart < p.noiseLength)
    {
        const float scale = p.level * p.noiseGain;
        // Maps 24 random bits to [-1, 1). Left and right take successive values, so the channels
        // differ.
        left = (2.0f * (float) (xorshift32 (state.noiseState) & 0xFFFFFFu) * 0x1p-24f - 1.0f) * scale;
        right = (2.0f * (float) (xorshift32 (state.noiseState) & 0xFFFFFFu) * 0x1p-24f - 1.0f) * scale;
    }
    if (p.muteStart >= 0 && index >= p.muteStart && index - p.muteStart < p.muteLength)
        left = right = 0.0f;
    if (p.foldAmount > 0.0f)
    {
        // The floor on the level avoids a division by zero.
        const float m = p.foldAmount / std::max (p.level, 1e-4f);
        for (float* x : { &left, &right })
        {
            // Overshoot wraps round to the other end instead of reflecting: with level 1, fold 4
            // and input 0.3, 2.2 becomes 0.2 and the output is -0.8. Zero input gives w = 1 and
            // stays zero, so a mute survives the fold.
            float w = std::fmod (m * *x + 1.0f, 2.0f);
            // std::fmod keeps the sign of its first argument, so negative results are shifted into
            // [0, 2).
            if (w < 0.0f)
                w += 2.0f;
            if (! fx::isFiniteFloat (w))
                w = 1.0f;
            *x = p.level * w - p.level;
        }
    }
    if (p.holdFactor >= 2)
    {
        // A factor of 3 outputs samples 0, 0, 0, 3, 3, 3 and so on.
        if (state.holdCounter == 0)
        {
            state.held[0] = left;
            state.held[1] = right;
        }
        left = state.held[0];
        right = state.held[1];
        state.holdCounter = (state.holdCounter + 1) % p.holdFactor;
    }
}

float matchLiveLoudness (const core::GrainLevelStats& S, const FeedbackEnergies& ring, core::Grain& grain,
                         double startPosition, float pitch, bool reverse, double outputRate) noexcept
{
    const int blocks = ring.blockCount;
    const int L = ring.ringLength;
    if (ring.blockEnergies == nullptr || blocks <= 0 || L <= 0 || ! std::isfinite (startPosition))
        return -1.0f;
    const double rate = std::isfinite (outputRate) && outputRate > 0.0 ? outputRate : 44100.0;
    // Half the distance the grain travels through the ring; a pitch that is not finite counts as
    // 1.
    const double span = 0.5 * (fx::isFiniteFloat (pitch) ? std::abs ((double) pitch) : 1.0) * (double) grain.length;

    // the start as a distance from the write head: (-L, 0]
    double rel = std::fmod (startPosition - (double) ring.writeIndex, (double) L);
    if (rel > 0.0)
        rel -= (double) L;
    const double centre = reverse ? rel - span : rel + span;
    // At least an eighth of a second on either side, so a very short grain is still judged by a
    // steady average.
    const double half = std::max (0.125 * rate, span);
    const int filled = std::clamp (ring.filledLength, 0, L);
    // The block under the write head is still being filled, so the one before it is taken; the
    // double modulo turns -1 into the last block.
    const int newestBlock = ((ring.writeIndex / 64 - 1) % blocks + blocks) % blocks;
    const double newest = filled >= 128 ? (double) ring.blockEnergies[newestBlock] : 0.0;

    // one step per block across the window: steps after the write head count
    // the newest block, steps before the filled part are skipped
    const double first = std::floor ((centre - half) / 64.0) * 64.0;
    const double last = centre + half;
    double sum = 0.0;
    double counted = 0.0;
    if (last >= 0.0)
    {
        const double firstFuture = first >= 0.0 ? first : first + 64.0 * std::ceil (-first / 64.0);
        if (firstFuture <= last)
        {
            // Counted in closed form, so a long grain costs no extra loop turns: firstFuture = 0
            // and last = 200 give the 4 steps 0, 64, 128 and 192.
            const double n = std::floor ((last - firstFuture) / 64.0) + 1.0;
            sum += n * newest;
            counted += n;
        }
    }
    const double oldest = -(double) filled;
    // Jumps over the unfilled part on the same 64-sample grid: first = -6400 with 1000 filled
    // samples starts at -960.
    double x = first < oldest ? first + 64.0 * std::ceil ((oldest - first) / 64.0) : first;
    for (; x <= last && x < 0.0; x += 64.0)
    {
        double at = std::fmod ((double) ring.writeIndex + x, (double) L);
        if (at < 0.0)
            at += (double) L;
        const int b = std::clamp ((int) (at / 64.0), 0, blocks - 1);
        const float e = ring.blockEnergies[b];
        // A block that is not finite counts as silence but still weighs in the mean.
        sum += fx::isFiniteFloat (e) ? (double) e : 0.0;
        counted += 1.0;
    }
    if (counted <= 0.0)
        return -1.0f;
    const double mean = sum / counted;

    double C = 0.5;
    // These limits also guard the divisions below. Until enough has been measured (300 counts at
    // 48000 Hz) the compensation stays at 0.5.
    if (S.sumOtherCount > 0.00625 * rate && S.sumMatchedCount > 0.00625 * rate && mean > 1e-14
        && S.sumOtherEnergy > 1e-12 * S.sumOtherCount && S.sumMatchedNormEnergy > 1e-12 * S.sumMatchedCount
        && S.sumMatchedSourceLevel > 1e-14)
    {
        double I = 1.0;
        if (S.sumAllEnergy > 1e-12 && S.sumCoherentEnergy > 1e-12 && S.sumEvents > 1.0 && S.sumOtherCrossNorm > 8e-12)
        {
            const double r = std::clamp (S.sumOtherCross / S.sumOtherCrossNorm, -0.9, 1.0);
            // With a correlation of 0.5 and a count ratio of 4 this gives 2.5. A negative
            // correlation can push it below zero, hence the floor of 0.1 in the next step.
            const double k = 1.0 + r * (S.sumAllCount / S.sumEvents - 1.0);
            I = std::clamp (std::max (k, 0.1) * S.sumAllEnergy / S.sumCoherentEnergy, 0.25, 4.0);
        }
        // The ratio is one of energies, so its square root is the amplitude gain.
        const double g = std::sqrt ((S.sumOtherEnergy / S.sumOtherCount) * I
                                    / ((S.sumMatchedNormEnergy / S.sumMatchedSourceLevel) * mean));
        C = std::isfinite (g) ? std::clamp (g, 0.125, 2.0) : 0.5;
    }
    const float c = (float) C;
    grain.sourceLevel = (float) mean;
    const float old = grain.levelCompensation;
    if (c != old && c > 0.0f)
    {
        // a compensation that was never set counts as 1
        const float base = old > 0.0f && fx::isFiniteFloat (old) ? old : 1.0f;
        // Only the change from the previous compensation is applied, so repeated calls do not pile
        // up. Going from 0.5 to 1 doubles the amplitude and halves the meter scale, which keeps
        // their product.
        grain.amplitude *= c / base;
        grain.meterScale *= base / c;
        grain.levelCompensation = c;
    }
    return c;
}

namespace
{
float monoAt (const SpliceSource& s, int i) noexcept
{
    if (s.numChannels >= 2)
        return 0.5f * (s.channels[0][i] + s.channels[1][i]);
    return s.channels[0][i];
}

// Correlates 1024 samples at both starts; the caller must keep both windows inside the source. The
// old window's energy is left out because it is the same for each candidate and cannot change the
// ranking.
double spliceScore (const SpliceSource& s, int oldStart, int newStart, int stride) noexcept
{
    double c = 0.0, e = 0.0;
    for (int j = 0; j < 1024; j += stride)
    {
        const double a = monoAt (s, oldStart + j);
        const double b = monoAt (s, newStart + j);
        c += a * b;
        e += b * b;
    }
    if (! (e > 1e-18) || ! std::isfinite (c) || ! std::isfinite (e))
        return -1e300;
    return c / std::sqrt (e);
}

// Tries every eighth offset on a quarter of the samples, then each offset within 7 of the winner
// on all of them. Needs lo <= hi; ties go to the lowest offset.
int searchSplice (const SpliceSource& s, int oldStart, int newStart, int lo, int hi) noexcept
{
    int best = lo;
    double bestScore = -2e300;
    for (int o = lo; o <= hi; o += 8)
    {
        const double score = spliceScore (s, oldStart, newStart + o, 4);
        if (score > bestScore)
        {
            bestScore = score;
            best = o;
        }
    }
    const int coarse = best;
    // Sums at stride 4 and stride 1 are on different scales, so the coarse score must not compete
    // with the fine ones.
    bestScore = -2e300;
    for (int o = std::max (lo, coarse - 7); o <= std::min (hi, coarse + 7); ++o)
    {
        const double score = spliceScore (s, oldStart, newStart + o, 1);
        if (score > bestScore)
        {
            bestScore = score;
            best = o;
        }
    }
    return best;
}

long clampedRound (double x) noexcept { return std::isfinite (x) ? std::lround (std::clamp (x, -1e15, 1e15)) : 0; }
} // namespace

double alignScanSplice (const SpliceSource& s, bool isLive, double scale, double oldPosition, double newPosition,
                        double regionLow, double regionHigh) noexcept
{
    // The negated comparisons also turn away NaN. A jump of less than half a sample needs no
    // alignment.
    if (isLive || s.numChannels <= 0 || s.channels[0] == nullptr || (s.numChannels >= 2 && s.channels[1] == nullptr)
        || ! (scale >= 8.0) || ! std::isfinite (scale) || ! std::isfinite (oldPosition) || ! std::isfinite (newPosition)
        || ! (std::abs (scale * (newPosition - oldPosition)) >= 0.5))
        return newPosition;
    const long length = s.length;
    const long oldStart = clampedRound (scale * oldPosition);
    const long newStart = clampedRound (scale * newPosition);
    const long lowSample = clampedRound (scale * regionLow);
    const long highSample = clampedRound (scale * regionHigh);
    long lo = std::max (-1024L, -newStart);
    lo = std::max (lo, lowSample < 1 ? -newStart : lowSample - newStart);
    // Keeps the whole candidate window inside the source: with length 10000 and newStart 9500, hi
    // is -525, so the last window starts at 8975 and ends at 9998.
    long hi = std::min (std::min (highSample, length - 1) - newStart, length - newStart - 1025);
    hi = std::min (hi, 1024L);
    if (! (oldStart >= 0 && oldStart + 1024 < length) || lo > hi)
        return newPosition;
    int best = searchSplice (s, (int) oldStart, (int) newStart, (int) lo, (int) hi);
    // A winner at the very edge of the full reach may only be the start of a better match outside
    // it, so a closer search within 256 samples replaces it. Edges set by the region or the source
    // do not trigger this.
    if ((lo == -1024 && best - lo <= 8) || (hi == 1024 && hi - best <= 8))
    {
        const long l2 = std::max (lo, -256L), h2 = std::min (hi, 256L);
        if (l2 <= h2)
            best = searchSplice (s, (int) oldStart, (int) newStart, (int) l2, (int) h2);
    }
    return ((double) best + (double) newStart) / scale;
}
} // namespace granular
