// A frozen track playing its freeze rhythm, through processBlock of a prepared
// processor with a loaded drum loop: the events record the track's hits and
// the body melody steps on them (the grains following it), the hits sound
// their slices, the event pan takes the scatter settings, the time line of a
// stopped frozen track runs on the freeze clock, and the freeze keeps its
// grains in reserve. Also: where the body melody takes its events, a Sequence
// hit's repeats, the freeze marker of free-running grains, when the Sway
// variation is cleared, and the strike chance's own generator.
#include "TrackProcessorFixture.h"

#include "engine/DisplayFeeds.h"
#include "engine/Track.h"
#include "harmony/Scales.h"
#include "support/ChordAndDrumsSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int blocksPerSecond = (int) (rate / blockSize);

class FrozenRhythm : public vesmar::test::TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        prepare();
    }

    // A fresh processor with the loop loaded on track 0, frozen in Rhythm 1.
    void prepare()
    {
        processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        ASSERT_TRUE (loadSource (vesmar::test::makeChordAndDrumsSource (rate, 4.0), "drums.wav"));
        setLive ("grainEnginePlaying", 1.0f);
        setLive ("freeze", 1.0f);
        setLive ("freezeStyle", 1.0f);
    }

    bool loadSource (const juce::AudioBuffer<float>& source, const char* name)
    {
        const auto file = root.getChildFile (name);
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                new juce::FileOutputStream (file), rate, (unsigned int) source.getNumChannels(), 24, {}, 0));
            if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples()))
                return false;
        }
        return processor->loadSampleIntoTrack (file, 0);
    }

    // Four one-second sections of a 220 Hz sine, each at its own level.
    static juce::AudioBuffer<float> sections()
    {
        const int n = (int) (4.0 * rate);
        juce::AudioBuffer<float> source (1, n);
        for (int i = 0; i < n; ++i)
            source.setSample (0, i,
                              (0.1f + 0.2f * (float) (i / (int) rate))
                                  * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
        return source;
    }

    void run (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            block();
    }

    // One block; its left output appended to `left` when given.
    void block (std::vector<float>* left = nullptr)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        if (left != nullptr)
            left->insert (left->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    granular::core::Track& track (int t = 0) { return processor->getEngine().track (t); }

    // The freeze grains that started in the block just rendered, earliest first.
    std::vector<const granular::core::Grain*> grainsStartedInBlock()
    {
        std::vector<const granular::core::Grain*> started;
        for (const auto& pool : track().grains.freezePools)
            for (const auto& grain : pool)
                if (grain.active && grain.age <= blockSize)
                    started.push_back (&grain);
        std::stable_sort (started.begin(), started.end(),
                          [] (const auto* a, const auto* b) { return a->age > b->age; });
        return started;
    }

    // Four held 220 Hz notes half a second apart, 150 ms each with a 5 ms
    // fall, silence between them.
    static juce::AudioBuffer<float> heldNotes()
    {
        const int n = (int) (2.0 * rate);
        juce::AudioBuffer<float> source (1, n);
        source.clear();
        for (int k = 0; k < 4; ++k)
        {
            const int at = (int) ((0.05 + 0.5 * k) * rate);
            for (int i = 0; i < (int) (0.3 * rate); ++i)
            {
                const double t = i / rate;
                const double env = t < 0.15 ? 1.0 : std::exp (-(t - 0.15) / 0.005);
                source.setSample (0, at + i,
                                  (float) (0.6 * env * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)));
            }
        }
        return source;
    }

    static double rms (const std::vector<float>& x, size_t from, size_t to)
    {
        double sum = 0.0;
        to = std::min (to, x.size());
        for (size_t i = from; i < to; ++i)
            sum += (double) x[i] * x[i];
        return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
    }

    // The pans of the freeze grains started over `blocks` blocks, in order.
    std::vector<float> eventPans (int blocks)
    {
        std::vector<float> pans;
        for (int b = 0; b < blocks; ++b)
        {
            block();
            for (const auto* grain : grainsStartedInBlock())
                pans.push_back (grain->pan);
        }
        return pans;
    }
};
} // namespace

