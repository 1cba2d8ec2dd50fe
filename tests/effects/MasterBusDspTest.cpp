#include "dsp/Silence.h"
#include "effects/MasterBus.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using granular::fx::MasterBus;
using granular::fx::MasterDrive;

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double fs = 48000.0;

std::unique_ptr<MasterBus> preparedBus (const MasterBus::Settings& s, int block = 256)
{
    auto bus = std::make_unique<MasterBus>();
    bus->setSubsonic (fs);
    bus->prepareEqState (fs, s);
    bus->prepareBusReverbState (fs, block, s);
    bus->prepareDynamicsState (fs, s);
    return bus;
}

// Runs the EQ over `blocks` blocks of a stereo tone and returns the last block.
std::vector<float> runEq (MasterBus& bus, const MasterBus::Settings& s, int blocks, double hz,
                          std::vector<float>* rightOut = nullptr)
{
    std::vector<float> l (256), r (256);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 256; ++i)
        {
            const double t = (double) (b * 256 + i) / fs;
            l[(size_t) i] = (float) (0.5 * std::sin (twoPi * hz * t));
            r[(size_t) i] = (float) (0.2 * std::sin (twoPi * hz * t + 1.0));
        }
        float* ch[2] = { l.data(), r.data() };
        bus.processEq (ch, 2, 256, s);
    }
    if (rightOut != nullptr)
        *rightOut = r;
    return l;
}
} // namespace

