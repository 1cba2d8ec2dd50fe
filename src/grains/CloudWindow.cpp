/*
 * Shapes one grain's window by writing knee positions, matching gain and ripple settings into its
 * request. A knee pair maps a point of the stored window table (the Y value) to a place in the
 * grain (the X value), so the table itself is never rewritten. The vary draws come from counters
 * and a generator state in CloudSpawnerState, so the order of calls decides which grain gets which
 * draw. setupWindowRipple reads kneeX to find the window's peak and overwrites the amplitude, so
 * the knees have to be written before it, and a knee gain lasts only if the amplitude passed in
 * includes it.
 */
#include "grains/CloudSpawner.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
constexpr double twoPi = 6.283185307179586;
// Indexed by the steps setting: 0 means no steps, and a higher index gives fewer steps per grain.
constexpr int rippleStepsTable[10] { 0, 32, 24, 16, 12, 8, 6, 4, 3, 2 };
// Eight evenly spaced values that sum to zero, so any eight consecutive picks average out.
constexpr float roundVary[8] { -0.875f, 0.125f, -0.375f, 0.625f, -0.625f, 0.375f, -0.125f, 0.875f };

bool isTukeyOrRamp (int type) noexcept { return type == 1 || type == 4; }

// Type 1 gets a taper of at least f. Type 4 is clamped between 0.5 ms and all but 2 ms of the
// grain, so 0.01 to 0.96 at 50 ms; at 2.5 ms or less those bounds would meet or cross, hence the
// fixed 0.2.
float taperParameter (int type, float parameter, float x, float f) noexcept
{
    if (type == 1)
        return std::max (f, parameter);
    if (type == 4)
        return 2.5f / x >= 1.0f ? 0.2f : std::clamp (parameter, 0.5f / x, 1.0f - 2.0f / x);
    return parameter;
}

// 48-bit linear congruential step; the draw in [0, 1) of the new state.
double nextVaryDraw (uint64_t& state) noexcept
{
    state = (state * 0x5DEECE66Dull + 11ull) & ((1ull << 48) - 1ull);
    // The top 32 of the 48 bits make the draw; the cap keeps it below 1 after narrowing to float.
    return std::min ((double) (state >> 16) * 0x1p-32, 0.9999999);
}

// Exact comparison is enough, because unchanged edges are passed through as the same floats.
bool sameEdges (WindowEdges a, WindowEdges b) noexcept { return a.first == b.first && a.second == b.second; }
} // namespace

WindowEdges windowEdgesFor (const SpawnWindow& w, float lengthMs, bool noteMode, bool fromSpawner) noexcept
{
    const WindowEdges own { w.measure.edgePoints[0], w.measure.edgePoints[1] };
    if (w.edgesFixed || ! (lengthMs > 0.0f))
        return own;
    const float x = std::max (lengthMs, 0.001f);
    float d = std::max (w.nominalMs, 0.001f);
    // A spawner grain no longer than the nominal size uses its own length: with 50 ms nominal and
    // a 20 ms grain, f becomes 6 / 20 = 0.3 rather than 0.12.
    if (noteMode || (fromSpawner && d >= x))
        d = x;
    const float f = std::min (6.0f / d, 1.0f);
    const float parameter = taperParameter (w.shape, w.shapeParam, x, f);
    core::WindowModifiers modifiers = w.modifiers;
    // A negative morph parameter means the morph target shares the main shape's parameter.
    if (modifiers.morphType >= 0 && isTukeyOrRamp (modifiers.morphType))
        modifiers.morphParam = taperParameter (modifiers.morphType,
                                               modifiers.morphParam < 0.0f ? w.shapeParam : modifiers.morphParam, x, f);
    auto is = [&] (int type) { return w.shape == type || modifiers.morphType == type; };
    const float minimum = minimumEdgeFraction (is (3), is (7), is (6), x);
    const WindowEdges e = windowEdgePoints (w.shape, parameter, minimum, modifiers);
    // New edges count only when both they and the table's own lie strictly inside the grain;
    // otherwise the table's own edges stand and callers see no change.
    if (own.first > 0.0f && own.second < 1.0f && e.first > 0.0f && e.first < 1.0f && e.second > 0.0f && e.second < 1.0f)
        return e;
    return own;
}

