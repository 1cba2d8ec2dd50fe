/*
 * Measures the ladder filters' frequency response and checks that a whole filter stage changes
 * settings smoothly. The ladder tests pass a factory to the gain helpers, which build a fresh
 * filter for each frequency and bisect for the cutoff actually reached. The stage tests render one
 * continuous sine, often through two equally prepared stages of which only one is altered, and
 * judge the difference between their outputs. Several tests also read the stage's own blend and
 * glide fields, to prove that the path under test was really the one heard.
 */
#include "effects/FilterStage.h"
#include "effects/LadderFilter.h"
#include "support/AllocationCounter.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <vector>

using namespace granular::fx;

namespace
{
constexpr double pi = 3.141592653589793;

// Steady-state gain at f Hz of a filter run on a sine of level 0.05 (small
// enough for the tanh stages to stay linear, large enough for the tanh table's
// resolution): the output correlated with the input over whole periods.
template<typename Filter>
double gainAt (Filter make, double f, double fs)
{
    // A fresh filter per call keeps the state left by one frequency out of the next measurement.
    auto run = make();
    const double w = 2.0 * pi * f / fs;
    const int settle = (int) (0.05 * fs);
    // At least four periods are summed. At 5 Hz and 48 kHz that takes 38400 samples, far beyond
    // the 2400 of 50 ms; at 1000 Hz the 50 ms is the longer and holds 50 periods.
    const int length = std::max ((int) (0.05 * fs), (int) std::ceil (4.0 * fs / f));
    std::complex<double> sum = 0.0;
    for (int i = 0; i < settle + length; ++i)
    {
        const float y = run (0.05f * (float) std::sin (w * i));
        // The first 50 ms are fed but not summed, so the start-up transient stays out of the
        // result.
        if (i >= settle)
            sum += (double) y * std::polar (1.0, -w * i);
    }
    // A sine of amplitude A correlates to A / 2 per sample, hence the factor 2; dividing by 0.05
    // turns the amplitude into a gain. Taking the magnitude drops the filter's phase shift.
    return 2.0 * std::abs (sum) / length / 0.05;
}

// The -3 dB frequency of a low-pass against its gain at 5 Hz.
template<typename Filter>
double minus3dBPoint (Filter make, double fs, double guess)
{
    const double reference = gainAt (make, 5.0, fs) * std::pow (10.0, -3.0 / 20.0);
    // The search covers an octave either side of the guess, capped below Nyquist. The crossing
    // must lie inside, otherwise the result just runs to one end.
    double lo = guess * 0.5, hi = std::min (guess * 2.0, 0.49 * fs);
    for (int k = 0; k < 24; ++k)
    {
        // The geometric mean halves the interval in octaves, so 24 rounds shrink two octaves to
        // about a ten-millionth of one.
        const double m = std::sqrt (lo * hi);
        if (gainAt (make, m, fs) > reference)
            lo = m;
        else
            hi = m;
    }
    return std::sqrt (lo * hi);
}

auto plainLadder (double fs, int type, float cutoff)
{
    // The captures are copies, so the factory may outlive this call. The inner lambda's shared
    // pointer keeps the filter alive for as long as it is run.
    return [=]
    {
        auto f = std::make_shared<LadderFilter>();
        f->prepare (fs);
        f->setMode (type);
        f->setDrive (1.0f);
        f->setResonance (0.0f);
        f->setCutoff (cutoff);
        return [f] (float x) { return f->process (x); };
    };
}

// Same contract as plainLadder, so both fit the gain helpers. The settings go to the inner ladder,
// while preparing and processing go through the wrapper.
auto oversampledLadder (double fs, int type, float cutoff)
{
    return [=]
    {
        auto o = std::make_shared<OversampledLadder>();
        o->prepare (fs);
        o->ladder.setMode (type);
        o->ladder.setDrive (1.0f);
        o->ladder.setResonance (0.0f);
        o->ladder.setCutoff (cutoff);
        return [o] (float x) { return o->processLadder (x); };
    };
}

// A stage with its own input clock. Two runs built alike and rendered in equal steps receive
// identical samples, so any difference between their outputs comes from the settings.
struct StageRun
{
    std::unique_ptr<FilterStage> stage = std::make_unique<FilterStage>();
    FilterSettings settings;
    double fs;
    // Carries on across render calls. Both the sine's phase and the chunk's offset in its block
    // derive from it, so a second render joins the first without a seam.
    int sample = 0;

