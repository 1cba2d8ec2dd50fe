#include "engine/FreezeScheduler.h"
#include "engine/Track.h"
#include "grains/GrainRendering.h"
#include "grains/SpawnContext.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using granular::GranularEngine;
namespace core = granular::core;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// A drum source: kick, snare, hat markers every 4800 samples, with a noisy source buffer.
std::unique_ptr<core::SampleAnalysis> drumAnalysis (int markers = 9)
{
    auto a = std::make_unique<core::SampleAnalysis>();
    a->analysisRate = rate;
    a->sourceRate = rate;
    for (int i = 0; i < markers; ++i)
    {
        a->onsets.push_back (4800 * i);
        a->sourceOnsets.push_back (4800 * i);
        a->markerClasses.push_back ((uint8_t) (i % 3));
        a->markerStrengths.push_back (i < 3 ? 30.0f : 12.0f + (float) (i % 7));
        a->markerPurities.push_back (0.9f);
        a->markerLengths.push_back (2000 + 100 * i);
        a->onsetLevels.push_back (0.5f);
        a->segmentPeaks.push_back (0.5f);
    }
    a->reducedMarkerClasses = a->markerClasses;
    a->reducedMarkerLengths = a->markerLengths;
    a->maxSegmentPeak = 0.5f;
    a->meanSegmentLength = 4800.0;
    a->analysisId = 7;
    return a;
}

struct StartRecord
{
    int64_t time = 0;
    int voice = 0;
    int length = 0;
    double position = 0.0;
    float pitch = 1.0f;
    float pan = 0.0f;
    int shape = 0;
    bool feedback = false;
    float amplitude = 0.0f;
    float ringDepth = 0.0f;
};

// A prepared track, its snapshot and source, driven per sample as the grain job drives the freeze clock.
struct FreezeHarness
{
    std::unique_ptr<core::Track> track = std::make_unique<core::Track> (0);
    std::unique_ptr<core::ParameterSnapshot> snapshot = std::make_unique<core::ParameterSnapshot>();
    std::unique_ptr<core::SampleAnalysis> analysis = drumAnalysis();
    juce::AudioBuffer<float> source { 1, 48000 };
    granular::FreezeContext context;
    std::vector<StartRecord> starts;
    int64_t now = 0;
    int voices = 1;
    int patternCallbacks = 0;
    bool ringRuns = false; // the feedback ring's clock moves on with every block, as the effect job moves it

    FreezeHarness()
    {
        granular::prepareTrack (*track, rate, block, 2);
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (0, i, 0.5f * (float) std::sin (0.01 * i));
        auto& s = *snapshot;
        s.freeze.style = 1;
        s.transport.tempo = 120.0f;
        s.freeze.step = 2;
        s.freeze.stepRatio = 1.0;
        s.freeze.snareCycle = 16;
        s.freeze.hatsCycle = 16;
        s.freeze.densityOverlap = 1.0f;
        s.freeze.grainRate = 100.0f;
        s.density.grainSizeMs = 100.0f;
        s.budget.maxGrains = 240;
        s.budget.gatedVoices = 1;
        s.source.effectiveRate = rate;
        s.source.length = source.getNumSamples();
        s.source.analysis = analysis.get();
        s.source.effectiveLevels.levels[0] = &source;
        s.source.effectiveLevels.count = 1;
        s.budget.freezeCompensation = 1.0f;
        s.window.freezeGain = 1.0f;
        s.window.table = track->windows.hann;
        s.source.captureTrack = -1;
        context.records = granular::freezeRecordsOf (*snapshot);
        context.user = this;
        context.grainStarted = [] (void* user, int voice, granular::core::Grain& g)
        {
            auto& h = *static_cast<FreezeHarness*> (user);
            h.starts.push_back ({ h.now, voice, g.length, g.position, g.pitchRatio, g.pan, g.windowShape,
                                  g.feedbackSource, g.amplitude, g.ringDepth });
        };
        context.patternChanged = [] (void* user, bool) { ++static_cast<FreezeHarness*> (user)->patternCallbacks; };
        track->grains.highestNoteSlot = 3;
    }

    // The scheduler's view of the prepared track, taken per block as the grain job takes it per chunk.
    granular::FreezeTrackView view() const { return granular::freezeTrackViewOf (*track); }

