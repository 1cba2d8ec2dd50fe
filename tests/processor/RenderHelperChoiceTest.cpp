// Whether a block wakes the render helpers: only when the tracks' measured
// work pays for the hand-over. Light blocks render on the audio thread alone,
// so the helpers sleep instead of spinning beside it; long blocks of the same
// tracks share their jobs. Either way the sound is the one thread's.
#include "TrackProcessorFixture.h"

#include "engine/RenderJobs.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int preparedBlock = 2048;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

class RenderHelperChoice : public vesmar::test::TrackProcessorTest
{
protected:
    // Two tracks at their default settings, each playing the sine, with the
    // given helper mode from the CPU-core settings.
    void start (GranularSynthAudioProcessor& p, bool helpers)
    {
        p.setPlayConfigDetails (2, 2, rate, preparedBlock);
        p.prepareToPlay (rate, preparedBlock);
        p.setCpuCoreCountOverride (8);
        p.useMultipleCpuCores = helpers;
        p.useTwoCpuCores = false;
        p.applyCpuCoreSettings();
        ASSERT_EQ (p.getEngine().runningHelperCount.load(), helpers ? 3 : 0);
        const auto file = root.getChildFile ("sine.wav");
        if (! file.existsAsFile())
        {
            juce::AudioBuffer<float> sine (1, (int) (2.0 * rate));
            for (int i = 0; i < sine.getNumSamples(); ++i)
                sine.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
            ASSERT_TRUE (vesmar::test::writeWav (file, sine, rate));
        }
        for (int t = 0; t < 2; ++t)
        {
            ASSERT_TRUE (p.loadSampleIntoTrack (file, t));
            p.setTrackParameterValue (t, "grainEnginePlaying", 1.0f);
            p.publishStoredTrackParameters (t);
        }
        if (auto* play = p.getValueTreeState().getParameter ("grainEnginePlaying"))
            play->setValueNotifyingHost (1.0f);
    }

    static void run (GranularSynthAudioProcessor& p, int n, int blocks, std::vector<float>& out)
    {
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
        }
    }

    static std::uint32_t sharedBlocks (GranularSynthAudioProcessor& p)
    {
        return p.getEngine().jobTable->generation.load();
    }
};

TEST_F (RenderHelperChoice, ShortBlocksStayOnTheAudioThreadAndLongOnesShare)
{
    prepare (rate, preparedBlock); // the fixture's processor renders alone
    start (*processor, false);
    auto helped = std::make_unique<GranularSynthAudioProcessor>();
    start (*helped, true);

    std::vector<float> alone, shared;
    // 64-sample blocks of two default tracks: a few microseconds of work a
    // track, less than waking a helper costs. The first blocks, which warm
    // the caches and build the tracks' patterns, may cost more.
    run (*processor, 64, 320, alone);
    run (*helped, 64, 20, shared);
    const auto warm = sharedBlocks (*helped);
    run (*helped, 64, 300, shared);
    if (! sanitized) // the sanitizers slow the work down until it pays
        EXPECT_EQ (sharedBlocks (*helped) - warm, 0u) << "light blocks wake no helper";

    // The same tracks, dense and with long grains, in blocks of 2048: each
    // track's work is worth a helper by far, however fast the machine.
    for (auto* p : { processor.get(), helped.get() })
        for (int t = 0; t < 2; ++t)
        {
            p->setTrackParameterValue (t, "densityHz", 120.0f);
            p->setTrackParameterValue (t, "grainSizeMs", 400.0f);
            p->publishStoredTrackParameters (t);
        }
    const auto before = sharedBlocks (*helped);
    run (*processor, preparedBlock, 40, alone);
    run (*helped, preparedBlock, 40, shared);
    EXPECT_GE (sharedBlocks (*helped) - before, 30u) << "long blocks share their jobs";

    // With pauses between the blocks, as between the callbacks of a running
    // app, the helpers sleep long and a block pays their deeper wake-up:
    // these blocks still share.
    const auto beforePauses = sharedBlocks (*helped);
    for (int b = 0; b < 10; ++b)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        EXPECT_TRUE (granular::helpersSleptLong (helped->getEngine(), std::chrono::steady_clock::now()));
        run (*processor, preparedBlock, 1, alone);
        run (*helped, preparedBlock, 1, shared);
    }
    EXPECT_GE (sharedBlocks (*helped) - beforePauses, 8u) << "long blocks share after a pause";
    EXPECT_EQ (sharedBlocks (*processor), 0u);

    ASSERT_EQ (alone.size(), shared.size());
    EXPECT_EQ (std::memcmp (alone.data(), shared.data(), alone.size() * sizeof (float)), 0)
        << "the helpers' render is the one thread's, bit for bit";
}

// The choice from the costs of the tracks that render: every helper allowed
// (one fewer than the tracks at most) once sharing saves a tenth of the work
// after the hand-over, and the deeper wake-up when the helpers have slept
// long, none when it saves less.
TEST_F (RenderHelperChoice, HelpersFollowTheMeasuredWork)
{
    auto& engine = processor->getEngine();
    const struct
    {
        const char* name;
        double costs[4]; // microseconds, 0: the track does not render
        int n, allowed;
        bool sleptLong;
        int helpers;
    } cases[] = {
        { "four light tracks", { 20, 20, 20, 20 }, 256, 3, false, 0 },
        { "four light tracks, one helper allowed", { 20, 20, 20, 20 }, 256, 1, false, 0 },
        { "four heavy tracks", { 200, 200, 200, 200 }, 256, 3, false, 3 },
        { "four heavy tracks, one helper allowed", { 200, 200, 200, 200 }, 256, 1, false, 1 },
        { "four heavy tracks, helpers slept long", { 200, 200, 200, 200 }, 256, 3, true, 3 },
        { "none allowed", { 200, 200, 200, 200 }, 256, 0, false, 0 },
        { "one heavy track alone", { 800, 0, 0, 0 }, 256, 3, false, 0 },
        { "one track outweighs the rest", { 600, 40, 40, 40 }, 256, 3, false, 0 },
        { "two heavy tracks", { 300, 300, 0, 0 }, 256, 3, false, 1 },
        { "two heavy tracks, helpers slept long", { 300, 300, 0, 0 }, 256, 3, true, 1 },
        { "two heavy, two middling tracks", { 300, 300, 100, 100 }, 256, 3, false, 3 },
        { "unmeasured tracks", { 0, 0, 0, 0 }, 256, 3, false, 0 },
        { "four middling tracks in two chunks each", { 30, 30, 30, 30 }, 256, 3, false, 0 },
        { "four middling tracks in one chunk each", { 30, 30, 30, 30 }, 64, 3, false, 3 },
        { "four middling tracks in one chunk each, helpers slept long", { 30, 30, 30, 30 }, 64, 3, true, 0 },
        // Default tracks between the callbacks of the running app, their
        // caches cold: worth a helper that has just worked, not one woken
        // from a long sleep.
        { "four default tracks in the app, helper just worked", { 53, 53, 53, 53 }, 256, 1, false, 1 },
        { "four default tracks in the app, helper slept long", { 53, 53, 53, 53 }, 256, 1, true, 0 },
    };
    for (const auto& c : cases)
    {
        bool rendered[4] {};
        for (int t = 0; t < 4; ++t)
        {
            rendered[t] = c.costs[t] > 0.0 || c.costs[0] == 0.0;
            engine.jobTable->trackCost[t] = 1000.0 * c.costs[t];
        }
        EXPECT_EQ (granular::helpersThatPay (engine, rendered, c.n, c.allowed, c.sleptLong), c.helpers) << c.name;
    }
}
} // namespace
