#pragma once

#include "analysis/SampleAnalysis.h"
#include "analysis/StepPattern.h"
#include "core/EngineTypes.h"

#include <cstdint>
#include <memory>

namespace granular
{
struct TrackPattern;

// Freeze Sway variation of a drum-style freeze rhythm: per step, nudges of the
// kick and snare by a sixteenth and alternate markers per role, and which steps
// may vary in each plane. One per track, kept for its life.
struct core::PatternVariation
{
    int8_t kickNudge[maxPatternSteps];
    int8_t snareNudge[maxPatternSteps];
    uint8_t kickAlternate[maxPatternSteps];
    uint8_t snareAlternate[maxPatternSteps];
    uint8_t hatAlternate[maxPatternSteps];
    bool kickNudgeEnabled[maxPatternSteps];
    bool snareNudgeEnabled[maxPatternSteps];
    bool kickAlternateEnabled[maxPatternSteps];
    bool snareAlternateEnabled[maxPatternSteps];
    bool hatAlternateEnabled[maxPatternSteps];
    int32_t mutationCount = 0;
    int32_t changeCount = 0; // never reset
    bool anyChange = false;

    PatternVariation() noexcept;
    // Zeroes the five value planes, mutationCount and anyChange; keeps the enable planes and changeCount.
    void clear() noexcept;
    // The alternate plane of a role (0 kick, 1 snare, 2 hat).
    uint8_t* alternate (int role) noexcept;
    bool* alternateEnabled (int role) noexcept;
};

std::unique_ptr<core::PatternVariation> createPatternVariation();

// substituteRole and pitchStep of each grid row of a freeze pattern.
struct FreezeGridExtras
{
    int8_t substituteRole[rhythmGridRows][maxPatternSteps];
    int8_t pitchStep[rhythmGridRows][maxPatternSteps];

    void clear() noexcept;
};

// The playable freeze rhythm of a track.
struct core::FreezePattern
{
    int32_t stepCount = 0;
    int32_t markerRef[maxPatternSteps];
    double time[maxPatternSteps];
    uint8_t accent[maxPatternSteps]; // 0 plain, 1 weak or added, 2 ghost or extra
    uint8_t openHat[maxPatternSteps];
    int32_t openHatMarker = -1;
    int32_t styleHitMarkers[5] { -1, -1, -1, -1, -1 }; // written by the scheduler, kept by a build
    int32_t chosenMarkers[3] { -1, -1, -1 }; // written by the scheduler, kept by a build
    int8_t substituteRole[maxPatternSteps];
    int8_t pitchStep[maxPatternSteps];
    std::unique_ptr<FreezeGridExtras> gridExtras;
    std::unique_ptr<PatternVariation> variation; // kept by a build
    float timingJitter[maxPatternSteps];
    std::unique_ptr<RhythmGrid> grid;
    uint8_t stepValue[maxPatternSteps];
    int16_t cellIndex[maxPatternSteps];

    FreezePattern();
    ~FreezePattern();
    FreezePattern (const FreezePattern&) = delete;
    FreezePattern& operator= (const FreezePattern&) = delete;

    // Every field to its reset value except the style hits, the chosen markers and the variation record.
    void reset() noexcept;
};

// Most analysis markers the builder's marker lists hold (a 60 s sample at the
// 20 ms onset gap has at most 3001).
inline constexpr int maxFreezeMarkers = 4096;

// Working arrays of one freeze pattern build.
struct FreezeRhythmScratch
{
    uint8_t isProtected[maxPatternSteps];
    uint8_t removed[maxPatternSteps];
    uint8_t fillAdded[maxPatternSteps];
    uint8_t fillOverride[maxPatternSteps]; // 0 none, 1 open, 2 closed
    uint8_t shufflePlaced[maxPatternSteps];
    int32_t list[maxPatternSteps * (rhythmGridRows + 1)];
    int32_t carried[maxPatternSteps];
    float score[maxPatternSteps];
    int32_t nearest[4][maxPatternSteps];
    int64_t keys[maxPatternSteps];
    int32_t markers[maxFreezeMarkers];
    int32_t roleMarkers[3][maxFreezeMarkers]; // markers of positive strength per role, in marker order
    int32_t roleMarkerCount[3];

    // A copy of one bar (at most 64 steps) for the bar fills that rebuild it.
    static constexpr int maxBarCopy = 64;
    int32_t barMarker[rhythmGridRows + 1][maxBarCopy];
    uint8_t barAccent[rhythmGridRows + 1][maxBarCopy];
    uint8_t barStepValue[rhythmGridRows + 1][maxBarCopy];
    int16_t barCellIndex[rhythmGridRows + 1][maxBarCopy];
    uint8_t barProtected[maxBarCopy];
    uint8_t barOpen[maxBarCopy];
};

// A track's freeze rhythm region: its freeze pattern (with the variation record)
// and the scratch its builds work in.
struct TrackFreezeRhythm
{
    core::FreezePattern pattern;
    std::unique_ptr<FreezeRhythmScratch> scratch;

    // Message thread, while the track is not rendering: makes the scratch record.
    void prepare();
};

// Re-rolls the enabled variation values with probability amount^2 (amount is
// Freeze Sway, 0..1), seeded from the stored settings and the mutation count.
void mutateFreezePattern (core::FreezePattern& pattern, const core::FreezeRhythmSettings& stored,
                          float amount) noexcept;

// Step length in sixteenths of a freezeStep choice (1 for values outside 0..5).
double freezeStepFactor (int stepChoice) noexcept;

// Builds the track's freeze pattern from the step pattern (for Off, the analysis's
// marker pattern) and the settings. analysis may be null for slice and row
// patterns; sequence is the track's posted sequence (read for the Sequence style).
// markerCount is the track's user marker count. Without a prepared scratch, or
// with unusable inputs, the freeze pattern is left empty. Allocates nothing.
void buildRhythmPattern (TrackFreezeRhythm& track, const core::SampleAnalysis* analysis,
                         const core::StepPattern& stepPattern, const core::FreezeRhythmSettings& settings,
                         double sampleRate, int markerCount, const TrackPattern* sequence) noexcept;
} // namespace granular
