/*
 * Checks a partitioned convolver against a plain direct sum, the table of recorded hits that feeds
 * it, and the exciter that turns configure, trigger and process into bounded sound. Random input
 * comes from fixed seeds, so a failure repeats exactly. The exciter tests call configure before
 * anything else, then read the response it built or trigger hits and process samples.
 */
#include "effects/StrikeExciter.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using granular::fx::StrikeConvolver;
using granular::fx::StrikeExciter;

namespace
{
// Stretches values from 0 to 1 over -1 to 1. The same seed gives the same sequence again.
std::vector<float> noise (int n, std::uint64_t seed)
{
    granular::XorShift128Plus g;
    g.seed (seed);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = 2.0f * g.nextFloat() - 1.0f;
    return v;
}

// Feeds silence until every partition is transformed, then the input, and
// compares both channels with a direct convolution.
void expectMatchesDirect (int length)
{
    auto conv = std::make_unique<StrikeConvolver>();
    const auto left = noise (length, 11u + (std::uint64_t) length);
    auto right = noise (length, 23u + (std::uint64_t) length);
    // The right response fades to about e^-4 = 0.018 of its start while the left stays level, so
    // mixed-up channels would show as a large error.
    for (int i = 0; i < length; ++i)
        right[(size_t) i] *= std::exp (-4.0f * (float) i / (float) length);
    conv->load (left.data(), right.data(), length, false);
    // Rounds up to whole partitions of 256: a length of 256 needs one, 257 needs two.
    const int partitions = (length + 255) / 256;
    // The integer division drops a remainder, and the two extra blocks make up for it. Warming
    // with silence leaves no earlier input to ring into the comparison.
    const int warm = 256 * (partitions / StrikeConvolver::transformsPerCall + 2);
    for (int i = 0; i < warm; ++i)
    {
        conv->convolve (0, 0.0f);
        conv->convolve (1, 0.0f);
    }
    // Comparing with part of the response still untransformed would report errors that are only
    // lateness, so the test stops here instead.
    ASSERT_EQ (conv->partitionsReady, partitions);

    const int inputLength = 700;
    const auto input = noise (inputLength, 99u);
    // Short responses are followed past their last output, so a length of 1 gives 701 outputs. The
    // cap of 2200 applies from length 4096 upwards and bounds the cost of the direct sum.
    const int outputs = std::min (length + inputLength, inputLength + 1500);
    double maxError[2] {}, maxValue[2] {};
    for (int n = 0; n < outputs; ++n)
    {
        const float x = n < inputLength ? input[(size_t) n] : 0.0f;
        // The second channel gets the negated input, so history shared between the channels would
        // not go unnoticed.
        const float got[2] = { conv->convolve (0, x), conv->convolve (1, -x) };
        for (int c = 0; c < 2; ++c)
        {
            const auto& h = c == 0 ? left : right;
            double expected = 0.0;
            // The limits keep both indices inside their arrays. For n = 800 and length 256, m runs
            // from 101 to 255, which reads input 699 down to 545.
            for (int m = std::max (0, n - inputLength + 1); m <= std::min (n, length - 1); ++m)
                expected += (double) h[(size_t) m] * (c == 0 ? input[(size_t) (n - m)] : -input[(size_t) (n - m)]);
            maxError[c] = std::max (maxError[c], std::abs (expected - got[c]));
            maxValue[c] = std::max (maxValue[c], std::abs (expected));
        }
    }
    for (int c = 0; c < 2; ++c)
        EXPECT_LT (maxError[c], 1e-5 * maxValue[c]) << "length " << length << " channel " << c;
}
} // namespace

TEST (StrikeConvolver, PartitionedEqualsDirectForEveryPartitionCount)
{
    // These lengths give 1, 1, 2, 2, 3, 5, 16, 64 and 256 partitions, with both full and partly
    // filled last ones.
    for (int length : { 1, 256, 257, 512, 700, 1280, 4096, 16384, 65536 })
        expectMatchesDirect (length);
}

