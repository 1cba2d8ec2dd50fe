// The effect job's FILTER stage: the cutoff modulation it builds from the
// track's routes, VIA modes and LFO state, and the lane bank it drives.
#include "effects/FxDiagnostics.h"
#include "FxChainFixture.h"
#include "engine/FxJob.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "engine/TrackGrainRendering.h"
#include "params/ModulationRoutes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

using granular::GranularEngine;
namespace fx = granular::fx;
namespace slot = granular::slot;
namespace modulation = granular::modulation;

namespace
{
// The effect chain fixture with the filter's route and VIA helpers.
struct FilterChain : fxchaintest::Chain
{
    FilterChain()
    {
        set (slot::delayMix, 0.0f);
        set (slot::ringsEnabled, 0.0f);
    }

    void setAmount (int source, float v) { set (slot::routeAmount (modulation::findRoute (source, 11)), v); }
    void setVia (int source, int mode) { snapshot().routes.via[modulation::findRoute (source, 11)] = mode; }

    fx::FilterModulationChunk build()
    {
        fx::FilterModulationChunk m;
        fx::buildFilterModulation (track(), m);
        return m;
    }

    // One block of a sine at step w into the chain, in chunks of 128.
    void runBlock (int b, double w, float level)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, level * (float) std::sin (w * (b * block + i)));
        for (int start = 0; start < block; start += 128)
            fx::runFxJob (track(), buffer, start, 128);
    }
};
} // namespace

TEST (FilterChainModulation, RouteAmountsAreGatedByTheirSourcesAndScaledByVia)
{
    FilterChain chain;
    auto& mod = chain.track().modulation;
    mod.random.published.store (0.5f);
    mod.lfo[1].published.store (-1.0f);
    const float viaRandom = modulation::sourceToUnit (4, 0.5f);
    const float viaLfo2 = modulation::sourceToUnit (1, -1.0f);

    struct Case
    {
        const char* name;
        float lfoOn, randomOn, lfo2On;
        int via;
        float expected;
    };
    const Case cases[] = {
        { "no via", 1, 1, 1, 0, 0.8f },
        { "via Random", 1, 1, 1, 5, 0.8f * viaRandom },
        { "via Random switched off: full amount", 1, 0, 1, 5, 0.8f },
        { "via LFO 2", 1, 1, 1, 2, 0.8f * viaLfo2 },
        { "via mode outside 1..7", 1, 1, 1, 9, 0.8f },
        { "LFO 1 off: no amount", 0, 1, 1, 0, 0.0f },
    };
    chain.setAmount (0, 0.8f);
    for (const auto& c : cases)
    {
        chain.set (slot::lfoEnabled, c.lfoOn);
        chain.set (slot::randomEnabled, c.randomOn);
        chain.set (slot::lfo2Enabled, c.lfo2On);
        chain.setVia (0, c.via);
        const auto m = chain.build();
        EXPECT_NEAR (m.tap.lfo1Amount, c.expected, 1e-6f) << c.name;
        EXPECT_EQ (m.routed(), c.expected != 0.0f) << c.name;
    }

    // The cloud envelopes count whether or not they are enabled; Freeze never.
    chain.set (slot::lfoEnabled, 0.0f);
    chain.set (slot::cloudEnvEnabled, 0.0f);
    chain.setAmount (3, -0.5f);
    chain.setVia (3, 0);
    auto m = chain.build();
    EXPECT_EQ (m.tap.env1Amount, -0.5f);
    EXPECT_TRUE (m.tap.othersActive);
    EXPECT_EQ (m.amounts[5], 0.0f);
    // A disabled Random keeps its own route at 0.
    chain.setAmount (4, 1.0f);
    chain.set (slot::randomEnabled, 0.0f);
    m = chain.build();
    EXPECT_EQ (m.tap.randomAmount, 0.0f);
}

TEST (FilterChainModulation, LfoMovesTheChainFilterAndVia)
{
    // The filter on at 1 kHz, LFO 1 at 1 Hz from phase 0.25 (+1) on the cutoff
    // at 0.25: one octave up; through the VIA of a Random at -1 the route is
    // scaled to nothing.
    for (const int via : { 0, 5 })
    {
        FilterChain chain;
        chain.set (slot::filterMode, 1.0f);
        chain.set (slot::filterCutoffHz, 1000.0f);
        chain.set (slot::filterResonance, 0.707f);
        chain.set (slot::lfoEnabled, 1.0f);
        chain.set (slot::lfoRateHz, 1.0f);
        chain.set (slot::randomEnabled, 1.0f);
        chain.setAmount (0, 0.25f);
        chain.setVia (0, via);
        auto& track = chain.track();
        track.modulation.random.published.store (-1.0f);
        auto& lfo = track.modulation.lfo[0];
        for (int b = 0; b < 20; ++b)
        {
            lfo.blockPhase = 0.25;
            lfo.rateHz = 0.0001f; // hold still: the cutoff settles on the LFO's value
            chain.runBlock (b, 0.05, 0.1f);
        }
        const float expected = via == 0 ? 2000.0f : 1000.0f;
        EXPECT_NEAR (track.effects.filter.appliedCutoff[0], expected, 0.5f) << via;
        EXPECT_NEAR (track.effects.filter.appliedCutoff[1], expected, 0.5f) << via;
    }
}

