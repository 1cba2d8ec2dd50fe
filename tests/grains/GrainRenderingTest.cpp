/*
 * Checks that the chunk renderer gives the same output however its work is divided, and that
 * grains reach the right planes, statistics and probes. Tests open a chunk on the fixture's track
 * state, set the chunk's flags, start grains in pool slots and render up to a sample index. The
 * randomised tests keep a copy of the whole state, render it one way, assign the copy back, render
 * it another way and compare two snapshots. Assignment leaves the object in place, so references
 * taken earlier stay usable. The last tests check small index, fade and gain helpers without
 * rendering.
 */
#include "grains/GrainRendering.h"

#include "GrainTestSource.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace granular
{
namespace
{
using Grain = core::Grain;
using Params = core::GrainParams;

constexpr int kPlane = 256;
constexpr double kRate = 48000.0;

// A window of ones, for tests that need a grain's first or last sample to be audible, where a Hann
// window is at or near zero.
std::vector<float> flatTable() { return std::vector<float> (kWindowTableSize, 1.0f); }

struct Rendering : ::testing::Test
{
    test::SyntheticSource mono { 1, 40000 };
    test::SyntheticSource stereo { 2, 40000 };
    std::vector<float> hann = test::hannTable();
    std::vector<float> flat = flatTable();
    std::unique_ptr<TrackGrains> grains = std::make_unique<TrackGrains>();

    void SetUp() override { prepareGrainRendering (*grains, kPlane, kRate); }

    core::VoiceBuses& buses() { return grains->voiceBuses; }

    // Returns the pool slot itself, not a copy, so a test can alter the started grain or read its
    // age after rendering. A grain already in the slot is overwritten.
    Grain& start (int pool, int slot, double position, int length, const Params& p, bool stereoSource = false)
    {
        Grain& g = grains->pool (pool)[slot];
        startGrain (g, stereoSource ? stereo.levels : mono.levels, kRate, kRate, position, length, p);
        // Needed for grains started after the last rebuildActiveLists: the tests that start one in
        // mid-chunk do no rebuild afterwards and still expect it to sound.
        noteGrainStarted (*grains, pool, slot);
        return g;
    }

    Params plain (float pan = 0.0f) const
    {
        Params p;
        p.windowTable = hann.data();
        p.pan = pan;
        return p;
    }
};

// Everything the renderer writes and keeps, for comparing two runs.
struct RenderResult
{
    // One copy per plane, in the order capture lists them; a failure message that names plane 4
    // means freezeLeft and plane 14 means buses.
    std::vector<std::vector<float>> planes;
    std::vector<double> probe;
    core::GrainLevelStats stats;
    std::vector<int> ages;
    std::vector<bool> active;
    bool used[3] {};
};

// Copies the planes in full, so a write outside from..to shows up as a difference too. Only the
// level probe is cut to the chunk, the part buildScenario clears.
RenderResult capture (TrackGrains& g, int from, int to)
{
    auto& vb = g.voiceBuses;
    RenderResult r;
    for (auto* p : { &vb.mainLeft, &vb.mainRight, &vb.glitchLeft, &vb.glitchRight, &vb.freezeLeft, &vb.freezeRight,
                     &vb.freezeDrivenLeft, &vb.freezeDrivenRight, &vb.freezeSendALeft, &vb.freezeSendARight,
                     &vb.freezeSendBLeft, &vb.freezeSendBRight, &vb.freezeSendCLeft, &vb.freezeSendCRight, &vb.buses })
        r.planes.push_back (*p);
    r.probe.assign (vb.levelProbe.begin() + from, vb.levelProbe.begin() + to);
    r.stats = g.grainLevelStats;
    for (int p = 0; p < TrackGrains::poolCount; ++p)
        for (int k = 0; k < TrackGrains::poolSize; ++k)
        {
            r.ages.push_back (g.pool (p)[k].age);
            r.active.push_back (g.pool (p)[k].active);
        }
    for (int k = 0; k < 3; ++k)
        r.used[k] = g.freezeSendUsed[k];
    return r;
}

// Compares exactly, with no tolerance, so even a changed order of float additions can fail it. The
// != on floats also makes a NaN in a plane a failure, even when both runs have it. Returns at the
// first differing sample to keep the report short, so the later checks are then skipped.
void expectSame (const RenderResult& a, const RenderResult& b, const char* what)
{
    SCOPED_TRACE (what);
    ASSERT_EQ (a.planes.size(), b.planes.size());
    for (size_t p = 0; p < a.planes.size(); ++p)
        for (size_t i = 0; i < a.planes[p].size(); ++i)
            if (a.planes[p][i] != b.planes[p][i])
            {
                ADD_FAILURE() << "plane " << p << " differs at " << i << ": " << a.planes[p][i] << " vs "
                              << b.planes[p][i];
                return;
            }
    EXPECT_EQ (a.probe, b.probe);
    // A byte comparison, so identical NaNs match while 0.0 and -0.0 differ.
    EXPECT_EQ (std::memcmp (&a.stats, &b.stats, sizeof a.stats), 0);
    EXPECT_EQ (a.ages, b.ages);
    EXPECT_EQ (a.active, b.active);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (a.used[k], b.used[k]);
}

// A random chunk: flags, grains of every kind in two voices, marks.
void buildScenario (Rendering& f, std::mt19937& rng, int chunkStart, int chunkEnd)
{
    // The draws from rng form one fixed sequence per seed; an added or removed draw changes
    // everything after it, and with it what a seed covers.
    auto& g = *f.grains;
    auto& vb = g.voiceBuses;
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    auto chance = [&] (float p) { return u (rng) < p; };
    g.highestNoteSlot = 1;

    // the planes hold stale data from an earlier chunk
    for (auto* p :
         { &vb.mainLeft, &vb.mainRight, &vb.glitchLeft, &vb.glitchRight, &vb.freezeLeft, &vb.freezeRight,
           &vb.freezeDrivenLeft, &vb.freezeDrivenRight, &vb.freezeSendALeft, &vb.freezeSendBRight, &vb.buses })
        for (auto& x : *p)
            x = 0.25f;

    vb.beginChunk (chunkStart, chunkEnd);
    vb.busRouting = chance (0.3f);
    vb.glitchPair = chance (0.4f);
    // A non-zero output mode is drawn only together with the glitch pair. The remainder catches a
    // draw that rounds up to 1.0: 3.0 becomes 3 and then 0, while 0.9 gives 2.
    vb.outputMode = vb.glitchPair ? (int) (u (rng) * 3.0f) % 3 : 0;
    vb.freezeDrive = chance (0.5f);
    vb.freezeSends = chance (0.7f);
    vb.statEvents = ! vb.busRouting && chance (0.7f);
    vb.probeEnabled = chance (0.6f);

    for (int n = 0; n < 14; ++n)
    {
        // Grains 0 to 9 go to the first two cloud pools, 10 to 13 to the first two freeze pools: a
        // draw of 0.7 with n = 11 gives voices + 1. Two grains may draw the same slot, in which
        // case the later one replaces the earlier.
        const int pool = (int) (u (rng) * 2.0f) + (n >= 10 ? TrackGrains::voices : 0);
        const int slot = (int) (u (rng) * 40.0f);
        Params p = f.plain (2.0f * u (rng) - 1.0f);
        p.amplitude = 0.3f + u (rng);
        p.pitchRatio = chance (0.3f) ? 1.37f : 1.0f;
        if (chance (0.3f))
        {
            p.kneeX = 0.25f;
            p.kneeY = 0.5f;
        }
        if (chance (0.2f))
        {
            p.ripple = true;
            p.rippleDepth = 0.3f;
            p.ripplePhaseStep = 0.01;
        }
        p.altBus = chance (0.5f);
        p.routeTag = (int) (u (rng) * 21.0f) % 21;
        // Tag 1 takes a freeze grain to the driven pair when drive is on; one draw in 21 would
        // rarely test that.
        if (pool >= TrackGrains::voices && chance (0.5f))
            p.routeTag = 1;
        p.feedbackSource = chance (0.3f);
        Grain& grain =
            f.start (pool, slot, 1000.0 + 30000.0 * u (rng), 20 + (int) (u (rng) * 400.0f), p, chance (0.3f));
        // These fields are written to the started grain directly. An age of at most 10 puts grains
        // at different points of their windows, and none is over yet, as the shortest has 20
        // samples.
        grain.levelCompensation = 0.5f + u (rng);
        grain.sourceLevel = u (rng);
        grain.age = (int) (u (rng) * 10.0f);

        if (pool < TrackGrains::voices)
            continue;
        auto& s = g.freezeGrainSends[pool - TrackGrains::voices][(size_t) slot];
        resetGrainSends (s);
        if (chance (0.5f))
        {
            s.sendA = chance (0.5f) ? u (rng) : 0.0f;
            s.sendB = chance (0.5f) ? u (rng) : 0.0f;
            s.sendC = chance (0.5f) ? u (rng) : 0.0f;
            s.wet = chance (0.5f) ? u (rng) : -1.0f;
            s.dryGain = 0.5f + u (rng);
        }
    }
    rebuildActiveLists (g);
    // Flips useActiveList for about half the pools, so chunks are rendered both with and without
    // the lists. A set flag is cleared; a clear one is set only when the pool has active entries.
    for (int p = 0; p < TrackGrains::poolCount; ++p)
        if (chance (0.5f))
            g.useActiveList[p] = ! g.useActiveList[p] && g.activeCount[p] > 0 ? true : false;

    std::fill (vb.statMarks.begin(), vb.statMarks.end(), 0);
    std::fill (vb.probeMarks.begin(), vb.probeMarks.end(), 0);
    for (int i = chunkStart; i < chunkEnd; ++i)
    {
        // About one sample in twenty becomes a stat event. Its accumulators start at zero, since
        // grains add to them, and statMarked has to go up with the first mark.
        if (vb.statEvents && chance (0.05f))
        {
            vb.statMarks[(size_t) i] = 1;
            vb.statMarked = true;
            vb.otherEnergy[(size_t) i] = vb.matchedNormEnergy[(size_t) i] = vb.matchedSourceLevel[(size_t) i] = 0.0f;
            vb.allEnergy[(size_t) i] = vb.otherLeft[(size_t) i] = vb.otherRight[(size_t) i] = 0.0f;
            vb.allLeft[(size_t) i] = vb.allRight[(size_t) i] = 0.0f;
            vb.otherCount[(size_t) i] = vb.matchedCount[(size_t) i] = 0;
        }
        if (chance (0.05f))
            vb.probeMarks[(size_t) i] = 1;
        vb.levelProbe[(size_t) i] = 0.0;
    }
}

// One call for the whole span sets the reference; single samples and random steps must then
// reproduce it from the same starting state.
TEST_F (Rendering, AnySplitOfASpanGivesTheSameResult)
{
    for (unsigned seed = 1; seed <= 60; ++seed)
    {
        SCOPED_TRACE (seed);
        const int a = 16, b = 16 + 200;
        std::mt19937 rng (seed);
        buildScenario (*this, rng, a, b);
        const TrackGrains initial = *grains;

        renderGrainsUpTo (*grains, b);
        const RenderResult whole = capture (*grains, a, b);

        *grains = initial;
        // The index is exclusive: the first call, with a + 1, renders just sample a, and the last
        // one, with b, renders b - 1.
        for (int i = a + 1; i <= b; ++i)
            renderGrainsUpTo (*grains, i);
        expectSame (whole, capture (*grains, a, b), "single samples");

        *grains = initial;
        std::mt19937 cuts (seed * 7919u);
        int at = a;
        while (at < b)
        {
            const int step = 1 + (int) (cuts() % 37u);
            at = std::min (b, at + step);
            renderGrainsUpTo (*grains, at);
            renderGrainsUpTo (*grains, at - (int) (cuts() % 5u)); // never goes back
        }
        expectSame (whole, capture (*grains, a, b), "random splits");
    }
}

// The control pass's fade step against its plain form, every grain rendered
// up to each sample before the fades advance; renders as a spawn makes them
// fall in between, or none for long stretches (past the waiting rings).
TEST_F (Rendering, FadingGrainsAheadOfTheOthersGiveTheSameResult)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (unsigned seed = 1; seed <= 90; ++seed)
    {
        SCOPED_TRACE (seed);
        const int a = 16, b = 16 + 200;
        std::mt19937 rng (seed);
        buildScenario (*this, rng, a, b);
        auto& vb = buses();
        if (seed % 3 != 0)
            vb.statEvents = vb.statMarked = false;
        auto& cloud = grains->cloud;
        cloud.fadeCount = 0;
        // Takes up to five sounding cloud grains by coin toss. Fades last 1 to 150 samples, so the
        // longest still runs out inside the 200-sample chunk.
        for (int p = 0; p < 2; ++p)
            for (auto& grain : grains->cloudPools[p])
                if (grain.active && cloud.fadeCount < 5 && rng() % 2u == 0)
                {
                    const int total = 1 + (int) (rng() % 150u);
                    // Seeds 7, 17, 27 and so on give the first fade a NaN gain. expectSame fails
                    // on any NaN in a plane, so the renderer has to keep it out.
                    const float gain = seed % 10 == 7 && cloud.fadeCount == 0 ? nan : grain.amplitude;
                    cloud.grainFades[cloud.fadeCount++] = { &grain, gain, total, total, 0 };
                }
        ASSERT_GT (cloud.fadeCount, 0);
        // Fade entries hold raw grain pointers that are copied unchanged into the saved state, so
        // restoring it is correct only if the pools keep their storage.
        const Grain* pool0 = grains->cloudPools[0].data();
        const TrackGrains initial = *grains;

        auto control = [&] (bool ahead)
        {
            // Seeded alike in both runs and drawn once per sample, so the extra renders fall on
            // the same samples.
            std::mt19937 spawns (seed * 31u);
            const unsigned every = seed % 4 == 0 ? 1000u : 23u;
            for (int s = a; s < b; ++s)
            {
                if (cloud.fadeCount > 0)
                {
                    if (ahead)
                        stepGrainFades (*grains, s);
                    else
                    {
                        // Samples before s are rendered with the old amplitude; the fade step then
                        // counts from sample s on.
                        renderGrainsUpTo (*grains, s);
                        advanceGrainFades (cloud.grainFades, cloud.fadeCount);
                    }
                }
                if (spawns() % every == 0)
                    renderGrainsUpTo (*grains, s);
            }
            renderGrainsUpTo (*grains, b);
        };
        control (false);
        const RenderResult plain = capture (*grains, a, b);
        const int plainFades = cloud.fadeCount;
        std::vector<float> amplitudes;
        for (const auto& grain : grains->cloudPools[0])
            amplitudes.push_back (grain.amplitude);

        *grains = initial;
        ASSERT_EQ (grains->cloudPools[0].data(), pool0); // the fades point into these pools
        control (true);
        expectSame (plain, capture (*grains, a, b), "fading grains ahead");
        EXPECT_EQ (cloud.fadeCount, plainFades);
        // Compared by bytes because a NaN amplitude would not equal itself.
        for (size_t k = 0; k < amplitudes.size(); ++k)
            ASSERT_EQ (std::memcmp (&amplitudes[k], &grains->cloudPools[0][k].amplitude, sizeof (float)), 0) << k;
    }
}

// A count of sounding cloud grains taken every sample, after settling the
// grains instead of rendering them, with short grains starting on the way.
TEST_F (Rendering, SettledCloudGrainsCountAsRenderedOnes)
{
    const int a = 16, b = 16 + 200;
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE (seed);
        std::mt19937 scenario (seed);
        buildScenario (*this, scenario, a, b);
        const TrackGrains initial = *grains;
        // Both runs make the same draws at the same samples, so they start the same grains; only
        // the catching-up call differs.
        auto run = [&] (bool settle)
        {
            std::vector<int> counts;
            std::mt19937 starts (seed * 17u);
            int slot = 40;
            for (int s = a + 1; s <= b; ++s)
            {
                if (settle)
                    settleCloudGrainsUpTo (*grains, s);
                else
                    renderGrainsUpTo (*grains, s);
                int count = 0;
                for (int p = 0; p < TrackGrains::voices; ++p)
                    for (const auto& grain : grains->cloudPools[p])
                        count += grain.active ? 1 : 0;
                counts.push_back (count);
                if (starts() % 13u == 0)
                {
                    renderGrainsUpTo (*grains, s); // a spawn catches the grains up first
                    Params p = plain();
                    if (starts() % 3u == 0)
                        p.pitchRatio = 1.5f;
                    start ((int) (starts() % 2u), slot++, 3000.0 + 100.0 * (double) slot, 2 + (int) (starts() % 30u), p,
                           starts() % 4u == 0);
                }
            }
            renderGrainsUpTo (*grains, b);
            return counts;
        };
        const auto rendered = run (false);
        const RenderResult plainResult = capture (*grains, a, b);
        *grains = initial;
        EXPECT_EQ (run (true), rendered);
        expectSame (plainResult, capture (*grains, a, b), "settled");
    }
}

