/*
 * Writes parameters of a track into its mirror slots, builds a block snapshot from them and checks
 * the fields it holds, from tempo and density to window tables, freeze budgets and effect targets.
 * Pure helpers, such as the tempo leader search and the window parameter rules, are called
 * directly with literal arguments. Most other checks go through one small function that refreshes
 * the step link and then runs the builder. Mirror values persist within a test, so later checks
 * depend on the writes before them.
 */
#include "EngineTestSupport.h"

#include "analysis/SampleAnalysis.h"

#include "engine/BlockRender.h"
#include "engine/DisplayFeeds.h"
#include "engine/ModulationMaths.h"
#include "engine/ModulationSources.h"
#include "engine/SnapshotBuilder.h"
#include "engine/Track.h"
#include "grains/GrainRendering.h"
#include "params/ModulationRoutes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using granular::GranularEngine;
namespace core = granular::core;
using namespace enginetest;
namespace slot = granular::slot;

namespace
{
// Hands back a reference to the track's first snapshot, not a copy, so a later build of the same
// track may change what an earlier reference shows. Check the fields before building again.
const core::ParameterSnapshot& build (GranularEngine& engine, int t, int n = 256)
{
    auto& track = engine.track (t);
    // The links the block render works out at the block start.
    const int steps = track.mirrorIndex (slot::stepsTrack);
    // The slot counts tracks from 1 and the link counts from 0: 2 becomes 1, while 0 or a value
    // above 4 becomes -1, no followed track. Other links are not refreshed here.
    track.links.stepsFollowTrack = steps >= 1 && steps <= 4 ? steps - 1 : -1;
    granular::buildTrackSnapshot (track, 2, n);
    return *track.snapshots[0];
}
} // namespace

TEST (SnapshotTempo, LeaderChainAndOverride)
{
    using Follows = std::array<int, 4>;
    // Flags for the tracks that exist. A followed track whose flag is false cannot lead, as the
    // last call of this group shows with index 3.
    const std::array<bool, 4> all { true, true, true, true };
    // 0 follows 1 and 1 follows 0: no leader for either.
    EXPECT_EQ (granular::findTempoLeader (Follows { 1, 0, -1, -1 }, all, 0), -1);
    EXPECT_EQ (granular::findTempoLeader (Follows { 1, 0, -1, -1 }, all, 1), -1);
    // A chain that ends at a track following nothing keeps the first link.
    EXPECT_EQ (granular::findTempoLeader (Follows { 1, 2, -1, -1 }, all, 0), 1);
    // A chain that loops back to the first link keeps it too.
    EXPECT_EQ (granular::findTempoLeader (Follows { 1, 2, 1, -1 }, all, 0), 1);
    // Following itself or a missing track: no leader.
    EXPECT_EQ (granular::findTempoLeader (Follows { 0, -1, -1, -1 }, all, 0), -1);
    EXPECT_EQ (granular::findTempoLeader (Follows { 3, -1, -1, -1 }, { true, true, true, false }, 0), -1);

    auto engine = makeEngine (0, 512);
    engine->exchangeMirror (0, slot::tempo, 97.0f);
    EXPECT_FLOAT_EQ (build (*engine, 0).transport.tempo, 97.0f);
    // The global tempo takes over from the track's own 97 and is held to 300, so 350 comes out as
    // 300. With no leader, the leader tempo and the display value both read 0.
    engine->exchangeMirror (0, slot::globalTempo, 350.0f);
    EXPECT_FLOAT_EQ (build (*engine, 0).transport.tempo, 300.0f);
    EXPECT_FLOAT_EQ (engine->track (0).modulation.leaderTempo, 0.0f);
    EXPECT_FLOAT_EQ (GranularEngine::trackDisplayValue (*engine, 0), 0.0f);
}

