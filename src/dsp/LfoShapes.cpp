/*
 * Computes an LFO's value from its phase and moves its state on sample by sample. The value
 * functions are layered: a raw shape, its stepped form, a tilted form, and lfoValue, which cleans
 * every input and picks among them. Step latches sit beside the phase and keep the shape, step
 * count and tilt a step began with, so a changed setting waits for the next step boundary. The row
 * functions therefore update or plan a latch first and evaluate lfoValue with the settings it
 * hands back. The sample functions advance the phase, draw a new held value at each wrap, and then
 * bring the latches up to date.
 */
#include "dsp/LfoShapes.h"

#include <algorithm>
#include <cmath>

namespace granular::lfo
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double halfPi = 1.5707963267948966;

// Shape numbers outside the five read as Sine.
int validShape (int shape) noexcept { return shape >= sine && shape <= ramp ? shape : sine; }

// A phase in 0..1; anything non-finite reads as 0.
double safePhase (double p) noexcept
{
    if (! std::isfinite (p))
        return 0.0;
    if (p >= 0.0 && p < 1.0)
        return p;
    // For a tiny negative phase such as -1e-20 the subtraction rounds to exactly 1, which is
    // outside the half-open range, so it becomes 0.
    const double f = p - std::floor (p);
    return f < 1.0 ? f : 0.0;
}

float safeUnit (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }

// NaN has to be caught before safeUnit, which would turn it into -1 instead of the neutral 0.
float safeHeld (float v) noexcept { return std::isfinite (v) ? safeUnit (v, -1.0f, 1.0f) : 0.0f; }

// Makes zero crossings exact: the second of four sine steps is sin(pi), which comes out near
// 1.2e-16 rather than 0.
float tinyToZero (double v) noexcept { return std::abs (v) < 1e-12 ? 0.0f : (float) v; }

// p is in 0..1 here, so truncation is the floor.
int stepIndex (double p, int n) noexcept { return std::clamp ((int) ((double) n * p), 0, n - 1); }

int validSteps (int n) noexcept { return std::clamp (n, 1, 32); }

// Subtracts one cycle at most, so p must lie in 0..2.
double wrap (double p) noexcept { return p >= 1.0 ? p - 1.0 : p; }

// The step-range cache: four entries per thread, replaced in turn.
struct RangeEntry
{
    int shape = -1;
    // Lookups use a step count of at least 1, so an entry that was never filled cannot match.
    int steps = 0;
    float tilt = 0.0f;
    float tiltedMin = 0.0f, tiltedMax = 0.0f;
    float flatMin = 0.0f, flatMax = 0.0f;
};

struct RangeCache
{
    RangeEntry entries[4];
    int next = 0;
};

// One cache per thread, so lookups and replacements need no lock.
thread_local RangeCache rangeCache;

// The last step values of the sine and triangle per thread (the sine costs a
// sin() per sample otherwise): four entries replaced in turn.
struct StepValueEntry
{
    int shape = -1;
    int step = 0;
    int steps = 0;
    float tilt = 0.0f;
    bool levelled = false;
    float value = 0.0f;
};

struct StepValueCache
{
    StepValueEntry entries[4];
    int next = 0;
};

thread_local StepValueCache stepValueCache;

// The key is everything compute may depend on. The held value is not part of it, so only shapes
// that ignore it may come through here. The levelled flag keeps values from the tilted path apart
// from the flat ones.
template<typename Compute>
float cachedStepValue (int shape, int k, int n, float t, bool levelled, Compute compute) noexcept
{
    for (const auto& e : stepValueCache.entries)
        if (e.shape == shape && e.step == k && e.steps == n && e.tilt == t && e.levelled == levelled)
            return e.value;
    auto& e = stepValueCache.entries[stepValueCache.next];
    stepValueCache.next = (stepValueCache.next + 1) & 3;
    e = { shape, k, n, t, levelled, compute() };
    return e.value;
}

// The reference points into the cache and is overwritten once later misses come round to the same
// entry, so read it at once and don't keep it.
const RangeEntry& cachedRanges (int shape, int n, float t) noexcept
{
    for (const auto& e : rangeCache.entries)
        if (e.shape == shape && e.steps == n && e.tilt == t)
            return e;
    auto& e = rangeCache.entries[rangeCache.next];
    rangeCache.next = (rangeCache.next + 1) & 3;
    e.shape = shape;
    e.steps = n;
    e.tilt = t;
    lfoStepRange (shape, n, t, e.tiltedMin, e.tiltedMax);
    lfoStepRange (shape, n, 0.0f, e.flatMin, e.flatMax);
    return e;
}

