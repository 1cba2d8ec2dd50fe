#pragma once

#include <JuceHeader.h>

#include "core/TrackPattern.h"
#include "lookandfeel/SharedTimer.h"
#include "panels/PanelDrawing.h"

#include <array>
#include <functional>
#include <memory>

namespace granular
{
// The grid of the freeze style "Sequence": one row per waveform marker of the
// current track (at most 16) by 16 steps, with per-row mode, solo and mute
// boxes and a lock strip (seven knobs and a reverse box) for the selected hit.
// Everything it edits lives in the processor's pattern of the current track:
// each edit copies that pattern, changes the copy and hands it back through
// setTrackPattern, which clamps and publishes it. Message thread only.
class SequencePanel : public juce::Component, private SharedTimer
{
public:
    // The values the audio side publishes, per track (0..3). An empty feed
    // gives the default: no step counter (-1), the melody not driving the body.
    struct Feeds
    {
        std::function<int (int track)> freezeStepCounter;
        std::function<bool (int track)> melodyDrivesBody;
    };

    // The edited track (clamped here), its marker count and its pattern, and
    // where an edited pattern goes; an empty feed reads as track 0 with no
    // markers and drops the edit.
    struct TrackFeeds
    {
        std::function<int()> activeTrack;
        std::function<int (int track)> markerCount;
        std::function<TrackPattern (int track)> pattern;
        std::function<void (int track, const TrackPattern&)> setPattern;
    };

    SequencePanel (TrackFeeds trackFeeds, juce::AudioProcessorValueTreeState& parameters);
    ~SequencePanel() override;

    std::function<void (const juce::String&, const juce::String&, const juce::String&, bool)> onValueShown;
    std::function<void (const juce::String&)> onGestureEnd;
    Feeds feeds;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void timerCallback() override;

    // Geometry and state, for the editor's layout and for tests.
    int rowCount() const;
    juce::Rectangle<int> gridBounds() const;
    juce::Rectangle<int> cellBounds (int row, int step) const;
    juce::Rectangle<int> lockAreaBounds() const;
    juce::Rectangle<int> reverseBoxBounds() const;
    juce::Rectangle<int> modeBoxBounds (int row) const;
    juce::Rectangle<int> soloBoxBounds (int row) const;
    juce::Rectangle<int> muteBoxBounds (int row) const;
    int getRowHeight() const noexcept { return rowHeight; }
    int getSelectedRow() const noexcept { return selectedRow; }
    int getSelectedStep() const noexcept { return selectedStep; }
    int getDragMode() const noexcept { return dragMode; }
    bool isNotSequenceStyle() const noexcept { return notSequenceStyle; }
    juce::Slider& lockKnob (int index) { return *lockKnobs[(size_t) juce::jlimit (0, 6, index)]; }
    juce::Label& lockLabel (int index) { return *lockLabels[(size_t) juce::jlimit (0, 7, index)]; }
    static int cycleLength (int mode) noexcept;
    // The help line under the grid, empty when none is shown.
    juce::String helpText() const;

    static constexpr int numLockKnobs = 7;

    // Height of the lock-knob area under the grid; the editor's layout sets it
    // from its knob size and lays the panel out again.
    int lockAreaHeight = 48;

private:
    void paintStepNumbers (juce::Graphics&) const;
    void paintPlayingSteps (juce::Graphics&, const TrackPattern&, int rows) const;
    void paintRow (juce::Graphics&, const TrackPattern&, int row, bool anySolo, bool freezeOn, int gridWidth) const;
    void paintLockArea (juce::Graphics&, const TrackPattern&) const;
    int currentTrack() const;
    int stepAtX (int x) const;
    bool hasValidSelection() const;
    void writePattern (const TrackPattern& pattern);
    void setCell (int row, int step, int length);
    void cycleRowMode (int row, int delta);
    void cycleReverse (int delta);
    void clearSelection();
    void syncLockControls();
    void updateStyleState();
    void onLockValueChange (int index);
    void onLockDragStart (int index);
    void onLockDragEnd (int index);
    float parameterValue (const char* id) const;
    int stepCounter() const;

    TrackPattern patternOf (int track) const;

    TrackFeeds trackFeeds;
    juce::AudioProcessorValueTreeState& parameters;
    // Read every tick: each name is looked up once, then read through its pointer.
    panel::RawReads reads { parameters };
    int rowHeight = 30;
    int dragMode = 0;
    int dragRow = -1;
    int dragStep = -1;
    int selectedRow = -1;
    int selectedStep = -1;
    int lastTrack = -1;
    bool notSequenceStyle = false;
    bool syncingControls = false;
    std::array<std::unique_ptr<juce::Slider>, numLockKnobs> lockKnobs;
    std::array<std::unique_ptr<juce::Label>, 8> lockLabels;
    int lastRowCount = -1;
    int lastStepCounter = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencePanel)
};
} // namespace granular
