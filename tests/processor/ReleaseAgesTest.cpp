// With envelopes of their own per voice (Note mode, "MIDI Keyboard Plays", a
// one-shot cloud envelope), every key let go releases on its own: a new key
// does not cut the release tails of the keys just let go. Played with MIDI
// notes through processBlock.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace vesmar::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

class ReleaseAges : public TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        prepare (rate, blockSize);
        ASSERT_TRUE (loadSine (0, 220.0, 4.0, rate));
        setLive ("midiControlEnabled", 1.0f);
        setLive ("densitySyncEnabled", 1.0f);
        setLive ("densitySyncDivision", 20.0f); // Note
        setLive ("cloudEnvEnabled", 1.0f);
        setLive ("cloudEnvAttackMs", 10.0f);
        setLive ("cloudEnvSustain", 1.0f);
        setLive ("cloudEnvReleaseMs", 1500.0f);
        setLive ("cloudEnvToVolume", 1.0f);
        setLive ("grainEnginePlaying", 1.0f);
    }

    // Keys 62 and 72 held for half a second and let go together, then key 64
    // down 30 ms later (into the first slot, the lowest free one). Returns the
    // left channel from the release on.
    std::vector<float> play()
    {
        const int down = 8, up = down + (int) (0.5 * rate) / blockSize, third = up + (int) (0.03 * rate) / blockSize;
        std::vector<float> heard;
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < up + (int) (1.0 * rate) / blockSize; ++b)
        {
            juce::MidiBuffer midi;
            if (b == down)
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
            }
            if (b == up)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, 62), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 72), 0);
            }
            if (b == third)
                midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
            buffer.clear();
            processor->processBlock (buffer, midi);
            if (b >= up)
                heard.insert (heard.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        return heard;
    }
};
} // namespace

TEST_F (ReleaseAges, ANewKeyLeavesTheTailsOfTheKeysLetGo)
{
    // Key 64 takes the first slot; key 72 (C5, 523 Hz in Note mode) releases
    // in the second for a second and a half. Between 0.15 s and 0.6 s after
    // the release both are heard.
    const auto heard = play();
    const auto power = powerSpectrum (heard, (size_t) (0.15 * rate), (size_t) (0.6 * rate), 8192);
    const double newKey = spectrumBand (power, rate, 310.0, 350.0); // E4, 330 Hz
    const double tail = spectrumBand (power, rate, 500.0, 545.0);
    EXPECT_GT (newKey, 1.0) << "the new key sounds";
    EXPECT_GT (tail, 0.1 * newKey) << "the released key's tail goes on under it";
}
