/*
 * Checks the bank of sympathetic strings: its intervals, its slow oscillators, the tuning of each
 * voice's strings, and that stepping the strings side by side gives exactly what they give one by
 * one. For the last of these the bank is tuned, its strings are copied, and both sides get the
 * same noise while mismatching samples are counted. Whatever changes the bank midway has to be
 * repeated on the copies, or the two drift apart. Strings are dealt to the voices in turn by
 * index, so a voice's strings lie as many places apart as there are voices.
 */
#include "effects/SympatheticStrings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <cstdint>
#include <memory>
#include <vector>

using granular::fx::SympatheticStrings;

TEST (BodySympathetic, IntervalsForStructureAndStringCount)
{
    struct Case
    {
        float structure;
        int count;
        std::vector<float> expected;
    };
    // Where there are strings to spare, the last ones repeat the first with small detunings of
    // 0.013, 0.011 and 0.007 semitones. With eight strings, string 6 is 3.509775 + 0.011 =
    // 3.520775; with four, only string 3 is such a copy, and with two there is none. The last case
    // goes below the structure range and expects an interval that runs on below zero.
    const Case cases[] = {
        { 0.5f, 8, { 0.0f, 3.509775f, 7.01955f, 12.0f, 12.0f, 0.013f, 3.520775f, 7.02655f } },
        { 1.0f, 8, { 0.0f, 24.0f, 24.0f, 24.0f, 24.0f, 0.013f, 24.011f, 24.007f } },
        { 0.5f, 4, { 0.0f, 3.509775f, 7.01955f, 0.013f } },
        { 0.5f, 2, { 0.0f, 3.509775f } },
        { 0.0f, 2, { 0.0f, 0.0f } },
        { -3.0f, 4, { 0.0f, 0.0f, -11.929906f, 0.013f } },
    };
    for (const auto& c : cases)
    {
        float out[8] {};
        granular::fx::sympatheticIntervals (c.structure, c.count, out);
        for (int i = 0; i < c.count; ++i)
            EXPECT_NEAR (out[i], c.expected[static_cast<std::size_t> (i)], 2e-4f)
                << "structure " << c.structure << " count " << c.count << " string " << i;
    }
}

TEST (BodySympathetic, OscillatorsStartAtTheirPeak)
{
    // The period comes to half a millisecond in samples: 24 at 48 kHz, 48 at 96 kHz, and a whole
    // 22 for the 22.05 at 44.1 kHz.
    for (const auto& [rate, period] : { std::pair { 48000.0, 24 }, { 96000.0, 48 }, { 44100.0, 22 } })
    {
        auto strings = std::make_unique<SympatheticStrings>();
        strings->prepare (rate);
        EXPECT_EQ (strings->lfoPeriod, period) << rate;
        for (const auto& o : strings->oscillator)
        {
            EXPECT_EQ (o.output, 1.0f);
            EXPECT_EQ (o.b, 0.5f);
            EXPECT_FLOAT_EQ (o.p, o.c / 4.0f);
        }
    }
}

TEST (BodySympathetic, GroupsTuneEachVoicesStrings)
{
    auto strings = std::make_unique<SympatheticStrings>();
    strings->prepare (48000.0);
    const float voices[4] = { 100.0f, 150.0f, 200.0f, 250.0f };
    // Four voices share eight strings, so each voice has two and the set needs two intervals.
    const float set[2] = { 0.0f, 7.0f };
    strings->tune (4, voices, set, 0.5f, 0.5f, 0.4f, 0.3f);
    for (int v = 0; v < 4; ++v)
        for (int j = 0; j < 2; ++j)
        {
            // String v + 4 * j plays interval j of voice v, and f0 is in cycles per sample. String
            // 6 is voice 2 with the 7: 200 Hz times 2^(7/12), about 299.7 Hz. Its damping lies
            // halfway from 0.4 to 0.95, at 0.675.
            const auto& s = strings->strings[v + 4 * j];
            EXPECT_NEAR (s.f0 * 48000.0f, voices[v] * std::exp2 (set[j] / 12.0f), 0.01f) << v << " " << j;
            EXPECT_NEAR (s.damping, 0.4f + 0.5f * j * (0.95f - 0.4f), 1e-6f);
        }
}

