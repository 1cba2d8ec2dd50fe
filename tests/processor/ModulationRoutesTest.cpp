/*
 * Checks the modulation route table, its source and destination tables, the host parameters built
 * from it and the small arithmetic helpers around it. The local enums restate source and
 * destination indices, and expectedGroup restates the grouping rule, so the tables are compared
 * with an independent copy rather than with themselves. Row position matters throughout: a route's
 * index fixes its place in the host's parameter list, its exceptional range and, for two sources,
 * the spelling of its name or id. Reordering or inserting rows therefore breaks several tests
 * together.
 */
#include "ParameterTestSupport.h"
#include "params/ModulationRoutes.h"
#include "params/ParameterCatalogue.h"
#include "params/ParameterLaws.h"
#include "params/ParameterNames.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

using namespace granular::modulation;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Plain enum, so the values convert to int and index sourceTable, the label and prefix arrays and
// SourceValues directly. The order is part of what is tested.
enum Source
{
    lfo1,
    lfo2,
    drift,
    cloudEnv1,
    randomSource,
    freeze,
    cloudEnv2
};
// Values run from 0 to 28 in the order of destinationTable; the kinds array in the first test
// relies on the same order.
enum Destination
{
    position,
    scan,
    grainSize,
    density,
    spray,
    rotate,
    layer,
    haze,
    freezePosition,
    center,
    pitch,
    cutoff,
    resonance,
    frequency,
    structure,
    brightness,
    damping,
    bodyPos,
    bodyMix,
    delayMix,
    reverbMix,
    volume,
    panVary,
    morphX,
    morphY,
    lfo1Rate,
    lfo2Rate,
    env1Time,
    env2Time,
};

// The group a route must have, from the destination it reaches and its source.
int expectedGroup (int source, int destination)
{
    // Destinations not named here fall to group 4, whatever the source.
    switch (destination)
    {
        case position:
        case grainSize:
        case density:
        case pitch:
        case center:
        case layer:
        case rotate:
        case spray:
        {
            // For these eight destinations the source decides between groups 1 and 0. Spray is the
            // odd one: LFO 1 to spray gives 0, while either cloud envelope to spray gives 1. Pitch
            // goes the other way, with 1 for LFO 1 and drift but 0 for the envelopes.
            const bool lfoRow = source == lfo1 && destination != spray;
            const bool driftRow = source == drift && (destination == position || destination == pitch);
            const bool envRow = (source == cloudEnv1 || source == cloudEnv2)
                                && (destination == position || destination == grainSize || destination == density
                                    || destination == spray);
            return lfoRow || driftRow || envRow ? 1 : 0;
        }
        case panVary:
        case freezePosition: return 0;
        case cutoff: return 2;
        case morphX:
        case morphY: return 3;
        case volume: return 5;
        case env1Time:
        case env2Time: return 6;
        default: return 4;
    }
}

// Passed to sourceUnitValue, which has to accept a type local to this test, so the member names
// and the indexing by source must match what it reads. A fresh one has every source inactive at
// zero.
struct SourceValues
{
    float value[numSources] {};
    bool active[numSources] {};
};
} // namespace

TEST (ModulationRoutes, SourceAndDestinationTables)
{
    const std::pair<const char*, bool> sources[] = {
        { "LFO 1", false },  { "LFO 2", false }, { "DRIFT", false },      { "CLOUD ENV 1", true },
        { "RANDOM", false }, { "FREEZE", true }, { "CLOUD ENV 2", true },
    };
    for (int s = 0; s < numSources; ++s)
    {
        EXPECT_STREQ (sourceTable[(size_t) s].name, sources[s].first);
        EXPECT_EQ (sourceTable[(size_t) s].unipolar, sources[s].second);
    }
    // One kind per destination in enum order, so pitch, at index 10, is the sole entry of kind 2.
    const int kinds[numDestinations] = { 0, 3, 4, 1, 3, 3, 3, 3, 0, 3, 2, 3, 4, 4, 3,
                                         3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4 };
    for (int d = 0; d < numDestinations; ++d)
        EXPECT_EQ (destinationTable[(size_t) d].kind, kinds[d]) << d;
    EXPECT_STREQ (destinationTable[pitch].name, "Pitch");
    EXPECT_STREQ (destinationTable[bodyPos].name, "Body Pos");
    EXPECT_STREQ (destinationTable[env2Time].name, "Env 2 Time");
}

