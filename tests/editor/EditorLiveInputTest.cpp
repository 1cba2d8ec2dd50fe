// Options > "Live Input" through a prepared processor, as the app runs it:
// the input reaches every track's record buffer from the first block on, and
// choosing Live Input must play what comes in from then on, not the silence
// the buffer took in before a source was connected.
#include "EditorTestSupport.h"
#include "engine/Track.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

class EditorLiveInput : public vesmar::test::EditorBoxTest
{
protected:
    // Runs `seconds` of blocks with `amplitude` of a 440 Hz sine on both
    // inputs; returns the output peak over the last half second.
    float run (double seconds, float amplitude)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const int blocks = (int) (seconds * rate / blockSize);
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const float v =
                    amplitude
                    * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) (clock + i) / rate);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            clock += blockSize;
            processor->processBlock (buffer, midi);
            if (b >= blocks - (int) (0.5 * rate / blockSize))
                peak = juce::jmax (peak, buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
        }
        return peak;
    }

    std::int64_t clock = 0;
};
} // namespace

TEST_F (EditorLiveInput, ChoosingLiveInputPlaysTheInputThatComesInFromThen)
{
    processor->setPlayConfigDetails (2, 2, rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    set ("grainEnginePlaying", 1.0f);
    EXPECT_EQ (run (4.0, 0.0f), 0.0f) << "no source yet";

    // A source connected, then Live Input chosen.
    run (0.5, 0.3f);
    editor->onOptionsMenuResult (5, true);
    ASSERT_GT (get ("sourceMode"), 0.5f);
    const float peak = run (1.5, 0.3f);
    EXPECT_GT (peak, 0.05f) << "the grains read the buffer from before the choice";
}

TEST_F (EditorLiveInput, LeavingLiveInputStartsTheTracksModulationAfresh)
{
    processor->setPlayConfigDetails (2, 2, rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    editor->selectTrack (2);
    run (0.1, 0.0f);

    editor->onOptionsMenuResult (5, true);
    ASSERT_GT (get ("sourceMode"), 0.5f);
    EXPECT_FALSE (processor->modulationResetRequests[2].load()) << "entering Live Input changes only the source";

    editor->onOptionsMenuResult (5, true);
    ASSERT_LT (get ("sourceMode"), 0.5f);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (processor->modulationResetRequests[(size_t) t].load(), t == 2) << t;
    run (0.1, 0.0f);
    EXPECT_FALSE (processor->modulationResetRequests[2].load()) << "the next block takes the request";
    EXPECT_FALSE (processor->getEngine().track (2).modulation.pendingReset.load()) << "and the track uses it";
}
