#include "EngineTestSupport.h"

#include "engine/BlockRender.h"
#include "engine/GrainJob.h"
#include "engine/Track.h"

#include <gtest/gtest.h>

#include <cmath>

using granular::GranularEngine;
using namespace enginetest;

namespace
{
// The playback step of the sounding cloud grains of track 0 (all of them
// the same with no pitch spread), or 0 when none sounds.
double soundingStep (GranularEngine& engine)
{
    for (const auto& g : engine.track (0).grains.cloudPools[0])
        if (g.active)
            return g.step;
    return 0.0;
}

juce::AudioBuffer<float> sine (double rate, double hz)
{
    const int n = (int) rate;
    juce::AudioBuffer<float> source (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            source.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return source;
}
} // namespace

// The level chain a grain reads is at the analysis rate, whatever the file's
// rate: a grain at pitch 0 steps through it at analysis rate / output rate.
TEST (GrainJobRate, AGrainStepsThroughTheLevelChainAtItsOwnRate)
{
    struct Case
    {
        double fileRate, analysisTarget, engineRate;
    };
    // analysed at the engine rate; at the rate an engine had before prepare
    for (const Case c : { Case { 44100.0, 48000.0, 48000.0 }, Case { 48000.0, 48000.0, 48000.0 },
                          Case { 48000.0, 44100.0, 48000.0 }, Case { 44100.0, 44100.0, 96000.0 } })
    {
        auto engine = makeEngine (0, 512, c.engineRate, 2);
        const auto source = sine (c.fileRate, 440.0);
        ASSERT_TRUE (
            granular::analyseSample (engine->track (0).analysis.state, source, c.fileRate, false, c.analysisTarget));
        engine->exchangeMirror (0, granular::slot::grainEnginePlaying, 1.0f);
        juce::AudioBuffer<float> buffer (2, 512);
        double step = 0.0;
        for (int b = 0; b < 40 && step == 0.0; ++b)
        {
            engine->renderEngineBlock (buffer, 512);
            step = soundingStep (*engine);
        }
        EXPECT_NEAR (std::abs (step), c.analysisTarget / c.engineRate, 1e-6)
            << c.fileRate << " " << c.analysisTarget << " " << c.engineRate;
    }
}
