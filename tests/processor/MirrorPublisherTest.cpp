/*
 * Checks how parameter values reach the engine's per-track mirrors. The first tests call the pure
 * conversion functions directly with tables of inputs. The others run on the fixture's processor:
 * they set live or stored values, publish, and read the mirror slots back. The active track
 * publishes from live values, while the other tracks publish from their stored trees or, without
 * one, from defaults. A mirror changes only when something publishes, so each change of a value
 * has to be followed by a publish or a processed block before it is read.
 */
#include "TrackProcessorFixture.h"

#include "params/ParameterNames.h"
#include "processor/MirrorPublisher.h"
#include "support/AllocationCounter.h"

#include <bit>
#include <cmath>
#include <limits>

namespace publish = granular::publish;
namespace slot = granular::slot;
using Mirror = granular::GranularEngine::ParameterMirror;
using vesmar::test::TrackProcessorTest;

TEST (MirrorPublisherComputedSlots, FreezeVariationSplitsIntoDepthOrSteps)
{
    struct Case
    {
        float variation, depth;
        int steps;
    };
    // The sign picks the output: negative values give a depth, positive ones a step count out of
    // 16, and the other output is 0. Depth has a small dead zone, so -0.012 gives 0 but -0.013
    // gives 0.013. Steps are rounded: 0.03 * 16 = 0.48 gives 0, and 0.04 * 16 = 0.64 gives 1.
    const Case cases[] = {
        { -0.012f, 0.0f, 0 }, { -0.013f, 0.013f, 0 }, { 0.03f, 0.0f, 0 },        { 0.04f, 0.0f, 1 }, { 1.0f, 0.0f, 16 },
        { -1.0f, 1.0f, 0 },   { 0.0f, 0.0f, 0 },      { 0.5f / 16.0f, 0.0f, 1 }, // half away from zero
    };
    for (const auto& c : cases)
    {
        // Both outputs start at -1, which no case expects, so an output the function fails to
        // write shows up as a mismatch.
        float depth = -1.0f;
        std::int32_t steps = -1;
        publish::freezeVariation (c.variation, depth, steps);
        EXPECT_FLOAT_EQ (depth, c.depth) << c.variation;
        EXPECT_EQ (steps, c.steps) << c.variation;
    }
}

TEST (MirrorPublisherComputedSlots, MelodyFilterBodyChordSliceAndTempo)
{
    struct Melody
    {
        float length, on, steps;
        int expectedOn, expectedSteps;
    };
    // Lengths 1, 2 and 3 stand for 8, 16 and 32 steps and turn the melody on even when its own
    // switch is 0. Length 0 leaves the switch and step count in charge, with the steps held to
    // 1..32, so 0 becomes 1 and 40 becomes 32.
    const Melody melodies[] = {
        { 2.0f, 0.0f, 12.0f, 1, 16 }, { 1.0f, 0.0f, 12.0f, 1, 8 }, { 3.0f, 0.0f, 12.0f, 1, 32 },
        { 0.0f, 0.0f, 12.0f, 0, 12 }, { 0.0f, 1.0f, 0.0f, 1, 1 },  { 0.0f, 1.0f, 40.0f, 1, 32 },
    };
    for (const auto& m : melodies)
    {
        std::int32_t on = -1, steps = -1;
        publish::melody (m.length, m.on, m.steps, on, steps);
        EXPECT_EQ (on, m.expectedOn) << m.length << " " << m.on << " " << m.steps;
        EXPECT_EQ (steps, m.expectedSteps) << m.length << " " << m.on << " " << m.steps;
    }

    // An enabled filter stores its type plus one, held to 1..3, because 0 is kept for a filter
    // that is off. Type 2 gives 3, type -3 gives 1 and type 9 gives 3.
    EXPECT_EQ (publish::filterMode (1.0f, 2.0f), 3);
    EXPECT_EQ (publish::filterMode (1.0f, 0.0f), 1);
    EXPECT_EQ (publish::filterMode (1.0f, -3.0f), 1);
    EXPECT_EQ (publish::filterMode (1.0f, 9.0f), 3);
    EXPECT_EQ (publish::filterMode (0.0f, 2.0f), 0);

    EXPECT_EQ (publish::bodyFollow (2.0f, 0.0f), 2);
    EXPECT_EQ (publish::bodyFollow (7.0f, 0.0f), 2);
    EXPECT_EQ (publish::bodyFollow (0.0f, 1.0f), 1); // the older note-tracking switch selects Note
    EXPECT_EQ (publish::bodyFollow (0.0f, 0.0f), 0);

    // The argument is a position in the displayed list and the result a chord type, so
    // neighbouring positions need not give neighbouring numbers. Positions outside the list fall
    // back to its ends: 99 reads as 22 does, -4 as 0 does.
    EXPECT_EQ (publish::chordNumber (0.0f), 0);
    EXPECT_EQ (publish::chordNumber (1.0f), 19);
    EXPECT_EQ (publish::chordNumber (4.5f), 1); // rounds half away from zero to position 5
    EXPECT_EQ (publish::chordNumber (22.0f), 12);
    EXPECT_EQ (publish::chordNumber (99.0f), 12);
    EXPECT_EQ (publish::chordNumber (-4.0f), 0);

    EXPECT_EQ (publish::sliceCount (9.0f), 8.0f);
    EXPECT_EQ (publish::sliceCount (67.0f), 67.0f);

    EXPECT_EQ (publish::tempo (true, 0.0f, 133.0f), 133.0f); // no play-head tempo
    // A play-head tempo is held to 20..300 before use. With the first argument false it is
    // ignored, even when it is a usable 90.
    EXPECT_EQ (publish::tempo (true, 400.0f, 133.0f), 300.0f);
    EXPECT_EQ (publish::tempo (true, 10.0f, 133.0f), 20.0f);
    EXPECT_EQ (publish::tempo (false, 90.0f, 133.0f), 133.0f);
}

