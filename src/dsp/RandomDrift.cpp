/*
 * Turns uniform random draws into two kinds of modulation: a stepped value with a replayable loop,
 * and a pair of smoothly wandering outputs. For the stepped one, a clock phase counts the steps
 * due, and each step takes a raw value from its loop slot through bias, spread and step limit, in
 * that order. The wandering pair chases targets that are redrawn at each phase wrap. All state
 * lives in the caller's records, including the generator, so the number and order of draws decide
 * what follows.
 */
#include "dsp/RandomDrift.h"

#include "dsp/LfoShapes.h"

#include <algorithm>
#include <cmath>

namespace granular::modulation
{
namespace
{
// A NaN fails the first comparison and comes out as lo, so callers wanting another fallback test
// isfinite first.
float clampTo (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }

// Rounding 53 bits to float can give exactly 1, so the range includes both ends.
float uniformUnit (XorShift128Plus& g) noexcept { return (float) (g.next() >> 11) * 0x1p-53f; }
} // namespace

int randomLoopLength (int index) noexcept { return randomLengths[std::clamp (index, 0, 4)]; }

float randomBiasShape (float x, float b) noexcept
{
    if (b == 0.0f || ! std::isfinite (b))
        return x;
    const float c = clampTo (b, -1.0f, 1.0f);
    // The exponent runs from 1 to 4 and the ends -1 and 1 stay put: x = 0 with b = 1 gives u =
    // 0.5, then 2 * (1 - 0.0625) - 1 = 0.875.
    const float e = std::pow (4.0f, std::abs (c));
    const float u = clampTo (0.5f * x + 0.5f, 0.0f, 1.0f);
    return c >= 0.0f ? 2.0f * (1.0f - std::pow (1.0f - u, e)) - 1.0f : 2.0f * std::pow (u, e) - 1.0f;
}

float randomSpreadShape (float x, float s) noexcept
{
    if (! (s > 0.0f))
        return 0.0f;
    const float c = std::min (s, 1.0f);
    float amplitude = 1.0f;
    float exponent;
    // Below 0.25 the range itself shrinks; above 0.75 the exponent drops under 1 and pushes values
    // outwards. The pieces meet without a jump: at 0.25 the amplitude is 1, at 0.75 the exponent
    // is 1.
    if (c < 0.25f)
    {
        amplitude = 4.0f * c;
        exponent = 1.0f + (0.75f - c) * 2.6666667f;
    }
    else if (c <= 0.75f)
        exponent = 1.0f + (0.75f - c) * 2.6666667f;
    else
        exponent = 1.0f - 3.0f * (c - 0.75f);
    const float m = std::abs (x);
    const float shaped = exponent == 1.0f ? m : std::pow (m, exponent);
    return (x < 0.0f ? -shaped : shaped) * amplitude;
}

float randomMaxStepLimit (float x, float prev, float m, float s) noexcept
{
    if (m >= 1.0f || ! std::isfinite (m))
        return x;
    // With no spread the reach below would be 0 and pin the output to prev; passing x lets it fall
    // to the centre.
    if (! (s > 0.0f))
        return x;
    // k is the full width of the spread's output range, so m is a share of it: s = 0.125 spans
    // -0.5..0.5, k = 1, and m = 0.5 allows moves of 0.5.
    const float k = s >= 0.25f ? 2.0f : 8.0f * s;
    const float d = std::max (m, 0.0f) * k;
    return clampTo (x, prev - d, prev + d);
}

void stepRandomModulator (core::RandomModulator& r, float j, int L, float s, float bias, float maxStep) noexcept
{
    L = std::clamp (L, 1, core::randomLoopSize);
    j = std::isfinite (j) ? clampTo (j, 0.0f, 1.0f) : 0.0f;
    s = std::isfinite (s) ? clampTo (s, 0.0f, 1.0f) : 0.0f;
    bias = std::isfinite (bias) ? clampTo (bias, -1.0f, 1.0f) : 0.0f;
    // A bad limit means no limit; clampTo alone would turn NaN into 0 and freeze the output.
    maxStep = std::isfinite (maxStep) ? clampTo (maxStep, 0.0f, 1.0f) : 1.0f;

    int i = r.nextIndex;
    // A loop shortened since the last step can leave the index past its end.
    if (i >= L || i < 0)
        i = r.nextIndex = 0;

    bool replay = false;
    if (r.loopValid[i] && std::isfinite (r.loopValues[i]))
    {
        // Certain replay skips the draw, as a uniform value of exactly 1 would fail the
        // comparison. A chance in between costs one draw, plus another if the slot is refilled.
        if (j >= 1.0f)
            replay = true;
        else if (j > 0.0f)
            replay = uniformUnit (r.rng) < j;
    }
    if (! replay)
    {
        // The slot keeps the unshaped value, so later bias or spread changes also affect replays.
        r.loopValues[i] = lfo::uniformBipolar (r.rng);
        r.loopValid[i] = true;
    }

    r.raw = clampTo (r.loopValues[i], -1.0f, 1.0f);
    r.previousOutput = std::isfinite (r.output) ? clampTo (r.output, -1.0f, 1.0f) : 0.0f;
    const float shaped =
        randomMaxStepLimit (randomSpreadShape (randomBiasShape (r.raw, bias), s), r.previousOutput, maxStep, s);
    r.output = std::isfinite (shaped) ? clampTo (shaped, -1.0f, 1.0f) : 0.0f;
    r.lastIndex = r.nextIndex;
    r.nextIndex = (r.nextIndex + 1) % L;
}

int advanceRandomClock (core::RandomModulator& r, double increment) noexcept
{
    int due = r.pendingStep ? 1 : 0;
    r.pendingStep = false;
    // A stopped clock still delivers the pending step.
    if (! (increment > 0.0) || ! std::isfinite (increment))
        return due;
    double phase = std::isfinite (r.clockPhase) ? r.clockPhase + increment : increment;
    if (phase >= 1.0)
    {
        // Several turns in one sample count as one step: 0.9 + 2.3 leaves 0.2 and adds 1.
        phase -= std::floor (phase);
        ++due;
    }
    r.clockPhase = phase;
    return due;
}

void clockRandomSample (core::RandomModulator& r, double increment, const RandomStepSettings& s) noexcept
{
    for (int due = advanceRandomClock (r, increment); due > 0; --due)
        stepRandomModulator (r, s);
}

DriftStep driftStepFor (float rateHz, double sampleRate) noexcept
{
    const double fs = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    const double r = std::isfinite (rateHz) ? std::clamp ((double) rateHz, 0.02, 4.0) : 0.02;
    // A cycle lasts fs / r samples, over which the coefficient compounds to exp (-3), so an output
    // covers about 95% of the way to its target.
    return { r / fs, (float) std::exp (-3.0 * r / fs) };
}

void driftSampleStep (core::DriftState& d, const DriftStep& step) noexcept
{
    double phase = (std::isfinite (d.phase) ? d.phase : 0.0) + step.increment;
    if (phase >= 1.0)
    {
        // Drawn before the outputs move, so the wrapping sample already heads for the new pair;
        // the draw order fixes which output gets which value.
        d.target1 = lfo::uniformBipolar (d.rng);
        d.target2 = lfo::uniformBipolar (d.rng);
        phase -= std::floor (phase);
    }
    d.phase = phase;
    const float k = 1.0f - step.coefficient;
    d.output1 += (d.target1 - d.output1) * k;
    d.output2 += (d.target2 - d.output2) * k;
}

void driftSampleSteps (core::DriftState& d, const DriftStep& step, int count) noexcept
{
    // A finite increment of at least 0 keeps a finite phase finite (a wrap
    // takes it into 0..1, and below 1 the sum can't overflow): only the phase
    // the block starts from needs the check. Any other takes the long way.
    if (! (std::isfinite (step.increment) && step.increment >= 0.0))
    {
        for (int i = 0; i < count; ++i)
            driftSampleStep (d, step);
        return;
    }
    if (count <= 0)
        return;
    // driftSampleStep's arithmetic on locals: the walk stays in registers
    // instead of going through memory around every draw. The two outputs
    // move as the lanes of one vector, each lane the same single-precision
    // steps as alone.
    using Lanes = float __attribute__ ((vector_size (16)));
    double phase = std::isfinite (d.phase) ? d.phase : 0.0;
    Lanes target { d.target1, d.target2, 0.0f, 0.0f };
    Lanes output { d.output1, d.output2, 0.0f, 0.0f };
    const float k = 1.0f - step.coefficient;
    const Lanes gain { k, k, k, k };
    const double increment = step.increment;
    auto follow = [&]() noexcept { output += (target - output) * gain; };
    auto walk = [&]() noexcept
    {
        phase += increment;
        if (phase >= 1.0)
        {
            target[0] = lfo::uniformBipolar (d.rng);
            target[1] = lfo::uniformBipolar (d.rng);
            phase -= std::floor (phase);
        }
        follow();
    };
    int i = 0;
    // the phase only grows, so four steps whose sum stays below 1 hold no wrap
    for (; i + 4 <= count; i += 4)
    {
        // Added one at a time, as the single steps do; phase + 4 * increment could round
        // differently.
        const double ahead = phase + increment + increment + increment + increment;
        if (ahead < 1.0)
        {
            phase = ahead;
            follow();
            follow();
            follow();
            follow();
        }
        else
            for (int j = 0; j < 4; ++j)
                walk();
    }
    for (; i < count; ++i)
        walk();
    d.phase = phase;
    d.target1 = target[0];
    d.target2 = target[1];
    d.output1 = output[0];
    d.output2 = output[1];
}
} // namespace granular::modulation
