/*
 * Draws the editor's widgets in one flat style and supplies their default colours, fonts and popup
 * sizes. Methods with shapes of their own look up the component's tone and pass their colours
 * through dim::toneColour, while those that reuse a stock drawing run it through dim::drawToned on
 * a substitute Graphics. Popup menus and alert boxes are painted with their colours as they stand.
 * Component properties are read at paint time and choose between variants such as tile, grid cell
 * or pill, so code that sets one must also see to a repaint.
 */
#include "lookandfeel/GranularLookAndFeel.h"

#include "BinaryData.h"
#include "lookandfeel/Dim.h"
#include "lookandfeel/ModulatedKnob.h"
#include "lookandfeel/TextMeasure.h"
#include "platform/FontShim.h"

#include <cmath>

namespace granular
{
namespace
{
namespace ids
{
// Like the other names here, built on first use and kept in a function static, so painting
// compares existing identifiers instead of creating them from text each time.
const juce::Identifier& labelFont()
{
    static const juce::Identifier id ("labelFont");
    return id;
}
const juce::Identifier& segmentedBar()
{
    static const juce::Identifier id ("segmentedBar");
    return id;
}
const juce::Identifier& powerTile()
{
    static const juce::Identifier id ("powerTile");
    return id;
}
const juce::Identifier& powerSwitch()
{
    static const juce::Identifier id ("powerSwitch");
    return id;
}
const juce::Identifier& gridCell()
{
    static const juce::Identifier id ("gridCell");
    return id;
}
const juce::Identifier& gridJoin()
{
    static const juce::Identifier id ("gridJoin");
    return id;
}
const juce::Identifier& gridCellFont()
{
    static const juce::Identifier id ("gridCellFont");
    return id;
}
const juce::Identifier& labelFullBlack()
{
    static const juce::Identifier id ("labelFullBlack");
    return id;
}
const juce::Identifier& arrowAlpha()
{
    static const juce::Identifier id ("arrowAlpha");
    return id;
}
const juce::Identifier& cellList()
{
    static const juce::Identifier id ("cellList");
    return id;
}
const juce::Identifier& cellListGrowsLeft()
{
    static const juce::Identifier id ("cellListGrowsLeft");
    return id;
}
const juce::Identifier& compactMenuRows()
{
    static const juce::Identifier id ("compactMenuRows");
    return id;
}
const juce::Identifier& titleVersion()
{
    static const juce::Identifier id ("titleVersion");
    return id;
}
} // namespace ids

// A missing property reads as false, and so does one set to false. hasProperty below differs:
// there presence alone counts, whatever the value.
bool boolProperty (const juce::Component& c, const juce::Identifier& id)
{
    return (bool) c.getProperties().getWithDefault (id, false);
}

bool hasProperty (const juce::Component& c, const juce::Identifier& id) { return c.getProperties().contains (id); }

// Untoned base colours. They are toned where they are used, since the result depends on the
// component and the current dim setting.
const juce::Colour accentColour { GranularLookAndFeel::accent };
const juce::Colour surfaceColour { GranularLookAndFeel::surface };
const juce::Colour outlineColour { GranularLookAndFeel::outlineGrey };
const juce::Colour textColour { GranularLookAndFeel::text };
const juce::Colour iconGreyColour { GranularLookAndFeel::iconGrey };
const juce::Colour darkGreyColour { GranularLookAndFeel::darkGrey };

// Angles are radians clockwise from twelve o'clock, as in addCentredArc: 0 gives the top point
// (cx, cy - radius), and a quarter turn gives (cx + radius, cy). Points and arcs in
// drawRotarySlider line up because both count this way.
juce::Point<float> pointOnCircle (float cx, float cy, float radius, float angle)
{
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

juce::Typeface::Ptr makeEmbeddedTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

juce::Typeface::Ptr semiBoldTypeface()
{
    static const juce::Typeface::Ptr typeface = makeEmbeddedTypeface (BinaryData::BarlowSemiCondensedSemiBold_ttf,
                                                                      BinaryData::BarlowSemiCondensedSemiBold_ttfSize);
    return typeface;
}

// The glyph of the power toggles: an arc open at twelve o'clock and a stem.
juce::Path powerIcon (juce::Point<float> centre, float arcRadius, float arcDrop, float stemTop, float stemBottom)
{
    juce::Path icon;
    // The arc runs clockwise from about 39.6 to 320.4 degrees, which leaves a gap of roughly 79
    // degrees centred on the top. The stem stands in that gap; stemTop and stemBottom are
    // distances above the centre, so the larger one is the upper end.
    icon.addCentredArc (centre.x, centre.y + arcDrop, arcRadius, arcRadius, 0.0f, 0.6911504f, 5.592035f, true);
    icon.startNewSubPath (centre.x, centre.y - stemTop);
    icon.lineTo (centre.x, centre.y - stemBottom);
    return icon;
}

void drawToggleLabel (juce::Graphics& g, juce::ToggleButton& button, dim::Tone tone, juce::Colour colour, int labelX)
{
    const auto label = button.getButtonText();
    if (label.isEmpty())
        return;
    const int w = button.getWidth(), h = button.getHeight();
    g.setColour (dim::toneColour (tone, colour));
    // The text is 2 pixels lower than the button, up to a height of 12: a 10 pixel button gets 8,
    // a 20 pixel one gets 12. The last argument of drawFittedText, 1.0, forbids squeezing the
    // letters to fit.
    g.setFont (platform::makeFont (juce::jmin ((float) h - 2.0f, 12.0f)));
    g.drawFittedText (label, juce::Rectangle<int> (labelX, 0, juce::jmax (w - labelX, 0), h),
                      juce::Justification::centredLeft, 1, 1.0f);
}

// A stroked arc turned into its outline, for the gloss and the rim shade.
struct LightArc
{
    float radius, start, end, thickness;
};

// The stroke is turned into an outline and used as a clip, because a gradient filling a plain
// rectangle then shows only inside the arc. The rectangle reaches 0.62 d from the centre, twice
// the radius of the knob body, so it covers both light arcs drawn by drawRotarySlider.
void drawLightArc (juce::Graphics& g, float cx, float cy, float d, const LightArc& arc,
                   const juce::ColourGradient& gradient)
{
    juce::Path centreLine;
    centreLine.addCentredArc (cx, cy, arc.radius, arc.radius, 0.0f, arc.start, arc.end, true);
    juce::Path outline;
    juce::PathStrokeType (arc.thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, centreLine);

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (outline);
    g.setGradientFill (gradient);
    g.fillRect (juce::Rectangle<float> (cx - 0.62f * d, cy - 0.62f * d, 1.24f * d, 1.24f * d));
}

juce::ColourGradient lightGradient (juce::Point<float> centre, float radius, juce::Colour c, float a0, float a1,
                                    float a2)
{
    // A radial fade with alpha a0 at the centre, a1 at 35 % of the radius, a2 at 70 % and 0 at the
    // edge. The edge keeps the same colour and drops only the alpha, so the fade does not drift
    // towards another hue.
    juce::ColourGradient gradient (c.withAlpha (a0), centre.x, centre.y, c.withAlpha (0.0f), centre.x + radius,
                                   centre.y, true);
    gradient.addColour (0.35, c.withAlpha (a1));
    gradient.addColour (0.7, c.withAlpha (a2));
    return gradient;
}
} // namespace

//==============================================================================
class GranularLookAndFeel::TitleBarButton : public juce::Button
{
public:
    TitleBarButton (const juce::String& name, juce::Path glyphToUse, bool closeButton)
        : juce::Button (name)
        , glyph (std::move (glyphToUse))
        , isClose (closeButton)
    {
    }

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override
    {
        const auto tone = dim::findTone (this);
        // toneColour changes nothing when no face root is above the button, so the face step is
        // applied to both greys by hand, as drawDocumentWindowTitleBar does for the bar behind.
        // The close button's hover colour gets no such step.
        const auto base = dim::darkenCached (juce::Colour (titleBarBase), dim::faceStep);
        const auto hot =
            isClose ? juce::Colour (closeHover) : dim::darkenCached (juce::Colour (titleBarHoverBase), dim::faceStep);
        const bool lit = isMouseOver || isButtonDown;
        g.fillAll (dim::toneColour (tone, lit ? hot : base));

        // The white glyph belongs only to the close button while its hover colour is showing. The
        // other buttons keep the dark glyph on their grey hover.
        auto glyphColour = (isClose && lit) ? juce::Colour (0xFFFFFFFF) : textColour;
        if (isButtonDown)
            glyphColour = glyphColour.withAlpha (0.7f);
        g.setColour (dim::toneColour (tone, glyphColour));

        const int w = getWidth(), h = getHeight();
        // The glyph box is a square of 32 % of the height, centred both ways. For a 40 x 30
        // button, x is 5 + 10.2 = 15.2, y is 10.2 and the side is 9.6, which puts the middle at
        // (20, 15).
        const float x = (float) ((w - h) / 2) + 0.34f * (float) h;
        const float y = 0.34f * (float) h;
        const float s = juce::jmax ((float) h - 0.68f * (float) h, 0.0f);
        g.fillPath (glyph, glyph.getTransformToScaleToFit (x, y, s, s, true));
    }

private:
    juce::Path glyph;
    bool isClose;
};

//==============================================================================
GranularLookAndFeel::GranularLookAndFeel()
{
    setDefaultSansSerifTypeface (regularTypeface());

    auto scheme = getCurrentColourScheme();
    scheme.setUIColour (ColourScheme::widgetBackground, juce::Colour (surface));
    scheme.setUIColour (ColourScheme::menuBackground, juce::Colour (menuBackground));
    scheme.setUIColour (ColourScheme::defaultText, juce::Colour (text));
    scheme.setUIColour (ColourScheme::menuText, juce::Colour (text));
    // Setting the scheme makes LookAndFeel_V4 assign its colour ids afresh, so it has to come
    // before the setColour calls below, which would otherwise be overwritten.
    setColourScheme (scheme);

    const juce::Colour surfaceC (surface);
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (windowBackground));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (text));
    setColour (juce::Slider::textBoxBackgroundColourId, surfaceC);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    // drawRotarySlider gives three slider ids a meaning of its own: thumbColourId is the value
    // arc, rotarySliderFillColourId the pointer and trackColourId the knob body. Changing one for
    // linear sliders therefore changes the knobs as well.
    setColour (juce::Slider::thumbColourId, juce::Colour (accent));
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (accent));
    setColour (juce::Slider::trackColourId, surfaceC.brighter (0.25f));
    setColour (juce::Slider::backgroundColourId, surfaceC.darker (0.3f));
    setColour (juce::Label::textColourId, juce::Colour (text));
    setColour (juce::ComboBox::backgroundColourId, surfaceC);
    setColour (juce::ComboBox::textColourId, juce::Colour (text));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (outlineGrey));
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (outlineGrey));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (menuBackground));
    setColour (juce::PopupMenu::textColourId, juce::Colour (text));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (accent));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (text));
    setColour (juce::TextButton::buttonColourId, surfaceC);
    setColour (juce::TextButton::textColourOffId, juce::Colour (text));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (buttonOn));
    setColour (juce::ToggleButton::textColourId, juce::Colour (text));
    setColour (juce::ToggleButton::tickColourId, juce::Colour (accent));
    setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (iconGrey));
}

