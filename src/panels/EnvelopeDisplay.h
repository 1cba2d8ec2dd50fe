#pragma once

#include <JuceHeader.h>

#include "lookandfeel/SharedTimer.h"

#include <array>
#include <functional>

namespace granular
{
// One cloud envelope of the active track as a small scope: the level over a
// window that scrolls to the left, a beat or quarter grid, the sustain level,
// a dot at the current level and four texts. Polls its feeds every 33 ms while
// visible. Takes no mouse input. Message thread only.
class EnvelopeDisplay : public juce::Component, private SharedTimer
{
public:
    struct ParamIds
    {
        juce::String attack, decay, sustain, release, curve, loop, enabled, source, band, trigger, sync, syncDivision;
    };

    struct Settings
    {
        float attackMs = 300.0f;
        float decayMs = 800.0f;
        float sustain = 0.7f;
        float releaseMs = 500.0f;
        float curve = 0.0f;
        bool loop = false;
        bool enabled = false;
        int source = 0;
        int band = 0;
        int trigger = 0;
        bool sync = false;
        int syncDivision = 4;
    };

    EnvelopeDisplay (juce::AudioProcessorValueTreeState& parameters, std::function<float()> levelFeed,
                     std::function<bool()> runningFeed, ParamIds ids);
    ~EnvelopeDisplay() override;

    static ParamIds paramIdsFor (int index);
    void setTempoFeed (std::function<double()> feed);

    // One poll at a time in ms on the high-resolution counter (the timer passes now).
    void tick (double nowMs);
    Settings readSettings() const;
    const Settings& getSettings() const noexcept { return settings; }
    int historyCount() const noexcept { return count; }

    static juce::String formatTime (double ms);
    juce::String stageSummaryText() const;
    juce::String modeText() const;
    double windowSeconds() const;
    double gridStepBeats (float plotWidth) const;
    static juce::String gridStepText (double beats);

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    double tempo() const;

    struct Sample
    {
        double timeMs = 0.0;
        float level = 0.0f;
    };

    juce::AudioProcessorValueTreeState& parameters;
    ParamIds ids;
    std::function<float()> levelFeed;
    std::function<bool()> runningFeed;
    std::function<double()> tempoFeed;
    Settings settings;
    std::array<Sample, 2048> history {};
    int writeIndex = 0;
    int count = 0;
    double latestTimeMs = 0.0;
    float latestLevel = 0.0f;
    bool latestRunning = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeDisplay)
};
} // namespace granular
