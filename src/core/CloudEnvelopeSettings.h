#pragma once

#include "core/EngineTypes.h"

#include <cstdint>

namespace granular::core
{
// One cloud envelope's settings for a block, built from the mirror by the
// snapshot builder and read per sample by the envelope and its follower.
// A record that was never built holds the defaults below.
struct CloudEnvelopeSettings
{
    bool enabled = false;
    bool loop = false;
    float attackMs = 300.0f;
    float decayMs = 800.0f;
    float sustain = 0.7f;
    float releaseMs = 500.0f;
    float curveExponent = 1.0f; // 4^curve, exactly 1 for curve 0
    std::int32_t sourceChoice = 0;
    std::int32_t sourceTrack = -1; // -1 Play, else the followed track
    bool following = false;
    bool hitTriggered = false;
    std::int32_t triggerTrack = -1;
    std::int32_t otherTrigger = 0; // 1 the other envelope's peak, 2 its end
    bool mutualTrigger = false;
    bool retriggerAtPeak = false;
    std::int32_t timeTarget = 0; // 0 All, 1 Attack, 2 Decay, 3 Release
    bool syncedAdsr = false;
    bool syncedFollow = false;
    double followCaptureSamples = 0.0;
    float followSlew = 0.0f;
    double samplesPerCycle = 0.0;
    double cycleBeats = 1.0;
    double beatsPerSample = 0.0;
    double attackFraction = 0.0;
    double decayFraction = 0.0;
    double releaseFraction = 0.0;
    double clockBeatPosition = 0.0;
    double clockBeatsPerSample = 0.0;
    bool clockSynced = false;

    // Follower
    std::int32_t followMode = 0;
    std::int32_t followMode2 = -1; // -1 Off
    bool spectrumNeeded = false;
    bool onsetsNeeded = false;
    float mediumRiseCoef = 0.0f;
    float mediumFallCoef = 0.0f;
    float onsetThreshold = 0.1f;
    std::int32_t holdSamples = 1;
    float holdRiseCoef = 0.0f;
    std::int32_t band = 0; // 0 Full, 1 Low, 2 Mid, 3 High
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float k = 0.0f;
    float fast20Coef = 0.0f;
    float slow30Coef = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float followGain = 1.0f;

    float densityAmount = 0.0f;
    float sizeAmount = 0.0f;
    float sprayAmount = 0.0f;
    float positionAmount = 0.0f;
};
} // namespace granular::core
