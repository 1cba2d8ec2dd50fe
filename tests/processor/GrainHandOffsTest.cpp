// What the grains hand the track's effects, heard through processBlock with a
// loaded sample: a step's Body lock blends its grains into the BODY stage,
// the 30 Hz high-pass takes the rumble out of a grain feedback loop, and the
// grains that replay the feedback buffer follow the cloud's loudness.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "engine/Track.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

class GrainHandOffs : public vesmar::test::TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    // Four seconds of a source made by `sample` (time in seconds), as a WAV on track 0.
    template<typename Source>
    void loadSource (Source sample)
    {
        const int n = (int) (4.0 * rate);
        juce::AudioBuffer<float> source (2, n);
        for (int i = 0; i < n; ++i)
        {
            const float v = sample ((double) i / rate);
            source.setSample (0, i, v);
            source.setSample (1, i, v);
        }
        const auto file = root.getChildFile ("source.wav");
        ASSERT_TRUE (vesmar::test::writeWav (file, source, rate));
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, 0));
    }

    // The left output of `blocks` blocks.
    std::vector<float> render (int blocks) { return vesmar::test::renderLeft (*processor, blocks, blockSize); }

    granular::core::Track& track() { return processor->getEngine().track (0); }
};

double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (1, x.size() - from));
}

// A harmonic tone with a slow swell, so every marker has sound to play.
float tone (double t)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * t;
    return (float) ((0.3 + 0.1 * std::sin (w * 0.7))
                    * (std::sin (w * 330.0) + 0.5 * std::sin (w * 660.0) + 0.25 * std::sin (w * 1320.0)));
}

// A Sequence freeze over four markers whose every other step plays, with
// the given Body lock (stored as percent + 1, 0 none) on every hit.
class BodyLock : public GrainHandOffs
{
protected:
    std::vector<float> play (int model, float bodyMix, int bodyLock, int blocks)
    {
        loadSource (tone);
        setLive ("ringsEnabled", 1.0f);
        setLive ("ringsModel", (float) model);
        setLive ("ringsMix", bodyMix);
        setLive ("ringsFrequencyHz", 110.0f);
        setLive ("grainEnginePlaying", 1.0f);
        setLive ("freeze", 1.0f);
        setLive ("freezeStyle", 8.0f); // Sequence
        granular::TrackPattern pattern;
        for (int row = 0; row < 4; ++row)
            for (int step = 0; step < 16; step += 2)
            {
                pattern.hitLength[row][step] = 2;
                pattern.bodyLock[row][step] = (std::uint8_t) bodyLock;
            }
        processor->setTrackPattern (0, pattern);
        processor->setTrackMarkers (0, { 0.1f, 0.35f, 0.6f, 0.85f });
        return render (blocks);
    }
};

struct ModelCase
{
    int model;
    const char* name;
};

constexpr ModelCase bodyModels[] { { 0, "Modal" }, { 1, "String" }, { 2, "Sympathetic" }, { 5, "FM Voice" } };
} // namespace

// A step's Body lock sets how much of its grains the BODY stage hears,
// whatever the track's body mix: at a body mix of 0 a full lock sends the
// grains to the resonator alone, and a lock of 0 % leaves them dry.
TEST_F (BodyLock, ALockChangesTheSoundOfEveryResonatorModel)
{
    const int blocks = sanitized ? 120 : 280;
    const size_t settle = (size_t) (rate * 0.5);
    for (const auto& m : bodyModels)
    {
        SCOPED_TRACE (m.name);
        const auto free = play (m.model, 0.0f, 0, blocks);
        TearDown();
        SetUp();
        const auto dryLock = play (m.model, 0.0f, 1, blocks);
        TearDown();
        SetUp();
        const auto fullLock = play (m.model, 0.0f, 101, blocks);
        TearDown();
        SetUp();

        const double level = rms (free, settle);
        ASSERT_GT (level, 1e-3) << "the freeze plays";
        std::vector<float> difference (free.size());
        for (size_t i = 0; i < free.size(); ++i)
            difference[i] = fullLock[i] - free[i];
        EXPECT_GT (rms (difference, settle), 0.3 * level) << "a full lock makes the grains the body's";
        for (size_t i = 0; i < free.size(); ++i)
            difference[i] = dryLock[i] - free[i];
        EXPECT_LT (rms (difference, settle), 1e-4 * level) << "a 0 % lock at body mix 0 is the dry sound";
    }
}

