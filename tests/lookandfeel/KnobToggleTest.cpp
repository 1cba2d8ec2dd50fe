/*
 * Draws rotary knobs, toggle buttons and button backgrounds into small blank images and compares
 * single pixels, or whole images, with expected results. Each fixture has a draw helper that lends
 * the look and feel to a component, calls one drawing function directly and takes it away again,
 * so no window or mouse is involved. A test sets state and properties on the component, draws it,
 * then samples points worked out by hand from the widget's geometry. Those points and the exact
 * colours are tied to the drawing code: a change of margin, radius or colour there means working
 * them out again here.
 */
#include "LafTestSupport.h"

#include "lookandfeel/ModulatedKnob.h"

#include <cmath>

using namespace granular;
using vesmar::test::argbAt;
using vesmar::test::blankImage;
using vesmar::test::colourAt;
using vesmar::test::imagesEqual;
using vesmar::test::mostOpaquePixel;
using vesmar::test::nearColour;

namespace
{
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;
constexpr std::uint32_t accent = 0xFFFF9A3C;
constexpr std::uint32_t trackArc = 0xFFE0E2E7;

// A corner pixel the outline covers whole (square) or barely (rounded).
bool squareCorner (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() >= 0xF0; }

// Needs no slider style, because the tests call the rotary drawing function themselves.
struct RingKnob : juce::Slider, ModulatedKnob
{
};

// A 60 x 60 knob: reduced bounds 54 square, centre (30, 30), arc radius 25.11.
struct KnobTest : vesmar::test::LafTest
{
    // The position is passed straight to the drawing function and is independent of the slider's
    // value, so tests can leave the value alone. The look and feel is attached only for the call,
    // which lets colour lookups through the slider reach it and leaves nothing attached when the
    // slider is destroyed.
    juce::Image draw (juce::Slider& slider, float position, int size = 60)
    {
        slider.setLookAndFeel (&lnf);
        auto image = blankImage (size, size);
        {
            juce::Graphics g (image);
            lnf.drawRotarySlider (g, 0, 0, size, size, position, startAngle, endAngle, slider);
        }
        slider.setLookAndFeel (nullptr);
        return image;
    }

    // the pixel holding the point at a proportion of the arc on a radius
    static juce::Point<int> onArc (float proportion, float radius, float centre = 30.0f)
    {
        // Sine gives x and minus cosine gives y because the angle starts at the top and y grows
        // downwards. Proportion 0.25 is 288 degrees; at radius 12 that is the point (18.59,
        // 26.29), which lies in pixel (18, 26). Rounding down is right because pixel n covers n to
        // n + 1.
        const float a = startAngle + proportion * (endAngle - startAngle);
        return { (int) std::floor (centre + radius * std::sin (a)), (int) std::floor (centre - radius * std::cos (a)) };
    }

    static std::uint32_t at (const juce::Image& image, juce::Point<int> p) { return argbAt (image, p.x, p.y); }
};
} // namespace

TEST_F (KnobTest, ArcsAndPointerUseTheirColours)
{
    juce::Slider knob;
    const auto image = draw (knob, 0.25f);
    EXPECT_EQ (at (image, onArc (0.75f, 24.7f)), trackArc); // track beyond the value
    EXPECT_EQ (at (image, onArc (0.125f, 24.7f)), accent); // value arc
    // The pointer lies at the angle of the drawn position, so this uses the same 0.25, at a radius
    // well inside the arc.
    const auto pointer = onArc (0.25f, 12.0f);
    EXPECT_EQ (argbAt (image, pointer.x, pointer.y), accent);
    EXPECT_EQ (argbAt (image, 30, 0), 0u); // outside everything
}

