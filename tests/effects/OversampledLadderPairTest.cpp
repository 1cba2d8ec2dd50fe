#include "effects/LadderFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace granular::fx;

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

// Equal to the bit, or both NaN (which NaN survives may depend on operand order).
bool sameSample (float a, float b) { return (a != a && b != b) || bitsOf (a) == bitsOf (b); }

struct PairCase
{
    double rate;
    int mode;
    float drive;
    float resonance;
    float cutoffLow;
    float cutoffHigh;
    float level;
    bool spikes; // a NaN and infinities in the input
};

// Test input: noise at a level, optionally with non-finite samples at fixed spots.
std::vector<float> input (const PairCase& c, int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = c.level * noise (random);
    if (c.spikes)
    {
        x[300] = std::numeric_limits<float>::infinity();
        x[400] = -std::numeric_limits<float>::infinity();
        x[500] = std::numeric_limits<float>::quiet_NaN();
    }
    return x;
}

// One channel's ladder as the filter stage drives it: the cutoff swept every
// sample between the case's ends, the resonance and drive set before.
void configure (LadderFilter& f, const PairCase& c, float cutoff)
{
    f.setCutoff (cutoff);
    f.setResonance (c.resonance);
    f.setDrive (c.drive);
}

float sweptCutoff (const PairCase& c, int i, int n, bool second)
{
    const float t = (float) i / (float) n;
    const float u = second ? 1.0f - t : t;
    return c.cutoffLow + u * (c.cutoffHigh - c.cutoffLow);
}

const PairCase pairCases[] = {
    { 44100.0, 3, 1.0f, 0.0f, 200.0f, 200.0f, 0.5f, false },
    { 48000.0, 0, 2.5f, 0.6f, 20.0f, 21600.0f, 0.8f, false },
    { 48000.0, 1, 10.0f, 1.0f, 500.0f, 9000.0f, 2.0f, false },
    { 96000.0, 2, 4.0f, 0.3f, 100.0f, 43200.0f, 1.0f, false },
    { 96000.0, 4, 7.0f, 0.9f, 1000.0f, 3000.0f, 0.2f, false },
    { 192000.0, 5, 1.5f, 0.5f, 20.0f, 86400.0f, 1.0f, false },
    { 44100.0, 3, 10.0f, 1.0f, 5.0f, 1.0e6f, 30.0f, false }, // cutoffs and levels out of range
    { 48000.0, 3, 3.0f, 0.7f, 800.0f, 12000.0f, 0.7f, true },
    { 192000.0, 1, 1.0f, 0.0f, 300.0f, 300.0f, 0.1f, true },
};

void expectPairMatchesSingles (const PairCase& c, bool ladderPath, int caseIndex)
{
    constexpr int n = 1200;
    auto pairA = std::make_unique<OversampledLadder>();
    auto pairB = std::make_unique<OversampledLadder>();
    auto singleA = std::make_unique<OversampledLadder>();
    auto singleB = std::make_unique<OversampledLadder>();
    for (auto* o : { pairA.get(), pairB.get(), singleA.get(), singleB.get() })
    {
        o->prepare (c.rate);
        o->ladder.setMode (c.mode);
    }
    const auto xa = input (c, n, 11u + (unsigned) caseIndex);
    const auto xb = input (c, n, 97u + (unsigned) caseIndex);
    const float gain = std::pow (std::max (1.0f, c.drive), -0.8f);
    for (int i = 0; i < n; ++i)
    {
        const float fa = sweptCutoff (c, i, n, false), fb = sweptCutoff (c, i, n, true);
        configure (pairA->ladder, c, fa);
        configure (singleA->ladder, c, fa);
        configure (pairB->ladder, c, fb);
        configure (singleB->ladder, c, fb);
        float ya = 0.0f, yb = 0.0f, sa = 0.0f, sb = 0.0f;
        if (ladderPath)
        {
            OversampledLadder::processLadderPair (*pairA, *pairB, xa[(size_t) i], xb[(size_t) i], ya, yb);
            sa = singleA->processLadder (xa[(size_t) i]);
            sb = singleB->processLadder (xb[(size_t) i]);
        }
        else
        {
            OversampledLadder::processSaturationPair (*pairA, *pairB, xa[(size_t) i], xb[(size_t) i], c.drive, gain, ya,
                                                      yb);
            sa = singleA->processSaturation (xa[(size_t) i], c.drive, gain);
            sb = singleB->processSaturation (xb[(size_t) i], c.drive, gain);
        }
        ASSERT_TRUE (sameSample (ya, sa) && sameSample (yb, sb))
            << "case " << caseIndex << (ladderPath ? " ladder" : " saturation") << " sample " << i << ": " << ya
            << " vs " << sa << ", " << yb << " vs " << sb;
    }
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_TRUE (sameSample (pairA->ladder.state[k], singleA->ladder.state[k])) << "case " << caseIndex;
        EXPECT_TRUE (sameSample (pairB->ladder.state[k], singleB->ladder.state[k])) << "case " << caseIndex;
    }
}
} // namespace

// The stereo pair runs both channels at once; each channel must come out as
// its own single-channel run would, to the bit, whatever the settings.
TEST (OversampledLadderPair, EachChannelMatchesItsSingleRun)
{
    int index = 0;
    for (const auto& c : pairCases)
    {
        expectPairMatchesSingles (c, true, index);
        expectPairMatchesSingles (c, false, index);
        ++index;
    }
}
