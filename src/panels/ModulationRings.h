#pragma once

#include <JuceHeader.h>

#include "engine/ModulationMaths.h"
#include "lookandfeel/ModulatedKnob.h"

#include <array>
#include <functional>
#include <vector>

class GranularSynthAudioProcessor;

namespace granular
{
// Computes, every 33 ms, the modulation range and live value mark of every
// registered knob of the active track and writes them into the knob's
// ModulatedKnob part. A steady ring causes no repaint. Message thread only.
class ModulationRings : private juce::Timer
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
        std::function<GranularEngine::PublishedRates (int track)> publishedRates;
        std::function<std::array<GranularEngine::EnvelopeEffectView, 2> (int track)> envelopeViews;
        std::function<float (int track, int destination)> destinationModulation;
        std::function<bool (int track)> sceneMorphApplied;
    };

    explicit ModulationRings (GranularSynthAudioProcessor& processor);
    ~ModulationRings() override;

    void addKnob (juce::Component* component);
    void updateRings();
    void start() { startTimer (33); }

    EngineFeeds engineFeeds;
    const std::vector<KnobEntry>& entries() const noexcept { return knobs; }

private:
    void timerCallback() override { updateRings(); }
    float routeAmount (int track, int source, int destination) const;

    GranularSynthAudioProcessor* processor;
    std::vector<KnobEntry> knobs;
};
} // namespace granular
