/*
 * Turns step patterns into freeze patterns and checks what snap, balance, fills, density and
 * variation do to them. buildRhythmStepsFromAnalysis or offPattern first fills a StepPattern, then
 * buildRhythmPattern turns it into the pattern held by a TrackFreezeRhythm, which must have been
 * prepared. Rig owns these objects and hands out a reference to the track's pattern, so a later
 * build changes what an earlier reference shows. At 120 BPM and 48 kHz a sixteenth step is 6000
 * samples, with 16 to a bar.
 */
#include "FreezeRhythmFixtures.h"

#include "analysis/DrumStyles.h"
#include "analysis/FreezePattern.h"
#include "engine/GranularEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

using granular::GranularEngine;
namespace core = granular::core;
using StepPattern = core::StepPattern;
using Settings = core::FreezeRhythmSettings;

namespace
{
struct Event
{
    int32_t marker;
    int accent;
};

// The lead event comes first, then the grid rows until the first negative entry, so rows have to
// be filled without gaps.
std::vector<Event> eventsAt (const core::FreezePattern& p, int step)
{
    std::vector<Event> out;
    if (p.markerRef[step] >= 0)
        out.push_back ({ p.markerRef[step], p.accent[step] });
    for (int r = 0; r < granular::rhythmGridRows && p.grid->event[r][step] >= 0; ++r)
        out.push_back ({ p.grid->event[r][step], p.grid->accent[r][step] });
    return out;
}

// Searches from up to, but not including, to and returns steps relative to from, so both bars can
// be compared with the same numbers: step 20 with from 16 comes back as 4. The default end is cut
// to stepCount.
std::set<int> stepsWith (const core::FreezePattern& p, int32_t marker, int accent, int from = 0, int to = 1 << 20)
{
    std::set<int> steps;
    for (int s = std::max (0, from); s < std::min (p.stepCount, to); ++s)
        for (const auto& e : eventsAt (p, s))
            if (e.marker == marker && (accent < 0 || e.accent == accent))
                steps.insert (s - from);
    return steps;
}

int totalEvents (const core::FreezePattern& p)
{
    int n = 0;
    for (int s = 0; s < p.stepCount; ++s)
        n += static_cast<int> (eventsAt (p, s).size());
    return n;
}

// Leaves the fills off, so a test turns on just the effect it checks. Fields not set here keep
// their defaults.
Settings neutral (int style)
{
    Settings s;
    s.variationDownPercent = 0;
    s.style = style;
    s.stepChoice = 2; // 1/16
    s.snareCycleSteps = 16;
    s.hatsCycleSteps = 16;
    return s;
}

struct Rig
{
    std::unique_ptr<granular::core::SampleAnalysis> kit = freeze_test::drumKit();
    std::unique_ptr<StepPattern> steps = std::make_unique<StepPattern>();
    std::unique_ptr<granular::TrackFreezeRhythm> track = std::make_unique<granular::TrackFreezeRhythm>();

    Rig() { track->prepare(); }

    // Runs both stages, steps first. The cycles are fixed at 16 here, whatever the settings hold.
    // The result is the track's own pattern, so a test copies what it wants to compare with a
    // later build.
    const core::FreezePattern& drums (const Settings& s, bool twoBars)
    {
        granular::buildRhythmStepsFromAnalysis (*kit, s.style, 120.0, false, 16, 16, 48000.0,
                                                granular::freezeStepFactor (s.stepChoice), *steps, 0, twoBars, nullptr,
                                                nullptr);
        granular::buildRhythmPattern (*track, kit.get(), *steps, s, 48000.0, 0, nullptr);
        return track->pattern;
    }
};

// An Off-style pattern of the sample's own markers with hand-placed start times.
void offPattern (StepPattern& p, const std::vector<std::pair<int32_t, double>>& events, int stepCount, double L)
{
    // Clearing first keeps leads and grid rows of an earlier build out of the new pattern.
    p.clear();
    p.stepCount = stepCount;
    p.stepLength = L;
    p.totalLength = stepCount * L;
    p.level = 1.0f;
    // Each step gets its grid time first, then events overwrite theirs. The position in the list
    // is the step, a negative marker leaves that step empty, and the list must not be longer than
    // stepCount.
    for (int i = 0; i < stepCount; ++i)
        p.startTime[i] = i * L;
    for (int i = 0; i < static_cast<int> (events.size()); ++i)
    {
        if (events[static_cast<size_t> (i)].first < 0)
            continue;
        p.markerRef[i] = events[static_cast<size_t> (i)].first;
        p.startTime[i] = events[static_cast<size_t> (i)].second;
    }
}
} // namespace

