#include "processor/OutputMeters.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

std::vector<float> sine (double rate, double hz, double amplitude, double seconds, double phase = 0.0)
{
    std::vector<float> s ((size_t) std::lround (rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (float) (amplitude * std::sin (2.0 * pi * hz * (double) i / rate + phase));
    return s;
}

// Feeds the signal in blocks of 512 (the last one shorter), as the processor does.
void feed (granular::LoudnessMeter& meter, const std::vector<float>& left, const std::vector<float>* right)
{
    for (size_t start = 0; start < left.size(); start += 512)
    {
        const int n = (int) std::min<size_t> (512, left.size() - start);
        meter.processBlock (left.data() + start, right != nullptr ? right->data() + start : nullptr, n);
    }
}

std::unique_ptr<granular::LoudnessMeter> preparedMeter (double rate)
{
    auto meter = std::make_unique<granular::LoudnessMeter>();
    meter->prepare (rate);
    return meter;
}
} // namespace

TEST (MetersLoudness, StartsWithoutReadingAndSilenceKeepsIt)
{
    auto meter = std::make_unique<granular::LoudnessMeter>();
    EXPECT_EQ (meter->getShortTermLufs(), -200.0f);
    EXPECT_EQ (meter->getIntegratedLufs(), -200.0f);
    EXPECT_EQ (meter->getBlockLength(), 4800);

    meter->prepare (0.0);
    EXPECT_EQ (meter->getSampleRate(), 1.0);
    EXPECT_EQ (meter->getBlockLength(), 1);

    meter->prepare (44100.0);
    EXPECT_EQ (meter->getBlockLength(), 4410);
    const std::vector<float> silence (44100 * 2, 0.0f);
    feed (*meter, silence, &silence);
    EXPECT_EQ (meter->getShortTermLufs(), -200.0f);
    EXPECT_EQ (meter->getIntegratedLufs(), -200.0f);
    EXPECT_EQ (meter->takeTruePeakLeft(), 0.0f);
}

TEST (MetersLoudness, SinesReadTheirReferenceLoudness)
{
    struct Case
    {
        double rate, hz, amplitude;
        bool stereo;
        double expectedLufs;
    };
    // A full-scale 997 Hz sine in one channel reads -3.01; a 1 kHz sine at
    // -20 dBFS in both channels reads -20 (within the K-weighting's 1 kHz gain).
    const Case cases[] = {
        { 48000.0, 997.0, 1.0, false, -3.01 }, { 44100.0, 997.0, 1.0, false, -3.01 },
        { 96000.0, 997.0, 1.0, false, -3.01 }, { 48000.0, 1000.0, 0.1, true, -20.0 },
        { 48000.0, 997.0, 0.5, true, -6.02 },
    };
    for (const auto& c : cases)
    {
        auto meter = preparedMeter (c.rate);
        const auto left = sine (c.rate, c.hz, c.amplitude, 4.0);
        feed (*meter, left, c.stereo ? &left : nullptr);
        EXPECT_NEAR (meter->getShortTermLufs(), c.expectedLufs, 0.05) << c.rate << " " << c.amplitude;
        EXPECT_NEAR (meter->getIntegratedLufs(), c.expectedLufs, 0.05) << c.rate << " " << c.amplitude;
        EXPECT_NEAR (meter->takeTruePeakLeft(), c.amplitude, 0.01 * c.amplitude);
        EXPECT_NEAR (meter->takeTruePeakRight(), c.amplitude, 0.01 * c.amplitude);
    }
}

TEST (MetersLoudness, GatesQuietBlocksOutOfTheIntegratedReading)
{
    auto meter = preparedMeter (48000.0);

    // Below the absolute gate nothing integrates, though short-term reads it.
    const auto veryQuiet = sine (48000.0, 997.0, 0.0001, 1.0);
    feed (*meter, veryQuiet, &veryQuiet);
    EXPECT_NEAR (meter->getShortTermLufs(), -80.0, 0.1);
    EXPECT_EQ (meter->getIntegratedLufs(), -200.0f);

    // Loud then 30 dB quieter: the quiet part falls under the relative gate,
    // so the integrated reading barely moves, while an ungated mean would
    // drop by about 3 dB.
    meter->requestReset();
    const auto loud = sine (48000.0, 997.0, 0.1, 5.0);
    feed (*meter, loud, &loud);
    const float loudIntegrated = meter->getIntegratedLufs();
    EXPECT_NEAR (loudIntegrated, -20.0, 0.2);

    const auto quiet = sine (48000.0, 997.0, 0.1 * std::pow (10.0, -30.0 / 20.0), 5.0);
    feed (*meter, quiet, &quiet);
    EXPECT_NEAR (meter->getIntegratedLufs(), loudIntegrated, 0.2);
    EXPECT_NEAR (meter->getShortTermLufs(), -50.0, 0.1);
}

TEST (MetersLoudness, ResetRequestClearsOnlyTheIntegratedReading)
{
    auto meter = preparedMeter (48000.0);
    const auto tone = sine (48000.0, 997.0, 0.5, 1.0);
    feed (*meter, tone, &tone);
    const float shortTerm = meter->getShortTermLufs();
    ASSERT_GT (meter->getIntegratedLufs(), -10.0f);

    meter->requestReset();
    meter->processBlock (tone.data(), tone.data(), 16); // does not close a 100 ms block
    EXPECT_EQ (meter->getIntegratedLufs(), -200.0f);
    EXPECT_EQ (meter->getShortTermLufs(), shortTerm);

    // Integration restarts from the next 400 ms.
    feed (*meter, tone, &tone);
    EXPECT_NEAR (meter->getIntegratedLufs(), -6.02, 0.05);
}

TEST (MetersLoudness, HoldsRiseOnlyAndAreTakenOnce)
{
    auto meter = preparedMeter (48000.0);
    // Whole cycles, so the blocks join at zero crossings.
    const auto loud = sine (48000.0, 1000.0, 0.9, 0.05);
    const auto soft = sine (48000.0, 1000.0, 0.4, 0.05);
    const auto quiet = sine (48000.0, 1000.0, 0.2, 0.05);
    const int n = (int) loud.size();

    meter->processBlock (loud.data(), soft.data(), n);
    meter->processBlock (quiet.data(), quiet.data(), n);
    EXPECT_NEAR (meter->takeTruePeakLeft(), 0.9f, 0.01f);
    EXPECT_NEAR (meter->takeTruePeakRight(), 0.4f, 0.01f);
    EXPECT_EQ (meter->takeTruePeakLeft(), 0.0f);
    EXPECT_EQ (meter->takeTruePeakRight(), 0.0f);

    // Mono: the right hold gets the left block peak.
    meter->processBlock (soft.data(), nullptr, n);
    EXPECT_NEAR (meter->takeTruePeakLeft(), 0.4f, 0.01f);
    EXPECT_NEAR (meter->takeTruePeakRight(), 0.4f, 0.01f);

    // prepare keeps the holds.
    meter->processBlock (loud.data(), nullptr, n);
    meter->prepare (44100.0);
    EXPECT_NEAR (meter->takeTruePeakLeft(), 0.9f, 0.01f);
}

TEST (MetersLoudness, RecoversFromNonFiniteInput)
{
    auto meter = preparedMeter (48000.0);
    auto tone = sine (48000.0, 997.0, 0.5, 4.0);
    tone[1000] = std::numeric_limits<float>::quiet_NaN();
    tone[1001] = std::numeric_limits<float>::infinity();
    feed (*meter, tone, &tone);
    EXPECT_NEAR (meter->getShortTermLufs(), -6.02, 0.1);
    EXPECT_NEAR (meter->getIntegratedLufs(), -6.02, 0.1);
}

TEST (MetersLoudness, ProcessingAllocatesNothing)
{
    auto meter = preparedMeter (48000.0);
    const auto tone = sine (48000.0, 997.0, 0.5, 1.0);
    vesmar::test::AllocationCounter allocations;
    feed (*meter, tone, &tone);
    feed (*meter, tone, nullptr);
    meter->requestReset();
    feed (*meter, tone, &tone);
    EXPECT_EQ (allocations.count(), 0u);
}

// Silence into a meter at rest is only counted. Its twin is fed -0.0, silence
// to every sum but not the +0.0 a rest asks for, so it weighs every sample:
// both read the same through silence, a tone, a long silence and a tone.
TEST (MetersLoudness, SilenceCountedAtRestReadsAsEverySampleWeighed)
{
    constexpr double rate = 48000.0;
    auto meter = preparedMeter (rate);
    auto twin = preparedMeter (rate);
    const auto tone = sine (rate, 997.0, 0.5, 1.0);
    const std::vector<float> silence ((size_t) rate, 0.0f), twinSilence ((size_t) rate, -0.0f);
    const auto same = [&] (const char* when)
    {
        EXPECT_EQ (meter->getShortTermLufs(), twin->getShortTermLufs()) << when;
        EXPECT_EQ (meter->getIntegratedLufs(), twin->getIntegratedLufs()) << when;
        EXPECT_EQ (meter->takeTruePeakLeft(), twin->takeTruePeakLeft()) << when;
        EXPECT_EQ (meter->takeTruePeakRight(), twin->takeTruePeakRight()) << when;
    };
    const auto both = [&] (const std::vector<float>& signal, const std::vector<float>& twinSignal)
    {
        feed (*meter, signal, &signal);
        feed (*twin, twinSignal, &twinSignal);
    };
    both (silence, twinSilence);
    same ("after silence");
    both (tone, tone);
    same ("after a tone");
    for (int second = 0; second < 60; ++second)
        both (silence, twinSilence);
    same ("after a long silence");
    both (tone, tone);
    same ("after the next tone");
}
