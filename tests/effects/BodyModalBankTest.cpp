/*
 * Checks the modal filter bank by striking it with a unit impulse and measuring what rings, and by
 * reading its weights and filter states directly. Partials count from 0, with even-numbered ones
 * in the even output and odd-numbered ones in the odd output, so a test must pick the signal that
 * carries its partial. In each test setParameters follows prepare and comes before the first
 * processed sample.
 */
#include "effects/ModalBank.h"

#include "BodyTestSignals.h"

#include <gtest/gtest.h>

#include <vector>

using granular::fx::ModalBank;

namespace
{
constexpr double fs = 48000.0;

struct ImpulseResponse
{
    std::vector<float> even, odd;
};

ImpulseResponse ring (ModalBank& bank, int length)
{
    ImpulseResponse r;
    for (int i = 0; i < length; ++i)
    {
        const auto o = bank.process (i == 0 ? 1.0f : 0.0f);
        r.even.push_back (o.even);
        r.odd.push_back (o.odd);
    }
    return r;
}
} // namespace

// Partial i rings at (i + 1) x f0 x h with h stepping by the structure's stretch.
TEST (BodyModalBank, PartialsRingAtTheStructuresRatios)
{
    struct Case
    {
        float structure;
        int partial;
        double ratio;
    };
    const Case cases[] = {
        { 0.25f, 1, 2.0 },     { 0.27f, 2, 3.0 },     { 0.2999f, 3, 4.0 }, // harmonic plateau
        { 0.6f, 1, 2.181154 }, { 0.6f, 2, 3.538026 }, // stretched
        { 0.1f, 1, 1.925 },    { 0.1f, 2, 2.782875 }, // compressed
    };
    constexpr float f0 = 200.0f;
    // For structure 0.1, h runs 1, 0.9625, 0.927625, so partial 2 sits at 3 x 0.927625 = 2.782875
    // times f0. The 5 % search window leaves out the neighbouring partials, and position 0 gives
    // each partial full weight.
    for (const auto& c : cases)
    {
        ModalBank bank;
        bank.prepare (fs);
        bank.setParameters (f0, c.structure, 0.25f, 0.6f, 0.0f);
        const auto r = ring (bank, 16384);
        const auto& signal = c.partial % 2 == 0 ? r.even : r.odd;
        const double expected = f0 * c.ratio;
        const double measured = bodytest::peakFrequency (signal, fs, expected * 0.95, expected * 1.05);
        EXPECT_NEAR (measured / expected, 1.0, 0.002) << "structure " << c.structure << " partial " << c.partial;
    }
}

TEST (BodyModalBank, FundamentalRingsAtItsFrequency)
{
    for (const double f : { 55.0, 220.0, 1000.0, 5000.0 })
    {
        ModalBank bank;
        bank.prepare (fs);
        bank.setParameters (static_cast<float> (f), 0.27f, 0.25f, 0.6f, 0.0f);
        const auto r = ring (bank, 16384);
        EXPECT_NEAR (bodytest::peakFrequency (r.even, fs, f * 0.9, f * 1.1) / f, 1.0, 0.003) << f;
    }
}

TEST (BodyModalBank, PositionWeightsFollowTheCosine)
{
    struct Case
    {
        float position;
        // The weight is half a cosine of position times partial number: at position 0.25, partial
        // 2 is half a turn round, so its weight is -0.5 and the entry 0. Quarter-step positions
        // make the pattern repeat every four partials.
        float pattern[4]; // 0.5 + weight of partials 0..3, repeating
    };
    const Case cases[] = {
        { 0.0f, { 1.0f, 1.0f, 1.0f, 1.0f } },  { 1.0f, { 1.0f, 1.0f, 1.0f, 1.0f } },
        { 0.5f, { 1.0f, 0.0f, 1.0f, 0.0f } },  { 0.25f, { 1.0f, 0.5f, 0.0f, 0.5f } },
        { 0.75f, { 1.0f, 0.5f, 0.0f, 0.5f } },
    };
    for (const auto& c : cases)
    {
        ModalBank bank;
        bank.prepare (fs);
        // At 50 Hz even the sixtieth harmonic is at 3 kHz, so no partial is dropped and all 60
        // weights can be checked.
        bank.setParameters (50.0f, 0.27f, 0.5f, 0.5f, c.position);
        bank.reset(); // settles the smoothed position on the target
        bank.setParameters (50.0f, 0.27f, 0.5f, 0.5f, c.position);
        bank.process (0.0f);
        ASSERT_EQ (bank.activeCount, 60);
        for (int i = 0; i < bank.activeCount; ++i)
            EXPECT_NEAR (0.5f + bank.weight[i], c.pattern[i % 4], 1e-4f)
                << "position " << c.position << " partial " << i;
    }
}

TEST (BodyModalBank, PartialsAboveTheLimitDropOutAndReturnHoldingTheInput)
{
    ModalBank bank;
    bank.prepare (fs);
    // The fundamental is at 14.4 kHz and the next partial at 28.8 kHz, beyond the limit of 0.49 of
    // the rate.
    bank.setParameters (0.3f * 48000.0f, 0.27f, 0.5f, 0.5f, 0.0f); // partial 2 would sit at 0.6
    EXPECT_EQ (bank.activeCount, 1);
    for (int i = 0; i < 100; ++i)
        bank.process (0.3f);

    bank.setParameters (1000.0f, 0.27f, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ (bank.activeCount, 23); // 24 x 1000 Hz passes 0.49 x 48 kHz
    ASSERT_TRUE (bank.anyRetrigger);
    constexpr float x = 0.8f;
    bank.process (x);
    // A returning partial must start from the current input, 0.8 / 8 = 0.1, and not from the 0.3
    // fed earlier. Partial 0 stayed active throughout and keeps its own state, so the loop starts
    // at 1.
    for (int i = 1; i < bank.activeCount; ++i)
    {
        EXPECT_EQ (bank.s1[i], 0.0f) << i;
        EXPECT_EQ (bank.s2[i], x / 8.0f) << i;
    }
    EXPECT_FALSE (bank.anyRetrigger);
}

TEST (BodyModalBank, HigherDampingRingsLonger)
{
    double previous = 0.0;
    for (const float damping : { 0.0f, 0.3f, 0.6f, 0.9f })
    {
        ModalBank bank;
        bank.prepare (fs);
        bank.setParameters (300.0f, 0.5f, 0.5f, damping, 0.3f);
        const auto r = ring (bank, 24000);
        // Dividing the second quarter-second by the first cancels the overall level, so the
        // comparison between dampings sees the decay alone.
        const double tail = bodytest::energy (r.even, 12000, 24000) / bodytest::energy (r.even, 0, 12000);
        EXPECT_GT (tail, previous) << damping;
        previous = tail;
    }
}