TEST_F (Rendering, RenderingUpToTheRenderedIndexIsANoOp)
{
    auto& vb = buses();
    vb.beginChunk (0, 64);
    start (0, 0, 2000.0, 200, plain());
    rebuildActiveLists (*grains);
    renderGrainsUpTo (*grains, 30);
    const auto before = capture (*grains, 0, 64);
    renderGrainsUpTo (*grains, 30);
    renderGrainsUpTo (*grains, 10);
    renderGrainsUpTo (*grains, -5);
    EXPECT_EQ (vb.renderedUpTo, 30);
    expectSame (before, capture (*grains, 0, 64), "no-op");
}

TEST_F (Rendering, AGrainStartedAtAnIndexFirstSoundsThere)
{
    auto& vb = buses();
    vb.beginChunk (0, 128);
    renderGrainsUpTo (*grains, 40);
    Params p = plain();
    p.windowTable = flat.data(); // sounds on its first sample
    Grain solo;
    startGrain (solo, mono.levels, kRate, kRate, 5000.0, 50, p);
    // A lone grain with the same parameters supplies the expected first value, and the assertion
    // rules out a source that is zero there, which would hide a late start.
    float first = 0.0f, right = 0.0f;
    solo.renderSample (first, right);
    ASSERT_NE (first, 0.0f);

    start (0, 7, 5000.0, 50, p);
    renderGrainsUpTo (*grains, 128);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (vb.mainLeft[(size_t) i], 0.0f) << i;
    EXPECT_EQ (vb.mainLeft[40], first);
    // The grain covers indices 40 to 89; its age stops at its length of 50 although the render
    // goes on to 128.
    EXPECT_EQ (grains->pool (0)[7].age, 50 - 0 * 1);
}

