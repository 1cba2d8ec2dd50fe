// Renders the widgets into PNG files in the test output folder so a person can
// look at them. The checks here only make sure something was drawn.
#include "LafTestSupport.h"

#include "lookandfeel/Decorations.h"
#include "lookandfeel/DimScreen.h"
#include "lookandfeel/IconToggleButton.h"
#include "lookandfeel/ModulatedKnob.h"
#include "lookandfeel/TextMeasure.h"

using namespace granular;

namespace
{
// Gives a rotary slider the fields of ModulatedKnob, so a test can write ringStart, ringEnd,
// valueMark and ringWraps directly before it renders.
struct RingKnob : juce::Slider, ModulatedKnob
{
    RingKnob()
    {
        // A JUCE slider is linear with a text box unless told otherwise. With both changed, the
        // whole rectangle passed to add() is left to the rotary drawing.
        setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    }
};

// Stands for the editor: the face root, painted in the window colour.
struct Face : vesmar::test::FaceRoot
{
    // The colour is worked out on every paint and not stored, so rendering the same face again
    // after a change to the dimming needs no rebuild.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (dim::toneColour (dim::findTone (this), juce::Colour (0xFFF2EFEA)));
    }
};

// Scales the drawing and not the finished pixels: the image is allocated at the enlarged size and
// the transform is set before painting, so text and curves are rasterised at full resolution. A
// 420 x 160 face at scale 2 gives an 840 x 320 image. No window is needed, but the root must
// already have its size, because the image size is taken from it.
juce::Image render (juce::Component& root, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) root.getWidth() * scale),
                       juce::roundToInt ((float) root.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    // Passing false keeps the root's own alpha in the result.
    root.paintEntireComponent (g, false);
    return image;
}

struct GalleryTest : vesmar::test::LafTest
{
    // Renders first, then checks, then writes. The check is an EXPECT and does not stop the test,
    // so the PNG is still written when it fails and can be looked at.
    void save (juce::Component& root, const juce::String& name, float scale = 2.0f)
    {
        const auto image = render (root, scale);
        EXPECT_FALSE (vesmar::test::imageIsEmpty (image));
        vesmar::test::savePng (image, name);
    }

    // Builds a widget of type T from the trailing arguments, hands it to the fixture and places it
    // in the parent. The returned reference stays valid until the fixture is destroyed, so tests
    // can keep configuring the widget after the call.
    template<typename T, typename... Args>
    T& add (juce::Component& parent, juce::Rectangle<int> bounds, Args&&... args)
    {
        auto* c = new T (std::forward<Args> (args)...);
        owned.emplace_back (c);
        // JUCE does not take ownership here; the pointer stored just before is what deletes the
        // widget.
        parent.addAndMakeVisible (c);
        c->setBounds (bounds);
        return *c;
    }

    // Holds the widgets past the end of the test body. The local Face is destroyed first and
    // detaches its children, and only then are they deleted with the fixture. Deleting through the
    // base pointer is fine because Component has a virtual destructor.
    std::vector<std::unique_ptr<juce::Component>> owned;
};
} // namespace