// The first voice's main events are the track's hits while the body melody
// steps on them (chord rate Grain or Step): the melody takes one step per hit
// and sounds it there, and the freeze grains play the note the melody stands on.
TEST_F (FrozenRhythm, TheBodyMelodyStepsOnTheFreezeHitsAndTheGrainsFollowIt)
{
    for (const float chordRate : { 0.0f, 1.0f }) // Grain, Step
    {
        SCOPED_TRACE (chordRate);
        prepare();
        setLive ("grainEnginePlaying", 0.0f); // the freeze alone: every hit is a freeze hit
        setLive ("pitchScaleType", 1.0f);
        setLive ("melodyOn", 1.0f);
        setLive ("melodyRest", 0.0f);
        setLive ("ringsEnabled", 1.0f);
        setLive ("melodyBody", 1.0f);
        setLive ("chordRate", chordRate);
        auto& t = track();
        const auto& hits = t.grains.cloud.hits;
        const auto& melody = t.harmony.melody;
        const auto& clock = t.harmony.eventClock;
        int totalHits = 0, steps = 0, accents = 0;
        std::map<int, int> grainNotes;
        std::int64_t lastStep = melody.lastStep;
        for (int b = 0; b < 3 * blocksPerSecond; ++b)
        {
            block();
            ASSERT_TRUE (hits.enabled);
            const int n = hits.count;
            ASSERT_EQ (clock.collectedCount, n) << "one melody note per hit, block " << b;
            for (int k = 0; k < n; ++k)
            {
                EXPECT_EQ (melody.notes[k].sample, hits.entries[k].sampleOffset) << "the note sounds at its hit";
                accents += hits.entries[k].accent ? 1 : 0;
            }
            if (n > 0)
                EXPECT_EQ (melody.lastStep, hits.entries[n - 1].hitNumber) << "the melody stands on the last hit";
            steps += (int) (melody.lastStep - lastStep);
            lastStep = melody.lastStep;
            totalHits += n;
            if (melody.lastStep >= 0 && t.freezeSchedule.pitchEvents > 0)
            {
                // the grains of this block's last event play the melody's note
                EXPECT_FLOAT_EQ (melody.freezeNotes[0], melody.lastNote) << "block " << b;
                EXPECT_EQ (t.freezeSchedule.publishedPitch, granular::harmony::roundToInt (melody.lastNote));
                ++grainNotes[granular::harmony::roundToInt (melody.freezeNotes[0])];
            }
        }
        EXPECT_GE (totalHits, 6) << "the frozen rhythm's main events are hits";
        EXPECT_EQ (steps, totalHits) << "one melody step per hit";
        EXPECT_GT (accents, 0);
        EXPECT_LT (accents, totalHits) << "accents on every eighth tick only";
        EXPECT_GE (grainNotes.size(), 2u) << "the freeze grains move with the melody";
    }
}

