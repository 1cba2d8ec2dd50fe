#pragma once

#include "engine/GranularEngine.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace granular
{
// A track's live-input capture: the record buffer the cloud can play from, the
// return ring the effect chain feeds back into, and the level and feedback
// state of the capture.
struct GranularEngine::SourceState
{
    double sampleRate = 44100.0;
    int channels = 2;

    juce::AudioBuffer<float> recordBuffer;
    juce::AudioBuffer<float> filledView; // refers to recordBuffer's channels
    juce::AudioBuffer<float> returnRing;
    int recordLength = 0;
    int recordChannels = 0;
    int ringLength = 0;
    int ringChannels = 0;
    int ringDelay = 1;
    bool recordClear = false;
    bool ringClear = false; // the return ring holds +0.0 throughout
    int ringClearedRun = 0; // ring samples cleared at block starts since the chain last wrote it
    int clearedLength = 0;

    int writePos = 0;
    int recorded = 0;
    bool hasData = false;
    bool filling = false;
    std::atomic<std::uint8_t> resetRequest { 0 }; // raised by the processor, taken by the capture
    bool freezeHold = false; // the previous sample was held (frozen)
    int ringWritePos = 0;
    int ringWriteAtBlockStart = 0; // where the effect chain writes this block's output
    std::int64_t ringTotal = 0; // samples the ring advanced since reset

    std::array<float, 256> heldTable {}; // the first held samples, left
    std::array<float, 256> heldTable2 {}; // and right
    // The overview the display polls: minima and maxima per bin, each word
    // stored whole (core::publishWord).
    std::array<float, 1024> workTable {};
    std::array<float, 1024> workTable2 {};
    int holdCount = 0;
    int holdLength = 64;
    int holdStep = 1;

    float envFast = 0.0f;
    float envSlow = 0.0f;
    float envSlowRelease = 0.0f;
    int activeCount = 0;
    float peakMax = 0.0f;
    float level = 0.5f;
    float heldLevel = 0.5f;
    float smoothedGain = 1.0f;
    float smoothing = 0.01f;
    bool wasAuto = false;
    bool wasLive = false;
    float limitFast = 0.5f;
    float limitSlow = 0.5f;
    float smoothedFeedback = 0.0f;
    double meterLevel = 0.0;
    double meterDecay = 0.0; // per sample
    std::atomic<float> publishedInputLevel { 0.0f };

    int minFill = 64;
    std::int64_t learnStart = 44100;
    std::int64_t learnEnd = 264600;

    // Two-pole 40 Hz high-pass in the feedback path, then a one-pole low-pass.
    float filterDamping = 2.0f;
    float hpA1 = 0.0f, hpA2 = 0.0f, hpA3 = 0.0f;
    float hpState[2][2] {};
    float lowPassCoefficient = 0.0f;
    float lowPassState[2] {};
    float mixB = 0.5f;

    // Overview: markerA is the current bin, markerB the last written position.
    int markerA = -1;
    int markerB = -2;
    int binEnd = 0;
    float binMin = 0.0f;
    float binMax = 0.0f;

    // Published for the snapshot builder and the displays.
    std::atomic<int> validLength { 0 };
    std::atomic<int> writePosCopy { 0 };
    std::atomic<bool> fillingCopy { false };

    // Message thread: sizes the buffers (reusing them when the sizes hold) and
    // clears the capture. A rate that is not positive counts as 44100.
    void prepare (double sampleRate, int maximumBlockSize, int channels);
    // Any thread that owns the engine: empties the capture without allocating.
    void reset() noexcept;
};

// Audio thread, once per sub-block and track before the render: conditions the
// input (fixed or automatic gain, soft limit above 0.9), mixes in the track's
// own output as feedback in Live Input mode, and writes it into the record
// buffer unless the live track is frozen.
void captureLiveInput (core::Track& track, const juce::AudioBuffer<float>& input, int numSamples, int inputChannels,
                       float gainDb, float feedback, bool frozenLive, bool liveMode) noexcept;

// The buffer is cleared and, during the first pass, holds at least the
// minimum fill; afterwards it has data.
bool isLiveRecordReady (const GranularEngine::SourceState& live) noexcept;

// Clears the overview tables and bins.
void resetLiveCapture (GranularEngine::SourceState& s) noexcept;

// Zeroes both overview tables word by word, as the display reads them.
void clearOverview (GranularEngine::SourceState& s) noexcept;
} // namespace granular
