#include "grains/GrainJobRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace granular
{
namespace
{
struct Case
{
    const char* name;
    bool on;
    float startGain; // the gain the state starts from
    int openVoices;
    double excessOverlap;
    double window;
    bool silent; // the main pair not written
    bool probed;
};

// A level that rises and falls so the check keeps moving the weight and the
// ratio, and probes that drift against it.
float levelAt (int i) { return (float) (0.4 * std::sin (0.013 * i) * (1.0 + 0.5 * std::sin (0.0007 * i))); }
double probeAt (int i) { return 0.05 + 0.04 * std::sin (0.0031 * i); }

void expectSameState (const GrainJobState& a, const GrainJobState& b, const char* name)
{
    EXPECT_EQ (a.autoGain, b.autoGain) << name;
    EXPECT_EQ (a.autoGainTarget, b.autoGainTarget) << name;
    EXPECT_EQ (a.autoGainRatio, b.autoGainRatio) << name;
    EXPECT_EQ (a.autoGainWeight, b.autoGainWeight) << name;
    EXPECT_EQ (a.probeSmoothed, b.probeSmoothed) << name;
    EXPECT_EQ (a.stableSamples, b.stableSamples) << name;
    EXPECT_EQ (a.lastVoiceCount, b.lastVoiceCount) << name;
    EXPECT_EQ (a.autoGainCountdown, b.autoGainCountdown) << name;
    EXPECT_EQ (a.inputPower, b.inputPower) << name;
    EXPECT_EQ (a.outputPower, b.outputPower) << name;
    EXPECT_EQ (a.probeWindowSeen, b.probeWindowSeen) << name;
    EXPECT_EQ (a.probeGlide, b.probeGlide) << name;
}
} // namespace

// The output pass works out a piece's auto gains in one run; the cloud must
// sound as it does with the gain taken sample by sample, to the bit, across
// pieces of any length and with the gain off and gliding back to 1.
TEST (AutoGainRun, GivesThePerSampleGainsAndStateToTheBit)
{
    const Case cases[] {
        { "probing with excess overlap", true, 1.0f, 2, 0.8, 64.0, false, true },
        { "long window", true, 1.0f, 1, 1.0, 2400.0, false, true },
        { "on without probes", true, 1.0f, 1, 0.5, 64.0, false, false },
        { "off and gliding back to 1", false, 1.6f, 1, 0.8, 64.0, false, true },
        { "off at rest", false, 1.0f, 1, 0.8, 64.0, false, true },
        { "silent main pair", true, 1.3f, 1, 0.8, 64.0, true, true },
        { "on at rest", true, 1.0f, 1, 0.0, 64.0, false, true },
        { "on and gliding down to 1", true, 1.6f, 1, 0.0, 64.0, false, true },
    };
    constexpr double rate = 48000.0;
    constexpr int total = 20000;
    std::vector<float> left (total), right (total);
    std::vector<double> probes (total);
    for (int i = 0; i < total; ++i)
    {
        left[(size_t) i] = levelAt (i);
        right[(size_t) i] = 0.8f * levelAt (i + 37);
        probes[(size_t) i] = probeAt (i);
    }

    for (const auto& c : cases)
    {
        GrainJobState bySample, byRun;
        prepareGrainJobState (bySample, rate);
        bySample.autoGain = c.startGain;
        bySample.autoGainTarget = c.startGain;
        byRun = bySample;

        AutoGainCheck check;
        check.openVoices = c.openVoices;
        check.probing = c.on;
        check.window = c.window;
        check.excessOverlap = c.excessOverlap;

        // pieces of uneven lengths, as segments and blocks cut them
        const int lengths[] { 8, 256, 13, 100, 256, 255, 31 };
        int at = 0, piece = 0;
        std::vector<float> gains (256);
        while (at < total)
        {
            const int n = std::min (lengths[piece++ % std::size (lengths)], total - at);
            AutoGainRun run;
            run.check = check;
            run.left = c.silent ? nullptr : left.data() + at;
            run.right = c.silent ? nullptr : right.data() + at;
            run.probes = c.probed ? probes.data() + at : nullptr;
            run.length = n;
            run.on = c.on;
            run.sampleRate = rate;
            autoGainRun (byRun, run, gains.data());
            for (int i = 0; i < n; ++i)
            {
                float expected = 1.0f;
                if (c.on || bySample.autoGain != 1.0f)
                {
                    const float L = c.silent ? 0.0f : left[(size_t) (at + i)];
                    const float R = c.silent ? 0.0f : right[(size_t) (at + i)];
                    check.probe = c.probed ? probes[(size_t) (at + i)] : 0.0;
                    expected = autoGainSample (bySample, check, (double) L * L + (double) R * R, rate);
                }
                ASSERT_EQ (gains[(size_t) i], expected) << c.name << " at " << at + i;
            }
            at += n;
        }
        expectSameState (byRun, bySample, c.name);
    }
}

// The cases above must reach a moving gain, or they show nothing.
TEST (AutoGainRun, ProbingWithExcessOverlapMovesTheGain)
{
    GrainJobState state;
    prepareGrainJobState (state, 48000.0);
    AutoGainCheck check;
    check.openVoices = 2;
    check.probing = true;
    check.excessOverlap = 0.8;
    bool moved = false;
    for (int i = 0; i < 20000; ++i)
    {
        check.probe = probeAt (i);
        const float L = levelAt (i);
        moved = moved || autoGainSample (state, check, (double) L * L, 48000.0) != 1.0f;
    }
    EXPECT_TRUE (moved);
}
} // namespace granular