    StageRun (double rate, FilterSettings s, float cutoff, float q, float drive = 1.0f, float mix = 1.0f)
        : settings (s)
        , fs (rate)
    {
        stage->prepare (fs, 512, s, cutoff, q, drive, mix);
    }

    static float input (int i, double fs) { return 0.4f * (float) std::sin (2.0 * pi * 55.0 * i / fs); }

    // Renders n samples of the test sine in chunks of 64, a block every 512.
    std::vector<float> render (int n)
    {
        std::vector<float> out;
        std::vector<float> left (64), right (64);
        float* ptrs[2] = { left.data(), right.data() };
        const CutoffModulation none;
        // Whole chunks only: a count that is no multiple of 64 is rounded up, so 100 would return
        // 128 samples.
        for (int done = 0; done < n; done += 64)
        {
            for (int i = 0; i < 64; ++i)
                left[(size_t) i] = right[(size_t) i] = input (sample + i, fs);
            // The offset runs 0, 64 up to 448 and starts again, matching the block length of 512
            // given to prepare.
            stage->process (settings, none, ptrs, 2, sample % 512, 64);
            out.insert (out.end(), left.begin(), left.end());
            sample += 64;
        }
        return out;
    }
};

// The largest second difference of (a - b): a click shows as a kink, while the
// smooth 55 Hz test signal and a slow crossfade stay far below -60 dBFS.
float largestKink (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0.0f;
    for (size_t i = 2; i < a.size(); ++i)
    {
        const float d0 = a[i] - b[i], d1 = a[i - 1] - b[i - 1], d2 = a[i - 2] - b[i - 2];
        // A sudden step of height h scores h and a straight ramp scores 0. The 0.4 test sine
        // itself scores only about 0.00002 at 48 kHz.
        worst = std::max (worst, std::abs (d0 - 2.0f * d1 + d2));
    }
    return worst;
}

constexpr float minus60dB = 0.001f;
} // namespace

TEST (LadderFilter, MinusThreeDecibelPointsAgreeBetweenPlainAndOversampled)
{
    const float cutoffs[] = { 100.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f };
    for (double fs : { 48000.0, 96000.0 })
        for (int type : { 3, 0 })
            for (float fc : cutoffs)
            {
                const double plain = minus3dBPoint (plainLadder (fs, type, fc), fs, fc);
                const double over = minus3dBPoint (oversampledLadder (fs, type, fc), fs, fc);
                std::printf (
                    "ladder type %d fs %.0f fc %6.0f: -3 dB plain %8.1f (%+.2f %%) oversampled %8.1f (%+.2f %%)\n",
                    type, fs, fc, plain, 100.0 * (plain / fc - 1.0), over, 100.0 * (over / fc - 1.0));
                // Where the one-pole stages still track the cutoff, both meet the
                // request; the 4x copy follows the plain one further up.
                if (fc <= fs / 24.0)
                {
                    // Covers cutoffs up to 2000 Hz at 48 kHz and up to 4000 Hz at 96 kHz.
                    EXPECT_NEAR (plain / fc, 1.0, 0.02) << "fs " << fs << " type " << type << " fc " << fc;
                    EXPECT_NEAR (over / fc, 1.0, 0.02) << "fs " << fs << " type " << type << " fc " << fc;
                }
                // Reaches 4000 Hz at 48 kHz and the whole list at 96 kHz; 8000 Hz at 48 kHz is
                // only printed.
                if (fc <= fs / 12.0)
                    EXPECT_NEAR (over / plain, 1.0, 0.02) << "fs " << fs << " type " << type << " fc " << fc;
            }
}

