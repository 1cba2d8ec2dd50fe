#pragma once

#include "core/EngineTypes.h"
#include "core/SourceLevels.h"
#include "dsp/WindowShapes.h"

#include <cmath>
#include <cstdint>

namespace granular
{
// A grain start request. Starters reset it to these defaults and set what they need.
struct core::GrainParams
{
    int32_t windowShape = 0;
    float windowShapeParam = 0.5f;
    const float* windowTable = nullptr; // kWindowTableSize entries, or null for the analytic shape
    float pitchRatio = 1.0f;
    float startFraction = -1.0f; // sub-sample start offset 0..1, negative none
    float glideRatio = 0.0f; // 0 or pitchRatio: no glide
    float pitchOffsetSemitones = 0.0f;
    float pitchSemitones = 0.0f;
    bool hasPitchInfo = false;
    float noteSemitones = 0.0f;
    bool chordNote = false;
    float glideFraction = 1.0f;
    float ringDepth = 0.0f; // rate vibrato depth
    float ringPhaseStep = 0.0f; // radians per output sample
    float ringPhase = 0.0f;
    float ringDecay = 0.0f; // 0..1
    float rateFactor = 1.0f;
    float amplitude = 1.0f;
    float meterScale = 1.0f;
    float pan = 0.0f;
    bool reverse = false;
    bool loop = false;
    bool altBus = false;
    bool feedbackSource = false;
    int32_t routeTag = 0;
    int32_t attackSamples = 0;
    float kneeX = -1.0f;
    float kneeY = 0.5f;
    float attackKneeX = -1.0f;
    float attackKneeY = 0.0f;
    // A copy, not a reference: a strummed tone waits in the voice queue with its
    // request past the block whose window settings it was made from.
    core::WindowModifiers windowModifiers {};
    bool ripple = false;
    bool rippleDrift = false; // value-noise ripple; false is a sine
    float rippleOffset = 1.0f;
    float rippleDepth = 0.0f;
    double ripplePhase = 0.0;
    double ripplePhaseStep = 0.0;
    double noisePosition = 0.0;
    double noiseStep = 0.0;
    uint32_t noiseSeed = 0;
    int32_t rippleSteps = 0;
    int32_t stepFadeIn = 1;
    int32_t stepFadeOut = 1;
    bool rippleEstimateOnly = false;
    int32_t fadeStart = -1;
    int32_t fadeLength = 0;
    // The line taken off every read of the source, offset + slope x age: a
    // Note-mode grain's level and tilt over its span under its window, so
    // that its train carries neither a DC level nor the span's slow swell,
    // which would sound as a thump each time the train starts or stops.
    float sourceOffset = 0.0f;
    float sourceSlope = 0.0f; // per output sample

