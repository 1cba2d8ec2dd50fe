/*
 * Plays short signals through the body stage and judges it by the audio that comes back and by its
 * public state and counters. A Fixture holds the stage with the two resonators and the hit
 * detector it works on, and its run() sends one mono signal through both channels block by block.
 * State carries over from one run() to the next, so a test can let the stage settle, disturb it
 * and then watch it recover. Strike and strum event tests call the stage directly, because they
 * need part blocks with their own start offset. The strum helpers are checked as plain functions
 * without a stage.
 */
#include "effects/BodyStage.h"

#include "BodyTestSignals.h"
#include "effects/FxDiagnostics.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using granular::fx::BodyResonator;
using granular::fx::BodySettings;
using granular::fx::BodyStage;
using granular::fx::HitDetector;
using granular::fx::StrikeExciter;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 256;

struct Fixture
{
    BodyResonator resonators[2];
    HitDetector detector;
    BodyStage stage;
    std::vector<float> left, right;

    Fixture()
    {
        for (auto& r : resonators)
            r.prepare (fs);
        detector.prepare (fs);
        // Both resonators are prepared alike, so the latency of the first stands for the pair.
        stage.prepare (fs, resonators[0].latencySamples());
        left.assign (block, 0.0f);
        right.assign (block, 0.0f);
    }

    // Runs `blocks` blocks of input(i) through the stage; returns the left output.
    template<typename Input>
    std::vector<float> run (const BodySettings& s, int blocks, Input input)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            // The index given to input runs on across blocks, so block 2 starts at 512, but it
            // starts over at 0 with each call of run. A second call with a pulse at i < 4
            // therefore strikes the stage again.
            for (int i = 0; i < block; ++i)
                left[(size_t) i] = right[(size_t) i] = input (b * block + i);
            float* channels[2] = { left.data(), right.data() };
            // Processing is in place: the result replaces the input in left and right, so both
            // have to be refilled for each block and read before the next one.
            stage.process (s, resonators, detector, channels, 2, 0, block);
            out.insert (out.end(), left.begin(), left.end());
        }
        return out;
    }
};

// Baseline that the tests copy and then alter. Follow is left at its default here, and the mix is
// fully wet so that the tuning tests measure the resonator and not the dry click.
BodySettings modalSettings()
{
    BodySettings s;
    s.sampleRate = fs;
    s.blockLength = block;
    s.trackWarm = true;
    s.enabled = true;
    s.model = 0;
    s.frequencyHz = 220.0f;
    s.structure = 0.0f;
    s.brightness = 0.3f;
    s.damping = 0.8f;
    s.position = 0.3f;
    s.mix = 1.0f;
    return s;
}

// Skips the first 0.1 s (4800 samples) so that the excitation is past, then searches within 10 %
// of the expected pitch, 198 to 242 Hz for 220. The output must hold at least 4800 + 16384 = 21184
// samples; the 100 blocks of the tuning test give 25600.
double strongestRing (const std::vector<float>& out, double expected)
{
    const std::vector<float> tail (out.begin() + 4800, out.begin() + 4800 + 16384);
    return bodytest::peakFrequency (tail, fs, expected * 0.9, expected * 1.1);
}
} // namespace

