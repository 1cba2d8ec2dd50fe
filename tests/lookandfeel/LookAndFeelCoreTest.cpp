/*
 * Checks the look-and-feel in two ways: by asking it directly for colours, fonts, sizes and popup
 * options, and by drawing into transparent images whose pixels are read back. The fixture installs
 * its own instance as the desktop default and puts the dim globals back to rest around each test,
 * so a test can set the dim amount and leave it. Per-widget behaviour is switched through
 * component properties, and toning through a face root among the parents. Where text makes single
 * pixels unpredictable, a second image is drawn by simpler means and compared whole.
 */
#include "LafTestSupport.h"

#include "lookandfeel/TextMeasure.h"
#include "platform/FontShim.h"

using namespace granular;
using vesmar::test::argbAt;
using vesmar::test::blankImage;
using vesmar::test::mostOpaquePixel;

namespace
{
using CoreTest = vesmar::test::LafTest;
} // namespace

TEST_F (CoreTest, ConstructorSetsThePalette)
{
    // Exact ARGB values, so any change to the palette has to be made here too. Several later tests
    // use the same numbers as their untoned starting point, such as 0xFF97999F for frames and
    // 0xFF181F22 for the tooltip surface.
    const std::pair<int, std::uint32_t> colours[] = {
        { juce::ResizableWindow::backgroundColourId, 0xFFF2EFEA },
        { juce::Slider::textBoxTextColourId, 0xFF24262C },
        { juce::Slider::textBoxBackgroundColourId, 0xFFDCDEE4 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::thumbColourId, 0xFFFF9A3C },
        { juce::Slider::rotarySliderFillColourId, 0xFFFF9A3C },
        { juce::Slider::trackColourId, 0xFFE3E4E9 },
        { juce::Slider::backgroundColourId, 0xFFA9AAAF },
        { juce::Label::textColourId, 0xFF24262C },
        { juce::ComboBox::backgroundColourId, 0xFFDCDEE4 },
        { juce::ComboBox::textColourId, 0xFF24262C },
        { juce::ComboBox::outlineColourId, 0xFF97999F },
        { juce::TooltipWindow::outlineColourId, 0xFF97999F },
        { juce::PopupMenu::backgroundColourId, 0xFFFBFBFC },
        { juce::PopupMenu::textColourId, 0xFF24262C },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xFFFF9A3C },
        { juce::PopupMenu::highlightedTextColourId, 0xFF24262C },
        { juce::TextButton::buttonColourId, 0xFFDCDEE4 },
        { juce::TextButton::textColourOffId, 0xFF24262C },
        { juce::TextButton::buttonOnColourId, 0xFF78481C },
        { juce::ToggleButton::textColourId, 0xFF24262C },
        { juce::ToggleButton::tickColourId, 0xFFFF9A3C },
        { juce::ToggleButton::tickDisabledColourId, 0xFF6E727C },
        // derived from the dark scheme and the four replaced entries
        { juce::TooltipWindow::backgroundColourId, 0xFF181F22 },
        { juce::TooltipWindow::textColourId, 0xFFFFFFFF },
        { juce::ComboBox::arrowColourId, 0xFF24262C },
    };
    // The ID is streamed in hex, so a failure can be matched with the hexadecimal colour IDs in
    // the JUCE headers.
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (lnf.findColour (id).getARGB(), argb) << std::hex << id;

    const auto scheme = lnf.getCurrentColourScheme();
    using UI = juce::LookAndFeel_V4::ColourScheme;
    // The scheme and the single colour IDs are separate stores. The widget and menu backgrounds
    // agree with the table above, but the scheme's window background keeps the dark value
    // 0xFF323E44 while ResizableWindow::backgroundColourId is 0xFFF2EFEA. Code that reads the
    // scheme therefore gets a different window colour from code that calls findColour.
    EXPECT_EQ (scheme.getUIColour (UI::widgetBackground).getARGB(), 0xFFDCDEE4u);
    EXPECT_EQ (scheme.getUIColour (UI::menuBackground).getARGB(), 0xFFFBFBFCu);
    EXPECT_EQ (scheme.getUIColour (UI::windowBackground).getARGB(), 0xFF323E44u);
    EXPECT_EQ (scheme.getUIColour (UI::highlightedFill).getARGB(), 0xFF181F22u);
}

