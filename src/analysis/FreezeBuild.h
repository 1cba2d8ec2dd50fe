#pragma once

#include "analysis/FreezePattern.h"
#include "analysis/PatternRandom.h"

#include <cstdint>
#include <vector>

// The state of one freeze pattern build, shared by the builder and the fills.
// Internal to the analysis folder.
namespace granular::freeze_detail
{
// One hit: the first event of a step or one of its grid rows.
struct Hit
{
    int32_t marker = -1;
    uint8_t accent = 0;
    uint8_t stepValue = 0;
    int16_t cellIndex = -1;
    int8_t substituteRole = -1;
    int8_t pitchStep = 0;
};

struct Build
{
    core::FreezePattern& fp;
    FreezeRhythmScratch& w;
    const core::StepPattern& sp;
    const core::FreezeRhythmSettings& st;
    const TrackPattern* sequence;

    // The analysis lists (empty when there is no analysis).
    const std::vector<uint8_t>* classes;
    const std::vector<float>* strengths;
    const std::vector<float>* purities;
    const std::vector<int32_t>* lengths;
    const std::vector<float>* onsetLevels;
    const core::StepPattern* markerSteps;
    int onsetCount = 0;

    int style = 0;
    bool userSlices = false;
    bool drum = false; // a drum style built from the analysis
    int m = 0; // marker count
    int n = 0;
    double L = 0.0;
    double T = 0.0;
    int B = 0; // bar steps
    int bars = 1;
    int cycle = 0; // metric cycle: barSteps, or stepCount
    double sampleRate = 0.0;
    float down = 0.0f, shuffle = 0.0f, width = 0.0f, snap = 0.0f, balance = 0.0f;
    int64_t V = 0; // seed value of the variation amount
    int level = 0; // fill level 0..10
    int eventCount = 0;
    int kickCount = 0;
    int U = 1; // sixteenth in steps
    int F = 16; // freeze steps per bar
    int G = 1; // freeze step in steps
    int kickMarker = -1, snareMarker = -1, hatMarker = -1; // the pattern's markers for the fills

    // Measures of a step.
    int metricWeight (int i) const noexcept;
    int metricSortKey (int i) const noexcept;
    int markerRole (int32_t marker) const noexcept;
    float strength (int32_t analysisMarker) const noexcept;

    // Hits of a step: slot -1 is the first event, 0..14 the grid rows.
    bool hasFirst (int s) const noexcept { return fp.markerRef[s] >= 0; }
    int rowCount (int s) const noexcept;
    int hitCount (int s) const noexcept { return (hasFirst (s) ? 1 : 0) + rowCount (s); }
    Hit hit (int s, int slot) const noexcept;
    void setHit (int s, int slot, const Hit& h) noexcept;
    int roleOf (int s, int slot) const noexcept { return markerRole (hit (s, slot).marker); }
    int firstRole (int s) const noexcept { return hasFirst (s) ? markerRole (fp.markerRef[s]) : -1; }
    double gridTime (int s) const noexcept { return s * L; }

    // The shared edit operations.
    void promote (int s) noexcept;
    void removeRow (int s, int r) noexcept;
    bool appendRow (int s, const Hit& h) noexcept;
    void pushFirstIntoGrid (int s) noexcept;
    void addFillEvent (int s, int32_t marker, uint8_t accent) noexcept;
    void moveKick (int from, int to, bool swapBack, bool hatFill) noexcept;
    bool hasRole (int s, int role, int accentWanted) const noexcept; // accentWanted -1: any accent
    int findSlot (int s, int role, int accentWanted) const noexcept; // -2 when none

    // Replacement markers (the stage that chooses them).
    bool allowedMarker (int32_t x) const noexcept;
    int countReplacements (int32_t replaced, int role) const noexcept;
    int32_t nthReplacement (int32_t replaced, int role, int k) const noexcept;
};

// Search distance of the displacement and the user-slice swaps.
int searchDistance (const Build& b) noexcept;
// Role order snare, hat, kick; with probability |balance| hat first (positive) or kick first (negative).
void preferredRoleOrder (const Build& b, PatternRandom& random, int order[3]) noexcept;

// Part of the builder: the user-slice swaps and the drum bar fills, sway marking,
// nudges, kick clean-up and alternate marking (after the thinning stages).
void runFills (Build& b) noexcept;
// The one added hit per bar of the user-slice fills (after the balance stage).
void runUserSliceAddedHits (Build& b, PatternRandom& random) noexcept;
// Density kicks and ghosts, open hats, the open-hat marker, levels 7..10 and the
// alternates, and duplicate merging.
void runFinalDrumPasses (Build& b) noexcept;
} // namespace granular::freeze_detail