TEST (BodyStage, TunesToTheFollowedNoteAndChord)
{
    struct Case
    {
        int follow;
        float trackedNote;
        float scalePitch;
        float frequencyModulation;
        double expected;
    };
    // The first case carries a tracked note of 5 that must be ignored with follow at 0; if it were
    // applied, the ring would move to about 293.7 Hz, outside the searched range. In the last case
    // 1/24 of modulation counts as one semitone, so 9 + 1 = 10 semitones gives about 392 Hz.
    const Case cases[] = {
        { 0, 5.0f, 0.0f, 0.0f, 220.0 }, // off: the base frequency
        { 1, 7.0f, 0.0f, 0.0f, 220.0 * std::exp2 (7.0 / 12.0) }, // follow note
        { 1, -12.0f, 0.0f, 0.0f, 110.0 }, // an octave down
        { 2, 0.0f, 4.0f, 0.0f, 220.0 * std::exp2 (4.0 / 12.0) }, // scale: chord root a third up
        { 2, 0.0f, 9.0f, 1.0f / 24.0f, 220.0 * std::exp2 (10.0 / 12.0) }, // plus a semitone of modulation
    };
    for (const auto& c : cases)
    {
        // A new fixture for each case, so no ring from the previous tuning reaches the
        // measurement.
        auto f = std::make_unique<Fixture>();
        auto s = modalSettings();
        s.follow = c.follow;
        s.trackedNote = c.trackedNote;
        s.scalePitch = c.scalePitch;
        s.frequencyModulation = c.frequencyModulation;
        const auto out = f->run (s, 100, [] (int i) { return i < 4 ? 0.5f : 0.0f; });
        const double measured = strongestRing (out, c.expected);
        // Half a percent is under 9 cents, while a wrong semitone would be off by almost 6 %.
        EXPECT_NEAR (measured / c.expected, 1.0, 0.005) << "follow " << c.follow << " expected " << c.expected;
    }
}

TEST (BodyStage, SympatheticStringsRingTheChordSet)
{
    auto f = std::make_unique<Fixture>();
    auto s = modalSettings();
    s.model = 2;
    s.follow = 2;
    s.damping = 0.9f;
    const float chord[8] = { 0.0f, 4.0f, 7.0f, 12.0f, 16.0f, 19.0f, 24.0f, 28.0f };
    s.chordSet8 = chord;
    bodytest::Noise noise;
    // The noise lasts 480 samples and the tail starts at 4800, so the spectrum is taken from
    // strings that ring freely.
    const auto out = f->run (s, 100, [&] (int i) { return i < 480 ? 0.3f * noise.next() : 0.0f; });
    const std::vector<float> tail (out.begin() + 4800, out.begin() + 4800 + 16384);
    // The root and its fifth ring; a note outside the chord stays far below.
    const double root = bodytest::peakFrequency (tail, fs, 220.0 * 0.97, 220.0 * 1.03);
    EXPECT_NEAR (root / 220.0, 1.0, 0.005);
    const double fifth = 220.0 * std::exp2 (7.0 / 12.0);
    // A window of 3 % to each side is about half a semitone, so the peak found cannot belong to a
    // neighbouring semitone.
    const double measuredFifth = bodytest::peakFrequency (tail, fs, fifth * 0.97, fifth * 1.03);
    EXPECT_NEAR (measuredFifth / fifth, 1.0, 0.005);
}

TEST (BodyStage, OffPassesThroughAndOnMixesWet)
{
    auto f = std::make_unique<Fixture>();
    auto s = modalSettings();
    s.enabled = false;
    // Output i is compared with input i, so a bypass that delayed the signal would fail as surely
    // as one that coloured it.
    const auto dry = f->run (s, 4, [] (int i) { return std::sin (0.01f * (float) i); });
    for (int i = 0; i < 4 * block; ++i)
        ASSERT_FLOAT_EQ (dry[(size_t) i], std::sin (0.01f * (float) i));
    // The FM model is the grains' own and Strike runs in the exciter: the stage rests.
    for (int model : { 3, 4 })
    {
        s.enabled = true;
        s.model = model;
        const auto out = f->run (s, 2, [] (int i) { return std::sin (0.01f * (float) i); });
        for (int i = 0; i < 2 * block; ++i)
            ASSERT_FLOAT_EQ (out[(size_t) i], std::sin (0.01f * (float) i));
    }
}

TEST (BodyStage, DcStaysOutOfTheResonatorButInTheOutput)
{
    auto f = std::make_unique<Fixture>();
    auto s = modalSettings();
    // At half mix, losing the offset from the wet share would pull the mean well below 0.2, far
    // beyond the 0.01 allowed.
    s.mix = 0.5f;
    const auto out = f->run (s, 200, [] (int) { return 0.2f; });
    double mean = 0.0;
    // Averages only the last 0.1 s of 51200 samples, which leaves more than 0.9 s for the start-up
    // to settle.
    for (size_t i = out.size() - 4800; i < out.size(); ++i)
        mean += out[i];
    mean /= 4800.0;
    EXPECT_NEAR (mean, 0.2, 0.01);
}

