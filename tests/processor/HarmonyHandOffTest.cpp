// The chord walk's clock, its stamps, its followers, the held MIDI note and
// the melody's and arpeggio's restarts, each heard through processBlock of a
// prepared processor with a loaded sample.
#include "TrackProcessorFixture.h"

#include "engine/Track.h"
#include "harmony/Scales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// At 300 BPM a bar is 0.8 s: 38400 samples, 75 blocks.
constexpr float fastTempo = 300.0f;
constexpr int barSamples = 38400;

class HarmonyHandOffs : public vesmar::test::TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        prepare (rate, blockSize);
    }

    void load (int track) { loadSine (track, rate); }
    // Decaying clicks an eighth of a second apart: a freeze rhythm finds its hits in them.
    void loadClicks (int track)
    {
        const int n = (int) (2.0 * rate);
        juce::AudioBuffer<float> clicks (1, n);
        clicks.clear();
        for (int k = 0; k * 6000 < n; ++k)
            for (int i = 0; i < 600 && k * 6000 + i < n; ++i)
                clicks.setSample (0, k * 6000 + i,
                                  0.9f * (float) std::exp (-i / 80.0) * (float) std::sin (i * 0.3 + k));
        const auto file = root.getChildFile ("clicks.wav");
        ASSERT_TRUE (vesmar::test::writeWav (file, clicks, rate));
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, track));
    }
    void set (int track, const char* id, float plain) { processor->setTrackParameterValue (track, id, plain); }

    void run (int blocks, juce::MidiBuffer midi = {}, int length = blockSize)
    {
        juce::AudioBuffer<float> buffer (2, length);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();
        }
    }

    granular::core::Track& track (int t) { return processor->getEngine().track (t); }
    double clock() { return processor->getEngine().engineClock; }
    int slotOf (int t) { return track (t).harmony.walk.curSlotOut.load(); }
};

bool sameNotes (const granular::harmony::Chord& a, const granular::harmony::Chord& b)
{
    return granular::harmony::sameChordNotes (a, b);
}

// The semitones of the grains a track started in the last block, with the
// sample each started at.
struct StartedGrain
{
    int start = 0;
    float semitones = 0.0f;
};
std::vector<StartedGrain> grainsStartedInBlock (const granular::core::Track& t, int n)
{
    std::vector<StartedGrain> started;
    for (const auto& pool : t.grains.cloudPools)
        for (const auto& g : pool)
            if (g.active && g.age <= n)
                started.push_back ({ n - g.age, 12.0f * std::log2 (g.pitchRatio) });
    return started;
}

bool holdsNote (const granular::harmony::Chord& chord, float semitones)
{
    for (int k = 0; k < chord.count; ++k)
        if (std::abs (chord.notes[k] - semitones) < 0.01f)
            return true;
    return false;
}

// Whether the pitch's pitch class is one of the chord's.
bool holdsPitchClass (const granular::harmony::Chord& chord, float semitones)
{
    for (int k = 0; k < chord.count; ++k)
        if (granular::harmony::pitchClass (chord.notes[k]) == granular::harmony::pitchClass (semitones)
            && std::abs (semitones - std::round (semitones)) < 0.01f)
            return true;
    return false;
}
} // namespace

// A walk switched on while its track plays starts at its home chord in the
// bar it was switched on in, and steps at the next bar line; a track that
// starts playing again starts its walk at the home chord.
TEST_F (HarmonyHandOffs, AWalkStartsAtItsHomeChordWhereverTheTrackIs)
{
    load (0);
    set (0, "bpm", fastTempo);
    set (0, "grainEnginePlaying", 1.0f);
    set (0, "walkSeqLength", 1.0f); // four chords
    run (188); // two and a half bars
    ASSERT_EQ (slotOf (0), -1) << "no walk yet";

    set (0, "walkLength", 1.0f); // 1 Bar
    while (clock() + blockSize <= 3 * barSamples)
    {
        run (1);
        ASSERT_EQ (slotOf (0), 0) << "the home chord until the bar's end, at sample " << clock();
    }
    run (2);
    EXPECT_EQ (slotOf (0), 1) << "the walk steps at the next bar line";

    set (0, "grainEnginePlaying", 0.0f);
    run (20);
    set (0, "grainEnginePlaying", 1.0f);
    run (1);
    EXPECT_EQ (slotOf (0), 0) << "a new play starts the walk over";
    EXPECT_NEAR (track (0).harmony.walkBeatPosition, blockSize * fastTempo / 60.0 / rate, 1e-9)
        << "the walk's beats count from the play start";
}

