/*
 * Checks how modulation sources are advanced and how the matrix turns their published values into
 * destination sums and side tables. A test writes amounts and settings to the track's mirror, sets
 * source values by hand or lets updateModulationSources produce them, and then calls the stage it
 * wants to see. The matrix and the LFO update share the track's modulation state: the LFO update
 * reads its rate sum from there, so a test can put one in without running the matrix. Sources go
 * by number: 0 and 1 are the LFOs, 2 is Drift, 3 is Cloud Env 1 and 4 is Random.
 */
#include "engine/ModulationSources.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "params/ModulationRoutes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace granular;
using Track = core::Track;

namespace
{
// Returns a track prepared at 48 kHz with blocks of 512. Route amounts are set to 0 because not
// all defaults are: route 42, Drift to Position, starts at 0.5 and would add to the sums.
std::unique_ptr<Track> preparedTrack()
{
    auto track = std::make_unique<Track> (0);
    prepareTrack (*track, 48000.0, 512, 2);
    // every route amount 0
    for (int r = 0; r < modulation::numRoutes; ++r)
        track->mirror.exchangeFloat (slot::routeAmount (r), 0.0f);
    return track;
}

// Writes the amount and the via source of the route between two numbers. A via of 0 means none,
// and n stands for source n - 1, so leaving it out also removes an earlier via. The assertion ends
// this helper only; the calling test goes on.
void setRoute (Track& track, int source, int destination, float amount, int via = 0)
{
    const int r = modulation::findRoute (source, destination);
    ASSERT_GE (r, 0);
    track.mirror.exchangeFloat (slot::routeAmount (r), amount);
    track.mirror.storeViaSource (r, via);
}

core::ModSourceValues allOn()
{
    core::ModSourceValues v;
    for (bool& a : v.active)
        a = true;
    return v;
}
} // namespace

TEST (ModulationMatrix, AllZeroAmountsGiveZeroSums)
{
    auto track = preparedTrack();
    // The sources stand at their extremes, so a route that was not really at 0 would show in the
    // sums.
    track->modulation.lfo[0].published = 1.0f;
    track->modulation.random.published = -1.0f;
    evaluateModulationMatrix (*track, allOn());
    for (float s : track->modulation.destinationSums)
        EXPECT_EQ (s, 0.0f);
    EXPECT_FALSE (track->modulation.delayMixRouted);
}

TEST (ModulationMatrix, RandomToPitchAndLfoToPosition)
{
    auto track = preparedTrack();
    auto& mod = track->modulation;
    setRoute (*track, 4, 10, 0.5f);
    setRoute (*track, 0, 0, 1.0f);
    mod.random.published = 1.0f;
    mod.lfo[0].published = 1.0f;
    evaluateModulationMatrix (*track, allOn());
    // Pitch spans 12 semitones at full amount, so 0.5 x 1.0 gives 6. Position spans 0.5, so the
    // full amount below gives 0.5.
    EXPECT_FLOAT_EQ (mod.destinationSums[10], 6.0f);
    EXPECT_FLOAT_EQ (mod.randomPitchSemitones, 6.0f);
    EXPECT_FLOAT_EQ (mod.destinationSums[0], 0.5f);
    EXPECT_FLOAT_EQ (mod.destinationSumsUi[0].load(), 0.5f);

    // LFO 1 off: its routes, group 1 included, add nothing
    auto values = allOn();
    // The published LFO value is still 1. The active flag alone must silence the routes.
    values.active[0] = false;
    evaluateModulationMatrix (*track, values);
    EXPECT_EQ (mod.destinationSums[0], 0.0f);
}

