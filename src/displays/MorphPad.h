#pragma once

#include <JuceHeader.h>

#include "lookandfeel/SharedTimer.h"

#include <array>
#include <functional>

namespace granular
{
// The XY pad that morphs the current track between its four scenes: a drag
// writes "sceneMorph" (X) and "sceneMorphY" (Y) as one change gesture each,
// the four corners show which scenes are stored, a handle the parameter
// position and, while the morph is on, a ring the position the audio side
// applies. Polls at 33 ms while visible. Message thread only.
class MorphPad : public juce::Component, private SharedTimer
{
public:
    // The edited track (clamped here), the morph position the audio side
    // applies to a track (clamped here) and which of its four scenes are
    // stored; an empty feed reads as track 0, the top left corner, none stored.
    struct TrackFeeds
    {
        std::function<int()> activeTrack;
        std::function<juce::Point<float> (int track)> appliedPosition;
        std::function<std::array<bool, 4> (int track)> storedScenes;
    };

    MorphPad (TrackFeeds trackFeeds, juce::AudioProcessorValueTreeState& parameters);
    ~MorphPad() override;

    void visibilityChanged() override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void setFromMouse (juce::Point<float> position, bool beginGesture);

    // The pad square (L, T, s, s) for the current size.
    juce::Rectangle<float> padSquare() const noexcept;
    bool isShownStored (int scene) const noexcept { return shownStored[(size_t) juce::jlimit (0, 3, scene)]; }
    bool isDragging() const noexcept { return dragging; }

private:
    int currentTrack() const;

    TrackFeeds trackFeeds;
    juce::AudioProcessorValueTreeState& parameters;
    juce::RangedAudioParameter* morphXParameter = nullptr;
    juce::RangedAudioParameter* morphYParameter = nullptr;
    float shownX = 0.0f, shownY = 1.0f;
    float shownDisplayX = 0.0f, shownDisplayY = 1.0f;
    bool shownEnabled = false;
    std::array<bool, 4> shownStored {};
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorphPad)
};
} // namespace granular