TEST (PatternVariation, AmountZeroCountsButChangesNothingAndDrawsRepeat)
{
    auto rig = std::make_unique<Rig>();
    auto& fp = rig->track->pattern;
    fp.stepCount = 64;
    auto& v = *fp.variation;
    // Only kick nudges and hat alternates are enabled, so snareNudge can show that a slot without
    // its flag stays at 0.
    for (int i = 0; i < 64; ++i)
        v.kickNudgeEnabled[i] = v.hatAlternateEnabled[i] = true;
    Settings stored = neutral (1);

    // mutationCount goes up with a call on a non-empty pattern, changeCount only when the call
    // alters something.
    granular::mutateFreezePattern (fp, stored, 0.0f);
    EXPECT_EQ (v.mutationCount, 1);
    EXPECT_EQ (v.changeCount, 0);
    EXPECT_FALSE (v.anyChange);

    granular::mutateFreezePattern (fp, stored, 1.0f);
    EXPECT_EQ (v.mutationCount, 2);
    EXPECT_EQ (v.changeCount, 1);
    EXPECT_TRUE (v.anyChange);
    int8_t nudges[64];
    uint8_t hats[64];
    std::copy (v.kickNudge, v.kickNudge + 64, nudges);
    std::copy (v.hatAlternate, v.hatAlternate + 64, hats);
    std::set<int> values;
    for (int i = 0; i < 64; ++i)
    {
        values.insert (nudges[i]);
        EXPECT_LE (hats[i], 3);
        EXPECT_EQ (v.snareNudge[i], 0); // not enabled
    }
    // 64 draws are enough for all three values to turn up, and the draws are repeatable, so this
    // does not fail by chance from run to run.
    EXPECT_EQ (values, (std::set<int> { -1, 0, 1 }));

    // a clear restarts the sequence: the same seed inputs give the same values
    v.clear();
    // clear resets mutationCount but leaves changeCount and the enable flags alone. The
    // zero-amount call is repeated as well, so the full one runs at the same mutation count as
    // before.
    EXPECT_EQ (v.changeCount, 1);
    EXPECT_TRUE (v.kickNudgeEnabled[3]);
    granular::mutateFreezePattern (fp, stored, 0.0f);
    granular::mutateFreezePattern (fp, stored, 1.0f);
    EXPECT_TRUE (std::equal (nudges, nudges + 64, v.kickNudge));
    EXPECT_TRUE (std::equal (hats, hats + 64, v.hatAlternate));

    // nothing enabled: nothing changes whatever the amount
    v.clear();
    std::fill (std::begin (v.kickNudgeEnabled), std::end (v.kickNudgeEnabled), false);
    std::fill (std::begin (v.hatAlternateEnabled), std::end (v.hatAlternateEnabled), false);
    const int changes = v.changeCount;
    granular::mutateFreezePattern (fp, stored, 1.0f);
    EXPECT_EQ (v.changeCount, changes);
    EXPECT_EQ (v.mutationCount, 1);

    // an empty pattern is not mutated at all
    fp.stepCount = 0;
    granular::mutateFreezePattern (fp, stored, 1.0f);
    EXPECT_EQ (v.mutationCount, 1);
}