TEST (ModulationMatrix, ViaGroupsAndSideTables)
{
    auto track = preparedTrack();
    auto& mod = track->modulation;
    mod.lfo[1].published = 1.0f;
    mod.envelopes[0].publishedLevel = 1.0f;
    auto values = allOn();

    // via LFO 1 at its minimum scales by 0; an inactive via source by 1
    setRoute (*track, 1, 10, 1.0f, 1);
    // Via 1 refers to source 0, whose value is read from this array. At -1 it scales the route to
    // 0, although LFO 2 itself is at 1.
    values.value[0] = -1.0f;
    evaluateModulationMatrix (*track, values);
    EXPECT_EQ (mod.destinationSums[10], 0.0f);
    values.active[0] = false;
    evaluateModulationMatrix (*track, values);
    // An inactive via source must not mute the route: the multiplier falls back to 1 and the whole
    // 1.0 x 12 comes through.
    EXPECT_FLOAT_EQ (mod.destinationSums[10], 12.0f);
    // Taken back to 0 so that the pitch sum below holds the envelope's share alone: 0.25 x 12 = 3
    // instead of 15.
    setRoute (*track, 1, 10, 0.0f);

    // Cloud Env 1 to Position (group 1) never reaches the sums; to Pitch (group 0) does
    setRoute (*track, 3, 0, 1.0f);
    setRoute (*track, 3, 10, 0.25f);
    evaluateModulationMatrix (*track, values);
    EXPECT_EQ (mod.destinationSums[0], 0.0f);
    EXPECT_FLOAT_EQ (mod.destinationSums[10], 3.0f);

    // Volume routes only reach the effect table; Delay Mix raises its flag
    setRoute (*track, 1, 21, 0.7f);
    setRoute (*track, 1, 19, 0.4f);
    evaluateModulationMatrix (*track, values);
    EXPECT_EQ (mod.destinationSums[21], 0.0f);
    // The table is indexed by route and holds the amount, here 0.7 with no via source to scale it.
    // The sum for the same destination stays 0.
    EXPECT_FLOAT_EQ (mod.matrix.routeEffectAmounts[modulation::findRoute (1, 21)], 0.7f);
    EXPECT_TRUE (mod.delayMixRouted);

    // envelope time tables by source
    setRoute (*track, 4, 28, -0.5f);
    evaluateModulationMatrix (*track, values);
    // The first index picks the envelope and the second the source, so Random's amount sits at 4
    // in the second envelope's row. The flag is kept per envelope, and the first one stays
    // unrouted.
    EXPECT_FLOAT_EQ (mod.matrix.envTimeAmounts[1][4], -0.5f);
    EXPECT_TRUE (mod.matrix.envTimeRouted[1]);
    EXPECT_FALSE (mod.matrix.envTimeRouted[0]);

    // Drift off (amount 0): its routes add nothing
    setRoute (*track, 2, 3, 1.0f);
    mod.driftValue = 1.0f;
    values.active[2] = false;
    evaluateModulationMatrix (*track, values);
    EXPECT_EQ (mod.destinationSums[3], 0.0f);
}

TEST (ModulationMatrix, RoutesSwitchedOffAgainLeaveWhatUntouchedRoutesLeave)
{
    // the matrix steps only the routes with an amount or a via source: one
    // turned back to nothing must leave every side table as if never used
    auto used = preparedTrack();
    auto untouched = preparedTrack();
    for (auto* track : { used.get(), untouched.get() })
        track->modulation.lfo[0].published = 0.5f;
    auto values = allOn();
    values.value[1] = 0.25f;
    setRoute (*used, 0, 21, 0.7f, 2); // an effect route with a via source
    setRoute (*used, 3, 10, -0.3f);   // a group 0 route into the sums
    setRoute (*used, 4, 27, 0.5f);    // an envelope time route
    evaluateModulationMatrix (*used, values);
    // These two make sure that the first evaluation did fill the tables. Without them the
    // comparison below could pass because nothing had ever been written.
    ASSERT_NE (used->modulation.matrix.routeEffectAmounts[modulation::findRoute (0, 21)], 0.0f);
    ASSERT_TRUE (used->modulation.matrix.anyGroupZero);
    // Amount and via source both go back to 0, since either one alone keeps a route among those
    // the matrix steps. The next evaluation then has to undo what the previous one wrote for it.
    setRoute (*used, 0, 21, 0.0f, 0);
    setRoute (*used, 3, 10, 0.0f);
    setRoute (*used, 4, 27, 0.0f);

    evaluateModulationMatrix (*used, values);
    evaluateModulationMatrix (*untouched, values);
    const auto& a = used->modulation.matrix;
    const auto& b = untouched->modulation.matrix;
    for (int r = 0; r < modulation::numRoutes; ++r)
    {
        EXPECT_EQ (a.viaMultipliers[r], b.viaMultipliers[r]) << r;
        EXPECT_EQ (a.groupZeroAmounts[r], b.groupZeroAmounts[r]) << r;
        EXPECT_EQ (a.routeEffectAmounts[r], b.routeEffectAmounts[r]) << r;
    }
    EXPECT_EQ (a.anyGroupZero, b.anyGroupZero);
    EXPECT_EQ (a.envTimeRouted[0], b.envTimeRouted[0]);
    for (int d = 0; d < core::modDestinationCount; ++d)
        EXPECT_EQ (used->modulation.destinationSums[d], untouched->modulation.destinationSums[d]) << d;
}

