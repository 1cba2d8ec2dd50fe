/*
 * Checks how an engine gets its random seeds and what state its tracks start in. One draw function
 * throws and the other counts, so both the fallback and the mixing of entropy can be predicted.
 * The mixed value is turned into a harmony and a melody seed per track, which must be non-zero and
 * distinct among the tracks. The defaults are read from an engine that has been neither prepared
 * nor rendered.
 */
#include "engine/Track.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>

using granular::GranularEngine;

namespace
{
std::uint32_t throwingDraw() { throw std::runtime_error ("no entropy"); }

int drawCount = 0;
std::uint32_t countingDraw() { return (std::uint32_t) ++drawCount; }

TEST (EngineSeeding, EntropyMixesTwoDrawsOrFallsBack)
{
    EXPECT_EQ (GranularEngine::mixEntropy (0x1234, &throwingDraw), 0x1234u);
    // countingDraw shares this counter, so it is reset to make the draws 1 and 2. The first fills
    // the high 32 bits and the second the low: 0x1234 becomes 0x100001236.
    drawCount = 0;
    EXPECT_EQ (GranularEngine::mixEntropy (0x1234, &countingDraw), 0x1234u ^ ((1ull << 32) | 2ull));
}

TEST (EngineSeeding, SeedsDistinctAndNonZeroWithAThrowingDevice)
{
    for (const std::uint64_t base : { 0ull, 1ull, 0xd1b54a32d192ed03ull, ~0ull })
    {
        const auto seeds = GranularEngine::trackSeeds (GranularEngine::mixEntropy (base, &throwingDraw));
        std::set<std::uint32_t> harmony, melody;
        for (const auto& s : seeds)
        {
            EXPECT_NE (s.harmony, 0u);
            EXPECT_NE (s.melody, 0u);
            harmony.insert (s.harmony);
            melody.insert (s.melody);
        }
        EXPECT_EQ (harmony.size(), 4u) << base;
        EXPECT_EQ (melody.size(), 4u) << base;
    }

    auto a = std::make_unique<GranularEngine> (&throwingDraw);
    // Both engines stay alive together; if the first were destroyed earlier, the second could be
    // given the same address and with it the same seeds.
    auto b = std::make_unique<GranularEngine> (&throwingDraw);
    std::set<std::uint32_t> words;
    for (const auto* engine : { a.get(), b.get() })
        for (int t = 0; t < GranularEngine::numTracks; ++t)
        {
            EXPECT_NE (engine->track (t).harmony.walk.rngState, 0u);
            EXPECT_NE (engine->track (t).harmony.melody.rng, 0u);
            words.insert (engine->track (t).harmony.walk.rngState);
        }
    // Different addresses give different seeds even without a random device.
    EXPECT_EQ (words.size(), 8u);
}

TEST (TrackConstruction, PoolsGeneratorsAndDefaults)
{
    auto engine = std::make_unique<GranularEngine>();
    for (int t = 0; t < GranularEngine::numTracks; ++t)
    {
        const auto& track = engine->track (t);
        EXPECT_EQ (track.index, t);
        for (int v = 0; v < 4; ++v)
        {
            EXPECT_EQ (track.grains.cloudPools[v].size(), 320u);
            EXPECT_EQ (track.grains.freezePools[v].size(), 320u);
            EXPECT_FALSE (track.grains.cloudPools[v][319].active);
        }
        // 2560 is 2 * 4 * 320: room for every grain of the cloud and freeze pools of all four
        // voices.
        for (const auto& buffer : track.display.grains)
            EXPECT_EQ (buffer.size(), 2560u);
        EXPECT_TRUE (track.grains.noteActive[0]);
        EXPECT_FALSE (track.grains.noteActive[1] || track.grains.noteActive[2] || track.grains.noteActive[3]);
        EXPECT_EQ (track.snapshots[0], nullptr);
        EXPECT_FLOAT_EQ (track.windows.hann[512], 1.0f);
        EXPECT_FLOAT_EQ (track.windows.hann[0], 0.0f);
    }

    // Track 0's second LFO starts from its fixed seed, not the formula.
    granular::XorShift128Plus fixed;
    fixed.seed (0xc2b2ae3d27d4eb4full);
    // The held value is the generator's first draw between -1 and 1, so a generator freshly seeded
    // here repeats it exactly and the comparison needs no tolerance.
    EXPECT_EQ (engine->track (0).modulation.lfo[1].held, fixed.nextFloatInRange (-1.0f, 1.0f));
    granular::XorShift128Plus formula;
    formula.seed (0x7f4a7c159e3779b9ull);
    EXPECT_NE (engine->track (0).modulation.lfo[1].held, formula.nextFloatInRange (-1.0f, 1.0f));

    // No two tracks share a per-voice generator state.
    std::set<std::uint64_t> states;
    // Comparing the first state word is enough, since states that differ there differ as a whole.
    // Four per track make 16.
    for (int t = 0; t < GranularEngine::numTracks; ++t)
        for (const auto& g : engine->track (t).grains.spawnerGenerators)
            states.insert (g.s[0]);
    EXPECT_EQ (states.size(), 16u);
}
} // namespace