GranularLookAndFeel::~GranularLookAndFeel() = default;

juce::Typeface::Ptr GranularLookAndFeel::regularTypeface()
{
    // Loaded once from the embedded font data and shared by all later calls.
    static const juce::Typeface::Ptr typeface = makeEmbeddedTypeface (BinaryData::BarlowSemiCondensedRegular_ttf,
                                                                      BinaryData::BarlowSemiCondensedRegular_ttfSize);
    return typeface;
}

bool GranularLookAndFeel::isCellListTarget (const juce::PopupMenu::Options& options)
{
    auto* target = options.getTargetComponent();
    // A menu opened without a target component counts as an ordinary menu.
    return target != nullptr && boolProperty (*target, ids::cellList());
}

juce::TextLayout GranularLookAndFeel::layoutTooltipText (const juce::String& tipText, juce::Colour colour)
{
    // getTooltipBounds measures with this layout and drawTooltip draws with it, so the line breaks
    // match the window's size. Text wraps at 400 pixels into lines of similar length. The colour
    // has no influence on the size, which is why the measuring call can pass any colour.
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centred);
    attributed.append (tipText, platform::makeFont (11.0f), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (attributed, 400.0f);
    return layout;
}

//==============================================================================
void GranularLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                         bool vertical, int thumbStart, int thumbSize, bool isMouseOver,
                                         bool isMouseDown)
{
    // The callback must draw on tg. Drawing on g would reach the screen without passing through
    // the toning context. The same holds for the other drawToned calls below.
    dim::drawToned (g, &bar,
                    [&] (juce::Graphics& tg)
                    {
                        LookAndFeel_V4::drawScrollbar (tg, bar, x, y, width, height, vertical, thumbStart, thumbSize,
                                                       isMouseOver, isMouseDown);
                    });
}

