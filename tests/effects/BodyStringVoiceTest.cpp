/*
 * Plucks a single string voice with a short pulse or with noise and checks its pitch, decay,
 * pickup and bounds. The rate is set by prepare before setParameters derives the targets from it.
 * The pitch, decay and pickup tests then call reset before the first sample, while the bounds test
 * keeps changing the parameters as the string sounds.
 */
#include "effects/StringVoice.h"

#include "BodyTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using granular::fx::StringVoice;

namespace
{
// After eight samples of 0.5 the input is zero, so the rest is the string's own ring. The string
// is not reset here; a ring it already carries is added to.
std::vector<float> pluck (StringVoice& s, int length, std::vector<float>* taps = nullptr)
{
    std::vector<float> out;
    for (int i = 0; i < length; ++i)
    {
        const float x = i < 8 ? 0.5f : 0.0f;
        const auto o = s.process (x);
        out.push_back (o.main);
        if (taps != nullptr)
            taps->push_back (o.tap);
    }
    return out;
}
} // namespace

TEST (BodyStringVoice, RingsAtItsFrequency)
{
    struct Case
    {
        double rate;
        float frequency;
        float dispersion;
        float damping;
        double tolerance = 0.004; // a one-sample loop error is 0.4 % at 110 samples
    };
    // The loop at 880 Hz is half as long as at 440 Hz, 54.5 against 109 samples, so the same error
    // in samples is twice as large as a ratio; hence 0.008.
    const Case cases[] = {
        { 48000.0, 110.0f, 0.0f, 0.6f }, { 48000.0, 440.0f, 0.0f, 0.6f }, { 48000.0, 880.0f, 0.0f, 0.6f, 0.008 },
        { 44100.0, 440.0f, 0.0f, 0.6f }, { 36000.0, 330.0f, 0.0f, 0.6f }, { 48000.0, 440.0f, 0.0f, 1.0f },
        { 48000.0, 20.0f, 0.0f, 0.8f },
    };
    for (const auto& c : cases)
    {
        StringVoice s;
        s.prepare (c.rate);
        s.setParameters (c.frequency, c.dispersion, 0.5f, c.damping, 0.3f, 1.0f);
        s.reset();
        // At 20 Hz, 16384 samples hold fewer than seven periods, too few for a sharp peak; two
        // seconds hold 40.
        const int length = c.frequency < 100.0f ? static_cast<int> (c.rate) * 2 : 16384;
        const auto out = pluck (s, length);
        const std::vector<float> tail (out.begin() + length / 8, out.end());
        const double measured = bodytest::peakFrequency (tail, c.rate, c.frequency * 0.9, c.frequency * 1.1);
        EXPECT_NEAR (measured / c.frequency, 1.0, c.tolerance) << c.rate << " Hz rate, " << c.frequency << " Hz";
    }
}

TEST (BodyStringVoice, LowNotesRunOnASlowerClock)
{
    StringVoice s;
    s.prepare (48000.0);
    s.setParameters (20.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f);
    // A 20 Hz loop would need 48000 / 20 = 2400 samples. The delay stays at 2044 and the string's
    // clock slows to 2044 / 2400, about 0.852, to keep the pitch.
    EXPECT_EQ (s.delayTarget, 2044.0f);
    EXPECT_NEAR (s.rateRatio, 2044.0f * 20.0f / 48000.0f, 1e-5f);

    s.setParameters (440.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ (s.rateRatio, 1.0f);
}

TEST (BodyStringVoice, FullDampingRingsWithoutDecay)
{
    StringVoice s;
    s.prepare (48000.0);
    s.setParameters (330.0f, 0.0f, 0.3f, 1.0f, 0.3f, 1.0f);
    EXPECT_EQ (s.gainTarget, 1.0f);
    EXPECT_NEAR (s.mixTarget, 1.0f, 1e-6f);
    s.reset();
    const auto out = pluck (s, 96000);
    const double early = bodytest::energy (out, 4800, 28800);
    const double late = bodytest::energy (out, 72000, 96000);
    // Both windows hold 24000 samples and lie 1.4 s apart, about 462 trips round the loop. Even a
    // loop gain of 0.999 would leave only about 0.4 of the energy.
    EXPECT_GT (late / early, 0.6);
}

TEST (BodyStringVoice, StructureMapsToDispersion)
{
    // The map is flat at zero from 0.24 to 0.26. Below that it is steep, about 4.17 per unit,
    // above it about 1.35, and both ends stop just short of 1 in size.
    const std::pair<float, float> cases[] = {
        { 0.0f, -0.99984f }, { 0.12f, -0.49992f }, { 0.24f, 0.0f },     { 0.25f, 0.0f },
        { 0.26f, 0.0f },     { 0.63f, 0.5f },      { 1.0f, 0.999999f },
    };
    for (const auto& [structure, dispersion] : cases)
        EXPECT_NEAR (granular::fx::structureToDispersion (structure), dispersion, 1e-4f) << structure;
}

// A pickup closer to the write position than one sample would read the slot
// about to be overwritten (the oldest sample in the loop).
TEST (BodyStringVoice, PickupIsAtLeastOneSampleFromTheWritePosition)
{
    StringVoice s;
    s.prepare (48000.0);
    s.setParameters (9000.0f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f); // loop ~5 samples, pickup 1 % of it
    s.reset();
    bodytest::Noise noise;
    for (int i = 0; i < 5000; ++i)
    {
        const auto o = s.process (noise.next());
        // Exact on purpose: neighbouring noise samples differ, so a tap read from another slot
        // would not match.
        ASSERT_EQ (o.tap, o.main) << i;
    }
}

TEST (BodyStringVoice, StaysBoundedOverItsParameterRange)
{
    bodytest::Noise noise;
    for (const float dispersion : { -1.0f, -0.5f, 0.0f, 0.2f, 0.6f, 1.0f })
        for (const float damping : { 0.0f, 0.9f, 1.0f })
            for (const float frequency : { 15.0f, 200.0f, 5000.0f, 23000.0f })
            {
                StringVoice s;
                s.prepare (48000.0);
                s.setPitchCompensation (dispersion > 0.1f);
                float peak = 0.0f;
                for (int i = 0; i < 24000; ++i)
                {
                    // The third and fifth arguments cycle with periods of 7 and 5 updates, so
                    // their pairs repeat only after 35 updates, or 840 samples. The update at i =
                    // 0 also sets the string up before its first sample.
                    if (i % 24 == 0)
                        s.setParameters (frequency, dispersion, (i / 24 % 7) / 6.0f, damping, (i / 24 % 5) / 4.0f,
                                         1.0f);
                    const float x = i < 2400 ? noise.next() : 0.0f;
                    const auto o = s.process (x);
                    // Checked before the peak is taken, because std::max would pass over a NaN and
                    // keep the old peak.
                    ASSERT_TRUE (std::isfinite (o.main) && std::isfinite (o.tap));
                    peak = std::max ({ peak, std::abs (o.main), std::abs (o.tap) });
                }
                EXPECT_LT (peak, 200.0f) << dispersion << " " << damping << " " << frequency;
            }
}
