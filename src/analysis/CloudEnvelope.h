#pragma once

#include <JuceHeader.h>

#include "analysis/Fft.h"
#include "analysis/OnsetDetector.h"
#include "core/CloudEnvelopeSettings.h"
#include "core/ModulationState.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace granular
{
// One cloud envelope of a track: the ADSR generator, its on/off fade, and the
// follower that turns a track's audio into a 0..1 control value. Stepped once
// per audio sample by the thread that runs the track's grain job; the
// published outputs are single words the next block's matrix and the displays
// read. Sized by allocate() on the message thread; nothing else allocates.
struct core::CloudEnvelopeFollower
{
    static constexpr int spectrumSize = 1024;
    static constexpr int spectrumHop = 512;

    CloudEnvelopeFollower() = default;
    CloudEnvelopeFollower (const CloudEnvelopeFollower&) = delete;
    CloudEnvelopeFollower& operator= (const CloudEnvelopeFollower&) = delete;

    // Message thread: the spectrum ring, buffers, window and transform, and the
    // onset detector for a sample rate. Keeps what is already sized.
    void allocate (double sampleRate);

    // Clears the generator, fade, follower and outputs; a fade time above 0
    // sets the fade's ramp length. Never allocates.
    void prepare (double sampleRate, double fadeSeconds, bool enabled) noexcept;

    double sampleRate = 44100.0;

    // Generator
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> level;
    std::int32_t stage = 0; // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    float segmentStart = 0.0f;
    float segmentEnd = 0.0f;
    std::int32_t segmentRemaining = 0;
    bool previousGate = false;
    bool started = false;
    bool peakEvent = false;
    bool endEvent = false;
    bool startedWithoutGate = false;
    bool eventCounts = true;
    float timeRemainder = 0.0f;

    // Synced loop
    double loopLastPosition = 0.0;
    double loopLastCycle = 0.0;
    double loopLastRate = 0.0;
    bool loopValid = false;

    bool triggered = false;

    // Synced follow
    double followLastPosition = 0.0;
    double followLastCycle = 0.0;
    bool followValid = false;
    std::int32_t captureCount = 0;
    float capturedPeak = 0.0f;
    float syncedOutput = 0.0f;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fade;

    // Follower
    float bandState[2] {};
    float slotOutput[2] {};
    float slotPeak[2] {};
    float followedValue = 0.0f;
    float medium = 0.0f;
    float fast20 = 0.0f;
    float slow30 = 0.0f;
    std::int32_t holdCount = 0;
    OnsetDetector onset;
    bool onsetResetPending = true;
    bool onsetUsed = false;
    std::vector<float> ring;
    int ringWrite = 0;
    int hopCountdown = spectrumHop;
    float brightness = 0.0f;
    float flux = 0.0f;
    std::vector<float> previousSpectrum;
    std::unique_ptr<Fft> fft;
    std::vector<float> work;
    std::vector<float> window;

    // Outputs of the last sample
    float curved = 1.0f;
    float fadeValue = 0.0f;
    float densityMultiplier = 1.0f;
    float sizeMultiplier = 1.0f;
    float sprayMultiplier = 1.0f;
    float positionOffset = 0.0f;
    float levelOutput = 0.0f;

    // Published: the followed value (by the block render), then the outputs at
    // the end of each rendered block.
    std::atomic<float> publishedFollowed { 0.0f };
    std::atomic<float> publishedLevel { 0.0f };
    std::atomic<float> publishedPosition { 0.0f };
    std::atomic<float> publishedSize { 1.0f };
    std::atomic<float> publishedDensity { 1.0f };
    std::atomic<float> publishedSpray { 1.0f };
};

// The per-voice stagger factors of one envelope, for the grain job's copies.
struct EnvelopeStagger
{
    bool staggerOn = false;
    double timeScales[5] { 1.0, 1.0, 1.0, 1.0, 1.0 };
    float offsets[5] {};
};

namespace modulation
{
// Clamps a curve value and returns 4^curve (exactly 1 for 0).
float envelopeCurveExponent (float curve) noexcept;

// Band filter coefficients of a follower band (0 Full leaves them alone).
void setFollowerBand (core::CloudEnvelopeSettings& s, int band, double sampleRate) noexcept;

// Starts a linear segment from the current level to `target` over `seconds`.
void rampEnvelopeTo (core::CloudEnvelopeFollower& env, double seconds, float target) noexcept;

// The envelope's curve applied inside the current segment's range.
float applyEnvelopeCurve (const core::CloudEnvelopeFollower& env, const core::CloudEnvelopeSettings& s,
                          float level) noexcept;

// One sample of the ADSR generator; returns the curved value.
float advanceEnvelope (core::CloudEnvelopeFollower& env, const core::CloudEnvelopeFollower& other,
                       const core::CloudEnvelopeSettings& s, int sampleIndex, bool gate, bool trigger,
                       bool timeModulated, float speed, double timeScale) noexcept;

// One sample into the envelope's onset detector.
bool detectEnvelopeOnset (core::CloudEnvelopeFollower& env, const core::CloudEnvelopeSettings& s, float x) noexcept;

// One analysis slot (0 or 1) of the follower for rectified input r.
float followModeValue (core::CloudEnvelopeFollower& env, const core::CloudEnvelopeSettings& s, int mode, int slot,
                       float r) noexcept;

// The band filter, already halved: what the follower and the onset trigger see.
float followerInput (core::CloudEnvelopeFollower& env, const core::CloudEnvelopeSettings& s, float x) noexcept;

// One sample of the follower from a band-filtered, halved input; returns its
// value before the curve.
float followerStep (core::CloudEnvelopeFollower& env, const core::CloudEnvelopeSettings& s, int sampleIndex,
                    float x) noexcept;

// The 1024-point spectrum of the follower's ring: brightness and flux.
void analyseFollowerSpectrum (core::CloudEnvelopeFollower& env) noexcept;

// One sample of a cloud envelope. `input` is the followed or triggering track's
// sample at this point (the caller reads it; it is taken as 0 when
// `traceBuffersFit` is off); `other` is the track's other envelope.
void processCloudEnvelope (core::CloudEnvelopeFollower& env, const core::CloudEnvelopeFollower& other,
                           const core::CloudEnvelopeSettings& s, int sampleIndex, bool gate, float input,
                           bool traceBuffersFit, bool timeModulated, float speed) noexcept;

// The time-modulation speed, 4^s with s = sum of amount x source value,
// limited to -2..2.
float envelopeTimeSpeed (const float* amounts, const float* sourceValues) noexcept;

// Copies the last sample's outputs to the published words.
void publishCloudEnvelope (core::CloudEnvelopeFollower& env) noexcept;

// The five voice factors of an envelope's stagger.
void updateEnvelopeStagger (EnvelopeStagger& out, float stagger, bool densityFollowsNotes, bool enabled,
                            bool following) noexcept;
} // namespace modulation
} // namespace granular