// The marks at 10 and 50 must be handled once each, whichever call passes them: the calls to 30
// and 100 do, the call to 31 passes none.
TEST_F (Rendering, AChunkWithoutGrainsStaysUntouchedButItsStatEventsDecay)
{
    auto& vb = buses();
    auto& st = grains->grainLevelStats;
    st.sumOtherEnergy = 2.0;
    st.sumEvents = 3.0;
    std::fill (vb.mainLeft.begin(), vb.mainLeft.end(), 0.5f);
    vb.beginChunk (0, 100);
    vb.statEvents = true;
    vb.statMarked = true;
    vb.statMarks[10] = vb.statMarks[50] = 1;
    renderGrainsUpTo (*grains, 30);
    renderGrainsUpTo (*grains, 31);
    renderGrainsUpTo (*grains, 100);
    EXPECT_FALSE (vb.mainWritten);
    EXPECT_FALSE (vb.freezeWritten);
    for (float x : vb.mainLeft)
        EXPECT_EQ (x, 0.5f);
    const double a = st.decay;
    // Each mark multiplies the sums by decay and adds one event: 3 becomes 3a + 1, then (3a + 1)a
    // + 1. No grain sounds, so the energy only decays, from 2 to 2a and then 2a squared.
    EXPECT_DOUBLE_EQ (st.sumEvents, (3.0 * a + 1.0) * a + 1.0);
    EXPECT_DOUBLE_EQ (st.sumOtherEnergy, 2.0 * a * a);
}

