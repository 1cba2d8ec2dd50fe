#pragma once

#include "core/EngineTypes.h"
#include "grains/Grain.h"
#include "grains/StepsClock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The records a track's grain job, its renderer, its modulation and the cloud
// spawner share: the voice, slot and bus layout, the work planes, the
// per-sample control record, the level statistics and the small helpers.
// Sized when the track is prepared; touched only by the track's own grain job.
namespace granular
{
inline constexpr int grainVoiceCount = 4;
inline constexpr int grainNotesPerVoice = 5;
inline constexpr int grainSlotCount = 21;
inline constexpr int grainBusCount = 21;

// Slot 0 is the free cloud; (voice, note) pairs follow, five notes per voice.
constexpr int voiceSlotIndex (int voice, int note) noexcept
{
    const int v = voice < 0 ? 0 : (voice > 3 ? 3 : voice);
    const int n = note < 0 ? 0 : (note > 4 ? 4 : note);
    return 1 + 5 * v + n;
}

// The sends of one freeze grain slot: reverb, delay, the Body lock (`wet`,
// negative none), and the dry gain and body send its blend with the body mix
// gives. A reset record reads 0, 0, -1, 1, 0.
struct core::FreezeGrainSends
{
    float sendA = 0.0f;
    float sendB = 0.0f;
    float wet = -1.0f; // negative: the grain has no wet amount
    float dryGain = 1.0f;
    float sendC = 0.0f;
};

inline void resetGrainSends (core::FreezeGrainSends& s) noexcept { s = core::FreezeGrainSends {}; }

// True when the record makes the renderer go sample by sample.
inline bool grainSendsInUse (const core::FreezeGrainSends& s) noexcept
{
    return s.sendA != 0.0f || s.sendB != 0.0f || s.wet >= 0.0f || s.sendC != 0.0f;
}

// The ten sums of one stat event.
struct core::GrainStatSums
{
    float otherEnergy = 0.0f;
    float matchedNormEnergy = 0.0f;
    float matchedSourceLevel = 0.0f;
    float allEnergy = 0.0f;
    float otherLeft = 0.0f;
    float otherRight = 0.0f;
    float allLeft = 0.0f;
    float allRight = 0.0f;
    std::int32_t otherCount = 0;
    std::int32_t matchedCount = 0;
};

// The track's decayed level statistics of cloud grains, read by the loudness
// match of grains that replay the grain feedback buffer.
struct core::GrainLevelStats
{
    double sumOtherEnergy = 0.0;
    double sumOtherCount = 0.0;
    double sumMatchedNormEnergy = 0.0;
    double sumMatchedCount = 0.0;
    double sumMatchedSourceLevel = 0.0;
    double decay = 1.0;
    double sumCoherentEnergy = 0.0;
    double sumAllEnergy = 0.0;
    double sumAllCount = 0.0;
    double sumEvents = 0.0;
    double sumOtherCross = 0.0;
    double sumOtherCrossNorm = 0.0;
    double crossDecay = 1.0;
};

// The eleven sums to 0; the two decay factors stay.
inline void zeroGrainLevelSums (core::GrainLevelStats& s) noexcept
{
    const double a = s.decay, b = s.crossDecay;
    s = core::GrainLevelStats {};
    s.decay = a;
    s.crossDecay = b;
}

// Per-sample control record, written by the control pass and read by the output pass.
struct core::SampleControl
{
    float envelopeLevel1 = 1.0f;
    float envelopeLevel2 = 1.0f;
    float envelopeScale1 = 1.0f;
    float envelopeScale2 = 1.0f;
    bool releaseHold = false;
    bool release1 = false;
    bool release2 = false;
    bool keepAlive = false;
    bool hazeValid = false;
    float hazeLeft = 0.0f;
    float hazeRight = 0.0f;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
};

// A grain being faded out after a steal.
struct GrainFade
{
    core::Grain* grain = nullptr;
    float startGain = 0.0f;
    std::int32_t remaining = 0;
    std::int32_t total = 1;
    std::int32_t tag = 0;
};

inline constexpr int maxGrainFades = 16;

struct GrainFadeList
{
    GrainFade entries[maxGrainFades] {};
    int count = 0;
};

// While grains fade, they alone are rendered one sample at a time, each
// sample with its fade's gain of that sample, ahead of the other grains,
// which then render in spans; so that every plane sample still sums the
// grains in their visit order, a fading grain's samples wait here and are
// added at its turn. Rings of `fadeAheadSpan` samples by absolute index: the
// fading grains stand rendered up to `end`, and [renderedUpTo, end) waits.
inline constexpr int fadeAheadSpan = 64;

struct GrainFadesAhead
{
    core::Grain* grains[maxGrainFades] {};
    int count = 0;
    std::int32_t end = 0;
    float left[maxGrainFades][fadeAheadSpan] {};
    float right[maxGrainFades][fadeAheadSpan] {};
    float probe[maxGrainFades][fadeAheadSpan] {}; // the level at a probe mark, else 0
};

// The grain job's work planes and render state, one per track.
struct core::VoiceBuses
{
    std::vector<float> mainLeft, mainRight;
    std::vector<float> glitchLeft, glitchRight;
    std::vector<float> freezeLeft, freezeRight;
    std::vector<float> freezeDrivenLeft, freezeDrivenRight;
    std::vector<float> freezeSendALeft, freezeSendARight;
    std::vector<float> freezeSendBLeft, freezeSendBRight;
    std::vector<float> freezeSendCLeft, freezeSendCRight;
    std::vector<float> discardLeft, discardRight;
    std::vector<float> buses; // 42 x size: bus b channel c at (2b + c) x size
    std::vector<double> levelProbe;
    std::vector<std::uint8_t> probeMarks;
    std::vector<std::int32_t> splitIndices;
    std::vector<std::uint8_t> statMarks;
    std::vector<float> otherEnergy, matchedNormEnergy, matchedSourceLevel, allEnergy;
    std::vector<float> otherLeft, otherRight, allLeft, allRight;
    std::vector<std::int32_t> otherCount, matchedCount;
    std::vector<core::SampleControl> controls;
    std::vector<float> trackGainPlan; // size / 32 + 2
    std::vector<float> freezeGainPlan; // size / 32 + 2
    std::vector<float> busGainPlan; // 21 x (size / 32 + 2)

