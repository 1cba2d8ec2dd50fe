/*
 * Tests three reverb engines, plate, spring and feedback delay network, by stepping them directly
 * and reading their fields. Some tests pin the delay lengths and coefficients that prepare and
 * setSizeDamping work out; others check behaviour the engines share, such as the decay of the
 * tail, the hold and the absence of allocations. Two more compare an engine's output with a
 * simpler calculation of the same thing, sample by sample and without tolerance. An engine is
 * always prepared first, since lengths and gains depend on the rate.
 */
#include "effects/FdnReverb.h"
#include "effects/PlateReverb.h"
#include "effects/SpringReverb.h"
#include "support/AllocationCounter.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

using namespace granular::fx;

namespace
{
constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

// Adds up the squares of both outputs. Measuring steps the engine, so two calls in a row cover
// successive stretches of the tail. Without input arguments the engine runs on silence.
template<typename Engine>
double energy (Engine& e, int samples, float inLeft = 0.0f, float inRight = 0.0f)
{
    double sum = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        const auto out = e.process (inLeft, inRight);
        sum += double (out.left) * out.left + double (out.right) * out.right;
    }
    return sum;
}

// The right channel is 0.3 of the left with the same sign, so the two do not cancel when an engine
// sums them. The fixed seed gives the engines the same noise.
template<typename Engine>
void feedNoise (Engine& e, int samples)
{
    juce::Random random (7);
    for (int i = 0; i < samples; ++i)
    {
        const float x = random.nextFloat() * 2.0f - 1.0f;
        e.process (x, 0.3f * x);
    }
}

// Trial division up to the square root: for 641 the last divisor tried is 25, as 26 * 26 = 676 is
// larger. Kept apart from FdnReverb::nextPrime, so it can check that function's results.
bool isPrime (int v)
{
    if (v < 2)
        return false;
    for (int d = 2; d * d <= v; ++d)
        if (v % d == 0)
            return false;
    return true;
}
} // namespace

TEST (PlateReverb, LengthsScaleFromTheReferenceRate)
{
    struct Case
    {
        double fs;
        int diffuser0, diffuser2, delay1a, delay1b, delay2a, delay2b, decay1, decay2, mod1, preDelay;
    };
    // The first row holds the base lengths. The others are those times fs / 29761, rounded to
    // nearest: 379 * 44100 / 29761 = 561.6, so 562.
    const Case cases[] = {
        { 29761.0, 142, 379, 4453, 3720, 4217, 3163, 1800, 2656, 672, 595 },
        { 44100.0, 210, 562, 6598, 5512, 6249, 4687, 2667, 3936, 996, 882 },
        { 48000.0, 229, 611, 7182, 6000, 6801, 5101, 2903, 4284, 1084, 960 },
        { 96000.0, 458, 1223, 14364, 12000, 13603, 10203, 5806, 8567, 2168, 1920 },
        { 192000.0, 916, 2445, 28728, 23999, 27206, 20406, 11613, 17135, 4335, 3840 },
    };
    auto plate = std::make_unique<PlateReverb>();
    for (const auto& c : cases)
    {
        plate->prepare (c.fs);
        EXPECT_EQ (plate->inputDiffusers[0].ring.length(), c.diffuser0) << c.fs;
        EXPECT_EQ (plate->inputDiffusers[2].ring.length(), c.diffuser2) << c.fs;
        EXPECT_EQ (plate->delay1a.length(), c.delay1a) << c.fs;
        EXPECT_EQ (plate->delay1b.length(), c.delay1b) << c.fs;
        EXPECT_EQ (plate->delay2a.length(), c.delay2a) << c.fs;
        EXPECT_EQ (plate->delay2b.length(), c.delay2b) << c.fs;
        EXPECT_EQ (plate->decayAllpass1.ring.length(), c.decay1) << c.fs;
        EXPECT_EQ (plate->decayAllpass2.ring.length(), c.decay2) << c.fs;
        EXPECT_EQ (static_cast<int> (plate->modAllpass1.baseDelay), c.mod1) << c.fs;
        // The pre-delay does not scale like the rest but is 20 ms of the rate: 0.02 * 96000 =
        // 1920, where scaling 595 would give 1919.
        EXPECT_EQ (plate->preDelay.length(), c.preDelay) << c.fs;
        // every output tap lies inside its ring
        EXPECT_LT (plate->taps[9], plate->delay1a.length());
        EXPECT_LT (plate->taps[11], plate->decayAllpass1.ring.length());
    }
    // A rate of zero falls back to 44100 Hz. The plate was last prepared at 192 kHz, so its
    // lengths have to shrink again here.
    plate->prepare (0.0);
    EXPECT_EQ (plate->sampleRate, 44100.0);
    EXPECT_EQ (plate->delay1a.length(), 6598);
}

