#pragma once

#include <JuceHeader.h>

#include "core/DisplayViews.h"
#include "dsp/WindowShapes.h"
#include "lookandfeel/SharedTimer.h"

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace granular
{
// The grain window of the active track as the engine applies it: the curve,
// the band it sweeps under vary, the alternative window, an attack tick and
// every sounding grain as a dot. The tables are rebuilt only when a shaping
// setting changed. Repaints every 33 ms while showing. Takes no mouse input.
// Message thread only.
class WindowScope : public juce::Component, private SharedTimer
{
public:
    using WindowFeed = std::function<core::WindowView()>;
    using GrainFeed = std::function<int (core::GrainVisualInfo* out, int maxCount)>;

    WindowScope (WindowFeed windowFeed, GrainFeed grainFeed);
    ~WindowScope() override;

    float valueAt (float x, float varyOffset) const;
    float tableValue (float x, float varyOffset) const;
    float rippleValue (float x, float varyOffset) const;
    std::pair<float, float> edgesFor (float varyOffset) const;
    float levelToY (float v) const;
    static juce::String percentText (float x);
    static juce::String curveText (float x);

    // The table refresh paint runs first; exposed so tests can see rebuilds.
    void refreshTables();
    int tableBuilds() const noexcept { return builds; }
    bool isSigned() const noexcept { return signedDisplay; }
    int grainsLastFrame() const noexcept { return grainsDrawn; }
    juce::String headerText() const;
    juce::String footerText() const;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    void layout();

    WindowFeed windowFeed;
    GrainFeed grainFeed;
    bool textured = false;
    bool signedDisplay = false;
    float sincRing = 0.0f;
    std::vector<core::GrainVisualInfo> grains;
    std::array<float, kWindowTableSize> windowTable {};
    std::array<float, kWindowTableSize> alternateTable {};
    bool alternateShown = false;
    core::WindowMeasure tableMeasure {};
    std::array<float, 2> edgeCache { 0.5f, 0.5f };
    float minAttackMs = 0.5f;
    float minReleaseMs = 2.0f;
    core::WindowView builtView {};
    core::WindowView view {};
    bool tablesBuilt = false;
    int grainsDrawn = 0;
    int builds = 0;
    float plotY = 0.0f, plotH = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowScope)
};
} // namespace granular