// Finds the step under p and, during the first part of that step, glides into it from the value
// before. With n = 4, p = 0.3, s = 0.5 and g = 0, k is 1 and f is 0.2, so the glide is 40% done:
// sine steps 1 and 0 give 0.6.
template<typename StepFn>
float steppedValue (int shape, double p, int n, float s, float prevStep, double g, StepFn step) noexcept
{
    const int k = stepIndex (p, n);
    const float v = step (k);
    if (s > 0.0f)
    {
        const double f = (double) n * p - k;
        // g is the part of the step that still belongs to the previous value. The glide starts
        // there and is shortened if needed, so that it ends inside the step.
        const double w = g <= 0.0 ? (double) s : g + std::min (1.0 - g, (double) s);
        if (f < w)
        {
            // Without a latched previous value the neighbour in the cycle is used; adding n before
            // the modulo makes step 0 follow step n - 1.
            const float other = prevStep == noPreviousStep ? step ((k + n - 1) % n) : prevStep;
            return lfoStepGlide (v, other, f, s, g);
        }
    }
    (void) shape;
    return v;
}
} // namespace

float lfoShapeValue (int shape, double p, float held) noexcept
{
    switch (validShape (shape))
    {
        case triangle: return (float) (1.0 - 4.0 * std::abs (p - 0.5));
        case square: return p < 0.5 ? -1.0f : 1.0f;
        case sampleAndHold: return safeHeld (held);
        case ramp: return (float) (2.0 * p - 1.0);
        default: return (float) std::sin (twoPi * p);
    }
}

float lfoStepValue (int shape, int k, int n, float held) noexcept
{
    shape = validShape (shape);
    n = std::max (1, n);
    // Steps sample the sine a quarter cycle ahead. Two steps then give 1 and -1, where sampling
    // from phase 0 would give zero twice.
    if (shape == sine)
        return tinyToZero (std::sin (twoPi * (double) k / (double) n + halfPi));
    // Dividing by n - 1 lets the last step reach the top: four steps give -1, -1/3, 1/3 and 1. A
    // single step would divide by zero, so it is answered separately.
    if (shape == ramp)
        return n <= 1 ? -1.0f : (float) (2.0 * k / (double) (n - 1) - 1.0);
    return lfoShapeValue (shape, (double) k / (double) n, held);
}

double tiltBreakPoint (float tilt) noexcept
{
    // Stopping short of full tilt keeps the break point within 0.005..0.995, so neither division
    // in tiltWarpPhase meets a zero.
    const double t = std::isfinite (tilt) ? std::clamp ((double) tilt, -0.99, 0.99) : 0.0;
    return 0.5 + 0.5 * t;
}

// Stretches one half of the cycle and squeezes the other: 0..b maps onto 0..0.5 and the rest onto
// 0.5..1. With tilt 0.5, b is 0.75 and phase 0.375 reads the shape at 0.25.
double tiltWarpPhase (double p, float tilt) noexcept
{
    if (tilt == 0.0f || ! std::isfinite (tilt))
        return p;
    const double b = tiltBreakPoint (tilt);
    return p < b ? 0.5 * p / b : 0.5 + 0.5 * (p - b) / (1.0 - b);
}

float lfoTiltedStepValue (int shape, int k, int n, float t) noexcept
{
    shape = validShape (shape);
    n = std::max (1, n);
    switch (shape)
    {
        case sine: return tinyToZero (std::sin (twoPi * tiltWarpPhase ((double) k / n, t) + halfPi));
        case square:
        {
            const double b = tiltBreakPoint (t);
            // m is the number of high steps at the end of the cycle, held so that with two or more
            // steps both levels occur. Four steps at tilt 0.5 give m = 1: three low, one high.
            const int m = std::max (1, std::min ((int) std::lround (n * (1.0 - b)), n - 1));
            return k < n - m ? -1.0f : 1.0f;
        }
        case ramp: return n <= 1 ? -1.0f : (float) (2.0 * tiltWarpPhase ((double) k / (n - 1), t) - 1.0);
        default: return lfoShapeValue (shape, tiltWarpPhase ((double) k / n, t), 0.0f);
    }
}