TEST (PlateReverb, SizeAndDampingLaws)
{
    auto plate = std::make_unique<PlateReverb>();
    plate->prepare (48000.0);
    struct Case
    {
        float size, damping, decay, allpass, dampingCoefficient;
    };
    // The rows fit decay = 0.12 + 0.55 * size, an allpass of decay + 0.15 capped at 0.5, and
    // damping = 0.9995 - 0.9495 * damping. Size 0.3 gives 0.285 and 0.435; size 1 would give an
    // allpass of 0.82 and is capped. The last row shows both inputs clamped to 0 to 1.
    const Case cases[] = { { 1.0f, 0.0f, 0.67f, 0.5f, 0.9995f },
                           { 0.0f, 1.0f, 0.12f, 0.27f, 0.05f },
                           { 0.3f, 0.5f, 0.285f, 0.435f, 0.52475f },
                           { 7.0f, -2.0f, 0.67f, 0.5f, 0.9995f } };
    for (const auto& c : cases)
    {
        plate->setSizeDamping (c.size, c.damping);
        EXPECT_FLOAT_EQ (plate->decay, c.decay);
        EXPECT_FLOAT_EQ (plate->decayAllpass2.coefficient, c.allpass);
        EXPECT_NEAR (plate->damping, c.dampingCoefficient, 1e-6f);
    }
}

TEST (ReverbEngines, OppositeChannelsGiveNoReverb)
{
    auto plate = std::make_unique<PlateReverb>();
    auto spring = std::make_unique<SpringReverb>();
    auto fdn = std::make_unique<FdnReverb>();
    plate->prepare (48000.0);
    spring->prepare (48000.0);
    fdn->prepare (48000.0);
    juce::Random random (3);
    double sum = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        // x + (-x) is exactly zero in floating point, so an engine fed by the sum of the channels
        // gets nothing and the total can be compared with zero itself. Absolute values keep left
        // and right from cancelling in the total.
        const float x = random.nextFloat() - 0.5f;
        for (const auto out : { plate->process (x, -x), spring->process (x, -x), fdn->process (x, -x) })
            sum += std::abs (out.left) + std::abs (out.right);
    }
    EXPECT_EQ (sum, 0.0);
}

TEST (ReverbEngines, DecayAndHoldFreezesTheTail)
{
    auto plate = std::make_unique<PlateReverb>();
    auto spring = std::make_unique<SpringReverb>();
    auto fdn = std::make_unique<FdnReverb>();
    plate->prepare (48000.0);
    spring->prepare (48000.0);
    fdn->prepare (48000.0);
    plate->setSizeDamping (0.5f, 0.5f);
    spring->setSizeDamping (0.5f, 0.5f);
    fdn->setSizeDamping (0.5f, 0.5f);

    const int window = 24000;
    auto check = [&] (auto& engine, const char* name)
    {
        feedNoise (engine, 4800);
        // early and late are the first and second half second after the noise stops, because each
        // call moves the engine on.
        const double early = energy (engine, window);
        const double late = energy (engine, window);
        EXPECT_GT (early, 0.0) << name;
        EXPECT_LT (late, 0.5 * early) << name << ": a free tail decays";

        engine.hold = true;
        EXPECT_TRUE (engine.isActive());
        // Dividing by the count gives energy per sample, comparable with heldA / window further
        // down.
        const double before = energy (engine, 480) / 480.0; // the 10 ms fade
        EXPECT_FLOAT_EQ (engine.holdAmount, 1.0f);
        // Constant input during a full hold. If it leaked in, the level would move and the
        // comparison with heldB would fail.
        const double heldA = energy (engine, window, 0.7f, 0.2f); // input is shut out
        // Four windows long, hence the division by 4: over two seconds the mean may drift by 20
        // percent at most.
        const double heldB = energy (engine, 4 * window);
        EXPECT_GT (heldA, 0.0) << name;
        EXPECT_NEAR (heldB / (4.0 * heldA), 1.0, 0.2) << name << ": a held tail keeps its level";
        EXPECT_GT (heldA / window, 0.3 * before) << name;

        engine.hold = false;
        // Called only to step the engine through the 10 ms release, after which isActive must be
        // false.
        energy (engine, 480);
        EXPECT_FALSE (engine.isActive()) << name;
    };
    check (*plate, "plate");
    check (*spring, "spring");
    check (*fdn, "fdn");
}