TEST (SnapshotDensity, LinkSyncAndNoteMode)
{
    // The bare formula gives 1040 for overlap 4 and a 10 ms grain, while the snapshot below ends
    // at 500 for the same settings, so the limit is applied outside densityLinkRate. A grain size
    // of zero hands back the third argument instead of a rate worked out from the size.
    EXPECT_FLOAT_EQ (granular::densityLinkRate (4.0f, 10.0f, 3.0f), 1040.0f);
    EXPECT_FLOAT_EQ (granular::densityLinkRate (4.0f, 0.0f, 3.0f), 3.0f);

    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    engine->exchangeMirror (0, slot::grainSizeMs, 10.0f);
    engine->exchangeMirror (0, slot::densityLinkOverlap, 4.0f);
    engine->exchangeMirror (0, slot::densityLinkEnabled, 1.0f);
    const auto& s = build (*engine, 0);
    EXPECT_TRUE (s.density.linked);
    EXPECT_FLOAT_EQ (s.density.rate, 500.0f);
    // Index 3 of blockValues carries the density after limiting and index 4 the grain size;
    // readPublishedRates must report the same numbers.
    EXPECT_FLOAT_EQ (track.display.blockValues[3].load(), 500.0f);
    EXPECT_FLOAT_EQ (track.display.blockValues[4].load(), 10.0f);
    const auto rates = granular::readPublishedRates (*engine, 0);
    EXPECT_FLOAT_EQ (rates.density, 500.0f);
    EXPECT_FLOAT_EQ (rates.densityFloor, 500.0f);
    EXPECT_FLOAT_EQ (rates.grainSize, 10.0f);

    // Division sync 1/4 at 120 BPM: two grains a second, no link.
    engine->exchangeMirror (0, slot::tempo, 120.0f);
    // The link switch is still 1 from above, so linked turning false shows that division sync wins
    // over the link. The division is one beat, 0.5 s at 120 BPM, hence 2 grains a second.
    engine->exchangeMirror (0, slot::densitySyncEnabled, 1.0f);
    engine->exchangeMirror (0, slot::densitySyncDivision, 2.0f);
    const auto& synced = build (*engine, 0);
    EXPECT_TRUE (synced.density.divisionSync);
    EXPECT_FALSE (synced.density.linked);
    EXPECT_FLOAT_EQ (synced.density.rate, 2.0f);
    EXPECT_DOUBLE_EQ (synced.timeline.divisionBeats, 1.0);

    // Note: note mode, no division sync, and no followed track even when set.
    engine->exchangeMirror (0, slot::densitySyncDivision, 20.0f);
    // The build function turns this 2 into link index 1, so a link is present when the snapshot is
    // made and note mode is what drops it.
    engine->exchangeMirror (0, slot::stepsTrack, 2.0f);
    const auto& note = build (*engine, 0);
    EXPECT_TRUE (note.density.noteMode);
    EXPECT_FALSE (note.density.divisionSync);
    EXPECT_FALSE (note.transport.followingSteps);
    EXPECT_EQ (note.steps.followed, nullptr);
}

TEST (SnapshotDensity, GlitchRepeatAndSpreads)
{
    auto engine = makeEngine (0, 512);
    engine->exchangeMirror (0, slot::tempo, 120.0f);
    engine->exchangeMirror (0, slot::scatterOrder, 10.0f);
    engine->exchangeMirror (0, slot::densitySyncEnabled, 1.0f);
    engine->exchangeMirror (0, slot::densitySyncDivision, 3.0f);
    // Motion ends up in one of two places. In Glitch order it lands in glitch.motion and the
    // position spread stays at 0.05; in order 0 glitch.motion is 0 and the same motion of 1 widens
    // the spread by 0.5, to 0.55.
    engine->exchangeMirror (0, slot::motionAmount, 1.0f);
    engine->exchangeMirror (0, slot::positionSpread, 0.05f);
    const auto& glitch = build (*engine, 0);
    EXPECT_EQ (glitch.transport.timing, 4);
    EXPECT_TRUE (glitch.order.glitch);
    EXPECT_TRUE (glitch.order.ratchetOrGlitch);
    // A beat at 120 BPM and 48 kHz is 24000 samples, so a repeat of 3000 is an eighth of a beat.
    EXPECT_EQ (glitch.glitch.repeatSamples, 3000);
    EXPECT_FLOAT_EQ (glitch.glitch.motion, 1.0f);
    EXPECT_FLOAT_EQ (glitch.spreads.position, 0.05f); // motion does not widen in Glitch order

    engine->exchangeMirror (0, slot::scatterOrder, 0.0f);
    // Motion is still 1 from the Glitch part, so the 3 dB set here comes out as 9 dB.
    engine->exchangeMirror (0, slot::ampSpreadDb, 3.0f);
    const auto& plain = build (*engine, 0);
    EXPECT_NEAR (plain.spreads.position, 0.55f, 1e-6f);
    EXPECT_FLOAT_EQ (plain.spreads.amp, 9.0f);
    // A level spread evenly over a range of 9 dB, from -4.5 to 4.5, has a mean power of sinh (9k)
    // / (9k), which is about 1.189. The compensation is that gain in dB with its sign turned,
    // about -0.75 dB, so a wider spread does not make the cloud louder on average.
    const double k = std::log (10.0) / 20.0;
    EXPECT_NEAR (plain.level.ampCompensationDb, -10.0 * std::log10 (std::sinh (9.0 * k) / (9.0 * k)), 1e-4);
    EXPECT_FLOAT_EQ (plain.glitch.motion, 0.0f);

    // One order index is split into a timing and a placement: 6 gives timing 2 with placement 4,
    // where 10 gave timing 4.
    engine->exchangeMirror (0, slot::scatterOrder, 6.0f);
    const auto& rain = build (*engine, 0);
    EXPECT_EQ (rain.transport.timing, 2);
    EXPECT_EQ (rain.order.placement, 4);
}