TEST_F (Rendering, GlitchOutputModesMuteOneSideButTheGrainsAdvance)
{
    for (int mode : { 1, 2 })
    {
        SCOPED_TRACE (mode);
        prepareGrainRendering (*grains, kPlane, kRate);
        for (auto& grain : grains->cloudPools[0])
            grain.active = false;
        auto& vb = buses();
        vb.beginChunk (0, 100);
        vb.glitchPair = true;
        vb.outputMode = mode;
        Params plainGrain = plain();
        Params alt = plain();
        alt.altBus = true;
        Grain& a = start (0, 0, 4000.0, 300, plainGrain);
        Grain& b = start (0, 1, 8000.0, 300, alt);
        rebuildActiveLists (*grains);
        renderGrainsUpTo (*grains, 100);
        // A muted grain ages one step per sample like a heard one, so it ends on time.
        EXPECT_EQ (a.age, 100);
        EXPECT_EQ (b.age, 100);
        float mainEnergy = 0.0f, glitchEnergy = 0.0f;
        for (int i = 0; i < 100; ++i)
        {
            mainEnergy += std::abs (vb.mainLeft[(size_t) i]);
            glitchEnergy += std::abs (vb.glitchLeft[(size_t) i]);
        }
        if (mode == 1)
        {
            EXPECT_EQ (mainEnergy, 0.0f);
            EXPECT_GT (glitchEnergy, 0.0f);
        }
        else
        {
            EXPECT_GT (mainEnergy, 0.0f);
            EXPECT_EQ (glitchEnergy, 0.0f);
        }
    }
}