TEST (SpringReverb, ChainLengthsAndLaws)
{
    struct Case
    {
        double fs;
        int chain1, chain2;
    };
    // Chain lengths scale from 900 and 760 at 44.1 kHz: 900 * 48000 / 44100 = 979.6, so 980. Rate
    // 0 falls back to 44.1 kHz.
    const Case cases[] = { { 44100.0, 900, 760 },
                           { 48000.0, 980, 827 },
                           { 96000.0, 1959, 1654 },
                           { 192000.0, 3918, 3309 },
                           { 0.0, 900, 760 } };
    auto spring = std::make_unique<SpringReverb>();
    for (const auto& c : cases)
    {
        spring->prepare (c.fs);
        EXPECT_EQ (spring->chain1.delay.size(), static_cast<size_t> (c.chain1)) << c.fs;
        EXPECT_EQ (spring->chain2.delay.size(), static_cast<size_t> (c.chain2)) << c.fs;
        EXPECT_FLOAT_EQ (spring->chain1.coefficients[79], 0.63f);
        EXPECT_FLOAT_EQ (spring->chain2.coefficients[0], 0.6f);
        // The same fallback as in the engine; with 0 the formula below would divide by zero.
        const double fs = c.fs > 0.0 ? c.fs : 44100.0;
        EXPECT_FLOAT_EQ (spring->lowCutCoefficient,
                         static_cast<float> (1.0 - std::exp (-2.0 * 3.141592653589793 * 90.0 / fs)));
    }
    spring->setSizeDamping (1.0f, 1.0f);
    EXPECT_FLOAT_EQ (spring->feedbackGain, 0.99199998f);
    EXPECT_FLOAT_EQ (spring->dampingCoefficient, 0.05f);
    spring->setSizeDamping (-1.0f, -1.0f);
    EXPECT_FLOAT_EQ (spring->feedbackGain, 0.958f);
    EXPECT_FLOAT_EQ (spring->dampingCoefficient, 0.85f);
}

TEST (FdnReverb, LineLengthsArePrimeAndRising)
{
    const double shortestMs[] = { 13.3, 21.0, 35.0 };
    auto fdn = std::make_unique<FdnReverb>();
    for (double fs : rates)
    {
        fdn->prepare (fs);
        for (int room = 0; room < 3; ++room)
        {
            fdn->room = room;
            // Starts counting after prepare, which may allocate. The two calls below have to make
            // do with the memory already there.
            vesmar::test::AllocationCounter allocations;
            fdn->setRoomLengths();
            fdn->reset();
            EXPECT_EQ (allocations.count(), 0u) << "a type switch runs on the audio thread";

            // For room 1 at 48 kHz, 21 ms is 1008 samples, and the next prime is 1009.
            EXPECT_EQ (fdn->lines[0].length,
                       FdnReverb::nextPrime (static_cast<int> (std::lround (shortestMs[room] * 0.001 * fs))));
            for (int i = 0; i < 8; ++i)
            {
                EXPECT_TRUE (isPrime (fdn->lines[i].length));
                EXPECT_LE (fdn->lines[i].length, fdn->lineCapacity);
                // Strictly rising primes share no common factor, so the echoes of two lines seldom
                // fall together.
                if (i > 0)
                    EXPECT_GT (fdn->lines[i].length, fdn->lines[i - 1].length);
                for (int s = 0; s < 4; ++s)
                {
                    EXPECT_GE (fdn->diffusers[s][i].length, 1);
                    EXPECT_LE (fdn->diffusers[s][i].length, fdn->diffuserCapacity);
                }
            }
        }
    }
    // The loop ends with room at 2, so the values below also show that prepare takes up the room
    // without a call to setRoomLengths.
    fdn->room = 0;
    fdn->prepare (48000.0);
    EXPECT_EQ (fdn->lines[0].length, 641); // the smallest prime at or above 638
    EXPECT_FLOAT_EQ (fdn->earlyGain, 0.8824f);
    EXPECT_FLOAT_EQ (fdn->t60Max, 1.2f);
}