    std::int32_t size = 0;
    bool busRouting = false;
    bool glitchPair = false;
    bool freezeDrive = false;
    bool freezeSends = false;
    bool statEvents = false;
    bool statMarked = false;
    bool probeEnabled = false;
    std::int32_t outputMode = 0;
    std::int32_t chunkStart = 0;
    std::int32_t chunkEnd = 0;
    bool mainWritten = false;
    bool freezeWritten = false;
    std::int32_t renderedUpTo = 0;

    // The freeze send pairs are cleared once per chunk on their first use.
    bool sendsWritten = false;

    GrainFadesAhead fadesAhead;
    // No cloud grain ends or is stopped by rendering up to this index; below
    // renderedUpTo when not known. Every render call forgets it, since grains
    // start only after one.
    std::int32_t cloudSoundsUntil = -1;

    // Sizes every plane to max(1, length) and clears it (message thread).
    void resize (int length);
    float* getBus (int bus, int channel) noexcept
    {
        const int b = std::clamp (bus, 0, grainBusCount - 1);
        const int c = std::clamp (channel, 0, 1);
        return buses.data() + (std::size_t) (2 * b + c) * (std::size_t) size;
    }
    int gainPlanLength() const noexcept { return size / 32 + 2; }

    // The render state of a new chunk [start, end): nothing rendered or written yet.
    void beginChunk (int start, int end) noexcept;
};

// One sample of the fade list: each entry whose grain is still active counts
// down and scales the grain's amplitude; an entry at 0 or with an ended grain
// stops its grain and is replaced by the last entry.
void advanceGrainFades (GrainFadeList& fades) noexcept;
void advanceGrainFades (GrainFade* entries, int& count) noexcept;

// Inserts a grain index into an ascending active list unless present.
void insertActiveGrainIndex (std::uint16_t* list, std::int32_t& count, std::uint16_t index) noexcept;

inline float volumeRouteGain (float level, float depth, float scale) noexcept
{
    return std::max (0.0f, 1.0f + depth * (level * scale - scale));
}

double liveBufferPosition (double x, int writeHead, int length, double lag) noexcept;

// The grain job's clock state of one MIDI voice beside the spawner's.
struct GrainJobVoiceClock
{
    double lastPositionParam = -1.0; // live source only; -1 none
    double notePhase = -1.0; // Note-mode position clock, -1 not started
    double notePosition = 0.0;
    double notePreviousPosition = 0.0;
    bool noteRecompute = false;
};

// The grain job's per-track state: voice clocks, the output stage (auto gain,
// volume glides, release gate), bus gains and the hit detector bookkeeping.
// Values after a track reset as initialised here.
struct GrainJobState
{
    GrainJobVoiceClock voices[grainVoiceCount] {};
    double randomNotePhase = 0.0;