// Finds the extremes of sine and triangle from three steps instead of all n. Step 0 is the
// triangle's lowest and the sine's highest point, and the opposite extreme is on one of the steps
// around the break point. For n = 8 and tilt 0.5 those are steps 6 and 7.
void lfoStepRange (int shape, int n, float t, float& minimum, float& maximum) noexcept
{
    shape = validShape (shape);
    n = std::max (1, n);
    const double b = t == 0.0f ? 0.5 : tiltBreakPoint (t);
    const int i = std::clamp ((int) std::floor (n * b), 0, n - 1);
    const int j = i + 1 > n - 1 ? i : i + 1;
    auto v = [&] (int k) { return t == 0.0f ? lfoStepValue (shape, k, n, 0.0f) : lfoTiltedStepValue (shape, k, n, t); };
    if (shape == triangle)
    {
        minimum = v (0);
        maximum = std::max (v (i), v (j));
    }
    else
    {
        maximum = v (0);
        minimum = std::min (v (i), v (j));
    }
}

// Tilt moves the points at which sine and triangle are sampled, which can change their peak
// values. This rescales the tilted steps to the range of the flat ones. Three triangle steps at
// tilt 0.5 are about -1, -0.11 and 0.78; the flat range ends at 1/3, so they become -1, -1/3 and
// 1/3.
float lfoLevelledStepValue (int shape, int k, int n, float t) noexcept
{
    shape = validShape (shape);
    n = std::max (1, n);
    const float v = lfoTiltedStepValue (shape, k, n, t);
    if (shape != sine && shape != triangle)
        return v;
    const auto& r = cachedRanges (shape, n, t);
    // Equal ranges need no scaling, and a span near zero, as with a single step, must not become a
    // divisor.
    if ((r.tiltedMin == r.flatMin && r.tiltedMax == r.flatMax) || r.tiltedMax - r.tiltedMin < 1e-6f)
        return v;
    return (v - r.tiltedMin) * (r.flatMax - r.flatMin) / (r.tiltedMax - r.tiltedMin) + r.flatMin;
}

// Expects s above 0 when g is 0. With g = 0.25 and s = 0.5, f = 0.5 is halfway from prev to v. At
// g = 1 the early return comes before a division by zero.
float lfoStepGlide (float v, float prev, double f, float s, double g) noexcept
{
    if (g <= 0.0)
        return prev + (v - prev) * (float) (f / (double) s);
    if (f <= g)
        return prev;
    return prev + (v - prev) * (float) ((f - g) / std::min (1.0 - g, (double) s));
}

float lfoValue (int shape, double p, float held, float heldPrev, int n, float s, float t, float prevStep,
                double g) noexcept
{
    shape = validShape (shape);
    p = safePhase (p);
    held = safeHeld (held);
    heldPrev = safeHeld (heldPrev);
    n = validSteps (n);
    s = safeUnit (s, 0.0f, 1.0f);
    t = std::isfinite (t) ? safeUnit (t, -1.0f, 1.0f) : 0.0f;
    // The marker for no previous step is exempt from the range test; other values outside -1..1
    // are replaced by it.
    if (! std::isfinite (prevStep) || (prevStep != noPreviousStep && std::abs (prevStep) > 1.0f))
        prevStep = noPreviousStep;
    g = std::isfinite (g) ? std::clamp (g, 0.0, 1.0) : 0.0;

    float out = 0.0f;
    if (t != 0.0f && shape != sampleAndHold)
    {
        if (n >= 2)
            out = steppedValue (shape, p, n, s, prevStep, g,
                                [&] (int k)
                                {
                                    if (shape != sine && shape != triangle)
                                        return lfoLevelledStepValue (shape, k, n, t);
                                    return cachedStepValue (shape, k, n, t, true,
                                                            [&] { return lfoLevelledStepValue (shape, k, n, t); });
                                });
        else if (s > 0.0f && shape == square)
        {
            const double b = tiltBreakPoint (t);
            // Each edge glide gets half of s, but no more than the section it runs in, so it
            // finishes before the next edge. For s = 0.5 and tilt 0.5, w is 0.25.
            const double w = std::min ({ 0.5 * s, b, 1.0 - b });
            if (p < b)
                out = p < w ? (float) (1.0 - 2.0 * p / w) : -1.0f;
            else
            {
                const double d = p - b;
                out = d < w ? (float) (2.0 * d / w - 1.0) : 1.0f;
            }
        }
        else if (s > 0.0f && shape == ramp)
        {
            const float u = (float) (2.0 * tiltWarpPhase (p, t) - 1.0);
            // The cycle starts at 1, where the last one ended, and meets the rising ramp at p = s,
            // which spreads the drop over time.
            out = p >= s ? u : (float) (1.0 + (p / s) * (u - 1.0));
        }
        else
            out = lfoShapeValue (shape, tiltWarpPhase (p, t), 0.0f);
    }
    else if (n >= 2 && shape != sampleAndHold)
        out = steppedValue (shape, p, n, s, prevStep, g,
                            [&] (int k)
                            {
                                if (shape != sine)
                                    return lfoStepValue (shape, k, n, held);
                                return cachedStepValue (shape, k, n, 0.0f, false,
                                                        [&] { return lfoStepValue (shape, k, n, held); });
                            });
    else if (s > 0.0f)
    {
        switch (shape)
        {
            case square:
            {
                const bool first = p < 0.5;
                // x is the position within the current half, so both edges glide over the same
                // share of their half: s = 0.5 and p = 0.125 give x = 0.25 and an output of 0.
                const double x = first ? 2.0 * p : 2.0 * (p - 0.5);
                if (x >= s)
                    out = first ? -1.0f : 1.0f;
                else
                {
                    const double r = x / s;
                    out = (float) (first ? 1.0 - 2.0 * r : 2.0 * r - 1.0);
                }
                break;
            }
            case sampleAndHold: out = p >= s ? held : (float) (heldPrev + (held - heldPrev) * (p / s)); break;
            case ramp:
            {
                const double u = 2.0 * p - 1.0;
                out = p >= s ? (float) u : (float) (1.0 + (p / s) * (u - 1.0));
                break;
            }
            // Sine and triangle have no jumps, so smoothing leaves them as they are.
            default: out = lfoShapeValue (shape, p, held); break;
        }
    }
    else
        out = lfoShapeValue (shape, p, held);

    return safeUnit (out, -1.0f, 1.0f);
}

