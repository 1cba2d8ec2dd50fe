/*
 * Checks how modulation routes add up into the fields of a grain, how LFO lanes read their value
 * and how sources scale envelope times. A route contributes its source value times its amount,
 * times an optional VIA factor and the scale of its destination, and routes to the same
 * destination are summed. The lane tests compare each read with a second LFO state, so that the
 * reference calculation cannot disturb the one under test.
 */
#include "grains/GrainModulation.h"

#include "dsp/LfoShapes.h"
#include "params/ModulationRoutes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace granular
{
namespace
{
using GM = GrainModulation;

// Owns the arrays that the inputs merely point to. A Routes must outlive the inputs made from it,
// and later changes to it show through them.
struct Routes
{
    float amounts[modulation::numRoutes] {};
    int via[modulation::numRoutes] {};
};

// Every source gets its own value, 0.1 for source 0 up in steps of 0.1, so a route that reads the
// wrong source gives a wrong number.
GrainModulationInputs inputsFor (const Routes& r)
{
    GrainModulationInputs in;
    in.routeAmounts = r.amounts;
    in.viaSources = r.via;
    in.perGrainRoutes = true;
    for (int s = 0; s < core::modSourceCount; ++s)
    {
        in.sourceValues[s] = 0.1f * (float) (s + 1);
        in.sourceOn[s] = true;
    }
    return in;
}

TEST (GrainModulationEval, EachRouteLandsInItsField)
{
    struct Case
    {
        const char* id;
        int field;
        float scale;
    };
    const Case cases[] = {
        { "lfoToPosition", GM::position, 0.5f },
        { "lfo2ToGrainSize", GM::grainSize, 1.0f },
        { "driftToDensity", GM::density, 1.0f },
        { "lfoToPitch", GM::pitch, 12.0f },
        { "lfoToPan", GM::centre, 1.0f },
        { "lfoToVesmarLayer", GM::layer, 1.0f },
        { "lfoToScatterRotation", GM::rotate, 1.0f },
        { "lfoToPositionSpread", GM::spray, 1.0f },
        { "lfoToPanSpread", GM::panVary, 1.0f },
        { "lfo1ToFreezePos", GM::freezePosition, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        Routes r;
        // The route is looked up by its id, so the test does not depend on the order of the table.
        // An unknown id gives -1 and stops the test before it is used as an index.
        const int route = [&]
        {
            for (int i = 0; i < modulation::numRoutes; ++i)
                if (std::string (modulation::routeTable[(size_t) i].id) == c.id)
                    return i;
            return -1;
        }();
        ASSERT_GE (route, 0);
        r.amounts[route] = 0.5f;
        const auto in = inputsFor (r);
        const auto m = evaluateGrainModulation (in);
        const int source = modulation::routeTable[(size_t) route].source;
        // All fields are checked, not just the target, so a route that leaks into a second field
        // fails as well. A source at 0.1 with amount 0.5 gives 0.1 x 0.5 x 12 = 0.6 for Pitch.
        for (int f = 0; f < GM::fieldCount; ++f)
        {
            float expected = f == c.field ? in.sourceValues[source] * 0.5f * c.scale : 0.0f;
            // Drift to Density fills two fields: density gets 0.3 x 0.5 = 0.15, while driftDensity
            // gets the amount without the source value.
            if (f == GM::driftDensity && source == 2 && c.field == GM::density)
                expected = 0.5f; // the amount alone
            EXPECT_FLOAT_EQ (m[f], expected) << f;
        }
    }
}

TEST (GrainModulationEval, QuantisedPitchAndTheRandomShare)
{
    Routes r;
    const int random = modulation::findRoute (4, 10), lfo2 = modulation::findRoute (1, 10);
    r.amounts[random] = 0.5f;
    r.amounts[lfo2] = 0.25f;
    auto in = inputsFor (r);
    auto m = evaluateGrainModulation (in);
    // Random adds 0.5 x 0.5 x 12 = 3 and LFO 2 adds 0.2 x 0.25 x 12 = 0.6, so Pitch is 3.6.
    EXPECT_FLOAT_EQ (m[GM::pitch], 0.5f * 0.5f * 12.0f + 0.2f * 0.25f * 12.0f);
    EXPECT_FLOAT_EQ (m[GM::quantisedPitch], 0.0f);
    EXPECT_FLOAT_EQ (m[GM::randomPitch], 0.5f * 0.5f * 12.0f);

    // The switches move both shares from pitch to quantisedPitch. randomPitch reports the random
    // share of 3 either way, so it must not be added to them again.
    in.randomPitchQuantised = true;
    in.lfo2PitchQuantised = true;
    m = evaluateGrainModulation (in);
    EXPECT_FLOAT_EQ (m[GM::pitch], 0.0f);
    EXPECT_FLOAT_EQ (m[GM::quantisedPitch], 0.5f * 0.5f * 12.0f + 0.2f * 0.25f * 12.0f);
    EXPECT_FLOAT_EQ (m[GM::randomPitch], 0.5f * 0.5f * 12.0f);
}

TEST (GrainModulationEval, ViaScalesTheAmount)
{
    Routes r;
    const int route = modulation::findRoute (0, 0); // LFO 1 > Position
    r.amounts[route] = 1.0f;
    // VIA numbers count from 1, with 0 for none, so VIA n reads source n - 1. Unipolar sources are
    // limited to 0..1; bipolar ones are first mapped by 0.5 x value + 0.5.
    struct Case
    {
        int via; // 1..7
        float viaValue; // the VIA source's value
        bool viaOn;
        float factor; // the expected scale of the amount
    };
    const Case cases[] = {
        { 4, 0.5f, true, 0.5f }, // Cloud Env 1, unipolar
        { 4, 2.0f, true, 1.0f }, // capped at 1
        { 4, -0.2f, true, 0.0f }, // a negative unipolar VIA contributes nothing
        { 6, -0.01f, true, 0.0f }, // Freeze
        { 2, 0.0f, true, 0.5f }, // LFO 2, bipolar: 0.5 x 0 + 0.5
        { 2, -1.0f, true, 0.0f }, // bipolar at -1
        { 2, -1.5f, true, 0.0f }, // below -1
        { 5, 1.0f, true, 1.0f }, // Random at 1
        { 4, -0.2f, false, 1.0f }, // a VIA source that is off leaves the amount
        { 0, 0.0f, true, 1.0f }, // no VIA
        { 4, std::numeric_limits<float>::quiet_NaN(), true, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.via * 100 + (int) (c.viaValue * 10));
        r.via[route] = c.via;
        auto in = inputsFor (r);
        in.sourceValues[0] = 0.8f;
        // VIA 0 has no source and would give index -1, and VIA 1 would overwrite the value of the
        // route's own source.
        if (c.via >= 2)
        {
            in.sourceValues[c.via - 1] = c.viaValue;
            in.sourceOn[c.via - 1] = c.viaOn;
        }
        const auto m = evaluateGrainModulation (in);
        // Source 0.8, amount 1 and the position scale 0.5 give 0.4 times the factor, so a VIA of
        // LFO 2 at 0 leaves 0.2.
        EXPECT_FLOAT_EQ (m[GM::position], 0.8f * c.factor * 0.5f);
    }
}

TEST (GrainModulationEval, AllRoutesAtOnceAndTheOffSwitch)
{
    Routes r;
    for (auto& a : r.amounts)
        a = 1.0f;
    auto in = inputsFor (r);
    for (auto& v : in.sourceValues)
        v = 1.0f;
    const auto m = evaluateGrainModulation (in);
    // count the routes per field from the table
    float expected[GM::fieldCount] {};
    for (const auto& row : modulation::routeTable)
    {
        // A destination without a per-grain field gives a negative number and is skipped.
        const int f = grainModulationField (row.destination);
        const float scale =
            row.destination == 0 || row.destination == 8 ? 0.5f : (row.destination == 10 ? 12.0f : 1.0f);
        if (f >= 0)
            expected[f] += scale;
        // This is on top of the pitch sum: the random route counts in pitch and is reported once
        // more on its own. Drift to Density below works in the same way.
        if (row.source == 4 && row.destination == 10)
            expected[GM::randomPitch] += 12.0f;
        if (row.source == 2 && row.destination == 3)
            expected[GM::driftDensity] += 1.0f;
    }
    for (int f = 0; f < GM::fieldCount; ++f)
        EXPECT_FLOAT_EQ (m[f], expected[f]) << f;
    // The expected values come from the same table as the result, so this fixed count of 72 also
    // notices a Pitch route that is added or removed.
    EXPECT_EQ (expected[GM::pitch], 6 * 12.0f); // six sources reach Pitch

    // With the switch off the fields must be exactly 0, although all amounts and sources are still
    // 1.
    in.perGrainRoutes = false;
    const auto off = evaluateGrainModulation (in);
    for (int f = 0; f < GM::fieldCount; ++f)
        EXPECT_EQ (off[f], 0.0f);
}

TEST (GrainModulationEval, BrokenValuesStayFinite)
{
    Routes r;
    for (auto& a : r.amounts)
        a = 1.0f;
    // The test mixes an infinite amount, a NaN source and an infinite source, while LFO 2 as VIA
    // scales the routes by 0.5 x 0.2 + 0.5 = 0.6. One bad term would otherwise spoil the whole sum
    // of its field.
    r.amounts[3] = std::numeric_limits<float>::infinity();
    for (auto& v : r.via)
        v = 2;
    auto in = inputsFor (r);
    in.sourceValues[0] = std::numeric_limits<float>::quiet_NaN();
    in.sourceValues[4] = std::numeric_limits<float>::infinity();
    const auto m = evaluateGrainModulation (in);
    for (int f = 0; f < GM::fieldCount; ++f)
        EXPECT_TRUE (std::isfinite (m[f])) << f;
}

TEST (LfoLanes, LaneZeroAndZeroOffsetsUseTheOwnPhase)
{
    auto lfo = std::make_unique<core::LfoState>();
    lfo->phase = 0.2;
    lfo->staggerOffsets[1] = 0.0;
    lfo->staggerOffsets[2] = 0.25;
    const LfoLaneShape sine { lfo::sine, 1, 0.0f, 0.0f };
    // The expected values are read from a separate state, because reading a row may also update
    // its latch.
    auto reference = std::make_unique<core::LfoState>();
    reference->phase = 0.2;
    const float own = lfo::lfoRowValue (*reference, lfo::sine, 1, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (lfoValueAtLane (*lfo, 0, sine), own);
    EXPECT_FLOAT_EQ (lfoValueAtLane (*lfo, 1, sine), own);
    const float shifted = lfoValueAtLane (*lfo, 2, sine);
    // Lane 2 reads at its own offset from the shared phase: 0.2 + 0.25 = 0.45.
    reference->phase = 0.45;
    EXPECT_FLOAT_EQ (shifted, lfo::lfoRowValue (*reference, lfo::sine, 1, 0.0f, 0.0f));

    lfo->staggerOffsets[3] = 0.9; // wraps
    // 0.2 + 0.9 = 1.1 passes the end of the cycle and becomes 0.1.
    reference->phase = 0.2 + 0.9 - 1.0;
    EXPECT_FLOAT_EQ (lfoValueAtLane (*lfo, 3, sine), lfo::lfoRowValue (*reference, lfo::sine, 1, 0.0f, 0.0f));

    // Hold comes before the offsets, so the lanes that differed above now all return the same held
    // value.
    lfo->hold = true;
    lfo->holdValue = 0.123f;
    for (int lane = 0; lane <= 4; ++lane)
        EXPECT_EQ (lfoValueAtLane (*lfo, lane, sine), 0.123f);
}

// A read after the clock's step finds every row already latched at the
// current phase: it returns what a latching read would and leaves the LFO
// as it was, for stepped, tilted and staggered shapes alike.
TEST (LfoLanes, ReadsAfterTheClockStepChangeNothing)
{
    struct Case
    {
        int shape, steps;
        float smooth, tilt;
    };
    const Case cases[] { { lfo::sine, 4, 0.0f, 0.0f },
                         { lfo::triangle, 7, 0.4f, 0.3f },
                         { lfo::ramp, 3, 1.0f, -0.8f },
                         { lfo::square, 1, 0.0f, 0.0f },
                         { lfo::sampleAndHold, 5, 0.5f, 0.0f } };
    // Compares all the latch rows with exact equality, since even a tiny change would mean that a
    // read had written to them.
    const auto sameRows = [] (const core::LfoState& a, const core::LfoState& b)
    {
        for (int r = 0; r < 6; ++r)
        {
            const auto &x = a.latches[r], &y = b.latches[r];
            if (x.step != y.step || x.stepCount != y.stepCount || x.shape != y.shape || x.tilt != y.tilt
                || x.value != y.value || x.previous != y.previous || x.gridOffset != y.gridOffset)
                return false;
        }
        return true;
    };
    for (const auto& c : cases)
    {
        auto lfo = std::make_unique<core::LfoState>();
        lfo->staggerInUse = true;
        lfo->staggerOffsets[1] = 0.2;
        lfo->staggerOffsets[2] = 0.45;
        lfo->staggerOffsets[3] = 0.7;
        const LfoLaneShape shape { c.shape, c.steps, c.smooth, c.tilt };
        auto latching = std::make_unique<core::LfoState>();
        for (int i = 0; i < 3000; ++i)
        {
            // i / 700 is an integer division, so the step grows from 0.0013 to 0.0017 in five
            // stages and the latches are also tested while the speed changes.
            lfo::lfoSampleStep (*lfo, 0.0013 + 0.0001 * (i / 700), 0.25, c.shape, c.steps, c.tilt);
            // The second state is refreshed from the first after each clock step and before any
            // read, so both start each sample with the same phase, held values and rows.
            latching->phase = lfo->phase;
            latching->held = lfo->held;
            latching->heldPrevious = lfo->heldPrevious;
            std::copy (std::begin (lfo->latches), std::end (lfo->latches), std::begin (latching->latches));
            std::copy (std::begin (lfo->staggerOffsets), std::end (lfo->staggerOffsets),
                       std::begin (latching->staggerOffsets));
            for (int lane = 0; lane <= 4; ++lane)
            {
                const float read = lfoValueAtLane (*lfo, lane, shape);
                double phase = latching->phase + latching->staggerOffsets[lane];
                if (phase >= 1.0)
                    phase -= 1.0;
                // Row 0 belongs to the LFO's own phase. A lane with an offset uses row lane + 1,
                // so lane 1 has row 2; a lane with offset 0 shares row 0.
                const int row = lane >= 1 && latching->staggerOffsets[lane] != 0.0 ? lane + 1 : 0;
                // This latching read may write to its row, which is why it works on the copy.
                const auto r = lfo::updateStepLatch (latching->latches[row], row == 0 ? latching->phase : phase,
                                                     c.shape, c.steps, c.tilt);
                // Sample and hold has no staggered value of its own: such a lane returns the value
                // at the LFO's own phase. Other shapes are calculated at the shifted phase from
                // what the row has latched.
                const float expected = row != 0 && r.shape == lfo::sampleAndHold
                                           ? lfo::lfoRowValue (*latching, c.shape, c.steps, c.smooth, c.tilt)
                                       : row != 0
                                           ? lfo::lfoValue (r.shape, phase, latching->held, latching->heldPrevious,
                                                            r.stepCount, c.smooth, r.tilt, r.previous, r.gridOffset)
                                           : lfo::lfoRowValue (*latching, c.shape, c.steps, c.smooth, c.tilt);
                ASSERT_EQ (read, expected) << c.shape << " lane " << lane << " sample " << i;
            }
            // Equal rows show two things: the plain reads left the LFO alone, and latching again
            // at the same phase changed nothing in the copy.
            ASSERT_TRUE (sameRows (*lfo, *latching)) << c.shape << " sample " << i;
        }
    }
}

TEST (EnvelopeTime, ScaleFromTheSources)
{
    const float depths[7] { 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    // The second source is at 100 but has depth 0, so it must not affect the scale.
    const float values[7] { 1.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    EXPECT_FLOAT_EQ (envelopeTimeScale (depths, values), 2.0f);
    const float big[7] { 9.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    // A depth of 9 is far out of range and ends at the upper limit of 16.
    EXPECT_FLOAT_EQ (envelopeTimeScale (big, values), 16.0f);
    const float nan[7] { std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 0, 0 };
    // A NaN depth falls back to 1, which leaves the envelope times as they are.
    EXPECT_FLOAT_EQ (envelopeTimeScale (nan, values), 1.0f);
}
} // namespace
} // namespace granular