TEST_F (CoreTest, EmbeddedTypefacesResolveForTheDefaultSansName)
{
    auto styleOf = [this] (const juce::Font& font)
    {
        // Asks the look-and-feel directly, past the typeface cache. A null result becomes a
        // visible string, so a missing face shows up as a failed comparison and not as a crash.
        auto typeface = lnf.getTypefaceForFont (font);
        return typeface == nullptr ? juce::String ("<none>") : typeface->getName() + " " + typeface->getStyle();
    };
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    struct Case
    {
        juce::Font font;
        const char* expected;
    };
    // Two faces cover all the styles here: the bold flag, "Bold" and "SemiBold" end at SemiBold,
    // while plain and "Italic" end at Regular. Italic text is thus given the upright face.
    const Case cases[] = {
        { juce::Font (13.0f), "Barlow Semi Condensed Regular" },
        { juce::Font (13.0f, juce::Font::bold), "Barlow Semi Condensed SemiBold" },
        { juce::Font (sans, "SemiBold", 13.0f), "Barlow Semi Condensed SemiBold" },
        { juce::Font (sans, "Bold", 13.0f), "Barlow Semi Condensed SemiBold" },
        { juce::Font (sans, "Italic", 13.0f), "Barlow Semi Condensed Regular" },
        { platform::makeFont (9.0f), "Barlow Semi Condensed Regular" },
        { platform::makeFont (9.0f, juce::Font::bold), "Barlow Semi Condensed SemiBold" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (styleOf (c.font), juce::String (c.expected)) << c.font.getTypefaceStyle();

    // as the desktop default, every default-sans font draws with the embedded face
    EXPECT_EQ (defaultLabelFont().getTypefacePtr()->getName(), juce::String ("Barlow Semi Condensed"));
    // getTypefacePtr is given no look-and-feel, so it resolves through the desktop default that
    // SetUp installed. This is the path ordinary drawing code takes, unlike styleOf above.
    EXPECT_EQ (platform::makeFont (12.0f, juce::Font::bold).getTypefacePtr()->getStyle(), juce::String ("SemiBold"));

    // another family name is left to the platform
    EXPECT_NE (styleOf (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, 0)),
               juce::String ("Barlow Semi Condensed Regular"));
}

TEST_F (CoreTest, FontsHaveTheirHeights)
{
    juce::ComboBox box;
    juce::Label label, cardTitle;
    // The component ID is what lets a label keep the font set on it. The other label has no ID and
    // gets the fixed 13 px plain font, whatever its own font is.
    cardTitle.setComponentID ("cardTitle");
    cardTitle.setFont (juce::Font (21.0f, juce::Font::bold));

    EXPECT_EQ (lnf.getComboBoxFont (box).getHeight(), 12.5f);
    EXPECT_EQ (lnf.getPopupMenuFont().getHeight(), 16.0f);
    EXPECT_EQ (lnf.getLabelFont (label).getHeight(), 13.0f);
    EXPECT_FALSE (lnf.getLabelFont (label).isBold());
    EXPECT_EQ (lnf.getLabelFont (cardTitle).getHeight(), 21.0f);
    EXPECT_TRUE (lnf.getLabelFont (cardTitle).isBold());

    juce::TextButton plain, labelled, segment;
    labelled.getProperties().set ("labelFont", true);
    segment.getProperties().set ("segmentedBar", true);
    // The second argument is the button height. At 20 the segment and plain buttons both give 12,
    // which is 0.6 of the height; at 40 that ratio would give 24, but the segment stops at 16. The
    // labelFont property replaces this with 13, even at 40.
    EXPECT_EQ (lnf.getTextButtonFont (labelled, 40).getHeight(), 13.0f);
    EXPECT_EQ (lnf.getTextButtonFont (segment, 20).getHeight(), 12.0f);
    EXPECT_EQ (lnf.getTextButtonFont (segment, 40).getHeight(), 16.0f);
    EXPECT_EQ (lnf.getTextButtonFont (plain, 20).getHeight(), 12.0f);
}

TEST_F (CoreTest, PopupMenuItemSizes)
{
    int w = 0, h = 0;
    // For a separator the height depends on the standard height passed in: 25 gives 3, and 0 gives
    // 6.
    lnf.getIdealPopupMenuItemSize ({}, true, 25, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 3);
    lnf.getIdealPopupMenuItemSize ({}, true, 0, w, h);
    EXPECT_EQ (h, 6);

    const juce::String text ("Reset to default state");
    // A text row ignores the standard height: 0, 12 and 40 all give 30. The width is the measured
    // text plus 35.2, rounded after the addition, so it follows the popup font.
    for (const int standard : { 0, 12, 40 })
    {
        lnf.getIdealPopupMenuItemSize (text, false, standard, w, h);
        EXPECT_EQ (h, 30);
        EXPECT_EQ (w, juce::roundToInt (35.2f + platform::stringWidth (lnf.getPopupMenuFont(), text)));
    }

    juce::Component compact, plain;
    // The row height is chosen by a property on the menu's target component, reached through the
    // options. It lowers text rows from 30 to 22 and leaves separators at 3.
    compact.getProperties().set ("compactMenuRows", true);
    lnf.getIdealPopupMenuItemSizeWithOptions (text, false, 25, w, h,
                                              juce::PopupMenu::Options().withTargetComponent (&compact));
    EXPECT_EQ (h, 22);
    lnf.getIdealPopupMenuItemSizeWithOptions (text, false, 25, w, h,
                                              juce::PopupMenu::Options().withTargetComponent (&plain));
    EXPECT_EQ (h, 30);
    lnf.getIdealPopupMenuItemSizeWithOptions (text, true, 25, w, h,
                                              juce::PopupMenu::Options().withTargetComponent (&compact));
    EXPECT_EQ (h, 3);
}

TEST_F (CoreTest, ComboChevronAlphaFollowsPropertyAndEnablement)
{
    auto chevronAlpha = [this] (juce::ComboBox& box)
    {
        // With the surface and outline transparent, the chevron is all that can leave ink in the
        // right-hand 30 pixels. The highest alpha there comes from a fully covered pixel and so
        // equals the alpha it was drawn with, not an antialiased edge.
        box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
        box.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        auto image = blankImage (120, 24);
        juce::Graphics g (image);
        lnf.drawComboBox (g, 120, 24, false, 0, 0, 120, 24, box);
        return (int) mostOpaquePixel (image, { 90, 0, 30, 24 }).getAlpha();
    };

    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    // Alphas are fractions of 255: 0.9 gives 229.5 and rounds to 230, and 0.55 gives 140.25 and
    // becomes 140.
    EXPECT_EQ (chevronAlpha (box), 230);
    box.getProperties().set ("arrowAlpha", 0.55);
    EXPECT_EQ (chevronAlpha (box), 140);
    box.setEnabled (false);
    // The 0.55 property is still set here, yet the result is 51, or 0.2 of 255. The child below
    // has no such property and gives 51 too, so the disabled alpha replaces the property and does
    // not scale it.
    EXPECT_EQ (chevronAlpha (box), 51);

    // the enabled test looks at the parents too
    juce::Component parent;
    juce::ComboBox child;
    child.setLookAndFeel (&lnf);
    parent.addChildComponent (child);
    parent.setEnabled (false);
    EXPECT_EQ (chevronAlpha (child), 51);
    child.setLookAndFeel (nullptr);
    box.setLookAndFeel (nullptr);
}

TEST_F (CoreTest, ComboBoxDrawsToned)
{
    // The dim amount is 0 in this test, so the darker colours come from the face root among the
    // parents alone. The same box without that parent would show the palette's 0xFFDCDEE4 and
    // 0xFF97999F.
    vesmar::test::FaceRoot root;
    juce::ComboBox box;
    root.addChildComponent (box);
    box.setLookAndFeel (&lnf);
    auto image = blankImage (120, 24);
    {
        juce::Graphics g (image);
        lnf.drawComboBox (g, 120, 24, false, 0, 0, 120, 24, box);
    }
    EXPECT_EQ (argbAt (image, 40, 12), 0xFFBFC0C6u); // surface lowered by the face step
    EXPECT_EQ (argbAt (image, 40, 0), 0xFF7C7E83u); // outline grey likewise
    box.setLookAndFeel (nullptr);
}

TEST_F (CoreTest, CellListPopupIsWideEnoughForItsWidestItem)
{
    juce::Component holder;
    // The holder has no parent, so its position counts as its screen position. The box at (200,
    // 10) inside it lands at (300, 60), the origin expected for the popup's target area.
    holder.setBounds (100, 50, 400, 100);
    juce::ComboBox box;
    holder.addChildComponent (box);
    box.setBounds (200, 10, 80, 22);
    box.setLookAndFeel (&lnf);
    const juce::String longest ("A much longer preset name here");
    box.addItem ("Short", 1);
    box.addSeparator();
    box.addItem (longest, 2);
    // The heading is longer than the longest item, but the expected width is taken from the item.
    // This pins down that headings do not widen the popup.
    box.addSectionHeading ("A section heading that is longer than all of the items");
    juce::PopupMenu sub;
    sub.addItem (3, "Sub");
    box.getRootMenu()->addSubMenu ("More", sub);

    juce::Label label;
    label.setSize (80, 22);

    int widest = 0, h = 0;
    lnf.getIdealPopupMenuItemSize (longest, false, 22, widest, h);
    // Guards the test itself: if the longest item fitted into the 80 px box, the widening below
    // would prove nothing. The popup needs 4 px more than its widest row.
    ASSERT_GT (widest + 4, 80);
    const int needed = widest + 4;

    box.getProperties().set ("cellList", true);
    auto options = lnf.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getMinimumWidth(), needed);
    EXPECT_EQ (options.getTargetScreenArea(), juce::Rectangle<int> (300, 60, needed, 22));

    box.getProperties().set ("cellListGrowsLeft", true);
    options = lnf.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getMinimumWidth(), needed);
    // The right edge stays on the box's own, 300 + 80 = 380, and the extra width goes to the left.
    EXPECT_EQ (options.getTargetScreenArea().getRight(), 380);
    EXPECT_EQ (options.getTargetScreenArea().getWidth(), needed);

    // a box wide enough keeps its own width
    box.setBounds (200, 10, needed + 50, 22);
    options = lnf.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getMinimumWidth(), needed + 50);

    // without the property, JUCE's options
    box.getProperties().remove ("cellList");
    options = lnf.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getMinimumWidth(), needed + 50);
    box.setLookAndFeel (nullptr);
}