TEST_F (KnobTest, ArcsKeepToneWhileTheBodyAndPointerTakeTheFaceStep)
{
    vesmar::test::FaceRoot root;
    juce::Slider knob;
    // Being under a face root is what gives the pointer its extra darkening. The knob in the test
    // above has no parent and keeps the plain accent there.
    root.addChildComponent (knob);
    for (const float dimAmount : { 0.0f, 13.4f })
    {
        dim::dimAmount = dimAmount;
        const auto image = draw (knob, 0.25f);
        // Gives the expected colour for a dim amount plus an extra step. A sum of zero returns the
        // colour untouched, so the undimmed arcs are compared with the exact constant and not with
        // the result of a colour conversion.
        auto lowered = [dimAmount] (std::uint32_t c, float extra)
        { return dimAmount + extra > 0.0f ? dim::darkenLab (juce::Colour (c), dimAmount + extra).getARGB() : c; };
        EXPECT_EQ (at (image, onArc (0.75f, 24.7f)), lowered (trackArc, 0.0f)) << dimAmount;
        EXPECT_EQ (at (image, onArc (0.125f, 24.7f)), lowered (accent, 0.0f)) << dimAmount;
        // The extra 10.6 applies even without dimming: the pointer is lowered by 10.6 in the first
        // pass and by 13.4 + 10.6 = 24 in the second, while the arcs get 0 and 13.4.
        EXPECT_EQ (at (image, onArc (0.25f, 12.0f)), lowered (accent, 10.6f)) << dimAmount;
    }
}

TEST_F (KnobTest, PitchKnobCarriesABandOfFourSemitonesEachWay)
{
    // Draws at position 0, so no value arc covers the band, and returns the pixel on the arc's
    // centre line at the given proportion.
    auto bandPixel = [this] (const juce::String& id, double low, double high, float proportion)
    {
        // a large knob, so the band is several pixels thick: d = 194, arc radius 90.21
        juce::Slider knob;
        knob.setComponentID (id);
        knob.setRange (low, high);
        const auto p = onArc (proportion, 90.21f, 100.0f);
        return colourAt (draw (knob, 0.0f, 200), p.x, p.y);
    };
    // The band is the accent at 30 % over the track. Blending may round either way, so it is
    // compared with a tolerance, while the bare track must match exactly.
    const auto band = juce::Colour (trackArc).overlaidWith (juce::Colour (accent).withAlpha (0.3f));

    // -36..36: the band spans 32/72..40/72 of the arc
    EXPECT_TRUE (nearColour (bandPixel ("pitchSemitones", -36.0, 36.0, 0.5f), band));
    // Proportion 0.4 is 28.8/72, below the band's start at 32/72, so the bare track shows.
    EXPECT_EQ (bandPixel ("pitchSemitones", -36.0, 36.0, 0.4f).getARGB(), trackArc);
    // The same range under another ID has no band: the ID decides, not the range.
    EXPECT_EQ (bandPixel ("grainSizeMs", -36.0, 36.0, 0.5f).getARGB(), trackArc);
    // a range inside +-4 fills the whole arc with the band
    EXPECT_TRUE (nearColour (bandPixel ("pitchSemitones", -2.0, 2.0, 0.8f), band));
}