TEST (FreezePatternBuilder, NeutralDrumPatternKeepsTheStepsWithJitter)
{
    auto rig = std::make_unique<Rig>();
    const auto& fp = rig->drums (neutral (1), false);
    ASSERT_EQ (fp.stepCount, 16);
    EXPECT_EQ (stepsWith (fp, 0, 0), (std::set<int> { 0, 10 }));
    EXPECT_EQ (stepsWith (fp, 1, 0), (std::set<int> { 4, 12 }));
    EXPECT_EQ (stepsWith (fp, 1, 2), (std::set<int> { 7, 15 }));
    EXPECT_EQ (stepsWith (fp, 2, -1).size(), 16u);
    std::set<int> open;
    for (int s = 0; s < 16; ++s)
    {
        if (fp.openHat[s])
            open.insert (s);
        // Jitter lies in [-1, 1) and is stored apart from time, which stays exactly on the grid.
        EXPECT_GE (fp.timingJitter[s], -1.0f);
        EXPECT_LT (fp.timingJitter[s], 1.0f);
        EXPECT_DOUBLE_EQ (fp.time[s], s * 6000.0); // the drum steps are on the grid already
    }
    EXPECT_EQ (open, (std::set<int> { 2, 10 }));
    EXPECT_LE (std::abs (fp.timingJitter[0]), 0.25f); // the downbeat keeps a quarter of the range
    EXPECT_EQ (fp.openHatMarker, 2 + 3 * 2); // the longest pure hat (marker 8)
    EXPECT_EQ (fp.stepCount, 16);

    // the same inputs give the same pattern
    std::vector<float> jitter (fp.timingJitter, fp.timingJitter + 16);
    rig->drums (neutral (1), false);
    EXPECT_TRUE (std::equal (jitter.begin(), jitter.end(), fp.timingJitter));

    // without a prepared scratch record, nothing is built
    auto bare = std::make_unique<granular::TrackFreezeRhythm>();
    granular::buildRhythmPattern (*bare, rig->kit.get(), *rig->steps, neutral (1), 48000.0, 0, nullptr);
    EXPECT_EQ (bare->pattern.stepCount, 0);
}

TEST (FreezePatternBuilder, SnapPullsTowardTheGridAndUnwrapsAcrossThePatternEnd)
{
    auto rig = std::make_unique<Rig>();
    auto& steps = *rig->steps;
    const double L = 6000.0, T = 16 * L;
    // step 0 played just before the pattern end, step 4 late, step 8 early
    offPattern (steps,
                { { 0, T - 300.0 },
                  { -1, 0 },
                  { -1, 0 },
                  { -1, 0 },
                  { 1, 4 * L + 900.0 },
                  { -1, 0 },
                  { -1, 0 },
                  { -1, 0 },
                  { 2, 8 * L - 1200.0 } },
                16, L);
    // Expected times at one snap setting. Snap moves an event that percentage of the way to its
    // grid line: at 50, step 4 goes from 900 late to 450 late. Step 0 at T - 300 counts as 300
    // early, so half snap gives -150, stored as T - 150. Without unwrapping it would land halfway
    // between 95700 and 0, at 47850.
    struct Case
    {
        int snap;
        double t0, t4, t8;
    };
    const Case cases[] = {
        { 100, 0.0, 4 * L, 8 * L },
        { 0, T - 300.0, 4 * L + 900.0, 8 * L - 1200.0 },
        { 50, T - 150.0, 4 * L + 450.0, 8 * L - 600.0 },
    };
    for (const auto& c : cases)
    {
        Settings s = neutral (0);
        s.snapPercent = c.snap;
        granular::buildRhythmPattern (*rig->track, rig->kit.get(), steps, s, 48000.0, 0, nullptr);
        const auto& fp = rig->track->pattern;
        ASSERT_EQ (fp.stepCount, 16);
        EXPECT_DOUBLE_EQ (fp.time[0], c.t0) << c.snap;
        EXPECT_DOUBLE_EQ (fp.time[4], c.t4) << c.snap;
        EXPECT_DOUBLE_EQ (fp.time[8], c.t8) << c.snap;
        EXPECT_DOUBLE_EQ (fp.time[3], 3 * L); // empty steps sit on the grid
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_GE (fp.time[i], 0.0);
            EXPECT_LT (fp.time[i], T);
        }
    }
}

