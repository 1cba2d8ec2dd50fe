#include "grains/FreezePitch.h"
#include "grains/FreezeReplay.h"
#include "harmony/Melody.h"
#include "harmony/TrackHarmony.h"
#include "harmony/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace granular;

namespace
{
constexpr double rate = 48000.0;

// A spawn context reading a snapshot of its own, as the grain job's context reads the block's.
struct SnapshotContext
{
    std::unique_ptr<core::ParameterSnapshot> snapshotRecord = std::make_unique<core::ParameterSnapshot>();
    core::ParameterSnapshot& snapshot = *snapshotRecord;
    SpawnContext ctx;

    SnapshotContext() { ctx.readSnapshot (snapshot); }
};

// A ring of `length` samples holding a sine of amplitude `a`, with its energy map.
struct TestRing
{
    juce::AudioBuffer<float> buffer;
    std::vector<float> energies;
    FreezeRingView view;

    TestRing (int length, float a)
        : buffer (1, length)
        , energies ((size_t) (length / 64))
    {
        for (int i = 0; i < length; ++i)
            buffer.setSample (0, i, a * (float) std::sin (0.05 * i));
        for (size_t e = 0; e < energies.size(); ++e)
        {
            double sum = 0.0;
            for (int i = 0; i < 64; ++i)
                sum += (double) buffer.getSample (0, (int) e * 64 + i) * buffer.getSample (0, (int) e * 64 + i);
            energies[e] = (float) (sum / 64.0);
        }
        view.channels = buffer.getArrayOfReadPointers();
        view.numChannels = 1;
        view.length = length;
        view.energies = energies.data();
        view.energyCount = (int32_t) energies.size();
        view.fill = length;
        view.minimumAge = 0.025 * rate;
        view.sampleClock = 10 * (int64_t) length;
    }
};

juce::AudioBuffer<float> sineSource (int length, float a)
{
    juce::AudioBuffer<float> b (1, length);
    for (int i = 0; i < length; ++i)
        b.setSample (0, i, a * (float) std::sin (0.05 * i));
    return b;
}

core::GrainParams rhythmWindow (int size)
{
    core::GrainParams p;
    p.windowShape = 8;
    p.attackSamples = 48;
    p.windowShapeParam = std::clamp (0.5f * 240.0f / (float) std::max (1, size - 48), 0.0005f, 0.5f);
    return p;
}

TEST (FreezeReplay, HistoryMergesEventsOfTheSameTime)
{
    core::FreezeEventHistory h;
    recordFreezeEvent (h, 1000, 1, 400, 0.5f, true);
    recordFreezeEvent (h, 1000, 4, 900, 0.2f, false);
    recordFreezeEvent (h, 2000, 2, 300, 0.7f, true);
    ASSERT_EQ (h.count, 2);
    const auto& first = h.entries[0];
    EXPECT_EQ (first.laneMask, 5);
    EXPECT_EQ (first.length, 900);
    EXPECT_EQ (first.count, 2);
    EXPECT_FALSE (first.ghost); // a main event joined the ghost
    EXPECT_FLOAT_EQ (first.level, 0.5f);
    EXPECT_TRUE (h.entries[1].ghost);
    for (int i = 0; i < 100; ++i)
        recordFreezeEvent (h, 3000 + i, 1, 10, 1.0f, false);
    EXPECT_EQ (h.count, freezeHistoryEntries);

    EXPECT_EQ (freezeLaneMaskBit (3, 2, false, false), 4);
    EXPECT_EQ (freezeLaneMaskBit (3, -1, false, false), 1);
    EXPECT_EQ (freezeLaneMaskBit (3, 1, false, true), 1 << 7);
    EXPECT_EQ (freezeLaneMaskBit (analysisMarkerBase + 2, 1, true, false), 1 << 30);
}

TEST (FreezeReplay, PatternSearchFindsTheNewestMatchingHistoryEntry)
{
    TestRing ring (288000, 0.25f);
    const int64_t now = ring.view.sampleClock;
    core::FreezeEventHistory h;
    recordFreezeEvent (h, now - 96000, 1, 4800, 0.6f, false); // kick a bar ago
    recordFreezeEvent (h, now - 72000, 2, 4800, 0.5f, false); // snare
    recordFreezeEvent (h, now - 48000, 1, 2400, 0.4f, true); // a ghost kick: skipped
    recordFreezeEvent (h, now - 600, 1, 4800, 0.3f, false); // younger than the minimum age: skipped
    const int sampleIndex = 100;
    const auto m = findPatternReplay (h, ring.view, now + sampleIndex, 1, sampleIndex, 4000, 4000);
    ASSERT_TRUE (m.found);
    EXPECT_EQ (m.entryTime, now - 96000);
    EXPECT_DOUBLE_EQ (m.age, 96000.0 + sampleIndex);
    EXPECT_EQ (m.size, 4000); // the size limit caps the entry's length
    EXPECT_FLOAT_EQ (m.entryLevel, 0.6f);

    // an entry older than the written ring ends the search
    ring.view.fill = 50000;
    EXPECT_FALSE (findPatternReplay (h, ring.view, now + sampleIndex, 1, sampleIndex, 4000, 4000).found);
    // no entry of that lane mask, or an empty history
    ring.view.fill = ring.view.length;
    EXPECT_FALSE (findPatternReplay (h, ring.view, now + sampleIndex, 8, sampleIndex, 4000, 4000).found);
    EXPECT_FALSE (findPatternReplay (core::FreezeEventHistory {}, ring.view, now, 1, 0, 4000, 4000).found);
}

TEST (FreezeReplay, HeldLoopMovesTheSourceForwardByWholeLoops)
{
    TestRing ring (288000, 0.25f);
    const int64_t now = ring.view.sampleClock;
    ring.view.holdRamp = 1.0f;
    ring.view.loopLength = 24000;
    ring.view.loopStartTime = now - 20000;
    core::FreezeEventHistory h;
    recordFreezeEvent (h, now - 40000, 1, 2000, 0.5f, false); // inside the held loop's span
    recordFreezeEvent (h, now - 10000, 1, 2000, 0.5f, false); // after the loop start: skipped
    const auto m = findPatternReplay (h, ring.view, now, 1, 0, 2000, 2000);
    ASSERT_TRUE (m.found);
    EXPECT_EQ (m.entryTime, now - 40000);
    // k = floor((40000 - max(0 + 2000 + 32, 1200)) / 24000) = 1
    EXPECT_DOUBLE_EQ (m.age, 16000.0);
}

TEST (FreezeReplay, LevelMatchBringsTheRingSegmentToTheSourceGrainsLevel)
{
    struct Case
    {
        float source, ring, eventLevel;
    };
    const Case cases[] = { { 0.5f, 0.25f, 1.0f }, { 0.5f, 0.5f, 0.7f }, { 0.2f, 0.8f, 0.5f } };
    for (const auto& c : cases)
    {
        TestRing ring (96000, c.ring);
        const auto source = sineSource (48000, c.source);
        const int size = 4096;
        const auto params = rhythmWindow (size);
        FreezeLevelMatchInput in;
        in.source = &source;
        in.sourceLength = 48000.0;
        in.sourceRate = rate;
        in.outputRate = rate;
        in.main = { 1000.0, size, &params, c.eventLevel };
        in.ring = &ring.view;
        in.ringStartTime = ring.view.sampleClock - 20000;
        in.ringSize = size;
        in.ringParams = &params;
        const float v = matchFreezeReplayLevel (in);
        const float expected = c.eventLevel * c.source / c.ring;
        EXPECT_NEAR (20.0f * std::log10 (v / expected), 0.0f, 0.5f) << c.source << " " << c.ring;
    }

    // a silent ring gives level 0; a segment not yet written is not measured
    TestRing silent (96000, 0.0f);
    const auto source = sineSource (48000, 0.5f);
    const auto params = rhythmWindow (2048);
    FreezeLevelMatchInput in;
    in.source = &source;
    in.sourceLength = 48000.0;
    in.sourceRate = rate;
    in.outputRate = rate;
    in.main = { 1000.0, 2048, &params, 1.0f };
    in.ring = &silent.view;
    in.ringStartTime = silent.view.sampleClock - 20000;
    in.ringSize = 2048;
    in.ringParams = &params;
    EXPECT_EQ (matchFreezeReplayLevel (in), 0.0f);
    TestRing loud (96000, 0.5f);
    in.ring = &loud.view;
    in.ringStartTime = loud.view.sampleClock - 10;
    EXPECT_EQ (matchFreezeReplayLevel (in), 0.0f);
}

TEST (FreezeReplay, LimiterRefusesALevelAboveFourTimesItsMemory)
{
    float memory = 0.0f;
    EXPECT_TRUE (acceptFreezeReplayLevel (memory, 0.5f)); // the first match sets the memory
    EXPECT_FLOAT_EQ (memory, 0.5f);
    EXPECT_FALSE (acceptFreezeReplayLevel (memory, 2.01f));
    EXPECT_FLOAT_EQ (memory, 0.5f); // a refusal leaves it alone
    EXPECT_TRUE (acceptFreezeReplayLevel (memory, 2.0f));
    EXPECT_NEAR (memory, 0.5f * std::pow (4.0f, 0.1f), 1e-6f);
    // a run of loud replays walks the memory up slowly, never jumping past 4x
    for (int i = 0; i < 200; ++i)
    {
        const float before = memory;
        const bool ok = acceptFreezeReplayLevel (memory, 8.0f);
        EXPECT_EQ (ok, 8.0f <= 4.0f * before);
        EXPECT_LE (memory, 8.0f);
    }
    EXPECT_FALSE (acceptFreezeReplayLevel (memory, std::nanf ("")));
}

TEST (FreezeReplay, OverlapGainOfAFlatWindowIsOneOverTheRootOfTheOverlap)
{
    std::vector<float> flat (1025, 1.0f);
    juce::AudioBuffer<float> dc (1, 48000);
    dc.clear();
    for (int i = 0; i < 48000; ++i)
        dc.setSample (0, i, 0.5f);
    core::GrainParams p;
    p.windowTable = flat.data();
    FreezeOverlapCache cache;
    const int size = 4800;
    EXPECT_NEAR (freezeOverlapGain (cache, &dc, 48000.0, 1000.0, 1.0, size / 4.0, 0.0, size, p), 0.5f, 0.01f);
    EXPECT_TRUE (cache.valid);
    EXPECT_NEAR (freezeOverlapGain (cache, &dc, 48000.0, 1000.0, 1.0, (double) size, 0.0, size, p), 1.0f, 1e-4f);
    // with the position jitter the copies of a DC source still add up the same
    EXPECT_NEAR (freezeOverlapGain (cache, &dc, 48000.0, 1000.0, 1.0, size / 2.0, 24.0, size, p),
                 1.0f / std::sqrt (2.0f), 0.01f);
    // an unchanged request is answered from the cache
    const float cached = cache.gain;
    cache.gain = 0.123f;
    EXPECT_EQ (freezeOverlapGain (cache, &dc, 48000.0, 1000.0, 1.0, size / 2.0, 24.0, size, p), 0.123f);
    cache.gain = cached;
}

TEST (FreezeReplay, WindowFreezeLevelLiftsAHannGrainOnASteadySource)
{
    juce::AudioBuffer<float> dc (1, 48000);
    for (int i = 0; i < 48000; ++i)
        dc.setSample (0, i, 0.5f);
    std::vector<float> flat (1025, 1.0f);
    core::GrainParams flatWindow;
    flatWindow.windowTable = flat.data();
    core::GrainParams hann; // shape 0
    EXPECT_NEAR (matchWindowFreezeLevel (&dc, 48000.0, 1000.0, 4800, 1.0, false, false, flatWindow, rate), 1.0f, 0.02f);
    // Hann: the window energy is 3/8 of the envelope's, held by the peak rule at 1.19
    EXPECT_NEAR (matchWindowFreezeLevel (&dc, 48000.0, 1000.0, 4800, 1.0, false, false, hann, rate), 1.19f, 0.01f);
    EXPECT_EQ (matchWindowFreezeLevel (&dc, 48000.0, 1000.0, 4, 1.0, false, false, hann, rate), 1.0f);
}

// ---- Event pitch ----

struct PitchCase
{
    const char* name;
    int scale;
    float amount;
    float base, modulation, voiceOffset;
    bool chord; // C major triad from the harmony leader
    bool chordTones; // walk tones followed
    int chordOrder; // 4 = Stack
    bool just; // the Just tuning
    float expected; // semitones before the fine tune
};

TEST (FreezeEventPitch, FollowsScaleChordAndTuning)
{
    harmony::HarmonyFeed feed;
    feed.chordAvailable = true;
    feed.currentChord.count = 3;
    feed.currentChord.notes[0] = 0.0f;
    feed.currentChord.notes[1] = 4.0f;
    feed.currentChord.notes[2] = 7.0f;
    feed.currentChord.intervals[1] = 4;
    feed.currentChord.intervals[2] = 7;
    feed.blockStartChord = feed.currentChord;
    const auto just = tuning::makeJustTuningBlock();
    const float justThird = 12.0f * std::log2 (5.0f / 4.0f);

    const PitchCase cases[] = {
        { "plain", 0, 0.0f, 2.0f, 1.4f, 0.0f, false, false, 0, false, 3.0f },
        { "modulation rounds half away", 0, 0.0f, 0.0f, -2.5f, 0.0f, false, false, 0, false, -3.0f },
        { "minor pentatonic pulls 1 to 0", 4, 1.0f, 0.0f, 1.0f, 0.0f, false, false, 0, false, 0.0f },
        { "minor pentatonic pulls 8 to 7", 4, 1.0f, 0.0f, 8.0f, 0.0f, false, false, 0, false, 7.0f },
        { "half quantise", 4, 0.5f, 0.0f, 1.0f, 0.0f, false, false, 0, false, 0.5f },
        { "voice offset snapped into the scale with a chord", 4, 1.0f, 0.0f, 0.0f, 2.0f, true, false, 4, false, 3.0f },
        { "chord tones: 5 snaps to the chord", 0, 0.0f, 0.0f, 5.0f, 0.0f, true, true, 4, false, 4.0f },
        { "chord order Up adds the first note", 0, 0.0f, 0.0f, 0.0f, 0.0f, true, false, 0, false, 0.0f },
        { "just third", 0, 0.0f, 4.0f, 0.0f, 0.0f, false, false, 0, true, justThird },
        { "just fifth from a scale", 1, 1.0f, 7.0f, 0.0f, 0.0f, false, false, 0, true, 12.0f * std::log2 (1.5f) },
    };
    for (const auto& c : cases)
    {
        SnapshotContext read;
        auto& ctx = read.ctx;
        read.snapshot.scale.type = c.scale;
        read.snapshot.scale.active = c.amount;
        read.snapshot.harmony.active = c.chord;
        ctx.harmony.harmonyFeed = c.chord ? &feed : nullptr;
        read.snapshot.harmony.linked = c.chordTones;
        read.snapshot.chord.order = c.chordOrder;
        read.snapshot.scale.tuning = c.just ? &just : nullptr;
        FreezePitchVoice voice;
        const auto e = freezeEventPitch (&ctx, c.base, 0.0f, 0.0f, c.modulation, c.voiceOffset, 0, 0, voice, nullptr);
        EXPECT_NEAR (e.pitch, c.expected, 1e-3f) << c.name;
        EXPECT_NEAR (e.ratio, std::exp2 (c.expected / 12.0f), 1e-4f) << c.name;
    }

    // chord order Up walks the chord's notes event by event; the fine tune comes last
    SnapshotContext read;
    auto& ctx = read.ctx;
    read.snapshot.harmony.active = true;
    ctx.harmony.harmonyFeed = &feed;
    FreezePitchVoice voice;
    const float expected[] = { 0.0f, 4.0f, 7.0f, 0.0f };
    for (float x : expected)
        EXPECT_NEAR (freezeEventPitch (&ctx, 0.0f, 0.0f, 25.0f, 0.0f, 0.0f, 0, 0, voice, nullptr).pitch, x + 0.25f,
                     1e-4f);

    // the harmony leader's root offset joins a voiced chord only, held to -6..6
    read.snapshot.chord.order = 4;
    EXPECT_NEAR (freezeEventPitch (&ctx, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0, 0, voice, nullptr).pitch, 2.0f, 1e-4f);
    EXPECT_NEAR (freezeEventPitch (&ctx, 0.0f, 9.0f, 0.0f, 0.0f, 0.0f, 0, 0, voice, nullptr).pitch, 6.0f, 1e-4f);
    // without a harmony track there is no chord for the offset to join
    ctx.harmony.harmonyFeed = nullptr;
    EXPECT_NEAR (freezeEventPitch (&ctx, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0, 0, voice, nullptr).pitch, 0.0f, 1e-4f);
    // a follower in Root, Tones or Pedal mode (the harmony not active, the
    // leader's feed there) plays the leader's chord as well
    ctx.harmony.harmonyFeed = &feed;
    read.snapshot.harmony.active = false;
    EXPECT_NEAR (freezeEventPitch (&ctx, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0, 0, voice, nullptr).pitch, 2.0f, 1e-4f);
    // the chord before the block's change for an event before it
    feed.firstChangeOffset = 100;
    feed.blockStartChord.notes[1] = 3.0f; // C minor before the change
    read.snapshot.harmony.active = true;
    read.snapshot.harmony.linked = true;
    EXPECT_NEAR (freezeEventPitch (&ctx, 0.0f, 0.0f, 0.0f, 4.0f, 0.0f, 99, 0, voice, nullptr).pitch, 3.0f, 1e-4f);
    EXPECT_NEAR (freezeEventPitch (&ctx, 0.0f, 0.0f, 0.0f, 4.0f, 0.0f, 100, 0, voice, nullptr).pitch, 4.0f, 1e-4f);
}

TEST (FreezeEventPitch, StepPitchCodesWalkTheScaleElseTheMinorPentatonic)
{
    struct Case
    {
        int scale, code;
        float interval;
    };
    // degrees {0,1,2,3,4,3,2,1}; major {0,2,4,5,7,...}; minor pentatonic {0,3,5,7,10}
    const Case cases[] = { { 0, 1, 0.0f }, { 0, 3, 5.0f }, { 0, 5, 10.0f }, { 0, 6, 7.0f },
                           { 0, 9, 0.0f }, { 1, 3, 4.0f }, { 1, 5, 7.0f },  { 1, 8, 2.0f } };
    for (const auto& c : cases)
    {
        SnapshotContext read;
        auto& ctx = read.ctx;
        read.snapshot.scale.type = c.scale;
        FreezePitchVoice voice;
        const auto e = freezeEventPitch (&ctx, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, voice, nullptr);
        EXPECT_NEAR (12.0f * std::log2 (freezeStepPitchRatio (&ctx, e, c.code, 0.0f)), 2.0f + c.interval, 1e-3f)
            << c.scale << " " << c.code;
    }
}
} // namespace

