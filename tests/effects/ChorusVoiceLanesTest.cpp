// The chorus runs its voices side by side; the plain voice-after-voice form
// is the reference, and the two must agree to the bit over the whole range of
// settings, while the settings move and when the input goes non-finite.
#include "effects/Chorus.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace granular::fx;

namespace
{
// Holds the input before process runs and the output afterwards, because the chorus works in place
// on these two equally long buffers.
struct Run
{
    std::vector<float> left, right;
};

bool sameBits (float a, float b)
{
    // NaN payloads may differ with the order of a product's operands; any NaN
    // is caught by the chain's non-finite check either way
    if (std::isnan (a) && std::isnan (b))
        return true;
    // Comparing bytes is stricter than ==, which would let 0.0 and -0.0 pass as equal.
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Plays a changing input through a chorus in uneven blocks, switching to the
// second settings half way so gains, pans, tone and depth are caught moving.
Run play (bool sideBySide, double fs, int channels, const Chorus::Settings& first, const Chorus::Settings& second,
          bool poison)
{
    auto chorus = std::make_unique<Chorus>();
    // Set ahead of prepare, so that one form handles the run from its first sample to its last.
    chorus->voicesSideBySide = sideBySide;
    chorus->prepare ({ fs, 512, static_cast<juce::uint32> (channels) }, first);
    // Half a second of samples: 24000 at 48 kHz and 96000 at 192 kHz.
    const int total = static_cast<int> (0.5 * fs);
    Run out { std::vector<float> (static_cast<size_t> (total)), std::vector<float> (static_cast<size_t> (total)) };
    for (int i = 0; i < total; ++i)
    {
        out.left[static_cast<size_t> (i)] =
            0.5f * static_cast<float> (std::sin (0.013 * i) + 0.3 * std::sin (0.31 * i));
        out.right[static_cast<size_t> (i)] = 0.4f * static_cast<float> (std::sin (0.021 * i));
    }
    if (poison)
    {
        // At 48 kHz these land on samples 8000, 8007 and 8011, well before the change of settings
        // at 12000. The compared output therefore holds the upset, what follows it and the later
        // switch. In a mono run the right buffer is not handed over, so its infinity stays the
        // same in both runs.
        out.left[static_cast<size_t> (total / 3)] = std::numeric_limits<float>::quiet_NaN();
        out.right[static_cast<size_t> (total / 3 + 7)] = std::numeric_limits<float>::infinity();
        out.left[static_cast<size_t> (total / 3 + 11)] = -std::numeric_limits<float>::infinity();
    }
    // The lengths add up to 906 samples per cycle. Lengths 1 and 37 leave remainders for any
    // grouping of samples, and 512 is the largest block that prepare was told about.
    const int blocks[] = { 256, 1, 37, 512, 100 };
    int at = 0, k = 0;
    while (at < total)
    {
        const int n = std::min (blocks[k++ % 5], total - at);
        float* ptrs[2] = { out.left.data() + at, out.right.data() + at };
        // The block's start decides which settings it gets, so the change falls on a block edge.
        // At 48 kHz the block from 11778 to 12034 still uses the first settings, and the second
        // take over at 12034 rather than at 12000.
        chorus->process (ptrs, channels, n, at < total / 2 ? first : second);
        at += n;
    }
    return out;
}

// Gives the index of the first sample where either channel differs, or -1 when all agree. Only the
// length of a.left is read, so both runs must come from the same sample rate.
int firstDifference (const Run& a, const Run& b)
{
    for (size_t i = 0; i < a.left.size(); ++i)
        if (! sameBits (a.left[i], b.left[i]) || ! sameBits (a.right[i], b.right[i]))
            return static_cast<int> (i);
    return -1;
}
} // namespace

TEST (ChorusVoiceLanes, MatchThePlainFormToTheBit)
{
    struct Case
    {
        const char* name;
        Chorus::Settings first, second;
        // The defaults let most rows of the table stop after the two settings; only mono, poisoned
        // and high-rate rows fill in the rest.
        int channels = 2;
        bool poison = false;
        double fs = 48000.0;
    };
    const auto with = [] (int voices, float rate, float depth, float delay, float spread, float tone, float mix)
    {
        Chorus::Settings s;
        s.chorusVoices = voices;
        s.chorusRateHz = rate;
        s.chorusDepthMs = depth;
        s.chorusDelayMs = delay;
        s.chorusSpread = spread;
        s.chorusToneHz = tone;
        s.chorusMix = mix;
        return s;
    };
    const Case cases[] = {
        { "one voice", with (1, 0.8f, 2, 20, 1, 120, 0.5f), with (1, 0.8f, 2, 20, 1, 120, 0.5f) },
        { "two voices", with (2, 0.8f, 2, 20, 1, 120, 0.7f), with (2, 0.8f, 2, 20, 1, 120, 0.7f) },
        { "three voices", with (3, 0.3f, 4, 25, 0.6f, 300, 0.69f), with (3, 0.3f, 4, 25, 0.6f, 300, 0.69f) },
        { "four voices", with (4, 1.5f, 3, 15, 1, 80, 1), with (4, 1.5f, 3, 15, 1, 80, 1) },
        { "voices up", with (1, 0.8f, 2, 20, 1, 120, 0.5f), with (4, 0.8f, 2, 20, 0.3f, 120, 0.5f) },
        { "voices down", with (4, 0.8f, 2, 20, 1, 120, 0.5f), with (2, 0.8f, 2, 20, 0, 120, 0.5f) },
        { "deepest fastest", with (4, 5, 10, 5, 1, 2000, 1), with (3, 5, 10, 40, 1, 20, 1) },
        { "shallowest slowest", with (2, 0.05f, 0, 40, 0, 20, 0.2f), with (2, 0.05f, 0, 5, 1, 2000, 0.2f) },
        { "out of range", with (9, 50, 99, -4, 3, 1e6f, 4), with (-2, -1, -5, 400, -1, 0, 2) },
        { "fading out and back", with (3, 0.8f, 2, 20, 1, 120, 0.6f), with (3, 0.8f, 2, 20, 1, 120, 0) },
        { "mono", with (4, 0.8f, 3, 20, 1, 120, 0.6f), with (2, 2, 6, 30, 1, 500, 0.6f), 1 },
        { "non-finite input", with (3, 0.8f, 6, 20, 1, 120, 0.7f), with (4, 4, 6, 20, 1, 120, 0.7f), 2, true },
        { "non-finite mono", with (1, 0.8f, 6, 20, 1, 120, 0.7f), with (1, 4, 6, 20, 1, 120, 0.7f), 1, true },
        { "high rate", with (4, 3, 8, 35, 1, 1500, 0.9f), with (3, 0.1f, 1, 10, 0.5f, 40, 0.9f), 2, false, 192000.0 },
    };
    for (const auto& c : cases)
    {
        const auto plain = play (false, c.fs, c.channels, c.first, c.second, c.poison);
        const auto lanes = play (true, c.fs, c.channels, c.first, c.second, c.poison);
        EXPECT_EQ (firstDifference (plain, lanes), -1) << c.name;
        // Two forms that both passed the input straight through would also agree, so the left
        // output must differ from the dry signal somewhere. The expression below has to stay
        // identical to the one in play, since a mere rounding difference would already count as
        // movement.
        bool moved = false;
        for (size_t i = 0; i < plain.left.size() && ! moved; ++i)
            moved = plain.left[i]
                    != 0.5f
                           * static_cast<float> (std::sin (0.013 * static_cast<double> (i))
                                                 + 0.3 * std::sin (0.31 * static_cast<double> (i)));
        EXPECT_TRUE (moved) << c.name << ": the chorus never acted";
    }
}