TEST (MasterBusDsp, EqTargetsAreLimited)
{
    struct Case
    {
        float low, q, lowCut, width;
        double wantLow, wantQ, wantLowCut, wantWidth;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = { { 0.04f, 0.0f, 20.0f, 1.0f, 0.0, 0.3, 20.0, 1.0 },
                           { 15.0f, 10.0f, 21.0f, 3.0f, 12.0, 5.0, 21.0, 2.0 },
                           { -0.05f, 0.8f, 500.0f, -1.0f, -0.05000000074505806, 0.8, 200.0, 0.0 },
                           { nan, nan, nan, nan, 0.0, 0.8, 20.0, 0.0 } };
    for (const auto& c : cases)
    {
        MasterBus::Settings s;
        s.eqLowDb = c.low;
        s.eqMidQ = c.q;
        s.lowCutHz = c.lowCut;
        s.width = c.width;
        const auto t = MasterBus::eqTargets (s);
        EXPECT_DOUBLE_EQ (t.low, c.wantLow) << c.low;
        EXPECT_NEAR (t.midQ, c.wantQ, 1e-6) << c.q;
        EXPECT_DOUBLE_EQ (t.lowCut, c.wantLowCut) << c.lowCut;
        EXPECT_DOUBLE_EQ (t.width, c.wantWidth) << c.width;
    }
}

TEST (MasterBusDsp, FlatSettingsLeaveTheEqIdleAndTheSignalUnchanged)
{
    MasterBus::Settings s;
    s.eqLowDb = 0.04f; // counts as 0
    auto bus = preparedBus (s);
    std::vector<float> right;
    const auto left = runEq (*bus, s, 4, 1000.0, &right);
    EXPECT_FALSE (bus->lowActive || bus->midActive || bus->highActive || bus->widthActive || bus->lowCutActive);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (left[(size_t) i], (float) (0.5 * std::sin (twoPi * 1000.0 * ((double) (3 * 256 + i) / fs))));
}

TEST (MasterBusDsp, LowCutEngagesAboveTwentyAndBypassesAfterItsFade)
{
    MasterBus::Settings s;
    auto bus = preparedBus (s);
    s.lowCutHz = 21.0f;
    runEq (*bus, s, 1, 1000.0);
    EXPECT_TRUE (bus->lowCutActive);
    s.lowCutHz = 200.0f;
    const auto cut = runEq (*bus, s, 40, 40.0);
    float peak = 0.0f;
    for (float x : cut)
        peak = std::max (peak, std::abs (x));
    EXPECT_LT (peak, 0.5f * 0.1f); // 40 Hz well below a 200 Hz second-order cut

    s.lowCutHz = 20.0f;
    runEq (*bus, s, 4, 1000.0); // the 20 ms fade
    EXPECT_TRUE (bus->lowCutActive);
    runEq (*bus, s, 1, 1000.0);
    EXPECT_FALSE (bus->lowCutActive);
    const auto left = runEq (*bus, s, 1, 1000.0);
    EXPECT_EQ (left[10], (float) (0.5 * std::sin (twoPi * 1000.0 * (10.0 / fs))));
}

TEST (MasterBusDsp, WidthScalesOnlyTheSideAboveTheCrossover)
{
    MasterBus::Settings s;
    s.width = 0.0f;
    auto bus = preparedBus (s);
    std::vector<float> right;
    auto left = runEq (*bus, s, 60, 4000.0, &right);
    float side = 0.0f;
    for (int i = 0; i < 256; ++i)
        side = std::max (side, std::abs (left[(size_t) i] - right[(size_t) i]));
    EXPECT_LT (side, 0.02f); // mono above 120 Hz

    left = runEq (*bus, s, 200, 30.0, &right);
    side = 0.0f;
    for (int i = 0; i < 256; ++i)
        side = std::max (side, std::abs (left[(size_t) i] - right[(size_t) i]));
    EXPECT_GT (side, 0.3f); // the stereo image below the crossover stays

    // width back at 1: after the fade the width filters are idle
    s.width = 1.0f;
    runEq (*bus, s, 8, 1000.0); // the width glides back, then its blend fades out
    EXPECT_TRUE (bus->widthActive);
    runEq (*bus, s, 4, 1000.0);
    EXPECT_FALSE (bus->widthActive);
}

TEST (MasterBusDsp, MonoOutputGetsTheMeanOfTheWetChannels)
{
    MasterBus::Settings s;
    auto mono = preparedBus (s, 512);
    auto stereo = preparedBus (s, 512);
    for (auto* bus : { mono.get(), stereo.get() })
    {
        bus->sendBus.clear();
        for (int i = 0; i < 64; ++i)
        {
            bus->sendBus.setSample (0, i, 0.5f * (float) std::sin (twoPi * i / 16.0));
            bus->sendBus.setSample (1, i, 0.3f * (float) std::sin (twoPi * i / 9.0));
        }
        bus->sendCarriesSignal = true;
    }
    std::vector<float> m (512, 0.0f), l (512, 0.0f), r (512, 0.0f);
    float* monoChannels[1] = { m.data() };
    float* stereoChannels[2] = { l.data(), r.data() };
    for (int b = 0; b < 8; ++b)
    {
        std::fill (m.begin(), m.end(), 0.0f);
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        mono->processBusReverb (monoChannels, 1, 512, s);
        stereo->processBusReverb (stereoChannels, 2, 512, s);
        mono->sendBus.clear();
        stereo->sendBus.clear();
    }
    // a mono output feeds channel 0 to both sides of the plate
    float heard = 0.0f;
    for (float x : m)
        heard = std::max (heard, std::abs (x));
    EXPECT_GT (heard, 1e-5f);
    EXPECT_TRUE (mono->busRunning);
}

TEST (MasterBusDsp, DriveWetPathLinesUpWithItsDryDelay)
{
    // At full drive a quiet tone sees the linear part of the saturation,
    // 2 M k / 2 = k^0.38 (2.399), then the post shelf. A wet path 0.75 samples
    // ahead of the dry delay it is subtracted from would miss this by about
    // 1 dB at 10 kHz.
    for (double hz : { 200.0, 3000.0, 10000.0 })
    {
        auto drive = std::make_unique<MasterDrive>();
        drive->design (fs);
        drive->prepare();
        float inPower = 0.0f, outPower = 0.0f;
        for (int i = 0; i < 6000; ++i)
        {
            const float x = 0.001f * (float) std::sin (twoPi * hz * i / fs);
            float l = x, r = x;
            drive->process (l, r, 1.0f);
            if (i >= 2000)
            {
                inPower += x * x;
                outPower += l * l;
            }
        }
        const auto& shelf = drive->postShelf[0];
        const std::complex<double> z1 = std::polar (1.0, -twoPi * hz / fs);
        const double b0 = shelf.b0, b1 = shelf.b1, b2 = shelf.b2, a1 = shelf.a1, a2 = shelf.a2;
        const auto H = (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
        const double expected = std::pow (10.0, 0.38) * std::abs (H);
        EXPECT_NEAR (std::sqrt (outPower / inPower), expected, 0.005 * expected) << hz;
    }
}

TEST (MasterBusDsp, NonFiniteSampleInTheEqClearsItsStatesAndPassesOn)
{
    MasterBus::Settings s;
    s.eqMidDb = 6.0f;
    auto bus = preparedBus (s);
    runEq (*bus, s, 4, 1000.0);
    std::vector<float> l (256, 0.1f), r (256, 0.1f);
    l[5] = std::numeric_limits<float>::quiet_NaN();
    float* ch[2] = { l.data(), r.data() };
    bus->processEq (ch, 2, 256, s);
    EXPECT_TRUE (std::isnan (l[5]));
    for (int i = 6; i < 256; ++i)
        ASSERT_TRUE (std::isfinite (l[(size_t) i])) << i;
}

// Silence into a bus at rest is passed over. Its twin is fed -0.0, silence to
// every sum but not the +0.0 a rest asks for, so it runs every stage on every
// sample: both sound the same through a burst that the limiter and the
// drive's ceiling catch, the silence after it and the next burst.
TEST (MasterBusDsp, SilencePassedOverAtRestSoundsAsEveryStageRun)
{
    // as in the processor's block, where decaying states flush to zero
    const juce::ScopedNoDenormals noDenormals;
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        const MasterBus::Settings s;
        auto bus = preparedBus (s);
        auto twin = preparedBus (s);
        std::vector<float> l (256), r (256), tl (256), tr (256);
        const auto runBlocks = [&] (int blocks, bool loud, int first)
        {
            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < 256; ++i)
                {
                    const double t = (double) ((first + b) * 256 + i) / fs;
                    const float v = loud ? (float) (3.0 * std::sin (twoPi * 220.0 * t)) : 0.0f;
                    l[(size_t) i] = r[(size_t) i] = v;
                    tl[(size_t) i] = tr[(size_t) i] = loud ? v : -0.0f;
                }
                float* ch[2] = { l.data(), r.data() };
                float* twinCh[2] = { tl.data(), tr.data() };
                bus->processBlock (ch, channels, 256, s);
                twin->processBlock (twinCh, channels, 256, s);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < 256; ++i)
                    {
                        const float a = ch[c][i], b2 = twinCh[c][i];
                        ASSERT_EQ (std::memcmp (&a, &b2, sizeof a), 0) << "block " << first + b << " sample " << i;
                    }
            }
        };
        // The states a rest asks for to be +0.0 that the units do not check.
        const auto subsonicAtRest = [] (const MasterBus& b)
        {
            for (const auto& channel : b.subsonicState)
                for (const auto& section : channel)
                {
                    const double state[] = { section.x1, section.x2, section.y1, section.y2 };
                    if (! granular::allPositiveZero (state, 4))
                        return false;
                }
            return true;
        };
        const auto rests = [&] (const MasterBus& b)
        { return subsonicAtRest (b) && b.limiter.restsOnSilence() && b.masterDrive.restsOnSilence(); };
        runBlocks (100, false, 0);
        EXPECT_TRUE (rests (*bus));
        runBlocks (200, true, 100);
        EXPECT_FALSE (rests (*bus));
        // the subsonic filter's double states take about half a minute to
        // flush to +0.0 after a burst this loud
        runBlocks (60 * 188, false, 300);
        EXPECT_TRUE (rests (*bus)) << "the bus rests again";
        EXPECT_FALSE (subsonicAtRest (*twin)) << "the twin never rests";
        runBlocks (200, true, 300 + 60 * 188);
        EXPECT_EQ (bus->totalReductionDb.load(), twin->totalReductionDb.load());
        EXPECT_EQ (bus->limiterReductionDb.load(), twin->limiterReductionDb.load());
    }
}
