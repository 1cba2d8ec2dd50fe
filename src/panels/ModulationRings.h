#pragma once

#include <JuceHeader.h>

#include "core/DisplayViews.h"
#include "lookandfeel/ModulatedKnob.h"
#include "lookandfeel/SharedTimer.h"
#include "panels/PanelDrawing.h"
#include "params/ModulationRoutes.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace granular
{
// Computes, every 33 ms, the modulation range and live value mark of every
// registered knob of the active track and writes them into the knob's
// ModulatedKnob part. A steady ring causes no repaint. Message thread only.
class ModulationRings : private SharedTimer
{
public:
    struct KnobEntry
    {
        juce::Slider* slider = nullptr;
        ModulatedKnob* ring = nullptr;
        int destination = 0;
        int mappingKind = 0;
        bool showsNoteDivision = false;
    };

    // The values the engine publishes per track for the rings; an empty
    // function reads as nothing published (zeros, neutral views, no morph).
    struct EngineFeeds
    {
        std::function<core::PublishedRates (int track)> publishedRates;
        std::function<std::array<core::EnvelopeEffectView, 2> (int track)> envelopeViews;
        std::function<float (int track, int destination)> destinationModulation;
        std::function<bool (int track)> sceneMorphApplied;
    };

    // The edited track (clamped here) and a route's amount as the scene morph
    // left it in the track's mirror (route row of the route table); an empty
    // feed reads as track 0 and no amount.
    struct TrackFeeds
    {
        std::function<int()> activeTrack;
        std::function<float (int track, int routeRow)> morphedRouteAmount;
    };

    ModulationRings (TrackFeeds trackFeeds, juce::AudioProcessorValueTreeState& parameters);
    ~ModulationRings() override;

    void addKnob (juce::Component* component);
    void updateRings();
    void start() { startTimer (33); }

    EngineFeeds engineFeeds;
    const std::vector<KnobEntry>& entries() const noexcept { return knobs; }

private:
    void timerCallback() override { updateRings(); }
    float routeAmount (int track, int source, int destination) const;

    struct Terms;
    struct Reach;
    Terms readTerms() const;
    Reach reachOf (const KnobEntry& entry, const Terms& terms) const;
    float liveMark (const KnobEntry& entry, const Terms& terms, double centre) const;
    void updateRing (KnobEntry& entry, const Terms& terms) const;

    TrackFeeds feeds;
    juce::AudioProcessorValueTreeState& parameters;
    panel::RawReads reads { parameters };
    // A state's parameters are fixed once it is made, so this is asked once.
    const bool hasFreezeVariation = panel::hasParameter (parameters, "freezeVariation");
    std::vector<KnobEntry> knobs;
    std::array<std::atomic<float>*, modulation::numRoutes> routeValues {};
};
} // namespace granular