TEST (FdnReverb, DampingIsMatchedAtTenKilohertz)
{
    auto fdn = std::make_unique<FdnReverb>();
    // Squared magnitude of the one-pole low-pass (1 - v) / (1 - v / z) at w radians per sample. It
    // is 1 at w = 0 for v below 1.
    auto powerGain = [] (double v, double w) { return (1.0 - v) * (1.0 - v) / (1.0 - 2.0 * v * std::cos (w) + v * v); };
    for (double fs : rates)
    {
        fdn->prepare (fs);
        fdn->setSizeDamping (0.4f, 0.7f);
        const double t60 = 1.5 + 0.4 * 2.0;
        const double ratio = 0.9 - 0.7 * double (0.7f);
        for (const auto& line : fdn->lines)
        {
            // Gain for one pass through the line, chosen so that the passes within t60 seconds
            // multiply to 0.001, or -60 dB. A line one hundredth of fs * t60 long gets 10^-0.03 =
            // 0.933.
            const double t = std::pow (10.0, -3.0 * line.length / (fs * t60));
            EXPECT_NEAR (line.decayGain, t, 1e-6);
            // log10 (t) and the last factor are both negative, so the result is positive. With
            // ratio 0.41 and t = 0.933 it is about 0.085, well under the cap of 0.92.
            const double v48 = std::min (0.92, 0.5756462732485115 * std::log10 (t) * (1.0 - 1.0 / (ratio * ratio)));
            // At other rates the coefficient itself differs, because 10 kHz is another angle
            // there: 1.309 radians at 48 kHz, 0.654 at 96 kHz. What has to agree is the filter's
            // gain at 10 kHz.
            if (fs == 48000.0)
                EXPECT_NEAR (line.damping, v48, 1e-6) << "used as computed";
            else
                EXPECT_NEAR (powerGain (line.damping, 2.0 * 3.141592653589793 * 10000.0 / fs),
                             powerGain (v48, 2.0 * 3.141592653589793 * 10000.0 / 48000.0), 1e-5)
                    << fs;
        }
    }
}

