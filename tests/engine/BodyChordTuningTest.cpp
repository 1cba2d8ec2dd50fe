/*
 * Checks which notes a track's body effect rings at and which note it tracks, given scales,
 * followed chords, held MIDI voices, melody notes and tunings. Some tests excite the body with a
 * short impulse through SympatheticChain::run() and search the recorded output for spectral peaks.
 * The others call BodyStage::trackNote directly and compare the numbers it leaves in bodyStage.
 * Both kinds work on shared track state (parameter slots, snapshot 0, harmony feed, voice flags),
 * so that state has to be set up before the call. Pitches are semitones over 220 Hz, so 12 means
 * 440 Hz.
 */
#include "../effects/BodyTestSignals.h"
#include "engine/BodyNote.h"
#include "engine/FxJob.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "harmony/Scales.h"
#include "harmony/Tuning.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using granular::GranularEngine;
namespace core = granular::core;
namespace fx = granular::fx;
namespace harmony = granular::harmony;
namespace slot = granular::slot;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 512;

// Track 0 of a prepared engine with every effect but the BODY stage off: the
// Sympathetic body follows the scale, an impulse excites it, and the output
// after the impulse is kept for measuring.
struct SympatheticChain
{
    std::unique_ptr<GranularEngine> engine = std::make_unique<GranularEngine>();
    juce::AudioBuffer<float> buffer { 2, block };
    std::vector<float> out;

    SympatheticChain()
    {
        for (int s : { slot::reverbMix, slot::chorusMix, slot::flangerMix, slot::diffuseAmount, slot::vibratoEnabled,
                       slot::grainFeedbackAmount, slot::mainCloudVolumeDb })
            set (s, 0.0f);
        set (slot::ringsEnabled, 1.0f);
        set (slot::ringsModel, 2.0f);
        set (slot::ringsFrequencyHz, 220.0f);
        set (slot::ringsMix, 1.0f);
        set (slot::ringsDamping, 0.85f);
        set (slot::ringsBrightness, 0.5f);
        set (slot::bodyFollow, 2.0f);
        set (slot::bodyVoices, 0.0f);
        engine->prepare (fs, block, 2);
        // run() calls the effect job without building a snapshot from the parameter slots, so the
        // fields the job needs are filled in by hand.
        auto& s = snapshot();
        s.blockLength = block;
        s.outputChannels = 2;
        s.level.volumeDb = 0.0f;
        s.effects.sendBuffersUsable = true;
        track().effects.grainHighPass.hold = 1 << 30;
        // Room for all 120 blocks, 61440 samples. run() stops appending at this capacity, so
        // push_back cannot reallocate while allocations are being counted.
        out.reserve (120 * block);
    }

    core::Track& track() { return engine->track (0); }
    core::ParameterSnapshot& snapshot() { return *track().snapshots[0]; }
    void set (int s, float v) { engine->exchangeMirror (0, s, v); }

    // Writes the scale to the parameter slots and to the snapshot so that the two agree. Type 0
    // means no scale: the snapshot then gets root 0 and an inactive flag whatever root is passed,
    // while the slot still takes the given root.
    void scale (int type, int root)
    {
        set (slot::pitchScaleType, (float) type);
        set (slot::pitchScaleRoot, (float) root);
        snapshot().scale.type = type;
        snapshot().scale.root = type != 0 ? (float) root : 0.0f;
        snapshot().scale.active = type != 0 ? 1.0f : 0.0f;
    }

    // The track sounds its own chord: rootPitch with intervals.
    void soundChord (float rootPitch, std::vector<int> intervals)
    {
        auto& feed = track().harmony.walk.feed;
        feed.chordAvailable = true;
        feed.currentChord = harmony::makeChord (rootPitch, intervals.data(), (int) intervals.size(), false);
        // The block-start chord equals the current one, so the body sees a steady chord and no
        // change inside the block.
        feed.blockStartChord = feed.currentChord;
        snapshot().harmony.track = &track();
        snapshot().harmony.active = true;
        // The chord is marked as the track's own, and the harmony source above points back at the
        // same track, so no second track is needed.
        snapshot().harmony.walkOwn = true;
    }

