#pragma once

#include "dsp/DspPrimitives.h"
#include "effects/FmVoiceBank.h"
#include "effects/ModalBank.h"
#include "effects/StringVoice.h"
#include "effects/SympatheticStrings.h"

#include <JuceHeader.h>

#include <cstdint>
#include <memory>

namespace granular::fx
{
// Two-pole state-variable low-pass at a normalised cutoff (fraction of the
// rate, capped at 0.499).
struct BodyInputLowPass
{
    float g = 0.0f;
    float k = 1.25f;
    float a1 = 1.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    float rateFactor = 1.0f;

    void setCutoff (float normalisedCutoff, float damping) noexcept;
    void clear() noexcept { s1 = s2 = 0.0f; }
    float process (float x) noexcept;
};

// The four body voices' input low-passes side by side, each lane stepping as
// a BodyInputLowPass does, so that a voice sounds the same stepped alone or
// with the others.
struct BodyInputLowPassLanes
{
    alignas (16) float g[4] {};
    alignas (16) float k[4] { 1.25f, 1.25f, 1.25f, 1.25f };
    alignas (16) float a1[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (16) float s1[4] {};
    alignas (16) float s2[4] {};
    float rateFactor = 1.0f;

    void setCutoff (int v, float normalisedCutoff, float damping) noexcept;
    void clear() noexcept;
    float process (int v, float x) noexcept;
    // Steps voices 0..count-1 with in[0..3] into out[0..3]; the others keep
    // their state.
    void processFour (const float* in, int count, float* out) noexcept;
};

struct BodyDcBlocker
{
    float coefficient = 0.9997917f;
    float previousInput = 0.0f;
    float previousOutput = 0.0f;

    void clear() noexcept { previousInput = previousOutput = 0.0f; }
    float process (float x) noexcept;
};

// The four body voices' DC blockers side by side, as BodyDcBlocker each.
struct BodyDcBlockerLanes
{
    alignas (16) float coefficient[4] { 0.9997917f, 0.9997917f, 0.9997917f, 0.9997917f };
    alignas (16) float previousInput[4] {};
    alignas (16) float previousOutput[4] {};

    void clear() noexcept;
    float process (int v, float x) noexcept;
    // As BodyInputLowPassLanes::processFour.
    void processFour (const float* in, int count, float* out) noexcept;
};

// The pluck of one body voice in melody mode: a noise burst through a short
// feedback comb and a low-pass.
struct BodyExciter
{
    float g = 0.03142751f;
    float k = 1.0f;
    float a1 = 0.9686026f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    float ring[256] {};
    int ringIndex = 0;
    std::uint64_t random[2] { 0xd1b54a32d1927cc0ull, 0x94d049bb1330326dull };
    int burstCountdown = 0;
    float combDelay = 0.0f;
    float combFeedback = 0.0f;

    void reset() noexcept;
    // The low-passed comb output plus e (the caller DC-blocks it).
    float process (float e) noexcept;

private:
    float nextNoise() noexcept;
};

// Units of body voices 1..3 (the FM voices are all in the resonator's FM
// bank) and the per-voice input paths of voices 0..3.
struct alignas (32) BodyVoiceBank
{
    ModalBank modal[3];
    StringVoice string[3];
    BodyInputLowPassLanes input;
    BodyExciter exciter[4];
    BodyDcBlockerLanes dc;

    void reset() noexcept;
};

// Decimating and interpolating windowed-sinc pair that lets the resonator run
// at a half or a quarter of the track rate. Decimating then interpolating
// delays a signal by 24 x factor track samples.
struct BodyResampler
{
    static constexpr int ringSize = 97;
    static constexpr int outputRingSize = 32;

    static constexpr int frameWidth = 8; // the five inputs of a sample, padded

    int factor = 1;
    int taps = 25;
    float h[ringSize] {};
    // The inputs sample by sample, each frame written twice (at i and
    // i + ringSize) so that the filter reads the newest taps frames backwards
    // from one place, all five sums at once.
    alignas (16) float inFrames[2 * ringSize][frameWidth] {};
    int writeIndex = 0;
    float outRing[2][outputRingSize] {};
    int outIndex = 0;
    int phase = 0;

