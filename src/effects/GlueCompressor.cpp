/*
 * Derives one gain for both channels from a high-passed peak envelope, a soft-knee curve in dB and
 * a make-up taken from the mean powers before and after reduction. prepare comes first, then
 * setControls, because the release coefficient depends on the stored rate and prepare does not
 * renew it. On the bus, updateOnOff decides whether the compressor runs, and applyInChain calls
 * process and blends its gain in.
 */
#include "effects/GlueCompressor.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
float releaseCoefficient (double fs, double ms) noexcept
{
    const double product = std::max (fs, 1.0) * ms;
    // Written negated so that a NaN product also returns 1, which makes a follower jump straight
    // to its input.
    if (! (product > 0.0))
        return 1.0f;
    return static_cast<float> (1.0 - std::exp (-1000.0 / product));
}

void GlueCompressor::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 48000.0;
    // Time constants of 1 ms for the attack and 1 s for the means; the warm-up lasts 1 s and a
    // full blend 20 ms, 960 steps at 48000.
    attack = static_cast<float> (1.0 - std::exp (-1000.0 / sampleRate));
    meanCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / sampleRate));
    warmupLength = static_cast<int> (sampleRate);
    compBlendStep = static_cast<float> (1.0 / std::max (1.0, 0.02 * sampleRate));

    const double w = 251.32741228718345 / sampleRate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * 0.70710678);
    const double norm = 1.0 + alpha;
    b0 = static_cast<float> ((1.0 + cw) / 2.0 / norm);
    // b0 + b1 + b2 is zero, so a constant offset in the input raises no envelope.
    b1 = static_cast<float> (-(1.0 + cw) / norm);
    b2 = b0;
    a1 = static_cast<float> (-2.0 * cw / norm);
    a2 = static_cast<float> ((1.0 - alpha) / norm);
    reset();
}

void GlueCompressor::setControls (float glue, float releaseMs) noexcept
{
    const double g = std::clamp (static_cast<double> (glue), 0.0, 1.0);
    // Glue 0 gives ratio 1 and slope 0, hence no reduction; 0.5 gives about -9 dB, ratio 2.5 and
    // slope 0.6; 1 gives about -24 dB, ratio 4 and slope 0.75.
    thresholdDb = 6.0206 - 30.0 * g;
    ratio = 1.0 + 3.0 * g;
    slope = 1.0 - 1.0 / ratio;
    release = releaseCoefficient (sampleRate, std::clamp (static_cast<double> (releaseMs), 20.0, 1000.0));
}

void GlueCompressor::reset() noexcept
{
    makeupDb = blockMaxReductionDb = reductionDb = 0.0;
    meanIn = meanOut = sumIn = sumOut = 0.0f;
    count = 0;
    warmup = warmupLength;
    envelope = 0.0f;
    for (int c = 0; c < 2; ++c)
        x1[c] = x2[c] = y1[c] = y2[c] = 0.0f;
}

float GlueCompressor::process (float left, float right) noexcept
{
    const float in[2] = { left, right };
    float v = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        const float y = b0 * in[c] + b1 * x1[c] + b2 * x2[c] - a1 * y1[c] - a2 * y2[c];
        x2[c] = x1[c];
        x1[c] = in[c];
        y2[c] = y1[c];
        y1[c] = y;
        // The louder channel drives both, so the stereo image does not shift.
        v = std::max (v, std::abs (y));
    }

    envelope += (v - envelope) * (v > envelope ? attack : release);

    // A is the level over the threshold in dB; the 1e-9 keeps the logarithm finite in silence. At
    // A = 3 the knee gives slope * 36 / 12, the same as slope * A, and at -3 it gives 0, so the
    // three pieces join.
    const double A = 20.0 * std::log10 (envelope + 1e-9) - thresholdDb;
    double G = 0.0;
    if (A >= 3.0)
        G = slope * A;
    else if (A > -3.0)
        G = slope * (A + 3.0) * (A + 3.0) / 12.0;
    blockMaxReductionDb = std::max (blockMaxReductionDb, G);
    reductionDb = G;
    const float c = static_cast<float> (std::pow (10.0, -G / 20.0));

    // Quiet passages leave the means and the make-up frozen, so a pause does not pull them away.
    if (envelope > makeupFloor)
    {
        const float vIn = v * v;
        const float vOut = (v * c) * (v * c);
        // A plain average fills the first second, since a slow one-pole starting from zero would
        // lag far behind.
        if (warmup > 0)
        {
            sumIn += vIn;
            sumOut += vOut;
            ++count;
            --warmup;
            meanIn = sumIn / static_cast<float> (count);
            meanOut = sumOut / static_cast<float> (count);
        }
        else
        {
            meanIn += meanCoefficient * (vIn - meanIn);
            meanOut += meanCoefficient * (vOut - meanOut);
        }
        // A mean input power four times the output's gives 6 dB, a gain of 2; the floor at 0 keeps
        // make-up from attenuating.
        makeupDb = std::max (0.0, 10.0 * std::log10 ((meanIn + 1e-12) / (meanOut + 1e-12)));
    }
    return static_cast<float> (std::pow (10.0, makeupDb / 20.0)) * c;
}

void GlueCompressor::updateOnOff (float glueTarget, bool glueGliding) noexcept
{
    if (glueTarget != 0.0f || glueGliding)
    {
        // A fresh start clears old state and begins at full blend; switching on again during a
        // fade-out keeps the state and ramps the blend back up.
        if (! compActive)
        {
            reset();
            compBlend = 1.0f;
        }
        compTarget = 1.0f;
        compActive = true;
    }
    else
    {
        compTarget = 0.0f;
        compActive = compActive && compBlend > 0.0f;
    }
}

void GlueCompressor::applyInChain (float& left, float& right) noexcept
{
    if (! compActive)
        return;
    // min and max land exactly on the target, which the comparison with 0 below depends on to end
    // the fade-out.
    compBlend = compBlend < compTarget ? std::min (compTarget, compBlend + compBlendStep)
                                       : std::max (compTarget, compBlend - compBlendStep);
    const float gain = 1.0f + compBlend * (process (left, right) - 1.0f);
    left *= gain;
    right *= gain;
    if (compBlend == 0.0f && compTarget == 0.0f)
        compActive = false;
}
} // namespace granular::fx