TEST (FreezePatternBuilder, BalanceSparesStepZeroAndProtectedSnaresAndKeepsThreeEvents)
{
    auto rig = std::make_unique<Rig>();
    for (int balance : { 100, -100, 40 })
    {
        Settings s = neutral (1);
        s.balancePercent = balance;
        const auto& fp = rig->drums (s, true);
        ASSERT_EQ (fp.stepCount, 32);
        // Two bars, so protection is also checked on a downbeat other than step 0.
        for (int bar = 0; bar < 2; ++bar)
        {
            EXPECT_EQ (fp.markerRef[16 * bar], 0) << balance; // the downbeat kick is protected
            EXPECT_TRUE (stepsWith (fp, 1, 0, 16 * bar, 16 * bar + 16).count (4)) << balance; // protected snares
            EXPECT_TRUE (stepsWith (fp, 1, 0, 16 * bar, 16 * bar + 16).count (12)) << balance;
        }
        EXPECT_EQ (eventsAt (fp, 0).size(), 2u) << balance; // step 0 loses nothing
    }
    // balance +1 removes round(2/3) of the unprotected kicks and snares
    Settings s = neutral (1);
    s.balancePercent = 100;
    const auto& fp = rig->drums (s, true);
    // Each bar has kicks on 0 and 10, snares on 4 and 12 and ghosts on 7 and 15, six events that
    // count here.
    int kicksAndSnares = 0;
    for (int step = 0; step < fp.stepCount; ++step)
        for (const auto& e : eventsAt (fp, step))
            kicksAndSnares += e.marker == 0 || e.marker == 1 ? 1 : 0;
    // 12 such events, 6 protected (two downbeats, four snares): 6 collected, 4 removed
    EXPECT_EQ (kicksAndSnares, 12 - 4);

    // a sparse pattern stops before fewer than three events remain
    auto& steps = *rig->steps;
    const double L = 6000.0;
    // Five events on the first five of eight steps. Full balance takes away two and stops at
    // three, with step 0 still in place.
    offPattern (steps, { { 0, 0 }, { 3, L }, { 6, 2 * L }, { 4, 3 * L }, { 7, 4 * L } }, 8, L);
    s = neutral (0);
    s.balancePercent = 100;
    granular::buildRhythmPattern (*rig->track, rig->kit.get(), steps, s, 48000.0, 0, nullptr);
    EXPECT_EQ (totalEvents (rig->track->pattern), 3);
    EXPECT_EQ (rig->track->pattern.markerRef[0], 0);
}

TEST (FreezeFills, LevelOneAddsWeakSnaresBeforeEachPlainSnare)
{
    auto rig = std::make_unique<Rig>();
    Settings s = neutral (1);
    s.variationDownPercent = 10; // level 1
    const auto& fp = rig->drums (s, true);
    ASSERT_EQ (fp.stepCount, 32);
    for (int bar = 0; bar < 2; ++bar)
    {
        // Weak snares carry accent 1 and sit one step before 4 and 12. The ghosts on 7 and 15 get
        // none, or 6 and 14 would be in the set too.
        EXPECT_EQ (stepsWith (fp, 1, 1, 16 * bar, 16 * bar + 16), (std::set<int> { 3, 11 })) << bar;
        EXPECT_EQ (stepsWith (fp, 1, 0, 16 * bar, 16 * bar + 16), (std::set<int> { 4, 12 })) << bar;
    }
}

TEST (FreezeFills, LevelsTwoAndThreeMoveKicks)
{
    auto rig = std::make_unique<Rig>();
    Settings s = neutral (1);
    s.variationDownPercent = 20; // level 2: a kick on sixteenth 1 of odd bars only
    const auto& fp = rig->drums (s, true);
    EXPECT_EQ (stepsWith (fp, 0, 0, 0, 16), (std::set<int> { 0, 10 }));
    EXPECT_EQ (stepsWith (fp, 0, 0, 16, 32), (std::set<int> { 0, 1, 10 }));

    s.variationDownPercent = 30; // level 3: the last kick (10) moves to 14
    // fp refers to the same pattern, so the return value can be dropped. Levels do not add up: bar
    // 1 no longer has the kick on 1 that level 2 put there.
    rig->drums (s, true);
    for (int bar = 0; bar < 2; ++bar)
        EXPECT_EQ (stepsWith (fp, 0, 0, 16 * bar, 16 * bar + 16), (std::set<int> { 0, 14 })) << bar;
    // the emptied sixteenth 10 keeps a hat
    EXPECT_FALSE (stepsWith (fp, 2, -1, 0, 16).count (10) == 0);
}