TEST (StrikeMaterials, GeneratedLibraryHasTheListedRows)
{
    const auto& samples = granular::fx::strikeMaterialSamples();
    EXPECT_EQ ((int) samples.size(), granular::fx::strikeMaterialTableLength);
    int offset = 0;
    int perClass[3] {};
    for (int i = 0; i < granular::fx::strikeMaterialCount; ++i)
    {
        const auto& m = granular::fx::strikeMaterial (i);
        // The rows must lie end to end in the table: each offset equals the sum of the lengths
        // before it.
        EXPECT_EQ (m.offset, offset);
        offset += m.length;
        ++perClass[m.materialClass];
        // a hit: loud at the start, faded at the end
        int early = 0;
        for (int n = 0; n < 400; ++n)
            early = std::max (early, std::abs ((int) samples[(size_t) (m.offset + n)]));
        EXPECT_GT (early, 10000) << m.name;
        EXPECT_LT (std::abs ((int) samples[(size_t) (m.offset + m.length - 1)]), 100) << m.name;
    }
    EXPECT_EQ (perClass[0], 8);
    EXPECT_EQ (perClass[1], 10);
    EXPECT_EQ (perClass[2], 8);
    EXPECT_STREQ (granular::fx::strikeMaterial (23).name, "Wood Smack 16 #1");
}

TEST (StrikeExciter, ResponseFollowsDecayAndIsNormalised)
{
    for (float decay : { 0.1f, 0.3f, 1.5f })
    {
        auto s = std::make_unique<StrikeExciter>();
        s->configure (48000.0, 256, 440.0f, decay, 0.3f, 0.5f);
        ASSERT_GE (s->materialA, 0);
        ASSERT_GE (s->responseLength, 256);
        const float* r = s->responses[0].data();
        double energy = 0.0;
        // 1440 samples are 30 ms at 48 kHz. The energy of this opening stretch is what is
        // normalised to 1, whatever the decay; a shorter response is summed whole.
        for (int n = 0; n < std::min (s->responseLength, 1440); ++n)
        {
            ASSERT_TRUE (std::isfinite (r[n]));
            energy += (double) r[n] * r[n];
        }
        EXPECT_NEAR (energy, 1.0, 1e-3);
        const float measured = StrikeExciter::measureDecay (r, s->responseLength, 48000.0);
        // The measured decay may be off by a factor of two either way, so 0.1 passes between 0.05
        // and 0.2.
        EXPECT_GT (measured, decay * 0.5f) << decay;
        EXPECT_LT (measured, decay * 2.0f) << decay;
    }
}

TEST (StrikeExciter, BurstLengthsFollowExcite)
{
    struct Case
    {
        float excite;
        double seconds;
    };
    for (const Case c : { Case { 0.0f, 0.003 }, Case { 1.0f, 0.22 } })
    {
        auto s = std::make_unique<StrikeExciter>();
        s->configure (48000.0, 256, 220.0f, 0.3f, 0.3f, c.excite);
        // The length may differ from hit to hit by up to 18 %, so several hits are tried. At
        // excite 0 the nominal 144 samples may come out as 117 to 170, one sample of rounding
        // included.
        for (int k = 0; k < 8; ++k)
        {
            s->trigger (48000.0, c.excite);
            EXPECT_GE (s->burstLength, (int) (48000.0 * c.seconds * 0.82) - 1);
            EXPECT_LE (s->burstLength, (int) (48000.0 * c.seconds * 1.18) + 1);
            EXPECT_TRUE (s->active);
        }
    }
}

TEST (StrikeExciter, OutputIsBoundedAndProcessingDoesNotAllocate)
{
    auto s = std::make_unique<StrikeExciter>();
    s->configure (48000.0, 256, 330.0f, 0.4f, 0.7f, 0.8f);
    s->trigger (48000.0, 0.8f);
    const auto input = noise (48000, 5u);
    float peak = 0.0f;
    double energy = 0.0;
    vesmar::test::AllocationCounter allocations;
    for (int n = 0; n < 48000; ++n)
    {
        // The frequency climbs by 40 Hz every 4800 samples, from 330 to 690 Hz, so the exciter is
        // reconfigured to new pitches while it sounds.
        if (n % 256 == 0)
            s->configure (48000.0, 256, 330.0f + (float) (n / 4800) * 40.0f, 0.4f, 0.7f, 0.8f);
        // 9000 is not a multiple of 256, so later hits land in the middle of a block.
        if (n % 9000 == 0)
            s->trigger (48000.0, 0.8f);
        const auto y = s->process (4.0f * input[(size_t) n], -4.0f * input[(size_t) n]);
        ASSERT_TRUE (std::isfinite (y.left) && std::isfinite (y.right));
        peak = std::max ({ peak, std::abs (y.left), std::abs (y.right) });
        energy += (double) y.left * y.left;
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_LE (peak, 1.0f);
    // Silence would pass the peak limit too, so some energy is required.
    EXPECT_GT (energy, 1.0);
}
