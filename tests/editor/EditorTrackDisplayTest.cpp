// The editor's displays as the running instrument feeds them: a prepared
// processor renders blocks with a loaded sample (or live input), the editor's
// and the displays' timers tick, and the test looks at what the displays hold
// and draw.
#include "PlayingEditorTest.h"

#include "engine/DisplayFeeds.h"
#include "engine/Track.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
using GrainRecord = granular::core::GrainVisualInfo;

class EditorTrackDisplayTest : public vesmar::test::PlayingEditorTest
{
};

TEST_F (EditorTrackDisplayTest, TrackOneShowsTheLoadedSampleItsGrainsAndPlayhead)
{
    auto& d = display();
    ASSERT_GT (d.getWidth(), 200);
    ASSERT_GT (d.getHeight(), 40);
    tick();
    const auto empty = vesmar::test::render (d);
    EXPECT_TRUE (d.getOverview().empty());

    editor->onLoadSampleChosen (writeTone ("tone 440.wav"));
    set ("grainEnginePlaying", 1.0f);
    play (40);
    tick();

    // The overview of the loaded sample, one column per pixel.
    ASSERT_EQ ((int) d.getOverview().size(), d.getWidth());
    float peak = 0.0f;
    for (const auto& [low, high] : d.getOverview())
        peak = std::max ({ peak, high, -low });
    EXPECT_NEAR (peak, 0.8f, 0.05f);
    EXPECT_EQ (d.edits.trackSampleName (0), "tone 440.wav");
    EXPECT_GT (soundingGrains(), 0);

    const auto loaded = vesmar::test::render (d);
    const juce::Rectangle<int> header (12, 2, (int) (0.55f * (float) d.getWidth()), 12);
    const juce::Rectangle<int> plot (0, 14, d.getWidth(), d.getHeight() - 28);
    EXPECT_GT (differingPixels (empty, loaded, header), 40) << "the header still names no sample";
    EXPECT_GT (differingPixels (empty, loaded, plot), d.getWidth() * 4) << "no waveform where NO SIGNAL was";

    // The next blocks move the grains (and the playhead with them).
    play (12);
    tick();
    const auto later = vesmar::test::render (d);
    EXPECT_GT (differingPixels (loaded, later, plot), 20) << "the grains did not move";

    // The other tracks' displays still show nothing loaded.
    EXPECT_TRUE (display (1).getOverview().empty());
    EXPECT_EQ (soundingGrains (1), 0);
}

TEST_F (EditorTrackDisplayTest, AMarkerAddedOnTheDisplayReachesTheTrack)
{
    editor->onLoadSampleChosen (writeTone ("tone.wav"));
    play (2);
    auto& d = display();
    tick();
    const auto before = vesmar::test::render (d);
    const int x = d.getWidth() / 3;
    d.mouseDown (vesmar::test::mouseAt (
        d, { (float) x, (float) d.getHeight() / 2.0f }, false,
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)));
    d.mouseUp (vesmar::test::mouseAt (d, { (float) x, (float) d.getHeight() / 2.0f }));
    ASSERT_EQ (processor->getTrackMarkers (0).size(), 1u);
    EXPECT_NEAR (processor->getTrackMarkers (0)[0], (float) x / (float) d.getWidth(), 1.0e-3f);
    play (2);
    EXPECT_EQ (processor->getEngine().track (0).posted.markerCount, 1) << "the engine never got the marker";
    tick();
    const auto after = vesmar::test::render (d);
    EXPECT_GT (differingPixels (before, after, { x - 8, 14, 16, d.getHeight() - 28 }), 20) << "no marker drawn";
}

TEST_F (EditorTrackDisplayTest, AClickOnTheDisplayMovesTheScanningPlayheadsThere)
{
    editor->onLoadSampleChosen (writeTone ("tone.wav"));
    set ("scanSpeed", 1.0f);
    set ("grainEnginePlaying", 1.0f);
    auto& d = display();
    const int x = d.getWidth() / 4;
    const float target = (float) x / (float) d.getWidth();
    auto click = [&]
    {
        d.mouseDown (vesmar::test::mouseAt (d, { (float) x, (float) d.getHeight() / 2.0f }));
        d.mouseUp (vesmar::test::mouseAt (d, { (float) x, (float) d.getHeight() / 2.0f }));
    };
    click();
    play (1);
    EXPECT_NEAR (processor->getEngine().track (0).timing.playheads[0], target, 0.02);
    play (40); // the scan moves on
    const double scanned = processor->getEngine().track (0).timing.playheads[0];
    ASSERT_GT (std::abs (scanned - target), 0.05);
    // The same spot again: the position does not change, the jump brings the
    // playheads back.
    click();
    play (1);
    EXPECT_NEAR (processor->getEngine().track (0).timing.playheads[0], target, 0.02);
}

