#pragma once

#include "core/EngineTypes.h"
#include "core/SineLawSmoother.h"
#include "effects/BodyResonator.h"
#include "effects/HitDetector.h"
#include "effects/StrikeExciter.h"
#include "harmony/Melody.h"
#include "harmony/Scales.h"

#include <JuceHeader.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace granular::fx
{
// The per-16-sample group sums of the strum (four groups a frame) and the
// strum events of one block, as the grain job leaves them.
struct StrumFrames
{
    const float (*levels)[4] = nullptr;
    int frames = 0;
};

// The strum of a track: the grains are dealt to four voice groups in turn,
// strumPeriod grains a group. The grain job labels the new grains, records
// an event at each group change and sums each group's window gains per 16
// samples; the BODY stage of the same block reads both.
struct StrumState
{
    static constexpr int maxEvents = 64;

    int strumPeriod = 0; // grains per group, 0 when the strum is off
    std::uint8_t strumGroup = 3; // the current group 0..3
    int strumCount = 1 << 30; // grains given the current group
    int strumEventCount = 0; // events of this block
    // Events, as parallel arrays: the block position, the new group, the five
    // body-tuning values of the grain that began it and its pitch.
    int eventTime[maxEvents] {};
    int eventGroup[maxEvents] {};
    float eventFirst[maxEvents] {};
    float eventSecond[maxEvents] {};
    bool eventSecondFlag[maxEvents] {};
    float eventReference[maxEvents] {};
    bool eventReferenceFlag[maxEvents] {};
    float eventPitch[maxEvents] {};
    // Frames of four group sums (4 floats a frame), one per 16 samples of
    // the largest block.
    std::vector<float> groupLevels;
    int groupLevelFrames = 0;

    int frameCapacity() const noexcept { return (int) (groupLevels.size() / 4); }
    // Sizes the frames for blocks of up to maxBlock samples (prepare only).
    void prepare (int maxBlock);
    // Group 3, count 2^30, no events or frames.
    void reset() noexcept;
    // The per-block start: the period for this block, events and frames cleared.
    void beginBlock (int period) noexcept;
    StrumFrames frames() const noexcept
    {
        return { groupLevels.empty() ? nullptr : reinterpret_cast<const float (*)[4]> (groupLevels.data()),
                 std::min (groupLevelFrames, frameCapacity()) };
    }
};

// Normalised weights of n voices (1, 2 or 4) from frame k's group sums:
// groups fold onto the voices; a silent or missing frame keeps the fallback.
void strumVoiceWeights (const StrumFrames& strum, int n, int k, const float* fallback, float* out) noexcept;

// One sample of the strum's feed to four voices: each voice's weight moves
// from `from` toward `to` by `share`, scales both channels' input into
// voiceInputs and adds the first channel's fed energy. The plain form steps
// one voice at a time; the other gives the same bits four at once.
void strumVoiceFeed (const float* from, const float* to, float share, const float (&u)[2], float (&voiceInputs)[2][4],
                     double (&energy)[4]) noexcept;
void strumVoiceFeedPlain (const float* from, const float* to, float share, const float (&u)[2],
                          float (&voiceInputs)[2][4], double (&energy)[4]) noexcept;

// Puts the root of a set of semitone offsets first: the offset nearest 0
// swaps into place 0, or place 0 becomes 0 when none is within half a
// semitone.
void rootFirst (float* offsets, int count) noexcept;

// What the BODY stage shows: its frequency, the chord set it tunes to, the
// retriggers, the energy each voice was fed, the strum note log and the
// melody note log. Scalars are relaxed atomics (only displays read them);
// the note log is reserved off the audio thread and appended only while
// below its capacity.
struct BodyDisplay
{
    std::atomic<float> frequencyHz { 220.0f };
    std::atomic<bool> chordSetValid { false };
    std::atomic<float> chordSet[8] {};
    std::atomic<int> retriggers { 0 };
    std::atomic<double> voiceEnergy[4] {};
    // {interval of the voice over the base in semitones, the event's pitch,
    // 1 when the followed chord held over the chunk}
    std::vector<std::array<float, 3>> noteLog;
    bool noteLogEnabled = false;
    // The melody notes: beat position and absolute sample position.
    static constexpr int melodyLogSize = 64;
    double melodyLogBeats[melodyLogSize] {};
    double melodyLogSamples[melodyLogSize] {};
    int melodyLogIndex = 0;

    // Reserves the note log (message thread or prepare) and enables it.
    void enableNoteLog (int capacity);
};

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
    int follow = 0; // 0 off, 1 note, 2 scale
    int voices = 0; // 0, 1, 2 -> 1, 2, 4 voices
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
    // The MIDI voice slots at the chunk start (gates and pitches), compared
    // by the stage with the previous chunk's when given.
    const bool* voiceGates = nullptr;
    const float* voicePitches = nullptr;
    int voiceSlots = 0;

    // Body side bus of the grain sends (null when not live).
    const float* sideBus[2] {};
    int sideBusLength = 0;
    float sideBusFloor = 0.0f;

    StrumFrames strum;
    // The strum events of this block (null when none).
    const StrumState* strumEvents = nullptr;
    // Chord-root mode of the scale follow: the followed chord's root pitch,
    // and whether that chord is the same at both ends of the chunk.
    bool chordRootMode = false;
    float chordRootPitch = 0.0f;
    bool followChordSteady = true;

    // Melody mode: the melody drives the body; its note events of the block
    // ({time, pitch}) from eventRead on, and the beat clock for the log.
    bool melodyMode = false;
    const harmony::MelodyNote* melodyEvents = nullptr;
    int melodyEventCount = 0;
    int* melodyEventRead = nullptr;
    double beatPosition = 0.0;
    double beatsPerSample = 0.0;
    std::int64_t blockStartSample = 0;
    // A new melody note (the counter changed) that retriggers the voices,
    // and whether the melody runs at all.
    bool melodyNoteChange = false;
    bool melodyActive = false;

    // Strike.
    float strikeTune = 220.0f;
    float strikeDecayMs = 300.0f;
    float strikeColor = 0.3f;
    float strikeExcite = 0.5f;
    float structureModulation = 0.0f; // destination 14's sum
    int* strikePositions = nullptr; // block positions, ascending
    int* strikeCount = nullptr; // consumed strikes are removed from the front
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
    bool lastGate[4] {};
    float lastVoicePitch[4] {};
    int lastMelodyNote = -1;
    float previousTrackedNote = 0.0f;
    bool trackedNoteValid = false;
    bool detectorActive = false;

    float compensation = 1.0f;
    float compensationTarget = 1.0f;
    int compensationModel = -1;
    bool compensationFollowing = false;
    // The FM compensation's last arguments and value: it is read every sample
    // but only changes while the damping glides or the voices or strum change.
    int fmCompensationVoices = -1;
    int fmCompensationGrains = -1;
    float fmCompensationDamping = -1.0f;
    float fmCompensationValue = 1.0f;
    float fmCompensationOf (int voices, int strumGrains, float damping) noexcept;

    float voiceGains[4] { 1.0f, 0.0f, 0.0f, 0.0f };
    float nextVoiceGains[4] { 1.0f, 0.0f, 0.0f, 0.0f };
    int retriggerCount = 0;
    int strumEventRead = 0;
    int melodyEventRead = 0; // the next melody note event of the block
    float displayFrequency = 220.0f;
    float melodyWet = 0.0f;
    float melodyWetStep = 1.0f;
    float melodyFrequency = 0.0f;
    BodyDisplay display;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> strikeMix { 0.0f };
    double strikeRate = 0.0;

    // The tracked note and the followed chord, computed at the first chunk
    // of each block (trackNote): the lowest held MIDI voice, the note in
    // semitones, and the followed chord's root pitch with its voicing.
    float trackedNote = 0.0f;
    float lowestHeldPitch = 0.0f;
    int lowestHeldSlot = 0;
    bool chordRootValid = false;
    float chordRootPitch = 0.0f;
    float chordRootDelta = 0.0f;
    harmony::Chord voicedChord {};
    // The chord tunings the resonators get (eight, four and two notes).
    float chordSet8[8] {};
    float chordSet4[4] {};
    float chordSet2[2] {};
    bool chordSetsValid[3] {};

    // The tracked note of the track's block (defined with the effect job,
    // which owns whole track blocks).
    static void trackNote (core::Track& track) noexcept;

    // Sets the rate-dependent constants and clears the stage; latency is the
    // resonators' decimation delay (0 at rates up to 48 kHz).
    void prepare (double rate, int latencySamples) noexcept;
    void reset (BodyResonator (&resonators)[2]) noexcept;

    void process (const BodySettings& s, BodyResonator (&resonators)[2], HitDetector& hitDetector,
                  float* const* channels, int numChannels, int chunkOffset, int n) noexcept;
    void processStrike (const BodySettings& s, StrikeExciter& exciter, float* const* channels, int numChannels,
                        int chunkOffset, int n) noexcept;

    static float modelGain (int model, int voiceCount) noexcept;

private:
    // What the chunk asks of the body, worked out once at its start.
    struct Block
    {
        double fs = 48000.0;
        bool stereo = false;
        bool ducking = false; // the side bus feeds the resonators
        float nyquistLimit = 0.0f;
        float F = 220.0f; // the base frequency after following
        float structure = 0.5f, brightness = 0.5f, damping = 0.5f, position = 0.5f;
        int model = 0;
        bool melody = false;
        int follow = 0;
        bool multi = false;
        bool strumByGrains = false;
        float trackedNote = 0.0f;
        float target = 220.0f; // the frequency the smoother heads for
        bool retrigger = false;
        StrumFrames frames;
    };
    // One sample: its smoothed values, input, delayed dry and resonator input.
    struct Frame
    {
        int P = 0; // the block position
        float structure = 0.5f, brightness = 0.5f, damping = 0.5f;
        float m = 0.0f; // the mix
        float x[2] {};
        float d[2] {};
        float u[2] {};
        float wetGain = 0.0f;
    };

    // The bypass: only the dry delay runs; true when the stage is silent.
    bool passWhenOff (BodyResonator (&resonators)[2], float* const* channels, int numChannels, int n) noexcept;
    void readBlockValues (const BodySettings& s, BodyResonator (&resonators)[2], Block& b) noexcept;
    void applyFollowing (const BodySettings& s, BodyResonator (&resonators)[2], Block& b) noexcept;
    void checkRetrigger (const BodySettings& s, Block& b) noexcept;
    void aimSmoothers (BodyResonator (&resonators)[2], const Block& b, int chunkOffset) noexcept;
    void processSample (const BodySettings& s, BodyResonator (&resonators)[2], HitDetector& hitDetector,
                        float* const* channels, const Block& b, int i, int chunkOffset, double (&energy)[4]) noexcept;
    void conditionInput (const BodySettings& s, const Block& b, Frame& f) noexcept;
    void detectHit (BodyResonator (&resonators)[2], HitDetector& hitDetector, const Block& b, const Frame& f) noexcept;
    void readStrumEvents (const BodySettings& s, BodyResonator (&resonators)[2], const Block& b,
                          const Frame& f) noexcept;
    // True when a note plucked a voice.
    bool readMelodyEvents (const BodySettings& s, BodyResonator (&resonators)[2], const Block& b,
                           const Frame& f) noexcept;
    void strumVoiceInputs (BodyResonator (&resonators)[2], const Block& b, const Frame& f, float (&voiceInputs)[2][4],
                           double (&energy)[4]) noexcept;
    // Moves the level compensation toward the model's; returns its target.
    float followCompensation (const BodySettings& s, int model, int voices, const Block& b, const Frame& f,
                              bool melodyRetrigger, bool firstSample) noexcept;
    // A non-finite wet resets its resonator and is counted; the compensation
    // falls back to its target.
    void containNonFinite (BodyResonator (&resonators)[2], bool stereo, float target, float (&wet)[2]) noexcept;
};
} // namespace granular::fx
