#pragma once

#include <JuceHeader.h>

#include "lookandfeel/SharedTimer.h"

#include <array>
#include <functional>

namespace granular
{
// The Random source of the active track: its loop of up to 32 values as bars
// around a centre line, shaped exactly as the engine shapes them, the slot now
// playing highlighted, and two text rows. Polls every 33 ms while visible and
// repaints only on a change. Takes no mouse input. Message thread only.
class RandomScope : public juce::Component, private SharedTimer
{
public:
    struct Feeds
    {
        std::function<bool()> enabled;
        std::function<bool()> playing;
        std::function<int()> rate;
        std::function<float()> spread;
        std::function<float()> dejaVu;
        std::function<float()> maxStep;
        std::function<float()> bias;
        std::function<int()> length;
        std::function<float (int slot, bool& valid)> loopValue;
        std::function<int()> loopIndex;
        std::function<float()> output;
        std::function<float()> stepValue;
    };

    explicit RandomScope (Feeds feeds);
    ~RandomScope() override;

    // The poll the timer runs; returns whether anything changed.
    bool refresh();
    static juce::String rateName (int rate);
    float shapedValue (int slot) const noexcept { return shapedValues[(size_t) juce::jlimit (0, 31, slot)]; }

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    Feeds feeds;
    bool enabled = false;
    bool playing = true;
    int rate = 0;
    int length = 8;
    int loopIndex = 0;
    float spread = 0.5f;
    float dejaVu = 0.0f;
    float maxStep = 1.0f;
    float bias = 0.0f;
    float output = 0.0f;
    float stepValue = 0.0f;
    std::array<float, 32> loopValues {};
    std::array<bool, 32> loopValid {};
    std::array<float, 32> shapedValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomScope)
};
} // namespace granular
