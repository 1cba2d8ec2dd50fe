// A freeze whose source is the live input: Freeze Position reads the record
// ring from its oldest sample (0) to its newest (1), and the routes to Freeze
// Position move it, heard through processBlock of a prepared processor that
// records its input.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "engine/Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 4096;
// The record ring holds 16 s; after 24 s of input it has wrapped, so its
// write head stands half-way along it.
constexpr double recordSeconds = 24.0;
// The last four seconds of input before the freeze are the high tone.
constexpr double lowHz = 300.0, highHz = 1000.0;
constexpr double highFrom = 20.0;

double inputHz (double t) { return t < highFrom ? lowHz : highHz; }

// The power of x at one frequency (a Hann-windowed DFT bin).
double powerAt (const std::vector<float>& x, double hz)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * vesmar::test::soundPi * hz / rate;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double h = 0.5 - 0.5 * std::cos (2.0 * vesmar::test::soundPi * (double) i / (double) x.size());
        re += h * x[i] * std::cos (w * (double) i);
        im -= h * x[i] * std::sin (w * (double) i);
    }
    return re * re + im * im;
}

using Settings = std::vector<std::pair<const char*, float>>;

struct Case
{
    const char* name;
    Settings settings;
    double expectedHz; // the tone the frozen grains must play
};

class LiveFreeze : public vesmar::test::TrackProcessorTest
{
protected:
    // A prepared processor on Live Input that records `recordSeconds` of the
    // tones with Play off, then freezes and plays 1.5 s; returns the left
    // channel after the freeze has settled.
    std::vector<float> freezeAfterRecording (const Settings& settings)
    {
        processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        setLive ("sourceMode", 1.0f);
        setLive ("grainSizeMs", 80.0f);
        for (const auto& [id, value] : settings)
            setLive (id, value);

        juce::AudioBuffer<float> buffer (2, blockSize);
        double phase = 0.0;
        std::int64_t clock = 0;
        const auto feed = [&]
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = 0.3f * (float) std::sin (phase);
                phase += 2.0 * vesmar::test::soundPi * inputHz ((double) clock++ / rate) / rate;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
        };
        const int recordBlocks = (int) (recordSeconds * rate / blockSize);
        for (int b = 0; b < recordBlocks; ++b)
        {
            feed();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            if ((b + 1) % 2 == 0)
                processor->runHousekeeping();
        }
        setLive ("freeze", 1.0f);
        std::vector<float> out;
        const int playBlocks = (int) (1.5 * rate / blockSize);
        const int settleBlocks = (int) (0.3 * rate / blockSize);
        for (int b = 0; b < playBlocks; ++b)
        {
            feed(); // the input goes on; the frozen ring no longer takes it
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            if (b >= settleBlocks)
                for (int i = 0; i < blockSize; ++i)
                    out.push_back (buffer.getSample (0, i));
        }
        return out;
    }
};

TEST_F (LiveFreeze, FreezePositionReadsTheRecordRingFromOldestToNewest)
{
    // The ring holds 8 s .. 24 s of input, oldest first: position p plays the
    // input of 8 + 16 p seconds, the high tone from p = 0.75 on.
    const Case cases[] = {
        { "position 0.95: the newest input", { { "freezePositionNorm", 0.95f } }, highHz },
        { "position 0.4: older input", { { "freezePositionNorm", 0.4f } }, lowHz },
        { "position 0.1: near the oldest", { { "freezePositionNorm", 0.1f } }, lowHz },
        // LFO 1 as a slow square started in its high half (high for the
        // whole render) at full depth moves the position by half the ring:
        // 0.4 to 0.9
        { "position 0.4 moved by LFO 1 to 0.9",
          { { "freezePositionNorm", 0.4f },
            { "lfoShape", 2.0f },
            { "lfoRateHz", 0.01f },
            { "lfoStartPhase", 180.0f },
            { "lfo1ToFreezePos", 1.0f } },
          highHz },
        // a rhythm style finds no markers on the live input and runs free,
        // still following the routes
        { "Rhythm 1 style, position 0.4 moved by LFO 1 to 0.9",
          { { "freezeStyle", 1.0f },
            { "freezePositionNorm", 0.4f },
            { "lfoShape", 2.0f },
            { "lfoRateHz", 0.01f },
            { "lfoStartPhase", 180.0f },
            { "lfo1ToFreezePos", 1.0f } },
          highHz },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = freezeAfterRecording (c.settings);
        ASSERT_FALSE (out.empty());
        const double high = powerAt (out, highHz), low = powerAt (out, lowHz);
        const double total = high + low;
        ASSERT_GT (total, 1e-3) << "the frozen input is silent";
        const double wanted = c.expectedHz == highHz ? high : low;
        EXPECT_GT (wanted / total, 0.9) << "the 300 Hz share is " << low / total << ", the 1 kHz share "
                                        << high / total;
    }
}
} // namespace
