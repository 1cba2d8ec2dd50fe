/*
 * Feeds a WindowScope from two callbacks, one giving the window settings and one the sounding
 * grains, and checks its curve, texts and drawing. The fixture holds both inputs, so a test
 * changes view or the grain fields and then calls refreshTables() or draws to make the scope take
 * them up. Values and texts are read back from the scope; the drawings are checked by a few pixels
 * and saved as images.
 */
#include "lookandfeel/LafTestSupport.h"

#include "displays/WindowScope.h"
#include "platform/TextSymbols.h"

#include <cmath>
#include <limits>

using namespace granular;
using namespace vesmar::test;

namespace
{
using View = core::WindowView;
using Info = core::GrainVisualInfo;

struct WindowScopeTest : LafTest
{
    View view {};
    int grainCount = 0;
    float grainLevel = 0.5f;

    std::unique_ptr<WindowScope> make()
    {
        auto scope = std::make_unique<WindowScope> ([this] { return view; },
                                                    [this] (Info* out, int capacity)
                                                    {
                                                        // Writes no more than the capacity but returns the
                                                        // full grainCount, which may be larger or negative,
                                                        // so the scope has to limit the number itself. From
                                                        // the tenth grain on the phase lies past 1, as 9 / 8
                                                        // = 1.125.
                                                        for (int i = 0; i < std::min (grainCount, capacity); ++i)
                                                        {
                                                            out[i].windowPhase = (float) i / 8.0f;
                                                            out[i].level = grainLevel;
                                                            out[i].poolSet = (std::uint8_t) (i % 2);
                                                        }
                                                        return grainCount;
                                                    });
        scope->setSize (324, 120);
        return scope;
    }

    static juce::Image draw (WindowScope& scope)
    {
        auto image = blankImage (scope.getWidth(), scope.getHeight());
        juce::Graphics g (image);
        scope.paint (g);
        return image;
    }
};
} // namespace

TEST_F (WindowScopeTest, OnlyShapingSettingsRebuildTheTable)
{
    auto scope = make();
    scope->refreshTables();
    EXPECT_EQ (scope->tableBuilds(), 1);
    // Vary, ripple, steps and ripple rate leave the table as it is, so changing them costs no
    // rebuild. Attack rebuilds it when it goes from the default to 10 ms but not from 10 to 20.
    view.vary = 0.3f;
    view.ripple = 0.2f;
    view.steps = 4;
    view.rippleRate = 9.0f;
    scope->refreshTables();
    EXPECT_EQ (scope->tableBuilds(), 1);
    view.attackMs = 10.0f;
    scope->refreshTables();
    EXPECT_EQ (scope->tableBuilds(), 2);
    view.attackMs = 20.0f;
    scope->refreshTables();
    EXPECT_EQ (scope->tableBuilds(), 2);
    view.warp = 0.4f;
    scope->refreshTables();
    EXPECT_EQ (scope->tableBuilds(), 3);
}

TEST_F (WindowScopeTest, RingNeedsRippleToMakeTheDisplaySigned)
{
    auto scope = make();
    // Ring alone changes nothing: the scope stays unsigned and the header leaves it out until
    // there is ripple as well.
    view.ring = 0.5f;
    scope->refreshTables();
    EXPECT_FALSE (scope->isSigned());
    EXPECT_FALSE (scope->headerText().contains ("RING"));
    view.ripple = 0.3f;
    scope->refreshTables();
    EXPECT_TRUE (scope->isSigned());
    EXPECT_TRUE (scope->headerText().contains ("RING 50%"));
    savePng (draw (*scope), "displays_window_scope_ring.png");
}

TEST_F (WindowScopeTest, StepsGiveFlatLevelsAndTheHeaderNamesThem)
{
    auto scope = make();
    view.steps = 4;
    scope->refreshTables();
    EXPECT_TRUE (scope->headerText().endsWith ("STEPS 4"));
    // With four steps, 0.26 and 0.49 both lie in the second one, 0.25 to 0.5, and read the same
    // level.
    EXPECT_FLOAT_EQ (scope->valueAt (0.26f, 0.0f), scope->valueAt (0.49f, 0.0f));
    float mean = 0.0f;
    for (int i = 0; i < 8; ++i)
        mean += scope->tableValue ((1.0f + 0.0625f + 0.125f * (float) i) / 4.0f, 0.0f);
    EXPECT_NEAR (scope->valueAt (0.3f, 0.0f), mean / 8.0f, 1e-6f);
}

TEST_F (WindowScopeTest, TextsNameTheWindowAndTheAttack)
{
    auto scope = make();
    view.windowType = 7;
    view.morph = 0.4f;
    scope->refreshTables();
    EXPECT_TRUE (scope->headerText().startsWith ("BOUNCE > HANN 40%"));
    view.attackMs = 2.5f;
    scope->refreshTables();
    EXPECT_TRUE (scope->footerText().startsWith ("ATTACK 2.5 MS"));
    // An attack of 1 ms reads as 2.0, the smallest shown here, while 0 removes the attack from the
    // footer.
    view.attackMs = 1.0f;
    scope->refreshTables();
    EXPECT_TRUE (scope->footerText().startsWith ("ATTACK 2.0 MS"));
    view.attackMs = 0.0f;
    view.warp = -0.2f;
    view.rise = 0.35f;
    view.vary = 0.25f;
    scope->refreshTables();
    const auto dot = "  " + platform::middleDot() + "  ";
    EXPECT_EQ (scope->footerText(), "WARP -20%" + dot + "RISE LOG 35%" + dot + "FALL 0" + dot + "VARY 25% RANDOM");
}

TEST_F (WindowScopeTest, DrawsTheHannCurveAndTheGrainsCappedAt320)
{
    auto scope = make();
    grainCount = 1000;
    const auto image = draw (*scope);
    savePng (image, "displays_window_scope.png");
    EXPECT_EQ (scope->grainsLastFrame(), 320);
    // the Hann peak in the middle of the plot, the curve ink near the top
    const auto peak = mostOpaquePixel (image, { 160, 24, 5, 6 });
    EXPECT_LT (peak.getRed(), 0x90);

    // A negative count from the feed is taken as no grains.
    grainCount = -3;
    draw (*scope);
    EXPECT_EQ (scope->grainsLastFrame(), 0);
}

TEST_F (WindowScopeTest, NonFiniteViewsAndEmptyFeedsDrawTheDefaultWindow)
{
    // Both callbacks are empty, so the scope has to draw without calling them.
    WindowScope empty ({}, {});
    empty.setSize (324, 120);
    const auto reference = draw (empty);
    savePng (reference, "displays_window_scope_empty.png");
    EXPECT_FALSE (imageIsEmpty (reference));

    auto scope = make();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    view.shape = notANumber;
    view.grainMs = std::numeric_limits<float>::infinity();
    view.warp = notANumber;
    view.vary = notANumber;
    grainCount = 3;
    // A grain level that is not a number goes through the same draw as the broken settings; the
    // curve value must still come out finite.
    grainLevel = notANumber;
    const auto image = draw (*scope);
    EXPECT_TRUE (std::isfinite (scope->valueAt (0.5f, 0.0f)));
    EXPECT_FALSE (imageIsEmpty (image));

    WindowScope tiny ({}, {});
    // At 39 px wide the scope paints nothing at all.
    tiny.setSize (39, 100);
    EXPECT_TRUE (imageIsEmpty (draw (tiny)));
}