TEST_F (EditorTrackDisplayTest, RhythmFreezeShowsTheEnginesHitsAndOnsets)
{
    editor->onLoadSampleChosen (writeDrums ("drums.wav"));
    set ("freezeStyle", 1.0f); // Rhythm 1
    set ("freeze", 1.0f);
    set ("grainEnginePlaying", 1.0f);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int blocks = 60;
#else
    const int blocks = 190;
#endif
    auto& d = display();
    std::uint32_t trail = 0;
    for (int b = 0; b < blocks; b += 10)
    {
        play (10);
        tick();
        std::array<float, 64> ring {};
        trail = std::max (trail, d.feeds.hitTrail (0, ring.data()));
    }

    const auto automatic = d.feeds.autoHitPositions (0);
    int inUse = 0;
    for (int i = 0; i < 5; ++i)
    {
        if (automatic[(size_t) i] < 0.0f)
            continue;
        ++inUse;
        EXPECT_LE (automatic[(size_t) i], 1.0f);
        EXPECT_FLOAT_EQ (d.hitDisplayPosition (i), automatic[(size_t) i]) << "hit " << i;
    }
    EXPECT_GE (inUse, 2) << "kick and snare are placed";
    EXPECT_GT (trail, 0u) << "no played hit reached the display";
    // The pattern's other markers (none when it plays only the five slots).
    for (const auto& hit : d.feeds.onsetHits (0))
    {
        EXPECT_GE (hit.position, 0.0f);
        EXPECT_LE (hit.position, 1.0f);
        EXPECT_GE (hit.kind, 1);
        EXPECT_LE (hit.kind, 3);
    }
    // The style's hit badges are drawn where the engine placed them.
    const auto shown = vesmar::test::render (d);
    set ("freezeStyle", 0.0f);
    play (1);
    tick();
    const auto off = vesmar::test::render (d);
    const int x = (int) ((float) d.getWidth() * automatic[0]);
    EXPECT_GT (differingPixels (shown, off, { x - 7, 14, 14, 11 }), 10) << "no kick badge";
}

TEST_F (EditorTrackDisplayTest, LiveInputShowsTheCaptureAndItsWriteHead)
{
    set ("sourceMode", 1.0f); // Live Input
    auto& d = display();
    play (1);
    tick();
    const auto first = d.feeds.captureState (0);
    const auto before = vesmar::test::render (d);
    play (40, 0.5f);
    tick();
    const auto live = d.feeds.captureState (0);
    EXPECT_GT (live.capacity, 0);
    EXPECT_TRUE (live.firstFill);
    EXPECT_GE (live.filled, first.filled + 39 * blockSize);
    EXPECT_EQ (live.writePosition, live.filled % live.capacity);
    EXPECT_GT (live.level, 0.1f);
    ASSERT_NE (live.summaryMax, nullptr);
    EXPECT_GT (*std::max_element (live.summaryMax, live.summaryMax + 8), 0.1f);
    EXPECT_LT (*std::min_element (live.summaryMin, live.summaryMin + 8), -0.1f);
    const auto after = vesmar::test::render (d);
    EXPECT_GT (differingPixels (before, after, { 0, 14, d.getWidth(), d.getHeight() - 28 }), d.getWidth())
        << "the captured input is not drawn";
}

TEST_F (EditorTrackDisplayTest, MatrixScopeAndPlayheadFollowALiveLfoRoute)
{
    editor->onLoadSampleChosen (writeTone ("tone.wav"));
    set ("grainEnginePlaying", 1.0f);
    set ("lfoEnabled", 1.0f);
    set ("lfoRateHz", 4.0f);
    set ("lfoToPosition", 0.4f);
    auto& scope = editor->matrixCard.panel->getScope (0);
    float low = 2.0f, high = -2.0f;
    double playheadLow = 2.0, playheadHigh = -2.0;
    for (int i = 0; i < 12; ++i)
    {
        play (2); // about 21 ms, a quarter of a cycle in four steps
        editor->matrixCard.panel->timerCallback();
        const int written = (scope.writeIndex + 59) % 60;
        low = std::min (low, scope.history[written]);
        high = std::max (high, scope.history[written]);
        const double p = display().feeds.getModulatedPlayhead (0);
        playheadLow = std::min (playheadLow, p);
        playheadHigh = std::max (playheadHigh, p);
    }
    EXPECT_GT (high - low, 1.0f) << "the LFO 1 row's line stayed flat";
    EXPECT_GT (playheadHigh - playheadLow, 0.05) << "the playhead did not follow the position route";
    // The knob rings get the same modulation sums.
    const auto& rings = editor->modulationRings->engineFeeds;
    ASSERT_TRUE (rings.destinationModulation);
    EXPECT_EQ (rings.destinationModulation (0, 0), granular::getDestinationModulation (processor->getEngine(), 0, 0));
}