// A rhythm hit sounds its slice up to the next hit of its kind, longer than
// the grain size; a sequence hit keeps to its size code.
TEST_F (FrozenRhythm, RhythmHitsSoundTheirSlicesAndSequenceHitsKeepToTheirSizeCode)
{
    setLive ("grainSizeMs", 90.0f);
    int longest = 0;
    for (int b = 0; b < 2 * blocksPerSecond; ++b)
    {
        block();
        for (const auto* grain : grainsStartedInBlock())
            longest = std::max (longest, grain->length);
    }
    EXPECT_GT (longest, (int) (0.15 * rate)) << "the kicks are not cut to the 90 ms grain size";

    // Sequence on a source whose one-second sections give long slices: marker
    // 0 every eighth step, each hit of size code 2 (two steps)
    prepare();
    ASSERT_TRUE (loadSource (sections(), "sections.wav"));
    setLive ("freeze", 1.0f);
    setLive ("grainSizeMs", 90.0f);
    setLive ("freezeStyle", 8.0f);
    granular::TrackPattern pattern;
    pattern.hitLength[0][0] = 2;
    pattern.hitLength[0][8] = 2;
    processor->setTrackPattern (0, pattern);
    processor->setTrackMarkers (0, { 0.0f });
    const double step = 15.0 / 120.0 * rate; // 1/16 at 120 BPM
    longest = 0;
    int started = 0;
    for (int b = 0; b < 2 * blocksPerSecond; ++b)
    {
        block();
        for (const auto* grain : grainsStartedInBlock())
        {
            longest = std::max (longest, grain->length);
            ++started;
        }
    }
    ASSERT_GE (started, 2);
    EXPECT_LE (longest, (int) std::round (2.0 * step)) << "two steps at most";
    EXPECT_GT (longest, (int) (1.5 * step));
}

// The event pan follows the scatter settings: the bias pushes the stereo
// scatter outward, a zero-width layer puts every grain at the layer's edge, a
// half turn of rotation mirrors the pans when both scatter lines run, and the
// figure gives pans of its own.
TEST_F (FrozenRhythm, TheEventPanTakesTheBiasLayerRotationAndFigure)
{
    const int blocks = 3 * blocksPerSecond;
    const auto pansWith = [&] (std::initializer_list<std::pair<const char*, float>> settings)
    {
        prepare();
        setLive ("freezeStereoWidth", 1.0f);
        for (const auto& [id, value] : settings)
            setLive (id, value);
        return eventPans (blocks);
    };
    const auto meanMagnitude = [] (const std::vector<float>& pans)
    {
        double sum = 0.0;
        for (const float p : pans)
            sum += std::abs (p);
        return pans.empty() ? 0.0 : sum / (double) pans.size();
    };

    const auto plain = pansWith ({});
    ASSERT_GE (plain.size(), 12u);
    const auto biased = pansWith ({ { "scatterBias", 0.8f } });
    ASSERT_EQ (biased.size(), plain.size());
    EXPECT_GT (meanMagnitude (biased), meanMagnitude (plain) + 0.1) << "the bias bends the scatter outward";

    const auto edge = pansWith ({ { "vesmarLayerWidth", 0.0f } });
    ASSERT_EQ (edge.size(), plain.size());
    for (const float p : edge)
        EXPECT_NEAR (std::abs (p), 1.0f, 1e-5f) << "a zero-width layer at layer 0 sits at the edge";

    const auto both = pansWith ({ { "freezeShuffleAmount", 0.5f } });
    const auto turned = pansWith ({ { "freezeShuffleAmount", 0.5f }, { "scatterRotation", 0.5f } });
    ASSERT_EQ (turned.size(), both.size());
    for (size_t k = 0; k < both.size(); ++k)
        EXPECT_NEAR (turned[k], -both[k], 1e-4f) << k;

    const auto figure = pansWith ({ { "vesmarEnabled", 1.0f } });
    ASSERT_EQ (figure.size(), plain.size());
    int differing = 0;
    for (size_t k = 0; k < figure.size(); ++k)
        differing += std::abs (figure[k] - plain[k]) > 1e-3f ? 1 : 0;
    EXPECT_GT (differing, (int) plain.size() / 2) << "the figure's points, not the plain scatter";
}

