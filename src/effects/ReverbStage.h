#pragma once

#include <JuceHeader.h>

#include "core/SineLawSmoother.h"
#include "effects/FdnReverb.h"
#include "effects/PlateReverb.h"
#include "effects/ShimmerShifter.h"
#include "effects/SpringReverb.h"

namespace granular::fx
{
using LinearSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

struct ReverbStage;

// The fade that lets the reverb change its type without a click: out over
// 30 ms, the engines reset and reconfigured while silent, back in over 30 ms.
struct ReverbTypeSwitch
{
    LinearSmoother fade; // 1 when settled
    int currentType = 0; // the type the engines are set up for
    int requestedType = 0;
    bool switching = false;

    // Once per chunk with the clamped type.
    void setType (int t) noexcept;
    // One sample of the fade; performs the switch once the fade is silent.
    float advance (ReverbStage& stage, bool trackWarm) noexcept;
};

// The mirror values the stage reads once per chunk (unclamped).
struct ReverbSettings
{
    int type = 0;
    float size = 0.5f;
    float damping = 0.5f;
    float hold = 0.0f;
    float shimmer = 0.0f;
    int shift = 0;
};

// One chunk of the chain, processed in place, and the grains' direct send.
struct ReverbChunk
{
    float* const* channels = nullptr;
    int numChannels = 0;
    int n = 0;
    int chunkStart = 0;
    int chainEnd = 0;
    bool trackWarm = false;
    const float* sendLeft = nullptr;
    const float* sendRight = nullptr;
    int sendLength = 0; // samples the send buffers hold
    int sendHold = 0; // the reverb send's hold countdown
};

// The last stage of a track's chain: five types on three engines, the shimmer
// in the loop of the plate and the hall, an equal-power mix, the grains'
// direct send and an 8 s tail after everything goes quiet.
struct ReverbStage
{
    static constexpr float outputGains[5] = { 1.0f, 0.688f, 0.728f, 0.491f, 0.538f };
    static constexpr float plateShimmerGains[4] = { 1.0f, 0.7f, 0.7f, 0.78f };
    static constexpr float hallShimmerGains[4] = { 1.0f, 0.54f, 0.68f, 0.7f };

    ReverbTypeSwitch typeSwitch;
    PlateReverb plate; // input filter on
    SpringReverb spring;
    FdnReverb network;
    ShimmerShifter shimmer;
    LinearSmoother size, damping; // 250 ms
    int coefficientCountdown = 0;
    float appliedSize = -1.0f;
    float appliedDamping = -1.0f;
    int appliedType = -1;
    core::SineLawSmoother mix; // target set once per block
    float inputFade = 1.0f;
    float inputFadeStep = 1.0f;
    int tailCountdown = 0;
    bool tailRunning = false;
    bool wasActive = false;
    double sampleRate = 44100.0;
    float lawInput = 0.0f, lawDry = 1.0f, lawWet = 0.0f; // the last equal-power pair

    // Network room 0 Room, 1 Chamber, 2 Hall for a reverb type.
    static int roomFor (int type) noexcept;

    // Message thread: sizes every engine for the rate and sets the smoothers
    // and the type switch to the current settings. May allocate.
    void prepare (double fs, const ReverbSettings& settings);
    // Clears the engines, the shimmer and the tail without allocating.
    void reset (const ReverbSettings& settings) noexcept;
    // Clears the engines and the shimmer only.
    void clearEngines() noexcept;

    // Puts the current smoothed size and damping into the engine of a type.
    void applySizeDamping (int type) noexcept;
    // Reports activity of the current engine (its hold set or fading).
    bool engineActive() const noexcept;

    void process (const ReverbSettings& settings, const ReverbChunk& chunk) noexcept;

private:
    // What every sample of one chunk shares.
    struct ChunkContext
    {
        float* L = nullptr;
        float* R = nullptr;
        bool stereo = false;
        const float* sendL = nullptr;
        const float* sendR = nullptr;
        int offset = 0;
        bool sendLive = false;
        bool trackWarm = false;
        float shimmerAmount = 0.0f;
        int shift = 0;
    };

    void selectRoom (int type) noexcept;
    StereoFrame runEngine (int type, float left, float right) noexcept;
    // The 32-sample coefficient countdown while size or damping glide; true
    // on the samples whose coefficients are due.
    bool coefficientsDue() noexcept;
    // Sample i after the coefficients: the type fade, the mix law, the send,
    // the shimmer loop around engine (type, left, right) and the mix.
    template<typename Engine>
    void mixSample (const ChunkContext& context, int i, Engine&& engine) noexcept;
    void processSamples (const ChunkContext& context, int n) noexcept;
    // The plate rendered ahead a run at a time, its inputs taken after.
    void processPlateAhead (const ChunkContext& context, int n) noexcept;
    void renderPlateRun (int n, float* left, float* right) noexcept;
};
} // namespace granular::fx
