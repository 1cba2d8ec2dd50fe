// The saved-state encoder reads a track's published Random loop on the message
// thread while the audio thread renders and republishes it every block (the
// thread sanitizer lane proves the loop is shared without a race).
#include "TrackProcessorFixture.h"

#include "engine/Track.h"
#include "state/PatternStrings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using RandomLoopEncode = vesmar::test::TrackProcessorTest;

TEST_F (RandomLoopEncode, LoopIsEncodedWhileTheTrackRenders)
{
    auto& p = *processor;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    setLive ("sourceMode", 1.0f); // Live Input: the track renders without a sample
    setLive ("randomEnabled", 1.0f);
    setLive ("randomRate", 8.0f); // 1/32: a fresh draw every few blocks
    setLive ("randomLength", 4.0f);
    setLive ("grainEnginePlaying", 1.0f);

    std::atomic<bool> done { false };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            for (int block = 0; block < 300; ++block)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (c, i, 0.25f * (float) std::sin (0.05 * (block * 512 + i)));
                p.processBlock (buffer, midi);
            }
            done.store (true);
        });
    int reads = 0;
    juce::String last;
    do
    {
        last = p.encodeTrackPattern (0, granular::state::randomLoopField);
        ++reads;
    } while (! done.load());
    audio.join();
    EXPECT_GT (reads, 0);

    // The loop the render left behind: the steps drew values into it.
    const auto encoded = p.encodeTrackPattern (0, granular::state::randomLoopField);
    const auto& random = p.getEngine().track (0).modulation.random;
    int valid = 0;
    for (int i = 0; i < 32; ++i)
        valid += random.publishedValid[i] ? 1 : 0;
    EXPECT_GT (valid, 0);
    EXPECT_TRUE (encoded.isNotEmpty());
}