TEST (BodyStage, ContainsARunawayAndCountsIt)
{
    auto f = std::make_unique<Fixture>();
    auto s = modalSettings();
    f->run (s, 4, [] (int i) { return i < 4 ? 0.5f : 0.0f; });
    // The counter is global and other tests raise it too, so only its change over the poisoned
    // block means anything.
    const auto before = granular::fx::bodyContainedCount.load();
    // Poison the wet path's state as a runaway would.
    f->stage.compensation = std::numeric_limits<float>::infinity();
    f->stage.wetDc[0] = std::numeric_limits<float>::quiet_NaN();
    // The input is silent, so a value that is not finite can only come from the poisoned state.
    auto out = f->run (s, 1, [] (int) { return 0.0f; });
    for (float y : out)
        ASSERT_TRUE (std::isfinite (y));
    const auto after = granular::fx::bodyContainedCount.load();
    EXPECT_GT (after, before);
    EXPECT_GE (granular::fx::firstNonFiniteStage.load(), 0);
    // The stage recovers: a new hit rings again and nothing more is contained.
    out = f->run (s, 20, [] (int i) { return i < 4 ? 0.5f : 0.0f; });
    double e = 0.0;
    for (float y : out)
    {
        ASSERT_TRUE (std::isfinite (y));
        e += (double) y * y;
    }
    EXPECT_GT (e, 1e-4);
    // Tolerates one further count after the poisoned block; a stage that kept failing over the 20
    // blocks would exceed it.
    EXPECT_LE (granular::fx::bodyContainedCount.load(), after + 1);
}

TEST (BodyStage, ProcessingDoesNotAllocate)
{
    // One fixture serves the four models in turn, so the test also covers switching between them.
    // Models 3 and 4 are left out because the stage passes the signal through for them.
    auto f = std::make_unique<Fixture>();
    for (int model : { 0, 1, 2, 5 })
    {
        auto s = modalSettings();
        s.model = model;
        s.voices = 2;
        s.follow = 1;
        // Two blocks outside the count let the stage take up the new model and voice number.
        f->run (s, 2, [] (int) { return 0.0f; });
        bodytest::Noise noise;
        vesmar::test::AllocationCounter allocations;
        // Calls the stage directly because run() grows a vector for its output, and that
        // allocation would be counted.
        for (int b = 0; b < 8; ++b)
        {
            for (int i = 0; i < block; ++i)
                f->left[(size_t) i] = f->right[(size_t) i] = 0.1f * noise.next();
            float* channels[2] = { f->left.data(), f->right.data() };
            f->stage.process (s, f->resonators, f->detector, channels, 2, 0, block);
        }
        EXPECT_EQ (allocations.count(), 0u) << model;
    }
}

TEST (BodyStrum, VoiceWeightsFoldGroupsOntoVoices)
{
    const float frames[3][4] = { { 1.0f, 2.0f, 3.0f, 4.0f }, { 0.0f, 0.0f, 0.0f, 0.0f }, { 0.0f, 1.0f, 0.0f, 0.0f } };
    granular::fx::StrumFrames strum { frames, 3 };
    const float fallback[4] = { 0.25f, 0.25f, 0.25f, 0.25f };
    float w[4];
    // Group g goes to voice g modulo the voice count, and the sums are divided by the frame's
    // total. Frame 0 totals 10, so two voices get (1 + 3) / 10 and (2 + 4) / 10, and the voices
    // beyond the count get zero.
    granular::fx::strumVoiceWeights (strum, 2, 0, fallback, w);
    EXPECT_FLOAT_EQ (w[0], 0.4f); // groups 0 and 2
    EXPECT_FLOAT_EQ (w[1], 0.6f); // groups 1 and 3
    EXPECT_FLOAT_EQ (w[2], 0.0f);
    granular::fx::strumVoiceWeights (strum, 4, 0, fallback, w);
    EXPECT_FLOAT_EQ (w[3], 0.4f);
    granular::fx::strumVoiceWeights (strum, 1, 0, fallback, w);
    EXPECT_FLOAT_EQ (w[0], 1.0f);
    // silent and missing frames keep the fallback
    for (int k : { 1, 3 })
    {
        // Frame 1 sums to zero, so there is nothing to divide by, and index 3 lies one past the
        // three frames.
        granular::fx::strumVoiceWeights (strum, 4, k, fallback, w);
        for (float v : w)
            EXPECT_FLOAT_EQ (v, 0.25f);
    }
}