TEST_F (TrackProcessorTest, ActiveTrackPublishWritesLiveValuesInTheirStoredForms)
{
    setLive ("position", 0.6f);
    setLive ("walkPatience", 40.0f);
    setLive ("scatterOrder", 3.0f);
    setLive ("melodyBody", 1.0f);
    setLive ("delayTapCount", 5.0f);
    setLive ("freezeVariation", 0.5f);
    setLive ("filterEnabled", 1.0f);
    setLive ("filterType", 1.0f);
    setLive ("chordSet", 2.0f);
    setLive ("lfoToPosition", -0.25f);
    setLive ("grainSizeSyncDivision", 3.0f);
    publishActive();

    const auto& m = mirror (0);
    EXPECT_FLOAT_EQ (m.readFloat (slot::position), 0.6f);
    // The parameter is set as a percentage and stored as a fraction: 40 becomes 0.4.
    EXPECT_FLOAT_EQ (m.readFloat (slot::walkPatience), 0.4f);
    EXPECT_EQ (m.readInt (slot::scatterOrder), 3);
    EXPECT_EQ (m.readInt (slot::melodyBody), 1);
    EXPECT_EQ (m.readInt (slot::delayTapCount), 5);
    // 0.5 of 16 steps.
    EXPECT_EQ (m.readInt (slot::freezeVariationSteps), 8);
    // Type 1 plus one, since the filter is on.
    EXPECT_EQ (m.readInt (slot::filterMode), 2);
    EXPECT_EQ (m.readInt (slot::chordNumber), 20);
    EXPECT_FLOAT_EQ (m.modAmount (0), -0.25f);
    EXPECT_EQ (m.readInt (slot::grainSizeSyncDivision), 3);
    EXPECT_EQ (m.readFloat (slot::morphOn), 0.0f);
    EXPECT_FALSE (processor->morphRoutesFromScenes[0].load());
    // The catalogue's play default (off) replaces the mirror's start value.
    EXPECT_EQ (m.readFloat (slot::grainEnginePlaying), 0.0f);
    // Reserved slots and via sources are not the publisher's.
    EXPECT_EQ (m.readFloat (slot::reserved490), 4.0f);
    EXPECT_EQ (m.viaSource (0), 0);
    // Other tracks are untouched.
    EXPECT_EQ (mirror (1).readFloat (slot::position), 0.25f);
    EXPECT_EQ (mirror (1).readFloat (slot::grainEnginePlaying), 1.0f);
}

