/*
 * Renders grains by adding their windowed, filtered and panned samples to a stereo output. One
 * general step, referenceStep, handles every feature and is the only place here that ends a grain.
 * The fast loops leave out its tests, so they run only for a safe run: a number of samples for
 * which the position stays well inside the level and the length is not reached. renderFast
 * alternates between the two, and renderGrain and renderSample choose the path from the grain's
 * flags. Position, age, filter and ripple state live in the grain, so blocks and single samples
 * can follow each other.
 */
#include "grains/Grain.h"
#include "grains/GrainInterpolation.h"
#include "grains/GrainRuns.h"
#include "grains/GrainStep.h"

#include <algorithm>
#include <cmath>

namespace granular
{
using Grain = core::Grain;
using Kernel = core::GrainInterpolation;

namespace
{
inline float readChannel (const Grain& g, const float* data, int i, float t) noexcept
{
    const int n = g.levelSamples;
    if (g.interpolation == Kernel::Sinc)
    {
        // The taps are read in place when all of them lie inside the level; near an edge they are
        // gathered into a local array, where g.loop decides how indices outside the level are
        // treated.
        if (i - kSincCentreTap >= 0 && i + (kSincTaps - 1 - kSincCentreTap) < n)
            return sincInterpolate24 (g.sincPhases, data + i - kSincCentreTap, t);
        float taps[kSincTaps];
        gatherSincTaps (data, n, i, g.loop, taps);
        return sincInterpolate24 (g.sincPhases, taps, t);
    }

    int i0 = i - 1, i2 = i + 1, i3 = i + 2;
    if (g.loop)
    {
        i0 = wrapTap (i0, n);
        i2 = wrapTap (i2, n);
        i3 = wrapTap (i3, n);
    }
    else
    {
        // the grain keeps its position inside [1, n - 3]; the clamp only guards
        i0 = clampTap (i0, n);
        i2 = clampTap (i2, n);
        i3 = clampTap (i3, n);
    }
    const int i1 = clampTap (i, n);
    // These weights are stored in the grain and t is ignored, which holds only while the fraction
    // of the position stays the same, as it does with whole steps.
    if (g.interpolation == Kernel::FixedCubic)
        return applyCubicWeights (g.weights, data[i0], data[i1], data[i2], data[i3]);
    return cubicInterpolate (data[i0], data[i1], data[i2], data[i3], t);
}

// Window value of the next sample; moves the ripple state on by one sample.
inline float referenceWindow (Grain& g, float warped) noexcept
{
    if (! g.ripple)
        return g.windowShapeAt (warped);
    // The continuous ripples are recursive: each call moves the oscillator or noise on by one
    // sample, so this must run exactly once per output sample and in order. The stepped ripple
    // below instead looks its value up by age and holds it until nextStepAge.
    if (g.rippleSteps == 0)
    {
        const double r = g.rippleDrift ? advanceDriftRipple (g.noiseFraction, g.noiseCell, g.noiseValue0, g.noiseValue1,
                                                             g.noiseStep, g.noiseSeed)
                                       : advanceSineRipple (g.rippleCos, g.rippleSin, g.rippleStepCos, g.rippleStepSin);
        return g.windowShapeAt (warped) * rippleFactor (g, r);
    }
    if (g.age >= g.nextStepAge)
    {
        g.stepValue = g.rippleAt (g.age);
        g.nextStepAge = nextStepBoundary (g, g.age);
    }
    // The stepped ripple takes its whole shape from stepFade and does not use the warped phase.
    return g.stepFade (g.age) * g.stepValue;
}

// One output sample by the reference step; false once the grain has ended.
inline bool referenceStep (Grain& g, float& left, float& right) noexcept
{
    // Window, fade and source line are all taken at the current age, before position and age move
    // on. The fast loops keep the same order, so a grain can change path between any two samples.
    const float phase = g.phaseAt (g.age);
    const float w = referenceWindow (g, g.warpPhase (phase));
    const float gain = w * g.amplitude * g.fadeAt (g.age);

    float x = g.readSample();
    if (! g.filterBypass)
        x = g.filterState + (x - g.filterState) * g.filterCoeff;
    // The state follows the sample even when the filter is bypassed. It is stored before the
    // source line is subtracted, so the filter works on the signal with the line still in it.
    g.filterState = x;
    x -= g.sourceLineAt (g.age);
    left += x * gain * g.gainLeft;
    right += x * gain * g.gainRight;

    if (g.glide)
    {
        // The glide position is the grain's phase times glideRate, held at 1 once reached. With
        // glideRate 2, phase 0.25 gives u = 0.5, a step halfway between start and end, and from
        // phase 0.5 on the step stays at stepEnd. The new step already applies to the move just
        // below.
        double u = (double) phase;
        if (g.glideRate != 1.0)
            u = std::min (u * g.glideRate, 1.0);
        g.step = g.stepStart + u * (g.stepEnd - g.stepStart);
    }

    if (! g.ring)
    {
        g.position += g.step;
    }
    else
    {
        // The cosine update uses the sine just computed, not the old one; this staggered order
        // keeps the oscillation from growing, which updating both from old values would not.
        g.ringSin += g.ringCoeff * g.ringCos;
        g.ringCos -= g.ringCoeff * g.ringSin;
        g.position += g.step * (1.0 + (double) g.ringDepth * g.ringSin);
        g.ringDepth *= g.ringDecay;
        // The swing may carry the position past either end, so it is held in range and the grain
        // goes on until its length is reached. The inner max keeps the upper bound from falling
        // below the lower one, which std::clamp requires.
        if (! g.loop)
            g.position = std::clamp (g.position, 1.0, std::max (g.levelLastSafe, 1.0));
    }
    g.readIndex += g.readIndexStep;

    if (g.loop)
    {
        if (g.position >= g.levelLength || g.position < 0.0)
        {
            // With a levelLength of 1000, position 2003.5 becomes 3.5 and -2 becomes 998. A tiny
            // negative position can round to exactly 1000, which the next test takes back to 0. An
            // infinite position turns into not-a-number here and is then set to 0, so the cast to
            // an index stays valid.
            g.position -= std::floor (g.position / g.levelLength) * g.levelLength;
            if (g.position >= g.levelLength)
                g.position -= g.levelLength;
            if (! (g.position >= 0.0))
                g.position = 0.0;
            g.readIndex = (int32_t) g.position;
        }
    }

    ++g.age;
    // written so that a position that is not a number ends the grain too
    if (g.age >= g.length || (! g.loop && ! (g.position >= 1.0 && g.position <= g.levelLastSafe)))
    {
        g.active = false;
        return false;
    }
    return true;
}

// One sample of a plain or knee window run, on the grain itself: the run's
// one-sample step (the same operations as its tail) without the run's set-up,
// which a grain rendered one sample at a time, as while grain fades run,
// would pay on every sample.
template<Kernel K, bool Filter, bool Warp>
inline __attribute__ ((always_inline)) void stepDirect (Grain& g, float& left, float& right) noexcept
{
    const bool two = g.numChannels == 2;
    const float* first = g.channels[0];
    const float* second = two ? g.channels[1] : nullptr;
    double p = g.position;
    int32_t index = g.readIndex;
    float x;
    if constexpr (K == Kernel::FixedCubic)
    {
        const float* w = g.weights;
        auto read = [&] (const float* d)
        {
            const float* q = d + index - 1;
            // The brackets fix the order of the float additions; regrouping them can change the
            // last bits of the result.
            return ((w[0] * q[0] + w[1] * q[1]) + w[2] * q[2]) + w[3] * q[3];
        };
        x = read (first);
        // Adding to 0 first repeats the summing order of readSample, and as there, channelGain
        // applies only when there is more than one channel.
        if (two)
            x = ((0.0f + x) + read (second)) * g.channelGain;
        index += g.readIndexStep;
    }
    else
    {
        float t;
        const int i = splitPosition (p, t);
        auto read = [&] (const float* d)
        {
            if constexpr (K == Kernel::Sinc)
                return sincInterpolate24 (g.sincPhases, d + i - kSincCentreTap, t);
            else
                return cubicInterpolate (d[i - 1], d[i], d[i + 1], d[i + 2], t);
        };
        x = read (first);
        if (two)
            x = ((0.0f + x) + read (second)) * g.channelGain;
    }
    p += g.step;
    float state = g.filterState;
    if constexpr (Filter)
    {
        state = state + (x - state) * g.filterCoeff;
        x = state;
    }
    else
        state = x;
    const int32_t age = g.age;
    // The phase is worked out from the age instead of being summed up, so no rounding error builds
    // up over a long grain.
    const float phase = (float) age * g.phaseStep + g.phaseStart;
    const float gain = windowTableValue (g.windowTable, Warp ? g.warpPhase (phase) : phase) * g.amplitude;
    if (g.sourceOffset != 0.0f || g.sourceSlope != 0.0f)
        x -= g.sourceLineAt (age);
    const float l = x * gain * g.gainLeft;
    const float r = x * gain * g.gainRight;
    g.position = p;
    g.readIndex = index;
    g.age = age + 1;
    g.filterState = state;
    left += l;
    right += r;
}

enum class Window
{
    Plain,
    Knee,
    SineRipple,
    DriftRipple,
    SteppedRipple
};

// A run of samples that need no tests: the taps stay inside the level and the
// grain cannot end. Plain and knee windows read, filter and add in one pass;
// the ripple windows read a short block first, then advance the ripple sample
// by sample over it. The grain's running state lives in locals, since the
// output buffers might otherwise alias it.
template<Kernel K, Window W, bool Filter>
void renderDirectRun (Grain& g, float* left, float* right, int32_t run) noexcept
{
    if constexpr (W == Window::Plain || W == Window::Knee)
    {
        // The ripple windows have no such shortcut and run the block code below even for one
        // sample.
        if (run == 1)
            return stepDirect<K, Filter, W == Window::Knee> (g, *left, *right);
        // read, filter and window in one pass
        GrainRunState state;
        state.position = g.position;
        state.index = g.readIndex;
        state.age = g.age;
        state.filterState = g.filterState;
        renderWindowedRun (g, W == Window::Knee, state, run, left, right);
        if constexpr (K == Kernel::FixedCubic)
            state.position += (double) run * g.step; // whole steps on a position with a float fraction: exact
        g.position = state.position;
        g.readIndex = state.index;
        g.age = state.age;
        g.filterState = state.filterState;
        return;
    }

    constexpr int32_t kBlock = 64;
    alignas (32) float xs[kBlock];
    // Everything the loop needs is copied to locals here and written back at the end. A new piece
    // of running state needs both halves, or it restarts from its old value at the next run.
    const GrainRunSource source = runSourceOf (g);

    const float* table = g.windowTable;
    const float* phases = g.sincPhases;
    const float phaseStep = g.phaseStep, phaseStart = g.phaseStart;
    const float amplitude = g.amplitude, gainLeft = g.gainLeft, gainRight = g.gainRight;
    const float offset = g.sourceOffset, slope = g.sourceSlope;
    const bool line = offset != 0.0f || slope != 0.0f;
    const float coeff = g.filterCoeff;
    const float rippleOffset = g.rippleOffset, rippleDepth = g.rippleDepth;
    const double step = g.step;
    const int32_t indexStep = g.readIndexStep;

    double position = g.position;
    int32_t age = g.age;
    int32_t index = g.readIndex;
    float state = g.filterState;
    double rippleCos = g.rippleCos, rippleSin = g.rippleSin;
    const double stepCos = g.rippleStepCos, stepSin = g.rippleStepSin;
    double noiseFraction = g.noiseFraction;
    int64_t noiseCell = g.noiseCell;
    float noise0 = g.noiseValue0, noise1 = g.noiseValue1;
    const double noiseStep = g.noiseStep;
    const uint32_t noiseSeed = g.noiseSeed;
    int32_t nextStepAge = g.nextStepAge;
    float stepValue = g.stepValue;

    for (int32_t done = 0; done < run;)
    {
        // A run of 150 samples is handled as blocks of 64, 64 and 22. The readers move position or
        // index on themselves, so each block picks up where the last one stopped.
        const int32_t n = std::min (kBlock, run - done);
        float* l = left + done;
        float* r = right + done;

        if constexpr (K == Kernel::Sinc)
            readSincRun (phases, source, position, step, n, xs);
        else if constexpr (K == Kernel::Cubic)
            readCubicRun (source, position, step, n, xs, Filter ? &state : nullptr, coeff);
        else
            readFixedCubicRun (source, g.weights, index, indexStep, n, xs);

        if constexpr (Filter && K == Kernel::Cubic)
        {
            // filtered as it was read
        }
        else if constexpr (Filter)
        {
            for (int32_t k = 0; k < n; ++k)
            {
                state = state + (xs[k] - state) * coeff;
                xs[k] = state;
            }
        }
        else
        {
            // Without a filter the state becomes the last raw sample, as in referenceStep. This
            // has to come before the source line is subtracted from xs.
            state = xs[n - 1];
        }
        // Here age still belongs to the first sample of the block, as it only moves in the window
        // loop below, so sample k is at age + k.
        if (line)
            for (int32_t k = 0; k < n; ++k)
                xs[k] -= offset + slope * (float) (age + k);

        for (int32_t k = 0; k < n; ++k, ++age)
        {
            float w;
            if constexpr (W == Window::SineRipple)
                w = windowTableValue (table, (float) age * phaseStep + phaseStart)
                    * rippleFactor (rippleOffset, rippleDepth,
                                    advanceSineRipple (rippleCos, rippleSin, stepCos, stepSin));
            else if constexpr (W == Window::DriftRipple)
                w = windowTableValue (table, (float) age * phaseStep + phaseStart)
                    * rippleFactor (
                        rippleOffset, rippleDepth,
                        advanceDriftRipple (noiseFraction, noiseCell, noise0, noise1, noiseStep, noiseSeed));
            else
            {
                // A run may cross several step boundaries, so the test is made for each sample;
                // safe runs know nothing of ripple steps.
                if (age >= nextStepAge)
                {
                    stepValue = g.rippleAt (age);
                    nextStepAge = nextStepBoundary (g, age);
                }
                w = g.stepFade (age) * stepValue;
            }
            const float gain = w * amplitude;
            l[k] += xs[k] * gain * gainLeft;
            r[k] += xs[k] * gain * gainRight;
        }
        done += n;
    }

    // The fixed reader moves only the index. The position must still be brought up to date,
    // because the next safe run and the end test are worked out from it.
    if constexpr (K == Kernel::FixedCubic)
        position += (double) run * step; // whole steps on a position with a float fraction: exact

    g.position = position;
    g.age = age;
    g.readIndex = index;
    g.filterState = state;
    g.rippleCos = rippleCos;
    g.rippleSin = rippleSin;
    g.noiseFraction = noiseFraction;
    g.noiseCell = noiseCell;
    g.noiseValue0 = noise0;
    g.noiseValue1 = noise1;
    g.nextStepAge = nextStepAge;
    g.stepValue = stepValue;
}

inline int32_t safeRunOf (const Grain& g) noexcept
{
    return g.interpolation == Kernel::Sinc ? g.sincSafeRun (g.position, g.age) : g.cubicSafeRun (g.position, g.age);
}

// Stored: the grain keeps its safe run in safeRun (the flagged fast paths,
// whose renderSample keeps it up to date); otherwise it is worked out afresh
// on entry.
template<Kernel K, Window W, bool Filter, bool Stored>
int32_t renderFast (Grain& g, float* left, float* right, int32_t count) noexcept
{
    // A stored value must match the grain's present position and age. If it were too large, the
    // direct loops would read outside the level or run past the grain's length.
    int32_t safe = Stored ? g.safeRun : safeRunOf (g);
    int32_t j = 0;
    while (j < count)
    {
        // With safe = 100 and count = 64, all 64 samples go direct and 36 remain for the next
        // call. That call renders 36 directly, takes one reference step, then measures a new run.
        // Near the level's edges the new run is 0 and the reference step takes sample after
        // sample.
        const int32_t run = std::min (safe, count - j);
        if (run > 0)
        {
            renderDirectRun<K, W, Filter> (g, left + j, right + j, run);
            safe -= run;
            j += run;
            if (j >= count)
                break;
        }
        // The final sample has already been added when this returns false, so j is its index: a
        // grain whose tenth sample is its last returns 9. A result below count therefore tells the
        // caller that the grain ended.
        if (! referenceStep (g, left[j], right[j]))
        {
            if constexpr (Stored)
                g.safeRun = safe;
            return j;
        }
        safe = safeRunOf (g);
        ++j;
    }
    if constexpr (Stored)
        g.safeRun = safe;
    return count;
}

template<Window W, bool Stored = true>
int32_t renderFastKernel (Grain& g, float* left, float* right, int32_t count) noexcept
{
    const bool filter = ! g.filterBypass;
    switch (g.interpolation)
    {
        case Kernel::Sinc:
            return filter ? renderFast<Kernel::Sinc, W, true, Stored> (g, left, right, count)
                          : renderFast<Kernel::Sinc, W, false, Stored> (g, left, right, count);
        case Kernel::FixedCubic:
            return filter ? renderFast<Kernel::FixedCubic, W, true, Stored> (g, left, right, count)
                          : renderFast<Kernel::FixedCubic, W, false, Stored> (g, left, right, count);
        case Kernel::Cubic:
        default:
            return filter ? renderFast<Kernel::Cubic, W, true, Stored> (g, left, right, count)
                          : renderFast<Kernel::Cubic, W, false, Stored> (g, left, right, count);
    }
}

// Two-channel grains carry no fast-path flag (the flags name one-channel
// sources), but the same loops serve them when nothing else would keep a
// one-channel grain off its fast path. renderSample steps such grains by the
// reference and leaves safeRun alone, so their safe run is not stored.
int32_t renderStereoFast (Grain& g, float* left, float* right, int32_t count, bool& taken) noexcept
{
    // Each condition rules out something the direct loops leave out: wrapping, a step that
    // changes, a window without a table, the grain fade, and a ripple over a warped phase. The
    // result is passed back in taken because a count of 0 is ambiguous: it also comes from a grain
    // that ends on its first sample.
    taken = g.numChannels == 2 && ! g.loop && ! g.glide && ! g.ring && g.windowTable != nullptr && g.fadeStart < 0
            && ! (g.ripple && g.knee);
    if (! taken)
        return 0;
    if (g.knee)
        return renderFastKernel<Window::Knee, false> (g, left, right, count);
    if (! g.ripple)
        return renderFastKernel<Window::Plain, false> (g, left, right, count);
    if (g.rippleSteps > 0)
        return renderFastKernel<Window::SteppedRipple, false> (g, left, right, count);
    if (g.rippleDrift)
        return renderFastKernel<Window::DriftRipple, false> (g, left, right, count);
    return renderFastKernel<Window::SineRipple, false> (g, left, right, count);
}

template<Window W>
void renderOneDirect (Grain& g, float& left, float& right) noexcept
{
    const bool filter = ! g.filterBypass;
    switch (g.interpolation)
    {
        case Kernel::Sinc:
            return filter ? renderDirectRun<Kernel::Sinc, W, true> (g, &left, &right, 1)
                          : renderDirectRun<Kernel::Sinc, W, false> (g, &left, &right, 1);
        case Kernel::FixedCubic:
            return filter ? renderDirectRun<Kernel::FixedCubic, W, true> (g, &left, &right, 1)
                          : renderDirectRun<Kernel::FixedCubic, W, false> (g, &left, &right, 1);
        case Kernel::Cubic:
        default:
            return filter ? renderDirectRun<Kernel::Cubic, W, true> (g, &left, &right, 1)
                          : renderDirectRun<Kernel::Cubic, W, false> (g, &left, &right, 1);
    }
}
} // namespace

float Grain::readSample() const noexcept
{
    float t;
    const int i = splitPosition (position, t);
    // A single channel is returned without channelGain; the gain belongs to the sum of several
    // channels.
    if (numChannels == 1)
        return readChannel (*this, channels[0], i, t);
    float sum = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        sum += readChannel (*this, channels[c], i, t);
    return sum * channelGain;
}

namespace
{
inline int32_t safeRunFrom (const Grain& g, double p, int32_t a, double lower, double upper) noexcept
{
    // e counts the samples left. At most e - 1 of them may go direct, so the last one is left to
    // referenceStep, which switches the grain off.
    const int32_t e = g.length - a;
    if (e <= 1 || p < lower || p > upper || ! std::isfinite (g.step))
        return 0;
    const double m = (double) (e - 1);
    double f;
    // The number of whole steps that fit before the limit in the direction of travel. From p = 10
    // with step 2 and upper 997, floor(987 / 2) = 493; with step -2 and lower 3, floor(3.5) = 3. A
    // step of 0 never leaves the range, so only the length limits it.
    if (g.step > 0.0)
        f = std::floor ((upper - p) / g.step);
    else if (g.step < 0.0)
        f = std::floor ((lower - p) / g.step);
    else
        f = m;
    const double r = std::min (m, f);
    if (! (r >= 0.0))
        return 0;
    // The cap of 2^30 keeps the value inside int32_t. A run that is shorter than possible does no
    // harm, as renderFast measures again after it.
    return (int32_t) std::min (r, 1073741824.0);
}
} // namespace

int32_t Grain::cubicSafeRun (double p, int32_t a) const noexcept
{
    // The cubic taps reach from one sample before the position to two after it. The bounds leave
    // more room than that, which absorbs the rounding of a position built up by repeated addition.
    return safeRunFrom (*this, p, a, 3.0, levelLastSafe - 2.0);
}

int32_t Grain::sincSafeRun (double p, int32_t a) const noexcept
{
    // The longer sinc kernel needs a wider margin at both ends. A level of 27 samples gives an
    // upper bound of at most 12, below the lower bound of 13, so such short levels have no safe
    // run and go through the reference step throughout.
    return safeRunFrom (*this, p, a, 13.0, std::min ((double) levelSamples - 13.0, levelLastSafe) - 2.0);
}

int32_t Grain::soundingRun() const noexcept
{
    // The count assumes a constant step and no wrap. For looped, gliding or ringing grains 0 means
    // that nothing can be promised, not that the grain is over.
    if (! active || loop || glide || ring)
        return 0;
    return safeRunOf (*this);
}

int32_t renderGrainReference (Grain& g, float* left, float* right, int32_t count) noexcept
{
    if (! g.active)
        return 0;
    for (int32_t j = 0; j < count; ++j)
        if (! referenceStep (g, left[j], right[j]))
            return j;
    return count;
}

int32_t renderGrainMono (Grain& g, float* left, float* right, int32_t count) noexcept
{
    // Uses the knee window and the stored safeRun without testing active or any flag, so the
    // caller has to make sure of all three, as renderGrain does.
    return renderFastKernel<Window::Knee> (g, left, right, count);
}

int32_t renderGrain (Grain& g, float* left, float* right, int32_t count) noexcept
{
    if (! g.active)
        return 0;
    // The flags are tested in this order and the first one set decides. Unflagged grains are
    // offered to the two-channel path, and what that turns down is rendered by the reference step.
    if (g.kneeFastPath)
        return renderGrainMono (g, left, right, count);
    if (g.monoFastPath)
        return renderFastKernel<Window::Plain> (g, left, right, count);
    if (g.rippleFastPath)
    {
        if (g.rippleSteps > 0)
            return renderFastKernel<Window::SteppedRipple> (g, left, right, count);
        if (g.rippleDrift)
            return renderFastKernel<Window::DriftRipple> (g, left, right, count);
        return renderFastKernel<Window::SineRipple> (g, left, right, count);
    }
    bool taken = false;
    const int32_t rendered = renderStereoFast (g, left, right, count, taken);
    return taken ? rendered : renderGrainReference (g, left, right, count);
}

void Grain::renderSample (float& left, float& right) noexcept
{
    if (! active)
        return;
    // Ripple grains are not stepped directly here: they take the reference step, after which their
    // safeRun is measured again so that a following renderGrain call can start its fast loop.
    if ((monoFastPath || kneeFastPath) && safeRun >= 1)
    {
        if (kneeFastPath)
            renderOneDirect<Window::Knee> (*this, left, right);
        else
            renderOneDirect<Window::Plain> (*this, left, right);
        // One direct sample uses up one sample of the run. At 0 the next call takes the reference
        // step, which can end the grain, and a new run is measured if it goes on.
        --safeRun;
        return;
    }
    if (referenceStep (*this, left, right) && (monoFastPath || kneeFastPath || rippleFastPath))
        safeRun = safeRunOf (*this);
}
} // namespace granular