TEST (BodySympathetic, MelodyModeLeavesTheFirstStringOfEachGroupAlone)
{
    for (const int groups : { 1, 2, 4 })
    {
        auto strings = std::make_unique<SympatheticStrings>();
        strings->prepare (48000.0);
        strings->melodyMode = true;
        const float voices[4] = { 110.0f, 165.0f, 220.0f, 275.0f };
        strings->tune (groups, voices, nullptr, 0.5f, 0.6f, 0.5f, 0.3f);

        // Taken after tune, so a later difference comes from the processing alone.
        std::vector<float> f0Before, positionBefore;
        for (const auto& s : strings->strings)
        {
            f0Before.push_back (s.f0);
            positionBefore.push_back (s.positionTarget);
        }
        // The inputs stay silent, so whatever moves is moved by the oscillators. One second is
        // 2000 of their 24-sample periods.
        float inputs[4] {};
        float left[4] {}, right[4] {};
        for (int i = 0; i < 48000; ++i)
            strings->processMelodyGroups (inputs, left, right);

        for (int i = 0; i < 8; ++i)
        {
            const auto& s = strings->strings[i];
            // The first string of each group has an index below the group count: 0 alone for one
            // group, 0 to 3 for four. Equality is exact because these strings must be left
            // untouched, not set again to nearly the same value.
            if (i < groups)
            {
                EXPECT_EQ (s.f0, f0Before[static_cast<std::size_t> (i)]) << groups << " " << i;
                EXPECT_EQ (s.positionTarget, positionBefore[static_cast<std::size_t> (i)]) << groups << " " << i;
            }
            else if (i < 7) // the last oscillator is constant
            {
                EXPECT_NE (s.positionTarget, positionBefore[static_cast<std::size_t> (i)]) << groups << " " << i;
            }
        }
    }
}

namespace
{
// The bank's strings stepped one by one, summed per voice in string order.
void stepAlone (granular::fx::StringVoice* alone, int groups, const float* inputs, float* left, float* right)
{
    for (int i = 0; i < SympatheticStrings::stringCount; ++i)
    {
        // The mask works as a modulo only while groups is a power of two. With four groups strings
        // 1 and 5 feed voice 1; with one group the mask is 0 and voice 0 gets them all.
        const int v = i & (groups - 1);
        const auto o = alone[i].process (inputs[v]);
        // Adds to what is there, so the caller must clear the sums for each sample. The order of
        // the strings matters too, since float addition rounds differently in another order and
        // the results are compared exactly.
        left[v] += o.main;
        right[v] += o.tap;
    }
}
} // namespace

// The bank steps its strings side by side; each string must still sound as
// it does on its own, through glides and with every grouping of the voices.
TEST (BodySympathetic, BankSoundsAsItsStringsAlone)
{
    struct Case
    {
        int groups;
        bool shared;
    };
    // The shared call takes a single input, so it is only compared with one group.
    for (const auto& c : { Case { 1, true }, Case { 1, false }, Case { 2, false }, Case { 4, false } })
    {
        auto bank = std::make_unique<SympatheticStrings>();
        bank->prepare (48000.0);
        const float voices[4] = { 98.0f, 147.0f, 196.0f, 247.0f };
        bank->tune (c.groups, voices, nullptr, 0.6f, 0.55f, 0.4f, 0.3f);
        auto alone = std::make_unique<granular::fx::StringVoice[]> (SympatheticStrings::stringCount);
        // Copied after tune, so the lone strings start from the same targets and state as the
        // bank.
        for (int i = 0; i < SympatheticStrings::stringCount; ++i)
            alone[i] = bank->strings[i];

        std::uint32_t noise = 12345u;
        int mismatches = 0;
        for (int n = 0; n < 9600; ++n)
        {
            // Only every other string starts to glide, so gliding and steady strings run next to
            // each other. The excitation ended at 400, and the glide acts on a free ring.
            if (n == 2000)
                for (int i = 1; i < SympatheticStrings::stringCount; i += 2)
                {
                    bank->startGlide (i, 24);
                    alone[i].glideCountdown = 24;
                }
            float inputs[4];
            for (float& x : inputs)
            {
                // The unsigned product wraps at 32 bits by definition, which keeps the sequence
                // the same everywhere. The upper 24 bits fit a float exactly, and dividing by 2^24
                // less 0.5 gives values from -0.5 up to just below 0.5.
                noise = noise * 1664525u + 1013904223u;
                x = n < 400 ? static_cast<float> (noise >> 8) / 16777216.0f - 0.5f : 0.0f;
            }
            float left[4] {}, right[4] {}, expectLeft[4] {}, expectRight[4] {};
            if (c.shared)
            {
                const auto o = bank->processShared (inputs[0]);
                left[0] = o.left;
                right[0] = o.right;
            }
            else
                bank->processGroups (inputs, left, right);
            stepAlone (alone.get(), c.groups, inputs, expectLeft, expectRight);
            for (int v = 0; v < c.groups; ++v)
                if (left[v] != expectLeft[v] || right[v] != expectRight[v])
                    ++mismatches;
        }
        EXPECT_EQ (mismatches, 0) << "groups " << c.groups << (c.shared ? " shared" : "");
        // Without this the match could be hollow: a bank that had fallen back to stepping its
        // strings singly would agree as well.
        EXPECT_TRUE (bank->lanesLive) << "groups " << c.groups;
    }
}

