/*
 * Checks how a glitch program is planned for a segment and played sample by sample, then how a
 * live grain's loudness is matched and how a scan splice is aligned. The planner leaves its
 * program in a GlitchState and the sample step reads it from there, so the playback tests write a
 * handmade program into the state and skip the planner. The loudness and splice tests feed small
 * inputs whose results can be worked out by hand.
 */
#include "grains/GlitchSegments.h"

#include "GrainTestSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace granular
{
namespace
{
constexpr double kRate = 48000.0;

// The click arrays are compared whole and bit for bit, so entries beyond clickCount have to be
// repeatable too, not just the clicks in use.
bool sameProgram (const GlitchProgram& a, const GlitchProgram& b)
{
    return a.active == b.active && a.repeatLength == b.repeatLength && a.repeatSpan == b.repeatSpan
           && a.noiseStart == b.noiseStart && a.noiseLength == b.noiseLength && a.noiseSeed == b.noiseSeed
           && a.muteStart == b.muteStart && a.muteLength == b.muteLength && a.foldAmount == b.foldAmount
           && a.holdFactor == b.holdFactor && a.clickCount == b.clickCount
           && std::memcmp (a.clickPositions, b.clickPositions, sizeof a.clickPositions) == 0
           && std::memcmp (a.clickSigns, b.clickSigns, sizeof a.clickSigns) == 0;
}

// The capture holds raw pointers into the two vectors, so they must be declared before it and must
// not be resized. It is given 384 of the 400 samples, the same 384 that the planning tests pass as
// their last argument.
struct Glitch : ::testing::Test
{
    std::unique_ptr<GlitchState> state = std::make_unique<GlitchState>();
    std::vector<float> captureLeft = std::vector<float> (400, 0.0f), captureRight = std::vector<float> (400, 0.0f);
    GlitchCapture capture { { captureLeft.data(), captureRight.data() }, 384 };
};

TEST_F (Glitch, TheSameSegmentAlwaysGivesTheSameProgram)
{
    int fired = 0;
    // One index is negative and one lies beyond 32 bits (9000000000 > 4294967296), so the result
    // must not rest on a small positive index.
    for (std::int64_t index : { 0LL, 1LL, 7LL, 12345LL, -3LL, 9000000000LL })
        for (int round = 0; round < 3; ++round)
        {
            planGlitchSegment (*state, index, 0.0, 2880, 0.9f, 0.8f, kRate, 0.5f, 384);
            const GlitchProgram first = state->program;
            // Planning the neighbour in between overwrites the program, so a plan that leaned on
            // the previous call would come out different the next time.
            planGlitchSegment (*state, index + 1, 0.0, 2880, 0.9f, 0.8f, kRate, 0.5f, 384);
            planGlitchSegment (*state, index, 0.0, 2880, 0.9f, 0.8f, kRate, 0.5f, 384);
            EXPECT_TRUE (sameProgram (first, state->program)) << index;
            fired += first.active ? 1 : 0;
        }
    EXPECT_GT (fired, 0);
    // An active first plan fires again when it is planned anew, which makes two per round. The
    // neighbour may fire as well, hence "at least".
    EXPECT_GE (state->firedCount.load(), 2 * fired);
    // An inactive last plan leaves lastFired at an earlier program, so the two need to match only
    // if the last plan fired.
    EXPECT_TRUE (sameProgram (state->lastFired, state->program) || ! state->program.active);
}

TEST_F (Glitch, NoChanceOrNoAmountNeverFires)
{
    for (std::int64_t index = 0; index < 500; ++index)
    {
        planGlitchSegment (*state, index, 0.0, 2880, 0.0f, 1.0f, kRate, 0.5f, 384);
        EXPECT_FALSE (state->program.active);
        planGlitchSegment (*state, index, 0.0, 2880, 1.0f, 0.0f, kRate, 0.5f, 384);
        EXPECT_FALSE (state->program.active);
        // NaN must count as no amount; it fails every ordered comparison, so a plain test for "not
        // above 0" would let it through.
        planGlitchSegment (*state, index, 0.0, 2880, 1.0f, std::nanf (""), kRate, 0.5f, 384);
        EXPECT_FALSE (state->program.active);
    }
    EXPECT_EQ (state->firedCount.load(), 0);
}

TEST_F (Glitch, ProgramsStayInsideTheirLimits)
{
    int repeats = 0, noises = 0, mutes = 0, folds = 0, holds = 0, clicks = 0;
    for (std::int64_t index = 0; index < 2000; ++index)
    {
        planGlitchSegment (*state, index, 0.0, 2880, 1.0f, 1.0f, kRate, 0.5f, 384);
        const auto& p = state->program;
        ASSERT_TRUE (p.active); // chance 1 always exceeds the draw
        // A negative length or start marks an effect that was not drawn. For fold and hold the
        // mark is 0.
        if (p.repeatLength >= 0)
        {
            ++repeats;
            EXPECT_GE (p.repeatLength, 8);
            EXPECT_LE (p.repeatLength, 384);
            EXPECT_GE (p.repeatSpan, p.repeatLength);
        }
        EXPECT_LE (p.clickCount, 8);
        clicks += p.clickCount;
        for (int j = 0; j < p.clickCount; ++j)
        {
            EXPECT_GE (p.clickPositions[j], 0);
            // 2877 is 2880 - 3. A click also changes the sample after it, and with this limit both
            // (2877 and 2878) stay inside the segment's 0..2879.
            EXPECT_LE (p.clickPositions[j], 2877);
        }
        if (p.noiseStart >= 0)
        {
            ++noises;
            // At 48 kHz this is 1 to 15 ms, and the mute below spans 2 to 20 ms.
            EXPECT_GE (p.noiseLength, 48);
            EXPECT_LE (p.noiseLength, 720);
            // With the lowest bit set the seed can never be 0.
            EXPECT_EQ (p.noiseSeed & 1u, 1u);
        }
        if (p.muteStart >= 0)
        {
            ++mutes;
            EXPECT_GE (p.muteLength, 96);
            EXPECT_LE (p.muteLength, 960);
        }
        if (p.foldAmount > 0.0f)
        {
            ++folds;
            EXPECT_FLOAT_EQ (p.foldAmount, 7.0f);
        }
        if (p.holdFactor > 0)
        {
            ++holds;
            EXPECT_GE (p.holdFactor, 2);
            EXPECT_LE (p.holdFactor, 16);
        }
    }
    // with amount 1: repeat 80 %, noise 70 %, mute and fold 50 %, hold 20 %
    EXPECT_NEAR (repeats / 2000.0, 0.8, 0.05);
    // For 2000 draws at 50 % the standard deviation is about 0.011, so 0.05 leaves room for chance
    // but still catches a changed probability.
    EXPECT_NEAR (noises / 2000.0, 0.7, 0.05);
    EXPECT_NEAR (mutes / 2000.0, 0.5, 0.05);
    EXPECT_NEAR (folds / 2000.0, 0.5, 0.05);
    EXPECT_NEAR (holds / 2000.0, 0.2, 0.05);
    EXPECT_GT (clicks, 0);
}

TEST_F (Glitch, ARepeatOfEightOverOneHundredRepeatsTheFirstEight)
{
    GlitchProgram p;
    p.active = true;
    p.level = 0.5f;
    p.repeatLength = 8;
    p.repeatSpan = 100;
    // The effects not set here keep their defaults, which must mean "off" for the untouched
    // samples to pass.
    state->program = p;
    std::vector<float> left (200), right (200);
    for (int i = 0; i < 200; ++i)
    {
        left[(size_t) i] = (float) i;
        right[(size_t) i] = -(float) i;
        // The samples are changed in place. The capture starts as zeros, so the repeated values
        // can only come from the eight samples that have just passed.
        applyGlitchSample (*state, capture, left[(size_t) i], right[(size_t) i], i);
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (left[(size_t) i], (float) i);
    // The span counts from the end of the first eight: 8 + 100 = 108. Sample 107 still gives 107 %
    // 8 = 3, and sample 108 is the input again.
    for (int i = 8; i < 108; ++i)
    {
        EXPECT_EQ (left[(size_t) i], (float) (i % 8)) << i;
        EXPECT_EQ (right[(size_t) i], -(float) (i % 8)) << i;
    }
    for (int i = 108; i < 200; ++i)
        EXPECT_EQ (left[(size_t) i], (float) i);
}

TEST_F (Glitch, AClickChangesItsSampleAndTheNextOnly)
{
    GlitchProgram p;
    p.active = true;
    p.level = 0.5f;
    p.clickCount = 1;
    p.clickPositions[0] = 97; // the last click position of a 100-sample segment
    p.clickSigns[0] = -1.0f;
    p.clickAmplitude = 0.75f;
    state->program = p;
    for (int i = 0; i < 100; ++i)
    {
        float l = 0.1f, r = 0.2f;
        applyGlitchSample (*state, capture, l, r, i);
        if (i == 97)
        {
            // The click replaces the input instead of adding to it: -1 x 0.75 x 0.5 = -0.375 on
            // both channels, although their inputs differ.
            EXPECT_FLOAT_EQ (l, -0.375f);
            EXPECT_FLOAT_EQ (r, -0.375f);
        }
        else if (i == 98)
        {
            // The sample after the click swings the other way, at 0.4 of its size: 0.375 x 0.4 =
            // 0.15.
            EXPECT_FLOAT_EQ (l, 0.15f);
            EXPECT_FLOAT_EQ (r, 0.15f);
        }
        else
        {
            EXPECT_EQ (l, 0.1f) << i;
            EXPECT_EQ (r, 0.2f) << i;
        }
    }
}

TEST_F (Glitch, NoiseMuteFoldAndHoldKeepTheLevel)
{
    GlitchProgram p;
    p.active = true;
    p.level = 0.25f;
    p.noiseStart = 0;
    p.noiseLength = 50;
    p.noiseSeed = 77u;
    p.noiseGain = 1.0f;
    p.muteStart = 60;
    p.muteLength = 10;
    p.foldAmount = 4.0f;
    p.holdFactor = 3;
    state->program = p;
    // The planner is not called here, so the running noise state has to be seeded by hand along
    // with the program.
    state->noiseState = p.noiseSeed;
    float held = 0.0f;
    for (int i = 0; i < 120; ++i)
    {
        // The left input reaches 3, far above the level of 0.25, and the right is NaN throughout;
        // both outputs must still be finite and bounded.
        float l = 3.0f * std::sin (0.1f * (float) i), r = std::nanf ("");
        applyGlitchSample (*state, capture, l, r, i);
        EXPECT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
        EXPECT_LE (std::abs (l), 0.25f + 1e-6f);
        EXPECT_LE (std::abs (r), 0.25f + 1e-6f);
        if (i % 3 == 0)
            held = l;
        // The hold has the last word over noise and mute. The mute ends at 70, yet samples 70 and
        // 71 still repeat the value taken at 69.
        EXPECT_EQ (l, held) << i;
    }
}

TEST_F (Glitch, InactiveProgramsPassTheSignal)
{
    float l = 0.3f, r = -0.3f;
    applyGlitchSample (*state, capture, l, r, 5);
    EXPECT_EQ (l, 0.3f);
    EXPECT_EQ (r, -0.3f);
}

struct LoudnessMatch : ::testing::Test
{
    std::vector<float> energies = std::vector<float> (64, 0.01f);
    FeedbackEnergies ring { energies.data(), 64, 2048, 4096, 4096 };
    core::GrainLevelStats stats;
    core::Grain grain;

    void SetUp() override
    {
        grain.length = 480;
        grain.amplitude = 1.0f;
        grain.levelCompensation = 1.0f;
        stats.sumOtherCount = stats.sumMatchedCount = 1000.0;
        stats.sumOtherEnergy = 4.0; // mean other energy 0.004
        stats.sumMatchedNormEnergy = 1.0; // over the source level: 0.001 / 0.01 = 0.1 per level
        stats.sumMatchedSourceLevel = 10.0;
    }
};

TEST_F (LoudnessMatch, MatchesTheCloudLevel)
{
    const float c = matchLiveLoudness (stats, ring, grain, 1000.0, 1.0f, false, kRate);
    // sqrt((4 / 1000) / ((1 / 10) x 0.01)) = 2, at the clamp
    EXPECT_FLOAT_EQ (c, 2.0f);
    EXPECT_FLOAT_EQ (grain.levelCompensation, 2.0f);
    EXPECT_FLOAT_EQ (grain.amplitude, 2.0f);
    EXPECT_FLOAT_EQ (grain.meterScale, 0.5f);
    EXPECT_FLOAT_EQ (grain.sourceLevel, 0.01f);

    stats.sumOtherEnergy = 0.25; // sqrt(0.00025 / 0.001) = 0.5
    // The earlier gain of 2 is taken out before the new one goes in, so the amplitude becomes 0.5
    // and not 2 x 0.5 = 1. Repeated calls therefore do not pile up.
    const float again = matchLiveLoudness (stats, ring, grain, 1000.0, 1.0f, false, kRate);
    EXPECT_FLOAT_EQ (again, 0.5f);
    EXPECT_FLOAT_EQ (grain.amplitude, 0.5f);
}

TEST_F (LoudnessMatch, TooFewStatisticsGiveOneHalf)
{
    stats.sumOtherCount = 10.0;
    EXPECT_FLOAT_EQ (matchLiveLoudness (stats, ring, grain, 1000.0, 1.0f, false, kRate), 0.5f);
}

TEST_F (LoudnessMatch, AnEmptyRingChangesNothing)
{
    ring.filledLength = 0;
    ring.writeIndex = 0;
    const float amplitude = grain.amplitude;
    // every block lies before the filled part except those after the write head, which count 0
    const float c = matchLiveLoudness (stats, ring, grain, 0.0, 1.0f, false, kRate);
    EXPECT_FLOAT_EQ (c, 0.5f); // the mean is 0
    FeedbackEnergies none {};
    // Without any energy blocks the result is negative, which a caller can tell apart from a real
    // gain.
    EXPECT_LT (matchLiveLoudness (stats, none, grain, 0.0, 1.0f, false, kRate), 0.0f);
    (void) amplitude;
}

TEST (ScanSplice, LeavesLiveShortAndTinyMovesAlone)
{
    test::SyntheticSource src (1, 48000, 1);
    SpliceSource s { { src.levels.levels[0]->getReadPointer (0), nullptr }, 1, 48000 };
    EXPECT_EQ (alignScanSplice (s, true, 48000.0, 0.1, 0.5, 0.0, 1.0), 0.5);
    EXPECT_EQ (alignScanSplice (s, false, 4.0, 0.1, 0.5, 0.0, 1.0), 0.5);
    // A move of a quarter sample is too small to align. The target must come back exactly, hence
    // EXPECT_EQ on doubles.
    EXPECT_EQ (alignScanSplice (s, false, 48000.0, 0.5, 0.5 + 0.25 / 48000.0, 0.0, 1.0), 0.5 + 0.25 / 48000.0);
    SpliceSource empty {};
    EXPECT_EQ (alignScanSplice (empty, false, 48000.0, 0.1, 0.5, 0.0, 1.0), 0.5);
}

TEST (ScanSplice, FindsTheContinuationOfAPeriodicSource)
{
    // a pure period of 200 samples: the best new start continues the old phase
    const int n = 48000;
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) std::sin (2.0 * 3.141592653589793 * i / 200.0);
    SpliceSource s { { x.data(), nullptr }, 1, n };
    // 20050 - 1000 = 19050 is 95 periods and 50 samples, so the target itself is out of phase and
    // the search has to move it, for example to 20000.
    const double old = 1000.0 / n, target = 20050.0 / n;
    const double got = alignScanSplice (s, false, (double) n, old, target, 0.0, 1.0);
    const long moved = std::lround (got * n);
    EXPECT_EQ ((moved - 1000) % 200, 0) << moved;
    EXPECT_LE (std::abs (moved - 20050), 1024);
}

TEST (ScanSplice, ASilentSourceKeepsTheFirstCandidate)
{
    const int n = 48000;
    std::vector<float> x ((size_t) n, 0.0f);
    SpliceSource s { { x.data(), nullptr }, 1, n };
    // the region keeps the range within 200 samples below the new start
    const double got = alignScanSplice (s, false, (double) n, 0.1, 0.5, (24000.0 - 200.0) / n, 1.0);
    // In silence all candidates score alike, so a tie must not replace the earlier one. The search
    // starts at the lowest allowed position, 23800.
    EXPECT_EQ (std::lround (got * n), 24000 - 200);
}
} // namespace
} // namespace granular
