// The instrument left idle before it plays: seconds of nothing loaded and
// nothing playing (the stages that rest on silence pass it over), then a
// sample loaded and played through a preset with a reverb and a delay, Play
// off and the tail left to decay back to rest, then Play on again. The sound
// and the meters' readings are pinned to the instrument that ran every stage
// on every sample, by a hash of their bits.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "state/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

struct IdleCase
{
    const char* name;
    int outputs;
    const char* preset;
    std::uint64_t soundHash;
};

class IdleThenPlay : public vesmar::test::TrackProcessorTest
{
protected:
    // 3 s of a soft chord with a click every half second, written as a WAV
    // file and loaded through the processor's own load call.
    void install()
    {
        const int n = (int) (3.0 * rate);
        juce::AudioBuffer<float> source (2, n);
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) i / rate;
            double v = 0.0;
            for (double hz : { 220.0, 277.18, 329.63 })
                v += 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t);
            v += std::fmod (t, 0.5) < 0.002 ? 0.5 : 0.0;
            source.setSample (0, i, (float) v);
            source.setSample (1, i, (float) (0.9 * v));
        }
        const auto file = root.getChildFile ("idle source.wav");
        ASSERT_TRUE (vesmar::test::writeWav (file, source, rate));
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, 0));
    }

    void applyPreset (const char* name)
    {
        for (const auto& preset : granular::presets::getFactoryPresets())
            if (preset.name == name)
            {
                processor->applyPresetState (
                    granular::presets::makeFactoryPresetTree (preset, processor->getValueTreeState().state.getType()),
                    {});
                return;
            }
        FAIL() << "no factory preset " << name;
    }

    // Runs the seconds block by block, folding every output bit into hash;
    // returns the peak.
    float run (double seconds, int outputs)
    {
        float peak = 0.0f;
        juce::AudioBuffer<float> buffer (std::max (2, outputs), blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < (int) std::ceil (seconds * rate / blockSize); ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int c = 0; c < outputs; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    fold (buffer.getSample (c, i));
                    peak = std::max (peak, std::abs (buffer.getSample (c, i)));
                }
        }
        return peak;
    }

    void fold (float v)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }

    std::uint64_t hash = 1469598103934665603ull;
};

const IdleCase idleCases[] = {
    { "stereo", 2, "Wandering Drone", 0x88624ad885a62168ull },
    { "mono", 1, "Wandering Drone", 0xbaad52f6be2788a5ull },
    { "stereo, a shimmer reverb", 2, "Shimmer Halo", 0x9c1c7cda5d6913fdull },
};
} // namespace

TEST_F (IdleThenPlay, SoundsAndMetersAsWhenEveryStageRanAllAlong)
{
    for (const auto& c : idleCases)
    {
        SCOPED_TRACE (c.name);
        processor = std::make_unique<GranularSynthAudioProcessor>();
        hash = 1469598103934665603ull;
        processor->setPlayConfigDetails (2, c.outputs, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);

        EXPECT_EQ (run (3.0, c.outputs), 0.0f);
        install();
        applyPreset (c.preset);
        setLive ("grainEnginePlaying", 1.0f);
        EXPECT_GT (run (1.5, c.outputs), 0.01f);
        setLive ("grainEnginePlaying", 0.0f);
        EXPECT_GT (run (1.0, c.outputs), 1e-4f) << "the tail sounds";
        // the master's subsonic filter, in double precision, takes the
        // longest to decay to +0.0
        run (39.0, c.outputs);
        {
            const auto& bus = processor->getEngine().masterBus;
            EXPECT_TRUE (bus.limiter.restsOnSilence() && bus.masterDrive.restsOnSilence())
                << "the tail has decayed to rest";
        }
        setLive ("grainEnginePlaying", 1.0f);
        EXPECT_GT (run (0.5, c.outputs), 0.01f);

        auto& meter = processor->getLoudnessMeter();
        for (float reading : { meter.getShortTermLufs(), meter.getIntegratedLufs(), meter.takeTruePeakLeft(),
                               meter.takeTruePeakRight() })
            fold (reading);
        EXPECT_EQ (hash, c.soundHash) << std::hex << "0x" << hash;
    }
}