// A stopped frozen track in a rhythm style runs its time line on the freeze
// clock: it publishes the freeze rhythm's grid (one freeze step, 1/16), and
// its position moves on with the clock's events.
TEST_F (FrozenRhythm, AStoppedFrozenTrackPublishesTheFreezeRhythmGrid)
{
    setLive ("grainEnginePlaying", 0.0f);
    run (blocksPerSecond);
    const auto& live = track().snapshotState.clocks.live;
    const auto& clock = track().freezeSchedule.clock;
    ASSERT_TRUE (track().snapshots[0]->transport.freezeEngaged);
    ASSERT_TRUE (clock.running);
    double last = -1.0;
    for (int b = 0; b < blocksPerSecond; ++b)
    {
        block();
        ASSERT_TRUE (live.valid);
        EXPECT_EQ (live.gridMode, 2) << "the freeze rhythm grid, block " << b;
        EXPECT_DOUBLE_EQ (live.gridStep, 0.25) << "a sixteenth in beats";
        EXPECT_DOUBLE_EQ (live.beatPosition, 0.25 * live.position);
        EXPECT_GT (live.position, last) << "the position runs on";
        last = live.position;
    }
    // a second of blocks at 120 BPM: eight sixteenths further on
    EXPECT_NEAR (last, clock.gridPosition, 2.0);
    EXPECT_GT (last, 8.0);

    // freeze off: the clock stops and the grid goes with it
    setLive ("freeze", 0.0f);
    run (2);
    EXPECT_FALSE (clock.running);
    EXPECT_EQ (clock.lastTick, -1);
    EXPECT_EQ (live.gridMode, 0);
}

// While a frozen Markers or Sequence track walks its pattern, the freeze keeps
// grains in reserve for it, and the rhythm reads as ready only while its
// pattern is due for a build.
TEST_F (FrozenRhythm, TheFreezeKeepsItsReserveAndIsReadyOnlyBeforeABuild)
{
    for (const float style : { 7.0f, 8.0f }) // Markers, Sequence
    {
        SCOPED_TRACE (style);
        prepare();
        setLive ("freezeStyle", style);
        granular::TrackPattern pattern;
        for (int s = 0; s < 16; s += 4)
            pattern.hitLength[0][s] = 4;
        processor->setTrackPattern (0, pattern);
        processor->setTrackMarkers (0, { 0.0f, 0.5f });
        run (blocksPerSecond);
        const auto& fs = track().freezeSchedule;
        ASSERT_TRUE (fs.built);
        EXPECT_FALSE (fs.rebuildPending);
        EXPECT_FALSE (track().links.freezeRhythmWaiting) << "built from this analysis: nothing to wait for";
        const auto& budget = track().snapshots[0]->budget;
        EXPECT_GT (budget.freezeEstimate, 0.5f) << "the freeze keeps grains for its pattern";
        EXPECT_LE (budget.freezeEstimate, (float) budget.maxGrains);

        // a new sample: the pattern is due for a build until the next event makes it
        ASSERT_TRUE (loadSource (vesmar::test::makeChordAndDrumsSource (rate, 3.0), "drums3.wav"));
        processor->setTrackMarkers (0, { 0.0f, 0.5f }); // a new sample clears the markers
        block();
        EXPECT_TRUE (track().links.freezeRhythmWaiting) << "a new analysis";
        run (blocksPerSecond);
        EXPECT_FALSE (track().links.freezeRhythmWaiting) << "rebuilt for it";
    }
}