TEST (LfoBlock, RateSumQuadruplesAndSyncedRates)
{
    auto track = preparedTrack();
    auto& mod = track->modulation;
    track->mirror.exchangeFloat (slot::lfoSyncEnabled, 1.0f);
    track->mirror.exchangeInt (slot::lfoSyncDivision, 4);
    track->mirror.exchangeFloat (slot::tempo, 120.0f);
    // Destination 25 is the rate of LFO 1. A sum of 1 quadruples the rate: the synced 2 Hz at 120
    // BPM become 8 Hz.
    mod.destinationSums[25] = 1.0f;
    LfoBlockInputs in;
    in.sampleCount = 512;
    updateLfosForBlock (*track, in);
    EXPECT_FLOAT_EQ (mod.lfo[0].baseRate, 2.0f);
    EXPECT_FLOAT_EQ (mod.lfo[0].rateHz, 8.0f);
    EXPECT_FLOAT_EQ (mod.lfo[0].rateMultiplier, 4.0f);

    // a running host clock locks it: the sum is ignored and its display reads 0
    in.transportRunning = true;
    in.positionSixteenths = 2.0;
    // Set to a value other than 0 first, so that the 0 found afterwards must have been written by
    // this call.
    mod.destinationSumsUi[25] = 1.0f;
    updateLfosForBlock (*track, in);
    EXPECT_TRUE (mod.lfo[0].clockLocked);
    EXPECT_FLOAT_EQ (mod.lfo[0].rateHz, 2.0f);
    EXPECT_EQ (mod.destinationSumsUi[25].load(), 0.0f);
    EXPECT_NEAR (mod.lfo[0].phase, 0.5, 1e-9); // two sixteenths (0.25 s) at 2 Hz
}

TEST (LfoBlock, StartPhaseMovesARunningLfo)
{
    auto track = preparedTrack();
    auto& lfo = track->modulation.lfo[0];
    lfo.phase = 0.1;
    track->mirror.exchangeFloat (slot::lfoStartPhase, 90.0f);
    updateLfosForBlock (*track, {});
    // Changing the start phase shifts the running phase by the same amount: 0.1 + 90 / 360 = 0.35.
    // The tight tolerance leaves no room for a rate step in the same call.
    EXPECT_NEAR (lfo.phase, 0.35, 1e-9);
}

TEST (LfoBlock, StaggerOffsets)
{
    auto track = preparedTrack();
    track->mirror.exchangeFloat (slot::lfoStagger, 0.5f);
    // Four voices at a stagger of 0.5 are spread over half a cycle: voice i sits at i / 4 x 0.5,
    // so 0.125, 0.25 and 0.375. Entries past the voice count stay 0.
    updateLfoStagger (*track, 4, true);
    const auto& lfo = track->modulation.lfo[0];
    EXPECT_TRUE (lfo.staggerInUse);
    EXPECT_DOUBLE_EQ (lfo.staggerOffsets[1], 0.125);
    EXPECT_DOUBLE_EQ (lfo.staggerOffsets[2], 0.25);
    EXPECT_DOUBLE_EQ (lfo.staggerOffsets[3], 0.375);
    EXPECT_EQ (lfo.staggerOffsets[4], 0.0);
    // A single voice has nothing to be offset from, so the stagger goes out of use although its
    // amount is still 0.5.
    updateLfoStagger (*track, 1, true);
    EXPECT_FALSE (track->modulation.lfo[0].staggerInUse);
}

