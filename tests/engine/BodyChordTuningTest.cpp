#include "../effects/BodyTestSignals.h"
#include "engine/FxJob.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "harmony/Scales.h"
#include "harmony/Tuning.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using granular::GranularEngine;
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
        auto& s = snapshot();
        s.blockLength = block;
        s.outputChannels = 2;
        s.volumeDb = 0.0f;
        s.sendBuffersUsable = true;
        track().effects.grainHighPass.hold = 1 << 30;
        out.reserve (120 * block);
    }

    GranularEngine::Track& track() { return engine->track (0); }
    GranularEngine::ParameterSnapshot& snapshot() { return *track().snapshots[0]; }
    void set (int s, float v) { engine->exchangeMirror (0, s, v); }

    void scale (int type, int root)
    {
        set (slot::pitchScaleType, (float) type);
        set (slot::pitchScaleRoot, (float) root);
        snapshot().scaleType = type;
        snapshot().scaleRoot = type != 0 ? (float) root : 0.0f;
        snapshot().scaleActive = type != 0 ? 1.0f : 0.0f;
    }

    // The track sounds its own chord: rootPitch with intervals.
    void soundChord (float rootPitch, std::vector<int> intervals)
    {
        auto& feed = track().harmony.walk.feed;
        feed.chordAvailable = true;
        feed.currentChord = harmony::makeChord (rootPitch, intervals.data(), (int) intervals.size(), false);
        feed.blockStartChord = feed.currentChord;
        snapshot().harmonyTrack = &track();
        snapshot().harmonyActive = true;
        snapshot().walkOwn = true;
    }

    // Runs 120 blocks with an impulse after 0.1 s; returns the allocations.
    size_t run()
    {
        vesmar::test::AllocationCounter allocations;
        int clock = 0;
        for (int b = 0; b < 120; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, clock + i >= 4800 && clock + i < 4804 ? 0.5f : 0.0f);
            for (int start = 0; start < block; start += 128)
                fx::runFxJob (track(), buffer, start, 128);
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
        const double peak = bodytest::peakFrequency (out, fs, expected * 0.975, expected * 1.025);
        EXPECT_NEAR (peak / expected, 1.0, 0.005) << name << ": note " << n << " expected " << expected << " Hz";
    }
}
} // namespace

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
        chain.snapshot().chordSet = (int) c.chord;
        EXPECT_EQ (chain.run(), 0u) << c.name;
        const auto& body = chain.track().effects.bodyStage;
        EXPECT_TRUE (body.display.chordSetValid.load()) << c.name;
        expectRingsAt (chain.out, 220.0 * std::exp2 (c.root / 12.0), c.notes, c.name);
    }
}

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
        expectRingsAt (chain.out, 220.0 * std::exp2 (c.root / 12.0), c.notes, c.name);
    }
}

TEST (BodyChordTuning, TheFollowedRootTakesTheLoadedTuning)
{
    // Just intonation: the major third above the tuning root is 5/4.
    static const auto just = granular::tuning::makeJustTuningBlock();
    SympatheticChain chain;
    chain.scale (0, 0);
    chain.snapshot().tuning = &just;
    chain.soundChord (4.0f, { 0, 3, 7 });
    EXPECT_EQ (chain.run(), 0u);
    const double root = 220.0 * 1.25;
    expectRingsAt (chain.out, root, { 0, 3, 7 }, "E minor in just intonation");
}

TEST (BodyChordTuning, WithoutAChordOrAScaleTheStringsFollowTheStructure)
{
    SympatheticChain chain;
    chain.scale (0, 0);
    chain.set (slot::chordNumber, 0.0f);
    chain.snapshot().chordSet = 0;
    EXPECT_EQ (chain.run(), 0u);
    const auto& body = chain.track().effects.bodyStage;
    EXPECT_FALSE (body.chordRootValid);
    EXPECT_FALSE (body.display.chordSetValid.load());
    expectRingsAt (chain.out, 220.0, { 0 }, "no chord");
}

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
        snapshot.pitchSemitones = c.pitch;
        snapshot.pitchFineCents = c.fine;
        snapshot.tuning = c.tuning;
        auto& g = chain.track().grains;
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