TEST (FreezeFills, LevelSixKeepsTheDownbeatKickOfAReversedBar)
{
    auto rig = std::make_unique<Rig>();
    Settings s = neutral (1);
    s.variationDownPercent = 60;
    const auto& fp = rig->drums (s, true);
    // A plain reversal would bring the bar's last step, a ghost and a hat, to the downbeat; the
    // fill keeps the kick there with accent 0.
    EXPECT_EQ (fp.markerRef[16], 0);
    EXPECT_EQ (fp.accent[16], 0);
    EXPECT_EQ (stepsWith (fp, 0, 0, 0, 16), (std::set<int> { 0, 10 })); // bar 0 untouched
    // the reversed bar: step a takes step (16 - 1 - a): the kick on 10 lands on 5
    EXPECT_TRUE (stepsWith (fp, 0, 0, 16, 32).count (5));
}

TEST (FreezeFills, HighLevelsChangeNothingOnOneBar)
{
    auto rig = std::make_unique<Rig>();
    const auto reference = std::make_unique<granular::TrackFreezeRhythm>();
    // This one-bar pattern is the reference. Its events are copied out because the builds in the
    // loop write over it.
    rig->drums (neutral (1), false);
    std::vector<std::vector<Event>> before;
    for (int i = 0; i < 16; ++i)
        before.push_back (eventsAt (rig->track->pattern, i));
    for (int vdp : { 70, 80, 90, 100 })
    {
        // These are levels 7 to 10. On a single bar the events must keep even their order within a
        // step.
        Settings s = neutral (1);
        s.variationDownPercent = vdp;
        const auto& fp = rig->drums (s, false);
        ASSERT_EQ (fp.stepCount, 16);
        for (int i = 0; i < 16; ++i)
        {
            const auto now = eventsAt (fp, i);
            ASSERT_EQ (now.size(), before[static_cast<size_t> (i)].size()) << vdp << " step " << i;
            for (size_t k = 0; k < now.size(); ++k)
            {
                EXPECT_EQ (now[k].marker, before[static_cast<size_t> (i)][k].marker);
                EXPECT_EQ (now[k].accent, before[static_cast<size_t> (i)][k].accent);
            }
            EXPECT_EQ (fp.substituteRole[i], -1);
            EXPECT_EQ (fp.pitchStep[i], 0);
        }
    }
    // on two bars level 10 swaps kick and snare sounds and pitches the hats of the odd bar
    Settings s = neutral (1);
    s.variationDownPercent = 100;
    const auto& fp = rig->drums (s, true);
    // Bar 0 stays as it was. On step 16 the kick's place now plays marker 1, with the kick's role
    // 0 in substituteRole; on step 20, which is 16 + 4, the snare's place plays marker 0 with role
    // 1.
    EXPECT_EQ (fp.markerRef[0], 0);
    EXPECT_EQ (fp.markerRef[16], 1);
    EXPECT_EQ (fp.substituteRole[16], 0);
    EXPECT_EQ (fp.markerRef[20], 0);
    EXPECT_EQ (fp.substituteRole[20], 1);
    EXPECT_EQ (fp.pitchStep[20], -7);
}

TEST (FreezeFills, DensityAddsKicksInTheSixteenthOrder)
{
    auto rig = std::make_unique<Rig>();
    Settings s = neutral (1);
    s.densityHundredths = 50;
    const auto& fp = rig->drums (s, false);
    EXPECT_EQ (stepsWith (fp, 0, 0), (std::set<int> { 0, 10 }));

    s.densityHundredths = 800; // three kicks per bar; 7 holds a ghost, 6 and 1 hats, all may take one
    rig->drums (s, false);
    EXPECT_EQ (stepsWith (fp, 0, 0), (std::set<int> { 0, 1, 6, 7, 10 }));
    // A ghost snare led this step before; the added kick takes over the lead with accent 0.
    EXPECT_EQ (fp.markerRef[7], 0);
    EXPECT_EQ (fp.accent[7], 0);
}