TEST_F (KnobTest, ModulationRingAndValueMark)
{
    constexpr float ringRadius = 28.0f;
    struct Case
    {
        const char* what;
        float start, end, mark;
        bool wraps;
        // inkAt70 is true when either the ring or the mark covers proportion 0.7; markDrawn asks
        // for the mark itself and leads to the exact colour check below.
        bool ringAt10, ringAt40, ringAt90, inkAt70, markDrawn;
    };
    // A negative start switches off both ring and mark, even with a mark set. A start above the
    // end draws nothing unless wrapping is on; with it, 0.8 to 0.2 covers 0.8 to 1 and 0 to 0.2.
    // Ends are limited to the arc: 7 counts as 1, so that ring reaches from 0.05 to the end, and
    // -0.5 counts as 0, which leaves only 0.5 to 1.
    const Case cases[] = {
        { "forward", 0.25f, 0.5f, -1.0f, false, false, true, false, false, false },
        { "with mark", 0.25f, 0.5f, 0.7f, false, false, true, false, true, true },
        { "cleared", -1.0f, 1.0f, 0.7f, false, false, false, false, false, false },
        { "backwards", 0.6f, 0.3f, 0.7f, false, false, false, false, false, false },
        { "wrapping", 0.8f, 0.2f, 0.7f, true, true, false, true, true, true },
        { "past the ends", 0.05f, 7.0f, -1.0f, false, true, true, true, true, false },
        { "negative end", 0.5f, -0.5f, -1.0f, true, false, false, true, true, false },
    };
    for (const auto& c : cases)
    {
        RingKnob knob;
        knob.ringStart = c.start;
        knob.ringEnd = c.end;
        knob.valueMark = c.mark;
        knob.ringWraps = c.wraps;
        const auto image = draw (knob, 0.0f);
        // the ring is dark ink just outside the light track arc
        auto inked = [&] (float proportion)
        {
            // Searches the 3 x 3 pixels around the point, since a thin ring may fall beside the
            // computed pixel.
            const auto p = onArc (proportion, ringRadius);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const auto c = colourAt (image, p.x + dx, p.y + dy);
                    // The alpha limit skips faint edge pixels. The red limit tells the ink, with
                    // red 0x24, from the track at 0xE0 and the accent at 0xFF.
                    if (c.getAlpha() > 100 && c.getRed() < 0x80)
                        return true;
                }
            return false;
        };
        EXPECT_EQ (inked (0.1f), c.ringAt10) << c.what;
        EXPECT_EQ (inked (0.4f), c.ringAt40) << c.what;
        EXPECT_EQ (inked (0.9f), c.ringAt90) << c.what;
        EXPECT_EQ (inked (0.7f), c.inkAt70) << c.what;
        if (c.markDrawn)
        {
            // The mark has to cover this one pixel in solid ink, with no search around it.
            // Proportion 0.7 is 57.6 degrees past the top, which gives pixel (53, 14).
            const float a = startAngle + 0.7f * (endAngle - startAngle);
            const int x = (int) std::floor (30.0f + ringRadius * std::sin (a));
            const int y = (int) std::floor (30.0f - ringRadius * std::cos (a));
            EXPECT_EQ (argbAt (image, x, y), 0xFF24262Cu) << c.what;
        }
    }

    // a mark past the end sits on the end
    RingKnob knob;
    knob.ringStart = 0.0f;
    knob.ringEnd = 1.0f;
    // A mark of 3 is limited to 1, so the solid ink is expected at the end of the arc.
    knob.valueMark = 3.0f;
    const auto image = draw (knob, 0.0f);
    const auto end = onArc (1.0f, ringRadius);
    EXPECT_EQ (argbAt (image, end.x, end.y), 0xFF24262Cu);
}

TEST_F (KnobTest, AKnobTooSmallForItsArcDrawsNoArcRingOrBand)
{
    RingKnob knob;
    // Band, ring and mark are all asked for, so their absence can only come from the size.
    knob.setComponentID ("pitchSemitones");
    knob.setRange (-36.0, 36.0);
    knob.ringStart = 0.0f;
    knob.ringEnd = 1.0f;
    knob.valueMark = 0.5f;
    // all that is left of a zero-sized knob is the faint dot of its body outline
    for (const int size : { 6, 4 })
    {
        // A 60 pixel knob loses 3 pixels on each side. At size 6 nothing is left, and at size 4
        // the remainder would be negative, so both the limit and the case below it are drawn.
        const auto image = draw (knob, 0.5f, size);
        EXPECT_LT (mostOpaquePixel (image, image.getBounds()).getAlpha(), 40) << size;
    }
}

//==============================================================================
namespace
{
// Hover and press are passed as arguments and need no mouse events. The image takes its size from
// the button, so a test must size the button before drawing.
struct ToggleTest : vesmar::test::LafTest
{
    juce::Image draw (juce::ToggleButton& button, bool highlighted = false, bool down = false)
    {
        button.setLookAndFeel (&lnf);
        auto image = blankImage (button.getWidth(), button.getHeight());
        {
            juce::Graphics g (image);
            lnf.drawToggleButton (g, button, highlighted, down);
        }
        button.setLookAndFeel (nullptr);
        return image;
    }
};
} // namespace