    // Runs 120 blocks with an impulse after 0.1 s; returns the allocations.
    size_t run()
    {
        // Counting starts once the buffer and the reserved output exist, so the result covers the
        // block loop and not the set-up.
        vesmar::test::AllocationCounter allocations;
        int clock = 0;
        for (int b = 0; b < 120; ++b)
        {
            // The buffer is rewritten in full for each block because the effect job works in
            // place; otherwise the last output would be fed back in. The impulse is samples 4800
            // to 4803, which fall in block 9 (it starts at 4608) at offsets 192 to 195.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, clock + i >= 4800 && clock + i < 4804 ? 0.5f : 0.0f);
            for (int start = 0; start < block; start += 128)
                fx::runFxJob (track(), buffer, start, 128);
            // Recording starts at sample 5000, 196 samples after the impulse ends, so the measured
            // signal is the body's ringing and not the impulse itself. That leaves 61440 - 5000 =
            // 56440 samples of the left channel.
            for (int i = 0; i < block; ++i)
                if (clock + i >= 5000 && out.size() < out.capacity())
                    out.push_back (buffer.getSample (0, i));
            clock += block;
        }
        return allocations.count();
    }
};

// Every note of the chord rings: a spectral peak within 0.5 % of each.
void expectRingsAt (const std::vector<float>& out, double rootHz, const std::vector<double>& semitones,
                    const std::string& name)
{
    for (double n : semitones)
    {
        const double expected = rootHz * std::exp2 (n / 12.0);
        // The search window of 2.5 % to either side is narrower than a semitone (about 5.9 %), so
        // a neighbouring chord note cannot be taken for the expected one. The 0.5 % tolerance
        // below is about 8.6 cents.
        const double peak = bodytest::peakFrequency (out, fs, expected * 0.975, expected * 1.025);
        EXPECT_NEAR (peak / expected, 1.0, 0.005) << name << ": note " << n << " expected " << expected << " Hz";
    }
}
} // namespace

// With no followed chord, the strings are expected to take the chosen chord set, built on the
// scale root. The three-note and two-note sets are also checked at the octave, 12.
TEST (BodyChordTuning, RingsTheScaleChordOfEachChordSet)
{
    struct Case
    {
        const char* name;
        int scaleType, root;
        harmony::ChordType chord;
        std::vector<double> notes; // over the scale root
    };
    const std::vector<Case> cases = {
        { "major triad in D major", 1, 2, harmony::ChordType::major, { 0, 4, 7, 12 } },
        { "minor triad in A minor", 2, 9, harmony::ChordType::minor, { 0, 3, 7, 12 } },
        { "dominant seventh in C major", 1, 0, harmony::ChordType::dominant7, { 0, 4, 7, 10 } },
        { "power chord in E minor", 2, 4, harmony::ChordType::power, { 0, 7, 12 } },
    };
    for (const auto& c : cases)
    {
        SympatheticChain chain;
        chain.scale (c.scaleType, c.root);
        chain.set (slot::chordNumber, (float) (int) c.chord);
        // The chord set goes to the slot and to the snapshot, for the same reason as the scale:
        // both have to name the same chord.
        chain.snapshot().chord.set = (int) c.chord;
        EXPECT_EQ (chain.run(), 0u) << c.name;
        const auto& body = chain.track().effects.bodyStage;
        EXPECT_TRUE (body.display.chordSetValid.load()) << c.name;
        // For D major the root is 220 * 2^(2/12) = 246.9 Hz, and its major third, 4 semitones
        // higher, is 311.1 Hz.
        expectRingsAt (chain.out, 220.0 * std::exp2 (c.root / 12.0), c.notes, c.name);
    }
}