TEST_F (Rendering, StatEventsCountTheEndingGrainAndProbesGetNothingFromIt)
{
    auto& vb = buses();
    vb.beginChunk (0, 64);
    vb.statEvents = vb.statMarked = vb.probeEnabled = true;
    Params p = plain();
    // With a flat window the last sample is not faded out, so a zero probe at 19 comes from the
    // grain having ended, not from the window.
    p.windowTable = flat.data();
    Grain& g = start (0, 0, 3000.0, 20, p); // its last sample is index 19
    rebuildActiveLists (*grains);
    vb.statMarks[19] = 1;
    vb.probeMarks[19] = 1;
    vb.probeMarks[10] = 1;
    renderGrainsUpTo (*grains, 64);
    EXPECT_FALSE (g.active);
    EXPECT_EQ (vb.otherCount[19], 1);
    EXPECT_GT (vb.allEnergy[19], 0.0f);
    EXPECT_EQ (vb.levelProbe[19], 0.0);
    EXPECT_GT (vb.levelProbe[10], 0.0);
    // a single other grain leaves the cross sums alone
    EXPECT_EQ (grains->grainLevelStats.sumOtherCross, 0.0);
    EXPECT_EQ (grains->grainLevelStats.sumOtherCrossNorm, 0.0);
    EXPECT_GT (grains->grainLevelStats.sumOtherEnergy, 0.0);
}