TEST_F (CoreTest, PopupBackgroundsAreUntonedWithAGreyFrame)
{
    vesmar::test::FaceRoot root;
    juce::Component target;
    root.addChildComponent (target);
    // Both a face root and a strong dim amount are in force, so a background that followed either
    // would miss the plain palette values expected below.
    dim::dimAmount = 18.1f;

    auto draw = [this] (const juce::PopupMenu::Options& options)
    {
        auto image = blankImage (60, 40);
        juce::Graphics g (image);
        lnf.drawPopupMenuBackgroundWithOptions (g, 60, 40, options);
        return image;
    };
    auto plain = draw (juce::PopupMenu::Options().withTargetComponent (&target));
    EXPECT_EQ (argbAt (plain, 30, 20), 0xFFFBFBFCu);
    EXPECT_EQ (argbAt (plain, 0, 0), 0xFF97999Fu);
    EXPECT_EQ (argbAt (plain, 59, 39), 0xFF97999Fu);

    // The same target now asks for the cell list look, which changes the fill and keeps the grey
    // frame.
    target.getProperties().set ("cellList", true);
    auto cells = draw (juce::PopupMenu::Options().withTargetComponent (&target));
    EXPECT_EQ (argbAt (cells, 30, 20), 0xFFD7D9DFu);
    EXPECT_EQ (argbAt (cells, 0, 20), 0xFF97999Fu);
}

