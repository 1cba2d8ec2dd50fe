// What the editor's live-state tick takes from the engine: the running
// instrument renders blocks, and the controls whose activity depends on
// another track (the steps follow, the harmony leader), on the freeze rhythm
// or on the stereo motion dim and brighten as the engine reports it; the Play
// Grain button blinks while its track waits for its synced start.
#include "PlayingEditorTest.h"

#include "engine/DisplayFeeds.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class EditorLiveFactsTest : public vesmar::test::PlayingEditorTest
{
protected:
    float alphaOf (const std::unique_ptr<granular::SteppedDisplay>& d) const { return d->getAlpha(); }
    float knobAlpha (const char* id) const
    {
        auto* k = editor->findKnob (id);
        EXPECT_NE (k, nullptr) << id;
        return k != nullptr ? k->getAlpha() : -1.0f;
    }
    // A few blocks, then the editor's tick.
    void playAndTick (int blocks = 4)
    {
        play (blocks);
        editor->timerCallback();
    }
};

// Alphas are kept as 8-bit transparency.
constexpr float active = 1.0f, dimmed = 0.45f;

TEST_F (EditorLiveFactsTest, StepsDisplaysBrightenOnceTheFollowedTrackOffersHits)
{
    // Track 1 plays a drum loop; track 2 follows its steps.
    editor->onLoadSampleChosen (writeDrums ("drums.wav"));
    set ("grainEnginePlaying", 1.0f);
    editor->selectTrack (1);
    editor->onLoadSampleChosen (writeTone ("tone.wav"));
    set ("stepsTrack", 1.0f); // "Follow 1"
    set ("stepsGrains", 1.0f); // two grains a step
    set ("grainEnginePlaying", 1.0f);
    playAndTick();

    // Playing without a freeze rhythm, track 1 offers no hits.
    EXPECT_FALSE (granular::readHitsAvailable (processor->getEngine(), 0));
    EXPECT_NEAR (alphaOf (editor->stepsTrackDisplay), dimmed, 0.01f);
    EXPECT_NEAR (alphaOf (editor->stepsGrainsDisplay), dimmed, 0.01f);

    // It offers its steps (its running clock) to a follower in Steps mode.
    set ("stepsGhosts", 2.0f); // "Steps"
    playAndTick();
    EXPECT_TRUE (granular::readStepsAvailable (processor->getEngine(), 0));
    EXPECT_NEAR (alphaOf (editor->stepsTrackDisplay), active, 0.01f);
    EXPECT_NEAR (alphaOf (editor->stepsGrainsDisplay), active, 0.01f);
    set ("stepsGhosts", 0.0f); // "Hits"
    playAndTick();
    EXPECT_NEAR (alphaOf (editor->stepsGrainsDisplay), dimmed, 0.01f);

    // Frozen on its Rhythm 1 pattern, track 1's freeze plays hits.
    processor->setTrackParameterValue (0, "freezeStyle", 1.0f);
    processor->setTrackParameterValue (0, "freeze", 1.0f);
    for (int guard = 0; guard < 40 && ! granular::readHitsAvailable (processor->getEngine(), 0); ++guard)
        play (1);
    ASSERT_TRUE (granular::readHitsAvailable (processor->getEngine(), 0));
    editor->timerCallback();
    for (const auto* d : { &editor->stepsTrackDisplay, &editor->stepsGrainsDisplay, &editor->stepsGhostsDisplay,
                           &editor->stepsEveryDisplay, &editor->stepsModeDisplay })
        EXPECT_NEAR (alphaOf (*d), active, 0.01f);
    EXPECT_NEAR (alphaOf (editor->densitySyncDivisionDisplay), active, 0.01f) << "Spaced, two grains";

    // Track 1 stopped and thawed: it idles and offers nothing.
    processor->setTrackParameterValue (0, "freeze", 0.0f);
    processor->setTrackParameterValue (0, "grainEnginePlaying", 0.0f);
    playAndTick (1);
    EXPECT_FALSE (granular::readHitsAvailable (processor->getEngine(), 0));
    EXPECT_NEAR (alphaOf (editor->stepsTrackDisplay), dimmed, 0.01f);
    EXPECT_NEAR (alphaOf (editor->stepsGrainsDisplay), dimmed, 0.01f);
}

