/*
 * Evaluates the cutoff modulation at any sample of a block by computing it from the state saved at
 * the block's start, so positions can be asked for in any order and the LFO states are only read.
 * lfoAt picks an LFO, lfoValueAtPosition finds its phase and held values, and lfoStepState decides
 * which step settings apply there. valueAt sums the routed sources into one multiplier for both
 * channels, while LaneModulation::update turns the stagger classes' differences into lane targets
 * written to the bank.
 */
#include "effects/ChainModulation.h"

#include "effects/FilterLaneBank.h"
#include "params/ModulationRoutes.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
// The range check catches two cases: a tiny negative p such as -1e-20, whose difference rounds up
// to exactly 1, and NaN, which fails both comparisons. Both give 0.
double wrapPhase (double p) noexcept
{
    const double f = p - std::floor (p);
    return f < 1.0 && f >= 0.0 ? f : 0.0;
}

// A sum of 0.25 is one octave up, a factor of 2, and -0.25 gives 0.5. A non-finite sum leaves the
// cutoff alone.
float octaves (float s) noexcept { return std::isfinite (s) ? std::exp2 (4.0f * s) : 1.0f; }
} // namespace

void scaleRouteByVia (const ModulationSourceView& view, int source, float& amount) noexcept
{
    const int route = modulation::findRoute (source, cutoffDestination);
    if (route < 0 || view.viaModes == nullptr)
        return;
    // a disabled source, no mode or a mode outside 1..7 reads as 1
    amount *= modulation::sourceUnitValue (view.sources, view.viaModes[route]);
}

// With a latch of 4 steps at Q = 0.30, R is 1. P = 0.45 is still in step 1 and keeps the latched
// settings. With 8 current steps S is 4, so P = 0.55 lies in the step right after and glides from
// the latched value, while P = 0.65 is in step 5 and takes the current settings alone.
lfo::StepLatchResult lfoStepState (const core::StepLatch& latch, double phaseOrigin, double sampleOffset,
                                   double latchOffset, int shape, int steps, float tilt) noexcept
{
    const double P = phaseOrigin + sampleOffset;
    const double Q = phaseOrigin + latchOffset;
    // A negative latch step means nothing is latched; this and non-finite phases fall through to
    // the current settings.
    if (latch.step >= 0 && std::isfinite (P) && std::isfinite (Q))
    {
        const int count = std::max (1, (int) latch.stepCount);
        const double R = std::floor (Q * count);
        if (std::floor (P * count) == R)
            return { latch.shape, latch.stepCount, latch.tilt, latch.previous, latch.gridOffset };
        if (steps > 1 && shape != lfo::sampleAndHold)
        {
            // S is the step of the current grid that holds the end of the latched step. Going from
            // 4 to 3 steps with R = 1, the end at phase 0.5 lies in step 1.
            const double S = std::floor (steps * (R + 1.0) / count + 1e-9);
            if (std::floor (P * steps) == S)
            {
                // S counts on past the first cycle, so it is folded back to 0..steps - 1: S = 8 of
                // 8 steps becomes 0.
                const int next = (int) (S - steps * std::floor (S / steps));
                const double offset =
                    steps == latch.stepCount ? 0.0 : lfo::stepBoundaryOffset (latch.step, latch.stepCount, next, steps);
                return { shape, steps, tilt, latch.value, offset };
            }
        }
    }
    return { shape, steps, tilt, lfo::noPreviousStep, 0.0 };
}

float lfoValueAtPosition (const core::LfoState& lfo, double increment, int shape, int steps, float smooth, float tilt,
                          int x, double offset, int row) noexcept
{
    if (lfo.hold)
        return lfo.holdValue;
    // t stays unwrapped because t >= 1 later tells that a new cycle has begun: phase 0.98 plus 30
    // samples of 0.001 gives 1.01.
    const double t = lfo.blockPhase + (double) x * increment;
    if (! std::isfinite (t))
        return 0.0f;
    double phase = wrapPhase (t);
    const double shifted = offset != 0.0 ? wrapPhase (phase + offset) : phase;
    // The rows themselves stand at the block's end by now; the block-start
    // copy tells which step settings held at this sample.
    const auto& latch = lfo.blockLatches[row >= 0 && row < core::lfoLatchRows ? row : 0];
    // The latch can replace the shape too, so the tests below go by step.shape. Sample-and-hold
    // keeps the LFO's own phase, in line with the held pair chosen by t.
    const auto step = lfoStepState (latch, offset, t, lfo.blockPhase, shape, steps, tilt);
    if (step.shape != lfo::sampleAndHold && offset != 0.0)
        phase = shifted;
    // the sample-and-hold pair of the block-start cycle, or of the next one
    // once the phase has wrapped inside the block
    const bool wrapped = t >= 1.0;
    const float held = wrapped ? lfo.held : lfo.blockHeld;
    const float previous = wrapped ? lfo.blockHeld : lfo.blockHeldPrevious;
    return lfo::lfoValue (step.shape, phase, held, previous, step.stepCount, smooth, step.tilt, step.previous,
                          step.gridOffset);
}

