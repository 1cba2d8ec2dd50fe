/*
 * Checks how the morph pad turns mouse positions into its two parameters, groups changes into
 * gestures, and decides when to repaint and what to draw. Presses and drags write to the
 * processor's parameters at once, while stored scenes and the applied position are set on the
 * processor and picked up by timerCallback. A test that changes them must therefore tick before it
 * counts repaints or renders.
 */
#include "panels/PanelTestSupport.h"

#include "editor/PanelFeeds.h"
#include "displays/MorphPad.h"

using namespace granular;
using namespace vesmar::test;

namespace
{
struct MorphPadTest : PanelTest
{
    std::unique_ptr<MorphPad> make (int w = 228, int h = 224)
    {
        auto p = std::make_unique<MorphPad> (feeds::morphPad (*processor), state());
        p->setSize (w, h);
        return p;
    }
};

TEST_F (MorphPadTest, SquareGeometry)
{
    auto p = make();
    // The square leaves 12 px above and below, 224 - 24 = 200, and is centred across, (228 - 200)
    // / 2 = 14. In the second size the height again sets the side: 124 - 24 = 100, at x (300 -
    // 100) / 2 = 100.
    EXPECT_EQ (p->padSquare(), juce::Rectangle<float> (14.0f, 12.0f, 200.0f, 200.0f));
    p->setSize (300, 124);
    EXPECT_EQ (p->padSquare(), juce::Rectangle<float> (100.0f, 12.0f, 100.0f, 100.0f));
}

TEST_F (MorphPadTest, PressesAndDragsMapToTheParameters)
{
    auto p = make();
    struct Case
    {
        juce::Point<float> at;
        float x, y;
    };
    // X grows to the right and Y upwards, so the top left corner gives 0 and 1. The last press
    // lies outside the square and is held at its nearest corner.
    for (const auto c : { Case { { 114.0f, 112.0f }, 0.5f, 0.5f }, Case { { 14.0f, 12.0f }, 0.0f, 1.0f },
                          Case { { 214.0f, 212.0f }, 1.0f, 0.0f }, Case { { -50.0f, 400.0f }, 0.0f, 0.0f } })
    {
        p->mouseDown (mouseAt (*p, c.at));
        p->mouseUp (mouseAt (*p, c.at));
        EXPECT_NEAR (raw ("sceneMorph"), c.x, 1.0e-4f);
        EXPECT_NEAR (raw ("sceneMorphY"), c.y, 1.0e-4f);
    }
    p->mouseDown (mouseAt (*p, { 114.0f, 112.0f }));
    p->mouseDrag (mouseAt (*p, { 300.0f, 300.0f }, true));
    EXPECT_NEAR (raw ("sceneMorph"), 1.0f, 1.0e-4f);
    EXPECT_NEAR (raw ("sceneMorphY"), 0.0f, 1.0e-4f);
    p->mouseUp (mouseAt (*p, { 300.0f, 300.0f }));
}

TEST_F (MorphPadTest, OneGesturePerDragOnEachParameter)
{
    auto p = make();
    GestureCounter x (param ("sceneMorph")), y (param ("sceneMorphY"));
    p->mouseDown (mouseAt (*p, { 40.0f, 40.0f }));
    // The ten moves run from x 40 to x 130 and all belong to the gesture that the press began.
    for (int i = 0; i < 10; ++i)
        p->mouseDrag (mouseAt (*p, { 40.0f + 10.0f * (float) i, 60.0f }, true));
    p->mouseUp (mouseAt (*p, { 130.0f, 60.0f }));
    EXPECT_EQ (x.begins, 1);
    EXPECT_EQ (x.ends, 1);
    EXPECT_EQ (y.begins, 1);
    EXPECT_EQ (y.ends, 1);
    EXPECT_GE (x.changes, 10);
    EXPECT_FALSE (p->isDragging());
    // A stray release or drag without a press does nothing.
    p->mouseUp (mouseAt (*p, {}));
    p->mouseDrag (mouseAt (*p, { 20.0f, 20.0f }, true));
    EXPECT_EQ (x.ends, 1);
}

TEST_F (MorphPadTest, RightPressChangesNothing)
{
    auto p = make();
    GestureCounter x (param ("sceneMorph"));
    const float before = raw ("sceneMorph");
    // A right press must not open a gesture either, since its release would then have to close
    // one.
    p->mouseDown (mouseAt (*p, { 100.0f, 100.0f }, false, juce::ModifierKeys::rightButtonModifier));
    p->mouseUp (mouseAt (*p, { 100.0f, 100.0f }, false, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (raw ("sceneMorph"), before);
    EXPECT_EQ (x.begins, 0);
    EXPECT_EQ (x.ends, 0);
}

TEST_F (MorphPadTest, TimerRepaintsOnlyOnChangeAndShowsStoredScenes)
{
    auto p = make();
    p->setVisible (true);
    auto& repaints = countRepaints (*p);
    p->timerCallback();
    // The first tick may repaint to show the starting state, so later repaints are counted from
    // here.
    const int first = repaints.count;
    p->timerCallback();
    EXPECT_EQ (repaints.count, first);
    processor->sceneCells[0][2].stored = true;
    p->timerCallback();
    EXPECT_EQ (repaints.count, first + 1);
    EXPECT_TRUE (p->isShownStored (2));
    // The applied position only matters while the morph is on.
    processor->morphState.set (granular::scene::MorphState::modulatedX, 0, 0.3f);
    p->timerCallback();
    EXPECT_EQ (repaints.count, first + 1);
    // Turning the morph on makes the position set above matter, so this tick repaints, and so does
    // the next change of position.
    setPlain ("sceneMorphEnabled", 1.0f);
    p->timerCallback();
    EXPECT_EQ (repaints.count, first + 2);
    processor->morphState.set (granular::scene::MorphState::modulatedX, 0, 0.6f);
    p->timerCallback();
    EXPECT_EQ (repaints.count, first + 3);
}

TEST_F (MorphPadTest, DrawsLettersHandleAndRing)
{
    auto p = make();
    processor->sceneCells[0][2].stored = true;
    setPlain ("sceneMorph", 0.5f);
    setPlain ("sceneMorphY", 0.5f);
    p->timerCallback();
    auto off = render (*p);
    savePng (off, "displays_morph_pad_off.png");
    // The handle's dot is weaker while the morph is off: the accent at 70 %
    // over the pale background.
    const auto dotOff = colourAt (off, 116, 112);
    // 0x3C is the blue of the full accent. Mixing in the pale background raises it, so a clearly
    // higher blue proves the dot is not drawn at full strength.
    EXPECT_GT (dotOff.getBlue(), 0x3C + 30);
    setPlain ("sceneMorphEnabled", 1.0f);
    // In the 200 px square this puts the ring at x 14 + 0.25 x 200 = 64 and y 12 + (1 - 0.75) x
    // 200 = 62.
    processor->morphState.set (granular::scene::MorphState::modulatedX, 0, 0.25f);
    processor->morphState.set (granular::scene::MorphState::modulatedY, 0, 0.75f);
    p->timerCallback();
    auto on = render (*p);
    savePng (on, "displays_morph_pad_on.png");
    // The ring at (64, 62) is drawn only while the morph is on.
    const auto ringOff = colourAt (off, 64 + 5, 62);
    // The ring's line is sampled 5 px to the right of its centre, at the same pixel in both
    // pictures, so the ring alone accounts for the darker value.
    const auto ringOn = colourAt (on, 64 + 5, 62);
    EXPECT_LT (ringOn.getBrightness(), ringOff.getBrightness() - 0.2f);
    // The handle's 8 px dot is full accent while on.
    EXPECT_TRUE (nearColour (colourAt (on, 116, 112), juce::Colour (0xFFFF9A3C), 3));
    // Too small: nothing.
    p->setSize (39, 200);
    // If even the most opaque pixel has alpha 0, nothing at all was painted.
    EXPECT_EQ (mostOpaquePixel (render (*p), { 0, 0, 39, 200 }).getAlpha(), 0);
}
} // namespace