    // Steps clock: its state, the generation of the followed clock as the job
    // counts it (a new run of the clock, or another followed track), and
    // whether the track's own step events are kept for followers this block.
    StepsClockState steps;
    int stepsGeneration = 0;
    int stepsFollowedIndex = -1;
    bool stepsClockWasRunning = false;
    int consumedSteps = 0; // the followed track's step entries consumed in this block

    // Auto gain
    float autoGain = 1.0f;
    float autoGainTarget = 1.0f;
    double autoGainRatio = 1.0;
    double autoGainWeight = 0.0;
    double probeSmoothed = 0.0;
    int stableSamples = 0;
    int lastVoiceCount = 0;
    int autoGainCountdown = 16;
    // Every eighth sample while grain feedback is on is a stat event, so
    // the feedback grains' loudness match has the cloud's level to follow.
    int statCountdown = 8;
    double inputPower = 0.0;
    double outputPower = 0.0;
    // the probe's glide for the last probe window, kept as the window
    // changes only with the grain size
    double probeWindowSeen = 0.0;
    double probeGlide = 0.0;

    // Volume modulation glides
    float cloudGain = 1.0f, cloudGainTarget = 1.0f;
    float freezeGain = 1.0f, freezeGainTarget = 1.0f;
    bool laneVolumesSeen = false;
    float busGains[grainBusCount] {};
    float busGainTargets[grainBusCount] {};
    bool busHasSignal[grainBusCount] {};
    float glitchPeak = 0.0f;

    // Release gate: the hold after key release (the gate's ramp is the
    // track's note level ramp)
    bool holdActive = false;
    float holdLevel1 = 1.0f, holdLevel2 = 1.0f;
    float holdGain = 1.0f;
    float recoveryGain = 1.0f, recoveryStep = 0.0f;
    float holdGainAtStart = 1.0f;

    // Hits; the followers' consumed-hit indices of the current block (LFO 1,
    // LFO 2, Random), back to 0 at each block start
    int consumedHits[3] {};
    int randomTriggerCounter = 0;
    bool detectorResetPending = true;

    // Set when the track is prepared
    float gainSmoothing = 0.0f;
    float glitchPeakDecay = 1.0f;
    double powerCoefficient = 0.0; // 1 - exp(-1 / sample rate)

    GrainJobState()
    {
        std::fill (std::begin (busGains), std::end (busGains), 1.0f);
        std::fill (std::begin (busGainTargets), std::end (busGainTargets), 1.0f);
    }
};

// The state back to its start values; the rate-derived constants stay.
void resetGrainJobState (GrainJobState& state) noexcept;
// The rate-derived constants for a sample rate.
void prepareGrainJobState (GrainJobState& state, double sampleRate) noexcept;

// The auto gain of one sample: the applied gain m for an input pair of power
// `power` (L^2 + R^2 before the gain). `check` runs the 16-sample check with
// the open voice count, probing flag, two-grain window W, excess overlap x and
// the level probe p of the sample.
struct AutoGainCheck
{
    int openVoices = 0;
    bool probing = false;
    double window = 64.0;
    double excessOverlap = 0.0;
    double probe = 0.0;
};
float autoGainSample (GrainJobState& state, const AutoGainCheck& check, double power, double sampleRate) noexcept;

// The auto gain of a run of samples, as autoGainSample for each in turn: the
// pair's channels (null reads as silence) and level probes (null reads 0).
// A sample while the gain is off and at 1 takes 1 and leaves the state.
struct AutoGainRun
{
    AutoGainCheck check;
    const float* left = nullptr;
    const float* right = nullptr;
    const double* probes = nullptr;
    int length = 0;
    bool on = false;
    double sampleRate = 44100.0;
};
void autoGainRun (GrainJobState& state, const AutoGainRun& run, float* gains) noexcept;

// The hold gain of one envelope while the keys are up.
float releaseHoldGain (float level, float startLevel, float scale, float depth) noexcept;

inline float upperSprayRamp (float x) noexcept { return std::clamp ((x - 0.7f) * 3.3333333f, 0.0f, 1.0f); }
inline float overlapGain (float x) noexcept { return x > 2.0f ? std::sqrt (2.0f / x) : 1.0f; }
} // namespace granular