// A freeze that starts a stopped walking track starts its walk at the home
// chord, and the walk moves on while the track stays frozen.
TEST_F (HarmonyHandOffs, AFreezeStartsAStoppedWalkAtItsHomeChord)
{
    load (0);
    set (0, "bpm", fastTempo);
    set (0, "walkLength", 1.0f); // 1 Bar
    set (0, "walkSeqLength", 1.0f); // four chords
    set (0, "grainEnginePlaying", 1.0f);
    run (100); // into the second bar
    ASSERT_EQ (slotOf (0), 1);
    set (0, "grainEnginePlaying", 0.0f);
    run (5);
    ASSERT_EQ (slotOf (0), 1) << "a stopped walk holds its chord";

    set (0, "freeze", 1.0f);
    run (1);
    EXPECT_EQ (slotOf (0), 0) << "the freeze starts the walk over";
    run (76);
    EXPECT_EQ (slotOf (0), 1) << "one bar into the freeze, the next chord";
}

// A walking track that starts on the next bar line changes its chord there,
// in the second part of the block; the body melody of a track that follows
// its chord steps on the change, so its note comes at the bar line, not
// before it.
TEST_F (HarmonyHandOffs, AChordChangeAtAQuantisedStartIsStampedAtTheBarLine)
{
    for (int t = 0; t < 3; ++t)
    {
        load (t);
        set (t, "bpm", fastTempo);
        set (t, "grainEnginePlaying", 1.0f);
    }
    set (0, "globalSyncEnabled", 1.0f);
    set (1, "walkLength", 1.0f); // 1 Bar
    set (1, "walkSeqLength", 1.0f); // four chords
    set (2, "walkFollow", 2.0f); // Chord
    set (1, "pitchScaleType", 1.0f); // the follower's melody walks the leader's scale
    set (2, "melodyOn", 1.0f);
    set (2, "melodyRest", 0.0f);
    set (2, "ringsEnabled", 1.0f);
    set (2, "melodyBody", 1.0f);
    set (2, "chordRate", 4.0f); // Chord: the melody steps when the chord changes
    run (1, {}, 12); // the bar lines fall near the end of the blocks from now on
    run (100); // into the second bar: the walk's second chord
    ASSERT_EQ (slotOf (1), 1);
    ASSERT_EQ (track (1).links.harmonyLeader, 1);
    ASSERT_TRUE (track (2).harmony.eventClock.followsHarmony);

    set (1, "grainEnginePlaying", 0.0f);
    run (10);
    set (1, "grainEnginePlaying", 1.0f);
    run (1);
    ASSERT_TRUE (track (1).timing.waitingForBar) << "track 1 waits for the bar line";
    while (track (1).timing.waitingForBar && clock() < 4 * barSamples)
        run (1);
    const int o = processor->getEngine().lastBarOffset;
    ASSERT_GT (o, 24) << "the bar line falls inside the block, after the melody's first look";

    const auto& feed = track (1).harmony.walk.feed;
    EXPECT_EQ (slotOf (1), 0) << "the walk starts over with the track";
    ASSERT_FALSE (sameNotes (feed.blockStartChord, feed.currentChord)) << "the chord changed in this block";
    EXPECT_EQ (feed.firstChangeOffset, o) << "stamped at the bar line, in the rendered block's time";

    const auto& melody = track (2).harmony.melody;
    const auto notes = track (2).harmony.eventClock.collectedCount;
    ASSERT_GE (notes, 1) << "the follower's melody steps on the change";
    for (int k = 0; k < notes; ++k)
        EXPECT_GE (melody.notes[k].sample, o) << "note " << k << " comes before the chord it steps on";
}