namespace
{
// Same bits, or both not numbers (the lanes and the strings may carry
// different NaN payloads, which no later step can tell apart).
bool sameSample (float a, float b)
{
    // Comparing the bits as integers tells -0.0 from 0.0, which == on floats would not.
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y || (std::isnan (a) && std::isnan (b));
}
} // namespace

// The lanes against the strings stepped alone, to the bit: rates, strings so
// short that the pickup reads the slot just written, reads crossing the end
// of the loop, a spell on the strings' own path (too low for the lanes)
// before the lanes take over again, and an input that is not a number.
TEST (BodySympathetic, LanesMatchTheStringsToTheBit)
{
    struct Case
    {
        const char* name;
        double rate;
        int groups;
        float voices[4];
        float structure, brightness, damping, position;
        bool nanInput;
    };
    const Case cases[] = {
        { "44.1k four", 44100.0, 4, { 98.0f, 147.0f, 196.0f, 247.0f }, 0.6f, 0.55f, 0.4f, 0.3f, false },
        { "48k two", 48000.0, 2, { 116.5f, 174.6f, 0, 0 }, 0.0f, 1.0f, 1.0f, 0.0f, false },
        { "96k one", 96000.0, 1, { 220.0f, 0, 0, 0 }, 1.0f, 0.0f, 0.0f, 1.0f, false },
        { "short strings", 48000.0, 4, { 9000.0f, 11000.0f, 20000.0f, 23000.0f }, 0.3f, 0.9f, 0.9f, 0.02f, false },
        { "out of range", 48000.0, 4, { 5000.0f, 1.0e6f, 300.0f, 800.0f }, -3.0f, 7.0f, -1.0f, 9.0f, false },
        { "not a number", 48000.0, 4, { 98.0f, 147.0f, 196.0f, 247.0f }, 0.6f, 0.55f, 0.4f, 0.3f, true },
    };
    // At 8 Hz a loop would need about 5512 samples at 44.1 kHz and 12000 at 96 kHz.
    const float low[4] = { 8.0f, 8.0f, 8.0f, 8.0f };
    // The narrow lanes are tested on every machine, the wide ones only where they are available.
    std::vector<bool> widths { false };
    if (SympatheticStrings::wideLanesAvailable())
        widths.push_back (true);
    for (const bool wide : widths)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (wide ? "eight lanes a register" : "four lanes a register");
            auto bank = std::make_unique<SympatheticStrings>();
            bank->wideLanes = wide;
            bank->prepare (c.rate);
            auto alone = std::make_unique<granular::fx::StringVoice[]> (SympatheticStrings::stringCount);
            // The copies are taken after the bank is tuned, so both sides go on from the same
            // strings with the new pitch. Retuning the bank without copying would leave the lone
            // strings on the old one.
            const auto retune = [&] (const float* voices)
            {
                bank->tune (c.groups, voices, nullptr, c.structure, c.brightness, c.damping, c.position);
                for (int i = 0; i < SympatheticStrings::stringCount; ++i)
                    alone[i] = bank->strings[i];
            };
            retune (c.voices);

            std::uint32_t noise = 987u;
            int mismatches = 0, laneSamples = 0;
            for (int n = 0; n < 12000; ++n)
            {
                if (n == 3000)
                    retune (low);
                if (n == 7000)
                    retune (c.voices);
                float inputs[4];
                for (float& x : inputs)
                {
                    noise = noise * 1664525u + 1013904223u;
                    // A second burst follows the return to the original tuning, so the lanes are
                    // compared on a fresh attack and not only on a fading ring.
                    x = (n < 400 || (n >= 7000 && n < 7100)) ? static_cast<float> (noise >> 8) / 16777216.0f - 0.5f
                                                             : 0.0f;
                }
                // Comes at 9000, well after the return from the low notes, and enters through
                // voice 1 only. The other voices go on with finite input and must still match.
                if (c.nanInput && n == 9000)
                    inputs[1] = std::numeric_limits<float>::quiet_NaN();
                float left[4] {}, right[4] {}, expectLeft[4] {}, expectRight[4] {};
                bank->processGroups (inputs, left, right);
                laneSamples += bank->lanesLive ? 1 : 0;
                stepAlone (alone.get(), c.groups, inputs, expectLeft, expectRight);
                for (int v = 0; v < c.groups; ++v)
                    if (! sameSample (left[v], expectLeft[v]) || ! sameSample (right[v], expectRight[v]))
                        ++mismatches;
            }
            EXPECT_EQ (mismatches, 0) << c.name;
            // The low spell lasts from 3000 to 6999, which leaves 8000 samples for the lanes; the
            // bound grants 1000 of them for changing over.
            EXPECT_GT (laneSamples, 7000) << c.name;
            // Fewer than all 12000 proves that the strings' own path was really taken for a while.
            EXPECT_LT (laneSamples, 12000) << c.name;
        }
}