TEST (LadderFilter, TablesAreSharedPerRateAndCompensateAboveFiveKilohertz)
{
    const auto* a = ladderTuningTable (48000.0);
    // Pointers are compared, not contents: a repeated rate must return the very same table, even
    // after another rate was asked for in between.
    EXPECT_EQ (a, ladderTuningTable (48000.0));
    const auto* b = ladderTuningTable (44100.0);
    EXPECT_NE (a, b);
    EXPECT_EQ (a, ladderTuningTable (48000.0));
    for (int i = 0; i <= 128; ++i)
    {
        // Entries are fs / 256 apart, 187.5 Hz here, up to Nyquist. Entry 26 (4875 Hz) must still
        // be exactly 1, entry 27 (5062.5 Hz) already less.
        const double f = i * 48000.0 / 256.0;
        if (f <= 5000.0)
            EXPECT_EQ (a->compensation[i], 1.0f);
        else
            EXPECT_LT (a->compensation[i], 1.0f);
    }
    EXPECT_EQ (oversampledLadderTables (96000.0), oversampledLadderTables (96000.0));
}

TEST (LadderFilter, SharedFunctionsAtTheirEdges)
{
    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    // Beyond 5 either way the result holds at the table's end value, infinity included, while NaN
    // must come through as NaN.
    EXPECT_FLOAT_EQ (fastTanh (10.0f), std::tanh (5.0f));
    EXPECT_FLOAT_EQ (fastTanh (-10.0f), -std::tanh (5.0f));
    EXPECT_FLOAT_EQ (fastTanh (INFINITY), std::tanh (5.0f));
    EXPECT_TRUE (std::isnan (fastTanh (NAN)));
    EXPECT_EQ (ladderResonance (0.707f), 0.0f);
    EXPECT_EQ (ladderResonance (0.1f), 0.0f);
    EXPECT_NEAR (ladderResonance (10.0f), 1.0f, 1e-5f);

    LadderFilter f;
    f.prepare (48000.0);
    f.setDrive (1.0f);
    EXPECT_EQ (f.outputGain, 1.0f);
    EXPECT_NEAR (f.inputLevel, 1.0006f, 1e-5f);
    EXPECT_NEAR (f.feedbackLevel, 1.0006f, 1e-5f);

    OversampledLadder o;
    o.prepare (48000.0);
    // 32 pushes are one short of full. After the 33rd, the delayed input is the value pushed 16
    // samples before the newest: 32 - 16 = 16.
    for (int i = 0; i < 32; ++i)
        o.pushHistory ((float) i);
    EXPECT_FALSE (o.historyFull());
    o.pushHistory (32.0f);
    EXPECT_TRUE (o.historyFull());
    EXPECT_EQ (o.delayedInput(), 16.0f);
}

TEST (LadderFilter, ModeChangeClearsStateOnlyWhenTheTypeChanges)
{
    LadderFilter f;
    f.prepare (48000.0);
    f.setMode (3);
    for (int i = 0; i < 100; ++i)
        f.process (0.5f);
    const float s4 = f.state[4];
    // Without a non-zero state here, the check for clearing below would prove nothing.
    ASSERT_NE (s4, 0.0f);
    f.setMode (3);
    EXPECT_EQ (f.state[4], s4);
    f.setMode (0);
    EXPECT_EQ (f.state[4], 0.0f);
}

TEST (FilterStage, OffPassesBitExact)
{
    StageRun run (48000.0, { 0, 0, 0 }, 800.0f, 0.707f);
    const auto out = run.render (4096);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (out[(size_t) i], StageRun::input (i, 48000.0));
}

// Each row: the settings before and after, the cutoff, resonance and drive.
struct SwitchCase
{
    FilterSettings before, after;
    float drive;
};

