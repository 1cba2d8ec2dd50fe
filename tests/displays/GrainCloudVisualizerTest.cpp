/*
 * Drives a GrainCloudVisualizer one tick at a time against a live processor and checks its
 * smoothed values, view state, repaint counts and painted pixels. The grains come from a vector in
 * the fixture that stands in for the display's grain feed, while parameters are set on the
 * processor itself. The tests call timerCallback directly, so expected values follow from the
 * number of ticks and not from the clock. Where two pictures are compared, both clouds must first
 * be brought to the same state.
 */
#include "panels/PanelTestSupport.h"

#include "editor/PanelFeeds.h"
#include "displays/GrainCloudVisualizer.h"
#include "lookandfeel/Dim.h"

#include <cmath>
#include <vector>

using namespace granular;
using namespace vesmar::test;

namespace
{
struct GrainCloudTest : PanelTest
{
    std::unique_ptr<GrainCloudVisualizer> make (int w = 320, int h = 240)
    {
        auto v = std::make_unique<GrainCloudVisualizer> (feeds::grainCloud (*processor), state());
        v->setSize (w, h);
        // The vector is read again at each call, so a test can change the grains between ticks and
        // the next tick sees them. At most capacity entries are written and the number written is
        // returned. The lambda captures this, so the fixture must outlive the cloud's ticks.
        v->feeds.readGrainVisuals = [this] (int, core::GrainVisualInfo* out, int capacity)
        {
            const int n = juce::jmin ((int) grains.size(), capacity);
            for (int i = 0; i < n; ++i)
                out[i] = grains[(size_t) i];
            return n;
        };
        return v;
    }

    static core::GrainVisualInfo grain (float pan, float read, float phase, float ratio)
    {
        core::GrainVisualInfo g;
        g.pan = pan;
        g.readPosition = read;
        g.windowPhase = phase;
        g.pitchRatio = ratio;
        return g;
    }