// The scale is switched off here, so the expected notes can come from the sounding chord alone.
// Triads are expected to ring at the octave of their root as well; the four-note chord is checked
// at its own four notes.
TEST (BodyChordTuning, RingsTheFollowedChordOnItsRoot)
{
    struct Case
    {
        const char* name;
        float root;
        std::vector<int> intervals;
        std::vector<double> notes;
    };
    const std::vector<Case> cases = {
        { "E minor", 4.0f, { 0, 3, 7 }, { 0, 3, 7, 12 } },
        { "F major", 5.0f, { 0, 4, 7 }, { 0, 4, 7, 12 } },
        { "B flat major seventh", -2.0f, { 0, 4, 7, 11 }, { 0, 4, 7, 11 } },
    };
    for (const auto& c : cases)
    {
        SympatheticChain chain;
        chain.scale (0, 0);
        chain.soundChord (c.root, c.intervals);
        EXPECT_EQ (chain.run(), 0u) << c.name;
        const auto& body = chain.track().effects.bodyStage;
        EXPECT_TRUE (body.chordRootValid) << c.name;
        EXPECT_NEAR (body.chordRootPitch, c.root, 1e-4f) << c.name;
        // A negative root lies below 220 Hz: B flat at -2 gives 196.0 Hz, and its major seventh,
        // 11 semitones up, 370.0 Hz.
        expectRingsAt (chain.out, 220.0 * std::exp2 (c.root / 12.0), c.notes, c.name);
    }
}

TEST (BodyChordTuning, TheFollowedRootTakesTheLoadedTuning)
{
    // Just intonation: the major third above the tuning root is 5/4.
    static const auto just = granular::tuning::makeJustTuningBlock();
    SympatheticChain chain;
    chain.scale (0, 0);
    chain.snapshot().scale.tuning = &just;
    chain.soundChord (4.0f, { 0, 3, 7 });
    EXPECT_EQ (chain.run(), 0u);
    // The tuned root is 275 Hz against 277.2 Hz in equal temperament. The gap of 0.8 % exceeds the
    // 0.5 % tolerance, so an untuned root would fail. The intervals above it are still expected in
    // equal semitones: the third at 327.0 Hz, not at the just 330 Hz.
    const double root = 220.0 * 1.25;
    expectRingsAt (chain.out, root, { 0, 3, 7 }, "E minor in just intonation");
}

// Scale, chord set and followed chord are all absent, so both validity flags must be false. Just
// the base note at 220 Hz is checked, as the other strings' notes do not come from a chord here.
TEST (BodyChordTuning, WithoutAChordOrAScaleTheStringsFollowTheStructure)
{
    SympatheticChain chain;
    chain.scale (0, 0);
    chain.set (slot::chordNumber, 0.0f);
    chain.snapshot().chord.set = 0;
    EXPECT_EQ (chain.run(), 0u);
    const auto& body = chain.track().effects.bodyStage;
    EXPECT_FALSE (body.chordRootValid);
    EXPECT_FALSE (body.display.chordSetValid.load());
    expectRingsAt (chain.out, 220.0, { 0 }, "no chord");
}