juce::Typeface::Ptr GranularLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only the default sans-serif name is mapped to the embedded fonts; a font that asks for
    // another typeface goes to the stock lookup. Bold is read from the flag or from the style
    // name, so a style such as "SemiBold" also gets the heavier face. If the embedded face is
    // null, the stock lookup answers as well.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        const bool bold = font.isBold() || font.getTypefaceStyle().containsIgnoreCase ("bold");
        if (auto typeface = bold ? semiBoldTypeface() : regularTypeface())
            return typeface;
    }
    return LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
void GranularLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    const auto tone = dim::findTone (&button);
    // An accent-coloured segment must keep its exact accent, so it skips the saturation change.
    // Other backgrounds are slightly muted, or strengthened when the button or one of its children
    // has the keyboard focus.
    const bool keepSaturation = boolProperty (button, ids::segmentedBar()) && backgroundColour == accentColour;
    auto base = keepSaturation
                    ? backgroundColour
                    : backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f);
    base = base.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    // Pressed wins over highlighted, so a button held under the mouse gets the 0.2 contrast and
    // not the sum of both.
    if (down || highlighted)
        base = base.contrasting (down ? 0.2f : 0.05f);

    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    juce::Path shape;
    // A corner is rounded only if neither of the two sides that meet there is connected. A button
    // connected on its right keeps both left corners round and gets square right ones, so
    // neighbours join in a straight seam. The half-pixel offset keeps the 1 px outline inside the
    // bounds.
    shape.addRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (button.getWidth() - 1, 0),
                               (float) juce::jmax (button.getHeight() - 1, 0), 2.0f, 2.0f, ! (left || top),
                               ! (right || top), ! (left || bottom), ! (right || bottom));

    g.setColour (dim::toneColour (tone, base));
    g.fillPath (shape);
    g.setColour (dim::toneColour (tone, button.findColour (juce::ComboBox::outlineColourId)));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

juce::Font GranularLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // labelFont is tested first and wins when both properties are set. A segmented bar takes 60 %
    // of the height up to 16: a height of 20 gives 12, while 30 would give 18 and is held at 16.
    if (boolProperty (button, ids::labelFont()))
        return defaultLabelFont();
    if (boolProperty (button, ids::segmentedBar()))
        return platform::makeFont (juce::jmin (0.6f * (float) buttonHeight, 16.0f));
    return LookAndFeel_V4::getTextButtonFont (button, buttonHeight);
}

void GranularLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    // The stock text drawing asks getTextButtonFont for its font, so the properties handled there
    // apply here too.
    dim::drawToned (g, &button,
                    [&] (juce::Graphics& tg) { LookAndFeel_V2::drawButtonText (tg, button, highlighted, down); });
}

void GranularLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // The first property found decides, in this order, and its value is not looked at. A button
    // with none of them becomes a pill switch.
    if (hasProperty (button, ids::powerTile()))
        drawPowerTile (g, button, highlighted, down);
    else if (hasProperty (button, ids::gridCell()))
        drawGridCell (g, button, highlighted, down);
    else if (hasProperty (button, ids::powerSwitch()))
        drawPowerSwitch (g, button, highlighted, down);
    else
        drawPillSwitch (g, button, highlighted, down);
}

