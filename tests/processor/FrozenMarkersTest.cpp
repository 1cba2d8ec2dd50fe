// A frozen track that plays the user's slice markers (the Markers and Sequence
// freeze rhythms): each marker's level is measured once per set of markers,
// when they arrive on the audio side, and the blocks stay allocation-free.
// With no marker, or a Sequence grid without a hit in its used rows, the
// freeze has nothing to play and stays silent (no free-running drone).
#include "TrackProcessorFixture.h"

#include "engine/DisplayFeeds.h"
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

    // Renders `blocks` blocks; returns the largest output sample.
    float run (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, blockSize));
        }
        return peak;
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

// Frozen with Play off, so only the freeze sounds. A marker style with
// nothing to play (no marker; a Sequence grid whose used rows hold no hit)
// runs no freeze clock: no event, no freeze grain, silence, and the editor is
// told. Given a marker and a hit, the same freeze plays.
TEST_F (FrozenMarkers, AMarkerFreezeWithNothingToPlayIsSilent)
{
    struct Case
    {
        const char* name;
        float style;
        std::vector<float> markers;
        int hitRow; // -1: an empty grid
    };
    const Case cases[] {
        { "Markers without markers", 7.0f, {}, 0 },
        { "Sequence without markers", 8.0f, {}, 0 },
        { "Sequence, hits only below the used rows", 8.0f, { 0.1f, 0.6f }, 5 },
        { "Sequence, an empty grid", 8.0f, { 0.1f, 0.6f }, -1 },
    };
    const auto startedFreezeGrains = [&]
    {
        const auto& pools = processor->getEngine().track (0).grains.freezePools;
        int n = 0;
        for (const auto& pool : pools)
            for (const auto& grain : pool)
                n += grain.active ? 1 : 0;
        return n;
    };
    setLive ("grainEnginePlaying", 0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setLive ("freeze", 0.0f);
        run (4);
        setLive ("freezeStyle", c.style);
        granular::TrackPattern pattern;
        if (c.hitRow >= 0)
            for (int step = 0; step < 16; step += 4)
                pattern.hitLength[c.hitRow][step] = 4;
        processor->setTrackPattern (0, pattern);
        processor->setTrackMarkers (0, c.markers);
        run (2 * (int) (rate / blockSize)); // the last grains of the case before die out
        ASSERT_LT (run (4), 1.0e-5f) << "silent before the freeze";

        setLive ("freeze", 1.0f);
        const int events = schedule().eventCount;
        const float peak = run ((int) (rate / blockSize)); // a second
        EXPECT_LT (peak, 1.0e-5f);
        EXPECT_EQ (startedFreezeGrains(), 0);
        EXPECT_EQ (schedule().eventCount, events);
        EXPECT_TRUE (granular::readFreezeStyleLocked (processor->getEngine(), 0));
    }

    // a marker and a hit in its row: the freeze plays
    setLive ("freeze", 0.0f);
    run (2 * (int) (rate / blockSize));
    placeMarkers ({ 0.1f, 0.6f });
    setLive ("freeze", 1.0f);
    EXPECT_GT (run ((int) (rate / blockSize)), 0.01f);
    EXPECT_FALSE (granular::readFreezeStyleLocked (processor->getEngine(), 0));
}