// The strum's feed to the voices, four at a time, against one voice at a
// time, to the bit: weights at the frame ends and between, out of range,
// signed zero inputs and inputs that are not finite.
TEST (BodyStrum, VoiceFeedMatchesItsPlainFormToTheBit)
{
    struct Case
    {
        float from[4], to[4], share, u[2];
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the fourth case the first two weights cancel to zero halfway between the frames, and
    // 1.0e30 times 1.0e10 exceeds the range of a float.
    const Case cases[] = {
        { { 1, 0, 0, 0 }, { 0.25f, 0.25f, 0.25f, 0.25f }, 0.0f, { 0.3f, -0.2f } },
        { { 0.1f, 0.2f, 0.3f, 0.4f }, { 0.4f, 0.3f, 0.2f, 0.1f }, 15.0f / 16.0f, { -0.7f, 0.9f } },
        { { 0.5f, 0.5f, 0, 0 }, { 1, 0, 0, 0 }, 7.0f / 16.0f, { -0.0f, 0.0f } },
        { { 3.0f, -2.0f, 1.0e30f, 0 }, { -3.0f, 2.0f, 1.0e30f, 1.0e-30f }, 0.5f, { 1.0e10f, -1.0e-20f } },
        { { 0.25f, 0.25f, 0.25f, 0.25f }, { 0.25f, nan, inf, 0.25f }, 0.25f, { inf, nan } },
    };
    // Compares bytes because == would take -0.0 and 0.0 for equal. NaNs count as equal whatever
    // their payload.
    const auto same = [] (auto a, auto b)
    { return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b)); };
    for (const auto& c : cases)
    {
        float inputs[2][4], plainInputs[2][4];
        // The energies are running sums that both forms read and update, hence the three passes on
        // the same arrays. The start of 1.0e300 would turn infinite in a float accumulator, and
        // -0.0 shows whether the sign of zero is treated alike.
        double energy[4] = { 0.5, 0.0, -0.0, 1.0e300 }, plainEnergy[4] = { 0.5, 0.0, -0.0, 1.0e300 };
        for (int n = 0; n < 3; ++n)
        {
            granular::fx::strumVoiceFeed (c.from, c.to, c.share, c.u, inputs, energy);
            granular::fx::strumVoiceFeedPlain (c.from, c.to, c.share, c.u, plainInputs, plainEnergy);
        }
        for (int v = 0; v < 4; ++v)
        {
            EXPECT_TRUE (same (inputs[0][v], plainInputs[0][v])) << c.share << " voice " << v;
            EXPECT_TRUE (same (inputs[1][v], plainInputs[1][v])) << c.share << " voice " << v;
            EXPECT_TRUE (same (energy[v], plainEnergy[v])) << c.share << " voice " << v;
        }
    }
}

TEST (BodyStrum, RootFirst)
{
    // An entry close to zero counts as the root even when it is not exact: -0.3 moves to the front
    // unchanged.
    float a[3] = { 7.0f, -0.3f, 12.0f };
    granular::fx::rootFirst (a, 3);
    EXPECT_FLOAT_EQ (a[0], -0.3f);
    EXPECT_FLOAT_EQ (a[1], 7.0f);
    EXPECT_FLOAT_EQ (a[2], 12.0f);
    // With no entry near zero, the first one is overwritten by 0. The 7 is lost and the length
    // stays 2.
    float b[2] = { 7.0f, 12.0f };
    granular::fx::rootFirst (b, 2);
    EXPECT_FLOAT_EQ (b[0], 0.0f);
    EXPECT_FLOAT_EQ (b[1], 12.0f);
}