void applyWindowEdges (const SpawnWindow& w, core::GrainParams& request, float lengthMs, bool noteMode,
                       bool fromSpawner) noexcept
{
    const WindowEdges own { w.measure.edgePoints[0], w.measure.edgePoints[1] };
    const WindowEdges e = windowEdgesFor (w, lengthMs, noteMode, fromSpawner);
    if (sameEdges (e, own))
        return;
    // Without a plateau between the edges, one knee describes the window; otherwise the attack and
    // release edges each need their own.
    if (own.first >= own.second)
    {
        request.kneeY = own.first;
        request.kneeX = e.first;
    }
    else
    {
        request.attackKneeX = e.first;
        request.attackKneeY = own.first;
        // Keeps the second knee after the first and short of the grain's end, so no segment
        // collapses to zero width.
        request.kneeX = std::min (std::max (e.first + 0.001f, e.second), 0.999f);
        request.kneeY = own.second;
    }
}

// Gain that restores the window's energy after its knee moves from k to p; stretching a segment
// scales its energy by the same ratio. With k 0.5, p 0.25 and energies 0.1 before and 0.3 after, e
// is 0.05 + 0.45 = 0.5 and the gain sqrt(0.4 / 0.5), about 0.89. A q of 0 or more also moves the
// attack start; a negative q treats everything before the knee as one segment.
float kneeGain (const core::WindowMeasure& knees, float p, float q) noexcept
{
    const double k = knees.edgePoints[0];
    if (! (k > 0.0 && k < 1.0))
        return 1.0f;
    const double k2 = knees.attackStart;
    const double ea = knees.energyBefore, em = knees.energyAttack, er = knees.energyAfter;
    double e;
    if (q >= 0.0f && k2 > 0.0 && k2 < k)
        e = ((double) q / k2) * ea + (((double) p - q) / (k - k2)) * em + ((1.0 - p) / (1.0 - k)) * er;
    else
        e = ((double) p / k) * (ea + em) + ((1.0 - p) / (1.0 - k)) * er;
    return e > 1e-9 ? (float) std::sqrt ((ea + em + er) / e) : 1.0f;
}

void setupGrainWindow (const SpawnWindow& w, core::GrainParams& request, int n, float vary,
                       const core::WindowMeasure& knees, bool fromOther, float lengthMs, bool noteMode) noexcept
{
    const float a = knees.edgePoints[0];
    if (! (a > 0.0f && a < 1.0f) || ! (w.outputRate > 0.0))
        return;
    const float f = knees.edgePoints[1];
    const float length = (float) ((double) n * 1000.0 / w.outputRate);
    float g = w.attackLimitMs;
    // A window from elsewhere never gets limits longer than its own attack and release; the
    // spawner's window takes the configured limits as they are.
    if (fromOther && a * length < g)
        g = a * length;
    float m = length * (1.0f - f);
    if (w.releaseLimitMs < m || ! fromOther)
        m = w.releaseLimitMs;

    // A set attack time replaces the edge logic below, so this branch writes both knees and the
    // gain, then leaves.
    if (w.attackMs > 0.0f && ! fromOther)
    {
        const WindowEdges k = ringWindowEdges (knees, length, w.attackMs, w.vary, vary, w.releaseLimitMs);
        request.kneeX = k.first;
        request.kneeY = a;
        request.attackKneeX = k.second;
        request.attackKneeY = knees.attackStart;
        request.amplitude *= kneeGain (knees, k.first, k.second);
        return;
    }
    const WindowEdges pair =
        fromOther ? WindowEdges { a, f } : windowEdgesFor (w, lengthMs > 0.0f ? lengthMs : length, noteMode, true);
    const float A = ringEdgeFraction (pair, length, w.vary, vary, g, m);
    if (! sameEdges (pair, { a, f }))
    {
        if (a >= f)
        {
            request.kneeX = A;
            request.kneeY = a;
        }
        else
        {
            // The plateau keeps its share of what follows the attack. For a pair of 0.2 and 0.6
            // with A at 0.1, B is 0.4 and the second knee lands at 0.4 * 0.9 / 0.8 + 0.1 = 0.55,
            // still halfway through the remainder.
            const float B = std::max (0.001f, pair.second - pair.first);
            request.attackKneeX = A;
            request.attackKneeY = a;
            request.kneeX = std::min ((B - B * A) / (1.0f - pair.first) + A, 0.999f);
            request.kneeY = f;
        }
    }
    else if (A != a)
    {
        request.kneeX = A;
        request.kneeY = a;
    }
    if (A != a)
        request.amplitude *= kneeGain (knees, A, -1.0f);
}

