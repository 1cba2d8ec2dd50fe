/*
 * Drives a single FM voice through its ratio table, its drone, its silence, its modulator limit
 * and its response to input level, then holds the voice bank to the same voices run one by one.
 * Each test builds voices on the heap, calls prepare() with the sample rate, writes the control
 * fields directly and pulls samples one at a time. The bank test feeds identical input, settings,
 * strikes and resets to both sides, so any differing sample comes from how the bank computes it.
 */
#include "effects/FmVoice.h"
#include "effects/FmVoiceBank.h"

#include "BodyTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using granular::fx::FmVoice;

TEST (BodyFmVoice, RatioTableHasItsPlateaus)
{
    // Inputs outside 0 to 1 must read as the nearest end: -1 gives -12 semitones like 0, and 2
    // gives 36. The 31.5/128 entry sits half a step below 0.25 and expects half of its 0.16.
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
    // Ratios are 2^(semitones / 12) of the table's values: 0.5 gives 12.16 semitones, about 2.019,
    // and 0.75 gives 24 semitones, exactly 4.
    const Case cases[] = { { 0.5f, std::exp2 (12.16 / 12.0) }, { 0.0f, 0.5 }, { 0.234f, 1.0 }, { 0.75f, 4.0 } };
    for (const auto& c : cases)
    {
        auto voice = std::make_unique<FmVoice>();
        voice->prepare (48000.0);
        // Pitch is set in cycles per sample, so 220 Hz at 48 kHz is about 0.00458.
        voice->f0 = 220.0f / 48000.0f;
        voice->structure = c.structure;
        voice->brightness = 0.0f;
        voice->damping = 1.0f;
        voice->position = 0.5f;
        std::vector<float> right;
        for (int i = 0; i < 48000; ++i)
        {
            const auto o = voice->process (0.0f);
            // The first 0.2 s is left out so the settling amplitude and pitch don't disturb the
            // zero-crossing count.
            if (i >= 9600)
                right.push_back (o.right);
        }
        EXPECT_NEAR (voice->amplitude, 1.0f, 1e-3f);
        // Dividing by the expected frequency makes the tolerance relative: 0.1 %, or 0.88 Hz at
        // ratio 4.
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
    // Near the table's top of 36 semitones the ratio is about 8, so the unlimited modulator would
    // run at roughly 2.4 cycles per sample.
    voice->structure = 0.99f;
    for (int i = 0; i < 48; ++i)
        voice->process (0.1f);
    EXPECT_EQ (voice->lastModulator, 0.5f);
}

TEST (BodyFmVoice, LouderBrighterInputOpensTheVoice)
{
    // Starting from zero also requires the quietest gain to produce some output.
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

namespace
{
bool sameSample (float a, float b)
{
    // NaN payload bits may differ between equivalent computations, so two NaNs count as equal.
    // Everything else is compared by bits, which also tells +0 from -0.
    if (std::isnan (a) && std::isnan (b))
        return true;
    std::uint32_t x = 0, y = 0;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}
} // namespace

// The bank steps its voices side by side; each voice must still sound as it
// does on its own, to the bit, while voices join and leave, are struck and
// reset mid-run and glide to new settings. Both vector forms of the bank's
// double-precision lanes are held to it, so they give the same bits.
TEST (BodyFmVoice, BankSoundsAsItsVoicesAlone)
{
    struct Case
    {
        const char* name;
        float damping;
        float position;
        float gain;
        float spike; // a sample at n == 3000 on every input
    };
    const Case cases[] = {
        { "quiet, centred", 0.5f, 0.5f, 0.2f, 0.0f },
        { "full damping drone, pulled pitch", 0.97f, 0.1f, 0.3f, 0.0f },
        { "loud, spread modulator", 0.3f, 0.9f, 8.0f, 0.0f },
        { "infinite input", 0.6f, 0.7f, 0.5f, INFINITY },
        { "not-a-number input", 0.6f, 0.3f, 0.5f, NAN },
    };
    constexpr int voices = granular::fx::FmVoiceBank::size;
    using Lanes = granular::fx::FmVoiceBank::Lanes;
    for (const auto lanes : { Lanes::sse2, Lanes::avx })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (lanes == Lanes::avx ? "four double lanes" : "two double lanes");
            auto bank = std::make_unique<granular::fx::FmVoiceBank>();
            auto alone = std::make_unique<FmVoice[]> (voices);
            bank->lanes = lanes;
            bank->prepare (48000.0);
            const auto settle = [&] (int v, float hz, float structure, float brightness)
            {
                // The casts give both pointers the shared base type, which the braced list needs,
                // and one loop body then writes the same settings to both sides.
                for (auto* s : { static_cast<granular::fx::FmVoiceControls*> (&bank->controls[v]),
                                 static_cast<granular::fx::FmVoiceControls*> (&alone[v]) })
                {
                    s->f0 = hz / 48000.0f;
                    s->structure = structure;
                    s->brightness = brightness;
                    s->damping = c.damping;
                    s->position = c.position;
                }
            };
            for (int v = 0; v < voices; ++v)
            {
                alone[v].prepare (48000.0);
                settle (v, 110.0f * static_cast<float> (v + 1), 0.2f + 0.2f * static_cast<float> (v), 0.3f);
            }

            // Reseeding for each case and lane form gives both forms the same input sequence.
            std::uint32_t noise = 2024u;
            int mismatches = 0;
            double energy = 0.0;
            for (int n = 0; n < 12000; ++n)
            {
                // Voices join and leave off the 24-sample control grid.
                const int count = n < 1001 ? 4 : n < 2013 ? 1 : n < 4007 ? 2 : n < 6011 ? 3 : 4;
                if (n == 1500 || n == 5003)
                    for (int v = 0; v < voices; ++v) // a glide to a new chord
                        settle (v, 150.0f + 70.0f * static_cast<float> (v), 0.9f - 0.2f * static_cast<float> (v), 0.9f);
                // Voice 1 is running at both points: the count is 2 at 2500 and 4 at 7777.
                if (n == 2500 || n == 7777)
                {
                    bank->strike (1);
                    alone[1].strike();
                }
                if (n == 8101)
                {
                    bank->resetVoice (2);
                    alone[2].reset();
                }
                float in[voices];
                for (float& x : in)
                {
                    // The unsigned product wraps by definition. Its top 24 bits become a value
                    // from -0.5 to just under 0.5, so a gain of 8 spans about -4 to 4.
                    noise = noise * 1664525u + 1013904223u;
                    x = c.gain * (static_cast<float> (noise >> 8) / 16777216.0f - 0.5f);
                    // NaN compares unequal to zero, so that case fires too. Two voices are active
                    // at this sample and process the spike.
                    if (n == 3000 && c.spike != 0.0f)
                        x = c.spike;
                }
                float left[voices] {}, right[voices] {};
                // While one voice plays, even samples take the single-voice path and odd ones the
                // general path, so both must carry on from the same state.
                if (count == 1 && n % 2 == 0)
                {
                    const auto o = bank->processFirst (in[0]);
                    left[0] = o.left;
                    right[0] = o.right;
                }
                else
                    bank->process (in, count, left, right);
                // Only the active solo voices advance, so voices that have left must keep their
                // state in the bank until they rejoin.
                for (int v = 0; v < count; ++v)
                {
                    const auto o = alone[v].process (in[v]);
                    if (! sameSample (left[v], o.left) || ! sameSample (right[v], o.right))
                        ++mismatches;
                    // The sum stops before the spike, since an infinite or NaN sample would make
                    // the energy check meaningless.
                    if (n < 3000)
                        energy += static_cast<double> (o.left) * o.left;
                }
            }
            EXPECT_EQ (mismatches, 0) << c.name;
            EXPECT_GT (energy, 1.0e-3) << c.name << ": the voices must sound for the comparison to mean anything";
            // Comparing the final amplitudes covers internal state as well as output.
            for (int v = 0; v < voices; ++v)
                EXPECT_TRUE (sameSample (bank->amplitude[v], alone[v].amplitude)) << c.name << " voice " << v;
        }
}