// Each case changes one source of the tracked note. Pitch 3 with 25 cents gives 3.25; voices at 5,
// -3 and 7 give -3; a voice at 4 over track pitch 2 gives 6. Pitch 3.4 in C major moves to 4,
// since 2 is farther away, and a just third is 12 * log2(1.25) = 3.86 semitones.
TEST (BodyTrackedNote, FromTheLowestHeldVoiceTheScaleTheChordAndTheTuning)
{
    static const auto just = granular::tuning::makeJustTuningBlock();
    struct Case
    {
        const char* name;
        float pitch, fine;
        std::vector<std::pair<int, float>> held; // slot, offset
        int scaleType;
        const granular::tuning::TuningBlock* tuning;
        bool chord;
        float expected;
    };
    const std::vector<Case> cases = {
        { "track pitch and fine tune", 3.0f, 25.0f, {}, 0, nullptr, false, 3.25f },
        { "the lowest held voice", 0.0f, 0.0f, { { 0, 5.0f }, { 1, -3.0f }, { 2, 7.0f } }, 0, nullptr, false, -3.0f },
        { "held voice over the track pitch", 2.0f, 0.0f, { { 3, 4.0f } }, 0, nullptr, false, 6.0f },
        { "quantised to C major", 3.4f, 0.0f, {}, 1, nullptr, false, 4.0f },
        { "just intonation", 4.0f, 0.0f, {}, 0, &just, false, 12.0f * (float) std::log2 (1.25) },
        { "the followed chord's root", 0.0f, 0.0f, {}, 0, nullptr, true, 4.0f },
    };
    for (const auto& c : cases)
    {
        SympatheticChain chain;
        chain.scale (c.scaleType, 0);
        auto& snapshot = chain.snapshot();
        snapshot.pitch.semitones = c.pitch;
        snapshot.pitch.fineCents = c.fine;
        snapshot.scale.tuning = c.tuning;
        auto& g = chain.track().grains;
        // With no held voices MIDI play is off altogether, so the track's own pitch is what gets
        // tracked.
        g.midiVoicesActive = ! c.held.empty();
        std::fill (std::begin (g.noteActive), std::end (g.noteActive), false);
        for (const auto& [slotIndex, offset] : c.held)
        {
            g.noteActive[slotIndex] = true;
            g.noteOffset[slotIndex] = offset;
            g.highestNoteSlot = std::max (g.highestNoteSlot, slotIndex);
        }
        if (c.chord)
            chain.soundChord (4.0f, { 0, 3, 7 });
        // Called without rendering audio, so a failure here points at the note calculation and not
        // at the resonator.
        fx::BodyStage::trackNote (chain.track());
        const auto& body = chain.track().effects.bodyStage;
        EXPECT_NEAR (body.trackedNote, c.expected, 1e-3f) << c.name;
        EXPECT_EQ (body.chordRootValid, c.chord) << c.name;
        if (! c.held.empty())
        {
            // Released voices keep the last held pitch.
            std::fill (std::begin (g.noteActive), std::end (g.noteActive), false);
            fx::BodyStage::trackNote (chain.track());
            EXPECT_NEAR (body.trackedNote, c.expected, 1e-3f) << c.name << " after release";
        }
    }
}

// The audible counterpart of the held-voice cases: of the offsets 7 and -5 the lower wins, so the
// peak is expected at 220 * 2^(-5/12) = 164.8 Hz.
TEST (BodyTrackedNote, FollowNoteRingsAtTheLowestHeldVoice)
{
    SympatheticChain chain;
    chain.set (slot::ringsModel, 0.0f);
    chain.set (slot::bodyFollow, 1.0f);
    chain.scale (0, 0);
    auto& g = chain.track().grains;
    g.midiVoicesActive = true;
    g.noteActive[0] = g.noteActive[1] = true;
    g.noteOffset[0] = 7.0f;
    g.noteOffset[1] = -5.0f;
    g.highestNoteSlot = 1;
    EXPECT_EQ (chain.run(), 0u);
    expectRingsAt (chain.out, 220.0, { -5 }, "Follow Note");
}

namespace
{
using Held = std::vector<std::pair<int, float>>; // slot, offset

// The MIDI voices held on the track: every other slot released.
void holdVoices (core::Track& track, const Held& held)
{
    auto& g = track.grains;
    g.midiVoicesActive = true;
    std::fill (std::begin (g.noteActive), std::end (g.noteActive), false);
    for (const auto& [slotIndex, offset] : held)
    {
        g.noteActive[slotIndex] = true;
        g.noteOffset[slotIndex] = offset;
        g.highestNoteSlot = std::max (g.highestNoteSlot, slotIndex);
    }
}

// The track's melody runs and has played: its reference pitch, each MIDI
// voice's last note, and the chord root it was moved by.
struct MelodyPlay
{
    bool on = true;
    bool produced = true;
    float reference = 0.0f;
    std::array<float, 4> voiceNotes {};
    float rootShift = 0.0f;
};

// Copies the scale type and root out of the snapshot, so scale() has to be called first; otherwise
// the melody source would carry the scale set before.
void playMelody (SympatheticChain& chain, const MelodyPlay& play)
{
    auto& m = chain.track().harmony.melody;
    m.on = play.on;
    m.noteProduced = play.produced;
    m.source.pitch = play.reference;
    m.source.scaleType = chain.snapshot().scale.type;
    m.source.root = chain.snapshot().scale.root;
    std::copy (play.voiceNotes.begin(), play.voiceNotes.end(), std::begin (m.voiceNotes));
    m.rootShift = play.rootShift;
    chain.snapshot().harmony.melodyRunning = play.on;
}
} // namespace

