// A track with Freeze on and nothing loaded has nothing to render, so the
// engine passes it over each block; its modulation still runs, as on any idle
// track: the LFO the editor's scope draws keeps moving through processBlock.
#include "TrackProcessorFixture.h"

#include "engine/DisplayFeeds.h"

#include <gtest/gtest.h>

namespace
{
class FrozenEmptyTrack : public vesmar::test::TrackProcessorTest
{
};

TEST_F (FrozenEmptyTrack, ItsLfoKeepsRunning)
{
    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    setLive ("lfoEnabled", 1.0f);
    setLive ("freeze", 1.0f);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto block = [&]
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        return granular::readLfoPhase (processor->getEngine(), 0, 0);
    };
    // past any tail the engine waits out before it passes the track over
    for (int b = 0; b < 4000; ++b)
        block();
    float phase = block();
    ASSERT_TRUE (mirror (0).readFlag (granular::slot::freeze));
    ASSERT_TRUE (mirror (0).readFlag (granular::slot::lfoEnabled));
    for (int b = 0; b < 20; ++b)
    {
        const float next = block();
        EXPECT_NE (next, phase) << "block " << b;
        phase = next;
    }
    processor->releaseResources();
}
} // namespace