void applyWindowVary (const SpawnWindow& w, CloudSpawnerState& s, core::GrainParams& request, int n,
                      const core::WindowMeasure* ownKnees, float lengthMs, bool noteMode) noexcept
{
    // Skipped grains leave before any draw, so they don't advance the counter or the generator.
    if (ownKnees != nullptr ? ! (w.vary > 0.0f) : ! w.perGrain)
        return;
    if (n < 3 || ! (w.outputRate > 0.0))
        return;
    float v = 0.0f;
    if (w.vary != 0.0f)
    {
        if (w.varyRound)
            v = roundVary[(s.varyCounter++ % 8 + 8) % 8];
        else
            v = (float) (2.0 * nextVaryDraw (s.varyState) - 1.0);
    }
    setupGrainWindow (w, request, n, v, ownKnees != nullptr ? *ownKnees : w.measure, ownKnees != nullptr, lengthMs,
                      noteMode);
}

RippleVariation drawRippleVariation (const SpawnWindow& w, CloudSpawnerState& s) noexcept
{
    RippleVariation out;
    // Advances on every call, even when no variation results.
    const int counter = s.rippleCounter++;
    if (w.varyRound)
    {
        // The double modulo keeps the index in 0..7 for negative values; counter 0 with k -3 reads
        // entry 5.
        auto at = [&] (int k) { return roundVary[((counter + k) % 8 + 8) % 8]; };
        out.values[0] = at (0);
        out.values[1] = at (3);
        out.values[2] = at (-3);
        out.values[3] = at (-2);
        uint32_t h = (uint32_t) counter * 0x9e3779b1u + 0x9e3779b9u;
        h ^= h >> 15;
        h *= 0x2c1b3c6du;
        h ^= h >> 12;
        out.seed = h;
        out.phase = (float) (h >> 8) * 0x1p-24f;
        return out;
    }
    if (w.vary > 0.0f)
    {
        for (float& value : out.values)
            value = (float) (2.0 * nextVaryDraw (s.varyState) - 1.0);
        // Seed and phase each take a fresh step, so a varied call uses six steps of the state that
        // applyWindowVary also draws from.
        nextVaryDraw (s.varyState);
        out.seed = (uint32_t) (s.varyState >> 16);
        nextVaryDraw (s.varyState);
        out.phase = (float) std::min ((double) (s.varyState >> 16) * 0x1p-32, 0.99999988);
    }
    return out;
}