TEST (BodyStrike, StrikesTriggerInOrderAndAreConsumed)
{
    auto exciter = std::make_unique<StrikeExciter>();
    BodyStage stage;
    stage.prepare (fs, 0);
    BodySettings s;
    s.sampleRate = fs;
    s.blockLength = block;
    s.enabled = true;
    s.model = 4;
    s.mix = 1.0f;
    // The first call covers samples 0 to 127 and takes both strikes at 10, the duplicate included;
    // what is left moves to the front of the list. The stage writes the list and its count through
    // the pointers in the settings.
    int positions[4] = { 10, 10, 200, 300 };
    int count = 4;
    s.strikePositions = positions;
    s.strikeCount = &count;
    std::vector<float> l (block, 0.1f), r (block, 0.1f);
    float* channels[2] = { l.data(), r.data() };
    stage.processStrike (s, *exciter, channels, 2, 0, 128);
    EXPECT_EQ (count, 2);
    EXPECT_EQ (positions[0], 200);
    EXPECT_TRUE (exciter->active);
    // Covers 128 to 255 and so takes the strike at 200. The one at 300 lies past the block and
    // keeps its value, as the stage does not shift positions to the next block.
    stage.processStrike (s, *exciter, channels, 2, 128, 128);
    EXPECT_EQ (count, 1);
    EXPECT_EQ (positions[0], 300);
    // Switched off: the mix fades, then the exciter is reset and the list kept.
    s.enabled = false;
    // Ten blocks are 2560 samples, about 53 ms, for the fade to finish.
    for (int b = 0; b < 10; ++b)
        stage.processStrike (s, *exciter, channels, 2, 0, block);
    EXPECT_FALSE (exciter->active);
    EXPECT_EQ (count, 1);
}

TEST (BodyStrike, NonFiniteOutputIsContained)
{
    auto exciter = std::make_unique<StrikeExciter>();
    BodyStage stage;
    stage.prepare (fs, 0);
    BodySettings s;
    s.sampleRate = fs;
    s.blockLength = block;
    s.enabled = true;
    s.model = 4;
    s.mix = 1.0f;
    int positions[1] = { 0 };
    int count = 1;
    s.strikePositions = positions;
    s.strikeCount = &count;
    std::vector<float> l (block, 0.0f), r (block, 0.0f);
    // The bad sample follows the strike at 0, so it arrives while the exciter is in use.
    l[5] = std::numeric_limits<float>::quiet_NaN();
    float* channels[2] = { l.data(), r.data() };
    const auto before = granular::fx::bodyContainedCount.load();
    stage.processStrike (s, *exciter, channels, 2, 0, block);
    EXPECT_GT (granular::fx::bodyContainedCount.load(), before);
    EXPECT_FALSE (exciter->active);
}