// Tells how far into step c of an n-step grid the end of step a of an m-step grid falls, as a
// fraction of step c. The end of step 0 of 3 lies at 1.333 steps of a 4-step grid, so c = 1 gives
// 0.333. Ends that coincide with a grid line, or lie outside step c, give 0.
double stepBoundaryOffset (int a, int m, int c, int n) noexcept
{
    if (m <= 0)
        return 0.0;
    double e = (double) (a + 1) / (double) m;
    if (e >= 1.0)
        e -= 1.0;
    const double en = e * n;
    const double nearest = std::round (en);
    // 1e-9 absorbs rounding, so a boundary that should coincide with a grid line is not taken for
    // a tiny offset.
    if (std::abs (en - nearest) > 1e-9)
    {
        const double x = en - c;
        return x > 0.0 && x < 1.0 ? x : 0.0;
    }
    return 0.0;
}

namespace
{
// What a row would hand over at phase p, and the step it would move to (-2:
// it keeps its step, -1: it goes idle), without touching it.
struct StepLatchPlan
{
    StepLatchResult result;
    int step = -2;
};

StepLatchPlan planStepLatch (const core::StepLatch& row, double p, int shape, int n, float t) noexcept
{
    p = safePhase (p);
    shape = validShape (shape);
    n = validSteps (n);
    t = std::isfinite (t) ? safeUnit (t, -1.0f, 1.0f) : 0.0f;

    float prev = noPreviousStep;
    if (row.step >= 0)
    {
        // The row's own count decides whether its step is over. A row in step 1 of 4 that is asked
        // for 3 steps at p = 0.4 keeps its old settings until p = 0.5.
        const int count = validSteps (row.stepCount);
        if (stepIndex (p, count) == row.step)
            return { { row.shape, row.stepCount, row.tilt, row.previous, row.gridOffset }, -2 };
        prev = row.value;
    }
    if (n < 2 || shape == sampleAndHold)
        return { { shape, n, t, noPreviousStep, 0.0 }, -1 };
    const int k = stepIndex (p, n);
    // After a change of count the phase can land in the middle of a new step. In that example it
    // enters step 1 of 3 at its half, so g is 0.5 and the glide starts where the old step ended.
    const double g =
        prev != noPreviousStep && n != row.stepCount ? stepBoundaryOffset (row.step, row.stepCount, k, n) : 0.0;
    return { { shape, n, t, prev, g }, k };
}
} // namespace