    void run (int samples)
    {
        core::StepEvent event;
        for (int done = 0; done < samples; done += block)
        {
            const auto regions = view();
            snapshot->timeline.blockStartSample = (double) now;
            track->grains.voiceBuses.beginChunk (0, block);
            for (int i = 0; i < block && done + i < samples; ++i, ++now)
            {
                int first = -1;
                for (int v = 0; v < voices; ++v)
                {
                    if (first < 0)
                        first = v;
                    auto& vs = track->freezeSchedule.voices[v];
                    vs.countdown -= 1.0;
                    if (vs.countdown <= 0.0)
                        granular::runFreezeRhythmStep (regions, context, v, i, first, 0.0f, {}, event);
                    granular::runScheduledFreezeGrains (regions, context, v, i);
                }
            }
            granular::renderGrainsUpTo (track->grains, block);
            if (ringRuns)
                track->feedback.sampleClock += block;
        }
    }

    // A running, filled feedback ring holding the source's sine at `level` of its amplitude.
    void runRing (float level)
    {
        auto& fb = track->feedback;
        const int J = fb.length;
        for (int c = 0; c < fb.ring.getNumChannels(); ++c)
            for (int i = 0; i < J; ++i)
                fb.ring.setSample (c, i, level * 0.5f * (float) std::sin (0.01 * i));
        for (size_t e = 0; e < fb.levels.size(); ++e)
        {
            double sum = 0.0;
            for (int i = 0; i < 64; ++i)
                sum += std::pow (fb.ring.getSample (0, (int) e * 64 + i), 2.0);
            fb.levels[e] = (float) (sum / 64.0);
        }
        fb.active = true;
        fb.ready = true;
        fb.fill = J;
        fb.minimumAge = 0.025 * rate;
        fb.sampleClock = J;
        snapshot->source.feedbackAmount = 1.0f;
        snapshot->source.feedbackLevels.levels[0] = &fb.ring;
        snapshot->source.feedbackLevels.count = 1;
        ringRuns = true;
    }
};

TEST (FreezeScheduler, KickGrainsStartOnTheSixteenthGrid)
{
    FreezeHarness h;
    h.run (48000 * 8);
    ASSERT_FALSE (h.starts.empty());
    const double sixteenth = 15.0 / 120.0 * rate;
    int kicks = 0;
    for (const auto& s : h.starts)
    {
        const int marker = (int) std::lround (s.position / 4800.0);
        if (std::abs (s.position - 4800.0 * marker) > 1.5 || marker % 3 != 0) // a start at 0 sits at 1
            continue;
        ++kicks;
        const double phase = std::fmod ((double) s.time, sixteenth);
        EXPECT_LE (std::min (phase, sixteenth - phase), 1.0) << "kick grain at " << s.time;
    }
    EXPECT_GE (kicks, 4);
    EXPECT_EQ (h.starts.front().time, 0);
    EXPECT_EQ (h.starts.front().shape, 8); // pattern events use the rhythm window
    EXPECT_EQ (h.track->freezeSchedule.rebuilds, 1);
    EXPECT_EQ (h.patternCallbacks, 1);
    EXPECT_TRUE (h.track->freezeSchedule.clock.running);

    // the rebuild published the display markers: the chosen kick, snare and hat
    const auto& fs = h.track->freezeSchedule;
    for (int k = 0; k < 3; ++k)
    {
        const int chosen = h.track->freezeRhythm.pattern.chosenMarkers[k];
        ASSERT_GE (chosen, 0);
        EXPECT_FLOAT_EQ (fs.displayMarkers[k], (float) (4800.0 * chosen / 48000.0));
    }
    EXPECT_LE (fs.patternMarkerCount, 48);
    // the trigger record and its upcoming grid
    EXPECT_GE (fs.lastEvent.gridRecord, 0);
    EXPECT_NEAR (fs.lastEvent.tickLength, (float) h.track->freezeSchedule.load.tickLength, 1e-3);
}