TEST (BodyStrum, EventsRetuneAndSelectTheirGroupsVoiceAndFillTheNoteLog)
{
    auto f = std::make_unique<Fixture>();
    auto s = modalSettings();
    s.voices = 2; // four voices
    s.follow = 2;
    s.strumGrains = 1;
    granular::fx::StrumState strum;
    strum.prepare (block);
    s.strumEvents = &strum;
    f->stage.display.enableNoteLog (2);
    // Has to come before retriggerCount is read below, so that settling cannot be mistaken for an
    // event.
    f->run (s, 4, [] (int) { return 0.0f; }); // the voice count settles

    struct Event
    {
        int time, group;
        float first, reference;
        bool referenceFlag;
    };
    // chord-root mode: the reference over the chord root adds to the first value
    const Event events[] = { { 10, 1, 7.0f, 0.0f, false },
                             { 40, 2, 3.0f, 5.0f, true },
                             { 41, 3, 0.004f, 0.0f, false } };
    strum.beginBlock (1);
    for (const auto& e : events)
    {
        // An event is one index across eight parallel arrays, and raising the count is what makes
        // the slot valid.
        const int k = strum.strumEventCount++;
        strum.eventTime[k] = e.time;
        strum.eventGroup[k] = e.group;
        strum.eventFirst[k] = e.first;
        strum.eventSecond[k] = 0.0f;
        strum.eventSecondFlag[k] = true;
        strum.eventReference[k] = e.reference;
        strum.eventReferenceFlag[k] = e.referenceFlag;
        strum.eventPitch[k] = 2.0f * (float) k;
    }
    s.chordRootMode = true;
    s.chordRootPitch = 2.0f;
    const int before = f->stage.retriggerCount;
    float* channels[2] = { f->left.data(), f->right.data() };
    f->stage.process (s, f->resonators, f->detector, channels, 2, 0, 32); // up to position 31
    EXPECT_EQ (f->stage.retriggerCount - before, 1);
    for (auto& r : f->resonators)
    {
        EXPECT_EQ (r.currentVoiceIndex(), 1);
        EXPECT_FLOAT_EQ (r.voiceSemitones[1], 7.0f);
    }
    f->stage.process (s, f->resonators, f->detector, channels, 2, 32, 32);
    // The events at 40 and 41 fall in samples 32 to 63 and add two to the first one. Each must
    // retune its own voice although they are one sample apart; the voice left selected is that of
    // the later event.
    EXPECT_EQ (f->stage.retriggerCount - before, 3);
    for (auto& r : f->resonators)
    {
        EXPECT_EQ (r.currentVoiceIndex(), 3);
        EXPECT_FLOAT_EQ (r.voiceSemitones[2], 3.0f + (5.0f - 2.0f));
        EXPECT_FLOAT_EQ (r.voiceSemitones[3], 0.0f); // below a hundredth of a semitone
    }
    // The log holds two entries (its capacity): voice interval, pitch, steady chord.
    const auto& log = f->stage.display.noteLog;
    // Three events were played, but a full log drops new entries: the second one holds 3 + (5 - 2)
    // = 6 from the event at 40, and the event at 41 is not stored.
    ASSERT_EQ (log.size(), 2u);
    EXPECT_NEAR (log[0][0], 7.0f, 0.05f);
    EXPECT_FLOAT_EQ (log[0][1], 0.0f);
    EXPECT_FLOAT_EQ (log[0][2], 1.0f);
    EXPECT_NEAR (log[1][0], 6.0f, 0.05f);
}

TEST (BodyStage, MelodyModeRingsAtEachMelodyNote)
{
    auto f = std::make_unique<Fixture>();
    auto s = modalSettings();
    s.melodyMode = true;
    s.melodyActive = true;
    granular::harmony::MelodyNote notes[1] = { { 64, 7.0f } };
    int read = 0;
    s.melodyEvents = notes;
    s.melodyEventCount = 1;
    s.melodyEventRead = &read;
    std::vector<float> out;
    for (int b = 0; b < 80; ++b)
    {
        // The stage advances this index through the pointer, so it must go back to 0 before each
        // block's list.
        read = 0;
        s.melodyEventCount = b == 20 ? 1 : 0;
        // Only block 20 carries the note and the click, and run() gets one block at a time, so i
        // stays within 0 to 255.
        const auto chunk = f->run (s, 1, [b] (int i) { return b == 20 && i == 70 ? 0.5f : 0.0f; });
        // Collects the 59 blocks after the click, 15104 samples of free ringing.
        if (b >= 21)
            out.insert (out.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ (read, 0); // reset by the test each block; the last block had no event
    const double expected = 220.0 * std::exp2 (7.0 / 12.0);
    EXPECT_NEAR (f->stage.melodyFrequency, expected, 0.01);
    EXPECT_NEAR (bodytest::peakFrequency (out, fs, expected * 0.95, expected * 1.05) / expected, 1.0, 0.005);
    EXPECT_EQ (f->stage.display.melodyLogIndex, 1);
}
