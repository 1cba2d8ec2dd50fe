// What prepareToPlay leaves each track with, heard through processBlock: the
// tracks' random slice walks start from sequences of their own.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "engine/Track.h"
#include "support/ChordAndDrumsSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace vesmar::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

class PrepareToPlay : public TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        const auto file = root.getChildFile ("chord-and-drums.wav");
        ASSERT_TRUE (writeWav (file, makeChordAndDrumsSource (rate, 4.0), rate));
        for (int t = 0; t < 2; ++t)
            ASSERT_TRUE (processor->loadSampleIntoTrack (file, t));
    }

    // Sets a value on track 0 (the active one) and on track 1 alike.
    void setBoth (const char* id, float value)
    {
        setLive (id, value);
        processor->setTrackParameterValue (1, id, value);
    }

    // The slice each of the two tracks plays at the end of every block.
    std::array<std::vector<int>, 2> walk (int blocks)
    {
        std::array<std::vector<int>, 2> slices;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int t = 0; t < 2; ++t)
                slices[(size_t) t].push_back (processor->getEngine().track (t).snapshotState.slices.index);
        }
        return slices;
    }
};
} // namespace

// Two tracks on the same sample, both cut into 8 slices that the walk jumps
// between at random: each jumps its own way instead of both playing the same
// slice order in step.
TEST_F (PrepareToPlay, TracksWalkTheirSlicesEachTheirOwnWay)
{
    setBoth ("sliceCount", 8.0f);
    setBoth ("sliceStep", -100.0f); // a random jump at every slice end
    setBoth ("grainEnginePlaying", 1.0f);
    processor->publishStoredTrackParameters (1);

    const auto slices = walk ((int) (8.0 * rate) / blockSize);
    int moves[2] {}, apart = 0;
    for (size_t b = 1; b < slices[0].size(); ++b)
    {
        for (int t = 0; t < 2; ++t)
            moves[t] += slices[(size_t) t][b] != slices[(size_t) t][b - 1] ? 1 : 0;
        apart += slices[0][b] != slices[1][b] ? 1 : 0;
    }
    EXPECT_GE (moves[0], 8) << "track 0 walks its slices";
    EXPECT_GE (moves[1], 8) << "track 1 walks its slices";
    EXPECT_GT (apart, (int) slices[0].size() / 4) << "blocks in which the two tracks play different slices";
}