// The steps displays tell whether the follower's steps come: a follower of
// Hits steps only on the step events a frozen rhythm writes, not on the
// onsets of a track that just plays, and a follower of Steps on the followed
// track's running clock. Its grains show what the displays promise.
TEST_F (EditorLiveFactsTest, TheStepsDisplaysLightExactlyWhenTheFollowerGetsSteps)
{
    editor->onLoadSampleChosen (writeDrums ("drums.wav"));
    set ("grainEnginePlaying", 1.0f);
    editor->selectTrack (1);
    editor->onLoadSampleChosen (writeTone ("tone.wav"));
    set ("stepsTrack", 1.0f); // "Follow 1"
    set ("grainEnginePlaying", 1.0f);
    // Grains spread and panned: the rotation knob follows the stereo motion
    // alone, whatever the follow does.
    set ("positionSpread", 0.3f);
    set ("panSpread", 0.5f);

    // The most grains the follower sounds at once over a second.
    auto followerGrains = [this]
    {
        int most = 0;
        for (int b = 0; b < 94; ++b)
        {
            play (1);
            most = std::max (most, soundingGrains (1));
        }
        editor->timerCallback();
        return most;
    };
    auto stepsDisplaysLit = [this]
    {
        for (const auto* d : { &editor->stepsTrackDisplay, &editor->stepsGrainsDisplay, &editor->stepsGhostsDisplay,
                               &editor->stepsEveryDisplay })
            if (std::abs (alphaOf (*d) - active) > 0.01f)
                return false;
        return true;
    };
    auto stepsDisplaysDimmed = [this]
    {
        for (const auto* d : { &editor->stepsTrackDisplay, &editor->stepsGrainsDisplay, &editor->stepsGhostsDisplay,
                               &editor->stepsEveryDisplay, &editor->stepsModeDisplay })
            if (std::abs (alphaOf (*d) - dimmed) > 0.01f)
                return false;
        return true;
    };

    // Track 1 plays its drums, unfrozen: its onsets are no steps of Hits.
    EXPECT_EQ (followerGrains(), 0);
    EXPECT_FALSE (granular::readHitsAvailable (processor->getEngine(), 0));
    EXPECT_TRUE (stepsDisplaysDimmed());
    EXPECT_NEAR (knobAlpha ("scatterRotation"), active, 0.01f);

    set ("stepsGhosts", 2.0f); // "Steps": the playing track's clock steps the follower
    EXPECT_GT (followerGrains(), 0);
    EXPECT_TRUE (granular::readStepsAvailable (processor->getEngine(), 0));
    EXPECT_TRUE (stepsDisplaysLit());
    EXPECT_NEAR (knobAlpha ("scatterRotation"), active, 0.01f);

    // Frozen on a rhythm, track 1 writes step events that Hits follows.
    set ("stepsGhosts", 0.0f);
    processor->setTrackParameterValue (0, "freezeStyle", 1.0f);
    processor->setTrackParameterValue (0, "freeze", 1.0f);
    EXPECT_GT (followerGrains(), 0);
    EXPECT_TRUE (granular::readHitsAvailable (processor->getEngine(), 0));
    EXPECT_TRUE (stepsDisplaysLit());

    // Stopped and thawed, track 1 is silent: nothing steps the follower in
    // either mode, and nothing lights.
    processor->setTrackParameterValue (0, "freeze", 0.0f);
    processor->setTrackParameterValue (0, "grainEnginePlaying", 0.0f);
    for (float ghosts : { 0.0f, 2.0f })
    {
        set ("stepsGhosts", ghosts);
        EXPECT_EQ (followerGrains(), 0) << ghosts;
        EXPECT_FALSE (granular::readHitsAvailable (processor->getEngine(), 0));
        EXPECT_FALSE (granular::readStepsAvailable (processor->getEngine(), 0));
        EXPECT_TRUE (stepsDisplaysDimmed()) << ghosts;
        EXPECT_NEAR (knobAlpha ("scatterRotation"), active, 0.01f);
    }
}