TEST_F (Rendering, FreezeSendsAndTheDrivenPair)
{
    auto& vb = buses();
    vb.beginChunk (0, 80);
    vb.freezeSends = true;
    vb.freezeDrive = true;
    Params driven = plain();
    driven.routeTag = 1;
    Grain& a = start (4, 0, 3000.0, 200, plain());
    Grain& b = start (4, 1, 6000.0, 200, driven);
    auto& sa = grains->freezeGrainSends[0][0];
    sa.wet = 0.5f; // wet but no sends: sample by sample with the dry gain
    sa.dryGain = 0.5f;
    (void) b;
    rebuildActiveLists (*grains);
    EXPECT_TRUE (grains->freezeSendsPresent);

    // Copied before the render, at age 0; a later copy would start 80 samples on.
    Grain reference = a;
    std::vector<float> l (80, 0.0f), r (80, 0.0f);
    renderGrain (reference, l.data(), r.data(), 80);

    renderGrainsUpTo (*grains, 80);
    // Only grain a lands here, at the dry gain of 0.5, because tag 1 takes b to the driven pair.
    for (int i = 0; i < 80; ++i)
        EXPECT_FLOAT_EQ (vb.freezeLeft[(size_t) i], 0.5f * l[(size_t) i]) << i;
    EXPECT_FALSE (grains->freezeSendUsed[0] || grains->freezeSendUsed[1] || grains->freezeSendUsed[2]);
    float driveEnergy = 0.0f;
    for (int i = 0; i < 80; ++i)
        driveEnergy += std::abs (vb.freezeDrivenLeft[(size_t) i]);
    EXPECT_GT (driveEnergy, 0.0f);
    float sendEnergy = 0.0f;
    for (int i = 0; i < 80; ++i)
        sendEnergy += std::abs (vb.freezeSendALeft[(size_t) i]);
    EXPECT_EQ (sendEnergy, 0.0f);
}