StepLatchResult updateStepLatch (core::StepLatch& row, double p, int shape, int n, float t) noexcept
{
    // The plan reads the old row.value as the previous value, so it must be complete before the
    // row is written.
    const auto plan = planStepLatch (row, p, shape, n, t);
    const auto& r = plan.result;
    if (plan.step >= 0)
    {
        row.gridOffset = r.gridOffset;
        row.tilt = r.tilt;
        row.step = plan.step;
        row.stepCount = r.stepCount;
        row.shape = r.shape;
        // The stored value is what the next step will glide from.
        row.value = r.tilt != 0.0f ? lfoLevelledStepValue (r.shape, plan.step, r.stepCount, r.tilt)
                                   : lfoStepValue (r.shape, plan.step, r.stepCount, 0.0f);
        row.previous = r.previous;
    }
    else if (plan.step == -1)
        row.step = -1;
    return r;
}

StepLatchResult stepLatchAt (const core::StepLatch& row, double p, int shape, int n, float t) noexcept
{
    return planStepLatch (row, p, shape, n, t).result;
}

namespace
{
// No row holds a step and the shape takes none: the rows stay as they are.
bool latchesAtRest (const core::LfoState& lfo, int shape, int n) noexcept
{
    const bool steppingOff = n < 2 || shape == sampleAndHold;
    auto idle = [&] (int r) { return lfo.latches[r].step < 0; };
    // Row 0 follows the main phase, row 1 the stereo offset and rows 2 to 5 the stagger offsets,
    // which count only while stagger is in use.
    return idle (0) && idle (1) && steppingOff
           && (! lfo.staggerInUse || (idle (2) && idle (3) && idle (4) && idle (5)));
}
} // namespace

void updateLfoStepLatches (core::LfoState& lfo, double p, double o, int shape, int n, float t) noexcept
{
    shape = validShape (shape);
    n = validSteps (n);
    if (latchesAtRest (lfo, shape, n))
        return;

    p = safePhase (p);
    o = std::isfinite (o) ? std::clamp (o, 0.0, 0.5) : 0.0;
    updateStepLatch (lfo.latches[0], p, shape, n, t);
    updateStepLatch (lfo.latches[1], wrap (p + o), shape, n, t);
    if (lfo.staggerInUse)
        for (int v = 1; v <= 4; ++v)
        {
            // The offset at index v belongs to row v + 1. Its size is not limited here, so the sum
            // goes through safePhase, while the stereo offset of at most 0.5 needs just wrap.
            const double d = lfo.staggerOffsets[v];
            if (d != 0.0)
                updateStepLatch (lfo.latches[v + 1], safePhase (p + d), shape, n, t);
        }
}

void clearStepLatches (core::LfoState& lfo) noexcept
{
    // An idle row hands over no previous value, so its other fields can stay as they are until a
    // step overwrites them.
    for (auto& row : lfo.latches)
        row.step = -1;
}

StepLatchView stepLatchView (const core::StepLatch& row) noexcept
{
    return { row.step != -1, row.shape, row.stepCount, row.tilt, row.previous, row.gridOffset };
}

float lfoRowValue (core::LfoState& lfo, int shape, int steps, float smooth, float tilt) noexcept
{
    const auto r = updateStepLatch (lfo.latches[0], lfo.phase, shape, steps, tilt);
    // The settings come from the latch result, not from the arguments, which may not have taken
    // effect yet.
    return lfoValue (r.shape, lfo.phase, lfo.held, lfo.heldPrevious, r.stepCount, smooth, r.tilt, r.previous,
                     r.gridOffset);
}

float lfoRowValueAt (const core::LfoState& lfo, int shape, int steps, float smooth, float tilt) noexcept
{
    const auto r = stepLatchAt (lfo.latches[0], lfo.phase, shape, steps, tilt);
    return lfoValue (r.shape, lfo.phase, lfo.held, lfo.heldPrevious, r.stepCount, smooth, r.tilt, r.previous,
                     r.gridOffset);
}

float uniformBipolar (XorShift128Plus& generator) noexcept
{
    // The shift leaves 53 bits of a 64-bit draw, scaled to 0..2 and moved to -1..1. Conversion to
    // float can round the largest draws up, so 1 itself can occur.
    return (float) (generator.next() >> 11) * 0x1p-52f - 1.0f;
}

void lfoSampleStep (core::LfoState& lfo, double increment, double stereoOffset, int shape, int steps,
                    float tilt) noexcept
{
    if (! (increment > 0.0) || ! std::isfinite (increment))
        increment = 0.0;
    double phase = safePhase (lfo.phase) + increment;
    if (phase >= 1.0)
    {
        // The old value must be saved before the draw replaces it, since smoothing slides from one
        // to the other. A wrap draws once whatever the shape, and also when the increment spans
        // several cycles.
        lfo.heldPrevious = lfo.held;
        phase = safePhase (phase);
        lfo.held = uniformBipolar (lfo.generator);
    }
    lfo.phase = phase;
    updateLfoStepLatches (lfo, phase, stereoOffset, shape, steps, tilt);
}

