#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <vector>

namespace granular::fx
{
// The chain's view of one chunk: the output buffer's first (at most two)
// channels from the chunk start, processed in place.
struct ChunkView
{
    static constexpr int maxChannels = 2;
    float* channels[maxChannels] {};
    int numChannels = 0;
};

// Scans the chunk and records `stage` as the first non-finite stage at the
// first NaN or infinite sample; never changes the audio. Does nothing once a
// stage is recorded.
void checkStageFinite (const ChunkView& view, int n, int stage) noexcept;

// The history x1, x2, y1, y2 of one channel of the grain high-pass.
using HighPassHistory = float[4];

// The grain job's separate grain buses of a chunk, which the grain high-pass
// filters beside the chain input: each bus channel from the chunk start, the
// buses that carry signal, and each bus's own history per channel.
struct GrainBusChunk
{
    static constexpr int busCount = 21;
    float* channels[busCount][2] {};
    const bool* busSignal = nullptr;
    HighPassHistory (*history)[2] = nullptr; // busCount entries
};

// The 30 Hz high-pass on the chain input, blended in over 30 ms while the
// spawner's hold says grains need it.
struct GrainHighPass
{
    float blend = 0.0f;
    int hold = 0; // samples, written by the grain spawner
    double rate = 0.0;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    HighPassHistory history[2] {};

    void clearStates() noexcept;
    void reset() noexcept;
    void process (const ChunkView& view, int n, double fs, const GrainBusChunk* buses = nullptr) noexcept;

private:
    // One channel in place, the blend moving from `from` toward `target` by
    // `step` a sample; returns the blend reached.
    float filterChannel (float* x, int n, float from, float target, float step, HighPassHistory& h) const noexcept;
};

// The ring the chain input is written into, DC-blocked and soft-limited, for
// the grains to play from; the delay hold freezes a loop of it.
struct GrainFeedbackLoop
{
    juce::AudioBuffer<float> ring;
    std::vector<float> levels; // the energy map: mean square per 64 ring samples
    int length = 0; // ring length
    int writePosition = 0;
    bool clear = false;
    float dcCoefficient = 0.0f;

    // Loop state of the chain driver.
    bool active = false; // the loop runs
    int releaseCountdown = 0; // samples it keeps running after the amount went to 0
    bool ready = false; // the ring holds enough for the grains to read it
    int fill = 0;
    int pendingClear = 0; // upper end of the part of the ring still to clear
    double minimumAge = 0.0;
    float holdRamp = 0.0f;
    float holdStep = 1.0f;
    int loopLength = 0;
    std::int64_t loopStartTime = 0;
    std::int64_t sampleClock = 0;
    std::int64_t lastPatternEventTime = -1;
    float energyAccumulator = 0.0f;
    float dcLastIn[8] {};
    float dcLastOut[8] {};

    // The chain's per-chunk settings.
    struct Settings
    {
        float amount = 0.0f; // grainFeedbackAmount, unclamped
        double loopMs = 0.0; // the loop length in ms
        double beatPeriodMs = 0.0; // one bar
        bool holdOn = false; // delayHold
        int chainBlockLength = 0;
        double sampleRate = 44100.0;
    };

    // Starts the loop afresh; the ring is cleared lazily from the top down.
    void activate() noexcept;
    // Returns true when this chunk activated the loop.
    bool process (const ChunkView& view, int n, const Settings& settings) noexcept;

    static float softLimit (float x) noexcept;
};

// Copies the chunk into a live feedback ring from `position` on, wrapping;
// a mono chunk fills both channels of a two-channel ring.
void copyChunkToRing (juce::AudioBuffer<float>& ring, bool& ringClear, const ChunkView& view, int position,
                      int n) noexcept;
} // namespace granular::fx