TEST (FreezeScheduler, PatternRebuildsOnlyWhenTheSettingsOrAnalysisChange)
{
    FreezeHarness h;
    h.snapshot->freeze.balance = 0.10f;
    h.run (block * 4);
    EXPECT_EQ (h.track->freezeSchedule.rebuilds, 1);
    h.snapshot->freeze.balance = 0.104f; // still 10 percent
    h.run (48000);
    EXPECT_EQ (h.track->freezeSchedule.rebuilds, 1);
    h.snapshot->freeze.balance = 0.106f;
    h.run (48000);
    EXPECT_EQ (h.track->freezeSchedule.rebuilds, 2);
    h.analysis->analysisId = 8; // a new analysis resets the voices and rebuilds
    h.run (48000);
    EXPECT_EQ (h.track->freezeSchedule.rebuilds, 3);
}

TEST (FreezeScheduler, FreezeCapHoldsPerVoice)
{
    FreezeHarness h;
    h.voices = 2;
    h.snapshot->budget.gatedVoices = 2;
    h.snapshot->freeze.style = 0; // free running, many overlapping grains
    h.snapshot->freeze.variationDepth = 0.0f;
    h.snapshot->density.grainSizeMs = 100.0f;
    h.snapshot->freeze.grainRate = 100.0f;
    h.snapshot->budget.grainCap = granular::freezeGrainCap (2, 100.0f, 100.0f, 240);
    ASSERT_EQ (h.snapshot->budget.grainCap, 22);
    int most[2] {};
    for (int k = 0; k < 40; ++k)
    {
        h.run (block);
        for (int v = 0; v < 2; ++v)
            most[v] = std::max (most[v], granular::activeFreezeGrains (h.track->grains, v));
    }
    EXPECT_LE (most[0], 11);
    EXPECT_LE (most[1], 11);
    EXPECT_GE (most[0] + most[1], 12);
}

TEST (FreezeScheduler, NothingAllocatesOnTheAudioPath)
{
    FreezeHarness h;
    h.snapshot->freeze.shuffleWidth = 0.5f;
    h.snapshot->freeze.style = 2;
    h.run (block); // the first build runs here, before counting
    vesmar::test::AllocationCounter allocations;
    h.starts.reserve (100000);
    const auto before = allocations.count();
    h.run (48000);
    EXPECT_EQ (allocations.count(), before);
}
TEST (FreezeScheduler, NoRoomForGrainsStillAdvancesTheClock)
{
    FreezeHarness h;
    h.snapshot->budget.maxGrains = 1;
    h.context.soundingGrains = [] (void*, int) { return 1; }; // one grain sounding
    h.run (48000);
    EXPECT_TRUE (h.starts.empty());
    EXPECT_TRUE (h.track->freezeSchedule.clock.running);
    EXPECT_GT (h.track->freezeSchedule.eventCount, 4);
    EXPECT_GT (h.track->freezeSchedule.voices[0].currentStep, -1);
}

TEST (FreezeScheduler, SequenceWaitsForTheNextTransportStep)
{
    FreezeHarness h;
    auto& s = *h.snapshot;
    s.freeze.style = 8;
    double markers[16] { 0.0, 0.5 };
    s.source.markers = markers;
    s.source.markerCount = 2;
    auto& pattern = h.track->posted.pattern;
    for (int step = 0; step < 16; ++step)
        pattern.hitLength[step % 2][step] = 1; // rows 0 and 1 take turns
    h.now = 1000; // the transport stands 1000 samples into a step of 6000
    h.run (48000);
    ASSERT_FALSE (h.starts.empty());
    // placed at 1000 without a sound, the first grain comes with the next step
    EXPECT_NEAR ((double) h.starts.front().time, 6000.0, 1.0);
    EXPECT_DOUBLE_EQ (h.starts.front().position, 48000.0 * 0.5); // step 1 plays row 1: the second user marker
    for (const auto& start : h.starts)
        EXPECT_NEAR (std::fmod ((double) start.time + 1.0, 6000.0), 0.0, 1.5) << start.time;
}

TEST (FreezeScheduler, APinnedPositionHalfwayPinsTheEarlierMarker)
{
    FreezeHarness h;
    h.track->posted.styleHits[0] = 2400.0f / 48000.0f; // halfway between markers 0 and 1
    h.run (block);
    EXPECT_EQ (h.track->freezeSchedule.pinnedSlots[0], 0);
    h.track->posted.styleHits[0] = 2500.0f / 48000.0f;
    h.track->posted.styleHitVersion += 1;
    h.run (48000); // the upkeep runs at the next event
    EXPECT_EQ (h.track->freezeSchedule.rebuilds, 2);
    EXPECT_EQ (h.track->freezeSchedule.pinnedSlots[0], 1);
}