void lfoSampleSteps (core::LfoState& lfo, double increment, int count, double stereoOffset, int shape, int steps,
                     float tilt) noexcept
{
    if (! latchesAtRest (lfo, validShape (shape), validSteps (steps)))
    {
        for (int k = 0; k < count; ++k)
            lfoSampleStep (lfo, increment, stereoOffset, shape, steps, tilt);
        return;
    }
    // rows at rest stay at rest, so only the phase and the held draw move
    if (count <= 0)
        return;
    if (! (increment > 0.0) || ! std::isfinite (increment))
        increment = 0.0;
    // every step leaves the phase finite and in 0..1, where safePhase returns
    // it as it is: only the phase the block starts from needs it
    auto step = [&lfo, increment] (double phase) noexcept
    {
        phase += increment;
        if (phase >= 1.0)
        {
            lfo.heldPrevious = lfo.held;
            phase = safePhase (phase);
            lfo.held = uniformBipolar (lfo.generator);
        }
        return phase;
    };
    double phase = safePhase (lfo.phase);
    int k = 0;
    // the phase only grows, so four steps whose sum stays below 1 hold no wrap
    for (; k + 4 <= count; k += 4)
    {
        // Added one at a time, because 4 * increment could round differently from four single
        // steps. If the sum reaches 1 it is dropped and the four steps run singly from the
        // unchanged phase.
        const double ahead = phase + increment + increment + increment + increment;
        if (ahead < 1.0)
            phase = ahead;
        else
            for (int i = 0; i < 4; ++i)
                phase = step (phase);
    }
    for (; k < count; ++k)
        phase = step (phase);
    lfo.phase = phase;
}

void retriggerLfo (core::LfoState& lfo, double phase, int shape, float previousHeld) noexcept
{
    // A start phase outside the cycle becomes 0 and is not wrapped: 1.25 starts at 0, not at 0.25.
    lfo.phase = std::isfinite (phase) && phase >= 0.0 && phase < 1.0 ? phase : 0.0;
    clearStepLatches (lfo);
    if (shape == sampleAndHold)
    {
        lfo.heldPrevious = safeHeld (previousHeld);
        lfo.held = uniformBipolar (lfo.generator);
    }
}

// Returns true for the first hit and then for one in every n: with n = 3 the counter goes 0, 1, 2,
// 0 and the hits that find 0 count.
bool countEveryHit (std::int32_t& c, int every) noexcept
{
    const int n = std::max (1, every);
    // The counter can be out of range after n was lowered. The cycle then restarts with this hit;
    // 1 % n keeps the counter at 0 when n is 1.
    if (c >= n || c < 0)
    {
        c = 1 % n;
        return true;
    }
    const int old = c;
    c = (c + 1) % n;
    return old == 0;
}

void lfoHit (core::LfoState& lfo, int trigMode, int every, double startPhase, int shape, int steps, float smooth,
             float tilt) noexcept
{
    if (trigMode != 1 && trigMode != 2)
        return;
    if (! countEveryHit (lfo.hitCounter, every))
        return;
    if (trigMode == 1)
    {
        // Has to be read before the retrigger replaces phase and held value: it becomes the start
        // of the slide to the new draw, which only sample and hold uses.
        const float current =
            validShape (shape) == sampleAndHold ? lfoRowValue (lfo, shape, steps, smooth, tilt) : 0.0f;
        retriggerLfo (lfo, startPhase, shape, current);
    }
    else
    {
        // Freezes the value at the current phase; the phase itself is not reset in this mode.
        lfo.holdValue = lfoRowValue (lfo, shape, steps, smooth, tilt);
        lfo.hold = true;
    }
}

float syncedRateHz (float tempo, float hz, bool synced, int division) noexcept
{
    if (! synced)
        return hz;
    const float t = std::isfinite (tempo) ? safeUnit (tempo, 20.0f, 300.0f) : 120.0f;
    const int d = std::clamp (division, 0, core::noteDivisionCount - 1);
    // Length of one cycle in seconds: 120 bpm and a division of one beat give 0.5 s, so 2 Hz.
    const float c = (60.0f / t) * core::noteDivisionBeats[d];
    return c > 0.0f ? 1.0f / c : hz;
}
} // namespace granular::lfo