TEST_F (TrackProcessorTest, InactiveTrackWithoutStoredTreePublishesCatalogueDefaults)
{
    auto& engineMirror = processor->getEngine().parameterMirror (2);
    // These values are planted first so that the publish has something to overwrite or to spare:
    // position must go back to its default, while the gain and the via source must survive.
    engineMirror.exchangeFloat (slot::position, 0.9f);
    engineMirror.exchangeFloat (slot::masterGainDb, -6.0f); // owned by the global pull
    engineMirror.storeViaSource (4, 3);
    processor->publishStoredTrackParameters (2);

    const auto& m = mirror (2);
    auto& tree = processor->getValueTreeState();
    for (int s = 0; s < Mirror::numSlots; ++s)
    {
        const auto& info = Mirror::slotInfo (s);
        // Only slots that hold a parameter's plain value can be compared with its default in one
        // loop. Some of those in other forms are checked one by one below.
        if (info.form != Mirror::Form::Value || info.id == nullptr)
            continue;
        auto* parameter = tree.getParameter (info.id);
        ASSERT_NE (parameter, nullptr) << info.id;
        // getDefaultValue is normalised to 0..1, so it is converted to the parameter's own units
        // before the comparison.
        EXPECT_FLOAT_EQ (m.readFloat (s), parameter->convertFrom0to1 (parameter->getDefaultValue())) << info.id;
    }
    EXPECT_EQ (m.readFloat (slot::position), 0.25f);
    EXPECT_EQ (m.readFloat (slot::grainEnginePlaying), 0.0f); // silent until stored
    EXPECT_EQ (m.readInt (slot::grainSizeSyncDivision), 6);
    EXPECT_EQ (m.readInt (slot::melodySteps), 16);
    EXPECT_EQ (m.readFloat (slot::tempo), 120.0f);
    EXPECT_EQ (m.readFloat (slot::masterGainDb), -6.0f);
    EXPECT_EQ (m.viaSource (4), 3);
    EXPECT_EQ (m.modAmount (42), 0.5f);
}

TEST_F (TrackProcessorTest, StoredPublishIgnoresTheActiveTrackAndBadNumbersWithoutTakingTheLock)
{
    // Moving the active track to 1 makes track 0 a stored track, which the last publish below
    // relies on.
    processor->activeTrack.store (1);
    processor->setTrackParameterValue (0, "position", 0.8f);
    processor->sceneLock.store (1); // held elsewhere: a call that waited would never return
    for (int track : { 1, 4, -1, -100 })
        processor->publishStoredTrackParameters (track);
    processor->sceneLock.store (0);
    // Still the mirror's start value. A publish from an absent tree would have written the
    // default, 0.
    EXPECT_EQ (mirror (1).readFloat (slot::grainEnginePlaying), 1.0f);

    processor->publishStoredTrackParameters (0);
    EXPECT_FLOAT_EQ (mirror (0).readFloat (slot::position), 0.8f);
    EXPECT_EQ (processor->sceneLock.load(), 0);
}

TEST_F (TrackProcessorTest, ActiveTrackPublishAllocatesNothing)
{
    setLive ("sceneMorphEnabled", 1.0f);
    setLive ("sceneMorphTime", 2.0f);
    // The morph is switched on once here so that the scene captures are done before any counter
    // exists.
    publishActive(); // captures A and B
    setLive ("sceneMorphEnabled", 0.0f);

    for (float morph : { 0.0f, 1.0f })
    {
        setLive ("sceneMorphEnabled", morph);
        ASSERT_TRUE (granular::scene::tryLock (processor->sceneLock));
        // The counter starts after setLive and the locking, so it covers just the two publishing
        // calls.
        vesmar::test::AllocationCounter allocations;
        processor->publishActiveTrackParameters (0);
        processor->updateInactiveTrackMorphs (0);
        EXPECT_EQ (allocations.count(), 0u) << "morph " << morph;
        granular::scene::unlock (processor->sceneLock);
    }
}

TEST_F (TrackProcessorTest, ProcessBlockPublishesTheActiveTrack)
{
    processor->prepareToPlay (48000.0, 256);
    setLive ("delayMix", 0.4f);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (mirror (0).readFloat (slot::delayMix), 0.4f);
    // prepare published the inactive tracks from their (absent) stored trees.
    EXPECT_EQ (mirror (3).readFloat (slot::grainEnginePlaying), 0.0f);
}