TEST (FreezeScheduler, StretchedHitsArePlayedOnByRepeats)
{
    FreezeHarness h;
    h.snapshot->freeze.style = 2;
    h.snapshot->freeze.shuffleWidth = 0.5f;
    h.snapshot->density.grainSizeMs = 30.0f;
    h.run (48000 * 2);
    int repeats = 0;
    for (const auto& start : h.starts)
        repeats += start.shape == 0 ? 1 : 0; // repeats use the Hann window, events the rhythm window
    EXPECT_GT (repeats, 0);
    EXPECT_LT (repeats, (int) h.starts.size());
}
TEST (FreezeScheduler, FreeRunningSnapWalksTheMarkers)
{
    FreezeHarness h;
    h.snapshot->freeze.style = 0; // no pattern: free running
    h.snapshot->window.snap = 1.0f;
    h.snapshot->freeze.position = 0.26f; // 12480 lies nearest marker 3 at 14400
    h.snapshot->freeze.grainRate = 20.0f;
    h.run (48000);
    ASSERT_GE (h.starts.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR (h.starts[k].position, 4800.0 * (double) ((3 + k) % 9), 1.0) << k;
    // the next interval follows the marker length against the mean slice: equal here, 2400 samples
    EXPECT_NEAR ((double) (h.starts[2].time - h.starts[1].time), 2400.0, 1.0);
}

TEST (FreezeScheduler, ReverseAlternateReversesEveryOtherGrain)
{
    FreezeHarness h;
    h.snapshot->freeze.style = 0;
    h.snapshot->spreads.reverseAlternate = 1.0f;
    h.snapshot->spreads.reverseProbability = 0.5f;
    h.snapshot->freeze.grainRate = 20.0f;
    h.run (48000);
    // each event adds q = 0.5 to the second accumulator: every second event is reversed
    const auto& acc = h.track->freezeSchedule.reverseAccumulators[0];
    ASSERT_GE (h.starts.size(), 10u);
    EXPECT_NEAR (acc[1], h.starts.size() % 2 == 0 ? 0.0 : 0.5, 1e-9);
}
TEST (FreezeScheduler, AStepLengthChangeRescalesTheVoicesInPlace)
{
    FreezeHarness h;
    ASSERT_TRUE (granular::updateFreezePattern (h.view(), h.context));
    const int n = h.track->freezeRhythm.pattern.stepCount;
    ASSERT_EQ (n, 16);
    auto& v = h.track->freezeSchedule.voices[0];
    v.currentStep = 5;
    v.tickPosition = 5;
    h.snapshot->freeze.step = 4; // 1/32: half the tick, twice the steps
    h.snapshot->freeze.stepRatio = 0.5;
    ASSERT_TRUE (granular::updateFreezePattern (h.view(), h.context));
    EXPECT_EQ (h.track->freezeSchedule.rebuilds, 2);
    EXPECT_EQ (v.currentStep, 10 % h.track->freezeRhythm.pattern.stepCount);
    EXPECT_EQ (v.tickPosition, 10);
    // a tempo change with the tick scaling along keeps the span: no rescale
    h.snapshot->transport.tempo = 60.0f;
    ASSERT_TRUE (granular::updateFreezePattern (h.view(), h.context));
    EXPECT_EQ (h.track->freezeSchedule.rebuilds, 3);
    EXPECT_EQ (v.tickPosition, 10);
}
} // namespace