    std::vector<core::GrainVisualInfo> grains;
};

TEST_F (GrainCloudTest, IdleViewRepaintsEveryThirdTick)
{
    // Both switches have to be off for the idle rate; freeze alone is enough to set the cloud
    // moving, as the next test shows.
    setPlain ("grainEnginePlaying", 0.0f);
    setPlain ("freeze", 0.0f);
    auto v = make();
    auto& repaints = countRepaints (*v);
    v->timerCallback();
    v->timerCallback();
    EXPECT_EQ (repaints.count, 0);
    v->timerCallback();
    EXPECT_EQ (repaints.count, 1);
    EXPECT_EQ (v->getActivity(), 0.0f);
    const auto image = render (*v);
    savePng (image, "displays_grain_cloud_idle.png");
    // Surface in the middle, the empty bar's track at the bottom.
    EXPECT_TRUE (nearColour (colourAt (image, 160, 120), juce::Colour (0xFFDCDEE4)));
    EXPECT_TRUE (nearColour (colourAt (image, 100, 238), juce::Colour (0xFFE1E3E8), 2));
}

// A cloud at rest costs the window nothing: once its surface and its empty
// bar are shown it stops repainting, and a drained bar ends on the very
// pixels of one that never held a grain. A change of tone still shows.
TEST_F (GrainCloudTest, StillCloudStopsRepaintingOnceShownAsItStands)
{
    setPlain ("grainEnginePlaying", 0.0f);
    setPlain ("freeze", 0.0f);
    auto fresh = make();
    for (int i = 0; i < 3; ++i)
        fresh->timerCallback();
    const auto restingImage = render (*fresh);

    auto v = make();
    auto& repaints = countRepaints (*v);
    // The load closes 15 % of its gap per tick, so 30 ticks reach 1 - 0.85^30, about 99 % of the
    // target: enough bar to watch it drain.
    grains.assign (64, grain (0.0f, 0.5f, 0.5f, 1.0f));
    for (int i = 0; i < 30; ++i)
        v->timerCallback();
    ASSERT_GT (v->getGrainLoad(), 0.05f);
    grains.clear();
    int lastRepaintTick = -1;
    // Keeps the index of the last tick that asked for a repaint. The loop runs well past the limit
    // of 300 below, so a cloud that never comes to rest fails there.
    for (int i = 0; i < 600; ++i)
    {
        const int before = repaints.count;
        v->timerCallback();
        if (repaints.count != before)
            lastRepaintTick = i;
    }
    EXPECT_GT (lastRepaintTick, 20) << "the bar drains on screen";
    EXPECT_LT (lastRepaintTick, 300) << "and then the cloud rests";
    const auto drained = render (*v);
    int differing = 0;
    for (int y = 0; y < drained.getHeight(); ++y)
        for (int x = 0; x < drained.getWidth(); ++x)
            differing += drained.getPixelAt (x, y) != restingImage.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    const int rested = repaints.count;
    // Three ticks reach one idle repaint, so the changed property must cost a single repaint and
    // the 30 ticks after it none.
    v->getProperties().set (dim::faceRootId(), true);
    for (int i = 0; i < 3; ++i)
        v->timerCallback();
    EXPECT_EQ (repaints.count, rested + 1);
    for (int i = 0; i < 30; ++i)
        v->timerCallback();
    EXPECT_EQ (repaints.count, rested + 1);

    setPlain ("freeze", 1.0f);
    for (int i = 0; i < 3; ++i)
        v->timerCallback();
    EXPECT_GE (repaints.count, rested + 2) << "a running cloud moves again";
}

// Over its backdrop the running cloud is opaque and paints exactly what the
// see-through cloud painted over that colour, its rounded corners included;
// filling its parent it is see-through again.
TEST_F (GrainCloudTest, OpaqueOverItsBackdropWithTheSamePixels)
{
    setPlain ("grainEnginePlaying", 1.0f);
    const juce::Colour backdrop (0xFFD4D4D4);
    grains = { grain (-0.5f, 0.25f, 0.3f, 1.5f), grain (0.4f, 0.7f, 0.8f, 0.5f), grain (0.0f, 0.5f, 0.5f, 1.0f) };
    // Both clouds read the same grains and get the same number of ticks. Each smooths its own
    // values, so an extra tick for one of them would make the pixels differ.
    auto seeThrough = make (200, 120);
    auto opaque = make (200, 120);
    opaque->setBackdrop (backdrop);
    EXPECT_FALSE (seeThrough->isOpaque());
    EXPECT_TRUE (opaque->isOpaque());
    for (int i = 0; i < 40; ++i)
    {
        seeThrough->timerCallback();
        opaque->timerCallback();
    }
    // The see-through cloud needs the backdrop filled in first. The opaque one paints into a
    // cleared image, so a pixel it does not cover stays transparent and counts as a difference.
    juce::Image under (juce::Image::ARGB, 200, 120, true);
    {
        juce::Graphics g (under);
        g.fillAll (backdrop);
        seeThrough->paint (g);
    }
    juce::Image own (juce::Image::ARGB, 200, 120, true);
    {
        juce::Graphics g (own);
        opaque->paint (g);
    }
    int differing = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            differing += under.getPixelAt (x, y) != own.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
    EXPECT_EQ (own.getPixelAt (0, 0).getAlpha(), 255) << "no corner left see-through";

    juce::Component parent;
    parent.setSize (400, 300);
    parent.addAndMakeVisible (*opaque);
    opaque->mouseDoubleClick (mouseAt (*opaque, { 10.0f, 10.0f }));
    EXPECT_FALSE (opaque->isOpaque());
    opaque->mouseDoubleClick (mouseAt (*opaque, { 10.0f, 10.0f }));
    EXPECT_TRUE (opaque->isOpaque());
    parent.removeChildComponent (opaque.get());
}

TEST_F (GrainCloudTest, GrainPointsAndTrailsFollowTheEngine)
{
    setPlain ("grainEnginePlaying", 1.0f);
    auto v = make();
    // The extremes show the clamping: pan -2 becomes x -1 and read position 1.5 becomes y 1. The z
    // value is what is left of the window, so phase 0.75 gives 0.25. For w, ratio 4 gives 1, ratio
    // 1 gives 0.5 and ratio 0.25 gives 0; ratio 0, which has no finite logarithm, must also give
    // 0.
    grains = { grain (-2.0f, 0.25f, 0.0f, 4.0f), grain (0.5f, 1.5f, 0.75f, 0.25f), grain (0.0f, 0.5f, 0.5f, 0.0f),
               grain (0.1f, 0.1f, 0.1f, 1.0f) };
    v->timerCallback();
    // Activity takes 15 % of its gap per tick: 0 + 0.15 x (1 - 0).
    EXPECT_NEAR (v->getActivity(), 0.15f, 1.0e-6f);
    EXPECT_EQ (v->getPointCount(), 4);
    EXPECT_EQ (v->getPoint (0).x, -1.0f);
    EXPECT_EQ (v->getPoint (0).z, 1.0f);
    EXPECT_EQ (v->getPoint (0).w, 1.0f);
    EXPECT_EQ (v->getPoint (1).y, 1.0f);
    EXPECT_NEAR (v->getPoint (1).z, 0.25f, 1.0e-6f);
    EXPECT_EQ (v->getPoint (1).w, 0.0f);
    EXPECT_EQ (v->getPoint (2).w, 0.0f);
    EXPECT_NEAR (v->getPoint (3).w, 0.5f, 1.0e-6f);
    // No trails yet: activity was 0 when the tick began.
    EXPECT_EQ (v->getTrailWriteIndex(), 0);
    v->timerCallback();
    // This tick began with activity at 0.15, so each of the four grains leaves a trail point,
    // written with a full life of 1.
    EXPECT_EQ (v->getTrailWriteIndex(), 4);
    EXPECT_EQ (v->getTrail (0).z, 1.0f);
    // Load: 4 of maxGrains, smoothed by 15 % per tick.
    const float target = 4.0f / (float) juce::jmax ((int) raw ("maxGrains"), 1);
    EXPECT_NEAR (v->getGrainLoad(), target * (1.0f - 0.85f * 0.85f), 1.0e-5f);

    grains.clear();
    // A trail point loses 1/60 of its life per tick. With the grains gone nothing overwrites it,
    // so 59 ticks leave 1/60 and the sixtieth ends at exactly 0.
    for (int i = 0; i < 59; ++i)
        v->timerCallback();
    EXPECT_NEAR (v->getTrail (0).z, 1.0f / 60.0f, 1.0e-4f);
    v->timerCallback();
    EXPECT_EQ (v->getTrail (0).z, 0.0f);
}

TEST_F (GrainCloudTest, FigureTurnsTheShortWayAndFadesIn)
{
    auto v = make();
    setPlain ("scatterRotation", 0.45f);
    for (int i = 0; i < 200; ++i)
        v->timerCallback();
    EXPECT_NEAR (v->getFigureAngle(), 0.45f, 1.0e-4f);
    setPlain ("scatterRotation", -0.45f);
    // Angles are in turns, so -0.45 and 0.55 point the same way. The plain difference of -0.9 has
    // to wrap to +0.1, which gives 0.45 + 0.25 x 0.1 = 0.475; without the wrap the figure would
    // swing back through 0.
    v->timerCallback();
    // The gap is +0.1 turn; a quarter of it is taken.
    EXPECT_NEAR (v->getFigureAngle(), 0.475f, 1.0e-4f);

    setPlain ("vesmarEnabled", 1.0f);
    v->timerCallback();
    // One tick after the switch the mix stands at 0.12, so the layer fades in instead of jumping
    // to full strength.
    EXPECT_NEAR (v->getLayerMix(), 0.12f, 1.0e-6f);
}

TEST_F (GrainCloudTest, MouseTurnsTiltsAndZooms)
{
    auto v = make();
    v->mouseDown (mouseAt (*v, { 10.0f, 100.0f }));
    v->mouseDrag (mouseAt (*v, { 110.0f, 100.0f }, true));
    EXPECT_NEAR (v->getYaw(), 1.2, 1.0e-5);
    EXPECT_EQ (v->getHold(), 120);
    // Oversized moves in both directions run into the pitch limits, 1.15 and 0.06.
    v->mouseDrag (mouseAt (*v, { 110.0f, 10000.0f }, true));
    EXPECT_FLOAT_EQ (v->getPitch(), 1.15f);
    v->mouseDrag (mouseAt (*v, { 110.0f, -10000.0f }, true));
    EXPECT_FLOAT_EQ (v->getPitch(), 0.06f);
    const double yaw = v->getYaw();
    v->timerCallback();
    EXPECT_EQ (v->getYaw(), yaw); // held
    EXPECT_EQ (v->getHold(), 119);

    v->mouseWheelMove (mouseAt (*v, {}), juce::MouseWheelDetails { 0.0f, -1.0f, false, false, false });
    EXPECT_FLOAT_EQ (v->getZoom(), 0.55f);
    for (int i = 0; i < 10; ++i)
        v->mouseWheelMove (mouseAt (*v, {}), juce::MouseWheelDetails { 0.0f, 1.0f, false, false, false });
    EXPECT_FLOAT_EQ (v->getZoom(), 2.2f);
}

TEST_F (GrainCloudTest, DoubleClickFillsTheParentAndBack)
{
    auto v = make();
    // Without a parent there are no bounds to fill, so the double click must leave the state as it
    // was.
    v->mouseDoubleClick (mouseAt (*v, {}));
    EXPECT_FALSE (v->isFillingParent());
    juce::Component parent;
    parent.setSize (800, 600);
    parent.addAndMakeVisible (*v);
    v->setBounds (20, 30, 320, 240);
    v->mouseDoubleClick (mouseAt (*v, {}));
    EXPECT_EQ (v->getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
    v->setBounds (1, 1, 50, 50); // a later change by the parent keeps the state
    v->mouseDoubleClick (mouseAt (*v, {}));
    EXPECT_EQ (v->getBounds(), juce::Rectangle<int> (20, 30, 320, 240));
    EXPECT_FALSE (v->isFillingParent());
    parent.removeChildComponent (v.get());
}

TEST_F (GrainCloudTest, DrawsTheRunningCloud)
{
    setPlain ("grainEnginePlaying", 1.0f);
    setPlain ("vesmarEnabled", 1.0f);
    setPlain ("panSpread", 0.6f);
    setPlain ("positionSpread", 0.5f);
    auto v = make();
    v->feeds.getModulatedPlayhead = [] (int) { return 0.4; };
    // Forty grains cover the ranges: pan follows one turn of a sine, the read position runs from 0
    // to just under 1, the phase passes through three windows and the ratio climbs from 0.5 to
    // nearly 2.
    for (int i = 0; i < 40; ++i)
    {
        const float f = (float) i / 40.0f;
        grains.push_back (
            grain (std::sin (f * 6.28f), f, std::fmod (f * 3.0f, 1.0f), std::pow (2.0f, 2.0f * f - 1.0f)));
    }
    // Activity after 30 ticks is 1 - 0.85^30, about 0.992; 28 ticks would give 0.989 and miss the
    // limit below.
    for (int i = 0; i < 30; ++i)
        v->timerCallback();
    EXPECT_GT (v->getActivity(), 0.99f);
    const auto image = render (*v);
    savePng (image, "displays_grain_cloud_running.png");
    // Dark grain dots appear somewhere in the scene.
    int dark = 0;
    // Stops at row 236 so that the load bar, sampled at row 238, stays out of the count.
    for (int y = 0; y < 236; ++y)
        for (int x = 0; x < 320; ++x)
            if (colourAt (image, x, y).getBrightness() < 0.3f)
                ++dark;
    EXPECT_GT (dark, 20);
    // The load bar shows part of the accent.
    EXPECT_GT (colourAt (image, 7, 238).getRed(), 200);
}
} // namespace