TEST (FreezeEventPitch, TheMelodyNoteOfTheTransportStepIsAdded)
{
    // two identical melodies: one the freeze reads, one stepped by hand
    const harmony::MelodySource source { 1, 0.0f, 0.0f, 5 };
    auto played = std::make_unique<harmony::MelodyState>();
    auto reference = std::make_unique<harmony::MelodyState>();
    for (auto* m : { played.get(), reference.get() })
        harmony::updateMelody (*m, 0, rate, source, true, 16, 1, 0.0f, 0, 0, 0.75f, 0.0f, 0.0f, 512);
    ASSERT_TRUE (played->on);
    SnapshotContext read;
    auto& ctx = read.ctx;
    read.snapshot.harmony.melodyRunning = true;
    ctx.melody.melodyState = played.get();
    read.snapshot.chord.rate = 5; // 1/16: one melody step per sixteenth
    ctx.frame.beatsAtStart = 2.0;
    ctx.frame.beatsPerSample = 0.25 / 600.0; // a sixteenth every 600 samples
    FreezePitchVoice voice;
    int sounded = 0;
    for (int k = 0; k < 32; ++k)
    {
        const int sample = 600 * k + 7;
        const int64_t index = 8 + k;
        float note = 0.0f;
        const bool ok = harmony::nextMelodyNote (*reference, 0, index, 3 + 8 * 5, index % 8 == 0, nullptr, 0.0f, 0.0f,
                                                 false, 0, note);
        const auto e = freezeEventPitch (&ctx, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, sample, 0, voice, nullptr);
        EXPECT_NEAR (e.pitch, 3.0f + (ok ? note : 0.0f), 1e-4f) << k;
        sounded += ok && note != 0.0f ? 1 : 0;
    }
    EXPECT_GT (sounded, 4);
}