TEST (FreezePatternBuilder, InvalidInputsGiveAnEmptyPattern)
{
    auto rig = std::make_unique<Rig>();
    // A valid build comes first, so the empty result after it shows that a refused build clears
    // the old pattern.
    rig->drums (neutral (1), false);
    auto& steps = *rig->steps;
    Settings s = neutral (1);
    granular::buildRhythmPattern (*rig->track, rig->kit.get(), steps, s, 0.0, 0, nullptr);
    EXPECT_EQ (rig->track->pattern.stepCount, 0);
    granular::buildRhythmPattern (*rig->track, nullptr, steps, s, 48000.0, 0, nullptr);
    EXPECT_EQ (rig->track->pattern.stepCount, 0);
    auto shortLists = freeze_test::drumKit();
    // One strength fewer than the kit came with: lists of unequal length are refused as a whole.
    shortLists->markerStrengths.pop_back();
    granular::buildRhythmPattern (*rig->track, shortLists.get(), steps, s, 48000.0, 0, nullptr);
    EXPECT_EQ (rig->track->pattern.stepCount, 0);
    EXPECT_EQ (rig->track->pattern.markerRef[0], -1);
}

TEST (FreezePatternBuilder, BuildsAllocateNothing)
{
    auto rig = std::make_unique<Rig>();
    // The larger kit and the settings below turn on fills, shuffle, balance, density and sway
    // together, so the count covers those paths too.
    auto big = freeze_test::drumKit (480);
    rig->kit = std::move (big);
    Settings s = neutral (5);
    s.variationDownPercent = 100;
    s.shufflePercent = 60;
    s.shuffleWidthPercent = 80;
    s.balancePercent = 30;
    s.densityHundredths = 700;
    s.swayActive = 1;
    s.stepChoice = 5;
    // Built once outside the count to confirm that the test works at the capped length of 1680
    // steps.
    granular::buildRhythmStepsFromAnalysis (*rig->kit, 5, 120.0, false, 14, 15, 48000.0, 1.0 / 3.0, *rig->steps, 3,
                                            true, nullptr, nullptr);
    ASSERT_EQ (rig->steps->stepCount, 1680);
    // Created after the rig, the kit and the first build, so only the calls below are counted.
    vesmar::test::AllocationCounter allocations;
    for (int style : { 1, 5, 9 })
    {
        s.style = style;
        granular::buildRhythmStepsFromAnalysis (*rig->kit, style, 120.0, true, 14, 15, 48000.0, 1.0 / 3.0, *rig->steps,
                                                3, true, nullptr, nullptr);
        granular::buildRhythmPattern (*rig->track, rig->kit.get(), *rig->steps, s, 48000.0, 0, nullptr);
        granular::mutateFreezePattern (rig->track->pattern, s, 0.7f);
        granular::buildRhythmPattern (*rig->track, rig->kit.get(), *rig->steps, s, 48000.0, 0, nullptr);
    }
    s.style = 0;
    granular::buildRhythmPattern (*rig->track, rig->kit.get(), *rig->steps, s, 48000.0, 0, nullptr);
    // Style 7 needs its steps from here, since buildRhythmStepsFromAnalysis gives an empty pattern
    // for it.
    granular::buildSliceSteps (120.0, 48000.0, 1.0, 16, *rig->steps);
    s.style = 7;
    granular::buildRhythmPattern (*rig->track, rig->kit.get(), *rig->steps, s, 48000.0, 16, nullptr);
    EXPECT_EQ (allocations.count(), 0u);
    // An empty pattern would allocate nothing either, so this makes sure the last build did real
    // work.
    EXPECT_GT (rig->track->pattern.stepCount, 0);
}