TEST_F (CoreTest, CellListItemsUseTheFaintTextColourUnlessTheyHaveTheirOwn)
{
    juce::Component target;
    const juce::Rectangle<int> area (0, 0, 200, 30);
    auto drawn = [&] (const juce::PopupMenu::Item& item, bool cellList)
    {
        target.getProperties().set ("cellList", cellList);
        auto image = blankImage (200, 30);
        juce::Graphics g (image);
        lnf.drawPopupMenuItemWithOptions (g, area, false, item,
                                          juce::PopupMenu::Options().withTargetComponent (&target));
        return image;
    };
    auto stock = [&] (const juce::PopupMenu::Item& item, const juce::Colour* colour)
    {
        auto image = blankImage (200, 30);
        juce::Graphics g (image);
        // Draws the reference row through the basic item method, as active and neither highlighted
        // nor ticked. Passing the colour by hand shows which one the options-based method must
        // have picked; null means the default text colour.
        lnf.drawPopupMenuItem (g, area, false, true, false, false, false, item.text, {}, nullptr, colour);
        return image;
    };

    juce::PopupMenu::Item item ("Preset One");
    // The normal text colour 0x24262C at alpha 0xCC, which is 204 of 255 or 80 percent.
    const juce::Colour faint (0xCC24262C);
    EXPECT_TRUE (vesmar::test::imagesEqual (drawn (item, true), stock (item, &faint)));
    EXPECT_TRUE (vesmar::test::imagesEqual (drawn (item, false), stock (item, nullptr)));
    // Without this check the two comparisons above could pass even if the colour argument had no
    // effect.
    EXPECT_FALSE (vesmar::test::imagesEqual (stock (item, &faint), stock (item, nullptr)));

    // A colour set on the item wins over the faint one, even with the cell list property on.
    item.colour = juce::Colour (0xFFD64541);
    EXPECT_TRUE (vesmar::test::imagesEqual (drawn (item, true), stock (item, &item.colour)));
}