TEST (ReverbEngines, ProcessAndResetAllocateNothing)
{
    auto plate = std::make_unique<PlateReverb>();
    auto spring = std::make_unique<SpringReverb>();
    auto fdn = std::make_unique<FdnReverb>();
    plate->prepare (96000.0);
    spring->prepare (96000.0);
    fdn->prepare (96000.0);
    // Built after prepare, so only the calls from here on are counted.
    vesmar::test::AllocationCounter allocations;
    fdn->room = 0;
    fdn->setRoomLengths();
    feedNoise (*plate, 2000);
    feedNoise (*spring, 2000);
    feedNoise (*fdn, 2000);
    plate->setSizeDamping (0.2f, 0.1f);
    spring->setSizeDamping (0.2f, 0.1f);
    fdn->setSizeDamping (0.2f, 0.1f);
    plate->reset();
    spring->reset();
    fdn->reset();
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (SpringReverb, InterleavedChainsMatchTheChainStep)
{
    auto spring = std::make_unique<SpringReverb>();
    spring->prepare (44100.0);
    spring->setSizeDamping (0.7f, 0.3f);
    // Copied after prepare and setSizeDamping, so both start from the same state. Only the chains
    // of the copy are stepped.
    auto reference = std::make_unique<SpringReverb> (*spring);
    juce::Random random (11);
    for (int i = 0; i < 5000; ++i)
    {
        const float l = random.nextFloat() - 0.5f, r = random.nextFloat() - 0.5f;
        const auto out = spring->process (l, r);
        const float x = (l + r) * 0.5f;
        const float y1 = reference->chain1.process (x, reference->feedbackGain, reference->dampingCoefficient,
                                                    reference->lowCutCoefficient, 1.0f);
        const float y2 = reference->chain2.process (x, reference->feedbackGain, reference->dampingCoefficient,
                                                    reference->lowCutCoefficient, 1.0f);
        // Each side takes its own chain plus 0.35 of the other. The comparison is exact, so the
        // engine must round just as the separate chain steps do.
        ASSERT_EQ (out.left, y1 + 0.35f * y2) << i;
        ASSERT_EQ (out.right, y2 + 0.35f * y1) << i;
    }
}

namespace
{
// The network written the plain way, one ring per line stepped by its own
// index, with the lengths and gains taken from a prepared engine.
struct PlainNetwork
{
    // A delay as long as data: next returns the oldest value and puts x in its place. With three
    // slots, 1, 2, 3, 4 comes out as 0, 0, 0, 1. data must not be empty.
    struct Ring
    {
        std::vector<float> data;
        int index = 0;
        float next (float x)
        {
            const float out = data[static_cast<size_t> (index)];
            data[static_cast<size_t> (index)] = x;
            index = (index + 1) % static_cast<int> (data.size());
            return out;
        }
    };
    Ring diffusers[4][8], lines[8];
    // Last output of the damping filter of each line.
    float state[8] {};

    // Copies lengths only and starts silent, so the engine must already be prepared for its room
    // and not yet have been run.
    explicit PlainNetwork (const FdnReverb& e)
    {
        for (int s = 0; s < 4; ++s)
            for (int l = 0; l < 8; ++l)
                diffusers[s][l].data.assign (static_cast<size_t> (e.diffusers[s][l].length), 0.0f);
        for (int l = 0; l < 8; ++l)
            lines[l].data.assign (static_cast<size_t> (e.lines[l].length), 0.0f);
    }

    // Mixes eight values in place by sums and differences at distances 1, 2 and 4. The factor is 1
    // / sqrt (8), which keeps the energy: a single 1 becomes eight values of 0.3536, whose squares
    // add up to 1.
    static void hadamard (float* v)
    {
        for (int span = 1; span < 8; span <<= 1)
            for (int i = 0; i < 8; i += 2 * span)
                for (int j = i; j < i + span; ++j)
                {
                    const float a = v[j], b = v[j + span];
                    v[j] = a + b;
                    v[j + span] = a - b;
                }
        for (int i = 0; i < 8; ++i)
            v[i] *= 0.35355339f;
    }

    StereoFrame process (const FdnReverb& e, float z, float left, float right)
    {
        // 0.17677669 is 0.5 / sqrt (8): the mean of the channels, spread over eight lines. At full
        // hold, z = 1, no input enters.
        const float x = (left + right) * 0.17677669f * (1.0f - z);
        float d[8];
        std::fill (std::begin (d), std::end (d), x);
        for (int s = 0; s < 4; ++s)
        {
            for (int l = 0; l < 8; ++l)
            {
                auto& ring = diffusers[s][l];
                // Read before next overwrites this slot, so the delay is the full ring length.
                const float out = e.diffusers[s][l].sign * ring.data[static_cast<size_t> (ring.index)];
                ring.next (d[l]);
                d[l] = out;
            }
            hadamard (d);
        }
        float y[8], m[8];
        for (int i = 0; i < 8; ++i)
        {
            const auto& line = e.lines[i];
            // The hold fades the losses out: at z = 1, w is 0 and B is 1, so a line returns just
            // what it holds. With decayGain 0.9 and z = 0.5, B is 0.95.
            const float w = line.damping * (1.0f - z);
            const float B = line.decayGain + z * (1.0f - line.decayGain);
            y[i] = B * (1.0f - w) * lines[i].data[static_cast<size_t> (lines[i].index)] + w * state[i];
            state[i] = m[i] = y[i];
        }
        hadamard (m);
        // Written only once all eight lines are read, because the mixing makes each new value
        // depend on all of them.
        for (int i = 0; i < 8; ++i)
            lines[i].next (m[i] + 0.65f * d[i]);
        // Takes y from before the mixing; m holds the mixed copy. The signs for left and right
        // agree in four places and differ in four, which makes the two sums orthogonal.
        return { e.lateGain * (y[0] + y[1] + y[2] - y[3] + y[4] + y[5] + y[6] - y[7])
                     + e.earlyGain * (d[0] + d[1] + d[2] + d[3] - d[4] + d[5] + d[6] + d[7]),
                 e.lateGain * (y[0] - y[1] + y[2] + y[3] + y[4] + y[5] - y[6] + y[7])
                     + e.earlyGain * (-d[0] - d[1] - d[2] + d[3] - d[4] + d[5] + d[6] - d[7]) };
    }
};
} // namespace

// Every room at the rates the instrument runs at, through a hold and its
// release, must come out of the engine bit for bit as the plain network gives.
TEST (FdnReverb, MatchesThePlainNetworkToTheBit)
{
    auto fdn = std::make_unique<FdnReverb>();
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (int room = 0; room < 3; ++room)
        {
            fdn->room = room;
            fdn->prepare (fs);
            fdn->setSizeDamping (0.8f, 0.4f);
            auto plain = std::make_unique<PlainNetwork> (*fdn);
            juce::Random random (5 + room);
            const int samples = static_cast<int> (0.4 * fs);
            for (int i = 0; i < samples; ++i)
            {
                fdn->hold = i > samples / 2 && i < 3 * samples / 4;
                const float l = random.nextFloat() - 0.5f, r = i < samples / 4 ? random.nextFloat() - 0.5f : 0.0f;
                const auto out = fdn->process (l, r);
                // Has to follow the engine's step: holdAmount moves during a fade, and the plain
                // network needs the value used for this very sample.
                const auto expected = plain->process (*fdn, fdn->holdAmount, l, r);
                ASSERT_EQ (out.left, expected.left) << fs << " room " << room << " sample " << i;
                ASSERT_EQ (out.right, expected.right) << fs << " room " << room << " sample " << i;
            }
        }
}