TEST (FilterChainModulation, LanesThroughTheEffectJobAllocateNothing)
{
    FilterChain chain;
    chain.set (slot::filterMode, 1.0f);
    chain.set (slot::filterModel, 1.0f);
    chain.set (slot::filterSlope, 1.0f);
    chain.set (slot::filterDrive, 3.0f);
    chain.set (slot::lfoEnabled, 1.0f);
    chain.setAmount (0, 0.5f);
    auto& track = chain.track();
    ASSERT_NE (track.effects.laneBank, nullptr);
    ASSERT_GE (track.grains.preparedBlockLength, chain.block);
    chain.snapshot().lanes.filtering = true;
    chain.snapshot().lanes.cutoffOffsets[0][1] = 1.0f;
    track.modulation.lfo[0].staggerInUse = true;
    track.modulation.lfo[0].staggerOffsets[2] = 0.4;

    vesmar::test::AllocationCounter allocations;
    for (int b = 0; b < 30; ++b)
    {
        // The grain job's side: lanes on, the voices' bus outputs kept and
        // the lanes that carried signal flagged.
        track.modulation.lanes.lanesOn = true;
        track.modulation.grainClock.perBusOutputs = true;
        for (int l = 0; l < 21; ++l)
        {
            track.modulation.lanes.laneFlags[l] = l % 4 == 0;
            for (int c = 0; c < 2; ++c)
            {
                float* bus = granular::getGrainBusChannel (track, l, c);
                for (int i = 0; i < chain.block; ++i)
                    bus[i] = l % 4 == 0 ? 0.05f * (float) std::sin (0.01 * (l + 1) * (b * chain.block + i)) : 0.0f;
            }
        }
        chain.runBlock (b, 0.03, 0.2f);
    }
    EXPECT_EQ (allocations.count(), 0u);
    const auto& bank = *track.effects.laneBank;
    EXPECT_EQ (bank.crossfade, 1.0f);
    EXPECT_TRUE (bank.groupActive[0]);
    EXPECT_NE (bank.laneMultiplier[2], 1.0f); // class 1: the offset row
    EXPECT_NE (bank.laneMultiplier[3], bank.laneMultiplier[1]); // class 2: the LFO stagger
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < chain.block; ++i)
            ASSERT_TRUE (std::isfinite (chain.buffer.getSample (c, i)));

    // Per-grain filtering off: the lanes fade out and are let go.
    chain.snapshot().lanes.filtering = false;
    for (int b = 0; b < 4; ++b)
        chain.runBlock (b, 0.03, 0.2f);
    EXPECT_EQ (bank.crossfade, 0.0f);
}

TEST (FilterChainModulation, PerGrainFilteringWithoutGrainBusesLeavesTheFilterAlone)
{
    // The flag on while the grain job renders no separate buses: the stage's
    // output stays that of the plain filter instead of fading to an empty lane sum.
    FilterChain withFlag, plain;
    for (auto* chain : { &withFlag, &plain })
    {
        chain->set (slot::filterMode, 1.0f);
        chain->set (slot::filterCutoffHz, 700.0f);
        chain->track().modulation.lanes.lanesOn = false;
    }
    withFlag.snapshot().lanes.filtering = true;
    for (int b = 0; b < 10; ++b)
    {
        withFlag.runBlock (b, 0.04, 0.3f);
        plain.runBlock (b, 0.04, 0.3f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < withFlag.block; ++i)
                ASSERT_EQ (withFlag.buffer.getSample (c, i), plain.buffer.getSample (c, i)) << b << " " << i;
    }
    EXPECT_EQ (withFlag.track().effects.laneBank->crossfade, 0.0f);
}

TEST (FilterChainModulation, TrackPrepareKeepsOneLaneBankAndResetReleasesTheLanes)
{
    FilterChain chain;
    auto& track = chain.track();
    const auto* first = track.effects.laneBank.get();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (first) % 32, 0u); // aligned for 8-lane vectors
    track.effects.laneBank->crossfade = 0.7f;
    chain.engine->prepare (44100.0, chain.block, 2);
    EXPECT_EQ (track.effects.laneBank.get(), first);
    EXPECT_EQ (first->sampleRate, 44100.0);
    EXPECT_FLOAT_EQ (first->crossfadeStep, 50.0f / 44100.0f);
    EXPECT_EQ (first->crossfade, 0.0f);

    track.effects.laneBank->crossfade = 0.7f;
    track.effects.laneBank->laneMultiplier[4] = 3.0f;
    vesmar::test::AllocationCounter allocations;
    granular::resetTrack (track);
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (first->crossfade, 0.0f);
    EXPECT_EQ (first->laneMultiplier[4], 1.0f);
}