TEST (FreezeScheduler, APatternEventReplaysTheRingMatchedToItsSourceLevel)
{
    FreezeHarness h;
    h.runRing (0.5f); // the ring holds the sound at half the source's level
    h.run (block); // the first build, before counting
    vesmar::test::AllocationCounter allocations;
    h.starts.reserve (100000);
    const auto before = allocations.count();
    h.run (4 * 48000);
    EXPECT_EQ (allocations.count(), before);
    const auto& fs = h.track->freezeSchedule;
    ASSERT_GT (fs.replays, 4);
    EXPECT_GT (fs.history.count, 4);

    // Brought to the source's level, a replay plays the ring (at half the
    // source's level) at twice the level of the event's own source grain, as
    // a twin run without the ring starts it at the same time.
    FreezeHarness twin;
    twin.run (block + 4 * 48000);
    int plain = 0;
    for (const auto& r : h.starts)
    {
        if (! r.feedback)
            continue;
        EXPECT_NEAR (r.pitch, 1.0f, 1e-6f);
        std::vector<float> sourceGrains;
        for (const auto& s : twin.starts)
            if (s.time == r.time)
                sourceGrains.push_back (s.amplitude);
        ASSERT_FALSE (sourceGrains.empty()) << r.time;
        if (sourceGrains.size() == 1)
        {
            EXPECT_NEAR (20.0f * std::log10 (r.amplitude / (2.0f * sourceGrains[0])), 0.0f, 0.25f) << r.time;
            ++plain;
        }
        else
            EXPECT_GE (r.amplitude, 1.98f * sourceGrains[0]) << r.time; // its lanes add to the measured energy
    }
    EXPECT_GT (plain, 2);
}

TEST (FreezeScheduler, TheSourceGrainTakesOverAfterAShortReplayedOnset)
{
    FreezeHarness h;
    // slower, longer grains than the spacing of the history events
    h.snapshot->pitch.semitones = -12.0f;
    h.snapshot->density.grainSizeMs = 250.0f;
    h.runRing (0.5f);
    h.run (4 * 48000);
    ASSERT_GT (h.track->freezeSchedule.replays, 0);
    int takeOvers = 0;
    const int l = 240; // 5 ms
    for (size_t i = 0; i < h.starts.size(); ++i)
    {
        const auto& r = h.starts[i];
        if (! r.feedback)
            continue;
        for (size_t k = i + 1; k < h.starts.size(); ++k)
        {
            const auto& s = h.starts[k];
            // the delayed grain counts down from the split point + 1 in the event's own sample
            if (! s.feedback && s.voice == r.voice && s.time == r.time + (r.length - l))
            {
                ++takeOvers;
                EXPECT_GT (s.length, 8);
                break;
            }
        }
    }
    EXPECT_GT (takeOvers, 0);
}

TEST (FreezeScheduler, AReplayLouderThanFourTimesTheLevelMemoryIsRefused)
{
    FreezeHarness h;
    h.runRing (0.5f);
    h.run (2 * 48000); // the first bar fills the history; replays start
    auto& fs = h.track->freezeSchedule;
    ASSERT_GT (fs.replays, 0);
    const int replays = fs.replays;
    const size_t from = h.starts.size();
    fs.replayLevelMemory[0] = 1.0e-3f; // far below the matched levels
    h.run (2 * 48000);
    EXPECT_EQ (fs.replays, replays);
    EXPECT_GT (fs.refusedReplays, 0);
    int sources = 0;
    for (size_t i = from; i < h.starts.size(); ++i)
    {
        EXPECT_FALSE (h.starts[i].feedback);
        sources += h.starts[i].feedback ? 0 : 1;
    }
    EXPECT_GT (sources, 4); // the source grains play instead
    EXPECT_FLOAT_EQ (fs.replayLevelMemory[0], 1.0e-3f);
}

TEST (FreezeScheduler, EventGrainsFollowTheBlocksScaleAndStepPitchCodes)
{
    FreezeHarness h;
    granular::SpawnContext harmony;
    harmony.readSnapshot (*h.snapshot);
    h.snapshot->scale.type = 4; // minor pentatonic
    h.snapshot->scale.active = 1.0f;
    h.context.harmony = &harmony;
    h.snapshot->pitch.semitones = 1.0f; // pulled down to the root
    h.run (48000);
    ASSERT_FALSE (h.starts.empty());
    for (const auto& s : h.starts)
        EXPECT_NEAR (s.pitch, 1.0f, 1e-5f);

    // a step pitch code walks the scale from the event's base
    FreezeHarness coded;
    granular::SpawnContext codedHarmony;
    codedHarmony.readSnapshot (*coded.snapshot);
    coded.snapshot->scale = h.snapshot->scale;
    coded.context.harmony = &codedHarmony;
    coded.run (block);
    auto& fp = coded.track->freezeRhythm.pattern;
    for (int st = 0; st < fp.stepCount; ++st)
        fp.pitchStep[st] = 3; // degree 2: the fifth of the minor pentatonic's list {0, 3, 5, ...}
    coded.starts.clear();
    coded.run (48000);
    int coded5 = 0;
    for (const auto& s : coded.starts)
        coded5 += std::abs (s.pitch - std::exp2 (5.0f / 12.0f)) < 1e-4f ? 1 : 0;
    EXPECT_GT (coded5, 0);
}