// The body melody follows the lowest held key; once every key is up it keeps
// the last held one, as the body's own note does.
TEST_F (HarmonyHandOffs, TheBodyMelodyKeepsTheLastHeldKeyAfterTheRelease)
{
    load (0);
    set (0, "midiControlEnabled", 1.0f);
    set (0, "bpm", fastTempo);
    set (0, "grainEnginePlaying", 1.0f);
    set (0, "pitchScaleType", 1.0f); // Major
    set (0, "melodyOn", 1.0f);
    set (0, "melodyRest", 0.0f);
    set (0, "melodyRange", 0.0f); // 1 Oct: the notes lie within an octave above the melody's key
    set (0, "ringsEnabled", 1.0f);
    set (0, "melodyBody", 1.0f);
    set (0, "chordRate", 2.0f); // Beat

    juce::MidiBuffer press;
    press.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 0); // G: seven semitones up
    run (1, press);
    run (80);
    juce::MidiBuffer release;
    release.addEvent (juce::MidiMessage::noteOff (1, 67), 0);
    run (1, release);
    ASSERT_FALSE (track (0).grains.noteActive[0]);

    const auto& clock = track (0).harmony.eventClock;
    const auto& melody = track (0).harmony.melody;
    int notes = 0, below = 0;
    for (int b = 0; b < 150; ++b)
    {
        run (1);
        for (int k = 0; k < clock.collectedCount; ++k, ++notes)
            below += melody.notes[k].pitch < 7.0f - 1e-3f ? 1 : 0;
    }
    EXPECT_EQ (clock.lowestPitch, 7.0f);
    EXPECT_EQ (clock.lowestVoice, 0);
    EXPECT_GE (notes, 8);
    EXPECT_EQ (below, 0) << "notes below the released key";
}

// A melody switched off and on again starts at its first step: the spawns
// share their step numbers from the first again.
TEST_F (HarmonyHandOffs, AMelodySwitchedOnAgainStartsAtItsFirstStep)
{
    load (0);
    set (0, "grainEnginePlaying", 1.0f);
    set (0, "densityHz", 20.0f);
    set (0, "pitchScaleType", 1.0f);
    set (0, "melodyOn", 1.0f);
    set (0, "chordRate", 0.0f); // Grain: every spawn takes the next step
    const auto& melody = track (0).harmony.melody;
    run (100);
    ASSERT_GT (melody.lastStep, 5) << "the melody has moved on";

    set (0, "melodyOn", 0.0f);
    run (5);
    set (0, "melodyOn", 1.0f);
    run (1);
    for (int b = 0; b < 100 && melody.lastStep < 0; ++b)
        run (1);
    EXPECT_EQ (melody.lastStep, 0);
    EXPECT_EQ (melody.lastIndex, 0);
}

namespace
{
// The pitch of the track's newest grain, once one starts after the call.
float nextGrainPitch (vesmar::test::TrackProcessorTest& test, granular::core::Track& t,
                      const std::function<void()>& block)
{
    const auto started = t.grains.cloud.startedGrains.value.load();
    for (int b = 0; b < 200 && t.grains.cloud.startedGrains.value.load() == started; ++b)
        block();
    const granular::core::Grain* newest = nullptr;
    for (const auto& pool : t.grains.cloudPools)
        for (const auto& g : pool)
            if (g.active && (newest == nullptr || g.age < newest->age))
                newest = &g;
    return newest != nullptr ? 12.0f * std::log2 (newest->pitchRatio) : -100.0f;
}
} // namespace