// Each voice's melody note is kept in the melody's freeze note words for the
// next event of that voice; the other voices' words are left alone.
TEST (FreezeEventPitch, TheVoicesMelodyNoteIsKeptForTheNextEvent)
{
    const harmony::MelodySource source { 1, 0.0f, 0.0f, 5 };
    auto played = std::make_unique<harmony::MelodyState>();
    harmony::updateMelody (*played, 0, rate, source, true, 16, 1, 0.0f, 0, 0, 0.75f, 0.0f, 0.0f, 512);
    ASSERT_TRUE (played->on);
    SnapshotContext read;
    auto& ctx = read.ctx;
    read.snapshot.harmony.melodyRunning = true;
    ctx.melody.melodyState = played.get();
    read.snapshot.chord.rate = 5;
    ctx.frame.beatsAtStart = 2.0;
    ctx.frame.beatsPerSample = 0.25 / 600.0;
    played->freezeNotes[0] = played->freezeNotes[1] = played->freezeNotes[3] = -99.0f;
    FreezePitchVoice voice;
    int kept = 0;
    for (int k = 0; k < 32; ++k)
    {
        const auto e = freezeEventPitch (&ctx, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 600 * k + 7, 2, voice, nullptr);
        const float note = e.pitch - 3.0f;
        if (note != 0.0f)
        {
            EXPECT_NEAR (played->freezeNotes[2], note, 1e-4f) << k;
            ++kept;
        }
    }
    EXPECT_GT (kept, 4);
    EXPECT_EQ (played->freezeNotes[0], -99.0f);
    EXPECT_EQ (played->freezeNotes[1], -99.0f);
    EXPECT_EQ (played->freezeNotes[3], -99.0f);
}