TEST (FreezeScheduler, WindowFreezePatternEventsPlayTheFreezeWindowMatchedInLevel)
{
    FreezeHarness plain;
    plain.run (48000);
    FreezeHarness h;
    h.snapshot->window.freezeEvents = true;
    h.snapshot->window.freezeTable = h.track->windows.hann;
    h.run (48000);
    ASSERT_EQ (h.starts.size(), plain.starts.size());
    ASSERT_FALSE (h.starts.empty());
    for (size_t i = 0; i < h.starts.size(); ++i)
    {
        EXPECT_NE (h.starts[i].shape, 8); // not the rhythm window
        EXPECT_EQ (plain.starts[i].shape, 8);
        // the Hann window on a steady sine is lifted by the window-freeze level, at most 8x, at least 1/4
        const float factor = h.starts[i].amplitude / plain.starts[i].amplitude;
        EXPECT_GT (factor, 1.05f);
        EXPECT_LE (factor, 8.0f);
    }
}

TEST (FreezeScheduler, StrikeModelPostsTheGrainCentresInOrder)
{
    FreezeHarness h;
    h.snapshot->strike.model = true;
    h.snapshot->strike.chance = 1.0f;
    // The freeze joins the spawner's pending list, which the grain job posts
    // to the Strike exciter whole at the block end.
    auto& strikes = h.track->grains.cloud;
    int posted = 0;
    for (int b = 0; b < 100; ++b)
    {
        strikes.strikeCount = 0;
        const size_t from = h.starts.size();
        const int64_t blockStart = h.now;
        h.run (block);
        ASSERT_LE (strikes.strikeCount, 32);
        for (int k = 1; k < strikes.strikeCount; ++k)
            EXPECT_LE (strikes.strikeTimes[k - 1], strikes.strikeTimes[k]);
        // one strike per main grain (the lanes strike only with a body send), at its centre
        int mains = 0;
        for (size_t i = from; i < h.starts.size(); ++i)
            if (i == from || h.starts[i].time != h.starts[i - 1].time)
            {
                const int centre = (int) (h.starts[i].time - blockStart) + h.starts[i].length / 2;
                bool found = false;
                for (int k = 0; k < strikes.strikeCount; ++k)
                    found = found || strikes.strikeTimes[k] == centre;
                EXPECT_TRUE (found) << centre;
                ++mains;
            }
        EXPECT_EQ (strikes.strikeCount, mains);
        posted += strikes.strikeCount;
    }
    EXPECT_GT (posted, 4);
}

TEST (FreezeScheduler, ASteadyFreeRunningFreezeIsCorrectedForItsOverlap)
{
    // free running (style Off, no step pattern), every event recalling its
    // remembered position: the copies stand at one place and overlap 4 times
    auto setUp = [] (FreezeHarness& h, float sway)
    {
        h.snapshot->freeze.style = 0;
        h.snapshot->freeze.variationDepth = 1.0f;
        h.snapshot->freeze.position = 0.25f;
        h.snapshot->density.grainSizeMs = 40.0f;
        h.snapshot->freeze.grainRate = 100.0f;
        h.snapshot->budget.freezeEstimate = 0.0f;
        h.snapshot->freeze.sway = sway;
    };
    FreezeHarness h, twin;
    setUp (h, 0.0f);
    setUp (twin, 1.0e-7f); // sway, however small, leaves the overlap alone
    h.context.soundingGrains = twin.context.soundingGrains = [] (void*, int) { return 0; };
    h.run (24000);
    twin.run (24000);
    ASSERT_EQ (h.starts.size(), twin.starts.size());
    ASSERT_GT (h.starts.size(), 20u);
    // The steady output of copies every 480 samples against one copy: the
    // gain that brings the summed energy back to the single grain's.
    granular::core::GrainParams window;
    window.windowTable = h.track->windows.hann;
    const int size = 1920, period = 480, start = 12000;
    auto grain = [&] (int t)
    {
        return t < 0 || t >= size ? 0.0
                                  : (double) window.windowAt (t, size) * 0.5 * std::sin (0.01 * (double) (start + t));
    };
    double single = 0.0, summed = 0.0;
    for (int t = 0; t < size; ++t)
        single += grain (t) * grain (t);
    for (int t = 4 * period; t < 5 * period; ++t)
    {
        double y = 0.0;
        for (int k = 0; k <= 8; ++k)
            y += grain (t - k * period);
        summed += y * y;
    }
    const double expected = 1.0 / std::sqrt (std::clamp (summed / single, 0.0625, 16.0));
    int corrected = 0;
    for (size_t i = 0; i < h.starts.size(); ++i)
    {
        const float ratio = h.starts[i].amplitude / twin.starts[i].amplitude;
        if (std::abs (ratio - 1.0f) > 1e-4f)
        {
            EXPECT_NEAR (ratio, expected, 0.02 * expected);
            ++corrected;
        }
    }
    EXPECT_GT (corrected, (int) h.starts.size() / 2);
}

