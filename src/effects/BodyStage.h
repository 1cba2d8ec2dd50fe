#pragma once

#include "core/SineLawSmoother.h"
#include "effects/BodyResonator.h"
#include "effects/HitDetector.h"
#include "effects/StrikeExciter.h"

#include <JuceHeader.h>

namespace granular::fx
{
// The per-16-sample group sums of the strum (four groups a frame) and the
// strum events of one block, as the grain job leaves them.
struct StrumFrames
{
    const float (*levels)[4] = nullptr;
    int frames = 0;
};

// Normalised weights of n voices (1, 2 or 4) from frame k's group sums:
// groups fold onto the voices; a silent or missing frame keeps the fallback.
void strumVoiceWeights (const StrumFrames& strum, int n, int k, const float* fallback, float* out) noexcept;

// Puts the root of a set of semitone offsets first: the offset nearest 0
// swaps into place 0, or place 0 becomes 0 when none is within half a
// semitone.
void rootFirst (float* offsets, int count) noexcept;

// What the BODY stage reads of its track for one chunk: the clamped and
// modulated parameters, the harmony it follows and the side bus.
struct BodySettings
{
    double sampleRate = 48000.0;
    int blockLength = 0;
    bool trackWarm = false;
    bool stereo = true;

    bool enabled = false;
    int model = 0; // ringsModel 0..5
    float frequencyHz = 220.0f;
    float frequencyModulation = 0.0f; // destination 13's sum
    float structure = 0.5f;
    float brightness = 0.5f;
    float damping = 0.5f;
    float position = 0.5f;
    float mix = 0.0f;
    int follow = 0;  // 0 off, 1 note, 2 scale
    int voices = 0;  // 0, 1, 2 -> 1, 2, 4 voices
    int strumGrains = 0;

    // Follow Note: the tracked note in semitones.
    float trackedNote = 0.0f;
    // Follow Scale: the pitch the body sits on (semitones over the base).
    float scalePitch = 0.0f;
    // Chord tunings (Sympathetic with Follow Scale): null when none.
    const float* chordSet8 = nullptr;
    const float* chordSet4 = nullptr;
    const float* chordSet2 = nullptr;

    // A gate change of the MIDI voices at the chunk start.
    bool gateChange = false;

    // Body side bus of the grain sends (null when not live).
    const float* sideBus[2] {};
    int sideBusLength = 0;
    float sideBusFloor = 0.0f;

    StrumFrames strum;

    // Strike.
    float strikeTune = 220.0f;
    float strikeDecayMs = 300.0f;
    float strikeColor = 0.3f;
    float strikeExcite = 0.5f;
    float structureModulation = 0.0f; // destination 14's sum
    int* strikePositions = nullptr; // block positions, ascending
    int* strikeCount = nullptr;           // consumed strikes are removed from the front
};

// The BODY stage of a track's chain and the Strike model that follows it.
struct BodyStage
{
    static constexpr int dryRingSize = 128;

    core::SineLawSmoother mixSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> frequencySmoother { 220.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> structureSmoother, brightnessSmoother,
        dampingSmoother;
    bool smoothersReady = false;
    double preparedRate = 0.0;

    bool running = false;
    float inputGain = 1.0f;
    float inputGainStep = 1.0f;
    float inputDc[2] {};
    float wetDc[2] {};
    float dcCoefficient = 0.0f;

    float dryRing[2][dryRingSize] {};
    int dryIndex = 0;
    int latency = 0;

    int retriggerHold = 0;
    int voiceTarget = 1;
    float previousTrackedNote = 0.0f;
    bool trackedNoteValid = false;
    bool detectorActive = false;

    float compensation = 1.0f;
    float compensationTarget = 1.0f;
    int compensationModel = -1;
    bool compensationFollowing = false;

    float voiceGains[4] { 1.0f, 0.0f, 0.0f, 0.0f };
    float nextVoiceGains[4] { 1.0f, 0.0f, 0.0f, 0.0f };
    int retriggerCount = 0;
    float displayFrequency = 220.0f;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> strikeMix { 0.0f };
    double strikeRate = 0.0;

    // Sets the rate-dependent constants and clears the stage; latency is the
    // resonators' decimation delay (0 at rates up to 48 kHz).
    void prepare (double rate, int latencySamples) noexcept;
    void reset (BodyResonator (&resonators)[2]) noexcept;

    void process (const BodySettings& s, BodyResonator (&resonators)[2], HitDetector& hitDetector, float* const* channels,
                  int numChannels, int chunkOffset, int n) noexcept;
    void processStrike (const BodySettings& s, StrikeExciter& exciter, float* const* channels, int numChannels,
                        int chunkOffset, int n) noexcept;

    static float modelGain (int model, int voiceCount) noexcept;
};
} // namespace granular::fx