// The held voices choose the slot, and the melody supplies the pitch. With offset 5 in slot 0 and
// -3 in slot 2 the lowest voice is slot 2, so voiceNotes[2] = 4 is tracked. Without MIDI control,
// a produced note or a running melody, the result falls back to the held offset -3.
TEST (BodyTrackedNote, MidiPlayTakesTheMelodysNoteForTheLowestHeldVoice)
{
    struct Case
    {
        const char* name;
        bool midiPlay;
        MelodyPlay melody;
        Held held;
        int scaleType;
        float pitch;
        float expected;
    };
    const Held twoVoices { { 0, 5.0f }, { 2, -3.0f } };
    // The second case adds the reference pitch 2 to voice 1's note 3 and gets 5. The third adds
    // the root shift to the note, 4 + 1.4 = 5.4, which C major then rounds to 5.
    const std::vector<Case> cases = {
        { "the lowest held voice's note", true, { true, true, 0.0f, { 1, 6, 4, 9 } }, twoVoices, 0, 0.0f, 4.0f },
        { "over the reference pitch", true, { true, true, 2.0f, { 0, 3, 0, 0 } }, { { 1, 0.0f } }, 0, 2.0f, 5.0f },
        { "moved by the chord root into C major",
          true,
          { true, true, 0.0f, { 4, 0, 0, 0 }, 1.4f },
          { { 0, 0.0f } },
          1,
          0.0f,
          5.0f },
        { "MIDI control off: the held voice", false, { true, true, 0.0f, { 1, 6, 4, 9 } }, twoVoices, 0, 0.0f, -3.0f },
        { "no melody note yet: the held voice",
          true,
          { true, false, 0.0f, { 1, 6, 4, 9 } },
          twoVoices,
          0,
          0.0f,
          -3.0f },
        { "melody off: the held voice", true, { false, true, 0.0f, { 1, 6, 4, 9 } }, twoVoices, 0, 0.0f, -3.0f },
    };
    for (const auto& c : cases)
    {
        SympatheticChain chain;
        chain.scale (c.scaleType, 0);
        chain.snapshot().pitch.semitones = c.pitch;
        chain.snapshot().pitch.midiPlay = c.midiPlay;
        holdVoices (chain.track(), c.held);
        playMelody (chain, c.melody);
        fx::BodyStage::trackNote (chain.track());
        EXPECT_NEAR (chain.track().effects.bodyStage.trackedNote, c.expected, 1e-4f) << c.name;
    }
}