TEST (FreezeScheduler, AFreeRunningGrainDoesNotInheritTheSendsOfItsSlot)
{
    FreezeHarness h;
    h.snapshot->freeze.style = 0; // free running
    auto& table = h.track->grains.freezeGrainSends[0];
    for (auto& sends : table)
        sends.sendA = 0.7f; // left over from earlier pattern grains with a reverb lock
    h.run (4800);
    ASSERT_FALSE (h.starts.empty());
    const auto& pool = h.track->grains.freezePools[0];
    int checked = 0;
    for (size_t i = 0; i < pool.size() && i < table.size(); ++i)
        if (pool[i].active)
        {
            EXPECT_EQ (table[i].sendA, 0.0f);
            EXPECT_LT (table[i].wet, 0.0f);
            ++checked;
        }
    EXPECT_GT (checked, 0);
}

TEST (FreezeScheduler, DriftTakesItsShareOfTheFreeRunningSway)
{
    // Free running with full sway: the deviation is the voice's random draw,
    // moved toward the track's Drift value by driftAmount.
    auto times = [] (float driftAmount, std::uint64_t seed)
    {
        FreezeHarness h;
        h.snapshot->freeze.style = 0;
        h.snapshot->freeze.sway = 1.0f;
        h.snapshot->drift.amount = driftAmount;
        h.track->modulation.drift.output1 = 1.0f;
        h.track->grains.freezeGenerators[0].seed (seed);
        h.run (12000);
        std::vector<int64_t> t;
        for (const auto& s : h.starts)
            t.push_back (s.time);
        return t;
    };
    // all Drift: the deviation no longer depends on the generator, and a
    // steady Drift of 1 lengthens the first interval by a quarter, then holds
    const auto a = times (1.0f, 11), b = times (1.0f, 12345);
    EXPECT_EQ (a, b);
    ASSERT_GT (a.size(), 3u);
    EXPECT_NEAR ((double) (a[1] - a[0]), 600.0, 1.0); // 480 x 1.25 (the first countdown starts a sample early)
    EXPECT_EQ (a[2] - a[1], 480);
    EXPECT_EQ (a[3] - a[2], 480);
    // no Drift: the voices' own draws
    EXPECT_NE (times (0.0f, 11), times (0.0f, 12345));
}

TEST (FreezeScheduler, WithGrainFeedbackAtHalfTheReplayChanceIs045PerEventTime)
{
    FreezeHarness h;
    h.runRing (0.5f);
    h.snapshot->source.feedbackAmount = 0.5f * 0.9f; // as the snapshot builder stores a grain feedback of 0.5
    h.voices = 2; // two voices at the same event times: one draw per time
    h.snapshot->budget.gatedVoices = 2;
    h.run (150 * 48000);
    const auto& fs = h.track->freezeSchedule;
    ASSERT_GT (fs.replayDecisions, 1000);
    EXPECT_NEAR ((double) fs.replayPasses / fs.replayDecisions, 0.45, 0.03);
    EXPECT_LE (fs.replayDecisions, fs.eventCount); // never more than one draw per event time
}