    void configure (int decimationFactor) noexcept;
    void clear() noexcept;
    // Stores one track-rate sample (and the voice inputs, or zeros when null).
    // Returns true when a decimated sample is due, written to decimated[0]
    // (main input) and decimated[1..4] (voice inputs, only when given).
    bool push (float x, const float* voiceInputs, float* decimated) noexcept;
    void pushOutput (StereoFrame frame) noexcept;
    StereoFrame interpolate() const noexcept;
};

// The BODY stage's resonator: one mono excitation (plus optional per-voice
// inputs) in, a stereo pair out, shaped by the Modal (0), String (1),
// Sympathetic (2) or FM Voice (3) model with 1, 2 or 4 voices. Model and
// voice-count changes fade out over 30 ms, reconfigure, and fade back in.
struct BodyResonator
{
    double internalRate = 48000.0;
    int decimation = 1;
    std::unique_ptr<BodyResampler> resampler;
    BodyInputLowPass inputFilter;

    ModalBank modalBank;
    StringVoice string;
    SympatheticStrings sympathetic;
    FmVoiceBank fmVoices;
    std::unique_ptr<BodyVoiceBank> voiceBank;

    float outputEnvelope = 0.5f;

    int requestedModel = 0;
    int pendingModel = 0;
    int activeModel = 0;
    int currentModel = 0;
    bool switchingModel = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> modelFade { 1.0f };

    int requestedVoiceCount = 1;
    int pendingVoiceCount = 1;
    int activeVoiceCount = 1;
    int voiceCount = 1;
    bool switchingVoices = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> voiceFade { 1.0f };

    float frequency = 220.0f;
    float rawFrequency = 220.0f;
    float structure = 0.5f;
    float brightness = 0.5f;
    float damping = 0.5f;
    float position = 0.5f;
    float lastFrequency = -1.0f;
    float lastStructure = -1.0f;
    float lastBrightness = -1.0f;
    float lastDamping = -1.0f;
    float lastPosition = -1.0f;
    int lastComputedModel = -1;
    bool parametersSet = false;

    int currentVoice = 0;
    float voiceFrequency[4] { 220.0f, 220.0f, 220.0f, 220.0f };
    bool perVoiceNotes = false;
    float voiceSemitones[4] {};
    float voiceHz[4] {};
    bool allVoicesInput = false;
    bool retriggerPending = false;

    bool melodyMode = false;
    bool strikePending = false;
    float melodyCutoff = 0.1f;

    bool chordSetValid = false;
    float chordSet[8] {};
    bool voiceSet4Valid = false;
    float voiceSet4[4] {};
    bool voiceSet2Valid = false;
    float voiceSet2[2] {};

    BodyResonator();

    void prepare (double sampleRate);
    void reset() noexcept;
    void setParameters (int model, float frequencyHz, float newStructure, float newBrightness, float newDamping,
                        float newPosition) noexcept;
    // voiceInputs: four per-voice inputs, or null.
    StereoFrame process (float x, const float* voiceInputs = nullptr) noexcept;

    void requestVoiceCount (int n) noexcept;
    void nextVoice() noexcept;
    void selectVoice (int v) noexcept;
    void setVoiceSemitones (int v, float semitones) noexcept;
    void setVoiceHz (int v, float hz) noexcept;
    void setPerVoiceNotes (bool flag) noexcept;
    void setAllVoicesInput (bool flag) noexcept;
    int voiceCountNow() const noexcept { return voiceCount; }
    int currentVoiceIndex() const noexcept { return currentVoice; }
    float voiceFrequencyOf (int v) const noexcept;

    void setMelodyMode (bool flag) noexcept;
    void setFollowMode (bool flag) noexcept;
    // Null means no set.
    void setChordTuning (const float* eightSemitones) noexcept;
    void setVoiceChordTuning (const float* fourSemitones, const float* twoSemitones) noexcept;
    void startImmediately() noexcept;

    // The track-rate delay of the body output relative to its input.
    int latencySamples() const noexcept { return decimation > 1 ? 24 * decimation : 0; }

private:
    StereoFrame renderInternal (float x, const float* voiceInputs) noexcept;
    StereoFrame renderVoices (float x, const float* voiceInputs, float gain) noexcept;
    StereoFrame outputStage (float left, float right, float drive) noexcept;
    float melodyStrike() noexcept;

    void updateInputFilters() noexcept;
    void computeVoiceCoefficients() noexcept;
    void recompute() noexcept;
    void applyVoiceCount (int n) noexcept;
    void resetModelUnit (int model) noexcept;
    void resetExciters() noexcept;

    ModalBank& modalOf (int v) noexcept { return v == 0 ? modalBank : voiceBank->modal[v - 1]; }
    StringVoice& stringOf (int v) noexcept { return v == 0 ? string : voiceBank->string[v - 1]; }
    FmVoiceControls& fmOf (int v) noexcept { return fmVoices.controls[v]; }
};
} // namespace granular::fx
