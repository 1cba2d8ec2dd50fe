/*
 * Checks how the processor stores each track's pattern data, converts it to and from text, and
 * hands it to the engine. Tests write through the setters or decodeTrackPattern(), then read back
 * through the getters or encodeTrackPattern(). They also look at the posts waiting on the engine's
 * track, which stay visible because most tests render no audio. One test does run blocks, to
 * follow a posted loop until the track has taken and published it.
 */
#include "engine/Track.h"
#include "harmony/ChordCode.h"
#include "processor/TrackProcessorFixture.h"
#include "state/PatternStrings.h"

#include <cmath>
#include <limits>

namespace st = granular::state;

namespace
{
class PatternStoreTest : public vesmar::test::TrackProcessorTest
{
protected:
    // Returns the engine's own track, not a copy, so a test sees the posts just as the audio side
    // would find them.
    granular::core::Track& track (int t) { return processor->getEngine().track (t); }
};
} // namespace

TEST_F (PatternStoreTest, MarkersAreCleanedSortedTrimmedAndPosted)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is dropped, -0.5 and 1.7 are limited to 0 and 1, and the rest is sorted.
    processor->setTrackMarkers (1, { 0.9f, nan, -0.5f, 1.7f, 0.3f });
    EXPECT_EQ (processor->getTrackMarkers (1), (std::vector<float> { 0.0f, 0.3f, 0.9f, 1.0f }));
    // The post must carry the cleaned list, not the one passed in: four positions, with 0.9 third.
    granular::MarkerPost post;
    ASSERT_TRUE (track (1).posted.markerPost.take (post));
    EXPECT_EQ (post.count, 4);
    EXPECT_EQ (post.positions[2], 0.9f);

    // Descending from 0.95 to 0. Sorting has to come before the cut to 16, which leaves 0.75 as
    // the last marker; cutting first would keep 0.95.
    std::vector<float> twenty;
    for (int i = 19; i >= 0; --i)
        twenty.push_back ((float) i / 20.0f);
    processor->setTrackMarkers (9, twenty); // track 3
    ASSERT_EQ (processor->getTrackMarkers (3).size(), 16u);
    EXPECT_EQ (processor->getTrackMarkers (3).back(), 15.0f / 20.0f);
}

TEST_F (PatternStoreTest, FewerMarkersClearTheFlagsOfRowsThatLostTheirMarker)
{
    // Eight markers give rows 0 to 7. After the cut to three, only rows 0 to 2 may keep their mute
    // and solo flags, while hit lengths survive on any row.
    processor->setEvenTrackMarkers (0, 8, 0.0f, 1.0f);
    granular::TrackPattern pattern;
    pattern.rowMute[2] = pattern.rowMute[5] = true;
    pattern.rowSolo[9] = true;
    pattern.hitLength[5][0] = 3;
    processor->setTrackPattern (0, pattern);
    processor->setTrackMarkers (0, { 0.1f, 0.2f, 0.3f });
    const auto& p = processor->getTrackPattern (0);
    EXPECT_TRUE (p.rowMute[2]);
    EXPECT_FALSE (p.rowMute[5]);
    EXPECT_FALSE (p.rowSolo[9]);
    EXPECT_EQ (p.hitLength[5][0], 3);

    processor->setTrackMarkers (0, {});
    EXPECT_FALSE (processor->getTrackPattern (0).rowMute[2]);
}

