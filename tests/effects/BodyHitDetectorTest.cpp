/*
 * Feeds synthetic noise clicks and a steady sine to the onset detector one sample at a time.
 * clicks() puts its first onset at sample 4800 and countHits() measures delays from that same
 * offset, so the two must change together. The other tests read the detector's own fields to check
 * hold length and threshold decay. Sample counts assume 48 kHz, except in the hold test, which
 * varies the rate.
 */
#include "effects/HitDetector.h"

#include "BodyTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using granular::fx::HitDetector;

namespace
{
// A decaying noise click every `spacing` samples on a quiet noise floor.
std::vector<float> clicks (int count, int spacing, float level, int length)
{
    std::vector<float> x (static_cast<std::size_t> (length));
    bodytest::Noise noise;
    for (int i = 0; i < length; ++i)
        x[static_cast<std::size_t> (i)] = 0.002f * level * noise.next();
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < 240; ++i)
        {
            const int at = 4800 + c * spacing + i;
            if (at < length)
                x[static_cast<std::size_t> (at)] += level * std::exp (-i / 40.0f) * noise.next();
        }
    return x;
}

struct HitSummary
{
    int groups = 0; // hits as the body stage takes them (40 ms apart at least)
    int closestRaw = 1 << 30; // smallest spacing between two raw hits, in samples
    int latestOnset = 0; // largest delay from a click onset to its first hit
};

HitSummary countHits (HitDetector& d, const std::vector<float>& x, int spacing)
{
    HitSummary summary;
    // Far enough back that the first hit opens a group and leaves closestRaw alone, while i minus
    // this still fits in an int.
    int lastRaw = -(1 << 30), lastGroup = -(1 << 30);
    for (int i = 0; i < static_cast<int> (x.size()); ++i)
    {
        // push comes first in the condition, so the detector still hears the lead-in whose hits
        // are ignored.
        if (! d.push (x[static_cast<std::size_t> (i)]) || i < 4800)
            continue;
        summary.closestRaw = std::min (summary.closestRaw, i - lastRaw);
        lastRaw = i;
        if (i - lastGroup >= 1920)
        {
            ++summary.groups;
            lastGroup = i;
            // With spacing 9600, a hit at sample 14430 gives 9630 % 9600 = 30 samples of delay.
            summary.latestOnset = std::max (summary.latestOnset, spacing > 0 ? (i - 4800) % spacing : i - 4800);
        }
    }
    return summary;
}
} // namespace

TEST (BodyHitDetector, HoldLastsTenMilliseconds)
{
    // At 44.1 kHz ten milliseconds are 441 samples, or 18.375 blocks of 24, which must come out as
    // 18.
    for (const auto& [rate, blocks] : { std::pair { 48000.0, 20 }, { 96000.0, 40 }, { 44100.0, 18 }, { 192000.0, 80 } })
    {
        HitDetector d;
        d.prepare (rate);
        EXPECT_EQ (d.holdBlocks, blocks) << rate;
    }
}

TEST (BodyHitDetector, FindsEachClickWhateverItsLevel)
{
    struct Case
    {
        int count;
        int spacing;
        float level;
        int expected;
    };
    const Case cases[] = {
        { 6, 9600, 0.5f, 6 }, // 200 ms apart
        { 6, 9600, 0.05f, 6 }, // same train, 20 dB down
        { 6, 9600, 4.0f, 6 },  { 8, 2400, 0.5f, 8 }, // 50 ms apart
        { 2, 240, 0.5f, 1 }, // 5 ms apart: inside the hold
    };
    for (const auto& c : cases)
    {
        HitDetector d;
        d.prepare (48000.0);
        d.reset();
        const auto x = clicks (c.count, c.spacing, c.level, 4800 + c.count * c.spacing + 4800);
        const auto summary = countHits (d, x, c.spacing);
        EXPECT_EQ (summary.groups, c.expected) << c.count << " clicks " << c.spacing << " apart at " << c.level;
        EXPECT_GT (summary.closestRaw, d.holdBlocks * HitDetector::blockSize) << c.spacing << " " << c.level;
        EXPECT_LT (summary.latestOnset, 2 * HitDetector::blockSize) << c.spacing << " " << c.level;
    }
}

TEST (BodyHitDetector, SteadyToneFiresNoHits)
{
    HitDetector d;
    d.prepare (48000.0);
    // A 1 kHz tone, 48 samples per cycle. Its start may count as a hit, so the first 200 ms go
    // unchecked, and i runs on below to keep the phase continuous.
    for (int i = 0; i < 9600; ++i)
        d.push (0.5f * std::sin (0.1308997f * i));
    int hits = 0;
    for (int i = 9600; i < 96000; ++i)
        hits += d.push (0.5f * std::sin (0.1308997f * i)) ? 1 : 0;
    EXPECT_EQ (hits, 0);
}

TEST (BodyHitDetector, ThresholdDecaysAfterAHit)
{
    HitDetector d;
    d.prepare (48000.0);
    const auto x = clicks (1, 0, 0.5f, 9600);
    std::size_t i = 0;
    while (i < x.size() && ! d.push (x[i]))
        ++i;
    ASSERT_LT (i, x.size());
    const float atHit = d.threshold;
    // Fourteen silent blocks stay inside the 20-block hold: the threshold shrinks by 0.95 per
    // block and the countdown reaches 20 - 14 = 6.
    for (int k = 0; k < 14 * 24; ++k)
        d.push (0.0f);
    EXPECT_NEAR (d.threshold / atHit, std::pow (0.95f, 14.0f), 1e-4f);
    EXPECT_EQ (d.holdCountdown, 6);
}
