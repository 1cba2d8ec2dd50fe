#pragma once

#include <JuceHeader.h>

#include "lookandfeel/SharedTimer.h"
#include "panels/SteppedDisplay.h"
#include "params/ModulationRoutes.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace granular
{
// The modulation matrix of the active track: rows are the seven sources (in
// display order), columns the destinations of one of two pages, every cell a
// small slider bound to one route parameter. A footer shows the selected
// route with its amount, its VIA source and a reset. Rows, columns and cells
// that have no effect in the current settings are dimmed. Message thread only.
class ModMatrixPanel : public juce::Component, private SharedTimer
{
public:
    // What the engine publishes per track that the liveness rules read; an
    // empty feed reads as false.
    struct EngineFeeds
    {
        std::function<bool (int track, int lfo)> lfoClockLocked; // lfo 0 or 1
        std::function<bool (int track)> sceneMorphApplied;
    };

    // juce::Slider already is a juce::SettableTooltipClient.
    class Cell : public juce::Slider
    {
    public:
        Cell (ModMatrixPanel& panel, int index, int route);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        bool isDimmed() const noexcept { return sourceInactive || morphDimmed || destinationDead; }

        ModMatrixPanel* panel;
        int index;
        int route;
        bool unipolarRange = false;
        bool sourceInactive = false;
        bool morphDimmed = false;
        bool destinationDead = false;
        int via = 0;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    class SourceScope : public juce::Component
    {
    public:
        explicit SourceScope (bool unipolarSource);
        void paint (juce::Graphics&) override;
        void push (float value) noexcept;

        bool unipolar;
        bool inactive = false;
        bool idle = false;
        float history[60] {};
        int writeIndex = 0;
    };

    class AmountBox : public juce::Slider
    {
    public:
        explicit AmountBox (ModMatrixPanel& panel);
        void paint (juce::Graphics&) override;
        ModMatrixPanel* panel;
    };

    // The edited track (unclamped, as the processor holds it), a route's VIA
    // source in a track's mirror and where a new VIA choice goes, and a
    // source's published value; an empty feed reads as track 0, no VIA, 0.
    struct TrackFeeds
    {
        std::function<int()> activeTrack;
        std::function<int (int track, int route)> viaSource;
        std::function<void (int track, int route, int via)> setRouteMode;
        std::function<float (int track, int source)> publishedSourceValue;
    };

    ModMatrixPanel (TrackFeeds trackFeeds, juce::AudioProcessorValueTreeState& parameters, juce::MouseListener* editor);
    ~ModMatrixPanel() override;

    static int scaledHeight (int unit);
    void setPage (int page);
    int getPage() const noexcept { return page; }
    juce::String getRowName (int destination) const;
    static juce::String bodyModelRowName (int destination, int model);
    static bool isStereoMotionActive (juce::AudioProcessorValueTreeState& tree);

    static juce::String formatPercent (double amount, bool unipolar);
    static juce::String formatAmount (int source, int destination, float amount, int bodyModel = 0);

    void resized() override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void timerCallback() override;

    EngineFeeds feeds;

    // For the editor and for tests.
    static constexpr std::array<int, modulation::numSources> displayOrder { 0, 1, 4, 3, 6, 2, 5 };
    Cell* getCell (int index) const noexcept;
    Cell* cellFor (int source, int destination) const noexcept;
    int getSelectedCell() const noexcept { return selectedCell; }
    int sourceOfCell (int cell) const noexcept;
    int destinationOfCell (int cell) const noexcept;
    void selectRoute (int cell);
    void updateRows (bool force);
    bool isSourceInactive (int source) const;
    bool hasLiveRoute (int destination) const;
    bool isDestinationDead (int destination) const noexcept
    {
        return destinationDead[(size_t) juce::jlimit (0, 28, destination)];
    }
    bool isMorphActive() const noexcept { return morphActive; }
    void onResetRoute();
    void onViaChanged (int item);
    SteppedDisplay& getViaSelector() noexcept { return *viaSelector; }
    AmountBox& getAmountBox() noexcept { return *amountBox; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::Label& getDescriptionLabel() noexcept { return descriptionLabel; }
    juce::Label& getHelpLabel() noexcept { return helpLabel; }
    juce::Label& getAmountLabel() noexcept { return amountLabel; }
    juce::Label& getRouteLabel() noexcept { return routeLabel; }
    juce::Label& getSourceLabel (int source) noexcept { return *sourceLabels[(size_t) juce::jlimit (0, 6, source)]; }
    const juce::Label& getSourceLabel (int source) const noexcept
    {
        return *sourceLabels[(size_t) juce::jlimit (0, 6, source)];
    }
    SourceScope& getScope (int source) noexcept { return *scopes[(size_t) juce::jlimit (0, 6, source)]; }
    juce::Label& getDestinationLabel (int d) noexcept { return *destinationLabels[(size_t) juce::jlimit (0, 28, d)]; }
    int pageFirst() const noexcept;
    int pageCount() const noexcept;
    // The destinations a page (0 or 1, clamped) shows: the first and how many.
    static int firstDestinationOf (int page) noexcept;
    static int destinationCountOf (int page) noexcept;

private:
    void refreshAmountDisplay();
    void layoutTitleRow();
    void layoutFooterControls (int rowWidth, int controlsTop, int controlsHeight);
    void layoutHelpRow (bool tall, int width, int footerTop, int footerHeight, int boxHeight);
    int layoutGridColumns (int width, int innerWidth, int gridHeight);
    void placeSourceRows (int height, int rowHeight);
    juce::Font titleFont (int rowHeight) const;
    void onAmountChanged();
    int activeTrack() const;
    int viaOf (int route) const;
    float value (const char* id) const;
    bool liveRow (int source) const;

    int editedTrack() const;

    TrackFeeds trackFeeds;
    juce::AudioProcessorValueTreeState& parameters;
    juce::MouseListener* mouseListener;
    std::vector<std::unique_ptr<Cell>> cells;
    int cellIndex[modulation::numSources][modulation::numDestinations];
    std::array<std::unique_ptr<juce::Label>, modulation::numDestinations> destinationLabels;
    std::array<juce::Point<float>, modulation::numDestinations> headerAnchors {};
    juce::Font headerFont;
    std::array<std::unique_ptr<juce::Label>, modulation::numSources> sourceLabels;
    std::array<std::unique_ptr<SourceScope>, modulation::numSources> scopes;
    bool sourceInactive[modulation::numSources] {};
    bool destinationDead[modulation::numDestinations] {};
    bool engineIdle = false;
    bool morphActive = false;
    int bodyModel = 0;
    juce::Label routeLabel, amountLabel, descriptionLabel, helpLabel, amountCaption, viaCaption;
    juce::String titleSource, titleDestination;
    std::unique_ptr<AmountBox> amountBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> amountAttachment;
    std::unique_ptr<juce::AudioParameterChoice> viaChoice;
    std::unique_ptr<SteppedDisplay> viaSelector;
    juce::TextButton resetButton { "Reset route" };

    juce::Rectangle<int> footerBox, titleRow, titleTextArea, legendArea, headerArea, gridArea;
    int gridLeft = 0, columnWidth = 0, columnCount = 0, firstDestination = 0, nameColumn = 0, sourceNameWidth = 0;
    std::array<int, 30> columnEdges {};
    std::array<juce::Rectangle<int>, modulation::numSources> sourceRows;
    int selectedCell = -1;
    int page = 0;
    int tickCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModMatrixPanel)
};
} // namespace granular