TEST_F (ToggleTest, PillSwitchColours)
{
    juce::ToggleButton pill ("Loop");
    pill.setSize (80, 20);
    // p = 9.2: the pill spans x 0..18.4, y 5.4..14.6; (9, 9) is clear of both thumb places
    EXPECT_EQ (argbAt (draw (pill), 9, 9), 0xFFA2A4A8u);
    pill.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (argbAt (draw (pill), 9, 9), accent);

    // the thumb moves over when on
    const auto thumb = juce::Colour (0xFF24262C).withAlpha (0.65f);
    // The two sample points lie about half a pill height, 4.6, in from each end: x = 4 on the left
    // and x = 13 on the right. When on, the right one shows the thumb over the accent and the left
    // one the bare accent; when off they swap.
    EXPECT_TRUE (nearColour (colourAt (draw (pill), 13, 9), juce::Colour (accent).overlaidWith (thumb)));
    EXPECT_EQ (argbAt (draw (pill), 4, 9), accent);
    pill.setToggleState (false, juce::dontSendNotification);
    EXPECT_TRUE (nearColour (colourAt (draw (pill), 4, 9), juce::Colour (0xFFA2A4A8).overlaidWith (thumb)));
    EXPECT_EQ (argbAt (draw (pill), 13, 9), 0xFFA2A4A8u);
}

TEST_F (ToggleTest, LabelAlphaFollowsStateAndFullBlack)
{
    // Cuts away the switch on the left, whose colour also changes with the state, so that only the
    // text is compared.
    const juce::Rectangle<int> labelArea (30, 0, 50, 20);
    auto label = [&] (juce::ToggleButton& button) { return draw (button).getClippedImage (labelArea); };
    juce::ToggleButton pill ("HHHH");
    pill.setSize (80, 20);
    const auto off = label (pill);
    pill.getProperties().set ("labelFullBlack", true);
    const auto fullBlack = label (pill);
    // Removed before the button is switched on, so that the on label is drawn without help from
    // the property.
    pill.getProperties().remove ("labelFullBlack");
    pill.setToggleState (true, juce::dontSendNotification);
    const auto on = label (pill);

    EXPECT_TRUE (imagesEqual (fullBlack, on));
    const int onAlpha = mostOpaquePixel (on, on.getBounds()).getAlpha();
    const int offAlpha = mostOpaquePixel (off, off.getBounds()).getAlpha();
    // Makes sure real text was found. Without it, two empty label areas would both give 0 and pass
    // the ratio check below.
    EXPECT_GT (onAlpha, 150);
    // The off label has three quarters of the on label's alpha: 200 would become 150, give or take
    // one for rounding.
    EXPECT_NEAR (offAlpha, onAlpha * 0.75, 1.0);
}

TEST_F (ToggleTest, PowerTileFillsAndStylePrecedence)
{
    juce::ToggleButton tile ("Reverb");
    tile.setSize (80, 20);
    tile.getProperties().set ("powerTile", false); // presence counts
    struct Case
    {
        bool on, hi;
        int alpha;
        std::uint32_t rgb;
    };
    // The alphas are 40 % and 55 % of 255 for the white off fill, and 25 % and 32 % for the accent
    // on fill. Hovering raises the alpha and leaves the colour alone.
    const Case cases[] = { { false, false, 102, 0xFFFFFF },
                           { false, true, 140, 0xFFFFFF },
                           { true, false, 64, 0xFF9A3C },
                           { true, true, 82, 0xFF9A3C } };
    for (const auto& c : cases)
    {
        tile.setToggleState (c.on, juce::dontSendNotification);
        // Sampled near the lower left corner, away from the label, so only the fill is measured.
        const auto p = colourAt (draw (tile, c.hi), 3, 16);
        EXPECT_EQ ((int) p.getAlpha(), c.alpha) << c.on << c.hi;
        // unpremultiplying a faint pixel loses a few units
        EXPECT_TRUE (nearColour (p.withAlpha (1.0f), juce::Colour (0xFF000000 | c.rgb), 4)) << c.on << c.hi;
    }

    juce::ToggleButton both ("Reverb");
    both.setSize (80, 20);
    both.getProperties().set ("powerTile", true);
    both.getProperties().set ("gridCell", true);
    // The loop leaves the tile on while the other button is off, so the states have to be matched
    // first. Equal images then show that powerTile wins over gridCell.
    tile.setToggleState (false, juce::dontSendNotification);
    EXPECT_TRUE (imagesEqual (draw (both), draw (tile)));
}