// A free-running snapped freeze with shuffle and variation walks the markers
// toward those that sound like the one each memory slot holds: on a source of
// loud low thumps and soft bright ticks at uneven times, a slot that held a
// thump takes a thump again, a tick a tick.
TEST_F (FrozenRhythm, TheShuffledSnapWalkKeepsToMarkersLikeTheRememberedOne)
{
    const double gaps[] { 0.23, 0.41, 0.17, 0.37, 0.29, 0.53, 0.19, 0.31, 0.47, 0.21, 0.43, 0.27, 0.35, 0.19 };
    const int n = (int) (5.0 * rate), hitLength = (int) (0.05 * rate);
    juce::AudioBuffer<float> source (1, n);
    source.clear();
    juce::Random noise (11);
    double at = 0.05;
    for (int k = 0; at * rate + hitLength < n; at += gaps[k % 14], ++k)
        for (int i = 0; i < hitLength; ++i)
        {
            const float decay = std::exp (-(float) i / (0.01f * (float) rate));
            const float x = k % 2 == 0 ? 0.9f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * i / rate)
                                       : 0.1f * (i % 2 == 0 ? 1.0f : -1.0f) * (0.5f + 0.5f * noise.nextFloat());
            source.setSample (0, (int) (at * rate) + i, decay * x);
        }
    ASSERT_TRUE (loadSource (source, "uneven.wav"));
    setLive ("freezeStyle", 0.0f); // Off
    setLive ("freezeVariation", -0.1f);
    setLive ("freezeSnap", 1.0f);
    setLive ("freezeShuffleAmount", 1.0f);
    run (2);
    const auto* analysis = track().snapshots[0]->source.analysis;
    ASSERT_NE (analysis, nullptr);
    const int C = (int) analysis->onsets.size();
    ASSERT_GE (C, 8);
    ASSERT_EQ ((int) analysis->onsetBrightness.size(), C);
    ASSERT_EQ (analysis->markerSteps.stepCount, 0) << "no grid in the uneven hits: the events run free";
    const auto bright = [&] (int marker) { return analysis->onsetBrightness[(size_t) marker] > 0.5f; };

    const auto& memory = track().freezeSchedule.memory[0];
    const int ring = std::clamp (C, 2, 32);
    run (2 * blocksPerSecond); // every slot written at least once
    std::vector<int> before (memory.cursor, memory.cursor + ring);
    for (const int m : before)
        ASSERT_TRUE (m >= 0 && m < C);
    run (4 * blocksPerSecond);
    int kept = 0, changed = 0;
    for (int k = 0; k < ring; ++k)
    {
        kept += bright (memory.cursor[k]) == bright (before[(size_t) k]) ? 1 : 0;
        changed += memory.cursor[k] != before[(size_t) k] ? 1 : 0;
    }
    EXPECT_GT (changed, ring / 2) << "the slots moved on";
    EXPECT_GE (kept, ring - 1) << "each slot kept to its kind of marker";
}

// While the track freezes with a snap-shaped freeze window, an event grain
// played on the main window (a Markers hit) makes the window view show the
// snap skew as the freeze marker, held for 64 blocks after the last such
// grain; once the hits take the freeze window (Window Freeze Rhythm, for
// every event grain off the rhythm window, pattern event or not) the marker
// goes though the hits go on. Without the freeze it is never shown.
TEST_F (FrozenRhythm, TheFreezeMarkerIsHeldForSixtyFourBlocksAfterTheLastEventGrain)
{
    ASSERT_TRUE (loadSource (sections(), "sections.wav"));
    processor->setTrackMarkers (0, { 0.1f, 0.5f });
    setLive ("freeze", 0.0f);
    setLive ("freezeStyle", 7.0f); // Markers
    setLive ("freezeSnap", 1.0f);
    const float skew = 0.5f - 0.48f * 1.0f;
    const auto shown = [&] { return granular::readWindowView (processor->getEngine(), 0).alternateSkew; };
    run (4);
    EXPECT_EQ (shown(), -1.0f) << "no freeze grain yet";
    setLive ("freeze", 1.0f);
    int waited = 0;
    while (shown() != skew && waited++ < 2 * blocksPerSecond)
        block();
    ASSERT_NEAR (shown(), skew, 1e-6f) << "an event grain played";
    ASSERT_EQ (track().snapshotState.freeze.windowMarkerCountdown, 63) << "set to 64 by the grain, one block shown";

    setLive ("windowFreezeStyle", 1.0f); // the hits play the freeze window from now on
    const int events = track().freezeSchedule.eventCount;
    int held = 0;
    while (shown() == skew && held < 100)
    {
        block();
        ++held;
    }
    EXPECT_GT (track().freezeSchedule.eventCount, events) << "the hits go on";
    EXPECT_GE (held, 60);
    EXPECT_LE (held, 64);
    run (10);
    EXPECT_EQ (shown(), -1.0f);

    // without the freeze the marker is never shown
    setLive ("windowFreezeStyle", 0.0f);
    run (blocksPerSecond);
    ASSERT_NEAR (shown(), skew, 1e-6f);
    setLive ("freeze", 0.0f);
    block();
    EXPECT_EQ (shown(), -1.0f);
}

