// A frozen track that plays the user's slice markers (the Markers and Sequence
// freeze rhythms): each marker's level is measured once per set of markers,
// when they arrive on the audio side, and the blocks stay allocation-free.
#include "TrackProcessorFixture.h"

#include "engine/Track.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
// Four one-second sections of a 220 Hz sine, each at its own level.
constexpr float levels[4] { 0.1f, 0.2f, 0.4f, 0.8f };

class FrozenMarkers : public vesmar::test::TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        const int n = (int) (4.0 * rate);
        juce::AudioBuffer<float> source (2, n);
        for (int i = 0; i < n; ++i)
        {
            const float v =
                levels[i / (int) rate] * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate);
            source.setSample (0, i, v);
            source.setSample (1, i, v);
        }
        const auto file = root.getChildFile ("sections.wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (source, 0, n));
        }
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, 0));
        setLive ("grainEnginePlaying", 1.0f);
        setLive ("freeze", 1.0f);
    }

    void run (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    }

    // As an Alt+click stores them: the pattern first, then the markers.
    void placeMarkers (const std::vector<float>& positions)
    {
        granular::TrackPattern pattern;
        for (int row = 0; row < 16; ++row)
            for (int step = 0; step < 16; step += 2)
                pattern.hitLength[row][step] = 4;
        processor->setTrackPattern (0, pattern);
        processor->setTrackMarkers (0, positions);
    }

    const granular::TrackFreezeSchedule& schedule() { return processor->getEngine().track (0).freezeSchedule; }
};
} // namespace

TEST_F (FrozenMarkers, EachMarkersLevelIsMeasuredWhenTheMarkersArrive)
{
    for (const float style : { 7.0f, 8.0f }) // Markers, Sequence
    {
        SCOPED_TRACE (style);
        setLive ("freezeStyle", style);
        placeMarkers ({ 0.1f, 0.35f, 0.6f, 0.85f });
        run (40);
        const auto& fs = schedule();
        ASSERT_EQ (fs.userMarkerPeakCount, 4);
        for (int m = 0; m < 4; ++m)
            EXPECT_NEAR (fs.userMarkerPeaks[m], levels[m], 0.01f) << "marker " << m;

        // A marker moved into another section: measured again, once.
        placeMarkers ({ 0.1f, 0.35f, 0.6f, 0.3f });
        run (40);
        ASSERT_EQ (fs.userMarkerPeakCount, 4);
        EXPECT_NEAR (fs.userMarkerPeaks[0], levels[0], 0.01f);
        EXPECT_NEAR (fs.userMarkerPeaks[1], levels[1], 0.01f) << "0.3 sorts before 0.35";
        EXPECT_NEAR (fs.userMarkerPeaks[3], levels[2], 0.01f);
    }
}

TEST_F (FrozenMarkers, MarkerEditsAndTheBlocksAfterThemAllocateNothingOnTheAudioSide)
{
    setLive ("freezeStyle", 8.0f);
    placeMarkers ({ 0.1f, 0.35f });
    run (40);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int edit = 0; edit < 4; ++edit)
    {
        placeMarkers ({ 0.1f, 0.35f, 0.5f + 0.1f * (float) edit });
        vesmar::test::AllocationCounter allocations;
        for (int b = 0; b < 20; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
        EXPECT_EQ (allocations.count(), 0u) << "edit " << edit;
    }
    EXPECT_EQ (schedule().userMarkerPeakCount, 3);
}