TEST_F (GalleryTest, Knobs)
{
    Face face;
    // Set on the root only: children without a look and feel of their own use their parent's.
    face.setLookAndFeel (&lnf);
    face.setSize (420, 160);
    // Covers both ends of the arc as well as two places between them.
    const float values[] = { 0.0f, 0.3f, 0.75f, 1.0f };
    for (int i = 0; i < 4; ++i)
    {
        auto& knob = add<RingKnob> (face, { 10 + i * 70, 10, 64, 64 });
        knob.setRange (0.0, 1.0);
        knob.setValue (values[i], juce::dontSendNotification);
        // A plain forward ring, with the mark at 0.45 inside the 0.15 to 0.6 span.
        if (i == 1)
        {
            knob.ringStart = 0.15f;
            knob.ringEnd = 0.6f;
            knob.valueMark = 0.45f;
        }
        // The ring runs over the end of the arc: from 0.8 up to 1, then from 0 to 0.2, with the
        // mark at 0.05 in the second piece. A start above the end draws a ring only when ringWraps
        // is set.
        if (i == 2)
        {
            knob.ringStart = 0.8f;
            knob.ringEnd = 0.2f;
            knob.ringWraps = true;
            knob.valueMark = 0.05f;
        }
    }
    auto& pitch = add<RingKnob> (face, { 290, 10, 64, 64 });
    // This ID brings out the band of four semitones on each side of zero. The value 7 sits at
    // 43/72 of the arc, just past the band's upper edge at 40/72.
    pitch.setComponentID ("pitchSemitones");
    pitch.setRange (-36.0, 36.0);
    pitch.setValue (7.0, juce::dontSendNotification);

    auto& yellow = add<RingKnob> (face, { 10, 90, 48, 48 });
    yellow.setColour (juce::Slider::trackColourId, juce::Colour (0xFFFFDE3C));
    // No range is set here, so the slider's default of 0 to 10 applies and 5 is the middle of the
    // arc.
    yellow.setValue (5.0, juce::dontSendNotification);
    for (int i = 0; i < 5; ++i)
    {
        auto& small = add<RingKnob> (face, { 70 + i * 36, 100, 30, 30 });
        // Steps through 0, 2, 4, 6 and 8 of the default range, up to 0.8 of the arc.
        small.setValue (2.0 * i, juce::dontSendNotification);
    }
    add<RingKnob> (face, { 260, 110, 6, 6 }); // too small to show anything but its centre

    save (face, "knobs.png");
    // The amount is shared state read while painting, so the same widgets can be saved a second
    // time without being touched.
    dim::dimAmount = 18.1f;
    save (face, "knobs-dim45.png");
    // JUCE expects components to let go of a look and feel before it is deleted, so each test
    // clears it as its last step.
    face.setLookAndFeel (nullptr);
}

TEST_F (GalleryTest, Toggles)
{
    Face face;
    face.setLookAndFeel (&lnf);
    face.setSize (360, 150);
    // The first pass fills the left column with buttons that are off, the second fills the right
    // column with the same styles switched on.
    for (int i = 0; i < 2; ++i)
    {
        const bool on = i == 1;
        const int x = 10 + i * 170;
        auto& pill = add<juce::ToggleButton> (face, { x, 10, 150, 22 }, on ? "Loop on" : "Loop off");
        pill.setToggleState (on, juce::dontSendNotification);
        auto& tile = add<juce::ToggleButton> (face, { x, 40, 150, 22 }, on ? "Reverb on" : "Reverb off");
        // The style is chosen by a property on an ordinary ToggleButton, so no subclass is needed.
        // The pill above has no property and shows the default style.
        tile.getProperties().set ("powerTile", true);
        tile.setToggleState (on, juce::dontSendNotification);
        // The off switch has no text and the on switch has a label, so both layouts appear in the
        // picture.
        auto& power = add<juce::ToggleButton> (face, { x, 70, 150, 20 }, on ? "FILTER" : "");
        power.getProperties().set ("powerSwitch", true);
        power.setToggleState (on, juce::dontSendNotification);
    }
    const char* cells[] = { "Off", "1/4", "1/8", "1/16", "Note" };
    // One value per cell: 1 squares the right side, 2 both sides, 3 the left side and 0 neither.
    // The first four cells therefore read as one bar with rounded ends, and the last stands alone.
    const int joins[] = { 1, 2, 2, 3, 0 };
    for (int i = 0; i < 5; ++i)
    {
        // Cells are 44 wide at a step of 44, so neighbours touch. The extra 8 pixels move the last
        // cell to x = 194, clear of the bar that ends at 186.
        auto& cell = add<juce::ToggleButton> (face, { 10 + i * 44 + (i == 4 ? 8 : 0), 100, 44, 18 }, cells[i]);
        cell.getProperties().set ("gridCell", true);
        cell.getProperties().set ("gridJoin", joins[i]);
        cell.setToggleState (i == 2, juce::dontSendNotification);
    }
    auto& black = add<juce::ToggleButton> (face, { 10, 124, 150, 20 }, "Full black label");
    // The button stays off, so its label can be compared with the fainter one of the off pill.
    black.getProperties().set ("labelFullBlack", true);
    save (face, "toggles.png");
    face.setLookAndFeel (nullptr);
}

