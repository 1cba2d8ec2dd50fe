// A new sound for a track starts its modulation afresh: after a preset or a
// restored state a stepped LFO takes the new shape's step at once and the
// Random source takes a step of the new loop, instead of holding the old
// sound's value until the next step comes round (a minute for a 0.01 Hz LFO
// of two steps, eight seconds for Random at "4/1"). Heard as the pan of the
// track, through processBlock.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "engine/Track.h"
#include "state/PatternStrings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using namespace vesmar::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Param
{
    const char* id;
    float value;
};

// A preset tree of the parameters given, the rest left to their defaults.
juce::ValueTree presetOf (std::initializer_list<Param> params, const juce::String& randomLoop = {})
{
    juce::ValueTree preset ("PARAMETERS");
    for (const auto& p : params)
        preset.appendChild (juce::ValueTree ("PARAM", { { "id", p.id }, { "value", p.value } }), nullptr);
    if (randomLoop.isNotEmpty())
        preset.setProperty ("randomLoop", randomLoop, nullptr);
    return preset;
}

// A Random loop of one value, replayed for ever at deja vu 1.
juce::String loopOf (float value)
{
    granular::RandomLoopPost loop;
    loop.values[0] = value;
    loop.valid[0] = 1;
    return granular::state::formatRandomLoop (loop);
}

// A stepped LFO of two steps, slow enough to stay in its first step, on the
// pan. Step one of a sine is +1, of a ramp -1.
juce::ValueTree steppedLfo (int shape)
{
    return presetOf ({ { "panSpread", 0.0f },
                       { "lfoEnabled", 1.0f },
                       { "lfoShape", (float) shape },
                       { "lfoSteps", 2.0f },
                       { "lfoRateHz", 0.01f },
                       { "lfoToPan", 1.0f } });
}

// Random at "4/1" (a step every eight seconds) replaying a one-value loop, on
// the pan.
juce::ValueTree randomOn (float value)
{
    return presetOf ({ { "panSpread", 0.0f },
                       { "lfoEnabled", 0.0f },
                       { "randomEnabled", 1.0f },
                       { "randomRate", 1.0f },
                       { "randomDejaVu", 1.0f },
                       { "randomLength", 0.0f },
                       { "randomSpread", 0.75f },
                       { "randomToPan", 1.0f } },
                     loopOf (value));
}

class ModulationReset : public TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        prepare (rate, blockSize);
        juce::AudioBuffer<float> noise (1, (int) (4.0 * rate));
        juce::Random random (3);
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (0, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        ASSERT_TRUE (loadSource (0, noise, rate));
        setLive ("grainEnginePlaying", 1.0f);
    }

    // The balance of right over left in dB over `seconds` of sound, from its
    // second quarter on (the grains started before have ended by then).
    double balanceOver (double seconds)
    {
        const int blocks = (int) (seconds * rate) / blockSize;
        double left = 0.0, right = 0.0;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            if (b < blocks / 4)
                continue;
            for (int i = 0; i < blockSize; ++i)
            {
                left += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
                right += (double) buffer.getSample (1, i) * buffer.getSample (1, i);
            }
        }
        EXPECT_GT (left + right, 1e-3) << "the track sounds";
        return decibels (right / std::max (left, 1e-30));
    }

    void apply (const juce::ValueTree& preset) { processor->applyPresetState (preset, {}); }
};
} // namespace

TEST_F (ModulationReset, APresetMovesAHeldModulationValueAtOnce)
{
    struct Case
    {
        const char* name;
        juce::ValueTree before, after;
    };
    const Case cases[] {
        { "stepped LFO: sine then ramp", steppedLfo (0), steppedLfo (4) },
        { "Random: a loop of 0.9 then one of -0.9", randomOn (0.9f), randomOn (-0.9f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        apply (c.before);
        const double before = balanceOver (1.0);
        EXPECT_GT (std::abs (before), 6.0) << "the modulation pans the track to one side";
        apply (c.after);
        const double after = balanceOver (0.5);
        EXPECT_GT (std::abs (after), 6.0);
        EXPECT_LT (before * after, 0.0) << "the new preset pans to the other side within half a second";
    }
}

TEST_F (ModulationReset, ARestoredStateMovesTheRandomValueAtOnce)
{
    apply (randomOn (-0.9f));
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    apply (randomOn (0.9f));
    const double before = balanceOver (1.0);
    EXPECT_GT (std::abs (before), 6.0);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    const double after = balanceOver (0.5);
    EXPECT_LT (before * after, 0.0) << "the restored loop is heard at once";
}

TEST_F (ModulationReset, EveryRewriteOfATracksSoundAsksForItOnceAndTheBlockTakesIt)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    apply (presetOf ({}));
    EXPECT_TRUE (processor->modulationResetRequests[0].load()) << "a preset asks for its track";
    EXPECT_FALSE (processor->modulationResetRequests[1].load());
    processor->processBlock (buffer, midi);
    EXPECT_FALSE (processor->modulationResetRequests[0].load()) << "the block took it";
    EXPECT_FALSE (processor->getEngine().track (0).modulation.pendingReset.load()) << "and the track used it";

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE (processor->modulationResetRequests[(size_t) t].load()) << "a restore asks for every track";
    processor->processBlock (buffer, midi);
    for (int t = 0; t < 4; ++t)
    {
        EXPECT_FALSE (processor->modulationResetRequests[(size_t) t].load());
        EXPECT_FALSE (processor->getEngine().track (t).modulation.pendingReset.load()) << t;
    }
}