TEST (FilterStage, SwitchesNeverClick)
{
    const SwitchCase cases[] = {
        { { 1, 0, 0 }, { 2, 0, 0 }, 1.0f }, // SVF low-pass to high-pass
        { { 1, 1, 0 }, { 1, 1, 1 }, 1.0f }, // ladder 12 dB to 24 dB
        { { 1, 0, 0 }, { 1, 1, 1 }, 1.0f }, // SVF to ladder
        { { 3, 1, 1 }, { 1, 0, 0 }, 3.0f }, // driven ladder band-pass to SVF
        { { 0, 0, 0 }, { 1, 1, 1 }, 2.0f }, // off to a driven ladder
        { { 1, 1, 1 }, { 0, 1, 1 }, 2.0f }, // a driven ladder off
    };
    for (double fs : { 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            StageRun switched (fs, c.before, 400.0f, 2.0f, c.drive);
            // The twin keeps the old settings throughout and serves as the reference.
            StageRun kept (fs, c.before, 400.0f, 2.0f, c.drive);
            auto a = switched.render (8192);
            auto b = kept.render (8192);
            switched.settings = c.after;
            const auto a2 = switched.render (16384);
            const auto b2 = kept.render (16384);
            // Joining the parts puts the switch at index 8192, inside the measured signal, so a
            // kink right at the seam counts too.
            a.insert (a.end(), a2.begin(), a2.end());
            b.insert (b.end(), b2.begin(), b2.end());
            // Needed before the kink check: std::max keeps its first argument when the second is
            // NaN, so largestKink would overlook one.
            for (float v : a)
                ASSERT_TRUE (std::isfinite (v));
            EXPECT_LT (largestKink (a, b), minus60dB)
                << "fs " << fs << " mode " << c.before.mode << "->" << c.after.mode;
        }
}

TEST (FilterStage, HardSwitchWouldClick)
{
    // The measure itself: an abrupt change of response shows up.
    StageRun lp (48000.0, { 1, 0, 0 }, 400.0f, 2.0f);
    StageRun hp (48000.0, { 2, 0, 0 }, 400.0f, 2.0f);
    auto a = lp.render (8192);
    auto b = hp.render (8192);
    // Both runs share the input's phase, so the splice at 4096 jumps only by the difference
    // between the two responses.
    std::vector<float> hard (a.begin(), a.begin() + 4096);
    hard.insert (hard.end(), b.begin() + 4096, b.end());
    EXPECT_GT (largestKink (hard, a), minus60dB);
}

TEST (FilterStage, DriveSwitchesToOversamplingWithoutClick)
{
    StageRun driven (48000.0, { 1, 1, 1 }, 1200.0f, 1.0f, 1.0f);
    StageRun plain (48000.0, { 1, 1, 1 }, 1200.0f, 1.0f, 1.0f);
    auto a = driven.render (8192);
    auto b = plain.render (8192);
    // A drive just above 1 is enough to bring in the oversampled path while hardly changing the
    // tone, so a kink would point to the handover.
    driven.stage->setTargets (1200.0f, 1.0f, 1.01f, 1.0f);
    auto a2 = driven.render (8192);
    auto b2 = plain.render (8192);
    EXPECT_EQ (driven.stage->oversampleBlend, 1.0f);
    driven.stage->setTargets (1200.0f, 1.0f, 1.0f, 1.0f);
    auto a3 = driven.render (8192);
    auto b3 = plain.render (8192);
    EXPECT_EQ (driven.stage->oversampleBlend, 0.0f);
    for (auto* v : { &a2, &a3 })
        a.insert (a.end(), v->begin(), v->end());
    for (auto* v : { &b2, &b3 })
        b.insert (b.end(), v->begin(), v->end());
    EXPECT_LT (largestKink (a, b), minus60dB);
}

// The cutoff keeps moving while only the oversampled ladder is heard; once
// the drive is let go the base-rate ladder takes over and must follow the
// cutoff it has now, sounding like a stage that was never driven.
TEST (FilterStage, LadderAfterDrivenSweepFollowsTheCurrentCutoff)
{
    for (int slope : { 0, 1 })
    {
        StageRun driven (48000.0, { 1, 1, slope }, 4000.0f, 2.0f, 4.0f);
        StageRun plain (48000.0, { 1, 1, slope }, 4000.0f, 2.0f, 1.0f);
        std::vector<float> a, b;
        // The cutoff falls 97.5 Hz a block to 197.5 Hz at block 39, then rests at 100 Hz. Drive
        // drops at block 50, leaving 70 blocks to settle; only the last block is compared.
        for (int block = 0; block < 120; ++block)
        {
            // down to where the low-pass reaches the test sine, and resting
            // there before the drive is let go
            const float cutoff = block < 40 ? 4000.0f - 97.5f * (float) block : 100.0f;
            driven.stage->setTargets (cutoff, 2.0f, block < 50 ? 4.0f : 1.0f, 1.0f);
            plain.stage->setTargets (cutoff, 2.0f, 1.0f, 1.0f);
            a = driven.render (512);
            b = plain.render (512);
            if (block == 45)
                ASSERT_EQ (driven.stage->oversampleBlend, 1.0f);
        }
        EXPECT_EQ (driven.stage->oversampleBlend, 0.0f);
        // The plain difference is taken instead of the kink, because a ladder stuck at an old
        // cutoff would differ smoothly.
        float worst = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max (worst, std::abs (a[i] - b[i]));
        EXPECT_LT (worst, minus60dB) << "slope " << slope;
    }
}

TEST (FilterStage, MixZeroWithOversamplingGivesTheDelayedDry)
{
    StageRun run (48000.0, { 1, 1, 1 }, 500.0f, 1.0f, 4.0f, 0.0f);
    const auto out = run.render (4096);
    ASSERT_EQ (run.stage->oversampleBlend, 1.0f);
    for (int i = 2048; i < 4096; ++i)
        ASSERT_NEAR (out[(size_t) i], StageRun::input (i - 16, 48000.0), 1e-6f);
}

TEST (FilterStage, CutoffJumpGlidesWithResonance)
{
    StageRun run (48000.0, { 1, 0, 0 }, 200.0f, 4.0f);
    run.render (1024);
    run.stage->setTargets (5000.0f, 4.0f, 1.0f, 1.0f);
    EXPECT_TRUE (run.stage->glideActive);
    // The glide is still running after 1856 samples, just under 40 ms (1920), and must have ended
    // by 2112, landing exactly on the target.
    run.render ((int) (0.04 * 48000.0) - 64);
    EXPECT_TRUE (run.stage->glideActive);
    run.render (256);
    EXPECT_FALSE (run.stage->glideActive);
    EXPECT_EQ (run.stage->appliedCutoff[0], 5000.0f);
}

TEST (FilterStage, HotSignalsStayFiniteAndNothingAllocates)
{
    for (int model : { 0, 1 })
    {
        StageRun run (48000.0, { 1, model, 1 }, 20000.0f, 10.0f, 10.0f);
        // Rendering and building the buffers both allocate, so they come before the counter.
        run.render (512);
        std::vector<float> left (64), right (64);
        float* ptrs[2] = { left.data(), right.data() };
        juce::Random random (7);
        const CutoffModulation none;
        vesmar::test::AllocationCounter counter;
        for (int chunk = 0; chunk < 200; ++chunk)
        {
            for (int i = 0; i < 64; ++i)
                left[(size_t) i] = right[(size_t) i] = 20.0f * (random.nextFloat() - 0.5f);
            // Modes go 1, 2, 3, 1, the model flips every 30 chunks and the slope every 20, so the
            // changes fall at varied moments. Mode 0 never occurs.
            run.settings = { 1 + chunk / 50 % 3, (model + chunk / 30) % 2, chunk / 20 % 2 };
            run.stage->process (run.settings, none, ptrs, 2, (chunk * 64) % 512, 64);
            for (float v : left)
                ASSERT_TRUE (std::isfinite (v));
        }
        EXPECT_EQ (counter.count(), 0u);
    }
}
