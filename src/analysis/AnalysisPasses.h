#pragma once

#include "analysis/Fft.h"
#include "analysis/StepPattern.h"

#include <JuceHeader.h>

#include <array>
#include <cstdint>
#include <vector>

// The offline passes of the sample analysis. All run on the message thread over
// a whole sample, allocate what they need and take as long as the sample asks.
namespace granular
{
// Whole-buffer resampling with a Kaiser-windowed sinc kernel (exact polyphase
// for small integer ratios, interpolated phases otherwise). Invalid inputs give
// a plain copy.
juce::AudioBuffer<float> resampleForAnalysis (const juce::AudioBuffer<float>& buffer, double sourceRate,
                                              double targetRate);
// Half-band low-pass and decimation by two: max(1, length / 2) samples.
juce::AudioBuffer<float> decimateByTwo (const juce::AudioBuffer<float>& level);

// Marker positions of a sample at its own rate (ascending; none, or at least two).
void detectSampleOnsets (const juce::AudioBuffer<float>& buffer, double sampleRate, std::vector<int32_t>& onsets);

void measureSpectrum (const juce::AudioBuffer<float>& buffer, double sampleRate, const std::vector<int32_t>& onsets,
                      std::vector<float>& levels, std::vector<float>& brightness);
void classifyOnsetBands (const juce::AudioBuffer<float>& buffer, double sampleRate, const std::vector<int32_t>& onsets,
                         std::vector<uint8_t>& classes, std::vector<float>& strengths);
void measureBandPurity (const juce::AudioBuffer<float>& buffer, double sampleRate, const std::vector<int32_t>& onsets,
                        const std::vector<uint8_t>& classes, std::vector<float>& purities);

// The sample's mono mix through the kick, snare and hat bands, each as long as
// the sample (none for an empty sample).
struct MarkerBands
{
    std::array<std::vector<float>, 3> band;
};
MarkerBands filterMarkerBands (const juce::AudioBuffer<float>& buffer, double sampleRate);

void measureMarkerLengths (const juce::AudioBuffer<float>& buffer, double sampleRate,
                           const std::vector<int32_t>& onsets, const std::vector<uint8_t>& classes,
                           std::vector<int32_t>& lengths);
// The same over bands filtered once for every set of classes; a marker whose
// band is missing is measured on the channels themselves.
void measureMarkerLengths (const juce::AudioBuffer<float>& buffer, double sampleRate,
                           const std::vector<int32_t>& onsets, const std::vector<uint8_t>& classes,
                           const MarkerBands& bands, std::vector<int32_t>& lengths);
float segmentPeak (const juce::AudioBuffer<float>& buffer, int start, int length);
void measureLoudnessCurves (const juce::AudioBuffer<float>& buffer, double sampleRate, double windowSeconds,
                            std::vector<int32_t>& frameStarts, int32_t& hop, std::vector<float>& gains);

void findStrongestMarkerPerClass (const std::vector<uint8_t>& classes, const std::vector<float>& strengths,
                                  const std::vector<float>& purities, int32_t out[3]);
int32_t chooseLongestHatMarker (const std::vector<uint8_t>& classes, const std::vector<float>& strengths,
                                const std::vector<float>& purities, const std::vector<int32_t>& lengths);
int32_t chooseMainMarker (const juce::AudioBuffer<float>& buffer, double sampleRate, const std::vector<int32_t>& onsets,
                          const std::vector<uint8_t>& classes, const std::vector<float>& strengths,
                          const std::vector<float>& purities, const std::vector<int32_t>& lengths);

void buildMarkerSteps (const std::vector<int32_t>& onsets, const std::vector<uint8_t>& classes,
                       const std::vector<float>& strengths, double sampleRate, int64_t sampleLength,
                       core::StepPattern& pattern);

namespace analysis_detail
{
// Nearest integer, halves away from zero.
inline int64_t roundHalfAway (double x) { return static_cast<int64_t> (std::round (x)); }
// Smallest power of two >= n, starting from 64; returns its order.
int orderAtLeast (int n);
} // namespace analysis_detail
} // namespace granular