// A Sequence hit on a user marker that sits on an analysis marker keeps
// sounding with its repeats taken from that marker's own sound (its measured
// length), not from the end of its slice, which lies in the silence after it.
TEST_F (FrozenRhythm, ASequenceHitRepeatsFromItsMarkersSound)
{
    ASSERT_TRUE (loadSource (heldNotes(), "held.wav"));
    setLive ("grainEnginePlaying", 0.0f);
    setLive ("freeze", 1.0f);
    setLive ("freezeStyle", 8.0f); // Sequence
    setLive ("freezeShuffleWidth", 0.5f); // the stretch fills the room
    run (2);
    const auto* analysis = track().snapshots[0]->source.analysis;
    ASSERT_NE (analysis, nullptr);
    ASSERT_EQ (analysis->onsets.size(), 4u);
    const double length = track().snapshots[0]->source.length;
    const double onset = analysis->onsets[1] * rate / analysis->analysisRate;
    const double sound = analysis->getMarkerLengths (true)[1] * rate / analysis->analysisRate;
    ASSERT_GT (sound, 0.14 * rate);
    ASSERT_LT (sound, 0.25 * rate) << "the note's 150 ms, not its half-second slice";

    // the second note every eight steps (a second), sized eight steps
    granular::TrackPattern pattern;
    pattern.hitLength[0][0] = 8;
    pattern.hitLength[0][8] = 8;
    processor->setTrackPattern (0, pattern);
    processor->setTrackMarkers (0, { (float) (onset / length) });
    // the hit: the start of its main grain, half a second long
    std::vector<float> out;
    long hit = -1;
    granular::core::FreezeRepeatSlot repeats;
    for (int b = 0; b < 2 * blocksPerSecond; ++b)
    {
        block (&out);
        for (const auto* grain : grainsStartedInBlock())
            if (hit < 0 && grain->length > (int) (0.4 * rate))
            {
                hit = (long) out.size() - grain->age;
                repeats = track().freezeSchedule.repeats[0][0]; // the slot of user marker 0
            }
    }
    ASSERT_GE (hit, 0);
    ASSERT_TRUE (repeats.active);
    EXPECT_GE (repeats.start, onset);
    EXPECT_LE (repeats.start + repeats.span + repeats.size, onset + sound) << "inside the note";
    ASSERT_LT (hit + (long) (0.5 * rate), (long) out.size());
    const double note = rms (out, (size_t) hit, (size_t) hit + (size_t) (0.12 * rate));
    const double held = rms (out, (size_t) hit + (size_t) (0.25 * rate), (size_t) hit + (size_t) (0.45 * rate));
    ASSERT_GT (note, 0.05);
    EXPECT_GT (held, 0.2 * note) << "the repeats hold the note after its 150 ms";
}

// A free-running freeze (style Off) whose grains play the track's window
// while Freeze Snap shapes the freeze window makes the window view show the
// snap skew as the freeze marker; once its grains take the freeze window
// (Window Freeze Rhythm) the marker goes after its 64 blocks.
TEST_F (FrozenRhythm, AFreeRunningFreezeShowsTheFreezeMarker)
{
    ASSERT_TRUE (loadSource (sections(), "sections.wav"));
    setLive ("freeze", 1.0f);
    setLive ("freezeStyle", 0.0f); // Off: every event runs free
    setLive ("freezeSnap", 1.0f);
    const float skew = 0.5f - 0.48f * 1.0f;
    const auto shown = [&] { return granular::readWindowView (processor->getEngine(), 0).alternateSkew; };
    run (blocksPerSecond / 2);
    ASSERT_GT (track().freezeSchedule.voices[0].countdown, 0.0) << "the free clock runs";
    EXPECT_EQ (track().freezeSchedule.eventCount, 0) << "no grid event";
    EXPECT_NEAR (shown(), skew, 1e-6f) << "the free grains play off the freeze window";

    setLive ("windowFreezeStyle", 1.0f);
    int held = 0;
    while (shown() == skew && held < 100)
    {
        block();
        ++held;
    }
    EXPECT_GE (held, 60);
    EXPECT_LE (held, 64);
}

