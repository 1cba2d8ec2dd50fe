#pragma once

#include <JuceHeader.h>

#include "lookandfeel/SharedTimer.h"
#include "panels/PanelDrawing.h"

#include <array>
#include <functional>

namespace granular
{
// 20 log10 (gain) floored at -100 dB; -100 for a gain at or below 0.
float gainToDecibels (float gain) noexcept;

// The mixer strip: the four track volumes, the master gain and the four bus
// reverb sends as faders drawn by the panel, a dB scale, the output peak
// meters, the gain-reduction meter and the loudness readout. Polls every 33 ms
// and repaints only when a shown value moved. Message thread only.
class MasterPanel : public juce::Component, private SharedTimer
{
public:
    static constexpr int numStrips = 9;

    // The master bus's gain-reduction maxima (dB), taken with an exchange
    // against 0; empty functions read 0.
    struct Feeds
    {
        std::function<float()> takeLimiterReductionMax;
        std::function<float()> takeTotalReductionMax;
    };

    // The strips' track side, the output meter and MIDI learn: the edited
    // track (clamped here), a track's Volume (dB) and where a new one goes,
    // the MIDI learn target id of a track's Volume, the true peaks taken
    // since the last read (left, right), the loudness readings and their
    // reset, and the learn state and requests. An empty feed reads as
    // track 0, 0 dB, silence, nothing armed, and drops the request.
    struct TrackFeeds
    {
        std::function<int()> activeTrack;
        std::function<float (int track)> trackVolumeDb;
        std::function<void (int track, float db)> setTrackVolumeDb;
        std::function<juce::String (int track)> trackVolumeTarget;
        std::function<float()> takeTruePeakLeft, takeTruePeakRight;
        std::function<float()> shortTermLufs, integratedLufs;
        std::function<void()> resetLoudness;
        std::function<juce::String (int controller)> learnedTarget;
        std::function<bool()> learnArmed;
        std::function<juce::String()> learnTarget;
        std::function<void (const juce::String&target)> beginLearn, removeMappings, setLastTouched;
        std::function<void()> cancelLearn;
    };

    MasterPanel (TrackFeeds trackFeeds, juce::AudioProcessorValueTreeState& parameters);
    ~MasterPanel() override;

    Feeds feeds;
    int knobExtent = 68;
    int knobWidth = 60;
    juce::Rectangle<int> masterSection, spaceSection, dynamicsSection, spaceKnobArea, dynamicsKnobArea;

    float getStripValue (int strip) const;
    void setStripValue (int strip, float position);
    juce::RangedAudioParameter* getStripParameter (int strip) const;
    juce::Rectangle<float> thumbRect (int strip, float position) const;
    static juce::String sendParameterId (int send);
    static float stripPosition (int strip, float decibels) noexcept;
    juce::String headerText() const;
    juce::String loudnessText() const;
    void buildMidiLearnMenu (juce::PopupMenu& menu, int strip) const;
    void onMidiLearnMenuResult (int result, int strip, bool armedHere, bool armedLast);

    // State the tests look at.
    float getPeakLeftDb() const noexcept { return peakLeftDb; }
    float getPeakRightDb() const noexcept { return peakRightDb; }
    float getReductionDb() const noexcept { return reductionDb; }
    int getFocusedStrip() const noexcept { return focusedStrip; }
    juce::Rectangle<float> getGroove (int strip) const { return stripTrack[(size_t) juce::jlimit (0, 8, strip)]; }
    juce::Rectangle<float> getNameRow() const noexcept { return nameRow; }
    juce::Rectangle<int> getLoudnessResetRect() const noexcept { return loudnessResetRect; }
    void tick() { timerCallback(); }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void paintStripThumbs (juce::Graphics&);
    void paintScale (juce::Graphics&);
    void timerCallback() override;
    juce::String targetId (int strip) const;
    int lowestControllerFor (const juce::String& target) const;
    int stripAt (juce::Point<float> p) const;

    bool learnArmedFor (const juce::String& target) const;

    TrackFeeds trackFeeds;
    juce::AudioProcessorValueTreeState& parameters;
    // The master and send values are read every tick.
    panel::RawReads reads { parameters };
    juce::Rectangle<float> sendNameRow, scaleRect;
    std::array<juce::Rectangle<float>, numStrips> stripTrack, stripSlot;
    juce::Rectangle<float> nameRow, meterL, meterR, grMeter;
    juce::Rectangle<int> loudnessRect, loudnessResetRect;
    float peakLeftDb = -200.0f, peakRightDb = -200.0f, reductionDb = 0.0f;
    float shortTermLufs = -200.0f, integratedLufs = -200.0f;
    std::array<float, 14> shown {};
    juce::Rectangle<int> changedArea (const std::array<float, 14>& values) const;
    bool forceRepaint = true;
    int draggedStrip = -1;
    int focusedStrip = 4;
    int shownFocusedStrip = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterPanel)
};
} // namespace granular