TEST_F (ToggleTest, PowerSwitchBodyAndRing)
{
    juce::ToggleButton power;
    power.setSize (20, 20);
    power.getProperties().set ("powerSwitch", true);
    auto image = draw (power);
    EXPECT_EQ (argbAt (image, 3, 6), 0xFF484848u);
    // The ring only partly covers this edge pixel, so its alpha is forced to full and the colour
    // alone is compared, with some tolerance.
    EXPECT_TRUE (nearColour (colourAt (image, 10, 0).withAlpha (1.0f), juce::Colour (0xFF808080), 6));
    EXPECT_EQ (argbAt (draw (power, true), 3, 6), 0xFF484848u);
    // Hovering lightens the ring from 0x80 to 0x9E and leaves the body as it was.
    EXPECT_TRUE (nearColour (colourAt (draw (power, true), 10, 0).withAlpha (1.0f), juce::Colour (0xFF9E9E9E), 6));
    power.setToggleState (true, juce::dontSendNotification);
    image = draw (power);
    EXPECT_TRUE (nearColour (colourAt (image, 10, 0).withAlpha (1.0f), juce::Colour (accent), 12));
}

TEST_F (ToggleTest, GridCellFillsCornersAndFonts)
{
    juce::ToggleButton cell ("8");
    cell.setSize (40, 16);
    cell.getProperties().set ("gridCell", true);
    EXPECT_EQ (argbAt (draw (cell), 3, 3), 0xFFD7D9DFu);
    EXPECT_EQ (argbAt (draw (cell, true), 3, 3), 0xFFC8C9CFu);
    cell.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (argbAt (draw (cell), 3, 3), accent);
    // The outline is sampled halfway down the left edge, where the rounded corners have no effect.
    EXPECT_EQ (argbAt (draw (cell), 0, 8), 0xFF97999Fu);
    cell.setToggleState (false, juce::dontSendNotification);

    // a rounded corner leaves the corner pixel partly uncovered
    struct Corners
    {
        int join;
        bool leftSquare, rightSquare;
    };
    // Zero and negative values round both sides, and 7 squares both, as 2 does. Only the top left
    // and bottom right pixels are read, one for each side.
    for (const auto& c : { Corners { 0, false, false }, Corners { -1, false, false }, Corners { 1, false, true },
                           Corners { 2, true, true }, Corners { 3, true, false }, Corners { 7, true, true } })
    {
        cell.getProperties().set ("gridJoin", c.join);
        const auto image = draw (cell);
        EXPECT_EQ (squareCorner (image, 0, 0), c.leftSquare) << c.join;
        EXPECT_EQ (squareCorner (image, 39, 15), c.rightSquare) << c.join;
    }
    cell.getProperties().remove ("gridJoin");

    auto withFont = [&] (juce::var height)
    {
        // A void value stands for a missing property, so the default font height goes through the
        // same helper.
        if (height.isVoid())
            cell.getProperties().remove ("gridCellFont");
        else
            cell.getProperties().set ("gridCellFont", height);
        return draw (cell);
    };
    const auto font12 = withFont (12.0);
    // In this cell the height is held between 6.5 and 12: 20 draws like 12, and 3 draws like 6.5.
    EXPECT_TRUE (imagesEqual (withFont (20.0), font12));
    EXPECT_TRUE (imagesEqual (withFont ({}), font12)); // 16 px high: min(14, 12)
    EXPECT_TRUE (imagesEqual (withFont (3.0), withFont (6.5)));
    // Shows that the property has an effect at all; if it were ignored, the comparisons above
    // would still pass.
    EXPECT_FALSE (imagesEqual (withFont (9.0), font12));
}

