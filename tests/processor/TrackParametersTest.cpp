/*
 * Reads and writes a track's parameters by track number and string ID, and checks where each value
 * lands. Track 0 is the active track and goes through the live parameters, while the other tracks
 * go through a stored tree that the first write creates. A write to a stored track also reaches
 * the engine's mirror at once, so the tests can look there without processing a block. The fixture
 * gives each test a fresh processor whose stored trees start invalid.
 */
#include "TrackProcessorFixture.h"
#include "params/ParameterCatalogue.h"

namespace slot = granular::slot;
using vesmar::test::TrackProcessorTest;

TEST_F (TrackProcessorTest, WritingANeverStoredTrackCreatesItsDefaultsFirst)
{
    processor->setTrackParameterValue (2, "delayMix", 0.7f);
    ASSERT_TRUE (processor->trackParameterTrees[2].isValid());
    EXPECT_EQ (processor->trackParameterTrees[2].getNumChildren(), granular::params::numParameters);
    EXPECT_FLOAT_EQ (processor->getTrackParameterValue (2, "delayMix", -1.0f), 0.7f);
    // The write named delayMix alone, so the 90 ms grain size and the stopped engine can only come
    // from the defaults filled in with the tree.
    EXPECT_FLOAT_EQ (processor->getTrackParameterValue (2, "grainSizeMs", -1.0f), 90.0f);
    EXPECT_EQ (processor->getTrackParameterValue (2, "grainEnginePlaying", -1.0f), 0.0f);
    // The track sounds with its new value at once, not at its next publish.
    EXPECT_FLOAT_EQ (mirror (2).readFloat (slot::delayMix), 0.7f);

    processor->setTrackParameterValue (2, "panCenter", -0.5f);
    processor->setTrackParameterValue (2, "mainCloudVolumeDb", -12.0f);
    EXPECT_EQ (mirror (2).readFloat (slot::panCenter), -0.5f);
    EXPECT_EQ (mirror (2).readFloat (slot::mainCloudVolumeDb), -12.0f);

    // An unknown ID is kept in the tree and read back; others give the fallback.
    processor->setTrackParameterValue (2, "noSuchParameter", 3.0f);
    EXPECT_EQ (processor->getTrackParameterValue (2, "noSuchParameter", -1.0f), 3.0f);
    // Track 3 has no stored tree, and the ID below differs from the stored one in case alone, so
    // both reads give the fallback.
    EXPECT_EQ (processor->getTrackParameterValue (3, "delayMix", -1.0f), -1.0f);
    EXPECT_EQ (processor->getTrackParameterValue (2, "NoSuchParameter", -1.0f), -1.0f);
}

TEST_F (TrackProcessorTest, TheActiveTrackIsTheLiveParameters)
{
    // Plants a stored 0.9 under the active track, so that reading 0.3 below proves the live value
    // wins over the tree.
    processor->trackParameterTrees[0] = juce::ValueTree ("PARAMETERS");
    processor->trackParameterTrees[0].appendChild (
        juce::ValueTree ("PARAM", { { "id", "delayMix" }, { "value", 0.9f } }), nullptr);
    setLive ("delayMix", 0.3f);
    EXPECT_FLOAT_EQ (processor->getTrackParameterValue (0, "delayMix", -1.0f), 0.3f);
    EXPECT_EQ (processor->getTrackParameterValue (0, "noSuchParameter", -1.0f), -1.0f);

    processor->setTrackParameterValue (0, "delayMix", 0.5f);
    EXPECT_FLOAT_EQ (processor->readLiveParameter ("delayMix"), 0.5f);
    processor->setTrackParameterValue (0, "noSuchParameter", 0.5f); // nothing
    EXPECT_FALSE (processor->trackParameterTrees[1].isValid());
}

TEST_F (TrackProcessorTest, BadTrackAndRouteNumbersAreIgnored)
{
    // Tracks run from 0 to 3, so -1 and 4 are the nearest numbers outside.
    for (int track : { -1, 4, -100 })
    {
        processor->setTrackParameterValue (track, "panCenter", 0.5f);
        processor->setRouteMode (track, 3, 2);
        EXPECT_EQ (processor->getTrackParameterValue (track, "panCenter", -7.0f), -7.0f) << track;
    }
    for (const auto& tree : processor->trackParameterTrees)
        EXPECT_FALSE (tree.isValid());

    struct Case
    {
        int route, via, expected;
    };
    // The via is clamped to 0 to 7, so 9 arrives as 7 and -2 as 0. Route 185 is the last one
    // accepted.
    const Case cases[] = { { 3, 9, 7 }, { 3, -2, 0 }, { 185, 4, 4 }, { 0, 1, 1 } };
    for (const auto& c : cases)
    {
        processor->setRouteMode (1, c.route, c.via);
        EXPECT_EQ (mirror (1).viaSource (c.route), c.expected) << c.route << " " << c.via;
    }
    // A bad route is dropped, not clamped: clamping would change route 185 or 0, and writing
    // through would hit a neighbouring slot.
    processor->setRouteMode (1, 186, 5);
    processor->setRouteMode (1, -1, 5);
    EXPECT_EQ (mirror (1).readFloat (slot::lfo2Enabled), 0.0f); // the slot after the via sources
    EXPECT_EQ (mirror (1).readFloat (slot::routeAmount (185)), 0.0f);
    EXPECT_EQ (mirror (0).viaSource (3), 0);
}

TEST_F (TrackProcessorTest, StoredValuesThatAreNoNumbersPlayAsTheDefault)
{
    processor->setTrackParameterValue (1, "grainSizeMs", std::numeric_limits<float>::quiet_NaN());
    // The stored NaN is replaced on reading, by the reader here and by the publish below.
    const GranularSynthAudioProcessor::TrackParameterReader reader { processor.get(), 1 };
    EXPECT_FLOAT_EQ (reader ("grainSizeMs"), 90.0f);
    EXPECT_EQ (reader ("noSuchParameter"), 0.0f);
    processor->publishStoredTrackParameters (1);
    EXPECT_FLOAT_EQ (mirror (1).readFloat (slot::grainSizeMs), 90.0f);
}