    // The request-side window: the same curve the grain renders (GrainRequestWindow.cpp).
    float shapeAt (float phase, int32_t length) const noexcept;
    float windowAt (int32_t age, int32_t length) const noexcept;
    float windowPower (int32_t length) const noexcept;
};

// Linear read of a window table at a phase. Forced inline: the one-sample
// steps read it once per sample, where a call cost as much as the read.
inline __attribute__ ((always_inline)) float windowTableValue (const float* table, float phase) noexcept
{
    const float scaled = 1024.0f * phase;
    int i = (int) scaled;
    i = i > 1023 ? 1023 : (i < 0 ? 0 : i);
    return table[i] + (scaled - (float) i) * (table[i + 1] - table[i]);
}

// One grain voice: a windowed read of a source level at its own rate, added
// into a stereo pair. Everything fixed for the grain's life is decided by
// startGrain; rendering only moves the running state.
struct core::Grain
{
    uint64_t sourceGeneration = 0;
    bool active = false;
    bool monoFastPath = false;
    bool rippleFastPath = false;
    bool kneeFastPath = false;
    bool loop = false;
    bool glide = false;
    bool sinc = false;
    bool knee = false;
    float kneeX = 0.5f;
    float kneeLowSlope = 1.0f;
    float kneeHighSlope = 1.0f;
    float kneeY = 0.5f;
    bool attackKnee = false;
    float attackKneeX = 0.0f;
    float attackKneeY = 0.0f;
    float attackKneeSlope = 1.0f;
    int32_t length = 1;
    int32_t age = 0;
    float phaseStep = 1.0f;
    float phaseStart = 0.0f;
    bool hasStartFraction = false;
    float amplitude = 1.0f;
    float gainLeft = 0.70710677f;
    float gainRight = 0.70710677f;
    float filterState = 0.0f;
    float filterCoeff = 1.0f;
    bool filterBypass = true;
    bool fixedWeights = false;
    float weights[4] { 0.0f, 1.0f, 0.0f, 0.0f };
    int32_t readIndex = 0;
    int32_t readIndexStep = 0;
    GrainInterpolation interpolation = GrainInterpolation::Cubic;
    int32_t safeRun = 0;
    const float* windowTable = nullptr;
    bool ring = false;
    float ringDepth = 0.0f;
    float ringDecay = 1.0f;
    double ringCoeff = 0.0;
    double ringSin = 0.0;
    double ringCos = 1.0;
    double position = 0.0;
    double step = 1.0;
    double levelLength = 0.0;
    double levelLastSafe = 0.0;
    const float* const* channels = nullptr;
    float channelGain = 0.0f;
    int32_t numChannels = 0;
    int32_t levelSamples = 0;
    const float* sincPhases = nullptr;
    double stepStart = 1.0;
    double stepEnd = 1.0;
    double glideRate = 1.0;
    const juce::AudioBuffer<float>* levelBuffer = nullptr;
    float startPositionNorm = 0.0f;
    float pan = 0.0f;
    bool altBus = false;
    bool feedbackSource = false;
    int32_t routeTag = 0;
    float levelCompensation = 1.0f;
    float sourceLevel = 0.0f;
    float pitchRatio = 1.0f;
    float pitchOffsetSemitones = 0.0f;
    float pitchSemitones = 0.0f;
    bool hasPitchInfo = false;
    float noteSemitones = 0.0f;
    bool chordNote = false;
    int32_t windowShape = 0;
    float windowShapeParam = 0.5f;
    bool hasWindowModifiers = false;
    core::WindowModifiers windowModifiers {};
    float meterScale = 1.0f;
    uint8_t fxLane = 255;
    uint8_t strumGroup = 255; // the body strum's voice group, 255 until assigned
    bool ripple = false;
    bool rippleDrift = false;
    float rippleOffset = 1.0f;
    float rippleDepth = 0.0f;
    double ripplePhase = 0.0;
    double ripplePhaseStep = 0.0;
    double rippleStepCos = 1.0;
    double rippleStepSin = 0.0;
    double rippleCos = 1.0;
    double rippleSin = 0.0;
    double noisePosition = 0.0;
    double noiseStep = 0.0;
    double noiseFraction = 0.0;
    int64_t noiseCell = 0;
    uint32_t noiseSeed = 0;
    float noiseValue0 = 0.0f;
    float noiseValue1 = 0.0f;
    int32_t rippleSteps = 0;
    int32_t stepFadeIn = 1;
    int32_t stepFadeOut = 1;
    int32_t nextStepAge = 0;
    double stepLength = 0.0;
    float stepValue = 0.0f;
    float rippleGain = 1.0f;
    int32_t fadeStart = -1;
    float fadeRate = 0.0f;
    float sourceOffset = 0.0f; // offset + slope x age comes off every read (the request's)
    float sourceSlope = 0.0f;

    // The line taken off the read at an age.
    float sourceLineAt (int32_t y) const noexcept { return sourceOffset + sourceSlope * (float) y; }

    void stop() noexcept { active = false; }
    int32_t getLength() const noexcept { return length; }
    float getAmplitude() const noexcept { return amplitude; }