TEST_F (Rendering, BusRoutingSendsEachGrainToItsBus)
{
    auto& vb = buses();
    vb.beginChunk (0, 60);
    vb.busRouting = true;
    Params p = plain();
    p.routeTag = 7;
    start (1, 0, 3000.0, 200, p);
    grains->highestNoteSlot = 1;
    rebuildActiveLists (*grains);
    renderGrainsUpTo (*grains, 60);
    float bus7 = 0.0f, main = 0.0f;
    for (int i = 0; i < 60; ++i)
    {
        bus7 += std::abs (vb.getBus (7, 0)[i]);
        main += std::abs (vb.mainLeft[(size_t) i]);
    }
    EXPECT_GT (bus7, 0.0f);
    EXPECT_EQ (main, 0.0f);
}

TEST_F (Rendering, BrokenGrainsLeaveEveryDestinationFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    test::SyntheticSource broken { 1, 40000 };
    // Puts the NaN at the same moment of each level: 3000, 1500, 750 and so on, as each level has
    // half the samples of the one before.
    for (int level = 0; level < broken.levels.count; ++level)
        broken.levels.levels[level]->setSample (0, 3000 >> level, nan);
    for (int single : { 0, 1 })
    {
        SCOPED_TRACE (single);
        prepareGrainRendering (*grains, kPlane, kRate);
        for (auto* pools : { grains->cloudPools, grains->freezePools })
            for (auto& grain : pools[0])
                grain.active = false;
        auto& vb = buses();
        vb.beginChunk (0, 200);
        vb.statEvents = vb.statMarked = vb.probeEnabled = true;
        vb.statMarks[100] = vb.probeMarks[100] = 1;
        Params a = plain();
        a.amplitude = nan;
        Params b = plain();
        b.pan = inf;
        Params c = plain();
        c.pitchRatio = nan;
        start (0, 0, 2000.0, 300, a);
        start (0, 1, 2000.0, 300, b);
        start (0, 2, 2000.0, 300, c);
        // The start helper offers the two intact sources only, so grains on the broken one are
        // started and noted by hand.
        Grain& d = grains->pool (0)[3];
        startGrain (d, broken.levels, kRate, kRate, 2950.0, 300, plain());
        noteGrainStarted (*grains, 0, 3);
        Grain& e = grains->pool (4)[0];
        startGrain (e, broken.levels, kRate, kRate, 2950.0, 300, plain());
        noteGrainStarted (*grains, 4, 0);
        start (0, 4, 9000.0, 300, plain()); // a healthy grain
        rebuildActiveLists (*grains);
        if (single)
            for (int i = 1; i <= 200; ++i)
                renderGrainsUpTo (*grains, i);
        else
            renderGrainsUpTo (*grains, 200);
        for (auto* plane : { &vb.mainLeft, &vb.mainRight, &vb.freezeLeft, &vb.freezeRight })
            for (int i = 0; i < 200; ++i)
                ASSERT_TRUE (std::isfinite ((*plane)[(size_t) i])) << i;
        EXPECT_TRUE (std::isfinite (vb.levelProbe[100]));
        const auto& st = grains->grainLevelStats;
        EXPECT_TRUE (std::isfinite (st.sumOtherEnergy) && std::isfinite (st.sumAllEnergy)
                     && std::isfinite (st.sumCoherentEnergy));
        float healthy = 0.0f;
        // The healthy grain is near the middle of its window here; it has to be heard, so
        // silencing the whole plane is no way to pass.
        for (int i = 150; i < 200; ++i)
            healthy += std::abs (vb.mainLeft[(size_t) i]);
        EXPECT_GT (healthy, 0.0f);
    }
}