// Freeze Sway varies a drum rhythm; the variation it holds keeps playing
// when Sway goes back to 0, and is cleared (counting the clear) only when a
// main freeze setting or the sample changes while it holds changes: not
// while it holds none, whatever Sway is.
TEST_F (FrozenRhythm, TheVariationIsClearedOnlyWhileItHoldsChanges)
{
    setLive ("grainEnginePlaying", 0.0f);
    setLive ("freezeSway", 1.0f);
    const auto& fp = track().freezeRhythm.pattern;
    ASSERT_NE (fp.variation, nullptr);
    const auto& variation = *fp.variation;
    const auto events = [&]
    {
        std::vector<std::pair<int, double>> e;
        for (int k = 0; k < fp.stepCount; ++k)
            e.emplace_back (fp.markerRef[k], fp.time[k]);
        return e;
    };
    int blocks = 0;
    while (! variation.anyChange && blocks < 30 * blocksPerSecond)
    {
        block();
        ++blocks;
    }
    ASSERT_TRUE (variation.anyChange) << "Sway varied the rhythm";
    run (blocksPerSecond / 4); // the pattern rebuilt with the change
    const auto varied = events();
    const int clears = variation.changeCount;

    setLive ("freezeSway", 0.0f);
    run (blocksPerSecond);
    EXPECT_TRUE (variation.anyChange);
    EXPECT_EQ (variation.changeCount, clears);
    EXPECT_EQ (events(), varied) << "the held changes keep playing";

    setLive ("freezeHatsCycle", 1.0f); // 12 steps: a main setting
    run (blocksPerSecond / 4);
    EXPECT_FALSE (variation.anyChange) << "cleared";
    EXPECT_EQ (variation.changeCount, clears + 1) << "and the clear counted";
    EXPECT_EQ (variation.mutationCount, 0);

    // holding nothing, a main setting changed with Sway up clears nothing
    // (changed well inside a bar pair, where Sway varies nothing)
    const auto& voice = track().freezeSchedule.voices[0];
    for (int b = 0; b < 8 * blocksPerSecond && ! (voice.currentStep >= 2 && voice.currentStep <= 8); ++b)
        block();
    setLive ("freezeSway", 1.0f);
    setLive ("freezeSnareCycle", 1.0f); // 12 steps
    run (blocksPerSecond / 4);
    ASSERT_EQ (track().freezeSchedule.storedSettings.snareCycleSteps, 12) << "rebuilt";
    EXPECT_EQ (variation.changeCount, clears + 1);
}