TEST_F (EditorLiveFactsTest, AWalkThatFollowsTheLeaderShowsItsScaleAndDimsItsOwn)
{
    // Track 1 walks its chords in Harmonic Minor; track 2 follows its chords.
    editor->onLoadSampleChosen (writeTone ("tone.wav"));
    set ("walkLength", 1.0f);
    set ("pitchScaleType", 5.0f);
    set ("grainEnginePlaying", 1.0f);
    editor->selectTrack (1);
    editor->onLoadSampleChosen (writeTone ("tone 2.wav"));
    set ("pitchScaleType", 1.0f);
    set ("grainEnginePlaying", 1.0f);
    // Note mode with LFO 1 to pitch: its stagger spreads a chord's notes.
    set ("densitySyncEnabled", 1.0f);
    set ("densitySyncDivision", 20.0f);
    set ("lfoEnabled", 1.0f);
    set ("lfoToPitch", 0.3f);
    playAndTick();
    ASSERT_EQ (processor->getEngine().harmonyLeader.load(), 0);
    // Follow Off: the track keeps its own scale and has no chord to stagger.
    EXPECT_NEAR (alphaOf (editor->pitchScaleTypeDisplay), active, 0.01f);
    EXPECT_NEAR (knobAlpha ("pitchScaleRoot"), active, 0.01f);
    EXPECT_EQ (editor->pitchScaleTypeDisplay->getShownIndex(), 1);
    EXPECT_NEAR (knobAlpha ("lfoStagger"), dimmed, 0.01f);

    set ("walkFollow", 2.0f); // "Chord"
    playAndTick();
    EXPECT_NEAR (alphaOf (editor->pitchScaleTypeDisplay), dimmed, 0.01f);
    EXPECT_NEAR (knobAlpha ("pitchScaleRoot"), dimmed, 0.01f);
    EXPECT_EQ (editor->pitchScaleTypeDisplay->getShownIndex(), 5) << "the leader's scale";
    EXPECT_NEAR (knobAlpha ("lfoStagger"), active, 0.01f) << "the leader's chord is staggered";
    EXPECT_EQ (editor->readParameter ("pitchScaleType"), 1.0f) << "showing the leader's scale writes nothing";

    // Its own walk on, the track leads itself.
    set ("walkLength", 1.0f);
    playAndTick();
    EXPECT_NEAR (alphaOf (editor->pitchScaleTypeDisplay), active, 0.01f);
    EXPECT_EQ (editor->pitchScaleTypeDisplay->getShownIndex(), 1);
}

TEST_F (EditorLiveFactsTest, TheFreezeStyleDimsWhileItsRhythmHasNothingToPlay)
{
    editor->onLoadSampleChosen (writeDrums ("drums.wav"));
    set ("freeze", 1.0f);
    set ("freezeStyle", 1.0f); // Rhythm 1: the drums have onsets
    playAndTick();
    EXPECT_FALSE (granular::readFreezeStyleLocked (processor->getEngine(), 0));
    EXPECT_NEAR (alphaOf (editor->freezeStyleDisplay), active, 0.01f);

    set ("freezeStyle", 7.0f); // Markers, and the track has none
    playAndTick();
    EXPECT_TRUE (granular::readFreezeStyleLocked (processor->getEngine(), 0));
    EXPECT_NEAR (alphaOf (editor->freezeStyleDisplay), dimmed, 0.01f);
}

TEST_F (EditorLiveFactsTest, ScatterRotationFollowsTheStereoMotion)
{
    editor->onLoadSampleChosen (writeTone ("tone.wav"));
    set ("grainEnginePlaying", 1.0f);
    for (auto* id : { "positionSpread", "panSpread", "motionAmount" })
        set (id, 0.0f);
    playAndTick();
    EXPECT_NEAR (knobAlpha ("scatterRotation"), dimmed, 0.01f) << "grains neither spread nor pan";

    set ("positionSpread", 0.3f);
    set ("panSpread", 0.5f);
    playAndTick();
    EXPECT_NEAR (knobAlpha ("scatterRotation"), active, 0.01f);
}

TEST_F (EditorLiveFactsTest, PlayGrainBlinksWhileItsTrackWaitsForTheBar)
{
    // Under Global Sync track 1 plays; Play Grain on track 2 waits for the bar.
    set ("globalSyncEnabled", 1.0f);
    editor->onLoadSampleChosen (writeTone ("tone.wav"));
    set ("grainEnginePlaying", 1.0f);
    play (20);
    editor->selectTrack (1);
    editor->onLoadSampleChosen (writeTone ("tone 2.wav"));
    editor->timerCallback();
    EXPECT_NEAR (editor->playGrainButton.getAlpha(), 1.0f, 0.01f);

    editor->playGrainButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (editor->playGrainButton.getToggleState());
    std::vector<float> seen;
    for (int i = 0; i < 8; ++i)
    {
        play (1);
        ASSERT_TRUE (granular::readWaitingForBar (processor->getEngine(), 1)) << "tick " << i;
        editor->timerCallback();
        seen.push_back (editor->playGrainButton.getAlpha());
    }
    // Two ticks bright, then 0.3 s dim and 0.3 s bright.
    const std::vector<float> expected { 1.0f, 1.0f, 0.35f, 0.35f, 0.35f, 1.0f, 1.0f, 1.0f };
    ASSERT_EQ (seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_NEAR (seen[i], expected[i], 0.005f) << "tick " << i;

    // At the bar the track starts and the button stays lit.
    for (int guard = 0; guard < 400 && granular::readWaitingForBar (processor->getEngine(), 1); ++guard)
        play (1);
    ASSERT_FALSE (granular::readWaitingForBar (processor->getEngine(), 1));
    for (int i = 0; i < 4; ++i)
    {
        editor->timerCallback();
        EXPECT_NEAR (editor->playGrainButton.getAlpha(), 1.0f, 0.01f);
    }
}
} // namespace
