#include "effects/FmVoice.h"

#include "BodyTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using granular::fx::FmVoice;

TEST (BodyFmVoice, RatioTableHasItsPlateaus)
{
    const std::pair<float, float> cases[] = {
        { -1.0f, -12.0f },         { 0.0f, -12.0f }, { 13.0f / 128.0f, -6.0f }, { 0.25f, 0.16f },
        { 31.5f / 128.0f, 0.08f }, { 0.5f, 12.16f }, { 60.0f / 128.0f, 12.0f }, { 96.0f / 128.0f, 24.0f },
        { 0.99999f, 36.0f },       { 2.0f, 36.0f },
    };
    for (const auto& [structure, semitones] : cases)
        EXPECT_NEAR (granular::fx::fmRatioSemitones (structure), semitones, 1e-4f) << structure;
}

// At full damping the release is off: the voice drones from silence, its
// right channel the bare modulator at f0 x ratio.
TEST (BodyFmVoice, FullDampingDronesAtTheModulatorRatio)
{
    struct Case
    {
        float structure;
        double ratio;
    };
    const Case cases[] = { { 0.5f, std::exp2 (12.16 / 12.0) }, { 0.0f, 0.5 }, { 0.234f, 1.0 }, { 0.75f, 4.0 } };
    for (const auto& c : cases)
    {
        auto voice = std::make_unique<FmVoice>();
        voice->prepare (48000.0);
        voice->f0 = 220.0f / 48000.0f;
        voice->structure = c.structure;
        voice->brightness = 0.0f;
        voice->damping = 1.0f;
        voice->position = 0.5f;
        std::vector<float> right;
        for (int i = 0; i < 48000; ++i)
        {
            const auto o = voice->process (0.0f);
            if (i >= 9600)
                right.push_back (o.right);
        }
        EXPECT_NEAR (voice->amplitude, 1.0f, 1e-3f);
        EXPECT_NEAR (bodytest::zeroCrossingFrequency (right, 48000.0) / (220.0 * c.ratio), 1.0, 1e-3) << c.structure;
    }
}

TEST (BodyFmVoice, SilenceStaysSilentBelowFullDamping)
{
    auto voice = std::make_unique<FmVoice>();
    voice->prepare (48000.0);
    voice->damping = 0.5f;
    for (int i = 0; i < 4800; ++i)
    {
        const auto o = voice->process (0.0f);
        ASSERT_EQ (o.left, 0.0f);
        ASSERT_EQ (o.right, 0.0f);
    }
}

TEST (BodyFmVoice, ModulatorRateIsLimitedToHalfTheRate)
{
    auto voice = std::make_unique<FmVoice>();
    voice->prepare (48000.0);
    voice->f0 = 0.3f;
    voice->structure = 0.99f;
    for (int i = 0; i < 48; ++i)
        voice->process (0.1f);
    EXPECT_EQ (voice->lastModulator, 0.5f);
}

TEST (BodyFmVoice, LouderBrighterInputOpensTheVoice)
{
    double previous = 0.0;
    for (const float gain : { 0.05f, 0.2f, 0.6f })
    {
        auto voice = std::make_unique<FmVoice>();
        voice->prepare (48000.0);
        voice->brightness = 0.8f;
        bodytest::Noise noise;
        std::vector<float> out;
        for (int i = 0; i < 24000; ++i)
            out.push_back (voice->process (gain * noise.next()).left);
        const double e = bodytest::energy (out, 12000, 24000);
        EXPECT_GT (e, previous) << gain;
        previous = e;
    }
}