    // window lookups
    float warpPhase (float phase) const noexcept
    {
        if (! knee)
            return phase;
        if (phase <= kneeX)
        {
            if (! attackKnee)
                return phase * kneeLowSlope;
            return phase <= attackKneeX ? phase * attackKneeSlope : attackKneeY + (phase - attackKneeX) * kneeLowSlope;
        }
        const float high = kneeY + (phase - kneeX) * kneeHighSlope;
        return high < 1.0f ? high : 1.0f;
    }
    float phaseAt (int32_t age) const noexcept { return (float) age * phaseStep + phaseStart; }
    float windowShapeAt (float phase) const noexcept
    {
        return windowTable == nullptr ? analyticWindowAt (phase) : windowTableValue (windowTable, phase);
    }
    float analyticWindowAt (float phase) const noexcept;
    float rippleWave (int32_t age) const noexcept;
    float rippledWindowAt (int32_t age) const noexcept;
    float rippleAt (int32_t age) const noexcept;
    float stepFade (int32_t y) const noexcept
    {
        float v = 1.0f;
        if (y < stepFadeIn)
            v = (float) (y + 1) / (float) stepFadeIn;
        const int32_t e = length - 1 - y;
        if (e < stepFadeOut)
        {
            const float out = (float) (e > 0 ? e : 0) / (float) stepFadeOut;
            v = out < v ? out : v;
        }
        return v;
    }
    float fadeAt (int32_t y) const noexcept
    {
        if (fadeStart < 0)
            return 1.0f;
        const float f = (float) (y - fadeStart) * fadeRate;
        return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    }
    // In the header: the level probes read them for every grain at every
    // probe mark, where a call cost as much as the reading.
    float windowAt (int32_t y) const noexcept
    {
        if (y < 0)
            return 0.0f;
        const float w = ripple ? rippledWindowAt (y) : windowShapeAt (warpPhase (phaseAt (y)));
        return std::abs (w) * amplitude * fadeAt (y);
    }
    float currentWindow() const noexcept
    {
        if (! active)
            return 0.0f;
        const float w = ripple ? rippledWindowAt (age) : windowShapeAt (warpPhase (phaseAt (age)));
        return w * fadeAt (age);
    }
    // The level of a sounding grain at an age; the level probes read it at
    // each mark of a span the grain rendered in one run.
    float levelAt (int32_t y) const noexcept
    {
        if (ripple)
            return amplitude / rippleGain * std::abs (windowShapeAt (warpPhase (phaseAt (y)))) * fadeAt (y)
                   * meterScale;
        return windowAt (y) * meterScale;
    }
    float currentLevel() const noexcept { return active ? levelAt (age) : 0.0f; }

    // playback
    float readSample() const noexcept;
    void renderSample (float& left, float& right) noexcept;
    int32_t cubicSafeRun (double position, int32_t age) const noexcept;
    int32_t sincSafeRun (double position, int32_t age) const noexcept;
    // Samples the grain surely renders without ending (0 when its position
    // does not move by whole steps: loop, glide, rate vibrato).
    int32_t soundingRun() const noexcept;
};

void startGrain (core::Grain& grain, const core::SourceLevels& source, double sourceRate, double outputRate,
                 double startPosition, int32_t length, const core::GrainParams& params) noexcept;

// A free slot of the pool, or the quietest grain stolen from a full one; null if none.
core::Grain* findFreeGrain (core::Grain* pool, int count) noexcept;

// Adds up to count samples of the grain into left and right. Returns count while
// the grain goes on, else the index of the sample on which it ended.
int32_t renderGrain (core::Grain& grain, float* left, float* right, int32_t count) noexcept;
// The same for an active grain whose kneeFastPath is set; renderGrain hands
// such grains to it.
int32_t renderGrainMono (core::Grain& grain, float* left, float* right, int32_t count) noexcept;

// The general per-sample loop that every fast path reproduces bit for bit;
// renderGrain takes it for grains without a fast path.
int32_t renderGrainReference (core::Grain& grain, float* left, float* right, int32_t count) noexcept;

// Lattice value of the grain's Drift ripple noise at a cell.
inline float rippleNoiseLattice (uint32_t seed, int64_t cell) noexcept
{
    return hashNoise (seed, (uint32_t) (uint64_t) cell);
}

namespace harmony
{
// The colour chords 13..18 (Dominant 7 .. Major 7#5) that keep their own
// intervals on a scale degree.
constexpr bool isSeventhChordType (int chordType) noexcept { return chordType >= 13 && chordType <= 18; }
} // namespace harmony
} // namespace granular