void setupWindowRipple (const SpawnWindow& w, const SpawnRipple& rp, CloudSpawnerState& s, core::GrainParams& request,
                        int n, int offset, const RippleVariation& variation, float amplitude,
                        bool fromScheduler) noexcept
{
    // Set before the early return, so a grain without ripple still gets its amplitude and a
    // cleared flag.
    request.amplitude = amplitude;
    request.ripple = false;
    if (! rp.on || n <= 2 || ! (w.outputRate > 0.0))
        return;
    const float r = w.vary;
    float u = rp.amount;
    int stepsIndex = rp.stepsIndex;
    if (r > 0.0f)
    {
        if (u > 0.0f)
            u = std::clamp (u * (1.0f + 0.6f * r * variation.values[1]), 0.0f, 1.0f);
        // Index 0 stays off, and the lower bound of 1 keeps variation from switching steps off. At
        // r 1 and a draw of 0.375, index 4 moves to 5, from 12 steps to 8.
        if (stepsIndex > 0)
            stepsIndex = std::clamp (stepsIndex + (int) std::lround (2.0f * r * variation.values[2]), 1, 9);
    }
    const int steps = rippleStepsTable[std::clamp (stepsIndex, 0, 9)];
    if (! (u > 0.0f) && steps <= 0)
        return;

    double g = 0.0, phase = 0.0, noisePosition = 0.0;
    uint32_t seed = variation.seed;
    float depth = 0.0f, rippleOffset = 1.0f;
    bool estimateOnly = false;
    if (u > 0.0f)
    {
        // Depth and offset always sum to 1: amount 0.6 with shape 0 gives 0.3 and 0.7.
        depth = 0.5f * (u * rp.shape + u);
        rippleOffset = 0.5f * (u - u * rp.shape) + 1.0f - u;
        if (rp.rateMode == 2 && ! fromScheduler)
        {
            // The phase follows the shared clock rather than the grain's start, so overlapping
            // grains agree on it; 2.75 cycles leave a phase of 0.75 turns.
            const double h = rp.clockStep * offset + rp.clockOrigin;
            const double cycles = rp.syncRate * h;
            phase = (cycles - std::floor (cycles)) * twoPi;
            noisePosition = 2.0 * rp.syncRate * h;
            g = rp.syncRate * rp.clockStep;
            seed = rp.seed;
            estimateOnly = true;
        }
        else
        {
            // g is in cycles per sample: a rate of 4 over 481 samples gives 4 / 480. The 0.25 cap
            // keeps at least four samples in a cycle.
            if (rp.rateMode == 0)
                g = std::min (0.25, (double) rp.rate * (r > 0.0f ? std::exp2 ((double) r * variation.values[0]) : 1.0)
                                        / (double) (n - 1));
            else if (rp.rateMode == 1)
            {
                const double note = s.trackedBodyNote > 0.0f ? s.trackedBodyNote : std::abs (request.pitchRatio);
                g = std::min (0.25, (double) rp.rateNote * note * 261.6256103515625 / w.outputRate);
                // Holds the latest end among the note-rate ripple grains, so a shorter one can't
                // pull it back.
                s.rippleEnd = std::max (s.rippleEnd, (double) (offset + n));
            }
            else
                g = std::min (0.25, rp.syncRate * rp.clockStep);
            const float E = request.kneeX;
            const float F = w.measure.edgePoints[0], G = w.measure.edgePoints[1];
            const bool own = request.windowTable == nullptr || request.windowTable == w.table;
            double peak = 0.5;
            if (E > 0.0f && E < 1.0f && F > 0.0f && F < 1.0f && own)
                peak = E + 0.5 * (1.0 - E) / (1.0 - F) * (G - F);
            else if (own && F > 0.0f && F < 1.0f)
                peak = 0.5 * (F + G);
            else if (! own && request.windowTable != nullptr)
            {
                // Another table has no measured edges here, so its highest entry is searched; the
                // first of equal maxima wins.
                int best = 0;
                for (int i = 1; i < kWindowTableSize; ++i)
                    if (request.windowTable[i] > request.windowTable[best])
                        best = i;
                peak = best / 1024.0;
            }
            // Starts the phase back far enough to reach zero at the window's peak: peak 0.5, g
            // 0.01 and 101 samples start half a cycle early.
            phase = -twoPi * peak * g * (double) (n - 1);
            if (rp.rateMode != 2)
            {
                phase += (double) r * 3.141592653589793 * variation.values[3];
                noisePosition = variation.phase;
            }
            else
                seed = rp.seed;
        }
    }
    request.ripple = true;
    request.rippleDrift = rp.drift && u > 0.0f;
    request.noiseSeed = seed;
    request.rippleSteps = steps;
    request.rippleOffset = rippleOffset;
    request.rippleDepth = depth;
    request.ripplePhase = phase;
    request.ripplePhaseStep = twoPi * g;
    request.noisePosition = noisePosition;
    request.noiseStep = 2.0 * g;
    if (steps > 0)
    {
        // Fades last at most half a step. With 480 samples, 8 steps and 48 kHz, half is 30, so the
        // fade in is cut to 24 samples and the fade out stays 30.
        const int half = std::max (2, n / steps) / 2;
        const long in = std::lround (0.0005 * w.outputRate);
        const long out = std::lround (0.002 * w.outputRate);
        // Below 1 kHz the limit rounds to 0, which would give clamp an upper bound under its lower
        // one.
        request.stepFadeIn = in < 1 ? 1 : std::clamp (half, 1, (int) in);
        request.stepFadeOut = std::clamp (half, 1, (int) std::max (1L, out));
    }
    request.rippleEstimateOnly = estimateOnly;
}
} // namespace granular
