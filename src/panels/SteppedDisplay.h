#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>
#include <vector>

namespace granular
{
// The compact value box of one choice parameter: the current item's name with
// an up and a down arrow. An arrow click or the wheel steps to the neighbouring
// item; a click on the name opens a grouped pop-up list. Bound through a
// parameter attachment, so it follows automation and presets without a timer.
// Message thread only.
class SteppedDisplay : public juce::Component, public juce::SettableTooltipClient
{
public:
    class ListPopup;

    SteppedDisplay (juce::RangedAudioParameter& parameter, bool filled);
    ~SteppedDisplay() override;

    // When set, a chosen item goes here instead of to the parameter.
    std::function<void (int)> onSelect;

    void setItemNames (const juce::StringArray& names);
    void setSelectableItems (const std::vector<int>& items);
    void setListGroups (const std::vector<std::vector<int>>& groups);
    void setAccentColour (juce::Colour colour);
    void setFlat (bool shouldBeFlat);
    void setDisplayedIndex (int index);
    int preferredWidth (float fontHeight) const;
    juce::Font valueFont() const;

    void selectItem (int index);
    void stepBy (int delta);
    void closeListPopup();

    int getNumItems() const noexcept { return itemNames.size(); }
    int getShownIndex() const noexcept { return shownIndex; }
    int getArrowHover() const noexcept { return arrowHover; }
    const juce::StringArray& getItemNames() const noexcept { return itemNames; }
    const std::vector<int>& getSelectableItems() const noexcept { return selectableItems; }
    bool hasGroups() const noexcept { return hasListGroups; }
    ListPopup* getListPopup() const noexcept { return listPopup.get(); }
    juce::Rectangle<float> arrowBounds() const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void resized() override;
    void moved() override;
    void visibilityChanged() override;

    class ListPopup : public juce::Component
    {
    public:
        struct Cell
        {
            int item = -1; // -1 for a separator
            bool isSeparator = false;
            juce::Rectangle<int> bounds;
        };

        explicit ListPopup (SteppedDisplay& owner);

        int itemAt (juce::Point<int> p) const;
        void setHoverItem (int item);
        int getHoverItem() const noexcept { return hoverItem; }
        const std::vector<Cell>& getCells() const noexcept { return cells; }

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void inputAttemptWhenModal() override;

    private:
        friend class SteppedDisplay;
        std::vector<Cell> cells;
        juce::Font font;
        int hoverItem = -1;
        SteppedDisplay& owner;
    };

private:
    void onParameterValue (float value);
    void writeChoice (int index);
    void openListPopup();
    float widestName (const juce::Font& font, bool selectableOnly) const;
    juce::Colour toned (juce::Colour) const;

    juce::RangedAudioParameter& parameter;
    juce::StringArray itemNames;
    std::vector<int> selectableItems;
    int shownIndex = 0;
    int arrowHover = 0;
    bool filled = false;
    bool flat = false;
    bool hasListGroups = false;
    std::vector<std::vector<int>> listGroups;
    std::unique_ptr<ListPopup> listPopup;
    juce::uint32 popupOpenedAt = 0;
    bool popupOpenedByPress = false;
    juce::Colour accentColour { 0xFFFF9A3C };
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SteppedDisplay)
};
} // namespace granular
