/*
 * Paints the face's decorations and icon buttons into blank images and checks single pixels, the
 * bounds of the ink and alpha values. Components are painted directly, without a window or mouse
 * events. One with no FaceRoot above it shows its plain colours, while one placed under a FaceRoot
 * is darkened by the face step plus the current dim amount, so some tests paint the same component
 * both ways. The remaining tests cover the text width cache, the warning box sink and the symbol
 * strings.
 */
#include "LafTestSupport.h"

#include "lookandfeel/Decorations.h"
#include "lookandfeel/IconToggleButton.h"
#include "lookandfeel/TextMeasure.h"
#include "platform/FontShim.h"
#include "platform/MessageBoxSink.h"
#include "platform/TextSymbols.h"

using namespace granular;
using vesmar::test::argbAt;
using vesmar::test::blankImage;
using vesmar::test::colourAt;
using vesmar::test::imageIsEmpty;
using vesmar::test::mostOpaquePixel;
using vesmar::test::nearColour;

namespace
{
using DecorTest = vesmar::test::LafTest;

// Paints a component with its children into an image of the same size, so pixel positions equal
// the component's own coordinates. The bounds must be set first. The true argument makes JUCE
// ignore the component's own alpha.
juce::Image paintWhole (juce::Component& c)
{
    auto image = blankImage (c.getWidth(), c.getHeight());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST_F (DecorTest, MeasureTextWidthIsTheGlyphWidthAndRemembersIt)
{
    const auto font = defaultLabelFont();
    EXPECT_EQ (font.getHeight(), 13.0f);
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FALSE (font.isBold());

    // The cache may already hold entries from elsewhere, so sizes are compared with the count
    // found here. The first ask adds one entry and the repeat adds none.
    const auto before = measureTextCacheSize();
    const float width = measureTextWidth (font, "Grain Size");
    EXPECT_EQ (width, platform::stringWidth (font, "Grain Size"));
    EXPECT_GT (width, 30.0f);
    EXPECT_EQ (measureTextWidth (font, "Grain Size"), width);
    EXPECT_EQ (measureTextCacheSize(), before + 1);

    auto kerned = font;
    kerned.setExtraKerningFactor (0.1f);
    // Kerning is part of what the cache tells apart: the same text in the same face needs a second
    // entry, or the kerned font would be given the plain width.
    EXPECT_GT (measureTextWidth (kerned, "Grain Size"), width);
    EXPECT_EQ (measureTextCacheSize(), before + 2);

    EXPECT_EQ (measureTextWidth (font, {}), 0.0f);
    // bold text is measured in the SemiBold face and comes out wider
    EXPECT_GT (measureTextWidth (platform::makeFont (13.0f, juce::Font::bold), "Grain Size"), width);
}

TEST_F (DecorTest, MeasureTextCacheClearsPastItsLimit)
{
    const auto font = platform::makeFont (11.0f);
    int n = 0;
    // Each text is new, so each call adds an entry and the loop can end. It stops one past the
    // limit, because the cache is not trimmed at the moment it goes over.
    while (measureTextCacheSize() <= measureTextCacheLimit)
        measureTextWidth (font, "w" + juce::String (n++));
    EXPECT_EQ (measureTextCacheSize(), measureTextCacheLimit + 1);
    const float width = measureTextWidth (font, "one more");
    // The next new text finds the cache over its limit, empties it and then stores itself, which
    // leaves one entry.
    EXPECT_EQ (measureTextCacheSize(), 1u);
    EXPECT_EQ (width, platform::stringWidth (font, "one more"));
}

TEST_F (DecorTest, SectionBlockIsInvisibleUntilColoured)
{
    vesmar::test::FaceRoot root;
    SectionBlock block;
    block.setBounds (0, 0, 40, 20);
    EXPECT_TRUE (imageIsEmpty (paintWhole (block)));

    block.setBlockColour (juce::Colour (0xFFD4D4D4));
    auto image = paintWhole (block);
    EXPECT_EQ (argbAt (image, 20, 10), 0xFFD4D4D4u);
    EXPECT_LT (colourAt (image, 0, 0).getAlpha(), 0xFF); // rounded corner

    root.addChildComponent (block);
    dim::dimAmount = 7.2f;
    image = paintWhole (block);
    // 17.8 is the face step of 10.6 plus the dim amount of 7.2, applied as one darkening.
    EXPECT_EQ (argbAt (image, 20, 10), dim::darkenLab (juce::Colour (0xFFD4D4D4), 17.8f).getARGB());
}

TEST_F (DecorTest, SectionRuleIsBlackAtAnyDim)
{
    vesmar::test::FaceRoot root;
    SectionRule rule;
    root.addChildComponent (rule);
    rule.setBounds (0, 0, 30, 2);
    dim::dimAmount = 18.1f;
    const auto image = paintWhole (rule);
    // Black has no lightness left to lose, so neither the dim nor the face step may shift it.
    // Opposite corners are read to show that the rule fills its bounds.
    EXPECT_EQ (argbAt (image, 0, 0), 0xFF000000u);
    EXPECT_EQ (argbAt (image, 29, 1), 0xFF000000u);
}

TEST_F (DecorTest, MorphPageDecorDrawsOnlyWhatItIsGiven)
{
    MorphPageDecor decor;
    decor.setBounds (0, 0, 200, 120);
    // Both flags start as true, so the call has to clear them itself. The decor must let clicks
    // through to the controls it shares the page with.
    bool self = true, children = true;
    decor.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_TRUE (imageIsEmpty (paintWhole (decor)));

    decor.frames[0] = { 10, 10, 50, 40 };
    decor.frames[1] = { 100, 10, 50, 40 };
    decor.showFrame[1] = false;
    auto image = paintWhole (decor);
    // Frame 0 covers x 10 to 59 and y 10 to 49. These points lie on its top, left and right edges,
    // and (30, 30) shows that the middle stays clear. (120, 10) would be on the top edge of frame
    // 1, which is switched off.
    EXPECT_EQ (argbAt (image, 30, 10), 0xFF97999Fu);
    EXPECT_EQ (argbAt (image, 10, 30), 0xFF97999Fu);
    EXPECT_EQ (argbAt (image, 59, 30), 0xFF97999Fu);
    EXPECT_EQ (argbAt (image, 30, 30), 0u);
    EXPECT_EQ (argbAt (image, 120, 10), 0u);

    // a clip hole keeps its area free, the bar fills
    decor.clipHoles[0] = { 20, 0, 20, 20 };
    decor.bar = { 10, 100, 80, 4 };
    image = paintWhole (decor);
    EXPECT_EQ (argbAt (image, 30, 10), 0u);
    EXPECT_EQ (argbAt (image, 50, 10), 0xFF97999Fu);
    EXPECT_EQ (argbAt (image, 50, 101), 0xFF97999Fu);

    // labels: Morph Y reads bottom to top, so its ink is taller than wide
    MorphPageDecor labels;
    labels.setBounds (0, 0, 200, 120);
    labels.morphYArea = { 0, 0, 20, 120 };
    labels.morphXArea = { 40, 100, 160, 20 };
    image = paintWhole (labels);
    // Finds the smallest rectangle around the pixels in the area that have any alpha. It reads
    // image by reference, so it measures whatever was painted last.
    auto inkBounds = [&image] (juce::Rectangle<int> area)
    {
        juce::Rectangle<int> ink;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
        return ink;
    };
    const auto yInk = inkBounds (labels.morphYArea);
    const auto xInk = inkBounds (labels.morphXArea);
    EXPECT_GT (yInk.getHeight(), 2 * yInk.getWidth());
    EXPECT_GT (xInk.getWidth(), 2 * xInk.getHeight());
    // The ink should sit in the middle of its area: 120 / 2 = 60 down for Y, and 40 + 160 / 2 =
    // 120 across for X. Two pixels of slack allow for the shapes of the letters.
    EXPECT_NEAR (yInk.getCentreY(), 60, 2);
    EXPECT_NEAR (xInk.getCentreX(), 120, 2);
    // Thin antialiased text may have no fully opaque pixel, so the alpha is forced to 1 and only
    // the colour is compared.
    EXPECT_TRUE (nearColour (mostOpaquePixel (image, xInk).withAlpha (1.0f), juce::Colour (0xFF24262C), 2));
}

//==============================================================================
namespace
{
// Calls paintButton() with chosen flags, so hover and pressed looks can be checked without a
// mouse. The on state still comes from the button's own toggle state.
struct ProbeButton : IconToggleButton
{
    using IconToggleButton::IconToggleButton;
    juce::Image paint (bool highlighted, bool down)
    {
        auto image = blankImage (getWidth(), getHeight());
        juce::Graphics g (image);
        paintButton (g, highlighted, down);
        return image;
    }
};
} // namespace

TEST_F (DecorTest, IconButtonIsANamedToggle)
{
    IconToggleButton button (IconToggleButton::freeze, "Freeze");
    // Pins the number behind the enumerator, so reordering the kinds shows up here.
    EXPECT_EQ (button.getIconKind(), 4);
    EXPECT_EQ (button.getName(), juce::String ("Freeze"));
    EXPECT_EQ (button.getButtonText(), juce::String ("Freeze"));
    EXPECT_EQ (button.getTooltip(), juce::String ("Freeze"));
    EXPECT_TRUE (button.getClickingTogglesState());
    EXPECT_FALSE (button.squareBackground);
}

TEST_F (DecorTest, IconButtonBackgroundAlphas)
{
    ProbeButton button (IconToggleButton::globalSync, "Global Sync");
    button.setSize (40, 30);
    struct Case
    {
        bool on, hi, down;
        int alpha;
        std::uint32_t rgb;
    };
    // While off, the background is white and gets stronger from hover to pressed. While on it is
    // orange, and stays orange when hovered and pressed at once, only with more alpha.
    const Case cases[] = { { false, false, false, 0, 0 },
                           { false, true, false, 20, 0xFFFFFF },
                           { false, false, true, 36, 0xFFFFFF },
                           { true, false, false, 64, 0xFF9A3C },
                           { true, true, true, 89, 0xFF9A3C } };
    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        // (2, 15) is inside the background and clear of the metronome
        const auto p = colourAt (button.paint (c.hi, c.down), 2, 15);
        EXPECT_EQ ((int) p.getAlpha(), c.alpha) << c.on << c.hi << c.down;
        if (c.alpha > 0)
        {
            // JUCE keeps ARGB pixels multiplied by their alpha in 8 bits, so a colour read back
            // from a faint pixel is slightly rounded. The tolerance of 4 covers that.
            EXPECT_NEAR (p.getRed(), (int) (c.rgb >> 16), 4);
            EXPECT_NEAR (p.getBlue(), (int) (c.rgb & 0xFF), 4);
        }
    }

    // a rounded background leaves the corner partly bare; a square one does not
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_LT (colourAt (button.paint (false, false), 0, 0).getAlpha(), 64);
    button.squareBackground = true;
    EXPECT_EQ (colourAt (button.paint (false, false), 0, 0).getAlpha(), 64);
}

TEST_F (DecorTest, RecordIconRingTurnsIntoARedDisc)
{
    ProbeButton button (IconToggleButton::record, "Record");
    button.setSize (30, 30);
    // d = 16.8 centred at (15, 15): ring thickness 2.016
    auto off = button.paint (false, false);
    // The radius is 8.4 and the line reaches 1.008 to either side, so the ring's top runs from y =
    // 5.592 to 7.608. Row 6 is therefore fully covered, while the centre stays empty.
    EXPECT_EQ (argbAt (off, 15, 15), 0u);
    EXPECT_EQ (argbAt (off, 15, 6), 0xFF24262Cu);
    button.setToggleState (true, juce::dontSendNotification);
    auto on = button.paint (false, false);
    // The mask drops the alpha, so only the disc's colour is compared.
    EXPECT_EQ (argbAt (on, 15, 15) & 0xFFFFFFu, 0xFF4500u);
}

TEST_F (DecorTest, IconColoursFollowKindAndState)
{
    struct Case
    {
        int kind;
        // A point on the icon's drawing when the button is 40 by 30. The background does not count
        // as ink.
        juce::Point<int> ink;
        std::uint32_t offRgb, onRgb;
    };
    const Case cases[] = {
        { IconToggleButton::playGrain, { 20, 15 }, 0x24262C, 0xFF9A3C },
        { IconToggleButton::freeze, { 13, 19 }, 0x6E727C, 0x4FC3F7 },
        { IconToggleButton::densitySync, { 17, 23 }, 0x6E727C, 0xFF9A3C },
    };
    for (const auto& c : cases)
    {
        ProbeButton button (c.kind, "icon");
        button.setSize (40, 30);
        auto ink = [&]
        {
            const auto image = button.paint (false, false);
            // Searches the 3 by 3 pixels around the point, for example x 19 to 21 and y 14 to 16
            // for (20, 15), so an antialiased edge does not decide the result.
            return mostOpaquePixel (image, { c.ink.x - 1, c.ink.y - 1, 3, 3 });
        };
        const auto off = ink();
        button.setToggleState (true, juce::dontSendNotification);
        const auto on = ink();
        EXPECT_GT (off.getAlpha(), 0x80) << c.kind;
        // A switched-on background alone has alpha 64, so anything above 128 must come from the
        // icon.
        EXPECT_GT (on.getAlpha(), 0x80) << c.kind;
        EXPECT_TRUE (nearColour (off.withAlpha (1.0f), juce::Colour (0xFF000000 | c.offRgb), 4)) << c.kind;
        EXPECT_TRUE (nearColour (on.withAlpha (1.0f), juce::Colour (0xFF000000 | c.onRgb), 4)) << c.kind;
    }
}

TEST_F (DecorTest, UnknownIconKindDrawsTheBackgroundOnly)
{
    for (const int kind : { -1, 11, 99 })
    {
        ProbeButton button (kind, "x");
        button.setSize (30, 30);
        EXPECT_TRUE (imageIsEmpty (button.paint (false, false))) << kind;
        button.setToggleState (true, juce::dontSendNotification);
        const auto image = button.paint (false, false);
        EXPECT_EQ (colourAt (image, 15, 15).getAlpha(), 64) << kind;
        // The strongest pixel of the whole image is no stronger than the background, so no icon
        // was drawn on top.
        EXPECT_EQ (mostOpaquePixel (image, image.getBounds()).getAlpha(), 64) << kind;
    }
}

TEST_F (DecorTest, IconButtonUnderAFaceRootIsToned)
{
    vesmar::test::FaceRoot root;
    ProbeButton button (IconToggleButton::record, "Record");
    root.addChildComponent (button);
    button.setSize (30, 30);
    button.setToggleState (true, juce::dontSendNotification);
    // With the dim off, the face step of 10.6 is all that darkens the disc. Marking the button as
    // keep takes that away and brings the plain colour back.
    EXPECT_EQ (argbAt (button.paint (false, false), 15, 15),
               dim::darkenLab (juce::Colour (0xFFFF4500), 10.6f).getARGB());
    vesmar::test::markKeep (button);
    EXPECT_EQ (argbAt (button.paint (false, false), 15, 15) & 0xFFFFFFu, 0xFF4500u);
}

//==============================================================================
TEST_F (DecorTest, WarningBoxesGoThroughOneSink)
{
    std::vector<platform::WarningBox> seen;
    platform::setWarningBoxCapture ([&seen] (const platform::WarningBox& box) { seen.push_back (box); });
    platform::showWarningBox ("Preset", "The file \"a.xml\" could not be read. Nothing was changed.");
    // The capture refers to the local vector, so it is removed before that goes out of scope. It
    // is also removed before the ASSERT, which returns early on failure and would leave it in
    // place.
    platform::setWarningBoxCapture ({});
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].title, juce::String ("Preset"));
    EXPECT_TRUE (seen[0].message.endsWith ("Nothing was changed."));
    EXPECT_EQ (seen[0].icon, juce::MessageBoxIconType::WarningIcon);
}

TEST_F (DecorTest, SymbolsAreSingleCharacters)
{
    const std::pair<juce::String, juce::juce_wchar> symbols[] = { { platform::timesSign(), 0xD7 },
                                                                  { platform::degreeSign(), 0xB0 },
                                                                  { platform::plusMinusSign(), 0xB1 },
                                                                  { platform::middleDot(), 0xB7 } };
    for (const auto& [text, code] : symbols)
    {
        // A symbol taken byte by byte from UTF-8 would be two characters long: the degree sign is
        // stored there as C2 B0.
        EXPECT_EQ (text.length(), 1);
        EXPECT_EQ (text[0], code);
    }
}
