#pragma once

#include <JuceHeader.h>

#include "lookandfeel/SharedTimer.h"
#include "dsp/AudioTap.h"

#include <array>
#include <functional>
#include <vector>

namespace granular
{
// The master section's oscilloscope: the newest 20 ms of the output, taken
// from a rising zero crossing, with the ten previous traces fading behind it.
// Drains the scope tap every 33 ms while showing. Takes no mouse input.
// Message thread only.
class ScopeDisplay : public juce::Component, private SharedTimer
{
public:
    static constexpr int historySize = 24000;
    static constexpr int scratchSize = 4096;
    static constexpr int traceCount = 11;

    ScopeDisplay (AudioTap* scopeTap, std::function<double()> sampleRate);
    ~ScopeDisplay() override;

    juce::Rectangle<float> getPlotArea() const;
    // Window length and trigger search end for a sample rate function value.
    static int windowLength (double sampleRate) noexcept;
    static int searchEnd (double sampleRate) noexcept;

    // State the tests look at.
    int tracesFilled() const noexcept { return filled; }
    const std::vector<float>& trace (int stepsOld) const;
    int lastTriggerOffset() const noexcept { return lastTrigger; }
    void tick() { timerCallback(); }
    // Analyses even when not showing (for headless tests).
    void setAnalyseHidden (bool on) noexcept { analyseHidden = on; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    float sampleAt (std::int64_t index) const noexcept;

    AudioTap* tap;
    std::function<double()> sampleRateFunction;
    std::vector<float> history;
    int writeIndex = 0;
    std::vector<float> scratch;
    std::array<std::vector<float>, traceCount> traces;
    int newest = 0;
    int filled = 0;
    int lastTrigger = 0;
    bool analyseHidden = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeDisplay)
};
} // namespace granular
