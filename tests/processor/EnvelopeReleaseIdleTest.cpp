// A one-shot cloud envelope on Play runs its release out after Play stops,
// although the track has gone silent: the track renders on until the
// envelope is idle, then idles. Otherwise the envelope would stand in its
// release while the track idles, show that level, and start its next attack
// from there instead of from silence.
#include "TrackProcessorFixture.h"

#include "engine/Track.h"

#include <gtest/gtest.h>

namespace
{
using vesmar::test::TrackProcessorTest;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int cloudEnvSource = 3; // the Cloud Env modulation source

class EnvelopeReleaseIdle : public TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        prepare (rate, blockSize);
        ASSERT_TRUE (loadSine (0, 330.0, 2.0, rate));
        // A plain one-shot on Play with a slow attack and a three-second
        // release, steering the grain size (no volume route keeps the track
        // sounding while it releases).
        setLive ("cloudEnvEnabled", 1.0f);
        setLive ("cloudEnvAttackMs", 2000.0f);
        setLive ("cloudEnvSustain", 1.0f);
        setLive ("cloudEnvReleaseMs", 3000.0f);
        setLive ("cloudEnvToGrainSize", 0.5f);
    }

    void run (double seconds)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < (int) (seconds * rate) / blockSize; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    }

    float envelopeShown() { return processor->getEngine().publishedSourceValue (0, cloudEnvSource); }
};
} // namespace

TEST_F (EnvelopeReleaseIdle, AReleasingOneShotRunsOutBeforeTheTrackIdles)
{
    setLive ("grainEnginePlaying", 1.0f);
    run (3.0);
    ASSERT_GT (envelopeShown(), 0.9f) << "the envelope has risen";

    setLive ("grainEnginePlaying", 0.0f);
    run (1.0);
    EXPECT_TRUE (processor->getEngine().trackRendered[0]) << "the track renders while the envelope releases";
    EXPECT_GT (envelopeShown(), 0.2f);
    run (3.0);
    EXPECT_FALSE (processor->getEngine().trackRendered[0]) << "the track idles once the release is over";
    EXPECT_LT (envelopeShown(), 0.01f) << "the envelope shows its end";

    // Play again: the attack starts from silence.
    setLive ("grainEnginePlaying", 1.0f);
    run (0.1);
    EXPECT_LT (envelopeShown(), 0.1f);
}