TEST_F (Rendering, RenderingAllocatesNothing)
{
    std::mt19937 rng (5);
    buildScenario (*this, rng, 0, 200);
    vesmar::test::AllocationCounter allocations;
    for (int i = 1; i <= 50; ++i)
        renderGrainsUpTo (*grains, i);
    renderGrainsUpTo (*grains, 200);
    rebuildActiveLists (*grains);
    resetGrainRendering (*grains);
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (GrainJobRecords, VoiceSlotIndex)
{
    // Results stay between 1 and 20: a second argument of -1 gives 1 as 0 does, and a first
    // argument of 9 still gives 20.
    EXPECT_EQ (voiceSlotIndex (3, 7), 20);
    EXPECT_EQ (voiceSlotIndex (0, -1), 1);
    EXPECT_EQ (voiceSlotIndex (0, 0), 1);
    EXPECT_EQ (voiceSlotIndex (1, 2), 8);
    EXPECT_EQ (voiceSlotIndex (9, 4), 20);
}

TEST (GrainJobRecords, ActiveListsStayAscendingWithoutDuplicates)
{
    std::uint16_t list[8] {};
    int count = 0;
    // 5, 1 and 9 make 1, 5, 9; the second 5 is dropped, 3 goes in between 1 and 5, and the second
    // 1 is dropped.
    for (std::uint16_t x : { 5, 1, 9, 5, 3, 1 })
        insertActiveGrainIndex (list, count, x);
    ASSERT_EQ (count, 4);
    EXPECT_EQ (list[0], 1);
    EXPECT_EQ (list[1], 3);
    EXPECT_EQ (list[2], 5);
    EXPECT_EQ (list[3], 9);
}

TEST (GrainJobRecords, FadesScaleThenStopTheirGrains)
{
    Grain a, b;
    a.active = b.active = true;
    GrainFadeList fades;
    // The entries hold the grain, its starting gain, the steps left and the total: a goes 1, 2/3,
    // 1/3 and then stops, while b is on its last step and leaves the list at once.
    fades.entries[0] = { &a, 1.0f, 3, 3, 0 };
    fades.entries[1] = { &b, 0.5f, 1, 1, 1 };
    fades.count = 2;
    advanceGrainFades (fades);
    EXPECT_FALSE (b.active);
    EXPECT_TRUE (a.active);
    EXPECT_FLOAT_EQ (a.amplitude, 2.0f / 3.0f);
    EXPECT_EQ (fades.count, 1);
    advanceGrainFades (fades);
    advanceGrainFades (fades);
    EXPECT_FALSE (a.active);
    EXPECT_EQ (fades.count, 0);
}

TEST (GrainJobRecords, SmallHelpers)
{
    EXPECT_FLOAT_EQ (volumeRouteGain (0.5f, 1.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ (volumeRouteGain (0.0f, 2.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ (upperSprayRamp (0.85f), 0.5f);
    EXPECT_FLOAT_EQ (overlapGain (8.0f), 0.5f);
    EXPECT_FLOAT_EQ (overlapGain (1.5f), 1.0f);
    // Half of 100 on from 10 is 60. A fraction of 1.5 counts as 0.5, and 90 + 95 = 185 wraps to
    // 85.
    EXPECT_DOUBLE_EQ (liveBufferPosition (0.5, 10, 100, 0.0), 60.0);
    EXPECT_DOUBLE_EQ (liveBufferPosition (1.5, 0, 100, 0.0), 50.0);
    EXPECT_DOUBLE_EQ (liveBufferPosition (0.95, 90, 100, 0.0), 85.0);
    // An empty buffer has no length to wrap by and gives 0.
    EXPECT_EQ (liveBufferPosition (0.5, 0, 0, 0.0), 0.0);
}
} // namespace
} // namespace granular