void GranularLookAndFeel::drawPowerTile (juce::Graphics& g, juce::ToggleButton& button, bool hi, bool down)
{
    const auto tone = dim::findTone (&button);
    const bool on = button.getToggleState();
    const float h = (float) button.getHeight();
    // The tile is square with a side of at least 10. On a lower button it overhangs equally at top
    // and bottom: a height of 6 gives s = 10 and y = -1.5.
    const float s = juce::jmax (h, 10.0f);

    float x = 0.5f, y = (h - s) / 2.0f + 0.5f, side = juce::jmax (s - 1.0f, 0.0f);
    if (down)
    {
        // Pressing shrinks the tile about its centre, as the origin moves by half of what the side
        // loses. For s = 20 the tile goes from 0.5..19.5 to 1.3..18.7, and both are centred on 10.
        x += 0.04f * s;
        y += 0.04f * s;
        side = juce::jmax (side - 0.08f * s, 0.0f);
    }

    const auto fill =
        on ? accentColour.withAlpha (hi ? 0.32f : 0.25f) : juce::Colours::white.withAlpha (hi ? 0.55f : 0.4f);
    g.setColour (dim::toneColour (tone, fill));
    g.fillRoundedRectangle (x, y, side, side, 2.0f);
    g.setColour (dim::toneColour (tone, on ? accentColour : outlineColour));
    g.drawRoundedRectangle (x, y, side, side, 2.0f, 1.0f);

    // The icon is sized from s and not from side, so it keeps its size while the tile around it
    // shrinks on a press.
    const auto icon = powerIcon ({ x + side / 2.0f, y + side / 2.0f }, 0.24f * s, 0.0192f * s, 0.264f * s, 0.024f * s);
    const auto iconColour = on ? accentColour : (hi ? iconGreyColour.darker (0.3f) : iconGreyColour);
    g.setColour (dim::toneColour (tone, iconColour));
    g.strokePath (icon, juce::PathStrokeType (juce::jmax (0.1f * s, 1.2f), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    drawToggleLabel (g, button, tone, on ? textColour : textColour.withAlpha (0.75f), (int) (s + 6.0f));
}

void GranularLookAndFeel::drawGridCell (juce::Graphics& g, juce::ToggleButton& button, bool hi, bool)
{
    const auto tone = dim::findTone (&button);
    const bool on = button.getToggleState();
    const int w = button.getWidth(), h = button.getHeight();
    const float W = (float) juce::jmax (w - 1, 0), H = (float) juce::jmax (h - 1, 0);
    const float corner = juce::jmin (0.3f * H, 2.0f);
    // gridJoin places the cell in a joined row: 0 or less stands alone with four round corners, 1
    // is the left end, 3 the right end, and other values are middle cells with square corners. A
    // missing property reads as 0.
    const int join = (int) button.getProperties().getWithDefault (ids::gridJoin(), 0);

    juce::Path shape;
    if (join <= 0)
        shape.addRoundedRectangle (0.5f, 0.5f, W, H, corner);
    else if (join == 1)
        shape.addRoundedRectangle (0.5f, 0.5f, W, H, corner, corner, true, false, true, false);
    else if (join == 3)
        shape.addRoundedRectangle (0.5f, 0.5f, W, H, corner, corner, false, true, false, true);
    else
        shape.addRectangle (0.5f, 0.5f, W, H);

    const auto fill = on ? accentColour : surfaceColour.darker (hi ? 0.1f : 0.02f);
    g.setColour (dim::toneColour (tone, fill));
    g.fillPath (shape);
    g.setColour (dim::toneColour (tone, outlineColour));
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    // The default follows the height: 8 or less gives 6.5, 9 gives 7, and from 14 upwards it stays
    // at 12. A gridCellFont property replaces this value, but both pass through the limits of 6.5
    // and 12 below, so a property of 20 still draws at 12.
    float fontHeight = (float) h >= 8.5f ? juce::jmin ((float) h - 2.0f, 12.0f) : 6.5f;
    if (hasProperty (button, ids::gridCellFont()))
        fontHeight = (float) button.getProperties()[ids::gridCellFont()];
    fontHeight = fontHeight >= 6.5f ? juce::jmin (fontHeight, 12.0f) : 6.5f;

    const auto labelColour = on ? textColour : textColour.withAlpha (hi ? 1.0f : 0.8f);
    g.setColour (dim::toneColour (tone, labelColour));
    g.setFont (platform::makeFont (fontHeight));
    // A margin of 2 pixels is kept on each side. The widths are held at 0, so a cell narrower than
    // 4 pixels gets an empty text area and not a negative one.
    g.drawFittedText (button.getButtonText(), juce::Rectangle<int> (2, 0, juce::jmax (w - 4, 0), juce::jmax (h, 0)),
                      juce::Justification::centred, 1, 1.0f);
}

void GranularLookAndFeel::drawPowerSwitch (juce::Graphics& g, juce::ToggleButton& button, bool hi, bool down)
{
    const auto tone = dim::findTone (&button);
    const bool on = button.getToggleState();
    const float h = (float) button.getHeight();
    const float s = juce::jmax (h, 10.0f);

    float x = 0.0f, y = (h - s) / 2.0f, size = s;
    if (down)
    {
        // The disc shrinks by 12 % about its centre: for s = 20 it moves in by 1.2 on each side
        // and its diameter drops to 17.6. The icon below is sized from s and keeps its size.
        x = 0.06f * s;
        y += 0.06f * s;
        size = juce::jmax (size - 0.12f * s, 0.0f);
    }

    g.setColour (dim::toneColour (tone, darkGreyColour));
    g.fillEllipse (x, y, size, size);
    const auto ring = on ? accentColour : darkGreyColour.brighter (hi ? 0.9f : 0.45f);
    g.setColour (dim::toneColour (tone, ring));
    // The ring is 1.2 wide and set in by half of that, so its outer edge meets the edge of the
    // disc and does not spill over it.
    const float inset = juce::jmax (size - 1.2f, 0.0f);
    g.drawEllipse (x + 0.6f, y + 0.6f, inset, inset, 1.2f);

    const auto icon = powerIcon ({ x + size / 2.0f, y + size / 2.0f }, 0.26f * s, 0.0f, 0.299f * s, 0.039f * s);
    const auto iconColour = on ? accentColour : juce::Colour (hi ? 0xFFC8C8C8 : 0xFF9A9A9A);
    g.setColour (dim::toneColour (tone, iconColour));
    g.strokePath (icon, juce::PathStrokeType (juce::jmax (0.1f * s, 1.2f), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    drawToggleLabel (g, button, tone, on ? textColour : textColour.withAlpha (0.75f), (int) (s + 6.0f));
}

void GranularLookAndFeel::drawPillSwitch (juce::Graphics& g, juce::ToggleButton& button, bool hi, bool down)
{
    const auto tone = dim::findTone (&button);
    const bool on = button.getToggleState();
    const float h = (float) button.getHeight();
    // p is the height of the pill, and the pill is twice as wide. At a button height of 24, p is
    // 11.04 and the pill 22.08 wide. The minimum of 9 also keeps the knob's diameter, p - 4, at 5
    // or more before a press.
    const float p = juce::jmax (0.46f * h, 9.0f);
    const float top = (h - p) / 2.0f;

    g.setColour (dim::toneColour (tone, on ? accentColour : surfaceColour.darker (0.35f)));
    g.fillRoundedRectangle (0.0f, top, 2.0f * p, p, p / 2.0f);

    const juce::Rectangle<float> border (0.5f, top + 0.5f, juce::jmax (2.0f * p - 1.0f, 0.0f),
                                         juce::jmax (p - 1.0f, 0.0f));
    g.setColour (dim::toneColour (tone, on ? accentColour.brighter (0.35f) : outlineColour));
    g.drawRoundedRectangle (border, p / 2.0f, 1.0f);
    // Hovering adds a wider, translucent accent stroke over the normal border, so the border
    // colour for on or off stays visible beneath it.
    if (hi)
    {
        g.setColour (dim::toneColour (tone, accentColour.withAlpha (on ? 0.55f : 0.35f)));
        g.drawRoundedRectangle (border, p / 2.0f, 1.5f);
    }

    float k = p - 4.0f;
    // The knob keeps 2 pixels from the edge in both positions. With p = 11.04 its diameter is
    // 7.04; it starts at 2 when off and at 13.04 when on, which ends 2 pixels before the pill's
    // right edge.
    float x = 2.0f + (on ? p : 0.0f), y = top + 2.0f;
    if (down)
    {
        // x and y must move before k is changed, since both steps are shares of the full diameter.
        // Moving 8 % and losing 16 % keeps the knob's centre in place.
        x += 0.08f * k;
        y += 0.08f * k;
        k = juce::jmax (k - 0.16f * k, 0.0f);
    }
    g.setColour (dim::toneColour (tone, textColour.withAlpha (0.65f)));
    g.fillEllipse (x, y, k, k);

    // Labels of switches that are off are paler, unless labelFullBlack asks for the full text
    // colour in both states.
    const bool full = on || boolProperty (button, ids::labelFullBlack());
    drawToggleLabel (g, button, tone, full ? textColour : textColour.withAlpha (0.75f), (int) (2.0f * p + 6.0f));
}

//==============================================================================
void GranularLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    dim::drawToned (g, &editor,
                    [&] (juce::Graphics& tg) { LookAndFeel_V4::fillTextEditorBackground (tg, width, height, editor); });
}

void GranularLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    dim::drawToned (g, &editor,
                    [&] (juce::Graphics& tg) { LookAndFeel_V4::drawTextEditorOutline (tg, width, height, editor); });
}

//==============================================================================
void GranularLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Menu colours are used without a tone lookup, so a popup looks the same at every dim setting,
    // including the menu that changes it.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (outlineColour);
    g.drawRect (0, 0, width, height, 1);
}

void GranularLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                              const juce::PopupMenu::Options& options)
{
    if (! isCellListTarget (options))
    {
        drawPopupMenuBackground (g, width, height);
        return;
    }
    // This is the same grey that drawGridCell starts from for an idle cell, here without toning.
    g.fillAll (surfaceColour.darker (0.02f));
    g.setColour (outlineColour);
    g.drawRect (0, 0, width, height, 1);
}

void GranularLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                        bool isHighlighted, const juce::PopupMenu::Item& item,
                                                        const juce::PopupMenu::Options& options)
{
    bool hasSubMenu = false;
    if (item.subMenu != nullptr)
    {
        // An item with id 0 cannot be chosen itself, so its submenu arrow is shown even when the
        // submenu is empty. An item with an id of its own shows the arrow only if the submenu
        // holds something other than separators.
        bool hasRealItem = false;
        for (juce::PopupMenu::MenuItemIterator it (*item.subMenu); it.next();)
            if (! it.getItem().isSeparator)
            {
                hasRealItem = true;
                break;
            }
        hasSubMenu = item.itemID == 0 || hasRealItem;
    }

    // A default-constructed Colour stands for "no colour set". An item's own colour wins over the
    // cell list colour, and a null pointer leaves the choice to the stock item drawing.
    // cellListText is a local, so the pointer to it is valid only for the call below.
    const bool hasOwnColour = item.colour != juce::Colour();
    const juce::Colour cellListText (0xCC24262C);
    const juce::Colour* colour = nullptr;
    if (isCellListTarget (options) && ! hasOwnColour)
        colour = &cellListText;
    else if (hasOwnColour)
        colour = &item.colour;

    drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, isHighlighted, item.isTicked, hasSubMenu, item.text,
                       item.shortcutKeyDescription, item.image.get(), colour);
}

juce::Font GranularLookAndFeel::getPopupMenuFont() { return platform::makeFont (16.0f); }

void GranularLookAndFeel::getIdealPopupMenuItemSize (const juce::String& itemText, bool isSeparator,
                                                     int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // A separator takes an eighth of the standard row height, for example 3 for a row of 24,
        // or 6 when no standard height is given.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 8 : 6;
        return;
    }
    const auto font = getPopupMenuFont();
    const float fh = font.getHeight();
    // Ordinary rows are sized from the menu font alone and ignore standardMenuItemHeight. A font
    // height of 16 gives a row of 30 pixels, and the width is the text plus 2.2 font heights of
    // room at the sides.
    idealHeight = juce::roundToInt (fh * 1.9f);
    idealWidth = juce::roundToInt (fh * 2.2f + platform::stringWidth (font, itemText));
}

void GranularLookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& itemText, bool isSeparator,
                                                                int standardMenuItemHeight, int& idealWidth,
                                                                int& idealHeight,
                                                                const juce::PopupMenu::Options& options)
{
    getIdealPopupMenuItemSize (itemText, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    auto* target = options.getTargetComponent();
    // Compact rows replace only the height, 22 instead of 30 for a font height of 16. The width
    // from the call above stays, and separators keep their size.
    if (! isSeparator && target != nullptr && boolProperty (*target, ids::compactMenuRows()))
        idealHeight = juce::roundToInt (getPopupMenuFont().getHeight() * 1.4f);
}

//==============================================================================
void GranularLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                        juce::ComboBox& box)
{
    const auto tone = dim::findTone (&box);
    const float w = (float) width, h = (float) height;

    g.setColour (dim::toneColour (tone, box.findColour (juce::ComboBox::backgroundColourId)));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);
    g.setColour (dim::toneColour (tone, box.findColour (juce::ComboBox::outlineColourId)));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 2.0f, 1.0f);

    // Integer division keeps the chevron on whole pixels: a height of 25 gives a middle of 12. Its
    // arms are 14 pixels across and end 13 pixels from the right edge, whatever the width of the
    // box.
    const int midY = height / 2;
    juce::Path chevron;
    chevron.startNewSubPath (w - 27.0f, (float) (midY - 2));
    chevron.lineTo (w - 20.0f, (float) (midY + 3));
    chevron.lineTo (w - 13.0f, (float) (midY - 2));

    // arrowAlpha applies only to an enabled box and defaults to 0.9. A disabled box uses 0.2
    // whatever the property says.
    const float alpha = box.isEnabled() ? (float) box.getProperties().getWithDefault (ids::arrowAlpha(), 0.9) : 0.2f;
    g.setColour (dim::toneColour (tone, box.findColour (juce::ComboBox::arrowColourId).withAlpha (alpha)));
    g.strokePath (chevron, juce::PathStrokeType (2.0f));
}

juce::Font GranularLookAndFeel::getComboBoxFont (juce::ComboBox&) { return platform::makeFont (12.5f); }

juce::PopupMenu::Options GranularLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // The stock options are built first and kept for ordinary boxes. For a cell list the popup is
    // then made wide enough for its longest text, which may be wider than the small cell that
    // opens it.
    auto options = LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label);
    if (! boolProperty (box, ids::cellList()))
        return options;

    int widest = 0;
    // The true argument makes the iterator go into submenus as well, so their texts count towards
    // the width. Separators and section headers are left out.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator || item.isSectionHeader)
            continue;
        int itemWidth = 0, itemHeight = 0;
        // Measuring uses the same method and options as the popup itself, so properties of the
        // target box are taken into account.
        getIdealPopupMenuItemSizeWithOptions (item.text, false, label.getHeight(), itemWidth, itemHeight, options);
        widest = juce::jmax (widest, itemWidth);
    }

    // The border is added on both sides, and the popup is not made narrower than its box. A box of
    // 60 with a widest item of 90 and a border of 2 needs 94.
    const int needed = juce::jmax (box.getWidth(), widest + 2 * getPopupMenuBorderSizeWithOptions (options));
    auto area = box.getScreenBounds();
    if (box.getWidth() < needed)
    {
        // Growing left keeps the right edge: a box from 100 to 160 that needs 94 gets an area from
        // 66 to 160. Otherwise the left edge stays and the area runs from 100 to 194. This suits
        // cells near the right or left side of a window respectively.
        if (boolProperty (box, ids::cellListGrowsLeft()))
            area = area.withLeft (area.getRight() - needed);
        else
            area = area.withWidth (needed);
    }
    // The wider area fixes where the popup is attached, and the minimum width makes the popup
    // itself fill it. One without the other would leave the two out of line.
    return options.withTargetScreenArea (area).withMinimumWidth (needed);
}

void GranularLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box,
                                                               juce::Label& label)
{
    if (! boolProperty (box, ids::cellList()))
    {
        dim::drawToned (g, &box,
                        [&] (juce::Graphics& tg)
                        { LookAndFeel_V2::drawComboBoxTextWhenNothingSelected (tg, box, label); });
        return;
    }

    dim::drawToned (g, &box,
                    [&] (juce::Graphics& tg)
                    {
                        // A cell list shows its placeholder at full opacity, like a chosen value.
                        // Font, border, justification and scale are taken from the label, so the
                        // text does not jump when a real selection replaces it.
                        tg.setColour (box.findColour (juce::ComboBox::textColourId).withAlpha (1.0f));
                        const auto font = label.getLookAndFeel().getLabelFont (label);
                        tg.setFont (font);
                        const auto area = getLabelBorderSize (label).subtractedFrom (label.getBounds());
                        tg.drawFittedText (box.getTextWhenNothingSelected(), area, label.getJustificationType(),
                                           juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                                           label.getMinimumHorizontalScale());
                    });
}

//==============================================================================
void GranularLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    dim::drawToned (g, &label, [&] (juce::Graphics& tg) { LookAndFeel_V2::drawLabel (tg, label); });
}

juce::Font GranularLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only labels with the component id "cardTitle" are drawn in the font set on them. For other
    // labels this look returns the shared default, so calling setFont on them has no visible
    // effect here.
    if (label.getComponentID() == "cardTitle")
        return label.getFont();
    return defaultLabelFont();
}

//==============================================================================
void GranularLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                            juce::Slider& slider)
{
    dim::drawToned (g, &slider,
                    [&] (juce::Graphics& tg) {
                        LookAndFeel_V4::drawLinearSlider (tg, x, y, width, height, sliderPos, minSliderPos,
                                                          maxSliderPos, style, slider);
                    });
}

void GranularLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float startAngle, float endAngle, juce::Slider& slider)
{
    const auto tone = dim::findTone (&slider);
    // The margin of 3 leaves room for the modulation ring, which lies outside the arcs: its radius
    // of d / 2 + 1 and its stroke of 1.2 reach d / 2 + 1.6.
    const auto bounds = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (3.0f);

    const float d = juce::jmin (bounds.getWidth(), bounds.getHeight());
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    // The arc radius is measured to the middle of the stroke, so subtracting half of t puts the
    // outer edge exactly at d / 2. A 46 pixel square gives d = 40, t = 2.8 and r = 18.6. With d at
    // 2.5 or less, r is no longer positive.
    const float t = juce::jmax (0.07f * d, 2.5f);
    const float r = d / 2.0f - t / 2.0f;
    const float range = endAngle - startAngle;
    const float valueAngle = startAngle + sliderPos * range;
    // a knob too small for its arc thickness shows only the body
    const bool arcsFit = r > 0.0f;

    auto strokeArc = [&] (float radius, float from, float to, float thickness, juce::PathStrokeType::EndCapStyle cap)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, cap));
    };

    if (arcsFit)
    {
        {
            // Only the toneColour call needs the scope, since setColour stores the finished
            // colour. The arcs are spared the face step this way, so they stand out from the
            // darker face, while the body below takes it unless the slider is marked as kept.
            const dim::ScopedKeepTone keep;
            g.setColour (dim::toneColour (tone, surfaceColour.brighter (0.15f)));
        }
        strokeArc (r, startAngle, endAngle, t, juce::PathStrokeType::rounded);

        const double minimum = slider.getMinimum(), maximum = slider.getMaximum();
        // Marks the stretch from -4 to +4 semitones with a thinner, translucent band. In a range
        // of -12 to 12 it covers the arc from one third to two thirds. The limits hold the band on
        // the arc for narrower ranges, and the test for maximum > minimum prevents a division by
        // zero.
        if (slider.getComponentID() == "pitchSemitones" && maximum > minimum)
        {
            auto proportion = [&] (double semitones)
            { return (float) juce::jlimit (0.0, 1.0, (semitones - minimum) / (maximum - minimum)); };
            {
                const dim::ScopedKeepTone keep;
                g.setColour (dim::toneColour (tone, accentColour.withAlpha (0.3f)));
            }
            strokeArc (r, startAngle + proportion (-4.0) * range, startAngle + proportion (4.0) * range, 0.4f * t,
                       juce::PathStrokeType::butt);
        }

        {
            const dim::ScopedKeepTone keep;
            g.setColour (dim::toneColour (tone, slider.findColour (juce::Slider::thumbColourId)));
        }
        // Drawn after the track and the band, so the value covers both up to the current angle.
        strokeArc (r, startAngle, valueAngle, t, juce::PathStrokeType::rounded);
    }

    // drop shadow
    const juce::Point<float> shadowCentre (cx + 0.031f * d, cy + 0.031f * d);
    // The shadow lies 0.031 d to the lower right and is drawn before the body, which leaves only a
    // rim of it visible. Its gradient ends 0.341 d from the shadow's centre, a little outside the
    // ellipse radius of 0.3255 d, so the edge is nearly transparent.
    g.setGradientFill (dim::toneGradient (
        tone, juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), shadowCentre.x, shadowCentre.y,
                                    juce::Colours::transparentBlack, shadowCentre.x, cy + 0.372f * d, true)));
    g.fillEllipse (juce::Rectangle<float> (0.651f * d, 0.651f * d).withCentre (shadowCentre));

    // body
    const auto bodyColour = slider.findColour (juce::Slider::trackColourId);
    const juce::Rectangle<float> body (cx - 0.31f * d, cy - 0.31f * d, 0.62f * d, 0.62f * d);
    // The gradient runs from top to bottom, brighter above and darker below, which matches light
    // from above. Both ends derive from the track colour, so a slider with its own colour keeps
    // the shading.
    g.setGradientFill (
        dim::toneGradient (tone, juce::ColourGradient (bodyColour.brighter (0.12f), cx, cy - 0.31f * d,
                                                       bodyColour.darker (0.18f), cx, cy + 0.31f * d, false)));
    g.fillEllipse (body);

    // upper-left gloss: never darkened
    {
        // The arc runs from -115 to -15 degrees, that is across the upper left. Its middle radius
        // is about 0.283 d and its outer edge about 0.3075 d, just inside the body's 0.31 d.
        const LightArc gloss { 0.31f * d - 0.02728f * d, -2.0071287f, -0.2617994f, 0.0496f * d };
        // 1.7453293 is the arc's span of 100 degrees in radians, so this is its length. It must
        // follow any change of the two angles above, because the fade is sized from it and centred
        // on the middle of the arc.
        const float length = gloss.radius * 1.7453293f;
        const float glossRadius = juce::jmax (0.65f * length, 1.6f * gloss.thickness);
        const auto centre = pointOnCircle (cx, cy, gloss.radius, (gloss.start + gloss.end) / 2.0f);
        // Must be alive when toneGradient runs, which then returns the white unchanged. The block
        // ends it before the rim shade, whose colours are toned again.
        const dim::ScopedSuspendToning suspended;
        drawLightArc (
            g, cx, cy, d, gloss,
            dim::toneGradient (tone, lightGradient (centre, glossRadius, juce::Colours::white, 1.0f, 0.74f, 0.32f)));
    }

    // lower-right rim shade
    {
        // The arc runs from 75 to 165 degrees, across the lower right, opposite the gloss. The
        // factor 1.5707963 in the next line is its span of 90 degrees in radians and has to follow
        // these angles.
        const LightArc shade { 0.31f * d - 0.022165f * d, 1.3089969f, 2.8797932f, 0.0403f * d };
        const float shadeRadius = juce::jmax (0.65f * shade.radius * 1.5707963f, 1.6f * shade.thickness);
        const auto centre = pointOnCircle (cx, cy, shade.radius, (shade.start + shade.end) / 2.0f);
        drawLightArc (
            g, cx, cy, d, shade,
            dim::toneGradient (tone, lightGradient (centre, shadeRadius, juce::Colours::black, 0.42f, 0.24f, 0.08f)));
    }

    g.setColour (dim::toneColour (tone, bodyColour.darker (0.7f).withAlpha (0.6f)));
    g.drawEllipse (body, 1.0f);

    // pointer
    const auto tip = pointOnCircle (cx, cy, 0.279f * d, valueAngle);
    g.setColour (dim::toneColour (tone, slider.findColour (juce::Slider::rotarySliderFillColourId)));
    // The pointer starts at the centre and ends at 0.279 d, inside the body's radius of 0.31 d. It
    // uses the same valueAngle as the value arc, so both point to the same place.
    g.drawLine (cx, cy, tip.x, tip.y, 0.7f * t);

    // modulation ring and the live value on it
    const auto* knob = dynamic_cast<const ModulatedKnob*> (&slider);
    // Plain sliders end here, as do knobs whose ring is hidden or whose arcs did not fit.
    if (knob == nullptr || ! knob->ringShown() || ! arcsFit)
        return;

    const float ringRadius = d / 2.0f + 1.0f;
    const float a1 = startAngle + juce::jmin (knob->ringStart, 1.0f) * range;
    const float a2 = startAngle + juce::jlimit (0.0f, 1.0f, knob->ringEnd) * range;
    juce::Path ring;
    // A wrapping range is drawn as two arcs: from 0.8 to 0.2 it covers 0.8 to 1 and then 0 to 0.2,
    // leaving out the gap between the ends of the knob's travel. Both arcs share one path, so a
    // single stroke draws them.
    if (knob->ringWraps && knob->ringStart > knob->ringEnd)
    {
        ring.addCentredArc (cx, cy, ringRadius, ringRadius, 0.0f, a1, endAngle, true);
        ring.addCentredArc (cx, cy, ringRadius, ringRadius, 0.0f, startAngle, a2, true);
    }
    else
    {
        ring.addCentredArc (cx, cy, ringRadius, ringRadius, 0.0f, a1, a2, true);
    }
    g.setColour (dim::toneColour (tone, textColour));
    g.strokePath (ring, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // A negative valueMark means there is no live value to show. The dot's centre lies on the
    // ring, and its fill uses the ring colour that is still set; only its rim gets a new colour.
    if (knob->valueMark >= 0.0f)
    {
        const auto mark = pointOnCircle (cx, cy, ringRadius, startAngle + juce::jmin (knob->valueMark, 1.0f) * range);
        const auto dot = juce::Rectangle<float> (3.8f, 3.8f).withCentre (mark);
        g.fillEllipse (dot);
        {
            const dim::ScopedKeepTone keep;
            g.setColour (dim::toneColour (tone, juce::Colours::white.withAlpha (0.9f)));
        }
        g.drawEllipse (dot, 0.8f);
    }
}

//==============================================================================
void GranularLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // The callback receives a graphics that tones every fill as plain face, with no component to
    // ask for a mark.
    dim::drawWithGlobalTone (g, [&] (juce::Graphics& tg)
                             { LookAndFeel_V2::drawCornerResizer (tg, w, h, isMouseOver, isMouseDragging); });
}

juce::Rectangle<float> GranularLookAndFeel::alertIconArea (juce::Rectangle<int> boxBounds)
{
    // The text starts 80 pixels in (the stock layout): the icon keeps a
    // margin of 12 from the edges and from the text.
    const float size = juce::jmin (56.0f, (float) boxBounds.getHeight() - 24.0f);
    if (size <= 0.0f)
        return {};
    return { (float) boxBounds.getX() + 12.0f, (float) boxBounds.getY() + 14.0f, size, size };
}

