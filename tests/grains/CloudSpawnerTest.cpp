/*
 * Checks how cloud and note grains are spawned: the intervals between them and their pan, start
 * position, pitch, length and loudness. The plain tests call the timing and drawing functions
 * directly with fixed arguments. The fixture tests change a parameter snapshot and a spawn
 * context, start grains through spawnGrain, then read the voice's countdown or the active grains
 * in its pool. Countdowns, counters and random generators live in TrackGrains and carry over
 * between spawns, so the order of the spawns in a test is part of what it expects.
 */
#include "grains/CloudSpawner.h"
#include "harmony/Melody.h"
#include "harmony/TrackHarmony.h"
#include "harmony/Tuning.h"

#include "GrainTestSource.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace granular
{
namespace
{
constexpr double rate = 48000.0;

// Holds one track's grains, a one-channel source of 48000 samples and the context a spawn needs.
// gtest builds a new fixture for each test, so no countdown, counter or generator state leaks
// between tests.
struct Spawner : ::testing::Test
{
    test::SyntheticSource mono { 1, 48000 };
    std::unique_ptr<TrackGrains> grains = std::make_unique<TrackGrains>();
    // The block's settings the context reads as they stand in the snapshot.
    std::unique_ptr<core::ParameterSnapshot> snapshotRecord = std::make_unique<core::ParameterSnapshot>();
    // Bound to the record above, which must stay declared first because members are initialised in
    // order of declaration.
    core::ParameterSnapshot& snapshot = *snapshotRecord;
    SpawnContext c;
    VoiceSpawnValues values;

    void SetUp() override
    {
        // Called once, before the settings are written. The tests go on changing the snapshot and
        // spawn without reading it again, so they depend on the context seeing those later writes.
        c.readSnapshot (snapshot);
        // the scatter's points take their bias unscaled and the figure's ring is whole
        snapshot.scatter.biasScale = 1.0f;
        snapshot.vesmar.layerWidth = 1.0f;
        snapshot.density.linkOverlap = 1.0f;
        snapshot.region.end = 1.0f;
        // Each voice gets its own fixed seed, so the random checks give the same result on each
        // run. Tests that compare against a second TrackGrains must repeat exactly these seeds.
        for (int v = 0; v < TrackGrains::voices; ++v)
            grains->spawnerGenerators[v].seed (0x1234u + (uint64_t) v);
        c.frame.outputRate = rate;
        c.window.outputRate = rate;
        c.source.sourceLevels = &mono.levels;
        c.source.sourceLength = 48000.0;
        c.source.sourceRate = rate;
        c.source.blockLength = 256;
        snapshot.density.rate = 20.0f;
        c.size.sizeMs = 40.0f;
        c.density.grainCap = 320;
    }

    SpawnerVoiceState& voice (int v = 0) { return grains->cloud.voice[v]; }

    // Spawns one cloud grain at the sample and returns the interval it timed.
    double spawn (int sampleOffset = 0, int v = 0)
    {
        // The spawn adds its interval to the countdown instead of setting it, so the interval is
        // the difference and not the new value. The last argument is -1 for a cloud grain; the
        // note mode tests pass a slot number from 0 there.
        const double before = voice (v).grainCountdown;
        spawnGrain (*grains, c, values, v, sampleOffset, -1);
        return voice (v).grainCountdown - before;
    }

    // The grains of voice 0's pool that are playing, in start order of the slots.
    std::vector<const core::Grain*> playing (int v = 0) const
    {
        std::vector<const core::Grain*> out;
        for (const auto& g : grains->cloudPools[v])
            if (g.active)
                out.push_back (&g);
        return out;
    }

    // Frees the pools so that playing() shows just the next spawn's grain. Counters, countdown and
    // generators are left alone, which lets a test follow a sequence across calls.
    void stopAll()
    {
        for (auto& pool : grains->cloudPools)
            for (auto& g : pool)
                g.stop();
    }
};

TEST (SpawnerIntervals, GlitchMeanOverACycleIsTheBaseInterval)
{
    const double r = 1000.0;
    int repeats = 0;
    double sum = 0.0;
    int quick = 0;
    for (int step = 1; step <= 16; ++step)
    {
        // Steps run 1 to 15 and then 0, a whole cycle of 16, with the repeat count carried from
        // call to call. The mean holds only over the full cycle: nine quick steps of 0.4 r make
        // 3.6 r, so the other seven have to make up 12.4 r.
        const double i = glitchInterval (r, step % 16, repeats);
        sum += i;
        quick += i == 0.4 * r ? 1 : 0;
    }
    EXPECT_NEAR (sum / 16.0, r, 1e-9);
    EXPECT_EQ (quick, 9); // seven mask steps end a run
}

TEST (SpawnerIntervals, JitterDraws)
{
    // The logarithm of a draw of 0 has no finite value. The expected ln(1e6), about 13.8, is -ln
    // at 1e-6, so the longest Rain interval is about 13.8 times the base.
    EXPECT_NEAR (intervalJitter (2, false, 0.3, 0.0), std::log (1.0e6), 1e-9); // Rain at u = 0
    for (double u : { 0.0, 0.25, 0.9999 })
        EXPECT_GE (intervalJitter (0, false, u, 0.0), 0.05);
    EXPECT_EQ (intervalJitter (1, false, 0.0, 0.0), 1.0); // Pulse
    // With the second argument true, mode 0 gives exactly 1 as well, whatever it would have drawn.
    EXPECT_EQ (intervalJitter (0, true, 0.0, 0.0), 1.0);
}

TEST (SpawnerIntervals, BudgetCapNeverBelowATenthOfAHertz)
{
    // By the sum of the last row this would be 1 / 4 * 1000 / 1e7 = 0.000025, so the floor of 0.1
    // answers. Without a floor the interval, its inverse, would grow without limit.
    EXPECT_EQ (budgetCapRate (1, 1, 0, 4, 1.0e7), 0.1);
    EXPECT_NEAR (budgetCapRate (1, 100, 0, 1, 100.0), 1000.0, 1e-9);
    // 100 less 20 leaves 80, shared by 2 is 40, and 1000 / (4 * 50) is 5, which gives 200.
    EXPECT_NEAR (budgetCapRate (4, 100, 20, 2, 50.0), 80.0 / 2.0 * 1000.0 / 200.0, 1e-9);
}

TEST (SpawnerIntervals, RatchetGroupsSpanTheBaseInterval)
{
    const double thirtySecond = rate * 60.0 / 120.0 * 0.125; // 3000 samples
    struct Case
    {
        double r;
        // A base interval of 24000 has room for three steps of 3000, and the last takes the
        // remaining 15000. Three such steps would overrun 4000, so there the group becomes four
        // equal steps of 1000.
        double quick, last;
    } cases[] { { 24000.0, thirtySecond, 24000.0 - 3.0 * thirtySecond }, { 4000.0, 1000.0, 1000.0 } };
    for (const auto& k : cases)
    {
        // Starts at 0 for each case, since the counter tells ratchetInterval which of the four
        // steps it is on.
        int counter = 0;
        double total = 0.0;
        for (int i = 0; i < 4; ++i)
        {
            const double step = ratchetInterval (k.r, rate, 120.0, counter);
            EXPECT_DOUBLE_EQ (step, i < 3 ? k.quick : k.last);
            total += step;
        }
        EXPECT_NEAR (total, k.r, 1e-9);
    }
}

TEST_F (Spawner, GlitchCloudMeanIntervalIsTheBaseInterval)
{
    // Both order flags and interval mode 4 are set together here; the ratchet test sets
    // ratchetOrGlitch without glitch.
    snapshot.order.glitch = true;
    snapshot.order.ratchetOrGlitch = true;
    c.scatter.intervalMode = 4;
    double sum = 0.0;
    // Sixteen spawns make one whole glitch cycle. Fewer would not average to the base interval of
    // 48000 / 20 = 2400 samples.
    for (int i = 0; i < 16; ++i)
    {
        sum += spawn();
        stopAll();
    }
    EXPECT_NEAR (sum / 16.0, rate / 20.0, 1e-6);
}

TEST_F (Spawner, PulseAddsTheBaseIntervalAndTheDensityLinkIsCut)
{
    c.scatter.intervalMode = 1;
    EXPECT_NEAR (spawn(), rate / 20.0, 1e-9);
    snapshot.density.linked = true;
    snapshot.density.linkOverlap = 4.0f;
    c.size.sizeMs = 10.0f;
    // Linked, the rate ends at 500 grains a second, or 96 samples apart, in place of the 2400
    // samples that density.rate alone gave above.
    EXPECT_NEAR (spawn(), rate / 500.0, 1e-9);
}

TEST_F (Spawner, InwardScatterAlternatesFromTheOutside)
{
    snapshot.order.placement = 2;
    snapshot.pan.spreadTotal = 1.0f;
    // The sides alternate while the distance from the centre shrinks by 1/24 per grain. The
    // sequence depends on the placement counter, which stopAll does not reset.
    const float expected[] { 23.0f / 24.0f, -22.0f / 24.0f, 21.0f / 24.0f, -20.0f / 24.0f };
    for (float e : expected)
    {
        spawn();
        const auto g = playing();
        ASSERT_EQ (g.size(), 1u);
        EXPECT_NEAR (g[0]->pan, e, 1e-5);
        stopAll();
    }
}

TEST_F (Spawner, ZeroSpreadsLeaveThePointAtTheCentre)
{
    // A rotation has nothing to turn when the spreads are zero. The pan must then be the centre
    // exactly, without even a rounding error, hence EXPECT_EQ below.
    snapshot.scatter.rotation = 0.3f;
    snapshot.pan.center = 0.25f;
    for (int i = 0; i < 8; ++i)
        spawn();
    for (const auto* g : playing())
    {
        EXPECT_EQ (g->pan, 0.25f);
        EXPECT_NEAR (g->startPositionNorm, 0.0f, 1e-4f);
    }
}

TEST (SpawnerScatter, ClusterHasAtLeastThreeGrains)
{
    // Shared by all the calls: each one advances it once, whichever branch it takes, so 12 rounds
    // of 3 calls end at 36.
    int counter = 0;
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_GE (clusterLength (2.0f, 0.05f, false, 120.0f, counter), 3);
        EXPECT_GE (clusterLength (2.0f, 0.05f, true, 120.0f, counter), 3);
        EXPECT_GE (clusterLength (2000.0f, 400.0f, false, 300.0f, counter), 3);
    }
    EXPECT_EQ (counter, 36);
}

TEST (SpawnerScatter, FigurePointsLieInTheFigureAndWidthOneUsesEveryLayer)
{
    XorShift128Plus g;
    int index = 0;
    bool seen[44] {};
    for (int i = 0; i < 2000; ++i)
    {
        float x = 0.0f, y = 0.0f;
        const int t = pickFigurePoint (index, 0, 0.3f, 1.0f, 4, 0.0f, g, x, y);
        // These two are ASSERTs because t indexes seen on the next line; a value outside 0 to 43
        // would write past the array.
        ASSERT_GE (t, 0);
        ASSERT_LT (t, 44);
        seen[t] = true;
        EXPECT_LE (std::abs (x), 1.0f);
        EXPECT_LE (std::abs (y), 1.0f);
    }
    // 2000 draws over 44 places are about 45 for each if they fall evenly, so a place never seen
    // points to a layer left out and not to chance.
    for (bool s : seen)
        EXPECT_TRUE (s);
}

TEST_F (Spawner, PitchSpreadBelowHalfASemitoneNeverMovesThePitch)
{
    // The drawn offset is rounded to whole semitones: within 0.4 it always rounds to 0 and the
    // ratio stays exactly 1, while within 0.6 it can reach -1, 0 or 1.
    snapshot.spreads.pitch = 0.4f;
    for (int i = 0; i < 64; ++i)
    {
        spawn();
        for (const auto* g : playing())
            EXPECT_EQ (g->pitchRatio, 1.0f);
        stopAll();
    }
    snapshot.spreads.pitch = 0.6f;
    bool moved = false;
    for (int i = 0; i < 64; ++i)
    {
        spawn();
        for (const auto* g : playing())
        {
            const float semitones = 12.0f * std::log2 (g->pitchRatio);
            EXPECT_NEAR (semitones, std::round (semitones), 1e-4f);
            EXPECT_LE (std::abs (semitones), 1.0001f);
            // The small excess over 1 allows for float rounding in the ratio and its logarithm.
            moved = moved || semitones != 0.0f;
        }
        stopAll();
    }
    // Without this the second loop would also pass if the spread did nothing at all.
    EXPECT_TRUE (moved);
}

TEST (SpawnerWindow, WindowPowerStaysInRange)
{
    XorShift128Plus g;
    for (int i = 0; i < 500; ++i)
    {
        core::GrainParams p;
        p.windowShape = (int) (g.next() % 9);
        p.windowShapeParam = g.nextFloat();
        p.ripple = true;
        p.rippleDrift = (g.next() & 1) != 0;
        p.rippleDepth = 4.0f * g.nextFloat();
        p.rippleOffset = 2.0f * g.nextFloat() - 1.0f;
        p.ripplePhaseStep = 0.5 * g.nextFloat();
        p.noiseStep = 0.1 * g.nextFloat();
        // Gives 0 or a count from 2 to 31, never 1, so a single step is not covered here.
        p.rippleSteps = (g.next() & 1) != 0 ? 0 : 2 + (int) (g.next() % 30);
        const int n = 3 + (int) (g.next() % 5000);
        const float w = p.windowPower (n);
        EXPECT_GE (w, 0.5f);
        EXPECT_LE (w, 4.0f);
    }
    core::GrainParams plain;
    // A default window must give exactly 1, so that a grain without ripple keeps its level to the
    // bit.
    EXPECT_EQ (plain.windowPower (1000), 1.0f);
}

TEST_F (Spawner, RegionOfWidthZeroPutsEveryGrainAtItsStart)
{
    // The spreads and the scan have no width to act on, so all the grains must start at 0.3. A
    // division by the width would give a value that is not a number, and EXPECT_NEAR fails on that
    // too.
    snapshot.region.start = snapshot.region.end = 0.3f;
    snapshot.spreads.position = 1.0f;
    snapshot.spreads.motion = 0.5f;
    values.scanPhase = 0.7f;
    for (int i = 0; i < 40; ++i)
        spawn();
    for (const auto* g : playing())
        EXPECT_NEAR (g->startPositionNorm, 0.3f, 1e-6f);
}

TEST_F (Spawner, SpreadAtTheRegionEndFoldsBackInside)
{
    snapshot.region.start = 0.2f;
    snapshot.region.end = 0.6f;
    snapshot.spreads.position = 1.0f;
    snapshot.spreads.motion = 1.0f;
    // The scan sits on the region's end, so spread to the right would leave the region.
    values.scanPhase = 1.0f;
    int inside = 0;
    for (int i = 0; i < 60; ++i)
        spawn();
    for (const auto* g : playing())
    {
        EXPECT_GE (g->startPositionNorm, 0.2f - 1e-6f);
        EXPECT_LE (g->startPositionNorm, 0.6f + 1e-6f);
        // Tells folding from clamping: a clamp would also keep the grains in range but would pile
        // the overshoot up at 0.6. More than 20 of the 60 grains have to lie clearly below that.
        inside += g->startPositionNorm < 0.59f ? 1 : 0;
    }
    EXPECT_GT (inside, 20);
}

TEST_F (Spawner, LiveGrainsNeverStartJustBeforeTheWriteHead)
{
    snapshot.source.liveUncaptured = true;
    snapshot.source.live = true;
    snapshot.spreads.position = 1.0f;
    // Heads near both ends of the 48000 samples make the distance wrap round the source's end.
    for (int head : { 0, 100, 20000, 47990 })
    {
        snapshot.source.liveWritePosition = head;
        for (int i = 0; i < 200; ++i)
        {
            values.scanPhase = (float) i / 200.0f;
            spawn (i % 256);
            for (const auto* g : playing())
            {
                const double start = g->startPositionNorm * 48000.0;
                // Measures how far the start lies behind the head, going round the ring. fmod
                // keeps the sign of its first argument, so a start above the head needs one length
                // added: head 100 and start 47990 give -47890, then 110.
                double behind = std::fmod ((double) head - start, 48000.0);
                if (behind < 0.0)
                    behind += 48000.0;
                EXPECT_FALSE (behind < 8.0) << "head " << head << " start " << start;
            }
            stopAll();
        }
    }
}

TEST_F (Spawner, FeedbackGrainsReadFortySamplesBehindTheHead)
{
    test::SyntheticSource ring { 1, 9600 };
    snapshot.source.feedbackAmount = 1.0f;
    // The feedback context keeps a pointer to the local ring's levels, so ring has to outlive the
    // spawns below.
    c.source.feedback = { &ring.levels, 9600, 9600, 5000, 0.0 };
    snapshot.spreads.position = 1.0f;
    int fed = 0;
    for (int i = 0; i < 200; ++i)
    {
        // 37 shares no factor with 256, so the 200 spawns use 200 different offsets across the
        // block.
        const int offset = (i * 37) % 256;
        spawn (offset);
        for (const auto* g : playing())
        {
            ASSERT_TRUE (g->feedbackSource);
            ++fed;
            const double start = g->startPositionNorm * 9600.0;
            double behind = std::fmod (5000.0 + offset - start, 9600.0);
            if (behind < 0.0)
                behind += 9600.0;
            // behind is counted from the head at the grain's own sample, so taking the offset off
            // again leaves at least 40 samples behind the head at the block's start. With offset
            // 37 the head is at 5037, behind is at least 77 and the start is at most 4960, unless
            // it wraps. The tolerance covers the float position scaled by 9600.
            EXPECT_GE (behind, offset + 40.0 - 1e-3);
        }
        stopAll();
    }
    // With no grains at all the checks in the loop would pass unnoticed.
    EXPECT_GT (fed, 0);
}

TEST_F (Spawner, GrainsFollowTheTuningBlock)
{
    const tuning::TuningBlock just = tuning::makeJustTuningBlock();
    snapshot.scale.tuning = &just;
    snapshot.pitch.semitones = 4.0f;
    spawn();
    auto g = playing();
    ASSERT_EQ (g.size(), 1u);
    // The first check ties the grain to tunedPitch; the second, with a wider tolerance, ties that
    // to the known ratio 5/4, about 3.86 semitones where equal temperament has 4.
    EXPECT_NEAR (12.0f * std::log2 (g[0]->pitchRatio), tuning::tunedPitch (just, 4, 0), 1e-4f);
    EXPECT_NEAR (12.0f * std::log2 (g[0]->pitchRatio), 12.0f * std::log2 (5.0f / 4.0f), 1e-3f);
    stopAll();

    tuning::TuningBlock file;
    juce::String message;
    ASSERT_TRUE (
        tuning::parseTuningFile ("quarter.scl", "! q\nquarter\n4\n!\n300.0\n600.0\n900.0\n2/1\n", file, message));
    snapshot.scale.tuning = &file;
    // One step of a scale whose four notes lie 300 cents apart, so the grain must sound 3
    // semitones up and not 1.
    snapshot.pitch.semitones = 1.0f;
    spawn();
    g = playing();
    ASSERT_EQ (g.size(), 1u);
    EXPECT_NEAR (12.0f * std::log2 (g[0]->pitchRatio), tuning::tunedPitch (file, 1, 0), 1e-4f);
    EXPECT_NEAR (12.0f * std::log2 (g[0]->pitchRatio), 3.0f, 1e-3f);
}

TEST_F (Spawner, UpDownChordOrder)
{
    static const int triad[] { 0, 4, 7 };
    snapshot.chord.intervals = triad;
    snapshot.chord.toneCount = 3;
    snapshot.chord.order = 2;
    // Indices into triad, not semitones. The top and bottom tones are not repeated at the turns,
    // so three tones make a cycle of four grains.
    const int expected[] { 0, 1, 2, 1, 0, 1, 2 };
    for (int e : expected)
    {
        spawn();
        const auto g = playing();
        ASSERT_EQ (g.size(), 1u);
        EXPECT_NEAR (12.0f * std::log2 (g[0]->pitchRatio), (float) triad[e], 1e-4f);
        stopAll();
    }
}

// Runs two separately built TrackGrains through one shared context. All values are compared
// exactly, so a state kept elsewhere, or a draw taken in one and not the other, would show.
TEST_F (Spawner, SameSeedsAndContextGiveTheSameGrains)
{
    snapshot.order.placement = 4;
    snapshot.pan.spreadTotal = 0.8f;
    snapshot.spreads.position = 0.5f;
    snapshot.spreads.size = 0.5f;
    snapshot.spreads.pitch = 3.0f;
    snapshot.spreads.reverseProbability = 0.3f;
    snapshot.spreads.amp = 6.0f;
    auto other = std::make_unique<TrackGrains>();
    for (int v = 0; v < TrackGrains::voices; ++v)
        other->spawnerGenerators[v].seed (0x1234u + (uint64_t) v);
    for (int i = 0; i < 50; ++i)
    {
        spawnGrain (*grains, c, values, 0, i, -1);
        spawnGrain (*other, c, values, 0, i, -1);
        EXPECT_EQ (grains->cloud.voice[0].grainCountdown, other->cloud.voice[0].grainCountdown);
    }
    for (int i = 0; i < TrackGrains::poolSize; ++i)
    {
        // Compares the pools slot by slot, idle slots included, so both must also choose the same
        // slot for a grain.
        const auto& a = grains->cloudPools[0][(size_t) i];
        const auto& b = other->cloudPools[0][(size_t) i];
        ASSERT_EQ (a.active, b.active);
        EXPECT_EQ (a.length, b.length);
        EXPECT_EQ (a.pan, b.pan);
        EXPECT_EQ (a.pitchRatio, b.pitchRatio);
        EXPECT_EQ (a.amplitude, b.amplitude);
        EXPECT_EQ (a.startPositionNorm, b.startPositionNorm);
    }
}

TEST_F (Spawner, SpawningAllocatesNothing)
{
    static const int chord[] { 0, 3, 7, 10 };
    snapshot.chord.intervals = chord;
    snapshot.chord.toneCount = 4;
    snapshot.chord.stack = true;
    c.chord.notesPerSpawn = 4;
    snapshot.vesmar.enabled = true;
    snapshot.pan.spreadTotal = snapshot.spreads.position = 0.5f;
    c.ripple.on = true;
    c.ripple.amount = 0.5f;
    c.window.vary = 0.3f;
    c.window.perGrain = true;
    c.body.ring.active = true;
    c.body.ring.chance = 0.5f;
    // Built after the settings, so only the spawns are counted. playing() returns a vector and
    // therefore must not be called before the count is read.
    vesmar::test::AllocationCounter allocations;
    for (int i = 0; i < 500; ++i)
        spawn (i % 256);
    snapshot.density.noteMode = true;
    snapshot.note.voices = 4;
    for (int i = 0; i < 200; ++i)
    {
        // Moves the pair position between calls, so note mode does not run on the same values each
        // time.
        values.pairPosition = 0.1 + 0.001 * (i % 7);
        spawnGrain (*grains, c, values, 0, i % 256, i % 4);
    }
    EXPECT_EQ (allocations.count(), 0u);
    for (const auto* g : playing())
        EXPECT_TRUE (std::isfinite (g->amplitude));
}

TEST_F (Spawner, NoteModeFrequencyStaysInRange)
{
    snapshot.density.noteMode = true;
    snapshot.note.voices = 1;
    // 120 semitones are a factor of 1024. From whatever frequency within the bounds pitch 0 gives,
    // such a step leads outside them, so both limits have to act.
    for (float p : { -120.0f, 0.0f, 120.0f })
    {
        snapshot.pitch.semitones = p;
        spawnGrain (*grains, c, values, 0, 0, 0);
        // The slot's period is in samples, so the output rate over it is the frequency in hertz.
        const double f = rate / voice().slotPeriods[0];
        EXPECT_GE (f, 16.351600646972656 - 1e-6);
        EXPECT_LE (f, 2093.0048828125 + 1e-6);
    }
}

TEST_F (Spawner, RatchetAlternatesPanAndGroupsFourGrains)
{
    c.scatter.intervalMode = 3;
    snapshot.order.ratchetOrGlitch = true;
    snapshot.pan.spreadTotal = 0.5f;
    snapshot.density.rate = 2.0f; // R = 24000, a 32nd note at 120 BPM is 3000
    const double expected[] { 3000.0, 3000.0, 3000.0, 15000.0 };
    // Eight spawns cover two groups. The long fourth step, 24000 - 3 * 3000, brings each group
    // back onto the base interval.
    for (int i = 0; i < 8; ++i)
    {
        const double interval = spawn();
        EXPECT_NEAR (interval, expected[i % 4], 1e-9);
        const auto g = playing();
        ASSERT_EQ (g.size(), 1u);
        EXPECT_EQ (g[0]->pan, i % 2 == 0 ? -0.5f : 0.5f);
        stopAll();
    }
}

TEST_F (Spawner, BeatRateKeepsTheToneWithinABeat)
{
    static const int triad[] { 0, 4, 7 };
    snapshot.chord.intervals = triad;
    snapshot.chord.toneCount = 3;
    snapshot.chord.rate = 2;
    c.frame.beatsPerSample = 2.0 / rate; // 120 BPM
    std::vector<float> tones;
    for (int beat = 0; beat < 3; ++beat)
        for (int k = 0; k < 3; ++k)
        {
            // Three grains fall at 0, 0.25 and 0.5 of each beat. The tone may move on only when
            // the whole beat number changes, not with each grain as in the up and down order.
            c.frame.beatsAtStart = beat + 0.25 * k;
            spawn();
            const auto g = playing();
            ASSERT_EQ (g.size(), 1u);
            tones.push_back (std::round (12.0f * std::log2 (g[0]->pitchRatio)));
            stopAll();
        }
    const float expected[] { 0, 0, 0, 4, 4, 4, 7, 7, 7 };
    for (size_t i = 0; i < tones.size(); ++i)
        EXPECT_EQ (tones[i], expected[i]);
}

TEST_F (Spawner, MelodyRestStartsNothingButSchedules)
{
    auto melody = std::make_unique<harmony::MelodyState>();
    melody->on = true;
    melody->playing.active = true;
    melody->playing.length = 1;
    melody->playing.steps[0].rest = true;
    snapshot.harmony.melodyRunning = true;
    c.melody.melodyState = melody.get();
    c.scatter.intervalMode = 1;
    // The rest must still add its 2400 samples, or the countdown would not carry the voice past it
    // to the next step.
    EXPECT_NEAR (spawn(), rate / 20.0, 1e-9);
    EXPECT_TRUE (playing().empty());
    melody->playing.steps[0].rest = false;
    melody->lastStep = -1;
    spawn();
    EXPECT_EQ (playing().size(), 1u);
}

// With the melody playing the body from hits, each hit the spawner records is
// collected as a melody note at once, at the grain's sample, and only once.
TEST_F (Spawner, MelodyNotesAreCollectedAtEachRecordedHit)
{
    auto melody = std::make_unique<harmony::MelodyState>();
    melody->on = true;
    melody->playing.active = true;
    melody->playing.length = 4;
    harmony::MelodyEventClock clock;
    // Starts one before the first event, so after hit k it has to equal k.
    clock.lastEvent = -1;
    harmony::MelodyPitchContext pitch;
    harmony::MelodyCollectInput in;
    in.melodyBody = true;
    in.hitMode = true;
    harmony::MelodyHit copy[TrackHitList::kCapacity] {};
    snapshot.harmony.melodyRunning = true;
    c.melody.melodyBody = true;
    c.melody.melodyEventSource = true;
    c.melody.melodyState = melody.get();
    c.melody.melodyClock = &clock;
    c.melody.melodyPitch = &pitch;
    c.melody.melodyCollect = &in;
    c.melody.melodyHits = copy;
    grains->cloud.hits.enabled = true;
    // The gaps of 3090 and 3100 samples are all a little over the 3000 of a 32nd note at 120 BPM.
    const int offsets[] { 10, 3100, 6200, 9300 }; // a 32nd note apart at 120 BPM
    vesmar::test::AllocationCounter allocations;
    const auto before = allocations.count();
    for (int k = 0; k < 4; ++k)
    {
        spawn (offsets[k]);
        ASSERT_EQ (grains->cloud.hits.count, k + 1);
        ASSERT_EQ ((int) clock.collectedCount, k + 1) << "collected at the spawn, not later";
        EXPECT_EQ (melody->notes[k].sample, offsets[k]);
        EXPECT_EQ (clock.lastEvent, k);
    }
    EXPECT_EQ (allocations.count(), before);
    // a later collection of the block (the chunk end) finds nothing new
    harmony::collectMelodyNotes (*melody, clock, pitch, in, 12000, false);
    EXPECT_EQ ((int) clock.collectedCount, 4);
}

TEST_F (Spawner, DuoMakesAQuarterOfTheGrainsLong)
{
    snapshot.order.duo = true;
    c.size.sizeMs = 40.0f;
    int longGrains = 0, shortGrains = 0;
    for (int i = 0; i < 4000; ++i)
    {
        spawn();
        for (const auto* g : playing())
        {
            // 40 ms at 48000 is 1920 samples; the long grains are twice that and the short ones a
            // quarter of it.
            longGrains += g->length == 3840 ? 1 : 0;
            shortGrains += g->length == 480 ? 1 : 0;
        }
        stopAll();
    }
    // Shows that no other length occurs and that no spawn was lost, without which the share below
    // would mean little.
    EXPECT_EQ (longGrains + shortGrains, 4000);
    // Chance alone moves the share of 4000 draws by about 0.007, so 0.03 leaves ample room.
    EXPECT_NEAR (longGrains / 4000.0, 0.25, 0.03);
}

TEST_F (Spawner, WindowVaryRoundModeRepeatsEveryEightGrains)
{
    c.window.vary = 0.5f;
    c.window.varyRound = true;
    float first[8][4] {};
    for (int i = 0; i < 24; ++i)
    {
        // Draws directly, without a spawn, so nothing else advances the cloud's variation state.
        // The first 8 of the 24 draws are stored and the other 16 must repeat them exactly.
        const auto v = drawRippleVariation (c.window, grains->cloud);
        for (int k = 0; k < 4; ++k)
        {
            if (i < 8)
                first[i][k] = v.values[k];
            else
                EXPECT_EQ (v.values[k], first[i % 8][k]);
        }
    }
}

TEST_F (Spawner, WindowVaryZeroDrawsNothing)
{
    const uint64_t before = grains->cloud.varyState;
    core::GrainParams request;
    const core::GrainParams untouched = request;
    applyWindowVary (c.window, grains->cloud, request, 1000, &c.window.measure, 20.0f, false);
    c.window.perGrain = false;
    applyWindowVary (c.window, grains->cloud, request, 1000, nullptr, 20.0f, false);
    // An unchanged state proves that no random number was taken. A draw thrown away would leave
    // this grain alone but shift the variation of later ones.
    EXPECT_EQ (grains->cloud.varyState, before);
    EXPECT_EQ (grains->cloud.varyCounter, 0);
    EXPECT_EQ (request.kneeX, untouched.kneeX);
    EXPECT_EQ (request.attackKneeX, untouched.attackKneeX);
}

TEST_F (Spawner, TimbreWithoutFramesLeavesTheGrainAsItWas)
{
    snapshot.spreads.position = 0.4f;
    values.scanPhase = 0.3f;
    auto reference = std::make_unique<TrackGrains>();
    for (int v = 0; v < TrackGrains::voices; ++v)
        reference->spawnerGenerators[v].seed (0x1234u + (uint64_t) v);
    // The plain cloud reads a snapshot of its own, the same but for the order.
    const auto plainSnapshot = std::make_unique<core::ParameterSnapshot> (snapshot);
    SpawnContext plain = c;
    // The copied context still refers to the fixture's snapshot. Without this call the plain cloud
    // would see the timbre order switched on below as well.
    plain.readSnapshot (*plainSnapshot);
    static const int outside[] { 100, 200 }; // frames before the region
    snapshot.order.timbre = true;
    c.timbre.analysisPresent = true;
    // The copy was made before this, so the region has to be set in both snapshots. It begins at
    // sample 24000, and the frames at 100 and 200 fall outside it.
    snapshot.region.start = 0.5f;
    plainSnapshot->region.start = 0.5f;
    // The gains are null, so with no usable frame the spawner must not read them.
    c.timbre.loudness[0] = { outside, nullptr, 2, 0, 2400 };
    for (int i = 0; i < 20; ++i)
    {
        spawnGrain (*grains, c, values, 0, i, -1);
        spawnGrain (*reference, plain, values, 0, i, -1);
    }
    for (int i = 0; i < 20; ++i)
    {
        const auto& a = grains->cloudPools[0][(size_t) i];
        const auto& b = reference->cloudPools[0][(size_t) i];
        // Exact equality over 20 grains also shows that the failed search takes no extra random
        // draws, since one more would shift the later positions.
        EXPECT_EQ (a.startPositionNorm, b.startPositionNorm);
        EXPECT_EQ (a.amplitude, b.amplitude);
    }
}

TEST_F (Spawner, TimbrePlaysQuietFramesLowInTheRegion)
{
    static const int frames[] { 30000, 10000, 20000, 40000 }; // quietest first
    static const float gains[] { 2.0f, 1.5f, 1.0f, 0.5f };
    snapshot.order.timbre = true;
    c.timbre.analysisPresent = true;
    c.timbre.loudness[0] = { frames, gains, 4, 4, 2400 };
    // The scan picks by loudness rank and not by place: 0 is the quietest frame, which lies at
    // sample 30000.
    values.scanPhase = 0.0f;
    spawn();
    auto g = playing();
    ASSERT_EQ (g.size(), 1u);
    EXPECT_NEAR (g[0]->startPositionNorm * 48000.0, 30000.0, 1.0);
    stopAll();
    values.scanPhase = 0.99f;
    spawn();
    g = playing();
    ASSERT_EQ (g.size(), 1u);
    // 0.99 of four ranks is 3.96, the loudest frame, and the start lies some way into it. The
    // other frames begin at 30000 or lower.
    EXPECT_GT (g[0]->startPositionNorm * 48000.0, 40000.0);
}

TEST_F (Spawner, SliceHysteresisKeepsTheCurrentSlice)
{
    snapshot.slices.active = true;
    snapshot.slices.count = 4;
    snapshot.slices.length = 0.25;
    snapshot.slices.end = 1.0;
    const struct
    {
        float scan;
        int slice;
    } steps[] { { 0.2f, 0 }, { 0.26f, 0 }, { 0.31f, 0 }, { 0.33f, 1 }, { 0.24f, 1 }, { 0.18f, 0 } };
    for (const auto& k : steps)
    {
        values.scanPhase = k.scan;
        spawn();
        EXPECT_EQ (voice().sliceIndex, k.slice) << k.scan;
        for (const auto* g : playing())
        {
            EXPECT_GE (g->startPositionNorm, 0.25f * k.slice - 1e-4f);
            // The start is kept inside the held slice even when the scan has left it: at scan 0.31
            // the grain still starts at 0.25 or below.
            EXPECT_LE (g->startPositionNorm, 0.25f * (k.slice + 1) + 1e-4f);
        }
        stopAll();
    }
}

TEST_F (Spawner, GlideFindsTheNextScaleNote)
{
    snapshot.scale.type = 1; // major
    snapshot.scale.active = 1.0f;
    snapshot.pitch.glideSemitones = 3.0f;
    // Both targets are notes of the major scale: 4 + 3 is 7, and 11 + 3 is 14, the second note an
    // octave up.
    for (const auto& k : { std::pair { 4.0f, 7.0f }, std::pair { 11.0f, 14.0f } })
    {
        snapshot.pitch.semitones = k.first;
        spawn();
        const auto g = playing();
        ASSERT_EQ (g.size(), 1u);
        EXPECT_NEAR (12.0f * std::log2 (g[0]->pitchRatio), k.first, 1e-4f);
        // Only the quotient of the two steps is used, so a factor common to both drops out and the
        // glide's interval remains.
        EXPECT_NEAR (k.first + 12.0 * std::log2 (g[0]->stepEnd / g[0]->stepStart), k.second,
                     1e-3); // the read level may differ
        stopAll();
    }
}

TEST_F (Spawner, MajorWalkChordTurnsAMinorThirdMajor)
{
    auto feed = std::make_unique<harmony::HarmonyFeed>();
    static const int minorTriad[] { 0, 3, 7 };
    const int notes[] { 0, 4, 7 };
    feed->blockStartChord = harmony::makeChord (0.0f, notes, 3, false);
    feed->blockStartChord.quality = harmony::toInt (harmony::ChordQuality::major);
    // Both chords of the feed are the same, so the result does not depend on which one the spawner
    // reads.
    feed->currentChord = feed->blockStartChord;
    snapshot.harmony.active = true;
    c.harmony.harmonyFeed = feed.get();
    snapshot.harmony.walkFollowMode = 1;
    snapshot.chord.set = harmony::toInt (harmony::ChordType::minor);
    snapshot.chord.intervals = minorTriad;
    snapshot.chord.toneCount = 3;
    // Only the third moves, from 3 to 4; root and fifth are common to both chords.
    const float expected[] { 0.0f, 4.0f, 7.0f };
    for (float e : expected)
    {
        spawn();
        const auto g = playing();
        ASSERT_EQ (g.size(), 1u);
        EXPECT_NEAR (12.0f * std::log2 (g[0]->pitchRatio), e, 1e-4f);
        stopAll();
    }
}

// Stands in for the host's grain count. Fading grains are still active in the pools but are taken
// off, so a grain on its way out makes room in the budget at once.
int countSounding (void* user, int)
{
    auto* grains = static_cast<TrackGrains*> (user);
    int n = 0;
    for (const auto& pool : grains->cloudPools)
        for (const auto& g : pool)
            n += g.active ? 1 : 0;
    return n - grains->cloud.fadeCount;
}

TEST_F (Spawner, BudgetRescueFadesTheQuietestGrainForAStep)
{
    c.density.grainCap = 4;
    c.hooks.jobUser = grains.get();
    c.hooks.countCloudGrains = countSounding;
    c.hooks.countGrainsInUse = countSounding;
    for (int i = 0; i < 4; ++i)
        spawn (i);
    ASSERT_EQ (playing().size(), 4u);
    spawn();
    EXPECT_EQ (playing().size(), 4u); // refused: over the budget, no rescue without steps

    // A spawn that follows the steps may exceed the cap by fading a grain, which the plain spawn
    // above may not.
    c.steps.following = true;
    snapshot.steps.grains = 1;
    voice().burstGrains = 1;
    spawn();
    EXPECT_EQ (grains->cloud.fadeCount, 1);
    // Five grains are active, but one is fading, so the count the budget sees is 4, still within
    // the cap.
    EXPECT_EQ (playing().size(), 5u);
}

TEST_F (Spawner, LoudnessEstimateIsCachedWithinTwoPercent)
{
    test::SyntheticSource source { 1, 20000 };
    LoudnessInput in;
    in.source = &source.levels;
    in.sourceLength = 20000;
    in.start = 5000.0;
    in.length = 800;
    in.period = 200.0;
    const float first = estimateGrainLoudness (c.window, c.ripple, grains->cloud, in);
    EXPECT_GE (first, 0.25f);
    EXPECT_LE (first, 6.0f);

    // a different sound under the same key: the cached gain comes back
    auto* buffer = source.levels.levels[0];
    for (int i = 0; i < buffer->getNumSamples(); ++i)
        buffer->setSample (0, i, (i / 3) % 2 == 0 ? 0.5f : -0.5f);
    // 808 is 1 percent above 800 and still matches the entry; 840 is 5 percent above and forces a
    // new estimate.
    in.length = 808;
    EXPECT_EQ (estimateGrainLoudness (c.window, c.ripple, grains->cloud, in), first);
    in.length = 840;
    const float again = estimateGrainLoudness (c.window, c.ripple, grains->cloud, in);
    EXPECT_NE (again, first);
    EXPECT_GE (again, 0.25f);
    EXPECT_LE (again, 6.0f);
    // The length is still 840, so a lookup that ignored the source would return the entry just
    // made.
    in.source = nullptr; // no source: a fresh entry with gain 1
    EXPECT_EQ (estimateGrainLoudness (c.window, c.ripple, grains->cloud, in), 1.0f);
}
} // namespace
} // namespace granular