// Random's share is already contained in the pitch modulation: 3.4 + 2 = 5.4 goes to scale note 5,
// whereas adding the share again would give 7.4 and land on 7. When the focus quantiser is on and
// the share is not zero, the same 5.4 goes to the nearer of the focus notes 0 and 7, which is 7.
TEST (BodyTrackedNote, QuantisesToTheRandomFocusNotesOrSnapsToTheChordTones)
{
    struct Case
    {
        const char* name;
        int scaleType;
        float pitch, modulation, randomShare;
        bool focusQuantiser, chord, chordTones;
        float expected;
    };
    const std::vector<Case> cases = {
        { "Random moves the pitch onto the focus notes", 1, 3.4f, 2.0f, 2.0f, true, false, false, 7.0f },
        { "Random at rest: the scale", 1, 3.4f, 2.0f, 0.0f, true, false, false, 5.0f },
        { "no focus quantiser: the scale", 1, 3.4f, 2.0f, 2.0f, false, false, false, 5.0f },
        { "the pitch modulation without a scale", 0, 0.0f, -3.0f, 0.0f, false, false, false, -3.0f },
        { "the chord's tones", 0, 0.0f, 2.0f, 0.0f, false, true, true, 7.0f },
        { "the chord without its tones", 0, 0.0f, 2.0f, 0.0f, false, true, false, 6.0f },
    };
    for (const auto& c : cases)
    {
        SympatheticChain chain;
        chain.scale (c.scaleType, 0);
        auto& s = chain.snapshot();
        s.pitch.semitones = c.pitch;
        s.routes.pitchRounded = c.modulation;
        s.random.pitchRounded = c.randomShare;
        s.random.quantisePitch = c.focusQuantiser;
        s.scale.focus.count = 2;
        s.scale.focus.notes[0] = 0;
        s.scale.focus.notes[1] = 7;
        if (c.chord)
            chain.soundChord (4.0f, { 0, 3, 7 });
        // soundChord() leaves the linked flag alone, so it is set here for cases with and without
        // a chord.
        s.harmony.linked = c.chordTones;
        fx::BodyStage::trackNote (chain.track());
        EXPECT_NEAR (chain.track().effects.bodyStage.trackedNote, c.expected, 1e-4f) << c.name;
    }
}

// The rule checked is tracked note = chord root + delta. In mode 4 the delta of -4 cancels the
// chord's own root: with track pitch 3 the root is 3 + 4 = 7 and the tracked note is 7 - 4 = 3.
// Modes 2 and 3 keep a delta of 0, so the tracked note is the root.
TEST (BodyTrackedNote, FollowingThePedalGivesTheDeltaFromTheChordRoot)
{
    struct Case
    {
        const char* name;
        int followMode;
        float pitch;
        float root, delta, tracked;
    };
    const std::vector<Case> cases = {
        { "the pedal under E minor", 4, 0.0f, 4.0f, -4.0f, 0.0f },
        { "the pedal over the track pitch", 4, 3.0f, 7.0f, -4.0f, 3.0f },
        { "following the chord", 2, 0.0f, 4.0f, 0.0f, 4.0f },
        { "following the tones", 3, 3.0f, 7.0f, 0.0f, 7.0f },
    };
    for (const auto& c : cases)
    {
        SympatheticChain chain;
        chain.scale (0, 0);
        chain.soundChord (4.0f, { 0, 3, 7 });
        chain.snapshot().harmony.walkFollowMode = c.followMode;
        chain.snapshot().pitch.semitones = c.pitch;
        fx::BodyStage::trackNote (chain.track());
        const auto& body = chain.track().effects.bodyStage;
        EXPECT_TRUE (body.chordRootValid) << c.name;
        EXPECT_NEAR (body.chordRootPitch, c.root, 1e-4f) << c.name;
        EXPECT_NEAR (body.chordRootDelta, c.delta, 1e-4f) << c.name;
        EXPECT_NEAR (body.trackedNote, c.tracked, 1e-4f) << c.name;
    }
}

