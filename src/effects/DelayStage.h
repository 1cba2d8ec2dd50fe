#pragma once

#include <JuceHeader.h>

#include "core/SineLawSmoother.h"
#include "dsp/DspPrimitives.h"
#include "dsp/LagrangeDelayLine.h"
#include "dsp/PhaseRotator.h"
#include "dsp/LinearRamp.h"

#include <vector>

namespace granular::fx
{
using MainDelayLine = LagrangeDelayLine;

// The delay's tap pattern: up to 16 taps between the start and the full delay,
// placed by a power curve, weighted by a decay, normalised to constant power
// and panned alternately.
struct TapLayout
{
    static constexpr int maxTaps = 16;
    struct Taps
    {
        int count = 0;
        float positions[maxTaps] {};
        float gains[maxTaps] {};
        float left[maxTaps] {};
        float right[maxTaps] {};
    };
    Taps taps; // the current layout
    Taps oldTaps; // the layout a jump started from
    float key[5] { -9.0f, -9.0f, -9.0f, -9.0f, -9.0f }; // shape, width, count, held delay, feedback

    void invalidate() noexcept;
    // Recomputes the layout unless shape, width, count, held delay and feedback
    // all equal the cache key (the full delay D is not part of it).
    void update (float shape, float width, float count, float D, float E, float fb) noexcept;
    // Whether the running shape ramp would move a tap by more than 40 ms.
    static bool shapeJumps (const LinearRamp& shape, float countTarget, float timeMs) noexcept;
};

// The three-head tape echo's memory and heads; two channels.
struct TapeEcho
{
    static constexpr int longLength = 262400;
    static constexpr int fullCount = 1 << 30;

    double sampleRate = 44100.0;
    std::vector<float> headRings[2];
    std::vector<float> longRings[2];
    int headLength = 256;
    int headWrite = 0;
    int longWrite = 0;
    float heads[3] {}, oldHeads[3] {}, targetHeads[3] {};
    int headMask = 1, oldHeadMask = 1, requestedMask = 1;
    float headFade = 1.0f;
    float headFadeStep = 1.0f;
    bool initialised = false;
    double wowPhase = 0.0, flutterPhase = 0.0;
    PhaseRotator wowSine, flutterSine; // invalidated whenever the phases are set
    float wowOffset = 0.0f;
    bool frozen = false;
    int holdMask = 1;
    float wowRemoval = 0.0f;
    float wowRemovalStep = 1.0f;
    float lastHoldHead = -1.0f;
    int fillCount = fullCount;

    void prepare (double rate); // allocates: message thread only
    void reset() noexcept;
    void beginHeadChange() noexcept;
    // Linear read at p samples behind the write point of a ring; 0 before the
    // written part reaches it.
    float readHead (int channel, float p) const noexcept;
    // readHead of the first `channels` (1 or 2) channels at once.
    void readHeads (int channels, float p, float* out) const noexcept;
    float readLong (int channel, float p) const noexcept;
};

// The DELAY stage's state: smoothers, mode word, the hold, both memory sides'
// fades, the tape echo, the tap layout and the switch between two renders.
struct DelayStage
{
    static constexpr int fullCount = 1 << 30;

    LinearRamp time, feedback, repeatRate, intensity, tapShape, tapWidth, tapCount;
    core::SineLawSmoother mix; // target set once per block
    float holdValue = 0.0f; // the hold fade, 0..1
    float step = 1.0f; // the 10 ms input fade step
    int mode = 0; // bit 0 tape, bit 1 taps
    int oldMode = 0;
    int remainingSamples = 0; // the grain send's hold, copied per block
    bool fed = false;
    float toneCoefficient = 0.0f; // the tape feedback low-pass, 6 kHz
    float phases[2] {}; // the tape feedback low-pass states

    float plainInputGain = 1.0f, tapeInputGain = 1.0f;
    int writtenCount = fullCount;
    int plainIdle = 0, tapeIdle = 0;
    bool wasActive = true;
    float wetPower = 0.0f, inputPower = 0.0f, inputPeak = 0.0f;

    bool switching = false;
    int switchKind = 0;
    float switchPosition = 1.0f;
    float switchStep = 1.0f;
    int switchTail = 0;
    int switchCount = 0;
    float oldTimeMs = 0.0f;

    TapeEcho tape;
    TapLayout layout;

    // Sizes the tape memory and clears the running state (message thread);
    // `newMode` from the two switches.
    void prepare (double rate, int newMode);
    // Back to the state after prepare without allocating.
    void reset (int newMode) noexcept;
};

// Per-chunk inputs of the DELAY stage, read from the track's parameters.
struct DelaySettings
{
    float timeMs = 300.0f; // the effective delay time, already capped to the line
    float feedback = 0.0f;
    float repeatRate = 0.0f;
    float intensity = 0.0f;
    int echoHeads = 0;
    int tapCount = 1;
    float tapShape = 0.0f;
    float tapWidth = 0.0f;
    bool vintage = false;
    bool taps = false;
    bool hold = false;
    double sampleRate = 48000.0;
};

struct DelayChunk
{
    float* const* channels = nullptr;
    int numChannels = 0;
    int n = 0;
    int chunkStart = 0;
    int chainEnd = 0; // block samples the grain send must cover
    const float* sendLeft = nullptr; // the delay pair of the grain sends
    const float* sendRight = nullptr;
    int sendLength = 0;
    int sendHold = 0;
};

// The units the DELAY stage runs over: its state, the main delay line and the
// two feedback saturators (plain and taps; tape modes).
struct DelayUnits
{
    DelayStage& stage;
    MainDelayLine& line;
    HalfBandResampler& plainSaturator;
    HalfBandResampler& tapeSaturator;
    core::SineLawSmoother& mix;
    int lineChannels = 1; // channels the delay line and the saturators were prepared with
    // False writes the tape at every sample: the plain form the held-back
    // writes of a run must match.
    bool tapeWritesWait = true;
};

// Processes one chunk in place.
void renderDelayStage (DelayUnits units, const DelaySettings& settings, const DelayChunk& chunk) noexcept;

// The equal-power mix law with eased ends: wet and dry gains for a mix 0..1.
float delayWetGain (float mix) noexcept;
float delayDryGain (float mix) noexcept;
} // namespace granular::fx
