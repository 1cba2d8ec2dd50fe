#pragma once

#include <JuceHeader.h>

#include "dsp/LfoShapes.h"
#include "lookandfeel/SharedTimer.h"

#include <array>
#include <functional>
#include <vector>

namespace granular
{
// One LFO of the active track as a small oscilloscope: the recent output
// recomputed from the LFO's own maths, a dashed stereo curve, a playhead at the
// present value on the right edge, a time grid and five texts. Polls its feeds
// every 33 ms while visible. Takes no mouse input. Message thread only.
class LfoScope : public juce::Component, private SharedTimer
{
public:
    struct Feeds
    {
        std::function<float()> value;
        std::function<float()> phase;
        std::function<bool()> enabled;
        std::function<bool()> running;
        std::function<bool()> held;
        std::function<double()> rate;
        std::function<juce::String()> rateText;
        std::function<int()> steps;
        std::function<float()> smooth;
        std::function<float()> stereoPhase;
        std::function<float()> tilt;
        std::function<float()> startPhase;
        std::function<juce::String()> triggerText;
        std::function<double()> beatsPerCycle;
        std::function<lfo::StepLatchView (int channel)> stepLatch;
    };

    struct TimeGrid
    {
        bool synced = false;
        double windowLength = 0.0;
        double minorStep = 0.0;
        int subdivisions = 1;
        juce::String label;
        std::vector<float> minorTicks;
        std::vector<float> majorLines;
    };

    LfoScope (juce::AudioProcessorValueTreeState& parameters, juce::String shapeParameterId, Feeds feeds);
    ~LfoScope() override;

    // The poll the timer runs (without the repaint).
    void refresh();
    float shapeValueAt (float x, double offset) const;
    std::vector<juce::Point<float>> buildCurve (double offset, int n, float xStart, double cyclesShown) const;
    TimeGrid buildTimeGrid (float plotWidth) const;
    static juce::String beatsText (double beats);
    double cyclesShown() const noexcept;
    int historySize() const noexcept { return historyCount; }
    int jumpPointsLastFrame() const noexcept { return lastJumpPoints; }

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    juce::AudioProcessorValueTreeState& parameters;
    juce::String shapeParameterId;
    Feeds feeds;
    int shape = 0;
    int steps = 1;
    float smooth = 0.0f;
    float stereoPhase = 0.0f;
    float startPhase = 0.0f;
    float tilt = 0.0f;
    float phase = 0.0f;
    float value = 0.0f;
    std::array<lfo::StepLatchView, 2> stepLatches {};
    double rate = 0.0;
    bool enabled = false;
    bool running = true;
    bool held = false;
    juce::String triggerText;
    std::array<float, 64> history {};
    int historyWrite = 0;
    int historyCount = 0;
    mutable int lastJumpPoints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoScope)
};
} // namespace granular
