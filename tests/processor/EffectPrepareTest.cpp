// What the track's prepare leaves in the effect units, met where the user
// meets it: the device starts (or restarts at another rate and block size),
// and the processor's blocks run the chain over a playing sample.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "engine/Track.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class EffectPrepare : public vesmar::test::TrackProcessorTest
{
protected:
    // Clicks every 0.15 s over a low tone: hits for the body's detector and
    // sound for the reverb.
    void loadClicks()
    {
        constexpr double sourceRate = 48000.0;
        juce::AudioBuffer<float> source (2, (int) (4.0 * sourceRate));
        for (int i = 0; i < source.getNumSamples(); ++i)
        {
            const int inBeat = i % 7200;
            const float click = inBeat < 240 ? 0.8f * std::exp (-(float) inBeat / 40.0f) : 0.0f;
            const float v = click + 0.1f * (float) std::sin (0.02 * i);
            source.setSample (0, i, v);
            source.setSample (1, i, v);
        }
        const auto file = root.getChildFile ("clicks.wav");
        ASSERT_TRUE (vesmar::test::writeWav (file, source, sourceRate));
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, 0));
        setLive ("grainEnginePlaying", 1.0f);
    }

    void start (double rate, int block)
    {
        processor->setPlayConfigDetails (2, 2, rate, block);
        processor->prepareToPlay (rate, block);
    }

    void run (int samples, int block)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        while (samples > 0)
        {
            const int n = std::min (samples, block);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            processor->processBlock (buffer, midi);
            samples -= n;
        }
    }

    granular::fx::TrackEffects& effects() { return processor->getEngine().track (0).effects; }
};
} // namespace

// A device restart re-prepares the body's hit detector: it starts with an
// empty block and no level, onset statistics, threshold or hold from the
// signal it heard at the old rate.
TEST_F (EffectPrepare, ARestartClearsTheHitDetectorsBlockAndLevels)
{
    loadClicks();
    setLive ("ringsEnabled", 1.0f);
    setLive ("ringsMix", 0.6f);
    setLive ("bodyVoices", 2.0f); // four voices, moved on by the hits
    setLive ("bodyStrum", 0.0f); // "Hits"
    start (48000.0, 256);
    run (48000 + 77, 256);
    const auto& heard = effects().hitDetector;
    ASSERT_GT (heard.agcEnvelope, 0.0f) << "the detector heard nothing";
    ASSERT_GT (heard.onsetVariance, 0.0f);
    ASSERT_NE (heard.blockFill, 0);

    start (44100.0, 512);
    const auto& d = effects().hitDetector;
    EXPECT_EQ (d.blockFill, 0);
    EXPECT_EQ (d.agcEnvelope, 0.0f);
    for (const auto* split : { &d.splitHigh, &d.splitLow })
    {
        EXPECT_EQ (split->lp, 0.0f);
        EXPECT_EQ (split->bp, 0.0f);
    }
    for (float v : { d.lowEnergy, d.midEnergy, d.highEnergy, d.lowLevel, d.midLevel, d.highLevel, d.onset, d.onsetMean,
                     d.onsetVariance, d.threshold })
        EXPECT_EQ (v, 0.0f);
    EXPECT_EQ (d.holdCountdown, 0);
    // and the coefficients are the new rate's
    EXPECT_EQ (d.agcAttack, 24000.0f / 44100.0f);
    EXPECT_EQ (d.holdBlocks, 18);
}

// A change of reverb type fades the wet path out over floor(0.03f x rate)
// samples (1,439 at 48 kHz, 1,322 at 44.1 kHz), switches on the last of them
// and fades back in.
TEST_F (EffectPrepare, TheReverbTypeSwitchTakesItsFadeLength)
{
    loadClicks();
    setLive ("reverbMix", 0.5f);
    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        setLive ("reverbType", 0.0f);
        start (rate, 256);
        run (256 * 40, 256);
        auto& typeSwitch = effects().reverb.typeSwitch;
        ASSERT_EQ (typeSwitch.currentType, 0);
        ASSERT_FALSE (typeSwitch.switching);

        const int fade = rate == 48000.0 ? 1439 : 1322;
        setLive ("reverbType", 4.0f); // "Hall"
        run (fade - 1, 256);
        EXPECT_TRUE (typeSwitch.switching);
        EXPECT_EQ (typeSwitch.currentType, 0);
        run (1, 256);
        EXPECT_FALSE (typeSwitch.switching) << "the switch did not happen on the fade's last sample";
        EXPECT_EQ (typeSwitch.currentType, 4);
        run (fade, 256);
        EXPECT_EQ (typeSwitch.fade.getCurrentValue(), 1.0f);
    }
}