TEST (FreezeScheduler, TheFmBodyGivesEachEventGrainItsOwnOperator)
{
    FreezeHarness h;
    h.snapshot->fm.active = h.snapshot->fm.audible = true;
    h.snapshot->fm.mix = 0.5f; // the chance of an operator
    h.snapshot->fm.brightness = 0.8f;
    h.snapshot->fm.position = 0.0f; // no spread: every operator at the full depth
    h.snapshot->fm.frequencyHz = 220.0f;
    h.snapshot->fm.ratio = 2.0f;
    h.run (4 * 48000);
    int on = 0, off = 0;
    for (const auto& s : h.starts)
    {
        if (s.ringDepth > 0.0f)
        {
            EXPECT_NEAR (s.ringDepth, 0.8f, 1e-6f);
            ++on;
        }
        else
            ++off;
    }
    EXPECT_GT (on, 5);
    EXPECT_GT (off, 5);

    FreezeHarness plain; // without the FM body no grain carries an operator
    plain.run (48000);
    for (const auto& s : plain.starts)
        EXPECT_EQ (s.ringDepth, 0.0f);
}

// A 44.1 kHz file analysed for a 48 kHz engine: the level chain and the
// analysis markers run at 48 kHz, the file-rate markers at 44.1 kHz. The
// event grains must start on the markers of the chain they read.
TEST (FreezeScheduler, EventGrainsOfAResampledSourceStartOnItsMarkers)
{
    FreezeHarness h;
    h.analysis->sourceRate = 44100.0;
    h.analysis->analysisRate = rate;
    for (size_t i = 0; i < h.analysis->sourceOnsets.size(); ++i)
        h.analysis->sourceOnsets[i] = (int32_t) (4410 * i);
    h.run (48000 * 4);
    ASSERT_FALSE (h.starts.empty());
    int onMarkers = 0, onFileRateMarkers = 0;
    for (const auto& s : h.starts)
    {
        for (int k = 1; k < 9; ++k)
        {
            if (std::abs (s.position - 4800.0 * k) <= 2.0)
                ++onMarkers;
            if (std::abs (s.position - 4410.0 * k) <= 2.0)
                ++onFileRateMarkers;
        }
    }
    EXPECT_GE (onMarkers, 4);
    EXPECT_EQ (onFileRateMarkers, 0);
}

// The every-N table the scheduler keeps beside its step events: the row of an
// event gives the distances to its 2nd..8th next events, which are where the
// following sounding events of the first voice really fall.
TEST (FreezeScheduler, TheEveryNTableHoldsTheDistancesToTheNextEvents)
{
    FreezeHarness h;
    struct Published
    {
        int64_t time;
        int index;
        float ghosts[granular::EventIntervalTable::span];
    };
    std::vector<Published> events;
    events.reserve (4096);
    core::StepEvent event;
    for (int done = 0; done < 48000 * 4; done += block)
    {
        const auto regions = h.view();
        h.snapshot->timeline.blockStartSample = (double) h.now;
        h.track->grains.voiceBuses.beginChunk (0, block);
        for (int i = 0; i < block; ++i, ++h.now)
        {
            auto& vs = h.track->freezeSchedule.voices[0];
            vs.countdown -= 1.0;
            granular::initEventSlot (event);
            if (vs.countdown <= 0.0)
                granular::runFreezeRhythmStep (regions, h.context, 0, i, 0, 0.0f, {}, event);
            granular::runScheduledFreezeGrains (regions, h.context, 0, i);
            if (event.level != 0.0f)
            {
                Published p { h.now, event.eventIndex, {} };
                const auto& table = h.track->freezeSchedule.eventIntervalTable;
                for (int n = 2; n <= 8; ++n)
                    p.ghosts[n - 2] = table.distance (event.eventIndex, n, true);
                events.push_back (p);
            }
        }
        granular::renderGrainsUpTo (h.track->grains, block);
    }
    ASSERT_GT (events.size(), 20u);
    int checked = 0;
    for (size_t e = 0; e + 8 < events.size(); ++e)
    {
        ASSERT_GE (events[e].index, 0);
        for (int n = 2; n <= 8; ++n)
        {
            const double actual = (double) (events[e + (size_t) n].time - events[e].time);
            EXPECT_NEAR (events[e].ghosts[n - 2], actual, 1.5) << "event " << e << ", " << n << "th next";
            ++checked;
        }
    }
    EXPECT_GT (checked, 100);
}