TEST (ModulationRoutes, RowsJoinEachPairOnceWithTheirGroupAndName)
{
    // Both sets detect duplicates through insert, whose second result is false when the entry is
    // already there.
    std::set<std::pair<int, int>> pairs;
    std::set<std::string> ids;
    int groupCounts[7] {};
    for (int r = 0; r < numRoutes; ++r)
    {
        const auto& row = routeTable[(size_t) r];
        SCOPED_TRACE (row.id);
        // These bounds are ASSERTs because the indices go on to subscript labels, prefixes and
        // destinationTable; a bad row has to stop the test first.
        ASSERT_GE (row.source, 0);
        ASSERT_LT (row.source, numSources);
        ASSERT_GE (row.destination, 0);
        ASSERT_LT (row.destination, numDestinations);
        EXPECT_TRUE (pairs.insert ({ row.source, row.destination }).second);
        EXPECT_TRUE (ids.insert (row.id).second);
        EXPECT_EQ (row.group, expectedGroup (row.source, row.destination));
        ++groupCounts[row.group];

        // Display name: the source's label, " > ", the destination's name.
        const char* labels[] = { "LFO 1", "LFO 2", "Drift", "Cloud Env 1", "Random", "Freeze", "Cloud Env 2" };
        std::string label = labels[row.source];
        // Cloud Env 1 rows before index 120 carry the label without its number; later ones have it
        // in full.
        if (row.source == cloudEnv1 && r < 120)
            label = "Cloud Env";
        EXPECT_EQ (std::string (row.name), label + " > " + destinationTable[(size_t) row.destination].name);

        const char* prefixes[] = { "lfo", "lfo2", "drift", "cloudEnv", "random", "freeze", "cloudEnv2" };
        std::string prefix = prefixes[row.source];
        // LFO 1 ids start with "lfoTo" up to row 141 and with "lfo1To" from row 142 on.
        if (row.source == lfo1 && r >= 142)
            prefix = "lfo1";
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test. The added "To" keeps "lfo" from accepting an id that begins with "lfo2To".
        EXPECT_EQ (std::string (row.id).rfind (prefix + "To", 0), 0u);
        EXPECT_EQ (row.maximum, 1.0f);
    }
    // The counts add up to 186, which is 7 sources times 29 destinations less the 17 pairs left
    // out.
    const int expectedCounts[7] = { 44, 17, 6, 12, 86, 7, 14 };
    for (int g = 0; g < 7; ++g)
        EXPECT_EQ (groupCounts[g], expectedCounts[g]) << "group " << g;

    // The seventeen pairs without a route.
    std::set<std::pair<int, int>> missing = { { lfo1, lfo1Rate }, { lfo2, lfo2Rate } };
    for (int d : { position, scan, grainSize, density, spray, rotate, layer, haze, freezePosition, center, pitch,
                   cutoff, resonance, morphX, morphY })
        missing.insert ({ freeze, d });
    // Compares absence in both directions: a pair lacks a route exactly when it is listed as
    // missing, so an extra route fails as surely as a lost one.
    for (int s = 0; s < numSources; ++s)
        for (int d = 0; d < numDestinations; ++d)
            EXPECT_EQ (pairs.count ({ s, d }) == 0, missing.count ({ s, d }) == 1) << s << " " << d;
}

TEST (ModulationRoutes, ExceptionalRangesIntervalsAndDefaults)
{
    struct Exception
    {
        int r;
        float minimum, interval, defaultValue;
    };
    // Keyed by row index, so a row inserted ahead of these shifts them all. Row 42 differs from
    // the common values just in its default, 0.5; rows with minimum 0 also have a default of 0.5.
    const Exception exceptions[] = {
        { 0, -1, 0.0001f, 0 },     { 1, -1, 0.0001f, 0 },     { 2, -1, 0.0001f, 0 },      { 3, -1, 0.0001f, 0 },
        { 4, -1, 0.0001f, 0 },     { 5, -1, 0.0001f, 0 },     { 6, -1, 0.0001f, 0 },      { 7, -1, 0.0001f, 0 },
        { 9, -1, 0.0001f, 0 },     { 42, -1, 0, 0.5f },       { 63, -1, 0.0001f, 0.3f },  { 64, 0, 0.0001f, 0.5f },
        { 65, 0, 0.0001f, 0.5f },  { 74, 0, 0.0001f, 0.5f },  { 120, -1, 0.0001f, 0.3f }, { 121, 0, 0.0001f, 0.5f },
        { 122, 0, 0.0001f, 0.5f }, { 131, 0, 0.0001f, 0.5f },
    };
    std::set<int> special;
    for (const auto& e : exceptions)
    {
        const auto& row = routeTable[(size_t) e.r];
        EXPECT_EQ (row.minimum, e.minimum) << e.r;
        EXPECT_EQ (row.interval, e.interval) << e.r;
        EXPECT_EQ (row.defaultValue, e.defaultValue) << e.r;
        special.insert (e.r);
    }
    // The 168 rows not listed above must share one shape: minimum -1, no snapping interval and
    // default 0.
    for (int r = 0; r < numRoutes; ++r)
        if (special.count (r) == 0)
        {
            EXPECT_EQ (routeTable[(size_t) r].minimum, -1.0f) << r;
            EXPECT_EQ (routeTable[(size_t) r].interval, 0.0f) << r;
            EXPECT_EQ (routeTable[(size_t) r].defaultValue, 0.0f) << r;
        }
}