// The other displays' feeds while the instrument plays: each moves with what
// the engine does, not only with a fixture.
TEST_F (EditorTrackDisplayTest, TheOtherDisplaysFollowThePlayingEngine)
{
    editor->onLoadSampleChosen (writeTone ("tone.wav"));
    set ("grainEnginePlaying", 1.0f);
    set ("lfoEnabled", 1.0f);
    set ("lfoRateHz", 4.0f);
    set ("randomEnabled", 1.0f);
    set ("randomRate", 8.0f); // 1/32
    set ("cloudEnvEnabled", 1.0f);
    set ("cloudEnvLoop", 1.0f);
    set ("windowShape", 2.0f); // Gaussian
    set ("walkLength", 1.0f);
    const auto lfo = editor->lfoScopeFeeds (0, "lfoEnabled", "lfoRateHz", "lfoSyncEnabled", "lfoSyncDivision");
    const auto random = editor->randomScopeFeeds();
    float lfoLow = 2.0f, lfoHigh = -2.0f, randomLow = 2.0f, randomHigh = -2.0f, envelopeHigh = 0.0f, phaseHigh = 0.0f;
    int cloudGrains = 0;
    std::vector<GrainRecord> records (320);
    for (int i = 0; i < 24; ++i)
    {
        play (4);
        lfoLow = std::min (lfoLow, lfo.value());
        lfoHigh = std::max (lfoHigh, lfo.value());
        phaseHigh = std::max (phaseHigh, lfo.phase());
        randomLow = std::min (randomLow, random.output());
        randomHigh = std::max (randomHigh, random.output());
        envelopeHigh = std::max (envelopeHigh, editor->cloudEnvLevelFeed());
        cloudGrains = std::max (cloudGrains, editor->grainCloudView.feeds.readGrainVisuals (0, records.data(), 320));
    }
    EXPECT_GT (lfoHigh - lfoLow, 1.0f) << "LFO 1 scope";
    EXPECT_GT (phaseHigh, 0.5f) << "LFO 1 phase";
    EXPECT_GT (randomHigh - randomLow, 0.1f) << "Random scope";
    EXPECT_GT (envelopeHigh, 0.1f) << "cloud envelope display";
    EXPECT_GT (cloudGrains, 0) << "grain cloud view";
    EXPECT_EQ (granular::readWindowView (processor->getEngine(), 0).windowType, 2) << "window scope";
    EXPECT_TRUE (processor->getEngine().track (0).harmony.walk.uiValid.load()) << "chords panel";
    EXPECT_GT (processor->getLoudnessMeter().getShortTermLufs(), -100.0f) << "master panel";
    std::vector<float> scope (16384);
    EXPECT_GT (processor->getScopeTap().pop (scope.data(), (int) scope.size()), 0) << "output scope";

    // The morph pad's dot follows the applied morph X.
    set ("sceneMorphEnabled", 1.0f);
    set ("sceneMorph", 0.75f);
    play (40);
    EXPECT_NEAR (processor->morphState.get (granular::scene::MorphState::modulatedX, 0), 0.75f, 0.05f) << "morph pad";
}

TEST_F (EditorTrackDisplayTest, SceneMorphAppliedReachesTheMatrixAndTheRings)
{
    editor->onLoadSampleChosen (writeTone ("tone.wav"));
    set ("sceneMorphEnabled", 1.0f);
    editor->storeSceneSlot (0);
    editor->storeSceneSlot (1);
    play (4);
    ASSERT_TRUE (processor->morphRoutesFromScenes[0].load());
    editor->matrixCard.panel->updateRows (true);
    EXPECT_TRUE (editor->matrixCard.panel->isMorphActive());
    EXPECT_TRUE (editor->modulationRings->engineFeeds.sceneMorphApplied (0));
    set ("sceneMorphEnabled", 0.0f);
    play (2);
    editor->matrixCard.panel->updateRows (false);
    EXPECT_FALSE (editor->matrixCard.panel->isMorphActive());
}