TEST_F (PatternStoreTest, StyleHitsAndEvenMarkers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Track -2 is limited to 0. Hits keep their slots instead of being sorted: a negative or NaN
    // entry becomes -1, and 2.0 is limited to 1.
    processor->setTrackStyleHits (-2, { 0.5f, -0.2f, 2.0f, nan, 1.0f });
    EXPECT_EQ (processor->getTrackStyleHits (0), (std::array<float, 5> { 0.5f, -1.0f, 1.0f, -1.0f, 1.0f }));
    // Slot numbers are not limited as track numbers are: a write to slot 5 must be ignored, or
    // slot 4 would now read 0.3.
    processor->setTrackStyleHit (0, 5, 0.3f);
    processor->setTrackStyleHit (0, -1, 0.3f);
    EXPECT_EQ (processor->getTrackStyleHits (0)[4], 1.0f);
    processor->setTrackStyleHit (0, 1, 0.25f);
    EXPECT_EQ (processor->getTrackStyleHits (0)[1], 0.25f);

    EXPECT_EQ (processor->setEvenTrackMarkers (2, 4, 0.2f, 0.6f), 4);
    // Markers fall at 0.2, 0.3, 0.4 and 0.5; the end of the range gets none. The expression is
    // written out in this order because the floats are compared exactly.
    const float span = 0.6f - 0.2f, step = 0.25f;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (processor->getTrackMarkers (2)[(size_t) i], span * (float) i * step + 0.2f);
    // An end before the start falls back to the whole sample, so the last of eight markers is at
    // 7/8.
    EXPECT_EQ (processor->setEvenTrackMarkers (2, 8, 0.7f, 0.2f), 8);
    EXPECT_EQ (processor->getTrackMarkers (2)[7], 0.875f);
    // The count is limited to 1 to 16, and a NaN start acts as 0.
    EXPECT_EQ (processor->setEvenTrackMarkers (2, 0, 0.5f, 0.6f), 1);
    EXPECT_EQ (processor->setEvenTrackMarkers (2, 40, nan, 1.0f), 16);
    EXPECT_EQ (processor->getTrackMarkers (2)[0], 0.0f);
    EXPECT_TRUE (processor->getSampleHitPositions (2, 0.0f, 0.0f).empty());
}

TEST_F (PatternStoreTest, RejectedTextsResetTheirFieldToItsEmptyValue)
{
    processor->setTrackMarkers (1, { 0.5f });
    // One unreadable entry rejects the whole text: neither its valid 0.5 nor the earlier marker
    // remains.
    processor->decodeTrackPattern (1, st::markersField, "0.5,zz");
    EXPECT_TRUE (processor->getTrackMarkers (1).empty());

    granular::TrackPattern pattern;
    pattern.hitLength[0][0] = 4;
    processor->setTrackPattern (1, pattern);
    processor->decodeTrackPattern (1, st::sequenceField, "not a grid");
    EXPECT_EQ (processor->getTrackPattern (1).hitLength[0][0], 0);

    // This valid text first sets routes 0 and 1 to 7, so the reset can be seen. The 9 that follows
    // is out of range and takes route 0 back to 0 as well, although its own digit was valid.
    processor->decodeTrackPattern (1, st::viaField, "1:77");
    EXPECT_EQ (mirror (1).viaSource (1), 7);
    processor->decodeTrackPattern (1, st::viaField, "1:79");
    EXPECT_EQ (mirror (1).viaSource (0), 0);

    // Cleared first, so that a true value afterwards can only come from the rejected text. Two
    // entries are not a loop of 32, so a new sequence is requested and no loop is posted.
    track (1).modulation.random.newSequenceRequest.store (false);
    processor->decodeTrackPattern (1, st::randomLoopField, "1,2");
    EXPECT_TRUE (track (1).modulation.random.newSequenceRequest.load());
    granular::RandomLoopPost loop;
    EXPECT_FALSE (track (1).posted.randomLoopPost.take (loop));

    auto& walk = track (1).harmony.walk;
    // The field needs three numbers. Rejection still posts zeros, so the reset reaches the track
    // too.
    processor->decodeTrackPattern (1, st::chordWalkHeldField, "1,2");
    EXPECT_EQ (walk.pinPostPending.load(), 2);
    EXPECT_EQ (walk.pinPost[0].load(), 0u);
    EXPECT_EQ (processor->encodeTrackPattern (1, st::chordWalkHeldField), "0,0,0");

    // An empty text is not ignored: it raises the flag with a plan code of 0.
    processor->decodeTrackPattern (1, st::chordWalkField, "");
    EXPECT_EQ (walk.postedPlanFlag.load(), 1);
    EXPECT_EQ (walk.postedPlanCode.load(), 0u);

    processor->decodeTrackPattern (1, st::melodyLoopField, "m1;1,2");
    EXPECT_EQ (track (1).harmony.melody.postedState.load(), 2);
    EXPECT_EQ (processor->encodeTrackPattern (1, st::melodyLoopField), "");
    processor->decodeTrackPattern (1, 9, "x"); // no such field: nothing
}

