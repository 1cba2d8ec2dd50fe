#pragma once

#include <cstdint>

// The engine-wide records, declared once below every unit that uses them.
//
// Each record is defined in the folder that owns it (grains/, analysis/, dsp/,
// core/, ...); the engine holds them in its track blocks and keeps every name
// nested as well (core::Grain is core::Grain), so code above the
// engine may use either spelling. Code below the engine uses core:: and never
// includes engine/.
namespace granular::core
{
inline constexpr int numTracks = 4;

// Read kernel of a grain.
enum class GrainInterpolation : std::uint8_t
{
    Sinc = 0, // 24-tap windowed sinc
    FixedCubic = 1, // Catmull-Rom with weights fixed at the start (whole-number step)
    Cubic = 2 // Catmull-Rom
};

// A track block: defined by the engine, which composes it of every
// subsystem's own region; below the engine only pointed to.
struct Track;

// Per-block parameters and modulation, read by the grain and effect jobs
struct ParameterSnapshot;
struct ModulationState;
struct RandomModulator;
struct StepLatch;
struct ModSourceValues;
struct CloudEnvelopeSettings;
struct CloudEnvelopeFollower;
struct SineLawSmoother;

// Grain windows
struct WindowModifiers;
struct WindowMeasure;
struct WindowView;
struct PublishedRates;
struct EnvelopeEffectView;

// What the displays read of the engine
struct PublishedRates;
struct EnvelopeEffectView;

// Grain generation
struct Grain;
struct GrainParams;
struct SourceLevels;
struct VoiceBuses;
struct DelayedGrain;
struct SpectralSmear;
struct SmearSource;
struct GrainLevelStats;
struct GrainStatSums;
struct GrainVisualInfo;
struct GrainSpan;

// Sample analysis and rhythm patterns
struct SampleAnalysis;
struct RetiredAnalysis;
struct SampleControl;
struct StepPattern;
struct StepEvent;
struct StepEventLists;
struct RhythmGrid;
struct FreezePattern;
struct FreezeRhythmSettings;
struct PatternVariation;
struct TrackAnalysisState;

// Freeze rhythm scheduling
struct FreezeClock;
struct FreezeEventInfo;
struct FreezeEventHistory;
struct FreezePositionMemory;
struct FreezeRepeatSlot;
struct FreezeVoiceState;
struct FreezeGrainSends;
struct DelayedFreezeGrain;
} // namespace granular::core
