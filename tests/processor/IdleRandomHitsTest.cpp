// A track that does not render still steps its Random source on the hits of
// the track it listens to ("Track N Hits"), as it does while it renders: its
// Random display moves with the drums, and it plays on from there.
#include "TrackProcessorFixture.h"

#include "engine/Track.h"
#include "support/ChordAndDrumsSource.h"

#include <gtest/gtest.h>

namespace
{
using vesmar::test::TrackProcessorTest;
using vesmar::test::makeChordAndDrumsSource;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

class IdleRandomHits : public TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        prepare (rate, blockSize);
        // Track 2 plays the drums from its stored set.
        ASSERT_TRUE (loadSource (1, makeChordAndDrumsSource (rate, 4.0), rate));
        processor->setTrackParameterValue (1, "grainEnginePlaying", 1.0f);
        // Track 1, edited, has no sample: it idles, its Random on track 2's
        // hits, drawing a fresh value at every step.
        setLive ("randomEnabled", 1.0f);
        setLive ("randomRate", 10.0f); // "Track 2 Hits"
        setLive ("randomDejaVu", 0.0f);
        setLive ("randomSpread", 0.75f);
    }
};
} // namespace

TEST_F (IdleRandomHits, AnIdleTracksRandomStepsOnTheHitsOfTheTrackItFollows)
{
    auto& engine = processor->getEngine();
    const auto& random = engine.track (0).modulation.random;
    const auto& drums = engine.track (1).curves;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int blocksRendered = 0, missed = 0, strays = 0, blocksWithHits = 0;
    bool hitsBefore = false; // the drums hit in the block before
    float shown = engine.publishedSourceValue (0, 4);
    for (int b = 0; b < (int) (4.0 * rate) / blockSize; ++b)
    {
        processor->processBlock (buffer, midi);
        const float now = engine.publishedSourceValue (0, 4);
        if (engine.trackRendered[0])
            ++blocksRendered;
        else if (hitsBefore)
            missed += now == shown ? 1 : 0;
        else
            strays += now != shown ? 1 : 0;
        hitsBefore = drums.hitCounts[0] > 0;
        blocksWithHits += hitsBefore ? 1 : 0;
        shown = now;
    }
    EXPECT_LT (blocksRendered, 30) << "track 1 idles once its tail has passed";
    ASSERT_GT (blocksWithHits, 6) << "the drums hit";
    // Idle, the track takes the drums' hits of the block before.
    EXPECT_EQ (missed, 0) << "the Random value moves after every block with a hit";
    EXPECT_EQ (strays, 0) << "and only then";
    EXPECT_EQ (random.published.load(), random.output);
}