TEST_F (GalleryTest, CombosAndButtons)
{
    Face face;
    face.setLookAndFeel (&lnf);
    face.setSize (420, 120);
    auto& combo = add<juce::ComboBox> (face, { 10, 10, 140, 22 });
    combo.addItem ("Sine", 1);
    combo.addItem ("Triangle", 2);
    combo.setSelectedId (2, juce::dontSendNotification);
    auto& preset = add<juce::ComboBox> (face, { 160, 10, 140, 22 });
    preset.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFFD7D9DF));
    preset.setColour (juce::ComboBox::textColourId, juce::Colour (0xCC24262C));
    preset.getProperties().set ("arrowAlpha", 0.55);
    preset.getProperties().set ("cellList", true);
    // No item is added or selected, so this text is what the box shows.
    preset.setTextWhenNothingSelected ("Choose a preset");
    auto& disabled = add<juce::ComboBox> (face, { 310, 10, 100, 22 });
    disabled.addItem ("Disabled", 1);
    disabled.setSelectedId (1, juce::dontSendNotification);
    disabled.setEnabled (false);

    const char* tabs[] = { "GRAIN", "SPACE", "MOD", "SEQ" };
    for (int i = 0; i < 4; ++i)
    {
        auto& tab = add<juce::TextButton> (face, { 10 + i * 60, 44, 60, 22 }, tabs[i]);
        tab.getProperties().set ("segmentedBar", true);
        // Only the second tab gets the accent colour; the others share one grey.
        tab.setColour (juce::TextButton::buttonColourId, juce::Colour (i == 1 ? 0xFFFF9A3C : 0xFFD4D4D4));
        // The outer tabs are joined on one side and the inner ones on both, which leaves rounded
        // corners only at the two ends of the bar.
        tab.setConnectedEdges ((i > 0 ? juce::Button::ConnectedOnLeft : 0)
                               | (i < 3 ? juce::Button::ConnectedOnRight : 0));
    }
    add<juce::TextButton> (face, { 260, 44, 70, 22 }, "New");
    auto& label = add<juce::TextButton> (face, { 340, 44, 70, 22 }, "Label font");
    label.getProperties().set ("labelFont", true);

    auto& text = add<juce::Label> (face, { 10, 76, 200, 20 }, "", "Grain Size 120 ms");
    juce::ignoreUnused (text);
    auto& linear = add<juce::Slider> (face, { 220, 76, 190, 20 });
    linear.setSliderStyle (juce::Slider::LinearHorizontal);
    linear.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    linear.setValue (3.0, juce::dontSendNotification);

    save (face, "combos-buttons.png");
    face.setLookAndFeel (nullptr);
}

TEST_F (GalleryTest, IconButtons)
{
    Face face;
    face.setLookAndFeel (&lnf);
    // Eleven kinds, 0 to 10, at a step of 42 plus a margin of 10 give a width of 472. Adding a
    // kind means changing both this sum and the loop limit.
    face.setSize (11 * 42 + 10, 80);
    for (int kind = 0; kind <= 10; ++kind)
        for (int row = 0; row < 2; ++row)
        {
            auto& button = add<IconToggleButton> (face, { 10 + kind * 42, 10 + row * 34, 36, 28 }, kind, "icon");
            button.setToggleState (row == 1, juce::dontSendNotification);
            vesmar::test::markKeep (button);
        }
    save (face, "icon-buttons.png", 3.0f);
    face.setLookAndFeel (nullptr);
}