// Covers the order of precedence for the scale-following pitch: a running melody comes before a
// followed chord, and the chord before the scale root. chordRootMode may be true just when the
// chord supplies the pitch. In melody mode the pitch stays 0, because the notes already set the
// frequency and would otherwise count twice.
TEST (BodyScaleFollow, FollowsTheMelodysNoteWhileTheMelodyPlaysTheGrains)
{
    struct Case
    {
        const char* name;
        MelodyPlay melody;
        Held held;
        int scaleType, root;
        bool chord, melodyMode;
        float expected;
        bool chordRootMode;
    };
    const Held twoVoices { { 0, 5.0f }, { 1, -2.0f } };
    const std::vector<Case> cases = {
        { "the melody's note for the lowest held voice",
          { true, true, 0.0f, { 5, 2, 9, 0 } },
          twoVoices,
          0,
          0,
          false,
          false,
          2.0f,
          false },
        { "over its reference pitch", { true, true, 3.0f, { 4, 0, 0, 0 } }, {}, 0, 0, false, false, 7.0f, false },
        { "moved by the chord root into C major",
          { true, true, 0.0f, { 4, 0, 0, 0 }, 1.4f },
          {},
          1,
          0,
          false,
          false,
          5.0f,
          false },
        { "over a followed chord", { true, true, 0.0f, { 5, 2, 9, 0 } }, twoVoices, 0, 0, true, false, 2.0f, false },
        { "melody off: the followed chord's root",
          { false, true, 0.0f, { 5, 2, 9, 0 } },
          {},
          0,
          0,
          true,
          false,
          4.0f,
          true },
        { "melody off, no chord: the scale root",
          { false, true, 0.0f, { 5, 2, 9, 0 } },
          {},
          1,
          5,
          false,
          false,
          5.0f,
          false },
        { "melody mode: its notes set the frequency",
          { true, true, 0.0f, { 5, 2, 9, 0 } },
          twoVoices,
          0,
          0,
          false,
          true,
          0.0f,
          false },
    };
    for (const auto& c : cases)
    {
        SympatheticChain chain;
        chain.scale (c.scaleType, c.root);
        holdVoices (chain.track(), c.held);
        if (c.chord)
            chain.soundChord (4.0f, { 0, 3, 7 });
        playMelody (chain, c.melody);
        fx::BodyStage::trackNote (chain.track());
        // The settings are built by hand, so melodyActive has to repeat the case's melody switch
        // to agree with the track state.
        fx::BodySettings s;
        s.follow = 2;
        s.model = 0;
        s.melodyActive = c.melody.on;
        s.melodyMode = c.melodyMode;
        fx::fillBodyFollow (chain.track(), s);
        EXPECT_NEAR (s.scalePitch, c.expected, 1e-4f) << c.name;
        EXPECT_EQ (s.chordRootMode, c.chordRootMode) << c.name;
    }
}

// The chain's default follow setting stays in place, unlike in the Follow Note test. Slot 1 holds
// the lowest voice at -5, so the peak belongs at its melody note 7, or 329.6 Hz, and not at the
// held offset.
TEST (BodyScaleFollow, RingsAtTheMelodysNote)
{
    SympatheticChain chain;
    chain.set (slot::ringsModel, 0.0f);
    chain.scale (0, 0);
    holdVoices (chain.track(), { { 0, 3.0f }, { 1, -5.0f } });
    playMelody (chain, { true, true, 0.0f, { 2, 7, 0, 0 } });
    EXPECT_EQ (chain.run(), 0u);
    expectRingsAt (chain.out, 220.0, { 7 }, "the melody's note for the lowest held voice");
}

TEST (BodyChordTuning, FollowingThePedalRingsTheChordShapeOverThePedal)
{
    // E minor over a pedal: the body sits on the chord's root, and its
    // strings take the chord's intervals from the pedal note.
    SympatheticChain chain;
    chain.scale (0, 0);
    chain.soundChord (4.0f, { 0, 3, 7 });
    chain.snapshot().harmony.walkFollowMode = 4;
    EXPECT_EQ (chain.run(), 0u);
    EXPECT_NEAR (chain.track().effects.bodyStage.chordRootDelta, -4.0f, 1e-4f);
    // The delta of -4 shifts the intervals 0, 3 and 7 to -4, -1 and 3 from the chord root at 277.2
    // Hz. The upper two are measured, at 261.6 and 329.6 Hz, which are 3 and 7 semitones over the
    // 220 Hz pedal.
    expectRingsAt (chain.out, 220.0 * std::exp2 (4.0 / 12.0), { -1, 3 }, "E minor over the pedal");
}
