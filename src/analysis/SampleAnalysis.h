#pragma once

#include "analysis/StepPattern.h"

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace granular
{
// The immutable analysis of one loaded sample. Built on the message thread by
// analyseSample, then only read once published. Positions and lengths are in
// samples at analysisRate unless a field says otherwise.
struct core::SampleAnalysis
{
    std::array<juce::AudioBuffer<float>, 6> mipLevels; // mono chain, level k at rate / 2^k
    juce::AudioBuffer<float> sourceBuffer; // all channels at sourceRate, non-finite samples zeroed
    double sourceRate = 44100.0;
    std::shared_ptr<const juce::AudioBuffer<float>> resampledBuffer; // empty when no resampling was needed
    double resampledRate = 0.0;
    std::vector<int32_t> onsets;
    std::vector<int32_t> sourceOnsets; // the markers at sourceRate
    double analysisRate = 44100.0;
    double meanSegmentLength = 0.0;
    std::vector<float> onsetLevels;
    std::vector<float> onsetBrightness;
    std::vector<int32_t> markerLengths;
    std::array<std::vector<int32_t>, 5> loudnessFrames; // 0.05, 0.1, 0.2, 0.4, 0.8 s; quietest first
    std::array<int32_t, 5> loudnessHops {};
    std::array<std::vector<float>, 5> loudnessGains;
    std::vector<uint8_t> markerClasses; // 0 kick, 1 snare, 2 hat
    std::vector<uint8_t> reducedMarkerClasses; // the main marker, if any, as a kick
    std::vector<int32_t> reducedMarkerLengths;
    std::vector<float> markerStrengths;
    std::vector<float> markerPurities;
    std::vector<float> segmentPeaks;
    float maxSegmentPeak = 0.0f;
    StepPattern markerSteps;
    uint64_t analysisId = 0;

    const std::vector<uint8_t>& getMarkerClasses (bool reduced) const noexcept
    {
        return reduced && reducedMarkerClasses.size() == markerClasses.size() ? reducedMarkerClasses : markerClasses;
    }
    const std::vector<int32_t>& getMarkerLengths (bool reduced) const noexcept
    {
        return reduced && reducedMarkerLengths.size() == markerLengths.size() ? reducedMarkerLengths : markerLengths;
    }
};

// A replaced record waiting until the audio side can no longer reach it.
struct core::RetiredAnalysis
{
    std::unique_ptr<SampleAnalysis> record;
    uint64_t samplesAtRetire = 0;
    uint64_t generation = 0;
};

// The analysis fields of one track. The owning pointers, the retire list and the
// id counter belong to the message thread; the audio side reads the published
// pointers and keeps the stamps (samplesStarted, samplesAtIdle, blockGeneration,
// acknowledgedGeneration, lastSeenGeneration).
struct core::TrackAnalysisState
{
    std::unique_ptr<SampleAnalysis> currentAnalysis;
    std::vector<RetiredAnalysis> retiredAnalyses;
    std::atomic<const SampleAnalysis*> publishedAnalysis { nullptr };
    std::atomic<uint64_t> samplesStarted { 0 };
    std::atomic<uint64_t> samplesAtIdle { 0 };
    std::atomic<uint64_t> retireGeneration { 0 };
    uint64_t nextAnalysisId = 0;
    std::atomic<uint64_t> acknowledgedGeneration { 0 };
    std::atomic<uint64_t> blockGeneration { 0 };
    uint64_t lastSeenGeneration = 0;
    double currentSourceRate = 44100.0;
    double currentAnalysisRate = 44100.0;
    std::unique_ptr<SampleAnalysis> sharedAnalysis;
    std::atomic<const SampleAnalysis*> publishedSharedAnalysis { nullptr };
    double sharedAnalysisRate = 44100.0;
    int32_t sharedAnalysisSource = -1;
    uint64_t sharedAnalysisId = 0;
};

// Lowest and highest source rate a sample reader may report.
inline constexpr double minimumSourceRate = 1000.0;
inline constexpr double maximumSourceRate = 768000.0;
// What the sample loader reads at most; analyseSample refuses anything longer or wider.
inline constexpr double maximumSampleSeconds = 60.0;
inline constexpr int maximumSampleChannels = 2;
// Every source sample is clamped to +-this (about +96 dBFS) so that no sum of
// squares, spectrum or filter state in the analysis can leave the float range.
inline constexpr float maximumSampleMagnitude = 65536.0f;

// Analyses the buffer at sourceRate (0 or below: 44100) for targetRate (0 or
// below, or equal: no resampling), publishes the new record to the track and
// retires the old one. False, with the track unchanged and nothing allocated,
// for a buffer of fewer than 4 samples, no channel or more than two, longer than
// 60 s at its rate, or a rate that is not finite or lies outside 1 kHz .. 768 kHz.
// Non-finite samples read as silence and huge ones as +-maximumSampleMagnitude.
// Message thread only.
bool analyseSample (core::TrackAnalysisState& track, const juce::AudioBuffer<float>& buffer, double sourceRate,
                    bool keepAll, double targetRate);

// Frees the retired records the audio side can no longer reach; none with keepAll.
void trimAnalysisQueue (core::TrackAnalysisState& track, bool keepAll);

// The records the track holds: its current one, its copy of another track's
// and those waiting in its retire list. Message thread only.
size_t heldAnalysisRecords (const core::TrackAnalysisState& track) noexcept;

// Brings every track's shared copy in line with its freeze source (0 own, 1..4
// track 1..4); true when any copy was published, replaced or withdrawn.
bool shareTrackSource (const std::array<core::TrackAnalysisState*, 4>& tracks, const std::array<int, 4>& freezeSources,
                       bool previewPlaying);
} // namespace granular