TEST_F (GalleryTest, Card)
{
    Face face;
    face.setLookAndFeel (&lnf);
    face.setSize (300, 190);
    auto& cards = add<juce::Component> (face, face.getLocalBounds());
    auto& block = add<SectionBlock> (cards, { 6, 6, 288, 178 });
    block.setBlockColour (juce::Colour (0xFFD4D4D4));
    // Siblings are painted from back to front, so the block has to be rearmost or it would cover
    // the card's widgets.
    block.toBack();

    auto& title = add<juce::Label> (cards, { 14, 10, 120, 20 }, "", "GRAIN");
    title.setComponentID ("cardTitle");
    title.setFont (juce::Font (15.0f, juce::Font::bold));
    auto& power = add<juce::ToggleButton> (cards, { 250, 10, 20, 20 });
    power.getProperties().set ("powerSwitch", true);
    power.setToggleState (true, juce::dontSendNotification);
    add<SectionRule> (cards, { 14, 34, 272, 1 });

    const char* names[] = { "Size", "Density", "Spray", "Pitch" };
    for (int i = 0; i < 4; ++i)
    {
        auto& knob = add<RingKnob> (cards, { 16 + i * 68, 42, 56, 56 });
        knob.setRange (0.0, 10.0);
        knob.setValue (2.0 + 2.0 * i, juce::dontSendNotification);
        // Replaces the range and value set just above. Zero is the middle of -36 to 36, so the
        // pointer stands at the top, in the centre of the pitch band.
        if (i == 3)
        {
            knob.setComponentID ("pitchSemitones");
            knob.setRange (-36.0, 36.0);
            knob.setValue (0.0, juce::dontSendNotification);
        }
        if (i == 1)
        {
            knob.ringStart = 0.3f;
            knob.ringEnd = 0.7f;
            knob.valueMark = 0.55f;
        }
        add<juce::Label> (cards, { 16 + i * 68, 98, 56, 16 }, "", names[i])
            .setJustificationType (juce::Justification::centred);
    }
    auto& sync = add<juce::ToggleButton> (cards, { 16, 122, 120, 20 }, "Sync");
    sync.setToggleState (true, juce::dontSendNotification);
    auto& combo = add<juce::ComboBox> (cards, { 150, 122, 130, 22 });
    combo.addItem ("1/16", 1);
    combo.setSelectedId (1, juce::dontSendNotification);
    for (int i = 0; i < 3; ++i)
    {
        auto& icon = add<IconToggleButton> (cards, { 16 + i * 40, 152, 34, 26 }, i == 0 ? 0 : (i == 1 ? 4 : 7), "icon");
        icon.setToggleState (i == 1, juce::dontSendNotification);
        vesmar::test::markKeep (icon);
    }
    auto& dimmedKnob = add<RingKnob> (cards, { 150, 150, 30, 30 });
    dimmedKnob.setAlpha (0.45f);
    // Called after the last widget is added and the alpha is set, so it works on the finished
    // tree. One call serves both pictures.
    dim::updateLocalLayerPainters (face);

    // The first pair spells out its type so that the list has one; the second can then be written
    // with bare braces.
    for (const auto& [amount, name] :
         { std::pair<float, const char*> { 0.0f, "card.png" }, { 13.4f, "card-dim35.png" } })
    {
        dim::dimAmount = amount;
        save (face, name);
    }
    face.setLookAndFeel (nullptr);
}