TEST (ModulationRoutes, RouteParametersFollowRandomBiasInRouteOrder)
{
    auto host = std::make_unique<vesmar::test::ParameterHost>();
    const auto& all = host->getParameters();
    ASSERT_EQ (all.size(), granular::params::numParameters);
    // The two fixed neighbours pin the block of routes: 186 parameters from index 231 end at 416,
    // and "cloudEnvEnabled" follows at 417.
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (all[230])->getParameterID(), "randomBias");
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (all[417])->getParameterID(), "cloudEnvEnabled");
    for (int r = 0; r < numRoutes; ++r)
    {
        const auto& row = routeTable[(size_t) r];
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (all[231 + r]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_EQ (p->range.start, row.minimum);
        EXPECT_EQ (p->range.end, row.maximum);
        EXPECT_EQ (p->range.interval, row.interval);
        // The default is read through the base class, since AudioParameterFloat makes its own
        // getDefaultValue private. It comes back normalised, so it is converted to plain units:
        // over -1 to 1, a default of 0.3 is held as 0.65.
        auto& ranged = static_cast<juce::RangedAudioParameter&> (*p);
        EXPECT_FLOAT_EQ (ranged.convertFrom0to1 (ranged.getDefaultValue()), row.defaultValue);
    }
    // Three effects of the range on a set value: a minimum of 0 clamps -0.4 to 0, an interval of 0
    // keeps 0.333333 as it is, and an interval of 0.0001 snaps it to 0.3333.
    EXPECT_FLOAT_EQ (host->setPlain ("cloudEnvToGrainSize", -0.4f), 0.0f);
    EXPECT_FLOAT_EQ (host->setPlain ("lfoToResonance", 0.333333f), 0.333333f);
    EXPECT_NEAR (host->setPlain ("lfoToCutoff", 0.333333f), 0.3333f, 1.0e-6f);
}

TEST (ModulationRoutes, FindRoute)
{
    // Pairs without a route and indices just outside either table, such as source 7 or destination
    // 29, all give -1.
    EXPECT_EQ (findRoute (freeze, position), -1);
    EXPECT_EQ (findRoute (lfo1, lfo1Rate), -1);
    EXPECT_EQ (findRoute (7, position), -1);
    EXPECT_EQ (findRoute (-1, position), -1);
    EXPECT_EQ (findRoute (lfo1, 29), -1);
    EXPECT_EQ (findRoute (randomSource, pitch), 87);
    EXPECT_EQ (findRoute (cloudEnv2, frequency), 132);
    // Every row must be found again from its own pair, which holds only while no pair occurs
    // twice.
    for (int r = 0; r < numRoutes; ++r)
        EXPECT_EQ (findRoute (routeTable[(size_t) r].source, routeTable[(size_t) r].destination), r);
}

