#pragma once

#include <JuceHeader.h>

namespace granular
{
// The grain engine inside the processor: four track blocks, the render jobs and
// their helper threads, the send bus, the transport and the sample preview.
//
// Every subsystem keeps its per-track and per-grain records as types nested in
// the engine, each defined in its own folder (grains/, effects/, analysis/,
// harmony/, ...). They are only declared here, so this header stays light and
// the folders do not depend on one another; members holding them by value live
// in the track block, which is defined after all of them.
class GranularEngine
{
public:
    // Engine core and modulation
    struct Track;
    struct ParameterMirror;
    struct ParameterSnapshot;
    struct ModulationState;
    struct RandomModulator;
    struct StepLatch;
    struct ModSourceValues;
    struct TransportInfo;
    struct TransportResult;
    struct TimelineView;
    struct ChordSlot;
    struct SourceState;
    struct RenderJob;
    struct JobTable;
    class HelperThread;
    struct CloudEnvelopeSettings;
    struct CloudEnvelopeFollower;
    struct WindowModifiers;
    struct WindowMeasure;
    struct SineLawSmoother;
    struct GrainVisualInfo;
    struct WindowView;
    struct PublishedRates;
    struct LfoDisplayValues;
    struct RandomDisplayValues;
    struct EnvelopeEffectView;

    // Grain generation
    struct Grain;
    struct GrainParams;
    struct SourceLevels;
    struct VoiceBuses;
    struct DelayedGrain;
    struct SpectralSmear;
    struct GrainLevelStats;
    struct GrainStatSums;

    // Sample analysis and rhythm patterns
    struct SampleAnalysis;
    struct RetiredAnalysis;
    struct SampleControl;
    struct StepPattern;
    struct StepEvent;
    struct RhythmGrid;
    struct FreezePattern;
    struct FreezeRhythmSettings;
    struct PatternVariation;

    // Freeze rhythm scheduling
    struct FreezeClock;
    struct FreezeEventInfo;
    struct FreezeEventHistory;
    struct FreezePositionMemory;
    struct FreezeRepeatSlot;
    struct FreezeVoiceState;
    struct FreezeGrainSends;
    struct DelayedFreezeGrain;

    // Add declarations for further nested records here, one per line.
    struct StepEventLists;
    struct TrackAnalysisState;

    GranularEngine();
    ~GranularEngine();

private:
    JUCE_DECLARE_NON_COPYABLE(GranularEngine)
};
} // namespace granular