TEST_F (PatternStoreTest, ALoopPostedAfterANewSequenceRequestIsTheOneThatPlays)
{
    // An empty text asks for a new random sequence. The loop decoded next must withdraw that
    // request, and it can be read back as text before any block has run.
    processor->decodeTrackPattern (0, st::randomLoopField, "");
    ASSERT_TRUE (track (0).modulation.random.newSequenceRequest.load());
    // One value and 31 dashes make up the 32 entries.
    const juce::String loop = "3e800000" + juce::String::repeatedString (",-", 31);
    processor->decodeTrackPattern (0, st::randomLoopField, loop);
    EXPECT_FALSE (track (0).modulation.random.newSequenceRequest.load());
    EXPECT_EQ (processor->encodeTrackPattern (0, st::randomLoopField), loop);

    // A track that renders (live input, Play on) takes the loop at its next
    // block and publishes it.
    setLive ("sourceMode", 1.0f);
    setLive ("grainEnginePlaying", 1.0f);
    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < 8; ++b)
    {
        // processBlock() writes its output into the same buffer, which would otherwise be the live
        // input of the next block.
        buffer.clear();
        processor->processBlock (buffer, midi);
    }
    EXPECT_EQ ((track (0).posted.randomLoopPost.state.load() & 4), 0);
    EXPECT_TRUE (track (0).modulation.random.publishedValid[0]);
    // The text must be unchanged now that the loop comes back from a rendering track.
    EXPECT_EQ (processor->encodeTrackPattern (0, st::randomLoopField), loop);
}

TEST_F (PatternStoreTest, EveryFieldRoundTripsThroughItsText)
{
    juce::StringArray loop;
    for (int i = 0; i < 32; ++i)
        loop.add (i % 4 == 0 ? "-" : juce::String::toHexString ((int) 0x3e800000u + i));
    juce::StringArray notes, order;
    for (int i = 0; i < 32; ++i)
    {
        // Notes run from -40 to 53. As 7 and 32 share no factor, the order entries hold each index
        // from 0 to 31 exactly once.
        notes.add (juce::String (i * 3 - 40));
        order.add (juce::String ((i * 7) % 32));
    }
    juce::String via ("1:");
    // Stepping by 5 modulo 8 visits every source from 0 to 7 before repeating.
    for (int r = 0; r < granular::modulation::numRoutes; ++r)
        via << (r * 5) % 8;

    // The index is the field number, so the entries must stay in the order of the field constants.
    // Each text must also be exactly what the encoder writes, since the comparison is by string.
    const juce::String texts[st::numPatternFields] = {
        loop.joinIntoString (","),
        via,
        "0.125,0.5,0.75",
        "0.1,-1,0.5,-1,1",
        st::formatSequenceGrid (
            []
            {
                granular::TrackPattern p;
                p.hitLength[1][2] = 3;
                p.sizeLock[1][2] = 77;
                p.rowMode[4] = 5;
                return p;
            }()),
        "-8070450532247928831",
        "4660",
        []
        {
            // Packing a real plan yields a valid code, written as a signed 64-bit number. The last
            // number, 9000000000, does not fit in 32 bits.
            granular::harmony::WalkPlan plan;
            plan.valid = true;
            plan.slots[2] = 3;
            return juce::String ((std::int64_t) granular::harmony::packChordCode (plan)) + ",-5,9000000000";
        }(),
        "m1;" + notes.joinIntoString (",") + ";" + order.joinIntoString (",") + ";-1;7;h",
    };
    for (int t = 0; t < 4; ++t)
    {
        // Markers and hits are held by the pattern store whatever the sample.
        for (int f = 0; f < st::numPatternFields; ++f)
        {
            processor->decodeTrackPattern (t, f, texts[f]);
            EXPECT_EQ (processor->encodeTrackPattern (t, f), texts[f]) << "track " << t << " field " << f;
        }
    }
}
