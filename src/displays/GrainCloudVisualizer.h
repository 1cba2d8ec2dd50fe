#pragma once

#include <JuceHeader.h>

#include "core/DisplayViews.h"
#include "displays/DotSprites.h"
#include "lookandfeel/SharedTimer.h"
#include "panels/PanelDrawing.h"

#include <array>
#include <functional>
#include <optional>

namespace granular
{
// The active track's sounding grains as a slowly turning 3-D cloud with
// fading trails, a floor grid and the Tal Vesmar figure, and a grain-load bar
// along the bottom. Dragging turns it, the wheel zooms, a double-click fills
// the parent and back. Reads parameters and the engine's published grain
// records; writes nothing. Message thread only.
class GrainCloudVisualizer : public juce::Component, private SharedTimer
{
public:
    // The engine's published views of a track. An empty feed reads as nothing
    // published (no grains, playhead 0.5).
    struct Feeds
    {
        std::function<int (int track, core::GrainVisualInfo* out, int capacity)> readGrainVisuals;
        std::function<double (int track)> getModulatedPlayhead;
    };

    // The edited track (clamped here); an empty feed reads as track 0.
    struct TrackFeeds
    {
        std::function<int()> activeTrack;
    };

    GrainCloudVisualizer (TrackFeeds trackFeeds, juce::AudioProcessorValueTreeState& parameters);
    ~GrainCloudVisualizer() override;

    // The plain colour the cloud sits on. Once known, the cloud lays it under
    // its rounded corners itself and is opaque, so the window under it is not
    // repainted with every frame; while it fills its parent, whose corners it
    // then covers, it is see-through again.
    void setBackdrop (juce::Colour colour);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    Feeds feeds;

    static constexpr int maxPoints = 320;
    static constexpr int trailCount = 2048;

    struct Point4
    {
        float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.5f;
    };

    // State, for tests.
    float getGrainLoad() const noexcept { return grainLoad; }
    float getActivity() const noexcept { return activity; }
    float getFigureAngle() const noexcept { return figureAngle; }
    float getLayerMix() const noexcept { return layerMix; }
    double getYaw() const noexcept { return yaw; }
    float getPitch() const noexcept { return pitch; }
    float getZoom() const noexcept { return zoom; }
    int getHold() const noexcept { return hold; }
    int getPointCount() const noexcept { return pointCount; }
    const Point4& getPoint (int i) const noexcept { return points[(size_t) juce::jlimit (0, maxPoints - 1, i)]; }
    int getTrailWriteIndex() const noexcept { return trailWrite; }
    const Point4& getTrail (int i) const noexcept { return trails[(size_t) juce::jlimit (0, trailCount - 1, i)]; }
    bool isFillingParent() const noexcept { return fillingParent; }

private:
    struct Projected
    {
        float x, y, scale, depth, l;
    };
    Projected project (float X, float Y, float Z) const noexcept;

    // What a cloud at rest is drawn from.
    struct StillLook
    {
        bool toned = false, kept = false;
        float dim = 0.0f;
        int width = 0, height = 0;
        float bar = 0.0f;
        bool operator== (const StillLook&) const noexcept;
    };
    StillLook stillLook() const;
    float barFillWidth() const noexcept;

    TrackFeeds trackFeeds;
    juce::AudioProcessorValueTreeState& parameters;
    panel::RawReads reads { parameters };
    float grainLoad = 0.0f;
    int idleTicks = 0;
    bool layerOn = false;
    float rotationTarget = 0.0f;
    float figureAngle = 0.0f;
    float layerMix = 0.0f;
    float panCentre = 0.0f;
    float playhead = 0.5f;
    float panSpread = 0.0f;
    float positionSpread = 0.0f;
    float activity = 0.0f;
    std::array<Point4, maxPoints> points {};
    int pointCount = 0;
    std::array<Point4, trailCount> trails {}; // {x, y, life, w}
    int trailWrite = 0;
    std::array<float, 9> bandLevel {}, bandPhase {}, bandFlash {};
    double yaw = 0.0;
    float pitch = 0.28f;
    float zoom = 1.0f;
    int hold = 0;
    juce::Point<float> lastMouse;
    double shimmerClock = 0.0;
    bool fillingParent = false;
    juce::Rectangle<int> savedBounds;
    DotSprites dotSprites;
    std::optional<StillLook> shownStill;
    std::optional<juce::Colour> backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrainCloudVisualizer)
};
} // namespace granular