void GranularLookAndFeel::drawAlertIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::MessageBoxIconType type)
{
    // An empty area from alertIconArea ends here, so a box too low for an icon simply has none.
    if (type == juce::MessageBoxIconType::NoIcon || area.isEmpty())
        return;
    juce::Path icon;
    juce::uint32 colour;
    char character;
    const bool warning = type == juce::MessageBoxIconType::WarningIcon;
    if (warning)
    {
        character = '!';
        icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                          area.getBottom());
        icon = icon.createPathWithRoundedCorners (3.0f);
        colour = 0x66ff2a00;
    }
    else
    {
        character = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        icon.addEllipse (area);
        // The same opacity as the warning colour, whose alpha byte 0x66 is 102 / 255 = 0.4.
        colour = juce::Colour (0xff00b0b9).withAlpha (0.4f).getARGB();
    }
    // The triangle's glyph sits in its lower part, where it is widest.
    const auto glyphArea = warning ? area.withTrimmedTop (area.getHeight() * 0.3f) : area;
    juce::GlyphArrangement glyph;
    glyph.addFittedText (juce::Font (glyphArea.getHeight() * 0.8f, juce::Font::bold),
                         juce::String::charToString ((juce::juce_wchar) (juce::uint8) character), glyphArea.getX(),
                         glyphArea.getY(), glyphArea.getWidth(), glyphArea.getHeight(), juce::Justification::centred,
                         1);
    glyph.createPath (icon);
    // The character was added to the same path as the shape. With the even-odd rule its area
    // becomes a hole, so the box's background shows through the letter and no second colour is
    // needed.
    icon.setUsingNonZeroWinding (false);
    g.setColour (juce::Colour (colour));
    g.fillPath (icon);
}

void GranularLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                        juce::TextLayout& textLayout)
{
    const float cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    // The outline is drawn before the clip shrinks, and the background then covers its inner part.
    // The reduced clip stays in force for the icon and the text, which keeps them off the border.
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    // The stock text column starts 80 pixels in whenever there is an icon.
    const bool hasIcon = alert.getAlertType() != juce::MessageBoxIconType::NoIcon;
    drawAlertIcon (g, alertIconArea (bounds), alert.getAlertType());

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text area passed in by the caller is not used; the column is worked out here. It starts
    // 80 pixels in beside an icon and leaves the height of the buttons plus 20 pixels free. The
    // offset depends on the alert type alone, so it stays even if the box is too low to show the
    // icon.
    const juce::Rectangle<int> textBounds (bounds.getX() + (hasIcon ? 80 : 0), 30, bounds.getWidth(),
                                           bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, textBounds.toFloat());
}

void GranularLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int, int h,
                                                      int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                      bool drawTitleTextOnLeft)
{
    // No tone lookup is made for the bar. It gets the face step alone, so its grey does not change
    // with the dim setting.
    g.fillAll (dim::darkenCached (juce::Colour (titleBarBase), dim::faceStep));

    const float fh = juce::jmax (0.42f * (float) h, 9.0f);
    g.setFont (platform::makeFont (fh, juce::Font::plain, 0.28f));
    g.setColour (textColour);

    auto title = window.getName();
    // A window without the titleVersion property yields an empty string here and shows only its
    // name.
    const auto version = window.getProperties()[ids::titleVersion()].toString();
    if (version.isNotEmpty())
        title << " " << version;

    int x = titleSpaceX;
    int width = juce::jmax (titleSpaceW, 1);
    if (drawTitleTextOnLeft)
    {
        x += 8;
        width -= 8;
    }
    else
    {
        width -= (int) (fh * 0.28f);
    }
    width = juce::jmax (width, 0);

    if (drawTitleTextOnLeft && icon != nullptr)
    {
        // The icon gets a square with a sixth of the bar height free above and below: a height of
        // 30 gives a = 5 and b = 20, and the title moves right by 28. A smaller image is not
        // enlarged. The width is cut by the same amount and held at 0, so the text cannot run on
        // past its space.
        const int a = juce::jmax (h / 6, 1);
        const int b = juce::jmax (h - 2 * a, 1);
        g.drawImageWithin (*icon, x, a, b, b,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        x += b + 8;
        width = juce::jmax (width - b - 8, 0);
    }

    g.drawFittedText (title, x, 0, width, h,
                      drawTitleTextOnLeft ? juce::Justification::centredLeft : juce::Justification::centred, 1);
}

juce::Button* GranularLookAndFeel::createDocumentWindowButton (int buttonType)
{
    // Glyphs are drawn in a unit square and scaled by paintButton, so only their proportions
    // matter here. The caller takes ownership of the returned button.
    juce::Path glyph;
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        glyph.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.12f);
        glyph.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.12f);
        return new TitleBarButton ("close", glyph, true);
    }
    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        glyph.addLineSegment ({ 0.0f, 0.55f, 1.0f, 0.55f }, 0.12f);
        return new TitleBarButton ("minimise", glyph, false);
    }
    // Any type other than close and minimise gets this hollow square made of four bars. The bars
    // overlap at the corners, which the path's default winding rule fills like the rest.
    glyph.addRectangle (0.0f, 0.0f, 1.0f, 0.12f);
    glyph.addRectangle (0.0f, 0.88f, 1.0f, 0.12f);
    glyph.addRectangle (0.0f, 0.0f, 0.12f, 1.0f);
    glyph.addRectangle (0.88f, 0.0f, 0.12f, 1.0f);
    return new TitleBarButton ("maximise", glyph, false);
}

juce::Rectangle<int> GranularLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> mouse,
                                                            juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText, textColour);
    // The size is the text plus 14 by 6 pixels of room, with fractions cut off. A text of 100 x 13
    // gives 114 x 19; with the mouse at (200, 100) the tip starts at (143, 71) and ends 10 pixels
    // above the pointer. The last step moves it back inside the parent area near an edge.
    const int tw = (int) (layout.getWidth() + 14.0f);
    const int th = (int) (layout.getHeight() + 6.0f);
    return juce::Rectangle<int> (mouse.x - tw / 2, mouse.y - th - 10, tw, th).constrainedWithin (parentArea);
}

void GranularLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& tipText, int width, int height)
{
    dim::drawWithGlobalTone (g,
                             [&] (juce::Graphics& tg)
                             {
                                 // Background, border and text all go through tg, so the whole tip
                                 // darkens together. The text is centred in the window, which
                                 // splits the extra room from getTooltipBounds evenly between the
                                 // sides.
                                 tg.fillAll (findColour (juce::TooltipWindow::backgroundColourId));
                                 tg.setColour (findColour (juce::TooltipWindow::outlineColourId));
                                 tg.drawRect (0, 0, width, height, 1);
                                 layoutTooltipText (tipText, findColour (juce::TooltipWindow::textColourId))
                                     .draw (tg, juce::Rectangle<float> ((float) width, (float) height));
                             });
}
} // namespace granular