TEST_F (CoreTest, TitleBarShowsNameAndVersion)
{
    // The last argument keeps the window off the desktop, so no native window is opened for the
    // test.
    juce::DocumentWindow window ("Vesmar", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    auto render = [this, &window] (bool onLeft)
    {
        auto image = blankImage (300, 30);
        juce::Graphics g (image);
        lnf.drawDocumentWindowTitleBar (window, g, 300, 30, 40, 200, nullptr, onLeft);
        return image;
    };
    auto expected = [] (const juce::String& text, bool onLeft)
    {
        auto image = blankImage (300, 30);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFFCAC7C2));
        // For a 30 px bar the font is 12.6 px high. The centred text area is narrowed by (int)
        // (12.6 * 0.28) = 3 to 197 px, while the left-aligned one starts 8 px in and still ends at
        // 240. A change to any of these numbers in the title bar has to be repeated here, as the
        // images must match exactly.
        const float fh = 0.42f * 30.0f;
        g.setFont (platform::makeFont (fh, juce::Font::plain, 0.28f));
        g.setColour (juce::Colour (0xFF24262C));
        if (onLeft)
            g.drawFittedText (text, 48, 0, 192, 30, juce::Justification::centredLeft, 1);
        else
            g.drawFittedText (text, 40, 0, 200 - (int) (fh * 0.28f), 30, juce::Justification::centred, 1);
        return image;
    };

    dim::dimAmount = 13.4f; // the title bar is never dimmed
    EXPECT_TRUE (vesmar::test::imagesEqual (render (false), expected ("Vesmar", false)));
    window.getProperties().set ("titleVersion", "");
    EXPECT_TRUE (vesmar::test::imagesEqual (render (false), expected ("Vesmar", false)));
    window.getProperties().set ("titleVersion", "1.4.2");
    EXPECT_TRUE (vesmar::test::imagesEqual (render (false), expected ("Vesmar 1.4.2", false)));
    EXPECT_TRUE (vesmar::test::imagesEqual (render (true), expected ("Vesmar 1.4.2", true)));
}

TEST_F (CoreTest, TitleBarButtons)
{
    struct Case
    {
        int type;
        const char* name;
    };
    for (const auto& c : { Case { juce::DocumentWindow::closeButton, "close" },
                           Case { juce::DocumentWindow::minimiseButton, "minimise" },
                           Case { juce::DocumentWindow::maximiseButton, "maximise" } })
    {
        // The look-and-feel hands over a raw pointer that the caller must delete, hence the
        // unique_ptr.
        std::unique_ptr<juce::Button> button (lnf.createDocumentWindowButton (c.type));
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getName(), juce::String (c.name));
        button->setBounds (0, 0, 40, 30);

        auto image = blankImage (40, 30);
        {
            juce::Graphics g (image);
            button->paintEntireComponent (g, true);
        }
        // The corner lies clear of the symbol, so it shows the button's background, which at rest
        // is the same colour as the title bar fill.
        EXPECT_EQ (argbAt (image, 1, 1), 0xFFCAC7C2u) << c.name;
    }

    std::unique_ptr<juce::Button> close (lnf.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    close->setBounds (0, 0, 40, 30);
    // The hover state is set by hand, as no mouse events arrive here. It turns the close button's
    // background red and its cross white.
    close->setState (juce::Button::buttonOver);
    auto image = blankImage (40, 30);
    {
        juce::Graphics g (image);
        close->paintEntireComponent (g, true);
    }
    EXPECT_EQ (argbAt (image, 1, 1), 0xFFD64541u);
    EXPECT_EQ (argbAt (image, 20, 15), 0xFFFFFFFFu); // the cross crosses the middle
}