TEST (SnapshotFrame, RegionSourceAndClampedValues)
{
    auto engine = makeEngine (0, 512);
    // The ends arrive in reverse. The builder sorts them, so the width is 0.8 - 0.2 = 0.6 and not
    // negative. The shuffle width of 3 is cut to 0.5.
    engine->exchangeMirror (0, slot::regionStart, 0.8f);
    engine->exchangeMirror (0, slot::regionEnd, 0.2f);
    engine->exchangeMirror (0, slot::freezeShuffleWidth, 3.0f);
    const auto& s = build (*engine, 0);
    EXPECT_FLOAT_EQ (s.region.start, 0.2f);
    EXPECT_FLOAT_EQ (s.region.end, 0.8f);
    EXPECT_NEAR (s.region.width, 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ (s.freeze.shuffleWidth, 0.5f);
    // No sample: no source at all.
    EXPECT_EQ (s.source.buffer, nullptr);
    EXPECT_EQ (s.source.ownBuffer, nullptr);
    EXPECT_EQ (s.source.analysis, nullptr);
    EXPECT_EQ (s.source.samples, 0);
    // Here -1 stands for no live recording, because 0 is itself a valid write position.
    EXPECT_EQ (s.source.liveWritePosition, -1);
    EXPECT_DOUBLE_EQ (s.scan.step, 0.0);
    // Note mode off
    EXPECT_FLOAT_EQ (s.note.periods, 2.0f);
    EXPECT_EQ (s.note.voices, 1);
    EXPECT_EQ (s.note.spreadLayers, 1);
    EXPECT_EQ (s.note.grainsPerTrigger, 1);
    EXPECT_FLOAT_EQ (s.note.headroom, 16.0f);

    // Both ends now sit at 0.8. The width gets a floor of 0.0001, so code that divides by it never
    // meets zero, while span reads exactly 0.
    engine->exchangeMirror (0, slot::regionEnd, 0.8f);
    // These two go straight into the track's mirror, not through exchangeMirror as elsewhere. The
    // checks ask for a value inside the legal range, 20 to 21600 Hz for the cutoff, and leave open
    // which one replaces the NaN or the infinity.
    engine->track (0).mirror.exchangeFloat (slot::filterCutoffHz, std::numeric_limits<float>::quiet_NaN());
    engine->track (0).mirror.exchangeFloat (slot::delayMix, std::numeric_limits<float>::infinity());
    const auto& equal = build (*engine, 0);
    EXPECT_FLOAT_EQ (equal.region.width, 0.0001f);
    EXPECT_DOUBLE_EQ (equal.region.span, 0.0);
    EXPECT_TRUE (std::isfinite (equal.effects.filterCutoff));
    EXPECT_GE (equal.effects.filterCutoff, 20.0f);
    EXPECT_LE (equal.effects.filterCutoff, 0.45f * 48000.0f);
    EXPECT_GE (equal.effects.delayMix, 0.0f);
    EXPECT_LE (equal.effects.delayMix, 1.0f);
}

TEST (SnapshotPitch, LeaderOffsetFoldsIntoHalfAnOctave)
{
    // The results match subtracting 12 times the nearest whole number of octaves, with halves
    // rounded away from zero: 18 / 12 = 1.5 goes to 2 and leaves 18 - 24 = -6. A tie therefore
    // flips its sign, 6 to -6 and -6 to 6.
    const struct
    {
        float difference, offset;
    } cases[] {
        { 7.0f, -5.0f }, { 6.0f, -6.0f }, { -6.0f, 6.0f }, { 18.0f, -6.0f }, { 0.0f, 0.0f }, { -13.0f, -1.0f }
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (granular::foldLeaderPitchOffset (c.difference), c.offset) << c.difference;
}

TEST (SnapshotWindow, EffectiveParameterAndEdgeFade)
{
    // The third argument decides whether 0.1 survives: at 20 it is lifted to 0.3, at 192 it passes
    // unchanged.
    EXPECT_FLOAT_EQ (granular::effectiveWindowParam (1, 0.1f, 20.0f, false), 0.3f);
    EXPECT_FLOAT_EQ (granular::effectiveWindowParam (1, 0.001f, 20.0f, true), 0.0f);
    EXPECT_FLOAT_EQ (granular::effectiveWindowParam (1, 0.1f, 192.0f, false), 0.1f); // note mode with 4 periods
    EXPECT_FLOAT_EQ (granular::rampWindowParam (0.0f, 100.0f), 0.005f);
    EXPECT_FLOAT_EQ (granular::rampWindowParam (1.0f, 100.0f), 0.98f);
    EXPECT_FLOAT_EQ (granular::rampWindowParam (0.5f, 2.0f), 0.2f);
    // NaN lands on the same lower bound as 0, so it cannot reach the table computation.
    EXPECT_FLOAT_EQ (granular::rampWindowParam (std::numeric_limits<float>::quiet_NaN(), 100.0f), 0.005f);
    // The fade needs both the flag and a short length: 10 gives 0.05, while 20, or a cleared flag,
    // gives none.
    EXPECT_FLOAT_EQ (granular::windowEdgeFade (true, 10.0f), 0.05f);
    EXPECT_FLOAT_EQ (granular::windowEdgeFade (true, 20.0f), 0.0f);
    EXPECT_FLOAT_EQ (granular::windowEdgeFade (false, 10.0f), 0.0f);

    auto engine = makeEngine (0, 512);
    engine->exchangeMirror (0, slot::windowShape, 1.0f);
    engine->exchangeMirror (0, slot::windowShapeParam, 0.001f);
    engine->exchangeMirror (0, slot::windowAttackMs, 0.0f);
    const auto& flat = build (*engine, 0);
    EXPECT_FLOAT_EQ (flat.window.paramEffective, 0.0f);
    // Steps of 64 through the 1025 points touch both ends, index 0 and index 1024, where a fade
    // left in a flat window would show.
    for (int i = 0; i < 1025; i += 64)
        EXPECT_FLOAT_EQ (flat.window.table[i], 1.0f);

    engine->exchangeMirror (0, slot::freezeSnap, 1.0f);
    // The returned snapshot is ignored here; the skew that freezeSnap leads to, 0.02 at full snap,
    // is kept in the window cache.
    build (*engine, 0);
    EXPECT_NEAR (engine->track (0).snapshotState.windows.snapSkew, 0.02f, 1e-6f);
}

TEST (SnapshotWindow, CacheRebuildsOnKeyChangeAndNeverFreesATableInUse)
{
    // The second argument is where the search was last, and the search wraps at sixteen: from 15
    // it still finds table 2, the one left free. The third argument names a table that must not be
    // handed out, so with 2 there the result is -1 although its use count is 0.
    EXPECT_EQ (granular::allocateWindowTable (std::array<int, 16> {}.data(), 3, 3, -1), 4);
    std::array<int, 16> used {};
    used.fill (1);
    used[2] = 0;
    EXPECT_EQ (granular::allocateWindowTable (used.data(), 15, 0, -1), 2);
    EXPECT_EQ (granular::allocateWindowTable (used.data(), 15, 2, -1), -1);

    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    auto& cache = track.snapshotState.windows;
    const float* first = build (*engine, 0).window.table;
    // The generation is copied, since cache is a live reference and each rebuild raises the
    // counter by one.
    const auto generation = cache.generation;
    EXPECT_EQ (build (*engine, 0).window.table, first);
    EXPECT_EQ (cache.generation, generation); // same key, no rebuild

    engine->exchangeMirror (0, slot::windowShape, 2.0f);
    const float* second = build (*engine, 0).window.table;
    EXPECT_NE (second, first);
    EXPECT_EQ (cache.generation, generation + 1);

    // Sixteen sounding grains hold all sixteen tables: the next change keeps
    // the old table and counts a failure, and tries again once they are free.
    auto& pool = track.grains.cloudPools[0];
    for (int k = 0; k < 16; ++k)
    {
        // A grain holds its table through windowTable for as long as it is active, and overwriting
        // that table would change the grain's shape in mid-sound.
        pool[(size_t) k].active = true;
        pool[(size_t) k].windowTable = track.windows.tables[k];
        granular::noteGrainStarted (track.grains, 0, k); // as a grain start marks its pool
    }
    build (*engine, 0); // counts the use
    // The table the snapshot itself points at also counts 1, so useCounts holds grains and not the
    // snapshot's own use.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (cache.useCounts[k], 1);
    engine->exchangeMirror (0, slot::windowShape, 3.0f);
    // Taken after the shape has changed but before the build that is meant to fail, so exactly one
    // failure is expected.
    const auto failures = cache.failures;
    EXPECT_EQ (build (*engine, 0).window.table, second);
    EXPECT_TRUE (cache.allocationFailed);
    EXPECT_EQ (cache.failures, failures + 1);

    for (int k = 0; k < 16; ++k)
        pool[(size_t) k].active = k == 5; // one grain keeps table 5
    // This build takes in the freed grains and the next one supplies the table to check, so the
    // test does not depend on whether counting or allocation comes first within a build.
    build (*engine, 0);
    const float* third = build (*engine, 0).window.table;
    EXPECT_NE (third, second);
    // Table 5 is still sounding and must be passed over, even though the other grains have let go.
    EXPECT_NE (third, track.windows.tables[5]);
    EXPECT_FALSE (cache.allocationFailed);
}

TEST (SnapshotFreeze, NoteModeBudget)
{
    // Four voices at two layers need 8 grains per trigger, which a budget of 8 just covers, so the
    // ratio is 8 / 8 = 1 and the spread survives.
    const auto fits = granular::noteModeBudget (4, false, 2.0f, 8, 0.0f, 1, 1);
    EXPECT_FLOAT_EQ (fits.ratio, 1.0f);
    EXPECT_EQ (fits.layers, 2);
    EXPECT_EQ (fits.voices, 4);
    EXPECT_EQ (fits.grainsPerTrigger, 8);
    EXPECT_FLOAT_EQ (fits.headroom, 0.25f);
    EXPECT_FLOAT_EQ (fits.spreadWidth, 2.0f / 48.0f);

    // One grain less and two layers no longer fit. The layer is dropped before any voice is: 4
    // voices at one layer leave a ratio of 7 / 4 = 1.75. The headroom equals the ratio minus 1
    // here, but at ratio 1 above it was 0.25, not 0.
    const auto drops = granular::noteModeBudget (4, false, 2.0f, 7, 0.0f, 1, 1);
    EXPECT_EQ (drops.layers, 1);
    EXPECT_FLOAT_EQ (drops.spreadWidth, 0.0f);
    EXPECT_EQ (drops.grainsPerTrigger, 4);
    EXPECT_FLOAT_EQ (drops.ratio, 1.75f);
    EXPECT_FLOAT_EQ (drops.headroom, 0.75f);

    // A budget smaller than the chord lowers the voices; the melody plays one.
    const auto tight = granular::noteModeBudget (5, false, 0.0f, 6, 3.0f, 1, 1);
    EXPECT_EQ (tight.voices, 3);
    EXPECT_EQ (granular::noteModeBudget (5, true, 0.0f, 320, 0.0f, 1, 1).voices, 1);
}

TEST (SnapshotFreeze, GrainCapAndFadeStart)
{
    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    // Opens the second note slot by hand. The check below expects two gated voices, so the first
    // slot already counts as open on a fresh engine.
    track.grains.noteActive[1] = true;
    track.grains.highestNoteSlot = 1;
    engine->exchangeMirror (0, slot::freeze, 1.0f);
    engine->exchangeMirror (0, slot::freezeDensityOverlap, 1.0f);
    engine->exchangeMirror (0, slot::grainSizeMs, 100.0f);
    engine->exchangeMirror (0, slot::freezeDensityOverlap, 10.0f); // clamped to 8
    engine->exchangeMirror (0, slot::freezeStyle, 1.0f);
    const auto& s = build (*engine, 0);
    EXPECT_TRUE (s.transport.freezeEngaged);
    // Eight overlapping grains of 100 ms need 8 / 0.1 = 80 starts a second.
    EXPECT_FLOAT_EQ (s.freeze.grainRate, 80.0f);
    EXPECT_EQ (s.budget.gatedVoices, 2);
    // Each of the two voices may hold 9 grains, one more than the overlap of 8.
    EXPECT_EQ (s.budget.grainCap, 2 * 9);
    EXPECT_FLOAT_EQ (track.grains.freezeSmoother.target, 1.0f);
}

TEST (SnapshotTimeLine, GridLockAndScanSync)
{
    // Both variables are passed in and updated. The stored division of 0.5 differs from 1.0, so
    // the next line is worked out afresh as beat 4. From beat 3.9 that is 0.1 x 24000 = 2400
    // samples, and the countdown is one more. The second call, from 3.95, gives 1200 + 1.
    double stored = 0.5, next = 0.0;
    EXPECT_DOUBLE_EQ (granular::gridLockCountdown (1.0, stored, next, 3.9, 3.2, 1.0 / 24000.0), 2401.0);
    EXPECT_DOUBLE_EQ (next, 4.0);
    EXPECT_DOUBLE_EQ (stored, 1.0);
    // The division stays: the stored line is kept.
    EXPECT_DOUBLE_EQ (granular::gridLockCountdown (1.0, stored, next, 3.95, 3.2, 1.0 / 24000.0), 1201.0);

    // Choice 11 is one bar, 4 beats of 24000 samples. The last flag doubles the cycle, and choice
    // 0 means no sync, shown as length 0.
    EXPECT_DOUBLE_EQ (granular::scanCycleLength (11, 120.0, 48000.0, false), 96000.0);
    EXPECT_DOUBLE_EQ (granular::scanCycleLength (11, 120.0, 48000.0, true), 192000.0);
    EXPECT_DOUBLE_EQ (granular::scanCycleLength (0, 120.0, 48000.0, true), 0.0);
    // The results fit 1 + value, held between 0 and 2: -1.5 stops the scan and 1.2 gives 2 instead
    // of 2.2. NaN counts as no modulation.
    EXPECT_DOUBLE_EQ (granular::scanRateScaleFor (-1.5f), 0.0);
    EXPECT_DOUBLE_EQ (granular::scanRateScaleFor (1.2f), 2.0);
    EXPECT_DOUBLE_EQ (granular::scanRateScaleFor (0.0f), 1.0);
    EXPECT_DOUBLE_EQ (granular::scanRateScaleFor (std::numeric_limits<float>::quiet_NaN()), 1.0);

    // Host stopped, Play on, no leader: the free play counter, grid mode 0, free running.
    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    engine->exchangeMirror (0, slot::grainEnginePlaying, 1.0f);
    build (*engine, 0);
    const auto& live = track.snapshotState.clocks.live;
    EXPECT_TRUE (live.valid);
    EXPECT_EQ (live.gridMode, 0);
    EXPECT_TRUE (live.freeRunning);
}

TEST (SnapshotEffects, SmootherBlendGlideAndDelayTime)
{
    core::SineLawSmoother mix;
    mix.length = 100;
    // A NaN target must leave the smoother at rest; once inside the ramp it would spoil each later
    // value.
    mix.setTarget (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (mix.getCurrentValue(), 0.0f);
    mix.setTarget (1.0f);
    EXPECT_EQ (mix.countdown, 100);
    mix.skip (50);
    EXPECT_NEAR (mix.getCurrentValue(), 0.5f, 1e-5f); // sin^2 of half a right angle
    mix.setTarget (1.0f); // unchanged: the ramp runs on
    EXPECT_EQ (mix.countdown, 50);
    // Ten samples more than the 50 that remain, so the value must stop exactly on the target and
    // not run past it.
    mix.skip (60);
    EXPECT_FLOAT_EQ (mix.getCurrentValue(), 1.0f);

    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    core::FreezeGrainSends blend;
    // With no effect blended per grain, the mix of 0.3 has no influence and the grain passes at
    // full gain.
    EXPECT_FLOAT_EQ (granular::computeEqualPowerBlend (track, blend, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ (blend.dryGain, 1.0f);
    engine->exchangeMirror (0, slot::ringsEnabled, 1.0f); // the body blends per grain
    build (*engine, 0);
    ASSERT_TRUE (track.snapshotState.book.bodyPerGrain);
    // The grain keeps its own wet share of 0.5 while the track's mix is 0.25. Its dry gain d times
    // the track's dry sqrt (0.75) gives sqrt (0.5), the dry level the grain wants. The shared path
    // then already brings 0.5 d of wet, as sqrt (0.25) = 0.5, so the send adds what is left:
    // 0.7071 - 0.4082 = 0.2989.
    blend.wet = 0.5f;
    const float d = std::sqrt (0.5f) / std::sqrt (0.75f);
    EXPECT_NEAR (granular::computeEqualPowerBlend (track, blend, 0.25f), std::sqrt (0.5f) - 0.5f * d, 1e-6f);
    EXPECT_NEAR (blend.dryGain, d, 1e-6f);
    EXPECT_NEAR (blend.sendC, std::sqrt (0.5f) - 0.5f * d, 1e-6f);
    // Switches the body off again so that the effect targets below are built without it.
    engine->exchangeMirror (0, slot::ringsEnabled, 0.0f);
    build (*engine, 0);

    // Half a unit of modulation moves 0.5 by 0.25 either way, and an input above 1 comes back as
    // 1.
    EXPECT_FLOAT_EQ (granular::applyDestinationModulation (0.5f, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ (granular::applyDestinationModulation (0.5f, -0.5f), 0.25f);
    EXPECT_FLOAT_EQ (granular::applyDestinationModulation (2.0f, 0.0f), 1.0f);

    // The filter targets: the cutoff clamped below 0.45 fs, the resonance,
    // drive and mix as set.
    engine->exchangeMirror (0, slot::filterResonance, 4.0f);
    engine->exchangeMirror (0, slot::filterCutoffHz, 1200.0f);
    engine->exchangeMirror (0, slot::filterDrive, 3.5f);
    engine->exchangeMirror (0, slot::filterMix, 0.25f);
    const auto& targets = build (*engine, 0);
    EXPECT_FLOAT_EQ (targets.effects.filterCutoff, 1200.0f);
    EXPECT_FLOAT_EQ (targets.effects.filterResonance, 4.0f);
    EXPECT_FLOAT_EQ (targets.effects.filterDrive, 3.5f);
    EXPECT_FLOAT_EQ (targets.effects.filterMix, 0.25f);

    // The delay and reverb mix targets the effect job takes.
    engine->exchangeMirror (0, slot::delayMix, 0.35f);
    engine->exchangeMirror (0, slot::reverbMix, 0.6f);
    const auto& mixes = build (*engine, 0);
    EXPECT_FLOAT_EQ (mixes.effects.delayMix, 0.35f);
    EXPECT_FLOAT_EQ (mixes.effects.reverbMix, 0.6f);

    engine->exchangeMirror (0, slot::delaySync, 1.0f);
    // Division 9 is one beat, so at 120 BPM the delay is 60000 / 120 = 500 ms.
    engine->exchangeMirror (0, slot::delaySyncDivision, 9.0f);
    EXPECT_FLOAT_EQ (granular::effectiveDelayTimeMs (track, 120.0f, 48000.0, 48000.0), 500.0f);
}

TEST (SnapshotBuild, EverySectionActiveAllocatesNothing)
{
    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    engine->exchangeMirror (0, slot::grainEnginePlaying, 1.0f);
    engine->exchangeMirror (0, slot::lfoEnabled, 1.0f);
    engine->exchangeMirror (0, slot::lfo2Enabled, 1.0f);
    engine->exchangeMirror (0, slot::randomEnabled, 1.0f);
    engine->exchangeMirror (0, slot::driftAmount, 0.5f);
    engine->exchangeMirror (0, slot::cloudEnvEnabled, 1.0f);
    engine->exchangeMirror (0, slot::morphOn, 1.0f);
    engine->exchangeMirror (0, slot::freeze, 1.0f);
    engine->exchangeMirror (0, slot::freezeStyle, 2.0f);
    engine->exchangeMirror (0, slot::freezeSnap, 0.5f);
    engine->exchangeMirror (0, slot::walkLength, 1.0f);
    engine->exchangeMirror (0, slot::sliceCount, 8.0f);
    engine->exchangeMirror (0, slot::sliceStep, 0.5f);
    // findRoute turns a source and a destination into a route index, and routeAmount turns that
    // into the mirror slot of its depth.
    engine->exchangeMirror (0, slot::routeAmount (granular::modulation::findRoute (0, 0)), 0.5f);
    engine->exchangeMirror (0, slot::routeAmount (granular::modulation::findRoute (4, 10)), 0.5f);
    // The build function refreshes stepsFollowTrack alone, so the walk length link has to be
    // written by hand.
    track.links.walkLengthChoice = 1;
    build (*engine, 0);
    engine->exchangeMirror (0, slot::windowShape, 5.0f); // a rebuild in the counted build
    // Created after the engine and one full build, so that set-up allocations stay out of the
    // count.
    vesmar::test::AllocationCounter allocations;
    // The first round rebuilds the window for the new shape; the later ones can reuse it from the
    // cache, so both paths are counted.
    for (int i = 0; i < 8; ++i)
        build (*engine, 0);
    EXPECT_EQ (allocations.count(), 0u);
    // Reads the snapshot the loop left behind, which confirms that the counted builds really had
    // these sections switched on.
    const auto& s = *track.snapshots[0];
    EXPECT_TRUE (s.routes.anyActive);
    EXPECT_TRUE (s.transport.freezeEngaged);
    EXPECT_TRUE (s.harmony.walkOwn);
    EXPECT_TRUE (s.harmony.active);
    EXPECT_EQ (s.slices.count, 8);
    EXPECT_TRUE (s.slices.walkActive);
    EXPECT_NE (s.window.freezeTable, s.window.table);
}

TEST (SnapshotSources, SampleBindingScanSyncAndCaptureMarkers)
{
    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    juce::AudioBuffer<float> sample (2, 96000);
    for (int i = 0; i < sample.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            sample.setSample (c, i, 0.1f * (float) std::sin (0.01 * i));
    // The analysis goes into the track's own state, from where the builder picks up ownBuffer.
    ASSERT_TRUE (granular::analyseSample (track.analysis.state, sample, 48000.0, false, 48000.0));
    engine->exchangeMirror (0, slot::tempo, 120.0f);
    engine->exchangeMirror (0, slot::scanSync, 11.0f); // 1 bar
    const auto& s = build (*engine, 0);
    ASSERT_NE (s.source.ownBuffer, nullptr);
    EXPECT_EQ (s.source.buffer, s.source.ownBuffer);
    EXPECT_EQ (s.source.samples, s.source.ownBuffer->getNumSamples());
    EXPECT_EQ (s.source.captureTrack, -1);
    EXPECT_TRUE (s.scan.synced);
    EXPECT_DOUBLE_EQ (s.scan.cycleSamples, 96000.0);

    // A freeze capture taken from the fourth track, whose marker counter is 7.
    auto capture = std::make_unique<granular::core::SampleAnalysis>();
    capture->mipLevels[0].setSize (1, 4800);
    capture->mipLevels[0].clear();
    capture->sourceRate = 48000.0;
    // Only the raw pointer is published; the unique_ptr in this test keeps the ownership.
    track.analysis.state.publishedSharedAnalysis.store (capture.get());
    engine->exchangeMirror (0, slot::freezeSource, 4.0f);
    engine->track (3).posted.markerGeneration = 7;
    engine->track (3).posted.markerCount = 2;
    const auto& captured = build (*engine, 0);
    EXPECT_EQ (captured.source.buffer, &capture->mipLevels[0]);
    EXPECT_EQ (captured.source.captureTrack, 3);
    // The capture's track number is folded in as (3 + 1) x 1000000 + 7, so equal counters on two
    // tracks do not look like the same marker set.
    EXPECT_EQ (captured.source.markerGeneration, 4000007);
    EXPECT_EQ (captured.source.markerCount, 2);
    // The same address is expected: the snapshot points at the other track's marker array and does
    // not copy it.
    EXPECT_EQ (captured.source.markers, engine->track (3).posted.markers);
    EXPECT_DOUBLE_EQ (captured.source.length, 4800.0);
    // Must come before the end of the test: capture is declared after engine and so is destroyed
    // first, which would leave the track with a dangling pointer.
    track.analysis.state.publishedSharedAnalysis.store (nullptr);
}

TEST (SnapshotFreeze, FreezeStartKeepsAnAudibleFadeOut)
{
    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    auto& fade = track.grains.freezeSmoother;
    // Sets up a freeze that is still fading out. The new freeze has to rise from 0.4, since a
    // restart from 0 would be heard as a jump.
    fade.current = 0.4f;
    fade.target = 0.0f;
    engine->exchangeMirror (0, slot::freeze, 1.0f);
    engine->exchangeMirror (0, slot::freezeStyle, 1.0f);
    build (*engine, 0);
    EXPECT_NEAR (fade.length, 7200, 1); // 0.15 s, floored from a float level
    EXPECT_FLOAT_EQ (fade.current, 0.4f);
    EXPECT_FLOAT_EQ (fade.target, 1.0f);
    EXPECT_TRUE (track.grains.freezeSmootherFlag);

    engine->exchangeMirror (0, slot::freeze, 0.0f);
    build (*engine, 0);
    EXPECT_EQ (fade.length, 12000); // 0.25 s again
    EXPECT_FALSE (track.grains.freezeSmootherFlag);
    EXPECT_FLOAT_EQ (fade.target, 0.0f);
}

TEST (SnapshotPitch, TheBodysPitchModulationAndMidiPlay)
{
    // Random and Drift move the pitch: the block's Pitch sum and its Random
    // share, each rounded to whole semitones, and whether MIDI plays the track.
    struct Case
    {
        float random, drift;
        bool midi;
        float pitchSum, randomShare; // 12 x (0.9 random + 0.4 drift) and 12 x 0.9 random, rounded
    };
    // In the second row the sum -5.94 + 2.4 = -3.54 rounds to -4, while the Random share alone,
    // -5.94, rounds to -6.
    const Case cases[] = {
        { 0.3f, 0.25f, false, 4.0f, 3.0f }, // 3.24 + 1.2
        { -0.55f, 0.5f, true, -4.0f, -6.0f }, // -5.94 + 2.4
        { 0.04f, 0.0f, true, 0.0f, 0.0f }, // 0.432
        { 1.0f, -1.0f, false, 6.0f, 11.0f }, // 10.8 - 4.8
    };
    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    engine->exchangeMirror (0, slot::grainEnginePlaying, 1.0f);
    engine->exchangeMirror (0, slot::randomEnabled, 1.0f);
    engine->exchangeMirror (0, slot::driftAmount, 1.0f);
    // Source 4 is Random and source 2 is Drift; destination 10 is Pitch, which is also the index
    // into destinationSums.
    engine->exchangeMirror (0, slot::routeAmount (granular::modulation::findRoute (4, 10)), 0.9f);
    engine->exchangeMirror (0, slot::routeAmount (granular::modulation::findRoute (2, 10)), 0.4f);
    for (const auto& c : cases)
    {
        track.grains.midiVoicesActive = c.midi;
        // Both source values are stored directly, so the build has known inputs and no generator
        // needs to run.
        track.modulation.random.published.store (c.random);
        track.modulation.driftValue.store (c.drift);
        const auto& s = build (*engine, 0);
        // The sum is kept in semitones, 12 for a full-scale source at depth 1, and is not yet
        // rounded; the whole steps are found in the snapshot.
        EXPECT_NEAR (track.modulation.destinationSums[10], 12.0f * (0.9f * c.random + 0.4f * c.drift), 1e-3f)
            << c.random;
        EXPECT_EQ (s.routes.pitchRounded, c.pitchSum) << c.random;
        EXPECT_EQ (s.random.pitchRounded, c.randomShare) << c.random;
        EXPECT_EQ (s.pitch.midiPlay, c.midi) << c.random;
    }
}

TEST (SnapshotEffects, TheGrainSendBuffersStartEachBlockSilentAndAreMarkedUsable)
{
    // The freeze grains write their sends only when the builder vouches for
    // the buffers; what the last block left in them must not sound again.
    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    for (auto& buffer : track.effects.sendBuffers)
        std::fill (buffer.begin(), buffer.end(), 0.5f);
    // The block starts part-way into the buffers, so 256 samples from index 128 must be cleared,
    // up to but not including 384.
    track.timing.renderOffset = 128;
    granular::buildTrackSnapshot (track, 2, 256);
    EXPECT_TRUE (track.snapshots[0]->effects.sendBuffersUsable);
    for (const auto& buffer : track.effects.sendBuffers)
    {
        EXPECT_EQ (buffer[127], 0.5f) << "before the sub-block: left alone";
        EXPECT_EQ (*std::max_element (buffer.begin() + 128, buffer.begin() + 384), 0.0f);
        EXPECT_EQ (*std::min_element (buffer.begin() + 128, buffer.begin() + 384), 0.0f);
    }
    track.timing.renderOffset = 0;
    // One sample too many from offset 0. The flag has to go false, or grains would write past the
    // end of the buffers.
    granular::buildTrackSnapshot (track, 2, (int) track.effects.sendBuffers[0].size() + 1);
    EXPECT_FALSE (track.snapshots[0]->effects.sendBuffersUsable) << "a block longer than the buffers";
}
