/*
 * Declares the hooks through which JUCE components hand over their painting and measuring. A
 * component finds its look-and-feel, passes itself or its geometry together with a Graphics, and
 * the matching override draws it. The sizing and font functions run separately from the drawing
 * ones, so each pair has to agree on the same metrics. The private painters and helpers serve the
 * overrides, and the public colour constants can be read without an instance.
 */
#pragma once

#include <JuceHeader.h>

namespace granular
{
// The program's look-and-feel: a light palette, the embedded Barlow Semi
// Condensed typefaces as the default sans-serif face, and the instrument's own
// knob, buttons, toggles, combo box, menus, title bar and tooltips. Styles are
// chosen by component properties; every colour passes through the dim layer.
// Message thread only.
class GranularLookAndFeel : public juce::LookAndFeel_V4
{
public:
    GranularLookAndFeel();
    // Components refer to a look-and-feel without owning it. The object must outlive them, or be
    // detached with setLookAndFeel (nullptr) before it goes.
    ~GranularLookAndFeel() override;

    // The palette.
    static constexpr juce::uint32 windowBackground = 0xFFF2EFEA;
    static constexpr juce::uint32 surface = 0xFFDCDEE4;
    static constexpr juce::uint32 menuBackground = 0xFFFBFBFC;
    static constexpr juce::uint32 displayBackground = 0xFFF1F2F4;
    static constexpr juce::uint32 text = 0xFF24262C;
    static constexpr juce::uint32 outlineGrey = 0xFF97999F;
    // IconToggleButton.cpp holds its own copies of accent, text, iconGrey and freezeBlue. A change
    // to one of these four has to be made there too, or the icons keep the old shade.
    static constexpr juce::uint32 accent = 0xFFFF9A3C;
    static constexpr juce::uint32 buttonOn = 0xFF78481C;
    static constexpr juce::uint32 unselectedTab = 0xFFD4D4D4;
    static constexpr juce::uint32 iconGrey = 0xFF6E727C;
    static constexpr juce::uint32 darkGrey = 0xFF484848;
    static constexpr juce::uint32 freezeBlue = 0xFF4FC3F7;
    static constexpr juce::uint32 lilac = 0xFFB992D6;
    static constexpr juce::uint32 ochre = 0xFFDCAC53;
    static constexpr juce::uint32 yellowKnob = 0xFFFFDE3C;
    static constexpr juce::uint32 titleBarBase = 0xFFE8E5E0;
    static constexpr juce::uint32 titleBarHoverBase = 0xFFDEDBD6;
    static constexpr juce::uint32 closeHover = 0xFFD64541;

    //==============================================================================
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;

    // JUCE resolves fonts through the default look-and-feel, not through the one set on a
    // component. The embedded faces therefore apply only while this object is installed as the
    // default.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // Also used by JUCE when it works out a text button's best width, so a change here alters
    // layout as well as drawing.
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    // The four private painters for toggles take these same arguments, in the same order.
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // JUCE calls this after the editor's children are painted, so the outline lies over the text;
    // the background fill comes before them.
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    // JUCE's menu window calls the WithOptions variants, whose stock versions forward to the plain
    // ones. Only these variants receive the Options, which isCellListTarget needs for its test.
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    // The two int references are the results. The standard height is zero or less when the menu
    // sets none, so it can't be used as a size unchecked.
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;

    // The button rectangle is the strip to the right of the combo box's label, where the arrow
    // belongs.
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    // Asked for when the box opens its list. The options returned here travel with that menu into
    // the WithOptions functions above.
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // The three slider positions are pixel coordinates here, unlike the 0..1 proportion given to
    // drawRotarySlider.
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    // Angles are radians clockwise from the top, and the pointer's angle is start + proportion *
    // (end - start). With 1.2 pi to 2.8 pi, a proportion of 0.5 gives 2 pi, straight up. The ring
    // values in ModulatedKnob are proportions of the same arc.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    // Returns a newly allocated button that the DocumentWindow takes over and deletes.
    juce::Button* createDocumentWindowButton (int buttonType) override;

    // JUCE's message box, with its icon inside the box's left margin (the stock
    // drawing lets it run past the top and left edges, where it is cut off).
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    // The square the icon of a box of that size takes (empty when none fits),
    // and the icon drawn into it: a warning triangle or an info or question
    // disc, each with its glyph.
    static juce::Rectangle<float> alertIconArea (juce::Rectangle<int> boxBounds);
    static void drawAlertIcon (juce::Graphics&, juce::Rectangle<float> area, juce::MessageBoxIconType);

    // The tooltip window takes this rectangle as its bounds, and its size comes back as the width
    // and height of drawTooltip. Both must measure the text alike, or it is clipped or off centre.
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    class TitleBarButton;

    static juce::Typeface::Ptr regularTypeface();
    static bool isCellListTarget (const juce::PopupMenu::Options&);
    static juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);

    void drawPowerTile (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down);
    void drawGridCell (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down);
    void drawPowerSwitch (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down);
    void drawPillSwitch (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GranularLookAndFeel)
};
} // namespace granular