TEST (ModulationRoutes, ModulationHelpers)
{
    struct Case
    {
        float value, amount, floor, expected;
    };
    // The results fit an amount that takes a share of the room left in its direction. From 0.5
    // with floor -1, an amount of -1 covers the whole 1.5 down to -1; from 0, 0.5 covers half the
    // way to 1. A value of 1.5 is first brought to 1, and an amount of 3 acts as 1. A NaN amount
    // behaves like zero.
    const Case aboveFloor[] = {
        { 1.5f, 0.0f, -1.0f, 1.5f }, // zero amount: untouched, not clamped
        { 1.5f, notANumber, 0.0f, 1.5f },  { 1.5f, 0.5f, 0.0f, 1.0f },    { 0.5f, -1.0f, -1.0f, -1.0f },
        { 0.0f, 0.5f, -1.0f, 0.5f },       { 0.0f, -0.5f, -1.0f, -0.5f }, { 0.5f, 3.0f, 0.0f, 1.0f },
        { notANumber, 0.5f, -1.0f, 0.0f }, // NaN reads as the floor
    };
    for (const auto& c : aboveFloor)
        EXPECT_FLOAT_EQ (modulateAboveFloor (c.value, c.amount, c.floor), c.expected)
            << c.value << " " << c.amount << " " << c.floor;

    // Same rule with floor 0: 0.5 + 0.5 * (1 - 0.5) = 0.75 upwards, and 0.5 - 0.5 * 0.5 = 0.25
    // downwards.
    EXPECT_FLOAT_EQ (modulateUnit (0.5f, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ (modulateUnit (0.5f, -0.5f), 0.25f);
    EXPECT_FLOAT_EQ (modulateUnit (0.5f, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ (modulateUnit (0.5f, -3.0f), 0.0f);
    EXPECT_FLOAT_EQ (modulateUnit (2.0f, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ (modulateUnit (notANumber, 0.5f), 0.5f);
    EXPECT_TRUE (std::isnan (modulateUnit (notANumber, notANumber))); // passes through untouched

    // Bipolar sources map -1..1 to 0..1, so 0.5 becomes 0.75, while unipolar ones are just
    // clamped. NaN gives 0 for both kinds, not the bipolar midpoint of 0.5.
    EXPECT_FLOAT_EQ (sourceToUnit (lfo1, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ (sourceToUnit (lfo1, -2.0f), 0.0f);
    EXPECT_FLOAT_EQ (sourceToUnit (cloudEnv1, -0.5f), 0.0f);
    EXPECT_FLOAT_EQ (sourceToUnit (freeze, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ (sourceToUnit (randomSource, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ (sourceToUnit (drift, notANumber), 0.0f);
    EXPECT_FLOAT_EQ (sourceToUnit (cloudEnv2, notANumber), 0.0f);

    SourceValues values;
    values.value[lfo1] = -1.0f;
    values.active[lfo1] = true;
    values.value[cloudEnv2] = 0.25f;
    values.active[cloudEnv2] = true;
    values.value[randomSource] = 1.0f; // inactive
    // The selector is one more than the source index, with 0 for no source. That and the
    // out-of-range 8 and -3 give 1, which leaves a product unchanged.
    EXPECT_FLOAT_EQ (sourceUnitValue (values, 0), 1.0f);
    EXPECT_FLOAT_EQ (sourceUnitValue (values, 8), 1.0f);
    EXPECT_FLOAT_EQ (sourceUnitValue (values, -3), 1.0f);
    EXPECT_FLOAT_EQ (sourceUnitValue (values, 1 + randomSource), 1.0f);
    EXPECT_FLOAT_EQ (sourceUnitValue (values, 1 + lfo1), 0.0f);
    EXPECT_FLOAT_EQ (sourceUnitValue (values, 1 + cloudEnv2), 0.25f);
}

TEST (ModulationRoutes, AudioThreadFunctionsAllocateNothing)
{
    vesmar::test::AllocationCounter allocations;
    float sink = 0.0f;
    // Negative i gives negative remainders, so findRoute also meets out-of-range indices, while i
    // & 3 stays within 0 to 3. Here v runs from -3.7 to about 73.6, well past the unit ranges.
    for (int i = -10; i < 200; ++i)
    {
        const float v = (float) i * 0.37f;
        sink += modulateAboveFloor (v, 0.3f, -1.0f) + modulateUnit (v, -0.2f) + sourceToUnit (i & 3, v);
        sink += (float) findRoute (i % 7, i % 29);
        sink += granular::fader::positionFromDecibels (v) + granular::fader::decibelsFromPosition (v * 0.01f);
        sink += granular::snapSliceCount (v) + granular::params::faderLawSnap (v) + granular::params::attackSnap (v);
        sink += granular::params::inputGainSnap (v) + granular::params::grainPeriodsSnap (v);
        sink += granular::params::IntervalSnap { 0.01f }(0.0f, 1.0f, v);
    }
    // Checked after the loop, so no assertion runs among the counted calls. Summing into sink and
    // testing it keeps the results in use.
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_TRUE (std::isfinite (sink));
}