// A new chord, chord order or chord rate starts the arpeggio at the order's
// first tone.
TEST_F (HarmonyHandOffs, AChordSettingChangeRestartsTheArpeggio)
{
    struct Case
    {
        const char* what;
        const char* id;
        float value;
        float firstTone;
    };
    const Case cases[] = {
        { "chord Major to Minor", "chordSet", 8.0f, 0.0f }, // display position 8: Minor
        { "order Up to Down", "chordOrder", 1.0f, 7.0f },
        { "rate Grain to 1/16", "chordRate", 5.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TearDown();
        SetUp();
        load (0);
        set (0, "grainEnginePlaying", 1.0f);
        set (0, "densityHz", 20.0f);
        set (0, "grainSizeMs", 200.0f);
        set (0, "positionSpread", 0.0f);
        set (0, "chordSet", 9.0f); // display position 9: Major
        auto& t = track (0);
        auto block = [this] { run (1); };
        // Up: 0, 4, 7, 0, ... Change right after the root, when the order
        // stands on its second tone.
        int grains = 0;
        float pitch = -100.0f;
        while (grains < 4 || std::abs (pitch) > 0.01f)
        {
            pitch = nextGrainPitch (*this, t, block);
            ASSERT_LT (++grains, 40);
        }
        set (0, c.id, c.value);
        EXPECT_NEAR (nextGrainPitch (*this, t, block), c.firstTone, 0.01f);
    }
}

// A track that follows another's steps plays one chord per step: its body
// melody takes the followed track's hits as its events, and the loop goes on
// from where the track's own hits left it.
TEST_F (HarmonyHandOffs, TheBodyMelodyTakesTheFollowedTracksHits)
{
    loadClicks (0);
    set (0, "freeze", 1.0f);
    set (0, "freezeStyle", 1.0f); // Rhythm 1: the steps track 1 follows
    load (1);
    set (1, "grainEnginePlaying", 1.0f);
    set (1, "densityHz", 6.0f);
    set (1, "pitchScaleType", 1.0f);
    set (1, "melodyOn", 1.0f);
    set (1, "melodyRest", 0.0f);
    set (1, "ringsEnabled", 1.0f);
    set (1, "melodyBody", 1.0f);
    set (1, "chordRate", 0.0f); // Grain
    const auto& h = track (1).harmony;
    const auto& melody = h.melody;
    run (150);
    ASSERT_TRUE (h.melodyEventSources[0]) << "its own grain hits";
    ASSERT_GE (melody.lastStep, 4);
    const int length = melody.playing.length;
    const int index = melody.lastIndex;
    ASSERT_NE (index, length - 1) << "the next step would wrap either way";

    set (1, "stepsTrack", 1.0f); // Follow 1
    const auto step = melody.lastStep;
    for (int b = 0; b < 400 && melody.lastStep == step; ++b)
        run (1);
    EXPECT_TRUE (h.melodyEventSources[2]) << "one chord per followed step";
    EXPECT_FALSE (h.melodyEventSources[0] || h.melodyEventSources[1]);
    EXPECT_EQ (h.melodyEventSourceIndex, 0) << "the events come from track 1";
    EXPECT_TRUE (track (1).grains.cloud.hits.enabled);
    ASSERT_NE (melody.lastStep, step) << "a followed hit came";
    EXPECT_EQ (melody.lastStep, 0) << "the followed track's first hit";
    EXPECT_EQ (melody.lastIndex, (index + 1) % length) << "the loop goes on with its next note";
}

// A track that follows another's chord walk in Root, Tones or Pedal mode
// plays the leader's chord as it changes: Root moves the grains to each
// chord's root, Tones and Pedal snap a spread of pitches to its tones.
TEST_F (HarmonyHandOffs, AFollowerInRootTonesOrPedalPlaysTheLeadersChord)
{
    struct Case
    {
        const char* what;
        float mode;
        float pitchSpread;
    };
    const Case cases[] = { { "Root", 1.0f, 0.0f }, { "Tones", 3.0f, 12.0f }, { "Pedal", 4.0f, 12.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TearDown();
        SetUp();
        for (int t = 0; t < 2; ++t)
        {
            load (t);
            set (t, "bpm", fastTempo);
            set (t, "grainEnginePlaying", 1.0f);
        }
        set (1, "walkLength", 1.0f); // 1 Bar
        set (1, "walkSeqLength", 2.0f); // eight chords
        set (0, "walkFollow", c.mode);
        set (0, "densityHz", 40.0f);
        set (0, "grainSizeMs", 30.0f);
        set (0, "pitchSpread", c.pitchSpread);
        const auto& feed = track (1).harmony.walk.feed;
        int grains = 0, offChord = 0;
        std::vector<float> roots;
        for (int b = 0; b < 4 * barSamples / blockSize; ++b)
        {
            run (1);
            // a block in which the chord did not change: one chord in force
            if (feed.firstChangeOffset < blockSize || feed.currentChord.count <= 0)
                continue;
            const auto& chord = feed.currentChord;
            if (std::find (roots.begin(), roots.end(), chord.rootOffset) == roots.end())
                roots.push_back (chord.rootOffset);
            for (const auto& g : grainsStartedInBlock (track (0), blockSize))
            {
                ++grains;
                // In Tones a grain whose spread drew nothing keeps the
                // track's own pitch exactly.
                const bool keptExact = c.mode == 3.0f && std::abs (g.semitones) < 0.01f;
                const bool fits = c.mode == 1.0f ? std::abs (g.semitones - chord.rootOffset) < 0.01f
                                                  : keptExact || holdsPitchClass (chord, g.semitones);
                offChord += fits ? 0 : 1;
                if (! fits && offChord <= 3)
                    ADD_FAILURE() << "a grain at " << g.semitones << " st under a chord with root offset "
                                  << chord.rootOffset;
            }
        }
        ASSERT_GE (roots.size(), 3u) << "the walk moved through its chords";
        ASSERT_GE (grains, 200);
        EXPECT_EQ (offChord, 0) << "of " << grains << " grains";
    }
}
