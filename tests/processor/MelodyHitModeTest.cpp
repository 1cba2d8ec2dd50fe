// The body melody at chord rate Grain steps on the track's own grain hits:
// through processBlock of a prepared processor with a loaded sample.
#include "TrackProcessorFixture.h"

#include "engine/Track.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

class MelodyHitMode : public vesmar::test::TrackProcessorTest
{
protected:
    // Prepares the processor before loading the sine into track 0, then turns on the grains, the
    // melody and the body it plays. A density of 6 Hz gives roughly 18 hits in three seconds,
    // comfortably above the 12 the first test asks for.
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        prepare (rate, blockSize);
        loadSine (0, rate);

        setLive ("grainEnginePlaying", 1.0f);
        setLive ("densityHz", 6.0f);
        setLive ("grainSizeMs", 80.0f);
        setLive ("pitchScaleType", 1.0f);
        setLive ("melodyOn", 1.0f);
        // No rests, so each hit must give a note and the two counts can be compared directly.
        setLive ("melodyRest", 0.0f);
        setLive ("ringsEnabled", 1.0f);
        setLive ("melodyBody", 1.0f);
    }
};
} // namespace

TEST_F (MelodyHitMode, AtChordRateGrainTheMelodyStepsOnEveryGrainHit)
{
    setLive ("chordRate", 0.0f); // Grain
    auto& track = processor->getEngine().track (0);
    const auto& hits = track.grains.cloud.hits;
    const auto& melody = track.harmony.melody;
    const auto& clock = track.harmony.eventClock;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int totalHits = 0, steps = 0, blocksWithHits = 0;
    // Taken before the first block, so that a step made in that block is counted too.
    std::int64_t lastStep = melody.lastStep;
    for (int b = 0; b < (int) (3.0 * rate / blockSize); ++b)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        ASSERT_TRUE (track.harmony.melodyEventSources[0]) << "hit mode";
        ASSERT_TRUE (hits.enabled);
        const int n = hits.count;
        // Checked before the loop below, which uses the hit count to index the melody's notes.
        ASSERT_EQ (clock.collectedCount, n) << "one melody note per hit, block " << b;
        for (int k = 0; k < n; ++k)
            EXPECT_EQ (melody.notes[k].sample, hits.entries[k].sampleOffset) << "the note sounds at its hit";
        if (n > 0)
        {
            ++blocksWithHits;
            EXPECT_EQ (melody.lastStep, hits.entries[n - 1].hitNumber) << "the melody stands on the last hit";
        }
        // Adds the difference rather than 1, so several steps within one block all count. A step
        // in a block without hits also lands in the sum and breaks the equality with totalHits at
        // the end.
        if (melody.lastStep != lastStep)
            steps += (int) (melody.lastStep - lastStep);
        lastStep = melody.lastStep;
        totalHits += n;
    }
    EXPECT_GE (totalHits, 12);
    EXPECT_EQ (steps, totalHits) << "one step per hit, none between";
    // The two counts are equal only if no block held two hits; a block of 256 samples lasts about
    // 5.3 ms.
    EXPECT_EQ (blocksWithHits, totalHits) << "hits lie a 32nd note apart at least";
}

TEST_F (MelodyHitMode, AtAClockRateTheMelodyIgnoresTheHits)
{
    setLive ("chordRate", 2.0f); // Beat
    auto& track = processor->getEngine().track (0);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < (int) (1.0 * rate / blockSize); ++b)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        // Both entries must stay off, and the hit list must be disabled and empty, in each of the
        // 187 blocks.
        EXPECT_FALSE (track.harmony.melodyEventSources[0] || track.harmony.melodyEventSources[1]);
        EXPECT_FALSE (track.grains.cloud.hits.enabled);
        EXPECT_EQ (track.grains.cloud.hits.count, 0);
    }
}