// The region's START and END flags at the display's edges: each is drawn
// whole inside the display, the duration label starts past START and the
// Overlap pill leaves END uncovered.
TEST_F (EditorTrackDisplayTest, RegionFlagsAtTheEdgesStayWholeAndUncovered)
{
    editor->onLoadSampleChosen (writeTone ("tone.wav"));
    set ("grainEnginePlaying", 1.0f);
    play (8);
    tick();
    auto& d = display();
    const auto image = vesmar::test::render (d);
    const auto flags = d.regionFlagBounds();
    const auto bounds = d.getLocalBounds().toFloat();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    auto white = [&] (float x, float y)
    {
        const auto c = pixels.getPixelColour ((int) x, (int) y);
        return c.getRed() > 220 && c.getGreen() > 220 && c.getBlue() > 220;
    };
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i == 0 ? "START" : "END");
        const auto& flag = flags[i];
        ASSERT_FALSE (flag.isEmpty());
        EXPECT_GE (flag.getX(), bounds.getX());
        EXPECT_LE (flag.getRight(), bounds.getRight());
        // its white pill shows at both ends, under nothing
        EXPECT_TRUE (white (flag.getX() + 2.5f, flag.getY() + 3.0f));
        EXPECT_TRUE (white (flag.getRight() - 2.5f, flag.getY() + 3.0f));
        EXPECT_TRUE (white (flag.getRight() - 2.5f, flag.getBottom() - 3.0f));
    }
    EXPECT_EQ (flags[0].getX(), bounds.getX()) << "the region starts at the sample's start";
    EXPECT_EQ (flags[1].getRight(), bounds.getRight()) << "the region ends at the sample's end";
    // The duration label's text below the START flag's pill: its first dark
    // pixel lies right of the pill.
    int firstText = -1;
    for (int x = 3; x < 120 && firstText < 0; ++x) // past the frame and the flag line
        for (int y = (int) flags[0].getBottom() + 1; y <= (int) flags[0].getBottom() + 3; ++y)
            if (pixels.getPixelColour (x, y).getBrightness() < 0.5f)
            {
                firstText = x;
                break;
            }
    ASSERT_GE (firstText, 0) << "no duration label drawn";
    EXPECT_GT ((float) firstText, flags[0].getRight());
}

// A ruler over a short sample steps by 0.05 s: each label shows the two
// decimals its time needs, so no two labels read alike.
TEST_F (EditorTrackDisplayTest, ShortSampleRulerLabelsShowTheDecimalsTheirStepNeeds)
{
    auto& d = display();
    // a quiet quarter second: the waveform stays clear of the labels
    const double seconds = 0.25 * d.getWidth() / 600.0;
    juce::AudioBuffer<float> quiet (1, (int) std::lround (seconds * rate));
    for (int i = 0; i < quiet.getNumSamples(); ++i)
        quiet.setSample (0, i, 0.05f * (float) std::sin (0.06 * i));
    editor->onLoadSampleChosen (writeSample ("short.wav", quiet));
    set ("position", 0.95f); // the handle away from the first labels
    play (2);
    tick();
    const auto image = vesmar::test::render (d);
    // The step: the first of the ruler's intervals 70 px apart.
    const double width = d.getWidth(), duration = quiet.getNumSamples() / rate;
    ASSERT_GE (width * 0.05 / duration, 70.0);
    auto labelAt = [&] (int step)
    {
        const auto x = (float) (width * 0.05 * step / duration);
        return juce::Rectangle<float> (x - 24.0f, 14.0f + 5.0f, 48.0f, 10.0f).getSmallestIntegerContainer();
    };
    const auto first = labelAt (1), second = labelAt (2), third = labelAt (3);
    const auto a = image.getClippedImage (first), b = image.getClippedImage (second), c = image.getClippedImage (third);
    const auto area = a.getBounds();
    EXPECT_GT (differingPixels (a, b, area), 10) << "0.05 s and 0.10 s read alike";
    EXPECT_GT (differingPixels (b, c, area), 10) << "0.10 s and 0.15 s read alike";
    EXPECT_GT (differingPixels (a, c, area), 10) << "0.05 s and 0.15 s read alike";
}
} // namespace
