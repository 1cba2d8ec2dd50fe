/*
 * Sums the modulation routes into one offset per grain parameter and reads an LFO at a lane's
 * staggered phase. For each route, the amount is first scaled by an optional via source, then
 * multiplied by its source value and the scale of the destination's kind, and added to the field
 * that the destination maps to. Nothing is kept between calls.
 */
#include "grains/GrainModulation.h"

#include "analysis/CloudEnvelope.h"
#include "dsp/DspPrimitives.h"
#include "dsp/LfoShapes.h"
#include "params/ModulationRoutes.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
// These must agree with the source and destination numbers in the route table; pitch and density
// also match cases 10 and 3 of grainModulationField.
constexpr int randomSource = 4;
constexpr int lfo2Source = 1;
constexpr int driftSource = 2;
constexpr int pitchDestination = 10;
constexpr int densityDestination = 3;

// Sets how far a full route reaches: for kind 2, an amount of 0.5 and a source at 1 add 6.
float kindScale (int destination) noexcept
{
    switch (modulation::destinationTable[(std::size_t) destination].kind)
    {
        case 0: return 0.5f;
        case 2: return 12.0f;
        default: return 1.0f;
    }
}

float finiteOrZero (float x) noexcept { return fx::isFiniteFloat (x) ? x : 0.0f; }
} // namespace

// A result of -1 marks a destination with no field here; callers must test for it before indexing.
int grainModulationField (int destination) noexcept
{
    switch (destination)
    {
        case 0: return GrainModulation::position;
        case 2: return GrainModulation::grainSize;
        case 3: return GrainModulation::density;
        case 4: return GrainModulation::spray;
        case 5: return GrainModulation::rotate;
        case 6: return GrainModulation::layer;
        case 8: return GrainModulation::freezePosition;
        case 9: return GrainModulation::centre;
        case 10: return GrainModulation::pitch;
        case 22: return GrainModulation::panVary;
        default: return -1;
    }
}

GrainModulation evaluateGrainModulation (const GrainModulationInputs& in) noexcept
{
    GrainModulation m;
    if (! in.perGrainRoutes || in.routeAmounts == nullptr)
        return m;
    float h[core::modSourceCount];
    for (int s = 0; s < core::modSourceCount; ++s)
        h[s] = finiteOrZero (in.sourceValues[s]);

    for (int i = 0; i < modulation::numRoutes; ++i)
    {
        // A NaN or infinite amount counts as no route, so it can't spoil the sums.
        float b = finiteOrZero (in.routeAmounts[i]);
        if (b == 0.0f)
            continue;
        const auto& row = modulation::routeTable[(std::size_t) i];
        // Via numbers start at 1, with 0 for none. If the via source is off, the amount applies in
        // full.
        const int via = in.viaSources != nullptr ? in.viaSources[i] : 0;
        if (via >= 1 && via <= core::modSourceCount && in.sourceOn[via - 1])
        {
            // The raw value is read, but NaN fails both comparisons and gives 0. A bipolar source
            // at -1, 0 and 1 passes none, half and all of the amount.
            const float o = in.sourceValues[via - 1];
            if (modulation::sourceTable[(std::size_t) (via - 1)].unipolar)
                b = o >= 0.0f ? b * std::min (o, 1.0f) : 0.0f;
            else
                b = o >= -1.0f ? b * (0.5f * std::min (o, 1.0f) + 0.5f) : 0.0f;
        }
        const int source = row.source;
        const int destination = row.destination;
        const float hs = h[source];
        int field = grainModulationField (destination);
        if (destination == pitchDestination
            && ((source == randomSource && in.randomPitchQuantised) || (source == lfo2Source && in.lfo2PitchQuantised)))
            field = GrainModulation::quantisedPitch;
        if (field >= 0)
            m.values[field] += hs * b * kindScale (destination);
        // Random pitch is recorded here in addition to the pitch field chosen above.
        if (source == randomSource && destination == pitchDestination)
            m.values[GrainModulation::randomPitch] += hs * b * kindScale (pitchDestination);
        // Takes the amount alone, without the source value, so it holds the drift's depth.
        if (source == driftSource && destination == densityDestination)
            m.values[GrainModulation::driftDensity] += b * kindScale (densityDestination);
    }
    return m;
}

float lfoValueAtLane (const core::LfoState& lfo, int lane, const LfoLaneShape& s) noexcept
{
    if (lfo.hold)
        return lfo.holdValue;
    if (lane >= 1 && lane <= 4 && lfo.staggerOffsets[lane] != 0.0)
    {
        // One subtraction is enough while phase and offset are both below 1: 0.75 + 0.5 wraps to
        // 0.25.
        double phase = lfo.phase + lfo.staggerOffsets[lane];
        if (phase >= 1.0)
            phase -= 1.0;
        // Written as a negated range test so that NaN is caught too.
        if (! (phase >= 0.0 && phase < 1.0))
            phase = 0.0;
        // The latch index is one above the lane's offset index. Sample-and-hold skips the stagger
        // and falls through to the common row value.
        const auto r = lfo::stepLatchAt (lfo.latches[lane + 1], phase, s.shape, s.steps, s.tilt);
        if (r.shape != lfo::sampleAndHold)
            return lfo::lfoValue (r.shape, phase, lfo.held, lfo.heldPrevious, r.stepCount, s.smooth, r.tilt, r.previous,
                                  r.gridOffset);
    }
    return lfo::lfoRowValueAt (lfo, s.shape, s.steps, s.smooth, s.tilt);
}

float envelopeTimeScale (const float depths[core::modSourceCount], const float values[core::modSourceCount]) noexcept
{
    return modulation::envelopeTimeSpeed (depths, values);
}
} // namespace granular