TEST_F (GalleryTest, MenuTooltipAndTitleBar)
{
    // The image is 300 x 240 and is drawn by calling the look and feel directly, since title bars,
    // menus and tooltips normally live in windows of their own.
    const int w = 300;
    juce::Image image (juce::Image::ARGB, w, 240, true);
    {
        juce::Graphics g (image);

        // title bar with its three buttons
        juce::DocumentWindow window ("Vesmar Granular", juce::Colours::black, juce::DocumentWindow::allButtons, false);
        // The window is created without being added to the desktop; it only supplies the title and
        // this property to the drawing call.
        window.getProperties().set ("titleVersion", "0.1.0");
        g.saveState();
        g.reduceClipRegion (0, 0, w, 28);
        // The title may use 300 - 96 = 204 pixels; the other 96 are left for three buttons of 32
        // each.
        lnf.drawDocumentWindowTitleBar (window, g, w, 28, 0, w - 96, nullptr, true);
        for (int i = 0; i < 3; ++i)
        {
            const int types[] = { juce::DocumentWindow::minimiseButton, juce::DocumentWindow::maximiseButton,
                                  juce::DocumentWindow::closeButton };
            // The look and feel returns a new button that the caller has to delete, hence the
            // unique_ptr.
            std::unique_ptr<juce::Button> button (lnf.createDocumentWindowButton (types[i]));
            button->setBounds (w - 96 + i * 32, 0, 32, 28);
            button->setState (i == 2 ? juce::Button::buttonOver : juce::Button::buttonNormal);
            // Origins add up, so each pass has to undo its own shift before the next button is
            // drawn.
            juce::Graphics::ScopedSaveState saved (g);
            // The origin moves before the clip is set, because the local bounds count from the new
            // origin.
            g.setOrigin (button->getPosition());
            g.reduceClipRegion (button->getLocalBounds());
            button->paintEntireComponent (g, true);
        }
        g.restoreState();

        // a pop-up menu
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin ({ 10, 40 });
            g.reduceClipRegion (0, 0, 200, 130);
            juce::PopupMenu::Options options;
            lnf.drawPopupMenuBackgroundWithOptions (g, 200, 130, options);
            juce::PopupMenu sub;
            sub.addItem (1, "Off");
            struct Row
            {
                const char* text;
                bool separator, highlighted, ticked;
                juce::PopupMenu* sub;
            };
            const Row rows[] = { { "Load a saved state...", false, false, false, nullptr },
                                 { "", true, false, false, nullptr },
                                 { "Dim Screen", false, false, false, &sub },
                                 { "-35 %", false, true, true, nullptr },
                                 { "Reset to default state", false, false, false, nullptr } };
            int y = 2;
            for (const auto& row : rows)
            {
                juce::PopupMenu::Item item (row.text);
                item.isSeparator = row.separator;
                item.isTicked = row.ticked;
                // An item owns its submenu, so it gets a copy and the local menu stays with the
                // test.
                if (row.sub != nullptr)
                    item.subMenu = std::make_unique<juce::PopupMenu> (*row.sub);
                int iw = 0, ih = 0;
                // The row height comes from the look and feel, so separators and text rows may
                // differ. The ideal width is not used: rows are 196 wide, the 200 of the menu less
                // 2 on each side.
                lnf.getIdealPopupMenuItemSizeWithOptions (item.text, item.isSeparator, 0, iw, ih, options);
                lnf.drawPopupMenuItemWithOptions (g, { 2, y, 196, ih }, row.highlighted, item, options);
                y += ih;
            }
        }

        // a tooltip
        {
            juce::Graphics::ScopedSaveState saved (g);
            // Asked for near the lower right corner of the image, where a tooltip has little room
            // to the right and below.
            const auto bounds = lnf.getTooltipBounds ("Freeze", { 250, 200 }, { 0, 0, w, 240 });
            g.setOrigin (bounds.getPosition());
            g.reduceClipRegion (0, 0, bounds.getWidth(), bounds.getHeight());
            lnf.drawTooltip (g, "Freeze", bounds.getWidth(), bounds.getHeight());
        }
    }
    // Here the finished pixels are enlarged to 600 x 480, unlike render(), which scales while
    // drawing. The Graphics has already gone out of scope, so all drawing is complete.
    vesmar::test::savePng (image.rescaled (w * 2, 480), "menu-tooltip-title.png");
}