// A step's Body lock feeds the body side bus: the grains' body send keeps the
// BODY stage's side bus live, and its floor is the loudest lock's wet gain.
TEST_F (BodyLock, ALockFeedsTheBodySideBusWithItsFloor)
{
    play (0, 0.3f, 65, sanitized ? 60 : 120); // 64 %
    EXPECT_GT (track().effects.sendHold[granular::fx::TrackEffects::bodySend], 0);
    EXPECT_FLOAT_EQ (track().snapshotState.book.sequenceAccent, 0.8f);
}

namespace
{
// A tone with a slow swell under it: each Note-mode grain repeats a span whose
// low part moves with the swell, a rumble under the note.
float swell (double t)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * t;
    return (float) (0.25 * std::sin (w * 220.0) + 0.5 * std::sin (w * 6.0));
}

class NoteModeRumble : public GrainHandOffs
{
protected:
    // Three seconds of Note mode on Play (with the filter on, its lanes take
    // the grain buses).
    void playNoteMode (bool filter)
    {
        loadSource (swell);
        setLive ("densitySyncEnabled", 1.0f);
        setLive ("densitySyncDivision", 20.0f); // Note
        if (filter)
        {
            setLive ("filterEnabled", 1.0f);
            setLive ("filterCutoffHz", 18000.0f);
        }
        setLive ("grainEnginePlaying", 1.0f);
        const auto out = render ((int) (3.0 * rate / blockSize));
        EXPECT_GT (rms (out, out.size() / 2), 1e-3) << "the note plays";
    }
};
} // namespace

// Note-mode grains hold the chain's 30 Hz high-pass: it blends in, on the
// chain input and on the grain buses the filter's lanes read.
TEST_F (NoteModeRumble, NoteModeGrainsHoldTheGrainHighPass)
{
    for (const bool filter : { false, true })
    {
        SCOPED_TRACE (filter ? "filter lanes on the grain buses" : "plain");
        playNoteMode (filter);
        EXPECT_EQ (track().effects.grainHighPass.blend, 1.0f);
        EXPECT_GT (track().effects.grainHighPass.hold, 0);
        if (filter)
            EXPECT_TRUE (track().modulation.grainClock.perBusOutputs) << "the grains fill their buses";
        TearDown();
        SetUp();
    }
    // out of Note mode the high-pass lets go
    loadSource (swell);
    setLive ("grainEnginePlaying", 1.0f);
    render (40);
    EXPECT_EQ (track().effects.grainHighPass.hold, 0);
    EXPECT_EQ (track().effects.grainHighPass.blend, 0.0f);
}

namespace
{
class FeedbackMatch : public GrainHandOffs
{
};
} // namespace

// While grain feedback is on, the grain job marks stat events, so the level
// statistics fill and the grains that replay the feedback buffer are matched
// to the cloud's loudness instead of the fixed fallback of one half.
TEST_F (FeedbackMatch, FeedbackGrainsFollowTheCloudsLoudness)
{
    loadSource (tone);
    setLive ("grainFeedbackAmount", 0.5f);
    setLive ("grainEnginePlaying", 1.0f);
    int matched = 0, fallback = 0;
    for (int round = 0; round < (sanitized ? 3 : 6); ++round)
    {
        render (100);
        for (const auto& pool : track().grains.cloudPools)
            for (const auto& grain : pool)
                if (grain.active && grain.feedbackSource)
                    ++(grain.levelCompensation == 0.5f ? fallback : matched);
    }
    const auto& stats = track().grains.grainLevelStats;
    EXPECT_GT (stats.sumEvents, 1000.0);
    EXPECT_GT (stats.sumOtherCount, 0.00625 * rate);
    EXPECT_GT (stats.sumMatchedCount, 0.00625 * rate);
    EXPECT_GT (matched, 0) << "feedback grains matched to the cloud";
    EXPECT_GT (matched, fallback);
}