//==============================================================================
namespace
{
// Draws the background alone, without the button's text, so the centre pixel shows the plain fill.
struct ButtonTest : vesmar::test::LafTest
{
    juce::Image draw (juce::TextButton& button, juce::Colour background, bool hi = false, bool down = false)
    {
        button.setLookAndFeel (&lnf);
        auto image = blankImage (button.getWidth(), button.getHeight());
        {
            juce::Graphics g (image);
            lnf.drawButtonBackground (g, button, background, hi, down);
        }
        button.setLookAndFeel (nullptr);
        return image;
    }
};
} // namespace

TEST_F (ButtonTest, BackgroundSaturationAlphaAndContrast)
{
    juce::TextButton button ("A");
    button.setSize (60, 20);
    const juce::Colour accentColour (accent);

    EXPECT_EQ (colourAt (draw (button, accentColour), 30, 10), accentColour.withMultipliedSaturation (0.9f));
    button.getProperties().set ("segmentedBar", true);
    // In a segmented bar the accent keeps its full saturation, while a button without the property
    // gets 90 % of it.
    EXPECT_EQ (argbAt (draw (button, accentColour), 30, 10), accent);
    // A press shifts the accent by 0.2 towards its contrast, and hovering by only 0.05.
    EXPECT_EQ (colourAt (draw (button, accentColour, false, true), 30, 10), accentColour.contrasting (0.2f));
    EXPECT_EQ (colourAt (draw (button, accentColour, true), 30, 10), accentColour.contrasting (0.05f));
    // a non-accent segment still loses saturation
    const juce::Colour grey (0xFFD4D4D4);
    EXPECT_EQ (colourAt (draw (button, juce::Colour (0xFF3C9AFF)), 30, 10),
               juce::Colour (0xFF3C9AFF).withMultipliedSaturation (0.9f));
    // Grey has no saturation to lose, so this segment keeps its colour.
    EXPECT_EQ (colourAt (draw (button, grey), 30, 10), grey.withMultipliedSaturation (0.9f));

    button.setEnabled (false);
    // A disabled button is drawn at half alpha: 127.5 of 255, rounded up to 128.
    EXPECT_EQ ((int) colourAt (draw (button, accentColour), 30, 10).getAlpha(), 128);
}

TEST_F (ButtonTest, ConnectedEdgesSquareTheirCorners)
{
    juce::TextButton button ("A");
    button.setSize (60, 20);
    struct Case
    {
        int flags;
        bool topLeft, topRight, bottomLeft, bottomRight;
    };
    // Each flag squares the two corners on its side, and flags add up: bottom with left leaves
    // only the top right corner round.
    const Case cases[] = {
        { 0, false, false, false, false },
        { juce::Button::ConnectedOnLeft, true, false, true, false },
        { juce::Button::ConnectedOnRight, false, true, false, true },
        { juce::Button::ConnectedOnTop, true, true, false, false },
        { juce::Button::ConnectedOnBottom | juce::Button::ConnectedOnLeft, true, false, true, true },
    };
    for (const auto& c : cases)
    {
        button.setConnectedEdges (c.flags);
        const auto image = draw (button, juce::Colour (0xFFDCDEE4));
        EXPECT_EQ (squareCorner (image, 0, 0), c.topLeft) << c.flags;
        EXPECT_EQ (squareCorner (image, 59, 0), c.topRight) << c.flags;
        EXPECT_EQ (squareCorner (image, 0, 19), c.bottomLeft) << c.flags;
        EXPECT_EQ (squareCorner (image, 59, 19), c.bottomRight) << c.flags;
    }
}
