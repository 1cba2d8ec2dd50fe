/*
 * Steps the modulation state and turns route amounts and source values into volume gains. The
 * stepping functions change only the records or the float handed to them by reference; the gain
 * functions just read and return. LFO, Drift, Random and Freeze add up around 1 through term,
 * while the envelopes multiply through envelopeGains, so a zero amount drops its source from
 * either path. A gain that ends up not finite falls back to 1.
 */
#include "grains/GrainModulationClock.h"

#include "dsp/DspPrimitives.h"
#include "dsp/LfoShapes.h"

#include <algorithm>

namespace granular
{
void lfoTriggerHit (core::LfoState& lfo, int trigMode, int every, double startPhase, const LfoLaneShape& s) noexcept
{
    if (trigMode == 1 || trigMode == 2)
        lfo::lfoHit (lfo, trigMode, every, startPhase, s.shape, s.steps, s.smooth, s.tilt);
    else
        lfo::countEveryHit (lfo.hitCounter, every); // Free: counted, nothing fires
}

void advanceFreezeSource (float& level, GrainModulationClock& c, float attackStep, float decayCoefficient) noexcept
{
    if (! fx::isFiniteFloat (level))
        level = 0.0f;
    if (c.freezeAttacking)
    {
        const float target = fx::isFiniteFloat (c.freezeTarget) ? c.freezeTarget : 0.0f;
        // The floor of 0.05 keeps a fall to target 0 moving: an attackStep of 0.01 moves 0.0005 a
        // sample there, and 0.008 at target 0.8. The level lands exactly on the target, which the
        // equality test below relies on to end the attack.
        const float step =
            std::max (target, 0.05f) * (fx::isFiniteFloat (attackStep) ? std::max (attackStep, 0.0f) : 1.0f);
        if (level < target)
            level = level + step >= target ? target : level + step;
        else
            level = level - step <= target ? target : level - step;
        if (level == target)
            c.freezeAttacking = false;
        return;
    }
    if (level > 0.0f)
    {
        level *= fx::limit (decayCoefficient, 0.0f, 1.0f);
        // The snap to exact 0 matters to stepPhaseClock, which stops calling once the level is 0
        // and no attack runs.
        if (level < 1e-5f)
            level = 0.0f;
    }
}

void smoothRandomValue (float& smoothed, float value, float smoothing, bool perGrain) noexcept
{
    const float v = fx::isFiniteFloat (value) ? value : 0.0f;
    if (perGrain)
        smoothed += (v - smoothed) * fx::limit (smoothing, 0.0f, 1.0f);
    else
        smoothed = v;
    if (! fx::isFiniteFloat (smoothed))
        smoothed = 0.0f;
}

void advanceDriftBank (GrainModulationClock& c, bool wrapped, float coefficient) noexcept
{
    // 53 random bits times 2^-52 span 0 to just under 2, so targets lie in [-1, 1).
    if (wrapped)
        for (float& t : c.driftBankTarget)
            t = (float) ((double) (c.driftBankGenerator.next() >> 11) * 0x1p-52 - 1.0);
    const float k = fx::limit (coefficient, 0.0f, 1.0f);
    for (int i = 0; i < driftBankSize; ++i)
        c.driftBank[i] += (c.driftBankTarget[i] - c.driftBank[i]) * k;
}

namespace
{
float term (float amount, float value) noexcept
{
    return amount != 0.0f && fx::isFiniteFloat (value) ? amount * value : 0.0f;
}

float envelopeGains (const VolumeModulation& a, const VolumeSources& v, bool skipPlainOneShots) noexcept
{
    float g = 1.0f;
    const float amounts[2] { a.env1, a.env2 };
    for (int k = 0; k < 2; ++k)
        if (amounts[k] != 0.0f && ! (skipPlainOneShots && v.plainOneShot[k]))
            g *= volumeRouteGain (v.level[k], amounts[k], v.scale[k]);
    return g;
}
} // namespace

float laneVolumeGain (const VolumeModulation& a, const VolumeSources& v, bool randomPerGrain) noexcept
{
    // With lfo1 at amount 0.5 and value -1, and drift at 0.25 and 1, the gain is 1 - 0.5 + 0.25 =
    // 0.75.
    float g = 1.0f + term (a.lfo1, v.lfo1) + term (a.lfo2, v.lfo2) + term (a.drift, v.drift)
              + (randomPerGrain ? 0.0f : term (a.random, v.randomSmoothed)) + term (a.freeze, v.freeze);
    return fx::isFiniteFloat (g) ? std::max (0.0f, g) : 1.0f;
}

float cloudVolumeGain (const VolumeModulation& a, const VolumeSources& v, bool randomPerGrain, bool laneVolumes,
                       bool busRouting) noexcept
{
    float g = laneVolumes ? 1.0f : laneVolumeGain (a, v, randomPerGrain);
    // Lane volumes and bus routing each take one factor out; with both on the result is 1.
    if (! busRouting)
        g *= envelopeGains (a, v, false);
    return fx::isFiniteFloat (g) ? std::max (0.0f, g) : 1.0f;
}

float freezeVolumeGain (const VolumeModulation& a, const VolumeSources& v) noexcept
{
    float g = 1.0f + term (a.lfo1, v.lfo1) + term (a.lfo2, v.lfo2) + term (a.drift, v.drift)
              + term (a.random, v.randomSmoothed);
    g = std::max (0.0f, g) * envelopeGains (a, v, true);
    return fx::isFiniteFloat (g) ? std::max (0.0f, g) : 1.0f;
}

void updateVoiceReleaseStates (GrainModulationClock& c, const bool* gates, const int* ages, int lastVoice) noexcept
{
    const int last = std::clamp (lastVoice, 0, grainVoiceCount - 1);
    for (int v = 0; v <= last; ++v)
    {
        // A negative age means no release even with the gate closed. The copy runs only on the
        // change into release, so later envelope values don't overwrite it.
        const bool inRelease = ! gates[v] && ages[v] >= 0;
        if (inRelease && ! c.voiceInRelease[v])
            for (int n = 0; n < grainNotesPerVoice; ++n)
                for (int k = 0; k < 2; ++k)
                    c.slotEnvelopeAtRelease[v][n][k] = c.slotEnvelopeValues[voiceSlotIndex (v, n)][k];
        c.voiceInRelease[v] = inRelease;
    }
}
} // namespace granular