float LfoTap::lfoAt (int k, int x, double offset, int row) const noexcept
{
    if (k == 0)
        return lfo1 != nullptr ? lfoValueAtPosition (*lfo1, lfo1Increment, lfo1Shape, lfo1Steps, lfo1Smooth, lfo1Tilt,
                                                     x, offset, row)
                               : 0.0f;
    return lfo2 != nullptr
               ? lfoValueAtPosition (*lfo2, lfo2Increment, lfo2Shape, lfo2Steps, lfo2Smooth, lfo2Tilt, x, offset, row)
               : 0.0f;
}

float LfoTap::valueAt (int x, double o1, double o2) const noexcept
{
    // The other amounts are not looked at here, so othersActive has to be set whenever one of them
    // is non-zero while LFO 1 is unrouted.
    if (lfo1Amount == 0.0f && ! othersActive)
        return 1.0f;
    float s = 0.0f;
    if (lfo1Amount != 0.0f)
        s += lfoAt (0, x, o1, o1 != 0.0 ? 1 : 0) * lfo1Amount;
    if (lfo2Amount != 0.0f)
        s += lfoAt (1, x, o2, o2 != 0.0 ? 1 : 0) * lfo2Amount;
    if (driftAmount != 0.0f)
        s += driftValue * driftAmount;
    if (env1Amount != 0.0f)
        s += env1Value * env1Amount;
    if (randomAmount != 0.0f)
        s += randomValue * randomAmount;
    if (env2Amount != 0.0f)
        s += env2Value * env2Amount;
    return octaves (s);
}

void FilterModulationChunk::evaluate (int q, float& m0, float& m1) const noexcept
{
    m0 = tap.valueAt (q, 0.0, 0.0);
    m1 = stereoOffset[0] != 0.0 || stereoOffset[1] != 0.0 ? tap.valueAt (q, stereoOffset[0], stereoOffset[1]) : m0;
}

// A missing LFO also gives 0, which is what lets update() dereference the LFO pointers after
// testing only the amount.
float LaneModulation::staggerAmount (int k) const noexcept
{
    if (tap == nullptr)
        return 0.0f;
    const core::LfoState* lfo = k == 0 ? tap->lfo1 : tap->lfo2;
    const float amount = k == 0 ? tap->lfo1Amount : tap->lfo2Amount;
    return lfo != nullptr && lfo->staggerInUse ? amount : 0.0f;
}

void LaneModulation::update (int x) noexcept
{
    if (bank == nullptr || tap == nullptr)
        return;
    const float a[2] = { staggerAmount (0), staggerAmount (1) };
    float deviation[2][5] {};
    const int passes = bank->secondChannelModulated ? 2 : 1;
    for (int p = 0; p < passes; ++p)
        for (int i = 0; i < 2; ++i)
        {
            if (a[i] == 0.0f)
                continue;
            const core::LfoState& lfo = i == 0 ? *tap->lfo1 : *tap->lfo2;
            const double d = p == 0 ? 0.0 : laneStereoOffset[i];
            const float g = tap->lfoAt (i, x, d, d != 0.0 ? 1 : 0);
            // Class 0 has no offset of its own, so its deviation stays 0 and its lanes stay at
            // their base targets.
            for (int j = 1; j <= 4; ++j)
            {
                const double o = lfo.staggerOffsets[j];
                if (o == 0.0)
                    continue;
                const float l = tap->lfoAt (i, x, o + d, j + 1);
                // Only the difference from the unstaggered value counts, so a class whose LFO
                // value equals it does not move its lanes.
                deviation[p][j] += a[i] * (l - g);
            }
        }
    for (int l = 1; l <= 20; ++l)
    {
        // Lanes 1, 6, 11 and 16 share class 0, lanes 2, 7, 12 and 17 class 1, and so on.
        const int c = (l - 1) % 5;
        const float base = baseTargets[l];
        bank->laneTarget[l] = deviation[0][c] != 0.0f ? base * octaves (deviation[0][c]) : base;
        if (passes == 2)
            bank->laneTarget1[l] = deviation[1][c] != 0.0f ? base * octaves (deviation[1][c]) : base;
    }
}
} // namespace granular::fx