TEST_F (TrackProcessorTest, PublishOwnsEverySlotButReservedViaAndGlobalOnes)
{
    // Every slot is filled with one bit pattern, and a slot that still holds it after the publish
    // counts as not written. Comparing bits rather than values lets float and integer slots share
    // the test.
    constexpr std::int32_t sentinel = 0x7fbadbad;
    auto& engineMirror = processor->getEngine().parameterMirror (0);
    for (int s = 0; s < Mirror::numSlots; ++s)
        engineMirror.exchangeInt (s, sentinel);
    publishActive();

    int written = 0;
    for (int s = 0; s < Mirror::numSlots; ++s)
    {
        const bool untouched = std::bit_cast<std::int32_t> (engineMirror.loadBits (s)) == sentinel;
        const auto form = Mirror::slotInfo (s).form;
        const bool notOurs = form == Mirror::Form::Reserved || form == Mirror::Form::ViaSource
                             || form == Mirror::Form::Global || form == Mirror::Form::GlobalTempo;
        EXPECT_EQ (untouched, notOurs) << s;
        written += untouched ? 0 : 1;
    }
    // The listed slots it owns, and every slot a catalogue row appends.
    EXPECT_EQ (written, 429 + granular::slot::count - granular::slot::firstRowSlot);
}

namespace
{
// Reports a tempo and nothing else. It reads bpm on each call, so a test can change the tempo
// between blocks. A bpm of 0 is reported as a tempo that is present but zero.
struct FixedTempoPlayHead final : juce::AudioPlayHead
{
    double bpm = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};
} // namespace

TEST_F (TrackProcessorTest, TrackTempoFollowsAValidPlayHeadTempoWhenAsked)
{
    FixedTempoPlayHead playHead;
    processor->setPlayHead (&playHead);
    processor->prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    setLive ("bpm", 133.0f);

    struct Case
    {
        double hostBpm;
        bool followHost;
        float expected;
    };
    // In order: a tempo above the range is limited to 300, a zero tempo falls back to the track's
    // own 133, a valid one is taken, and the same one is ignored when following is off.
    const Case cases[] = {
        { 400.0, true, 300.0f }, { 0.0, true, 133.0f }, { 90.0, true, 90.0f }, { 90.0, false, 133.0f }
    };
    for (const auto& c : cases)
    {
        playHead.bpm = c.hostBpm;
        setLive ("densitySyncHostTempo", c.followHost ? 1.0f : 0.0f);
        processor->processBlock (buffer, midi);
        EXPECT_EQ (mirror (0).readFloat (slot::tempo), c.expected) << c.hostBpm;
    }

    // A stored track published now takes the last block's play-head tempo.
    playHead.bpm = 90.0;
    setLive ("densitySyncHostTempo", 1.0f);
    processor->processBlock (buffer, midi);
    processor->publishStoredTrackParameters (2);
    // Track 2 has no stored tempo of its own; without a play head it publishes 120, as tested
    // above.
    EXPECT_EQ (mirror (2).readFloat (slot::tempo), 90.0f);
    // The play head is a local variable and the processor, which keeps only a pointer to it,
    // belongs to the fixture, so the pointer is cleared before the test body ends.
    processor->setPlayHead (nullptr);
}

TEST_F (TrackProcessorTest, TheChordListPublishesTheChordTypeItShows)
{
    // The parameter stores the list's display position; the mirror holds the
    // chord type whose name the list shows at that position.
    auto* chord = dynamic_cast<juce::AudioParameterChoice*> (processor->getValueTreeState().getParameter ("chordSet"));
    ASSERT_NE (chord, nullptr);
    ASSERT_EQ (chord->choices.size(), granular::harmony::numChordTypes);
    EXPECT_EQ (chord->choices[6], "Octave");
    EXPECT_EQ (chord->choices[7], "Power");
    for (int position = 0; position < chord->choices.size(); ++position)
    {
        setLive ("chordSet", (float) position);
        publishActive();
        const int type = mirror (0).readInt (slot::chordNumber);
        // Names are compared rather than numbers, so a list order that no longer matches the
        // position-to-type mapping fails at the position where they part.
        EXPECT_EQ (juce::String (granular::harmony::chordTypeName (type)), chord->choices[position]) << position;
    }
    // The loop would still pass if names and enumerators drifted apart together, so two positions
    // are also tied to their enumerators.
    setLive ("chordSet", 6.0f);
    publishActive();
    EXPECT_EQ (mirror (0).readInt (slot::chordNumber), (int) granular::harmony::ChordType::octave);
    setLive ("chordSet", 7.0f);
    publishActive();
    EXPECT_EQ (mirror (0).readInt (slot::chordNumber), (int) granular::harmony::ChordType::power);
}