TEST_F (CoreTest, TooltipSitsAboveTheMouseInsideTheParent)
{
    const juce::Rectangle<int> screen (0, 0, 800, 600);
    const auto middle = lnf.getTooltipBounds ("Play Sample", { 400, 300 }, screen);
    // The tip ends 10 px above the mouse and is centred on it.
    EXPECT_EQ (middle.getBottom(), 290);
    EXPECT_EQ (middle.getX(), 400 - middle.getWidth() / 2);
    EXPECT_GT (middle.getWidth(), 14);

    // Ten pixels above y = 5 would lie off the screen, so the tip is pushed down to 0. Moving both
    // rectangles to the origin compares their sizes alone: the push must not shrink the tip.
    const auto top = lnf.getTooltipBounds ("Play Sample", { 400, 5 }, screen);
    EXPECT_EQ (top.getY(), 0);
    EXPECT_EQ (top.withPosition (0, 0), middle.withPosition (0, 0));

    // At x = 2 half of the tip would stick out on the left, so it is moved to 0.
    const auto corner = lnf.getTooltipBounds ("Play Sample", { 2, 598 }, screen);
    EXPECT_EQ (corner.getX(), 0);

    // long text wraps at 400 px
    const auto longTip =
        lnf.getTooltipBounds (juce::String::repeatedString ("Grain Size Sync ", 40), { 400, 300 }, screen);
    // 414 is the 400 px text limit plus 14 px of horizontal padding, the same 14 that the short
    // tip must exceed.
    EXPECT_LE (longTip.getWidth(), 414);
    EXPECT_GT (longTip.getHeight(), middle.getHeight());
}

TEST_F (CoreTest, TooltipDrawsWithTheGlobalTone)
{
    auto image = blankImage (60, 20);
    {
        juce::Graphics g (image);
        // No component is passed in, so the tone cannot depend on a face root among the parents.
        // The frame still comes out as the toned grey seen on the combo box, and the fill is the
        // palette's tooltip colour lowered by 10.6.
        lnf.drawTooltip (g, "", 60, 20);
    }
    EXPECT_EQ (argbAt (image, 0, 0), 0xFF7C7E83u);
    EXPECT_EQ (argbAt (image, 30, 10), dim::darkenLab (juce::Colour (0xFF181F22), 10.6f).getARGB());
}

TEST_F (CoreTest, StockLabelDrawingIsTonedThroughTheWrapper)
{
    auto ink = [this] (juce::Label& label)
    {
        auto image = blankImage (label.getWidth(), label.getHeight());
        juce::Graphics g (image);
        lnf.drawLabel (g, label);
        // Glyph edges are antialiased, so the most opaque pixel is the one nearest to the pure
        // text colour.
        return mostOpaquePixel (image, image.getBounds());
    };
    juce::Label label ({}, "MMMM");
    label.setSize (120, 40);
    label.setColour (juce::Label::textColourId, juce::Colour (0xFFD64541));
    // Measured before the label gets its parent, this is the untoned reference.
    const auto loose = ink (label);

    vesmar::test::FaceRoot root;
    root.addChildComponent (label);
    const auto toned = ink (label);
    // Toning may change the colour but not the coverage, so the alpha must match exactly. The
    // colour checks then force alpha to 1, which leaves just red, green and blue to compare,
    // within 3 units.
    EXPECT_EQ (toned.getAlpha(), loose.getAlpha());
    EXPECT_TRUE (vesmar::test::nearColour (loose.withAlpha (1.0f), juce::Colour (0xFFD64541), 3));
    EXPECT_TRUE (
        vesmar::test::nearColour (toned.withAlpha (1.0f), dim::darkenLab (juce::Colour (0xFFD64541), 10.6f), 3));
}