TEST (ModulationSources, IdleTracksKeepMoving)
{
    auto track = preparedTrack();
    auto& mod = track->modulation;
    track->mirror.exchangeFloat (slot::lfoEnabled, 1.0f);
    track->mirror.exchangeFloat (slot::lfoRateHz, 2.0f);
    track->mirror.exchangeFloat (slot::driftAmount, 1.0f);
    track->mirror.exchangeFloat (slot::driftRate, 4.0f);
    track->mirror.exchangeFloat (slot::randomEnabled, 1.0f);
    track->mirror.exchangeInt (slot::randomRate, 7); // 1/16: eight steps a second at 120 BPM
    track->mirror.exchangeFloat (slot::randomSpread, 0.75f);
    mod.lfo[0].hold = true;

    vesmar::test::AllocationCounter allocations;
    // The phase and the random value are noted after this first call, so the span measured below
    // is exactly 200 blocks.
    updateModulationSources (*track, 512);
    const double phase = mod.lfo[0].phase;
    float lastRandom = mod.random.output;
    int randomChanges = 0;
    for (int block = 0; block < 200; ++block)
    {
        updateModulationSources (*track, 512);
        if (mod.random.output != lastRandom)
            ++randomChanges;
        lastRandom = mod.random.output;
    }
    EXPECT_EQ (allocations.count(), 0u);

    EXPECT_FALSE (mod.lfo[0].hold);
    EXPECT_NE (mod.lfo[0].phase, phase);
    // 102400 samples at 2 Hz are 4.267 cycles. The whole cycles drop out and the phase ends 0.267
    // beyond where it began, wrapped at 1.
    EXPECT_NEAR (mod.lfo[0].phase, std::fmod (phase + 200 * 512 * 2.0 / 48000.0, 1.0), 1e-6);
    EXPECT_NE (mod.driftValue.load(), 0.0f);
    // A step lasts 48000 / 8 = 6000 samples, and 102400 / 6000 is 17.07. The tolerance of 1 leaves
    // room for where the first step falls.
    EXPECT_NEAR (randomChanges, 17, 1); // 102400 samples
    EXPECT_EQ (mod.random.published.load(), mod.random.output);
    EXPECT_GE (mod.lfo[0].published.load(), -1.0f);
}

TEST (ModulationSources, BrokenMirrorValuesStayInRange)
{
    auto track = preparedTrack();
    auto& mod = track->modulation;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = { nan, inf, -inf, 1e30f, -1e30f, 0.0f, 3.0f };
    const int slots[] = { slot::lfoEnabled,      slot::lfoRateHz,    slot::lfoShape,       slot::lfoSteps,
                          slot::lfoTilt,         slot::lfoSmooth,    slot::lfoSyncEnabled, slot::lfoSyncDivision,
                          slot::lfoStartPhase,   slot::lfo2Enabled,  slot::lfo2Shape,      slot::lfo2RateHz,
                          slot::driftAmount,     slot::driftRate,    slot::randomEnabled,  slot::randomRate,
                          slot::randomSpread,    slot::randomBias,   slot::randomLength,   slot::randomMaxStep,
                          slot::randomDejaVu,    slot::tempo,        slot::globalTempo,    slot::cloudEnvAttackMs,
                          slot::cloudEnvSustain, slot::cloudEnvCurve };
    vesmar::test::AllocationCounter allocations;
    for (float v : values)
        for (int s : slots)
        {
            // Slots are not put back between rounds, so broken values pile up: by the end of a
            // pass over the slots, every one of them holds v. The value also goes into every
            // seventh route amount and into the block inputs below.
            track->mirror.exchangeValue (s, v);
            for (int r = 0; r < modulation::numRoutes; r += 7)
                track->mirror.exchangeValue (slot::routeAmount (r), v);
            updateModulationSources (*track, 64);
            core::ModSourceValues sv;
            fillModSourceValues (*track, sv, true);
            updateLfosForBlock (*track, { true, (double) v, 3, true, false, false, false, false, 64 });
            evaluateModulationMatrix (*track, sv);
            core::CloudEnvelopeSettings a, b;
            buildCloudEnvelopePair (*track, a, b);
            // The coefficients have to be finite and the exponent above 0 whatever the mirror
            // holds.
            ASSERT_TRUE (std::isfinite (a.attackCoef) && std::isfinite (a.releaseCoef) && a.curveExponent > 0.0f);
            for (int i = 0; i < 2; ++i)
            {
                const float out = mod.lfo[i].published.load();
                ASSERT_TRUE (std::isfinite (out) && std::abs (out) <= 1.0f);
                ASSERT_TRUE (std::isfinite (mod.lfo[i].rateHz) && mod.lfo[i].rateHz >= 0.0f);
                // A NaN fails both comparisons, so the range check also catches a phase that is no
                // longer a number. The same holds for the limits on drift and random below.
                ASSERT_TRUE (mod.lfo[i].phase >= 0.0 && mod.lfo[i].phase < 1.0);
            }
            ASSERT_TRUE (std::abs (mod.driftValue.load()) <= 1.0f);
            ASSERT_TRUE (std::abs (mod.random.published.load()) <= 1.0f);
            for (float d : mod.destinationSums)
                ASSERT_TRUE (std::isfinite (d));
        }
    EXPECT_EQ (allocations.count(), 0u);
}