// Where the body melody takes its notes from: while the track freezes a
// rhythm style (from its first frozen block) it follows the freeze rhythm's
// hits at chord rate Grain or Step; otherwise at Grain it sounds on the
// track's grain hits, and at Step, as at every other rate, it runs on its
// clock, one step a sixteenth, also under a free-running freeze.
TEST_F (FrozenRhythm, TheBodyMelodyFollowsTheFreezeRhythmElseItsGrainsOrItsClock)
{
    enum Source
    {
        grainHits,
        freezeRhythm,
        clock
    };
    struct Case
    {
        const char* name;
        bool playing, frozen;
        float style, chordRate;
        Source source;
    };
    const Case cases[] {
        { "playing, Grain", true, false, 1.0f, 0.0f, grainHits },
        { "playing, Step", true, false, 1.0f, 1.0f, clock },
        { "frozen Rhythm 1, Grain", false, true, 1.0f, 0.0f, freezeRhythm },
        { "frozen Rhythm 1, Step", false, true, 1.0f, 1.0f, freezeRhythm },
        { "playing and frozen Rhythm 1, Step", true, true, 1.0f, 1.0f, freezeRhythm },
        { "frozen Off, Step", false, true, 0.0f, 1.0f, clock },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        prepare();
        setLive ("grainEnginePlaying", c.playing ? 1.0f : 0.0f);
        setLive ("freeze", c.frozen ? 1.0f : 0.0f);
        setLive ("freezeStyle", c.style);
        setLive ("densityHz", 3.0f);
        setLive ("pitchScaleType", 1.0f);
        setLive ("melodyOn", 1.0f);
        setLive ("melodyRest", 0.0f);
        setLive ("ringsEnabled", 1.0f);
        setLive ("melodyBody", 1.0f);
        setLive ("chordRate", c.chordRate);
        auto& t = track();
        const auto& h = t.harmony;
        const auto& melody = h.melody;
        const auto& hits = t.grains.cloud.hits;
        std::int64_t first = -1;
        int hitCount = 0, otherSource = -1;
        for (int b = 0; b < 2 * blocksPerSecond; ++b)
        {
            block();
            ASSERT_TRUE (h.melodyBodyActive);
            const bool sources = h.melodyEventSources[0] == (c.source == grainHits)
                                 && h.melodyEventSources[1] == (c.source == freezeRhythm)
                                 && ! h.melodyEventSources[2] && hits.enabled == (c.source != clock);
            if (! sources && otherSource < 0)
                otherSource = b;
            hitCount += hits.count;
            if (b == blocksPerSecond / 2)
                first = melody.lastStep;
        }
        EXPECT_EQ (otherSource, -1) << "another event source from this block on";
        const auto steps = melody.lastStep - first;
        if (c.source == clock)
        {
            EXPECT_EQ (hitCount, 0);
            // 1.5 s at 120 BPM: twelve sixteenths
            EXPECT_GE (steps, 11) << "one step a sixteenth";
            EXPECT_LE (steps, 13);
        }
        else
            EXPECT_GE (hitCount, 3) << "the melody's events";
    }
}

// The Strike chance of the freeze hits is drawn from the track's strike
// generator, so turning it up strikes the body without moving the freeze's
// own draws: which hits replay from the grain feedback ring stays the same.
TEST_F (FrozenRhythm, TheStrikeChanceLeavesTheFeedbackReplaysAlone)
{
    const auto replays = [&] (float chance, granular::XorShift128Plus& strikeGenerator)
    {
        prepare();
        setLive ("grainEnginePlaying", 0.0f);
        setLive ("grainFeedbackAmount", 0.5f);
        setLive ("ringsEnabled", 1.0f);
        setLive ("ringsModel", 4.0f); // Strike
        setLive ("strikeChance", chance);
        std::vector<std::pair<int, int>> decisions;
        for (int b = 0; b < 3 * blocksPerSecond; ++b)
        {
            block();
            const auto& fs = track().freezeSchedule;
            decisions.emplace_back (fs.replayDecisions, fs.replayPasses);
        }
        strikeGenerator = track().grains.cloud.strikeGenerator;
        return decisions;
    };
    granular::XorShift128Plus unstruck, struck, seeded;
    seeded.seed (0x5851f42d4c957f2dull);
    const auto without = replays (0.0f, unstruck);
    const auto with = replays (0.5f, struck);
    ASSERT_GT (without.back().first, 4) << "the hits draw their replays";
    ASSERT_GT (without.back().second, 0);
    EXPECT_EQ (unstruck.s[0], seeded.s[0]) << "no strike chance, no strike draw";
    EXPECT_NE (struck.s[0], seeded.s[0]) << "the strike generator decided the strikes";
    ASSERT_EQ (with.size(), without.size());
    const auto differs = std::mismatch (with.begin(), with.end(), without.begin());
    EXPECT_EQ (differs.first - with.begin(), (long) with.size()) << "the replays part at this block";
}
