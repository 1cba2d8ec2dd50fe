#pragma once

#include <JuceHeader.h>

#include "lookandfeel/SharedTimer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace granular
{
// The segmented selector: a grid of text cells bound to one choice parameter,
// one cell per offered choice, the current value's cell lit in the accent.
// A click writes the choice in one gesture; a 33 ms timer follows changes made
// elsewhere. Cells run down the columns first. Message thread only.
class ChoiceGrid : public juce::Component, private SharedTimer
{
public:
    struct Item
    {
        juce::String text;
        juce::String description; // never displayed
    };

    ChoiceGrid (juce::AudioProcessorValueTreeState& parameters, juce::String parameterId, std::vector<Item> items,
                int columns);
    ~ChoiceGrid() override;

    // Called after a click has written a new value: (previous raw value rounded, new value).
    std::function<void (int previousValue, int newValue)> onChange;

    void setValueMap (std::vector<int> map);
    void setMaxCellSize (float width, float height);
    void setJoined();
    void setFitToTexts();
    void setFixedTextCellWidth (float width);
    void setFixedFontHeight (float height);

    int getNumItems() const noexcept { return (int) items.size(); }
    juce::String getItemText (int i) const;
    float widthForCellWidth (float w) const noexcept;
    float textCellWidth (const juce::String& text) const;
    float fontHeight() const;
    juce::Rectangle<float> cellBounds (int i) const;
    int cellAt (juce::Point<float> p) const;
    int indexFromParameter() const;
    void selectIndex (int i);

    int getColumns() const noexcept { return columns; }
    int getRows() const noexcept { return rows; }
    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getHoverIndex() const noexcept { return hoverIndex; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    bool fittedBar() const noexcept { return joined && fitToTexts && rows == 1; }
    float fittedCellHeight() const noexcept;
    float captionWidth (int k, const juce::Font& font) const;

    juce::AudioProcessorValueTreeState& parameters;
    juce::String parameterId;
    // Polled every 33 ms: found once.
    std::atomic<float>* value = nullptr;
    std::vector<Item> items;
    int columns = 1;
    int rows = 1;
    float maxCellWidth = 0.0f;
    float maxCellHeight = 0.0f;
    std::vector<int> valueMap;
    bool joined = false;
    bool fitToTexts = false;
    float fixedTextCellWidth = 0.0f;
    float fixedFontHeight = 0.0f;
    int selectedIndex = -1;
    int hoverIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceGrid)
};

struct ChoiceGridDeleter
{
    void operator() (ChoiceGrid* grid) const noexcept;
};
void deleteChoiceGrid (ChoiceGrid* grid) noexcept;

using ChoiceGridPtr = std::unique_ptr<ChoiceGrid, ChoiceGridDeleter>;

// The factory both creators use.
ChoiceGridPtr makeChoiceGrid (juce::AudioProcessorValueTreeState& parameters, const char* parameterId,
                              std::vector<ChoiceGrid::Item> items, int columns);

// The five-cell selector of the LFO shapes, each cell a small drawing of the
// wave above its short name.
class WaveformSelector : public juce::Component, private SharedTimer
{
public:
    WaveformSelector (juce::AudioProcessorValueTreeState& parameters, juce::String parameterId);
    ~WaveformSelector() override;

    juce::Rectangle<float> cellBounds (int i) const;
    int cellAt (juce::Point<float> p) const;
    int getSelectedIndex() const noexcept { return selectedIndex; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static juce::String shortName (int i);

private:
    void timerCallback() override;
    int readIndex() const;

    juce::AudioProcessorValueTreeState& parameters;
    juce::String parameterId;
    int selectedIndex = 0;
    int hoverIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformSelector)
};
} // namespace granular
